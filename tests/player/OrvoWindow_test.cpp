// The ORVO window on projects that carry an inventory: what the scenario's
// UserInteger shows, the layer list and the object tree following the view,
// the attributes, the move tool and "Save all" reaching the scenario.
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <array>

#include "DialogService.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_KernelServices.h"
#include "OrvoForm.h"
#include "PlayerTest.h"
#include "SGISEngine.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"

namespace {

// Map coordinates are integers, and D is one degree in their unit: 5 * D is five degrees, and
// dividing by D gives degrees back.
constexpr Integer D = GU_DEGREE;

// The scenario's handlers: each notes its call in the engine's UserString.
AnsiString Scenario(Integer userInteger, const AnsiString& saveAllBody) {
  // The main block runs when the project opens: it sets UserInteger, links the two procedures to
  // the user events by name and tags object D1. It therefore needs a project with layer D. The
  // body passed in must end with a line break, because "end;" follows it directly.
  return "procedure SaveAll(Sender: TObject);\r\nbegin\r\n" + saveAllBody +
         "end;\r\n"
         "procedure MoveTool(Sender: TObject);\r\nbegin\r\n"
         "  GISEngine.UserString := GISEngine.UserString + 'move;';\r\nend;\r\n"
         "begin\r\n"
         "  GISEngine.UserInteger := " +
         IntToStr(userInteger) +
         ";\r\n"
         "  GISEngine.OnUserEvent1 := 'SaveAll';\r\n"
         "  GISEngine.OnUserEvent2 := 'MoveTool';\r\n"
         "  Layers.ByName('D').ObjectByTitle('D1', nil).Tag1String := 'Steel';\r\n"
         "end.\r\n";
}
const char* kNoteSave = "  GISEngine.UserString := GISEngine.UserString + 'save ' + Sender.ClassName + ';';\r\n";

// Layers A (disabled), B, C (disabled) and D, each with objects "<layer>1".. round (long, 0).
AnsiString OrvoImage(const AnsiString& firstScenario, bool withLayers = true) {
  // Builds the project in memory and returns it as the bytes that Open puts behind a program.
  TEarth earth;
  earth.SetName("Earth");
  earth.SetSize(480, 300);
  TGISProject project(nullptr, &earth, XTerrova);
  project.Project()->SetaTitle("Warehouse");
  if (withLayers) {
    const struct {
      const char* name;
      bool enabled;
      int objects;
    } layers[] = {{"A", false, 1}, {"B", true, 2}, {"C", false, 1}, {"D", true, 3}};
    // Runs on across the layers, so that each object gets a place of its own and none cover each
    // other.
    int n = 0;
    for (const auto& l : layers) {
      TEarthLayer* layer = earth.Layers()->AddNew();
      layer->SetName(l.name);
      layer->SetEnabled(l.enabled);
      for (int i = 1; i <= l.objects; ++i, ++n) {
        auto* o = new TGeoDataObject(layer->Objects());
        o->SetTitle(AnsiString(l.name) + IntToStr(i));
        TPointStore* g = o->PointsGroups()->AddNew();
        // The seven objects are numbered 0 to 6, three degrees apart. D1 is number 4 with i = 1,
        // so it runs from longitude 2, latitude -1 to longitude 3, latitude 0; D2 runs from (5, 0)
        // to (6, 1).
        g->Add(PointLL((n * 3 - 10) * D, (i - 2) * D));
        g->Add(PointLL((n * 3 - 9) * D, (i - 1) * D));
      }
    }
  }
  earth.Projection()->SetScaleFactor(0);  // the whole globe, facing the objects
  earth.LocateToLL(5 * D, 0);
  project.ScenarioEngine()->SetFirstScenario(firstScenario);
  project.SetTargetOrvo();
  return pt::ImageOf(project);
}

// Each test opens its window through Open. The window belongs to forms, so the pointer returned is
// good only until forms is reset or replaced.
class OrvoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    pt::StartUp();
    dir = pt::TestFolder();
  }
  // The ORVO run's forms on a program carrying the image, the window shown.
  TTerrovaFormForORVO* Open(const AnsiString& image) {
    std::string program = dir + "/orvo";
    // The project is looked for behind the program's own bytes. Here 4096 bytes of filler take
    // their place, which is enough for reading the project but gives no file that could be
    // started.
    pt::WriteFile(program, AnsiString(4096, '\x7f') + image);
    forms = std::make_unique<pt::TStartedForms>(TargetOrvo, std::vector<AnsiString>{}, program);
    auto* w = forms->Find<TTerrovaFormForORVO>();
    w->Show();
    pt::Pump();
    return w;
  }
  static std::vector<AnsiString> ListEntries(TTerrovaFormForORVO* w) {
    std::vector<AnsiString> v;
    for (Integer i = 0; i < w->ComboBox1->Items()->Count(); ++i) v.push_back(w->ComboBox1->Items()->Strings(i));
    return v;
  }
  static std::vector<AnsiString> TreeTexts(TTerrovaFormForORVO* w) {
    std::vector<AnsiString> v;
    // GetNext goes through the whole tree, children included, so the root comes first and its
    // objects follow.
    for (TTreeNode* n = w->TreeView1->Items()->GetFirstNode(); n; n = n->GetNext()) v.push_back(n->Text());
    return v;
  }
  // Gives the first node with this text, or null when there is none.
  static TTreeNode* NodeOf(TTerrovaFormForORVO* w, const AnsiString& text) {
    for (TTreeNode* n = w->TreeView1->Items()->GetFirstNode(); n; n = n->GetNext())
      if (n->Text() == text) return n;
    return nullptr;
  }
  static void ChooseLayer(TTerrovaFormForORVO* w, const AnsiString& name) {
    // Setting the index does not by itself count as a choice; closing the list, as a user does, is
    // what makes the window act on it. A name not in the list gives index -1, which means nothing
    // chosen.
    w->ComboBox1->SetItemIndex(w->ComboBox1->Items()->IndexOf(name));
    w->ComboBox1->CloseUp();
  }
  // Layer D chosen: its three objects.
  static std::array<TEarthObject*, 3> ChooseD(TTerrovaFormForORVO* w) {
    ChooseLayer(w, "D");
    TEarthObjectStore* store = w->Earth->Layers()->ByName("D")->Objects();
    // The store keeps the order of creation, so these are D1, D2 and D3.
    return {store->GetObject(0), store->GetObject(1), store->GetObject(2)};
  }
  static AnsiString Notes(TTerrovaFormForORVO* w) { return w->Project()->GISEngine()->UserString; }
  std::string dir;
  std::unique_ptr<pt::TStartedForms> forms;
};

