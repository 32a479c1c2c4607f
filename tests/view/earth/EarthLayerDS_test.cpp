// The layer data set: records read from a layer's objects, sorting by title,
// edits written to the objects, inserting refused, deleting that keeps the
// object, and a layer or an Earth freed while the data set is open.
#include <gtest/gtest.h>

#include <filesystem>

#include "EarthSquares.h"
#include "GIS_EarthLayerDS.h"
#include "GIS_LayerUtils.h"

namespace {

// A layer of three squares titled gamma, alpha and Beta, in that store order.
struct LayerWorld {
  // The Earth has to be declared first: the layer's initializer uses it, and since members are
  // destroyed in reverse order the data set goes before the Earth it is attached to.
  TEarth e;
  TEarthLayer* layer = Squares(e, "squares", {{0, 0}, {40, 0}, {80, 0}});
  TEarthLayerDS ds{nullptr};
  LayerWorld() {
    // The three orders all differ: store order is gamma, alpha, Beta; a comparison by character
    // code would put Beta first; ignoring case gives alpha, Beta, gamma.
    const char* titles[] = {"gamma", "alpha", "Beta"};
    for (Integer i = 0; i < 3; ++i) {
      TEarthObject* o = layer->Objects()->GetObject(i);
      o->SetTitle(titles[i]);
      // IDs run from 100 to 102, so a test can tell an ID from an index.
      o->SetID(100 + i);
    }
    // The Earth is set before the name because changing the Earth clears the layer name.
    ds.SetEarth(&e);
    ds.SetLayerName("squares");
  }
  // Walks the whole data set and so moves its cursor; a caller that needs a certain record must
  // position again afterwards.
  std::vector<AnsiString> Titles() {
    std::vector<AnsiString> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("Title")->AsString());
    return out;
  }
};

// Returns the message of the Exception that f throws, or an empty string when it throws nothing.
// Exceptions of another type pass through and fail the test.
template <class F> std::string ErrorOf(F f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message;
  }
  return {};
}

TEST(EarthLayerDS, OpensOnlyWithALayer) {
  TEarthLayerDS ds(nullptr);
  // Having no Earth and no name gives the same message as a name that no layer bears.
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Missing LayerName property");
  TEarth e;
  ds.SetEarth(&e);
  ds.SetLayerName("nowhere");
  EXPECT_EQ(ds.Layer(), nullptr);
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Missing LayerName property");
  EXPECT_FALSE(ds.Active());
}

TEST(EarthLayerDS, ReadsTheObjectsAsRecords) {
  LayerWorld w;
  EXPECT_EQ(w.ds.Layer(), w.layer);
  w.ds.Open();
  // An assertion, because the loop below indexes six fields.
  ASSERT_EQ(w.ds.FieldCount(), 6);
  const char* names[] = {"Index", "Title", "PresenterID", "ID", "Hidden", "Selected"};
  for (Integer i = 0; i < 6; ++i) EXPECT_EQ(w.ds.Fields()[i]->FieldName(), names[i]);
  EXPECT_TRUE(w.ds.FieldByName("Index")->Required());
  EXPECT_EQ(w.ds.FieldByName("Title")->Size(), 32);
  EXPECT_EQ(w.ds.RecordCount(), 3);
  EXPECT_EQ(w.Titles(), (std::vector<AnsiString>{"gamma", "alpha", "Beta"}));
  w.ds.First();
  w.ds.Next();
  // Index counts from 0 and RecNo from 1, so the second record has Index 1 and RecNo 2.
  EXPECT_EQ(w.ds.FieldByName("Index")->AsInteger(), 1);
  EXPECT_EQ(w.ds.FieldByName("ID")->AsInteger(), 101);
  EXPECT_EQ(w.ds.FieldByName("PresenterID")->AsInteger(), w.layer->Objects()->GetObject(1)->PresenterID());
  EXPECT_FALSE(w.ds.FieldByName("Hidden")->AsBoolean());
  EXPECT_EQ(w.ds.RecNo(), 2);
  w.ds.SetRecNo(3);
  EXPECT_EQ(w.ds.FieldByName("Title")->AsString(), "Beta");
  // Valid record numbers are 1 to 3 here; 0 and 4 lie just outside and leave the cursor on record
  // 3.
  w.ds.SetRecNo(0);  // ignored
  w.ds.SetRecNo(4);  // ignored
  EXPECT_EQ(w.ds.RecNo(), 3);
  TBookmark b = w.ds.GetBookmark();
  w.ds.First();
  w.ds.GotoBookmark(b);
  EXPECT_EQ(w.ds.FieldByName("Title")->AsString(), "Beta");
  // Locate moves the cursor as well as reporting success: from record 3 to alpha on record 2.
  EXPECT_TRUE(w.ds.Locate("Title", Variant("ALPHA"), {loCaseInsensitive}));
  EXPECT_EQ(w.ds.RecNo(), 2);
}

