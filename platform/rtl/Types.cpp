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

// Coordinates wrap as the platform's integers do.
bool OffsetRect(TRect& r, Integer dx, Integer dy) {
  r.Left = WrapAdd(r.Left, dx);
  r.Right = WrapAdd(r.Right, dx);
  r.Top = WrapAdd(r.Top, dy);
  r.Bottom = WrapAdd(r.Bottom, dy);
  return true;
}

bool InflateRect(TRect& r, Integer dx, Integer dy) {
  r.Left = WrapSub(r.Left, dx);
  r.Right = WrapAdd(r.Right, dx);
  r.Top = WrapSub(r.Top, dy);
  r.Bottom = WrapAdd(r.Bottom, dy);
  return true;
}

// Half the extent from the left and top edges (the division truncates).
TPoint CenterPoint(const TRect& r) {
  return {WrapAdd(WrapSub(r.Right, r.Left) / 2, r.Left), WrapAdd(WrapSub(r.Bottom, r.Top) / 2, r.Top)};
}
