// The Earth canvas's drawing through the projection: clipping, chains split
// at the seam and closed round a pole, lines, sizing, the day and night shadow,
// and the frame of an Earth view with its grid and scale bar.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "GIS_Earth.h"
#include "GIS_Presenters.h"
#include "GisTestView.h"
#include "SysUtils.h"

namespace {
constexpr Integer D = GU_DEGREE;

// Each call adds one more group to the store, with points given as longitude, latitude in degrees.
// The result is the address of the caller's store, which must outlive its use.
TGroupsStore* Chain(TGroupsStore& s, std::initializer_list<std::pair<double, double>> degrees) {
  TPointStore* g = s.AddNew();
  for (auto [lon, lat] : degrees) g->Add(PointLL(Integer(lon * D), Integer(lat * D)));
  return &s;
}

// A flat view (plate carree) 360 x 180 pixels: one pixel a degree, origin in the middle.
struct FlatView : TTestView {
  // A scale factor of 0 is not kept as zero: the projection picks a scale that fits the map to the
  // canvas, which here comes to one pixel a degree. ResizeProjection's test relies on this when it
  // divides by the factor it reads back.
  FlatView() : TTestView(360, 180) {
    P()->SetProjectionClass("TCartesianPrj");
    P()->SetScaleFactor(0);
  }
  // Takes angles already multiplied by D, unlike ModelView::At, which takes plain degrees.
  TPoint At(Integer lon, Integer lat) {
    TPoint p;
    P()->LLToDeviceXY(lon, lat, p);
    return p;
  }
};

// The recorded call keeps its coordinates as a flat list x, y, x, y; a value left without a
// partner at the end is dropped, and an empty list gives no points.
std::vector<TPoint> PointsOf(const TRecordingEarthCanvas::Call& c) {
  std::vector<TPoint> r;
  for (size_t i = 0; i + 1 < c.a.size(); i += 2) r.push_back({c.a[i], c.a[i + 1]});
  return r;
}
}  // namespace

