/*
 * Checks the two-, three- and four-component vector functions against results worked out by hand.
 * The ExpectV overloads compare a result component by component, and Outcome turns a raised
 * floating-point exception into a value, so the edge table can list raising and non-raising calls
 * side by side. The four-component cases pin down where W counts: dot product and the equality and
 * null tests use it, while length, distance, normalizing, cross product and rotation ignore it and
 * give back W = 0 where they return a vector.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>

#include "MathForVectors.h"
#include "SysUtils.h"

namespace {
// The nearest float to pi, not pi itself, so a quarter turn leaves a tiny remainder where 0 is
// expected. The rotation tests therefore pass an eps of 1e-6.
const float kPi = std::numbers::pi_v<float>;

// With the default eps of 0, EXPECT_NEAR demands an exact match; a NaN component fails at any eps.
void ExpectV(TV2f v, float x, float y, float eps = 0) {
  EXPECT_NEAR(v.X, x, eps);
  EXPECT_NEAR(v.Y, y, eps);
}
void ExpectV(TV3f v, float x, float y, float z, float eps = 0) {
  EXPECT_NEAR(v.X, x, eps);
  EXPECT_NEAR(v.Y, y, eps);
  EXPECT_NEAR(v.Z, z, eps);
}
void ExpectV(TV4f v, float x, float y, float z, float w, float eps = 0) {
  EXPECT_NEAR(v.X, x, eps);
  EXPECT_NEAR(v.Y, y, eps);
  EXPECT_NEAR(v.Z, z, eps);
  EXPECT_NEAR(v.W, w, eps);
}

enum class Fails { None, ZeroDivide, InvalidOp, Overflow };

// An exception of another type passes through to the test framework and fails the test. A failed
// EXPECT inside f does not raise by default, so it is reported on its own while Outcome still
// returns None.
Fails Outcome(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZeroDivide&) {
    return Fails::ZeroDivide;
  } catch (const EInvalidOp&) {
    return Fails::InvalidOp;
  } catch (const EOverflow&) {
    return Fails::Overflow;
  }
  return Fails::None;
}
}  // namespace

TEST(MathForVectors, ComponentWiseArithmetic) {
  TV3f a = V3Make(1, 2, 3), b = V3Make(4, -5, 6);
  ExpectV(V3Add(a, b), 5, -3, 9);
  ExpectV(V3Sub(a, b), -3, 7, -3);
  ExpectV(V3Scale(a, b), 4, -10, 18);
  ExpectV(V3Scalef(a, 0.5f), 0.5f, 1, 1.5f);
  ExpectV(V3Div(b, a), 4, -2.5f, 2);
  ExpectV(V3Divf(a, 2), 0.5f, 1, 1.5f);
  ExpectV(V3Abs(b), 4, 5, 6);
  ExpectV(V4Abs(V4Make(-1, 2, -3, -4)), 1, 2, 3, 4);
  ExpectV(V2Add(V2Make(1, 2), V2Make(3, 4)), 4, 6);
  ExpectV(V4Scale(V4Make(1, 2, 3, 4), V4Make(2, 2, 2, 2)), 2, 4, 6, 8);
  EXPECT_EQ(V3DotProduct(a, b), 4 - 10 + 18);
  EXPECT_EQ(V4DotProduct(V4Make(1, 2, 3, 4), V4Make(1, 1, 1, 1)), 10);  // all four
}

TEST(MathForVectors, LengthsAndDistances) {
  // Norm is the squared length: 1 + 4 + 4 = 9, whose root 3 is the Length on the next line.
  EXPECT_EQ(V3Norm(V3Make(1, 2, 2)), 9);
  EXPECT_EQ(V3Length(V3Make(1, 2, 2)), 3);
  EXPECT_EQ(V2Length(V2Make(3, 4)), 5);
  EXPECT_EQ(V4Length(V4Make(0, 0, 0, 5)), 0);  // W is not a direction
  // W = 9 would add 81; the result stays 1 + 4 + 4.
  EXPECT_EQ(V4Norm(V4Make(1, 2, 2, 9)), 9);
  EXPECT_EQ(V3Distance(V3Make(1, 1, 1), V3Make(2, 3, 3)), 3);
  EXPECT_EQ(V3Distance2(V3Make(1, 1, 1), V3Make(2, 3, 3)), 9);
  EXPECT_EQ(V4Distance(V4Make(0, 0, 0, 0), V4Make(0, 3, 4, 100)), 5);
  ExpectV(V3Normalize(V3Make(0, 3, 4)), 0, 0.6f, 0.8f, 1e-7f);
  // The length is taken from X, Y and Z, here 2, and W comes back as 0 instead of 7 / 2.
  ExpectV(V4Normalize(V4Make(0, 0, 2, 7)), 0, 0, 1, 0);
  EXPECT_NEAR(V3AngleCosine(V3Make(1, 0, 0), V3Make(1, 1, 0)), std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(V2AngleCosine(V2Make(1, 0), V2Make(-2, 0)), -1, 1e-7f);
}

TEST(MathForVectors, CrossProducts) {
  // The two-component form returns a vector, not the scalar determinant, which would be 0 for
  // these parallel inputs. The expected pair is 2 - 8 and 4 - 1: the difference (3, 6) turned a
  // quarter turn to (-6, 3).
  ExpectV(V2CrossProduct(V2Make(1, 2), V2Make(4, 8)), -6, 3);
  ExpectV(V3CrossProduct(V3Make(1, 0, 0), V3Make(0, 1, 0)), 0, 0, 1);
  ExpectV(V3CrossProduct(V3Make(2, 3, 4), V3Make(5, 6, 7)), -3, 6, -3);
  ExpectV(V4CrossProduct(V4Make(0, 1, 0, 9), V4Make(0, 0, 1, 9)), 1, 0, 0, 0);
}

// The signs matter here: a positive angle about Z takes +X to -Y and about X takes +Y to -Z, but
// about Y it takes +X to -Z, which is the opposite hand to the other two.
TEST(MathForVectors, RotationsTurnClockwiseSeenFromTheAxis) {
  ExpectV(V3RotateAroundZ(V3Make(1, 0, 0), kPi / 2), 0, -1, 0, 1e-6f);
  ExpectV(V3RotateAroundX(V3Make(0, 1, 0), kPi / 2), 0, 0, -1, 1e-6f);
  ExpectV(V3RotateAroundX(V3Make(0, 0, 1), kPi / 2), 0, 1, 0, 1e-6f);
  ExpectV(V3RotateAroundY(V3Make(1, 0, 0), kPi / 2), 0, 0, -1, 1e-6f);
  ExpectV(V3RotateAroundY(V3Make(0, 5, 0), 1.234f), 0, 5, 0, 1e-6f);  // the axis stays
  ExpectV(V4RotateAroundZ(V4Make(1, 0, 0, 3), kPi), -1, 0, 0, 0, 1e-6f);
  EXPECT_NEAR(V3Length(V3RotateAroundX(V3Make(1, 2, 3), 0.7f)), V3Length(V3Make(1, 2, 3)), 1e-5f);
}

TEST(MathForVectors, ComparisonsAndConversions) {
  EXPECT_TRUE(V3Equals(V3Make(1, 2, 3), V3Make(1, 2, 3)));
  EXPECT_FALSE(V4Equals(V4Make(1, 2, 3, 4), V4Make(1, 2, 3, 5)));  // all four count
  EXPECT_TRUE(V2IsNull(V2Make(0, -0.0f)));
  EXPECT_FALSE(V4IsNull(V4Make(0, 0, 0, 5)));
  EXPECT_FALSE(V2Equals(V2Make(NAN, 0), V2Make(NAN, 0)));  // exactly equal, as floats compare
  ExpectV(V3ToV4(V3Make(1, 2, 3)), 1, 2, 3, 0);
  ExpectV(V4ToV3(V4Make(1, 2, 3, 4)), 1, 2, 3);
}

// The cases where the platform's floating-point checks raise, and those that
// avoid them.
TEST(MathForVectors, EdgeTable) {
  struct Case {
    const char* name;
    std::function<void()> call;
    Fails expected;
  };
  // Two rules show in the rows. Zero over zero is an invalid operation, while a nonzero value over
  // zero is a zero divide. The Div functions raise neither: one zero divisor component makes the
  // whole result zero, so (1,1,1) / (2,0,2) gives (0,0,0) and not (0.5,0,0.5).
  const Case cases[] = {
      {"V4Normalize of (0,0,0,5)", [] { V4Normalize(V4Make(0, 0, 0, 5)); }, Fails::ZeroDivide},
      {"V3Normalize of zero", [] { V3Normalize(V3Make(0, 0, 0)); }, Fails::ZeroDivide},
      {"V2Normalize of zero", [] { V2Normalize(V2Make(0, 0)); }, Fails::ZeroDivide},
      {"V3AngleCosine with a zero vector", [] { V3AngleCosine(V3Make(0, 0, 0), V3Make(1, 2, 3)); }, Fails::InvalidOp},
      {"V2AngleCosine of zeros", [] { V2AngleCosine(V2Make(0, 0), V2Make(0, 0)); }, Fails::InvalidOp},
      // A dot product of 6 over lengths 0: a division by zero.
      {"V4AngleCosine of W-only vectors", [] { V4AngleCosine(V4Make(0, 0, 0, 2), V4Make(0, 0, 0, 3)); },
       Fails::ZeroDivide},
      {"V3Div by a zero component", [] { ExpectV(V3Div(V3Make(1, 1, 1), V3Make(2, 0, 2)), 0, 0, 0); }, Fails::None},
      {"V4Div by a zero W", [] { ExpectV(V4Div(V4Make(1, 1, 1, 1), V4Make(1, 1, 1, 0)), 0, 0, 0, 0); }, Fails::None},
      {"V2Divf by zero", [] { ExpectV(V2Divf(V2Make(3, 4), 0), 0, 0); }, Fails::None},
      {"V4DotProduct of W-only vectors", [] { EXPECT_EQ(V4DotProduct(V4Make(0, 0, 0, 2), V4Make(0, 0, 0, 3)), 6); },
       Fails::None},
      {"infinity minus infinity", [] { V2Sub(V2Make(INFINITY, 0), V2Make(INFINITY, 0)); }, Fails::InvalidOp},
      {"zero times infinity", [] { V3Scalef(V3Make(0, 1, 1), INFINITY); }, Fails::InvalidOp},
      {"a product beyond Single", [] { V2Scale(V2Make(FLT_MAX, 1), V2Make(2, 1)); }, Fails::Overflow},
      {"a NaN flows through", [] { EXPECT_TRUE(std::isnan(V2Add(V2Make(NAN, 0), V2Make(1, 1)).X)); }, Fails::None},
      {"rotation by an infinite angle", [] { V3RotateAroundZ(V3Make(1, 0, 0), INFINITY); }, Fails::InvalidOp},
  };
  // EXPECT instead of ASSERT lets the remaining rows run after a mismatch, and the name tells
  // which row failed.
  for (const Case& c : cases) EXPECT_EQ(Outcome(c.call), c.expected) << c.name;
}

// Both checks use exact equality, because a tolerance would hide a wrong rounding step. Single has
// 24 significant bits, so 16777217 has no Single form and a sum rounded at each step would lose
// the 1.
TEST(MathForVectors, ResultsAreRoundedToSingle) {
  // 1/3 in extended, stored as the nearest Single.
  EXPECT_EQ(V2Divf(V2Make(1, 2), 3).X, 1.0f / 3.0f);
  // Extended intermediate: (2^24 + 1) - 2^24 would be 0 in Single steps; here 1 survives until the end.
  EXPECT_EQ(V3DotProduct(V3Make(16777216.0f, 1, -16777216.0f), V3Make(1, 1, 1)), 1.0f);
}
