// The Earth projection and its models: view state, settings, every model's
// conversions, the fault rules, and PROJ as an outside oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "GIS_ProjectionsMore.h"
#include "SysUtils.h"
#include "TypInfo.h"

namespace {





// A canvas that records instead of drawing. Models write their converted points into the slots of
// buffer, and the drawing calls end up in polys, textureMaps and triangles, where a test can count
// and measure them.
struct RecordingCanvas : TProjectionCanvas {
  std::vector<TPoint> buffer = std::vector<TPoint>(GCANVASPOINTS);
  Integer width = 600, height = 400;
  struct Poly {
    Integer count, flags, margin;
    std::vector<TPoint> points;
  };
  std::vector<Poly> polys;
  Integer textureMaps = 0;
  std::vector<std::vector<TPointLL>> triangles;

  // The vector keeps the size it was created with, so this pointer stays valid for the life of the
  // canvas.
  TPoint* PointBuffer() override { return buffer.data(); }
  Integer CanvasWidth() override { return width; }
  Integer CanvasHeight() override { return height; }
  Integer ScreenPixelsPerInch() override { return 96; }
  void DrawClippedPoly(Integer count, Integer flags, Integer margin) override {
    // The first count slots are copied because the next conversion writes over the same buffer.
    polys.push_back({count, flags, margin, std::vector<TPoint>(buffer.begin(), buffer.begin() + count)});
  }
  void RenderTextureMap(TTextureData*) override { ++textureMaps; }
  void RenderTextureTriangle(const TPointLL& a, const TPointLL& b, const TPointLL& c, TTextureData*) override {
    triangles.push_back({a, b, c});
  }
};

// Plays both roles a projection needs, the earth and the view, and counts the callbacks it gets.
// The redraws, zoomed and panned counters let a test tell a setting that changed something from
// one that was ignored.
class FakeEarth : public TCustomEarth, public TEarthProjectionView {
 public:
  RecordingCanvas canvas;
  Integer redraws = 0, scrollUpdates = 0, zoomed = 0, panned = 0;
  TRect viewRect;
  TTextureData* texture = nullptr;
  bool cache3D = false;

  // The canvas size has to be set before the projection is created, since a new projection already
  // has its origin and scale fitted to the canvas: 600 x 400 gives origin (300, 200).
  explicit FakeEarth(Integer w = 600, Integer h = 400) {
    canvas.width = w;
    canvas.height = h;
    fProjection = new TEarthProjection(this);
  }
  // Deleting here, in the destructor body, ends the projection while the canvas member and the
  // view overrides still exist.
  ~FakeEarth() override { delete fProjection; }
  TEarthProjection* P() const { return fProjection; }
  TPoint Slot(Integer i) const { return canvas.buffer[i]; }

  Integer NextMRU() override { return ++fMRU; }
  void SetDataDirectory(const AnsiString& dir) override { fDataDirectory = dir; }
  void Notify(TEarthNotification, TObject*) override {}
  void RedrawLayers() override { ++redraws; }
  bool ProgressMessage(TGISProgressMessage, const AnsiString&) override { return true; }
  void UpdateTotalMemoryInUse() override {}
  Integer CacheUsedDelta(Integer d) override { return d; }
  Integer ReduceCacheMemory(Integer t) override { return t; }
  TSaveMetaDataLocation SaveMetaDataLocation() override { return smdDiscard; }

  TProjectionCanvas* ProjectionCanvas() override { return &canvas; }
  Integer ClientWidth() override { return canvas.width; }
  Integer ClientHeight() override { return canvas.height; }
  void UpdateScrollBars() override { ++scrollUpdates; }
  TRect ViewRect() override { return viewRect; }
  void SetViewRect(const TRect& r) override { viewRect = r; }
  void LocateToLL(Integer, Integer) override {}
  bool IsLoading() override { return false; }
  TNotifyEvent OnZoomedEvent() override { return TNotifyEvent::Bind<&FakeEarth::Zoomed>(this); }
  TNotifyEvent OnPannedEvent() override { return TNotifyEvent::Bind<&FakeEarth::Panned>(this); }
  TTextureData* SurfaceTexture() override { return texture; }
  bool Cache3DPoints() override { return cache3D; }

