// Our own scan lines for the device-context layer: polygons and ellipses become
// runs of fully covered pixels, exact in integers and clipped before any row is made.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Gdi_Internal.h"

namespace terrova::gdi {

// Polygons with integer vertices, filled by their pixel centres as Qt's aliased
// fill does: a pixel is in when its centre is inside by the fill rule, a centre
// on an edge belongs to the run on the edge's left, and rows run from an edge's
// top to before its bottom. Crossings are exact in integers.
bool PolygonSpans(const TPoint* pts, const Integer* counts, Integer polys, bool winding, const TRect& clip,
                  Spans& out) {
  struct Edge {
    int64_t X0, Y0, X1, Y1;  // Y0 < Y1
    int Dir;
    bool Small;  // every coordinate below 2^29 in size: the crossing's products fit 64 bits
  };
  auto small = [](const TPoint& a, const TPoint& b) {
    constexpr int64_t k = int64_t(1) << 29;
    return std::max({std::abs(int64_t(a.X)), std::abs(int64_t(a.Y)), std::abs(int64_t(b.X)), std::abs(int64_t(b.Y))}) <
           k;
  };
  std::vector<Edge> edges;
  size_t total = 0;
  for (Integer k = 0; k < polys; ++k) total += size_t(std::max<Integer>(counts[k], 0));
  edges.reserve(total);
  Integer minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (Integer k = 0; k < polys; ++k) {
    const Integer n = counts[k];
    for (Integer i = 0; i < n && n >= 2; ++i) {
      const TPoint& a = pts[i];
      const TPoint& b = pts[i + 1 < n ? i + 1 : 0];
      minX = std::min(minX, a.X), maxX = std::max(maxX, a.X);
      minY = std::min(minY, a.Y), maxY = std::max(maxY, a.Y);
      if (a.Y == b.Y) continue;
      if (a.Y < b.Y) edges.push_back({a.X, a.Y, b.X, b.Y, 1, small(a, b)});
      else edges.push_back({b.X, b.Y, a.X, a.Y, -1, small(a, b)});
    }
    pts += std::max<Integer>(n, 0);
  }
  TRect b{minX, minY, maxX, maxY};
  if (edges.empty() || !IntersectRect(b, b, clip)) return false;
  out.Runs.reserve(out.Runs.size() + size_t(b.Height()));
  std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.Y0 < r.Y0; });
  struct Crossing {
    int64_t X;  // the first pixel to the right of the crossing
    int Dir;
  };
  std::vector<const Edge*> active;
  std::vector<Crossing> crossings;
  size_t next = 0;
  for (Integer y = b.Top; y < b.Bottom; ++y) {
    for (; next < edges.size() && edges[next].Y0 <= y; ++next)
      if (edges[next].Y1 > y) active.push_back(&edges[next]);
    std::erase_if(active, [y](const Edge* e) { return e->Y1 <= y; });
    crossings.clear();
    for (const Edge* e : active) {
      // floor(x + 1/2) at the row's centre: x = X0 + (y + 1/2 - Y0) * dx / dy.
      const int64_t dy = e->Y1 - e->Y0;
      const int64_t den = 2 * dy;
      if (e->Small) {
        const int64_t num = (2 * e->X0 + 1) * dy + (2 * (y - e->Y0) + 1) * (e->X1 - e->X0);
        crossings.push_back({num >= 0 ? num / den : -((-num + den - 1) / den), e->Dir});
        continue;
      }
      const __int128 num = __int128(2 * e->X0 + 1) * dy + __int128(2 * (y - e->Y0) + 1) * (e->X1 - e->X0);
      const __int128 q = num >= 0 ? num / den : -((-num + den - 1) / den);
      crossings.push_back({int64_t(q), e->Dir});
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.X < r.X; });
    int wind = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      wind = winding ? wind + crossings[i].Dir : wind ^ 1;
      if (wind) out.Add(y, crossings[i].X, crossings[i + 1].X, b);
    }
  }
  return true;
}

