// Points, rectangles and their routines.
#include <gtest/gtest.h>

#include <climits>

#include "Types.h"

namespace {

// CenterPoint adds half of each extent to the left and top edges, dropping the fraction: {1, 2, 4,
// 9} has extents 3 and 7, so the result is {1 + 1, 2 + 3}.
TEST(TypesTest, CenterPointTruncatesHalfTheExtentFromTheEdge) {
  struct {
    TRect r;
    TPoint want;
  } const cases[] = {
      {{0, 0, 10, 10}, {5, 5}},
      {{-3, -3, 0, 0}, {-2, -2}},  // half of 3 is 1, from -3
      {{1, 2, 4, 9}, {2, 5}},
      {{INT_MIN, 0, INT_MAX, 0}, {INT_MIN, 0}},  // the extent wraps to -1, as the platform's integers do
  };
  for (const auto& c : cases) EXPECT_EQ(CenterPoint(c.r), c.want);
}

// The left and top edges belong to a rectangle, the right and bottom ones do not. A failed
// intersection also clears the destination.
TEST(TypesTest, EdgesAndEmptyRectangles) {
  const TRect r{0, 0, 10, 10};
  EXPECT_TRUE(PtInRect(r, {0, 0}));
  EXPECT_FALSE(PtInRect(r, {10, 5}));
  EXPECT_FALSE(PtInRect(r, {5, 10}));
  TRect d{1, 1, 2, 2};
  EXPECT_FALSE(IntersectRect(d, r, {20, 20, 30, 30}));
  EXPECT_EQ(d, TRect{});
  EXPECT_TRUE(UnionRect(d, r, {5, 5, 20, 20}));
  EXPECT_EQ(d, (TRect{0, 0, 20, 20}));
  EXPECT_TRUE(IsRectEmpty({3, 0, 3, 9}));
}

TEST(TypesTest, CoordinatesWrapInsteadOfOverflowing) {
  TRect r{INT_MAX, 0, INT_MAX, 0};
  EXPECT_TRUE(OffsetRect(r, 1, -1));
  EXPECT_EQ(r, (TRect{INT_MIN, -1, INT_MIN, -1}));
  EXPECT_EQ(Bounds(INT_MAX, 0, 1, 1).Right, INT_MIN);
  // Coordinates keep their low 16 bits: 65537 is 65536 + 1 and becomes 1.
  EXPECT_EQ(SmallPoint(65537, -1), (TSmallPoint{1, -1}));
  EXPECT_EQ(SmallPoint(40000, 0).X, SmallInt(40000 - 65536));
}

}  // namespace
