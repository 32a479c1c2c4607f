// The device-context layer: edge rules, brushes, raster operations, text.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Gdi.h"
#include "Gdi_Internal.h"

namespace {

// A white canvas of 32-bit pixels with a device context on it.
struct Surface {
  // W doubles as the stride, in pixels, so rows follow one another without padding and pixel (x,
  // y) is Px[y * W + x].
  Integer W, H;
  // The context draws straight into this buffer, so it must not be resized or reassigned while DC
  // exists; changing its elements in place is fine, and the BitBlt tests do so.
  std::vector<uint32_t> Px;
  HDC DC;
  // The members are initialised before the body runs, so Px has its final size and address when
  // the context takes the pointer.
  Surface(Integer w = 64, Integer h = 64) : W(w), H(h), Px(size_t(w) * size_t(h), 0xFFFFFFFF) {
    DC = terrova::CreateSurfaceDC(terrova::MakeMemorySurface(Px.data(), w, h, w));
  }
  // Runs before Px is destroyed, so the context goes while its pixels still exist.
  ~Surface() { DeleteDC(DC); }
  // Px holds 0xAARRGGBB while a COLORREF has red in its low byte, so the channels are swapped
  // here: 0xFFFF0000 becomes RGB(255, 0, 0), which is 0x0000FF. Alpha is dropped. There is no
  // range check; x and y must lie on the canvas.
  COLORREF At(Integer x, Integer y) const {
    uint32_t p = Px[size_t(y) * size_t(W) + size_t(x)];
    return RGB(Byte(p >> 16), Byte(p >> 8), Byte(p));
  }
  // The rows (or columns) where the predicate holds on a line of pixels.
  Integer CountInRow(Integer y, COLORREF c) const {
    // Adds the comparison itself, 1 for a pixel of exactly this colour and 0 otherwise, so blended
    // edge pixels do not count.
    Integer n = 0;
    for (Integer x = 0; x < W; ++x) n += At(x, y) == c;
    return n;
  }
};

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255), kBlack = 0;

