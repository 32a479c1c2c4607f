/*
 * Exposes TEarth to scripts, along with event types, constants and enumeration names that go with
 * it. Free functions adapt members that are protected, return through an output parameter, or live
 * on another object such as the earth's canvas; the registration body binds them beside the
 * members taken directly. The script-visible name is the string given there, which may differ from
 * the adapter's name.
 */
#include "EarthViewBind.h"
#include "EarthViewImports.h"
#include "GIS_Earth.h"
#include "GIS_EarthEvents.h"
#include "ImportUnit.h"
#include "KernelBind.h"
#include "KernelImportHelpers.h"
#include "KernelRecords.h"

using namespace terrova::imports;

namespace {

// A string literal cannot be a template argument, so the names FileMember needs are arrays with
// static storage.
constexpr char kSaveEnvironmentToFile[] = "SaveEnvironmentToFile";
constexpr char kLoadEnvironmentFromFile[] = "LoadEnvironmentFromFile";

// Protected members scripts call.
struct EarthAccess : TEarth {
  using TEarth::DoEarthPropertyChanged;
  using TEarth::DoLayersChange;
  using TEarth::DoOnPaint;
  using TEarth::DoOnRender;
};
// The using declarations in EarthAccess make the protected members nameable, and the resulting
// pointers still apply to a plain TEarth, so no object has to be cast to EarthAccess. Each M gives
// a separate function for methodOf.
template <void (TEarth::*M)()> void Call(TEarth* e) { (e->*M)(); }
// Has a parameter, so it cannot go through Call.
void DoEarthPropertyChanged(TEarth* e, TObject* sender) { (e->*(&EarthAccess::DoEarthPropertyChanged))(sender); }

void GetPOZ(TEarth* e, TEarthPOZ& poz) { poz = e->GetPOZ(); }
void SetPOZ(TEarth* e, const TEarthPOZ& poz) { e->SetPOZ(poz); }
TPointLL FindCenterPointLL(TEarth* e, const TPointLL& a, const TPointLL& b) {
  // The member fills its third argument; returning it lets a script use the centre as a function
  // result.
  TPointLL center;
  e->FindCenterPointLL(a, b, center);
  return center;
}
Integer ViewEarthUnitsFrom(TEarth* e, Extended v, TEarthUnitTypes units) {
  return e->EarthCanvas()->EarthUnitsFrom(v, units);
}
Integer ViewHeightUnitsFrom(TEarth* e, Extended v, THeightUnitTypes units) {
  return e->EarthCanvas()->HeightUnitsFrom(v, units);
}
// This direction needs no view: the global function converts, and the earth argument is there only
// to fit the method form.
Extended ViewHeightUnitsTo(TEarth*, Integer v, THeightUnitTypes units) { return ::HeightUnitsTo(v, units); }

Integer CacheMemoryUsed(TEarth* e) { return e->CacheMemoryUsed(); }
// The qualified call runs the Layers of TEarthHost itself, without virtual dispatch.
TEarthLayerStore* Layers(TEarth* e) { return e->TEarthHost::Layers(); }
TTextureData* BackgroundTextureMap(TEarth* e) { return e->BackgroundTextureMap(); }
TEarthCanvas* EarthCanvas(TEarth* e) { return e->EarthCanvas(); }
TRect ViewRect(TEarth* e) { return e->ViewRect(); }
void SetViewRect(TEarth* e, const TRect& r) { e->SetViewRect(r); }
bool MouseCapture(TEarth* e) { return e->MouseCapture(); }
void SetMouseCapture(TEarth* e, bool v) { e->SetMouseCapture(v); }
TSPointsStore* ToolsPoints(TEarth* e) { return e->ToolsPoints(); }

}  // namespace

