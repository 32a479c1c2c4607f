/*
 * Checks the arithmetic on 32-bit ARGB colours and the behaviour of TBitmap32: storage, clipping,
 * drawing, change events, BMP data, sharing with QImage and conversion hooks. Expected pixels are
 * mostly written as exact hex values, alpha in the top byte, so a rounding change of one unit
 * shows up. Each test builds its own bitmaps. TVecStream carries BMP bytes from one bitmap to
 * another, and Counter receives a bitmap's events. The last test works on process-wide hooks and
 * puts the earlier canvas factory back when it is done.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <filesystem>
#include <utility>

#include "Bitmap32.h"

namespace {

// A growable stream in memory for the round trips.
class TVecStream : public TStream {
 public:
  std::vector<Byte> data;
  Int64 pos = 0;
  LongInt Read(void* b, LongInt n) override {
    // Limits the count to what is left. With 10 bytes and pos at 8, a request for 5 yields 2; with
    // pos at 12 the remainder is -2 and is raised to 0.
    Int64 k = std::max<Int64>(0, std::min<Int64>(n, Int64(data.size()) - pos));
    // The data pointer of an empty vector may be null, which memcpy does not allow even for zero
    // bytes.
    if (k) std::memcpy(b, data.data() + pos, size_t(k));
    pos += k;
    return LongInt(k);
  }
  LongInt Write(const void* b, LongInt n) override {
    // Grows only when the write runs past the end, so a write in the middle replaces bytes in
    // place. A gap left by an earlier Seek is filled with zeros.
    if (size_t(pos + n) > data.size()) data.resize(size_t(pos + n));
    std::memcpy(data.data() + pos, b, size_t(n));
    pos += n;
    return n;
  }
  Int64 Seek(Int64 o, TSeekOrigin org) override {
    // A position past the end is kept as it is; Read then returns 0 and Write grows the data up to
    // it.
    pos = (org == soBeginning ? 0 : org == soCurrent ? pos : Int64(data.size())) + o;
    return pos;
  }
};

// Receives a bitmap's events and counts each kind separately; last keeps the rectangle of the
// latest area event.
struct Counter {
  int changes = 0, resizes = 0, areas = 0;
  TRect last;
  void Change(TObject*) { ++changes; }
  void Resize(TObject*) { ++resizes; }
  void Area(TObject*, const TRect& r, Cardinal) { ++areas; last = r; }
};

}  // namespace

TEST(Color32, ComponentsAndConversions) {
  // The arguments come as red, green, blue, alpha, while the packed value has alpha on top, then
  // red, green and blue.
  TColor32 c = Color32(0x12, 0x34, 0x56, 0x78);
  EXPECT_EQ(c, 0x78123456u);
  EXPECT_EQ(RedComponent(c), 0x12);
  EXPECT_EQ(GreenComponent(c), 0x34);
  EXPECT_EQ(BlueComponent(c), 0x56);
  EXPECT_EQ(AlphaComponent(c), 0x78);
  EXPECT_EQ(Color32(TColor(0x00563412)), 0xFF123456u);  // BGR to ARGB, opaque
  // The way back drops the alpha of 0x78, since a TColor has no room for it.
  EXPECT_EQ(WinColor(c), TColor(0x00563412));
  EXPECT_EQ(SetAlpha(c, 0xFF), 0xFF123456u);
  EXPECT_EQ(Gray32(0x80, 0x10), 0x10808080u);
  EXPECT_EQ(Color32(TColor(0xFF000005)) >> 24, 0xFFu);  // a system colour still comes out opaque
}

TEST(Color32, BlendIsExactAtTheEnds) {
  // Each sample serves as foreground and as background, 36 pairs in all, with alphas at and close
  // to both ends of the range.
  const TColor32 samples[] = {0x00000000, 0xFFFFFFFF, 0x80FF0000, 0x12345678, 0xFE0180FF, 0x7F7F7F7F};
  for (TColor32 f : samples)
    for (TColor32 b : samples) {
      // At full alpha the foreground replaces the background, and at zero alpha the background
      // stays bit for bit, its own alpha included. Repeated drawing therefore never drifts at
      // these two ends.
      EXPECT_EQ(BlendReg(SetAlpha(f, 255), b), SetAlpha(f, 255));
      EXPECT_EQ(BlendReg(SetAlpha(f, 0), b), b);
      // The weight is the third argument here and the foreground's own alpha plays no part: weight
      // 255 returns f even when f is fully transparent.
      EXPECT_EQ(CombineReg(f, b, 255), f);
      EXPECT_EQ(CombineReg(f, b, 0), b);
      EXPECT_EQ(MergeReg(SetAlpha(f, 255), b), SetAlpha(f, 255));
      EXPECT_EQ(MergeReg(SetAlpha(f, 0), b), b);
      // The third argument scales the foreground's alpha, so 0 hides even an opaque colour.
      EXPECT_EQ(BlendRegEx(SetAlpha(f, 255), b, 0), b);
      EXPECT_EQ(BlendRegEx(SetAlpha(f, 255), b, 255), SetAlpha(f, 255));
    }
}

TEST(Color32, BlendRounding) {
  struct Case { TColor32 f, b, expect; } cases[] = {
      {0x80FFFFFF, 0xFF000000, 0xFF808080},  // 255*128/255 = 128
      {0x7FFFFFFF, 0xFF000000, 0xFF7F7F7F},
      {0x01FFFFFF, 0xFF000000, 0xFF010101},
      {0x80000000, 0xFFFFFFFF, 0xFF7F7F7F},  // 255*127/255
      {0x80FF0000, 0x00000000, 0x80800000},  // colour blended toward the transparent black
  };
  // Alpha adds up while colour is weighted. In the last case alpha is 128 + 0 * 127 / 255 = 128
  // and red is 255 * 128 / 255 = 128. Over an opaque background alpha is 128 + 127 = 255.
  for (auto& c : cases) EXPECT_EQ(BlendReg(c.f, c.b), c.expect) << std::hex << c.f << " over " << c.b;
  // Exact rounding of x / 255 over the whole product range.
  for (Cardinal x = 0; x <= 65025; ++x) ASSERT_EQ(terrova::Div255(x), (x * 2 + 255) / 510) << x;
  // Merge over a transparent background keeps the foreground as it is.
  EXPECT_EQ(MergeReg(0x80FF0000, 0x00000000), 0x80FF0000u);
  // Over an opaque background merging weights like blending: red is 255 * 128 / 255 = 128 (80) and
  // blue 255 * 127 / 255 = 127 (7F).
  EXPECT_EQ(MergeReg(0x80FF0000, 0xFF0000FF), 0xFF80007Fu);
  // Each channel stops at 255, alpha too: F0 + 20 would be 110 and becomes FF, while 10 + 10 gives
  // 20 with no carry into its neighbour.
  EXPECT_EQ(ColorAdd(0x80F00010, 0x90200010), 0xFFFF0020u);
  // Each channel stops at 0: alpha 80 - 90 becomes 00, and red F0 - 20 gives D0.
  EXPECT_EQ(ColorSub(0x80F00010, 0x90200010), 0x00D00000u);
  // Channels are multiplied and divided by 255: blue is 128 * 128 / 255 = 64.25, rounded to 64
  // (40).
  EXPECT_EQ(ColorModulate(0xFF808080, 0xFFFF0080), 0xFF800040u);
  EXPECT_EQ(ColorMax(0x10FF0020, 0x2000FF10), 0x20FFFF20u);
  EXPECT_EQ(ColorMin(0x10FF0020, 0x2000FF10), 0x10000010u);
}

TEST(Bitmap32, SizeClearAndScanLines) {
  TBitmap32 b;
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Bits(), nullptr);
  // The result tells whether the size changed, so the same size a second time returns false.
  EXPECT_TRUE(b.SetSize(5, 3));
  EXPECT_FALSE(b.SetSize(5, 3));
  EXPECT_EQ(b.ClipRect(), Rect(0, 0, 5, 3));
  b.Clear(clRed32);
  b.SetPixel(4, 2, clBlue32);
  EXPECT_EQ(b.ScanLine(2)[4], clBlue32);
  // Rows lie top to bottom with no gaps, so pixel (4, 2) is at index 2 * 5 + 4 = 14.
  EXPECT_EQ(b.Bits()[2 * 5 + 4], clBlue32);
  EXPECT_EQ(b.PixelS(-1, 0), b.OuterColor());
  b.SetOuterColor(clLime32);
  EXPECT_EQ(b.PixelS(5, 0), clLime32);
  // Every new size starts clear, whether it fits the old storage or not.
  for (auto [w, h] : {std::pair{4, 3}, std::pair{5, 3}, std::pair{2, 2}, std::pair{40, 30}, std::pair{39, 31}}) {
    // The old pixels are painted first so that any left over would show after the resize. Of the
    // sizes, 39 x 31 is narrower than 40 x 30 but needs 1209 pixels against 1200, so width alone
    // does not tell whether the storage is large enough.
    b.Clear(clRed32);
    ASSERT_TRUE(b.SetSize(w, h));
    EXPECT_EQ(b.ClipRect(), Rect(0, 0, w, h));
    for (Integer i = 0; i < w * h; ++i) ASSERT_EQ(b.Bits()[i], 0u) << w << " x " << h << " at " << i;
  }
  // Storage still clear, or clear but for one pixel at either end of what is kept, or beyond it.
  for (Integer mark : {-1, 0, 255, 256, 749, 750, 1199}) {
    // Starts each round with 1200 pixels. Shrinking to 30 x 25 keeps 750, so mark 749 is the last
    // one kept and 750 the first beyond; -1 marks nothing.
    ASSERT_TRUE(b.SetSize(40, 30));
    const TColor32* storage = b.Bits();
    if (mark >= 0) b.Bits()[mark] = clRed32;
    ASSERT_TRUE(b.SetSize(30, 25));
    for (Integer i = 0; i < 30 * 25; ++i) ASSERT_EQ(b.Bits()[i], 0u) << mark << " at " << i;
    // Growing to 1080 pixels brings 750 to 1079 back into view, where a mark set at 750 must not
    // reappear.
    ASSERT_TRUE(b.SetSize(36, 30));
    for (Integer i = 0; i < 36 * 30; ++i) ASSERT_EQ(b.Bits()[i], 0u) << mark << " at " << i;
    EXPECT_EQ(b.Bits(), storage) << "resized in place";
  }
  b.SetSize(0, 7);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 0);
  EXPECT_THROW(b.SetSize(-1, 3), EInvalidGraphicOperation);
  // This would be 10,000,000,000 pixels, more than a 32-bit count can hold, and it raises the same
  // error as a negative size.
  EXPECT_THROW(b.SetSize(100000, 100000), EInvalidGraphicOperation);
}

TEST(Bitmap32, FillAndFrameRectsClip) {
  TBitmap32 b;
  b.SetSize(8, 6);
  b.Clear(clBlack32);
  // Right and bottom are exclusive: the clip covers columns 1 to 6 and rows 1 to 4.
  b.SetClipRect(Rect(1, 1, 7, 5));
  b.FillRectS(-5, -5, 3, 3, clWhite32);  // clipped to (1,1)-(3,3)
  EXPECT_EQ(b.Pixel(0, 0), clBlack32);
  EXPECT_EQ(b.Pixel(1, 1), clWhite32);
  EXPECT_EQ(b.Pixel(2, 2), clWhite32);
  EXPECT_EQ(b.Pixel(3, 2), clBlack32);
  b.FillRect(6, 4, 20, 20, clRed32);  // plain form: limited to the bitmap only
  EXPECT_EQ(b.Pixel(7, 5), clRed32);
  b.Clear(clBlack32);
  // Right and bottom are exclusive here as well, so the frame's last column is 5 and its last row
  // 4, as drawn below.
  b.FrameRectS(2, 1, 6, 5, clWhite32);
  const char* expect[] = {"........", "..####..", "..#..#..", "..#..#..", "..####..", "........"};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(b.Pixel(x, y) == clWhite32, expect[y][x] == '#') << x << "," << y;
  b.Clear(clBlack32);
  b.FillRectTS(0, 0, 8, 6, 0x80FFFFFF);
  EXPECT_EQ(b.Pixel(0, 0), clBlack32);  // outside the clip rectangle
  EXPECT_EQ(b.Pixel(3, 3), 0xFF808080u);
  b.SetPixelTS(0, 0, clWhite32);
  EXPECT_EQ(b.Pixel(0, 0), clBlack32);
  b.SetPixelTS(1, 1, 0x80FFFFFF);
  // The pixel already holds 80 from the fill above, so white at alpha 128 gives 128 + 128 * 127 /
  // 255 = 191.7, rounded to 192 (C0).
  EXPECT_EQ(b.Pixel(1, 1), 0xFFC0C0C0u);
}

TEST(Bitmap32, Lines) {
  TBitmap32 b;
  b.SetSize(10, 10);
  b.Clear(0);
  // The line takes one pixel per column: 9 columns from 0 to 8, since the end point at 9 is not
  // drawn.
  b.LineS(0, 0, 9, 3, clWhite32);
  EXPECT_EQ(b.Pixel(0, 0), clWhite32);
  EXPECT_EQ(b.Pixel(9, 3), 0u);  // the last point is left out
  int n = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) n += b.Pixel(x, y) == clWhite32;
  EXPECT_EQ(n, 9);
  b.LineS(-1000000, 5, 1000000, 5, clRed32);  // far ends are clipped, not walked
  for (int x = 0; x < 10; ++x) EXPECT_EQ(b.Pixel(x, 5), clRed32);
  // The ends may come in either order, and both are drawn, unlike the end point of LineS.
  b.HorzLineS(8, 7, 2, clBlue32);
  EXPECT_EQ(b.Pixel(2, 7), clBlue32);
  EXPECT_EQ(b.Pixel(8, 7), clBlue32);
  EXPECT_EQ(b.Pixel(9, 7), 0u);
}

TEST(Bitmap32, DrawOpaqueBlendAndMasterAlpha) {
  TBitmap32 dst, src;
  dst.SetSize(6, 6);
  dst.Clear(clBlack32);
  src.SetSize(3, 3);
  src.Clear(0x80FFFFFF);
  // The source covers -1 to 1 in both directions, so only its lower right 2 x 2 pixels land, and
  // (2, 2) stays black.
  dst.Draw(-1, -1, &src);  // opaque: the pixels are copied, alpha included
  EXPECT_EQ(dst.Pixel(0, 0), 0x80FFFFFFu);
  EXPECT_EQ(dst.Pixel(2, 2), clBlack32);
  dst.Clear(clBlack32);
  // The draw mode, master alpha, combine mode and stretch filter belong to the source bitmap, not
  // to the one drawn on.
  src.SetDrawMode(dmBlend);
  dst.Draw(4, 4, &src);
  EXPECT_EQ(dst.Pixel(3, 3), clBlack32);
  EXPECT_EQ(dst.Pixel(5, 5), 0xFF808080u);
  src.Clear(clWhite32);
  src.SetMasterAlpha(64);
  dst.Clear(clBlack32);
  dst.Draw(0, 0, &src);
  // The master alpha scales the opaque white: 255 * 64 / 255 = 64 (40) over black.
  EXPECT_EQ(dst.Pixel(1, 1), 0xFF404040u);
  // merge over a transparent destination
  src.SetMasterAlpha(255);
  src.Clear(0x80FF0000);
  // Merging keeps red at FF over a transparent background, where blending would darken it to 80.
  src.SetCombineMode(cmMerge);
  dst.Clear(0);
  src.DrawTo(&dst, 1, 1);
  EXPECT_EQ(dst.Pixel(1, 1), 0x80FF0000u);
  // the destination's clip rectangle holds
  dst.Clear(0);
  dst.SetClipRect(Rect(0, 0, 2, 2));
  src.SetDrawMode(dmOpaque);
  dst.Draw(0, 0, &src);
  EXPECT_EQ(dst.Pixel(1, 1), 0x80FF0000u);
  EXPECT_EQ(dst.Pixel(2, 2), 0u);
}

TEST(Bitmap32, StretchNearestAndLinear) {
  TBitmap32 src, dst;
  src.SetSize(2, 1);
  src.SetPixel(0, 0, clBlack32);
  src.SetPixel(1, 0, clWhite32);
  dst.SetSize(8, 2);
  // Eight columns from two source pixels make each one four columns wide.
  dst.Draw(Rect(0, 0, 8, 2), src.BoundsRect(), &src);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.Pixel(x, 1), x < 4 ? clBlack32 : clWhite32) << x;
  src.SetStretchFilter(sfLinear);
  dst.Draw(Rect(0, 0, 8, 2), src.BoundsRect(), &src);
  EXPECT_EQ(dst.Pixel(0, 0), clBlack32);  // edges clamp
  EXPECT_EQ(dst.Pixel(7, 0), clWhite32);
  for (int x = 1; x < 8; ++x) EXPECT_GE(RedComponent(dst.Pixel(x, 0)), RedComponent(dst.Pixel(x - 1, 0)));
  // Pixel centres are mapped: (3 + 0.5) * 2 / 8 - 0.5 = 0.375, and 255 * 0.375 = 95.6 rounds to
  // 96. For column 0 the same sum gives -0.375, which is held at the first pixel.
  EXPECT_EQ(RedComponent(dst.Pixel(3, 0)), 96);  // sample at 0.375 of the way
}

TEST(Bitmap32, UpdatesFireChangeOnce) {
  TBitmap32 b;
  Counter c;
  b.OnChange = MakeMethod<&Counter::Change>(&c);
  b.OnResize = MakeMethod<&Counter::Resize>(&c);
  b.OnAreaChanged = MakeMethod<&Counter::Area>(&c);
  b.SetSize(4, 4);
  EXPECT_EQ(c.resizes, 1);
  EXPECT_EQ(c.changes, 1);
  b.BeginUpdate();
  // Updates nest. The first EndUpdate only lowers the count, and the single change for both
  // drawing calls comes with the second.
  b.BeginUpdate();
  b.Clear(clRed32);
  b.FillRectS(0, 0, 2, 2, clBlue32);
  b.EndUpdate();
  EXPECT_EQ(c.changes, 1);
  b.EndUpdate();
  EXPECT_EQ(c.changes, 2);
  b.FillRectS(1, 1, 9, 2, clBlue32);
  EXPECT_EQ(c.changes, 3);
  // The area reported is the one really painted: 9 was cut to the bitmap's width of 4.
  EXPECT_EQ(c.last, Rect(1, 1, 4, 2));
  // The count is back at zero, and an EndUpdate without its BeginUpdate raises an error.
  EXPECT_THROW(b.EndUpdate(), EInvalidOperation);
}

TEST(Bitmap32, BmpRoundTripKeepsAlpha) {
  TBitmap32 a, b;
  a.SetSize(3, 2);
  // Gives each pixel its own value, with alphas from 10 to 60 hex, so that swapped rows or
  // channels or a lost alpha would be noticed.
  for (int i = 0; i < 6; ++i) a.Bits()[i] = 0x10203040u * Cardinal(i + 1) + Cardinal(i);
  TVecStream s;
  a.SaveToStream(&s);
  // The headers take 14 + 40 bytes and the pixels 3 * 2 * 4 = 24; 32-bit rows need no padding.
  ASSERT_EQ(s.data.size(), 54u + 24u);
  EXPECT_EQ(s.data[0], 'B');
  EXPECT_EQ(s.data[28], 32);  // bits per pixel
  // bottom-up: the file's first row is the bitmap's last
  EXPECT_EQ(std::memcmp(s.data.data() + 54, a.ScanLine(1), 12), 0);
  s.pos = 0;
  b.LoadFromStream(&s);
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b.Bits()[i], a.Bits()[i]);
  // Loading must stop exactly at the end of the picture, so that data following it in a stream
  // could still be read.
  EXPECT_EQ(s.pos, Int64(s.data.size()));
}

TEST(Bitmap32, BmpReadsTopDownAnd24Bit) {
  // 2 x 2, 24 bits, top-down: rows padded to 8 bytes
  std::vector<Byte> f(54 + 16, 0);
  // Sets the offset of the pixels at 10, the info header's size at 14 and the width at 18. The
  // file size at 2 stays zero, and the picture loads all the same.
  f[0] = 'B', f[1] = 'M', f[10] = 54, f[14] = 40, f[18] = 2;
  // A negative height marks rows stored from the top down; the picture is still 2 high.
  Integer h = -2;
  std::memcpy(&f[22], &h, 4);
  f[26] = 1, f[28] = 24;
  // Stored as blue, green, red: 01 02 03 becomes FF030201, with the opaque alpha supplied on
  // loading.
  const Byte px[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0, 0};
  std::memcpy(&f[54], px, 16);
  TBitmap32 b;
  b.LoadFromBytes(f.data(), f.size());
  EXPECT_EQ(b.Pixel(0, 0), 0xFF030201u);
  EXPECT_EQ(b.Pixel(1, 0), 0xFF060504u);
  EXPECT_EQ(b.Pixel(0, 1), 0xFF090807u);
}

TEST(Bitmap32, BadBmpRaisesAndKeepsTheBitmap) {
  TBitmap32 a;
  a.SetSize(4, 4);
  a.Clear(clRed32);
  std::vector<Byte> good = a.SaveToBytes();
  // Loads the bytes into a small lime bitmap and checks that a failed load leaves both its size
  // and its pixel alone. The bytes come by value, so the caller's vector stays usable.
  auto expectBad = [&](std::vector<Byte> bytes) {
    TBitmap32 b;
    b.SetSize(1, 1);
    b.Clear(clLime32);
    EXPECT_THROW(b.LoadFromBytes(bytes.data(), bytes.size()), EInvalidGraphic);
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.Pixel(0, 0), clLime32);
  };
  expectBad({});
  expectBad(std::vector<Byte>(good.begin(), good.end() - 1));  // truncated pixels
  auto huge = good;
  // The bytes are stored lowest first and give a width of 0x0FFFFFFF, or 268,435,455 pixels.
  huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x0F;  // width far beyond the bytes
  expectBad(huge);
  auto rle = good;
  // Compression 1 is run-length coding for 8-bit pixels, which does not go with the 32 bits
  // declared here.
  rle[30] = 1;  // compressed
  expectBad(rle);
  auto magic = good;
  magic[0] = 'X';
  expectBad(magic);
  auto bpp = good;
  bpp[28] = 7;
  expectBad(bpp);
}

TEST(Bitmap32, FileRoundTrip) {
  TBitmap32 a, b;
  a.SetSize(2, 2);
  a.Clear(0x40102030);
  std::filesystem::path dir(TERROVA_TEST_OUTPUT);
  std::filesystem::create_directories(dir);
  AnsiString path = (dir / "bitmap32_roundtrip.bmp").string();
  a.SaveToFile(path);
  b.LoadFromFile(path);
  EXPECT_EQ(b.Pixel(1, 1), 0x40102030u);
  // A file that cannot be opened gives its own error class, apart from the one for bad picture
  // data.
  EXPECT_THROW(b.LoadFromFile((dir / "missing.bmp").string()), EFOpenError);
}

TEST(Bitmap32, QImageWrapsWithoutCopy) {
  TBitmap32 a;
  a.SetSize(4, 3);
  a.Clear(0x80112233);
  // The image points into the bitmap's storage, so the bitmap has to outlive it and must not be
  // resized while it is in use.
  QImage img = terrova::ToQImage(a);
  EXPECT_EQ(img.constBits(), reinterpret_cast<const uchar*>(a.Bits()));
  EXPECT_EQ(img.format(), QImage::Format_ARGB32);
  EXPECT_EQ(img.pixel(3, 2), 0x80112233u);
  img.setPixel(0, 0, 0xFFABCDEFu);  // writes through to the bitmap
  EXPECT_EQ(a.Pixel(0, 0), 0xFFABCDEFu);
  TBitmap32 b;
  // The image arrives in a format without alpha, and the pixel comes out opaque.
  terrova::FromQImage(b, img.convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Pixel(0, 0), 0xFFABCDEFu);
  TBitmap32 empty;
  EXPECT_TRUE(terrova::ToQImage(empty).isNull());
}

TEST(Bitmap32, AssignCopiesPixelsAndModes) {
  TBitmap32 a, b;
  a.SetSize(2, 3);
  a.Clear(clTrRed32);
  a.SetDrawMode(dmBlend);
  a.SetMasterAlpha(99);
  b.Assign(&a);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.Pixel(1, 2), clTrRed32);
  EXPECT_EQ(b.DrawMode(), dmBlend);
  EXPECT_EQ(b.MasterAlpha(), 99u);
  TPersistent other;
  // A plain TPersistent is neither a bitmap nor known to a converter, so the assignment raises an
  // error.
  EXPECT_THROW(b.Assign(&other), EConvertError);
}

namespace {
class TOtherPicture : public TPersistent {
 public:
  TColor32 color = 0;
};
// Serves both directions: it fills a bitmap from the other class, or the other class from a
// bitmap. False means that the pair is not one it handles. The second direction reads pixel (0,
// 0), so that bitmap must not be empty.
bool ConvertOther(TPersistent* source, TPersistent* dest) {
  auto* other = dynamic_cast<TOtherPicture*>(source);
  auto* b = Cast<TBitmap32>(dest);
  if (other && b) {
    b->SetSize(1, 1);
    b->Clear(other->color);
    return true;
  }
  if ((other = dynamic_cast<TOtherPicture*>(dest)) && (b = Cast<TBitmap32>(source))) {
    other->color = b->Pixel(0, 0);
    return true;
  }
  return false;
}
// Returns a new object on each call, so the test can tell whether the bitmap asks for its canvas
// once or every time.
TObject* MakeCanvasStandIn(TBitmap32*) { return new TPersistent(); }
}  // namespace

TEST(Bitmap32, HooksForOtherPictureClassesAndTheCanvas) {
  terrova::RegisterBitmap32AssignConverter(&ConvertOther);
  TOtherPicture other;
  other.color = 0x12345678;
  TBitmap32 b;
  b.Assign(&other);
  EXPECT_EQ(b.Pixel(0, 0), 0x12345678u);
  b.Clear(0xFF00FF00);
  TOtherPicture back;
  b.AssignTo(&back);
  EXPECT_EQ(back.color, 0xFF00FF00u);
  // The factory is shared by all bitmaps, so the earlier one is kept here and restored at the end
  // for the tests that follow.
  auto before = terrova::SetBitmap32CanvasFactory(&MakeCanvasStandIn);
  TObject* canvas = b.CanvasObject();
  EXPECT_NE(canvas, nullptr);
  EXPECT_EQ(b.CanvasObject(), canvas);  // made once, freed with the bitmap
  terrova::SetBitmap32CanvasFactory(before);
}