TEST_F(OrvoWindow, TheScenariosUserIntegerShowsTheAttributePanelAndTheTools) {
  struct Case {
    Integer userInteger;
    bool panel, tools;
  };
  // The three values cover the three states: 0 shows neither part, 15 the attribute panel alone,
  // 25 the panel and the tools.
  for (const Case& c : {Case{0, false, false}, Case{15, true, false}, Case{25, true, true}}) {
    TTerrovaFormForORVO* w = Open(OrvoImage(Scenario(c.userInteger, kNoteSave)));
    ASSERT_EQ(w->Project()->ScenarioEngine()->Status(), ssRunOK) << c.userInteger;
    EXPECT_EQ(w->Caption(), "Warehouse");
    EXPECT_EQ(w->Project()->Project()->AppType(), XORVO);
    EXPECT_EQ(w->Project()->GISEngine()->UserInteger, c.userInteger);
    for (TControl* part : std::initializer_list<TControl*>{w->Splitter1, w->ScrollBox1, w->Splitter3, w->Memo1})
      EXPECT_EQ(part->Visible(), c.panel) << c.userInteger << " " << part->Name();
    EXPECT_EQ(w->ActionSetMove->Visible(), c.tools) << c.userInteger;
    EXPECT_EQ(w->ActionSave->Visible(), c.tools) << c.userInteger;
    EXPECT_EQ(w->ToolButtonMove->Visible(), c.tools) << c.userInteger;
    EXPECT_TRUE(w->OrvoHooksInstalled());
    // Must come before the next Open. That builds the new forms before its assignment lets go of
    // the old ones, so two windows would exist at once.
    forms.reset();
  }
}

