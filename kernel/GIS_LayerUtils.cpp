/*
 * Creates layers from files, streams and resources, searches the layer tree, computes on the globe
 * and moves or tests the view. The loaders share one sequence: make a reader, hand it to the layer
 * as its object store, set the names, then open it. Angles and coordinates are integers in earth
 * units, which the geodesy turns into radians for the calculation and rounds back at the end. The
 * zoom functions reduce their input to one MER and leave the rest to ZoomToMER. Missing arguments
 * mostly give nil, false, zero or -1, while the loaders leave exceptions from a reader to the
 * caller.
 */
#include "GIS_LayerUtils.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include <GeographicLib/Geodesic.hpp>

#include "ClassesStreams.h"
#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesFiles.h"
#include "GIS_ClassesProjection.h"
#include "GIS_E00Import.h"
#include "GIS_EarthObjects.h"
#include "GIS_FileReader.h"
#include "GIS_LYRReader.h"
#include "GIS_MIFReader.h"
#include "GIS_SHPReader.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

namespace {
// A full circle is 1,944,000,000 earth units, so one degree is 5,400,000. The second constant is
// the reciprocal of the first, and both must change together.
constexpr long double kToRadians = 2 * LocalPI / 1944000000.0L;
constexpr long double kFromRadians = 309397209.3706445L;

// The spheroid's row of the table; a value beyond the last is the last.
Integer SpheroidIndex(TSpheroid spheroid) {
  return size_t(spheroid) <= size_t(WGS84) ? Integer(spheroid) : Integer(WGS84);
}

Integer ToEU(long double radians) {
  // A quarter turn, pi / 2, gives 486,000,000. The result stays 0 if RoundToInteger leaves r
  // untouched.
  Integer r = 0;
  terrova::RoundToInteger(Extended(radians * kFromRadians), r);
  return r;
}

// Declared ahead because the two searches call each other, one for a layer and one for a store,
// down to any depth.
TEarthLayer* FindInStore(TEarthLayerStore* store, TEarthObject* obj);

TEarthLayer* FindInLayer(TEarthLayer* layer, TEarthObject* obj) {
  // The object's parent store is compared with the layer's store, so the object itself is never
  // searched for. The objects are walked only to enter layer stores that they hold, and the
  // sub-layers come last. Testing objects first keeps a nil parent from matching a layer without a
  // store.
  TEarthObjectStore* objects = layer->ObjectsOrNil();
  if (objects && objects == obj->Parent()) return layer;
  if (objects)
    for (Integer i = 0; i < objects->Count(); ++i)
      if (TEarthLayerStore* held = objects->GetObject(i)->Layers())
        if (TEarthLayer* l = FindInStore(held, obj)) return l;
  return layer->Layers() ? FindInStore(layer->Layers(), obj) : nullptr;
}

TEarthLayer* FindInStore(TEarthLayerStore* store, TEarthObject* obj) {
  for (Integer i = 0; i < store->Count(); ++i)
    if (TEarthLayer* l = FindInLayer(store->Layer(i), obj)) return l;
  return nullptr;
}

// The first vector object of the sub-layers of the Earth's layers that passes the test.
template <class Test> TEarthObject* FindInSubLayers(TEarthHost* earth, Test test) {
  // Exactly one level is searched, the layers below the Earth's own layers. Objects directly in a
  // top layer, or deeper in the tree, are not seen.
  if (!earth || !earth->Layers()) return nullptr;
  for (Integer i = 0; i < earth->Layers()->Count(); ++i) {
    TEarthLayerStore* subs = earth->Layers()->Layer(i)->Layers();
    for (Integer k = 0; subs && k < subs->Count(); ++k) {
      TEarthObjectStore* objects = subs->Layer(k)->ObjectsOrNil();
      for (Integer j = 0; objects && j < objects->Count(); ++j)
        if (auto* g = dynamic_cast<TGeoDataObject*>(objects->GetObject(j)); g && test(g)) return g;
    }
  }
  return nullptr;
}

// A new layer of the store with a new reader as its objects, opened on the file.
template <class Reader> bool NewLayerWith(TEarthLayerStore* store, const AnsiString& fileName) {
  // The reader has to be the layer's store and know its file before Open runs. True says that the
  // layer was added and that Open did not raise.
  TEarthLayer* layer = store->AddNew();
  auto* reader = new Reader(layer);
  layer->SetObjects(reader);
  reader->SetFileName(fileName);
  layer->SetFullFileName(fileName);
  reader->Open();
  return true;
}

TEarthLayer* LayerFromResource(TEarthLayerStore* store, TResourceStream* resource, const AnsiString& name) {
  // Ownership is taken before anything else, so the resource is freed even when a later step
  // raises. The reader only borrows it, and the pointer is cleared before the resource goes away
  // on return.
  std::unique_ptr<TResourceStream> owned(resource);
  TEarthLayer* layer = store->AddNew();
  layer->SetName(name);
  auto* reader = new TEarthLYRStreamReader(layer);
  reader->NoCache = true;
  reader->SetDataStream(resource);
  layer->SetObjects(reader);
  layer->SetFullFileName("");
  reader->Open();
  // Every object is loaded: the reader never returns to the stream.
  reader->SetDataStream(nullptr);
  return layer;
}

// Gives nil both for a nil earth and for a host that is not a projection view, so callers need one
// test.
TEarthProjectionView* ViewOf(TEarthHost* earth) { return dynamic_cast<TEarthProjectionView*>(earth); }
}  // namespace

