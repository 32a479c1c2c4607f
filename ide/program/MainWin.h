// The IDE's main window: the project and its Earth view, opening, saving
// and creating projects with the project-modified question, the command
// line, the caption, the enabling of its actions, the kernel hooks, and its
// menus, tool bars and commands.
#pragma once

#include <memory>
#include <vector>

#include "ActnList.h"
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "GIS_Earth.h"
#include "IDEForms.h"
#include "ImgList.h"
#include "Menus.h"
#include "SRunOnce.h"

// Declared only by name to keep their headers out of every unit that includes this one. Units that
// use them through Project(), Engine() or Printer() have to include the full headers themselves.
class TGISProject;
class TIDEEngine;
class TIDEEngineHost;
class TEarthLayer;
class TEarthObject;
class QPainter;
class QPrinter;

// clang-format off
// Every action: its list, name and caption.
#define TERROVA_MAIN_ACTIONS(X)                                                                            \
  X(ForObjects, ActionObjectDelete, "Delete All Selected Objects")                                         \
  X(ForObjects, ActionObjectExplore, "Exlpore")                                                            \
  X(ForObjects, ActionObjectViewPresenter, "Explore Presenter")                                            \
  X(ForObjects, ActionObjectViewGroups, "Explore  Groups")                                                 \
  X(ForObjects, ActionObjectViewPoints, "Explore First Group of Points")                                   \
  X(ForObjects, ActionObjectMoveUp, "Move Up")                                                             \
  X(ForObjects, ActionObjectMoveDown, "Move Down")                                                         \
  X(ForObjects, ActionObjectSaveAsMap, "Save As Terrova Map")                                              \
  X(ForObjects, ActionObjectHelp, "Get Help for Selected Object")                                          \
  X(ForObjects, ActionObjectSaveToFile, "Save All Selected Objects to File")                               \
  X(ForObjects, ActionObjectCopy, "Copy Selected Objects to Clipboard")                                    \
  X(ForLayers, ActionLayersClearAll, "Clear All Earth Layers")                                             \
  X(ForLayers, ActionLayersOpen, "Load a Layer")                                                           \
  X(ForLayers, ActionLayerSelSave, "Save Working Layer")                                                   \
  X(ForLayers, ActionLayerSelSaveAs, "Save Working Layer as..")                                            \
  X(ForLayers, ActionLayersExplore, "Explore Earth Layers")                                                \
  X(ForLayers, ActionLayerNew, "Add New Empty Layer")                                                      \
  X(ForLayers, ActionLayerSelDelete, "Delete")                                                             \
  X(ForLayers, ActionLayerSelMoveUp, "Move Up")                                                            \
  X(ForLayers, ActionLayerSelMoveDown, "Move Down")                                                        \
  X(ForLayers, ActionLayerSelExplore, "Explore")                                                           \
  X(ForLayers, ActionLayerSelExplorePresenters, "Explore Layer Presenters")                                \
  X(ForLayers, ActionLayerSelExplorerObjects, "Explorer Objects")                                          \
  X(ForLayers, ActionLayerSelExplorePresentersOfObjects, "Explore Objects Presenters")                     \
  X(ForLayers, ActionLayerSelLoadToLibrary, "Load Selected Layer to Project Library")                      \
  X(ForLayers, ActionLayerLoadObjectFromFile, "Load Object from File(s)")                                  \
  X(ForLayers, ActionLayerLoadPresFromFile, "Load Presenter from File(s)")                                 \
  X(ForSettings, ActionSettingsGeneral, "Edit Earth General Options ")                                     \
  X(ForSettings, ActionSettingsProjection, "Edit Projection Options")                                      \
  X(ForSettings, ActionSettingsScaleShower, "Edit ScaleShower Options")                                    \
  X(ForSettings, ActionSettingsGrid, "Edit Grid Options")                                                  \
  X(ForSettings, ActionSettingsSelectedObject, "Edit Selected Object Visible Options")                     \
  X(ForSettings, ActionSettingsTransparent, "Edit Transparent Options")                                    \
  X(ForProgram, ActionAClose, "Close Terrova...")                                                          \
  X(ForProgram, ActionPrjNew, "New Project")                                                               \
  X(ForProgram, ActionPrjOpen, "Project Open from file")                                                   \
  X(ForProgram, ActionPrjOpenNoScen, "With NOT Run First Scenario")                                        \
  X(ForProgram, ActionPrjOpenNoTime, "With NOT Activate TimeEvents")                                       \
  X(ForProgram, ActionPrjOpenNoScenNoTime, "With NO First Scenario NO TimeEvent")                          \
  X(ForProgram, ActionPrjSave, "Project Save to file")                                                     \
  X(ForProgram, ActionPrjSaveAs, "Project Save As..")                                                      \
  X(ForProgram, ActionEarthViewLoad, "Load Earth View")                                                    \
  X(ForProgram, ActionEarthViewSave, "Save Earth View")                                                    \
  X(ForProgram, ActionEarthViewSaveAs, "Save Earth View As")                                               \
  X(ForProgram, ActionEarthViewLoadToLib, "Load current Earth view to Project Library")                    \
  X(ForProgram, ActionSaveAllLayers, "Save All Layers")                                                    \
  X(ForProgram, ActionPrintEarth, "Print Earth View")                                                      \
  X(ForProgram, ActionLibraryLoadENV, "Load Earth views files to ViewsLibrary")                            \
  X(ForProgram, ActionLibraryLoadLayers, "Load layers files to LayersLibrary")                             \
  X(ForProgram, ActionLibraryLoadFile, "Load files to FileLibrary")                                        \
  X(ForProgram, ActionIDEClearClipboard, "Clear Clipboard")                                                \
  X(ForProgram, ActionCreateExecutable, "Create Simple  Executable from Project")                           \
  X(ForProgram, ActionCreateORVO, "Create ORVO Executable from Project")                                   \
  X(ForProgram, ActionCreateScreenSaver, "Create Screen Saver  from Project")                              \
  X(ForProgram, ActionCreatePresentation, "Create Presentation  from Project")                             \
  X(ForProgram, ActionOpenIDESettings, "IDE Settings")                                                     \
  X(ForProgram, ActionOpenProjectExplorer, "Project Explorer")                                             \
  X(ForProgram, ActionOpenOverView, "Earth OverView")                                                      \
  X(ForProgram, ActionOpenCaptureDlg, "Capture Tool")                                                      \
  X(ForProgram, ActionOpenTimeEventsEditor, "TimeEvents Editor")                                           \
  X(ForProgram, ActionOpenScriptEditor, "Scenario Editor")                                                 \
  X(ForProgram, ActionOpenExtensionsManager, "IDE Extensions Manager")                                     \
  X(ForProgram, ActionOpenSDKExplorer, "Scenario API Explorer")                                            \
  X(ForProgram, ActionOpenEventsManager, "Scenario Events Manager")                                        \
  X(ForProgram, ActionOpenKernelDebugger, "GIS Kernel Debugger")                                           \
  X(ForProgram, ActionOpenImageEditor, "Image Editor")                                                     \
  X(ForProgram, ActionAViewToolbars, "Toolbars...")                                                        \
  X(ForProgram, ActionViewEarthWin, "View Earth Window")                                                   \
  X(ForProgram, ActionViewToolsWin, "View Tools Window")                                                   \
  X(ForProgram, ActionTimeEngineStartStop, "Time Events Engine Start/Stop")                                \
  X(ForProgram, ActionTimeEngineStart, "Start")                                                            \
  X(ForProgram, ActionTimeEnginePause, "Pause")                                                            \
  X(ForProgram, ActionTimeEngineGoAtStart, "Go at Zero Time (Time=0)")                                     \
  X(ForProgram, ActionTimeEngineClear, "Clear All Time Events")                                            \
  X(ForProgram, ActionScenarioFirstRun, "Run First Scenario")                                              \
  X(ForProgram, ActionScenarioFirstEdit, "Edit First Scenario")                                            \
  X(ForProgram, ActionScenarioFirstClear, "Clear First Scenario")                                          \
  X(ForProgram, ActionScenarioClearAllEvents, "Clear All Scenario Events")                                 \
  X(ForEarth, ActionEarthFindObjectbyTitle, "Find Object")                                                 \
  X(ForEarth, ActionEarthGotoPoint, "Go to Earth Point")                                                   \
  X(ForEarth, ActionEarthSetDefaultValues, "Set All Default Values")                                       \
  X(ForEarth, ActionEarthSetSurfaceTexture, "Set Image")                                                   \
  X(ForEarth, ActionEarthClearSurfaceTexture, "Clear Image")                                               \
  X(ForEarth, ActionEarthSetTransparent, "Transparent")                                                    \
  X(ForEarth, ActionEarthRefresh, "Refresh")
