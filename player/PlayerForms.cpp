/*
 * Gives the player's windows their common behaviour: the constructor builds the status bar, the
 * popup menu and the Earth view, and the first show creates the project and lets the virtual
 * LoadProject of the window's class choose where it is read from. Keys and the mouse wheel then go
 * to the project's GIS engine, while global hooks bring rendering and mouse moves back to the
 * status bar. The hooks are taken at each show and released on close or destruction. The project
 * can be freed by another owner, so the handlers test fProject before using it.
 */
#include "PlayerForms.h"

#include "GIS_ClassesProjection.h"
#include "PlayerAbout.h"
#include "PlayerModule.h"
#include "PlayerShared.h"
#include "PlayerStart.h"
#include "QJFullScreenMaker.h"
#include "SGISEngine.h"
#include "SGISModule.h"
#include "SGISProjectFile.h"
#include "SQJFullScreenStore.h"
#include "VirtualKeys.h"

TR_CLASS_IMPL(TPlayerMainWindow) {
  TR_METHOD(FormShow);
  TR_METHOD(FormClose);
  TR_METHOD(FormKeyDown);
  TR_METHOD(FormKeyPress);
  TR_METHOD(FormMouseWheel);
  TR_METHOD(Close1Click);
}
TR_CLASS_IMPL(TTerrovaFormForPlayer) {}
TR_CLASS_IMPL(TTerrovaFormForPres) {}

namespace {
// The item is owned by the menu's owner, here the window, so its name must be unique among the
// window's components.
TMenuItem* AddItem(TPopupMenu* menu, const char* name, const char* caption) {
  auto* item = new TMenuItem(menu->Owner());
  item->SetName(name);
  item->SetCaption(caption);
  menu->Items()->Add(item);
  return item;
}

// The view as the window stores it.
void SetUpEarth(TEarth* e) {
  e->SetCacheCapacity(10240);
  e->SetEarthOptions({goCache3DPoints, goDoubleBuffered, goMultiSelect});
  TEarthProjection* p = e->Projection();
  p->SetProjectionClass("TSphericalPrj");
  p->SetCenterLatitude(23.5);
  p->SetFloatProp(ppXRotation, 23.5);
  p->SetAltitude(1113010);
  e->Grid()->SetVisible(true);
  e->Grid()->SetDrawMode(gdInFront);
  TEarthScaleShower* s = e->ScaleShower();
  s->SetVisible(true);
  s->Pen()->SetColor(clRed);
  s->Font()->SetColor(clRed);
  s->SetUnits(euKilometer);
  s->SetPositionX(130);
  s->SetPositionY(10);
  e->MouseZoomButton = mzbNone;
  // The number is 0xFF8080, in TColor's blue-green-red order a light blue.
  e->SetSurfaceColor(TColor(16744576));
  e->SetSaveMetaDataLocation(smdDiscard);
}
}  // namespace

TPlayerMainWindow::TPlayerMainWindow(TComponent* AOwner) : TForm(AOwner) {
  SetName("TerrovaFormForPlayer");
  SetCaption("Terrova Player");
  SetPosition(poScreenCenter);
  SetClientWidth(528);
  SetClientHeight(451);
  // The window gets the keys before the focused control does, which lets FormKeyDown serve the
  // engine and Escape wherever the focus is.
  SetKeyPreview(true);

  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SetAlign(alBottom);
  // The first panel shows the altitude and the second the position under the mouse; EarthRendered
  // and EarthMouseMove address them by the indexes 0 and 1.
  StatusBar1->Panels()->Add()->SetWidth(120);
  StatusBar1->Panels()->Add()->SetWidth(200);

  PopupMenu1 = new TPopupMenu(this);
  PopupMenu1->SetName("PopupMenu1");
  About1 = AddItem(PopupMenu1, "About1", "About Player...");
  ProjectInfo1 = AddItem(PopupMenu1, "ProjectInfo1", "View Project Informations");
  N1 = AddItem(PopupMenu1, "N1", "-");
  Close1 = AddItem(PopupMenu1, "Close1", "Close....");
  Close1->OnClick = MakeMethod<&TPlayerMainWindow::Close1Click>(this);

  Earth = new TEarth(this);
  Earth->SetName("Earth");
  Earth->SetParent(this);
  Earth->SetAlign(alClient);
  SetUpEarth(Earth);
  Earth->SetPopupMenu(PopupMenu1);

  OnShow = MakeMethod<&TPlayerMainWindow::FormShow>(this);
  OnClose = MakeMethod<&TPlayerMainWindow::FormClose>(this);
  OnKeyDown = MakeMethod<&TPlayerMainWindow::FormKeyDown>(this);
  OnKeyPress = MakeMethod<&TPlayerMainWindow::FormKeyPress>(this);
  OnMouseWheel = MakeMethod<&TPlayerMainWindow::FormMouseWheel>(this);
}

