/*
 * Checks the integer angle units the kernel computes with, where a degree is 5400000 units, a
 * minute 90000 and a second 1500, and the conversions built on them: decimal degrees, text, named
 * units, bounding boxes and points on the globe. Expected values are literal numbers or, for the
 * decimal conversion and Point3D, also come from a plain formula written out in the test. Further
 * tests cover relative file paths, the message handler, brush style names, turning graphics into
 * bitmaps and float parsing. Point3D and the message handler keep state between calls, so the
 * order of calls matters there.
 */
#include <gtest/gtest.h>
#include "ClassesLists.h"
#include "TypInfo.h"
#include "Pictures.h"
#include "Graphics.h"
#include <cmath>
#include <memory>
#include <vector>

#include "GIS_KernelServices.h"
#include "GIS_SysUtils.h"

namespace {

constexpr Integer DEG = GU_DEGREE;

// A full circle is 1944000000 units, and wrapping starts one unit past 180 degrees: 972000001
// stays, while 972000002 becomes 972000002 - 1944000000 = -971999998. The negative side mirrors
// this.
TEST(EarthUnits, Mod180AndLongDiff) {
  struct {
    Integer in, out;
  } mod[] = {{972000001, 972000001}, {972000002, -971999998}, {-972000001, -972000001},
             {-972000002, 971999998}, {0, 0}, {972000000, 972000000}};
  for (auto& c : mod) EXPECT_EQ(Mod180(c.in), c.out) << c.in;

  // LongDiff takes the shorter way round: -971000000 and 971000000 are 1942000000 apart directly
  // but 2000000 across the dateline. Equal longitudes give 1, not 0.
  struct {
    Integer a, b, d;
  } diff[] = {{5, 5, 1}, {-971000000, 971000000, 2000000}, {0, 10, 10}, {10, 0, 10}, {0, 971999999, 971999999}};
  for (auto& c : diff) EXPECT_EQ(LongDiff(c.a, c.b), c.d) << c.a << " " << c.b;
  EXPECT_DOUBLE_EQ(double(Mod180Float(190)), -170);
  EXPECT_DOUBLE_EQ(double(Mod180Float(-190)), 170);
}

TEST(EarthUnits, DecimalConversions) {
  // Whole turns drop out, so 360.25 degrees keeps only the quarter: 0.25 * 5400000 = 1350000. Half
  // a second of arc is 750 units.
  struct {
    long double in;
    Integer out;
  } cases[] = {{-1.5L, -8100000}, {360.25L, 1350000}, {30.0L, 30 * DEG}, {0.5L / 3600, 750}, {-0.25L, -1350000}};
  for (auto& c : cases) EXPECT_EQ(DecimalToEarthUnits(c.in), c.out) << double(c.in);
  // The longitude is wrapped on the way in, so 190 degrees is held as -170.
  TPointLL p = DecimalToPointLL(190, 10);
  EXPECT_EQ(p.iLongX, Mod180(190 * DEG));
  EXPECT_DOUBLE_EQ(double(EarthUnitsToDecimal(-8100000)), -1.5);
}

// The conversion as a split into degrees, minutes, seconds and the seconds'
// rest, each step in extended precision.
Integer DegreeSplit(Extended x) {
  // Trunc and % keep the sign, so each part of a negative x is negative and the sum needs no
  // separate sign: -1.5 gives -1 degree and -30 minutes, which is -8100000 units.
  Int64 d = Trunc(x) % 360;
  Extended f = x - truncl(x);
  Extended f60 = f * 60;
  Int64 m = Trunc(f60);
  Extended f2 = f60 - truncl(f60);
  Extended s60 = f2 * 60;
  Int64 s = Trunc(s60);
  // Only this last step rounds. A rest that rounds up to 1500, a whole second, simply adds into
  // the sum, so no carry between the fields is needed.
  Int64 rest = Round((s60 - truncl(s60)) * GU_SECOND);
  return Integer(uint32_t(UInt64(d * GU_DEGREE + m * GU_MINUTE + s * GU_SECOND + rest)));
}

// Every value, its neighbours a few ulps either side, and their negatives give
// the units of the split.
TEST(EarthUnits, DecimalToEarthUnitsGivesTheDegreeSplitsUnits) {
  std::vector<double> values = {0,   1e-300,    0x1p-24,   0x1p-7,      1.0 / 128,    0.5,
                                1,   89.999999, 90,        179.9999999, 180,          359.99999999,
                                360, 720.5,     12345.678, 1e6,         2147483647.0, 2147483648.0};
  // Whole seconds and minutes, and every half unit from the origin and from 180 and 359 degrees.
  for (int k = 0; k < 4000; ++k) {
    values.push_back(k / 3600.0);
    values.push_back(k / 60.0);
    values.push_back(173 + k / 3600.0);
    // Half units are where rounding has to choose between two neighbours, so a small difference in
    // precision shows here first.
    values.push_back((k + 0.5) / GU_DEGREE);
    values.push_back(180 + (k + 0.5) / GU_DEGREE);
    // k ends at 3999, and 3999 * 1347 = 5386653 units is still less than a degree, so these values
    // stay within degree 359.
    values.push_back(359 + (k * 1347 + 0.5) / GU_DEGREE);
    values.push_back((k * 98765.0 + 0.5) / GU_DEGREE);
  }
  // Shape-file coordinates: decimal degrees of up to 9 places.
  uint64_t seed = 12345;
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  auto next = [&seed] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
  for (int k = 0; k < 20000; ++k) {
    values.push_back(double(next() % 360000000000ULL) / 1e9);
    values.push_back(double(next() % 1000000) / 1e4);
    // The shift leaves 53 bits, the full precision of a double, and the exponent of -53 to -92
    // spreads the values from just under 360 degrees down to tiny fractions.
    values.push_back(std::ldexp(double(next() >> 11), -53 - int(next() % 40)) * 360);
  }
  size_t checked = 0;
  for (double v : values)
    for (double w : {v, -v})
      for (int step = -3; step <= 3; ++step) {
        double x = w;
        for (int i = 0; i < std::abs(step); ++i) x = std::nextafter(x, step < 0 ? -INFINITY : INFINITY);
        // ASSERT ends the test at the first mismatch instead of printing up to a million of them;
        // hexfloat shows the exact double that failed.
        ASSERT_EQ(DecimalToEarthUnits(x), DegreeSplit(x)) << std::hexfloat << x;
        ++checked;
      }
  // 18 fixed values plus 7 * 4000 and 3 * 20000 generated ones, each with two signs and seven
  // steps, make 1232252 checks. The bound catches a loop that ran short.
  EXPECT_GT(checked, 500000u);
  // Extended values that are not doubles take the split itself.
  for (long double x : {0.1L, -123.456789012345678L, 1.0L / 3, 359.9999999999999999L})
    EXPECT_EQ(DecimalToEarthUnits(x), DegreeSplit(x)) << double(x);
}

TEST(EarthUnits, UnitsByNameAndFactor) {
  EXPECT_EQ(StrToUnits("t"), euThird);
  EXPECT_EQ(StrToUnits("pi"), euPixel);
  EXPECT_EQ(StrToUnits("km"), euKilometer);
  EXPECT_EQ(StrToHUnits("ft"), huFoot);
  EXPECT_EQ(UnitsToStr(euNauticalMile), "NM");
  EXPECT_EQ(HUnitsToStr(huEarthUnit), "GU");
  EXPECT_DOUBLE_EQ(double(EarthUnitsTo(12345, euPixel)), 12345);
  EXPECT_DOUBLE_EQ(double(EarthUnitsTo(90000, euMinute)), 1);
  EXPECT_EQ(EarthUnitsFrom(2, euDegree), 2 * DEG);
  // About 48.6 units to the metre, with the result a whole number.
  EXPECT_EQ(HeightUnitsFrom(1000, huMeter), 48596);
  try {
    StrToUnits("xx");
    // FAIL records the failure and returns from the test; it does not throw, so the catch below
    // never sees it.
    FAIL();
  } catch (const EEarthException& e) {
    EXPECT_STREQ(e.what(), "StrToUnits: Unknown Unit xx");
  }
}

TEST(EarthUnits, MERs) {
  TMER m = MER(3, 4, 5, 6);
  // An all-zero box counts as empty, so the union is the other box unchanged, whichever side it
  // stands on.
  EXPECT_TRUE(UnionMER(MER(0, 0, 0, 0), m) == m);
  EXPECT_TRUE(UnionMER(m, MER(0, 0, 0, 0)) == m);
  // Boxes on both sides of the dateline join across it.
  TMER u = UnionMER(MER(170 * DEG, 0, 5 * DEG, DEG), MER(-175 * DEG, 2 * DEG, 5 * DEG, DEG));
  EXPECT_EQ(u.iLongX, 170 * DEG);
  EXPECT_EQ(u.iWidthX, 20 * DEG);
  EXPECT_EQ(u.iLatY, 0);
  EXPECT_EQ(u.iHeightY, 3 * DEG);
  // Ordinary boxes.
  u = UnionMER(MER(10, 10, 10, 10), MER(-30, 0, 5, 5));
  EXPECT_TRUE(u == MER(-30, 0, 50, 20));

  // Runs from 170 to 190 degrees, so its east edge is -170. The point at -175 is inside although
  // its number is below the west edge, and -165 is outside.
  TMER wide = MER(170 * DEG, 0, 20 * DEG, 10 * DEG);
  EXPECT_TRUE(PointLLinMER(PointLL(-175 * DEG, 5 * DEG), wide));
  EXPECT_TRUE(PointLLinMER(PointLL(175 * DEG, 5 * DEG), wide));
  EXPECT_FALSE(PointLLinMER(PointLL(-165 * DEG, 5 * DEG), wide));
  EXPECT_FALSE(PointLLinMER(PointLL(175 * DEG, 10 * DEG), wide));  // edges are outside
  EXPECT_TRUE(MERinMER(MER(172 * DEG, DEG, DEG, DEG), wide));

  // Width and height come from the extremes: 7 - (-3) = 10 and 9 - 1 = 8. An empty list has no
  // extremes and raises an assertion.
  EXPECT_TRUE(PointsToMER({{5, 5, 0}, {-3, 9, 0}, {7, 1, 0}}) == MER(-3, 1, 10, 8));
  EXPECT_THROW(PointsToMER({}), EAssertionFailed);
  TRect r = PointsToRect({{5, 5}, {-3, 9}, {7, 1}});
  EXPECT_EQ(r.Left, -3);
  // Bottom takes the largest Y, as in screen coordinates.
  EXPECT_EQ(r.Bottom, 9);
}

TEST(EarthUnits, PointOnLine) {
  // The last argument is the allowed distance from the segment: 1 is within 2, while 3 is not.
  EXPECT_TRUE(PointOnLine(5, 1, 0, 0, 10, 0, 2));
  EXPECT_FALSE(PointOnLine(5, 3, 0, 0, 10, 0, 2));
  EXPECT_FALSE(PointOnLine(11, 0, 0, 0, 10, 0, 2));  // beyond the end
  EXPECT_FALSE(PointOnLine(0, 0, 3, 3, 3, 3, 5));    // a segment of no length
}

// %d, %m and %s stand for degrees, minutes and seconds, and %x for the fraction of the field
// before it. \xB0 is the degree sign and \x92 the apostrophe in code page 1252.
const AnsiString kDMS = "%d\xB0%m\x92%s\x92\x92,%x";

TEST(EarthUnits, TextFormats) {
  // 163380750 is 30 degrees (162000000), 15 minutes (1350000), 20 seconds (30000) and 750 left
  // over, or 0.500 of a second. %E writes the hemisphere letter and replaces the minus sign;
  // without it the sign stays in front. The texts are cut into several literals so that a \x
  // escape does not swallow the digits after it.
  struct {
    Integer v;
    AnsiString pattern, text;
  } cases[] = {
      {163380750, kDMS + " %E", "30\xB0" "15\x92" "20\x92\x92,500 E"},
      {-163380750, kDMS + " %E", "30\xB0" "15\x92" "20\x92\x92,500 W"},
      {-163380750, kDMS, "-30\xB0" "15\x92" "20\x92\x92,500"},
      {-8100000, GetUnitsformatForLat(UF_DD), "1\xB0,5000000 S"},
      {90000 * 61 + 45000, GetUnitsformatForLong(UF_DDMM), "1\xB0" "01\x92,500 E"},
      {1500 * 7 + 250 * 3 + 10, GetUnitsformatForLong(UF_DDMMSSTT),
       "0\xB0" "00\x92" "07\x92\x92 3\x92\x92\x92,040 E"},
      // The fraction is rounded to its digits (7 for UF_DD, else 3); one that
      // rounds up to 1 shows zeros and never carries into the field before it.
      {1499, "%d.%x", "0.0002776"},
      {1500 * 20 + 1499, kDMS, "0\xB0" "00\x92" "20\x92\x92,999"},
      {1500 * 20 + 1250, kDMS, "0\xB0" "00\x92" "20\x92\x92,833"},
      {90000 + 30750, GetUnitsformatForLong(UF_DDMM), "0\xB0" "01\x92,342 E"},
      {971999999, GetUnitsformatForLong(UF_DDMM), "179\xB0" "59\x92,000 E"},
      {5399999, "%d,%x", "0,9999998"},
  };
  for (auto& c : cases) EXPECT_EQ(EarthUnitsToStr(c.v, c.pattern), c.text) << c.v;
  // The finest field in the pattern decides the format; the separators do not matter.
  EXPECT_EQ(GetUnitsformatFromStr("%d:%m:%s,%t"), UF_DDMMSSTT);
  EXPECT_EQ(GetUnitsformatFromStr(kDMS), UF_DDMMSS);
  EXPECT_EQ(GetUnitsformatFromStr("%d %m"), UF_DDMM);
  EXPECT_EQ(GetUnitsformatFromStr("%d"), UF_DD);
  // Longitudes have room for three digits of degrees, latitudes for two.
  EXPECT_EQ(GetUnitsformatMaskForLong(UF_DD), "!990\\\xB0\\,0000000\\ >C");
  EXPECT_EQ(GetUnitsformatMaskForLat(UF_DDMM), "!90\\\xB0" "00\\\x92\\,000\\ >C");
  // The last field counts steps of 250 units, so the 750 left over after 20 seconds shows as 3,
  // padded with a blank.
  EXPECT_EQ(LLAsString(163380750, -8100000), "30.15.20. 3E 1.30.00. 0S");
}

TEST(EarthUnits, TextRoundTrips) {
  const Integer values[] = {163380750, -163380750, 0, 1, -1, 971999999, -485999999, 123456789};
  for (TUnitsformat f : {UF_DDMMSS, UF_DDMM, UF_DD, UF_DDMMSSTT}) {
    // Units in the last whole field of each format, whose fraction limits how exactly a value can
    // come back.
    Integer unit = f == UF_DDMMSS ? 1500 : f == UF_DDMM ? 90000 : f == UF_DD ? 5400000 : 250;
    for (AnsiString pattern : {GetUnitsformatForLong(f), GetUnitsformatForLat(f), GetUnitsformatText(f)}) {
      for (Integer v : values) {
        Integer back = StrToEarthUnits(EarthUnitsToStr(v, pattern), pattern);
        // The fraction keeps 3 (or 7) digits of the last field; one that rounds
        // up to 1 shows zeros, and the text then stands for the whole field's start.
        Int64 scale = f == UF_DD ? 10000000 : 1000, rem = std::abs(Int64(v)) % unit;
        // True when the fraction rounds up to 1. For minutes the limit is a rest of 89955 out of
        // 90000: 971999999 leaves 89999, shows as 59,000 and comes back almost a whole minute low,
        // so a full unit of error is allowed.
        bool showsZeros = 2 * rem * scale >= Int64(unit) * (2 * scale - 1);
        EXPECT_LE(std::abs(Int64(back) - v), showsZeros ? unit : unit / (f == UF_DD ? 1000000 : 100) + 1)
            << pattern << " " << v << " -> " << back;
      }
    }
  }
  // The 3 after the comma is read by %t as 3 * 250 = 750 units, and W makes the whole value
  // negative.
  EXPECT_EQ(StrToEarthUnits("30:15:20,3 W", "%d:%m:%s,%t %E"), -(30 * DEG + 15 * 90000 + 20 * 1500 + 750));
  EXPECT_EQ(StrToEarthUnits("-1\xB0" "30\x92,000", GetUnitsformatText(UF_DDMM)), -8100000);
  EXPECT_THROW(StrToEarthUnits("1", "%q"), EConvertError);
  EXPECT_DOUBLE_EQ(double(StrToExtended(" 2.5 ")), 2.5);
  EXPECT_THROW(StrToExtended("2,5"), EEarthException);
  EXPECT_DOUBLE_EQ(double(StrToExtendedDef("x", 7)), 7);
}

TEST(EarthUnits, NumbersAndVectors) {
  // Zero counts as positive, so the result is never 0 here.
  EXPECT_EQ(Sign(0), 1);
  EXPECT_EQ(Sign(-0.5), -1);
  EXPECT_DOUBLE_EQ(double(Hypot(3, 4)), 5);
  EXPECT_DOUBLE_EQ(double(IntPower(2, -2)), 0.25);
  EXPECT_DOUBLE_EQ(double(Power(2, 0.5)), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(double(Power(0, 0.5)), 0);
  // 2 is outside the domain of the arcsine and gives the value at 1, not NaN.
  EXPECT_DOUBLE_EQ(double(ArcSin(2)), double(HalfPI));
  EXPECT_DOUBLE_EQ(double(ArcCos(-1)), double(LocalPI));

  TQuaternion q = Quat(0.1, 0.2, 0.3, 0.9);
  // Both ends are the same quaternion, so the point halfway has to be that quaternion too.
  TQuaternion s = QuatSlerp(q, q, 0.5);
  EXPECT_NEAR(double(s.X), double(q.X), 1e-12);
  EXPECT_NEAR(double(s.W), double(q.W), 1e-12);
  EXPECT_FALSE(std::isnan(double(s.Y)));

  // A point survives the trip to a unit vector and back (within truncation).
  TPointLL p = PointLL(45 * DEG, 30 * DEG);
  TPointLL b = V3DtoPointLL(PointLLToV3D(p));
  // 200 units are about 0.13 seconds of arc.
  EXPECT_NEAR(b.iLongX, p.iLongX, 200);
  EXPECT_NEAR(b.iLatY, p.iLatY, 200);
  // On the plane Z = 0 the longitude is still computed.
  TPointLL e = V3DtoPointLL(V3D(1, 0, 0));
  // Longitude is counted from the Z axis towards X, so the X axis lies a quarter turn away.
  EXPECT_EQ(e.iLongX, Integer(Trunc(HalfPI * GU_FROMRADIANS)));

  TGMatrix m;
  QuatToMatrix(Quat(0, 0, 0, 1), m);
  EXPECT_DOUBLE_EQ(double(m.M[0][0]), 1);
  EXPECT_DOUBLE_EQ(double(m.M[0][1]), 0);
  TPoint3D p3 = Point3D(0, 0, 0);
  EXPECT_EQ(p3.iWorldZ, Integer(EARTHRADIUS));
}

// Point3D keeps the sines of the angles it saw last: whatever the order of the
// angles, every point is the one the formula gives.
TEST(EarthUnits, Point3DIsTheSameInAnyOrderOfAngles) {
  // Works out both sines and cosines afresh on each call, so no earlier angle can affect the
  // expected point.
  auto expected = [](double lon, double lat, double h) {
    double r = EARTHRADIUS + h;
    double sp = std::sin(lat * GU_TORADIANS), cp = std::cos(lat * GU_TORADIANS);
    double sl = std::sin(lon * GU_TORADIANS), cl = std::cos(lon * GU_TORADIANS);
    Integer x = 0, y = 0, z = 0;
    terrova::RoundToInteger(r * cp * sl, x);
    terrova::RoundToInteger(r * sp, y);
    terrova::RoundToInteger(r * cp * cl, z);
    return TPoint3D{x, y, z};
  };
  const double a = 10 * DEG, b = -35.5 * DEG, c = 89 * DEG + 17, d = -0.0, e = 179.99 * DEG;
  // The order of the rows is the test. They repeat an angle, change only one, swap longitude with
  // latitude, use one value for both, and mix 0 with -0.0, which compare equal, so a remembered
  // sine used for the wrong angle gives a wrong point.
  const double series[][3] = {{0, 0, 0}, {0, 0, 0},   {a, 0, 0},  {a, b, 5}, {b, a, 0}, {a, b, 0}, {c, a, 0},
                              {b, c, 0}, {a, b, 0},   {c, c, 0},  {d, d, 0}, {0, d, 0}, {d, 0, 0}, {e, a, 7},
                              {a, e, 0}, {e, e, -9}, {b, b, 0},  {a, c, 0}, {b, a, 0}, {c, b, 0}, {0, 0, 0}};
  for (const auto& s : series) {
    TPoint3D got = Point3D(s[0], s[1], s[2]), want = expected(s[0], s[1], s[2]);
    EXPECT_TRUE(got == want) << s[0] << " " << s[1] << " " << s[2] << ": " << got.iWorldX << " " << got.iWorldY << " "
                             << got.iWorldZ;
  }
}

TEST(KernelServices, FilePaths) {
  const AnsiString base = "C:\\a\\b\\";
  struct {
    AnsiString file, rel;
  } cases[] = {{"C:\\a\\b\\f.bmp", "f.bmp"},
               {"C:\\a\\b\\t\\f.bmp", "t\\f.bmp"},
               {"C:\\a\\c\\f.bmp", "..\\..\\c\\f.bmp"},
               {"c:\\A\\C\\f.bmp", "..\\..\\C\\f.bmp"},
               {"D:\\a\\f.bmp", "D:\\a\\f.bmp"}};
  // Folders match regardless of case, and a file on another drive keeps its full path. The way
  // back takes the shared folders from the base, so c:\A may return as C:\a; hence the comparison
  // without case.
  for (auto& c : cases) {
    EXPECT_EQ(FixFilePath(c.file, base), c.rel) << c.file;
    AnsiString back = UnFixFilePath(c.rel, base);
    EXPECT_TRUE(terrova::SameTextAscii(back, c.file)) << c.rel << " -> " << back;
  }
  EXPECT_EQ(FixFilePath("", base), "");
  EXPECT_EQ(FixFilePath("C:\\x.bmp", ""), "C:\\x.bmp");
  EXPECT_EQ(UnFixFilePath("f.bmp", base), "C:\\a\\b\\f.bmp");
  // A path that starts with a backslash is already rooted and is not joined to the base.
  EXPECT_EQ(UnFixFilePath("\\root\\f.bmp", base), "\\root\\f.bmp");
}

struct MsgSink {
  AnsiString text;
  // -1 is neither of the kinds sent below, so a handler that was not called can be told apart.
  Integer kind = -1;
  void Msg(TObject*, const AnsiString& t, Integer k) {
    text = t;
    kind = k;
  }
};

TEST(KernelServices, MessageHook) {
  MsgToIDE(nullptr, "nobody listens", 0);  // no handler: nothing happens
  MsgSink sink, inner;
  {
    // The handler holds a pointer to the sink, so the sinks are declared outside the scopes and
    // outlive them.
    TMsgToIDEHandlerScope outer(MakeMethod<&MsgSink::Msg>(&sink));
    {
      TMsgToIDEHandlerScope nested(MakeMethod<&MsgSink::Msg>(&inner));
      MsgToIDE(nullptr, "inside", MSG_KIND_INFORMATION);
    }
    // The nested scope puts back the handler it found, not an empty one.
    EXPECT_EQ(MsgToIDEHandler(), MakeMethod<&MsgSink::Msg>(&sink));
    MsgToIDE(nullptr, "hello", MSG_KIND_ERROR);
  }
  // Leaving the outer scope restores the empty handler found at the start.
  EXPECT_FALSE(MsgToIDEHandler());
  EXPECT_EQ(inner.text, "inside");
  EXPECT_EQ(sink.text, "hello");
  EXPECT_EQ(sink.kind, 1);
}

}  // namespace

namespace {
TEST(EarthUnits, BrushStylesHaveTheirNames) {
  PTypeInfo ti = terrova::TypeInfoTrait<TEarthBrushStyle>::Get();
  EXPECT_EQ(GetEnumName(ti, gbsSolid), "gbsSolid");
  EXPECT_EQ(GetEnumName(ti, gbsDiagCross), "gbsDiagCross");
  EXPECT_EQ(GetEnumName(ti, gbsPattern1), "gbsPattern1");
  EXPECT_EQ(GetEnumName(ti, gbsPattern27), "gbsPattern27");
  EXPECT_EQ(GetEnumName(ti, gbsPattern50), "gbsPattern50");
  // Fixes the numbers as well as the names: a style inserted before the patterns would move this
  // one off 57.
  EXPECT_EQ(Integer(gbsPattern50), 57);
  EXPECT_EQ(GetEnumValue(ti, "gbsPattern13"), Integer(gbsPattern1) + 12);
}

TEST(EarthUnits, BitmapsFromPersistents) {
  TBitmap src;
  src.SetPixelFormat(pf24bit);
  src.SetSize(4, 3);
  src.Canvas()->Brush()->SetColor(clRed);
  src.Canvas()->FillRect(TRect{0, 0, 4, 3});
  // The caller owns the returned bitmap, hence the unique_ptr.
  std::unique_ptr<TBitmap> copy(Bmp_CreateFromPersistent(&src));
  EXPECT_EQ(copy->Width(), 4);
  EXPECT_EQ(copy->PixelFormat(), pf24bit);  // a bitmap is assigned as it is
  TPngImage png;
  png.Assign(&src);
  TPicture pic;
  pic.SetGraphic(&png);
  std::unique_ptr<TBitmap> drawn(Bmp_CreateFromPersistent(&pic));
  EXPECT_EQ(drawn->Width(), 4);
  EXPECT_EQ(drawn->Height(), 3);
  EXPECT_EQ(drawn->PixelFormat(), pf16bit);  // drawn at 32 bits, then made 16 bits deep
  // A 16-bit pixel keeps as few as five bits a channel, so the low three bits of each are masked
  // off before comparing.
  EXPECT_EQ(drawn->Canvas()->Pixel(1, 1) & 0xF8F8F8, TColor(clRed) & 0xF8F8F8);
  TBitmap untouched;
  untouched.SetSize(2, 2);
  TStringList notAGraphic;
  // Neither a string list nor nil can supply an image, and the target keeps its size.
  Bmp_AssignFromPersistent(&notAGraphic, &untouched);
  Bmp_AssignFromPersistent(nullptr, &untouched);
  EXPECT_EQ(untouched.Width(), 2);
}
}  // namespace

namespace {
// The kernel's float parser follows the platform's: digits with "." only.
TEST(EarthUnits, FloatTextIsDigitsOnly) {
  EXPECT_EQ(StrToExtended("2.5"), 2.5L);
  EXPECT_EQ(StrToExtended(" -1e3 "), -1000.0L);
  // C's strtold would accept inf, nan and 0x10, so a parser resting on it alone would fail here.
  // The Def form returns its default for the same texts instead of raising.
  for (const char* bad : {"inf", "nan", "-INF", "infinity", "NaN", "", "1,5", "0x10"}) {
    EXPECT_THROW(StrToExtended(bad), EEarthException) << bad;
    EXPECT_EQ(StrToExtendedDef(bad, 7), 7) << bad;
  }
}
}  // namespace
