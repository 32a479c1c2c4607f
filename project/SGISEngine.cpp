/*
 * Ties an Earth view to the project's libraries, to key and wheel navigation, to the status texts
 * and to the kernel's file routines. SetEarth asks EarthViewLink for the view's component and
 * host, and the navigation and text methods then read and move the view through that host's
 * projection. They test for the host first, because a project may have no view and a freed view is
 * dropped through Notification. The file routines use none of this state and pass straight on to
 * the kernel's global functions.
 */
#include "SGISEngine.h"

#include <algorithm>
#include <limits>

#include "EarthViewLink.h"
#include "GIS_ClassesFiles.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_KernelServices.h"
#include "GIS_LayerUtils.h"
#include "SGISFilesLibrary.h"
#include "STVclsLibraryStore.h"
#include "SysUtils.h"
#include "TypInfo.h"
#include "VirtualKeys.h"

// Empty by default, and UpdateIDE then does nothing.
TNotifyEvent GISEngineUpdateHandler;

// Publishes the two unit settings and the events by name. The libraries and the User values are
// not in this table, so it does not offer them as properties.
TR_CLASS_IMPL(TGISEngine) {
  c.prop("GeoUnitsformat", &T::GeoUnitsformat);
  c.prop("HeightUnits", &T::HeightUnits);
  c.prop("OnSelectedLayerChange", &T::OnSelectedLayerChange);
  c.prop("OnObjectSelectChange", &T::OnObjectSelectChange);
  c.prop("OnPresenterStoreChange", &T::OnPresenterStoreChange);
  c.prop("OnObjectStoreChange", &T::OnObjectStoreChange);
  c.prop("OnPanned", &T::OnPanned);
  c.prop("OnRender", &T::OnRender);
  c.prop("OnZoomed", &T::OnZoomed);
  c.prop("OnReduceCacheMemory", &T::OnReduceCacheMemory);
  c.prop("OnPaintGrid", &T::OnPaintGrid);
  c.prop("OnPaint", &T::OnPaint);
  c.prop("OnLayersChange", &T::OnLayersChange);
  c.prop("OnMouseEnter", &T::OnMouseEnter);
  c.prop("OnMouseLeave", &T::OnMouseLeave);
  c.prop("OnObjectRender", &T::OnObjectRender);
  c.prop("OnObjectClick", &T::OnObjectClick);
  c.prop("OnObjectCreate", &T::OnObjectCreate);
  c.prop("OnObjectFree", &T::OnObjectFree);
  c.prop("OnObjectSourceCreate", &T::OnObjectSourceCreate);
  c.prop("OnObjectSourceActiveChange", &T::OnObjectSourceActiveChange);
  c.prop("OnObjectSourceFree", &T::OnObjectSourceFree);
  c.prop("OnProgress", &T::OnProgress);
  c.prop("OnSaveEnvironment", &T::OnSaveEnvironment);
  c.prop("OnLoadEnvironment", &T::OnLoadEnvironment);
  c.prop("OnDirectoryNotFound", &T::OnDirectoryNotFound);
  c.prop("OnFileNotFound", &T::OnFileNotFound);
  c.prop("OnMouseDown", &T::OnMouseDown);
  c.prop("OnMouseUp", &T::OnMouseUp);
  c.prop("OnMouseMove", &T::OnMouseMove);
  c.prop("OnUserEvent1", &T::OnUserEvent1);
  c.prop("OnUserEvent2", &T::OnUserEvent2);
  c.prop("OnUserEvent3", &T::OnUserEvent3);
}