TEST(EarthCanvas, ClipPoly) {
  FlatView v;
  TEarthCanvas* c = v.canvas;
  struct Case {
    const char* name;
    std::vector<TPoint> in;
    Integer flags, margin;
    std::vector<TPoint> out;
  };
  const Integer closedAll = RENDER_CLOSED_FLAGS, openAll = RENDER_OPEN_FLAGS;
  // Where an edge crosses a border, the crossing point replaces the part outside: the square's
  // sides at y 10 and 30 meet x = 0 in (0, 10) and (0, 30), and a margin of 5 moves that border to
  // x = -5. The case with osClipTop alone lacks osClosed, so its points form an open line: the
  // side from (-10, 10) back to (10, -10) is not followed and adds no point at (0, 0).
  const Case cases[] = {
      {"no clip bits", {{-50, 10}, {50, 10}, {50, 50}}, OSS(osClosed), 0, {{-50, 10}, {50, 10}, {50, 50}}},
      {"inside", {{10, 10}, {50, 10}, {50, 50}}, closedAll, 0, {{10, 10}, {50, 10}, {50, 50}}},
      {"square over the left edge", {{-20, 10}, {20, 10}, {20, 30}, {-20, 30}}, closedAll, 0,
       {{0, 10}, {20, 10}, {20, 30}, {0, 30}}},
      {"margin cuts beyond the edge", {{-20, 10}, {20, 10}, {20, 30}, {-20, 30}}, closedAll, 5,
       {{-5, 10}, {20, 10}, {20, 30}, {-5, 30}}},
      {"only the top asked", {{10, -10}, {10, 10}, {-10, 10}}, OSS(osClipTop), 0, {{10, 0}, {10, 10}, {-10, 10}}},
      {"open line through the top", {{10, 20}, {10, -20}, {30, -20}, {30, 20}}, openAll, 0,
       {{10, 20}, {10, 0}, {30, 0}, {30, 20}}},
      {"wholly outside", {{-30, -30}, {-10, -30}, {-10, -10}}, closedAll, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // ClipPoly works on the canvas's own point buffer: the input is placed there first, and the
    // result is read from PointsA again, with the returned count as its length. A count of 0 means
    // that nothing is left to draw.
    std::copy(k.in.begin(), k.in.end(), c->PointsA());
    Integer n = c->ClipPoly(Integer(k.in.size()), k.flags, k.margin);
    ASSERT_EQ(n, Integer(k.out.size()));
    EXPECT_EQ(std::vector<TPoint>(c->PointsA(), c->PointsA() + n), k.out);
  }
}

TEST(EarthCanvas, ChainAcrossTheSeamIsSplit) {
  FlatView v;
  TGroupsStore s;
  Chain(s, {{170, 10}, {-170, 20}});
  v.canvas->RenderChainStore(&s, RENDER_OPEN_FLAGS, 0, 1);
  auto lines = v.canvas->Of("polyline");
  ASSERT_EQ(lines.size(), 2u);
  auto a = PointsOf(lines[0]), b = PointsOf(lines[1]);
  // Each run meets the seam at the latitude half way (15 degrees).
  EXPECT_EQ(a.front(), v.At(170 * D, 10 * D));
  EXPECT_EQ(a.back().Y, v.At(0, 15 * D).Y);
  // The seam lies at both edges of the 360 pixel canvas, so the first run must end at the right
  // edge and the second start at the left one, with a pixel allowed for rounding.
  EXPECT_GE(a.back().X, 359);
  EXPECT_LE(b.front().X, 1);
  EXPECT_EQ(b.front().Y, v.At(0, 15 * D).Y);
  EXPECT_EQ(b.back(), v.At(-170 * D, 20 * D));

  // A closed square across the seam: the part on each side is its own polygon.
  TGroupsStore sq;
  // The square is 20 degrees wide with the seam in its middle, so each part is 10 pixels wide, 11
  // with rounding. Left in one piece it would reach from pixel 10 to pixel 350.
  Chain(sq, {{170, 0}, {-170, 0}, {-170, 10}, {170, 10}});
  v.canvas->calls.clear();
  v.canvas->RenderChainStore(&sq, RENDER_CLOSED_FLAGS, 0, 1);
  auto polys = v.canvas->Of("polygon");
  ASSERT_EQ(polys.size(), 2u);
  for (auto& p : polys) {
    auto pts = PointsOf(p);
    auto [lo, hi] = std::minmax_element(pts.begin(), pts.end(), [](TPoint x, TPoint y) { return x.X < y.X; });
    EXPECT_LE(hi->X - lo->X, 11) << "a polygon spans the map";
  }
}

TEST(EarthCanvas, PolygonRoundAPoleGainsTheRing) {
  FlatView v;
  TGroupsStore s;
  TPointStore* g = s.AddNew();
  // 36 points, one every 10 degrees. The first is moved one unit east so that it does not lie
  // exactly on the seam.
  for (Integer lon = -180; lon < 180; lon += 10) g->Add(PointLL(lon * D + (lon == -180 ? 1 : 0), -70 * D));
  v.canvas->RenderChainStore(&s, RENDER_CLOSED_FLAGS, 3, 1);  // project only
  // The projected outline runs down to the ring's end latitude.
  v.canvas->calls.clear();
  v.canvas->RenderChainStore(&s, TEarthObjectStateSet(OSS(osClosed)), 0, 1);
  auto polys = v.canvas->Of("polygon");
  ASSERT_EQ(polys.size(), 1u);
  auto pts = PointsOf(polys[0]);
  // Device Y grows downward, so the largest Y is the southernmost point of the outline.
  Integer bottom = std::max_element(pts.begin(), pts.end(), [](TPoint a, TPoint b) { return a.Y < b.Y; })->Y;
  EXPECT_EQ(bottom, v.At(0, -485999999).Y);
  // The outline holds the 36 points given and more than 40 others, which come from closing it
  // along the pole.
  EXPECT_GT(pts.size(), 36u + 2 * 20u);
}

namespace {
// Even-odd: whether the polygon's outline goes round the point.
bool Encloses(const std::vector<TPoint>& poly, TPoint p) {
  // Walks the edges from each point back to the one before it, starting with the closing edge, and
  // flips the answer for each edge crossed to the right of p. Comparing both ends with the same
  // strict test counts a shared corner once and skips level edges, so the division never has a
  // zero divisor. The double keeps the slope from being cut to an integer.
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const TPoint &a = poly[i], &b = poly[j];
    if ((a.Y > p.Y) != (b.Y > p.Y) && p.X < a.X + double(b.X - a.X) * (p.Y - a.Y) / (b.Y - a.Y)) in = !in;
  }
  return in;
}

// A view of a model at 60 pixels a radian, centred on the canvas.
struct ModelView : TTestView {
  // GU_FROMRADIANS units make a radian, so the factor is in pixels per unit. At 60 pixels a radian
  // the equator of a sinusoidal map is about 2 x 3.14 x 60 = 377 pixels long and fits the 800
  // pixel canvas, which keeps clipping at the edges out of the result.
  ModelView(const char* cls, Extended firstParallel) : TTestView(800, 600) {
    P()->SetProjectionClass(cls);
    P()->SetFloatProp(ppFirstParallel, firstParallel);
    P()->SetScaleFactor(60 / GU_FROMRADIANS);
    P()->SetCenterXY(TPoint{400, 300});
  }
  // A place that does not project is reported as a failure with its coordinates, but the test goes
  // on.
  TPoint At(double lon, double lat) {
    TPoint p;
    EXPECT_TRUE(P()->LLToDeviceXY(Integer(lon * D), Integer(lat * D), p)) << lon << "," << lat;
    return p;
  }
  // The polygons drawn for a closed ring of the points, which enclose the place.
  std::vector<std::vector<TPoint>> Polygons(const std::vector<std::pair<double, double>>& ring) {
    TGroupsStore s;
    TPointStore* g = s.AddNew();
    for (auto [lon, lat] : ring) g->Add(PointLL(Integer(lon * D), Integer(lat * D)));
    // Earlier calls are dropped so that the polygons returned belong to this ring alone.
    canvas->calls.clear();
    canvas->RenderChainStore(&s, RENDER_CLOSED_FLAGS, 0, 1);
    std::vector<std::vector<TPoint>> r;
    for (auto& c : canvas->Of("polygon")) r.push_back(PointsOf(c));
    return r;
  }
  // One piece round the place is enough, since a shape cut at the seam is drawn as several
  // polygons.
  bool Covered(const std::vector<std::vector<TPoint>>& polys, double lon, double lat) {
    TPoint p = At(lon, lat);
    return std::any_of(polys.begin(), polys.end(), [&](auto& poly) { return Encloses(poly, p); });
  }
};

// The outline of a box in 1-degree steps.
std::vector<std::pair<double, double>> Box(double west, double south, double east, double north) {
  std::vector<std::pair<double, double>> r;
  // An east value not above the west one means that the box crosses the date line: from 170 to
  // -170 the width is -340 + 360 = 20. The remainder below then brings longitudes back into range,
  // for example 185 to -175.
  double width = east > west ? east - west : east - west + 360;
  // The four loops go along the north, east, south and west sides, and each stops short of its
  // last corner, which the next one adds. No corner is doubled, and the ring is left for osClosed
  // to close.
  for (double d = 0; d < width; ++d) r.emplace_back(std::remainder(west + d, 360.0), north);
  for (double lat = north; lat > south; --lat) r.emplace_back(east, lat);
  for (double d = width; d > 0; --d) r.emplace_back(std::remainder(west + d, 360.0), south);
  for (double lat = south; lat < north; ++lat) r.emplace_back(west, lat);
  return r;
}
}  // namespace

