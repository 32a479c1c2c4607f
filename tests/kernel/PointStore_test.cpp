/*
 * Checks the containers that hold points in integer earth units, from the reference-counted array
 * block up to groups of points, and then the mapping between such points and texture pixels. The
 * array tests work on raw blocks, while the store tests look at what edits do to the cached 3D
 * points, the heights and the bounds. Shapes are given in degrees and scaled to earth units before
 * they reach a store. Several cases put a shape across the 180 degree meridian, where plain
 * minimum and maximum longitudes would give the wrong answer.
 */
#include <gtest/gtest.h>

#include "ClassesStreams.h"
#include "GIS_SysUtils.h"

namespace {

constexpr Integer DEG = GU_DEGREE;

// The caller owns the returned store: the tests either wrap it in a unique_ptr or hand it to a
// TGroupsStore. Fractions of a degree are scaled first and then truncated to whole units.
TPointStore* Ring(std::initializer_list<std::pair<double, double>> degrees) {
  auto* s = new TPointStore();
  for (auto& [lo, la] : degrees) s->Add(PointLLH(Integer(lo * DEG), Integer(la * DEG), 0));
  return s;
}

TEST(DynArray, RefCountAndEdits) {
  PDynArrayRecord p = DynArrayCreate(4, 3);
  EXPECT_EQ(DynArrayCount(p), 3);
  for (Integer i = 0; i < 3; ++i) *static_cast<Integer*>(DynArrayItem(p, i)) = i + 10;
  // The values 10, 11, 12 become 11, 12, 10: the moved item ends up at the target index and the
  // others close up.
  DynArrayMove(p, 0, 2);
  EXPECT_EQ(*static_cast<Integer*>(DynArrayItem(p, 2)), 10);
  EXPECT_EQ(*static_cast<Integer*>(DynArrayItem(p, 0)), 11);
  DynArrayDelete(p, 5);  // out of range: nothing
  // Removing 11 leaves 12, 10, so the insert at 0 that follows pushes 12 to index 1.
  DynArrayDelete(p, 0);
  EXPECT_EQ(DynArrayCount(p), 2);
  DynArrayInsert(p, 0);
  EXPECT_EQ(DynArrayCount(p), 3);
  EXPECT_EQ(*static_cast<Integer*>(DynArrayItem(p, 1)), 12);

  // RefCount counts the holders beyond the first, so one AddRef and one Free bring it back to 0
  // with the block still alive. DynArrayFree also nulls the variable it is given, which is why a
  // second pointer is kept.
  DynArrayAddRef(p);
  PDynArrayRecord holder = p;
  DynArrayFree(p);  // another holder keeps the block
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(holder->RefCount, 0);
  DynArrayFree(holder);

  PDynArrayRecord none = nullptr;
  EXPECT_THROW(DynArraySetLength(none, 2), EEarthException);
  EXPECT_THROW(DynArrayMove(none, 0, 1), EEarthException);
  EXPECT_EQ(DynArrayIndexOf(none, nullptr), -1);
}

TEST(PointStore, EditsDropTheCache) {
  std::unique_ptr<TPointStore> s(Ring({{0, 0}, {1, 0}, {2, 0}}));
  // Each Get3DPoints(true) here gives the caller a reference that must be released with
  // DynArrayFree. Holding c across the edit also keeps its address from being reused, so comparing
  // it with the new block means something.
  PDynArrayRecord c = s->Get3DPoints(true);
  s->Move(0, 2);  // the store lets go; we still hold the old cache
  EXPECT_EQ(c->RefCount, 0);
  PDynArrayRecord fresh = s->Get3DPoints(true);
  EXPECT_NE(fresh, c);
  auto* p3 = reinterpret_cast<TPoint3D*>(fresh->Items());
  EXPECT_TRUE(p3[2] == Point3D(0, 0, 0));
  EXPECT_TRUE(p3[0] == Point3D(DEG, 0, 0));
  DynArrayFree(c);
  DynArrayFree(fresh);
  EXPECT_GT(s->ObjectInstanceSize(), 3 * 8 + 3 * 12);

  // Three points plus one insert and one append make five, and the delete at 99 leaves that count
  // alone.
  s->Insert(1, PointLL(7, 7));
  EXPECT_EQ(s->AsLL(1).iLongX, 7);
  s->Insert(99, PointLL(8, 8));  // out of range: appended
  EXPECT_EQ(s->AsLL(s->Count() - 1).iLongX, 8);
  s->Delete(99);
  EXPECT_EQ(s->Count(), 5);
  s->Clear();
  EXPECT_EQ(s->Count(), 0);
  EXPECT_THROW(s->AsLL(0), EEarthException);
}

TEST(PointStore, HeightLayout) {
  TPointStore s;
  s.Add(PointLLH(1, 2, 3));
  EXPECT_EQ(s.AsLL(0).iHeightZ, 0);  // no heights kept
  // Switching heights on starts them at 0; the 3 passed to Add was never kept.
  s.SetStoreHeight(true);
  EXPECT_TRUE(s.AsLL(0) == PointLLH(1, 2, 0));
  s.SetAsLL(0, PointLLH(1, 2, 9));
  s.Translate(1, 1, 1);
  EXPECT_TRUE(s.AsLL(0) == PointLLH(2, 3, 10));
  s.SetStoreHeight(false);
  EXPECT_TRUE(s.AsLL(0) == PointLLH(2, 3, 0));

  s.SetAsDD(0, PointDDH(190, -1.5, 0));
  EXPECT_EQ(s.AsLL(0).iLongX, Mod180(190 * DEG));
  EXPECT_DOUBLE_EQ(double(s.AsDD(0).LatY), -1.5);

  std::unique_ptr<TPointStore> c(s.Clone());
  EXPECT_TRUE(c->AsLL(0) == s.AsLL(0));
  TPointStore d;
  d.Assign(c.get());
  EXPECT_EQ(d.Count(), 1);
}

TEST(PointStore, BoundsAcrossTheDateline) {
  std::unique_ptr<TPointStore> dateline(Ring({{170, 10}, {-170, 10}, {-170, 20}, {170, 20}}));
  TMER m = dateline->PointStoreMER();
  EXPECT_EQ(m.iLongX, 170 * DEG);
  EXPECT_EQ(m.iWidthX, 20 * DEG);
  EXPECT_EQ(m.iLatY, 10 * DEG);
  EXPECT_EQ(m.iHeightY, 10 * DEG);

  // This ring runs round the pole, so its bounds are the full circle less one unit at each side: 2
  // * 971999999 = 1943999998.
  std::unique_ptr<TPointStore> pole(Ring({{0, 80}, {90, 80}, {180, 80}, {-90, 80}}));
  m = pole->PointStoreMER();
  EXPECT_EQ(m.iLongX, -971999999);
  EXPECT_EQ(m.iWidthX, 1943999998);

  std::unique_ptr<TPointStore> plain(Ring({{-10, 0}, {10, 0}, {10, 5}}));
  EXPECT_TRUE(plain->PointStoreMER() == MER(-10 * DEG, 0, 20 * DEG, 5 * DEG));
  EXPECT_TRUE(TPointStore().PointStoreMER() == MER(0, 0, 0, 0));
}

TEST(PointStore, PointInPolygon) {
  std::unique_ptr<TPointStore> west(Ring({{-170, 0}, {-160, 0}, {-160, 10}, {-170, 10}}));
  std::unique_ptr<TPointStore> prime(Ring({{-10, 0}, {10, 0}, {10, 10}, {-10, 10}}));  // over meridian 0
  std::unique_ptr<TPointStore> dateline(Ring({{170, 0}, {-170, 0}, {-170, 10}, {170, 10}}));
  struct {
    TPointStore* ring;
    double lo, la;
    bool in;
  } cases[] = {
      {west.get(), -165, 5, true},      {west.get(), -175, 5, false},     {west.get(), -165, 11, false},
      {prime.get(), 5, 5, true},        {prime.get(), -5, 5, true},       {prime.get(), 0, 5, true},
      {prime.get(), 15, 5, false},      {prime.get(), -15, 5, false},     {dateline.get(), 175, 5, true},
      {dateline.get(), -175, 5, true},  {dateline.get(), 165, 5, false},  {dateline.get(), -165, 5, false},
      {dateline.get(), 0, 5, false},
  };
  for (auto& c : cases)
    EXPECT_EQ(c.ring->PointInPolygon(Integer(c.lo * DEG), Integer(c.la * DEG)), c.in) << c.lo << " " << c.la;
  EXPECT_FALSE(TPointStore().PointInPolygon(0, 0));

  // The point lies 3 units from the edge along latitude 0, within the distance of 5.
  EXPECT_TRUE(prime->PointOnPolyline(0, 3, 5));
  EXPECT_FALSE(prime->PointOnPolyline(-10 * DEG, 5 * DEG, 5));  // the closing segment is not tested
}

TEST(PointStore, Centroids) {
  TPointStore empty;
  EXPECT_TRUE(empty.Centroid() == PointLLH(0, 0, 0));
  std::unique_ptr<TPointStore> s(Ring({{1, 1}, {3, 3}}));
  EXPECT_TRUE(s->Centroid() == PointLL(2 * DEG, 2 * DEG));

  TGroupsStore g;
  g.AddNew();  // an empty group does not pull the mean towards (0, 0)
  g.Add(Ring({{4, 2}, {6, 2}}));
  EXPECT_TRUE(g.Centroid() == PointLL(5 * DEG, 2 * DEG));
  EXPECT_TRUE(TGroupsStore().Centroid() == PointLL(0, 0));
}

TEST(GroupsStore, SlotsAndBounds) {
  TGroupsStore g;
  // Asking for group 5 creates it and leaves slots 0 to 4 empty. GroupOrNil only looks, while
  // Group(0) below fills its slot.
  TPointStore* five = g.Group(5);
  EXPECT_EQ(g.Count(), 6);
  for (Integer i = 0; i < 5; ++i) EXPECT_EQ(g.GroupOrNil(i), nullptr);
  EXPECT_EQ(five->Count(), 0);
  g.SetStoreHeight(true);
  EXPECT_TRUE(five->StoreHeight());
  EXPECT_TRUE(g.Group(0)->StoreHeight());  // new groups take the flag

  g.Clear();
  EXPECT_TRUE(g.GroupStoreMER() == MER(0, 0, 0, 0));
  g.Add(Ring({{170, 0}, {175, 0}, {175, 5}}));
  g.AddNew();
  g.Add(Ring({{-175, 0}, {-170, 0}, {-170, 5}}));
  // The union starts at 170 and runs 20 degrees east to -170; the empty group between the two
  // rings adds nothing.
  TMER m = g.GroupStoreMER();
  EXPECT_EQ(m.iLongX, 170 * DEG);
  EXPECT_EQ(m.iWidthX, 20 * DEG);

  std::unique_ptr<TGroupsStore> c(g.Clone());
  EXPECT_EQ(c->Count(), 3);
  EXPECT_FALSE(c->StoreHeight());
  EXPECT_TRUE(c->Group(2)->AsLL(0) == g.Group(2)->AsLL(0));
  c->Move(0, 2);
  EXPECT_EQ(c->Group(2)->AsLL(0).iLongX, 170 * DEG);
  c->Delete(0);
  c->Insert(0, new TPointStore());
  EXPECT_EQ(c->Count(), 3);
  EXPECT_GT(g.ObjectInstanceSize(), 0);
}

}  // namespace