TEST(EarthLayerDS, SortsByTitleWithoutRegardToCase) {
  LayerWorld w;
  w.ds.SetSortColumn(lsTitle);
  w.ds.Open();
  EXPECT_EQ(w.Titles(), (std::vector<AnsiString>{"alpha", "Beta", "gamma"}));
  w.ds.First();
  EXPECT_EQ(w.ds.FieldByName("Index")->AsInteger(), 1) << "the object's index in its store";
  // Changing the sort column of an open data set reorders its records without reopening it.
  w.ds.SetSortColumn(lsIndex);
  EXPECT_EQ(w.Titles(), (std::vector<AnsiString>{"gamma", "alpha", "Beta"}));
}

TEST(EarthLayerDS, EditsReachTheObjectsAndCancelLeavesThem) {
  LayerWorld w;
  w.ds.SetSortColumn(lsTitle);
  w.ds.Open();
  w.ds.Next();  // Beta, object 2
  TEarthObject* beta = w.layer->Objects()->GetObject(2);
  w.ds.Edit();
  w.ds.FieldByName("Title")->SetAsString("delta");
  w.ds.FieldByName("ID")->SetAsInteger(7);
  w.ds.FieldByName("Hidden")->SetAsBoolean(true);
  w.ds.FieldByName("Selected")->SetAsBoolean(true);
  EXPECT_EQ(beta->Title(), "Beta") << "nothing reaches the object before Post";
  w.ds.Post();
  EXPECT_EQ(beta->Title(), "delta");
  EXPECT_EQ(beta->ID(), 7);
  EXPECT_TRUE(beta->Hidden());
  EXPECT_TRUE(beta->Selected());
  // The new title leaves the order alpha, delta, gamma, so the edited record is still the second
  // one, with object 2 behind it.
  w.ds.Edit();
  w.ds.FieldByName("Title")->SetAsString("epsilon");
  w.ds.Cancel();
  EXPECT_EQ(beta->Title(), "delta");
  EXPECT_EQ(w.ds.FieldByName("Title")->AsString(), "delta");
  // A title longer than the field is refused; the object keeps its own.
  w.ds.Edit();
  // 40 characters against a field size of 32: the assignment itself fails, before any Post, and
  // the edit has to be ended with Cancel.
  EXPECT_EQ(ErrorOf([&] { w.ds.FieldByName("Title")->SetAsString(AnsiString(40, 'x')); }),
            "Value too long for field 'Title'");
  w.ds.Cancel();
  EXPECT_EQ(beta->Title(), "delta");
}