// clang-format on

class TTerrovaMainWin : public TCommonIDEForm {
  TR_CLASS(TTerrovaMainWin, TCommonIDEForm)
  explicit TTerrovaMainWin(TComponent* AOwner);
  // Has to be defined where TIDEEngineHost and QPrinter are complete types, because destroying the
  // unique_ptr members needs them; moving it into this header would not compile with the forward
  // declarations alone.
  ~TTerrovaMainWin() override;

  // Accepts an object because the base class does, but passes null on in its place.
  Integer EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) override;
  // Stores the tool bars along with the window's placement. They go through the program settings
  // and not through Ini.
  void SaveLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) override;
  // The counterpart of SaveLayout; it also gives the window a size when the stored one is zero or
  // negative.
  void LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) override;

  // Clears ProjectModified at its end, so edits flagged before it runs are forgotten.
  void FormCreate(TObject* Sender);
  // Does the real start-up, once per project: everything that needs the data module, which does
  // not exist yet when the window is constructed.
  void FormShow(TObject* Sender);
  // Puts up to two questions: first about keeping a last project that has no file, then about
  // unsaved changes. Only Cancel in the second sets CanClose to false.
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  // Frees the project and engine at once, without waiting for the destructor, so Project() and
  // Engine() return null from then on.
  void FormClose(TObject* Sender, TCloseAction& Action);

  // Mode goes unchanged to the project's loader; start-up uses 0. Errors in reading the file are
  // thrown to the caller, and the open project then stays.
  void OpenProject(const AnsiString& FileName, Integer Mode);
  // Does nothing without a project or with an empty name. If writing fails, the exception reaches
  // the caller with ProjectModified as it was before.
  void SaveProject(const AnsiString& FileName);
  // Reason 0 closing, 1 before the next action; false: cancelled.
  bool CheckProjectSaved(Integer Reason);
  // Yes runs Save As and remembers the resulting file; No forgets the last project, so the next
  // start opens none.
  void AskSaveLastProject();
  // True means an argument was given, not that a file was loaded. Errors in loading are left to
  // FormShow to report.
  bool HandleCommandLine();
  void UpdateCaption();
  // To be called after any change to the layers or the working layer; the hooks do so for changes
  // made elsewhere.
  void UpdateLayerActions();
  void UpdateObjectActions();
  // Needs no selection and no visible window, unlike the two above; it depends only on the player
  // program being on disk.
  void UpdateBuildActions();
  void TimeEventsChanged(TObject* Engine, Integer Code);
  void RefreshOverView();
  void ZoomIn();
  void ZoomOut();
  // Overwrites the global handlers without keeping the former ones, so RemoveKernelHooks clears
  // them and cannot bring the earlier ones back.
  void InstallKernelHooks();
  // May be called repeatedly, and is: on closing and again on destruction.
  void RemoveKernelHooks();
  bool KernelHooksInstalled() const;
  // The picture of the Earth view drawn into the rectangle (what printing draws).
  void DrawEarth(QPainter& painter, const TRect& rect);

  // Null until the window is first shown, and again after it has closed or its project was freed
  // elsewhere. The caller does not own it.
  TGISProject* Project() const { return fProject; }
  // Null outside the same span as the project; callers have to test it, as HandleCommandLine does.
  TIDEEngine* Engine() const { return fEngine; }
  // Where printing goes (the system's default printer unless set up otherwise).
  QPrinter* Printer();

  // ---- the commands
