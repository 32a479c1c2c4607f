/*
 * Runs the IDE's main window from start-up to shutdown. The constructor builds the controls,
 * FormCreate puts up a waiting dialog, and FormShow makes the project, the engine host and the
 * engine, loads what the command line or the settings name, and then installs the kernel hooks.
 * From there the hook handlers lead to the Update methods, which derive the enabled state of
 * actions and tool buttons from the Earth's selection. FormClose and the destructor both take this
 * down, starting with the hooks, so each step has to tolerate having been done already.
 */
#include "MainWin.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include "Dialogs.h"
#include "EarthModes.h"
#include "EarthWin.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_EarthObjects.h"
#include "GIS_EarthObjectsTexture.h"
#include "GIS_LayerUtils.h"
#include "IDEEngine.h"
#include "IDEWindows.h"
#include "PlayerModule.h"
#include "PlayerShared.h"
#include "ProgramModule.h"
#include "ProgramSettings.h"
#include "ProjectExplorer.h"
#include "SBaseFilesLibrary.h"
#include "SBaseTimeEventsEngine.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "SGISModule.h"
#include "SGISProjectFile.h"
#include "SGTimeEventsEngine.h"
#include "SScenarioEngine.h"
#include "StdCtrls.h"
#include "SysUtilsOS.h"
#include "TerrovaClipboard.h"

TR_CLASS_IMPL(TTerrovaMainWin) {
  TR_METHOD(FormCreate);
  TR_METHOD(FormShow);
  TR_METHOD(FormCloseQuery);
  TR_METHOD(FormClose);
}

namespace {
// Set by the first window constructed and cleared only by that same window, so a second instance
// never takes its place.
TTerrovaMainWin* gMainWin = nullptr;
std::vector<AnsiString> gArguments;

// The hourglass while it lives.
struct TBusyCursor {
  // Screen is tested because it may be null when no screen object exists.
  TBusyCursor() {
    if (Screen) Screen->SetCursor(crHourGlass);
  }
  // Runs on an exception too, so a failed load or save does not leave the hourglass. It sets the
  // default cursor rather than the one that was there before.
  ~TBusyCursor() {
    if (Screen) Screen->SetCursor(crDefault);
  }
};

// The player the build commands copy: its Windows name, else the name of
// this platform's programs.
AnsiString PlayerProgramFile() {
  // The names are appended directly, so ProgramDir has to end with a path delimiter.
  AnsiString dir = GetProgramSettings()->ProgramDir;
  for (const char* name : {"TerrovaPlayer.Exe", "TerrovaPlayer"})
    if (FileExists(dir + name)) return dir + name;
  // An empty result means that neither file exists; UpdateBuildActions turns the build commands
  // off on it.
  return {};
}
}  // namespace

TTerrovaMainWin* TerrovaMainWin() { return gMainWin; }