#include "Bitmap32.h"

namespace {

TEST(TextureData, GeoreferenceAndLoading) {
  TTextureData t;
  EXPECT_FALSE(t.IsTextureOK());
  t.TextureStream()->SetSize(360, 180);
  EXPECT_TRUE(t.IsTextureOK());
  TPoint p = t.LLToTextureXY(PointLL(0, 0));
  EXPECT_EQ(p.X, 180);  // MulDiv(972000000, 359, 1944000000) rounds 179.5 away from zero
  EXPECT_EQ(p.Y, 89);
  // The way back is not an exact inverse: (0, 0) maps to row 89, yet row 90 gives latitude 0.
  TPointLL ll = t.TextureXYToLL(180, 90);
  EXPECT_TRUE(ll == PointLL(0, 0));
  t.MapPoint(-10 * GU_DEGREE, 10 * GU_DEGREE, 0, 0);
  EXPECT_TRUE(t.Corners()->AsLL(0) == PointLL(-10 * GU_DEGREE, 10 * GU_DEGREE));

  TStringStream junk(std::string("not a bitmap"));
  t.LoadFromStream(&junk);  // swallowed
  t.LoadFromFile("/no/such/file.bmp");
  EXPECT_EQ(t.FileName(), "");
  TTextureData u;
  u.Assign(&t);
  EXPECT_EQ(u.Width(), t.Width());
  // Without a bitmap the conversion returns a default point instead of failing.
  t.Delete();
  EXPECT_FALSE(t.IsTextureOK());
  EXPECT_TRUE(t.LLToTextureXY(PointLL(0, 0)) == TPoint{});
}

}  // namespace
