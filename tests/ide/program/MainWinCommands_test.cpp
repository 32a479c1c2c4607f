// The main window's commands: enabling from the working layer and the
// selection, the layer and library commands, the time engine, the menus'
// handlers by Tag, printing, and the window's picture.
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include "DialogService.h"
#include "GIS_ClassesLayers.h"
#include "GIS_LayerUtils.h"
#include "IDEForms.h"
#include "IDETest.h"
#include "ProgramModule.h"
#include "ProjectExplorer.h"
#include "SBaseFilesLibrary.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "SGISProjectFile.h"
#include "SGTimeEventsEngine.h"
#include "SysUtilsOS.h"

namespace {

std::string WorldFile(const char* name) { return std::string(TERROVA_SOURCE_DIR) + "/data/demo/world/" + name; }

// Each test runs in a started IDE of its own, so layers, selection and project do not carry over.
// The window pointer is borrowed from the IDE and is dangling once TearDown has reset it.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    ide = std::make_unique<it::TStartedIDE>();
    w = ide->Main();
  }
  void TearDown() override { ide.reset(); }
  TEarthLayerStore* Layers() { return w->Earth->Layers(); }
  std::unique_ptr<it::TStartedIDE> ide;
  TTerrovaMainWin* w = nullptr;
};

// The first check calls UpdateLayerActions by hand; after that the commands themselves must
// refresh the enabled states, because the test calls it no more.
TEST_F(Commands, LayerActionsFollowTheWorkingLayer) {
  w->UpdateLayerActions();
  EXPECT_FALSE(w->ActionLayerSelDelete->Enabled());
  EXPECT_FALSE(w->ActionLayerSelMoveUp->Enabled());
  EXPECT_FALSE(w->ActionEarthFindObjectbyTitle->Enabled());
  w->ActionLayerNew->Execute();
  TEarthLayer* first = w->Earth->SelectedLayer();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(w->ActionLayerSelDelete->Enabled());
  EXPECT_TRUE(w->ActionLayerSelSave->Enabled());
  EXPECT_TRUE(w->ActionEarthFindObjectbyTitle->Enabled());
  w->ActionLayerNew->Execute();
  TEarthLayer* second = w->Earth->SelectedLayer();
  EXPECT_EQ(Layers()->Count(), 2);
  // The top layer can only go down; Move Down takes it to index - 1.
  EXPECT_EQ(w->ActionLayerSelMoveUp->Enabled(), second->CanMovePlus());
  EXPECT_EQ(w->ActionLayerSelMoveDown->Enabled(), second->CanMoveMinus());
  // With two layers the new one stands at index 1, so Move Down takes it to 0 and Move Up back to
  // 1. The index is read first because both moves change it.
  Integer at = second->Index();
  w->ActionLayerSelMoveDown->Execute();
  EXPECT_EQ(second->Index(), at - 1);
  w->ActionLayerSelMoveUp->Execute();
  EXPECT_EQ(second->Index(), at);
  w->ActionLayerSelDelete->Execute();
  EXPECT_EQ(Layers()->Count(), 1);
  EXPECT_EQ(Layers()->GetLayer(0), first);
  w->ActionLayersClearAll->Execute();
  EXPECT_EQ(Layers()->Count(), 0);
  EXPECT_FALSE(w->ActionLayerSelDelete->Enabled());
}

