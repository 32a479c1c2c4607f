/*
 * Draws polygons into small bitmaps and checks the pixels against areas worked out by hand, exact
 * pixel sets or the same shape drawn by QPainter. Most shapes are white on black, so that a colour
 * channel reads directly as coverage and its sum as an area. The free functions fill or trace a
 * list of fixed-point vertices at once, the XS ones antialiased and the TS ones with whole pixels.
 * TPolygon32 instead collects contours, can turn them into an outline and grow that into a stroke,
 * and is then drawn. Fill mode is set on a grown polygon before it is drawn, since its contours
 * may overlap.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <filesystem>
#include <random>

#include "Bitmap32Polygons.h"

namespace {

TArrayOfFixedPoint Pts(std::initializer_list<std::pair<double, double>> xy) {
  TArrayOfFixedPoint r;
  for (auto [x, y] : xy) r.push_back({Fixed(x), Fixed(y)});
  return r;
}

// Vertices run clockwise on screen, because y points down. The phase, in radians, turns the shape
// so that its corners need not fall on the pixel grid.
TArrayOfFixedPoint RegularPolygon(double cx, double cy, double r, int n, double phase = 0) {
  TArrayOfFixedPoint res;
  for (int i = 0; i < n; ++i) {
    double t = phase + 2 * M_PI * i / n;
    res.push_back({Fixed(cx + r * std::cos(t)), Fixed(cy + r * std::sin(t))});
  }
  return res;
}

// The modulo joins the last vertex to the first, and the absolute value makes the direction
// irrelevant. The result equals the painted area only for outlines that do not cross themselves.
// The vertices are read back from fixed point, so their rounding is included.
double ShoelaceArea(const TArrayOfFixedPoint& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& u = p[i];
    const auto& v = p[(i + 1) % p.size()];
    a += FixedToFloat(u.X) * FixedToFloat(v.Y) - FixedToFloat(v.X) * FixedToFloat(u.Y);
  }
  return std::fabs(a) / 2;
}

// White drawn on black: the red channel is the coverage.
double Coverage(const TBitmap32& b) {
  // A fully covered pixel adds 1 and a half covered one, stored as 128, adds 128 / 255, about
  // 0.502.
  double s = 0;
  for (Integer y = 0; y < b.Height(); ++y)
    for (Integer x = 0; x < b.Width(); ++x) s += RedComponent(b.Pixel(x, y)) / 255.0;
  return s;
}

struct Canvas {
  TBitmap32 b;
  explicit Canvas(int w = 64, int h = 64) {
    b.SetSize(w, h);
    b.Clear(clBlack32);
  }
};

// Uses the antialiasing and fill mode already set on the polygon. The shape must fit the canvas,
// since whatever is cut off is missing from the sum.
double FilledArea(const TPolygon32& p, int w = 64, int h = 64) {
  Canvas c(w, h);
  p.DrawFill(&c.b, clWhite32);
  return Coverage(c.b);
}

}  // namespace

TEST(Polygon32, AntialiasedCoverageMatchesArea) {
  struct Case {
    const char* name;
    TArrayOfFixedPoint pts;
  } cases[] = {
      {"triangle", Pts({{3.3, 4.1}, {57.8, 12.6}, {20.2, 59.9}})},
      {"64-gon", RegularPolygon(31.7, 32.2, 25.3, 64, 0.1)},
      {"rotated square", RegularPolygon(32.4, 31.6, 20, 4, 0.4)},
  };
  for (auto& c : cases) {
    double exact = ShoelaceArea(c.pts);
    // These outlines do not cross themselves, so both fill modes must give the same area.
    for (TPolyFillMode mode : {pfAlternate, pfWinding}) {
      Canvas cv;
      PolygonXS(&cv.b, c.pts, clWhite32, mode);
      EXPECT_NEAR(Coverage(cv.b), exact, exact * 0.01) << c.name;
      int partial = 0;
      // White on black keeps the three colour channels equal, so the lowest byte is enough to find
      // partly covered pixels.
      for (Integer i = 0; i < 64 * 64; ++i) partial += (cv.b.Bits()[i] & 0xFF) != 0 && (cv.b.Bits()[i] & 0xFF) != 0xFF;
      EXPECT_GT(partial, 20) << c.name << ": the edges are antialiased";
    }
    // Pixel centres: the count of pixels is the area to about one edge's worth.
    Canvas cv;
    PolygonTS(&cv.b, c.pts, clWhite32);
    EXPECT_NEAR(Coverage(cv.b), exact, exact * 0.03) << c.name;
    // Without antialiasing a pixel is either fully painted or untouched.
    for (Integer i = 0; i < 64 * 64; ++i) ASSERT_TRUE(cv.b.Bits()[i] == clWhite32 || cv.b.Bits()[i] == clBlack32);
  }
}

TEST(Polygon32, PixelCentresAndExactEdges) {
  Canvas cv(10, 10);
  // A pixel belongs to the shape if its centre does, so the edges from 2 to 6 paint columns 2 to
  // 5. Shapes that share an edge therefore neither overlap nor leave a gap.
  PolygonTS(&cv.b, Pts({{2, 2}, {6, 2}, {6, 5}, {2, 5}}), clWhite32);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(cv.b.Pixel(x, y) == clWhite32, x >= 2 && x < 6 && y >= 2 && y < 5) << x << "," << y;
  Canvas aa(10, 10);
  // The right edge at 6.5 covers half of column 6, which gives 128 of 255. The edges on whole
  // coordinates leave no partly covered pixels.
  PolygonXS(&aa.b, Pts({{2, 2}, {6.5, 2}, {6.5, 5}, {2, 5}}), clWhite32);
  EXPECT_EQ(aa.b.Pixel(2, 2), clWhite32);
  EXPECT_EQ(aa.b.Pixel(5, 4), clWhite32);
  EXPECT_EQ(RedComponent(aa.b.Pixel(6, 3)), 128);  // half covered
  EXPECT_EQ(aa.b.Pixel(7, 3), clBlack32);
  EXPECT_EQ(aa.b.Pixel(3, 5), clBlack32);
}

TEST(Polygon32, ClipRectangleHolds) {
  Canvas cv(10, 10);
  // The clip keeps columns 2 to 7 and rows 1 to 7, and the shape ends at x = 5 and y = 4, which
  // leaves columns 2 to 4 and rows 1 to 3. The left edge lies outside the clip but must still
  // count, or these rows would have no start.
  cv.b.SetClipRect(Rect(2, 1, 8, 8));
  // Reaches far left of the clip and beyond the bitmap on every side.
  PolygonXS(&cv.b, Pts({{-1000, -5}, {5, -5}, {5, 4}, {-1000, 4}}), clWhite32);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(cv.b.Pixel(x, y), x >= 2 && x < 5 && y >= 1 && y < 4 ? clWhite32 : clBlack32) << x << "," << y;
  Canvas right(10, 10);
  PolygonXS(&right.b, Pts({{8, 2}, {5000, 2}, {5000, 3}, {8, 3}}), clWhite32);
  EXPECT_EQ(right.b.Pixel(9, 2), clWhite32);
  EXPECT_EQ(right.b.Pixel(7, 2), clBlack32);
}

TEST(Polygon32, AgreesWithQPainter) {
  // The same star filled by QPainter, antialiased: pixel by pixel close to ours.
  TArrayOfFixedPoint star;
  QPolygonF q;
  for (int k = 0; k < 5; ++k) {
    // Each step goes two fifths of the way round, so the five edges cross and the fill modes
    // differ in the middle. The extra 0.05 and the uneven centre keep the edges off the pixel
    // grid.
    double t = -M_PI / 2 + k * 4 * M_PI / 5 + 0.05;
    double x = 50.3 + 45 * std::cos(t), y = 49.7 + 45 * std::sin(t);
    star.push_back({Fixed(x), Fixed(y)});
    q << QPointF(x, y);
  }
  for (auto [mode, rule] : {std::pair{pfWinding, Qt::WindingFill}, std::pair{pfAlternate, Qt::OddEvenFill}}) {
    Canvas ours(100, 100);
    PolygonXS(&ours.b, star, clWhite32, mode);
    QImage img(100, 100, QImage::Format_ARGB32);
    img.fill(Qt::black);
    {
      // The inner block ends the painter before the image's pixels are read.
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawPolygon(q, rule);
    }
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        int d = std::abs(RedComponent(ours.b.Pixel(x, y)) - qRed(img.pixel(x, y)));
        sum += d;
        worst = std::max(worst, d);
      }
    // The sum is spread over 100 x 100 pixels, so the mean may differ by less than one level. A
    // single edge pixel may be off by up to a quarter of full coverage, as the two rasterisers
    // round differently.
    EXPECT_LT(sum / 10000, 1.0);
    EXPECT_LT(worst, 64);
  }
}

TEST(Polygon32, NothingLeaksPastTheShape) {
  // Many short edges: the row sums must come back to nothing right of the shape.
  TBitmap32 b;
  b.SetSize(300, 120);
  b.Clear(clBlack32);
  // The outline is about 316 pixels long, so each of the 20,000 edges covers roughly 0.016 of a
  // pixel and small rounding errors could add up along a row. The shape reaches x = 110.3 and
  // begins at y = 9.7, so columns from 112 on and the whole of row 5 must stay black.
  auto poly = RegularPolygon(60, 60, 50.3, 20000, 0.3);
  PolygonXS(&b, poly, 0xC0FFFFFF, pfWinding);
  for (Integer y = 0; y < b.Height(); ++y)
    for (Integer x = 112; x < b.Width(); ++x) ASSERT_EQ(b.Pixel(x, y), clBlack32) << x << "," << y;
  for (Integer x = 0; x < b.Width(); ++x) ASSERT_EQ(b.Pixel(x, 5), clBlack32) << x;
}

TEST(Polygon32, WindingVersusAlternateOnAStar) {
  TArrayOfFixedPoint star;
  for (int k = 0; k < 5; ++k) {
    double t = -M_PI / 2 + k * 4 * M_PI / 5;
    star.push_back({Fixed(32 + 28 * std::cos(t)), Fixed(32 + 28 * std::sin(t))});
  }
  for (bool aa : {false, true}) {
    TPolygon32 p;
    p.SetAntialiased(aa);
    p.AddPoints(star);
    // One polygon is drawn twice with only the fill mode changed, so the mode must take effect on
    // points already added.
    Canvas alt, win;
    p.SetFillMode(pfAlternate);
    p.DrawFill(&alt.b, clWhite32);
    p.SetFillMode(pfWinding);
    p.DrawFill(&win.b, clWhite32);
    // The outline goes round the centre twice: winding fills it, while alternate counts an even
    // number and leaves a hole. Near the tip it goes round once, so both modes fill.
    EXPECT_EQ(win.b.Pixel(32, 32), clWhite32) << aa;
    EXPECT_EQ(alt.b.Pixel(32, 32), clBlack32) << aa;
    EXPECT_EQ(alt.b.Pixel(32, 10), clWhite32) << aa;  // a point of the star
    EXPECT_EQ(win.b.Pixel(32, 10), clWhite32) << aa;
  }
}

TEST(Polygon32, GrowWidensByDelta) {
  TPolygon32 sq;
  sq.SetAntialiased(true);
  sq.AddPoints(Pts({{20, 20}, {40, 20}, {40, 40}, {20, 40}}));  // clockwise on screen
  const double s = 20, d = 3;
  // A second argument of 1 keeps square corners: the side grows from 20 to 26, an area of 676.
  // With 0 the corners are rounded, and the four together lose (4 - pi) x 9, about 7.7.
  auto sharp = sq.Grow(Fixed(d), 1.0f);
  sharp->SetFillMode(pfWinding);
  EXPECT_NEAR(FilledArea(*sharp), (s + 2 * d) * (s + 2 * d), 0.5);
  auto round = sq.Grow(Fixed(d), 0.0f);
  round->SetFillMode(pfWinding);
  EXPECT_NEAR(FilledArea(*round), (s + 2 * d) * (s + 2 * d) - (4 - M_PI) * d * d, 1.0);
  // The other order shrinks.
  TPolygon32 ccw;
  ccw.SetAntialiased(true);
  ccw.AddPoints(Pts({{20, 20}, {20, 40}, {40, 40}, {40, 20}}));
  // With the vertices in the opposite order the edges move inwards: the side shrinks from 20 to
  // 14, an area of 196.
  EXPECT_NEAR(FilledArea(*ccw.Grow(Fixed(d), 1.0f)), (s - 2 * d) * (s - 2 * d), 0.5);
  // A concave corner: the L grown by 2 with mitres.
  TPolygon32 l;
  l.SetAntialiased(true);
  l.AddPoints(Pts({{10, 10}, {30, 10}, {30, 20}, {20, 20}, {20, 30}, {10, 30}}));
  auto gl = l.Grow(Fixed(2), 1.0f);
  gl->SetFillMode(pfWinding);
  // The upper bar becomes 24 x 14 and the part of the leg below it 14 x 10, together 476.
  EXPECT_NEAR(FilledArea(*gl), 24 * 14 + 14 * 10, 0.5);
}

TEST(Polygon32, GrownOutlineIsABand) {
  // Closed square outline grown by 2 on both sides: a ring 4 wide.
  TPolygon32 sq;
  sq.SetAntialiased(true);
  sq.AddPoints(Pts({{20, 20}, {40, 20}, {40, 40}, {20, 40}}));
  auto ring = sq.Outline()->Grow(Fixed(2), 1.0f);
  ring->SetFillMode(pfWinding);
  // The outer side is 24 and the inner one 16, so the ring covers 576 - 256 = 320.
  EXPECT_NEAR(FilledArea(*ring), 24 * 24 - 16 * 16, 0.5);
  // Open polyline: forward and back, round ends of radius 2.5 (width 5).
  TPolygon32 line;
  line.SetAntialiased(true);
  // The polyline must be marked open before Outline is called; otherwise the ends would be joined
  // instead of capped.
  line.SetClosed(false);
  line.AddPoints(Pts({{10, 30}, {50, 30}}));
  auto band = line.Outline()->Grow(Fixed(2.5), 0.5f);
  band->SetFillMode(pfWinding);
  // The band is 200, and the two half discs at its ends make one disc of about 19.6.
  EXPECT_NEAR(FilledArea(*band), 40 * 5 + M_PI * 2.5 * 2.5, 1.0);
  // A polyline with a corner and a single point (a dot) stay whole.
  TPolygon32 bent;
  bent.SetAntialiased(true);
  bent.SetClosed(false);
  bent.AddPoints(Pts({{10, 10}, {40, 10}, {40, 40}}));
  auto b2 = bent.Outline()->Grow(Fixed(1), 0.5f);
  b2->SetFillMode(pfWinding);
  // Two legs of 30 x 2 make 120, the corner terms cancel out, and the round ends add pi, about
  // 123.1.
  EXPECT_NEAR(FilledArea(*b2), 30 * 2 + 30 * 2 + 1 /* mitred outer corner square */ - 1 /* inner overlap */ + M_PI, 1.0);
  TPolygon32 dot;
  dot.SetAntialiased(true);
  // Two equal points make an edge of length zero and so without a direction. Grown by 4 it must
  // still become a disc of radius 4, about 50.3 in area.
  dot.AddPoints(Pts({{30, 30}, {30, 30}}));
  auto d2 = dot.Grow(Fixed(4), 0.5f);
  d2->SetFillMode(pfWinding);
  EXPECT_NEAR(FilledArea(*d2), M_PI * 16, 0.5);
}

