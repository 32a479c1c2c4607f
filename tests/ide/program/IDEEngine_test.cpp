// The IDE engine in the started IDE: its menus of managers and presenters,
// the project libraries, deleting objects, the hooks, the tools window and
// the toolbars dialog.
#include <gtest/gtest.h>

#include <QMenu>

#include "DataAccessStandIns.h"
#include "DialogService.h"
#include "EarthModes.h"
#include "EarthWin.h"
#include "ExtCtrls.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "IDEEngine.h"
#include "IDETest.h"
#include "ProgramModule.h"
#include "SBaseFilesLibrary.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "SGISProjectFile.h"
#include "STVclsLibraryStore.h"
#include "SysUtilsOS.h"

namespace {

// Each test gets a whole started IDE of its own. The raw pointers are borrowed and must not be
// used once `TearDown` has reset `ide`, which frees the main window.
class IDEEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ide = std::make_unique<it::TStartedIDE>();
    main = ide->Main();
    earth = main->Earth;
    engine = IDEEngine();
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override { ide.reset(); }
  // The points sit one degree apart on the first coordinate: n = 3 gives 0, 1 and 2 degrees. Each
  // object is constructed on the layer's store, which counts it from then on, so nothing here
  // deletes it.
  TEarthLayer* LayerWithPoints(Integer n) {
    TEarthLayer* l = earth->Layers()->AddNew();
    for (Integer i = 0; i < n; ++i) (new TGeoDataObject(l->Objects()))->SetCenter(i * GU_DEGREE, 0);
    return l;
  }
  // Looks through the top level only and returns the first item with exactly this caption. It
  // gives null when there is none, so a test that chains a call straight onto the result relies on
  // the caption being there.
  TMenuItem* TopItem(TPopupMenu* menu, const AnsiString& caption) {
    for (Integer i = 0; i < menu->Items()->Count(); ++i)
      if (menu->Items()->Items(i)->Caption() == caption) return menu->Items()->Items(i);
    return nullptr;
  }
  std::unique_ptr<it::TStartedIDE> ide;
  TTerrovaMainWin* main = nullptr;
  TEarth* earth = nullptr;
  TIDEEngine* engine = nullptr;
};

TEST_F(IDEEngineTest, TheManagersMenuMakesNamedComponentsAndBindsTheLayerDataSet) {
  TPopupMenu* menu = engine->Managers()->PopupMenuForManagers();
  // Six groups, a separator and three items.
  ASSERT_EQ(menu->Items()->Count(), 10);
  // The groups take indexes 0 to 5, the separator 6 and the single items 7 to 9, which makes the
  // 10 above.
  EXPECT_TRUE(menu->Items()->Items(6)->IsLine());
  TMenuItem* database = TopItem(menu, "Database");
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->Count(), 8);
  EXPECT_EQ(database->Items(2)->Caption(), "TDataBase");
  EXPECT_EQ(TopItem(menu, "DB SQL Direct")->Count(), 10);
  // Names and icons in step: the program's picture of each class.
  TStringList* names = engine->Managers()->ManagersImagesNames();
  // The two lists run parallel: a class name's index in the one is its picture's index in the
  // other. "TTable" is at 0, so the first Database item must carry image 0.
  ASSERT_EQ(names->Count(), engine->Managers()->ImageListForManagers()->Count());
  EXPECT_EQ(names->Strings(0), "TTable");
  EXPECT_EQ(database->Items(0)->ImageIndex(), 0);
  EXPECT_EQ(names->IndexOf("TEarthLayerDS"), TopItem(menu, "TEarthLayerDS")->ImageIndex());
  TVclsLibraryStore* store = engine->GISEngine()->VclsLibraryStore();
  // The store may hold components already, so the new ones are found by counting on from here: the
  // data set at `before`, the timer at `before + 1`.
  Integer before = store->ComponentCount();
  TopItem(menu, "TEarthLayerDS")->Click();
  TopItem(menu, "Simple Timer")->Click();
  ASSERT_EQ(store->ComponentCount(), before + 2);
  auto* ds = dynamic_cast<TDataAccessStandIn*>(store->Components(before));
  ASSERT_NE(ds, nullptr);
  // The name is the class name without its T plus a number, so TEarthLayerDS becomes
  // EarthLayerDS1. The timer's name likewise comes from its class and not from the caption "Simple
  // Timer".
  EXPECT_EQ(ds->Name(), "EarthLayerDS1");
  // Creating the data set from the menu also points it at the engine's Earth; no step here sets
  // that reference.
  EXPECT_EQ(ds->Reference("Earth"), earth);
  auto* timer = dynamic_cast<TTimer*>(store->Components(before + 1));
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->Name(), "Timer1");
}

