// TPolygon32: contours, outlines, growing, drawing; the polyline routines.
#include <algorithm>
#include <cmath>

#include "Bitmap32Polygons.h"
#include "TypInfo.h"

namespace {

// Builds polygon geometry in double-precision pixels and passes it on to be painted. Fixed-point
// contours become vectors, are offset or turned into one-pixel-wide quads, and go back to fixed
// point before terrova::FillContours fills them; lines that are not antialiased go to
// TBitmap32::LineTS instead. A thick stroke is made by chaining calls: Outline turns a line into
// closed loops, Grow pushes those loops outward, and DrawFill paints the result. TPolygon32 keeps
// at least one contour, possibly empty, in its point list, and the methods that append rely on
// that.
struct V2 {
  double x, y;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, double k) { return {a.x * k, a.y * k}; }
inline double Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline double Len(V2 a) { return std::sqrt(Dot(a, a)); }

inline V2 ToV(const TFixedPoint& p) { return {FixedToFloat(p.X), FixedToFloat(p.Y)}; }
inline TFixedPoint ToFixed(V2 v) {
  // Rounds to 1/65536 of a pixel, so 1.5 becomes 98304, and limits the result to the 32-bit range,
  // so a far-off mitre point cannot wrap to the other side.
  auto f = [](double d) { return TFixed(std::clamp(std::lround(d * 65536.0), -0x7FFFFFFFL, 0x7FFFFFFFL)); };
  return {f(v.x), f(v.y)};
}

// The left normal in screen order (y down): outward for a clockwise contour.
inline V2 Normal(V2 from, V2 to) {
  // The two points must differ, since a zero length would divide by zero; GrowContour drops
  // repeated points first for this reason.
  V2 d = to - from;
  double l = Len(d);
  return {d.y / l, -d.x / l};
}

// The angle step of arcs of radius r: chords stay within 1/50 pixel of the circle.
double ArcStep(double r) {
  // A chord spanning angle s lies at most r * (1 - cos(s / 2)) from its arc; setting that to 0.02
  // and solving for s gives this step, about 0.283 radians for r = 2. Tiny radii skip the formula
  // because acos would leave its domain.
  double step = r > 0.02 ? 2 * std::acos(1 - 0.02 / r) : M_PI / 4;
  // Steps stay between half a degree and 45 degrees. Above a radius of about 2100 the lower limit
  // takes over, which bounds the point count at the cost of a wider gap to the circle.
  return std::clamp(step, M_PI / 360, M_PI / 4);
}

// Points of the arc around c from direction a to direction b (unit vectors),
// turning the short way, radius r, leaving out both ends.
void Arc(TArrayOfFixedPoint& out, V2 c, V2 a, V2 b, double r) {
  double a0 = std::atan2(a.y, a.x), a1 = std::atan2(b.y, b.x);
  // The loops below bring the difference into -pi..pi: from 170 to -170 degrees it is -340, which
  // becomes 20. At exactly half a turn the side is ambiguous, so GrowContour splits such an arc in
  // two.
  double sweep = a1 - a0;
  while (sweep > M_PI) sweep -= 2 * M_PI;
  while (sweep < -M_PI) sweep += 2 * M_PI;
  double ar = std::fabs(r);
  double step = ArcStep(ar);
  // A quarter turn at r = 2 gives n = 6 and so five inner points; a zero sweep gives none. The
  // caller adds both ends itself.
  int n = int(std::ceil(std::fabs(sweep) / step));
  for (int i = 1; i < n; ++i) {
    double t = a0 + sweep * i / n;
    out.push_back(ToFixed(c + V2{std::cos(t), std::sin(t)} * ar));
  }
}

void Disc(TArrayOfFixedPoint& out, V2 c, double r) {
  double step = ArcStep(r);
  int n = std::max(4, int(std::ceil(2 * M_PI / step)));
  for (int i = 0; i < n; ++i) {
    double t = -2 * M_PI * i / n;  // clockwise on screen, as Grow makes outlines
    out.push_back(ToFixed(c + V2{std::cos(t), std::sin(t)} * r));
  }
}

// One closed contour offset by d to its left, joins as documented on Grow.
TArrayOfFixedPoint GrowContour(const TArrayOfFixedPoint& src, double d, double miterLimit) {
  // Consecutive equal points are dropped, and so are trailing ones equal to the first, because the
  // contour is closed implicitly and an edge of no length has no normal.
  std::vector<V2> p;
  p.reserve(src.size());
  for (const auto& q : src) {
    V2 v = ToV(q);
    if (p.empty() || v.x != p.back().x || v.y != p.back().y) p.push_back(v);
  }
  while (p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
  TArrayOfFixedPoint out;
  if (p.empty() || d == 0) {
    for (const auto& v : p) out.push_back(ToFixed(v));
    return out;
  }
  const size_t n = p.size();
  // A lone point has no edges to offset, so it grows into a disc whichever sign d has.
  if (n == 1) {
    Disc(out, p[0], std::fabs(d));
    return out;
  }
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    V2 prev = p[(i + n - 1) % n], cur = p[i], next = p[(i + 1) % n];
    V2 nIn = Normal(prev, cur), nOut = Normal(cur, next);
    V2 eOut = next - cur, eIn = cur - prev;
    // Rounding can push the product of two unit vectors slightly past 1, which would put a
    // negative number under the square roots below.
    double cosT = std::clamp(Dot(nIn, nOut), -1.0, 1.0);
    V2 a = cur + nIn * d, b = cur + nOut * d;
    if (cosT > 0.99999) {  // straight on
      out.push_back(ToFixed(b));
      continue;
    }
    // The corner is outer when the next edge turns away from the side being offset to, so the sign
    // of d swaps outer and inner corners. A full reversal always counts as outer.
    bool outer = cosT <= -0.99999 || Dot(nIn, eOut) * d < 0;
    // The mitre length as a multiple of d: 1 straight on, about 1.414 at a right angle. For a
    // reversal it has no finite value, and 1e9 exceeds any limit Grow passes, which forces the
    // round join.
    double miter = cosT > -0.99999 ? 1 / std::sqrt((1 + cosT) / 2) : 1e9;  // 1 / cos(theta / 2)
    // Where the two offset edges meet. With d = 2, a path going right and then down has normals
    // (0, -1) and (1, 0), so the point is cur + (2, -2).
    V2 m = cosT > -0.99999 ? cur + (nIn + nOut) * (d / (1 + cosT)) : cur;
    if (outer) {
      if (miter <= miterLimit) {
        out.push_back(ToFixed(m));
      } else {
        // Arc uses only the size of the radius, so a negative d is expressed by flipping the
        // normals; otherwise the arc would not join a and b.
        double sg = d < 0 ? -1 : 1;
        out.push_back(ToFixed(a));
        if (cosT <= -0.99999) {  // turning back: round the end through the way ahead
          // Passing through the direction of travel makes two quarter turns, which fixes the side
          // on which the cap bulges.
          V2 ahead = eIn * (1 / Len(eIn));
          Arc(out, cur, nIn * sg, ahead, d);
          out.push_back(ToFixed(cur + ahead * std::fabs(d)));
          Arc(out, cur, ahead, nOut * sg, d);
        } else {
          Arc(out, cur, nIn * sg, nOut * sg, d);
        }
        out.push_back(ToFixed(b));
      }
    } else {
      // The offsets of the two edges cross: take the crossing while it lies on
      // both, else go round through the vertex.
      double reach = std::fabs(d) * std::sqrt(std::max(0.0, 1 - cosT) / std::max(1e-12, 1 + cosT));  // |d| tan(theta / 2)
      // Each corner may use up half of its shorter edge, so two inner corners sharing an edge
      // cannot overrun each other. At a right angle with edges 10 and 4, d = 2 reaches 2 and takes
      // the crossing, while d = 3 goes through the vertex.
      if (reach <= 0.5 * std::min(Len(eIn), Len(eOut))) {
        out.push_back(ToFixed(m));
      } else {
        out.push_back(ToFixed(a));
        out.push_back(ToFixed(cur));
        out.push_back(ToFixed(b));
      }
    }
  }
  return out;
}

// A null filler means painting with the plain colour.
void FillBy(const TPolygon32& poly, TBitmap32* bitmap, TColor32 color, TCustomPolygonFiller* filler) {
  if (!bitmap) return;
  terrova::FillContours(*bitmap, poly.Points(), poly.FillMode(), poly.Antialiased(), color, filler);
}

// Each segment as a quad one pixel wide, shifted half a pixel so integer
// coordinates run through pixel centres; filled by the winding rule.
void AddLineQuads(TArrayOfArrayOfFixedPoint& quads, const TFixedPoint* pts, Integer count, bool closed) {
  // A closed line has one more segment, from the last point back to the first.
  Integer segs = closed ? count : count - 1;
  for (Integer i = 0; i < segs; ++i) {
    V2 a = ToV(pts[i]) + V2{0.5, 0.5}, b = ToV(pts[(i + 1) % count]) + V2{0.5, 0.5};
    V2 dv = b - a;
    double l = Len(dv);
    // Repeated points give no direction to build a quad from.
    if (l == 0) continue;
    V2 n = V2{dv.y / l, -dv.x / l} * 0.5;
    // A line from (0, 0) to (4, 0) becomes the rectangle (0.5, 0) to (4.5, 1), centred on pixel
    // row 0. All quads wind the same way, so overlaps at the joints add up under the winding rule
    // instead of cancelling.
    quads.push_back({ToFixed(a + n), ToFixed(b + n), ToFixed(b - n), ToFixed(a - n)});
  }
}

}  // namespace

