// Types: points, sizes and rectangles in integer pixels.
#pragma once

#include "System.h"

struct TPoint {
  Integer X = 0, Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  Integer cx = 0, cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// Right and bottom are exclusive.
struct TRect {
  Integer Left = 0;
  Integer Top = 0;
  Integer Right = 0;
  Integer Bottom = 0;
  Integer Width() const { return Right - Left; }
  Integer Height() const { return Bottom - Top; }
  TPoint TopLeft() const { return {Left, Top}; }
  TPoint BottomRight() const { return {Right, Bottom}; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TPoint Point(Integer x, Integer y) { return {x, y}; }
inline TRect Rect(Integer left, Integer top, Integer right, Integer bottom) { return {left, top, right, bottom}; }
inline TRect Bounds(Integer left, Integer top, Integer width, Integer height) {
  return {left, top, WrapAdd(left, width), WrapAdd(top, height)};
}

// A point in 16-bit coordinates; SmallPoint keeps the low 16 bits of each.
struct TSmallPoint {
  SmallInt X = 0, Y = 0;
  friend bool operator==(const TSmallPoint&, const TSmallPoint&) = default;
};
inline TSmallPoint SmallPoint(Integer x, Integer y) {
  return {SmallInt(Word(Cardinal(x))), SmallInt(Word(Cardinal(y)))};
}

inline bool IsRectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
// The left and top edges are inside, the right and bottom ones outside.
inline bool PtInRect(const TRect& r, const TPoint& p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}
// The common part of a and b; false (and an empty rectangle) when they do not meet.
bool IntersectRect(TRect& dst, const TRect& a, const TRect& b);
// The smallest rectangle holding both; an empty one does not count.
bool UnionRect(TRect& dst, const TRect& a, const TRect& b);
bool OffsetRect(TRect& r, Integer dx, Integer dy);
bool InflateRect(TRect& r, Integer dx, Integer dy);
inline bool EqualRect(const TRect& a, const TRect& b) { return a == b; }
TPoint CenterPoint(const TRect& r);

// How two values compare.
using TValueRelationship = ShortInt;
inline constexpr TValueRelationship LessThanValue = -1;
inline constexpr TValueRelationship EqualsValue = 0;
inline constexpr TValueRelationship GreaterThanValue = 1;
