// The Earth projection and its models: view state, settings, every model's
// conversions, the fault rules, and PROJ as an outside oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "GisTestProjection.h"
#include "SysUtils.h"
#include "TypInfo.h"

namespace {
// Rounds to the nearest whole earth unit, the integer the projections take. One degree is
// 5,400,000 units, so Deg(10) is 54,000,000 and Deg(90) is 486,000,000; a quarter turn and a half
// turn therefore have exact integer values that tests can compare with plain equality.
inline Integer Deg(Extended d) { return Integer(Round(d * GU_DEGREE)); }

// Every model registered by name, and the gnomonic model that only code installs.
const char* const kRegistered[] = {"TSphericalPrj",   "TCartesianPrj",   "TFlatCartesianPrj",       "TMercatorPrj",
                                   "TAzimuthal2EquidistantPrj", "TAzimuthalEquidistantPrj", "TEquidistantPrj",
                                   "TCylEqualAreaPrj", "TBehrmannCylEqualAreaPrj", "TPetersPrj",
                                   "TAlbersEqualAreaConicPrj", "TBonnePrj", "TSinusoidalPrj"};

// Fixture shared by the tests below: each test gets a fresh earth, so settings left behind by one
// do not reach the next. The member p is borrowed from the earth and is initialised from it, so
// earth has to stay declared first. The fake canvas measures 600 by 400 pixels, which is why (300,
// 200) is the expected middle throughout.
struct Projection : ::testing::Test {
  FakeEarth earth;
  TEarthProjection* p = earth.P();
  // Switches the model, then the scale, and sets the centre last. The order matters, because a
  // change of scale holds the point at the canvas middle and may move the map's own centre to do
  // so; setting the centre afterwards pins it to (300, 200) whatever went before.
  void Use(const char* cls, Extended sf = 1e-3L) {
    p->SetProjectionClass(cls);
    p->SetScaleFactor(sf);
    p->SetCenterXY(TPoint{300, 200});
  }
};
}  // namespace

// ---- the view state ------------------------------------------------------------------------
TEST_F(Projection, NewProjectionFitsTheGlobeIntoTheCanvas) {
  EXPECT_EQ(p->XOrigin(), 300);
  EXPECT_EQ(p->YOrigin(), 200);
  // The fit divides the smaller canvas side by the globe's diameter: 400 pixels over 2 *
  // 309,397,230 units, about 6.46e-7 pixels a unit. The globe's radius on screen is then 200
  // pixels.
  EXPECT_DOUBLE_EQ(double(p->ScaleFactor()), 400.0 / 618794460.0);
  EXPECT_EQ(p->ProjectionClass(), "TSphericalPrj");
  EXPECT_EQ(p->Flags, PF(pfContinuous) | PF(pfTextureMap));
  EXPECT_EQ(p->GraticuleLongSteps, 36);
  EXPECT_THROW(TEarthProjection(nullptr), EAssertionFailed);
}

// Each row sets the two zoom limits before the scale. A limit of 0 stands for the built-in one: 5
// is cut to 3, and 1e-9 is raised to 600 / 2147483647, about 2.8e-7, the canvas width over the
// largest integer. With limits of its own the third row cuts 1 down to 1e-5.
TEST_F(Projection, ScaleFactorLimitsAndFit) {
  struct Row {
    Extended minZoom, maxZoom, value, stored;
  } rows[] = {{0, 0, 5, 3}, {0, 0, 2e-6L, 2e-6L}, {1e-7L, 1e-5L, 1, 1e-5L}, {0, 0, 1e-9L, 600 / 2147483647.0L}};
  for (const Row& r : rows) {
    FakeEarth e;
    e.P()->SetFloatProp(ppMinZoom, r.minZoom);
    e.P()->SetFloatProp(ppMaxZoom, r.maxZoom);
    e.P()->SetScaleFactor(r.value);
    EXPECT_DOUBLE_EQ(double(e.P()->ScaleFactor()), double(r.stored)) << double(r.value);
    // The altitude follows from the stored scale, not from the one asked for. At 2e-6 it is 1 /
    // (2e-6 * tan 50°), about 419,550; at the cap of 3 the quotient is below one half and rounds
    // to 0.
    EXPECT_EQ(e.P()->Altitude(), Integer(Round(1 / (r.stored * Tan(50 * DEG_TORADIANS)))));
    EXPECT_EQ(e.zoomed, 1);
  }
  p->SetScaleFactor(1e-5L);
  p->SetCenterXY(TPoint{10, 20});
  // A scale of 0 asks for the fitted view. It resets the centre as well as the scale, which is why
  // the test first moves the centre to (10, 20) and picks another scale: both must come back to
  // the values of a new projection.
  p->SetScaleFactor(0);
  EXPECT_EQ(p->CenterXY(), (TPoint{300, 200}));
  EXPECT_DOUBLE_EQ(double(p->ScaleFactor()), 400.0 / 618794460.0);
  Extended before = p->ScaleFactor();
  // A negative scale and one that is not a number are dropped without effect, unlike 0, which has
  // the meaning above.
  p->SetScaleFactor(-1);
  p->SetScaleFactor(NAN);
  EXPECT_EQ(p->ScaleFactor(), before);
}

// The point that must hold still is the one under the middle of the canvas, not the map's centre,
// so the centre is put off to (250, 180) to tell the two apart. The scale grows fourfold, and the
// allowed drift of 1,000,000 units is one pixel at the first scale, about 0.19 degrees.
TEST_F(Projection, ZoomKeepsTheCentrePointInPlace) {
  Use("TCartesianPrj", 1e-6L);
  p->SetCenterXY(TPoint{250, 180});
  TPointLL before, after;
  ASSERT_TRUE(p->DeviceXYToLL(300, 200, before));
  p->SetScaleFactor(4e-6L);
  ASSERT_TRUE(p->DeviceXYToLL(300, 200, after));
  EXPECT_NEAR(after.iLongX, before.iLongX, 1 / 1e-6);
  EXPECT_NEAR(after.iLatY, before.iLatY, 1 / 1e-6);
}

// Settings outside their range are corrected, not refused. The Y rotation wraps by whole turns, so
// 190 becomes -170 and -200 becomes 160, whereas latitudes, longitudes and the largest zoom stop
// at their bounds. Each row carries its own getter because the property is written by number but
// read through a named method.
TEST_F(Projection, FloatSettingsAreLimitedAndRedrawOnceOnChange) {
  struct Row {
    TProjectionProperty prop;
    Extended value, stored;
    std::function<Extended()> get;
  } rows[] = {{ppYRotation, 190, -170, [&] { return p->YRotation(); }},
              {ppYRotation, -200, 160, [&] { return p->YRotation(); }},
              {ppMaxLatitude, 95, 90, [&] { return p->MaxLatitude(); }},
              {ppMinLatitude, -95, -90, [&] { return p->MinLatitude(); }},
              {ppMaxLongitude, 200, 180, [&] { return p->MaxLongitude(); }},
              {ppMinLongitude, -200, -180, [&] { return p->MinLongitude(); }},
              {ppMaxZoom, 5, 3, [&] { return p->MaxZoom(); }},
              {ppCentralMeridian, 12.5, 12.5, [&] { return p->CentralMeridian(); }}};
  for (const Row& r : rows) {
    p->SetFloatProp(r.prop, r.value);
    EXPECT_EQ(r.get(), r.stored) << r.prop;
  }
  // The count is taken after the rows above, which redraw too. Setting the first parallel to 33
  // twice may add one redraw only: the second call finds the value unchanged.
  Integer n = earth.redraws;
  p->SetFloatProp(ppFirstParallel, 33);
  p->SetFloatProp(ppFirstParallel, 33);
  EXPECT_EQ(earth.redraws, n + 1);
}

// On the globe the X rotation stops at 90 degrees either way, while the other two axes wrap: 270
// becomes -90. For 540 one turn is taken off and 180 is kept as it is, so the upper end of the
// range belongs to it and is not turned into -180.
TEST_F(Projection, RotationsWrapAndTheGlobeClampsTilt) {
  struct Row {
    TProjectionProperty prop;
    Extended value, stored;
  } rows[] = {{ppXRotation, 120, 90}, {ppXRotation, -100, -90}, {ppZRotation, 270, -90}, {ppYRotation, 540, 180}};
  for (const Row& r : rows) {
    p->SetFloatProp(r.prop, r.value);
    Extended got = r.prop == ppXRotation ? p->XRotation() : r.prop == ppYRotation ? p->YRotation() : p->ZRotation();
    EXPECT_EQ(got, r.stored) << r.prop << " " << double(r.value);
  }
}

