/*
 * Checks how Earth objects are saved, read back, hit-tested and moved. Most tests build an object
 * from lists of points, write its properties to bytes, read those into a second object of the same
 * store and compare the two. Writing also settles the object's stream flags and drops repeated
 * points, so the flags are looked at after a save. The last test uses an Earth with its own
 * projection, because height limits and the same-pixel rule depend on altitude and scale.
 */
#include <gtest/gtest.h>

#include "GisTestEarth.h"
#include "GisTestProjection.h"

namespace {

constexpr Integer DEG = GU_DEGREE;

// The store is declared after the Earth it is built on, so it is destroyed first.
struct ObjectsTest : ::testing::Test {
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> store{NewStore(earth)};

  TGeoDataObject* NewGeo(std::initializer_list<std::vector<TPointLL>> groups) {
    auto* o = new TGeoDataObject(store.get());
    for (auto& g : groups) {
      TPointStore* ps = o->PointsGroups()->AddNew();
      for (auto& p : g) {
        // Height storage is switched on before the point is added, so its height is kept. A group
        // whose heights are all 0 stays without height storage.
        if (p.iHeightZ) ps->SetStoreHeight(true);
        ps->Add(p);
      }
    }
    o->RedrawObject();
    return o;
  }

  // Not a pure read: saving can remove points and sets StreamFlags, and several tests call it for
  // that effect.
  static std::string Body(TEarthObject* o) {
    TMemoryStream m;
    TEarthStreamWriter w(&m);
    o->WriteProperties(&w);
    return BytesOf(m);
  }