// ---- finders -------------------------------------------------------------------------------------
TEarthLayer* FindLayerFromObject(TEarthHost* earth, TEarthObject* obj) {
  if (!earth || !obj || !earth->Layers()) return nullptr;
  return FindInStore(earth->Layers(), obj);
}

TEarthObject* FindEarthObjectFromTitle(TEarthHost* earth, const AnsiString& title, TEarthObject* start) {
  if (!earth || !earth->Layers()) return nullptr;
  // Searches the same single level as FindInSubLayers, but asks each layer by title, and start is
  // passed unchanged to each of them.
  for (Integer i = 0; i < earth->Layers()->Count(); ++i) {
    TEarthLayerStore* subs = earth->Layers()->Layer(i)->Layers();
    for (Integer k = 0; subs && k < subs->Count(); ++k)
      if (TEarthObject* o = subs->Layer(k)->ObjectByTitle(title, start)) return o;
  }
  return nullptr;
}

TEarthObject* FindEarthObjectFromGroupsStore(TEarthHost* earth, TGroupsStore* groups) {
  // Stores are compared by identity, so another store with equal contents does not match.
  return FindInSubLayers(earth, [&](TGeoDataObject* g) { return g->PointsGroups() == groups; });
}

TEarthObject* FindEarthObjectFromPointStore(TEarthHost* earth, TPointStore* points) {
  return FindInSubLayers(earth, [&](TGeoDataObject* g) {
    for (Integer i = 0; i < g->PointsGroups()->Count(); ++i)
      if (g->PointsGroups()->GroupOrNil(i) == points) return true;
    return false;
  });
}

// ---- layers from files ---------------------------------------------------------------------------
bool IsLayerValidFile(const AnsiString& fileName) {
  // Only the extension is judged, in any letter case; the file need not exist.
  AnsiString ext = UpperCase(ExtractFileExt(fileName));
  return ext == ".MIF" || ext == ".SHP" || ext == ".LYR" || ext == ".E00" || ext == ".JMF";
}

bool LayerNewFromAnyFile(TEarthLayerStore* store, const AnsiString& fileName) {
  if (!store || !FileExists(fileName)) return false;
  AnsiString ext = UpperCase(ExtractFileExt(fileName));
  if (ext == ".LYR" || ext == ".DAT") return NewLayerWith<TEarthLYRReader>(store, fileName);
  if (ext == ".SHP") return NewLayerWith<TEarthSHPReader>(store, fileName);
  if (ext == ".MIF") return NewLayerWith<TEarthMIFReader>(store, fileName);
  // One file of this kind can bring several layers, so success is a count above zero.
  if (ext == ".JLF") return LayersLoadFromFile(store, fileName) > 0;
  if (ext == ".E00") {
    TEarthLayer* layer = store->AddNew();
    // The import fills the layer itself, so no reader is made here, and the store is opened only
    // after the file name is set.
    ImportE00(layer, fileName);
    layer->SetFullFileName(fileName);
    layer->Objects()->Open();
    return true;
  }
  return false;
}

