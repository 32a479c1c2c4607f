/*
 * Draws on a 32-bit pixel buffer in software and does the colour arithmetic for it. The rectangle,
 * frame and straight-line methods narrow to FillRectBy, and sloped lines to LineBy; both keep
 * inside the clip or bounds rectangle, write pixels, and then report through Changed. BeginUpdate
 * and EndUpdate fold several reports into one. A colour resolver, a canvas factory and a list of
 * assignment converters are shared by all bitmaps and are filled in from outside.
 */
#include "Bitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "TypInfo.h"

namespace {
terrova::TSysColorResolver gSysColorResolver = nullptr;
// The list is built on first use, so a converter can be registered from another unit's static
// initialisation, whatever the order.
std::vector<terrova::TBitmap32AssignConverter>& AssignConverters() {
  static std::vector<terrova::TBitmap32AssignConverter> list;
  return list;
}
terrova::TBitmap32CanvasFactory gCanvasFactory = nullptr;

constexpr Int64 kMaxPixels = Int64(1) << 28;  // 1 GiB of pixels

inline Cardinal Sat(Integer v) { return Cardinal(std::clamp(v, 0, 255)); }

// True when the n pixels are all 0; stops at the first block that is not.
bool AllZero(const TColor32* p, size_t n) {
  static const TColor32 zeros[256] = {};
  for (size_t i = 0; i < n; i += std::size(zeros))
    if (std::memcmp(p + i, zeros, sizeof(TColor32) * std::min(n - i, std::size(zeros))) != 0) return false;
  return true;
}

// The op must return 0 to 255, or its bits spill into the next channel. Alpha goes through the
// same op as the colours.
template <class Op> TColor32 PerChannel(TColor32 c1, TColor32 c2, Op op) {
  TColor32 r = 0;
  for (int s = 0; s < 32; s += 8) r |= op(Integer((c1 >> s) & 0xFF), Integer((c2 >> s) & 0xFF)) << s;
  return r;
}
}  // namespace

namespace terrova {
void SetColor32SysColorResolver(TSysColorResolver resolver) { gSysColorResolver = resolver; }
void RegisterBitmap32AssignConverter(TBitmap32AssignConverter converter) {
  auto& list = AssignConverters();
  if (std::find(list.begin(), list.end(), converter) == list.end()) list.push_back(converter);
}
// Returns the previous factory so that a caller can put it back. Canvases already created are not
// replaced.
TBitmap32CanvasFactory SetBitmap32CanvasFactory(TBitmap32CanvasFactory factory) {
  return std::exchange(gCanvasFactory, factory);
}
}  // namespace terrova

// ---- colours ----------------------------------------------------------------------
TColor32 Color32(TColor c) {
  // Negative values are system colours and need the resolver; until one is set they all come out
  // mid grey.
  if (c < 0) c = gSysColorResolver ? gSysColorResolver(c) : TColor(0x808080);
  Cardinal v = Cardinal(c);
  return Color32(Byte(v), Byte(v >> 8), Byte(v >> 16), 0xFF);
}

// Puts F over B with weight a and ignores F's own alpha. With a = 128 over a B of alpha 128, wf is
// 32640 and wb 16256; the sum 48896 gives a result alpha of about 192, and F supplies two thirds
// of the colour.
TColor32 MergeRegA(TColor32 F, TColor32 B, Cardinal a) {
  // The early returns also guard the arithmetic: past them a is 1 to 254, so 255 - a cannot wrap
  // and sum is never zero as a divisor.
  if (a == 0) return B;
  if (a >= 255) return F | 0xFF000000;
  Cardinal ba = B >> 24;
  if (ba == 0) return SetAlpha(F, Integer(a));
  // Weights in 1/65025: F's colour a*255, B's colour ba*(255-a).
  Cardinal wf = a * 255, wb = ba * (255 - a), sum = wf + wb;
  Cardinal ra = terrova::Div255(sum);
  auto ch = [&](int s) {
    // Adding half the divisor rounds to the nearest value.
    return ((((F >> s) & 0xFF) * wf + ((B >> s) & 0xFF) * wb + sum / 2) / sum) << s;
  };
  return (ra << 24) | ch(16) | ch(8) | ch(0);
}

