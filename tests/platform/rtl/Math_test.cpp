/*
 * Checks the numeric helpers against exact results where they are expected and small tolerances
 * elsewhere. Edge inputs are mixed in: both range ends, ties in rounding, NaN, results too large
 * for an Integer, empty arrays and a zero divisor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Math.h"
#include "SysUtils.h"

TEST(Math, MinMaxRanges) {
  EXPECT_EQ(Min(3, -4), -4);
  EXPECT_EQ(Max(Int64(1) << 40, Int64(5)), Int64(1) << 40);
  EXPECT_EQ(Max(2.5, 1.0), 2.5);
  EXPECT_EQ(EnsureRange(15, 0, 10), 10);
  EXPECT_EQ(EnsureRange(-1.5, 0.0, 1.0), 0.0);
  EXPECT_TRUE(InRange(10, 0, 10));
  EXPECT_FALSE(InRange(10.5, 0.0, 10.0));
}

TEST(Math, PowersLogsAndRounding) {
  EXPECT_EQ(IntPower(2, 10), 1024);
  EXPECT_EQ(IntPower(2, -2), 0.25);
  EXPECT_EQ(IntPower(-3, 3), -27);
  EXPECT_EQ(Power(2, 0.5), std::sqrt(2.0L));
  EXPECT_EQ(Power(-2, 3), -8);
  EXPECT_EQ(Power(0, 2), 0);
  EXPECT_EQ(Power(5, 0), 1);
  // A negative base needs a whole exponent; a third is not one, so it raises.
  EXPECT_THROW(Power(-8, 1.0 / 3), EInvalidOp);
  EXPECT_EQ(Ceil(1.2), 2);
  EXPECT_EQ(Ceil(-1.2), -1);
  EXPECT_EQ(Floor(-1.2), -2);
  EXPECT_EQ(Floor(3.0), 3);
  // 3e9 is beyond the largest 32-bit integer, 2147483647, so it raises instead of wrapping.
  EXPECT_THROW(Floor(3e9), EInvalidOp);
  EXPECT_THROW(Ceil(NAN), EInvalidOp);
  EXPECT_NEAR(double(Log10(1000)), 3, 1e-15);
  EXPECT_NEAR(double(Log2(8)), 3, 1e-15);
  EXPECT_NEAR(double(LogN(3, 81)), 4, 1e-15);
  EXPECT_NEAR(double(ArcTan2(1, -1)), 3 * M_PI / 4, 1e-15);
  EXPECT_NEAR(double(RadToDeg(DegToRad(123.25))), 123.25, 1e-12);
  EXPECT_NEAR(double(Cot(M_PI / 4)), 1, 1e-15);
  EXPECT_EQ(Hypot(3, 4), 5);
  double s, c;
  SinCos(0.0, s, c);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(c, 1);
  // digit is the power of ten to round to, so 2 means hundreds. On a tie RoundTo picks the even
  // neighbour and SimpleRoundTo the higher one: 1250 is 12.5 hundreds, giving 1200 and 1300, and
  // -0.375 gives -0.38 and -0.37.
  struct Case { double v; int digit; double round, simple; } cases[] = {
      {1.235, -2, 1.24, 1.24}, {-0.125, -2, -0.12, -0.12}, {-0.375, -2, -0.38, -0.37}, {2.5, 0, 2, 3}, {3.5, 0, 4, 4},
      {-2.5, 0, -2, -2}, {1250, 2, 1200, 1300}, {1234.5678, -1, 1234.6, 1234.6}, {0.125, -2, 0.12, 0.13},
  };
  for (auto c : cases) {
    EXPECT_DOUBLE_EQ(RoundTo(c.v, c.digit), c.round) << c.v << " " << c.digit;
    EXPECT_DOUBLE_EQ(SimpleRoundTo(c.v, c.digit), c.simple) << c.v << " " << c.digit;
  }
}

TEST(Math, ComparisonsAndSigns) {
  EXPECT_TRUE(SameValue(0.1 + 0.2, 0.3));
  EXPECT_FALSE(SameValue(1.0, 1.0 + 1e-9));
  EXPECT_TRUE(SameValue(1.0, 1.1, 0.2));
  EXPECT_TRUE(SameValue(1e20, 1e20 * (1 + 1e-13)));  // relative for large values
  EXPECT_TRUE(IsZero(1e-13));
  EXPECT_FALSE(IsZero(1e-11));
  EXPECT_TRUE(IsZero(0.05, 0.1));
  EXPECT_EQ(CompareValue(1.0, 2.0), NegativeValue);
  EXPECT_EQ(CompareValue(2.0, 2.0 + 1e-14), ZeroValue);
  EXPECT_EQ(CompareValue(3, 2), PositiveValue);
  EXPECT_TRUE(IsNan(NAN));
  EXPECT_FALSE(IsNan(1.0));
  EXPECT_TRUE(IsInfinite(-INFINITY));
  EXPECT_FALSE(IsInfinite(NAN));
  EXPECT_EQ(Sign(-5), -1);
  EXPECT_EQ(Sign(Int64(0)), 0);
  EXPECT_EQ(Sign(0.5), 1);
  // Negative zero compares equal to zero, so its sign bit must not give -1.
  EXPECT_EQ(Sign(-0.0), 0);
}

TEST(Math, ArraysAndDivMod) {
  std::vector<double> d = {1, 2, 3, 4};
  EXPECT_EQ(Sum(d), 10);
  EXPECT_EQ(Mean(d), 2.5);
  EXPECT_EQ(MaxValue(d), 4);
  EXPECT_EQ(MinValue(d), 1);
  std::vector<Integer> i = {5, -3, 9};
  EXPECT_EQ(SumInt(i), 11);
  EXPECT_EQ(MaxIntValue(i), 9);
  EXPECT_EQ(MinIntValue(i), -3);
  // An empty array has no mean or maximum, and the two raise different exception types.
  EXPECT_THROW(Mean(std::vector<double>{}), EInvalidOp);
  EXPECT_THROW(MaxIntValue(std::vector<Integer>{}), ERangeError);
  Word q, r;
  DivMod(17, Word(5), q, r);
  EXPECT_EQ(q, 3);
  EXPECT_EQ(r, 2);
  EXPECT_THROW(DivMod(1, Word(0), q, r), EDivByZero);
  Integer iq, ir;
  DivMod(-17, 5, iq, ir);
  // Division cuts toward zero and the remainder takes the dividend's sign: -17 = -3 * 5 - 2.
  EXPECT_EQ(iq, -3);
  EXPECT_EQ(ir, -2);
}