TEST(Gdi, RectangleRightAndBottomEdgesAreExclusive) {
  Surface s;
  HBRUSH br = CreateSolidBrush(kBlue);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  SelectObject(s.DC, br);
  SelectObject(s.DC, pen);
  // The box covers x 10 to 19 and y 10 to 14; the pen takes the outermost ring of that and the
  // brush what is left, x 11 to 18 and y 11 to 13.
  Rectangle(s.DC, 10, 10, 20, 15);
  EXPECT_EQ(s.At(10, 10), kRed);
  EXPECT_EQ(s.At(19, 14), kRed);   // last pixel inside
  EXPECT_EQ(s.At(20, 12), kWhite);  // right edge excluded
  EXPECT_EQ(s.At(15, 15), kWhite);  // bottom edge excluded
  EXPECT_EQ(s.At(9, 12), kWhite);
  EXPECT_EQ(s.At(15, 12), kBlue);   // interior
  EXPECT_EQ(s.At(11, 11), kBlue);
  EXPECT_EQ(s.At(18, 13), kBlue);
  // Without a pen the filled area is one pixel smaller to the right and bottom.
  SelectObject(s.DC, GetStockObject(NULL_PEN));
  // Columns 30 to 38 and rows 30 to 33 are filled, one short of where the pen would have drawn at
  // 39 and 34.
  Rectangle(s.DC, 30, 30, 40, 35);
  EXPECT_EQ(s.At(30, 30), kBlue);
  EXPECT_EQ(s.At(38, 33), kBlue);
  EXPECT_EQ(s.At(39, 33), kWhite);
  EXPECT_EQ(s.At(38, 34), kWhite);
  // Stock objects go back in first because DeleteObject refuses a pen that is still selected, and
  // the two checks below expect success.
  SelectObject(s.DC, GetStockObject(BLACK_PEN));
  SelectObject(s.DC, GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(DeleteObject(br));
  EXPECT_TRUE(DeleteObject(pen));
}

// Polygons fill the pixels whose centres are inside; a centre on an edge goes
// to the run left of it (the rule of Qt's aliased fill, exact here).
TEST(Gdi, PolygonsFillThePixelsWhoseCentresAreInside) {
  struct Case {
    const char* Name;
    std::vector<TPoint> Points;
    // How many of Points belong to each polygon, in order; the counts must add up to the size of
    // Points. {4, 4} makes an outer square and a hole out of eight points.
    std::vector<Integer> Counts;
    Integer Mode;
    std::vector<std::string> Rows;  // '#' filled, '.' untouched
  };
  // In row 1 of the diamond the centre line y = 1.5 meets the edges at x = 1.5 and 2.5. The centre
  // of pixel 1 lies on the left edge and falls outside, that of pixel 2 lies on the right edge and
  // falls inside, which gives "..#...". In the huge triangle the slanted edge passes x = 0 at y =
  // 3.5, so a small rounding error there could lose or shift the start of the row.
  const std::vector<Case> cases = {
      {"diamond: centres on its edges go left",
       {{2, 1}, {4, 3}, {2, 5}, {0, 3}},
       {4},
       ALTERNATE,
       {"......", "..#...", ".###..", ".###..", "..#...", "......"}},
      {"right triangle",
       {{1, 1}, {5, 1}, {1, 5}},
       {3},
       ALTERNATE,
       {"......", ".####.", ".###..", ".##...", ".#....", "......"}},
      {"square with a hole, alternate",
       {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {2, 2}, {4, 2}, {4, 4}, {2, 4}},
       {4, 4},
       ALTERNATE,
       {"######", "######", "##..##", "##..##", "######", "######"}},
      {"the same hole winding the same way, winding",
       {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {2, 2}, {4, 2}, {4, 4}, {2, 4}},
       {4, 4},
       WINDING,
       {"######", "######", "######", "######", "######", "######"}},
      {"a line of two points",
       {{1, 1}, {5, 5}},
       {2},
       ALTERNATE,
       {"......", "......", "......", "......", "......", "......"}},
      {"far beyond the canvas on every side",
       {{-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}, {-2000000000, 2000000000}},
       {4},
       ALTERNATE,
       {"######", "######", "######", "######", "######", "######"}},
      {"one row of a huge triangle, crossing it at x = 0",
       {{-2000000000, 3}, {2000000000, 3}, {2000000000, 4}},
       {3},
       ALTERNATE,
       {"......", "......", "......", "######", "......", "......"}},
  };
  for (const Case& c : cases) {
    Surface s(6, 6);
    HBRUSH br = CreateSolidBrush(kBlue);
    SelectObject(s.DC, br);
    SelectObject(s.DC, GetStockObject(NULL_PEN));
    // Decides the squares with a hole: both outlines run the same way, so the middle is crossed
    // twice. That is even, hence outside, for ALTERNATE, and a winding of 2, hence inside, for
    // WINDING.
    SetPolyFillMode(s.DC, c.Mode);
    PolyPolygon(s.DC, c.Points.data(), c.Counts.data(), Integer(c.Counts.size()));
    std::vector<std::string> rows;
    for (Integer y = 0; y < s.H; ++y) {
      std::string row;
      // A '?' stands for a colour that is neither the brush nor the canvas, so blended edges would
      // show up in the comparison.
      for (Integer x = 0; x < s.W; ++x) row += s.At(x, y) == kBlue ? '#' : s.At(x, y) == kWhite ? '.' : '?';
      rows.push_back(row);
    }
    EXPECT_EQ(rows, c.Rows) << c.Name;
    SelectObject(s.DC, GetStockObject(WHITE_BRUSH));
    DeleteObject(br);
  }
  // A five-pointed star: its centre is inside by winding and outside by parity.
  const TPoint star[5] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  // The star is one stroke that goes round its centre twice: winding 2 counts as inside, two
  // crossings as outside. The tips are enclosed once and are filled in both modes.
  for (Integer mode : {WINDING, ALTERNATE}) {
    Surface s(21, 21);
    SelectObject(s.DC, GetStockObject(BLACK_BRUSH));
    SelectObject(s.DC, GetStockObject(NULL_PEN));
    SetPolyFillMode(s.DC, mode);
    Polygon(s.DC, star, 5);
    EXPECT_EQ(s.At(10, 11), mode == WINDING ? kBlack : kWhite) << mode;
    EXPECT_EQ(s.At(10, 3), kBlack) << mode;  // a point
  }
}

TEST(Gdi, EllipseStaysInsideItsBox) {
  Surface s;
  SelectObject(s.DC, GetStockObject(BLACK_BRUSH));
  // No pen is selected here, so the outline comes from the context's default one. The box covers x
  // 10 to 29 and y 10 to 19, and the loops check the columns and rows just beyond it.
  Ellipse(s.DC, 10, 10, 30, 20);
  EXPECT_EQ(s.At(20, 15), kBlack);
  for (Integer y = 0; y < s.H; ++y) {
    EXPECT_EQ(s.At(30, y), kWhite);
    EXPECT_EQ(s.At(9, y), kWhite);
  }
  for (Integer x = 0; x < s.W; ++x) {
    EXPECT_EQ(s.At(x, 20), kWhite);
    EXPECT_EQ(s.At(x, 9), kWhite);
  }
  EXPECT_GT(s.CountInRow(10, kBlack), 0);  // the top edge is drawn
  EXPECT_GT(s.CountInRow(19, kBlack), 0);  // and the last row inside
}

TEST(Gdi, LineToLeavesOutItsEndPoint) {
  Surface s;
  MoveToEx(s.DC, 5, 5, nullptr);
  LineTo(s.DC, 15, 5);
  EXPECT_EQ(s.At(5, 5), kBlack);
  EXPECT_EQ(s.At(14, 5), kBlack);
  EXPECT_EQ(s.At(15, 5), kWhite);
  TPoint p;
  GetCurrentPositionEx(s.DC, &p);
  // The position still moves to the end point that was left out, so a following LineTo starts by
  // painting it and joined lines do not paint the joint twice.
  EXPECT_EQ(p, (TPoint{15, 5}));
}

struct HatchCase {
  Integer Hatch;
  // On must stay below 8 in both directions, because the test also looks 8 pixels further along on
  // a canvas of 16.
  TPoint On, Off;  // a pixel on a hatch line and one between lines
};

TEST(Gdi, HatchBrushesPaintLinesAndBackgroundByMode) {
  // The points fit lines at row 7, at column 7, where x equals y, and where x + y is 7 within a
  // cell of 8. For HS_DIAGCROSS, (4, 3) adds up to 7, while (4, 0) is on neither diagonal.
  const HatchCase cases[] = {{HS_HORIZONTAL, {3, 7}, {3, 6}}, {HS_VERTICAL, {7, 2}, {6, 2}},
                             {HS_FDIAGONAL, {3, 3}, {3, 4}},  {HS_BDIAGONAL, {2, 5}, {2, 4}},
                             {HS_CROSS, {7, 3}, {3, 3}},      {HS_DIAGCROSS, {4, 3}, {4, 0}}};
  for (const HatchCase& c : cases) {
    for (Integer mode : {OPAQUE, TRANSPARENT}) {
      SCOPED_TRACE(testing::Message() << "hatch " << c.Hatch << " mode " << mode);
      Surface s(16, 16);
      HBRUSH br = CreateHatchBrush(c.Hatch, kRed);
      SelectObject(s.DC, br);
      SelectObject(s.DC, GetStockObject(NULL_PEN));
      SetBkColor(s.DC, kBlue);
      SetBkMode(s.DC, mode);
      // Without a pen the fill stops one pixel short, so 17 is needed to cover all 16 columns and
      // rows.
      Rectangle(s.DC, 0, 0, 17, 17);
      EXPECT_EQ(s.At(c.On.X, c.On.Y), kRed);
      EXPECT_EQ(s.At(c.On.X + 8, c.On.Y + 8), kRed);  // the pattern repeats every 8 pixels
      // The gaps take the background colour in OPAQUE mode; in TRANSPARENT mode the white canvas
      // shows through.
      EXPECT_EQ(s.At(c.Off.X, c.Off.Y), mode == OPAQUE ? kBlue : kWhite);
      SelectObject(s.DC, GetStockObject(WHITE_BRUSH));
      DeleteObject(br);
    }
  }
}

TEST(Gdi, PatternBrushPaintsZeroBitsInTextColourAndOnesInBackground) {
  // Rows of one pattern: the left half of each row is 0 bits, the right half 1 bits.
  const Byte rows[16] = {0x0F, 0, 0x0F, 0, 0x0F, 0, 0x0F, 0, 0x0F, 0, 0x0F, 0, 0x0F, 0, 0x0F, 0};
  // Rows of a one-bit bitmap are padded to 16 bits, so 8 pixels take two bytes and the second is
  // padding. The highest bit is the leftmost pixel: 0x0F is four 0 bits, then four 1 bits.
  HBITMAP bm = CreateBitmap(8, 8, 1, 1, rows);
  ASSERT_NE(bm, 0u);
  HBRUSH br = CreatePatternBrush(bm);
  DeleteObject(bm);  // the brush keeps its own copy
  for (Integer mode : {OPAQUE, TRANSPARENT}) {
    Surface s(16, 8);
    SelectObject(s.DC, br);
    SetTextColor(s.DC, kRed);
    SetBkColor(s.DC, kBlue);
    SetBkMode(s.DC, mode);
    FillRect(s.DC, TRect{0, 0, 16, 8}, br);
    EXPECT_EQ(s.At(1, 3), kRed);
    // x = 9 is column 1 of the second repeat, and x = 13 below is column 5, so both halves of the
    // pattern are checked again after it wraps.
    EXPECT_EQ(s.At(9, 3), kRed);
    EXPECT_EQ(s.At(5, 3), mode == OPAQUE ? kBlue : kWhite);
    EXPECT_EQ(s.At(13, 6), mode == OPAQUE ? kBlue : kWhite);
    SelectObject(s.DC, GetStockObject(WHITE_BRUSH));
  }
  // Deleted after the loop because both modes use the same brush.
  DeleteObject(br);
}

// Solid paint takes a shorter way through the coverage than patterns do; a
// pattern of one colour must give the same pixels, whatever the edges' places
// against the runs of eight that the shorter way skips.
TEST(Gdi, SolidFillsMatchAPatternOfOneColour) {
  const Byte zeros[16] = {};
  // With nothing but 0 bits the pattern paints the text colour throughout, so setting that to red
  // makes it equal to the solid brush.
  HBITMAP bm = CreateBitmap(8, 8, 1, 1, zeros);
  HBRUSH pattern = CreatePatternBrush(bm);
  DeleteObject(bm);
  HBRUSH solid = CreateSolidBrush(kRed);
  struct Shape {
    Integer Left, Right;
    bool Round;
  };
  // The edges fall on, before and after multiples of 8: {0, 8} is exactly one run, {7, 9} has one
  // pixel on either side of a boundary, {1, 17} starts and ends one past. The canvas is 41 wide,
  // so its rows end in a partial run.
  const Shape shapes[] = {{0, 1, false},  {0, 8, false}, {3, 11, false}, {7, 9, false}, {1, 17, false},
                          {5, 40, false}, {0, 41, true}, {2, 29, true},  {9, 40, true}};
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(std::to_string(sh.Left) + ".." + std::to_string(sh.Right) + (sh.Round ? " round" : ""));
    Surface a(41, 24), b(41, 24);
    for (auto [s, br] : {std::pair{&a, solid}, std::pair{&b, pattern}}) {
      // Matters to the pattern brush alone; the solid brush carries its own colour.
      SetTextColor(s->DC, kRed);
      SelectObject(s->DC, br);
      SelectObject(s->DC, GetStockObject(NULL_PEN));
      // Ellipse paints with the selected brush, FillRect with the one it is given, so the brush is
      // both selected and passed.
      if (sh.Round) Ellipse(s->DC, sh.Left, 1, sh.Right, 23);
      else FillRect(s->DC, TRect{sh.Left, 2, sh.Right, 5}, br);
      SelectObject(s->DC, GetStockObject(WHITE_BRUSH));
    }
    EXPECT_EQ(a.Px, b.Px);
    if (!sh.Round) {
      // The two surfaces could agree and both be wrong, so the extent is checked as well: {3, 11}
      // must give 8 red pixels, 3 to 10.
      EXPECT_EQ(a.CountInRow(3, kRed), sh.Right - sh.Left);
      EXPECT_EQ(a.At(sh.Left, 2), kRed);
      EXPECT_EQ(a.At(sh.Right - 1, 4), kRed);
    }
  }
  DeleteObject(solid);
  DeleteObject(pattern);
}

