// The project explorer: the tree of a project by node kind, the
// notifications, delete and drag and drop by their tables, and the entry
// routines.
#include <gtest/gtest.h>

#include <QImage>
#include <QTreeView>
#include <map>
#include <set>

#include "Forms.h"
#include "ShellTest.h"

#include "DialogService.h"
#include "EarthOptionsWrapper.h"
#include "ExplorerFixture.h"
#include "ExplorerStorePages.h"
#include "FrameInspectorWithEvents.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "IDEEngine.h"
#include "ProgramSettings.h"
#include "ProjectExplorer.h"
#include "SBaseFilesLibrary.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "SGISProjectFile.h"
#include "STVclsLibraryStore.h"
#include "SuperMemINI.h"
#include "TerrovaClipboard.h"

namespace {

// The node at a path of child indexes from the root.
TVirtualNode* At(TProjectExplorer* e, std::initializer_list<Integer> path) {
  TVirtualTree* t = e->Tree;
  TVirtualNode* n = t->Child(nullptr, 0);
  for (Integer i : path) n = n ? t->Child(n, i) : nullptr;
  return n;
}

std::vector<AnsiString> ChildTexts(TProjectExplorer* e, TVirtualNode* n) {
  std::vector<AnsiString> out;
  for (Integer i = 0; i < e->Tree->ChildCount(n); ++i) out.push_back(e->Tree->Text(e->Tree->Child(n, i)));
  return out;
}

class ProjectExplorerTest : public ::testing::Test {
 protected:
  void SetUp() override { GetProgramSettings()->Clipboard->Clear(); }
  TProjectExplorer* E() { return fx->Explorer; }
  TEarthLayer* Layer(Integer i) { return fx->Earth->Layers()->Layer(i); }
  std::unique_ptr<st::TExplorerFixture> fx;
};

class DemoTree : public ProjectExplorerTest {
 protected:
  void SetUp() override {
    ProjectExplorerTest::SetUp();
    fx = std::make_unique<st::TExplorerFixture>(true);
  }
};

class SmallTree : public ProjectExplorerTest {
 protected:
  void SetUp() override {
    ProjectExplorerTest::SetUp();
    fx = std::make_unique<st::TExplorerFixture>(false);
  }
};

// Every kind the demo holds, with its text, its object and its children;
// only the rows reached are made.
TEST_F(DemoTree, EveryNodeKindWithItsTextAndChildren) {
  TEarth* earth = fx->Earth;
  TGISProject* p = fx->Project;
  TEarthLayer* countries = Layer(0);
  ASSERT_EQ(countries->Name(), "Countries");
  TEarthObjectStore* objects = countries->Objects();
  auto* first = dynamic_cast<TGeoDataObject*>(objects->GetObject(0));
  ASSERT_NE(first, nullptr);
  const AnsiString n = IntToStr(objects->Count());
  struct Row {
    std::vector<Integer> path;
    Integer kind;
    TObject* object;
    AnsiString text;
    std::vector<AnsiString> children;  // empty: not compared
  };
  const std::vector<Row> rows = {
      {{},
       nkProject,
       p->Project(),
       "Project",
       {"Project Engines", "Project Libraries", "Project Managers (0)", "Earth Options", "Earth Data"}},
      {{0}, nkEngines, nullptr, "Project Engines", {"GISEngine", "ScenarioEngine", "TimeEventsEngine"}},
      {{0, 0}, nkGISEngine, p->GISEngine(), "GISEngine", {}},
      {{0, 1}, nkScenarioEngine, (TObject*)p->ScenarioEngine(), "ScenarioEngine", {}},
      {{0, 2}, nkTimeEventsEngine, (TObject*)p->TimeEventsEngine(), "TimeEventsEngine", {}},
      {{1},
       nkLibraries,
       nullptr,
       "Project Libraries",
       {"Views Library (0)", "Layers Library (0)", "Files Library (0)"}},
      {{1, 0}, nkViewsLibrary, p->GISEngine()->ViewsLibrary(), "Views Library (0)", {}},
      {{1, 1}, nkLayersLibrary, p->GISEngine()->LayersLibrary(), "Layers Library (0)", {}},
      {{1, 2}, nkFilesLibrary, p->GISEngine()->FilesLibrary(), "Files Library (0)", {}},
      {{2}, nkManagers, nullptr, "Project Managers (0)", {}},
      {{3},
       nkEarthOptions,
       (TObject*)E()->EarthOptions,
       "Earth Options",
       {"Projection Options", "Scale Shower Options", "Grid Options", "Selected Object Options",
        "Transparent Options"}},
      {{3, 0}, nkProjection, earth->Projection(), "Projection Options", {}},
      {{3, 1}, nkScaleShower, earth->ScaleShower(), "Scale Shower Options", {}},
      {{3, 2}, nkGrid, earth->Grid(), "Grid Options", {}},
      {{3, 3}, nkSelectedOptions, earth->SelectedOjectOptions(), "Selected Object Options", {}},
      {{3, 4}, nkTransparent, earth->TransparentOptions(), "Transparent Options", {}},
      {{4}, nkEarthData, earth, "Earth Data", {"Layers (2)"}},
      {{4, 0}, nkLayerStore, earth->Layers(), "Layers (2)", {"Countries", "Cities"}},
      {{4, 0, 0},
       nkLayer,
       countries,
       "Countries",
       {"Layers (0)", "Layer Presenters (" + IntToStr(countries->Presenters()->Count()) + ")",
        "Objects Presenters (" + IntToStr(objects->Presenters()->Count()) + ")", "Objects (" + n + ")"}},
      {{4, 0, 0, 0}, nkLayerStore, countries->Layers(), "Layers (0)", {}},
      {{4, 0, 0, 1}, nkLayerPresenters, countries->Presenters(), "", {}},
      {{4, 0, 0, 2}, nkObjectsPresenters, objects->Presenters(), "", {}},
      {{4, 0, 0, 3}, nkObjectStore, objects, "Objects (" + n + ")", {}},
      {{4, 0, 0, 3, 0},
       nkGeoData,
       first,
       first->Title(),
       {"Layers (0)", "PointsGroups (" + IntToStr(first->PointsGroups()->Count()) + ")"}},
      {{4, 0, 0, 3, 0, 1}, nkGroups, first->PointsGroups(), "", {}},
      {{4, 0, 0, 3, 0, 1, 0},
       nkGroup,
       first->PointsGroups()->Group(0),
       "PointsGroup0 (" + IntToStr(first->PointsGroups()->Group(0)->Count()) + ")",
       {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text + " / kind " + IntToStr(r.kind));
    TVirtualNode* node = At(E(), {});
    for (Integer i : r.path) node = E()->Tree->Child(node, i);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Kind, r.kind);
    if (r.object) {
      EXPECT_EQ(node->Object, r.object);
    }
    if (!r.text.empty()) {
      EXPECT_EQ(E()->Tree->Text(node), r.text);
    }
    if (!r.children.empty()) {
      EXPECT_EQ(ChildTexts(E(), node), r.children);
    }
  }
  // A presenter of the demo's layers: its own name.
  TVirtualNode* presenters = At(E(), {4, 0, 0, 1});
  if (E()->Tree->ChildCount(presenters) > 0) {
    TVirtualNode* pres = E()->Tree->Child(presenters, 0);
    EXPECT_EQ(pres->Kind, nkPresenter);
    EXPECT_EQ(E()->Tree->Text(pres), countries->Presenters()->Presenters(0)->Name());
  }
  // Start expanded: the project, the Earth data and its non-empty layers node.
  EXPECT_TRUE(At(E(), {})->Expanded);
  EXPECT_TRUE(At(E(), {4})->Expanded);
  EXPECT_TRUE(At(E(), {4, 0})->Expanded);
  EXPECT_FALSE(At(E(), {4, 0, 0, 0})->Expanded);
  // Lazy: of the countries only those reached have records.
  EXPECT_LT(E()->Tree->NodesMade(), 60);
}

// The explorer on the demo, shown with the countries' objects open: a
// picture of the window (its path is printed) that is not blank.
TEST_F(DemoTree, PictureOfTheExplorer) {
  E()->Show();
  E()->FindNodeOfObject(Layer(0)->Objects(), true);
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  EXPECT_EQ(E()->CurrentPage(), 1);
  EXPECT_EQ(E()->FrameObjects->List->RootNodeCount(), Layer(0)->Objects()->Count());
  QImage picture = terrova::GrabControl(E());
  ASSERT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 700);
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 3)
    for (int x = 0; x < picture.width(); x += 3) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 20u);
  const std::string file = st::TestFolder() + "explorer.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(file)));
  std::printf("explorer picture: %s\n", file.c_str());

  // The Earth's options in the inspector.
  E()->SelectNode(At(E(), {3}));
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  EXPECT_EQ(E()->CurrentPage(), 0);
  EXPECT_NE(E()->FrameInspector->Inspector1->RowCount(), 0);
  QImage inspected = terrova::GrabControl(E());
  ASSERT_TRUE(inspected.save(QString::fromStdString(st::TestFolder() + "explorer-inspector.png")));
  E()->Hide();
}

