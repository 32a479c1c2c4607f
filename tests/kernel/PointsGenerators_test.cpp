// Outline generators on a flat view: the vertices in device pixels, the size
// limits and clamps, and vertices off the globe.
#include <gtest/gtest.h>

#include <memory>

#include "GIS_PointsGenerators.h"
#include "GisTestView.h"
#include "TypInfo.h"

namespace {

// Members are destroyed in reverse order, so the store, which was given the view's address, goes
// before the view.
struct Generators : ::testing::Test {
  TTestView view{600, 400};
  std::unique_ptr<TEarthObjectStore> store{new TEarthObjectStore(nullptr, &view)};
  TGeoDataObject* object = nullptr;
  TPointStore out;
  TPoint centre;

  void SetUp() override {
    // The projection has to be chosen before centre is computed, because every expected vertex is
    // an offset from that pixel.
    view.P()->SetProjectionClass("TCartesianPrj");
    object = view.Object(store.get(), {PointLL(2 * GU_DEGREE, 3 * GU_DEGREE)});
    ASSERT_TRUE(view.P()->PointLLToXY(object->GetCentroid(), centre));
  }
  // The stored points as device pixels.
  std::vector<TPoint> Pixels() {
    std::vector<TPoint> r;
    for (Integer i = 0; i < out.Count(); ++i) {
      TPoint p;
      EXPECT_TRUE(view.P()->PointLLToXY(out.AsLL(i), p));
      r.push_back(p);
    }
    return r;
  }
  // Offsets are relative to centre. One pixel of slack is allowed because the vertices are stored
  // in earth units and projected back.
  void ExpectPixels(const std::vector<TPoint>& want) {
    std::vector<TPoint> got = Pixels();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(got[i].X, centre.X + want[i].X, 1) << i;
      EXPECT_NEAR(got[i].Y, centre.Y + want[i].Y, 1) << i;
    }
  }
};

TEST_F(Generators, ShapesAroundTheCentroid) {
  TRectangleGenerator rect;
  rect.SetShapeSizeX(100);
  rect.SetShapeSizeY(60);
  // The flag is cleared first so that the check below proves Generate sets it.
  object->Exclude(osRedraw);
  rect.Generate(object, &out, &view);
  EXPECT_TRUE(object->HasState(osRedraw));
  EXPECT_EQ(rect.Center(), centre);
  EXPECT_EQ(rect.HalfWidth(), 50);
  ExpectPixels({{-50, -30}, {50, -30}, {50, 30}, {-50, 30}, {-50, -30}});

  // Only the height is set; the width stays at its default of 100, hence the 50 on either side.
  TDiamondGenerator diamond;
  diamond.SetShapeSizeY(60);
  diamond.Generate(object, &out, &view);
  ExpectPixels({{0, -30}, {50, 0}, {0, 30}, {-50, 0}, {0, -30}});

  TExagonGenerator hex;
  hex.Generate(object, &out, &view);
  ExpectPixels({{-50, 0}, {-25, -50}, {25, -50}, {50, 0}, {25, 50}, {-25, 50}, {-50, 0}});

  TArrowGenerator arrow;
  arrow.SetShapeSizeY(60);
  arrow.Generate(object, &out, &view);  // left, L = -50, T = -30, W = 100, H = 60
  // The arrow is an open outline of seven vertices. Its right edge is L + W - 1 = 49 and its
  // bottom edge T + H - 1 = 29.
  ExpectPixels({{49, -15}, {0, -15}, {0, -30}, {-50, 0}, {0, 29}, {0, 15}, {49, 15}});
  arrow.SetArrowType(atDown);
  arrow.SetFactorLong(20);
  arrow.Generate(object, &out, &view);  // o = 50, t = 25, u = 12
  // The head takes 20 percent of the height of 60, which is 12, so it begins at 29 - 12 = 17.
  ExpectPixels({{-25, -30}, {-25, 17}, {-50, 17}, {0, 29}, {49, 17}, {25, 17}, {25, -30}});

  TOvalGenerator oval;
  oval.Generate(object, &out, &view);
  std::vector<TPoint> o = Pixels();
  // One vertex for each degree plus the closing one. Device Y grows downwards, so the outline
  // starts at the bottom, is at the right after 90 and at the top after 180.
  ASSERT_EQ(o.size(), 361u);
  EXPECT_NEAR(o[0].Y, centre.Y + 50, 1);
  EXPECT_NEAR(o[90].X, centre.X + 50, 1);
  EXPECT_NEAR(o[180].Y, centre.Y - 50, 1);

  TRoundRectGenerator round;
  round.SetRoundFactor(10);
  round.Generate(object, &out, &view);
  ASSERT_EQ(out.Count(), 4 * 21 + 1);
  EXPECT_EQ(out.AsLL(out.Count() - 1), out.AsLL(0));  // closed on its first vertex
}