// Blending packs two channels in a word: every channel, coverage and pair of
// values rounds as (s a + d (255 - a)) / 255 alone does.
TEST(Gdi, BlendPixelRoundsEveryChannelAlone) {
  // Divides by 255 to the nearest whole number without a division. With s = 100, d = 50, a = 3, v
  // is 12900; adding 128 gives 13028, adding 13028 >> 8 = 50 gives 13078, and the last shift gives
  // 51, as 12900 / 255 = 50.6 rounds to.
  auto one = [](uint32_t s, uint32_t d, uint32_t a) {
    uint32_t v = s * a + d * (255 - a);
    return (v + 128 + ((v + 128) >> 8)) >> 8;
  };
  // Mismatches are counted and checked once at the end, since the loops go through more than 16
  // million combinations.
  Integer wrong = 0;
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t s = 0; s < 256; ++s)
      for (uint32_t d = 0; d < 256; ++d) {
        // The three channels carry different pairs, s over d, d over s and s ^ d over 255 - s, so
        // a carry or borrow leaking from one into its neighbour changes the result. The alpha
        // bytes differ from the wanted 0xFF, which shows that the result is made opaque whatever
        // came in.
        const uint32_t src = 0x5A000000u | (s << 16) | (d << 8) | (s ^ d), dst = (d << 16) | (s << 8) | (255 - s);
        const uint32_t want = 0xFF000000u | (one(s, d, a) << 16) | (one(d, s, a) << 8) | one(s ^ d, 255 - s, a);
        wrong += terrova::gdi::BlendPixel(src, dst, a) != want;
      }
  EXPECT_EQ(wrong, 0);
}