namespace {

// The altitude step of "+" and "-" and the pan step in degrees at an altitude.
struct TNavigationStep {
  // Added to or taken from the altitude as the projection counts it, before any conversion to
  // HeightUnits.
  Integer Altitude;
  Extended Pan;
};
// Each limit belongs to the band above it: at 99 the steps are 1 and 0.0001 degrees, at 100 they
// are already 10 and 0.001. The step depends on the altitude before the move, so "+" and "-" need
// not cancel: 4999 goes up by 1000 to 5999, and from there down by 5000 to 999.
TNavigationStep NavigationStep(Integer altitude) {
  if (altitude < 100) return {1, 0.0001L};
  if (altitude < 500) return {10, 0.001L};
  if (altitude < 1000) return {100, 0.01L};
  if (altitude < 5000) return {1000, 0.1L};
  return {5000, 1.0L};
}

// Callers compute in Int64, so a result beyond the Integer range is cut here instead of
// overflowing on the way. Zero and negative altitudes become 1.
Integer AtLeastOne(Int64 v) { return Integer(std::clamp<Int64>(v, 1, std::numeric_limits<Integer>::max())); }

}  // namespace

// The four parts are components owned by the engine, so TComponent frees them and the destructor
// below does not delete them.
TGISEngine::TGISEngine(TComponent* AOwner) : TComponent(AOwner) {
  fViewsLibrary = new TEarthViewsLibrary(this);
  fViewsLibrary->SetName("ViewsLibrary");
  fLayersLibrary = new TEarthLayersLibrary(this);
  fLayersLibrary->SetName("LayersLibrary");
  fFilesLibrary = new TEarthFilesLibrary(this);
  fFilesLibrary->SetName("FilesLibrary");
  fVclsLibraryStore = new TVclsLibraryStore(this);
  fVclsLibraryStore->SetName("VclsLibraryStore");
}

TGISEngine::~TGISEngine() {
  OnUserEvent1.Clear();
  OnUserEvent2.Clear();
  OnUserEvent3.Clear();
  // The relays go with the engine: a view that outlives it must not call it.
  if (fEarth) {
    terrova::EarthViewLink().UnhookEngine(fEarth, this);
    // Withdraws the request made in SetEarth, so that the view does not notify an engine that is
    // gone.
    fEarthComponent->RemoveFreeNotification(this);
  }
  fEarth = nullptr;
}

// Keeps three pointers to the same view: the control, its component and its host. An earth for
// which the link has no component counts as none, so fEarth becomes null and nothing is hooked.
void TGISEngine::SetEarth(TCustomEarth* earth) {
  terrova::TEarthViewLink& link = terrova::EarthViewLink();
  // The former view must no longer report its end here; when the same view is set again the
  // request stays.
  if (fEarthComponent && fEarth != earth) fEarthComponent->RemoveFreeNotification(this);
  fEarthComponent = link.Component(earth);
  fEarthHost = link.Host(earth);
  fEarth = fEarthComponent ? earth : nullptr;
  if (!fEarth) return;
  fEarthComponent->FreeNotification(this);
  link.HookEngine(fEarth, this);
}

// Notices arrive for other components too, so the sender is compared with the watched view. The
// three pointers are dropped together, since the navigation and text methods test only fEarthHost
// and would otherwise follow a dangling pointer.
void TGISEngine::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent && AComponent == fEarthComponent) {
    fEarth = nullptr;
    fEarthComponent = nullptr;
    fEarthHost = nullptr;
  }
}

// Empties the contents only; fEarth, the store and the libraries stay in place, ready to be filled
// by the next project.
void TGISEngine::Clear() {
  // A view control clears itself; another Earth has its layers emptied.
  if (!terrova::EarthViewLink().ClearView(fEarth) && fEarthHost && fEarthHost->Layers()) fEarthHost->Layers()->clear();
  fVclsLibraryStore->Clear();
  fViewsLibrary->Clear();
  fLayersLibrary->Clear();
  fFilesLibrary->Clear();
}

void TGISEngine::ManagerAdd(TComponent* component) {
  if (!component) return;
  fVclsLibraryStore->VclAdd(component);
  // Sent after VclAdd, so the text shows the name under which the store took the component.
  MsgToIDE(this, "Add New World Manager With name << " + component->Name() + " >>", 0);
}

void TGISEngine::ManagerDelete(TComponent* component) {
  if (!component) return;
  // Sent before VclDelete, because the name cannot be read once the component is freed.
  MsgToIDE(this, "Delete World Manager With name << " + component->Name() + " >>", 0);
  fVclsLibraryStore->VclDelete(component);
}

