#include <gtest/gtest.h>

#include <cmath>

#include "GIS_Draw32.h"

namespace {

struct Canvas {
  TBitmap32 b;
  explicit Canvas(int w = 64, int h = 64) {
    b.SetSize(w, h);
    b.Clear(clBlack32);
  }
  double Coverage(int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const {
    if (x1 < 0) x1 = b.Width(), y1 = b.Height();
    double s = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) s += RedComponent(b.Pixel(x, y)) / 255.0;
    return s;
  }
  int Changes = 0;
  void Changed(TObject*) { ++Changes; }
};

}  // namespace

TEST(Draw32, PolyLineOfWidthFiveCoversAFivePixelBand) {
  Canvas c;
  TPoint pts[] = {{10, 30}, {50, 30}, {99, 99}};
  c.b.OnChange = MakeMethod<&Canvas::Changed>(&c);
  DrawPolyLine32(&c.b, pts, 2, clWhite32, 5);  // only the first Count points
  EXPECT_EQ(c.Changes, 1);                     // one update around the drawing
  for (int x = 15; x < 45; ++x) {
    double col = c.Coverage(x, 0, x + 1, 64);
    EXPECT_NEAR(col, 5.0, 0.02) << x;
  }
  EXPECT_EQ(c.b.Pixel(30, 30), clWhite32);
  EXPECT_EQ(c.b.Pixel(30, 28), clWhite32);
  EXPECT_EQ(RedComponent(c.b.Pixel(30, 27)), 128);  // the band is 27.5 .. 32.5
  EXPECT_EQ(c.b.Pixel(30, 26), clBlack32);
  EXPECT_GT(RedComponent(c.b.Pixel(8, 30)), 0);  // rounded ends reach past the points
  EXPECT_EQ(c.b.Pixel(5, 30), clBlack32);
}

TEST(Draw32, NothingForNilOrTooFewPoints) {
  Canvas c;
  TPoint pts[] = {{10, 10}, {50, 10}, {30, 50}};
  DrawPolyLine32(nullptr, pts, 3, clWhite32, 3);
  DrawPolygon32(nullptr, pts, 3, clWhite32, clRed32, 1, nullptr);
  DrawPolyLine32(&c.b, pts, 1, clWhite32, 3);
  DrawPolygon32(&c.b, pts, 1, clWhite32, clRed32, 1, nullptr);
  DrawPolygon32(&c.b, pts, 0, clWhite32, clRed32, 1, nullptr);
  DrawRectangle32(nullptr, Rect(0, 0, 5, 5), true, true, clWhite32);
  DrawEllipse32(nullptr, Rect(0, 0, 5, 5), true, true, clWhite32);
  DrawStampLine32(nullptr, 0, 0, 5, 5, 3, 1);
  EXPECT_EQ(c.Coverage(), 0);
}

TEST(Draw32, PolygonFillThenOutline) {
  TPoint sq[] = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
  Canvas c;
  DrawPolygon32(&c.b, sq, 4, clWhite32, 0xFFFF0000, 4, nullptr);
  EXPECT_EQ(c.b.Pixel(25, 25), clWhite32);
  EXPECT_EQ(c.b.Pixel(10, 25), 0xFFFF0000);  // the line, 8 .. 12, on top of the fill
  EXPECT_EQ(c.b.Pixel(8, 8), 0xFFFF0000);    // mitred corner (edge sharpness 1)
  EXPECT_EQ(c.b.Pixel(7, 25), clBlack32);
  // A pattern of size 0 x 0 fills with the fill colour.
  TBitmap32 empty;
  Canvas e;
  DrawPolygon32(&e.b, sq, 4, 0xFF00FF00, 0xFFFF0000, 0, &empty);
  EXPECT_EQ(e.b.Pixel(25, 25), 0xFF00FF00);
  EXPECT_EQ(e.b.Pixel(10, 10), 0xFF00FF00);  // width 0: no line
  // A pattern fills from the bitmap's origin.
  TBitmap32 pat;
  pat.SetSize(2, 1);
  pat.SetPixel(0, 0, 0xFF0000FF);
  pat.SetPixel(1, 0, 0xFFFFFF00);
  Canvas p;
  DrawPolygon32(&p.b, sq, 4, clWhite32, clRed32, 0, &pat);
  EXPECT_EQ(p.b.Pixel(20, 20), 0xFF0000FF);
  EXPECT_EQ(p.b.Pixel(21, 20), 0xFFFFFF00);
}

TEST(Draw32, Rectangles) {
  Canvas c(10, 10);
  DrawRectangle32(&c.b, Rect(2, 2, 6, 5), false, true, 0x80FFFFFF);
  EXPECT_EQ(c.b.Pixel(2, 2), 0x80FFFFFFu);  // written as it is, not blended
  EXPECT_EQ(c.b.Pixel(5, 4), 0x80FFFFFFu);
  EXPECT_EQ(c.b.Pixel(6, 4), clBlack32);
  Canvas f(10, 10);
  DrawRectangle32(&f.b, Rect(-2, 2, 6, 20), true, false, clWhite32);  // clipped frame
  EXPECT_EQ(f.b.Pixel(5, 5), clWhite32);
  EXPECT_EQ(f.b.Pixel(3, 2), clWhite32);
  EXPECT_EQ(f.b.Pixel(3, 3), clBlack32);
  EXPECT_NEAR(f.Coverage(), 6 + 7, 0.01);
}