TEST_F(Generators, SettingsAreClampedAndLimited) {
  TRoundRectGenerator round;
  EXPECT_EQ(GetOrdProp(&round, "RoundFactor"), 12);
  // The round factor is held within 1 to 44, while the arrow factors below stop at 1 and 99.
  round.SetRoundFactor(100);
  EXPECT_EQ(round.RoundFactor(), 44);
  round.SetRoundFactor(0);
  EXPECT_EQ(round.RoundFactor(), 1);
  TArrowGenerator arrow;
  arrow.SetFactorFat(100);
  arrow.SetFactorBalance(-3);
  EXPECT_EQ(arrow.FactorFat(), 99);
  EXPECT_EQ(arrow.FactorBalance(), 1);
  EXPECT_EQ(GetOrdProp(&arrow, "FactorLong"), 50);

  // A negative width collapses the shape to a vertical line.
  TRectangleGenerator line;
  line.SetShapeSizeX(-5);
  EXPECT_EQ(line.ShapeSizeX(), 0);
  line.Generate(object, &out, &view);
  for (const TPoint& p : Pixels()) EXPECT_NEAR(p.X, centre.X, 1);

  // The screen limit: a 100-pixel shape at most 20 pixels wide.
  TRectangleGenerator limited;
  limited.SetMaxShapeSizeX(20);
  limited.SetMaxShapeSizeY(-1);
  EXPECT_EQ(limited.MaxShapeSizeY(), 0);
  // Each axis is limited on its own: the width drops to 20, while a limit of 0 leaves the height
  // of 100 as it is.
  limited.Generate(object, &out, &view);
  EXPECT_EQ(limited.HalfWidth(), 10);
  EXPECT_EQ(limited.HalfHeight(), 50);

  // Sizes in other units are measured on the view.
  TRectangleGenerator km;
  km.SetShapeUnit(euKilometer);
  km.Generate(object, &out, &view);
  EXPECT_EQ(km.HalfWidth(), view.canvas->ScaleUnitsToDevice(100, euKilometer) / 2);
}

TEST_F(Generators, NilArgumentsChangeNothing) {
  // The point put in beforehand shows that a call with a missing argument returns before it clears
  // the output.
  out.Add(PointLL(1, 1));
  TOvalGenerator g;
  g.Generate(nullptr, &out, &view);
  g.Generate(object, nullptr, &view);
  g.Generate(object, &out, nullptr);
  EXPECT_EQ(out.Count(), 1);
}

TEST_F(Generators, VerticesOffTheGlobeAreLeftOut) {
  view.P()->SetProjectionClass("TSphericalPrj");
  // The new projection moves the centroid's pixel, so centre is computed again before it is
  // compared below.
  ASSERT_TRUE(view.P()->PointLLToXY(object->GetCentroid(), centre));
  TRectangleGenerator small;
  small.Generate(object, &out, &view);
  EXPECT_EQ(out.Count(), 5);
  TRectangleGenerator huge;
  huge.SetShapeSizeX(5000);
  huge.SetShapeSizeY(5000);
  // The five vertices of the small shape are gone afterwards, since each run replaces the output
  // even when it has nothing to add.
  huge.Generate(object, &out, &view);
  EXPECT_EQ(out.Count(), 0);  // every corner lies off the globe
  // A centroid that does not project keeps the frame of the last call.
  object->SetCentroid(PointLL(GU_180_DEGREE - GU_DEGREE, 0));
  TPoint far;
  ASSERT_FALSE(view.P()->PointLLToXY(object->GetCentroid(), far));
  // The centroid now has no pixel, so the generator works from the centre it kept, and all five
  // vertices still come out.
  small.Generate(object, &out, &view);
  EXPECT_EQ(small.Center(), centre);
  EXPECT_EQ(out.Count(), 5);
}

}  // namespace