TEST(Polygon32, GrownZigzagHasNoHoles) {
  // A polyline with sharp turns and short edges, grown to a stroke: every
  // pixel well inside the stroke is covered, nothing beyond the mitre limit is.
  std::mt19937 rng(3);
  // The generator's fixed seed repeats the same polylines on each run, so a failing round can be
  // reproduced.
  std::uniform_real_distribution<double> u(10, 90);
  for (int round = 0; round < 20; ++round) {
    TPolygon32 line;
    line.SetAntialiased(true);
    line.SetClosed(false);
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 12; ++i) pts.push_back({u(rng), u(rng)});
    for (auto [x, y] : pts) line.Add({Fixed(x), Fixed(y)});
    const double d = 3;
    auto stroke = line.Outline()->Grow(Fixed(d), 0.5f);
    stroke->SetFillMode(pfWinding);
    Canvas cv(100, 100);
    stroke->DrawFill(&cv.b, clWhite32);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        // The distance is measured from the pixel's centre to the nearest segment of the polyline.
        double px = x + 0.5, py = y + 0.5, best = 1e9;
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
          double ax = pts[i].first, ay = pts[i].second, bx = pts[i + 1].first, by = pts[i + 1].second;
          double vx = bx - ax, vy = by - ay, l2 = vx * vx + vy * vy;
          // The projection onto the segment is clamped to its ends, so beyond them the distance is
          // to the end point. A segment of length zero uses its first point and avoids a division
          // by zero.
          double t = l2 > 0 ? std::clamp(((px - ax) * vx + (py - ay) * vy) / l2, 0.0, 1.0) : 0;
          best = std::min(best, std::hypot(px - ax - t * vx, py - ay - t * vy));
        }
        int v = RedComponent(cv.b.Pixel(x, y));
        // The margin of 0.75 is a little more than half a pixel's diagonal, about 0.707. A pixel
        // whose centre is nearer than 2.25 therefore lies wholly inside the stroke.
        if (best < d - 0.75) {
          ASSERT_GE(v, 250) << "round " << round << " at " << x << "," << y;
        }
        // Mitred corners reach further out than d, so black is demanded only beyond 2 x 3 + 0.75 =
        // 6.75.
        if (best > 2 * d + 0.75) {
          ASSERT_EQ(v, 0) << "round " << round << " at " << x << "," << y;
        }
      }
  }
}