TEST_F(Commands, ObjectActionsFollowTheSelection) {
  ASSERT_TRUE(LayerNewFromAnyFile(Layers(), WorldFile("naturalearth_lowres.shp")));
  TEarthObjectStore* objects = Layers()->GetLayer(0)->Objects();
  // At least two objects are needed for the object at index 0 to have a neighbour to change places
  // with, and the check also guards the GetObject(0) calls below.
  ASSERT_GT(objects->Count(), 1);
  w->UpdateObjectActions();
  for (TAction* a : {w->ActionObjectDelete, w->ActionObjectCopy, w->ActionObjectExplore, w->ActionObjectViewGroups,
                     w->ActionObjectSaveAsMap, w->ActionObjectMoveUp})
    EXPECT_FALSE(a->Enabled()) << a->Name();
  w->Earth->SetSelectedObject(objects->GetObject(0));
  w->UpdateObjectActions();
  for (TAction* a : {w->ActionObjectDelete, w->ActionObjectCopy, w->ActionObjectSaveToFile, w->ActionObjectExplore,
                     w->ActionObjectHelp, w->ActionObjectViewGroups, w->ActionObjectViewPoints})
    EXPECT_TRUE(a->Enabled()) << a->Name();
  // A shape from a shapefile is no map object, so saving as a map stays off although an object is
  // selected.
  EXPECT_FALSE(w->ActionObjectSaveAsMap->Enabled());
  EXPECT_EQ(w->ActionObjectMoveUp->Enabled(), objects->GetObject(0)->CanMovePlus());
  EXPECT_EQ(w->ActionObjectViewPresenter->Enabled(), objects->GetObject(0)->PresenterID() != 0);
}

TEST_F(Commands, StoresTheWorkingLayerAndTheViewInTheProjectLibraries) {
  TEarthLayer* layer = Layers()->AddNew();
  layer->SetName("Roads");
  w->Earth->SetSelectedLayer(layer);
  w->ActionLayerSelLoadToLibrary->Execute();
  w->ActionEarthViewLoadToLib->Execute();
  TxFiles* layers = w->Project()->GISEngine()->LayersLibrary()->Files();
  TxFiles* views = w->Project()->GISEngine()->ViewsLibrary()->Files();
  ASSERT_EQ(layers->Count(), 1);
  ASSERT_EQ(views->Count(), 1);
  TxFile* l = layers->Items(0);
  TxFile* v = views->Items(0);
  // The ID goes in front of a layer's name but behind the view's prefix: with ID 5 the files would
  // be called 5Roads and EarthView5.ENV.
  EXPECT_EQ(l->Name(), IntToStr(l->ID()) + "Roads");
  EXPECT_EQ(v->Name(), "EarthView" + IntToStr(v->ID()) + ".ENV");
  EXPECT_GT(l->Size(), 0);
  EXPECT_GT(v->Size(), 0);
  // Without a working layer nothing is stored.
  w->Earth->SetSelectedLayer(nullptr);
  w->ActionLayerSelLoadToLibrary->Execute();
  EXPECT_EQ(layers->Count(), 1);
}

TEST_F(Commands, TheLayerOpenItemsPassTheKindOfTheirTag) {
  TProgramModule* module = ProgramModule();
  struct Case {
    Integer Tag, FilterIndex;  // the filter entry of the kind
  };
  // The Tag is not the layer kind itself. Tag 2 selects filter entry 3, the entry of kind 3 in
  // OpenLayersOfKind, and Tag 5 selects entry 6, the entry of kind 2; only tags 1 and 6 equal
  // their kind.
  for (Case c : {Case{1, 2}, Case{2, 3}, Case{3, 5}, Case{4, 4}, Case{5, 6}, Case{6, 7}}) {
    TMenuItem item(nullptr);
    item.SetTag(c.Tag);
    TScriptedDialogs dialogs;
    // A cancelled dialog still records its question, so the filter entry can be checked without
    // loading a layer.
    dialogs.CancelFiles();
    w->OpenTerrovaLayerFromFileJLF1Click(&item);
    ASSERT_EQ(dialogs.FileQuestions().size(), 1u) << c.Tag;
    EXPECT_EQ(dialogs.FileQuestions()[0].FilterIndex, c.FilterIndex) << c.Tag;
  }
  (void)module;
  TScriptedDialogs dialogs;
  TMenuItem outside(nullptr);
  // Tag 7 lies just past the last kind, and the second call sends an action where the handler
  // expects a menu item. Both must end before a file dialog opens.
  outside.SetTag(7);
  w->OpenTerrovaLayerFromFileJLF1Click(&outside);
  w->OpenTerrovaLayerFromFileJLF1Click(w->ActionLayersOpen);  // no menu item
  EXPECT_TRUE(dialogs.FileQuestions().empty());
}

