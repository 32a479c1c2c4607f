/*
 * Draws lines, polygons, ellipses and brush strokes into 32-bit bitmaps. Straight shapes become a
 * fixed-point polygon whose outline is grown to the line width and filled. Ellipses become four
 * cubic arcs, which are split into the shared array gWork until the pieces are short, read back as
 * a polyline and passed to a polygon or polyline routine. gWork is one array for the whole unit,
 * without a lock, so two curves must not be flattened at the same time.
 */
#include "GIS_Draw32.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

TBitmap32* gBrushStamp = nullptr;

// The flattening work array: grows by 512 points when the count reaches half
// its length minus 4; a length beyond kMaxWork counts as a failed growth.
struct TWorkArray {
  std::vector<TFixedPoint> pts;
  Integer count = 0;
  static constexpr size_t kMaxWork = size_t(1) << 24;

  void Init() {
    std::vector<TFixedPoint>(512).swap(pts);
    count = 0;
  }
  // False makes Subdivide store the arc unsplit, so a full array costs smoothness but ends the
  // recursion. With 512 entries there is room up to a count of 251; at 252 the array grows to
  // 1024.
  bool Room() {
    if (pts.empty()) Init();
    if (count < Integer(pts.size() / 2) - 4) return true;
    if (pts.size() + 512 > kMaxWork) return false;
    try {
      pts.resize(pts.size() + 512);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  void Push(const TFixedPoint& p) {
    if (size_t(count) >= pts.size()) pts.resize(size_t(count) + 512);
    pts[size_t(count++)] = p;
  }
};
TWorkArray gWork;

// Ends an update opened on the bitmap, also when drawing fails.
struct TUpdateGuard {
  TBitmap32* b;
  explicit TUpdateGuard(TBitmap32* bmp) : b(bmp) { b->BeginUpdate(); }
  ~TUpdateGuard() { b->EndUpdate(); }
};

// A shape whose points all coincide has no extent: its outline has no
// direction to grow in, so nothing is drawn.
bool Degenerate(const TPoint* Points, Integer Count) {
  for (Integer i = 1; i < Count; ++i)
    if (Points[i] != Points[0]) return false;
  return true;
}

std::unique_ptr<TPolygon32> PolygonOf(const TPoint* Points, Integer Count, bool closed) {
  auto p = std::make_unique<TPolygon32>();
  p->SetAntialiased(true);
  p->SetClosed(closed);
  for (Integer i = 0; i < Count; ++i) p->Add(FixedPoint(Points[i]));
  return p;
}

// The grown outline of a polygon, for the line of the given width.
std::unique_ptr<TPolygon32> WidthOutline(const TPolygon32& poly, Integer Width, Single sharpness) {
  // Half the width, since the outline grows to both sides of the line: a width of 3 gives 1.5 *
  // 65536 = 98304. Winding fill keeps places filled where the grown outline overlaps itself.
  auto grown = poly.Outline()->Grow(TFixed(Round(Width / 2.0 * 65536.0)), sharpness);
  grown->SetFillMode(pfWinding);
  grown->SetClosed(poly.Closed());
  return grown;
}

// Side of a point to the clip: 1 right, 2 below, 3 left, 4 above, 0 inside.
int Side(const TFixedPoint& p, const TFixedRect& r) {
  if (p.X > r.Right) return 1;
  if (p.Y > r.Bottom) return 2;
  if (p.X < r.Left) return 3;
  if (p.Y < r.Top) return 4;
  return 0;
}

// Points that share one side prove the curve is outside, as it stays within the hull of its
// control points. A curve around a corner gives mixed sides and false, which costs some splitting
// but loses nothing visible.
bool AllOutsideOneSide(const TFixedPoint* p, Integer n, const TFixedRect& r) {
  int s = Side(p[0], r);
  if (s == 0) return false;
  for (Integer i = 1; i < n; ++i)
    if (Side(p[i], r) != s) return false;
  return true;
}

// Adds in 64 bits: two coordinates of 20000 pixels sum to 2621440000, past the range of a 32-bit
// TFixed.
inline TFixedPoint Half(const TFixedPoint& a, const TFixedPoint& b) {
  return {TFixed((Int64(a.X) + b.X) / 2), TFixed((Int64(a.Y) + b.Y) / 2)};
}

Int64 PolyLength(const TFixedPoint* p) {
  Int64 s = 0;
  for (int i = 0; i < 3; ++i) s += std::llabs(Int64(p[i + 1].X) - p[i].X) + std::llabs(Int64(p[i + 1].Y) - p[i].Y);
  return s;
}

// p[0] is left out because it is the end of the piece stored before; this keeps gWork.count at 1 +
// 3k.
void Output3(const TFixedPoint* p) {
  gWork.Push(p[1]);
  gWork.Push(p[2]);
  gWork.Push(p[3]);
}

// Splits the arc at its middle by repeated halving; m lies on the curve and is shared by both
// halves. The left half goes first, so the points reach gWork in path order. The length test looks
// at the halves, so an arc that passes the three early exits is split at least once.
void Subdivide(const TFixedPoint* p, TFixed tol, const TFixedRect& clip, bool clipSet) {
  if (p[0] == p[1] && p[2] == p[3]) return Output3(p);
  if (clipSet && AllOutsideOneSide(p, 4, clip)) return Output3(p);
  if (!gWork.Room()) return Output3(p);
  TFixedPoint l1 = Half(p[0], p[1]), h = Half(p[1], p[2]), r2 = Half(p[2], p[3]);
  TFixedPoint l2 = Half(l1, h), r1 = Half(h, r2), m = Half(l2, r1);
  const TFixedPoint left[4] = {p[0], l1, l2, m}, right[4] = {m, r1, r2, p[3]};
  for (const TFixedPoint* half : {left, right}) {
    if (PolyLength(half) > tol) Subdivide(half, tol, clip, clipSet);
    else Output3(half);
  }
}

}  // namespace

void GIS_Draw32_Initialization() { gWork.Init(); }

void GIS_Draw32_Finalization() {
  std::vector<TFixedPoint>().swap(gWork.pts);
  gWork.count = 0;
  FreeAndNil(gBrushStamp);
}

void DrawPolyLine32(TBitmap32* Bitmap, const TPoint* Points, Integer Count, TColor32 Color, Integer Width) {
  if (!Bitmap || !Points || Count <= 1 || Degenerate(Points, Count)) return;
  TUpdateGuard guard(Bitmap);
  auto poly = PolygonOf(Points, Count, false);
  WidthOutline(*poly, Width, 0.5f)->DrawFill(Bitmap, Color);
}

void DrawPolygon32(TBitmap32* Bitmap, const TPoint* Points, Integer Count, TColor32 FillColor, TColor32 LineColor,
                   Integer Width, TBitmap32* Pattern) {
  if (!Bitmap || !Points || Count <= 1 || Degenerate(Points, Count)) return;
  TUpdateGuard guard(Bitmap);
  auto poly = PolygonOf(Points, Count, true);
  auto outline = WidthOutline(*poly, Width, 1.0f);
  if (Pattern && !Pattern->Empty()) {
    TBitmapPolygonFiller filler;
    filler.Pattern = Pattern;
    poly->DrawFill(Bitmap, &filler);
  } else {
    poly->DrawFill(Bitmap, FillColor);
  }
  // Drawn last, because half of the line's width lies inside the polygon and the fill would cover
  // it.
  outline->DrawFill(Bitmap, LineColor);
}

void DrawRectangle32(TBitmap32* Bitmap, const TRect& Rect, bool /*Antialiased*/, bool Filled, TColor32 Color) {
  if (!Bitmap) return;
  if (Filled) Bitmap->FillRectS(Rect, Color);
  else Bitmap->FrameRectS(Rect, Color);
}

void DrawEllipse32(TBitmap32* Bitmap, const TRect& Rect, bool Antialiased, bool Filled, TColor32 Color) {
  if (!Bitmap) return;
  const Int64 L = Fixed(Rect.Left), T = Fixed(Rect.Top), R = Fixed(Rect.Right), B = Fixed(Rect.Bottom);
  const double k = 0.2761423749153967;
  const TFixed cx = TFixed((L + R) / 2), cy = TFixed((T + B) / 2);
  // k is half the usual circle constant 0.5523 because it multiplies the full width, not the
  // radius: an ellipse 100 pixels wide gets handles of 27.6 pixels.
  const TFixed ex = TFixed(Round(double(R - L) * k)), ey = TFixed(Round(double(B - T) * k));
  const TFixed l = TFixed(L), t = TFixed(T), r = TFixed(R), b = TFixed(B);
  const TFixedPoint pts[13] = {{l, cy}, {l, cy - ey}, {cx - ex, t}, {cx, t}, {cx + ex, t}, {r, cy - ey}, {r, cy},
                               {r, cy + ey}, {cx + ex, b}, {cx, b}, {cx - ex, b}, {l, cy + ey}, {l, cy}};
  terrova::DrawBeziers32(Bitmap, pts, 13, Color, (Antialiased ? 1 : 0) | (Filled ? 4 : 0));
}

namespace terrova {

std::vector<TFixedPoint> FlattenBeziers32(const TFixedPoint* Points, Integer Count, TFixed Tolerance,
                                          const TFixedRect& Clip) {
  std::vector<TFixedPoint> res;
  if (!Points || Count <= 1 || (Count - 1) % 3 != 0) return res;
  // An empty clip rectangle turns clipping off rather than hiding everything.
  const bool clipSet = Clip.Right > Clip.Left && Clip.Bottom > Clip.Top;
  if (clipSet && AllOutsideOneSide(Points, Count, Clip)) return res;
  if (gWork.pts.empty()) gWork.Init();
  gWork.count = 0;
  gWork.Push(Points[0]);
  for (Integer i = 0; i + 3 < Count; i += 3) Subdivide(Points + i, Tolerance, Clip, clipSet);
  // Each leaf added three points: the polyline takes the first and every third.
  res.reserve(size_t((gWork.count - 1) / 3 + 1));
  for (Integer i = 0; i < gWork.count; i += 3) res.push_back(gWork.pts[size_t(i)]);
  gWork.count = 0;
  return res;
}

void DrawBeziers32(TBitmap32* Bitmap, const TFixedPoint* Points, Integer Count, TColor32 Color, Integer Options) {
  if (!Bitmap || Bitmap->Empty()) return;
  const TFixedRect clip{0, 0, Fixed(Bitmap->Width()), Fixed(Bitmap->Height())};
  std::vector<TFixedPoint> line = FlattenBeziers32(Points, Count, 2 * FixedOne, clip);
  if (line.size() < 2) return;
  const Integer n = Integer(line.size());
  TUpdateGuard guard(Bitmap);
  // Must come before the test for bit 4, which 15 also contains.
  if (Options == 15) {
    PolygonTS(Bitmap, line, Color, pfAlternate);
    PolylineXSP(Bitmap, line.data(), n, Color, true);
  } else if (Options & 4) {
    if (Options & 1) PolygonXS(Bitmap, line, Color, pfAlternate);
    else PolygonTS(Bitmap, line, Color, pfAlternate);
  } else if ((Options & 3) == 3) {
    PolylineXSP(Bitmap, line.data(), n, Color, true);
  } else if (Options & 1) {
    PolylineXS(Bitmap, line.data(), n, Color, true);
  } else {
    PolylineTS(Bitmap, line.data(), n, Color, true);
  }
}

}  // namespace terrova

// The stamp stays owned here and is freed by GIS_Draw32_Finalization, so callers must neither
// delete it nor keep the pointer past that.
TBitmap32* GetBrushStamp32() {
  if (!gBrushStamp) {
    gBrushStamp = new TBitmap32();
    gBrushStamp->SetDrawMode(dmBlend);
  }
  return gBrushStamp;
}

void SetStampSoftness32(TBitmap32* Stamp, Integer Hardness) {
  if (!Stamp || Hardness < 1) return;
  const Integer w = Stamp->Width(), h = Stamp->Height();
  const Integer cx = w / 2, cy = h / 2;
  if (cx < 3) return;
  const Integer r = w < h ? cx : cy;
  const Single r2 = Single(r) * Single(r);
  for (Integer y = 0; y < h; ++y) {
    TColor32* row = Stamp->ScanLine(y);
    for (Integer x = 0; x < w; ++x) {
      Single g = Single((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2 + 1.0f;
      // Fades from the centre to nothing at radius r: with Hardness 1 the centre has g = 1 and
      // alpha 0.875 * 255 = 223, while at r g is 2 and 1/8 - 0.125 = 0. Farther out the value is
      // negative and clamped to 0. A higher Hardness divides the alpha and makes the stamp
      // fainter.
      Single a = (1.0f / (g * g * g) - 0.125f) * 255.0f / Single(Hardness);
      Integer alpha = Integer(std::clamp<Int64>(Round(double(a)), 0, 255));
      row[x] = SetAlpha(row[x], alpha);
    }
  }
  Stamp->Changed();
}

void DrawStampLine32(TBitmap32* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2, Integer Size, Integer Step) {
  if (!Bitmap) return;
  TBitmap32* stamp = GetBrushStamp32();
  const Integer half = Integer(Round(Size / 2.0));
  const Integer steps = std::max(std::abs(X2 - X1), std::abs(Y2 - Y1));
  double walked = 0;
  TUpdateGuard guard(Bitmap);
  terrova::WalkLine(X1, Y1, X2, Y2, steps, [&](Integer x, Integer y, bool diagonal) {
    // With Step 3 a horizontal line is stamped at the 4th, 7th and 10th pixel visited. The
    // distance starts at 0 on each call, so a rest shorter than Step is not carried over to the
    // next line.
    if (walked >= Step) {
      Bitmap->Draw(x - half, y - half, stamp);
      walked = 0;
    }
    walked += diagonal ? M_SQRT2 : 1.0;
  });
}