// Where the seam is curved, the pieces of a shape on one side of it join along
// the seam, not across the map.
TEST(EarthCanvas, PiecesJoinAlongACurvedSeam) {
  // The first parallel sets the shape of the Bonne maps, so the seam is tried with three different
  // curves.
  for (auto [cls, fp] :
       {std::pair{"TSinusoidalPrj", 0.0}, std::pair{"TBonnePrj", 45.0}, std::pair{"TBonnePrj", 90.0}}) {
    SCOPED_TRACE(cls + std::string(" ") + std::to_string(fp));
    ModelView v(cls, fp);
    auto polys = v.Polygons(Box(170, -60, -170, 60));
    ASSERT_EQ(polys.size(), 2u);
    // On the sinusoidal map the seam at 60 degrees lies half as far out as on the equator (cos 60
    // = 0.5). A straight join between the ends of a piece would miss the bulge in which the places
    // at 175 degrees lie.
    EXPECT_TRUE(v.Covered(polys, 175, 0));
    EXPECT_TRUE(v.Covered(polys, -175, 0));
    EXPECT_TRUE(v.Covered(polys, 178, -55));
    // These places are on the equator but outside the box; a piece joined across the map would
    // cover some of them.
    for (double lon : {100.0, 150.0, -100.0, -150.0, 0.0}) EXPECT_FALSE(v.Covered(polys, lon, 0)) << lon;
  }
}

