/*
 * Registers the kernel's layer, search, zoom and distance helpers as script routines. Some go in
 * by their own address. Those that work on an Earth view pass through TViaHost, those that open a
 * file by name pass a rights check first, and those with an array or an output parameter get a
 * thunk with a call shape scripts can use. Where an adapter's C++ types do not carry the type
 * names scripts should see, the registration states them by hand.
 */
#include <vector>

#include "ClassesStreams.h"
#include "GIS_ClassesProjection.h"
#include "GIS_EarthObjects.h"
#include "GIS_LayerUtils.h"
#include "ImportUnit.h"
#include "KernelImports.h"
#include "KernelRecords.h"
#include "QuillRights.h"

namespace {
// The Earth view a script passes: the kernel's routines take its host part.
// Nil calls nothing (the zero result); an object that is no Earth view is refused.
template <auto F> struct TViaHost;
// R and A are deduced from the routine's own pointer, so one template serves routines of differing
// signatures. A routine whose first parameter is not TEarthHost* matches no definition and fails
// to compile.
template <class R, class... A, R (*F)(TEarthHost*, A...)> struct TViaHost<F> {
  static R Call(TObject* earth, A... args) {
    if (!earth) return R();
    // Nil has already returned, so a null cast here can only mean an object without a host part.
    auto* host = dynamic_cast<TEarthHost*>(earth);
    if (!host) RaiseParamTypeMismatch();
    return F(host, args...);
  }
};
// Call takes a plain TObject*, which says nothing about the view, so the first parameter's type
// name is overwritten after registration.
void NamesTheView(bind::MemberReg reg, const char* type = "TCustomEarth") { reg.info()->Params[0].TypeName = type; }

// Routines that open the file they are given check it against the script's rights.
bool IsLayerValidFileChecked(const AnsiString& name) {
  terrova::CheckFileRight(name, "IsLayerValidFile");
  return IsLayerValidFile(name);
}
bool LayerNewFromAnyFileChecked(TEarthLayerStore* store, const AnsiString& name) {
  terrova::CheckFileRight(name, "LayerNewFromAnyFile");
  return LayerNewFromAnyFile(store, name);
}
Integer LayerNewFromLYRfileChecked(TEarthLayerStore* store, const AnsiString& name) {
  terrova::CheckFileRight(name, "LayerNewFromLYRfile");
  return LayerNewFromLYRfile(store, name);
}
bool LayerReadFromLYRfileChecked(TEarthLayer* layer, const AnsiString& name) {
  terrova::CheckFileRight(name, "LayerReadFromLYRfile");
  return LayerReadFromLYRfile(layer, name);
}

// A script's array of objects (nil for an empty one).
TGeoDataObject* CombineThunk(const std::vector<TGeoDataObject*>& objects, TEarthLayer* layer) {
  if (objects.empty()) return nullptr;
  // The kernel takes the last index, not the count: three objects pass 2. An empty array would
  // give -1, hence the early return.
  return CombineGeoDataObjects(objects.data(), Integer(objects.size()) - 1, layer);
}

// The point results as records of their own.
TPointLL AngleDistToGCPointThunk(const TPointLL& start, Integer bearing, Integer distance) {
  TPointLL p;
  AngleDistToGCPoint(start, bearing, distance, p);
  return p;
}
TPointLL GreatCirclePointThunk(const TPointLL& p1, const TPointLL& p2, Extended fraction) {
  TPointLL p;
  // The output stands before the fraction here, while AngleDistToGCPoint has it last.
  GreatCirclePoint(p1, p2, p, fraction);
  return p;
}
}  // namespace

TR_IMPORT_UNIT(GIS_EarthUtils_imp) {
  NamesTheView(u.routine("FindLayerFromObject", &TViaHost<&FindLayerFromObject>::Call));
  NamesTheView(u.routine("FindEarthObjectFromGroupsStore", &TViaHost<&FindEarthObjectFromGroupsStore>::Call));
  NamesTheView(u.routine("FindEarthObjectFromPointStore", &TViaHost<&FindEarthObjectFromPointStore>::Call));
  NamesTheView(u.routine("FindEarthObjectFromTitle", &TViaHost<&FindEarthObjectFromTitle>::Call));
  u.routine("IsLayerValidFile", &IsLayerValidFileChecked).signature({{"p0", "TFileName", pmConst}}, "Boolean");
  u.routine("LayerNewFromAnyFile", &LayerNewFromAnyFileChecked)
      .signature({{"p0", "TEarthLayerStore"}, {"p1", "TFileName", pmConst}}, "Boolean");
  u.routine("LayerFromResourceName", &LayerFromResourceName);
  u.routine("LayerFromResourceID", &LayerFromResourceID);
  u.routine("LayerNewFromLYRfile", &LayerNewFromLYRfileChecked)
      .signature({{"p0", "TEarthLayerStore"}, {"p1", "TFileName", pmConst}}, "Integer");
  u.routine("LayerNewFromLYRStream", &LayerNewFromLYRStream);
  u.routine("LayerReadFromLYRfile", &LayerReadFromLYRfileChecked)
      .signature({{"p0", "TEarthLayer"}, {"p1", "TFileName", pmConst}}, "Boolean");
  u.routine("LayerReadFromLYRStream", &LayerReadFromLYRStream);
  u.routine("SplitGeoDataObject", &SplitGeoDataObject);
  u.routine("CombineGeoDataObjects", &CombineThunk)
      .signature({{"p0", "TGeoDataObject", pmConst | pmArray}, {"p1", "TEarthLayer"}}, "TGeoDataObject");
  u.routine("ConcatPoints", &ConcatPoints);
  u.routine("ZoomToLayers", &ZoomToLayers);
  u.routine("ZoomToLayer", &ZoomToLayer);
  NamesTheView(u.routine("ZoomToObject", &TViaHost<&ZoomToObject>::Call));
  NamesTheView(u.routine("ZoomToSelectedObjects", &TViaHost<&ZoomToSelectedObjects>::Call));
  NamesTheView(u.routine("IsObjectVisible", &TViaHost<&IsObjectVisible>::Call));

  // Points and extents as records: a nil one calls nothing.
  u.routine("EllipsoidDistanceLLToLL", &EllipsoidDistanceLLToLL);
  u.routine("DistanceLLToLL", &DistanceLLToLL);
  u.routine("AngleLLToLL", &AngleLLToLL);
  u.routine("AnglePointToPoint", &AnglePointToPoint);
  u.routine("AngleDistToGCPoint", &AngleDistToGCPointThunk);
  u.routine("GreatCirclePoint", &GreatCirclePointThunk);
  // Declared with the narrower name TEarth instead of the default TCustomEarth.
  NamesTheView(u.routine("DrawProjectedMER", &TViaHost<&DrawProjectedMER>::Call), "TEarth");
  NamesTheView(u.routine("ZoomToMER", &TViaHost<&ZoomToMER>::Call));
  NamesTheView(u.routine("IsMERVisible", &TViaHost<&IsMERVisible>::Call));
  // The full signature already names the view, so NamesTheView is not needed.
  u.routine("IsObjectVisibleInRect", &TViaHost<&IsObjectVisibleInRect>::Call)
      .signature({{"p0", "TCustomEarth"}, {"p1", "TEarthObject"}, {"p2", "TRect", pmConst}}, "Boolean");
  u.routine("SamePixelPos", &SamePixelPos);
}