TEST_F(IDEEngineTest, ThePresentersMenuAddsToTheStoreTheExplorerShowed) {
  TEarthLayer* layer = earth->Layers()->AddNew();
  TPopupMenu* menu = engine->Presenters()->PopupMenu();
  TMenuItem* dot = TopItem(menu, "A Dot Presenter");
  ASSERT_NE(dot, nullptr);
  dot->Click();  // no store shown: nothing
  TEarthPresenterStore* store = layer->Objects()->Presenters();
  EXPECT_EQ(store->Count(), 0);
  // The menu has no target of its own. Its clicks go to the store set here, which is why the click
  // before this line added nothing.
  engine->Presenters()->SetSelectedPresentersStore(store);
  TMenuItem* circle = TopItem(menu, "Basic Shapes")->Items(0);
  EXPECT_EQ(circle->Caption(), "Circle Presenter");
  circle->Click();
  ASSERT_EQ(store->Count(), 1);
  // The first presenter in an empty store gets ID 1, and its name ends in 1.
  EXPECT_EQ(store->ByID(1, false)->Name(), "CirclePresenter1");
  // A cancelled picture leaves the store as it was.
  {
    // The script lives only in this block, so its cancel answers the picture question and no later
    // one.
    TScriptedDialogs dialogs;
    dialogs.CancelFiles();
    TopItem(menu, "Presenter with Link Image")->Click();
  }
  EXPECT_EQ(store->Count(), 1);
  // A store that went is no target.
  earth->Layers()->Delete(layer);
  // `store` and `layer` dangle from here on, so only the engine's own pointer may be looked at. It
  // has to be null by now, or the click below would add to a store that is gone.
  EXPECT_EQ(engine->Presenters()->SelectedPresentersStore(), nullptr);
  dot->Click();
}

TEST_F(IDEEngineTest, LibrariesKeepOneItemPerFileName) {
  std::string file = ide->Folder() + "notes.txt";
  // The text is 10 bytes long, the size expected of the library item at the end.
  it::WriteFile(file, "some notes");
  TBaseFilesLibrary* lib = engine->GISEngine()->FilesLibrary();
  Integer before = lib->Files()->Count();
  // Of these four calls only the first adds an item: the second repeats a name, the third names a
  // file that does not exist and the fourth is empty.
  engine->AddFileToFilesLibrary(file.c_str());
  engine->AddFileToFilesLibrary(file.c_str());
  engine->AddFileToFilesLibrary((ide->Folder() + "missing.txt").c_str());
  engine->AddFileToFilesLibrary("");
  ASSERT_EQ(lib->Files()->Count(), before + 1);
  EXPECT_EQ(lib->Files()->Items(before)->Name(), "notes.txt");
  EXPECT_EQ(lib->Files()->Items(before)->Size(), 10);
}

TEST_F(IDEEngineTest, DeletesSeveralSelectedObjectsFromTheirStores) {
  TEarthLayer* a = LayerWithPoints(3);
  TEarthLayer* b = LayerWithPoints(2);
  // The selection alternates between the stores (a's 1, b's 0, a's 2), so each object has to be
  // removed from its own store. That leaves 3 - 2 = 1 in `a` and 2 - 1 = 1 in `b`.
  earth->SetSelectedObject(a->Objects()->GetObject(1));
  earth->SelectionAdd(b->Objects()->GetObject(0));
  earth->SelectionAdd(a->Objects()->GetObject(2));
  ASSERT_EQ(earth->SelectedObjectsCount(), 3);
  engine->DeleteSelectedObjects();
  EXPECT_EQ(a->Objects()->Count(), 1);
  EXPECT_EQ(b->Objects()->Count(), 1);
  // The selection must empty with the deletion, otherwise it would still refer to deleted objects.
  EXPECT_EQ(earth->SelectedObjectsCount(), 0);
  engine->DeleteSelectedObjects();  // nothing selected
  // Null is accepted by both calls and changes nothing, as the last count confirms.
  engine->DeleteObject(nullptr);
  engine->MoveObjectTo(nullptr, 3);
  EXPECT_EQ(a->Objects()->Count(), 1);
}

TEST_F(IDEEngineTest, ClosingTheMainWindowTakesTheHooksAway) {
  EXPECT_TRUE(engine->HooksInstalled());
  EXPECT_TRUE(GlobalEarthOnRender);
  // Called directly instead of closing the window, so the same window can install the hooks again
  // below. The handlers are globals and would otherwise outlive the window they serve.
  main->RemoveKernelHooks();
  EXPECT_FALSE(engine->HooksInstalled());
  EXPECT_FALSE(GlobalEarthOnMouseMove);
  EXPECT_FALSE(GISEngineUpdateHandler);
  main->InstallKernelHooks();
  EXPECT_TRUE(engine->HooksInstalled());
}