  void Zoomed(TObject*) { ++zoomed; }
  void Panned(TObject*) { ++panned; }
};

// The classes of the projection units are registered once per test program.
inline void RegisterProjectionClasses() {
  // The comma expression turns a call without a result into the initial value of a static, so the
  // registration runs on the first call and is skipped on later ones.
  static bool done = (GIS_ClassesProjection_Initialize(), true);
  (void)done;
}

// Degrees to earth units, 5400000 to a degree: Deg(10) is 54000000 and Deg(180) is 972000000. An
// Integer holds about 397 degrees, so larger angles would overflow.
inline Integer Deg(Extended d) { return Integer(Round(d * GU_DEGREE)); }

// Every model registered by name, and the gnomonic model that only code installs.
const char* const kRegistered[] = {"TSphericalPrj",   "TCartesianPrj",   "TFlatCartesianPrj",       "TMercatorPrj",
                                   "TAzimuthal2EquidistantPrj", "TAzimuthalEquidistantPrj", "TEquidistantPrj",
                                   "TCylEqualAreaPrj", "TBehrmannCylEqualAreaPrj", "TPetersPrj",
                                   "TAlbersEqualAreaConicPrj", "TBonnePrj", "TSinusoidalPrj"};

// Each test gets a fresh fixture, so settings never carry over from one test to the next. The
// earth member is built before SetUp registers the classes; the lookups by class name come after
// it.
struct Projection : ::testing::Test {
  void SetUp() override { RegisterProjectionClasses(); }
  FakeEarth earth;
  // Relies on earth being declared, and so constructed, before this member.
  TEarthProjection* p = earth.P();
  // Installs a model at a known scale and origin. The centre is set last because a change of scale
  // moves the origin to hold the middle of the canvas in place.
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
  // The shorter canvas side divided by the globe's diameter, 2 * 309397230 units, so the globe is
  // 400 pixels across and its radius is 200 pixels.
  EXPECT_DOUBLE_EQ(double(p->ScaleFactor()), 400.0 / 618794460.0);
  EXPECT_EQ(p->ProjectionClass(), "TSphericalPrj");
  EXPECT_EQ(p->Flags, PF(pfContinuous) | PF(pfTextureMap));
  EXPECT_EQ(p->GraticuleLongSteps, 36);
  EXPECT_THROW(TEarthProjection(nullptr), EAssertionFailed);
}

// With both zoom limits at 0 just the built-in bounds apply: 3 at the top, and canvas width /
// 2147483647 at the bottom. The lower bound keeps the width in earth units within an Integer: 600
// / 2.79e-7 is about 2147483647. In the third row the caller's own maximum of 1e-5 cuts the value
// 1.
TEST_F(Projection, ScaleFactorLimitsAndFit) {
  struct Row {
    Extended minZoom, maxZoom, value, stored;
  } rows[] = {{0, 0, 5, 3}, {0, 0, 2e-6L, 2e-6L}, {1e-7L, 1e-5L, 1, 1e-5L}, {0, 0, 1e-9L, 600 / 2147483647.0L}};
  for (const Row& r : rows) {
    // A new earth for each row starts zoomed at 0, so the final count of 1 also shows that setting
    // the two limits raises no zoom event.
    FakeEarth e;
    e.P()->SetFloatProp(ppMinZoom, r.minZoom);
    e.P()->SetFloatProp(ppMaxZoom, r.maxZoom);
    e.P()->SetScaleFactor(r.value);
    EXPECT_DOUBLE_EQ(double(e.P()->ScaleFactor()), double(r.stored)) << double(r.value);
    // The altitude follows from the stored scale, not the requested one: 2e-6 gives 0.8391 / 2e-6,
    // about 419550.
    EXPECT_EQ(e.P()->Altitude(), Integer(Round(1 / (r.stored * Tan(50 * DEG_TORADIANS)))));
    EXPECT_EQ(e.zoomed, 1);
  }
  p->SetScaleFactor(1e-5L);
  p->SetCenterXY(TPoint{10, 20});
  // A scale of 0 is a request to fit the globe again. It also drops the origin (10, 20) set just
  // before and puts it back in the middle of the canvas.
  p->SetScaleFactor(0);
  EXPECT_EQ(p->CenterXY(), (TPoint{300, 200}));
  EXPECT_DOUBLE_EQ(double(p->ScaleFactor()), 400.0 / 618794460.0);
  // Negative and NaN scales are ignored and the old value stays. NaN needs care because its
  // ordered comparisons are false, so a plain range check can let it through.
  Extended before = p->ScaleFactor();
  p->SetScaleFactor(-1);
  p->SetScaleFactor(NAN);
  EXPECT_EQ(p->ScaleFactor(), before);
}

// The canvas middle lies 50 pixels right of and 20 below the origin. At four times the scale those
// distances become 200 and 80, so the origin has to move from (250, 180) to about (100, 120) for
// the same place to stay in the middle. The tolerance, 1 / 1e-6 units, is one pixel at the old
// scale.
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

// Rotations wrap by whole turns (190 - 360 = -170, -200 + 360 = 160), while latitudes, longitudes
// and the zoom limit are cut at their bounds. Each row carries its own getter, because properties
// are set through one method but read through separate ones.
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
  // The second call stores the value already present and must not redraw, so two calls add just
  // one to the count.
  Integer n = earth.redraws;
  p->SetFloatProp(ppFirstParallel, 33);
  p->SetFloatProp(ppFirstParallel, 33);
  EXPECT_EQ(earth.redraws, n + 1);
}

// On the globe the X rotation is a tilt and stops at 90 degrees either way, but Y and Z turn
// freely and wrap: 270 becomes -90 and 540 becomes 180.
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

TEST_F(Projection, ModelSwitchingByClassName) {
  // Class names match without regard to case, and naming the model already in use is no change, so
  // nothing is redrawn.
  Integer n = earth.redraws;
  p->SetProjectionClass("tsphericalprj");
  EXPECT_EQ(earth.redraws, n);
  // A class that is registered but is no projection model gets past the name lookup, so the
  // inheritance check is what raises here. An unknown name fails earlier, with EClassNotFound.
  terrova::GisRegisterClass(TGXML_Element::StaticClass());
  try {
    p->SetProjectionClass("TGXML_Element");
    FAIL();
  } catch (const EEarthException& e) {
    EXPECT_EQ(e.Message, "Class TGXML_Element does not inherit from TProjectionModel");
  }
  EXPECT_THROW(p->SetProjectionClass("TNoSuchPrj"), EClassNotFound);
  // Both failed switches must leave the old model in place.
  EXPECT_EQ(p->ProjectionClass(), "TSphericalPrj");

  // The globe has no minimum and maximum limits, so asking for them replaces it with the Cartesian
  // model. Choosing another model afterwards turns the limits off again.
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
    // The clone belongs to the caller, which deletes it.
    TEarthProjection* c = p->Clone();
    EXPECT_EQ(c->ProjectionClass(), cls);
    EXPECT_EQ(c->ScaleFactor(), p->ScaleFactor());
    delete c;
  }
  // Not being in the registry, this model can't be selected by name; tests that need it create the
  // object and pass it to SetProjectionModel.
  EXPECT_EQ(terrova::GisGetClass("TGnomonicPrj"), nullptr);
}