// An empty name finds nothing and is not passed to the store.
TComponent* TGISEngine::ManagerFind(const AnsiString& name) const {
  return name.empty() ? nullptr : fVclsLibraryStore->VclFind(name);
}

void TGISEngine::UpdateIDE(TObject* sender) {
  if (GISEngineUpdateHandler) GISEngineUpdateHandler(sender);
}

// The leading :: reaches the global routine; without it the method would call itself. The same
// holds for the file routines below.
void TGISEngine::MsgToIDE(TObject* sender, const AnsiString& text, Integer kind) { ::MsgToIDE(sender, text, kind); }

// ---- navigation ----------------------------------------------------------------------------------

void TGISEngine::SetAltitude(Integer altitude) { fEarthHost->Projection()->SetAltitude(altitude); }

// Relies on its callers having checked the host and the projection. The sum is handed to the
// projection as it is, with no range applied here.
void TGISEngine::PanLatitude(Extended delta) {
  TEarthProjection* p = fEarthHost->Projection();
  p->SetCenterLatitude(p->CenterLatitude() + delta);
}

// Needs the host and the projection as PanLatitude does.
void TGISEngine::PanLongitude(Extended delta) {
  TEarthProjection* p = fEarthHost->Projection();
  p->SetCenterLongitude(p->CenterLongitude() + delta);
}

// The digits act as on a numeric pad: 8 and 2 move the centre north and south, 6 and 4 east and
// west. The key is left unchanged, so the caller still sees it afterwards.
void TGISEngine::OnEarthFormKeyPress(char& key) {
  if (!fEarthHost || !fEarthHost->Projection()) return;
  Integer a = fEarthHost->Projection()->Altitude();
  TNavigationStep step = NavigationStep(a);
  switch (key) {
    case '+': SetAltitude(AtLeastOne(Int64(a) + step.Altitude)); break;
    // The step can equal the whole altitude: at 1000 it is 1000, and the resulting 0 is raised to
    // 1.
    case '-': SetAltitude(AtLeastOne(Int64(a) - step.Altitude)); break;
    case '2': PanLatitude(-step.Pan); break;
    case '8': PanLatitude(step.Pan); break;
    case '4': PanLongitude(-step.Pan); break;
    case '6': PanLongitude(step.Pan); break;
    default: break;
  }
}

// Cursor, Home and End keys yield no character, so they are handled here and not in
// OnEarthFormKeyPress. The arrows use the same pan steps as the digits; Home and End jump to fixed
// altitudes whatever the present one is.
void TGISEngine::OnEarthFormKeyDown(Word& key, TShiftState) {
  if (!fEarthHost || !fEarthHost->Projection()) return;
  TNavigationStep step = NavigationStep(fEarthHost->Projection()->Altitude());
  switch (key) {
    case VK_END: SetAltitude(1000000); break;
    case VK_HOME: SetAltitude(7); break;
    case VK_LEFT: PanLongitude(-step.Pan); break;
    case VK_RIGHT: PanLongitude(step.Pan); break;
    case VK_UP: PanLatitude(step.Pan); break;
    case VK_DOWN: PanLatitude(-step.Pan); break;
    default: break;
  }
}

// Zooms by a share of the altitude, so that a wheel notch feels alike near and far. A delta of 120
// takes 1000 to 1000 + 1000 * 120 / 2000 = 1060, and -120 takes it to 940.
void TGISEngine::OnEarthFormMouseWheel(TShiftState, Integer wheelDelta, TPoint, bool&) {
  if (!fEarthHost || !fEarthHost->Projection()) return;
  Integer a = fEarthHost->Projection()->Altitude();
  Int64 next;
  // Below 20 the share can round away: at 5 a delta of 120 adds only 0.3, and the altitude would
  // never leave 5. Whole steps of 1 are used there instead.
  if (a >= 20) next = Round(Extended(a) + Extended(a) * wheelDelta / 2000.0L);
  else next = wheelDelta > 0 ? Int64(a) + 1 : Int64(a) - 1;
  // A delta of -2000 or less would bring the altitude to 0 or below, which is raised to 1.
  SetAltitude(AtLeastOne(next));
}