// A class name is matched without regard to case, and naming the model already in use costs no
// redraw. A name that fails, whether unknown or registered for a class of another family, must
// leave the current model in place, which is checked after both exceptions.
TEST_F(Projection, ModelSwitchingByClassName) {
  Integer n = earth.redraws;
  p->SetProjectionClass("tsphericalprj");
  EXPECT_EQ(earth.redraws, n);
  // The element class is registered first so that the lookup by name succeeds and the call gets as
  // far as the test of ancestry. Without this step it would end in the exception for an unknown
  // class instead.
  terrova::GisRegisterClass(TGXML_Element::StaticClass());
  try {
    p->SetProjectionClass("TGXML_Element");
    FAIL();
  } catch (const EEarthException& e) {
    EXPECT_EQ(e.Message, "Class TGXML_Element does not inherit from TProjectionModel");
  }
  EXPECT_THROW(p->SetProjectionClass("TNoSuchPrj"), EClassNotFound);
  EXPECT_EQ(p->ProjectionClass(), "TSphericalPrj");

  // The globe cannot carry these limits itself, so turning them on replaces it by the Cartesian
  // model, where a Y rotation acts on the X origin. Choosing another model afterwards turns the
  // limits off again.
  p->SetUseMinMaxLimits(true);
  EXPECT_EQ(p->ProjectionClass(), "TCartesianPrj");
  EXPECT_TRUE(p->UseMinMaxLimits());
  EXPECT_EQ(p->YAxisChanges(), yaXOrigin);
  p->SetProjectionClass("TMercatorPrj");
  EXPECT_FALSE(p->UseMinMaxLimits());

  // Every registered model can be created by name, tells its settings and clones.
  for (const char* cls : kRegistered) {
    p->SetProjectionClass(cls);
    EXPECT_EQ(p->ProjectionClass(), cls);
    // The clone belongs to the caller, so each round of the loop deletes its own.
    TEarthProjection* c = p->Clone();
    EXPECT_EQ(c->ProjectionClass(), cls);
    EXPECT_EQ(c->ScaleFactor(), p->ScaleFactor());
    delete c;
  }
  // An unregistered name gives a null class here, while the projection's own setter turns the same
  // situation into an exception. The gnomonic model must therefore be installed as an object.
  EXPECT_EQ(terrova::GisGetClass("TGnomonicPrj"), nullptr);
}

// The canvas corner lies about 360 pixels from the middle and the fitted globe has a radius of
// only 200, so the pixel misses it. The result is then 972,000,000 in both coordinates, which is
// 180 degrees: as a latitude that cannot occur, so callers can tell it from a real point.
TEST_F(Projection, OffTheEarthGivesTheMarkerPoint) {
  TPointLL ll;
  EXPECT_FALSE(p->DeviceXYToLL(0, 0, ll));
  EXPECT_EQ(ll, (TPointLL{972000000, 972000000, 0}));
  EXPECT_EQ(p->CenterLatitude(), Extended(23.5)) << "tilted globe centre";
}

// The centre is read back through the projection and not from a stored copy, hence a tolerance of
// 0.001 degrees, or 5,400 units. The two single setters are checked for their own coordinate only.
TEST_F(Projection, CentreSettersTurnTheGlobe) {
  p->SetCenterLatlon(40, -30);
  EXPECT_NEAR(double(p->CenterLatitude()), 40, 1e-3);
  EXPECT_NEAR(double(p->CenterLongitude()), -30, 1e-3);
  p->SetCenterLongitude(100);
  EXPECT_NEAR(double(p->CenterLongitude()), 100, 1e-3);
  p->SetCenterLatitude(-10);
  EXPECT_NEAR(double(p->CenterLatitude()), -10, 1e-3);
}

// Writes a projection with settings far from the defaults and loads it into a second earth that
// starts as a plain globe, so a value that was not carried over shows up. The saved element is
// owned by the caller and deleted here. The scale has to be the first attribute written.
TEST_F(Projection, SettingsElementRoundTripAndMissingAttributes) {
  p->SetProjectionClass("TBonnePrj");
  p->SetFloatProp(ppFirstParallel, 40);
  p->SetFloatProp(ppCentralMeridian, 15);
  p->SetScaleFactor(2e-6L);
  p->SetSpheroid(Clarke1866);
  TGXML_Element* e = p->SaveEnvironment();
  EXPECT_EQ(e->Get(0).substr(0, 12), "ScaleFactor=");
  FakeEarth other;
  other.P()->LoadEnvironment(e);
  EXPECT_EQ(other.P()->ProjectionClass(), "TBonnePrj");
  EXPECT_NEAR(double(other.P()->FirstParallel()), 40, 1e-9);
  EXPECT_NEAR(double(other.P()->CentralMeridian()), 15, 1e-9);
  EXPECT_NEAR(double(other.P()->ScaleFactor()), 2e-6, 1e-18);
  EXPECT_EQ(other.P()->Spheroid(), Clarke1866);
  delete e;

  TGXML_Element partial;
  // An element with one attribute changes that one and leaves the rest as they were: the model and
  // its first parallel survive. Loading a null element is accepted too and must not throw.
  partial.AddFloatAttribute("XRotation", 10);
  other.P()->LoadEnvironment(&partial);
  EXPECT_EQ(other.P()->ProjectionClass(), "TBonnePrj");
  EXPECT_NEAR(double(other.P()->FirstParallel()), 40, 1e-9);
  other.P()->LoadEnvironment(nullptr);

  TGXML_Element bad;
  // A spheroid number outside the known ones raises an exception, and the spheroid loaded before
  // must still be there afterwards.
  bad.AddIntegerAttribute("Spheroid", 99);
  EXPECT_THROW(other.P()->LoadEnvironment(&bad), EEarthException);
  EXPECT_EQ(other.P()->Spheroid(), Clarke1866);
}

// ---- the globe -----------------------------------------------------------------------------
TEST_F(Projection, GlobeOrientationAndRoundTrip) {
  // A new globe is tilted by 23.5 degrees. Taking the tilt away puts the crossing of the equator
  // and the zero meridian exactly at the canvas middle, which the pixel values below depend on.
  p->SetFloatProp(ppXRotation, 0);
  TPoint pt;
  EXPECT_TRUE(p->LLToDeviceXY(0, 0, pt));
  EXPECT_EQ(pt, (TPoint{300, 200}));
  EXPECT_TRUE(p->LLToDeviceXY(0, Deg(60), pt));
  EXPECT_LT(pt.Y, 200);
  EXPECT_EQ(pt.X, 300);
  EXPECT_TRUE(p->LLToDeviceXY(Deg(90), 0, pt));
  // Longitude 90 lies exactly on the rim and still counts as visible. At the fitted scale it falls
  // 200 pixels to the right of the middle, at X = 500.
  EXPECT_EQ(pt.X, 300 + Integer(Round(EARTHRADIUS * p->ScaleFactor())));
  EXPECT_FALSE(p->LLToDeviceXY(Deg(180), 0, pt));
  // With this switch on, the far side is the one that is drawn, so the point at 180 degrees
  // becomes visible. It is reset at once because the checks that follow expect the near side.
  p->RenderBackFace = true;
  EXPECT_TRUE(p->LLToDeviceXY(Deg(180), 0, pt));
  p->RenderBackFace = false;

  // A raised point behind the globe shows beside it.
  p->SetScaleFactor(1e-6L);
  // At this scale the radius is 309.4 pixels. Longitude 100 is ten degrees behind the rim and, at
  // ground level, would fall 304.7 pixels from the middle, hidden by the disc. Raised by
  // 100,000,000 units it comes out near 403 pixels, clear of the disc.
  EXPECT_FALSE(p->PointLLToXY(TPointLL{Deg(100), 0, 0}, pt));
  EXPECT_TRUE(p->PointLLToXY(TPointLL{Deg(100), 0, 100000000}, pt));

  TPointLL ll;
  ASSERT_TRUE(p->DeviceXYToLL(300, 200, ll));
  ASSERT_TRUE(p->PointLLToXY(ll, pt));
  EXPECT_EQ(pt, (TPoint{300, 200}));

  // One pixel outside the rim leaves the slot as it was.
  Integer r = Integer(std::floor(double(EARTHRADIUS * p->ScaleFactor())));
  // Seeds the slot with a value no projection would give here, so that an unwanted write can be
  // noticed. The radius of 309.4 is cut to 309, and one more pixel makes 310, just past the rim.
  earth.canvas.buffer()[0] = TPoint{-7, -7};
  EXPECT_FALSE(p->ProjectionModel()->XYToLL(300 + r + 1, 200, 0));
  EXPECT_EQ(earth.Slot(0), (TPoint{-7, -7}));
}

// The ring has 35 points on the tenth parallel, half of them behind the globe. Drawn as a closed
// shape, the hidden stretch has to follow the rim, or the fill would cut straight across the disc;
// drawn as an open line, the hidden points are simply left out.
TEST_F(Projection, GlobeRingRoundTheBackIsClosedAlongTheRim) {
  p->SetFloatProp(ppXRotation, 0);
  p->SetScaleFactor(1e-6L);
  TPointStore ring;
  for (Integer lon = -170; lon <= 170; lon += 10) ring.Add(PointLL(Deg(lon), Deg(10)));
  Extended radius = EARTHRADIUS * p->ScaleFactor();
  // Both ways of getting the points, with and without the cache of 3-D coordinates, must give the
  // same picture.
  for (bool cache : {false, true}) {
    earth.cache3D = cache;
    Integer closed = p->ProjectionModel()->PointStoreToXY(&ring, 0, true);
    Integer rim = 0;
    // The slots are examined before the open call below, which starts at slot 0 again and
    // overwrites them. The margin of 1.5 pixels allows for a rim point being rounded in both X and
    // Y.
    for (Integer i = 0; i < closed; ++i) {
      TPoint s = earth.Slot(i);
      if (std::fabs(std::hypot(double(s.X - 300), double(s.Y - 200)) - double(radius)) <= 1.5) ++rim;
    }
    // Points at exactly 90 degrees either way are not counted as facing the viewer, which leaves
    // -80 to 80 in steps of ten: 17 points. At most those 17 may lie off the rim in the closed
    // ring.
    Integer open = p->ProjectionModel()->PointStoreToXY(&ring, 0, false);
    EXPECT_EQ(open, 17) << "only the points from -80 to 80 degrees face the viewer";
    EXPECT_GT(closed, open);
    EXPECT_GE(rim, closed - 17) << "the hidden points lie on the rim";
  }
}