// The canvas corner is about 361 pixels from the centre and the globe's radius is 200, so pixel
// (0, 0) misses the earth. The marker has 180 degrees in both fields, and as no latitude reaches
// 180 it can't be mistaken for a real position.
TEST_F(Projection, OffTheEarthGivesTheMarkerPoint) {
  TPointLL ll;
  EXPECT_FALSE(p->DeviceXYToLL(0, 0, ll));
  EXPECT_EQ(ll, (TPointLL{972000000, 972000000, 0}));
  EXPECT_EQ(p->CenterLatitude(), Extended(23.5)) << "tilted globe centre";
}

// The tolerance of 1e-3 degrees is 5400 earth units. Each value is read back through the getter,
// so setter and getter have to agree on the sign of the rotation.
TEST_F(Projection, CentreSettersTurnTheGlobe) {
  p->SetCenterLatlon(40, -30);
  EXPECT_NEAR(double(p->CenterLatitude()), 40, 1e-3);
  EXPECT_NEAR(double(p->CenterLongitude()), -30, 1e-3);
  p->SetCenterLongitude(100);
  EXPECT_NEAR(double(p->CenterLongitude()), 100, 1e-3);
  p->SetCenterLatitude(-10);
  EXPECT_NEAR(double(p->CenterLatitude()), -10, 1e-3);
}

// Saves a projection with non-default settings and loads it into a second one that starts from the
// defaults, so a setting lost on the way shows up as a difference.
TEST_F(Projection, SettingsElementRoundTripAndMissingAttributes) {
  p->SetProjectionClass("TBonnePrj");
  p->SetFloatProp(ppFirstParallel, 40);
  p->SetFloatProp(ppCentralMeridian, 15);
  p->SetScaleFactor(2e-6L);
  p->SetSpheroid(Clarke1866);
  // The caller owns the returned element and deletes it after loading.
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

  // An attribute that is absent leaves its setting alone: the model and first parallel loaded
  // earlier survive an element that holds just XRotation. A null element is accepted without
  // raising.
  TGXML_Element partial;
  partial.AddFloatAttribute("XRotation", 10);
  other.P()->LoadEnvironment(&partial);
  EXPECT_EQ(other.P()->ProjectionClass(), "TBonnePrj");
  EXPECT_NEAR(double(other.P()->FirstParallel()), 40, 1e-9);
  other.P()->LoadEnvironment(nullptr);

  TGXML_Element bad;
  // 99 is outside the known spheroids. Loading raises and the spheroid set before stays in force.
  bad.AddIntegerAttribute("Spheroid", 99);
  EXPECT_THROW(other.P()->LoadEnvironment(&bad), EEarthException);
  EXPECT_EQ(other.P()->Spheroid(), Clarke1866);
}

// ---- the globe -----------------------------------------------------------------------------
TEST_F(Projection, GlobeOrientationAndRoundTrip) {
  // Takes away the default tilt of 23.5 degrees, so that longitude 0, latitude 0 faces the viewer
  // and lands on the origin.
  p->SetFloatProp(ppXRotation, 0);
  TPoint pt;
  EXPECT_TRUE(p->LLToDeviceXY(0, 0, pt));
  EXPECT_EQ(pt, (TPoint{300, 200}));
  EXPECT_TRUE(p->LLToDeviceXY(0, Deg(60), pt));
  EXPECT_LT(pt.Y, 200);
  EXPECT_EQ(pt.X, 300);
  // A quarter turn east is exactly on the rim, at x = 300 + 200 = 500, and the rim still counts as
  // visible. The point at 180 degrees is hidden unless back faces are rendered.
  EXPECT_TRUE(p->LLToDeviceXY(Deg(90), 0, pt));
  EXPECT_EQ(pt.X, 300 + Integer(Round(EARTHRADIUS * p->ScaleFactor())));
  EXPECT_FALSE(p->LLToDeviceXY(Deg(180), 0, pt));
  p->RenderBackFace = true;
  EXPECT_TRUE(p->LLToDeviceXY(Deg(180), 0, pt));
  p->RenderBackFace = false;

  // A raised point behind the globe shows beside it.
  p->SetScaleFactor(1e-6L);
  // At this scale the radius is 309.4 pixels. On the surface the point would fall 309.4 * sin(100)
  // = 304.7 pixels from the centre, inside the disc, and so it is hidden. The height carries it
  // past the rim.
  EXPECT_FALSE(p->PointLLToXY(TPointLL{Deg(100), 0, 0}, pt));
  EXPECT_TRUE(p->PointLLToXY(TPointLL{Deg(100), 0, 100000000}, pt));

  TPointLL ll;
  ASSERT_TRUE(p->DeviceXYToLL(300, 200, ll));
  ASSERT_TRUE(p->PointLLToXY(ll, pt));
  EXPECT_EQ(pt, (TPoint{300, 200}));

  // One pixel outside the rim leaves the slot as it was.
  Integer r = Integer(std::floor(double(EARTHRADIUS * p->ScaleFactor())));
  // The value (-7, -7) marks the slot: if it is still there after the call, the failed conversion
  // wrote nothing.
  earth.canvas.buffer[0] = TPoint{-7, -7};
  EXPECT_FALSE(p->ProjectionModel()->XYToLL(300 + r + 1, 200, 0));
  EXPECT_EQ(earth.Slot(0), (TPoint{-7, -7}));
}