namespace {
// What the IDE engine asks of this window and the program data module.
class TMainWinEngineHost : public TIDEEngineHost {
 public:
  // The dialogs and menus are copied once, here, so the data module has to exist by now for the
  // engine to get them. FormShow makes the host for that reason, and not the constructor. Without
  // the module the pointers are left as the base class has them.
  explicit TMainWinEngineHost(TTerrovaMainWin* main) : fMain(main) {
    if (TProgramModule* m = ProgramModule()) {
      GenOpenDialog = m->GenOpenDialog;
      GenSaveDialog = m->GenSaveDialog;
      OpenPictureDialog = m->OpenPictureDialog;
      OpenDialogENV = m->OpenDialogENV;
      PopupMenuForPresenters = m->PopupMenuForPresenters;
      PopupMenuForManagers = m->PopupMenuForManagers;
      PopupMenuForPointObject = m->PopupMenuForPointObject;
      PopupMenuForPolyline = m->PopupMenuForPolyline;
      PopupMenuForPolygon = m->PopupMenuForPolygon;
      PopupMenuForGenerators = m->PopupMenuForGenerators;
      MenuForMapObjects = m->MenuForMapObjects;
      MenuForMapStoredObjects = m->MenuForMapStoredObjects;
    }
  }
  void UpdateLayerActions() override { fMain->UpdateLayerActions(); }
  void UpdateObjectActions() override { fMain->UpdateObjectActions(); }
  void RefreshOverView() override { fMain->RefreshOverView(); }
  // The module is looked up again at each call, unlike the dialogs above; while there is none, the
  // load and save requests answer false and AddMapObjects answers 0.
  bool LoadLayersOfKind(TEarthLayerStore* Store, Integer Kind) override {
    TProgramModule* m = ProgramModule();
    return m && m->OpenLayersOfKind(Store, Kind);
  }
  bool SaveLayerAs(TEarthLayer* Layer) override { return ProgramModule() && ProgramModule()->SaveLayerAs(Layer); }
  bool SaveLayerList(TList* Layers) override { return ProgramModule() && ProgramModule()->SaveLayersList(Layers); }
  bool SaveLayer(TEarthLayer* Layer) override { return ProgramModule() && ProgramModule()->SaveLayer(Layer); }
  Integer AddMapObjects(TEarth* Earth, TEarthLayer* Layer, Integer Kind, bool Stored) override {
    TProgramModule* m = ProgramModule();
    if (!m) return 0;
    // The module's success flag becomes a count for the engine: 1 when something was added,
    // otherwise 0, however many objects were involved.
    return (Stored ? m->AddStoredMapObjects(Earth, Layer, Kind) : m->AddMapObjects(Earth, Layer, Kind)) ? 1 : 0;
  }
  TPopupMenu* EarthRightButtonMenu() override { return fMain->PopupMenuEarth; }
  void ExplorerRefresh(Integer Code) override { NotifyProjectExplorer(Code); }
  // The leading :: is needed here and in ExploreObject: without it the name would find this method
  // itself and recurse without end.
  void ExplorerObjectsChanged(TObject* Store, bool Reselect) override { ::ExplorerObjectsChanged(Store, Reselect); }
  void ExploreObject(TObject* Object, bool OpenExplorer) override { ::ExploreObject(Object, OpenExplorer); }

 private:
  TTerrovaMainWin* fMain;
};
}  // namespace

namespace terrova::ide {
const std::vector<AnsiString>& ProgramArguments() { return gArguments; }
void SetProgramArguments(std::vector<AnsiString> args) { gArguments = std::move(args); }
}  // namespace terrova::ide

TTerrovaMainWin::TTerrovaMainWin(TComponent* AOwner) : TCommonIDEForm(AOwner) {
  SetName("TerrovaMainWin");
  SetCaption(terrova::ide::IDECaption);
  SetHelpContext(10000);
  SetBorderIcons({biSystemMenu, biMinimize, biMaximize, biHelp});
  SetPosition(poScreenCenter);
  SetClientWidth(900);
  SetClientHeight(600);
  SetKeyPreview(true);

  ImageList1 = new TImageList(this);
  ImageList1->SetName("ImageList1");
  BuildActions();
  BuildMenus();

  ControlBar1 = new TPanel(this);
  ControlBar1->SetName("ControlBar1");
  ControlBar1->SetParent(this);
  ControlBar1->SetAlign(alTop);
  ControlBar1->SetBevelOuter(bvNone);
  ControlBar1->SetCaption("");
  BuildToolBars();

  Earth = new TEarth(this);
  Earth->SetName("Earth");
  Earth->SetParent(this);
  Earth->SetAlign(alClient);

  SRunOnce1 = new TSRunOnce(this);
  SRunOnce1->SetName("SRunOnce1");

  // The handlers are set after the controls exist, because they use Earth, the menus and the
  // actions.
  OnCreate = MakeMethod<&TTerrovaMainWin::FormCreate>(this);
  OnShow = MakeMethod<&TTerrovaMainWin::FormShow>(this);
  OnCloseQuery = MakeMethod<&TTerrovaMainWin::FormCloseQuery>(this);
  OnClose = MakeMethod<&TTerrovaMainWin::FormClose>(this);
  if (!gMainWin) gMainWin = this;
}