// Library items and managers appear under their nodes by their names.
TEST_F(DemoTree, LibraryItemsAndManagersByName) {
  TGISEngine* gis = fx->Project->GISEngine();
  auto* item = static_cast<TxFile*>(gis->ViewsLibrary()->Files()->Add());
  item->SetName("FirstView");
  auto* timer = new TComponent(nullptr);
  timer->SetName("Manager1");
  gis->ManagerAdd(timer);
  E()->RebuildTree();
  TVirtualNode* view = At(E(), {1, 0, 0});
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Kind, nkViewItem);
  EXPECT_EQ(E()->Tree->Text(view), "FirstView");
  EXPECT_EQ(E()->Tree->Text(At(E(), {2})), "Project Managers (1)");
  TVirtualNode* manager = At(E(), {2, 0});
  EXPECT_EQ(manager->Kind, nkManager);
  EXPECT_EQ(manager->Object, gis->VclsLibraryStore()->Components(0));
  EXPECT_EQ(E()->Tree->Text(manager), gis->VclsLibraryStore()->Components(0)->Name());
}

// Each code re-reads its node only; a refreshed node keeps its identity and
// so do its untouched siblings.
TEST_F(SmallTree, NotificationsRefreshTheirNodes) {
  E()->Show();
  TGISEngine* gis = fx->Project->GISEngine();
  TVirtualNode* layers = At(E(), {4, 0});
  TVirtualNode* layerA = At(E(), {4, 0, 0});
  TVirtualNode* managers = At(E(), {2});
  TVirtualNode* views = At(E(), {1, 0});
  ASSERT_EQ(E()->Tree->Text(layers), "Layers (2)");
  ASSERT_EQ(E()->Tree->Text(managers), "Project Managers (0)");
  ASSERT_EQ(E()->Tree->Text(views), "Views Library (0)");

  fx->Earth->Layers()->AddNew()->SetName("C");
  auto* m = new TComponent(nullptr);
  m->SetName("M1");
  gis->ManagerAdd(m);
  static_cast<TxFile*>(gis->ViewsLibrary()->Files()->Add())->SetName("V1");
  // Stale until told.
  NotifyProjectExplorer(999);
  EXPECT_EQ(E()->Tree->Text(layers), "Layers (2)");

  NotifyProjectExplorer(105);
  EXPECT_EQ(At(E(), {4, 0}), layers);
  EXPECT_EQ(E()->Tree->Text(layers), "Layers (3)");
  EXPECT_EQ(At(E(), {4, 0, 0}), layerA);  // the same layer keeps its record
  EXPECT_EQ(E()->Tree->Text(At(E(), {4, 0, 2})), "C");
  EXPECT_EQ(E()->Tree->Text(managers), "Project Managers (0)");

  NotifyProjectExplorer(110);
  EXPECT_EQ(At(E(), {2}), managers);
  EXPECT_EQ(E()->Tree->Text(managers), "Project Managers (1)");
  EXPECT_EQ(E()->Tree->Text(views), "Views Library (0)");

  NotifyProjectExplorer(120);
  EXPECT_EQ(E()->Tree->Text(At(E(), {1, 0})), "Views Library (1)");
  EXPECT_EQ(At(E(), {4, 0}), layers);

  NotifyProjectExplorer(100);
  EXPECT_EQ(E()->Tree->Text(At(E(), {4, 0})), "Layers (3)");

  // Hidden, the explorer hears nothing.
  E()->Hide();
  fx->Earth->Layers()->AddNew();
  NotifyProjectExplorer(105);
  EXPECT_EQ(E()->Tree->Text(At(E(), {4, 0})), "Layers (3)");
}