// ---- ellipses -------------------------------------------------------------------------
// Positions are in half pixels about the ellipse's centre: pixel x's centre is at
// X = 2x + 1 - Cx, where Cx is twice the centre's x. Semi-axes (P, Q) are in the same
// units, so every centre, axis and crossing below is an integer or an exact root.
namespace {

using U128 = unsigned __int128;

// a * b against c * d (all below 2^127), exactly: -1, 0 or 1.
int CompareProducts(U128 a, U128 b, U128 c, U128 d) {
  auto mul = [](U128 x, U128 y, U128& hi, U128& lo) {
    const uint64_t x0 = uint64_t(x), x1 = uint64_t(x >> 64), y0 = uint64_t(y), y1 = uint64_t(y >> 64);
    const U128 p00 = U128(x0) * y0, p01 = U128(x0) * y1, p10 = U128(x1) * y0, p11 = U128(x1) * y1;
    const U128 mid = (p00 >> 64) + uint64_t(p01) + uint64_t(p10);
    lo = (mid << 64) | uint64_t(p00);
    hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  };
  U128 lh, ll, rh, rl;
  mul(a, b, lh, ll);
  mul(c, d, rh, rl);
  if (lh != rh) return lh < rh ? -1 : 1;
  return (ll > rl) - (ll < rl);
}

// The half chord of the ellipse (P, Q) at height H (0 <= H <= Q, Q > 0), rounded in:
// the largest X >= 0 with X^2 Q^2 < P^2 (Q^2 - H^2) (Inside) and with <= (Within);
// -1 when there is none.
struct Chord {
  int64_t Inside, Within;
};

Chord ChordAt(int64_t P, int64_t Q, int64_t H) {
  const uint64_t a = uint64_t(Q - H), b = uint64_t(Q + H);
  // The floating estimate is off by far less than one; the exact tests settle it.
  int64_t x = int64_t(double(P) * std::sqrt(double(a) * double(b)) / double(Q));
  auto settle = [&](auto cmp) {  // cmp(v): v^2 Q^2 against P^2 (Q^2 - H^2), as -1, 0, 1
    while (x >= 0 && cmp(x) > 0) --x;
    while (cmp(x + 1) <= 0) ++x;
    return Chord{x >= 0 && cmp(x) == 0 ? x - 1 : x, x};
  };
  if (P < (int64_t(1) << 31) && Q < (int64_t(1) << 31)) {
    // Every product fits: P a, P b and x Q below 2^63, their squares below 2^126.
    const U128 rhs = U128(uint64_t(P) * a) * (uint64_t(P) * b);
    return settle([&](int64_t v) {
      const U128 vq = uint64_t(v) * uint64_t(Q), lhs = vq * vq;
      return (lhs > rhs) - (lhs < rhs);
    });
  }
  const U128 f1 = U128(P) * a, f2 = U128(P) * b;
  return settle([&](int64_t v) {
    const U128 vq = U128(v) * uint64_t(Q);
    return CompareProducts(vq, vq, f1, f2);
  });
}

// Pixel columns whose centres X lie in [lo, hi], with the mirror image [-hi, -lo].
struct Row {
  Spans& Out;
  const TRect& Clip;
  Int64 Cx;
  Integer Y;
  Int64 First(Int64 X) const { return (X + Cx) >> 1; }     // the first pixel at or right of X
  Int64 Last(Int64 X) const { return (X + Cx - 1) >> 1; }  // the last pixel at or left of X
  void Mirrored(Int64 lo, Int64 hi) {
    if (lo <= 0) return Out.Add(Y, First(-hi), Last(hi) + 1, Clip);
    Out.Add(Y, First(-hi), Last(-lo) + 1, Clip);
    Out.Add(Y, First(lo), Last(hi) + 1, Clip);
  }
};

// The rows of the clip whose centres Y = 2y + 1 - Cy satisfy |Y| <= reach, with room
// made in out for two runs each.
template <class F> void RowsWithin(Int64 Cy, Int64 reach, const TRect& clip, Spans& out, F row) {
  const Int64 top = std::max<Int64>(clip.Top, (Cy - 1 - reach + 1) >> 1),
              bottom = std::min<Int64>(clip.Bottom, ((Cy - 1 + reach) >> 1) + 1);
  if (top >= bottom) return;
  out.Runs.reserve(out.Runs.size() + 2 * size_t(bottom - top));
  for (Int64 y = top; y < bottom; ++y) row(Integer(y), std::abs(2 * y + 1 - Cy));
}

}  // namespace

