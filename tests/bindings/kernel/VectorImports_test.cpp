// The single-precision vectors as a project's scenario sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ImportsTest.h"
#include "Variants.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Vectors are built and combined in script statements, and their components come back through Keep
// as plain numbers. The tests cover the registered signatures, the arithmetic against double
// precision, the handling of an unassigned vector, and the errors for arguments of the wrong kind.
// RunScenario is checked first, since gKept is complete only if the script reached its end.
class VectorImportsTest : public ImportsTest {};

TEST_F(VectorImportsTest, TheUnitRegistersWhatItsTableLists) {
  std::vector<std::string> want = {
      "record TV2f (8 bytes) X: Single; Y: Single; unit MathForVectors_imp",
      "record TV3f (12 bytes) X: Single; Y: Single; Z: Single; unit MathForVectors_imp",
      "record TV4f (16 bytes) X: Single; Y: Single; Z: Single; W: Single; unit MathForVectors_imp",
      "routine function TV2f: IDispatch  {kind 0 register} unit MathForVectors_imp",
      "routine function TV3f: IDispatch  {kind 0 register} unit MathForVectors_imp",
      "routine function TV4f: IDispatch  {kind 0 register} unit MathForVectors_imp",
      "routine function V3ToV4(p0: TV3f): TV4f  {kind 0 register} unit MathForVectors_imp",
      "routine function V4ToV3(p0: TV4f): TV3f  {kind 0 register} unit MathForVectors_imp",
  };
  // The three sizes share one set of signatures, so the list is generated. For "4" the first one
  // reads V4Make(p0: Single; p1: Single; p2: Single; p3: Single): TV4f.
  for (const char* n : {"2", "3", "4"}) {
    const std::string v = std::string("TV") + n + "f", p = std::string("V") + n;
    auto routine = [&](const std::string& text) {
      want.push_back("routine function " + p + text + "  {kind 0 register} unit MathForVectors_imp");
    };
    std::string make = "Make(p0: Single; p1: Single";
    if (*n >= '3') make += "; p2: Single";
    if (*n == '4') make += "; p3: Single";
    routine(make + "): " + v);
    for (const char* two : {"Add", "Sub", "Scale", "Div", "CrossProduct", "Abs"}) {
      // Abs is the one name in this group that takes a single vector.
      if (std::string(two) == "Abs") routine("Abs(p0: " + v + "): " + v);
      else routine(std::string(two) + "(p0: " + v + "; p1: " + v + "): " + v);
    }
    for (const char* scalar : {"Scalef", "Divf"}) routine(std::string(scalar) + "(p0: " + v + "; p1: Single): " + v);
    for (const char* dot : {"DotProduct", "Distance", "Distance2", "AngleCosine"})
      routine(std::string(dot) + "(p0: " + v + "; p1: " + v + "): Single");
    for (const char* len : {"Length", "Norm"}) routine(std::string(len) + "(p0: " + v + "): Single");
    routine("Normalize(p0: " + v + "): " + v);
    routine("Equals(p0: " + v + "; p1: " + v + "): Boolean");
    routine("IsNull(p0: " + v + "): Boolean");
    // Rotation about an axis exists for three and four components, not for two.
    if (*n != '2')
      for (const char* axis : {"X", "Y", "Z"})
        routine(std::string("RotateAround") + axis + "(p0: " + v + "; p1: Single): " + v);
  }
  // Guards the generator itself: 3 records, 3 creators, and 62 routines, which are 2 conversions,
  // 18 for each of the 3 sizes and 3 rotations for each of 2 sizes.
  EXPECT_EQ(want.size(), 3u + 3u + 62u);
  EXPECT_EQ(bt::RegistrationsDiffer("MathForVectors_imp", want), "");
}