// With the layers node selected, code 105 shows the new count on the layers page.
TEST_F(SmallTree, RefreshOfTheSelectedLayersNodeShowsItsPageAgain) {
  E()->Show();
  E()->FindNodeOfKind(nkLayerStore, true);
  EXPECT_EQ(E()->CurrentPage(), 2);
  EXPECT_EQ(E()->FrameLayers->List->RootNodeCount(), 2);
  fx->Earth->Layers()->AddNew();
  NotifyProjectExplorer(105);
  EXPECT_EQ(E()->FrameLayers->List->RootNodeCount(), 3);
  EXPECT_EQ(E()->SelectedNode(), At(E(), {4, 0}));
}

// The page each kind shows when selected.
TEST_F(SmallTree, SelectionShowsThePageOfTheKind) {
  const struct {
    std::vector<Integer> path;
    Integer page;
  } rows[] = {
      {{4}, 3},
      {{4, 0}, 2},
      {{4, 0, 0, 1}, 4},
      {{4, 0, 0, 2}, 4},
      {{4, 0, 0, 3}, 1},
      {{4, 0, 0, 3, 0}, 0},
      {{4, 0, 0, 3, 0, 1}, 5},
      {{4, 0, 0, 3, 0, 1, 0}, 6},
      {{3, 2}, 0},
      {{0}, 0},
  };
  for (const auto& r : rows) {
    TVirtualNode* n = At(E(), {});
    for (Integer i : r.path) n = E()->Tree->Child(n, i);
    E()->SelectNode(n);
    EXPECT_EQ(E()->CurrentPage(), r.page) << E()->Tree->Text(n);
  }
  TVirtualNode* obj = At(E(), {4, 0, 0, 3, 0});
  E()->SelectNode(obj);
  EXPECT_EQ(E()->InspectedObject(), obj->Object);
  // Only kind 500 selects on the Earth; a vector object (510) is inspected.
  EXPECT_EQ(fx->Earth->SelectedObject(), nullptr);
  E()->SelectNode(At(E(), {4, 0, 0, 3}));
  EXPECT_EQ(fx->Earth->SelectedObjectStore, Layer(0)->Objects());
  EXPECT_EQ(E()->FrameObjects->List->RootNodeCount(), 3);
  E()->SelectNode(At(E(), {0}));  // no object: the inspector shows nothing
  EXPECT_EQ(E()->InspectedObject(), nullptr);
}