TEST_F(OrvoWindow, TheLayerListShowsTheEnabledLayersAndChoosingOneFillsTheTree) {
  TTerrovaFormForORVO* w = Open(OrvoImage(Scenario(25, kNoteSave)));
  EXPECT_EQ(ListEntries(w), (std::vector<AnsiString>{"B", "D"}));
  // A and C are disabled; the window counts them instead of listing them.
  EXPECT_EQ(w->LayersLeftOut(), 2);
  EXPECT_EQ(w->ComboBox1->ItemIndex(), -1);
  EXPECT_EQ(TreeTexts(w), std::vector<AnsiString>{});  // nothing chosen yet

  ChooseLayer(w, "D");
  TEarthLayer* d = w->Earth->Layers()->ByName("D");
  EXPECT_EQ(w->Earth->SelectedLayer(), d);
  EXPECT_EQ(TreeTexts(w), (std::vector<AnsiString>{"Objects", "D1", "D2", "D3"}));
  TTreeNode* root = w->TreeView1->Items()->GetFirstNode();
  EXPECT_EQ(w->TreeView1->Selected(), root);
  EXPECT_TRUE(root->Expanded());
  // Nodes carry what they stand for in Data: the root the earth, each child its object. That link
  // is how a choice in the tree finds the object, and the image index tells the two kinds apart.
  EXPECT_EQ(root->Data(), static_cast<void*>(w->Earth));
  EXPECT_EQ(root->ImageIndex(), 1);
  EXPECT_EQ(root->getFirstChild()->Data(), static_cast<void*>(d->Objects()->GetObject(0)));
  EXPECT_EQ(root->getFirstChild()->ImageIndex(), 0);
  EXPECT_EQ(w->cSN->Caption(), "");

  // The list follows the view's layers; the chosen one stays chosen.
  TEarthLayer* e = w->Earth->Layers()->AddNew();
  // The new layer is named by the view, so the expected entry is read from it.
  const AnsiString added = e->Name();
  EXPECT_EQ(ListEntries(w), (std::vector<AnsiString>{"B", "D", added}));
  // D is still the second of three entries, so its index is 1.
  EXPECT_EQ(w->ComboBox1->ItemIndex(), 1);
  w->Earth->Layers()->Delete(w->Earth->Layers()->ByName("B"));
  EXPECT_EQ(ListEntries(w), (std::vector<AnsiString>{"D", added}));
  // B was enabled, so deleting it leaves the count of disabled layers at 2.
  EXPECT_EQ(w->LayersLeftOut(), 2);
  ChooseLayer(w, added);
  EXPECT_EQ(TreeTexts(w), std::vector<AnsiString>{"Objects"});
  // Another choice made by the scenario or the view is followed too.
  w->Earth->SetSelectedLayer(d);
  EXPECT_EQ(TreeTexts(w).size(), 4u);
  // The two parts follow at different times. The tree has D's objects at once, the root and three
  // more, while the list still points at the added layer until the update moves it to D at index
  // 0.
  EXPECT_EQ(w->ComboBox1->ItemIndex(), 1);  // refilled with the engine's update
  TGISEngine::UpdateIDE(w->Project()->GISEngine());
  EXPECT_EQ(w->ComboBox1->ItemIndex(), 0);
}