// The ring has 35 points along latitude 10, of which the 17 from -80 to 80 degrees are on the near
// side. An open line drops the rest, but a closed shape has to follow the rim between its two
// ends, or its filling would cut straight across the globe. Both settings of the 3D point cache
// must give the same answer.
TEST_F(Projection, GlobeRingRoundTheBackIsClosedAlongTheRim) {
  p->SetFloatProp(ppXRotation, 0);
  p->SetScaleFactor(1e-6L);
  TPointStore ring;
  for (Integer lon = -170; lon <= 170; lon += 10) ring.Add(PointLL(Deg(lon), Deg(10)));
  Extended radius = EARTHRADIUS * p->ScaleFactor();
  for (bool cache : {false, true}) {
    earth.cache3D = cache;
    Integer closed = p->ProjectionModel()->PointStoreToXY(&ring, 0, true);
    Integer rim = 0;
    for (Integer i = 0; i < closed; ++i) {
      TPoint s = earth.Slot(i);
      // Slots hold whole pixels, so a rim point can be off by a fraction; 1.5 allows for that. The
      // ring's own points at 80 degrees are over 4 pixels inside the rim and are not counted by
      // mistake.
      if (std::fabs(std::hypot(double(s.X - 300), double(s.Y - 200)) - double(radius)) <= 1.5) ++rim;
    }
    Integer open = p->ProjectionModel()->PointStoreToXY(&ring, 0, false);
    EXPECT_EQ(open, 17) << "only the points from -80 to 80 degrees face the viewer";
    EXPECT_GT(closed, open);
    EXPECT_GE(rim, closed - 17) << "the hidden points lie on the rim";
  }
}

// Without a texture the globe is painted as one polygon of 90 points, one every 4 degrees, all at
// the globe's radius. With a texture it is painted as triangles instead.
TEST_F(Projection, GlobeSurfaceDiscAndTexture) {
  p->ProjectionModel()->PaintSurface();
  ASSERT_EQ(earth.canvas.polys.size(), 1u);
  EXPECT_EQ(earth.canvas.polys[0].count, 90);
  EXPECT_EQ(earth.canvas.polys[0].flags, 15362);
  Extended radius = EARTHRADIUS * p->ScaleFactor();
  for (const TPoint& s : earth.canvas.polys[0].points)
    EXPECT_NEAR(std::hypot(double(s.X - 300), double(s.Y - 200)), double(radius), 1.0);

  // The recording canvas ignores its texture argument and never reads through this pointer, so an
  // address of another type will do.
  earth.texture = reinterpret_cast<TTextureData*>(&earth);  // any non-nil texture
  p->ProjectionModel()->PaintSurface();
  // Depth 4 at this scale: the near side's triangles reach the canvas, the far side's are dropped.
  EXPECT_GT(earth.canvas.triangles.size(), 4u * 256u / 2);
  // Four subdivisions make 4^4 = 256 triangles from each starting one, so 8 * 256 = 2048 is the
  // whole sphere. The count must lie between 512 and 2048: enough for the near side, fewer than
  // everything.
  EXPECT_LT(earth.canvas.triangles.size(), 8u * 256u);
  for (const auto& t : earth.canvas.triangles)
    for (const TPointLL& v : t) EXPECT_LE(std::abs(v.iLongX), 972000000);
}

// ---- the shared model behaviour ------------------------------------------------------------
TEST_F(Projection, ListVisibility) {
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
    std::copy(r.points.begin(), r.points.end(), earth.canvas.buffer.begin());
    // Starting from 0xEE makes sure that the method sets the flags itself and doesn't rely on a
    // cleared byte.
    Byte flags = 0xEE;
    EXPECT_EQ(p->ProjectionModel()->XYListVisible(Integer(r.points.size()), flags), r.visible);
  }
  Byte flags = 0xEE;
  earth.canvas.buffer[0] = {-10, -10};
  earth.canvas.buffer[1] = {500, 20};
  p->ProjectionModel()->XYListVisible(2, flags);
  // The first point is out on the left and the top, code 5, and goes into the high four bits. The
  // second is out on the right, code 2, in the low four bits. Together that is 0x52.
  EXPECT_EQ(flags, Byte((5 << 4) | 2));
}