TEarthLayer* LayerFromResourceName(TEarthLayerStore* store, const AnsiString& name) {
  if (!store) return nullptr;
  // LayerFromResource takes over the new stream and frees it.
  return LayerFromResource(store, new TResourceStream(name, RT_RCDATA), name);
}

TEarthLayer* LayerFromResourceID(TEarthLayerStore* store, Integer id) {
  if (!store) return nullptr;
  // The number also serves as the layer's name, so id 101 gives a layer called "101".
  return LayerFromResource(store, TResourceStream::CreateFromID(0, id, RT_RCDATA), IntToStr(id));
}

bool LayerReadFromLYRStream(TEarthLayer* layer, TStream* stream) {
  if (!layer || !stream) return false;
  // The version is expected at the start, so the stream is rewound. Unlike LayerFromResource, this
  // leaves the reader attached to the stream, which stays the caller's and must outlive the
  // reader's use of it.
  stream->SetPosition(0);
  auto* reader = new TEarthLYRStreamReader(layer);
  reader->NoCache = true;
  reader->SetDataStream(stream);
  // There is no file to take a name from, and the reader puts Name into its error messages.
  reader->Name = "NewLayer" + IntToStr(layer->Index());
  layer->SetObjects(reader);
  layer->SetFullFileName("");
  reader->Open();
  return true;
}

bool LayerReadFromLYRfile(TEarthLayer* layer, const AnsiString& fileName) {
  if (!layer) return false;
  // The resolved name serves only the existence test; reader and layer both receive the name as it
  // was given.
  AnsiString resolved = fileName;
  if (layer->Earth()) layer->Earth()->ResolveFilename(fileName, resolved);
  if (!FileExists(resolved)) return false;
  auto* reader = new TEarthLYRReader(layer);
  reader->NoCache = true;
  layer->SetObjects(reader);
  reader->SetFileName(fileName);
  layer->SetFullFileName(fileName);
  reader->Open();
  return true;
}

Integer LayerNewFromLYRStream(TEarthLayerStore* store, TStream* stream) {
  // The arguments are tested before AddNew, so a refused call leaves no empty layer behind.
  if (!store || !stream) return -1;
  stream->SetPosition(0);
  TEarthLayer* layer = store->AddNew();
  return LayerReadFromLYRStream(layer, stream) ? layer->Index() : -1;
}

Integer LayerNewFromLYRfile(TEarthLayerStore* store, const AnsiString& fileName) {
  if (!store) return -1;
  // The file is looked up before AddNew for the same reason, although LayerReadFromLYRfile tests
  // it again.
  AnsiString resolved = fileName;
  if (store->Earth()) store->Earth()->ResolveFilename(fileName, resolved);
  if (!FileExists(resolved)) return -1;
  TEarthLayer* layer = store->AddNew();
  return LayerReadFromLYRfile(layer, fileName) ? layer->Index() : -1;
}

// ---- geodesy -------------------------------------------------------------------------------------
TSpheroidData SpheroidData(TSpheroid spheroid) {
  // Semi-major axis in metres and inverse flattening.
  static constexpr struct {
    // Rows are found by the number of the TSpheroid value, so they must keep the order of that
    // enumeration.
    double a, invF;
  } kTable[] = {
      {6377563.396, 299.3249646},   {6378160.0, 298.25},        {6377397.155, 299.1528128},
      {6378206.4, 294.9786982},     {6378249.145, 293.465},     {6377276.345, 300.8017},
      {6378160.0, 298.247167427},   {6378137.0, 298.257222101}, {6378200.0, 298.3},
      {6378270.0, 297.0},           {6378388.0, 297.0},         {6378245.0, 298.3},
      {6378160.0, 298.25},          {6378165.0, 298.3},         {6378145.0, 298.25},
      {6378135.0, 298.26},          {6378137.0, 298.257223563},
  };
  // This catches a missing or extra row, but not two rows that have changed places.
  static_assert(std::size(kTable) == size_t(WGS84) + 1);
  size_t i = size_t(SpheroidIndex(spheroid));
  TSpheroidData d;
  // The axis goes from metres to whole earth units, and the flattening is the reciprocal of the
  // table value: 298.257223563 gives about 0.00335281.
  terrova::RoundToInteger(kTable[i].a * GU_METER, d.a);
  d.f = 1.0 / kTable[i].invF;
  return d;
}