TEST(Polygon32, PatternFillerTilesFromTheOrigin) {
  TBitmap32 pat;
  pat.SetSize(2, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) pat.SetPixel(x, y, Color32(Byte(x * 100 + 10), Byte(y * 50 + 20), 0));
  pat.SetPixel(1, 2, 0x00FFFFFF);  // transparent: leaves the destination
  TBitmapPolygonFiller f;
  f.Pattern = &pat;
  Canvas cv(12, 12);
  // The pattern is anchored at the bitmap's corner and not at the polygon's: pixel (1, 1) takes
  // pattern pixel (1, 1), not (0, 0).
  PolygonTS(&cv.b, Pts({{1, 1}, {11, 1}, {11, 11}, {1, 11}}), &f);
  for (int y = 1; y < 11; ++y)
    for (int x = 1; x < 11; ++x) {
      TColor32 want = x % 2 == 1 && y % 3 == 2 ? clBlack32 : pat.Pixel(x % 2, y % 3);
      ASSERT_EQ(cv.b.Pixel(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(cv.b.Pixel(0, 0), clBlack32);
  // The offset moves the pattern right and down. Pixel (3, 4) now takes (3 - 1) % 2 = 0 and (4 -
  // 2) % 3 = 2, and pixel (4, 3) takes column 1 and row 1.
  f.OffsetX = 1;
  f.OffsetY = 2;
  Canvas shifted(12, 12);
  PolygonTS(&shifted.b, Pts({{1, 1}, {11, 1}, {11, 11}, {1, 11}}), &f);
  EXPECT_EQ(shifted.b.Pixel(3, 4), pat.Pixel(0, 2) == 0x00FFFFFF ? clBlack32 : pat.Pixel(0, 2));
  EXPECT_EQ(shifted.b.Pixel(4, 3), pat.Pixel(1, 1));
  // No pattern: nothing painted.
  TBitmap32 empty;
  f.Pattern = &empty;
  Canvas none(4, 4);
  PolygonXS(&none.b, Pts({{0, 0}, {4, 0}, {4, 4}}), &f);
  EXPECT_EQ(Coverage(none.b), 0);
}

TEST(Polygon32, PolylinesRunThroughPixelCentres) {
  Canvas aa(12, 8);
  // Whole coordinates mean pixel centres here, unlike in the fills. The line runs from 2.5 to 9.5
  // within row 3: six full pixels and two half covered ends add up to 7.
  PolylineXS(&aa.b, Pts({{2, 3}, {9, 3}}), clWhite32);
  EXPECT_EQ(aa.b.Pixel(5, 3), clWhite32);
  EXPECT_EQ(aa.b.Pixel(5, 2), clBlack32);
  EXPECT_EQ(aa.b.Pixel(5, 4), clBlack32);
  EXPECT_EQ(RedComponent(aa.b.Pixel(2, 3)), 128);
  EXPECT_NEAR(Coverage(aa.b), 7, 0.01);
  Canvas plain(12, 8);
  // Columns 2 to 9 give 8 pixels and rows 4 to 6 another 3; the shared corner counts once.
  PolylineTS(&plain.b, Pts({{2, 3}, {9, 3}, {9, 6}}), clWhite32);
  EXPECT_NEAR(Coverage(plain.b), 11, 0.01);  // both ends included
  Canvas closed(12, 8);
  PolylineTS(&closed.b, Pts({{2, 2}, {6, 2}, {6, 5}, {2, 5}}), clWhite32, true);
  // The closed outline of 5 x 4 pixels has 2 x (4 + 3) = 14, with no corner painted twice.
  EXPECT_NEAR(Coverage(closed.b), 14, 0.01);
  TPolygon32 p;
  p.AddPoints(Pts({{2, 2}, {6, 2}, {6, 5}, {2, 5}}));
  Canvas edged(12, 8);
  // The edge is drawn over the fill, so the corner is red and the inside green.
  p.Draw(&edged.b, clRed32, 0xFF00FF00);
  EXPECT_EQ(edged.b.Pixel(2, 2), clRed32);
  EXPECT_EQ(edged.b.Pixel(4, 3), 0xFF00FF00);
}

TEST(Polygon32, ContoursBoundsAndOffset) {
  TPolygon32 p;
  p.NewLine();  // an empty contour is not doubled
  EXPECT_EQ(p.Points().size(), 1u);
  p.Add(FixedPoint(Fixed(1), Fixed(2)));
  p.NewLine();
  p.Add(FixedPoint(Fixed(-3), Fixed(5)));
  EXPECT_EQ(p.Points().size(), 2u);
  p.Offset(Fixed(1), Fixed(1));
  // The points (1, 2) and (-3, 5) move to (2, 3) and (-2, 6). The bounds span both contours, with
  // the smaller coordinates first.
  EXPECT_EQ(p.GetBoundingRect(), (TFixedRect{Fixed(-2), Fixed(3), Fixed(2), Fixed(6)}));
  p.Clear();
  EXPECT_EQ(p.GetBoundingRect(), TFixedRect{});
  Canvas cv(4, 4);
  p.DrawFill(&cv.b, clWhite32);  // nothing to fill
  // A null bitmap is accepted and nothing is drawn.
  p.DrawFill(nullptr, clWhite32);
  EXPECT_EQ(Coverage(cv.b), 0);
}

TEST(Polygon32, PictureForPeopleToLookAt) {
  TBitmap32 b;
  b.SetSize(320, 200);
  b.Clear(clWhite32);
  TArrayOfFixedPoint star;
  for (int k = 0; k < 5; ++k) {
    double t = -M_PI / 2 + k * 4 * M_PI / 5;
    star.push_back({Fixed(90 + 70 * std::cos(t)), Fixed(100 + 70 * std::sin(t))});
  }
  TPolygon32 p;
  p.SetAntialiased(true);
  p.SetFillMode(pfWinding);
  p.AddPoints(star);
  TBitmap32 pat;
  pat.SetSize(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pat.SetPixel(x, y, (x + y) % 8 < 4 ? 0xFF3060C0 : 0x80F0C020);
  // The filler points to the pattern and does not own it, so pat must stay alive until DrawFill
  // has run.
  TBitmapPolygonFiller f;
  f.Pattern = &pat;
  p.DrawFill(&b, &f);
  // Outline and Grow give new polygons, so p keeps its star and can be grown again for the halo
  // below.
  auto outline = p.Outline()->Grow(Fixed(3), 1.0f);
  outline->SetFillMode(pfWinding);
  outline->DrawFill(&b, 0xC0202020);
  auto halo = p.Grow(Fixed(8), 0.0f);
  halo->SetFillMode(pfWinding);
  halo->DrawEdge(&b, 0xFFD02020);
  TArrayOfFixedPoint wave;
  for (int i = 0; i <= 60; ++i) wave.push_back({Fixed(180 + i * 2.2), Fixed(60 + 25 * std::sin(i * 0.25))});
  PolylineXS(&b, wave, 0xFF008040);
  TPolygon32 thick;
  thick.SetAntialiased(true);
  thick.SetClosed(false);
  for (int i = 0; i <= 30; ++i) thick.Add({Fixed(180 + i * 4.4), Fixed(140 + 25 * std::cos(i * 0.4))});
  auto stroke = thick.Outline()->Grow(Fixed(4), 0.5f);
  stroke->SetFillMode(pfWinding);
  stroke->DrawFill(&b, 0xA00040FF);
  std::filesystem::path dir(TERROVA_TEST_OUTPUT);
  std::filesystem::create_directories(dir);
  // Only the saving is checked: it returns false if the file can't be written. The drawing itself
  // is left to the eye.
  EXPECT_TRUE(terrova::ToQImage(b).save(QString::fromStdString((dir / "polygon32.png").string())));
}
