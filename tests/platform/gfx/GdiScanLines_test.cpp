// The device-context layer's own scan lines: ellipses by their rule, pixel by pixel,
// against Qt's aliased fill where that is exact, and far beyond the canvas; lines
// straight into the surface against the same lines through a mask.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Gdi.h"
#include "Gdi_Internal.h"

namespace {

constexpr COLORREF kPen = RGB(255, 0, 0), kBrush = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

struct Canvas {
  Integer W, H;
  std::vector<uint32_t> Px;
  HDC DC;
  Canvas(Integer w, Integer h, uint32_t fill = 0xFFFFFFFF) : W(w), H(h), Px(size_t(w) * size_t(h), fill) {
    DC = terrova::CreateSurfaceDC(terrova::MakeMemorySurface(Px.data(), w, h, w));
  }
  ~Canvas() {
    SelectObject(DC, GetStockObject(BLACK_PEN));
    SelectObject(DC, GetStockObject(WHITE_BRUSH));
    DeleteDC(DC);
  }
  uint32_t At(Integer x, Integer y) const { return Px[size_t(y) * size_t(W) + size_t(x)] & 0xFFFFFF; }
  // '#' brush, 'o' pen, '.' white, '?' anything else.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (Integer y = 0; y < H; ++y) {
      std::string row;
      for (Integer x = 0; x < W; ++x) {
        uint32_t p = At(x, y);
        row += p == 0x0000FF ? '#' : p == 0xFF0000 ? 'o' : p == 0xFFFFFF ? '.' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
};

// Draws an ellipse with a brush and a pen (width 0: none; style PS_SOLID or PS_INSIDEFRAME).
void DrawEllipse(Canvas& c, Integer l, Integer t, Integer r, Integer b, Integer width, Integer style,
                 Integer rop = R2_COPYPEN) {
  HBRUSH br = CreateSolidBrush(kBrush);
  HPEN pen = width ? CreatePen(style, width, kPen) : 0;
  SelectObject(c.DC, br);
  SelectObject(c.DC, width ? pen : GetStockObject(NULL_PEN));
  SetROP2(c.DC, rop);
  EXPECT_TRUE(Ellipse(c.DC, l, t, r, b));
  SetROP2(c.DC, R2_COPYPEN);
  SelectObject(c.DC, GetStockObject(BLACK_PEN));
  SelectObject(c.DC, GetStockObject(WHITE_BRUSH));
  DeleteObject(br);
  if (pen) DeleteObject(pen);
}

using I128 = __int128;

// X^2 Q^2 + Y^2 P^2 < P^2 Q^2: strictly inside the ellipse of semi-axes (P, Q).
bool Inside(I128 X, I128 Y, I128 P, I128 Q) { return P > 0 && Q > 0 && X * X * Q * Q + Y * Y * P * P < P * P * Q * Q; }

// The path crosses the horizontal centre line of the pixel at X (row Y) within the
// pixel: |X| - 1 <= X' <= |X| + 1 for the crossing X' >= 0. With the axes swapped,
// its vertical centre line.
bool CrossesRow(I128 X, I128 Y, I128 P, I128 Q) {
  if (X < 0) X = -X;
  if (Y < 0) Y = -Y;
  if (X > P || Y > Q) return false;
  const I128 lo = X > 0 ? X - 1 : 0, hi = X + 1, s = P * P * (Q * Q - Y * Y);
  return lo * lo * Q * Q <= s && s <= hi * hi * Q * Q;
}

// One pixel by the rule of Ellipse (see Ellipse in the drawing code): whether the
// pen and the brush paint it.
struct Hit {
  bool Pen = false, Brush = false;
};
Hit RulePixel(Integer x, Integer y, Integer l, Integer t, Integer r, Integer b, Integer width, Integer style) {
  const I128 w = I128(r) - l, h = I128(b) - t, sx = I128(l) + r, sy = I128(t) + b;
  if (w == 0 || h == 0) return {};
  if (!width) {
    const I128 X = 2 * I128(x) + 2 - sx, Y = 2 * I128(y) + 2 - sy;
    return {false, Inside(X, Y, w - 1, h - 1)};
  }
  const I128 X = 2 * I128(x) + 1 - sx, Y = 2 * I128(y) + 1 - sy;
  const bool frame = style == PS_INSIDEFRAME && width > 1;
  const I128 P = frame ? w - width : w - 1, Q = frame ? h - width : h - 1;
  Hit hit{false, Inside(X, Y, P, Q)};
  if (width == 1) hit.Pen = CrossesRow(X, Y, P, Q) || CrossesRow(Y, X, Q, P);
  else if (frame) hit.Pen = Inside(X, Y, w, h) && !Inside(X, Y, w - 2 * width, h - 2 * width);
  else hit.Pen = Inside(X, Y, P + width, Q + width) && !Inside(X, Y, P - width, Q - width);
  return hit;
}

std::vector<std::string> RuleRows(Integer W, Integer H, Integer l, Integer t, Integer r, Integer b, Integer width,
                                  Integer style) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  std::vector<std::string> rows;
  for (Integer y = 0; y < H; ++y) {
    std::string row;
    for (Integer x = 0; x < W; ++x) {
      const Hit hit = RulePixel(x, y, l, t, r, b, width, style);
      row += hit.Pen ? 'o' : hit.Brush ? '#' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

// Every box up to 14 x 14 and some larger ones, at an even and an odd place, every
// kind of pen: the drawing is the rule's, pixel by pixel; with XOR the brush and the
// pen each meet a pixel once.
TEST(GdiEllipse, EveryPixelFollowsTheRule) {
  struct Pen {
    Integer Width, Style;
  };
  const Pen pens[] = {{0, PS_SOLID}, {1, PS_SOLID},       {1, PS_INSIDEFRAME}, {2, PS_SOLID},      {3, PS_SOLID},
                      {5, PS_SOLID}, {2, PS_INSIDEFRAME}, {3, PS_INSIDEFRAME}, {9, PS_INSIDEFRAME}};
  std::vector<std::pair<Integer, Integer>> boxes;
  for (Integer w = 0; w <= 14; ++w)
    for (Integer h = 0; h <= 14; ++h) boxes.push_back({w, h});
  for (Integer w : {23, 38, 61})
    for (Integer h : {3, 23, 38, 61}) boxes.push_back({w, h});
  for (const Pen& pen : pens)
    for (Integer at : {6, 7})
      for (auto [w, h] : boxes) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << at << ", pen " << pen.Width << " style "
                                        << pen.Style);
        const Integer W = w + 12, H = h + 12;
        Canvas c(W, H);
        DrawEllipse(c, at, at, at + w, at + h, pen.Width, pen.Style);
        const auto want = RuleRows(W, H, at, at, at + w, at + h, pen.Width, pen.Style);
        ASSERT_EQ(c.Rows(), want);
        if (w % 5 != 3) continue;
        Canvas x(W, H);
        DrawEllipse(x, at, at, at + w, at + h, pen.Width, pen.Style, R2_XORPEN);
        for (Integer py = 0; py < H; ++py)
          for (Integer px = 0; px < W; ++px) {
            // The brush's pixels (under the pen too), then the pen's.
            const Hit hit = RulePixel(px, py, at, at, at + w, at + h, pen.Width, pen.Style);
            const uint32_t expect = 0xFFFFFF ^ (hit.Brush ? 0x0000FF : 0) ^ (hit.Pen ? 0xFF0000 : 0);
            ASSERT_EQ(x.At(px, py), expect) << px << "," << py;
          }
      }
}

// Without a pen, Qt's aliased fill of the same ellipse (what was drawn before the
// scan lines) gives the same pixels for small boxes.
TEST(GdiEllipse, SmallFillsMatchQtsAliasedFill) {
  for (Integer w = 1; w <= 7; ++w)
    for (Integer h = 1; h <= 7; ++h)
      for (Integer at : {2, 3}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << at);
        Canvas c(12, 12);
        DrawEllipse(c, at, at, at + w, at + h, 0, PS_SOLID);
        QImage ref(12, 12, QImage::Format_Alpha8);
        ref.fill(0);
        QPainter qp(&ref);
        qp.setRenderHint(QPainter::Antialiasing, false);
        QPainterPath path;
        path.addEllipse(QRectF(at, at, w - 1, h - 1));
        qp.fillPath(path, Qt::white);
        qp.end();
        for (Integer y = 0; y < 12; ++y)
          for (Integer x = 0; x < 12; ++x)
            ASSERT_EQ(c.At(x, y) == 0x0000FF, ref.constScanLine(y)[x] != 0) << x << "," << y;
      }
}

// Empty and inverted boxes, and boxes of two thousand million pixels: clipped
// before any row is made, exact however far the centre lies.
TEST(GdiEllipse, DegenerateAndHugeBoxes) {
  const Integer G = 2000000000;
  struct Case {
    const char* Name;
    Integer L, T, R, B, Width, Style;
    std::vector<std::string> Rows;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"zero width", 2, 1, 2, 5, 1, PS_SOLID, {"......", "......", "......", "......", "......", "......"}},
      {"zero height", 1, 3, 5, 3, 3, PS_SOLID, {"......", "......", "......", "......", "......", "......"}},
      {"one pixel", 2, 2, 3, 3, 1, PS_SOLID, {"......", "......", "..o...", "......", "......", "......"}},
      {"one column", 1, 1, 2, 5, 1, PS_SOLID, {"......", ".o....", ".o....", ".o....", ".o....", "......"}},
      {"two by two", 1, 1, 3, 3, 1, PS_SOLID, {"......", ".oo...", ".oo...", "......", "......", "......"}},
      {"inverted corners", 5, 5, 0, 0, 1, PS_SOLID, {".ooo..", "o###o.", "o###o.", "o###o.", ".ooo..", "......"}},
      {"inverted, without a pen", 6, 5, 0, 0, 0, PS_SOLID, {".###..", "#####.", "#####.", ".###..", "......", "......"}},
      {"wholly around the canvas", -G, -G, G, G, 1, PS_SOLID, {"######", "######", "######", "######", "######", "######"}},
      {"the flat top of a huge one", -G, 2, G, G, 1, PS_SOLID, {"......", "......", "oooooo", "######", "######", "######"}},
      {"the steep side of a huge one", -G, -G, 4, G, 1, PS_SOLID, {"###o..", "###o..", "###o..", "###o..", "###o..", "###o.."}},
      {"the steep side, a wide pen", -G, -G, 4, G, 3, PS_SOLID, {"##ooo.", "##ooo.", "##ooo.", "##ooo.", "##ooo.", "##ooo."}},
      {"the steep side, inside the frame", -G, -G, 4, G, 3, PS_INSIDEFRAME, {"#ooo..", "#ooo..", "#ooo..", "#ooo..", "#ooo..", "#ooo.."}},
      {"a huge pen", 2, 2, 4, 4, 2000000000, PS_SOLID, {"oooooo", "oooooo", "oooooo", "oooooo", "oooooo", "oooooo"}},
  };
  // clang-format on
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    Canvas c(6, 6);
    DrawEllipse(c, k.L, k.T, k.R, k.B, k.Width, k.Style);
    EXPECT_EQ(c.Rows(), k.Rows);
    if (std::max({std::abs(k.L), std::abs(k.T), std::abs(k.R), std::abs(k.B), k.Width}) < 1000) {
      EXPECT_EQ(RuleRows(6, 6, k.L, k.T, k.R, k.B, k.Width, k.Style), k.Rows);
    }
  }
}