TEST_F(OrvoWindow, ChoosingAnObjectInTheTreeSelectsAndCentresItAndTheViewsChoiceSelectsItsNode) {
  TTerrovaFormForORVO* w = Open(OrvoImage(Scenario(15, kNoteSave)));
  auto [d1, d2, d3] = ChooseD(w);
  // Each tag has its own caption: Tag1String shows in cMat, Tag2String in cSTAT, Tag3String in
  // cPOS and Tag2 in cQTY. They are set before the node is chosen, because choosing it fills the
  // captions.
  d2->Tag2String = "In stock";
  d2->Tag3String = "Shelf 4";
  d2->Tag2 = 120;
  EXPECT_EQ(d1->Tag1String, "Steel");  // the scenario's

  w->TreeView1->SetSelected(NodeOf(w, "D2"));
  EXPECT_EQ(w->Earth->SelectedObjectsCount(), 1);
  EXPECT_EQ(w->Earth->SelectedObject(), d2);
  const TMER m = d2->GetObjectMER();
  TEarthProjection* p = w->Earth->Projection();
  // The view must centre on the middle of the object's rectangle. D2 lies between (5, 0) and (6,
  // 1) degrees, so that is longitude 5.5, latitude 0.5.
  EXPECT_NEAR(double(p->CenterLongitude()), double(m.iLongX + m.iWidthX / 2) / D, 1e-3);
  EXPECT_NEAR(double(p->CenterLatitude()), double(m.iLatY + m.iHeightY / 2) / D, 1e-3);
  EXPECT_EQ(w->cSN->Caption(), "D2");
  // The scenario tagged only D1, so D2 has no material to show.
  EXPECT_EQ(w->cMat->Caption(), "");
  EXPECT_EQ(w->cSTAT->Caption(), "In stock");
  EXPECT_EQ(w->cPOS->Caption(), "Shelf 4");
  EXPECT_EQ(w->cQTY->Caption(), "120");

  // Chosen on the view: its node, and the view stays where it is.
  const Extended lon = p->CenterLongitude(), lat = p->CenterLatitude();
  w->Earth->SetSelectedObject(d1);
  EXPECT_EQ(w->TreeView1->Selected(), NodeOf(w, "D1"));
  EXPECT_EQ(w->cMat->Caption(), "Steel");
  EXPECT_EQ(w->Earth->SelectedObject(), d1);
  // Compared exactly: selecting the node in answer to the view must not set off the centring that
  // a choice in the tree does.
  EXPECT_EQ(p->CenterLongitude(), lon);
  EXPECT_EQ(p->CenterLatitude(), lat);
  d3->SetSelected(true);
  EXPECT_EQ(w->TreeView1->Selected(), NodeOf(w, "D3"));
  // SetSelected adds to the selection while SetSelectedObject replaces it: D2 was dropped when D1
  // was set, which leaves D1 and D3.
  EXPECT_EQ(w->Earth->SelectedObjectsCount(), 2);

  // The root clears the attributes.
  w->TreeView1->SetSelected(w->TreeView1->Items()->GetFirstNode());
  EXPECT_EQ(w->cSN->Caption(), "");
  EXPECT_EQ(w->cQTY->Caption(), "");
}

