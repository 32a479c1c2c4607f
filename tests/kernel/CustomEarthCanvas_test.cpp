// The Earth canvas primitives: colour adjustment, point buffers, GDI and 32-bit shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GIS_CustomEarthCanvas.h"

namespace {

TEST(CustomEarthCanvas, StartsWithItsDefaults) {
  TCustomEarthCanvas c;
  EXPECT_EQ(c.ScreenPixelsPerInch(), 96);
  EXPECT_EQ(c.CanvasPixelsPerInch, 96);
  EXPECT_EQ(c.ColorAdjustPercent(), 0);
  EXPECT_EQ(c.ColorAdjustTarget(), 0xC0C0C0);
  EXPECT_EQ(c.PenColor32, 0x7F000000u);
  EXPECT_EQ(c.BrushColor32, 0x7FFFFFFFu);
  EXPECT_EQ(c.PenWidth32, 1);
  EXPECT_EQ(c.PointBufferCapacity(), 131073);
  EXPECT_EQ(c.Bitmap(), nullptr);
  EXPECT_EQ(c.CanvasDC(), 0u);
  c.gDrawRectangle(0, 0, 5, 5);  // without a picture nothing happens
  c.gDrawPixel(1, 1, clRed);
}

// RenderColor moves each channel toward the target by the percentage. The channels lie as blue,
// green, red from the top byte down: red at 50 % toward white keeps 255 and lifts the two zeros to
// 127.5, rounded to 0x80.
TEST(CustomEarthCanvas, RenderColorMixesTowardTheTarget) {
  TCustomEarthCanvas c;
  EXPECT_EQ(c.RenderColor(clBtnFace), clBtnFace);  // 0 % leaves even system colours
  c.SetColorAdjustTarget(clWhite);
  c.SetColorAdjustPercent(50);
  EXPECT_EQ(c.RenderColor(clRed), TColor(0x8080FF));
  EXPECT_EQ(c.RenderColor(clWindowText), TColor(0x808080));  // resolved to black first
  c.SetColorAdjustPercent(100);
  EXPECT_EQ(c.RenderColor(clRed), clWhite);
  // With target 0x204060 at 1 % on pure red, green comes to 64 x 0.01 = 0.64 and rounds to 1,
  // while blue comes to 0.32 and rounds to 0.
  c.SetColorAdjustTarget(0x204060);
  EXPECT_EQ(c.RenderColor(clBlack), 0x204060);
  c.SetColorAdjustPercent(1);
  EXPECT_EQ(c.RenderColor(TColor(0x0000FF)), TColor(0x0001FD));  // 255 - 195 x 1 % = 253.05
}

// Setting a value that is already there leaves the version alone; each of the two real changes
// adds one.
TEST(CustomEarthCanvas, VersionCountsOnlyRealChanges) {
  TCustomEarthCanvas c;
  Integer v = c.CanvasVersion();
  c.SetColorAdjustPercent(0);
  c.SetColorAdjustTarget(0xC0C0C0);
  EXPECT_EQ(c.CanvasVersion(), v);
  c.SetColorAdjustPercent(20);
  c.SetColorAdjustTarget(clRed);
  EXPECT_EQ(c.CanvasVersion(), v + 2);
}

TEST(CustomEarthCanvas, PointBuffersGrowAndKeepTheirPoints) {
  TCustomEarthCanvas c;
  // Index 131072 is the last one valid at the starting capacity of 131073, so a copy one point
  // short during growth would show here.
  c.PointsA()[131072] = {7, 8};
  c.PointsB()[5] = {1, 2};
  c.EnsurePointCapacity(200000);
  EXPECT_GE(c.PointBufferCapacity(), 200000);
  EXPECT_EQ(c.PointsA()[131072], (TPoint{7, 8}));
  EXPECT_EQ(c.PointsB()[5], (TPoint{1, 2}));
  c.PointsA()[199999] = {3, 3};
  c.PointsB()[199999] = {3, 3};
  c.EnsurePointCapacity(10);  // never shrinks
  EXPECT_GE(c.PointBufferCapacity(), 200000);
}

TEST(CustomEarthCanvas, DrawsThroughTheDeviceContextAndThePixels) {
  TBitmap32 bmp;
  bmp.SetSize(60, 40);
  bmp.Clear(clWhite32);
  TCustomEarthCanvas c;
  c.SetBitmap(&bmp);
  EXPECT_EQ(c.CanvasWidth(), 60);
  EXPECT_EQ(c.RGBLineWidth(), 240);
  // A negative height means rows run from the top down, which is why RGBStart equals the address
  // of the first pixel row.
  EXPECT_EQ(c.BitmapInfo().biHeight, -40);
  EXPECT_EQ(c.RGBStart(), reinterpret_cast<Byte*>(bmp.Bits()));
  ASSERT_NE(c.CanvasDC(), 0u);
  HBRUSH br = CreateSolidBrush(RGB(0, 0, 255));
  c.gSelectObject(br);
  // GDI leaves out the right and bottom edges, so column 10 stays white.
  c.gDrawRectangle(2, 2, 10, 10);
  EXPECT_EQ(bmp.Pixel(2, 2) & 0xFFFFFF, 0x000000u);  // the black stock pen
  EXPECT_EQ(bmp.Pixel(5, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(bmp.Pixel(10, 5), clWhite32);
  // The brush has to be selected out of the device context before DeleteObject, because GDI does
  // not delete an object still in use.
  c.gSelectObject(GetStockObject(WHITE_BRUSH));
  DeleteObject(br);
  TSize s;
  EXPECT_TRUE(c.gGetTextExtentPoint("Hello", 3, s));
  EXPECT_GT(s.cx, 0);

  // A TColor keeps red in its low byte and the 32-bit pixel keeps it in bits 16 to 23, so the
  // bytes swap and full alpha is added.
  c.gDrawPixel(20, 20, clRed);
  EXPECT_EQ(bmp.Pixel(20, 20), 0xFFFF0000u);
  c.gDrawPixel(-1, 20, clRed);  // outside: ignored
  // Alpha 128 of blue over white leaves 255 x 127 / 255 = 127 (0x7F) in red and green, and blue
  // stays 255.
  c.gDrawPixel32(21, 20, 0x800000FF);
  EXPECT_EQ(bmp.Pixel(21, 20) & 0xFFFFFF, 0x7F7FFFu);

  c.PenColor32 = clBlack32;
  c.BrushColor32 = clRed32;
  c.gDrawRectangle32(30, 5, 50, 25);
  EXPECT_EQ(bmp.Pixel(40, 15), clRed32);
  c.gDrawEllipse32(5, 20, 25, 38);
  EXPECT_EQ(bmp.Pixel(15, 29), clRed32);
  // A copy of the 60 x 40 pixels lets the next two circles be told apart: radius 0 must leave it
  // equal, radius 3 must not.
  std::vector<TColor32> before(bmp.Bits(), bmp.Bits() + 60 * 40);
  c.PenWidth32 = 3;
  c.gDrawCircle32(50, 32, 0);  // 360 equal points: nothing visible
  EXPECT_TRUE(std::equal(before.begin(), before.end(), bmp.Bits()));
  c.gDrawCircle32(50, 32, 3);  // a real circle does change pixels
  EXPECT_FALSE(std::equal(before.begin(), before.end(), bmp.Bits()));
  c.PenWidth32 = 1;
  c.gDrawPolygon32(c.PointsA(), 1);  // too few points
  // The size goes through to the attached bitmap.
  c.SetCanvasSize(20, 10);
  EXPECT_EQ(bmp.Width(), 20);
  c.SetBitmap(nullptr);
}

}  // namespace