// ---- status texts -----------------------------------------------------------------------------------

AnsiString TGISEngine::GetGeoAsTextAtPoint(Integer x, Integer y) {
  // Stays empty when nothing is found, and the text then ends after the mouse position.
  AnsiString geo;
  TPointLL p;
  // Off the Earth there is no position to show.
  if (fEarthHost && fEarthHost->MouseXYToLL(x, y, p)) {
    // Each axis gets its own format, both derived from the one GeoUnitsformat setting.
    geo = " Long:" + EarthUnitsToStr(p.iLongX, GetUnitsformatForLong(GeoUnitsformat)) +
          ", Lat:" + EarthUnitsToStr(p.iLatY, GetUnitsformatForLat(GeoUnitsformat));
  }
  // Searched for even when the point gave no position, so a title can follow the mouse position
  // alone.
  if (fEarthHost && fEarthHost->Layers())
    if (TEarthObject* o = fEarthHost->Layers()->ObjectAtXY(x, y)) geo += "  \"" + o->Title() + "\"";
  return " Mouse Pos: X=" + IntToStr(x) + " Y=" + IntToStr(y) + "  " + geo;
}

// The same HeightUnits value converts the number and names the unit, so the two always agree.
// Without a projection the text is empty.
AnsiString TGISEngine::GetAltitudeAsText() {
  if (!fEarthHost || !fEarthHost->Projection()) return AnsiString();
  return "Alt: " + FloatToStrF(HeightUnitsTo(fEarthHost->Projection()->Altitude(), HeightUnits), ffFixed, 12, 3) + " " +
         HUnitsToStr(HeightUnits);
}

AnsiString TGISEngine::GetProjectionAsText() {
  if (!fEarthHost || !fEarthHost->Projection()) return AnsiString();
  return "Projection: " + fEarthHost->Projection()->ProjectionClass();
}

// Shows the identifier of the enumeration value, such as WGS84, taken from its type information.
// Renaming a TSpheroid value therefore changes this text.
AnsiString TGISEngine::GetSpheroidAsText() {
  if (!fEarthHost || !fEarthHost->Projection()) return AnsiString();
  return "Spheroid: " + GetEnumName(terrova::TypeInfoOf<TSpheroid>(), fEarthHost->Projection()->Spheroid());
}

// Depends on the two points alone, so it works without a view.
Extended TGISEngine::GetAngle(const TPointLL& p1, const TPointLL& p2) { return AnglePointToPoint(p1, p2); }

// Measured on the spheroid of the view's projection, or on WGS84 without one, so the same two
// points can give another length after the projection has changed. The conversion to the asked
// units comes last.
Extended TGISEngine::GetDistance(const TPointLL& p1, const TPointLL& p2, TEarthUnitTypes units) {
  TSpheroid s = fEarthHost && fEarthHost->Projection() ? fEarthHost->Projection()->Spheroid() : WGS84;
  return EarthUnitsTo(EllipsoidDistanceLLToLL(p1, p2, s), units);
}

// The escape is the degree sign; the angle is shown with three decimals.
AnsiString TGISEngine::GetAngleAsText(const TPointLL& p1, const TPointLL& p2) {
  return FloatToStrF(GetAngle(p1, p2), ffFixed, 10, 3) + "\u00B0";
}

// The units value goes both to the conversion and to the label, so the number and its unit belong
// together.
AnsiString TGISEngine::GetDistanceAsText(const TPointLL& p1, const TPointLL& p2, TEarthUnitTypes units) {
  return FloatToStrF(GetDistance(p1, p2, units), ffFixed, 10, 3) + " " + UnitsToStr(units);
}

// ---- file routines ------------------------------------------------------------------------------------