// Clipping to a rectangle of the context: the same pixels inside it, none outside.
TEST(GdiEllipse, TheClipCutsTheSamePixels) {
  Canvas whole(30, 30), clipped(30, 30);
  DrawEllipse(whole, 2, 3, 27, 22, 3, PS_SOLID);
  IntersectClipRect(clipped.DC, 5, 4, 17, 26);
  DrawEllipse(clipped, 2, 3, 27, 22, 3, PS_SOLID);
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 30; ++x)
      EXPECT_EQ(clipped.At(x, y), x >= 5 && x < 17 && y >= 4 && y < 26 ? whole.At(x, y) : 0xFFFFFF) << x << "," << y;
}

// Copied lines go straight into the surface; other operations through a mask.
// Merging white onto black is copying white, so both must give the same pixels,
// also where a dashed line crosses itself over its spaces.
TEST(GdiLines, StraightIntoTheSurfaceMatchesTheMask) {
  const TPoint zigzag[] = {{1, 1}, {30, 12}, {2, 20}, {28, 3}, {15, 25}, {-40, 5}, {31, 31}};
  for (Integer style : {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT})
    for (Integer mode : {OPAQUE, TRANSPARENT}) {
      SCOPED_TRACE(testing::Message() << "style " << style << " mode " << mode);
      Canvas copy(32, 32, 0xFF000000), merge(32, 32, 0xFF000000);
      for (auto [c, rop] : {std::pair{&copy, R2_COPYPEN}, std::pair{&merge, R2_MERGEPEN}}) {
        HPEN pen = CreatePen(style, 1, kWhite);
        SelectObject(c->DC, pen);
        SetBkMode(c->DC, mode);
        SetBkColor(c->DC, RGB(0, 128, 0));
        SetROP2(c->DC, rop);
        Polyline(c->DC, zigzag, 7);
        SelectObject(c->DC, GetStockObject(BLACK_PEN));
        DeleteObject(pen);
      }
      EXPECT_EQ(copy.Px, merge.Px);
      Integer lit = 0;
      for (uint32_t p : copy.Px) lit += (p & 0xFFFFFF) == 0xFFFFFF;
      EXPECT_GT(lit, 40);
    }
}

}  // namespace