void BlendLine(const TColor32* src, TColor32* dst, Integer count) {
  for (Integer i = 0; i < count; ++i) dst[i] = BlendReg(src[i], dst[i]);
}
void BlendLineEx(const TColor32* src, TColor32* dst, Integer count, Cardinal M) {
  for (Integer i = 0; i < count; ++i) dst[i] = BlendRegEx(src[i], dst[i], M);
}
void MergeLine(const TColor32* src, TColor32* dst, Integer count) {
  for (Integer i = 0; i < count; ++i) dst[i] = MergeReg(src[i], dst[i]);
}
void MergeLineEx(const TColor32* src, TColor32* dst, Integer count, Cardinal M) {
  for (Integer i = 0; i < count; ++i) dst[i] = MergeRegEx(src[i], dst[i], M);
}

TColor32 ColorAdd(TColor32 c1, TColor32 c2) {
  return PerChannel(c1, c2, [](Integer a, Integer b) { return Sat(a + b); });
}
// Alpha is subtracted too, so the difference of two opaque colours has alpha 0.
TColor32 ColorSub(TColor32 c1, TColor32 c2) {
  return PerChannel(c1, c2, [](Integer a, Integer b) { return Sat(a - b); });
}
// 255 acts as one: a channel modulated by 255 keeps its value, and by 0 becomes 0.
TColor32 ColorModulate(TColor32 c1, TColor32 c2) {
  return PerChannel(c1, c2, [](Integer a, Integer b) { return terrova::Div255(Cardinal(a * b)); });
}
TColor32 ColorMax(TColor32 c1, TColor32 c2) {
  return PerChannel(c1, c2, [](Integer a, Integer b) { return Cardinal(std::max(a, b)); });
}
TColor32 ColorMin(TColor32 c1, TColor32 c2) {
  return PerChannel(c1, c2, [](Integer a, Integer b) { return Cardinal(std::min(a, b)); });
}

// ---- TBitmap32 ------------------------------------------------------------------------
TR_CLASS_IMPL(TBitmap32) {}

TBitmap32::TBitmap32() = default;

TBitmap32::~TBitmap32() { delete fCanvas; }