void AngleDistToGCPoint(const TPointLL& start, Integer bearing, Integer distance, TPointLL& point) {
  long double lat1 = start.iLatY * kToRadians, lon1 = start.iLongX * kToRadians;
  // Dividing by the radius turns the distance into the angle it spans at the Earth's centre, so
  // distance must be in the unit of EARTHRADIUS.
  long double d = distance / EARTHRADIUS, t = bearing * kToRadians;
  long double lat2 = ArcSin(sinl(lat1) * cosl(d) + cosl(t) * cosl(lat1) * sinl(d));
  long double delta = ArcTan2(cosl(lat1) * sinl(d) * sinl(t), cosl(d) - sinl(lat1) * sinl(lat2));
  // Delta is subtracted, so positive bearings lead west, as in AngleLLToLL. From 0, 0 with a
  // bearing of 90 degrees, delta equals d and the longitude becomes -d. The half turn added and
  // removed moves the wrap to the 180 degree meridian.
  long double lon2 = SphericalMod(lon1 - delta + LocalPI) - LocalPI;
  point = PointLL(ToEU(lon2), ToEU(lat2));
}

void GreatCirclePoint(const TPointLL& p1, const TPointLL& p2, TPointLL& point, Extended fraction) {
  TV3D a = PointLLToV3D(p1), b = PointLLToV3D(p2);
  V3DNormalize(a);
  V3DNormalize(b);
  // Rounding can push the dot product of two unit vectors slightly beyond 1, where the arc cosine
  // is undefined, hence the clamp.
  Extended alpha = ArcCos(std::clamp<Extended>(V3DDot(a, b), -1, 1));
  // The first point is turned about the axis at right angles to both points, by the given fraction
  // of the angle between them: 0 stays at p1, 0.5 is halfway. The cross product has a direction
  // only when the points are neither equal nor opposite.
  TV3D axis = V3DCross(a, b);
  V3DNormalize(axis);
  TGMatrix m;
  QuatToMatrix(AxisAngleToQuat(axis, fraction * -alpha), m);
  point = V3DtoPointLL(V3DMatrixMul(m, a));
}

Integer AngleLLToLL(const TPointLL& p1, const TPointLL& p2) {
  long double lat1 = p1.iLatY * kToRadians, lat2 = p2.iLatY * kToRadians;
  // Longitudes are widened before subtracting so that the difference cannot overflow. With p1 at
  // 0, 0 and p2 on the equator at 10 degrees east, delta is -10 degrees and the course is -90
  // degrees.
  long double delta = (Int64(p1.iLongX) - p2.iLongX) * kToRadians;
  long double course = ArcTan2(cosl(lat2) * sinl(delta), cosl(lat1) * sinl(lat2) - cosl(delta) * sinl(lat1) * cosl(lat2));
  return ToEU(SphericalMod(course));
}

Double AnglePointToPoint(const TPointLL& p1, const TPointLL& p2) {
  Double x = Double(EarthUnitsTo(AngleLLToLL(p1, p2), euDegree));
  // Turns the sign round to compass sense: a course of -90 degrees becomes 90 (east), and 90
  // becomes 270 (west).
  return x > 0 ? 360 - x : -x;
}

Integer EllipsoidDistanceLLToLL(const TPointLL& p1, const TPointLL& p2, TSpheroid spheroid) {
  // Equal points are answered before the table of geodesics is needed.
  if (p1.iLongX == p2.iLongX && p1.iLatY == p2.iLatY) return 0;
  // The geodesic of each spheroid, its axis in earth units: distances come out in earth units.
  static const std::vector<GeographicLib::Geodesic> kGeodesics = [] {
    // Built once, at the first call that gets here, with one entry for each spheroid in table
    // order so that SpheroidIndex can address it.
    std::vector<GeographicLib::Geodesic> g;
    for (Integer i = 0; i <= Integer(WGS84); ++i) {
      TSpheroidData d = SpheroidData(TSpheroid(i));
      g.emplace_back(double(d.a), double(d.f));
    }
    return g;
  }();
  const GeographicLib::Geodesic& geodesic = kGeodesics[size_t(SpheroidIndex(spheroid))];
  double s12 = 0;
  // Inverse takes degrees, latitude before longitude, and returns the distance in the unit of the
  // axis given to the constructor.
  geodesic.Inverse(p1.iLatY / double(GU_DEGREE), p1.iLongX / double(GU_DEGREE), p2.iLatY / double(GU_DEGREE),
                   p2.iLongX / double(GU_DEGREE), s12);
  Integer s = 0;
  terrova::RoundToInteger(s12, s);
  return s;
}