TR_IMPORT_UNIT(GIS_Earth_imp) {
  {
    using T = TEarth;
    auto c = u.cls<T>();
    Virtual({
        QB_METHOD(c, PaintWindowBackground),
        QB_METHOD(c, PaintGrid),
        QB_METHOD(c, RenderLayers),
        QB_METHOD(c, DrawLayers),
        QB_METHOD(c, LocateToObject),
        QB_METHOD(c, PanViewXY),
        QB_METHOD(c, Clear),
    });
    // pmVar lets GetPOZ write into the script's variable, while SetPOZ only reads its pmConst
    // argument.
    Listed(c.methodOf<&GetPOZ>("GetPOZ"), {{"p0", "TEarthPOZ", pmVar}});
    Listed(c.methodOf<&SetPOZ>("SetPOZ"), {{"p0", "TEarthPOZ", pmConst}});
    QB_METHOD(c, SaveEnvironment);
    QB_METHOD(c, LoadEnvironment);
    c.methodOf<FileMember<&T::SaveEnvironmentToFile, kSaveEnvironmentToFile>>("SaveEnvironmentToFile");
    c.methodOf<FileMember<&T::LoadEnvironmentFromFile, kLoadEnvironmentFromFile>>("LoadEnvironmentFromFile");
    QB_METHOD(c, SaveEnvironmentToStream);
    QB_METHOD(c, LoadEnvironmentFromStream);
    c.methodOf<&ViewEarthUnitsFrom>("EarthUnitsFrom");
    QB_METHOD(c, EarthUnitsTo);
    c.methodOf<&ViewHeightUnitsFrom>("HeightUnitsFrom");
    c.methodOf<&ViewHeightUnitsTo>("HeightUnitsTo");
    QB_METHOD(c, LocateToXY);
    QB_METHOD(c, LocateToCenter);
    QB_METHOD(c, Rotate);
    QB_METHOD(c, Zoom);
    QB_METHOD(c, GetFullSurfaceTextureName);
    QB_METHOD(c, SetDefaultValues);
    c.methodOf<&DoEarthPropertyChanged>("DoEarthPropertyChanged");
    c.methodOf<&Call<&EarthAccess::DoOnRender>>("DoOnRender");
    c.methodOf<&Call<&EarthAccess::DoOnPaint>>("DoOnPaint");
    c.methodOf<&Call<&EarthAccess::DoLayersChange>>("DoLayersChange");
    // A nil point gives no result.
    Listed(c.methodOf<&FindCenterPointLL>("FindCenterPointLL"),
           {{"p0", "TPointLL", pmConst}, {"p1", "TPointLL", pmConst}}, "TPointLL", false);

    PropOf<T, &CacheMemoryUsed>("CacheMemoryUsed");
    PropOf<T, &Layers>("Layers");
    PropOf<T, &BackgroundTextureMap>("BackgroundTextureMap");
    PropOf<T, &EarthCanvas>("EarthCanvas");
    ListedAs(PropOf<T, &ViewRect, &SetViewRect>("ViewRect"), "TRect");
    PropOf<T, &MouseCapture, &SetMouseCapture>("MouseCapture");
    PropOf<T, &ToolsPoints>("ToolsPoints");
  }

  // The strings name the handler's parameters in the order they are passed.
  u.event<TEarthDirectoryNotFound>("TEarthDirectoryNotFound", {"Sender", "DirectoryName"});
  u.event<TEarthEnvironmentEvent>("TEarthEnvironmentEvent", {"Sender", "Document"});
  u.event<TEarthFileNotFound>("TEarthFileNotFound", {"Sender", "Filename", "TryFilename"});
  // TEarthObjectRenderEvent is the presenters' user render event's type: registered with them.
  u.event<TEarthProgressEvent>("TEarthProgressEvent", {"Sender", "MsgType", "MsgText", "Abort"});
  // The C++ type and the script name differ here: scripts know it as TEarthSourceNotifyEvent.
  u.event<TEarthSourceEvent>("TEarthSourceNotifyEvent", {"Sender", "ObjectSource"});

  u.consts({{"CACHE_RELEASE_PERCENT", Variant(CACHE_RELEASE_PERCENT)},
            {"TEarth_COPYRIGHT", Variant(AnsiString(TEarth_COPYRIGHT))},
            {"TEarth_EMAIL", Variant(AnsiString(TEarth_EMAIL))},
            {"TEarth_WWW", Variant(AnsiString(TEarth_WWW))}});
  // Only names are passed, no values, so their order has to follow the enumeration's.
  EnumNames({"mzbLeft", "mzbRight", "mzbMiddle", "mzbNone"});
  EnumNames({"smdInDataDirectory", "smdWithDataFile", "smdWithExeFile", "smdDiscard"});
}