void EllipseInterior(const EllipseGeometry& e, const TRect& clip, Spans& out) {
  if (e.P <= 0 || e.Q <= 0) return;
  RowsWithin(e.Cy, e.Q - 1, clip, out, [&](Integer y, Int64 ay) {
    if (Int64 k = ChordAt(e.P, e.Q, ay).Inside; k >= 0) Row{out, clip, e.Cx, y}.Mirrored(0, k);
  });
}

void EllipseOutline(const EllipseGeometry& e, const TRect& clip, Spans& out, Spans* interior) {
  if (e.P < 0 || e.Q < 0) return;
  const Int64 P = e.P, Q = e.Q;
  // A row shares the height between it and the row before with that row: the last
  // four chords are kept.
  Int64 keptH[4] = {-1, -1, -1, -1};
  Chord kept[4] = {};
  unsigned next = 0;
  auto chord = [&](Int64 h) {
    for (unsigned i = 0; i < 4; ++i)
      if (keptH[i] == h) return kept[i];
    const unsigned i = next++ & 3;
    keptH[i] = h, kept[i] = ChordAt(P, Q, h);
    return kept[i];
  };
  RowsWithin(e.Cy, Q, clip, out, [&](Integer y, Int64 ay) {
    Row row{out, clip, e.Cx, y};
    if (Q == 0) return row.Mirrored(0, P);  // a flat ellipse: its whole row
    // The columns whose centre lines the path crosses within this row: its height
    // there lies between ay - 1 and ay + 1.
    const Int64 colHi = chord(std::max<Int64>(ay - 1, 0)).Within;
    const Int64 colLo = ay + 1 >= Q ? 0 : chord(ay + 1).Inside + 1;
    // Where the path crosses this row's centre line: within one of the crossing.
    const Chord here = chord(ay);
    const Int64 rowLo = std::max<Int64>(here.Inside, 0), rowHi = here.Within + 1;
    if (interior && here.Inside >= 0) Row{*interior, clip, e.Cx, y}.Mirrored(0, here.Inside);
    // The two ranges touch or overlap (the path is monotonic in each quadrant), so
    // the ring's row is one run each side; a range without a pixel centre drops out.
    auto hasCentre = [&](Int64 lo, Int64 hi) { return row.First(lo) <= row.Last(hi); };
    const bool rowIn = hasCentre(rowLo, rowHi), colIn = colLo <= colHi && hasCentre(colLo, colHi);
    if (rowIn && colIn) row.Mirrored(std::min(rowLo, colLo), std::max(rowHi, colHi));
    else if (rowIn) row.Mirrored(rowLo, rowHi);
    else if (colIn) row.Mirrored(colLo, colHi);
  });
}

void EllipseRing(const EllipseGeometry& outer, Int64 innerP, Int64 innerQ, const TRect& clip, Spans& out) {
  if (outer.P <= 0 || outer.Q <= 0) return;
  RowsWithin(outer.Cy, outer.Q - 1, clip, out, [&](Integer y, Int64 ay) {
    const Int64 ko = ChordAt(outer.P, outer.Q, ay).Inside;
    if (ko < 0) return;
    const Int64 ki = innerP > 0 && ay < innerQ ? ChordAt(innerP, innerQ, ay).Inside : -1;
    Row{out, clip, outer.Cx, y}.Mirrored(ki + 1, ko);
  });
}

}  // namespace terrova::gdi