TTerrovaMainWin::~TTerrovaMainWin() {
  // A docked Earth window takes its content back before this window frees its children.
  if (auto* earthWin = dynamic_cast<TEarthWin*>(Application->FindComponent("EarthWin"))) earthWin->TakeContentBack();
  // The hooks go before the project and engine, so that nothing freed below can call back into
  // this window. After a normal close the pointers are already null and the deletes do nothing.
  RemoveKernelHooks();
  delete fProject;
  fProject = nullptr;
  FreeEngine();
  delete fStartUpDialog;
  if (gMainWin == this) gMainWin = nullptr;
}

void TTerrovaMainWin::Notification(TComponent* AComponent, TOperation Operation) {
  TCommonIDEForm::Notification(AComponent, Operation);
  // The project may be owned by the GIS module and be freed with it. FormShow asks for this
  // notice, and clearing the pointer prevents a second delete and use of a dead project.
  if (Operation == opRemove && AComponent == fProject) fProject = nullptr;
}

Integer TTerrovaMainWin::EditObject(TObject*, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) {
  // The object is dropped and null passed on, so this window is not bound to any edited object.
  return TCommonIDEForm::EditObject(nullptr, FilesLibrary, ItemName, Param);
}

void TTerrovaMainWin::SaveLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  TCommonIDEForm::SaveLayout(Ini, Rec);
  GetProgramSettings()->SaveToolbars(ControlBar1);
}

void TTerrovaMainWin::LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  TCommonIDEForm::LoadLayout(Ini, Rec);
  GetProgramSettings()->LoadToolbars(ControlBar1);
  // Fallback for a layout that leaves the window without a usable width or height; it ends up 590
  // wide and 135 high. With no Screen the screen counts as 0 by 0.
  if (Width() <= 0 || Height() <= 0) {
    Integer sw = Screen ? Screen->Width() : 0, sh = Screen ? Screen->Height() : 0;
    SetLeft(Integer(Round(sw / 2.0 - Width() / 2.0)));
    SetTop(Integer(Round(sh / 2.0 - Height() / 2.0 - 135)));
    SetHeight(135);
    SetWidth(590);
  }
}

// ---- start-up ---------------------------------------------------------------------------------

void TTerrovaMainWin::FormCreate(TObject*) {
  // Made without an owner, so this window has to delete it: FormShow does so when start-up is
  // finished, the destructor if it never got that far.
  fStartUpDialog = new TForm(nullptr);
  fStartUpDialog->SetName("StartUpDialog");
  fStartUpDialog->SetBorderStyle(bsNone);
  fStartUpDialog->SetFormStyle(fsStayOnTop);
  fStartUpDialog->SetPosition(poScreenCenter);
  fStartUpDialog->SetCaption("Halvex4D is Starting..Please Wait");
  fStartUpDialog->SetClientWidth(360);
  fStartUpDialog->SetClientHeight(90);
  fStartUpDialog->SetColor(TColor(0x804000));
  auto* label = new TLabel(fStartUpDialog);
  label->SetParent(fStartUpDialog);
  label->SetAlign(alClient);
  label->SetAlignment(taCenter);
  label->SetLayout(tlCenter);
  label->Font()->SetColor(clWhite);
  label->Font()->SetSize(12);
  label->SetCaption("Terrova is starting... Please wait");
  fStartUpDialog->Show();
  // Lets the dialog paint now; the rest of the start-up may not return to the message loop for a
  // while.
  Application->ProcessMessages();

  Application->SetHelpFile(IncludeTrailingPathDelimiter(ExtractFilePath(Application->ExeName())) + "Terrova.chm");
  // The settings' creation clears the flag; a run that has them already starts clean too.
  GetProgramSettings();
  ProjectModified = false;
}

