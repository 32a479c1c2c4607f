/*
 * Ties a project to its Earth view and turns user input into movement of that view. A single list
 * in ForEachRelay pairs view events with the engine's own events; SetEarth walks it to install the
 * relays and the destructor walks it again to take them off. The engine registers for the view's
 * free notification, and Notification drops the pointer when the view goes first. Key and wheel
 * handlers read the projection's altitude, derive a step from it and write a new altitude or
 * centre back. The remaining methods format status texts or hand their arguments on to free
 * functions.
 */
#include "SGISEngine.h"

#include <algorithm>
#include <limits>
#include <utility>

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

// One hook for the whole process, not one for each engine: UpdateIDE fires it with its sender, and
// while it is unset UpdateIDE does nothing.
TNotifyEvent GISEngineUpdateHandler;

// The quoted names are separate from the C++ identifiers, so renaming a member does not rename the
// property it is published under.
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
  // The three user events have no entry in ForEachRelay, so attaching an Earth does not connect
  // them; they fire only when other code calls them.
  c.prop("OnUserEvent1", &T::OnUserEvent1);
  c.prop("OnUserEvent2", &T::OnUserEvent2);
  c.prop("OnUserEvent3", &T::OnUserEvent3);
}

namespace {

// The view's handler that fires the engine's event of the same signature.
template <auto Member, class D> struct TRelay;
// The partial specialization takes the argument list out of the delegate type, which gives Call
// the exact signature of the event it relays. The member is fixed at compile time, so the engine
// pointer in self is the only run-time state.
template <auto Member, class... A> struct TRelay<Member, terrova::Delegate<void(A...)>> {
  static void Call(void* self, A... a) {
    // The engine's event is looked up when the view fires, not when the relay is installed. A
    // handler assigned to the engine after SetEarth therefore works without attaching the Earth
    // again.
    const auto& event = static_cast<TGISEngine*>(self)->*Member;
    if (event) event(std::forward<A>(a)...);
  }
};
// Two calls for the same member and engine yield the same function and the same self pointer. The
// comparison in the destructor depends on that to recognise the engine's own relays.
template <auto Member> auto RelayOf(TGISEngine* engine) {
  using D = std::remove_cvref_t<decltype(engine->*Member)>;
  return D(&TRelay<Member, D>::Call, engine);
}

// The altitude step of "+" and "-" and the pan step in degrees at an altitude.
struct TNavigationStep {
  Integer Altitude;
  Extended Pan;
};
// The first band whose upper limit lies above the altitude wins, and the limits are exclusive: 99
// steps by 1, 100 steps by 10. Stepping across a limit is not symmetrical: "-" at 500 takes off
// 100 and gives 400, and "+" at 400 adds only 10 and gives 410.
TNavigationStep NavigationStep(Integer altitude) {
  if (altitude < 100) return {1, 0.0001L};
  if (altitude < 500) return {10, 0.001L};
  if (altitude < 1000) return {100, 0.01L};
  if (altitude < 5000) return {1000, 0.1L};
  return {5000, 1.0L};
}

// Clamps in 64 bits before narrowing. An altitude of 1 less a step of 1 stays at 1, and a sum
// above 2147483647 stays at that value instead of wrapping to a negative one.
Integer AtLeastOne(Int64 v) { return Integer(std::clamp<Int64>(v, 1, std::numeric_limits<Integer>::max())); }

}  // namespace

// The parts are created with the engine as their owner, and component ownership frees them. That
// is why the destructor has no deletes for them.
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

// ForEachRelay reads fEarth, so the relays have to come off before the pointer is set to null.
TGISEngine::~TGISEngine() {
  OnUserEvent1.Clear();
  OnUserEvent2.Clear();
  OnUserEvent3.Clear();
  // The relays go with the engine: a view that outlives it must not call it.
  if (fEarth) {
    ForEachRelay([](auto& viewEvent, const auto& relay) {
      // Clears the view's event only while it still holds this engine's relay. A handler that
      // other code has put there since then stays in place.
      if (viewEvent == relay) viewEvent.Clear();
    });
    // Without this the view would keep the engine in its notification list and call it after its
    // destruction.
    fEarth->RemoveFreeNotification(this);
  }
  fEarth = nullptr;
}