TEST_F(Projection, ObjectRectangleVisibility) {
  TEarthObjectStateSet state = OSS(osFace) | OSS(osSelected);
  // 2000000000 units are more than a full turn of 1944000000, so the rectangle counts as visible
  // without a side being worked out. The old face flag is cleared and the unrelated selected flag
  // is kept.
  EXPECT_TRUE(p->ProjectionModel()->VisibleMER(MER(0, 0, 2000000000, Deg(10)), state));
  EXPECT_EQ(state, OSS(osSelected));
  p->SetFloatProp(ppXRotation, 0);
  EXPECT_TRUE(p->ProjectionModel()->VisibleMER(MER(Deg(-10), Deg(-10), Deg(20), Deg(20)), state));
  EXPECT_EQ(state, OSS(osSelected) | OSS(osFace));
  // The rectangle covers 170 to 175 degrees and lies wholly behind the globe.
  EXPECT_FALSE(p->ProjectionModel()->VisibleMER(MER(Deg(170), Deg(-10), Deg(5), Deg(20)), state));
  // Across the 180 degree meridian: the east part is behind, the west part from -180 .. -90 touches the rim.
  EXPECT_TRUE(p->ProjectionModel()->VisibleMER(MER(Deg(170), Deg(-10), Deg(110), Deg(20)), state));
  // 170 + 110 = 280 degrees, which wraps to -80, so part of the rectangle faces the viewer and
  // part is behind. Both face flags are set.
  EXPECT_EQ(state, OSS(osSelected) | OSS(osFace) | OSS(osBackFace));
}