void TTerrovaMainWin::FormShow(TObject*) {
  // The project doubles as the mark that start-up is done, so showing the window again after
  // hiding it does nothing. FormClose clears it.
  if (fProject) return;
  RegisterFixedIDEWindows();

  // The data module comes after the window: its menus join now.
  if (TProgramModule* module = ProgramModule())
    if (auto* managers = dynamic_cast<TToolButton*>(FindComponent("ButtonManagers")))
      managers->SetDropdownMenu(module->PopupMenuForManagers);

  TProgramSettings* settings = GetProgramSettings();
  // Has to come before the units and the last project's file name are read from the settings
  // below.
  settings->LoadAll();

  auto* module = terrova::player::FindAppComponent<TGISModule>();
  // The GIS module owns the project when there is one, otherwise this window does.
  fProject = new TGISProject(module ? static_cast<TComponent*>(module) : this, Earth, XTerrova);
  fProject->FreeNotification(this);
  fProject->SetBuildWithVersion(terrova::ide::IDEVersion);
  terrova::SetShortString(ProjectFileHeader.BuildWithVersion, sizeof ProjectFileHeader.BuildWithVersion,
                          terrova::ide::IDEVersion);
  // The host comes before the engine, which keeps a plain pointer to it; FreeEngine releases them
  // in the reverse order.
  fEngineHost = std::make_unique<TMainWinEngineHost>(this);
  fEngine = new TIDEEngine(fProject->GISEngine(), fEngineHost.get());
  SetIDEEngine(fEngine);

  Earth->Projection()->SetAltitude(0);
  Earth->SetPopupMenu(PopupMenuEarth);
  Earth->OnSaveEnvironment = MakeMethod<&TTerrovaMainWin::ProjectPartsChanged>(this);
  Earth->OnLoadEnvironment = MakeMethod<&TTerrovaMainWin::ProjectPartsChanged>(this);

  // The units remembered from the last session; FormCloseQuery copies them back from the engine
  // into the settings.
  fProject->GISEngine()->GeoUnitsformat = settings->sUnitsformat;
  fProject->GISEngine()->HeightUnits = settings->sHeightUnits;

  // A project or layer that cannot be read is reported; the window goes on.
  try {
    // Any argument at all keeps the last project from being loaded, even one HandleCommandLine
    // does nothing with.
    if (!HandleCommandLine() && settings->LoadLastProject) OpenProject(settings->LastProjectFile, 0);
  } catch (...) {
    Application->HandleException(this);
  }
  // The hooks are not installed until after the load, so the selection it left behind has not been
  // reported; the actions are brought up to date by hand.
  UpdateLayerActions();
  UpdateObjectActions();
  UpdateBuildActions();
  InstallKernelHooks();
  UpdateCaption();
  GetIDEForm("TerrovaImageEditor", nullptr);
  // Kept up until here so that it covers the loading as well.
  delete fStartUpDialog;
  fStartUpDialog = nullptr;
  ReopenIDEForms();
}

bool TTerrovaMainWin::HandleCommandLine() {
  const auto& args = terrova::ide::ProgramArguments();
  if (args.empty()) return false;
  // Only the first argument is read. A layer file is added to the Earth and a file ending in .ENV,
  // in either case of letters, becomes its environment; with anything else nothing is opened, yet
  // the result is still true.
  const AnsiString& file = args[0];
  if (IsLayerValidFile(file)) {
    // The engine loads the layer when there is one; the direct call is the way without it.
    if (fEngine) fEngine->LoadLayerFile(file);
    else LayerNewFromAnyFile(Earth->Layers(), file);
    LayersChanged();
  } else if (SameText(ExtractFileExt(file), ".ENV")) {
    Earth->SetEnvironmentFile(file);
  }
  return true;
}

// ---- projects ---------------------------------------------------------------------------------

void TTerrovaMainWin::OpenProject(const AnsiString& FileName, Integer Mode) {
  // An empty name or a missing file is ignored without a message, which lets FormShow pass the
  // remembered name unchecked.
  if (!fProject || FileName.empty() || !FileExists(FileName)) return;
  TBusyCursor busy;
  // The load takes the parts of the image only when all of it was read, so a
  // file that fails leaves the open project as it was.
  fProject->LoadFromFile(FileName, Mode);
  UpdateCaption();
  // Reached only when the load succeeded, so a failed load leaves the editors open along with the
  // old project.
  CloseIDEEditors();
  UpdateLayerActions();
  UpdateObjectActions();
}