// A ring round the south pole is closed along the pole's own line: on a conic
// map the pole is an arc, and the shape stays round it.
TEST(EarthCanvas, RingRoundThePoleFollowsThePoleOnEveryFlatMap) {
  std::vector<std::pair<double, double>> ring;
  // The latitude waves between -72 and -68, so the ring is not a parallel. Its ends lie half a
  // degree from the seam on either side, which leaves the closing edge to cross it.
  for (double lon = -179.5; lon < 180; ++lon) ring.emplace_back(lon, -70 + 2 * std::sin(lon / 10));
  for (auto [cls, fp] : {std::pair{"TAlbersEqualAreaConicPrj", 45.0}, std::pair{"TAlbersEqualAreaConicPrj", 20.0},
                         std::pair{"TCartesianPrj", 0.0}, std::pair{"TSinusoidalPrj", 0.0},
                         std::pair{"TBonnePrj", 45.0}, std::pair{"TBonnePrj", -30.0}}) {
    SCOPED_TRACE(cls + std::string(" ") + std::to_string(fp));
    ModelView v(cls, fp);
    auto polys = v.Polygons(ring);
    // One polygon is expected, not two: the ring crosses the seam only once, and its two ends are
    // joined by way of the pole.
    ASSERT_EQ(polys.size(), 1u);
    // Places south of the ring are inside the shape, and those in the list below, all north of it,
    // are outside. Together they show that the outline was closed on the pole's side.
    EXPECT_TRUE(v.Covered(polys, 10, -80));
    EXPECT_TRUE(v.Covered(polys, -120, -85));
    for (auto [lon, lat] :
         {std::pair{0.0, 0.0}, std::pair{0.0, -60.0}, std::pair{120.0, -30.0}, std::pair{-90.0, 40.0}})
      EXPECT_FALSE(v.Covered(polys, lon, lat)) << lon << "," << lat;
  }
}

TEST(EarthCanvas, LinesCirclesAndRuns) {
  FlatView v;
  // A meridian: one run of steps + 1 points.
  v.canvas->RenderLine(PointLL(30 * D, -60 * D), PointLL(30 * D, 60 * D), 12);
  auto l = v.canvas->Of("polyline");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(PointsOf(l[0]).size(), 13u);
  // The way across the date line is the short one.
  v.canvas->calls.clear();
  v.canvas->RenderLine(PointLL(170 * D, 0), PointLL(-170 * D, 0), 4);
  // On this map 170 east is pixel 350 and 170 west is pixel 10, so with one pixel of leeway the
  // line must stay near the two edges. The long way would pass through the middle.
  for (auto& c : v.canvas->Of("polyline"))
    for (TPoint p : PointsOf(c)) EXPECT_TRUE(p.X >= 349 || p.X <= 11) << p.X;
  // Great circle between equal points: a straight one-step line.
  v.canvas->calls.clear();
  v.canvas->RenderGreatCircleLine(PointLL(10 * D, 10 * D), PointLL(10 * D, 10 * D), gcShortest);
  ASSERT_EQ(v.canvas->Of("polyline").size(), 1u);
  EXPECT_EQ(PointsOf(v.canvas->Of("polyline")[0]).size(), 2u);
  // A great circle ends at its second point.
  v.canvas->calls.clear();
  v.canvas->RenderGreatCircleLine(PointLL(0, 0), PointLL(60 * D, 30 * D), gcShortest);
  auto gc = v.canvas->Of("polyline");
  ASSERT_EQ(gc.size(), 1u);
  TPoint end = PointsOf(gc[0]).back(), want = v.At(60 * D, 30 * D);
  EXPECT_NEAR(end.X, want.X, 1);
  EXPECT_NEAR(end.Y, want.Y, 1);
  // Circles: 2 or 400 steps become 36.
  for (Integer steps : {2, 400}) {
    v.canvas->calls.clear();
    v.canvas->RenderCircle(PointLL(0, 0), 10 * D, steps);
    size_t n = 0;
    for (auto& c : v.canvas->Of("polyline")) n += PointsOf(c).size();
    EXPECT_EQ(n, 37u) << steps;
  }
}