TEST(Draw32, EllipseFromBezierArcs) {
  Canvas c;
  DrawEllipse32(&c.b, Rect(10, 12, 54, 44), true, true, clWhite32);
  double exact = M_PI * 22 * 16;
  EXPECT_NEAR(c.Coverage(), exact, exact * 0.02);
  EXPECT_EQ(c.b.Pixel(32, 28), clWhite32);
  EXPECT_EQ(c.b.Pixel(12, 14), clBlack32);  // outside, near the corner
  Canvas o;
  DrawEllipse32(&o.b, Rect(10, 12, 54, 44), false, false, clWhite32);
  EXPECT_EQ(o.b.Pixel(32, 28), clBlack32);
  EXPECT_EQ(o.b.Pixel(10, 28), clWhite32);  // the outline through the left end
  EXPECT_NEAR(o.Coverage(), 2 * M_PI * std::sqrt((22.0 * 22 + 16 * 16) / 2), 15);  // about the perimeter
  Canvas left;
  DrawEllipse32(&left.b, Rect(-50, 10, -10, 40), true, true, clWhite32);  // wholly to the left
  EXPECT_EQ(left.Coverage(), 0);
  // A curve that is a straight line is kept; a bad count draws nothing.
  TFixedPoint line[] = {{0, 0}, {0, 0}, {Fixed(30), Fixed(30)}, {Fixed(30), Fixed(30)}};
  EXPECT_EQ(terrova::FlattenBeziers32(line, 4, 2 * FixedOne, {}).size(), 2u);
  EXPECT_TRUE(terrova::FlattenBeziers32(line, 3, 2 * FixedOne, {}).empty());
  auto flat = terrova::FlattenBeziers32(line, 1, 2 * FixedOne, {});
  EXPECT_TRUE(flat.empty());
}

TEST(Draw32, StampSoftness) {
  TBitmap32 s;
  s.SetSize(5, 5);
  s.Clear(0x11223344);
  SetStampSoftness32(&s, 1);  // cx = 2: unchanged
  for (int i = 0; i < 25; ++i) EXPECT_EQ(s.Bits()[i], 0x11223344u);
  s.SetSize(21, 21);
  s.Clear(0x00FF8040);
  SetStampSoftness32(&s, 1);
  EXPECT_EQ(s.Pixel(10, 10), 0xDFFF8040u);  // 223 at the centre, colours kept
  EXPECT_EQ(AlphaComponent(s.Pixel(0, 10)), 0);  // distance R
  EXPECT_EQ(AlphaComponent(s.Pixel(0, 0)), 0);
  EXPECT_GT(AlphaComponent(s.Pixel(5, 10)), AlphaComponent(s.Pixel(3, 10)));
  SetStampSoftness32(&s, 2);
  EXPECT_EQ(AlphaComponent(s.Pixel(10, 10)), 112);  // 223.125 / 2 rounded
}

TEST(Draw32, StampLineEveryStepPixels) {
  TBitmap32* stamp = GetBrushStamp32();
  EXPECT_EQ(stamp, GetBrushStamp32());
  EXPECT_EQ(stamp->DrawMode(), dmBlend);
  stamp->SetSize(1, 1);
  stamp->Clear(clWhite32);
  Canvas c(40, 10);
  DrawStampLine32(&c.b, 0, 5, 25, 5, 1, 10);
  EXPECT_NEAR(c.Coverage(), 2, 0.001);
  EXPECT_EQ(c.b.Pixel(10, 5), clWhite32);
  EXPECT_EQ(c.b.Pixel(20, 5), clWhite32);
  Canvas every(40, 10);
  DrawStampLine32(&every.b, 0, 5, 5, 5, 1, 0);  // every pixel before each step
  EXPECT_NEAR(every.Coverage(), 5, 0.001);
  // Diagonal steps count the square root of 2: 8 steps of 1.41 reach 10 after 8.
  Canvas diag(40, 40);
  DrawStampLine32(&diag.b, 0, 0, 20, 20, 1, 10);
  EXPECT_EQ(diag.b.Pixel(8, 8), clWhite32);
  EXPECT_EQ(diag.b.Pixel(16, 16), clWhite32);
  EXPECT_NEAR(diag.Coverage(), 2, 0.001);
  // Size moves the stamp's corner by round(Size / 2).
  stamp->SetSize(3, 3);
  stamp->Clear(clWhite32);
  Canvas sized(40, 10);
  DrawStampLine32(&sized.b, 0, 5, 12, 5, 3, 10);
  EXPECT_EQ(sized.b.Pixel(8, 3), clWhite32);  // round(1.5) = 2
  EXPECT_EQ(sized.b.Pixel(10, 5), clWhite32);
  EXPECT_EQ(sized.b.Pixel(11, 5), clBlack32);
  GIS_Draw32_Finalization();  // frees the stamp; the next use makes a new one
  GIS_Draw32_Initialization();
  EXPECT_TRUE(GetBrushStamp32()->Empty());
}
