// The explorer's store pages: edits that reach the kernel's stores, the
// filter, the command states, the point commands and the data report.
#include <gtest/gtest.h>

#include "ExplorerFixture.h"
#include "ExplorerStorePages.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_Presenters.h"
#include "IDEEngine.h"
#include "ProgramSettings.h"
#include "ProjectExplorer.h"
#include "SysUtils.h"
#include "TerrovaClipboard.h"

namespace {

// Gives each test a fresh small project, so edits made by one test never show in another. The
// tests drive a page through its list and its named commands, then compare both the list and the
// kernel's store behind it.
class StorePages : public ::testing::Test {
 protected:
  void SetUp() override {
    fx = std::make_unique<st::TExplorerFixture>(false);
    // The clipboard hangs on the program settings and not on the fixture, so a copy left by an
    // earlier test would still be there and could enable a Paste command.
    GetProgramSettings()->Clipboard->Clear();
  }
  TEarthLayer* Layer(Integer i) { return fx->Earth->Layers()->Layer(i); }
  // Selects exactly these rows.
  static void Select(TFrameForStoreList* f, std::initializer_list<Integer> rows) {
    f->List->ClearSelection();
    bool first = true;
    for (Integer r : rows) {
      // The second argument is false for the first row and true for the following ones, so the
      // first starts a new selection and the others are added to it.
      f->List->SetFocusedNode(f->List->Child(nullptr, r), !first);
      first = false;
    }
  }
  static std::vector<AnsiString> Column(TFrameForStoreList* f, Integer c) {
    std::vector<AnsiString> out;
    // Reads the texts through the list and not from the store, so a comparison also proves that
    // the page refreshed itself after a command.
    for (Integer i = 0; i < f->List->RootNodeCount(); ++i) out.push_back(f->List->Text(f->List->Child(nullptr, i), c));
    return out;
  }
  TEarthLayer* Titled(std::initializer_list<const char*> titles) {
    TEarthLayer* l = fx->Earth->Layers()->AddNew();
    // Zero groups: these objects carry only a title, which is enough for tests of order, filter
    // and selection.
    for (const char* t : titles) st::TExplorerFixture::AddObject(l, t, 0);
    return l;
  }
  std::unique_ptr<st::TExplorerFixture> fx;
  TFrameForObjectsStore* Objects() { return fx->Explorer->FrameObjects; }
};

TEST_F(StorePages, ColumnsOfEachPage) {
  const struct {
    TFrameForStoreList* frame;
    std::vector<AnsiString> columns;
  } rows[] = {
      {fx->Explorer->FrameObjects, {"Index", "Title", "Presenter ID", "Class Type"}},
      {fx->Explorer->FrameLayers, {"Index", "Layer Name", "Objects Num", "Filename"}},
      {fx->Explorer->FramePresenters, {"Index", "Presenter Name", "PresenterID", "Presenter Class"}},
      {fx->Explorer->FrameGroups, {"Index", "Points Count"}},
      {fx->Explorer->FramePoints, {"Index", "Longitude", "Latitude", "Height"}},
  };
  for (const auto& r : rows) {
    std::vector<AnsiString> got;
    // Column positions matter beyond this test: the others address cells by index, for instance 1
    // for the title or name and 3 for the class or the height.
    for (Integer i = 0; i < r.frame->List->ColumnCount(); ++i) got.push_back(r.frame->List->ColumnText(i));
    EXPECT_EQ(got, r.columns);
  }
  // With no store every command does nothing and the list is empty.
  Objects()->Show(nullptr, fx->Earth);
  EXPECT_EQ(Objects()->List->RootNodeCount(), 0);
  Objects()->ClearAll();
  Objects()->DeleteSelected();
  EXPECT_FALSE(Objects()->FindAction("Delete Selected Objects")->Enabled());
}

// Rename, enable, reorder and delete on each of the three named lists reach the kernel.
TEST_F(StorePages, EditsReachTheStores) {
  TEarthLayer* a = Layer(0);
  struct Listener {
    std::vector<TObject*> fired;
    void Changed(TObject* s) { fired.push_back(s); }
  } listener;
  std::vector<TObject*>& fired = listener.fired;
  TFrameForObjectsStore* objects = Objects();
  // The listener is a local of this test and the frame keeps a method bound to it, so the frame
  // must not report changes after the test body ends.
  objects->OnListChanged = MakeMethod<&Listener::Changed>(&listener);
  objects->Show(a->Objects(), fx->Earth);
  ASSERT_EQ(Column(objects, 1), (std::vector<AnsiString>{"A0", "A1", "A2"}));
  EXPECT_EQ(Column(objects, 3)[0], "TGeoDataObject");
  ASSERT_TRUE(objects->List->EditText(objects->List->Child(nullptr, 1), 1, "Renamed"));
  EXPECT_EQ(a->Objects()->GetObject(1)->Title(), "Renamed");
  // The check mark is the opposite of Hidden: unchecking row 0 sets Hidden on its object.
  objects->List->SetChecked(objects->List->Child(nullptr, 0), false);
  EXPECT_TRUE(a->Objects()->GetObject(0)->Hidden());
  Select(objects, {2});
  // The order A0, Renamed, A2 becomes A0, A2, Renamed, and the selection follows the moved object
  // from row 2 to row 1.
  EXPECT_TRUE(objects->Run("Move Up"));
  EXPECT_EQ(a->Objects()->GetObject(1)->Title(), "A2");
  EXPECT_EQ(objects->SelectedIndexes(), std::vector<Integer>{1});
  Select(objects, {0});
  EXPECT_TRUE(objects->Run("Delete Selected Objects"));
  EXPECT_EQ(a->Objects()->Count(), 2);
  EXPECT_EQ(Column(objects, 1), (std::vector<AnsiString>{"A2", "Renamed"}));
  EXPECT_FALSE(fired.empty());
  // The argument of the notification is the store that changed, not the frame.
  EXPECT_EQ(fired.back(), a->Objects());

  TFrameForLayersStore* layers = fx->Explorer->FrameLayers;
  layers->Show(fx->Earth->Layers(), fx->Engine);
  // Layer A began with three objects and lost one above, so its count is 2 here; layer B still has
  // its single object.
  EXPECT_EQ(Column(layers, 2), (std::vector<AnsiString>{"2", "1"}));
  layers->List->EditText(layers->List->Child(nullptr, 0), 1, "First");
  EXPECT_EQ(Layer(0)->Name(), "First");
  layers->List->SetChecked(layers->List->Child(nullptr, 1), false);
  EXPECT_FALSE(Layer(1)->Visible());
  Select(layers, {0});
  EXPECT_TRUE(layers->Run("Move Down"));
  EXPECT_EQ(Layer(1)->Name(), "First");
  // The selection went down with the moved layer, so the first selected layer is now the one at
  // index 1, "First".
  EXPECT_TRUE(layers->Run("Set First Selected Layer As Working Layer"));
  EXPECT_EQ(fx->Earth->SelectedLayer(), Layer(1));
  EXPECT_TRUE(layers->Run("Add New Layer"));
  EXPECT_EQ(fx->Earth->Layers()->Count(), 3);
  // The new layer is appended at index 2 and becomes the only selected row, so the deletion below
  // has to select its own row first.
  EXPECT_EQ(layers->SelectedIndexes(), std::vector<Integer>{2});
  // Row 0 is layer B after the move. Removing it brings "First" back to index 0, and the presenter
  // checks below rely on that because only this layer has P1 and P2.
  Select(layers, {0});
  EXPECT_TRUE(layers->Run("Delete Selected Layers"));
  EXPECT_EQ(fx->Earth->Layers()->Count(), 2);
  EXPECT_EQ(Layer(0)->Name(), "First");

  TFrameForPresentersStore* presenters = fx->Explorer->FramePresenters;
  // Taken after the layer edits on purpose: index 0 must already be the layer that owns the two
  // presenters.
  TEarthPresenterStore* ps = Layer(0)->Presenters();
  presenters->Show(ps, fx->Earth);
  EXPECT_EQ(Column(presenters, 1), (std::vector<AnsiString>{"P1", "P2"}));
  EXPECT_EQ(Column(presenters, 3)[0], "TPolyPresenter");
  presenters->List->EditText(presenters->List->Child(nullptr, 0), 1, "Roads");
  EXPECT_EQ(ps->Presenters(0)->Name(), "Roads");
  presenters->List->SetChecked(presenters->List->Child(nullptr, 1), false);
  EXPECT_TRUE(ps->Presenters(1)->Hidden());
  // A presenter id that is no number: the conversion error, the id kept.
  EXPECT_THROW(presenters->List->EditText(presenters->List->Child(nullptr, 0), 2, "x1"), EConvertError);
  EXPECT_EQ(ps->Presenters(0)->PresenterID(), 1);
  // Roads, P2 becomes P2, Roads. The selection is kept by the move, so the delete command further
  // down has a row to work on without another Select.
  Select(presenters, {1});
  EXPECT_TRUE(presenters->Run("Move Up"));
  EXPECT_EQ(ps->Presenters(0)->Name(), "P2");
  EXPECT_FALSE(presenters->FindAction("Set Selected Presenter to All Layer Objects")->Enabled());
  EXPECT_TRUE(presenters->Run("Delete Selected Presenters"));
  EXPECT_EQ(ps->Count(), 1);
}

// The filter greys rows whose name does not begin with it; greyed rows stay selectable.
TEST_F(StorePages, FilterGreysWithoutHiding) {
  TEarthLayer* l = Titled({"Road", "roof", "Bridge"});
  TFrameForObjectsStore* f = Objects();
  f->Show(l->Objects(), fx->Earth);
  // The comparison ignores case: "ro" matches both "Road" and "roof", while "Bridge" does not
  // begin with it and is greyed.
  f->EditFilter->SetText("ro");
  auto disabled = [&] {
    std::vector<bool> out;
    for (Integer i = 0; i < f->List->RootNodeCount(); ++i) out.push_back(f->List->Child(nullptr, i)->Disabled);
    return out;
  };
  EXPECT_EQ(disabled(), (std::vector<bool>{false, false, true}));
  Select(f, {2});
  EXPECT_EQ(f->SelectedIndexes(), std::vector<Integer>{2});
  f->EditFilter->SetText("");
  EXPECT_EQ(disabled(), (std::vector<bool>{false, false, false}));
  // Showing a store clears the filter.
  f->EditFilter->SetText("zz");
  f->Show(l->Objects(), fx->Earth);
  EXPECT_EQ(f->EditFilter->Text(), "");
}

TEST_F(StorePages, DeleteAndMoveOfSeveralRows) {
  TEarthLayer* l = Titled({"o0", "o1", "o2", "o3", "o4"});
  TFrameForObjectsStore* f = Objects();
  f->Show(l->Objects(), fx->Earth);
  // Two rows that are not neighbours show that indexes stay right while rows disappear: o1 and o3
  // must go. Removing index 1 and then index 3 of the shortened list would take o4 in place of o3.
  Select(f, {1, 3});
  ASSERT_TRUE(f->Run("Delete Selected Objects"));
  EXPECT_EQ(Column(f, 1), (std::vector<AnsiString>{"o0", "o2", "o4"}));

  TEarthLayer* m = Titled({"m0", "m1", "m2", "m3"});
  f->Show(m->Objects(), fx->Earth);
  // Neighbouring rows move as a block: m3 passes above both, and m1 and m2 keep their order.
  // Moving m1 first would only swap it with m2.
  Select(f, {1, 2});
  ASSERT_TRUE(f->Run("Move Down"));
  EXPECT_EQ(Column(f, 1), (std::vector<AnsiString>{"m0", "m3", "m1", "m2"}));
  // Of the two rows moved only one is selected afterwards, index 2, where m1 now stands.
  EXPECT_EQ(f->SelectedIndexes(), std::vector<Integer>{2});
  // The last row selected with others: it stays last, the others go below their next.
  Select(f, {0, 3});
  ASSERT_TRUE(f->Run("Move Down"));
  EXPECT_EQ(Column(f, 1), (std::vector<AnsiString>{"m3", "m0", "m1", "m2"}));
  // A row at the edge has nowhere to go, so the first row disables Move Up and the last one Move
  // Down.
  Select(f, {0});
  EXPECT_FALSE(f->FindAction("Move Up")->Enabled());
  Select(f, {3});
  EXPECT_FALSE(f->FindAction("Move Down")->Enabled());
}

TEST_F(StorePages, ClearAllEmptiesAndDisables) {
  TFrameForLayersStore* f = fx->Explorer->FrameLayers;
  f->Show(fx->Earth->Layers(), fx->Engine);
  // A row is selected first so that the commands are enabled; the checks after the clearing then
  // prove a change of state and not just the initial one.
  Select(f, {0});
  EXPECT_TRUE(f->FindAction("Delete Selected Layers")->Enabled());
  ASSERT_TRUE(f->Run("Clear all"));
  EXPECT_EQ(f->List->RootNodeCount(), 0);
  EXPECT_EQ(fx->Earth->Layers()->Count(), 0);
  EXPECT_FALSE(f->FindAction("Delete Selected Layers")->Enabled());
  EXPECT_FALSE(f->FindAction("Copy Selected Layers to Clipboard")->Enabled());
}

TEST_F(StorePages, GroupsAddInsertDeleteAndCopy) {
  // The cast relies on BuildSmall having put a vector object with two point groups at this place.
  auto* a0 = static_cast<TGeoDataObject*>(Layer(0)->Objects()->GetObject(0));
  TGroupsStore* g = a0->PointsGroups();
  TFrameForGroupsStore* f = fx->Explorer->FrameGroups;
  f->Show(g, fx->Earth);
  EXPECT_EQ(Column(f, 1), (std::vector<AnsiString>{"2", "3"}));
  // The new group takes the index of the selected row and pushes that row down: counts 2, 3 become
  // 2, 0, 3, with the empty group selected.
  Select(f, {1});
  ASSERT_TRUE(f->Run("Insert New Group"));
  EXPECT_EQ(Column(f, 1), (std::vector<AnsiString>{"2", "0", "3"}));
  EXPECT_EQ(f->SelectedIndexes(), std::vector<Integer>{1});
  ASSERT_TRUE(f->Run("Add New Group"));
  EXPECT_EQ(g->Count(), 4);
  // Rows 0 and 2 hold 2 and 3 points. The paste appends copies at the end, behind the empty group
  // just added, which gives 2, 0, 3, 0, 2, 3.
  Select(f, {0, 2});
  ASSERT_TRUE(f->Run("Copy Selected PointsGroups to Clipboard"));
  EXPECT_TRUE(f->FindAction("Paste PointsGroups from Clipboard")->Enabled());
  ASSERT_TRUE(f->Run("Paste PointsGroups from Clipboard"));
  EXPECT_EQ(Column(f, 1), (std::vector<AnsiString>{"2", "0", "3", "0", "2", "3"}));
  // Rows 1 and 3 are the two empty groups, so just the originals and their pasted copies are left.
  Select(f, {1, 3});
  ASSERT_TRUE(f->Run("Delete Selected Groups"));
  EXPECT_EQ(Column(f, 1), (std::vector<AnsiString>{"2", "3", "2", "3"}));
}

// The point commands: midpoints that wrap around, heights only where the store keeps them.
TEST_F(StorePages, PointInsertsAndHeights) {
  TFrameForPointStore* f = fx->Explorer->FramePoints;
  TPointStore p;
  p.Add(PointLL(0, 0));
  p.Add(PointLL(10 * GU_DEGREE, 0));
  p.Add(PointLL(10 * GU_DEGREE, 10 * GU_DEGREE));
  TPointStore expected;
  expected.Assign(&p);
  f->Show(&p, nullptr, UF_DD);
  // Computes the expected midpoint with the Earth's own function, so the test compares the page's
  // choice of the two end points and not the formula.
  auto mid = [&](const TPointLL& a, const TPointLL& b) {
    TPointLL m;
    EXPECT_TRUE(fx->Earth->FindCenterPointLL(a, b, m));
    return m;
  };
  // Copied before the first insert, because the insert shifts the indexes and AsLL(0) would then
  // give the new point.
  const TPointLL first = p.AsLL(0), last = p.AsLL(2);
  // Nothing comes before row 0, so the new point lies halfway between the last point and the
  // first. It takes index 0, and the selection stays on the old first point, now at row 1.
  Select(f, {0});
  ASSERT_TRUE(f->Run("Insert New Point Before"));
  ASSERT_EQ(p.Count(), 4);
  EXPECT_EQ(p.AsLL(0).iLongX, mid(last, first).iLongX);
  EXPECT_EQ(p.AsLL(0).iLatY, mid(last, first).iLatY);
  EXPECT_EQ(f->SelectedIndexes(), std::vector<Integer>{1});
  // The same wrap at the other end: the partner of the last point is index 0, which by now is the
  // midpoint inserted above.
  Select(f, {3});
  ASSERT_TRUE(f->Run("Insert New Point After"));
  ASSERT_EQ(p.Count(), 5);
  EXPECT_EQ(p.AsLL(4).iLongX, mid(p.AsLL(3), p.AsLL(0)).iLongX);
  EXPECT_EQ(f->SelectedIndexes(), std::vector<Integer>{3});
  // No heights: the column and edit are hidden and a typed height is 0.
  EXPECT_FALSE(f->List->ColumnVisible(3));
  EXPECT_FALSE(f->EditHeight->Visible());
  f->List->EditText(f->List->Child(nullptr, 1), 3, "125.5");
  EXPECT_EQ(p.AsLL(1).iHeightZ, 0);
  // Cells and edits in the frame's format.
  f->List->EditText(f->List->Child(nullptr, 1), 1,
                    EarthUnitsToStr(DecimalToEarthUnits(12.5), GetUnitsformatForLong(UF_DD)));
  EXPECT_EQ(p.AsLL(1).iLongX, DecimalToEarthUnits(12.5));
  Select(f, {1});
  EXPECT_EQ(f->EditLongitude->Text(), f->List->Text(f->List->Child(nullptr, 1), 1));
  f->EditLatitude->SetText(EarthUnitsToStr(DecimalToEarthUnits(-3.0), GetUnitsformatForLat(UF_DD)));
  // Setting the text of the edit is not enough; this call carries the edits over to the selected
  // point.
  f->UpdateFromEdits();
  EXPECT_EQ(p.AsLL(1).iLatY, DecimalToEarthUnits(-3.0));

  TPointStore h;
  // Switched on before the point is added, so the store keeps heights from the start and the page
  // shows the height column.
  h.SetStoreHeight(true);
  h.Add(PointLLH(0, 0, 0));
  f->Show(&h, nullptr, UF_DD);
  EXPECT_TRUE(f->List->ColumnVisible(3));
  // A typed height is converted like a decimal degree value, with DecimalToEarthUnits; an empty
  // cell counts as 0 and raises no error.
  f->List->EditText(f->List->Child(nullptr, 0), 3, "2.5");
  EXPECT_EQ(h.AsLL(0).iHeightZ, DecimalToEarthUnits(2.5));
  f->List->EditText(f->List->Child(nullptr, 0), 3, "");
  EXPECT_EQ(h.AsLL(0).iHeightZ, 0);
  // With no row selected the inserts add at the projection's centre.
  f->List->ClearSelection();
  ASSERT_TRUE(f->Run("Add New Point"));
  EXPECT_EQ(h.Count(), 2);
  EXPECT_FALSE(f->FindAction("Insert New Point Before")->Enabled() && f->SelectedIndexes().size() != 1);
}

TEST_F(StorePages, DataReportCountsTheEarth) {
  fx->Earth->SetCacheCapacity(2048);
  TFrameForDataReport* r = fx->Explorer->FrameDataReport;
  r->Show(fx->Earth);
  EXPECT_EQ(r->Layers, 2);
  EXPECT_EQ(r->LayersPresenters, 2);
  EXPECT_EQ(r->ObjectsPresenters, 0);
  // Three objects in layer A and one in layer B.
  EXPECT_EQ(r->Objects, 4);
  // The first group of each vector object: A0 2, A1 2, A2 none, B0 2.
  EXPECT_EQ(r->Points, 6);
  EXPECT_EQ(r->CapacityKB, 2048);
  // The report rounds bytes to the nearest KByte, so the expected value is rounded the same way
  // and not cut off.
  EXPECT_EQ(r->MemoryUsedKB, Integer(std::lround(fx->Earth->CacheMemoryUsed() / 1024.0)));
  EXPECT_EQ(r->Lines[0]->Caption(), "Layers : 2");
  EXPECT_EQ(r->Lines[6]->Caption(), "Memory Cache Capacity : 2048 KBytes");
  // The explorer's "Earth Data" node shows it.
  fx->Explorer->FindNodeOfKind(nkEarthData, true);
  EXPECT_EQ(fx->Explorer->CurrentPage(), 3);
}

}  // namespace