TEST(Gdi, BinaryRasterOperations) {
  struct Case {
    Integer Rop;
    COLORREF Pen, Dest, Want;
  } cases[] = {
      {R2_COPYPEN, kRed, kBlue, kRed},        {R2_XORPEN, RGB(0xF0, 0x0F, 0xFF), RGB(0xFF, 0xFF, 0), RGB(0x0F, 0xF0, 0xFF)},
      {R2_NOTXORPEN, kRed, kRed, kWhite},     {R2_NOT, kRed, RGB(0, 0xFF, 0x10), RGB(0xFF, 0, 0xEF)},
      {R2_MASKPEN, RGB(0xF0, 0xFF, 0), RGB(0x3C, 0x0F, 0xFF), RGB(0x30, 0x0F, 0)},
      {R2_MERGEPEN, kRed, kBlue, RGB(255, 0, 255)}, {R2_NOP, kRed, kBlue, kBlue},
      {R2_BLACK, kRed, kBlue, kBlack},        {R2_WHITE, kRed, kBlue, kWhite},
      {R2_NOTCOPYPEN, kRed, kBlue, RGB(0, 255, 255)},
  };
  // Each case has a new surface, so the raster operation set for one does not reach the first line
  // of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rop);
    Surface s(8, 8);
    HPEN dest = CreatePen(PS_SOLID, 1, c.Dest);
    HPEN pen = CreatePen(PS_SOLID, 1, c.Pen);
    SelectObject(s.DC, dest);
    MoveToEx(s.DC, 0, 2, nullptr);
    // Lays down the destination colour while the context still has its default operation, a plain
    // copy. The end point 8 is left out, so the line covers the row exactly.
    LineTo(s.DC, 8, 2);
    SelectObject(s.DC, pen);
    SetROP2(s.DC, c.Rop);
    // The first LineTo left the position at (8, 2); without going back the second line would have
    // no length.
    MoveToEx(s.DC, 0, 2, nullptr);
    LineTo(s.DC, 8, 2);
    // For R2_XORPEN, 0xF0 ^ 0xFF, 0x0F ^ 0xFF and 0xFF ^ 0 give RGB(0x0F, 0xF0, 0xFF). R2_NOT
    // ignores the pen and turns 0x10 into 0xEF.
    EXPECT_EQ(s.At(4, 2), c.Want);
    SelectObject(s.DC, GetStockObject(BLACK_PEN));
    DeleteObject(dest);
    DeleteObject(pen);
  }
}