// Delete by kind: the item leaves its store and the store's node is re-read.
TEST_F(SmallTree, DeleteByKind) {
  TGISEngine* gis = fx->Project->GISEngine();
  auto* m = new TComponent(nullptr);
  m->SetName("M1");
  gis->ManagerAdd(m);
  static_cast<TxFile*>(gis->FilesLibrary()->Files()->Add())->SetName("F1");
  E()->RebuildTree();
  TEarthLayer* a = Layer(0);
  const struct {
    std::vector<Integer> node;       // the node deleted
    std::vector<Integer> refreshed;  // the node whose text follows
    AnsiString after;
  } rows[] = {
      {{4, 0, 0, 3, 0, 1, 0}, {4, 0, 0, 3, 0, 1}, "PointsGroups (1)"},
      {{4, 0, 0, 3, 1}, {4, 0, 0, 3}, "Objects (2)"},
      {{4, 0, 0, 1, 0}, {4, 0, 0, 1}, "Layer Presenters (1)"},
      {{4, 0, 1}, {4, 0}, "Layers (1)"},
      {{2, 0}, {2}, "Project Managers (0)"},
      {{1, 2, 0}, {1, 2}, "Files Library (0)"},
  };
  for (const auto& r : rows) {
    TVirtualNode* n = At(E(), {});
    for (Integer i : r.node) n = E()->Tree->Child(n, i);
    ASSERT_NE(n, nullptr);
    SCOPED_TRACE(E()->Tree->Text(n));
    E()->SelectNode(n);
    ASSERT_TRUE(E()->ActionObjDelete->Enabled());
    E()->ActionObjDelete->Execute();
    TVirtualNode* s = At(E(), {});
    for (Integer i : r.refreshed) s = E()->Tree->Child(s, i);
    EXPECT_EQ(E()->Tree->Text(s), r.after);
  }
  EXPECT_EQ(a->Objects()->Count(), 2);
  EXPECT_EQ(a->Objects()->GetObject(1)->Title(), "A2");
  EXPECT_EQ(static_cast<TGeoDataObject*>(a->Objects()->GetObject(0))->PointsGroups()->Count(), 1);
  EXPECT_EQ(a->Presenters()->Count(), 1);
  EXPECT_EQ(fx->Earth->Layers()->Count(), 1);
  EXPECT_EQ(gis->VclsLibraryStore()->ComponentCount(), 0);
  EXPECT_EQ(gis->FilesLibrary()->Files()->Count(), 0);
  EXPECT_EQ(E()->InspectedObject(), nullptr);
  // Grouping nodes have nothing to delete.
  E()->SelectNode(At(E(), {0}));
  EXPECT_FALSE(E()->ActionObjDelete->Enabled());
}