TEST(EarthLayerDS, RefusesInsertingAndDeletesNoObject) {
  LayerWorld w;
  w.ds.Open();
  for (bool append : {false, true}) {
    append ? w.ds.Append() : w.ds.Insert();
    // Index is a required field; with it filled in, the refusal cannot be put down to a missing
    // value.
    w.ds.FieldByName("Index")->SetAsInteger(9);
    w.ds.FieldByName("Title")->SetAsString("new");
    EXPECT_EQ(ErrorOf([&] { w.ds.Post(); }), "Insert or Append not supported in TEarthLayerDS");
    // The failed Post leaves the data set in insert state, so Cancel is needed before the next
    // round can start.
    EXPECT_EQ(w.ds.State(), dsInsert);
    w.ds.Cancel();
    EXPECT_EQ(w.layer->Objects()->Count(), 3);
  }
  w.ds.Last();
  w.ds.Delete();
  EXPECT_EQ(w.layer->Objects()->Count(), 3);
  EXPECT_EQ(w.ds.RecordCount(), 3);
}

TEST(EarthLayerDS, EmptyLayerHasNoRecords) {
  TEarth e;
  TEarthLayer* layer = Squares(e, "empty", {});
  TEarthLayerDS ds(nullptr);
  ds.SetEarth(&e);
  ds.SetLayerName("empty");
  ds.Open();
  EXPECT_EQ(ds.Layer(), layer);
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
  // With no records RecNo is 0, a number no real record has, and reading a field gives null
  // instead of an error.
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_TRUE(ds.FieldByName("Title")->IsNull());
}

TEST(EarthLayerDS, LayerOrEarthFreedWhileOpen) {
  LayerWorld w;
  w.ds.Open();
  w.ds.Next();
  // The layer goes while the data set is open on its second record. Moving, counting and closing
  // must still work, now without records.
  w.e.Layers()->Delete(w.layer);
  EXPECT_EQ(w.ds.RecordCount(), 0);
  w.ds.First();
  EXPECT_TRUE(w.ds.IsEmpty());
  EXPECT_EQ(w.ds.Layer(), nullptr);
  w.ds.Close();

  // Made on the heap so that it can be deleted while the data set is still open on it.
  auto* e = new TEarth(nullptr);
  Squares(*e, "squares", {{0, 0}});
  TEarthLayerDS ds(nullptr);
  ds.SetEarth(e);
  ds.SetLayerName("squares");
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 1);
  delete e;
  EXPECT_EQ(ds.Earth(), nullptr);
  EXPECT_FALSE(ds.Active());
  // Changing the Earth closes the data set and forgets the layer.
  w.ds.SetLayerName("none");
  // This Earth is declared after w and destroyed before it, so the data set is still attached when
  // the Earth goes.
  TEarth other;
  w.ds.SetEarth(&other);
  EXPECT_EQ(w.ds.LayerName(), "");
}

TEST(EarthLayerDS, ListsALayerOfTheDemoProject) {
  std::filesystem::path world = std::filesystem::path(TERROVA_SOURCE_DIR) / "data/demo/world/naturalearth_lowres.shp";
  if (!std::filesystem::exists(world)) GTEST_SKIP() << "the demo layers are not there";
  TEarth e;
  ASSERT_TRUE(LayerNewFromAnyFile(e.Layers(), world.string()));
  TEarthLayer* layer = e.Layers()->GetLayer(0);
  TEarthLayerDS ds(nullptr);
  ds.SetEarth(&e);
  ds.SetLayerName(layer->Name());
  ds.SetSortColumn(lsTitle);
  ds.Open();
  Integer n = layer->Objects()->Count();
  EXPECT_GT(n, 100);
  EXPECT_EQ(ds.RecordCount(), n);
  // Starts empty, which sorts before or equal to any title, so the first comparison holds.
  AnsiString previous;
  Integer seen = 0;
  for (ds.First(); !ds.Eof(); ds.Next(), ++seen) {
    AnsiString t = layer->Objects()->GetObject(ds.FieldByName("Index")->AsInteger())->Title();
    // Reading cuts a long title to 32 characters, while assigning one is refused. The order is
    // therefore checked on the object's full title.
    EXPECT_EQ(ds.FieldByName("Title")->AsString(), t.substr(0, 32));
    EXPECT_LE(AnsiCompareText(previous, t), 0);
    previous = t;
  }
  // Together with the record count this shows that the walk ends after n records.
  EXPECT_EQ(seen, n);
}

}  // namespace
