// Drawing one bitmap onto another: unscaled copies and blends, and stretching
// with the nearest or the bilinear filter.
#include <algorithm>

#include "Bitmap32.h"

namespace {

// Puts one row of source pixels onto the destination by the source's modes.
void PutRow(const TBitmap32& src, const TColor32* s, TColor32* d, Integer n) {
  // Opaque mode copies the pixels with their alpha and ignores MasterAlpha; only the two combining
  // branches use it.
  if (src.DrawMode() == dmOpaque) {
    std::copy(s, s + n, d);
  } else if (src.CombineMode() == cmMerge) {
    MergeLineEx(s, d, n, src.MasterAlpha());
  } else {
    BlendLineEx(s, d, n, src.MasterAlpha());
  }
}

// fx weighs the right column (c10, c11) and fy the lower row (c01, c11). The weights sum to 65536,
// hence the shift by 16 after adding half: 0 and 255 with fx = 128, fy = 0 give (32640 * 256 +
// 32768) >> 16 = 128.
inline TColor32 Lerp4(TColor32 c00, TColor32 c10, TColor32 c01, TColor32 c11, Cardinal fx, Cardinal fy) {
  // fx, fy in 0..256; result rounded per channel
  TColor32 r = 0;
  // Alpha is interpolated like the colours and the colours are not weighted by it, so a
  // transparent neighbour still contributes its colour.
  for (int s = 0; s < 32; s += 8) {
    Cardinal top = ((c00 >> s) & 0xFF) * (256 - fx) + ((c10 >> s) & 0xFF) * fx;
    Cardinal bot = ((c01 >> s) & 0xFF) * (256 - fx) + ((c11 >> s) & 0xFF) * fx;
    Cardinal v = (top * (256 - fy) + bot * fy + 32768) >> 16;
    r |= std::min<Cardinal>(v, 255) << s;
  }
  return r;
}

}  // namespace

void TBitmap32::Draw(Integer dstX, Integer dstY, const TBitmap32* src) {
  if (src) Draw(dstX, dstY, src->BoundsRect(), src);
}

void TBitmap32::Draw(Integer dstX, Integer dstY, const TRect& srcRect, const TBitmap32* src) {
  if (!src || src->Empty() || Empty()) return;
  TRect sr;
  if (!IntersectRect(sr, srcRect, src->BoundsRect())) return;
  // Cutting the source on the left or top moves the target by the same amount: srcRect.Left = -3
  // drawn at 10 starts with source column 0 at 13.
  dstX += sr.Left - srcRect.Left;
  dstY += sr.Top - srcRect.Top;
  TRect dr{dstX, dstY, dstX + sr.Width(), dstY + sr.Height()};
  if (!IntersectRect(dr, dr, fClipRect)) return;
  // dr may have lost columns or rows to the clip rectangle; the source start skips the same
  // number.
  Integer sx = sr.Left + (dr.Left - dstX), sy = sr.Top + (dr.Top - dstY);
  Integer n = dr.Width();
  if (src == this) {  // overlapping copy: go through a copy of the rows
    // All rows are read before the first is written, so the result does not depend on which way
    // the two areas overlap.
    std::vector<TColor32> tmp(size_t(n) * size_t(dr.Height()));
    for (Integer y = 0; y < dr.Height(); ++y) std::copy_n(ScanLine(sy + y) + sx, n, tmp.data() + size_t(y) * n);
    for (Integer y = 0; y < dr.Height(); ++y) PutRow(*src, tmp.data() + size_t(y) * n, ScanLine(dr.Top + y) + dr.Left, n);
  } else {
    for (Integer y = 0; y < dr.Height(); ++y) PutRow(*src, src->ScanLine(sy + y) + sx, ScanLine(dr.Top + y) + dr.Left, n);
  }
  Changed(dr);
}