// An item open in another IDE window is not deleted: the user is told and nothing changes.
TEST_F(SmallTree, DeletingAnItemBeingEditedIsRefused) {
  RegisterIDEForm("ProbeEditorForExplorer", TCommonIDEForm::StaticClass());
  TIDEFormClassRec* rec = IDEFormsRegistry()->FindName("ProbeEditorForExplorer");
  auto* editor = new TCommonIDEForm(Application);
  editor->SetCaption("Probe Editor");
  rec->Instance = editor;
  TEarthObject* obj = Layer(0)->Objects()->GetObject(1);
  editor->EditedObject = obj;
  editor->Show();
  TScriptedDialogs dialogs;
  E()->SelectNode(At(E(), {4, 0, 0, 3, 1}));
  E()->ActionObjDelete->Execute();
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_NE(dialogs.Questions()[0].Text.find("Probe Editor"), std::string::npos);
  EXPECT_EQ(Layer(0)->Objects()->Count(), 3);
  EXPECT_EQ(Layer(0)->Objects()->GetObject(1), obj);
  rec->Instance = nullptr;
  delete editor;
}

// Drops by the table of pairs; copies, never moves.
TEST_F(SmallTree, DragAndDropByPairs) {
  TEarthLayer* a = Layer(0);
  TEarthLayer* b = Layer(1);
  auto node = [&](std::initializer_list<Integer> p) { return At(E(), p); };
  // An object onto a layer: copied into that layer's objects.
  ASSERT_TRUE(E()->DropNode(node({4, 0, 0, 3, 0}), node({4, 0, 1})));
  EXPECT_EQ(b->Objects()->Count(), 2);
  EXPECT_EQ(b->Objects()->GetObject(1)->Title(), "A0");
  EXPECT_EQ(a->Objects()->Count(), 3);
  EXPECT_EQ(E()->Tree->Text(node({4, 0, 1, 3})), "Objects (2)");
  // An object onto an object store.
  ASSERT_TRUE(E()->DropNode(node({4, 0, 1, 3, 0}), node({4, 0, 0, 3})));
  EXPECT_EQ(a->Objects()->Count(), 4);
  EXPECT_EQ(E()->Tree->Text(node({4, 0, 0, 3})), "Objects (4)");
  // A presenter onto the other layer's presenters.
  ASSERT_TRUE(E()->DropNode(node({4, 0, 0, 1, 0}), node({4, 0, 1, 1})));
  EXPECT_EQ(b->Presenters()->Count(), 1);
  EXPECT_EQ(E()->Tree->Text(node({4, 0, 1, 1})), "Layer Presenters (1)");
  // A layer onto an object: into the object's sub-layers.
  ASSERT_TRUE(E()->DropNode(node({4, 0, 1}), node({4, 0, 0, 3, 2})));
  EXPECT_EQ(a->Objects()->GetObject(2)->Layers()->Count(), 1);
  EXPECT_EQ(E()->Tree->Text(node({4, 0, 0, 3, 2, 0})), "Layers (1)");
  // A layer onto a layer store, and a layer onto a layer.
  ASSERT_TRUE(E()->DropNode(node({4, 0, 1}), node({4, 0, 0, 0})));
  EXPECT_EQ(a->Layers()->Count(), 1);
  EXPECT_EQ(a->Layers()->Layer(0)->Name(), "B");
  // A point group onto a groups store and onto a group.
  auto* a0 = static_cast<TGeoDataObject*>(a->Objects()->GetObject(0));
  auto* a1 = static_cast<TGeoDataObject*>(a->Objects()->GetObject(1));
  ASSERT_TRUE(E()->DropNode(node({4, 0, 0, 3, 0, 1, 1}), node({4, 0, 0, 3, 1, 1})));
  EXPECT_EQ(a1->PointsGroups()->Count(), 2);
  EXPECT_EQ(a1->PointsGroups()->Group(1)->Count(), a0->PointsGroups()->Group(1)->Count());
  ASSERT_TRUE(E()->DropNode(node({4, 0, 0, 3, 0, 1, 1}), node({4, 0, 0, 3, 0, 1, 0})));
  EXPECT_EQ(a0->PointsGroups()->Group(0)->Count(), 3);
  EXPECT_EQ(E()->Tree->Text(node({4, 0, 0, 3, 0, 1, 0})), "PointsGroup0 (3)");
}