TEST(Gdi, BitBltCopyModes) {
  Surface src(4, 4), dst(4, 4);
  // Written as 0xAARRGGBB, unlike the COLORREF values in the cases. The channels mix 0, 15, 240
  // and 255 so that the operations give different results: SRCAND makes RGB(0, 240, 0) and
  // SRCINVERT RGB(240, 15, 15).
  for (uint32_t& p : src.Px) p = 0xFF00FF0F;  // RGB(0, 255, 15)
  for (uint32_t& p : dst.Px) p = 0xFFF0F000;  // RGB(240, 240, 0)
  struct Case { DWORD Rop; COLORREF Want; } cases[] = {
      {SRCCOPY, RGB(0, 255, 15)}, {SRCAND, RGB(0, 240, 0)}, {SRCPAINT, RGB(240, 255, 15)},
      {SRCINVERT, RGB(240, 15, 15)}, {NOTSRCCOPY, RGB(255, 0, 240)}, {BLACKNESS, kBlack}, {WHITENESS, kWhite},
      {DSTINVERT, RGB(15, 15, 255)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rop);
    // The previous case changed the middle of the surface, and most operations read the
    // destination.
    for (uint32_t& p : dst.Px) p = 0xFFF0F000;
    BitBlt(dst.DC, 1, 1, 2, 2, src.DC, 0, 0, c.Rop);
    EXPECT_EQ(dst.At(1, 1), c.Want);
    EXPECT_EQ(dst.At(2, 2), c.Want);
    // The copy covers pixels 1 and 2 in both directions, so (3, 3) must keep its colour.
    EXPECT_EQ(dst.At(3, 3), RGB(240, 240, 0));
  }
  // Stretched: each source pixel covers two destination pixels.
  src.Px[0] = 0xFFFF0000;
  Surface big(8, 8);
  StretchBlt(big.DC, 0, 0, 8, 8, src.DC, 0, 0, 4, 4, SRCCOPY);
  EXPECT_EQ(big.At(1, 1), kRed);
  // Destination column 2 is the first to come from source column 1, which is not red; (1, 1) still
  // comes from source pixel (0, 0).
  EXPECT_EQ(big.At(2, 1), RGB(0, 255, 15));
}

// A copy at the same size goes straight across; mirrored twice it takes the
// general way. Both must agree, also where the source runs off its surface.
TEST(Gdi, SameSizeCopyMatchesTheMirroredCopy) {
  Surface src(12, 10);
  // Multiplying by a large odd number scatters the colours, so a copy that is off by a pixel or a
  // row does not match by chance. The mask leaves alpha at 0 for the last check below.
  for (size_t i = 0; i < src.Px.size(); ++i) src.Px[i] = uint32_t(i * 2654435761u) & 0x00FFFFFF;
  struct Case {
    Integer X, Y, W, H, Sx, Sy;
  } cases[] = {
      {0, 0, 12, 10, 0, 0}, {3, 2, 5, 4, 1, 1}, {-2, -3, 9, 9, 0, 0}, {4, 4, 10, 10, 6, 5}, {2, 1, 8, 6, -3, -2}};
  // The last three cases run over an edge: one starts left of and above the destination, one
  // passes the right and bottom of both surfaces, and one starts before the source's first pixel.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y) + " from " + std::to_string(c.Sx) + "," +
                 std::to_string(c.Sy));
    Surface straight(10, 9), mirrored(10, 9);
    EXPECT_TRUE(BitBlt(straight.DC, c.X, c.Y, c.W, c.H, src.DC, c.Sx, c.Sy, SRCCOPY));
    // Starting at the far corners with negative sizes flips both sides, and the flips cancel out.
    // The second case goes from (8, 6) by -5, -4 and reads from (6, 5) by the same amounts,
    // hitting the same pixels as the plain copy.
    EXPECT_TRUE(
        StretchBlt(mirrored.DC, c.X + c.W, c.Y + c.H, -c.W, -c.H, src.DC, c.Sx + c.W, c.Sy + c.H, -c.W, -c.H, SRCCOPY));
    EXPECT_EQ(straight.Px, mirrored.Px);
  }
  Surface dst(4, 4);
  BitBlt(dst.DC, 0, 0, 4, 4, src.DC, 1, 2, SRCCOPY);
  // Destination pixel (0, 0) comes from source (1, 2), index 2 * 12 + 1 = 25. The source's alpha
  // is 0, yet the copied pixel is opaque.
  EXPECT_EQ(dst.Px[0], src.Px[2 * 12 + 1] | 0xFF000000u);
}