// Without a texture the surface is one disc of 90 points, each checked against the radius. With a
// texture the same call sends triangles to the canvas instead.
TEST_F(Projection, GlobeSurfaceDiscAndTexture) {
  p->ProjectionModel()->PaintSurface();
  ASSERT_EQ(earth.canvas.polys.size(), 1u);
  EXPECT_EQ(earth.canvas.polys[0].count, 90);
  EXPECT_EQ(earth.canvas.polys[0].flags, 15362);
  Extended radius = EARTHRADIUS * p->ScaleFactor();
  for (const TPoint& s : earth.canvas.polys[0].points)
    EXPECT_NEAR(std::hypot(double(s.X - 300), double(s.Y - 200)), double(radius), 1.0);

  earth.texture = reinterpret_cast<TTextureData*>(&earth);  // any non-nil texture
  p->ProjectionModel()->PaintSurface();
  // Depth 4 at this scale: the near side's triangles reach the canvas, the far side's are dropped.
  EXPECT_GT(earth.canvas.triangles.size(), 4u * 256u / 2);
  // Four levels of splitting by four make 256 small triangles from each starting one. Fewer than 8
  // * 256 = 2048 shows that some were dropped, and the lower bound of 512 that a good part of the
  // near side was drawn. Exact counts are avoided, since triangles at the rim may go either way.
  EXPECT_LT(earth.canvas.triangles.size(), 8u * 256u);
  for (const auto& t : earth.canvas.triangles)
    for (const TPointLL& v : t) EXPECT_LE(std::abs(v.iLongX), 972000000);
}

// ---- the shared model behaviour ------------------------------------------------------------
TEST_F(Projection, ListVisibility) {
  // A square canvas gives the edge cases simple numbers. A single point is not a visible list,
  // even inside the canvas. Two points beyond the same edge are rejected, such as X = 401 and 500
  // here, while a list that only touches the corner (0, 0) is kept.
  earth.canvas.width = earth.canvas.height = 400;
  struct Row {
    std::vector<TPoint> points;
    bool visible;
  } rows[] = {{{{10, 10}}, false},
              {{{-10, -10}, {-1, 500}}, false},
              {{{-10, -10}, {0, 0}}, true},
              {{{100, 100}, {500, 500}}, true},
              {{{401, 0}, {500, 10}}, false}};
  for (const Row& r : rows) {
    std::copy(r.points.begin(), r.points.end(), earth.canvas.buffer());
    // The filler differs from the results expected of the call, so a flag byte left unwritten
    // could not pass unnoticed in the check further down.
    Byte flags = 0xEE;
    EXPECT_EQ(p->ProjectionModel()->XYListVisible(Integer(r.points.size()), flags), r.visible);
  }
  Byte flags = 0xEE;
  earth.canvas.buffer()[0] = {-10, -10};
  earth.canvas.buffer()[1] = {500, 20};
  p->ProjectionModel()->XYListVisible(2, flags);
  // The byte holds one half for each end of the line. The first point lies beyond the left and the
  // top edge and gives 5 in the upper four bits; the second lies beyond the right edge and gives 2
  // in the lower four. Together that is 82.
  EXPECT_EQ(flags, Byte((5 << 4) | 2));
}

// The state goes in with flags of its own and comes back with only the two face flags rewritten,
// so the selection has to survive each call. A width of 2,000,000,000 units is more than a full
// turn of 1,944,000,000; such a rectangle counts as visible with neither face flag set.
TEST_F(Projection, ObjectRectangleVisibility) {
  TEarthObjectStateSet state = OSS(osFace) | OSS(osSelected);
  EXPECT_TRUE(p->ProjectionModel()->VisibleMER(MER(0, 0, 2000000000, Deg(10)), state));
  EXPECT_EQ(state, OSS(osSelected));
  p->SetFloatProp(ppXRotation, 0);
  EXPECT_TRUE(p->ProjectionModel()->VisibleMER(MER(Deg(-10), Deg(-10), Deg(20), Deg(20)), state));
  EXPECT_EQ(state, OSS(osSelected) | OSS(osFace));
  // From 170 to 175 degrees the whole rectangle is behind the globe. The next one starts at the
  // same edge but is 110 degrees wide, so it ends at 280, that is -80, ten degrees past the rim on
  // the near side. It therefore reports both faces.
  EXPECT_FALSE(p->ProjectionModel()->VisibleMER(MER(Deg(170), Deg(-10), Deg(5), Deg(20)), state));
  // Across the 180 degree meridian: the east part is behind, the west part from -180 .. -90 touches the rim.
  EXPECT_TRUE(p->ProjectionModel()->VisibleMER(MER(Deg(170), Deg(-10), Deg(110), Deg(20)), state));
  EXPECT_EQ(state, OSS(osSelected) | OSS(osFace) | OSS(osBackFace));
}

// Rectangles of no width or no height (lines, points) as well: their samples repeat.
TEST_F(Projection, LineAndPointRectangleVisibility) {
  p->SetFloatProp(ppXRotation, 0);
  // The two answers a visible rectangle can give. Longitude 80 is in front and 100 behind; a line
  // from 60 to 120 passes the rim at 90 and has a part on each side, so it gets both flags.
  const TEarthObjectStateSet face = OSS(osFace), both = OSS(osFace) | OSS(osBackFace);
  struct Row {
    TMER mer;
    bool visible;
    TEarthObjectStateSet faces;
  } rows[] = {{MER(Deg(80), Deg(-10), 0, Deg(20)), true, face},
              {MER(Deg(100), Deg(-10), 0, Deg(20)), false, 0},
              {MER(Deg(60), 0, Deg(60), 0), true, both},
              {MER(Deg(60), Deg(30), Deg(60), 0), true, both},
              {MER(Deg(-170), Deg(40), Deg(30), 0), false, 0},
              {MER(0, 0, 0, 0), true, face},
              {MER(Deg(120), Deg(5), 0, 0), false, 0}};
  for (bool backFace : {false, true}) {
    p->RenderBackFace = backFace;
    for (const Row& r : rows) {
      // The selection flag is set beforehand to show that it is passed through, and that a hidden
      // rectangle comes back with neither face flag.
      TEarthObjectStateSet state = OSS(osSelected);
      // Drawing the far side turns every sample round.
      bool visible = r.faces == both || r.visible != backFace;
      EXPECT_EQ(p->ProjectionModel()->VisibleMER(r.mer, state), visible) << r.mer.iLongX << " " << r.mer.iLatY;
      // The face flag means the side being drawn, not the side turned to the viewer. With the far
      // side drawn, a rectangle at longitude 100 is visible and still reports only that flag.
      EXPECT_EQ(state, visible ? TEarthObjectStateSet(OSS(osSelected) | (r.faces == both ? both : face)) : OSS(osSelected));
    }
  }
  p->RenderBackFace = false;
}

// The answers are kept while nothing they rest on changes: each one is the
// answer asked afresh, also after the canvas, the side drawn or a setting changed.
TEST_F(Projection, KeptRectangleVisibilityFollowsItsInputs) {
  // With the globe upright and the view fitted, positions follow from the longitude alone: 60
  // degrees on the equator lies at 300 + 200 * sin 60°, about X = 473. The rectangles mix ones
  // wholly in front, wholly behind, across the rim and without width.
  p->SetFloatProp(ppXRotation, 0);
  TCustomProjectionModel* m = p->ProjectionModel();
  const TMER mers[] = {MER(Deg(60), Deg(-5), Deg(10), Deg(10)), MER(Deg(-20), Deg(-5), Deg(10), Deg(10)),
                       MER(Deg(85), Deg(-40), Deg(30), Deg(80)), MER(Deg(150), Deg(-10), Deg(10), Deg(20)),
                       MER(Deg(170), Deg(-10), Deg(110), Deg(20)), MER(Deg(30), Deg(60), 0, Deg(25))};
  struct Answer {
    bool visible;
    TEarthObjectStateSet state;
    bool operator==(const Answer&) const = default;
  };
  auto ask = [&](const TMER& mer) {
    TEarthObjectStateSet state = OSS(osClosed);
    bool v = m->VisibleMER(mer, state);
    return Answer{v, state};
  };
  // Telling the model that its settings changed makes it discard what it kept, so the next answer
  // is worked out anew. This is the reference the kept answers are held against.
  auto fresh = [&](const TMER& mer) {
    m->SettingsChanged();
    return ask(mer);
  };
  std::vector<Answer> wide;
  for (const TMER& mer : mers) wide.push_back(fresh(mer));
  // The first loop asks without announcing any change. If the model still held answers from before
  // the last change of canvas or side, they would land in the list here and differ from the fresh
  // ones below. The list is returned so that the caller can also see whether the change had an
  // effect.
  auto check = [&](const char* what) {
    std::vector<Answer> kept;
    for (const TMER& mer : mers) kept.push_back(ask(mer));  // fills what is kept
    for (size_t i = 0; i < std::size(mers); ++i) {
      EXPECT_TRUE(ask(mers[i]) == kept[i]) << what << " " << i;
      EXPECT_TRUE(fresh(mers[i]) == kept[i]) << what << " " << i;
    }
    return kept;
  };
  EXPECT_TRUE(check("first") == wide);
  // Canvas width and drawn side are plain members, so writing them notifies nobody; the model has
  // to compare them itself. At a width of 320 the rectangle that begins near X = 473 is off the
  // canvas, which makes the answers differ from the wide ones.
  earth.canvas.width = 320;  // the east part leaves the canvas
  EXPECT_FALSE(check("narrow") == wide);
  earth.canvas.width = 600;
  EXPECT_TRUE(check("wide again") == wide);
  p->RenderBackFace = true;
  EXPECT_FALSE(check("far side") == wide);
  p->RenderBackFace = false;
  // This change goes through a setter, unlike the two before it. A quarter turn moves rectangles
  // between the near and the far side, so at least one answer must change.
  p->SetFloatProp(ppYRotation, 90);
  EXPECT_FALSE(check("turned") == wide);
}

