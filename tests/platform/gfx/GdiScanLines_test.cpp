// The device-context layer's own scan lines: lines straight into the surface against
// the same lines through a mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "Gdi.h"
#include "Gdi_Internal.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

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
};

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
