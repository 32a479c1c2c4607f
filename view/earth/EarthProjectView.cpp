/*
 * Ties an Earth view to the project kernel through one link object that the kernel calls. Hooking
 * an engine puts a small relay in the view's events; when the view fires one, the relay looks up
 * the engine's event of that moment and passes the arguments on. The link also hands out the
 * streams that save and load a view, and turns time event actions into calls on it. Most of this
 * needs a TEarth, so a plain TCustomEarth gets false, null or just the shared events.
 */
#include "EarthProjectView.h"

#include <type_traits>
#include <utility>

#include "ClassesFiler.h"
#include "EarthViewLink.h"
#include "Forms.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "SGISEngine.h"
#include "ScopeGuard.h"

// ---- the view control's streams ------------------------------------------------------------------

void TEarthViewStreams::WriteViewComponent(TWriter* writer) { writer->WriteRootComponent(fEarth); }

// Reads the view as a root component with a name handler of its own in place for the duration. For
// the view itself the handler replaces the name found in the file by the current one; other
// components keep the name read.
void TEarthViewStreams::ReadViewComponent(TReader* reader) {
  // The control keeps the name its window gave it: a name from the file could clash there.
  TReader::TSetNameEvent saved = reader->OnSetName;
  // The reader's handler holds the address of this local object, so it must be taken off before
  // the object goes. The guard is declared after it and therefore runs first.
  struct KeepName {
    TEarth* earth;
    void Set(TReader*, TComponent* c, AnsiString& name) {
      if (c == earth) name = earth->Name();
    }
  } keep{fEarth};
  reader->OnSetName = MakeMethod<&KeepName::Set>(&keep);
  // Puts the caller's handler back also when reading throws.
  terrova::TScopeGuard restore([&] { reader->OnSetName = saved; });
  reader->ReadRootComponent(fEarth);
}

void TEarthViewStreams::SaveEnvironmentToStream(TStream* stream) { fEarth->SaveEnvironmentToStream(stream); }

// With nothing left in the stream the view keeps the environment it has.
void TEarthViewStreams::LoadEnvironmentFromStream(TStream* stream) {
  if (stream->Remaining() > 0) fEarth->LoadEnvironmentFromStream(stream);
}

// ---- the link ---------------------------------------------------------------------------------------

namespace {

// The view's handler that fires the engine's event of the same signature.
template <auto Member, class D> struct TRelay;
// The engine's event is read at each call and not when the relay is made, so a handler assigned
// after hooking is reached too, and an unset one is skipped.
template <auto Member, class... A> struct TRelay<Member, terrova::Delegate<void(A...)>> {
  static void Call(void* self, A... a) {
    const auto& event = static_cast<TGISEngine*>(self)->*Member;
    if (event) event(std::forward<A>(a)...);
  }
};
// Takes the delegate type from the engine's member, so a relay always fits its event. The same
// member and engine give the same function and object again, which UnhookEngine needs for its
// comparison.
template <auto Member> auto RelayOf(TGISEngine* engine) {
  using D = std::remove_cvref_t<decltype(engine->*Member)>;
  return D(&TRelay<Member, D>::Call, engine);
}

// The mouse relays drop the view's layer argument.
void MouseDown(void* self, TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y,
               TCustomLayer*) {
  // self is the engine that ForEachRelay bound into the delegate.
  auto* engine = static_cast<TGISEngine*>(self);
  if (engine->OnMouseDown) engine->OnMouseDown(Sender, Button, Shift, X, Y);
}
void MouseUp(void* self, TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TCustomLayer*) {
  auto* engine = static_cast<TGISEngine*>(self);
  if (engine->OnMouseUp) engine->OnMouseUp(Sender, Button, Shift, X, Y);
}
void MouseMove(void* self, TObject* Sender, TShiftState Shift, Integer X, Integer Y, TCustomLayer*) {
  auto* engine = static_cast<TGISEngine*>(self);
  if (engine->OnMouseMove) engine->OnMouseMove(Sender, Shift, X, Y);
}

// Every event of the view that the engine relays, handed to f with the engine's relay.
template <class F> void ForEachRelay(TCustomEarth* e, TGISEngine* g, F&& f) {
  // Hooking and unhooking both walk this list, so an event added here is covered by both.
  f(e->OnObjectCreate, RelayOf<&TGISEngine::OnObjectCreate>(g));
  f(e->OnObjectRender, RelayOf<&TGISEngine::OnObjectRender>(g));
  f(e->OnMouseEnter, RelayOf<&TGISEngine::OnMouseEnter>(g));
  f(e->OnMouseLeave, RelayOf<&TGISEngine::OnMouseLeave>(g));
  f(e->OnMouseDown, TImgMouseEvent(&MouseDown, g));
  f(e->OnMouseUp, TImgMouseEvent(&MouseUp, g));
  f(e->OnMouseMove, TImgMouseMoveEvent(&MouseMove, g));
  auto* v = Cast<TEarth>(e);
  if (!v) return;  // a model without the view control has only the events above
  f(v->OnSelectedLayerChange, RelayOf<&TGISEngine::OnSelectedLayerChange>(g));
  f(v->OnObjectSelectChange, RelayOf<&TGISEngine::OnObjectSelectChange>(g));
  f(v->OnPresenterStoreChange, RelayOf<&TGISEngine::OnPresenterStoreChange>(g));
  f(v->OnObjectStoreChange, RelayOf<&TGISEngine::OnObjectStoreChange>(g));
  f(v->OnPanned, RelayOf<&TGISEngine::OnPanned>(g));
  f(v->OnRender, RelayOf<&TGISEngine::OnRender>(g));
  f(v->OnZoomed, RelayOf<&TGISEngine::OnZoomed>(g));
  f(v->OnReduceCacheMemory, RelayOf<&TGISEngine::OnReduceCacheMemory>(g));
  f(v->OnPaintGrid, RelayOf<&TGISEngine::OnPaintGrid>(g));
  f(v->OnPaint, RelayOf<&TGISEngine::OnPaint>(g));
  f(v->OnLayersChange, RelayOf<&TGISEngine::OnLayersChange>(g));
  f(v->OnObjectClick, RelayOf<&TGISEngine::OnObjectClick>(g));
  f(v->OnObjectFree, RelayOf<&TGISEngine::OnObjectFree>(g));
  f(v->OnObjectSourceCreate, RelayOf<&TGISEngine::OnObjectSourceCreate>(g));
  f(v->OnObjectSourceActiveChange, RelayOf<&TGISEngine::OnObjectSourceActiveChange>(g));
  f(v->OnObjectSourceFree, RelayOf<&TGISEngine::OnObjectSourceFree>(g));
  f(v->OnProgress, RelayOf<&TGISEngine::OnProgress>(g));
  f(v->OnSaveEnvironment, RelayOf<&TGISEngine::OnSaveEnvironment>(g));
  f(v->OnLoadEnvironment, RelayOf<&TGISEngine::OnLoadEnvironment>(g));
  f(v->OnDirectoryNotFound, RelayOf<&TGISEngine::OnDirectoryNotFound>(g));
  f(v->OnFileNotFound, RelayOf<&TGISEngine::OnFileNotFound>(g));
}

// Keeps no state: each call gets the view it works on, so one object serves all views.
class TEarthProjectLink : public terrova::TEarthViewLink {
 public:
  TComponent* Component(TCustomEarth* earth) override { return earth; }
  TEarthHost* Host(TCustomEarth* earth) override { return earth; }
  TCustomEarth* EarthOf(TObject* object) override { return Cast<TCustomEarth>(object); }