// Flat models draw the border of their map instead of a disc: 108 points for the Cartesian
// rectangle. The central meridian is read again after painting, because drawing the border must
// leave the setting as it was.
TEST_F(Projection, FlatModelsOutlineTheirExtents) {
  Use("TCartesianPrj", 1e-6L);
  p->SetFloatProp(ppCentralMeridian, 30);
  p->ProjectionModel()->PaintSurface();
  ASSERT_EQ(earth.canvas.polys.size(), 1u);
  EXPECT_EQ(earth.canvas.polys[0].count, 108);
  EXPECT_EQ(earth.canvas.polys[0].margin, 1);
  EXPECT_EQ(p->CentralMeridian(), 30);
  earth.texture = reinterpret_cast<TTextureData*>(&earth);
  p->ProjectionModel()->PaintSurface();
  EXPECT_EQ(earth.canvas.textureMaps, 1);

  for (const char* cls : {"TAzimuthal2EquidistantPrj", "TEquidistantPrj"}) {
    Use(cls, 1e-6L);
    // The fake canvas collects polygons over all calls, so the list is emptied before each model
    // to make the count of one meaningful.
    earth.canvas.polys.clear();
    p->ProjectionModel()->PaintSurface();
    ASSERT_EQ(earth.canvas.polys.size(), 1u);
    EXPECT_EQ(earth.canvas.polys[0].count, 90);
    // The border of an equidistant map is the circle half a turn from the centre, here pi * 309.4,
    // or 972 pixels. The outline starts at its right-hand end.
    EXPECT_NEAR(earth.canvas.polys[0].points[0].X - 300, double(LocalPI * EARTHRADIUS * 1e-6L), 0.5);
  }
}

// ---- model edge cases ----------------------------------------------------------------------
TEST_F(Projection, FlatModelEdgeCases) {
  TPoint pt;
  Use("TMercatorPrj", 1e-6L);
  EXPECT_TRUE(p->LLToDeviceXY(Deg(10), 0, pt));
  EXPECT_EQ(pt.Y, 200);
  TPoint pole, nearPole;
  // The Mercator formula grows without limit towards the pole. Latitude 90, which is 486,000,000
  // units, is therefore treated as one unit less, and both calls must give the same pixel.
  p->LLToDeviceXY(0, Deg(90), pole);
  p->LLToDeviceXY(0, 485999999, nearPole);
  EXPECT_EQ(pole, nearPole);
  EXPECT_FALSE(p->LLToDeviceXY(0, Deg(91), pt)) << "outside the extents, drawn but not visible";

  Use("TFlatCartesianPrj", 1e-6L);
  p->SetFloatProp(ppCentralMeridian, 0);
  // A quarter turn about the Z axis makes east point up the screen. Ten degrees at this scale are
  // 54 pixels, so the point moves from the middle to Y = 146 and keeps its X.
  p->SetFloatProp(ppZRotation, 90);
  EXPECT_TRUE(p->LLToDeviceXY(Deg(10), 0, pt));
  EXPECT_EQ(pt.X, 300);
  EXPECT_EQ(pt.Y, 200 - Integer(Round(Deg(10) * 1e-6L)));

  // Rotations become pans in the Cartesian model.
  Use("TCartesianPrj", 1e-6L);
  // After this setting an X rotation moves the Y origin. Ten degrees more shift it down by 54
  // pixels, while a Y rotation is taken up by the central meridian, wrapped into the half turn
  // either way.
  p->SetXAxisChanges(xaYOrigin);
  Integer y0 = p->YOrigin();
  p->SetFloatProp(ppXRotation, p->XRotation() + 10);
  EXPECT_EQ(p->YOrigin(), y0 + Integer(Round(Deg(10) * 1e-6L)));
  Extended cm = p->CentralMeridian();
  p->SetFloatProp(ppYRotation, p->YRotation() + 5);
  EXPECT_EQ(p->CentralMeridian(), Mod180Float(cm + 5));
}

TEST_F(Projection, FurtherModelEdgeCases) {
  TPoint pt;
  TPointLL ll;
  Use("TAzimuthal2EquidistantPrj", 1e-6L);
  // With the centre at the origin, distances along the equator are true: a quarter turn is
  // 486,000,000 units, or 486 pixels. Later the centre moves to (20, 35), and the pixel in the
  // middle must give exactly that point back.
  p->SetFloatProp(ppCentralParallel, 0);
  p->SetFloatProp(ppCentralMeridian, 0);
  EXPECT_TRUE(p->LLToDeviceXY(Deg(90), 0, pt));
  EXPECT_EQ(pt.X - 300, Integer(Round(HalfPI * GU_FROMRADIANS * 1e-6L)));
  p->SetFloatProp(ppCentralParallel, 35);
  p->SetFloatProp(ppCentralMeridian, 20);
  EXPECT_TRUE(p->LLToDeviceXY(Deg(20), Deg(35), pt));
  EXPECT_EQ(pt, (TPoint{300, 200}));
  ASSERT_TRUE(p->DeviceXYToLL(300, 200, ll));
  EXPECT_EQ(ll, (TPointLL{Deg(20), Deg(35), 0}));
  // One earth unit from the centre: the distance test needs extended precision.
  p->SetScaleFactor(3);
  // The centre is set again because the jump in scale may have moved it. One unit of longitude at
  // latitude 35 is 3 * cos 35°, about 2.5 pixels, on the parallel of the centre, so Y does not
  // change.
  p->SetCenterXY(TPoint{300, 200});
  EXPECT_TRUE(p->LLToDeviceXY(Deg(20) + 1, Deg(35), pt));
  EXPECT_NEAR(pt.X, 300 + 3 * std::cos(35 * M_PI / 180), 1.0);
  EXPECT_EQ(pt.Y, 200);

  Use("TEquidistantPrj", 1e-6L);
  p->SetFloatProp(ppCentralMeridian, 0);
  EXPECT_TRUE(p->LLToDeviceXY(Deg(-30), 0, pt));
  EXPECT_LT(pt.X, 300);
  ASSERT_TRUE(p->DeviceXYToLL(pt.X, pt.Y, ll));
  EXPECT_NEAR(ll.iLongX, Deg(-30), 1e6);

  Use("TCylEqualAreaPrj", 1e-6L);
  // With the true parallel on the equator the pole lies one sphere radius above it, at 309 pixels.
  // The Peters map stretches that by the root of 2 to about 438 and narrows a quarter turn of
  // longitude from 486 to about 344, so areas keep their size.
  p->SetFloatProp(ppFirstParallel, 0);
  p->LLToDeviceXY(0, Deg(90), pt);
  EXPECT_EQ(200 - pt.Y, Integer(Round(GU_FROMRADIANS * 1e-6L)));
  Use("TPetersPrj", 1e-6L);
  TPoint pe, lo;
  p->LLToDeviceXY(0, Deg(90), pe);
  p->LLToDeviceXY(Deg(90), 0, lo);
  EXPECT_NEAR(200 - pe.Y, std::sqrt(2.0) * GU_FROMRADIANS * 1e-6, 1.0);
  EXPECT_NEAR(lo.X - 300, HalfPI * GU_FROMRADIANS * 1e-6 * std::cos(M_PI / 4), 1.0);

  Use("TAlbersEqualAreaConicPrj", 1e-6L);
  p->SetFloatProp(ppFirstParallel, 30);
  p->SetFloatProp(ppSecondParallel, -30);
  // For parallels of 30 and -30 the sines cancel and the true cone constant would be 0, which
  // cannot be divided by. The field holds 1 in that case. The X rotation afterwards must not move
  // the map at all.
  EXPECT_EQ(static_cast<TAlbersEqualAreaConicPrj*>(p->ProjectionModel())->ConeConstant, 1);
  TPoint before, after;
  p->LLToDeviceXY(Deg(10), Deg(10), before);
  p->SetFloatProp(ppXRotation, p->XRotation() + 20);
  p->LLToDeviceXY(Deg(10), Deg(10), after);
  EXPECT_EQ(before, after);

  Use("TBonnePrj", 1e-6L);
  p->SetFloatProp(ppFirstParallel, 0);
  // The cotangent of 0 has no finite value, so the field holds pi in its place. With a parallel of
  // 45 the centre pixel is where that parallel meets the central meridian, and both directions
  // agree on it exactly.
  EXPECT_EQ(static_cast<TBonnePrj*>(p->ProjectionModel())->CotFirstParallel, LocalPI);
  p->SetFloatProp(ppFirstParallel, 45);
  p->SetFloatProp(ppCentralMeridian, 10);
  EXPECT_TRUE(p->LLToDeviceXY(Deg(10), Deg(45), pt));
  EXPECT_EQ(pt, (TPoint{300, 200}));
  ASSERT_TRUE(p->DeviceXYToLL(300, 200, ll));
  EXPECT_EQ(ll, (TPointLL{Deg(10), Deg(45), 0}));
  p->SetFloatProp(ppFirstParallel, 90);
  EXPECT_FALSE(p->DeviceXYToLL(300, 200, ll)) << "the origin is the pole";

  Use("TSinusoidalPrj", 1e-6L);
  p->SetFloatProp(ppCentralMeridian, 10);
  ASSERT_TRUE(p->DeviceXYToLL(300, 200, ll));
  EXPECT_EQ(ll, (TPointLL{54000000, 0, 0}));

  // The model is handed over as an object because its name is not registered. The scale and the
  // centre settings have to be given after the change.
  p->SetProjectionModel(new TGnomonicPrj(p));
  p->SetScaleFactor(1e-6L);
  p->SetFloatProp(ppCentralParallel, 0);
  p->SetFloatProp(ppCentralMeridian, 0);
  earth.canvas.buffer()[0] = TPoint{-7, -7};
  // A quarter turn from the centre has no image in a gnomonic map. The call answers false and
  // leaves the slot alone, so the point read from it is the seed value.
  EXPECT_FALSE(p->LLToDeviceXY(Deg(90), 0, pt));
  EXPECT_EQ(pt, (TPoint{-7, -7}));
  EXPECT_TRUE(p->LLToDeviceXY(0, Deg(10), pt));
  EXPECT_LT(pt.Y, p->YOrigin());
  EXPECT_FALSE(p->DeviceXYToLL(300, 200, ll));
  // The model has no inverse, so no centre can be worked out from the middle pixel. The latitude
  // then reads as the largest integer instead of a number of degrees.
  EXPECT_EQ(p->CenterLatitude(), 2147483647.0L);
}