// ---- TPolygon32 --------------------------------------------------------------------------
TR_CLASS_IMPL(TPolygon32) {}

// Starts with one empty contour so that AddPoints and NewLine can use back() at once.
TPolygon32::TPolygon32() : fPoints(1) {}

void TPolygon32::AddPoints(const TFixedPoint* pts, Integer count) {
  // The points must not come from the contour being extended, as insert may move its storage.
  if (pts && count > 0) fPoints.back().insert(fPoints.back().end(), pts, pts + count);
}

void TPolygon32::NewLine() {
  // An empty last contour is reused, so repeated calls do not pile up empty ones.
  if (!fPoints.back().empty()) fPoints.emplace_back();
}

void TPolygon32::Clear() { fPoints.assign(1, {}); }

void TPolygon32::Offset(TFixed dx, TFixed dy) {
  for (auto& c : fPoints)
    for (auto& p : c) p = {WrapAdd(p.X, dx), WrapAdd(p.Y, dy)};
}

TFixedRect TPolygon32::GetBoundingRect() const {
  // Starts inside out, so the first point sets all four sides. Right and Bottom are the largest
  // coordinates themselves, not one past them.
  TFixedRect r{0x7FFFFFFF, 0x7FFFFFFF, Integer(0x80000000), Integer(0x80000000)};
  bool any = false;
  for (const auto& c : fPoints)
    for (const auto& p : c) {
      r.Left = std::min(r.Left, p.X), r.Right = std::max(r.Right, p.X);
      r.Top = std::min(r.Top, p.Y), r.Bottom = std::max(r.Bottom, p.Y);
      any = true;
    }
  return any ? r : TFixedRect{};
}