TEST_F(OrvoWindow, TheMoveToolTellsTheScenarioAndADragMovesEverySelectedObjectAlike) {
  TTerrovaFormForORVO* w = Open(OrvoImage(Scenario(25, kNoteSave)));
  auto [d1, d2, d3] = ChooseD(w);
  w->Earth->SetSelectedObject(d1);
  d2->SetSelected(true);
  ASSERT_EQ(w->Earth->SelectedObjectsCount(), 2);

  w->ToolButtonMove->Click();
  EXPECT_TRUE(w->ToolButtonMove->Down());
  EXPECT_TRUE(w->MoveMode());
  EXPECT_EQ(Notes(w), "move;");
  // In move mode the left button only selects. If it still turned or zoomed the view, a drag would
  // change the globe under the objects.
  EXPECT_EQ(w->Earth->MouseZoomButton, mzbNone);
  EXPECT_EQ(w->Earth->MouseSelectButton, mzbLeft);
  EXPECT_EQ(w->Earth->MouseRotateButton, mzbNone);

  const TPointLL c1 = d1->GetCentroid(), c2 = d2->GetCentroid(), c3 = d3->GetCentroid();
  // Starting in the middle keeps both ends of the drag on the globe, so that both can be turned
  // into coordinates.
  const Integer cx = w->Earth->Width() / 2, cy = w->Earth->Height() / 2;
  // With half the width above 20, the end at cx + 20 is still inside the view.
  ASSERT_GT(cx, 20) << w->Earth->Width() << "x" << w->Earth->Height();
  // The drag is played by calling the global mouse handlers directly, in the order a real one
  // gives: move, down, moves, up.
  GlobalEarthOnMouseMove(w->Earth, {}, cx, cy, nullptr);
  GlobalEarthOnMouseDown(w->Earth, mbLeft, {}, cx, cy, nullptr);
  EXPECT_TRUE(w->Dragging());
  // The way is split into two moves, so the steps have to add up to exactly 20 by 8 pixels;
  // counting from the start each time would give 30 by 12.
  GlobalEarthOnMouseMove(w->Earth, {}, cx + 10, cy + 4, nullptr);
  GlobalEarthOnMouseMove(w->Earth, {}, cx + 20, cy + 8, nullptr);
  GlobalEarthOnMouseUp(w->Earth, mbLeft, {}, cx + 20, cy + 8, nullptr);
  EXPECT_FALSE(w->Dragging());
  GlobalEarthOnMouseMove(w->Earth, {}, cx + 40, cy + 40, nullptr);  // not dragging: nothing moves

  TPointLL from{}, to{};
  ASSERT_TRUE(w->Earth->MouseXYToLL(cx, cy, from));
  ASSERT_TRUE(w->Earth->MouseXYToLL(cx + 20, cy + 8, to));
  const TPointLL n1 = d1->GetCentroid(), n2 = d2->GetCentroid();
  EXPECT_NE(n1.iLongX, c1.iLongX);
  // The offset must be the same integer for both objects, so that their arrangement is kept.
  // Against the way of the mouse a thousandth of a degree is allowed.
  EXPECT_EQ(n1.iLongX - c1.iLongX, n2.iLongX - c2.iLongX);
  EXPECT_EQ(n1.iLatY - c1.iLatY, n2.iLatY - c2.iLatY);
  EXPECT_NEAR(double(n1.iLongX - c1.iLongX), double(to.iLongX - from.iLongX), D / 1000.0);
  EXPECT_NEAR(double(n1.iLatY - c1.iLatY), double(to.iLatY - from.iLatY), D / 1000.0);
  // D3 is not selected, so it has to stay where it was.
  EXPECT_EQ(d3->GetCentroid(), c3);
  EXPECT_NE(w->StatusBar1->Panels()->Items(1)->Text().find("Mouse Pos: X="), AnsiString::npos);

  // Up again: rotation on the left button, no move mode.
  w->ToolButtonMove->Click();
  EXPECT_FALSE(w->ToolButtonMove->Down());
  EXPECT_FALSE(w->MoveMode());
  EXPECT_EQ(w->Earth->MouseRotateButton, mzbLeft);
  // The scenario is told on switching off as well as on, hence two notes.
  EXPECT_EQ(Notes(w), "move;move;");
}

TEST_F(OrvoWindow, SaveAllReachesTheScenarioWithTheWindowAsSender) {
  TTerrovaFormForORVO* w = Open(OrvoImage(Scenario(25, kNoteSave)));
  w->ToolButtonSave->Click();
  EXPECT_EQ(Notes(w), "save TTerrovaFormForORVO;");
  w->File1->Items(0)->Click();  // File, Save all
  // The notes add up, so the second entry shows that the menu item reaches the same handler as the
  // button, again with the window as Sender.
  EXPECT_EQ(Notes(w), "save TTerrovaFormForORVO;save TTerrovaFormForORVO;");
  EXPECT_EQ(w->File1->Items(0)->Caption(), "Save all");
  EXPECT_EQ(w->File1->Items(2)->Caption(), "Close...");
  // An ASSERT, because Items(7) below needs all eight entries.
  ASSERT_EQ(w->View1->Count(), 8);
  EXPECT_EQ(w->View1->Items(0)->Caption(), "Move Left");
  EXPECT_EQ(w->View1->Items(7)->Caption(), "Reset Zoom");
}