// Near their limits the conic models come close to the limit's map: a cone of
// a first parallel near 0 to the sinusoidal map, a cone of nearly symmetric
// parallels to the cylinder, without losing digits to large terms.
TEST_F(Projection, NearlyFlatConesComeCloseToTheirLimits) {
  // Pairs a cone very close to a limit with the map it tends to. The cotangent of 1e-7 degrees is
  // about 5.7e8, so the cone's apex is that many sphere radii away, and a plain difference of two
  // such lengths would lose the digits that make up the map.
  struct Row {
    const char* cls;
    Extended fp, sp;
    const char* limit;
    Extended limitFp;
  } rows[] = {{"TBonnePrj", 1e-7L, 0, "TSinusoidalPrj", 0},
              {"TBonnePrj", -1e-7L, 0, "TSinusoidalPrj", 0},
              {"TAlbersEqualAreaConicPrj", 30, -30 + 1e-7L, "TCylEqualAreaPrj", 30}};
  for (const Row& r : rows) {
    FakeEarth a, b;
    // Both earths go through the same steps, the scale and centre before the parallels, so that
    // the cone and its limit differ only in model and parallels.
    for (auto [e, cls, fp, sp] : {std::tuple{&a, r.cls, r.fp, r.sp}, std::tuple{&b, r.limit, r.limitFp, Extended(0)}}) {
      e->P()->SetProjectionClass(cls);
      e->P()->SetScaleFactor(1e-3L);
      e->P()->SetCenterXY(TPoint{300, 200});
      e->P()->SetFloatProp(ppFirstParallel, fp);
      e->P()->SetFloatProp(ppSecondParallel, sp);
    }
    for (int lat = -80; lat <= 80; lat += 20)
      for (int lon = -170; lon <= 170; lon += 34) {
        TPoint pa, pb;
        ASSERT_TRUE(a.P()->LLToDeviceXY(Deg(lon), Deg(lat), pa)) << r.cls << " " << lon << "," << lat;
        ASSERT_TRUE(b.P()->LLToDeviceXY(Deg(lon), Deg(lat), pb));
        EXPECT_NEAR(pa.X, pb.X, 2) << r.cls << " " << double(r.fp) << " at " << lon << "," << lat;
        EXPECT_NEAR(pa.Y, pb.Y, 2) << r.cls << " " << double(r.fp) << " at " << lon << "," << lat;
        TPointLL ll;
        ASSERT_TRUE(a.P()->DeviceXYToLL(pa.X, pa.Y, ll)) << r.cls << " " << lon << "," << lat;
        // Within two pixels, which span more degrees near the poles.
        const double tol = 2000 / std::cos(lat * M_PI / 180);
        EXPECT_NEAR(ll.iLatY, Deg(lat), tol) << r.cls << " " << lon << "," << lat;
        // The difference is taken round the circle, so that results just either side of 180
        // degrees count as neighbours. The tolerance is 2,000 units, two pixels, at the equator
        // and about 11,500 at latitude 80, where a degree of longitude is much narrower.
        EXPECT_NEAR(double(LongDiff(ll.iLongX, Deg(lon))), 0, tol) << r.cls << " " << lon << "," << lat;
      }
  }
}

// A point beside the antipode of an equidistant map lies on the rim on its own
// side: east of the centre's antipode on the right, north of it at the top.
TEST_F(Projection, EquidistantMapsPutThePointBesideTheAntipodeOnItsSide) {
  // The offsets are only two or three units, less than a millionth of a degree. The opposite point
  // of a centre at latitude 30 is at latitude -30 and longitude 180, so a point three units short
  // of that longitude is reached by going east and belongs at the right end of the rim.
  struct Row {
    const char* cls;
    Extended cp;
    Integer lon, lat;
    double dx, dy;  // the rim point, in map radii
  } rows[] = {{"TEquidistantPrj", 0, GU_180_DEGREE - 2, 0, 1, 0},
              {"TEquidistantPrj", 0, -GU_180_DEGREE + 2, 0, -1, 0},
              {"TEquidistantPrj", 0, GU_180_DEGREE, 3, 0, 1},
              {"TEquidistantPrj", 0, -GU_180_DEGREE, -3, 0, -1},
              {"TAzimuthal2EquidistantPrj", 0, GU_180_DEGREE - 2, 0, 1, 0},
              {"TAzimuthal2EquidistantPrj", 30, GU_180_DEGREE - 3, -30 * GU_DEGREE, 1, 0},
              {"TAzimuthalEquidistantPrj", -45, -GU_180_DEGREE + 3, 45 * GU_DEGREE, -1, 0}};
  for (const Row& r : rows) {
    Use(r.cls, 1e-6L);
    p->SetFloatProp(ppCentralMeridian, 0);
    p->SetFloatProp(ppCentralParallel, r.cp);
    TPoint pt;
    ASSERT_TRUE(p->LLToDeviceXY(r.lon, r.lat, pt)) << r.cls;
    // The rim is half a turn from the centre: pi times the sphere radius gives 972,000,000 units,
    // or 972 pixels at this scale.
    const double radius = LocalPI * GU_FROMRADIANS * 1e-6;
    EXPECT_NEAR(pt.X - 300, r.dx * radius, 1.0) << r.cls << " " << r.lon << "," << r.lat;
    EXPECT_NEAR(200 - pt.Y, r.dy * radius, 1.0) << r.cls << " " << r.lon << "," << r.lat;
  }
}

// The apex of the Bonne cone (the pole of a first parallel of 90 degrees)
// is one point for every longitude, written like any other: the surface's
// outline runs through it, so a slot left alone there would be drawn stale.
TEST_F(Projection, BonneConeApexIsOnePoint) {
  Use("TBonnePrj", 1e-6L);
  p->SetFloatProp(ppFirstParallel, 90);
  TPoint a, b;
  for (Integer lon : {Deg(20), Deg(-100), Deg(180)}) {
    // The seed makes a slot that was left alone visible, since a true answer without a write would
    // leave (-7, -7). The point one unit below the pole is projected as well, to show that the map
    // does not jump next to the apex.
    earth.canvas.buffer()[3] = TPoint{-7, -7};
    ASSERT_TRUE(p->ProjectionModel()->LLToXY(lon, Deg(90), 3)) << lon;
    a = earth.Slot(3);
    ASSERT_TRUE(p->ProjectionModel()->LLToXY(lon, Deg(90) - 1, 3)) << lon;
    b = earth.Slot(3);
    EXPECT_NEAR(a.X, 300, 1) << lon;
    EXPECT_NEAR(a.Y, 200, 1) << lon;
    EXPECT_NEAR(b.X, a.X, 1) << lon;
    EXPECT_NEAR(b.Y, a.Y, 1) << lon;
  }
}

// The antipode of an equidistant map is its whole rim, no point: a line
// through it breaks there instead of crossing the map.
TEST_F(Projection, EquidistantAntipodeIsNoPoint) {
  for (const char* cls : {"TEquidistantPrj", "TAzimuthal2EquidistantPrj"}) {
    Use(cls, 1e-6L);
    p->SetFloatProp(ppCentralMeridian, 0);
    p->SetFloatProp(ppCentralParallel, 0);
    // Seeded once for both spellings of the opposite meridian: neither call may write. The centre
    // itself is tried last, since its distance of 0 is a special case too, but one that does have
    // an image and must be written.
    earth.canvas.buffer()[3] = TPoint{-7, -7};
    EXPECT_FALSE(p->ProjectionModel()->LLToXY(GU_180_DEGREE, 0, 3)) << cls;
    EXPECT_FALSE(p->ProjectionModel()->LLToXY(-GU_180_DEGREE, 0, 3)) << cls;
    EXPECT_EQ(earth.Slot(3), (TPoint{-7, -7})) << cls;
    EXPECT_TRUE(p->ProjectionModel()->LLToXY(0, 0, 3)) << cls;
    EXPECT_EQ(earth.Slot(3), (TPoint{300, 200})) << cls;
  }
}