// Painting the outline must leave the caller's central meridian at 30. With a texture present the
// flat model makes a single call for the whole map instead of sending triangles as the globe does.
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
    // Polygons pile up in the recorder, so the list is emptied to make the next size check count
    // this model alone.
    earth.canvas.polys.clear();
    p->ProjectionModel()->PaintSurface();
    ASSERT_EQ(earth.canvas.polys.size(), 1u);
    EXPECT_EQ(earth.canvas.polys[0].count, 90);
    // The outline is a circle at the distance of the opposite point of the earth, half the
    // circumference: pi * 309397230 * 1e-6, about 972 pixels. The first of its points lies
    // straight to the right of the origin.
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
  // The Mercator y is infinite at the pole. The latitude is held one earth unit short of 90
  // degrees, 485999999, so both calls give the same finite pixel.
  p->LLToDeviceXY(0, Deg(90), pole);
  p->LLToDeviceXY(0, 485999999, nearPole);
  EXPECT_EQ(pole, nearPole);
  EXPECT_FALSE(p->LLToDeviceXY(0, Deg(91), pt)) << "outside the extents, drawn but not visible";

  Use("TFlatCartesianPrj", 1e-6L);
  p->SetFloatProp(ppCentralMeridian, 0);
  // A quarter turn carries a point east of the origin to straight above it: 10 degrees are 54
  // pixels, so the point lands at (300, 146).
  p->SetFloatProp(ppZRotation, 90);
  EXPECT_TRUE(p->LLToDeviceXY(Deg(10), 0, pt));
  EXPECT_EQ(pt.X, 300);
  EXPECT_EQ(pt.Y, 200 - Integer(Round(Deg(10) * 1e-6L)));

  // Rotations become pans in the Cartesian model.
  Use("TCartesianPrj", 1e-6L);
  // With this setting a change of X rotation moves the map vertically: 10 degrees add 54 pixels to
  // the origin. A change of Y rotation shifts the central meridian instead, wrapped into the
  // half-turn range.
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
  p->SetFloatProp(ppCentralParallel, 0);
  p->SetFloatProp(ppCentralMeridian, 0);
  // Distance from the centre is kept true, so 90 degrees come out as a quarter of the
  // circumference, 486 pixels.
  EXPECT_TRUE(p->LLToDeviceXY(Deg(90), 0, pt));
  EXPECT_EQ(pt.X - 300, Integer(Round(HalfPI * GU_FROMRADIANS * 1e-6L)));
  p->SetFloatProp(ppCentralParallel, 35);
  p->SetFloatProp(ppCentralMeridian, 20);
  EXPECT_TRUE(p->LLToDeviceXY(Deg(20), Deg(35), pt));
  // The centre itself has distance 0 and no direction, so it needs its own path both ways. It must
  // return exactly, not just within a pixel.
  EXPECT_EQ(pt, (TPoint{300, 200}));
  ASSERT_TRUE(p->DeviceXYToLL(300, 200, ll));
  EXPECT_EQ(ll, (TPointLL{Deg(20), Deg(35), 0}));
  // One earth unit from the centre: the distance test needs extended precision.
  p->SetScaleFactor(3);
  p->SetCenterXY(TPoint{300, 200});
  // The two points are about 2.6e-9 radians apart, so the cosine of that angle is below 1 by only
  // about 3.5e-18. A double rounds this to 1 and would take the point for the centre; an 80-bit
  // extended keeps the difference. The expected shift is 3 * cos(35) = 2.46 pixels.
  EXPECT_TRUE(p->LLToDeviceXY(Deg(20) + 1, Deg(35), pt));
  EXPECT_NEAR(pt.X, 300 + 3 * std::cos(35 * M_PI / 180), 1.0);
  EXPECT_EQ(pt.Y, 200);

  Use("TEquidistantPrj", 1e-6L);
  p->SetFloatProp(ppCentralMeridian, 0);
  // West of the centre must stay west: 30 degrees are 162 pixels, so the point is at x = 138, and
  // the way back must return a negative longitude.
  EXPECT_TRUE(p->LLToDeviceXY(Deg(-30), 0, pt));
  EXPECT_LT(pt.X, 300);
  ASSERT_TRUE(p->DeviceXYToLL(pt.X, pt.Y, ll));
  EXPECT_NEAR(ll.iLongX, Deg(-30), 1e6);

  Use("TCylEqualAreaPrj", 1e-6L);
  p->SetFloatProp(ppFirstParallel, 0);
  // Height grows with the sine of the latitude, so the pole is one earth radius above the equator,
  // 309 pixels.
  p->LLToDeviceXY(0, Deg(90), pt);
  EXPECT_EQ(200 - pt.Y, Integer(Round(GU_FROMRADIANS * 1e-6L)));
  Use("TPetersPrj", 1e-6L);
  TPoint pe, lo;
  p->LLToDeviceXY(0, Deg(90), pe);
  p->LLToDeviceXY(Deg(90), 0, lo);
  // With a standard parallel of 45 degrees heights are divided by cos(45) and widths multiplied by
  // it, which keeps areas equal. The pole is at about 437.6 pixels and 90 degrees east at about
  // 343.7.
  EXPECT_NEAR(200 - pe.Y, std::sqrt(2.0) * GU_FROMRADIANS * 1e-6, 1.0);
  EXPECT_NEAR(lo.X - 300, HalfPI * GU_FROMRADIANS * 1e-6 * std::cos(M_PI / 4), 1.0);

  Use("TAlbersEqualAreaConicPrj", 1e-6L);
  p->SetFloatProp(ppFirstParallel, 30);
  p->SetFloatProp(ppSecondParallel, -30);
  // Parallels of equal size on opposite sides give (sin 30 + sin -30) / 2 = 0. The constant
  // becomes 1 instead, because the formulas divide by it.
  EXPECT_EQ(static_cast<TAlbersEqualAreaConicPrj*>(p->ProjectionModel())->ConeConstant, 1);
  TPoint before, after;
  p->LLToDeviceXY(Deg(10), Deg(10), before);
  // The X rotation has no effect on this model, so the same point must land on the same pixel.
  p->SetFloatProp(ppXRotation, p->XRotation() + 20);
  p->LLToDeviceXY(Deg(10), Deg(10), after);
  EXPECT_EQ(before, after);

  Use("TBonnePrj", 1e-6L);
  p->SetFloatProp(ppFirstParallel, 0);
  // The cotangent of 0 is infinite, so a finite substitute is stored.
  EXPECT_EQ(static_cast<TBonnePrj*>(p->ProjectionModel())->CotFirstParallel, LocalPI);
  p->SetFloatProp(ppFirstParallel, 45);
  p->SetFloatProp(ppCentralMeridian, 10);
  // The origin of this model is where the central meridian crosses the first parallel, and that
  // point has to convert exactly in both directions.
  EXPECT_TRUE(p->LLToDeviceXY(Deg(10), Deg(45), pt));
  EXPECT_EQ(pt, (TPoint{300, 200}));
  ASSERT_TRUE(p->DeviceXYToLL(300, 200, ll));
  EXPECT_EQ(ll, (TPointLL{Deg(10), Deg(45), 0}));
  // At 90 degrees the origin is the pole, where no single longitude belongs to the pixel, so the
  // conversion back reports failure.
  p->SetFloatProp(ppFirstParallel, 90);
  EXPECT_FALSE(p->DeviceXYToLL(300, 200, ll)) << "the origin is the pole";

  Use("TSinusoidalPrj", 1e-6L);
  p->SetFloatProp(ppCentralMeridian, 10);
  ASSERT_TRUE(p->DeviceXYToLL(300, 200, ll));
  EXPECT_EQ(ll, (TPointLL{54000000, 0, 0}));

  p->SetProjectionModel(new TGnomonicPrj(p));
  p->SetScaleFactor(1e-6L);
  p->SetFloatProp(ppCentralParallel, 0);
  p->SetFloatProp(ppCentralMeridian, 0);
  earth.canvas.buffer[0] = TPoint{-7, -7};
  // A point 90 degrees from the centre projects to infinity. The slot isn't written, and pt shows
  // its old content because it is filled from slot 0 even when the answer is false.
  EXPECT_FALSE(p->LLToDeviceXY(Deg(90), 0, pt));
  EXPECT_EQ(pt, (TPoint{-7, -7}));
  EXPECT_TRUE(p->LLToDeviceXY(0, Deg(10), pt));
  EXPECT_LT(pt.Y, p->YOrigin());
  // This model gives no position for a pixel, not even for its own centre. CenterLatitude then
  // returns 2147483647, which no real latitude can equal.
  EXPECT_FALSE(p->DeviceXYToLL(300, 200, ll));
  EXPECT_EQ(p->CenterLatitude(), 2147483647.0L);
}

// Floating-point faults make a point "not visible"; no model returns True with an unwritten slot.
TEST_F(Projection, NonFiniteResultsAreNotVisible) {
  struct Row {
    const char* cls;
    TProjectionProperty prop;
    Extended value;
  } rows[] = {{"TBonnePrj", ppFirstParallel, NAN},       {"TFlatCartesianPrj", ppZRotation, INFINITY},
              {"TAlbersEqualAreaConicPrj", ppFirstParallel, NAN},
              {"TAzimuthal2EquidistantPrj", ppCentralParallel, NAN}};
  // A NaN or infinite setting spoils the arithmetic for every point, so the northern, southern and
  // equatorial latitudes must all be refused. The marked slot tells apart a model that claims
  // success without writing anything.
  for (const Row& r : rows) {
    Use(r.cls, 1e-6L);
    p->SetFloatProp(r.prop, r.value);
    for (Integer lat : {Deg(-45), 0, Deg(45)}) {
      earth.canvas.buffer[3] = TPoint{-7, -7};
      bool visible = p->ProjectionModel()->LLToXY(Deg(20), lat, 3);
      EXPECT_FALSE(visible && earth.Slot(3) == (TPoint{-7, -7})) << r.cls;
      EXPECT_FALSE(visible) << r.cls << " at " << lat;
    }
  }
}