TPlayerMainWindow::~TPlayerMainWindow() { RemoveHooks(); }

void TPlayerMainWindow::FormShow(TObject*) {
  // The popup's actions live in the player data module, made after the window.
  if (TPlayerModule* module = PlayerModule()) {
    About1->SetAction(module->ActionAboutPlayer);
    ProjectInfo1->SetAction(module->ActionProjectInfo);
  }
  // A window can be shown again after a close; the project is then kept and not loaded a second
  // time.
  if (!fProject) {
    TComponent* owner = terrova::player::FindAppComponent<TGISModule>();
    fProject = new TGISProject(owner ? owner : static_cast<TComponent*>(this), Earth, AppType());
    // The project may belong to the GIS module and go before this window. This request makes
    // Notification hear of it and reset the pointer.
    fProject->FreeNotification(this);
    // A project that cannot be read is reported; the window goes on without it.
    try {
      LoadProject();
    } catch (...) {
      if (Application) Application->HandleException(this);
    }
  }
  // Taken at each show, because FormClose releases them. A derived window that wants other
  // handlers sets them after calling this method, as each hook holds a single one.
  GlobalEarthOnRender = MakeMethod<&TPlayerMainWindow::EarthRendered>(this);
  GlobalEarthOnMouseMove = MakeMethod<&TPlayerMainWindow::EarthMouseMove>(this);
  GISEngineUpdateHandler = MakeMethod<&TPlayerMainWindow::EngineUpdate>(this);
}

void TPlayerMainWindow::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fProject) fProject = nullptr;
}

void TPlayerMainWindow::FormClose(TObject*, TCloseAction&) { RemoveHooks(); }

// Tests the render hook alone, as the one that stands for the window being connected.
bool TPlayerMainWindow::HooksInstalled() const {
  return GlobalEarthOnRender == MakeMethod<&TPlayerMainWindow::EarthRendered>(const_cast<TPlayerMainWindow*>(this));
}

// Each hook is compared first, so one that another window or a derived class has taken over is
// left alone.
void TPlayerMainWindow::RemoveHooks() {
  if (GlobalEarthOnRender == MakeMethod<&TPlayerMainWindow::EarthRendered>(this)) GlobalEarthOnRender.Clear();
  if (GlobalEarthOnMouseMove == MakeMethod<&TPlayerMainWindow::EarthMouseMove>(this)) GlobalEarthOnMouseMove.Clear();
  if (GISEngineUpdateHandler == MakeMethod<&TPlayerMainWindow::EngineUpdate>(this)) GISEngineUpdateHandler.Clear();
}

void TPlayerMainWindow::EarthRendered(TObject*) {
  if (fProject) StatusBar1->Panels()->Items(0)->SetText(fProject->GISEngine()->GetAltitudeAsText());
}

void TPlayerMainWindow::EarthMouseMove(TObject*, TShiftState, Integer X, Integer Y, TCustomLayer*) {
  if (fProject) StatusBar1->Panels()->Items(1)->SetText(fProject->GISEngine()->GetGeoAsTextAtPoint(X, Y));
}