  // Reads a body into a fresh object of the same store.
  TGeoDataObject* ReadBack(const std::string& bytes) {
    TStringStream s(bytes);
    TEarthStreamReader r(&s);
    auto* o = new TGeoDataObject(store.get());
    o->ReadProperties(&r);
    // Nothing may be left over: a reader that took fewer bytes than were written would put
    // whatever follows in a stream out of step.
    EXPECT_EQ(r.Remaining(), 0);
    return o;
  }
};

// Copies the value's memory as it lies, which gives little-endian bytes on a little-endian
// machine.
std::string Le32(Integer v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Le16(Integer v) {
  SmallInt s = SmallInt(v);
  return std::string(reinterpret_cast<const char*>(&s), 2);
}

// Bit 0x0008 stands for whole minutes of 90000 units and 0x0010 for deltas; 0x0018 combines them
// with one-byte deltas. In the last case the steps (1,1) and (1,0) fit in a byte each, but the
// jump from minute 2 to 500 does not, so 0x7F is written and the point follows in full as two
// 16-bit values, 500 and 0.
TEST_F(ObjectsTest, PointListEncodingsGoldenBytes) {
  struct {
    const char* what;
    std::vector<TPointLL> points;
    Word flags;
    std::string list;
  } cases[] = {
      // Two points a long way apart in earth units: full 4-byte values.
      {"full", {{1, 2, 0}, {1000001, 2, 0}}, 0x0000, Le16(2) + Le32(1) + Le32(2) + Le32(1000001) + Le32(2)},
      // Whole minutes far apart: 2-byte minute counts.
      {"minutes", {{90000, 0, 0}, {200 * 90000, -90000, 0}}, 0x0008, Le16(2) + Le16(1) + Le16(0) + Le16(200) + Le16(-1)},
      // Near points in earth units: deltas as 2-byte values.
      {"delta",
       {{10, 20, 0}, {13, 25, 0}, {11, 20, 0}},
       0x0010,
       Le16(3) + Le32(10) + Le32(20) + Le16(3) + Le16(5) + Le16(-2) + Le16(-5)},
      // Minutes with deltas and one jump written as an escape and a full point.
      {"delta minutes with escape",
       {{0, 0, 0}, {90000, 90000, 0}, {2 * 90000, 90000, 0}, {500 * 90000, 0, 0}},
       0x0018,
       Le16(4) + Le16(0) + Le16(0) + "\x01\x01" + std::string("\x01\x00", 2) + "\x7F" + Le16(500) + Le16(0)},
  };
  for (auto& c : cases) {
    TPointStore g;
    for (auto& p : c.points) g.Add(p);
    EXPECT_EQ(terrova::PointListFlags(&g), c.flags) << c.what;
    TMemoryStream m;
    TEarthStreamWriter w(&m);
    terrova::WritePointList(&w, &g, c.flags);
    EXPECT_EQ(BytesOf(m), c.list) << c.what;
    // Back to the start, since the writer left the position at the end of the list.
    m.SetPosition(0);
    TEarthStreamReader r(&m);
    TPointStore back;
    terrova::ReadPointList(&r, &back, c.flags);
    ASSERT_EQ(back.Count(), g.Count()) << c.what;
    for (Integer i = 0; i < g.Count(); ++i) EXPECT_TRUE(back.AsLL(i) == g.AsLL(i)) << c.what << " " << i;
    // A list cut short is refused from memory and from a plain stream, and no point is kept.
    for (size_t cut = 2; cut < c.list.size(); ++cut) {
      // Cuts begin at 2 bytes, so the 16-bit count is whole and promises more points than follow.
      // The reader must notice this on both kinds of stream and leave the store empty.
      TMemoryStream mem;
      mem.WriteBuffer(c.list.data(), LongInt(cut));
      mem.SetPosition(0);
      TStringStream plain(c.list.substr(0, cut));
      for (TStream* in : {static_cast<TStream*>(&mem), static_cast<TStream*>(&plain)}) {
        TEarthStreamReader rr(in);
        TPointStore cutBack;
        EXPECT_THROW(terrova::ReadPointList(&rr, &cutBack, c.flags), EReadError) << c.what << " cut " << cut;
        EXPECT_EQ(cutBack.Count(), 0) << c.what << " cut " << cut;
      }
    }
  }
}

TEST_F(ObjectsTest, DuplicatePointsAreDroppedOnSave) {
  TGeoDataObject* o = NewGeo({{{0, 0, 0}, {0, 0, 0}, {5 * DEG, 0, 0}, {5 * DEG, 0, 0}}});
  // Called for its side effect on the points. Of the four, the trailing repeat goes and three
  // remain.
  Body(o);
  TPointStore* g = o->PointsGroups()->Group(0);
  ASSERT_EQ(g->Count(), 3);
  EXPECT_TRUE(g->AsLL(0) == g->AsLL(1));  // the leading pair stays
}

TEST_F(ObjectsTest, MinutesSwitchToEarthUnitsAndBack) {
  TGeoDataObject* o = NewGeo({{{DEG, DEG, 0}, {2 * DEG, DEG, 0}, {2 * DEG, 3 * DEG, 0}}});
  std::string b1 = Body(o);
  EXPECT_EQ(o->StreamFlags() & 0x0008, 0x0008);
  TPointStore* g = o->PointsGroups()->Group(0);
  // One unit off a whole minute is enough to rule out minutes for the list; keeping them would
  // round the point away.
  g->SetAsLL(1, PointLL(2 * DEG + 1, DEG));
  std::string b2 = Body(o);
  EXPECT_EQ(o->StreamFlags() & 0x0008, 0);
  EXPECT_GT(b2.size(), b1.size());
  std::unique_ptr<TGeoDataObject> back(ReadBack(b2));
  EXPECT_TRUE(back->PointsGroups()->Group(0)->AsLL(1) == PointLL(2 * DEG + 1, DEG));
  EXPECT_EQ(Body(back.get()), b2);  // byte-identical
}

TEST_F(ObjectsTest, HeightsThatAreNotWholeMinutesSurvive) {
  // The positions are whole minutes but the height, 12345, is not a multiple of 90000, so it must
  // not be reduced along with them.
  TGeoDataObject* o = NewGeo({{{DEG, DEG, 12345}, {2 * DEG, DEG, 0}}});
  std::unique_ptr<TGeoDataObject> back(ReadBack(Body(o)));
  EXPECT_EQ(back->PointsGroups()->Group(0)->AsLL(0).iHeightZ, 12345);
}

// The first group has heights and near points, the second has neither, so one set of flags could
// not describe both. Heights must come back on for group 0 and off for group 1.
TEST_F(ObjectsTest, TwoGroupsEachWithTheirOwnFlags) {
  TGeoDataObject* o = NewGeo({{{DEG, DEG, 7}, {DEG + 10, DEG, 7}}, {{3 * DEG, 0, 0}, {4 * DEG, 0, 0}}});
  o->SetTitle("two");
  o->SetID(42);
  o->SetGUID("{g}");
  o->SetClosed(true);
  o->SetPresenterID(-2);
  std::string b = Body(o);
  EXPECT_EQ(o->StreamFlags() & 0x0400, 0x0400);
  EXPECT_EQ(o->StreamFlags() & 0x0004, 0x0004);
  std::unique_ptr<TGeoDataObject> back(ReadBack(b));
  EXPECT_EQ(back->Title(), "two");
  EXPECT_EQ(back->ID(), 42);
  EXPECT_EQ(back->GUID(), "{g}");
  EXPECT_TRUE(back->Closed());
  EXPECT_EQ(back->PresenterID(), -2);
  ASSERT_EQ(back->PointsGroups()->Count(), 2);
  EXPECT_TRUE(back->PointsGroups()->Group(0)->StoreHeight());
  EXPECT_FALSE(back->PointsGroups()->Group(1)->StoreHeight());
  EXPECT_TRUE(back->PointsGroups()->Group(1)->AsLL(1) == PointLL(4 * DEG, 0));
  // Saving the copy again must give the same bytes, which also covers fields not compared one by
  // one.
  EXPECT_EQ(Body(back.get()), b);
}

TEST_F(ObjectsTest, LongCount) {
  TGeoDataObject* o = NewGeo({});
  TPointStore* g = o->PointsGroups()->AddNew();
  // 65536 is one more than a 16-bit count can hold, so the longer count has to be used.
  g->SetCount(65536);
  for (Integer i = 0; i < 65536; ++i) g->SetAsLL(i, PointLL(i * 7, (i % 100) * 3));
  std::string b = Body(o);
  EXPECT_EQ(o->StreamFlags() & 0x0040, 0x0040);
  std::unique_ptr<TGeoDataObject> back(ReadBack(b));
  ASSERT_EQ(back->PointsGroups()->Group(0)->Count(), 65536);
  EXPECT_TRUE(back->PointsGroups()->Group(0)->AsLL(65535) == g->AsLL(65535));
}

TEST_F(ObjectsTest, NoGroupAndEmptyGroups) {
  // An object without any group is saved with flag 0x0020 and comes back with one group holding a
  // single point, here (0,0). Setting the centroid then moves that point.
  auto* single = new TGeoDataObject(store.get());
  std::string b = Body(single);
  EXPECT_EQ(single->StreamFlags() & 0x0020, 0x0020);
  std::unique_ptr<TGeoDataObject> back(ReadBack(b));
  ASSERT_EQ(back->PointsGroups()->Count(), 1);
  ASSERT_EQ(back->PointsGroups()->Group(0)->Count(), 1);
  EXPECT_TRUE(back->GetCentroid() == PointLL(0, 0));
  back->SetCentroid(PointLL(3 * DEG, 4 * DEG));
  EXPECT_TRUE(back->PointsGroups()->Group(0)->AsLL(0) == PointLL(3 * DEG, 4 * DEG));

  // An empty group must survive the round trip, or the group after it would slide to index 0.
  TGeoDataObject* two = NewGeo({{}, {{DEG, 0, 0}, {2 * DEG, 0, 0}}});
  std::unique_ptr<TGeoDataObject> back2(ReadBack(Body(two)));
  ASSERT_EQ(back2->PointsGroups()->Count(), 2);
  EXPECT_EQ(back2->PointsGroups()->Group(0)->Count(), 0);
  EXPECT_EQ(back2->PointsGroups()->Group(1)->Count(), 2);
}

TEST_F(ObjectsTest, PropertiesAndHitTests) {
  TGeoDataObject* o = NewGeo({{{0, 0, 0}, {10 * DEG, 0, 0}, {10 * DEG, 10 * DEG, 0}, {0, 10 * DEG, 0}}});
  EXPECT_EQ(o->Title(), "NewObject1");
  o->SetTitle("ABC");
  // State is cleared first so that a redraw request could come from the next call alone. A title
  // differing just in case is taken as the same: the old spelling stays and no redraw is asked
  // for.
  o->SetState(0);
  o->SetTitle("abc");
  EXPECT_EQ(o->Title(), "ABC");
  EXPECT_FALSE(o->HasState(osRedraw));

  o->SetClosed(true);
  EXPECT_TRUE(o->LLInObject(PointLL(5 * DEG, 5 * DEG), 10));
  EXPECT_FALSE(o->LLInObject(PointLL(15 * DEG, 5 * DEG), 10));
  o->SetHidden(true);
  EXPECT_FALSE(o->LLInObjectMER(PointLL(5 * DEG, 5 * DEG), 10));
  o->SetHidden(false);

  EXPECT_TRUE(o->GetObjectMER() == MER(0, 0, 10 * DEG, 10 * DEG));
  o->MoveDelta(DEG, 0);
  // The last two arguments are width and height, so a move by one degree changes the first value
  // and leaves both at ten degrees.
  EXPECT_TRUE(o->GetObjectMER() == MER(DEG, 0, 10 * DEG, 10 * DEG));
  EXPECT_TRUE(o->GetCentroid() == PointLL(6 * DEG, 5 * DEG));

  o->SetCenterStr("1:00:00,0 E", "2:00:00,0 N");
  EXPECT_TRUE(o->GetCentroid() == PointLL(DEG, 2 * DEG));
  // West and south give negative coordinates. The seconds use a decimal comma.
  o->SetCenterStr("1:00:00,0 W", "2:00:00,0 S");
  EXPECT_TRUE(o->GetCentroid() == PointLL(-DEG, -2 * DEG));

  o->SetSelected(true);
  EXPECT_EQ(earth.SelectedObject(), o);
  std::unique_ptr<TEarthObject> c(o->Clone(store.get()));
  EXPECT_EQ(c->Title(), "ABC");
  EXPECT_TRUE(c->GetObjectMER() == o->GetObjectMER());
  EXPECT_EQ(TEarthObject(store.get()).PresenterID(), 0);
  EXPECT_THROW(TEarthObject(nullptr), EAssertionFailed);
}

TEST_F(ObjectsTest, OldVersionBodiesReadTheirFewerFields) {
  // The version is global and steers both writing and reading, so it is set back to 4098 once the
  // old body has been read.
  giFileVersion = 4097;
  TGeoDataObject* o = NewGeo({{{DEG, DEG, 0}, {2 * DEG, DEG, 0}}});
  o->SetTitle("old");
  std::string b = Body(o);
  // An old body has no record versions: drop the two version Integers.
  std::string old = b.substr(4, b.size() - 4);
  // Looks for three Integers, 1, 0 and 1, in little-endian order. The length 12 is given because
  // the text contains zero bytes and would otherwise end at the first one. All 12 bytes are then
  // cut out.
  size_t tail = old.find(std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00", 12));
  ASSERT_NE(tail, std::string::npos);
  old = old.substr(0, tail) + old.substr(tail + 8 + 4);  // no layers body before 3, no version Integer
  std::unique_ptr<TGeoDataObject> back(ReadBack(old));
  giFileVersion = 4098;
  EXPECT_EQ(back->Title(), "old");
  EXPECT_EQ(back->PointsGroups()->Group(0)->Count(), 2);
}

}  // namespace

namespace {
// Height limits and the same-pixel rule of SetCentroid through the Earth's own projection.
TEST(EarthObjects, VisibilityAndSamePixelRuleUseTheProjection) {
  FakeEarth earth;
  TEarthProjection* prj = earth.P();
  prj->SetProjectionClass("TCartesianPrj");
  // Deleted by hand at the end of the test, while the Earth it refers to still exists.
  auto* store = new TEarthObjectStore(nullptr, &earth);
  auto* o = new TGeoDataObject(store);
  o->SetCentroid(PointLL(10 * DEG, 10 * DEG));
  EXPECT_TRUE(o->IsObjectMERVisible(nullptr));
  o->SetVisibleHeightMin(100);
  o->SetVisibleHeightMax(100);
  EXPECT_TRUE(o->IsObjectMERVisible(prj)) << "equal limits: always visible";
  o->SetVisibleHeightMax(10000);
  // The lower limit is exclusive and the upper inclusive: 100 is hidden and 101 shown, 10000 is
  // shown and 10001 hidden.
  struct Row {
    Integer altitude;
    bool visible;
  } rows[] = {{5000, true}, {10000, true}, {10001, false}, {100, false}, {101, true}, {40000, false}};
  for (const Row& r : rows) {
    prj->SetAltitude(r.altitude);
    // Makes sure the projection took the altitude unchanged, otherwise the row would test another
    // height.
    ASSERT_EQ(prj->Altitude(), r.altitude);
    EXPECT_EQ(o->IsObjectMERVisible(prj), r.visible) << r.altitude;
  }
  o->SetVisibleHeightUnits(huMeter);  // 100 m .. 10000 m
  prj->SetAltitude(Integer(5000 * GU_METER));
  EXPECT_TRUE(o->IsObjectMERVisible(prj));
  prj->SetAltitude(Integer(50 * GU_METER));
  EXPECT_FALSE(o->IsObjectMERVisible(prj));

  prj->SetScaleFactor(1e-6L);  // a million earth units a pixel
  // Brings the bounds up to date and then clears the redraw state, so the checks below show what
  // SetCentroid itself did.
  o->GetObjectMER();
  o->Exclude(osRedraw);
  TPointLL c = o->GetCentroid();
  // Ten units are 0.00001 of a pixel at this scale, so neither a redraw nor new bounds are needed.
  // The later move of five degrees spans several pixels and needs both.
  o->SetCentroid(PointLL(c.iLongX + 10, c.iLatY));
  EXPECT_FALSE(o->HasState(osRedraw)) << "the same pixel: no redraw";
  EXPECT_TRUE(o->HasState(osValidMER));
  o->SetCentroid(PointLL(c.iLongX + 5 * DEG, c.iLatY));
  EXPECT_TRUE(o->HasState(osRedraw));
  EXPECT_FALSE(o->HasState(osValidMER));
  delete store;
}
}  // namespace