Integer DistanceLLToLL(const TPointLL& p1, const TPointLL& p2) {
  long double lat1 = p1.iLatY * kToRadians, lat2 = p2.iLatY * kToRadians;
  long double dLon = (Int64(p1.iLongX) - p2.iLongX) * kToRadians;
  // The haversine form keeps its precision for close points, where an arc cosine would lose
  // digits. Two points on one meridian, one degree apart, give 5,400,000.
  long double s1 = sinl((lat1 - lat2) / 2), s2 = sinl(dLon / 2);
  return ToEU(2 * ArcSin(sqrtl(s1 * s1 + cosl(lat1) * cosl(lat2) * s2 * s2)));
}

// ---- point groups --------------------------------------------------------------------------------
Integer SplitGeoDataObject(TGeoDataObject* obj, TEarthLayer* layer) {
  if (!obj || !layer) return 0;
  TEarthObjectStore* store = layer->Objects();
  TGroupsStore* groups = obj->PointsGroups();
  Integer n = groups->Count();
  store->SetCapacity(store->Capacity() + n);
  for (Integer i = 0; i < n; ++i) {
    // Each group slot yields one new object, even an empty slot, so the result counts those too.
    // The parts hold clones, and obj itself remains, without groups.
    auto* part = new TGeoDataObject(store);
    part->SetTitle(obj->Title());
    if (TPointStore* g = groups->GroupOrNil(i)) part->PointsGroups()->Add(g->Clone());
    groups->SetGroup(i, nullptr);
  }
  groups->SetCount(0);
  return n;
}

TGeoDataObject* CombineGeoDataObjects(TGeoDataObject* const* objects, Integer lastIndex, TEarthLayer* layer) {
  if (!layer) return nullptr;
  auto* combined = new TGeoDataObject(layer->Objects());
  combined->SetTitle("New Object");
  // lastIndex is the last valid index, not a count: pass 2 for three objects. Nil entries are
  // skipped, a nil array gives an object without groups, and the sources keep their groups because
  // clones are added.
  for (Integer i = 0; objects && i <= lastIndex; ++i) {
    if (!objects[i]) continue;
    TGroupsStore* groups = objects[i]->PointsGroups();
    for (Integer k = 0; k < groups->Count(); ++k)
      if (TPointStore* g = groups->GroupOrNil(k)) combined->PointsGroups()->Add(g->Clone());
  }
  return combined;
}

Integer ConcatPoints(TPointStore* destination, TPointStore* source) {
  if (!destination || !source || source->Count() == 0) return 0;
  Integer last = 0;
  // The result is whatever the last Add returned, or 0 when nothing was added. Source and
  // destination must be different stores, since Count is read again at each step.
  for (Integer i = 0; i < source->Count(); ++i) last = destination->Add(source->AsLL(i));
  return last;
}

// ---- the view ------------------------------------------------------------------------------------
void DrawProjectedMER(TEarthHost* earth, const TMER& mer) {
  if (TEarthCanvas* c = earth ? earth->EarthCanvas() : nullptr) c->RenderProjectedMER(mer);
}

void ZoomToMER(TEarthHost* earth, const TMER& mer) {
  TEarthProjectionView* view = ViewOf(earth);
  if (!earth || !view || !earth->Projection()) return;
  Integer w = view->ClientWidth(), h = view->ClientHeight();
  // The projection centre is put in the middle of the window first, so that the later LocateToLL
  // works from there.
  earth->Projection()->SetCenterXY({w / 2, h / 2});
  // A MER without width or height, such as that of a single point, gives no scale to zoom to; the
  // view then only moves.
  if (mer.iWidthX != 0 && mer.iHeightY != 0) view->SetViewRect(TRect{0, 0, mer.iWidthX, mer.iHeightY});
  // The target is the middle of the MER: a left edge of 100 and a width of 50 give 125. The sum is
  // made in 64 bits before it is narrowed.
  view->LocateToLL(Integer(Int64(mer.iLongX) + mer.iWidthX / 2), Integer(Int64(mer.iLatY) + mer.iHeightY / 2));
}