// ---- every model: the inverse gives back the point ------------------------------------------
TEST_F(Projection, InverseReturnsTheGivenPointInEveryModel) {
  for (const char* cls : kRegistered) {
    Use(cls, 1e-4L);
    p->SetFloatProp(ppCentralMeridian, 0);
    p->SetFloatProp(ppCentralParallel, 0);
    p->SetFloatProp(ppXRotation, 0);
    p->SetFloatProp(ppYRotation, 0);
    p->SetCenterXY(TPoint{300, 200});
    Integer checked = 0;
    for (Integer lat = -75; lat <= 75; lat += 15)
      for (Integer lon = -165; lon <= 165; lon += 15) {
        TPoint pt;
        // Points the model can't show, such as those behind the globe, have no pixel to convert
        // back.
        if (!p->LLToDeviceXY(Deg(lon), Deg(lat), pt)) continue;
        TPointLL ll;
        if (std::string(cls) == "TSphericalPrj" && (std::abs(lon) > 60 || std::abs(lat) > 60)) continue;  // near the rim a pixel spans degrees
        ASSERT_TRUE(p->DeviceXYToLL(pt.X, pt.Y, ll)) << cls << " " << lon << "," << lat;
        // Two pixels at this scale are 20000 units. Dividing by the cosine widens that towards the
        // poles, where a pixel spans more longitude: at 75 degrees it comes to about 77275 units,
        // or 0.014 degrees.
        double tol = 2 / 1e-4 / std::cos(lat * M_PI / 180) + 1;
        EXPECT_NEAR(ll.iLongX, Deg(lon), tol) << cls << " " << lon << "," << lat;
        EXPECT_NEAR(ll.iLatY, Deg(lat), tol) << cls << " " << lon << "," << lat;
        ++checked;
      }
    // The skips above could otherwise let a model pass without a single comparison. The globe
    // still has up to 9 * 9 = 81 points within 60 degrees.
    EXPECT_GT(checked, 25) << cls;
  }
}

// ---- PROJ as an outside oracle ----------------------------------------------------------------
namespace {
// Pairs a model with the matching PROJ definition. The setup function brings the model to the same
// parameters, and include leaves out points that are hidden, or so far from the centre that the
// two can't be compared sensibly.
struct OracleCase {
  const char* cls;
  const char* proj;  // PROJ parameters of the same projection
  std::function<void(TEarthProjection*)> setup;
  std::function<bool(double lon, double lat)> include;
};

// Runs proj over the points (degrees) on the sphere of radius EARTHRADIUS.
bool RunProj(const char* params, const std::vector<std::pair<double, double>>& pts, std::vector<std::pair<double, double>>& out) {
  // The environment variable takes precedence over the directory built into the test program.
  std::filesystem::path dir = std::getenv("TERROVA_TEST_OUTPUT") ? std::getenv("TERROVA_TEST_OUTPUT") : TERROVA_TEST_OUTPUT;
  std::filesystem::create_directories(dir);
  std::filesystem::path in = dir / "projection_oracle_points.txt";
  {
    std::ofstream f(in);
    // 17 significant digits let a double survive the trip through text unchanged.
    f.precision(17);
    for (const auto& p : pts) f << p.first << " " << p.second << "\n";
  }
  // Passing our own sphere radius makes PROJ answer in earth units, so its results can be compared
  // without conversion. The quotes keep a path with spaces in one piece.
  std::string cmd = std::string("proj +R=309397230 ") + params + " -f %.6f < '" + in.string() + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return false;
  char line[256];
  out.clear();
  while (fgets(line, sizeof line, pipe)) {
    double x, y;
    // PROJ prints asterisks for a point it can't project. Such a line doesn't scan as two numbers
    // and is dropped.
    if (std::sscanf(line, "%lf %lf", &x, &y) == 2) out.emplace_back(x, y);
  }
  // The count must match too, because results are paired with points by index: one dropped line
  // would shift every pair after it.
  return pclose(pipe) == 0 && out.size() == pts.size();
}

// The angle between two places by the spherical law of cosines, in degrees. From (0, 0) to (90, 0)
// it is acos(0) = 90.
double AngularDistance(double lon, double lat, double lon0, double lat0) {
  auto r = [](double d) { return d * M_PI / 180; };
  return std::acos(std::sin(r(lat)) * std::sin(r(lat0)) + std::cos(r(lat)) * std::cos(r(lat0)) * std::cos(r(lon - lon0))) * 180 / M_PI;
}

// The values are copied into a vector because the array behind an initializer_list is gone once
// the full expression ends, while the returned function runs later.
auto SetF(std::initializer_list<std::pair<TProjectionProperty, Extended>> values) {
  std::vector<std::pair<TProjectionProperty, Extended>> v(values);
  return [v](TEarthProjection* p) {
    for (const auto& [prop, value] : v) p->SetFloatProp(prop, value);
  };
}
auto Everywhere() {
  return [](double, double) { return true; };
}
}  // namespace