TEST_F(Commands, TheTimeEngineButtonFollowsTheEngine) {
  TGTimeEventsEngine* engine = w->Project()->TimeEventsEngine();
  engine->SetEnabled(false);
  w->ActionTimeEngineStartStop->Execute();
  EXPECT_TRUE(engine->Enabled());
  EXPECT_TRUE(w->ActionTimeEngineStartStop->Checked());
  w->ActionTimeEnginePause->Execute();
  EXPECT_FALSE(engine->Enabled());
  EXPECT_FALSE(w->ActionTimeEngineStartStop->Checked());
  // The clock moving (code -1) leaves the button as it is.
  w->ActionTimeEngineStartStop->SetChecked(true);
  // The button is checked while the engine is still off. A handler that copied the engine's state
  // on code -1 would clear the button, so the mismatch makes the check meaningful.
  w->TimeEventsChanged(engine, -1);
  EXPECT_TRUE(w->ActionTimeEngineStartStop->Checked());
  TScriptedDialogs dialogs;
  w->ActionTimeEngineClear->Execute();
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_EQ(dialogs.Questions()[0].Text, "All TimeEvents was Deleted from Project.");
}

TEST_F(Commands, WindowsOfLaterEditorsOpenNothingUntilRegistered) {
  for (TAction* a : {w->ActionOpenTimeEventsEditor, w->ActionOpenScriptEditor, w->ActionOpenIDESettings,
                     w->ActionOpenImageEditor, w->ActionEarthGotoPoint, w->ActionCreateExecutable})
    a->Execute();
  EXPECT_EQ(OpenIDEForm("TerrovaTimeEventsEditor", nullptr, nullptr, "", -1), -1);
  // The explorer is registered: it opens on the project, its Earth data selected.
  w->ActionOpenProjectExplorer->Execute();
  ASSERT_NE(ProjectExplorer(), nullptr);
  EXPECT_TRUE(ProjectExplorer()->Visible());
  ASSERT_NE(ProjectExplorer()->SelectedNode(), nullptr);
  EXPECT_EQ(ProjectExplorer()->SelectedNode()->Object, w->Earth);
  // The build commands need the player beside the program.
  w->UpdateBuildActions();
  EXPECT_FALSE(w->ActionCreateExecutable->Enabled());
  // The file only has to exist under this name; its content is plain text and is not looked at.
  it::WriteFile(ide->Folder() + "TerrovaPlayer", "player");
  w->UpdateBuildActions();
  for (TAction* a :
       {w->ActionCreateExecutable, w->ActionCreateORVO, w->ActionCreateScreenSaver, w->ActionCreatePresentation})
    EXPECT_TRUE(a->Enabled()) << a->Name();
}

TEST_F(Commands, TransparentTogglesTheEarthOptionAndTheMenuShowsIt) {
  bool before = w->Earth->EarthOptions().Contains(goTransparentEarth);
  w->ActionEarthSetTransparent->Execute();
  EXPECT_NE(w->Earth->EarthOptions().Contains(goTransparentEarth), before);
  // This handler brings the check mark in line with the option, so the mark is read only after the
  // call. One toggle was made, so it must be the opposite of before.
  w->Earth1Click(nullptr);
  EXPECT_EQ(w->Transparent1->Checked(), !before);
}