void ZoomToSelectedObjects(TEarthHost* earth) {
  if (!earth || earth->SelectedObjectsCount() == 0) return;  // nothing selected: the view stays
  // The union starts from the first object's MER, because an empty starting value could draw an
  // unrelated area into the result.
  TMER m = earth->SelectedObjects(0)->GetObjectMER();
  for (Integer i = 1; i < earth->SelectedObjectsCount(); ++i) m = UnionMER(m, earth->SelectedObjects(i)->GetObjectMER());
  ZoomToMER(earth, m);
}

void ZoomToLayers(TEarthLayerStore* store) {
  if (!store || store->Count() == 0) return;
  TMER m = store->Layer(0)->LayerMER();
  for (Integer i = 1; i < store->Count(); ++i) m = UnionMER(m, store->Layer(i)->LayerMER());
  ZoomToMER(store->Earth(), m);
}

void ZoomToLayer(TEarthLayer* layer) {
  if (layer) ZoomToMER(layer->Earth(), layer->LayerMER());
}

void ZoomToObject(TEarthHost* earth, TEarthObject* obj) {
  if (obj) ZoomToMER(earth, obj->GetObjectMER());
}

bool IsMERVisible(TEarthHost* earth, const TMER& mer) {
  if (!earth || !earth->Projection() || !earth->Projection()->ProjectionModel()) return false;
  // VisibleMER needs a state to fill, but only its answer is used here.
  TEarthObjectStateSet state = 0;
  return earth->Projection()->ProjectionModel()->VisibleMER(mer, state);
}

bool IsObjectVisible(TEarthHost* earth, TEarthObject* obj) {
  TEarthProjectionView* view = ViewOf(earth);
  if (!view) return false;
  // The client area is the rectangle, so the bounds rules of IsObjectVisibleInRect apply.
  return IsObjectVisibleInRect(earth, obj, TRect{0, 0, view->ClientWidth(), view->ClientHeight()});
}

bool IsObjectVisibleInRect(TEarthHost* earth, TEarthObject* obj, const TRect& rect) {
  // The MER test comes first because it can rule out an object without projecting its points.
  if (!earth || !obj || !IsMERVisible(earth, obj->GetObjectMER())) return false;
  TEarthProjection* p = earth->Projection();
  auto inside = [&](const TPointLL& ll) {
    TPoint pt;
    // The point is compared only if the projection succeeded. Right and bottom edges are outside:
    // in a rectangle from 0 to 800, x = 799 counts and x = 800 does not.
    return p->PointLLToXY(ll, pt) && pt.X >= rect.Left && pt.X < rect.Right && pt.Y >= rect.Top && pt.Y < rect.Bottom;
  };
  auto* geo = dynamic_cast<TGeoDataObject*>(obj);
  // One vertex inside is enough. Objects without point groups are judged by their centroid
  // instead.
  if (geo && geo->PointsGroups()->Count() > 0) {
    for (Integer i = 0; i < geo->PointsGroups()->Count(); ++i)
      if (TPointStore* g = geo->PointsGroups()->GroupOrNil(i))
        for (Integer j = 0; j < g->Count(); ++j)
          if (inside(g->AsLL(j))) return true;
  } else if (inside(obj->GetCentroid())) {
    return true;
  }
  // An object larger than the rectangle can have all its vertices outside, so the point under the
  // rectangle's middle is tested against the object as well.
  TPointLL centre;
  if (p->DeviceXYToLL((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2, centre) && obj->LLInObject(centre, 0))
    return true;
  return false;
}

void GIS_LayerUtils_Initialize() {
  // The general file reader module is initialized before the modules of the single formats.
  GIS_FileReader_Initialize();
  GIS_SHPReader_Initialize();
  GIS_LYRReader_Initialize();
  GIS_MIFReader_Initialize();
}