TEST(EarthCanvas, ResizeProjection) {
  FlatView v;
  Extended sf = v.P()->ScaleFactor();
  TPoint centre = v.P()->CenterXY();
  // A width or height that is not positive is refused before anything changes: the scale, the
  // centre and the canvas width checked below are the old ones.
  EXPECT_FALSE(v.canvas->ResizeProjection(0, 100));
  EXPECT_FALSE(v.canvas->ResizeProjection(100, -1));
  EXPECT_EQ(v.P()->ScaleFactor(), sf);
  EXPECT_EQ(v.P()->CenterXY(), centre);
  EXPECT_EQ(v.canvas->CanvasWidth(), 360);
  // Doubling the size doubles the scale and keeps the centre point in the middle.
  ASSERT_TRUE(v.canvas->ResizeProjection(720, 360));
  EXPECT_NEAR(double(v.P()->ScaleFactor() / sf), 2.0, 1e-9);
  TPointLL mid;
  // The doubled map has two pixels a degree, so the tolerance of D allows the middle to be off by
  // two pixels.
  ASSERT_TRUE(v.P()->DeviceXYToLL(360, 180, mid));
  EXPECT_NEAR(mid.iLongX, 0, D);
  EXPECT_NEAR(mid.iLatY, 0, D);
}

namespace {
// A globe view of 200 x 200 pixels seen from above (0, 0).
std::unique_ptr<TEarth> Globe(Integer size = 200) {
  // Both rotations at zero turn the place (0, 0) to the viewer, and the scale factor of 0 fits the
  // globe to the picture. The caller owns the Earth and must keep it for as long as it uses its
  // canvas or bitmap.
  auto e = std::make_unique<TEarth>();
  e->SetSize(size, size);
  e->Projection()->SetFloatProp(ppXRotation, 0);
  e->Projection()->SetFloatProp(ppYRotation, 0);
  e->Projection()->SetScaleFactor(0);
  return e;
}
}  // namespace

TEST(EarthCanvas, ShadowLightsTheSunsHemisphere) {
  auto e = Globe();
  TEarthCanvas* c = e->EarthCanvas();
  struct Case {
    const char* when;
    bool eastLit, westLit;
  };
  // 06:00 UTC: the sun stands over 90 degrees east; 18:00 UTC over 90 west.
  const Case cases[] = {{"2024-03-20 06:00", true, false}, {"2024-03-20 18:00", false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.when);
    Word y, m, d, hh, mm;
    ASSERT_EQ(std::sscanf(k.when, "%hu-%hu-%hu %hu:%hu", &y, &m, &d, &hh, &mm), 5);
    TDateTime when = EncodeDate(y, m, d) + EncodeTime(hh, mm, 0, 0);
    // The shadow is painted over what the bitmap holds, so each case starts from white, and a
    // pixel that is still white counts as lit.
    e->Bitmap()->Clear(clWhite32);
    TPointLL sun;
    c->RenderShadow(clBlack, clGray, sun, 1, when);
    // RenderShadow also hands back the place under the sun. It moves 15 degrees an hour and is
    // over 0 at noon UTC: six hours before, it is at 6 x 15 = 90 east. The date is close to the
    // equinox, hence a latitude near 0.
    EXPECT_EQ(sun.iLongX, (hh == 6 ? 90 : -90) * D);
    EXPECT_NEAR(sun.iLatY, 0, 2 * D);
    TPoint east, west;
    // With the sun over 90 east or west, the border of the night runs along the meridian 0 in the
    // middle of the globe. The probes at 45 degrees lie well to each side of it, and both are in
    // view.
    ASSERT_TRUE(e->Projection()->LLToDeviceXY(45 * D, 0, east));
    ASSERT_TRUE(e->Projection()->LLToDeviceXY(-45 * D, 0, west));
    EXPECT_EQ(e->Bitmap()->Pixel(east.X, east.Y) == clWhite32, k.eastLit);
    EXPECT_EQ(e->Bitmap()->Pixel(west.X, west.Y) == clWhite32, k.westLit);
    EXPECT_EQ(e->Bitmap()->Pixel(2, 2), clWhite32) << "off the Earth stays";
  }
  // The memory form moves night pixels half way to the colour.
  e->Bitmap()->Clear(clWhite32);
  TPointLL sun;
  c->RenderDIBShadow(clBlack, clGray, sun, 1, EncodeDate(2024, 3, 20) + EncodeTime(18, 0, 0, 0));
  TPoint east;
  ASSERT_TRUE(e->Projection()->LLToDeviceXY(45 * D, 0, east));
  // The mask drops the alpha byte, so only the three colour channels are compared.
  EXPECT_EQ(e->Bitmap()->Pixel(east.X, east.Y) & 0xFFFFFF, 0x7F7F7Fu);  // 255 - 127.5 rounded away from zero
}