void TPlayerMainWindow::EngineUpdate(TObject*) { Earth->RedrawLayers(); }

void TPlayerMainWindow::FormKeyDown(TObject*, Word& Key, TShiftState Shift) {
  if (fProject) fProject->GISEngine()->OnEarthFormKeyDown(Key, Shift);
  // Escape is tested on the value Key has after the engine's turn, and it closes only windows
  // whose ClosesOnEscape allows it.
  if (Key == VK_ESCAPE && ClosesOnEscape()) Close();
}

void TPlayerMainWindow::FormKeyPress(TObject*, char& Key) {
  if (fProject) fProject->GISEngine()->OnEarthFormKeyPress(Key);
}

void TPlayerMainWindow::FormMouseWheel(TObject*, TShiftState Shift, Integer WheelDelta, TPoint MousePos,
                                       bool& Handled) {
  if (fProject && Visible()) fProject->GISEngine()->OnEarthFormMouseWheel(Shift, WheelDelta, MousePos, Handled);
}

void TPlayerMainWindow::Close1Click(TObject*) { Close(); }

// A project object exists even when nothing could be read, so the length in its trailer tells
// whether one was loaded.
bool TPlayerMainWindow::HasProject() const { return fProject && fProject->Trailer().TotalLength > 0; }

// Needs fProject, which FormShow creates before it calls LoadProject. False means that the program
// carried no project, and the caption is then unchanged.
bool TPlayerMainWindow::LoadFromProgram() {
  fProject->LoadFromExe(terrova::player::ProgramFile());
  if (!HasProject()) return false;
  // The title is a short string, whose first byte is its length, and the size of the field is
  // passed along with it. The header is read after the load.
  SetCaption(terrova::GetShortString(ProjectFileHeader.ProjectTitle, sizeof ProjectFileHeader.ProjectTitle));
  return true;
}

// ---- the player window ------------------------------------------------------------------------

TTerrovaFormForPlayer::TTerrovaFormForPlayer(TComponent* AOwner) : TPlayerMainWindow(AOwner) {}

void TTerrovaFormForPlayer::LoadProject() {
  // A project in the program excludes the command line, even when loading it fails. The about
  // window's text changes only after a successful load.
  if (terrova::player::ProjectInExe()) {
    if (LoadFromProgram())
      if (TPlayerAbout* about = PlayerAbout()) about->Label1->SetCaption("Build With Terrova");
    return;
  }
  const auto& args = terrova::player::ProgramArguments();
  if (args.empty() || !IsPlayerFile(args[0])) return;
  Project()->LoadFromFile(args[0], 0);
  if (HasProject()) SetCaption("Terrova Player :" + args[0]);
}

// ---- the presentation window ------------------------------------------------------------------

TTerrovaFormForPres::TTerrovaFormForPres(TComponent* AOwner) : TPlayerMainWindow(AOwner) {
  SetName("TerrovaFormForPres");
  SetCaption("Terrova Presentation");
  SetPosition(poDefault);
  QJFullScreenMaker1 = new TQJFullScreenMaker(this);
  QJFullScreenMaker1->SetName("QJFullScreenMaker1");
  QJFullScreenMaker1->SetStayOnTop(true);
  QJFullScreenMaker1->SetHideTaskBar(false);
}

// Reads the program's own project and never the command line. The full-screen settings come from
// that project, so they are applied after the load and skipped without one.
void TTerrovaFormForPres::LoadProject() {
  if (!LoadFromProgram()) return;
  Project()->FullScreenStore()->ApplyTo(QJFullScreenMaker1);
  if (TPlayerAbout* about = PlayerAbout()) about->Label1->SetCaption("Build With Terrova");
}

// Registers the two concrete windows; their common base is left out.
void InitPlayerForms() { RegisterClasses({TTerrovaFormForPlayer::StaticClass(), TTerrovaFormForPres::StaticClass()}); }