TEST(Gdi, TextAlignmentPlacesTheBaseline) {
  LOGFONT lf;
  // A negative height asks for the size of the characters, without the internal leading that a
  // cell height includes.
  lf.lfHeight = -20;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT font = CreateFontIndirect(lf);
  // Filled in by inkRows, so the first call must come before the lines that use tmAscent and
  // tmDescent.
  TEXTMETRIC tm;
  const char* text = "HHHH";
  // The rows holding ink of a capital H lie above the baseline.
  auto inkRows = [&](UINT align, Integer y) {
    Surface s(120, 80);
    SelectObject(s.DC, font);
    SetBkMode(s.DC, TRANSPARENT);
    SetTextAlign(s.DC, align);
    GetTextMetrics(s.DC, &tm);
    TextOut(s.DC, 60, y, text, 4);
    // -1 means no ink was found, so a blank drawing cannot pass as one that ends on row 39.
    Integer top = -1, bottom = -1, left = -1, right = -1;
    for (Integer yy = 0; yy < s.H; ++yy)
      for (Integer x = 0; x < s.W; ++x)
        if (GetRValue(s.At(x, yy)) < 128) {
          // Rows are scanned downwards, so the first inked one is the top and the last one seen is
          // the bottom.
          if (top < 0) top = yy;
          bottom = yy;
          if (left < 0 || x < left) left = x;
          right = std::max(right, x);
        }
    SelectObject(s.DC, GetStockObject(SYSTEM_FONT));
    return std::vector<Integer>{top, bottom, left, right};
  };
  auto base = inkRows(TA_BASELINE | TA_LEFT, 40);
  EXPECT_EQ(base[1], 39);  // the last inked row sits on the baseline
  EXPECT_GE(base[2], 60);
  EXPECT_LE(base[2], 63);
  // Top-aligned text has its baseline tmAscent below y, and bottom-aligned text tmDescent above
  // it. Shifting y by those amounts brings the baseline back to 40, so the last inked row must
  // again be 39.
  auto top = inkRows(TA_TOP | TA_LEFT, 40 - tm.tmAscent);
  EXPECT_EQ(top[1], 39);
  auto bottom = inkRows(TA_BOTTOM | TA_LEFT, 40 + tm.tmDescent);
  EXPECT_EQ(bottom[1], 39);
  auto right = inkRows(TA_BASELINE | TA_RIGHT, 40);
  // The few pixels of slack here and in the left-aligned check leave room for the blank space
  // beside the letter H.
  EXPECT_LE(right[3], 60);
  EXPECT_GE(right[3], 56);
  auto centre = inkRows(TA_BASELINE | TA_CENTER, 40);
  EXPECT_NEAR((centre[2] + centre[3]) / 2.0, 60, 3);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  DeleteObject(font);
}