TEST_F(Commands, PrintsTheEarthViewAsShown) {
  it::WriteFile(ide->Folder() + "demo.jpj", it::ReadFile(it::DemoProject()));
  // Mode 3 is the Tag of ActionPrjOpenNoScenNoTime. The project is a copy in the test folder, so
  // the demo file is not touched.
  w->OpenProject(ide->Folder() + "demo.jpj", 3);
  it::Pump();
  std::string pdf = ide->Folder() + "earth.pdf";
  w->Printer()->setOutputFormat(QPrinter::PdfFormat);
  w->Printer()->setOutputFileName(QString::fromStdString(pdf));
  w->ActionPrintEarth->Execute();
  AnsiString bytes = it::ReadFile(pdf);
  // Searching backwards from position 0 can match only at the very start, so the result is 0 for a
  // PDF header and npos otherwise.
  EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
  // What goes to the printer is the picture of the view.
  TRect r = w->Earth->ClientRect();
  // A new QImage is not initialised, so the comparison below holds only if DrawEarth paints the
  // whole rectangle.
  QImage printed(r.Width(), r.Height(), QImage::Format_ARGB32);
  QPainter p(&printed);
  w->DrawEarth(p, r);
  p.end();
  // QImage compares size and format as well as pixels, so the grabbed picture is cut to the client
  // area and converted to ARGB32 first.
  QImage shown =
      terrova::GrabControl(w->Earth).copy(0, 0, r.Width(), r.Height()).convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(printed, shown);
  // Two blank pictures would be equal too. Every eighth pixel in both directions is compared with
  // the corner pixel, and more than 10 must differ to show that a map was drawn.
  int coloured = 0;
  for (int y = 0; y < shown.height(); y += 8)
    for (int x = 0; x < shown.width(); x += 8)
      if (shown.pixel(x, y) != shown.pixel(0, 0)) ++coloured;
  EXPECT_GT(coloured, 10);
  terrova::SaveControlPicture(w, ide->Folder() + "main-window.png");
}

TEST_F(Commands, TheMenusAndTheEarthPopupHoldTheCommandsInOrder) {
  std::vector<AnsiString> top;
  TMenuItem* root = w->MainMenu1->Items();
  for (Integer i = 0; i < root->Count(); ++i) top.push_back(root->Items(i)->Caption());
  EXPECT_EQ(top, (std::vector<AnsiString>{"File", "View", "Dialogs", "Navigate", "Project", "Earth", "Working Layer",
                                          "Sel Object", "IDE", "Help"}));
  std::vector<AnsiString> popup;
  TMenuItem* items = w->PopupMenuEarth->Items();
  for (Integer i = 0; i < items->Count(); ++i) popup.push_back(items->Items(i)->Caption());
  EXPECT_EQ(popup, (std::vector<AnsiString>{"Exlpore", "-", "Explore Presenter", "Explore  Groups",
                                            "Explore First Group of Points", "-", "Delete All Selected Objects", "-",
                                            "Move Up", "Move Down", "-", "Save All Selected Objects to File",
                                            "Save As Terrova Map"}));
  EXPECT_EQ(w->Earth->PopupMenu(), w->PopupMenuEarth);
  EXPECT_EQ(w->ActionLayerNew->ShortCut(), ShortCut('N', {ssCtrl}));
  EXPECT_EQ(w->ToolBarGeneral->Caption(), "General");
  EXPECT_EQ(w->ToolBarNavigation->Hint(), "Navigation Functions");
  EXPECT_EQ(w->ButtonTimeEngine->Style(), tbsCheck);
  EXPECT_EQ(w->ButtonTimeEngine->Action(), w->ActionTimeEngineStartStop);
}

TEST_F(Commands, TheHelpItemsActByTag) {
  // Nothing is checked after these calls: the handler only has to come back for each tag, also for
  // one such as 5 that lies far from the others.
  for (Integer tag : {1001, 1004, 1005, 1006, 1007, 5}) {
    TMenuItem item(nullptr);
    item.SetTag(tag);
    w->GeneralMenuClick(&item);  // the about window and the help come with later windows
  }
  TMenuItem* help = w->MainMenu1->Items()->Items(9);
  EXPECT_EQ(help->Items(0)->Caption(), "About..");
  EXPECT_EQ(help->Items(0)->Tag(), 1001);
  EXPECT_EQ(help->Items(1)->Caption(), "-");
  EXPECT_EQ(help->Items(4)->Caption(), "-");
}

}  // namespace