// ---- every model: the inverse gives back the point ------------------------------------------
namespace {
// Settings under which every model is taken forward and back: central meridian,
// central parallel, first and second parallel (degrees).
struct Settings {
  Extended cm, cp, fp, sp;
};
// The sets give the Albers cone different shapes. Its constant is half the sum of the two sines:
// 0.25 for 30 and 0, about 0.6 for the second and fourth set, and about -0.44 for the third, whose
// cone opens the other way. The centres lie on both hemispheres.
const Settings kSettings[] = {{0, 0, 30, 0}, {-30, 40, 20, 60}, {150, -60, -45, -10}, {10, 15, 29.5L, 45.5L}};

// The rotations are zeroed before the meridian is set because in the Cartesian model a Y rotation
// shifts the central meridian. They can also pan the map, so a caller that needs a fixed origin
// sets the centre again after this.
void Apply(TEarthProjection* p, const Settings& s) {
  p->SetFloatProp(ppXRotation, 0);
  p->SetFloatProp(ppYRotation, 0);
  p->SetFloatProp(ppCentralMeridian, s.cm);
  p->SetFloatProp(ppCentralParallel, s.cp);
  p->SetFloatProp(ppFirstParallel, s.fp);
  p->SetFloatProp(ppSecondParallel, s.sp);
}

// Great-circle distance in degrees, by the spherical cosine rule. The clamp is needed since
// rounding can take the cosine slightly past 1 for equal or opposite points, and the arc cosine
// would then not be a number.
double AngularDistance(double lon, double lat, double lon0, double lat0) {
  auto r = [](double d) { return d * M_PI / 180; };
  double c = std::sin(r(lat)) * std::sin(r(lat0)) + std::cos(r(lat)) * std::cos(r(lat0)) * std::cos(r(lon - lon0));
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / M_PI;
}
}  // namespace

// Projects each point to a whole pixel and back. A pixel spans 100 units at this scale, so the
// point found can differ from the one sent by the rounding alone, and the test asks only that it
// stay within that.
TEST_F(Projection, EveryModelRoundTripsAtSeveralSettings) {
  const Extended sf = 1e-2L;
  for (const char* cls : kRegistered)
    for (const Settings& set : kSettings) {
      Use(cls, sf);
      Apply(p, set);
      p->SetCenterXY(TPoint{300, 200});
      std::string sphere = cls;
      Integer checked = 0;
      std::vector<std::pair<double, double>> pts;
      for (int lat = -80; lat <= 80; lat += 20)
        for (int lon = -170; lon <= 170; lon += 20) pts.emplace_back(lon, lat);
      for (double lat : {-89.5, 89.5}) pts.emplace_back(set.cm + 1, lat);  // near the poles
      for (double d : {-179.9, 179.9}) pts.emplace_back(set.cm + d, 5);   // beside the antimeridian
      for (auto [lon, lat] : pts) {
        // The added points are given relative to the central meridian and can leave the range: 150
        // + 179.9 is 329.9 and becomes -30.1.
        lon = double(Mod180Float(lon));
        double centreLat = sphere == "TSphericalPrj" ? 0 : double(set.cp);
        double dist = AngularDistance(lon, lat, double(set.cm), centreLat);
        if (sphere == "TSphericalPrj" && AngularDistance(lon, lat, 0, 0) > 60) continue;  // near the rim a pixel spans degrees
        if (sphere.find("Azimuthal") != std::string::npos && dist > 170) continue;      // near the antipode
        if (sphere == "TEquidistantPrj" && AngularDistance(lon, lat, double(set.cm), 0) > 170) continue;
        // The meridian opposite the centre has no inverse: there |lambda| = pi.
        if (std::fabs(std::fabs(double(Mod180Float(lon - double(set.cm)))) - 180) < 1e-9) continue;
        TPoint pt;
        if (!p->LLToDeviceXY(Deg(lon), Deg(lat), pt)) continue;
        TPointLL ll;
        ASSERT_TRUE(p->DeviceXYToLL(pt.X, pt.Y, ll)) << cls << " cm " << double(set.cm) << " at " << lon << "," << lat;
        // Two pixels, or 200 units, widened by the narrowing of the meridians: about 1,150 units
        // at latitude 80 and about 22,900 at 89.5.
        double tol = 2 / double(sf) / std::cos(lat * M_PI / 180) + 1;
        EXPECT_NEAR(double(LongDiff(ll.iLongX, Deg(lon))), 0, tol + 1)
            << cls << " cm " << double(set.cm) << " fp " << double(set.fp) << " at " << lon << "," << lat;
        EXPECT_NEAR(ll.iLatY, Deg(lat), tol) << cls << " cm " << double(set.cm) << " at " << lon << "," << lat;
        ++checked;
      }
      // Points that are not visible or lie in the excluded zones are skipped without a failure, so
      // the count makes sure that enough of them were really compared.
      EXPECT_GT(checked, 20) << cls << " cm " << double(set.cm);
    }
}

// Above a cone constant of 0.5 a point far from the central meridian lies
// beyond the cone's quarter turn; a negative first parallel turns the Bonne cone.
TEST_F(Projection, ConicInversesInEveryQuadrant) {
  // Parallels of 29.5 and 45.5 give a cone constant near 0.603. Longitude -160 then turns by about
  // -96 degrees on the cone, so an arc tangent of a plain quotient would find the wrong quadrant.
  // The other Albers pair has a negative constant, about -0.683.
  struct Row {
    const char* cls;
    Extended fp, sp;
    double lon, lat;
  } rows[] = {{"TAlbersEqualAreaConicPrj", 29.5L, 45.5L, -160, 40}, {"TAlbersEqualAreaConicPrj", 29.5L, 45.5L, 170, -60},
              {"TAlbersEqualAreaConicPrj", -30, -60, 150, -10},    {"TAlbersEqualAreaConicPrj", -30, -60, -175, 70},
              {"TBonnePrj", -45, 0, 60, -30},                      {"TBonnePrj", -45, 0, -150, 20},
              {"TBonnePrj", 45, 0, 170, -80}};
  for (const Row& r : rows) {
    Use(r.cls, 1e-3L);
    Apply(p, {0, 0, r.fp, r.sp});
    TPoint pt;
    ASSERT_TRUE(p->LLToDeviceXY(Deg(r.lon), Deg(r.lat), pt)) << r.cls;
    TPointLL ll;
    ASSERT_TRUE(p->DeviceXYToLL(pt.X, pt.Y, ll)) << r.cls << " " << r.lon << "," << r.lat;
    EXPECT_NEAR(ll.iLongX, Deg(r.lon), 5000 / std::cos(r.lat * M_PI / 180)) << r.cls << " fp " << double(r.fp);
    EXPECT_NEAR(ll.iLatY, Deg(r.lat), 5000) << r.cls << " fp " << double(r.fp);
  }
}

// A setting that is not a number is ignored: no recursion, the view stays.
TEST_F(Projection, NonFiniteSettingsAreIgnored) {
  for (const char* cls : {"TSphericalPrj", "TCartesianPrj", "TAlbersEqualAreaConicPrj"}) {
    Use(cls, 1e-6L);
    Apply(p, {10, 20, 30, 40});
    // The saved element stands for the whole view, so comparing it before and after covers each
    // saved setting without naming them one by one.
    std::unique_ptr<TGXML_Element> before(p->SaveEnvironment());
    Integer redraws = earth.redraws;
    for (Extended bad : {Extended(NAN), Extended(INFINITY), -Extended(INFINITY)}) {
      // Walks the property numbers from first to last, so the properties have to stay consecutive
      // between these two names. In the paired setter below it, one bad coordinate is enough for
      // the good one to be ignored too.
      for (Integer prop = ppXRotation; prop <= ppMinZoom; ++prop) p->SetFloatProp(prop, bad);
      p->SetScaleFactor(bad);
      p->SetCenterLatlon(bad, 10);
      p->SetCenterLatlon(10, bad);
      p->SetCenterLatitude(bad);
      p->SetCenterLongitude(bad);
    }
    std::unique_ptr<TGXML_Element> after(p->SaveEnvironment());
    TGXML_Document a, b;
    // Each element is released to its document, which owns it from here on; leaving it with the
    // smart pointer as well would delete it twice.
    a.Root()->AddElement("P", before.release());
    b.Root()->AddElement("P", after.release());
    EXPECT_EQ(b.AsText(), a.AsText()) << cls;
    EXPECT_GE(earth.redraws, redraws) << cls;
  }
}