TEST(EarthFrame, GridLinesOfAFlatProjection) {
  TEarth e;
  e.SetSize(360, 180);
  e.Projection()->SetProjectionClass("TCartesianPrj");
  e.Projection()->SetScaleFactor(0);
  // The scale bar is hidden so that it cannot cover a pixel probed below.
  e.ScaleShower()->SetVisible(false);
  e.Grid()->SetLongitudeStep(30);
  e.Grid()->SetLatitudeStep(30);
  TPen red;
  red.SetColor(clRed);
  e.Grid()->SetPen(&red);
  e.SetSurfaceColor(clWhite);
  e.RenderFrame();
  // The pointer is used again after the second frame, so the test counts on RenderFrame drawing
  // into the same bitmap object.
  TBitmap32* b = e.Bitmap();
  const TColor32 redPx = Color32(clRed), white = Color32(clWhite);
  // Latitude 10 is not on a parallel of the 30 degree grid, so a red pixel there can only come
  // from a meridian; 15 pixels further is half way to the next one. The parallels are probed at
  // longitude 15 for the same reason.
  for (Integer lon : {-150, -90, 0, 30, 120}) {
    TPoint p;
    ASSERT_TRUE(e.Projection()->LLToDeviceXY(lon * D, 10 * D, p));
    EXPECT_EQ(b->Pixel(p.X, p.Y), redPx) << "meridian " << lon;
    EXPECT_EQ(b->Pixel(p.X + 15, p.Y), white) << "between meridians " << lon;
  }
  for (Integer lat : {-60, 0, 30}) {
    TPoint p;
    ASSERT_TRUE(e.Projection()->LLToDeviceXY(15 * D, lat * D, p));
    EXPECT_EQ(b->Pixel(p.X, p.Y), redPx) << "parallel " << lat;
  }
  // No steps, no lines.
  e.Grid()->SetLongitudeStep(0);
  e.Grid()->SetLatitudeStep(0);
  e.RenderFrame();
  TPoint p;
  ASSERT_TRUE(e.Projection()->LLToDeviceXY(30 * D, 10 * D, p));
  EXPECT_EQ(b->Pixel(p.X, p.Y), white);
}