// Calls f with pairs of a view event and the delegate that belongs in it. The caller must have
// checked that fEarth is not null. The delegate types differ from pair to pair, so f has to be a
// generic callable. An event added here is both installed and removed, with no second list to keep
// in step.
template <class F> void TGISEngine::ForEachRelay(F&& f) {
  TCustomEarth* e = fEarth;
  f(e->OnObjectCreate, RelayOf<&TGISEngine::OnObjectCreate>(this));
  f(e->OnObjectRender, RelayOf<&TGISEngine::OnObjectRender>(this));
  f(e->OnMouseEnter, RelayOf<&TGISEngine::OnMouseEnter>(this));
  f(e->OnMouseLeave, RelayOf<&TGISEngine::OnMouseLeave>(this));
  // The view's three mouse events carry a layer as an extra last argument that the engine's events
  // lack. RelayOf needs equal signatures, so member methods stand in between and drop the layer.
  f(e->OnMouseDown, MakeMethod<&TGISEngine::RelayMouseDown>(this));
  f(e->OnMouseUp, MakeMethod<&TGISEngine::RelayMouseUp>(this));
  f(e->OnMouseMove, MakeMethod<&TGISEngine::RelayMouseMove>(this));
  auto* v = Cast<TEarth>(e);
  if (!v) return;  // a model without the view control has only the events above
  f(v->OnSelectedLayerChange, RelayOf<&TGISEngine::OnSelectedLayerChange>(this));
  f(v->OnObjectSelectChange, RelayOf<&TGISEngine::OnObjectSelectChange>(this));
  f(v->OnPresenterStoreChange, RelayOf<&TGISEngine::OnPresenterStoreChange>(this));
  f(v->OnObjectStoreChange, RelayOf<&TGISEngine::OnObjectStoreChange>(this));
  f(v->OnPanned, RelayOf<&TGISEngine::OnPanned>(this));
  f(v->OnRender, RelayOf<&TGISEngine::OnRender>(this));
  f(v->OnZoomed, RelayOf<&TGISEngine::OnZoomed>(this));
  f(v->OnReduceCacheMemory, RelayOf<&TGISEngine::OnReduceCacheMemory>(this));
  f(v->OnPaintGrid, RelayOf<&TGISEngine::OnPaintGrid>(this));
  f(v->OnPaint, RelayOf<&TGISEngine::OnPaint>(this));
  f(v->OnLayersChange, RelayOf<&TGISEngine::OnLayersChange>(this));
  f(v->OnObjectClick, RelayOf<&TGISEngine::OnObjectClick>(this));
  f(v->OnObjectFree, RelayOf<&TGISEngine::OnObjectFree>(this));
  f(v->OnObjectSourceCreate, RelayOf<&TGISEngine::OnObjectSourceCreate>(this));
  f(v->OnObjectSourceActiveChange, RelayOf<&TGISEngine::OnObjectSourceActiveChange>(this));
  f(v->OnObjectSourceFree, RelayOf<&TGISEngine::OnObjectSourceFree>(this));
  f(v->OnProgress, RelayOf<&TGISEngine::OnProgress>(this));
  f(v->OnSaveEnvironment, RelayOf<&TGISEngine::OnSaveEnvironment>(this));
  f(v->OnLoadEnvironment, RelayOf<&TGISEngine::OnLoadEnvironment>(this));
  f(v->OnDirectoryNotFound, RelayOf<&TGISEngine::OnDirectoryNotFound>(this));
  f(v->OnFileNotFound, RelayOf<&TGISEngine::OnFileNotFound>(this));
}

// Setting the same Earth again keeps it and writes the relays afresh. Null only detaches: the
// methods that test fEarth then do nothing or return empty text. Relays replace whatever handlers
// the view had in those events.
void TGISEngine::SetEarth(TCustomEarth* earth) {
  if (fEarth && fEarth != earth) fEarth->RemoveFreeNotification(this);
  fEarth = earth;
  if (!fEarth) return;
  // The view will now announce its destruction, which is what lets Notification reset fEarth.
  fEarth->FreeNotification(this);
  ForEachRelay([](auto& viewEvent, const auto& relay) { viewEvent = relay; });
}

// The base class sees the message first, for its own bookkeeping. Only the removal of the attached
// Earth matters here; without the reset the next key press or the destructor would use a freed
// view.
void TGISEngine::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fEarth) fEarth = nullptr;
}

void TGISEngine::RelayMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y,
                                TCustomLayer*) {
  if (OnMouseDown) OnMouseDown(Sender, Button, Shift, X, Y);
}

void TGISEngine::RelayMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y,
                              TCustomLayer*) {
  if (OnMouseUp) OnMouseUp(Sender, Button, Shift, X, Y);
}

void TGISEngine::RelayMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y, TCustomLayer*) {
  if (OnMouseMove) OnMouseMove(Sender, Shift, X, Y);
}