TEST_F(OrvoWindow, AScenarioThatRaisesInSaveAllIsReportedAndTheWindowStaysUsable) {
  TTerrovaFormForORVO* w =
      Open(OrvoImage(Scenario(25, "  GISEngine.UserString := 'before';\r\n  raise('disk full');\r\n")));
  // Set up before the click, so that the error report is recorded in Questions() and can be read
  // here.
  TScriptedDialogs dialogs;
  w->ToolButtonSave->Click();
  pt::Pump();
  ASSERT_FALSE(dialogs.Questions().empty());
  EXPECT_NE(dialogs.Questions().back().Text.find("disk full"), AnsiString::npos) << dialogs.Questions().back().Text;
  // The handler writes this just before it raises, so it proves that the scenario was reached and
  // had run up to that point.
  EXPECT_EQ(Notes(w), "before");
  EXPECT_TRUE(w->Visible());
  // Still usable: the lists, the tree and the tool.
  ChooseLayer(w, "B");
  EXPECT_EQ(TreeTexts(w), (std::vector<AnsiString>{"Objects", "B1", "B2"}));
  w->ToolButtonMove->Click();
  EXPECT_TRUE(w->MoveMode());
  const size_t asked = dialogs.Questions().size();
  w->ToolButtonSave->Click();
  EXPECT_EQ(dialogs.Questions().size(), asked + 1);  // asked again, reported again
}

TEST_F(OrvoWindow, AProjectWithoutLayersGivesEmptyListsAndAUsableWindow) {
  // This script does without Layers.ByName and links no handlers, as there is no layer D to look
  // up.
  TTerrovaFormForORVO* w = Open(OrvoImage("begin\r\n  GISEngine.UserInteger := 25;\r\nend.\r\n", false));
  EXPECT_EQ(w->Earth->Layers()->Count(), 0);
  EXPECT_TRUE(ListEntries(w).empty());
  EXPECT_EQ(w->ComboBox1->ItemIndex(), -1);
  w->ComboBox1->CloseUp();  // nothing chosen: nothing happens
  EXPECT_EQ(w->Earth->SelectedLayer(), nullptr);
  TGISEngine::UpdateIDE(w->Project()->GISEngine());
  // Without a chosen layer the update still puts in the root, so there is a node to select.
  EXPECT_EQ(TreeTexts(w), std::vector<AnsiString>{"Objects"});
  w->TreeView1->SetSelected(w->TreeView1->Items()->GetFirstNode());
  w->ToolButtonSave->Click();  // no handler linked: nothing to reach
  w->ToolButtonMove->Click();
  EXPECT_TRUE(w->MoveMode());
  GlobalEarthOnMouseDown(w->Earth, mbLeft, {}, 5, 5, nullptr);
  EXPECT_FALSE(w->Dragging());  // nothing selected
}

TEST_F(OrvoWindow, TheEnginesUpdateRefillsAndSwitchesTheMoveModeOff) {
  TTerrovaFormForORVO* w = Open(OrvoImage(Scenario(25, kNoteSave)));
  ChooseLayer(w, "D");
  w->ToolButtonMove->Click();
  ASSERT_TRUE(w->MoveMode());
  w->Project()->GISEngine()->UserInteger = 15;
  // Cleared first, so that the redraw checked below can only come from the update.
  w->Earth->ClearInvalidated();
  TGISEngine::UpdateIDE(w->Project()->GISEngine());
  // The value 15 hides the tools, so a move mode left on could not be switched off by the user.
  // Setting UserInteger alone is not enough; the engine's update makes the window read it.
  EXPECT_FALSE(w->MoveMode());
  EXPECT_FALSE(w->ActionSave->Visible());
  EXPECT_TRUE(w->Earth->Invalidated() || w->Earth->FullRedrawPending());
  // The chosen layer outlasts the refill: the root and D's three objects.
  EXPECT_EQ(TreeTexts(w).size(), 4u);
}

