#include "Types.h"

#include <algorithm>

bool IntersectRect(TRect& dst, const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  if (IsRectEmpty(r)) {
    dst = TRect{};
    return false;
  }
  dst = r;
  return true;
}

bool UnionRect(TRect& dst, const TRect& a, const TRect& b) {
  if (IsRectEmpty(a)) dst = b;
  else if (IsRectEmpty(b)) dst = a;
  else
    dst = {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
  if (IsRectEmpty(dst)) {
    dst = TRect{};
    return false;
  }
  return true;
}

namespace {
// Moves the left and top edges by (dl, dt) and the right and bottom ones by (dr, db);
// coordinates wrap as the platform's integers do.
void MoveEdges(TRect& r, Integer dl, Integer dt, Integer dr, Integer db) {
  r = {WrapAdd(r.Left, dl), WrapAdd(r.Top, dt), WrapAdd(r.Right, dr), WrapAdd(r.Bottom, db)};
}
}  // namespace

bool OffsetRect(TRect& r, Integer dx, Integer dy) {
  MoveEdges(r, dx, dy, dx, dy);
  return true;
}

bool InflateRect(TRect& r, Integer dx, Integer dy) {
  MoveEdges(r, WrapSub(0, dx), WrapSub(0, dy), dx, dy);
  return true;
}

// Half the extent from the left and top edges (the division truncates).
TPoint CenterPoint(const TRect& r) {
  return {WrapAdd(WrapSub(r.Right, r.Left) / 2, r.Left), WrapAdd(WrapSub(r.Bottom, r.Top) / 2, r.Top)};
}