void TTerrovaMainWin::SaveProject(const AnsiString& FileName) {
  if (!fProject || FileName.empty()) return;
  // Remembered because the flag is cleared before the write and has to come back if the write
  // throws.
  bool modified = ProjectModified;
  ProjectModified = false;
  TBusyCursor busy;
  try {
    fProject->SaveToFile(FileName);
  } catch (...) {
    // The old file is kept; the edits are still unsaved.
    ProjectModified = modified;
    throw;
  }
  UpdateCaption();
}

bool TTerrovaMainWin::CheckProjectSaved(Integer Reason) {
  if (!ProjectModified) return true;
  Integer answer;
  if (Reason == 0)
    answer = MessageDlg("Project has Changed... \rSave Project to file, before close Terrova?", mtConfirmation,
                        mbYesNoCancel, 0);
  else if (Reason == 1)
    answer = MessageDlg("Project has Changed... \rSave to file before next action?", mtInformation, mbYesNoCancel, 0);
  else return true;
  // No and Yes both let the caller go on; only Cancel stops it.
  if (answer == mrCancel) return false;
  if (answer == mrYes) ActionPrjSave->Execute();
  return true;
}

void TTerrovaMainWin::AskSaveLastProject() {
  TProgramSettings* s = GetProgramSettings();
  if (MessageDlg("You have select to load last Project on Terrova Start.\rLast Project has NOT saved \rSave to file "
                 "before close Terrova?",
                 mtInformation, mbYesNo, 0) == mrYes) {
    // The name is read after the command, because Save As may have given the project a new file.
    ActionPrjSaveAs->Execute();
    s->LastProjectFile = fProject ? fProject->FileName() : AnsiString();
  } else {
    s->LastProjectFile.clear();
  }
}

void TTerrovaMainWin::FormCloseQuery(TObject*, bool& CanClose) {
  TProgramSettings* s = GetProgramSettings();
  // Taken from the open project first. With LoadLastProject on, a name that is empty or has no
  // file behind it leads to AskSaveLastProject; with it off, the name is cleared so that nothing
  // is remembered.
  s->LastProjectFile = fProject ? fProject->FileName() : AnsiString();
  if (s->LoadLastProject) {
    if (s->LastProjectFile.empty() || !FileExists(s->LastProjectFile)) AskSaveLastProject();
  } else {
    s->LastProjectFile.clear();
  }
  CanClose = CheckProjectSaved(0);
  if (fProject) {
    s->sUnitsformat = fProject->GISEngine()->GeoUnitsformat;
    s->sHeightUnits = fProject->GISEngine()->HeightUnits;
  }
  // The settings are written whatever the answer was, so they are stored even when the close is
  // cancelled.
  s->SaveAll();
}

void TTerrovaMainWin::FormClose(TObject*, TCloseAction&) {
  // The same order as in the destructor, which then finds null pointers. With fProject null,
  // FormShow would set everything up anew.
  RemoveKernelHooks();
  delete fProject;
  fProject = nullptr;
  FreeEngine();
}

void TTerrovaMainWin::FreeEngine() {
  // The global is cleared before the delete so that IDEEngine() never returns a freed engine, and
  // only if it still points to this one.
  if (IDEEngine() == fEngine) SetIDEEngine(nullptr);
  delete fEngine;
  fEngine = nullptr;
  fEngineHost.reset();
}

void TTerrovaMainWin::UpdateCaption() {
  // With /work/a.prj open the title ends in "  [/work/a.prj]"; without a project the brackets stay
  // empty.
  SetCaption(AnsiString(terrova::ide::IDECaption) + "  [" + (fProject ? fProject->FileName() : AnsiString()) + "]");
}

void TTerrovaMainWin::ProjectPartsChanged(TCustomEarth*, TGXML_Document*) { UpdateCaption(); }