// Refused drops say why and change nothing.
TEST_F(SmallTree, RefusedDropsLoseNothing) {
  TScriptedDialogs dialogs;
  TEarthLayer* a = Layer(0);
  auto node = [&](std::initializer_list<Integer> p) { return At(E(), p); };
  const struct {
    std::vector<Integer> from, to;
  } rows[] = {
      {{4, 0, 0}, {4, 0, 0}},           // onto itself
      {{4, 0, 0}, {4, 0, 0, 0}},        // onto its own "Layers" child
      {{4, 0}, {4, 0, 0, 0}},           // a store onto a store inside it
      {{4, 0, 0, 3, 0}, {4, 0, 0, 1}},  // an object onto presenters: no such pair
      {{4, 0, 0, 1, 0}, {4, 0, 0, 3}},  // a presenter onto objects
  };
  for (const auto& r : rows) {
    TVirtualNode* from = At(E(), {});
    for (Integer i : r.from) from = E()->Tree->Child(from, i);
    TVirtualNode* to = At(E(), {});
    for (Integer i : r.to) to = E()->Tree->Child(to, i);
    EXPECT_FALSE(E()->DropNode(from, to)) << E()->Tree->Text(from) << " -> " << E()->Tree->Text(to);
  }
  EXPECT_EQ(dialogs.Questions().size(), std::size(rows));
  EXPECT_EQ(fx->Earth->Layers()->Count(), 2);
  EXPECT_EQ(a->Layers()->Count(), 0);
  EXPECT_EQ(a->Objects()->Count(), 3);
  EXPECT_EQ(a->Presenters()->Count(), 2);
  EXPECT_FALSE(E()->CanDrop(node({4, 0, 0}), node({4, 0, 0})));
  EXPECT_TRUE(E()->CanDrop(node({4, 0, 0, 3, 0}), node({4, 0, 1})));
}

// The working layer's picture differs and follows the working layer.
TEST_F(SmallTree, WorkingLayerPicture) {
  TVirtualNode* a = At(E(), {4, 0, 0});
  TVirtualNode* b = At(E(), {4, 0, 1});
  E()->SelectNode(a);
  E()->ActionLayerSetAsWorking->Execute();
  EXPECT_EQ(fx->Earth->SelectedLayer(), Layer(0));
  EXPECT_EQ(E()->Tree->ImageIndex(a), 23);
  EXPECT_EQ(E()->Tree->ImageIndex(b), 4);
  E()->SelectNode(b);
  E()->ActionLayerSetAsWorking->Execute();
  EXPECT_EQ(E()->Tree->ImageIndex(a), 4);
  EXPECT_EQ(E()->Tree->ImageIndex(b), 23);
  EXPECT_EQ(E()->NodeImage(At(E(), {4, 0, 0, 1, 0})), 11);  // a poly presenter
  EXPECT_EQ(E()->NodeImage(At(E(), {4})), 1);
}

// Clearing one library re-reads that node only; paste with an empty clipboard does nothing.
TEST_F(SmallTree, LibraryClearAndEmptyPaste) {
  TGISEngine* gis = fx->Project->GISEngine();
  static_cast<TxFile*>(gis->ViewsLibrary()->Files()->Add())->SetName("V1");
  static_cast<TxFile*>(gis->LayersLibrary()->Files()->Add())->SetName("L1");
  E()->RebuildTree();
  TVirtualNode* views = At(E(), {1, 0});
  TVirtualNode* layers = At(E(), {1, 1});
  TVirtualNode* layerItem = At(E(), {1, 1, 0});
  E()->SelectNode(views);
  ASSERT_TRUE(E()->ActionObjClear->Enabled());
  E()->ActionObjClear->Execute();
  EXPECT_EQ(gis->ViewsLibrary()->Files()->Count(), 0);
  EXPECT_EQ(E()->Tree->Text(views), "Views Library (0)");
  EXPECT_EQ(At(E(), {1, 1}), layers);
  EXPECT_EQ(At(E(), {1, 1, 0}), layerItem);
  EXPECT_EQ(E()->Tree->Text(layers), "Layers Library (1)");

  E()->SelectNode(At(E(), {2}));
  ASSERT_TRUE(E()->ActionObjPaste->Enabled());
  E()->ActionObjPaste->Execute();
  EXPECT_EQ(gis->VclsLibraryStore()->ComponentCount(), 0);
  EXPECT_EQ(E()->Tree->Text(At(E(), {2})), "Project Managers (0)");
}