bool TBitmap32::SetSize(Integer width, Integer height) {
  // The product is taken in 64 bits so that large sides cannot overflow before the test. 16384 x
  // 16384 is exactly the limit and passes.
  if (width < 0 || height < 0 || Int64(width) * Int64(height) > kMaxPixels)
    throw EInvalidGraphicOperation("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
  // An empty bitmap has just one form, 0 x 0, so going from 0 x 50 to 50 x 0 counts as no change.
  if (width == 0 || height == 0) width = height = 0;
  if (width == fWidth && height == fHeight) return false;
  // A size that fits the storage clears it in place: a window's buffers pass
  // through several sizes while it is laid out, and fresh memory is dear.
  // Pixels still clear from the last size (nothing drew yet) are kept.
  const size_t n = size_t(width) * size_t(height);
  // Storage for 1000000 pixels is reused for 500000 to 1000000; a smaller size gives the memory
  // back, a larger one needs more.
  if (n <= fBits.capacity() && n >= fBits.capacity() / 2) {
    // Only pixels that survive the resize are tested; those added beyond the old size are written
    // as 0 by resize itself.
    if (AllZero(fBits.data(), std::min(n, fBits.size()))) fBits.resize(n, TColor32(0));
    else fBits.assign(n, TColor32(0));
  } else {
    // The new buffer exists before the old one is freed, so a failed allocation leaves pixels and
    // size as they were.
    terrova::TPixelBuffer(n).swap(fBits);
  }
  fWidth = width;
  fHeight = height;
  Resized();
  return true;
}

void TBitmap32::Resized() {
  // The clip is reset before the handlers run, so that drawing from OnResize does not use a
  // rectangle of the old size.
  ResetClipRect();
  if (OnResize) OnResize(this);
  Changed();
}

TColor32 TBitmap32::PixelS(Integer x, Integer y) const {
  // Reading is limited by the bitmap's bounds, while the writing counterparts are limited by the
  // clip rectangle.
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return fOuterColor;
  return Pixel(x, y);
}

void TBitmap32::SetPixelS(Integer x, Integer y, TColor32 c) {
  if (PtInRect(fClipRect, {x, y})) SetPixel(x, y, c);
}

void TBitmap32::BlendPixel(TColor32& dst, TColor32 c, Cardinal a) const {
  // The colour's own alpha is scaled by a, so 128 with a = 128 gives 64. The master alpha plays no
  // part here.
  a = terrova::Div255((c >> 24) * a);
  dst = fCombineMode == cmMerge ? MergeRegA(c, dst, a) : BlendRegA(c, dst, a);
}

// Neither tests the clip nor calls Changed; the point must lie inside the bitmap.
void TBitmap32::SetPixelT(Integer x, Integer y, TColor32 c) { BlendPixel(*PixelPtr(x, y), c, 255); }

void TBitmap32::SetPixelTS(Integer x, Integer y, TColor32 c) {
  if (PtInRect(fClipRect, {x, y})) SetPixelT(x, y, c);
}

void TBitmap32::Clear(TColor32 c) {
  std::fill(fBits.begin(), fBits.end(), c);
  Changed();
}

void TBitmap32::ResetAlpha(Byte a) {
  for (auto& p : fBits) p = SetAlpha(p, a);
  Changed();
}

// Covers x1 up to but not including x2, without clipping; FillRectBy has already cut the span to
// the buffer.
void TBitmap32::FillSpan(Integer x1, Integer x2, Integer y, TColor32 c, bool blend) {
  TColor32* p = PixelPtr(x1, y);
  Integer n = x2 - x1;
  // Blending an opaque colour just stores it, so the plain fill serves; a fully transparent one
  // writes nothing.
  if (!blend || (c >> 24) == 255) {
    std::fill(p, p + n, c);
  } else if ((c >> 24) != 0) {
    for (Integer i = 0; i < n; ++i) BlendPixel(p[i], c, 255);
  }
}

void TBitmap32::FillRectBy(TRect r, TColor32 c, bool blend, bool clip) {
  // Even without clip the rectangle is cut to the bitmap, so no variant writes past the buffer. An
  // empty result sends no notification.
  if (!IntersectRect(r, r, clip ? fClipRect : BoundsRect())) return;
  for (Integer y = r.Top; y < r.Bottom; ++y) FillSpan(r.Left, r.Right, y, c, blend);
  Changed(r);
}

void TBitmap32::FillRect(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c) {
  FillRectBy({x1, y1, x2, y2}, c, false, false);
}
void TBitmap32::FillRectS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c) {
  FillRectBy({x1, y1, x2, y2}, c, false, true);
}
void TBitmap32::FillRectT(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c) {
  FillRectBy({x1, y1, x2, y2}, c, true, false);
}
void TBitmap32::FillRectTS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c) {
  FillRectBy({x1, y1, x2, y2}, c, true, true);
}

// The four edges never overlap, so a translucent colour is not blended twice at the corners. For
// 0,0,4,3 the top and bottom rows take all four columns, and the sides only row 1. A height or
// width of one pixel draws a single edge.
void TBitmap32::FrameRectBy(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c, bool blend) {
  if (x2 <= x1 || y2 <= y1) return;
  BeginUpdate();
  FillRectBy({x1, y1, x2, y1 + 1}, c, blend, true);
  if (y2 - 1 > y1) FillRectBy({x1, y2 - 1, x2, y2}, c, blend, true);
  if (y2 - 2 > y1) {
    FillRectBy({x1, y1 + 1, x1 + 1, y2 - 1}, c, blend, true);
    if (x2 - 1 > x1) FillRectBy({x2 - 1, y1 + 1, x2, y2 - 1}, c, blend, true);
  }
  EndUpdate();
}