// A clone and an assigned projection keep every setting, also the parallels
// that some models preset in their constructors.
TEST_F(Projection, CloneAndAssignKeepEverySetting) {
  // The values differ from what the models preset, so a copy that created the model after copying
  // the parallels would show the presets. 12.5 and 57.25 have exact binary forms, which allows
  // plain equality. The clone and the assigned projection are then held to the same list.
  for (const char* cls : kRegistered) {
    Use(cls, 2e-6L);
    Apply(p, {-25, 35, 12.5L, 57.25L});
    p->SetFloatProp(ppMaxLatitude, 80);
    p->SetFloatProp(ppMinLongitude, -170);
    std::unique_ptr<TEarthProjection> clone(p->Clone());
    FakeEarth other;
    other.P()->Assign(p);
    for (TEarthProjection* q : {clone.get(), other.P()}) {
      EXPECT_EQ(q->ProjectionClass(), cls);
      EXPECT_EQ(q->FirstParallel(), 12.5L) << cls;
      EXPECT_EQ(q->SecondParallel(), 57.25L) << cls;
      EXPECT_EQ(q->CentralMeridian(), -25) << cls;
      EXPECT_EQ(q->CentralParallel(), 35) << cls;
      EXPECT_EQ(q->ScaleFactor(), p->ScaleFactor()) << cls;
      EXPECT_EQ(q->MaxLatitude(), 80) << cls;
      EXPECT_EQ(q->MinLongitude(), -170) << cls;
      EXPECT_EQ(q->Flags, p->Flags) << cls;
      EXPECT_EQ(q->GraticuleLongSteps, p->GraticuleLongSteps) << cls;
      // Equal settings could still hide stale values derived from them inside the model, so a few
      // points are projected through both and must land on the same pixel.
      for (auto [lon, lat] : {std::pair{10, 20}, {-60, -35}, {120, 70}}) {
        TPoint a, b;
        bool va = p->LLToDeviceXY(Deg(lon), Deg(lat), a), vb = q->LLToDeviceXY(Deg(lon), Deg(lat), b);
        EXPECT_EQ(va, vb) << cls;
        EXPECT_EQ(a, b) << cls << " at " << lon << "," << lat;
      }
    }
  }
}

// Rings longer than the buffer's first size project whole: the buffer grows.
TEST_F(Projection, LongRingsProjectWhole) {
  // A circle of one degree about (10, 10). At the scale used below its radius is 270,000 pixels
  // and neighbours are about 8 pixels apart, so no two points share a pixel and the count must
  // equal the ring's length exactly.
  const Integer n = 200000;
  TPointStore ring;
  for (Integer i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n;
    ring.Add(PointLL(Deg(10 + std::cos(a)), Deg(10 + std::sin(a))));
  }
  for (const char* cls : kRegistered) {
    Use(cls, 5e-2L);
    Apply(p, {10, 10, 30, 0});
    if (std::string(cls) == "TSphericalPrj") p->SetCenterLatlon(10, 10);
    for (bool cache : {false, true}) {
      earth.cache3D = cache;
      Integer count = p->ProjectionModel()->PointStoreToXY(&ring, 0, true);
      EXPECT_EQ(count, n) << cls;
      EXPECT_GE(earth.canvas.points.PointBufferCapacity(), n);
      TPoint last;
      // The last point is projected on its own and compared with the last slot, which shows that
      // the tail of the ring was written where it belongs and not just counted.
      p->PointLLToXY(ring.AsLL(n - 1), last);
      EXPECT_NEAR(earth.Slot(count - 1).X, last.X, 2) << cls << (cache ? " cached" : "");
      EXPECT_NEAR(earth.Slot(count - 1).Y, last.Y, 2) << cls << (cache ? " cached" : "");
    }
  }
  TGnomonicPrj* g = new TGnomonicPrj(p);
  p->SetProjectionModel(g);
  Apply(p, {10, 10, 0, 0});
  // Projection starts at slot 5, and the result is the number of slots in use up to the end, not
  // the number of points added: 200,005.
  EXPECT_EQ(g->PointStoreToXY(&ring, 5, true), n + 5);
}