// The entry routines: nothing while the explorer is closed; opened, it shows the object.
TEST_F(SmallTree, ExploreObjectOpensOnlyWhenAsked) {
  TEarthObject* obj = Layer(1)->Objects()->GetObject(0);
  ExploreObject(obj, false);
  EXPECT_FALSE(E()->Visible());
  EXPECT_EQ(E()->SelectedNode(), nullptr);
  // The registry makes the window the explorer of the run.
  ExploreObject(obj, true);
  TProjectExplorer* opened = ProjectExplorer();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->Visible());
  ASSERT_NE(opened->SelectedNode(), nullptr);
  EXPECT_EQ(opened->SelectedNode()->Object, obj);
  EXPECT_EQ(opened->Tree->Text(opened->SelectedNode()), "B0");
  // An object no node holds selects "Earth Data".
  TPointStore stray;
  opened->ExploreItem(&stray);
  EXPECT_EQ(opened->SelectedNode()->Kind, nkEarthData);
  EXPECT_EQ(ExploreEarthOption(nkGrid, true, false)->Object, fx->Earth->Grid());
  EXPECT_EQ(ExploreEarthOption(-1, true, false), nullptr);
  if (opened != E()) {
    if (TIDEFormClassRec* rec = IDEFormsRegistry()->FindName("ProjectExplorer")) rec->Instance = nullptr;
    delete opened;
  }
}

TEST_F(SmallTree, RefreshCommandKeepsTheSelectedObject) {
  TEarthObject* obj = Layer(0)->Objects()->GetObject(2);
  E()->FindNodeOfObject(obj, true);
  E()->ActionRefreshExplorer->Execute();
  ASSERT_NE(E()->SelectedNode(), nullptr);
  EXPECT_EQ(E()->SelectedNode()->Object, obj);
  E()->Tree->ClearSelection();
  E()->Tree->SetFocusedNode(nullptr);
  E()->ActionRefreshExplorer->Execute();
  EXPECT_EQ(E()->SelectedNode()->Kind, nkEarthData);
}

// An item freed behind the explorer's back: its row is found stale without
// being touched, shows nothing, and the commands and drops pass it over.
TEST_F(SmallTree, RowsOfFreedItemsAreNotTouched) {
  TEarthObjectStore* store = Layer(0)->Objects();
  TVirtualNode* storeNode = At(E(), {4, 0, 0, 3});
  TVirtualNode* gone = At(E(), {4, 0, 0, 3, 2});
  TVirtualNode* kept = At(E(), {4, 0, 0, 3, 0});
  E()->SelectNode(gone);
  TEarthObject* obj = store->GetObject(2);
  store->Delete(obj);
  delete obj;
  EXPECT_FALSE(E()->Tree->NodeCurrent(gone));
  EXPECT_TRUE(E()->Tree->NodeCurrent(kept));
  EXPECT_EQ(E()->Tree->Text(gone), "");
  E()->UpdateActions();
  EXPECT_FALSE(E()->ActionObjDelete->Enabled());
  EXPECT_EQ(E()->FrameInspector->Inspected(), nullptr);  // the inspector let go of it untouched
  E()->ActionObjDelete->Execute();
  EXPECT_EQ(store->Count(), 2);
  {
    TScriptedDialogs dialogs;
    EXPECT_FALSE(E()->DropNode(gone, At(E(), {4, 0, 1})));
    EXPECT_EQ(dialogs.Questions().size(), 1u);
  }
  EXPECT_EQ(Layer(1)->Objects()->Count(), 1);
  // The store's node is still found and re-read.
  EXPECT_EQ(E()->FindNodeOfObject(store, false), storeNode);
  E()->RefreshObject(store);
  EXPECT_EQ(E()->Tree->Text(storeNode), "Objects (2)");
  EXPECT_EQ(At(E(), {4, 0, 0, 3, 0}), kept);
}

// No page keeps a store that a delete, a drop or another page frees.
TEST_F(SmallTree, PagesLetGoOfStoresThatGo) {
  E()->SelectNode(At(E(), {4, 0, 1, 3}));
  ASSERT_EQ(E()->FrameObjects->ObjectStore(), Layer(1)->Objects());
  E()->SelectNode(At(E(), {4, 0, 1}));
  E()->ActionObjDelete->Execute();
  EXPECT_EQ(E()->FrameObjects->ObjectStore(), nullptr);
  EXPECT_EQ(fx->Earth->Layers()->Count(), 1);

  E()->SelectNode(At(E(), {4, 0, 0, 3, 0, 1}));
  ASSERT_NE(E()->FrameGroups->GroupsStore(), nullptr);
  E()->SelectNode(At(E(), {4, 0}));
  ASSERT_EQ(E()->CurrentPage(), 2);
  ASSERT_TRUE(E()->FrameLayers->Run("Clear all"));
  EXPECT_EQ(E()->FrameGroups->GroupsStore(), nullptr);
  EXPECT_EQ(E()->FrameLayers->LayerStore(), fx->Earth->Layers());
  EXPECT_EQ(E()->Tree->Text(At(E(), {4, 0})), "Layers (0)");
}