std::unique_ptr<TPolygon32> TPolygon32::EmptyLike() const {
  auto res = std::make_unique<TPolygon32>();
  res->fAntialiased = fAntialiased;
  res->fAntialiasMode = fAntialiasMode;
  res->fClosed = fClosed;
  res->fFillMode = fFillMode;
  // Leaves no contour at all; callers must add at least one before handing the polygon out.
  res->fPoints.clear();
  return res;
}

std::unique_ptr<TPolygon32> TPolygon32::Outline() const {
  auto res = EmptyLike();
  res->fClosed = true;
  res->fFillMode = pfWinding;
  for (const auto& c : fPoints) {
    if (c.empty()) continue;
    if (fClosed) {
      res->fPoints.push_back(c);
      // The reversed copy has its left side inward, so growing both moves one out and one in. A
      // clockwise square 0..10 grown by 1 gives -1..11 and 1..9 with opposite windings, leaving a
      // band with a hole.
      res->fPoints.emplace_back(c.rbegin(), c.rend());
    } else {
      TArrayOfFixedPoint loop(c);
      // Walks back without repeating either end: A B C D becomes A B C D C B. Grow then rounds
      // both ends as reversals, and a single point stays single and grows into a disc.
      for (size_t i = c.size() - 1; i-- > 1;) loop.push_back(c[i]);
      res->fPoints.push_back(std::move(loop));
    }
  }
  if (res->fPoints.empty()) res->fPoints.emplace_back();
  return res;
}

std::unique_ptr<TPolygon32> TPolygon32::Grow(TFixed delta, Single edgeSharpness) const {
  auto res = EmptyLike();
  double s = std::clamp(double(edgeSharpness), 0.0, 1.0);
  // Sharpness 0 gives limit 1, which rounds practically every outer corner; 0.5 gives 2, which
  // mitres turns up to 120 degrees. The cap at 4 meets the formula at 0.75 and avoids dividing by
  // zero at 1.
  double limit = s >= 0.75 ? 4.0 : 1 / (1 - s);
  double d = FixedToFloat(delta);
  for (const auto& c : fPoints)
    if (!c.empty()) res->fPoints.push_back(GrowContour(c, d, limit));
  if (res->fPoints.empty()) res->fPoints.emplace_back();
  return res;
}

void TPolygon32::Draw(TBitmap32* bitmap, TColor32 outlineColor, TColor32 fillColor) const {
  // The fill goes first so that the edge stays visible on top.
  DrawFill(bitmap, fillColor);
  DrawEdge(bitmap, outlineColor);
}

void TPolygon32::Draw(TBitmap32* bitmap, TColor32 outlineColor, TCustomPolygonFiller* filler) const {
  DrawFill(bitmap, filler);
  DrawEdge(bitmap, outlineColor);
}

