// Our own scan lines for the device-context layer: polygons become runs of fully
// covered pixels, exact in integers and clipped before any row is made.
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

}  // namespace terrova::gdi