bool TGISEngine::IsLayerFile(const AnsiString& f) { return ::IsLayerFile(f); }
// The file tests and the load and save forwards add no checks of their own; null pointers and bad
// names go to the kernel as they come.
bool TGISEngine::IsObjectFile(const AnsiString& f) { return ::IsObjectFile(f); }
bool TGISEngine::IsPresenterFile(const AnsiString& f) { return ::IsPresenterFile(f); }
bool TGISEngine::LayerSaveToFile(TEarthLayer* l, const AnsiString& f) { return ::LayerSaveToFile(l, f); }
bool TGISEngine::LayerSaveToStream(TEarthLayer* l, TStream* s) { return ::LayerSaveToStream(l, s); }
// The Integer results of this and the following forwards are the kernel's own, returned unchanged.
Integer TGISEngine::LayersSaveToFile(TEarthLayerStore* st, const AnsiString& f) { return ::LayersSaveToFile(st, f); }
Integer TGISEngine::LayersSaveToStream(TEarthLayerStore* st, TStream* s) { return ::LayersSaveToStream(st, s); }
Integer TGISEngine::LayersLoadFromFile(TEarthLayerStore* st, const AnsiString& f) { return ::LayersLoadFromFile(st, f); }
Integer TGISEngine::LayersLoadFromStream(TEarthLayerStore* st, TStream* s) { return ::LayersLoadFromStream(st, s); }
Integer TGISEngine::LayersListLoadFromFile(TList* l, const AnsiString& f) { return ::LayersListSaveToFile(l, f); }
Integer TGISEngine::LayersListLoadFromStream(TList* l, TStream* s) { return ::LayersListSaveToStream(l, s); }
bool TGISEngine::ObjectSaveToFile(TEarthObject* o, const AnsiString& f) { return ::ObjectSaveToFile(o, f); }
bool TGISEngine::ObjectSaveToStream(TEarthObject* o, TStream* s) { return ::ObjectSaveToStream(o, s); }
Integer TGISEngine::ObjectsSaveToFile(TEarthObjectStore* st, const AnsiString& f) { return ::ObjectsSaveToFile(st, f); }
Integer TGISEngine::ObjectsSaveToStream(TEarthObjectStore* st, TStream* s) { return ::ObjectsSaveToStream(st, s); }
Integer TGISEngine::ObjectsListSaveToFile(TList* l, const AnsiString& f) { return ::ObjectsListSaveToFile(l, f); }
Integer TGISEngine::ObjectsListSaveToStream(TList* l, TStream* s) { return ::ObjectsListSaveToStream(l, s); }
Integer TGISEngine::ObjectsLoadFromFile(TEarthObjectStore* st, const AnsiString& f) {
  return ::ObjectsLoadFromFile(st, f);
}
Integer TGISEngine::ObjectsLoadFromStream(TEarthObjectStore* st, TStream* s) { return ::ObjectsLoadFromStream(st, s); }
bool TGISEngine::PresenterSaveToFile(TEarthPresenter* p, const AnsiString& f) { return ::PresenterSaveToFile(p, f); }
bool TGISEngine::PresenterSaveToStream(TEarthPresenter* p, TStream* s) { return ::PresenterSaveToStream(p, s); }
Integer TGISEngine::PresentersSaveToFile(TEarthPresenterStore* st, const AnsiString& f) {
  return ::PresentersSaveToFile(st, f);
}
Integer TGISEngine::PresentersSaveToStream(TEarthPresenterStore* st, TStream* s) {
  return ::PresentersSaveToStream(st, s);
}
Integer TGISEngine::PresentersListSaveToFile(TList* l, const AnsiString& f) { return ::PresentersListSaveToFile(l, f); }
Integer TGISEngine::PresentersListSaveToStream(TList* l, TStream* s) { return ::PresentersListSaveToStream(l, s); }
Integer TGISEngine::PresentersLoadFromFile(TEarthPresenterStore* st, const AnsiString& f) {
  return ::PresentersLoadFromFile(st, f);
}
Integer TGISEngine::PresentersLoadFromStream(TEarthPresenterStore* st, TStream* s) {
  return ::PresentersLoadFromStream(st, s);
}

// Makes the class known by name, which the streaming system needs to create an object from its
// stored class name.
void InitSGISEngine() { RegisterClass(TGISEngine::StaticClass()); }