// ---- enabling ---------------------------------------------------------------------------------

void TTerrovaMainWin::UpdateLayerActions() {
  // Nothing is updated while the window is hidden, so a caller that needs the state then has to
  // call again once it is visible.
  if (!Visible()) return;
  TEarthLayer* layer = Earth->SelectedLayer();
  ActionLayerSelMoveUp->SetEnabled(layer && layer->CanMovePlus());
  ActionLayerSelMoveDown->SetEnabled(layer && layer->CanMoveMinus());
  for (TAction* a :
       {ActionLayerSelDelete, ActionLayerSelExplore, ActionLayerSelExplorePresenters, ActionLayerSelExplorerObjects,
        ActionLayerSelExplorePresentersOfObjects, ActionLayerSelSave, ActionLayerSelSaveAs, ActionLayerSelLoadToLibrary,
        ActionLayerLoadObjectFromFile, ActionLayerLoadPresFromFile})
    a->SetEnabled(layer != nullptr);
  // Depends on there being any layer, not on one being selected.
  ActionEarthFindObjectbyTitle->SetEnabled(Earth->Layers()->Count() > 0);
  // The tools window may not exist; the cast then gives null and its buttons are skipped.
  if (auto* tools = dynamic_cast<TToolsWin*>(FindIDEForm("ToolsWin", nullptr)))
    for (const char* name : {"ButtonModeInsertMap", "ButtonModeInsertStoredMap", "ButtonModeInsertBmp",
                             "ButtonModeInsertStoredBmp", "ButtonModeInsertPolygon", "ButtonModeInsertPolyline",
                             "ButtonModeInsertPointObject", "ButtonModePolygonGenerator"})
      if (TToolButton* b = tools->Button(name)) b->SetEnabled(layer != nullptr);
}

void TTerrovaMainWin::UpdateObjectActions() {
  if (!Visible()) return;
  TEarthObject* obj = Earth->SelectedObject();
  ActionObjectMoveUp->SetEnabled(obj && obj->CanMovePlus());
  ActionObjectMoveDown->SetEnabled(obj && obj->CanMoveMinus());
  // Copying works on the whole selection, so the count decides here, while most actions below and
  // above look at the one selected object.
  ActionObjectCopy->SetEnabled(Earth->SelectedObjectsCount() > 0);
  ActionObjectSaveToFile->SetEnabled(ActionObjectCopy->Enabled());
  for (TAction* a : {ActionObjectDelete, ActionObjectExplore, ActionObjectHelp}) a->SetEnabled(obj != nullptr);
  // A presenter ID of 0 counts as having no presenter to explore.
  ActionObjectViewPresenter->SetEnabled(obj && obj->PresenterID() != 0);
  // The cast of a null object is null, so having nothing selected also turns these off.
  bool geo = dynamic_cast<TGeoDataObject*>(obj) != nullptr;
  ActionObjectViewGroups->SetEnabled(geo);
  ActionObjectViewPoints->SetEnabled(geo);
  ActionObjectSaveAsMap->SetEnabled(dynamic_cast<TCustomMapObject*>(obj) || dynamic_cast<TBitmapObject*>(obj));
  if (auto* tools = dynamic_cast<TToolsWin*>(FindIDEForm("ToolsWin", nullptr))) {
    if (TToolButton* b = tools->Button("ButtonMoveObject")) b->SetEnabled(obj != nullptr);
    for (const char* name : {"ButtonModeObjPoints", "ButtonModeObjGroups"})
      if (TToolButton* b = tools->Button(name)) b->SetEnabled(geo);
  }
}

// Looks for the player file at the moment of the call; a file that appears later is noticed only
// at the next call.
void TTerrovaMainWin::UpdateBuildActions() {
  bool player = !PlayerProgramFile().empty();
  for (TAction* a : {ActionCreateExecutable, ActionCreateScreenSaver, ActionCreateORVO, ActionCreatePresentation})
    a->SetEnabled(player);
}

// ---- kernel hooks -----------------------------------------------------------------------------