TEST_F(Projection, AgreesWithProj) {
  if (std::system("command -v proj > /dev/null 2>&1") != 0) GTEST_SKIP() << "proj (package proj-bin) is not installed";
  const OracleCase cases[] = {
      {"TMercatorPrj", "+proj=merc +lon_0=-20", SetF({{ppCentralMeridian, -20}}), Everywhere()},
      {"TCartesianPrj", "+proj=eqc", SetF({{ppCentralMeridian, 0}}), Everywhere()},
      {"TCylEqualAreaPrj", "+proj=cea +lat_ts=0", SetF({{ppFirstParallel, 0}}), Everywhere()},
      {"TBehrmannCylEqualAreaPrj", "+proj=cea +lat_ts=30", SetF({}), Everywhere()},
      {"TPetersPrj", "+proj=cea +lat_ts=45 +lon_0=10", SetF({{ppCentralMeridian, 10}}), Everywhere()},
      {"TAlbersEqualAreaConicPrj", "+proj=aea +lat_1=45 +lat_2=0 +lat_0=0", SetF({}), Everywhere()},
      {"TAlbersEqualAreaConicPrj", "+proj=aea +lat_1=20 +lat_2=60 +lat_0=0",
       SetF({{ppFirstParallel, 20}, {ppSecondParallel, 60}}), Everywhere()},
      {"TBonnePrj", "+proj=bonne +lat_1=45", SetF({{ppFirstParallel, 45}}), Everywhere()},
      {"TSinusoidalPrj", "+proj=sinu +lon_0=10", SetF({{ppCentralMeridian, 10}}), Everywhere()},
      {"TAzimuthal2EquidistantPrj", "+proj=aeqd +lat_0=30", SetF({{ppCentralParallel, 30}}),
       [](double lon, double lat) { return AngularDistance(lon, lat, 0, 30) < 170; }},
      {"TEquidistantPrj", "+proj=aeqd +lat_0=0", SetF({}),
       [](double lon, double lat) { return AngularDistance(lon, lat, 0, 0) < 170; }},
      {"TGnomonicPrj", "+proj=gnom +lat_0=20", SetF({{ppCentralParallel, 20}}),
       [](double lon, double lat) { return AngularDistance(lon, lat, 0, 20) < 60; }},
      {"TSphericalPrj", "+proj=ortho +lat_0=23.5", SetF({{ppXRotation, 23.5}}),
       [](double lon, double lat) { return AngularDistance(lon, lat, 0, 23.5) < 85; }},
  };
  // The grid stops at 80 degrees latitude and 170 degrees longitude, which avoids the poles and
  // the date line. PROJ runs once per case, and its results serve both passes.
  for (const OracleCase& c : cases) {
    std::vector<std::pair<double, double>> pts, ref;
    for (int lat = -80; lat <= 80; lat += 10)
      for (int lon = -170; lon <= 170; lon += 10)
        if (c.include(lon, lat)) pts.emplace_back(lon, lat);
    ASSERT_TRUE(RunProj(c.proj, pts, ref)) << c.proj;

    // Model space (one pixel per model unit) within 1e-6, and the fitted view within one pixel.
    for (bool fitted : {false, true}) {
      FakeEarth e;
      TEarthProjection* q = e.P();
      // This model isn't registered, so it is installed as an object.
      if (std::string(c.cls) == "TGnomonicPrj") q->SetProjectionModel(new TGnomonicPrj(q));
      else q->SetProjectionClass(c.cls);
      // PROJ takes 0 for a centre that isn't named. The model is brought to the same state first
      // and the case's own setup follows, since in the other order the zeros would wipe it out.
      q->SetFloatProp(ppXRotation, 0);
      q->SetFloatProp(ppYRotation, 0);
      q->SetFloatProp(ppCentralMeridian, 0);
      q->SetFloatProp(ppCentralParallel, 0);
      c.setup(q);
      // A scale of 1 with the origin at (0, 0) makes pixels equal to earth units and shows the
      // formulas at full resolution. A scale of 0 asks for the fitted view.
      q->SetScaleFactor(fitted ? 0 : 1);
      if (!fitted) q->SetCenterXY(TPoint{0, 0});
      Extended sf = q->ScaleFactor();
      for (size_t i = 0; i < pts.size(); ++i) {
        TPoint pt;
        ASSERT_TRUE(q->LLToDeviceXY(Deg(pts[i].first), Deg(pts[i].second), pt))
            << c.cls << " " << pts[i].first << "," << pts[i].second;
        // PROJ's y grows to the north and the screen's y grows downwards, hence the minus sign.
        double ex = q->XOrigin() + ref[i].first * double(sf), ey = q->YOrigin() - ref[i].second * double(sf);
        // At full resolution the error may be one millionth of the larger coordinate, but never
        // less than a millionth of the radius, about 309 units. Without that floor, points near an
        // axis would demand an exact match.
        double tol = fitted ? 1.0 : 1e-6 * std::max({std::fabs(ref[i].first), std::fabs(ref[i].second), EARTHRADIUS});
        EXPECT_NEAR(pt.X, ex, tol) << c.proj << " at " << pts[i].first << "," << pts[i].second << (fitted ? " fitted" : "");
        EXPECT_NEAR(pt.Y, ey, tol) << c.proj << " at " << pts[i].first << "," << pts[i].second << (fitted ? " fitted" : "");
      }
    }
  }
}