  // Replaces whatever handlers the view's events had; they are not kept for later.
  void HookEngine(TCustomEarth* earth, TGISEngine* engine) override {
    ForEachRelay(earth, engine, [](auto& viewEvent, const auto& relay) { viewEvent = relay; });
  }
  void UnhookEngine(TCustomEarth* earth, TGISEngine* engine) override {
    ForEachRelay(earth, engine, [](auto& viewEvent, const auto& relay) {
      // Clears an event only while it still holds this engine's relay. A handler set since then,
      // or the relay of another engine, stays.
      if (viewEvent == relay) viewEvent.Clear();
    });
  }

  bool ClearView(TCustomEarth* earth) override {
    auto* view = Cast<TEarth>(earth);
    if (view) view->Clear();
    return view;
  }

  std::unique_ptr<TProjectViewStreams> ViewStreams(TCustomEarth* earth) override {
    auto* view = Cast<TEarth>(earth);
    return view ? std::make_unique<TEarthViewStreams>(view) : nullptr;
  }

  // Returns false when the view is no TEarth and nothing was done. Clear ignores value.
  bool Act(TCustomEarth* earth, terrova::TEarthViewAction action, Double value) override {
    using enum terrova::TEarthViewAction;
    auto* view = Cast<TEarth>(earth);
    if (!view) return false;
    switch (action) {
      case Clear: view->Clear(); break;
      case Zoom: view->Zoom(Single(value)); break;
      // Rotate takes the vertical angle first and the horizontal one second.
      case RotateHorizontal: view->Rotate(0, Single(value)); break;
      case RotateVertical: view->Rotate(Single(value), 0); break;
      // The altitude loses its fraction: 1500.9 becomes 1500.
      case SetAltitude: view->Projection()->SetAltitude(Integer(value)); break;
    }
    return true;
  }

  // XTerrova looks for the form around the view, the two player types take the application's main
  // form. A control found there that is not a TForm gives null.
  TComponent* AppForm(TApplicationType type, TCustomEarth* earth) override {
    TWinControl* candidate = nullptr;
    switch (type) {
      case XTerrova:
        if (earth) candidate = earth->Parent();
        break;
      case XPlayer:
      case XORVO:
        if (Application) candidate = Application->MainForm();
        break;
      default: break;
    }
    return Cast<TForm>(candidate);
  }
};

}  // namespace

void terrova::InstallEarthProjectLink() {
  // The static makes repeated calls, one from each Earth control's constructor, install the same
  // object again.
  static auto* link = new TEarthProjectLink;  // for the whole run, as the kernel's engines may outlive any view
  SetEarthViewLink(link);
}