TEST(EarthOptions, GridAndScaleBarSettings) {
  TEarth e;
  TEarthGrid* g = e.Grid();
  Integer changes = 0;
  struct Counter {
    Integer* n;
    void Hit(TObject*) { ++*n; }
  } counter{&changes};
  g->OnChange = MakeMethod<&Counter::Hit>(&counter);
  // Steps out of range (90 and -1 for latitude, 180 for longitude) are ignored: the old step stays
  // and OnChange does not fire.
  for (Integer bad : {90, -1}) g->SetLatitudeStep(bad);
  g->SetLongitudeStep(180);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(g->LatitudeStep(), 15);
  // Visible is another view of the draw mode: both behind and in front count as visible. Setting
  // it to true does not keep gdBehind but moves the grid to the front, and false sets gdNone.
  g->SetDrawMode(gdBehind);
  EXPECT_TRUE(g->Visible());
  g->SetVisible(true);
  EXPECT_EQ(g->DrawMode(), gdInFront);
  g->SetVisible(false);
  EXPECT_EQ(g->DrawMode(), gdNone);

  // A small value is shown with four decimals and no space before the unit, a larger one rounded
  // to a whole number with a space: 12.6 becomes 13.
  EXPECT_EQ(TEarthScaleShower::LabelFor(2.5, euNauticalMile), "2.5000" + UnitsToStr(euNauticalMile));
  EXPECT_EQ(TEarthScaleShower::LabelFor(12.6, euNauticalMile), "13 " + UnitsToStr(euNauticalMile));
}