void TBitmap32::Draw(const TRect& dstRect, const TRect& srcRect, const TBitmap32* src) {
  if (!src || src->Empty() || Empty()) return;
  // Equal sizes need no resampling, so the stretch filter plays no part here.
  if (dstRect.Width() == srcRect.Width() && dstRect.Height() == srcRect.Height()) {
    Draw(dstRect.Left, dstRect.Top, srcRect, src);
    return;
  }
  if (IsRectEmpty(dstRect) || IsRectEmpty(srcRect)) return;
  TRect sb;  // the source pixels that may be read
  if (!IntersectRect(sb, srcRect, src->BoundsRect())) return;
  TRect dr;
  if (!IntersectRect(dr, dstRect, fClipRect)) return;
  // A stretch of the bitmap onto itself reads from a copy.
  TBitmap32 copy;
  const TBitmap32* from = src;
  if (src == this) {
    copy.Assign(const_cast<TBitmap32*>(src));
    from = &copy;
  }
  // The scale comes from the whole rectangles, not the clipped ones, so a partly clipped stretch
  // samples the same positions as a full one. 64 bits keep the products with 256 from overflowing.
  const Int64 dw = dstRect.Width(), dh = dstRect.Height(), sw = srcRect.Width(), sh = srcRect.Height();
  std::vector<TColor32> row(size_t(dr.Width()));
  std::vector<Integer> xs(row.size());
  std::vector<Cardinal> fxs(row.size());
  const bool linear = src->StretchFilter() == sfLinear;
  for (Integer x = dr.Left; x < dr.Right; ++x) {
    size_t i = size_t(x - dr.Left);
    if (linear) {
      // sample position in 1/256 pixel: ((x - L) + 0.5) * sw / dw - 0.5
      Int64 u = ((2 * Int64(x - dstRect.Left) + 1) * sw * 256) / (2 * dw) - 128;
      // Rounds down for negative u too, which plain division would not. Stretching 2 pixels to 4,
      // the first has u = 64 - 128 = -64, so x0 = -1 and the fraction is 192.
      Int64 x0 = u >= 0 ? u / 256 : -((255 - u) / 256);
      fxs[i] = Cardinal(u - x0 * 256);
      xs[i] = Integer(x0) + srcRect.Left;
    } else {
      // Takes the source pixel under the centre of the target pixel: 2 pixels stretched to 4 give
      // columns 0, 0, 1, 1.
      xs[i] = Integer(srcRect.Left + ((2 * Int64(x - dstRect.Left) + 1) * sw) / (2 * dw));
    }
  }
  // Positions beyond the readable area repeat its border pixel, so neighbours outside srcRect
  // never bleed in. sb is not empty here, which std::clamp needs for ordered bounds.
  auto clampX = [&](Integer x) { return std::clamp(x, sb.Left, sb.Right - 1); };
  auto clampY = [&](Integer y) { return std::clamp(y, sb.Top, sb.Bottom - 1); };
  for (Integer y = dr.Top; y < dr.Bottom; ++y) {
    if (linear) {
      Int64 v = ((2 * Int64(y - dstRect.Top) + 1) * sh * 256) / (2 * dh) - 128;
      Int64 y0 = v >= 0 ? v / 256 : -((255 - v) / 256);
      Cardinal fy = Cardinal(v - y0 * 256);
      const TColor32* r0 = from->ScanLine(clampY(Integer(y0) + srcRect.Top));
      const TColor32* r1 = from->ScanLine(clampY(Integer(y0) + srcRect.Top + 1));
      for (size_t i = 0; i < row.size(); ++i) {
        Integer a = clampX(xs[i]), b = clampX(xs[i] + 1);
        row[i] = Lerp4(r0[a], r0[b], r1[a], r1[b], fxs[i], fy);
      }
    } else {
      const TColor32* r0 = from->ScanLine(clampY(Integer(srcRect.Top + ((2 * Int64(y - dstRect.Top) + 1) * sh) / (2 * dh))));
      for (size_t i = 0; i < row.size(); ++i) row[i] = r0[clampX(xs[i])];
    }
    // The modes are taken from src itself, even when the pixels were read from the copy.
    PutRow(*src, row.data(), ScanLine(y) + dr.Left, dr.Width());
  }
  Changed(dr);
}

// The draw modes, master alpha and filter are those of this bitmap, the clip rectangle is that of
// dst; a null dst is ignored.
void TBitmap32::DrawTo(TBitmap32* dst, Integer dstX, Integer dstY) const {
  if (dst) dst->Draw(dstX, dstY, this);
}
void TBitmap32::DrawTo(TBitmap32* dst, const TRect& dstRect) const {
  if (dst) dst->Draw(dstRect, BoundsRect(), this);
}
void TBitmap32::DrawTo(TBitmap32* dst, const TRect& dstRect, const TRect& srcRect) const {
  if (dst) dst->Draw(dstRect, srcRect, this);
}