void TTerrovaMainWin::InstallKernelHooks() {
  // With an engine, the engine answers the selection and refresh hooks and the window takes just
  // the time events hook. Without one, the window's own handlers stand in for all of them.
  if (fEngine) {
    fEngine->InstallHooks();
    TimeEventsEngineChangeHandler = MakeMethod<&TTerrovaMainWin::TimeEventsChanged>(this);
    return;
  }
  GlobalEarthOnObjectSelectChange = MakeMethod<&TTerrovaMainWin::EarthSelectionChanged>(this);
  GlobalEarthOnSelectedLayerChange = MakeMethod<&TTerrovaMainWin::EarthWorkingLayerChanged>(this);
  GISEngineUpdateHandler = MakeMethod<&TTerrovaMainWin::EngineRefresh>(this);
  TimeEventsEngineChangeHandler = MakeMethod<&TTerrovaMainWin::TimeEventsChanged>(this);
}

bool TTerrovaMainWin::KernelHooksInstalled() const {
  // The time events hook is tested because both branches of InstallKernelHooks set it.
  return TimeEventsEngineChangeHandler ==
         MakeMethod<&TTerrovaMainWin::TimeEventsChanged>(const_cast<TTerrovaMainWin*>(this));
}

void TTerrovaMainWin::RemoveKernelHooks() {
  if (fEngine) fEngine->RemoveHooks();
  // Each global is cleared only while it holds this window's method, so handlers installed by
  // others survive and a second call does no harm.
  if (GlobalEarthOnObjectSelectChange == MakeMethod<&TTerrovaMainWin::EarthSelectionChanged>(this))
    GlobalEarthOnObjectSelectChange.Clear();
  if (GlobalEarthOnSelectedLayerChange == MakeMethod<&TTerrovaMainWin::EarthWorkingLayerChanged>(this))
    GlobalEarthOnSelectedLayerChange.Clear();
  if (GISEngineUpdateHandler == MakeMethod<&TTerrovaMainWin::EngineRefresh>(this)) GISEngineUpdateHandler.Clear();
  if (KernelHooksInstalled()) TimeEventsEngineChangeHandler.Clear();
}

void TTerrovaMainWin::EarthSelectionChanged(TCustomEarth*, TEarthObject*) { UpdateObjectActions(); }
void TTerrovaMainWin::EarthWorkingLayerChanged(TObject*) { UpdateLayerActions(); }

void TTerrovaMainWin::EngineRefresh(TObject*) {
  Earth->RedrawLayers();
  UpdateLayerActions();
  UpdateObjectActions();
}

void TTerrovaMainWin::TimeEventsChanged(TObject* Engine, Integer Code) {
  auto* engine = dynamic_cast<TBaseTimeEventsEngine*>(Engine);
  // Negative codes are ignored, and so is a sender that is no time events engine. The check mark
  // follows the engine's real state, not the click that asked for it.
  if (Code >= 0 && engine) ActionTimeEngineStartStop->SetChecked(engine->Enabled());
}

void TTerrovaMainWin::RefreshOverView() {
  if (!Visible()) return;
  // Only looks for an overview that exists already and refreshes it if it can be seen; it never
  // opens one.
  if (TCommonIDEForm* overview = FindIDEForm("DlgEarthOverView", nullptr))
    if (overview->Visible()) overview->RefreshEditor();
}

void TTerrovaMainWin::ZoomIn() {
  TEarthProjection* p = Earth->Projection();
  // The step comes from the player's function, so zooming here matches what that function gives
  // elsewhere.
  p->SetAltitude(terrova::player::ZoomedIn(p->Altitude()));
}

void TTerrovaMainWin::ZoomOut() {
  TEarthProjection* p = Earth->Projection();
  p->SetAltitude(terrova::player::ZoomedOut(p->Altitude()));
}

void TTerrovaMainWin::LayersChanged() {
  Earth->RedrawLayers();
  UpdateLayerActions();
}

void InitMainWin() { RegisterClass(TTerrovaMainWin::StaticClass()); }