TEST_F(IDEEngineTest, TheToolsWindowsButtonsAreGroupedAndSwitchTheMode) {
  auto* tools = dynamic_cast<TToolsWin*>(FindIDEForm("ToolsWin", nullptr));
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->ToolBar1->ButtonCount(), 17);
  EXPECT_EQ(tools->Button("ButtonModeDistance")->Hint(), "Distance/Heading Tool");
  TEngineForEarthModes* modes = engine->Modes();
  tools->Button("ButtonModeDistance")->Click();
  EXPECT_EQ(modes->Mode(), mdDistance);
  // The buttons work as a group: pressing one releases the one that was down.
  EXPECT_TRUE(tools->Button("ButtonModeDistance")->Down());
  EXPECT_FALSE(tools->Button("ButtonModeNormal")->Down());
  // A menu button re-enters the current mode when no item is chosen.
  tools->Button("ButtonModeInsertPolyline")->Click();
  // The click has only opened the menu. Until an item is picked the mode stays what it was, here
  // mdDistance.
  EXPECT_EQ(modes->Mode(), mdDistance);
  // The menu may still be open, and it is closed before the next button is clicked. `PopupWidget`
  // can give null, hence the test.
  if (QMenu* shown = modes->PolylineMenu()->Menu()->PopupWidget()) shown->close();
  tools->Button("ButtonModeNormal")->Click();
  EXPECT_EQ(modes->Mode(), mdNormal);
  // The insert buttons follow the working layer.
  main->UpdateLayerActions();
  // No layer has been selected in this test yet, so the insert button is off.
  EXPECT_FALSE(tools->Button("ButtonModeInsertPolygon")->Enabled());
  earth->SetSelectedLayer(earth->Layers()->AddNew());
  // Selecting a layer is enough to enable the button; `UpdateLayerActions` is not called a second
  // time here.
  EXPECT_TRUE(tools->Button("ButtonModeInsertPolygon")->Enabled());
}

TEST_F(IDEEngineTest, TheToolbarsDialogShowsAndHidesTheMainWindowsBars) {
  main->ActionAViewToolbars->Execute();
  auto* dlg = dynamic_cast<TIDEToolbars*>(FindIDEForm("IDEToolbars", nullptr));
  ASSERT_NE(dlg, nullptr);
  ASSERT_EQ(dlg->Lines.size(), 4u);
  EXPECT_EQ(dlg->Lines[0]->Caption(), "General ( General Program Functions )");
  EXPECT_TRUE(dlg->Lines[1]->Checked());
  dlg->Lines[1]->SetChecked(false);
  dlg->TickClick(dlg->Lines[1]);
  EXPECT_FALSE(main->ToolBarObjects->Visible());
  EXPECT_TRUE(main->ToolBarGeneral->Visible());
  // Filling the list again reads the state back from the toolbars, so the hidden bar must come
  // back unticked.
  dlg->FillList();
  EXPECT_FALSE(dlg->Lines[1]->Checked());
}

}  // namespace

namespace {
TEST_F(IDEEngineTest, ObjectsGoToAFileAndComeBackIntoAStore) {
  TEarthLayer* a = LayerWithPoints(2);
  // Only the second object gets a title, so finding it at index 1 after loading shows that the
  // order was kept as well.
  a->Objects()->GetObject(1)->SetTitle("Lighthouse");
  std::string file = ide->Folder() + "two.jof";
  {
    TScriptedDialogs dialogs;
    dialogs.AnswerFiles({file.c_str()});
    earth->SetSelectedObject(a->Objects()->GetObject(0));
    earth->SelectionAdd(a->Objects()->GetObject(1));
    main->ActionObjectSaveToFile->Execute();
  }
  ASSERT_TRUE(FileExists(file.c_str()));
  TEarthLayer* b = earth->Layers()->AddNew();
  earth->SetSelectedLayer(b);
  {
    TScriptedDialogs dialogs;
    dialogs.CancelFiles();
    main->ActionLayerLoadObjectFromFile->Execute();
  }
  // A cancelled question must leave the target layer empty, so the 2 counted later come from the
  // answered load alone.
  EXPECT_EQ(b->Objects()->Count(), 0);
  {
    // A new script starts with no questions recorded, which is why exactly one is expected after
    // the load.
    TScriptedDialogs dialogs;
    dialogs.AnswerFiles({file.c_str()});
    main->ActionLayerLoadObjectFromFile->Execute();
    ASSERT_EQ(dialogs.FileQuestions().size(), 1u);
    EXPECT_TRUE(dialogs.FileQuestions()[0].MultiSelect);
  }
  ASSERT_EQ(b->Objects()->Count(), 2);
  EXPECT_EQ(b->Objects()->GetObject(1)->Title(), "Lighthouse");
  // The open dialog belongs to the program module and outlasts this action. The load turns
  // multiple selection on for its own question and has to turn it off again afterwards.
  EXPECT_FALSE(ProgramModule()->GenOpenDialog->Options().Contains(ofAllowMultiSelect));
}

TEST_F(IDEEngineTest, AManagerSavesWithTheProject) {
  TopItem(engine->Managers()->PopupMenuForManagers(), "TEarthLayerDS")->Click();
  std::string file = ide->Folder() + "managers.jpj";
  main->SaveProject(file.c_str());
  // A new project empties the store first. Without this step the component found after opening
  // could be the one made by the click, not the one read from the file.
  main->ActionPrjNew->Execute();
  TVclsLibraryStore* store = engine->GISEngine()->VclsLibraryStore();
  EXPECT_EQ(store->FindComponent("EarthLayerDS1"), nullptr);
  main->OpenProject(file.c_str(), 3);
  auto* ds = dynamic_cast<TDataAccessStandIn*>(store->FindComponent("EarthLayerDS1"));
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(AnsiString(ds->ClassName()), "TEarthLayerDS");
}
}  // namespace
