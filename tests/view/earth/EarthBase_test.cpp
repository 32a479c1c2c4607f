// The Earth paint box and base control without a window: update counting,
// picture geometry, the back buffer's growth and the paint stages.
#include <gtest/gtest.h>

#include "GIS_CustomEarthBase.h"
#include "SysUtils.h"

namespace {
// Stands in for a real control: the five stage methods only record which stage ran and draw
// nothing, so a test can check the paint order without looking at pixels.
struct Counting : TCustomEarthBase {
  Integer changes = 0, resizes = 0;
  std::vector<Cardinal> stages;
  Counting() : TCustomEarthBase(nullptr) {
    OnChange = MakeMethod<&Counting::Changed1>(this);
    OnBitmapResize = MakeMethod<&Counting::Resized1>(this);
  }
  void Changed1(TObject*) { ++changes; }
  void Resized1(TObject*) { ++resizes; }
  void ExecClearBackgnd(TBitmap32* b, Cardinal s) override { stages.push_back(PST_CLEAR_BACKGND); }
  void ExecControlFrame(TBitmap32* b, Cardinal s) override { stages.push_back(PST_CONTROL_FRAME); }
  void ExecDrawBitmap(TBitmap32* b, Cardinal s) override { stages.push_back(PST_DRAW_BITMAP); }
  void ExecBitmapFrame(TBitmap32* b, Cardinal s) override { stages.push_back(PST_BITMAP_FRAME); }
  void ExecDrawLayers(TBitmap32* b, Cardinal s) override { stages.push_back(PST_DRAW_LAYERS); }
};
}  // namespace

TEST(EarthBase, UpdatesAndChanges) {
  Counting c;
  // EndUpdate must be paired with an earlier BeginUpdate; on its own it raises an assertion.
  EXPECT_THROW(c.EndUpdate(), EAssertionFailed);
  c.BeginUpdate();
  c.Changed();
  EXPECT_EQ(c.changes, 0);
  // The picture's resize event fires only inside an update.
  c.Bitmap()->SetSize(10, 10);
  EXPECT_EQ(c.resizes, 1);
  // The single change counted below covers both EndUpdate and the second SetSize, so the update
  // block does not replay its held changes on top of the picture's own.
  c.EndUpdate();
  c.Bitmap()->SetSize(20, 20);
  EXPECT_EQ(c.resizes, 1);
  EXPECT_EQ(c.changes, 1) << "a changed picture changes the control";
  c.Changed();
  EXPECT_EQ(c.changes, 2);
}

TEST(EarthBase, ScaleAndGeometry) {
  Counting c;
  // A scale of zero is raised to 0.001 on both axes.
  c.SetScale(0);
  EXPECT_FLOAT_EQ(c.ScaleX(), 0.001f);
  EXPECT_FLOAT_EQ(c.ScaleY(), 0.001f);
  c.SetBounds(0, 0, 200, 100);
  c.Bitmap()->SetSize(100, 50);
  c.SetScaleMode(smStretch);
  EXPECT_EQ(c.GetBitmapRect(), (TRect{0, 0, 200, 100}));
  // 2x, no shift: (-1, -1) goes to (-2, -2) and back toward zero.
  EXPECT_EQ(c.BitmapToControl({-1, -1}), (TPoint{-2, -2}));
  // Halves are cut toward zero: -3 / 2 = -1.5 gives -1, where rounding down would give -2, and 5 /
  // 2 gives 2.
  EXPECT_EQ(c.ControlToBitmap({-3, 5}), (TPoint{-1, 2}));
  struct Case {
    TScaleMode mode;
    TBitmapAlign align;
    TRect rect;
  };
  // Of the modes below, only smScale and smOptimalScaled apply this factor: 100 x 50 becomes 150 x
  // 75. baCenter puts half of the spare room on each side: (200 - 100) / 2 = 50 and (100 - 50) / 2
  // = 25.
  c.SetScaleX(1.5f);
  c.SetScaleY(1.5f);
  for (const Case& k : {Case{smNormal, baTopLeft, {0, 0, 100, 50}}, Case{smNormal, baCenter, {50, 25, 150, 75}},
                        Case{smScale, baTopLeft, {0, 0, 150, 75}}, Case{smResize, baTopLeft, {0, 0, 200, 100}},
                        Case{smOptimal, baTopLeft, {0, 0, 100, 50}}, Case{smOptimalScaled, baTopLeft, {0, 0, 150, 75}}}) {
    c.SetScaleMode(k.mode);
    c.SetBitmapAlign(k.align);
    EXPECT_EQ(c.GetBitmapRect(), k.rect) << k.mode << " " << k.align;
  }
  c.Bitmap()->SetSize(0, 0);
  EXPECT_EQ(c.GetBitmapRect(), TRect{});
}

TEST(EarthBase, BufferGrowsWithAMargin) {
  Counting c;
  c.SetBounds(0, 0, 100, 100);
  EXPECT_EQ(c.Buffer()->Width(), 100);
  c.SetBounds(0, 0, 101, 100);
  // One pixel too many makes the buffer grow to the new width plus a margin of 40: 101 + 40 = 141.
  EXPECT_EQ(c.Buffer()->Width(), 141);
  c.SetBounds(0, 0, 101 + 40 - 40, 100);
  c.SetBounds(0, 0, 102, 100);
  EXPECT_EQ(c.Buffer()->Width(), 141) << "within the margin the buffer stays";
  // 141 - 40 = 101, and 100 lies below that, so the buffer shrinks.
  c.SetBounds(0, 0, 100, 100);
  EXPECT_EQ(c.Buffer()->Width(), 100) << "more than the margin below: the exact size";
}

TEST(EarthBase, StagesBuildTheBuffer) {
  Counting c;
  c.SetBounds(0, 0, 64, 64);
  c.Bitmap()->SetSize(64, 64);
  c.DoPaintBuffer();
  EXPECT_EQ(c.stages, (std::vector<Cardinal>{PST_CLEAR_BACKGND, PST_DRAW_BITMAP, PST_DRAW_LAYERS}));
  EXPECT_TRUE(c.BufferValid());
  c.stages.clear();
  c.Designing = true;
  c.DoPaintBuffer();
  EXPECT_EQ(c.stages.size(), 5u) << "at design time the frames are drawn too";
}

TEST(EarthBase, PictureReachesTheBufferAndPaintTo) {
  // The plain control is used here because Counting replaces the drawing stages and would leave
  // the buffer unpainted.
  TCustomEarthBase c(nullptr);
  c.SetBounds(0, 0, 40, 30);
  c.SetColor(clBlue);
  c.Bitmap()->SetSize(20, 10);
  c.Bitmap()->Clear(clRed32);
  c.SetBitmapAlign(baCenter);
  c.DoPaintBuffer();
  // Centred, the picture covers x 10 to 30 and y 10 to 20 of the 40 x 30 control, so (20, 15) is
  // inside it and (2, 2) is background.
  EXPECT_EQ(c.Buffer()->Pixel(20, 15), clRed32);
  EXPECT_EQ(c.Buffer()->Pixel(2, 2), Color32(clBlue));
  TBitmap32 out;
  out.SetSize(80, 60);
  c.PaintTo(&out, TRect{0, 0, 80, 60});
  EXPECT_EQ(out.Pixel(40, 30), clRed32);
  EXPECT_FALSE(c.PaintToMode());
}