void TPolygon32::DrawEdge(TBitmap32* bitmap, TColor32 color) const {
  if (!bitmap) return;
  // Groups the contours into one update, so OnChange fires at most once for the whole edge.
  bitmap->BeginUpdate();
  for (const auto& c : fPoints) {
    if (fAntialiased) PolylineXS(bitmap, c, color, fClosed);
    else PolylineTS(bitmap, c, color, fClosed);
  }
  bitmap->EndUpdate();
}

void TPolygon32::DrawFill(TBitmap32* bitmap, TColor32 color) const { FillBy(*this, bitmap, color, nullptr); }

void TPolygon32::DrawFill(TBitmap32* bitmap, TCustomPolygonFiller* filler) const {
  // Without this test a null filler would be taken as a plain fill with colour 0.
  if (filler) FillBy(*this, bitmap, 0, filler);
}

// ---- polylines and polygons ---------------------------------------------------------------
void PolylineTS(TBitmap32* bitmap, const TFixedPoint* points, Integer count, TColor32 color, bool closed) {
  if (!bitmap || !points || count < 1) return;
  bitmap->BeginUpdate();
  auto px = [&](Integer i) { return TPoint{FixedRound(points[i].X), FixedRound(points[i].Y)}; };
  if (count == 1) {
    bitmap->SetPixelTS(px(0).X, px(0).Y, color);
  } else {
    for (Integer i = 0; i + 1 < count; ++i) {
      TPoint a = px(i), b = px(i + 1);
      // LineTS leaves out its last point, so a shared vertex is not blended twice by neighbouring
      // segments. Only the final segment of an open line draws its end; with three points that is
      // i = 1.
      bitmap->LineTS(a.X, a.Y, b.X, b.Y, color, !closed && i + 2 == count);
    }
    if (closed) {
      TPoint a = px(count - 1), b = px(0);
      // The end is left out because the first segment has already drawn that pixel.
      bitmap->LineTS(a.X, a.Y, b.X, b.Y, color);
    }
  }
  bitmap->EndUpdate();
}

void PolylineXS(TBitmap32* bitmap, const TFixedPoint* points, Integer count, TColor32 color, bool closed) {
  // Unlike PolylineTS, a single point draws nothing here, since there is no segment to widen.
  if (!bitmap || !points || count < 2) return;
  TArrayOfArrayOfFixedPoint quads;
  AddLineQuads(quads, points, count, closed);
  // Filling all quads in one call keeps overlaps at the joints from being blended twice.
  terrova::FillContours(*bitmap, quads, pfWinding, true, color);
}

void PolylineXSP(TBitmap32* bitmap, const TFixedPoint* points, Integer count, TColor32 color, bool closed) {
  PolylineXS(bitmap, points, count, color, closed);
}

void PolylineTS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed) {
  PolylineTS(bitmap, points.data(), Integer(points.size()), color, closed);
}
void PolylineXS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed) {
  PolylineXS(bitmap, points.data(), Integer(points.size()), color, closed);
}

void PolygonTS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TColor32 color, TPolyFillMode mode) {
  if (bitmap) terrova::FillContours(*bitmap, &points, 1, mode, false, color);
}
void PolygonXS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TColor32 color, TPolyFillMode mode) {
  if (bitmap) terrova::FillContours(*bitmap, &points, 1, mode, true, color);
}
void PolygonTS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TCustomPolygonFiller* filler, TPolyFillMode mode) {
  // The filler is checked because a null one would select a plain fill with colour 0.
  if (bitmap && filler) terrova::FillContours(*bitmap, &points, 1, mode, false, 0, filler);
}
void PolygonXS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TCustomPolygonFiller* filler, TPolyFillMode mode) {
  if (bitmap && filler) terrova::FillContours(*bitmap, &points, 1, mode, true, 0, filler);
}
void PolyPolygonTS(TBitmap32* bitmap, const TArrayOfArrayOfFixedPoint& points, TColor32 color, TPolyFillMode mode) {
  if (bitmap) terrova::FillContours(*bitmap, points, mode, false, color);
}
void PolyPolygonXS(TBitmap32* bitmap, const TArrayOfArrayOfFixedPoint& points, TColor32 color, TPolyFillMode mode) {
  if (bitmap) terrova::FillContours(*bitmap, points, mode, true, color);
}

void TBitmap32::LineXS(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 c, bool drawLast) {
  TFixedPoint pts[2] = {{x1, y1}, {x2, y2}};
  PolylineXS(this, pts, 2, c);
  // The quad stops at the centre of the end pixel, so this blends the full colour over that pixel.
  if (drawLast) SetPixelTS(FixedRound(x2), FixedRound(y2), c);
}