#define TERROVA_DECLARE_ACTION(List, Name, Caption) \
  TAction* Name;                                    \
  void Name##Execute(TObject* Sender);
  // Each row of the table becomes a pointer and a handler: ActionPrjSave gives "TAction*
  // ActionPrjSave" and "void ActionPrjSaveExecute(TObject*)". The list and caption columns are not
  // used here. A new row therefore also needs its Execute method written, or the program will not
  // link once that method is used.
  TERROVA_MAIN_ACTIONS(TERROVA_DECLARE_ACTION)
#undef TERROVA_DECLARE_ACTION
  void MoveLeft1Click(TObject* Sender);
  void MoveRight1Click(TObject* Sender);
  void MoveDown1Click(TObject* Sender);
  void MoveUp1Click(TObject* Sender);
  void ZoomIn1Click(TObject* Sender);
  void ZoomOut1Click(TObject* Sender);
  void ZoomtoScreen1Click(TObject* Sender);
  void PrinterSetup1Click(TObject* Sender);
  void Earth1Click(TObject* Sender);
  void OpenTerrovaLayerFromFileJLF1Click(TObject* Sender);
  void GeneralMenuClick(TObject* Sender);

  // One list for each of the tags in the first column of the action table.
  TActionList* ActionListForObjects;
  TActionList* ActionListForLayers;
  TActionList* ActionListForSettings;
  TActionList* ActionListForProgram;
  TActionList* ActionListForEarth;
  TImageList* ImageList1;
  TMainMenu* MainMenu1;
  // Used twice over: FormShow sets it on the Earth, and the engine gets it through its host for
  // the right button.
  TPopupMenu* PopupMenuEarth;
  TPopupMenu* PopupMenuLayerInsert;
  TMenuItem* Extensions1;
  TMenuItem* Transparent1;
  // Holds the tool bars at the top; SaveLayout and LoadLayout hand it to the settings to store and
  // restore them.
  TPanel* ControlBar1;
  TToolBar* ToolBarGeneral;
  TToolBar* ToolBarObjects;
  TToolBar* ToolBarNavigation;
  TToolBar* ToolBarLayers;
  TToolButton* ButtonTimeEngine;
  TSRunOnce* SRunOnce1;
  // Made in the constructor and owned by this window, so it is there before the project, which is
  // built on it. Code in this class uses it without a null test.
  TEarth* Earth;

 protected:
  // Keeps fProject from dangling when its owner frees it first.
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBars();
  void OpenProjectOfMode(TObject* Sender);
  void ExploreEarthOption(TObject* Sender);
  void OpenWindow(const char* Name, TObject* Object, Integer Param = -1);
  // For changes to the layer list made by this window: redraws them and updates the layer actions,
  // without going through a hook.
  void LayersChanged();
  // Set as the Earth's handler for both saving and loading an environment; only the caption is
  // renewed.
  void ProjectPartsChanged(TCustomEarth* Sender, TGXML_Document* Document);
  // This and the two selection handlers below are installed only when there is no engine;
  // otherwise the engine's own hooks do the work.
  void EngineRefresh(TObject* Sender);
  void EarthSelectionChanged(TCustomEarth* Sender, TEarthObject* Object);
  void EarthWorkingLayerChanged(TObject* Sender);
  void SelectedObjects(TList& list);
  // Callable with no engine present: deleting null and resetting an empty host do nothing.
  void FreeEngine();
  // Deleted by this window although a component owns it; the owner is told of the removal, and
  // Notification covers the opposite case.
  TGISProject* fProject = nullptr;
  // Owned here and also published through SetIDEEngine, so it has to be withdrawn there before it
  // is deleted.
  TIDEEngine* fEngine = nullptr;
  // Has to outlive fEngine, which calls back through it. It holds a plain pointer to this window
  // in turn.
  std::unique_ptr<TIDEEngineHost> fEngineHost;
  // Not null only between FormCreate and the end of FormShow.
  TForm* fStartUpDialog = nullptr;
  std::unique_ptr<QPrinter> fPrinter;
};

// The main window the start-up created, nil when none.
TTerrovaMainWin* TerrovaMainWin();

namespace terrova::ide {
// Stamped into the project and the project file header when the project is made. The caption below
// spells the number out again, so a new version means changing both.
inline constexpr const char* IDEVersion = "2.350";
inline constexpr const char* IDECaption = "Terrova CAD/GIS Version 2.350";
// The command-line arguments (without the program) HandleCommandLine reads; tests set them.
const std::vector<AnsiString>& ProgramArguments();
// Has to be called before the window is first shown, since FormShow reads the list then. It
// replaces the earlier arguments as a whole.
void SetProgramArguments(std::vector<AnsiString> args);
}  // namespace terrova::ide

// Registers the class only; it creates no window, and TerrovaMainWin() stays null until one is
// constructed.
void InitMainWin();