void TBitmap32::FrameRectS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c) {
  FrameRectBy(x1, y1, x2, y2, c, false);
}
void TBitmap32::FrameRectTS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c) {
  FrameRectBy(x1, y1, x2, y2, c, true);
}

namespace {
// The one-pixel-wide rectangle of a line from a1 to a2 (both drawn) at `at`.
TRect LineRect(Integer a1, Integer a2, Integer at, bool vertical) {
  // Both ends are drawn, so the far side gets + 1: from 5 to 2 becomes 2 up to 6, exclusive.
  if (a2 < a1) std::swap(a1, a2);
  return vertical ? TRect{at, a1, at + 1, a2 + 1} : TRect{a1, at, a2 + 1, at + 1};
}
}  // namespace

void TBitmap32::HorzLineS(Integer x1, Integer y, Integer x2, TColor32 c) {
  FillRectBy(LineRect(x1, x2, y, false), c, false, true);
}
void TBitmap32::HorzLineTS(Integer x1, Integer y, Integer x2, TColor32 c) {
  FillRectBy(LineRect(x1, x2, y, false), c, true, true);
}
void TBitmap32::VertLineS(Integer x, Integer y1, Integer y2, TColor32 c) {
  FillRectBy(LineRect(y1, y2, x, true), c, false, true);
}
void TBitmap32::VertLineTS(Integer x, Integer y1, Integer y2, TColor32 c) {
  FillRectBy(LineRect(y1, y2, x, true), c, true, true);
}

void TBitmap32::LineBy(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c, bool drawLast, bool blend) {
  if (IsRectEmpty(fClipRect)) return;
  // Far-away ends are first brought near the clip rectangle along the line so
  // the walk stays short; nearby lines are walked exactly.
  const Int64 margin = 4096;
  auto far = [&](Integer x, Integer y) {
    return x < fClipRect.Left - margin || x > fClipRect.Right + margin || y < fClipRect.Top - margin ||
           y > fClipRect.Bottom + margin;
  };
  if (far(x1, y1) || far(x2, y2)) {
    double t0 = 0, t1 = 1, dx = double(x2) - x1, dy = double(y2) - y1;
    // Each call narrows the visible part t0..t1 of the line against one edge, and fails once
    // nothing is left. With a clip 0 to 100 wide, a level line from -10000 to 10000 is cut to -2
    // and 102.
    auto clip = [&](double p, double q) {  // p*t <= q
      if (p == 0) return q >= 0;
      double t = q / p;
      if (p < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      return t0 <= t1;
    };
    double l = fClipRect.Left - 2.0, r = fClipRect.Right + 2.0, t = fClipRect.Top - 2.0, b = fClipRect.Bottom + 2.0;
    if (!clip(-dx, x1 - l) || !clip(dx, r - x1) || !clip(-dy, y1 - t) || !clip(dy, b - y1)) return;
    Integer nx1 = Integer(std::lround(x1 + t0 * dx)), ny1 = Integer(std::lround(y1 + t0 * dy));
    Integer nx2 = Integer(std::lround(x1 + t1 * dx)), ny2 = Integer(std::lround(y1 + t1 * dy));
    // A cut end is no longer the caller's last point, so it must not be left out.
    if (t1 < 1) drawLast = true;
    x1 = nx1, y1 = ny1, x2 = nx2, y2 = ny2;
  }
  // One pixel per step along the longer axis: (0,0) to (3,1) takes 3 pixels, or 4 with the last.
  const Integer n = std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + (drawLast ? 1 : 0);
  terrova::WalkLine(x1, y1, x2, y2, n, [&](Integer x, Integer y, bool) {
    if (PtInRect(fClipRect, {x, y})) {
      if (blend) BlendPixel(*PixelPtr(x, y), c, 255);
      else SetPixel(x, y, c);
    }
  });
  Changed(TRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1});
}