TEST_F(VectorImportsTest, RoutinesGiveTheDoublePrecisionResultsRoundedToSingle) {
  ASSERT_EQ(RunScenario("a := V3Make(1.5, -2, 3.25); b := V3Make(0.5, 4, -1);\r\n"
                        "r := V3Add(a, b); Keep(r.X); Keep(r.Y); Keep(r.Z);\r\n"
                        "r := V3CrossProduct(a, b); Keep(r.X); Keep(r.Y); Keep(r.Z);\r\n"
                        "Keep(V3DotProduct(a, b)); Keep(V3Length(a)); Keep(V3Distance(a, b));\r\n"
                        "Keep(V3AngleCosine(a, b));\r\n"
                        "r := V3RotateAroundZ(a, 0.5); Keep(r.X); Keep(r.Y);\r\n"
                        "n := V2Normalize(V2Make(3, 4)); Keep(n.X); Keep(n.Y);\r\n"
                        "w := V3ToV4(a); Keep(w.W); w := V4RotateAroundX(V4Make(1, 2, 3, 9), 1); Keep(w.W);\r\n"
                        "Keep(V4Divf(V4Make(1, 2, 3, 4), 0).X);\r\n"
                        "Keep(V2Equals(V2Make(1, 2), V2Make(1, 2)));",
                        "a, b, r, n, w"),
            "");
  const double ax = 1.5, ay = -2, az = 3.25, bx = 0.5, by = 4, bz = -1;
  const double dot = ax * bx + ay * by + az * bz, la = std::sqrt(ax * ax + ay * ay + az * az),
               lb = std::sqrt(bx * bx + by * by + bz * bz);
  // The values stand in the order of the Keep calls. The three zeros near the end are the W that
  // V3ToV4 gives, the W after V4RotateAroundX, which does not carry over the 9, and the X of a
  // division by zero. The closing 1 stands for the Boolean of V2Equals.
  const double want[] = {
      ax + bx, ay + by, az + bz, ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, dot, la,
      std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz)), dot / (la * lb),
      // clockwise seen from the positive end of the axis
      ax * std::cos(0.5) + ay * std::sin(0.5), -ax * std::sin(0.5) + ay * std::cos(0.5), 0.6, 0.8, 0, 0, 0, 1};
  ASSERT_EQ(gKept.size(), std::size(want));
  EXPECT_EQ(gKept.back(), Variant(true));
  // The loop stops before the last entry, which is a Boolean and was compared above. The tolerance
  // grows with values beyond 1, so the cross product's -11 may be off by 2.2e-6, which leaves room
  // for rounding to Single.
  for (size_t i = 0; i + 1 < std::size(want); ++i)
    EXPECT_NEAR(gKept[i].AsDouble(), want[i], 2e-7 * std::max(1.0, std::fabs(want[i]))) << i;
}

TEST_F(VectorImportsTest, NilVectorsGiveEmptyResultsAndResultsAreCopies) {
  // The variable none is never assigned, so it stands for a vector that is not there. Setting n.X
  // to 9 must leave a.X at 3, and setting z.W must leave y.W at 0, which shows that results and
  // new records share no storage.
  ASSERT_EQ(RunScenario("r := V3Add(none, V3Make(1, 2, 3)); Keep(r);\r\n"
                        "Keep(V2Equals(none, V2Make(0, 0))); Keep(V3Length(none));\r\n"
                        "a := V2Make(3, 4); n := V2Normalize(a); n.X := 9; Keep(a.X); Keep(n.X);\r\n"
                        "z := TV4f; y := TV4f; z.W := 2; Keep(y.W); Keep(V4IsNull(y));",
                        "r, a, n, z, y, none"),
            "");
  ASSERT_EQ(gKept.size(), 7u);
  EXPECT_TRUE(VarIsEmpty(gKept[0]) || VarIsNull(gKept[0]));
  // Both sides go through AsDouble, so a Boolean, an Integer and a Single compare by value and not
  // by variant type.
  const std::vector<Variant> want = {Variant(false), Variant(0), Variant(3), Variant(9), Variant(0), Variant(true)};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(gKept[i + 1].AsDouble(), want[i].AsDouble()) << i;
}

TEST_F(VectorImportsTest, BadArgumentsAreScriptErrorsNamingTheMember) {
  // The rows cover a vector of another size, an object that is no vector, text in place of a
  // number, and a point in place of a scalar.
  ExpectErrorsNamingTheMember({
      {"Keep(V3Add(V2Make(1, 1), V3Make(1, 1, 1)));", "V3Add"},
      {"Keep(V2Length(GISEngine));", "V2Length"},
      {"Keep(V4Make('a', 1, 1, 1));", "V4Make"},
      {"Keep(V3Scalef(V3Make(1, 1, 1), PointLL(1, 1)));", "V3Scalef"},
  });
}

}  // namespace