// A full view clears itself; a plain model only has its layer store emptied, if it has one. The
// component store and libraries are emptied but stay alive, so the engine can be filled again
// without being recreated.
void TGISEngine::Clear() {
  if (auto* view = Cast<TEarth>(fEarth)) view->Clear();
  else if (fEarth && fEarth->Layers()) fEarth->Layers()->clear();
  fVclsLibraryStore->Clear();
  fViewsLibrary->Clear();
  fLayersLibrary->Clear();
  fFilesLibrary->Clear();
}

// The message comes after VclAdd because the store may rename the component to a free name, and
// the message should show the name it ended up with.
void TGISEngine::ManagerAdd(TComponent* component) {
  if (!component) return;
  fVclsLibraryStore->VclAdd(component);
  MsgToIDE(this, "Add New World Manager With name << " + component->Name() + " >>", 0);
}

// Here the message has to come first: VclDelete frees the component, and its name could not be
// read afterwards.
void TGISEngine::ManagerDelete(TComponent* component) {
  if (!component) return;
  MsgToIDE(this, "Delete World Manager With name << " + component->Name() + " >>", 0);
  fVclsLibraryStore->VclDelete(component);
}

TComponent* TGISEngine::ManagerFind(const AnsiString& name) const {
  return name.empty() ? nullptr : fVclsLibraryStore->VclFind(name);
}

void TGISEngine::UpdateIDE(TObject* sender) {
  if (GISEngineUpdateHandler) GISEngineUpdateHandler(sender);
}

// The leading :: selects the free function. Without it the name would find this method again and
// the call would never end.
void TGISEngine::MsgToIDE(TObject* sender, const AnsiString& text, Integer kind) { ::MsgToIDE(sender, text, kind); }

// ---- navigation ----------------------------------------------------------------------------------

void TGISEngine::SetAltitude(Integer altitude) { fEarth->Projection()->SetAltitude(altitude); }

// Neither pan method checks for an Earth or a projection; the key handlers do so before they call.
// The delta is in degrees, positive to the north here and to the east in PanLongitude.
void TGISEngine::PanLatitude(Extended delta) {
  TEarthProjection* p = fEarth->Projection();
  p->SetCenterLatitude(p->CenterLatitude() + delta);
}

void TGISEngine::PanLongitude(Extended delta) {
  TEarthProjection* p = fEarth->Projection();
  p->SetCenterLongitude(p->CenterLongitude() + delta);
}

// The digits follow the number pad: 8 north, 2 south, 4 west, 6 east. At altitude 450, "+" gives
// 460 and "8" moves the centre by 0.001 degrees. Other keys change nothing, and key itself is left
// as it came.
void TGISEngine::OnEarthFormKeyPress(char& key) {
  if (!fEarth || !fEarth->Projection()) return;
  Integer a = fEarth->Projection()->Altitude();
  TNavigationStep step = NavigationStep(a);
  switch (key) {
    // The widening happens before the addition, so a step near the top of the Integer range cannot
    // overflow before AtLeastOne limits it.
    case '+': SetAltitude(AtLeastOne(Int64(a) + step.Altitude)); break;
    case '-': SetAltitude(AtLeastOne(Int64(a) - step.Altitude)); break;
    case '2': PanLatitude(-step.Pan); break;
    case '8': PanLatitude(step.Pan); break;
    case '4': PanLongitude(-step.Pan); break;
    case '6': PanLongitude(step.Pan); break;
    default: break;
  }
}

