/*
 * Turns the player's main window into a saver window. The constructor hides the status bar, drops
 * the inherited input handlers, and creates the saver component, which acts on the command line
 * before the constructor returns. Showing the form runs the inherited FormShow and then ties the
 * engine's global update handler to this window, so that engine updates redraw the Earth's layers.
 * The close query, the close and the destructor all give that handler up again.
 */
#include "ScreenSaverForm.h"

#include "GIS_ClassesProjection.h"
#include "PlayerAbout.h"
#include "QJScreenSaver.h"
#include "SGISEngine.h"

TR_CLASS_IMPL(TTerrovaFormForScr) {
  TR_METHOD(ScrFormShow);
  TR_METHOD(ScrFormClose);
  TR_METHOD(ScreenSaver1CloseQuery);
  TR_METHOD(ScreenSaver1PropertiesRequested);
}

TTerrovaFormForScr::TTerrovaFormForScr(TComponent* AOwner) : TPlayerMainWindow(AOwner) {
  SetName("TerrovaFormForScr");
  SetCaption("Terrova ScreenSaver");
  // The view alone fills the window; keys and the mouse are the saver's.
  StatusBar1->SetVisible(false);
  Earth->SetPopupMenu(nullptr);
  Earth->Projection()->SetAltitude(1092855);
  // Cleared before the saver component exists, so that nothing it attaches to the form can be
  // wiped here.
  OnKeyDown.Clear();
  OnKeyPress.Clear();
  OnMouseWheel.Clear();
  OnShow = MakeMethod<&TTerrovaFormForScr::ScrFormShow>(this);
  OnClose = MakeMethod<&TTerrovaFormForScr::ScrFormClose>(this);

  ScreenSaver1 = new TQJScreenSaver(this);
  ScreenSaver1->SetName("ScreenSaver1");
  ScreenSaver1->OnPropertiesRequested = MakeMethod<&TTerrovaFormForScr::ScreenSaver1PropertiesRequested>(this);
  ScreenSaver1->OnCloseQuery = MakeMethod<&TTerrovaFormForScr::ScreenSaver1CloseQuery>(this);
  // Comes last because the command line's switch is carried out inside this call, so the handlers
  // above must already be in place.
  ScreenSaver1->Loaded();
}

// The handler is global and outlives the window; left set, it would call a destroyed object when
// the form goes without being closed.
TTerrovaFormForScr::~TTerrovaFormForScr() { RemoveUpdateHook(); }

void TTerrovaFormForScr::LoadProject() {
  ScreenSaver1->SetAboutString("This Screensaver was Created With Brightfold Terrova Project");
  LoadFromProgram();
}

void TTerrovaFormForScr::ScrFormShow(TObject* Sender) {
  FormShow(Sender);
  // Neither status hook: the window has no status bar to show them.
  if (HooksInstalled()) {
    GlobalEarthOnRender.Clear();
    GlobalEarthOnMouseMove.Clear();
  }
  Earth->SetScrollBars(ssNone);
  GISEngineUpdateHandler = MakeMethod<&TTerrovaFormForScr::EngineUpdate>(this);
}

void TTerrovaFormForScr::ScrFormClose(TObject* Sender, TCloseAction& Action) {
  FormClose(Sender, Action);
  RemoveUpdateHook();
}

void TTerrovaFormForScr::ScreenSaver1CloseQuery(TObject*, bool& CanClose) {
  RemoveUpdateHook();
  CanClose = true;
}

void TTerrovaFormForScr::ScreenSaver1PropertiesRequested(TObject*) {
  auto* about = new TPlayerAbout(this);
  about->SetCaption("Sorry.. NO Screensaver Configuration");
  about->Label1->SetCaption("This Screensaver was Created With Terrova");
  about->ShowModal();
}

bool TTerrovaFormForScr::UpdateHookInstalled() const {
  // Compares method and object together, so another window's handler does not match. The
  // const_cast only serves to build the delegate; nothing is changed through it.
  return GISEngineUpdateHandler == MakeMethod<&TTerrovaFormForScr::EngineUpdate>(const_cast<TTerrovaFormForScr*>(this));
}

void TTerrovaFormForScr::RemoveUpdateHook() {
  // Clears the handler only while it is this window's own, so repeated calls during closing do
  // nothing after the first.
  if (UpdateHookInstalled()) GISEngineUpdateHandler.Clear();
}

void TTerrovaFormForScr::EngineUpdate(TObject*) { Earth->RedrawLayers(); }

void InitScreenSaverForm() { RegisterClass(TTerrovaFormForScr::StaticClass()); }