TEST(Gdi, OpaqueTextFillsItsCellAndExtentsMatch) {
  Surface s(100, 40);
  LOGFONT lf;
  lf.lfHeight = -12;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT font = CreateFontIndirect(lf);
  SelectObject(s.DC, font);
  TSize size;
  ASSERT_TRUE(GetTextExtentPoint32(s.DC, "Abc", 3, &size));
  EXPECT_GT(size.cx, 10);
  EXPECT_GE(size.cy, 12);
  SetBkColor(s.DC, kBlue);
  SetBkMode(s.DC, OPAQUE);
  TextOut(s.DC, 10, 5, "Abc", 3);
  EXPECT_EQ(s.At(10, 5), kBlue);
  // The cell is half open like a rectangle: its last pixel is at 10 + cx - 1, 5 + cy - 1, and the
  // next column and row stay white.
  EXPECT_EQ(s.At(10 + size.cx - 1, 5 + size.cy - 1), kBlue);
  EXPECT_EQ(s.At(10 + size.cx, 5), kWhite);
  EXPECT_EQ(s.At(10, 5 + size.cy), kWhite);
  SelectObject(s.DC, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(Gdi, RotatedTextRunsAlongItsEscapement) {
  Surface s(80, 80);
  LOGFONT lf;
  lf.lfHeight = -14;
  // In tenths of a degree, counterclockwise, so 900 is 90 degrees. The tops of the letters then
  // point left, which is why no ink may lie right of x = 40.
  lf.lfEscapement = 900;  // straight up
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT font = CreateFontIndirect(lf);
  SelectObject(s.DC, font);
  SetBkMode(s.DC, TRANSPARENT);
  SetTextAlign(s.DC, TA_BASELINE | TA_LEFT);
  TextOut(s.DC, 40, 70, "MMMMM", 5);
  // Ink lies left of the baseline column and above the start point.
  Integer minY = 80, maxX = 0;
  for (Integer y = 0; y < 80; ++y)
    for (Integer x = 0; x < 80; ++x)
      if (GetRValue(s.At(x, y)) < 128) {
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
      }
  // With no ink at all minY would still be 80, so this also shows that something was drawn.
  EXPECT_LT(minY, 40);
  EXPECT_LE(maxX, 40);
  SelectObject(s.DC, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Text is Qt's own drawing of the run, whatever was drawn before it: black
// ink on white is white blended toward black by Qt's coverage.
TEST(Gdi, TextIsQtsDrawingOfTheRunWhateverCameBefore) {
  struct Case {
    const char* Text;
    Integer Height;
    UINT Align;
    bool Underline;
    Integer Escapement;
  };
  // clang-format off
  const Case cases[] = {
      {"Paris",          -11, TA_BASELINE | TA_CENTER, false, 0},
      {"Kinshasa Ville", -13, TA_BASELINE | TA_LEFT,   false, 0},
      {"S\xC3\xA3o Tom\xC3\xA9",  -9, TA_TOP | TA_RIGHT,       false, 0},
      {" trailing ",     -12, TA_BASELINE | TA_CENTER, true,  0},
      {"AVATAR ffi",     -16, TA_BOTTOM | TA_CENTER,   false, 0},
      {"x",              -10, TA_BASELINE | TA_CENTER, false, 0},
      {"Tilted",         -12, TA_BASELINE | TA_LEFT,   false, 150},
      {"Tilted under",   -12, TA_BASELINE | TA_LEFT,   true,  150},
  };
  // clang-format on
  const Integer x = 60, y = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    LOGFONT lf;
    lf.lfHeight = c.Height;
    lf.lfUnderline = c.Underline;
    lf.lfEscapement = c.Escapement;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT font = CreateFontIndirect(lf);
    auto draw = [&](Surface& s) {
      HGDIOBJ old = SelectObject(s.DC, font);
      SetBkMode(s.DC, TRANSPARENT);
      SetTextAlign(s.DC, c.Align);
      TextOut(s.DC, x, y, c.Text, Integer(std::strlen(c.Text)));
      SelectObject(s.DC, old);
    };
    // A large run and a shape first, on a larger surface.
    Surface before(300, 200), after(120, 60), fresh(120, 60);
    // Uses the same font on another surface first, so anything the drawing code keeps for that
    // font has already been used when the text is drawn on after.
    HGDIOBJ old = SelectObject(before.DC, font);
    TextOut(before.DC, 5, 100, "A much longer run of text", 25);
    SelectObject(before.DC, old);
    Ellipse(before.DC, 0, 0, 300, 200);
    draw(after);
    draw(fresh);
    // Same font, text and place, so state left behind by the earlier drawing would show as a
    // difference.
    EXPECT_EQ(after.Px, fresh.Px);

    using namespace terrova::gdi;
    // draw put the old font back, and both FontOf and the measuring below work on the selected
    // one.
    ASSERT_TRUE(SelectObject(fresh.DC, font));
    FontObj& g = FontOf(*FindDC(fresh.DC));
    TSize size;
    GetTextExtentPoint32(fresh.DC, c.Text, Integer(std::strlen(c.Text)), &size);
    // TA_CENTER includes the bit of TA_RIGHT, so centring has to be tested first and against its
    // whole mask; the same goes for TA_BASELINE and TA_BOTTOM in the next line.
    double dx = (c.Align & TA_CENTER) == TA_CENTER ? -size.cx / 2.0 : (c.Align & TA_RIGHT) ? -size.cx : 0.0;
    // drawText takes the baseline, so this is the way from y down to it: nothing for TA_BASELINE,
    // up by the descent for TA_BOTTOM, down by the ascent for TA_TOP.
    double base = (c.Align & TA_BASELINE) == TA_BASELINE ? 0.0 : (c.Align & TA_BOTTOM) ? -g.CellDescent : g.CellAscent;
    // Holds coverage alone, one byte a pixel, which serves below as the blending weight.
    QImage ref(fresh.W, fresh.H, QImage::Format_Alpha8);
    ref.fill(0);
    QPainter qp(&ref);
    qp.translate(x, y);
    // Qt turns clockwise and in whole degrees, so an escapement of 150 becomes -15. Moving the
    // origin to (x, y) first makes the text turn about its reference point.
    qp.rotate(-c.Escapement / 10.0);
    qp.setRenderHint(QPainter::TextAntialiasing, true);
    qp.setFont(g.Font);
    qp.setPen(Qt::white);
    qp.drawText(QPointF(dx, base), QString::fromUtf8(c.Text));
    qp.end();
    Integer differ = 0;
    for (Integer py = 0; py < fresh.H; ++py)
      for (Integer px = 0; px < fresh.W; ++px)
        differ += (fresh.Px[size_t(py * fresh.W + px)] & 0xFFFFFF) !=
                  (BlendPixel(0xFF000000u, 0xFFFFFFFFu, ref.constScanLine(py)[px]) & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
    SelectObject(fresh.DC, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

TEST(Gdi, DrawTextAlignsAndMeasures) {
  Surface s(100, 60);
  TRect r{0, 0, 100, 60};
  TRect calc = r;
  // DT_CALCRECT measures without drawing and changes the rectangle, so the calls work on copies of
  // r. A length of -1 reads up to the terminating zero. The rectangle starts at 0, so its bottom
  // equals the returned height.
  Integer h = DrawText(s.DC, "one\ntwo", -1, &calc, DT_CALCRECT);
  EXPECT_EQ(calc.Bottom, h);
  EXPECT_GT(calc.Right, 0);
  TRect one = r;
  Integer h1 = DrawText(s.DC, "one", -1, &one, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(h, 2 * h1);
  TRect prefix = r;
  DrawText(s.DC, "&one", -1, &prefix, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(prefix.Right, one.Right);  // the prefix sign is not drawn
  DrawText(s.DC, "X", 1, &r, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
  Integer minX = 100;
  for (Integer y = 0; y < 60; ++y)
    for (Integer x = 0; x < 100; ++x)
      if (GetRValue(s.At(x, y)) < 128) minX = std::min(minX, x);
  EXPECT_GT(minX, 80);
}

TEST(Gdi, StockObjectsSurviveDeletionAndCaps) {
  HGDIOBJ b = GetStockObject(WHITE_BRUSH);
  EXPECT_EQ(b, GetStockObject(WHITE_BRUSH));
  // Deleting a stock object reports success but leaves it in place, as its type shows in the next
  // line.
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_EQ(GetObjectType(b), OBJ_BRUSH);
  EXPECT_EQ(GetObjectType(GetStockObject(NULL_PEN)), OBJ_PEN);
  Surface s(10, 10);
  EXPECT_EQ(GetDeviceCaps(s.DC, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(s.DC, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(s.DC, HORZRES), 10);
  // Columns run from 0 to 9, so x = 10 is the first one off the surface.
  EXPECT_EQ(GetPixel(s.DC, 10, 0), CLR_INVALID);
  SetPixel(s.DC, 3, 4, kRed);
  EXPECT_EQ(GetPixel(s.DC, 3, 4), kRed);
  // A selected pen is not deleted.
  HPEN pen = CreatePen(PS_SOLID, 2, kRed);
  SelectObject(s.DC, pen);
  EXPECT_FALSE(DeleteObject(pen));
  SelectObject(s.DC, GetStockObject(BLACK_PEN));
  EXPECT_TRUE(DeleteObject(pen));
}

TEST(Gdi, FontFacesMapToInstalledFonts) {
  AnsiString arial = terrova::MapFontFace("Arial");
  // Which of the two it is depends on the fonts installed on the machine.
  EXPECT_TRUE(arial == "Liberation Sans" || arial == "DejaVu Sans") << arial;
  EXPECT_FALSE(terrova::MapFontFace("WingDings").empty());
  EXPECT_FALSE(terrova::MapFontFace("No Such Face Anywhere").empty());
}

// Text to show: valid UTF-8 as UTF-8, anything else (an overlong form too) as Windows-1252.
TEST(Gdi, TextBytesBecomeTheCharactersTheyStandFor) {
  struct Case {
    const char* bytes;
    std::u16string shown;
  };
  // 0x80 cannot start a UTF-8 character, so that text is read as Windows-1252, where 0x80 is the
  // euro sign and the unassigned 0x81 stays U+0081. \xC0\xAF is an overlong form, and \xED\xA0\x80
  // would be the surrogate U+D800; UTF-8 forbids both, so their bytes are read one by one.
  const Case cases[] = {
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"caf\xE9", u"caf\u00E9"},
      {"\x80 \x9F \x81", u"\u20AC \u0178 \u0081"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xC0\xAF", u"\u00C0\u00AF"},
      {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
  };
  for (const Case& c : cases) {
    QString q = terrova::gdi::TextToQString(c.bytes, Integer(std::strlen(c.bytes)));
    // Compares UTF-16 units, with the length taken from the string.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size())), c.shown) << c.bytes;
  }
  // A null pointer gives an empty string even with a length above zero, and so does a length of
  // zero with valid text.
  EXPECT_TRUE(terrova::gdi::TextToQString(nullptr, 3).isEmpty());
  EXPECT_TRUE(terrova::gdi::TextToQString("abc", 0).isEmpty());
}

}  // namespace