TEST(EarthOptions, ScaleBarPlacement) {
  TTestView v(400, 300);
  TEarthScaleShower bar(&v);
  bar.Render();
  auto texts = v.canvas->Of("text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "0");
  // The position is counted from the right edge, 130 pixels by default, so the bar starts at 270.
  // Its second label stands one inch of canvas pixels further right.
  EXPECT_EQ(texts[0].a[0], 400 - 130);
  EXPECT_EQ(texts[1].a[0], 400 - 130 + v.canvas->CanvasPixelsPerInch);
  // Farther from the right edge than the canvas is wide: 150 pixels in.
  v.canvas->calls.clear();
  // 1000 is more than the canvas width of 400, so the bar falls back to 400 - 150 = 250 and does
  // not start off the canvas.
  bar.SetPositionX(1000);
  bar.Render();
  EXPECT_EQ(v.canvas->Of("text").at(0).a[0], 400 - 150);
  v.canvas->calls.clear();
  bar.SetVisible(false);
  bar.Render();
  EXPECT_TRUE(v.canvas->Of("text").empty());
}

TEST(EarthOptions, ElementsRoundTrip) {
  TEarth a, b;
  a.Grid()->SetLatitudeStep(20);
  a.Grid()->SetDrawMode(gdBehind);
  a.Grid()->Pen()->SetColor(clLime);
  a.ScaleShower()->SetPositionX(77);
  a.ScaleShower()->SetUnits(euKilometer);
  a.ScaleShower()->Font()->SetName("DejaVu Sans");
  a.TransparentOptions()->Brush()->SetColor(clNavy);
  a.SelectedOjectOptions()->SetBrushSameWithNormal(true);
  a.SelectedOjectOptions()->Pen()->SetColor(clFuchsia);
  // SaveEnvironment hands over a new element that the caller must delete, so each is held by a
  // unique_ptr while the second Earth reads it.
  std::unique_ptr<TGXML_Element> grid(a.Grid()->SaveEnvironment()), bar(a.ScaleShower()->SaveEnvironment()),
      tr(a.TransparentOptions()->SaveEnvironment()), sel(a.SelectedOjectOptions()->SaveEnvironment());
  b.Grid()->LoadEnvironment(grid.get());
  b.ScaleShower()->LoadEnvironment(bar.get());
  b.TransparentOptions()->LoadEnvironment(tr.get());
  b.SelectedOjectOptions()->LoadEnvironment(sel.get());
  EXPECT_EQ(b.Grid()->LatitudeStep(), 20);
  // The grid was saved as gdBehind, so the draw mode is the one setting here that does not come
  // back as it was stored.
  EXPECT_EQ(b.Grid()->DrawMode(), gdInFront) << "a stored Visible T forces drawing in front";
  EXPECT_EQ(b.Grid()->Pen()->Color(), clLime);
  EXPECT_EQ(b.ScaleShower()->PositionX(), 77);
  EXPECT_EQ(b.ScaleShower()->Units(), euKilometer);
  EXPECT_EQ(b.ScaleShower()->Font()->Name(), "DejaVu Sans");
  EXPECT_EQ(b.TransparentOptions()->Brush()->Color(), clNavy);
  EXPECT_TRUE(b.SelectedOjectOptions()->BrushSameWithNormal());
  EXPECT_EQ(b.SelectionPen()->Color(), clFuchsia) << "presenters see the selection look";
  // A null element must be accepted; the call only has to return, and nothing is checked after it.
  b.Grid()->LoadEnvironment(nullptr);
}

namespace {
// A small world made in code: a square continent, an island across the date
// line, a ring round the south pole and three places.
void SmallWorld(TEarth& e) {
  TEarthLayer* land = e.Layers()->AddNew();
  auto* poly = new TPolygonPresenter(land->Presenters(), 1);
  poly->PolyPen()->Define(clBlack, psSolid, 1, euPixel);
  poly->PolyBrush()->Define(clGreen, gbsSolid);
  // Each call adds one closed object with a single group of points to the layer's own store.
  auto shape = [&](std::initializer_list<std::pair<double, double>> pts) {
    auto* o = new TGeoDataObject(land->Objects());
    o->SetClosed(true);
    TPointStore* g = o->PointsGroups()->AddNew();
    for (auto [lon, lat] : pts) g->Add(PointLL(Integer(lon * D), Integer(lat * D)));
  };
  shape({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
  shape({{170, -20}, {-170, -20}, {-170, -5}, {170, -5}});
  // The ends stop at 179.9 on either side, so the ring's closing edge is the short one across the
  // date line.
  std::initializer_list<std::pair<double, double>> ring = {
      {-179.9, -70}, {-150, -72}, {-120, -70}, {-90, -72}, {-60, -70}, {-30, -72}, {0, -70},
      {30, -72},     {60, -70},   {90, -72},   {120, -70},  {150, -72}, {179.9, -70}};
  shape(ring);
  // Done last, when the three shapes exist, so that they are drawn with presenter 1, the green
  // polygon look set up above.
  land->SetPresenterToAllObjects(1);
}

// Keeps the frame as a picture to look at. The result of save is not checked, so a picture that
// could not be written does not fail the test.
void SavePicture(TEarth& e, const char* name) {
  ForceDirectories(TERROVA_TEST_OUTPUT);
  terrova::ToQImageCopy(*e.Bitmap()).save(QString::fromStdString(std::string(TERROVA_TEST_OUTPUT) + "/" + name));
}
}  // namespace

TEST(EarthFrame, LayersThroughTheFullPipeline) {
  struct Case {
    const char* projection;
    const char* file;
  };
  for (const Case& k : {Case{"TSphericalPrj", "frame-globe.png"}, Case{"TMercatorPrj", "frame-mercator.png"},
                        Case{"TCartesianPrj", "frame-flat.png"}}) {
    SCOPED_TRACE(k.projection);
    TEarth e;
    e.SetSize(480, 320);
    e.SetColor(clNavy);
    e.SetSurfaceColor(clAqua);
    e.Projection()->SetProjectionClass(k.projection);
    e.Projection()->SetFloatProp(ppXRotation, 0);
    e.Projection()->SetFloatProp(ppYRotation, -20);
    e.Projection()->SetScaleFactor(0);
    e.ScaleShower()->SetVisible(false);
    e.Grid()->SetVisible(false);
    SmallWorld(e);
    e.RenderFrame();
    SavePicture(e, k.file);
    TBitmap32* b = e.Bitmap();
    TPoint land, sea;
    // (20, 20) is the middle of the square continent, and (-20, 20) is open sea 20 degrees west of
    // its edge. With the grid and scale bar off, the probes meet only the brush colour and the
    // surface colour.
    ASSERT_TRUE(e.Projection()->LLToDeviceXY(20 * D, 20 * D, land));
    ASSERT_TRUE(e.Projection()->LLToDeviceXY(-20 * D, 20 * D, sea));
    EXPECT_EQ(b->Pixel(land.X, land.Y), Color32(clGreen));
    EXPECT_EQ(b->Pixel(sea.X, sea.Y), Color32(clAqua));
    // Only the globe is sure to leave the picture's corner free, where the control's own colour
    // shows and not the sea.
    if (SameText(k.projection, "TSphericalPrj")) {
      EXPECT_EQ(b->Pixel(1, 1), Color32(clNavy));
    }
  }
}