// End and Home jump to fixed altitudes and ignore the step. The arrows pan by the same
// altitude-dependent step as the digits in OnEarthFormKeyPress.
void TGISEngine::OnEarthFormKeyDown(Word& key, TShiftState) {
  if (!fEarth || !fEarth->Projection()) return;
  TNavigationStep step = NavigationStep(fEarth->Projection()->Altitude());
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

void TGISEngine::OnEarthFormMouseWheel(TShiftState, Integer wheelDelta, TPoint, bool&) {
  if (!fEarth || !fEarth->Projection()) return;
  Integer a = fEarth->Projection()->Altitude();
  Int64 next;
  // The change is proportional to the altitude: a delta of 120 is 6 percent, so 1000 becomes 1060,
  // and -120 gives 940. Below 20 that share can round to nothing (8 would gain 0.48 and stay at
  // 8), so low altitudes move by one whole unit instead.
  if (a >= 20) next = Round(Extended(a) + Extended(a) * wheelDelta / 2000.0L);
  else next = wheelDelta > 0 ? Int64(a) + 1 : Int64(a) - 1;
  SetAltitude(AtLeastOne(next));
}

// ---- status texts -----------------------------------------------------------------------------------

AnsiString TGISEngine::GetGeoAsTextAtPoint(Integer x, Integer y) {
  // Stays empty when the pixel hits neither the Earth nor an object; the result is then the mouse
  // position alone.
  AnsiString geo;
  TPointLL p;
  // Off the Earth there is no position to show.
  if (fEarth && fEarth->MouseXYToLL(x, y, p)) {
    geo = " Long:" + EarthUnitsToStr(p.iLongX, GetUnitsformatForLong(GeoUnitsformat)) +
          ", Lat:" + EarthUnitsToStr(p.iLatY, GetUnitsformatForLat(GeoUnitsformat));
  }
  // The object lookup does not depend on the position found above, so a title can appear even
  // without coordinates.
  if (fEarth && fEarth->Layers())
    if (TEarthObject* o = fEarth->Layers()->ObjectAtXY(x, y)) geo += "  \"" + o->Title() + "\"";
  return " Mouse Pos: X=" + IntToStr(x) + " Y=" + IntToStr(y) + "  " + geo;
}

// The projection's altitude is converted to HeightUnits first and then shown with three decimals
// and the unit's name. Without a projection the text is empty, not zero.
AnsiString TGISEngine::GetAltitudeAsText() {
  if (!fEarth || !fEarth->Projection()) return AnsiString();
  return "Alt: " + FloatToStrF(HeightUnitsTo(fEarth->Projection()->Altitude(), HeightUnits), ffFixed, 12, 3) + " " +
         HUnitsToStr(HeightUnits);
}

AnsiString TGISEngine::GetProjectionAsText() {
  if (!fEarth || !fEarth->Projection()) return AnsiString();
  return "Projection: " + fEarth->Projection()->ProjectionClass();
}

// The text shown is the enumerator's own name taken from the type information, so renaming a
// TSpheroid value changes what the user reads.
AnsiString TGISEngine::GetSpheroidAsText() {
  if (!fEarth || !fEarth->Projection()) return AnsiString();
  return "Spheroid: " + GetEnumName(terrova::TypeInfoOf<TSpheroid>(), fEarth->Projection()->Spheroid());
}

Extended TGISEngine::GetAngle(const TPointLL& p1, const TPointLL& p2) { return AnglePointToPoint(p1, p2); }

// The result depends on the attached view: the same two points can give another distance once its
// projection uses another spheroid. Without an Earth or a projection WGS84 is used, so the method
// also works with no view. The ellipsoid distance comes in earth units and is converted last.
Extended TGISEngine::GetDistance(const TPointLL& p1, const TPointLL& p2, TEarthUnitTypes units) {
  TSpheroid s = fEarth && fEarth->Projection() ? fEarth->Projection()->Spheroid() : WGS84;
  return EarthUnitsTo(EllipsoidDistanceLLToLL(p1, p2, s), units);
}

AnsiString TGISEngine::GetAngleAsText(const TPointLL& p1, const TPointLL& p2) {
  return FloatToStrF(GetAngle(p1, p2), ffFixed, 10, 3) + "\u00B0";
}

AnsiString TGISEngine::GetDistanceAsText(const TPointLL& p1, const TPointLL& p2, TEarthUnitTypes units) {
  return FloatToStrF(GetDistance(p1, p2, units), ffFixed, 10, 3) + " " + UnitsToStr(units);
}

// ---- file routines ------------------------------------------------------------------------------------

bool TGISEngine::IsLayerFile(const AnsiString& f) { return ::IsLayerFile(f); }
// The :: is essential in these wrappers too: where the free function shares the method's name,
// leaving it out would make the method call itself.
bool TGISEngine::IsObjectFile(const AnsiString& f) { return ::IsObjectFile(f); }
bool TGISEngine::IsPresenterFile(const AnsiString& f) { return ::IsPresenterFile(f); }
bool TGISEngine::LayerSaveToFile(TEarthLayer* l, const AnsiString& f) { return ::LayerSaveToFile(l, f); }
bool TGISEngine::LayerSaveToStream(TEarthLayer* l, TStream* s) { return ::LayerSaveToStream(l, s); }
// Routines for a single layer, object or presenter answer with a bool, while those for a whole
// store or list pass on the Integer result of the free function.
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

// Enters the class in the registry by which classes are found by name. It has to run before
// anything looks the engine up that way.
void InitSGISEngine() { RegisterClass(TGISEngine::StaticClass()); }