void TBitmap32::LineS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c, bool drawLast) {
  LineBy(x1, y1, x2, y2, c, drawLast, false);
}
void TBitmap32::LineTS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c, bool drawLast) {
  LineBy(x1, y1, x2, y2, c, drawLast, true);
}
void TBitmap32::LineAS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c, bool drawLast) {
  LineXS(Fixed(x1), Fixed(y1), Fixed(x2), Fixed(y2), c, drawLast);
}

// ---- modes -----------------------------------------------------------------------------
void TBitmap32::SetDrawMode(TDrawMode m) {
  if (terrova::StoreIfChanged(fDrawMode, m)) Changed();
}
void TBitmap32::SetCombineMode(TCombineMode m) {
  if (terrova::StoreIfChanged(fCombineMode, m)) Changed();
}
// The value is capped before comparing, so setting 300 over 255 notifies nobody.
void TBitmap32::SetMasterAlpha(Cardinal a) {
  if (terrova::StoreIfChanged(fMasterAlpha, std::min<Cardinal>(a, 255))) Changed();
}
void TBitmap32::SetStretchFilter(TStretchFilter f) {
  if (terrova::StoreIfChanged(fStretchFilter, f)) Changed();
}
// The clip never reaches outside the bitmap; the clipped pixel writes rely on this. A rectangle
// wholly outside leaves an empty clip, and clipped drawing then does nothing.
void TBitmap32::SetClipRect(const TRect& r) {
  if (!IntersectRect(fClipRect, r, BoundsRect())) fClipRect = TRect{};
}

// ---- change notification ------------------------------------------------------------
void TBitmap32::EndUpdate() {
  if (fUpdateCount <= 0) throw EInvalidOperation("Unpaired EndUpdate call");
  if (--fUpdateCount == 0 && fChangedInUpdate) {
    // Cleared before notifying, so a handler that opens its own update does not trigger a second
    // report.
    fChangedInUpdate = false;
    Changed();
  }
}

void TBitmap32::Changed() { Changed(BoundsRect(), 0); }

void TBitmap32::Changed(const TRect& area, Cardinal info) {
  if (fUpdateCount > 0) {
    // The area is not kept, so the closing EndUpdate reports the whole bitmap.
    fChangedInUpdate = true;
    return;
  }
  if (OnAreaChanged) OnAreaChanged(this, area, info);
  if (OnChange) OnChange(this);
}

// ---- assignment -------------------------------------------------------------------------
void TBitmap32::Assign(TPersistent* source) {
  if (auto* src = Cast<TBitmap32>(source)) {
    if (src == this) return;
    // Resize and copy end in one change report, but OnResize is not held back and runs before the
    // pixels are copied. The clip rectangle is not copied.
    terrova::InUpdate(this, [&] {
      SetSize(src->fWidth, src->fHeight);
      terrova::CopyFields(*this, *src, &TBitmap32::fBits, &TBitmap32::fDrawMode, &TBitmap32::fCombineMode,
                          &TBitmap32::fMasterAlpha, &TBitmap32::fOuterColor, &TBitmap32::fStretchFilter);
      Changed();
    });
    return;
  }
  // Converters are tried in the order registered, and the first to return true ends the search.
  for (auto conv : AssignConverters())
    if (source && conv(source, this)) return;
  inherited::Assign(source);
}

void TBitmap32::AssignTo(TPersistent* dest) {
  for (auto conv : AssignConverters())
    if (dest && conv(this, dest)) return;
  inherited::AssignTo(dest);
}

TObject* TBitmap32::CanvasObject() {
  // Created on first request and owned by the bitmap, whose destructor deletes it. Without a
  // factory the result is null, and a later call tries again.
  if (!fCanvas && gCanvasFactory) fCanvas = gCanvasFactory(this);
  return fCanvas;
}