// ---- PROJ as an outside oracle ----------------------------------------------------------------
namespace {
// One model with its settings and the same map in PROJ's own terms; the two have to be kept in
// step by hand. A distance limit of 1e9 means no limit, since no two points are more than 180
// degrees apart.
struct OracleCase {
  const char* cls;
  const char* proj;  // PROJ parameters of the same projection
  Settings set;
  double lon0, lat0;  // the centre of the azimuthal and orthographic models
  double maxDistance;  // from that centre, degrees
};

std::filesystem::path OracleDir() {
  // The environment variable wins over the directory built in at compile time. Creating a
  // directory that exists already is no error, so each call may do it.
  std::filesystem::path dir = std::getenv("TERROVA_TEST_OUTPUT") ? std::getenv("TERROVA_TEST_OUTPUT") : TERROVA_TEST_OUTPUT;
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs a PROJ program over pairs of numbers; out gets the first two numbers of each line.
bool RunOracle(const std::string& cmd, const std::vector<std::pair<double, double>>& in,
               std::vector<std::pair<double, double>>& out) {
  // Tests run in parallel processes: each writes a file of its own.
  static int calls = 0;
  std::filesystem::path file =
      OracleDir() / ("projection_oracle_" + std::to_string(getpid()) + "_" + std::to_string(++calls) + ".txt");
  {
    // The inner block closes the file, and so flushes it, before the program below reads it.
    // Seventeen digits are enough for a double to be read back unchanged.
    std::ofstream f(file);
    f.precision(17);
    for (const auto& p : in) f << p.first << " " << p.second << "\n";
  }
  FILE* pipe = popen((cmd + " < '" + file.string() + "'").c_str(), "r");
  if (!pipe) return false;
  char line[256];
  out.clear();
  // A line that does not hold two numbers still adds an entry, as a pair that is not a number. The
  // answers thus stay in step with the input, and entry i belongs to point i.
  while (fgets(line, sizeof line, pipe)) {
    double x, y;
    if (std::sscanf(line, "%lf %lf", &x, &y) == 2) out.emplace_back(x, y);
    else out.emplace_back(NAN, NAN);
  }
  // Success needs both a clean exit and one answer for each input pair; a partial answer counts as
  // failure.
  bool ok = pclose(pipe) == 0 && out.size() == in.size();
  std::filesystem::remove(file);
  return ok;
}

// The sphere of a model: the globe and the gnomonic model use EARTHRADIUS;
// the others a unit sphere of GU_FROMRADIANS earth units a radian.
std::string Sphere(const OracleCase& c) {
  // The second radius is 972,000,000 / pi, which makes half a turn exactly 972,000,000 units. The
  // globe's radius is about 21 units larger, a difference that would show at one pixel a unit, so
  // the two must not be exchanged.
  std::string cls = c.cls;
  return cls == "TSphericalPrj" || cls == "TGnomonicPrj" ? "+R=309397230" : "+R=309397209.37064457";
}

// The tilt of the globe is set after the shared settings because those reset both rotations to 0.
// Turning it by the latitude of the centre brings that latitude to the middle, as in PROJ's
// orthographic map.
void Install(TEarthProjection* q, const OracleCase& c) {
  if (std::string(c.cls) == "TGnomonicPrj") q->SetProjectionModel(new TGnomonicPrj(q));
  else q->SetProjectionClass(c.cls);
  Apply(q, c.set);
  if (std::string(c.cls) == "TSphericalPrj") q->SetFloatProp(ppXRotation, c.lat0);
}

// The table is built on the first call and lives until the program ends, so the reference may be
// kept.
const std::vector<OracleCase>& OracleCases() {
  static const std::vector<OracleCase> cases = {
      {"TMercatorPrj", "+proj=merc +lon_0=-20", {-20, 0, 0, 0}, 0, 0, 1e9},
      {"TMercatorPrj", "+proj=merc +lon_0=170", {170, 0, 0, 0}, 0, 0, 1e9},
      {"TCartesianPrj", "+proj=eqc", {0, 0, 0, 0}, 0, 0, 1e9},
      {"TCartesianPrj", "+proj=eqc +lon_0=100", {100, 0, 0, 0}, 0, 0, 1e9},
      {"TCylEqualAreaPrj", "+proj=cea +lat_ts=0", {0, 0, 0, 0}, 0, 0, 1e9},
      {"TCylEqualAreaPrj", "+proj=cea +lat_ts=-20 +lon_0=-120", {-120, 0, -20, 0}, 0, 0, 1e9},
      {"TBehrmannCylEqualAreaPrj", "+proj=cea +lat_ts=30", {0, 0, 30, 0}, 0, 0, 1e9},
      {"TPetersPrj", "+proj=cea +lat_ts=45 +lon_0=10", {10, 0, 45, 0}, 0, 0, 1e9},
      {"TAlbersEqualAreaConicPrj", "+proj=aea +lat_1=45 +lat_2=0 +lat_0=0", {0, 0, 45, 0}, 0, 0, 1e9},
      {"TAlbersEqualAreaConicPrj", "+proj=aea +lat_1=20 +lat_2=60 +lat_0=0", {0, 0, 20, 60}, 0, 0, 1e9},
      {"TAlbersEqualAreaConicPrj", "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=0 +lon_0=-96", {-96, 0, 29.5L, 45.5L}, 0, 0, 1e9},
      {"TAlbersEqualAreaConicPrj", "+proj=aea +lat_1=-30 +lat_2=-60 +lat_0=0 +lon_0=140", {140, 0, -30, -60}, 0, 0, 1e9},
      {"TBonnePrj", "+proj=bonne +lat_1=45", {0, 0, 45, 0}, 0, 0, 1e9},
      {"TBonnePrj", "+proj=bonne +lat_1=-45 +lon_0=30", {30, 0, -45, 0}, 0, 0, 1e9},
      {"TBonnePrj", "+proj=bonne +lat_1=20 +lon_0=-150", {-150, 0, 20, 0}, 0, 0, 1e9},
      // A first parallel of 0 is the sinusoidal map; parallels symmetric about the equator the cylinder.
      {"TBonnePrj", "+proj=sinu +lon_0=20", {20, 0, 0, 0}, 0, 0, 1e9},
      {"TAlbersEqualAreaConicPrj", "+proj=cea +lat_ts=30", {0, 0, 30, -30}, 0, 0, 1e9},
      {"TAlbersEqualAreaConicPrj", "+proj=cea +lat_ts=-10 +lon_0=60", {60, 0, -10, 10}, 0, 0, 1e9},
      {"TSinusoidalPrj", "+proj=sinu +lon_0=10", {10, 0, 0, 0}, 0, 0, 1e9},
      {"TSinusoidalPrj", "+proj=sinu +lon_0=-150", {-150, 0, 0, 0}, 0, 0, 1e9},
      {"TAzimuthal2EquidistantPrj", "+proj=aeqd +lat_0=30", {0, 30, 0, 0}, 0, 30, 170},
      {"TAzimuthal2EquidistantPrj", "+proj=aeqd +lat_0=-70 +lon_0=40", {40, -70, 0, 0}, 40, -70, 170},
      {"TAzimuthalEquidistantPrj", "+proj=aeqd +lat_0=90", {0, 90, 0, 0}, 0, 90, 170},
      {"TEquidistantPrj", "+proj=aeqd +lat_0=0", {0, 0, 0, 0}, 0, 0, 170},
      {"TEquidistantPrj", "+proj=aeqd +lat_0=0 +lon_0=-60", {-60, 0, 0, 0}, -60, 0, 170},
      {"TGnomonicPrj", "+proj=gnom +lat_0=20", {0, 20, 0, 0}, 0, 20, 60},
      {"TGnomonicPrj", "+proj=gnom +lat_0=-45 +lon_0=100", {100, -45, 0, 0}, 100, -45, 60},
      {"TSphericalPrj", "+proj=ortho +lat_0=23.5", {0, 0, 0, 0}, 0, 23.5, 85},
      {"TSphericalPrj", "+proj=ortho +lat_0=-40", {0, 0, 0, 0}, 0, -40, 85},
  };
  return cases;
}

// The whole globe every 10 degrees, the poles and the antimeridian.
std::vector<std::pair<double, double>> OraclePoints(const OracleCase& c) {
  std::vector<std::pair<double, double>> pts;
  bool merc = std::string(c.proj).find("merc") != std::string::npos;
  for (int lat = -90; lat <= 90; lat += 10)
    for (int lon = -180; lon <= 180; lon += 10) {
      // The poles are infinitely far away in a Mercator map and have no reference value.
      if (merc && std::abs(lat) == 90) continue;
      if (std::abs(lat) == 90 && lon != 0) continue;  // one point for each pole
      if (AngularDistance(lon, lat, c.lon0, c.lat0) >= c.maxDistance) continue;
      pts.emplace_back(lon, lat);
    }
  // Four points on and just beside the meridian opposite the centre, at latitude 35. They are
  // added without the distance test of the loop, so the limit is applied once more to the finished
  // list.
  for (double d : {-180.0, -179.99, 179.99, 180.0}) pts.emplace_back(double(Mod180Float(c.set.cm + d)), 35);
  pts.erase(std::remove_if(pts.begin(), pts.end(),
                           [&](auto& p) { return AngularDistance(p.first, p.second, c.lon0, c.lat0) >= c.maxDistance; }),
            pts.end());
  return pts;
}
}  // namespace

TEST_F(Projection, AgreesWithProjForward) {
  // Without the program the test is skipped on a developer's machine, but where the variable CI is
  // set it fails first, so that the comparison cannot drop out unnoticed there.
  if (std::system("command -v proj > /dev/null 2>&1") != 0) {
    EXPECT_EQ(std::getenv("CI"), nullptr) << "proj (package proj-bin) is missing";
    GTEST_SKIP() << "proj (package proj-bin) is not installed";
  }
  for (const OracleCase& c : OracleCases()) {
    std::vector<std::pair<double, double>> pts = OraclePoints(c), ref;
    ASSERT_TRUE(RunOracle("proj " + Sphere(c) + " " + c.proj + " -f %.6f", pts, ref)) << c.proj;
    // Model space (one pixel per model unit) within the pixel's rounding, and the fitted view within one pixel.
    for (bool fitted : {false, true}) {
      FakeEarth e;
      TEarthProjection* q = e.P();
      Install(q, c);
      // A scale of 0 fits the map to the canvas; 1 gives one pixel a unit, where a formula that is
      // off by a few units becomes visible. The centre is then put at (0, 0), so that pixels can
      // be compared directly with PROJ's coordinates.
      q->SetScaleFactor(fitted ? 0 : 1);
      if (!fitted) q->SetCenterXY(TPoint{0, 0});
      Extended sf = q->ScaleFactor();
      for (size_t i = 0; i < pts.size(); ++i) {
        TPoint pt;
        std::ostringstream at;
        at << c.proj << " at " << pts[i].first << "," << pts[i].second << (fitted ? " fitted" : "");
        ASSERT_TRUE(q->LLToDeviceXY(Deg(pts[i].first), Deg(pts[i].second), pt)) << at.str();
        // PROJ's Y axis points up and the canvas's points down, hence the minus sign.
        double ex = q->XOrigin() + ref[i].first * double(sf), ey = q->YOrigin() - ref[i].second * double(sf);
        // The globe turns the 3-D point rounded to whole earth units: up to a pixel more.
        double grid = std::string(c.cls) == "TSphericalPrj" ? 1.5 : 0.5;
        // The part that grows with the coordinate allows for rounding in long distances: at
        // 972,000,000 units it adds about one pixel to the half pixel of the grid.
        double tol = fitted ? 1.0 : grid + 1e-9 * std::max(std::fabs(ref[i].first), std::fabs(ref[i].second));
        // On the antimeridian either side is the same place.
        if (std::fabs(std::fabs(pts[i].first - double(c.set.cm)) - 180) < 1e-9 || std::fabs(pts[i].first - double(c.set.cm)) > 359)
          EXPECT_NEAR(std::fabs(pt.X - q->XOrigin()), std::fabs(ex - q->XOrigin()), tol) << at.str();
        else
          EXPECT_NEAR(pt.X, ex, tol) << at.str();
        EXPECT_NEAR(pt.Y, ey, tol) << at.str();
      }
    }
  }
}

// The inverse from the same pixels: our XYToLL beside cs2cs -I.
TEST_F(Projection, AgreesWithProjInverse) {
  if (std::system("command -v cs2cs > /dev/null 2>&1") != 0) {
    EXPECT_EQ(std::getenv("CI"), nullptr) << "cs2cs (package proj-bin) is missing";
    GTEST_SKIP() << "cs2cs (package proj-bin) is not installed";
  }
  for (const OracleCase& c : OracleCases()) {
    if (std::string(c.cls) == "TGnomonicPrj") continue;  // the model has no inverse
    // PROJ's Bonne inverse answers no point at all below the equator (even at
    // the origin); the round trip above covers that cone.
    if (std::string(c.proj).find("bonne +lat_1=-") != std::string::npos) continue;
    FakeEarth e;
    TEarthProjection* q = e.P();
    Install(q, c);
    q->SetScaleFactor(1);
    q->SetCenterXY(TPoint{0, 0});
    // Pixels of points over the globe (inside its outline), kept off the poles
    // and the antimeridian, where the inverse has no single answer.
    std::vector<TPoint> pixels;
    std::vector<std::pair<double, double>> model, ref;
    for (auto [lon, lat] : OraclePoints(c)) {
      if (std::fabs(lat) > 85 || std::fabs(std::fabs(Mod180Float(lon - double(c.set.cm))) - 180) < 0.5) continue;
      if (AngularDistance(lon, lat, c.lon0, c.lat0) > std::min(c.maxDistance, 160.0)) continue;
      TPoint pt;
      // The offsets move the points off the round ten-degree grid, so that they do not fall on the
      // axes of symmetry where errors could cancel.
      if (!q->LLToDeviceXY(Deg(lon + 0.37), Deg(lat + 0.21), pt)) continue;
      pixels.push_back(pt);
      // The input for the reference is made from the rounded pixel, not from the longitude and
      // latitude it came from. Both inverses thus start from exactly the same place, and the
      // rounding does not enter the comparison.
      model.emplace_back(pt.X - q->XOrigin(), q->YOrigin() - pt.Y);
    }
    ASSERT_GT(pixels.size(), 10u) << c.proj;
    std::string to = std::string(c.proj);
    // The option swaps source and target, so the program reads map coordinates and answers with
    // longitude and latitude. Both sides name the same sphere, which keeps any change of datum out
    // of the result.
    ASSERT_TRUE(RunOracle("cs2cs -I +proj=longlat " + Sphere(c) + " +to " + to + " " + Sphere(c) + " -f %.10f", model, ref))
        << c.proj;
    for (size_t i = 0; i < pixels.size(); ++i) {
      TPointLL ll;
      std::ostringstream at;
      at << c.proj << " at pixel " << pixels[i].X << "," << pixels[i].Y;
      ASSERT_TRUE(q->DeviceXYToLL(pixels[i].X, pixels[i].Y, ll)) << at.str();
      ASSERT_TRUE(std::isfinite(ref[i].first) && std::isfinite(ref[i].second)) << at.str() << ": cs2cs gave no point";
      // Only a few units are allowed, where one is less than two ten-millionths of a degree. The
      // longitude difference is again taken round the circle, so that -180 and 180 agree.
      EXPECT_NEAR(double(LongDiff(ll.iLongX, Integer(Round(ref[i].first * GU_DEGREE)))), 0, 3) << at.str();
      EXPECT_NEAR(ll.iLatY, ref[i].second * GU_DEGREE, 2) << at.str();
    }
  }
}