TEST_F(SmallTree, LayoutIsKeptInTheSettings) {
  TIDEFormClassRec* rec = IDEFormsRegistry()->FindName("ProjectExplorer");
  ASSERT_NE(rec, nullptr);
  TSuperMemINI ini;
  E()->SetLeftRightStyle(false);
  E()->PanelTree->SetHeight(222);
  E()->SaveLayout(&ini, rec);
  EXPECT_FALSE(ini.ReadBool("ProjectExplorer", "LeftRightStyle", true));
  EXPECT_EQ(ini.ReadInteger("ProjectExplorer", "SplitterPos", 0), 222);
  E()->SetLeftRightStyle(true);
  E()->LoadLayout(&ini, rec);
  EXPECT_FALSE(E()->LeftRightStyle());
  EXPECT_EQ(E()->PanelTree->Height(), 222);
  // A position that is not positive is not read back.
  ini.WriteInteger("ProjectExplorer", "SplitterPos", 0);
  E()->LoadLayout(&ini, rec);
  EXPECT_EQ(E()->PanelTree->Height(), 165);
}

// The "Earth Options" node holds the window's wrapper of the project's Earth:
// selected, the inspector shows its settings, and an edit there reaches the Earth.
TEST_F(SmallTree, EarthOptionsNodeShowsTheEarthsSettingsInTheInspector) {
  TVirtualNode* n = At(E(), {3});
  ASSERT_NE(n->Object, nullptr);
  auto* wrapper = dynamic_cast<TEatrhWapper*>(n->Object);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->Earth(), fx->Earth);
  E()->SelectNode(n);
  EXPECT_EQ(E()->CurrentPage(), 0);
  EXPECT_EQ(E()->FrameInspector->Inspected(), wrapper);
  TELPropertyInspector* props = E()->FrameInspector->Inspector1;
  TELInspectorItem* color = props->FindItem("BackroundColor");
  ASSERT_NE(color, nullptr);
  EXPECT_TRUE(props->SetItemValue(color, "clNavy"));
  EXPECT_EQ(fx->Earth->Color(), clNavy);
  // Another node empties the inspector; the wrapper stays the node's.
  E()->SelectNode(At(E(), {0}));
  EXPECT_EQ(E()->FrameInspector->Inspected(), nullptr);
  EXPECT_EQ(At(E(), {3})->Object, wrapper);
}

// A drag starts after more than 4 pixels with the left button alone and
// drops on the row under the mouse.
TEST_F(SmallTree, DragGestureOnTheTree) {
  E()->Show();
  TVirtualNode* object = At(E(), {4, 0, 0, 3, 0});
  TVirtualNode* target = At(E(), {4, 0, 1});
  E()->SelectNode(object);
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  QTreeView* view = E()->Tree->View();
  ASSERT_NE(view, nullptr);
  auto centre = [&](TVirtualNode* n) {
    E()->Tree->ScrollIntoView(n);
    Application->ProcessMessages();
    for (int y = 0; y < view->viewport()->height(); ++y)
      if (E()->Tree->NodeAt(20, y) == n) return y;
    return -1;
  };
  const int from = centre(object);
  ASSERT_GE(from, 0);
  const int to = centre(target);
  ASSERT_GE(to, 0);
  // Four pixels are not a drag.
  E()->TreeMouseDown(nullptr, mbLeft, {ssLeft}, 20, from);
  E()->TreeMouseMove(nullptr, {ssLeft}, 24, from);
  E()->TreeMouseUp(nullptr, mbLeft, {}, 20, to);
  EXPECT_EQ(Layer(1)->Objects()->Count(), 1);
  // Five are.
  E()->TreeMouseDown(nullptr, mbLeft, {ssLeft}, 20, from);
  E()->TreeMouseMove(nullptr, {ssLeft}, 25, from);
  E()->TreeMouseUp(nullptr, mbLeft, {}, 20, to);
  EXPECT_EQ(Layer(1)->Objects()->Count(), 2);
  E()->Hide();
}

TEST_F(SmallTree, LayoutStyles) {
  E()->SetLeftRightStyle(false);
  EXPECT_EQ(E()->PanelTree->Align(), alTop);
  EXPECT_EQ(E()->PanelTree->Height(), 165);
  EXPECT_FALSE(E()->ItemLeftToRight->Checked());
  E()->SetLeftRightStyle(true);
  EXPECT_EQ(E()->PanelTree->Align(), alLeft);
  EXPECT_EQ(E()->PanelTree->Width(), 305);
  EXPECT_TRUE(E()->ItemLeftToRight->Checked());
}

}  // namespace
