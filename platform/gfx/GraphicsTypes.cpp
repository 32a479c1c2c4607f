#include "GraphicsTypes.h"

#include <algorithm>

#include "TypInfo.h"

TR_CLASS_IMPL(EInvalidGraphic) {}
TR_CLASS_IMPL(EInvalidGraphicOperation) {}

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
  else dst = {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
  if (IsRectEmpty(dst)) {
    dst = TRect{};
    return false;
  }
  return true;
}

bool OffsetRect(TRect& r, Integer dx, Integer dy) {
  r.Left += dx;
  r.Right += dx;
  r.Top += dy;
  r.Bottom += dy;
  return true;
}

bool InflateRect(TRect& r, Integer dx, Integer dy) {
  r.Left -= dx;
  r.Right += dx;
  r.Top -= dy;
  r.Bottom += dy;
  return true;
}

TFixed Fixed(Double v) { return Integer(Round(v * 65536.0)); }