TEST_F(OrvoWindow, ClosingTheWindowRemovesItsHooks) {
  // The window is tried by itself, without a project carried in the program.
  terrova::player::SetProjectInExe(false);
  TTerrovaFormForORVO w(nullptr);                         // not the main window here: closing only hides it
  EXPECT_EQ(w.Earth->Projection()->Altitude(), 1307176);  // as stored: showing it sizes the view
  w.Show();
  pt::Pump();
  EXPECT_TRUE(w.OrvoHooksInstalled());
  EXPECT_EQ(w.Caption(), "ORVO");
  EXPECT_EQ(w.ClientWidth(), 674);
  EXPECT_EQ(w.ClientHeight(), 430);
  EXPECT_EQ(w.Earth->ScaleShower()->Units(), euNauticalMile);
  EXPECT_EQ(w.ComboBox1->Hint(), "Click to Select Layer");
  EXPECT_EQ(w.ActionSetMove->Hint(), "Click to set Move tool");
  w.ActionClose->Execute();
  pt::Pump();
  EXPECT_FALSE(w.Visible());
  EXPECT_FALSE(w.OrvoHooksInstalled());
  // Both hooks are global. Left set, they would go on calling into a window that is closed.
  EXPECT_FALSE(GlobalEarthOnRender);
  EXPECT_FALSE(GISEngineUpdateHandler);
}

TEST_F(OrvoWindow, APictureOfTheWindowWithAChosenObject) {
  TTerrovaFormForORVO* w = Open(OrvoImage(Scenario(25, kNoteSave)));
  ChooseLayer(w, "D");
  w->TreeView1->SetSelected(NodeOf(w, "D1"));
  w->Memo1->Lines()->Add("Inventory of the warehouse");
  w->Earth->Projection()->SetAltitude(w->Earth->Projection()->Altitude() / 3);  // near enough to see the objects
  pt::Pump();
  // Taken after the pump, so that the new altitude and selection are painted. The test checks only
  // that there is a picture and that it can be saved; what it shows is for a person to look at.
  QImage picture = terrova::GrabControl(w);
  ASSERT_FALSE(picture.isNull());
  EXPECT_TRUE(picture.save(QString::fromStdString(dir + "/orvo.png")));
}

// The ORVO program started as a user starts it: it runs its scenario and stays open.
TEST(OrvoProgram, ACopyWithAnOrvoProjectRunsItsScenarioAndStaysOpen) {
  pt::StartUp();
  std::string dir = pt::TestFolder();
  std::string marker = dir + "/orvo-ran.txt";
  // The scenario leaves a file behind because it runs in another process, whose state cannot be
  // read from here. The path stands between single quotes in the script, so it must not contain
  // one itself.
  AnsiString image =
      OrvoImage("var f: TextFile;\r\nbegin\r\n  GISEngine.UserInteger := 25;\r\n  AssignFile(f, '" + marker +
                "');\r\n  Rewrite(f);\r\n  Writeln(f, Project.AppType);\r\n  CloseFile(f);\r\nend.\r\n");
  // Unlike the filler in Open, this is a copy of a real program, since it is going to be started.
  std::string copy = pt::WriteProgramCopy(dir + "/orvo", image);
  // The run mode comes from the file itself, so the child needs no arguments.
  EXPECT_EQ(terrova::player::RunModeOf(copy), TargetOrvo);
  pt::TChild orvo(copy, {});
  ASSERT_TRUE(pt::AppearsSoon(marker, &orvo));
  // Checked after the marker has appeared, so it means that the program goes on running once its
  // scenario has done its work.
  EXPECT_TRUE(orvo.Running());
}

}  // namespace
