/*
 * Converts positions between whole earth units (5,400,000 to a degree), decimal degrees, other
 * length units, text and 3-D directions, and does the rectangle, vector and quaternion arithmetic
 * on them. PointLL and PointLLH bring longitudes into range through Mod180, while rectangles hold
 * a west edge and a width so that they can run past the dateline. EarthUnitsToStr writes text and
 * StrToEarthUnits reads it back, both driven by the same % patterns. A rotation takes a point to a
 * vector, through a matrix and back. Nothing is remembered between calls but per-thread sine and
 * cosine memos and number settings made on first use.
 */
#include "GIS_SysUtils.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "Graphics.h"
#include "TypInfo.h"

TR_CLASS_IMPL(EEarthException) {}

namespace terrova {
bool RoundToInteger(Extended v, Integer& out) {
  // 2147483647.5 is itself refused: halves go to even, which would give 2147483648, one more than
  // an Integer holds.
  if (!std::isfinite(v) || v >= 2147483647.5L || v <= -2147483648.5L) {
    out = 0;
    return false;
  }
  out = Integer(Round(v));
  return true;
}

bool OffsetPixel(Integer origin, Extended v, Integer& out) {
  Integer r;
  if (!RoundToInteger(v, r)) {
    out = origin;
    return false;
  }
  // The sum is made in 64 bits so that overflow can be tested after the addition instead of
  // happening in it.
  Int64 s = Int64(origin) + r;
  if (s > INT32_MAX || s < INT32_MIN) {
    out = origin;
    return false;
  }
  out = Integer(s);
  return true;
}
// Unlike the C assert macro this test stays in every build, so callers can rely on it to stop
// before an index or pointer is used.
void GisAssert(bool cond, const AnsiString& msg) {
  if (!cond) throw EAssertionFailed(msg);
}
}  // namespace terrova

namespace {

// Keeps the low 32 bits, so a sum past the Integer range wraps: 2147483648 becomes -2147483648.
inline Integer W32(Int64 v) { return Integer(uint32_t(UInt64(v))); }

// Changes a to z only and ignores the locale, so the degree and minute bytes of the text formats
// pass through unchanged.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

AnsiString UpperText(const AnsiString& s) {
  AnsiString r = s;
  for (char& c : r) c = UpperAscii(c);
  return r;
}

struct TUnitInfo {
  const char* Abbrev;
  double Factor;
};

// Indexed directly by TEarthUnitTypes, so the rows must stay in the order of that enumeration. The
// factor is the number of earth units in one of the unit; 0 marks a unit with no fixed size.
constexpr TUnitInfo kEarthUnits[] = {
    {"D", GU_DEGREE},         {"MN", GU_MINUTE},       {"NM", GU_MINUTE},       {"KM", GU_KILOMETER},
    {"MI", GU_MILE},        {"S", GU_SECOND},    {"T", GU_THIRD},     {"H", GU_HUNDRETH},
    {"T", GU_THOUSANTH},               {"M", GU_METER},     {"CM", GU_CENTIMETER}, {"F", GU_FATHOM},
    {"YD", GU_YARD},        {"FT", GU_FOOT},     {"IN", GU_INCH},     {"GU", 1},
    {"PI", 0}};

// Indexed by THeightUnitTypes, whose order differs from that of the earth units: here the plain
// earth unit comes first.
constexpr TUnitInfo kHeightUnits[] = {
    {"GU", 1},          {"NM", GU_MINUTE},        {"KM", GU_KILOMETER}, {"MI", GU_MILE},
    {"M", GU_METER},    {"CM", GU_CENTIMETER}, {"F", GU_FATHOM},    {"YD", GU_YARD},
    {"FT", GU_FOOT},    {"IN", GU_INCH}};

// Returns the row number, which the callers cast to their enumeration. The first match wins, so
// "T" gives row 6 of the earth units although row 8 has the same text.
template <size_t N> Integer FindAbbrev(const TUnitInfo (&table)[N], const AnsiString& text) {
  for (size_t i = 0; i < N; ++i)
    if (terrova::SameTextAscii(text, table[i].Abbrev)) return Integer(i);
  throw EEarthException("StrToUnits: Unknown Unit " + text);
}

AnsiString FormatInt(const char* fmt, Int64 v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, fmt, static_cast<long long>(v));
  return buf;
}

}  // namespace

// ---- record makers ------------------------------------------------------------------------
TPointLL PointLL(Integer longX, Integer latY) { return {Mod180(longX), latY, 0}; }
// Only the longitude is wrapped; latitude and height are stored as given.
TPointLL PointLLH(Integer longX, Integer latY, Integer heightZ) { return {Mod180(longX), latY, heightZ}; }
TPointDD PointDD(Extended longX, Extended latY) { return {longX, latY, 0}; }
TPointDD PointDDH(Extended longX, Extended latY, Extended heightZ) { return {longX, latY, heightZ}; }

namespace {
// Round (halves to even) into 32 bits; values beyond wrap as the platform's Round would.
inline Integer RoundWrap(double v) {
  Integer r;
  if (terrova::RoundToInteger(v, r)) return r;
  // Reached only when the value does not fit; the low 32 bits of the rounded value are kept.
  return Integer(uint32_t(UInt64(Round(v))));
}

// The sine and cosine of the last two angles asked for, by their bits: the
// points of a line or of a rectangle's sample ring repeat their latitude or
// their longitude. Both entries start as the angle 0.
struct TSinCosMemo {
  uint64_t key[2] = {0, 0};
  double sin[2] = {0, 0}, cos[2] = {1, 1};
  unsigned next = 0;

  void Get(double a, double& s, double& c) {
    // Comparing bits instead of values keeps -0.0 apart from 0.0, so each gets the sine with its
    // own sign.
    const uint64_t k = std::bit_cast<uint64_t>(a);
    for (unsigned i = 0; i < 2; ++i)
      if (key[i] == k) {
        s = sin[i], c = cos[i];
        return;
      }
    sincos(a, &s, &c);
    key[next] = k, sin[next] = s, cos[next] = c;
    // The slot to overwrite alternates, so the newest computed angle survives the next miss. Two
    // latitudes used in turn therefore both stay in the memo.
    next ^= 1;
  }
};
// Latitudes and longitudes have a memo each so that they don't push each other out, and each
// thread has its own pair, so no lock is needed.
thread_local TSinCosMemo tLatitudes, tLongitudes;
}  // namespace

// Y points to the north pole, Z to longitude 0 on the equator and X to 90 degrees east. Angles and
// height are in earth units; longitude 0, latitude 0, height 0 gives (0, 0, 309397230).
// V3DtoPointLL relies on these axes.
TPoint3D Point3D(Double longX, Double latY, Double heightZ) {
  double r = EARTHRADIUS + heightZ, sp, cp, sl, cl;
  tLatitudes.Get(latY * GU_TORADIANS, sp, cp);
  tLongitudes.Get(longX * GU_TORADIANS, sl, cl);
  return {RoundWrap(r * cp * sl), RoundWrap(r * sp), RoundWrap(r * cp * cl)};
}

TMER MER(Integer left, Integer bottom, Integer width, Integer height) { return {left, bottom, width, height}; }

// ---- unit conversions -------------------------------------------------------------------------
namespace {
// Degrees, minutes, seconds and the seconds' rest, each step in extended precision.
Integer DegreeSplitToEarthUnits(Extended x) {
  // The remainder and the truncations keep the sign of x, so all parts of a negative angle are
  // negative and simply add up: -1.5 gives -1 degree and -30 minutes, -8,100,000 units.
  Int64 d = Trunc(x) % 360;
  Extended f = x - truncl(x);
  Extended f60 = f * 60;
  Int64 m = Trunc(f60);
  Extended f2 = f60 - truncl(f60);
  Extended s60 = f2 * 60;
  Int64 s = Trunc(s60);
  Int64 rest = Round((s60 - truncl(s60)) * GU_SECOND);
  return W32(d * GU_DEGREE + m * GU_MINUTE + s * GU_SECOND + rest);
}
}  // namespace

// For a double the split's steps are exact but its last product (the seconds'
// rest times 1500), so the units are |x| x 5,400,000 rounded, halves to even,
// less whole turns: found here exactly in integers. Within 2^-40 of a half
// (but not on it) the split's own rounding decides.
Integer DecimalToEarthUnits(Extended x) {
  const double xd = double(x);
  const double a = std::fabs(xd);
  // The integer path needs an Extended with a mantissa of at least 64 bits; with a narrower one
  // the stepwise split does all the work.
  if constexpr (std::numeric_limits<Extended>::digits >= 64) {
    // The bit arithmetic works on a double, so a value that loses digits in the conversion, or is
    // too large, goes to the split. A NaN fails the comparison and goes there too.
    if (Extended(xd) == x && a < 2147483648.0) {
      if (a < 0x1p-24) return 0;  // under a third of a unit
      __extension__ typedef unsigned __int128 U128;
      const UInt64 bits = std::bit_cast<UInt64>(a);
      const UInt64 mantissa = (bits & ((UInt64(1) << 52) - 1)) | (UInt64(1) << 52);
      // 5,400,000 = 84,375 x 2^6: |x| x 5,400,000 = q x 2^k.
      const U128 q = U128(mantissa) * 84375;
      // 1075 is the exponent bias 1023 plus the 52 fraction bits, and 6 comes from the factor 2^6.
      // For x = 1, q is 84,375 x 2^52 and k is -46, which leaves 84,375 x 64 = 5,400,000.
      const int k = int(bits >> 52) - 1075 + 6;
      UInt64 units;
      if (k >= 0) {
        units = UInt64(q << k);
      } else {
        const int s = -k;
        // The shift splits q into whole units and the bits below them; comparing those bits with
        // half decides the rounding without any loss.
        const U128 whole = q >> s, rest = q - (whole << s), half = U128(1) << (s - 1);
        if (rest != half && s > 40 && (rest > half ? rest - half : half - rest) < (U128(1) << (s - 40)))
          return DegreeSplitToEarthUnits(x);
        units = UInt64(whole) + (rest > half || (rest == half && (whole & 1)) ? 1 : 0);
      }
      // Whole turns come off after the rounding: 370 degrees is 1,998,000,000 units, less one turn
      // of 1,944,000,000, which leaves 54,000,000. The sign is put back last, so x and -x give
      // mirrored results.
      const Int64 turns = Int64(a) / 360;
      const Int64 r = Int64(units) - turns * GU_360_DEGREE;
      return Integer(xd < 0 ? -r : r);
    }
  }
  return DegreeSplitToEarthUnits(x);
}

TPointLL DecimalToPointLL(Extended longX, Extended latY) {
  // Longitudes over 180 are wrapped by PointLL: 200 degrees becomes -160, or -864,000,000 units.
  return PointLL(DecimalToEarthUnits(longX), DecimalToEarthUnits(latY));
}

Extended EarthUnitsToDecimal(Integer v) { return Extended(v) / GU_DEGREE; }

Extended EarthUnitsTo(Integer v, TEarthUnitTypes unit) {
  double f = kEarthUnits[unit].Factor;
  // A factor of 0 can't be divided by, so the value is returned unconverted.
  return f == 0 ? Extended(v) : Extended(v) / f;
}
// The product must fit an Integer, which holds just under 398 degrees either way.
Integer EarthUnitsFrom(Extended x, TEarthUnitTypes unit) { return Integer(Round(x * kEarthUnits[unit].Factor)); }
Extended HeightUnitsTo(Integer v, THeightUnitTypes unit) {
  double f = kHeightUnits[unit].Factor;
  return f == 0 ? Extended(v) : Extended(v) / f;
}
Integer HeightUnitsFrom(Extended x, THeightUnitTypes unit) { return Integer(Round(x * kHeightUnits[unit].Factor)); }

AnsiString UnitsToStr(TEarthUnitTypes unit) { return kEarthUnits[unit].Abbrev; }
AnsiString HUnitsToStr(THeightUnitTypes unit) { return kHeightUnits[unit].Abbrev; }
TEarthUnitTypes StrToUnits(const AnsiString& text) { return TEarthUnitTypes(FindAbbrev(kEarthUnits, text)); }
THeightUnitTypes StrToHUnits(const AnsiString& text) { return THeightUnitTypes(FindAbbrev(kHeightUnits, text)); }

Extended AngleToRadians(Integer v) { return Extended(v) * GU_TORADIANS; }
Integer RadiansToAngle(Extended x) { return Integer(Round(x * GU_FROMRADIANS)); }

// One turn is enough, as no Integer reaches 398 degrees. A unit of slack is left at each end:
// 972,000,001 stays, while 972,000,002 becomes -971,999,998.
Integer Mod180(Integer v) {
  if (v >= (GU_180_DEGREE + 2)) return v - GU_360_DEGREE;
  if (v < -(GU_180_DEGREE + 1)) return v + GU_360_DEGREE;
  return v;
}

// Takes off or adds a single turn, so the input must lie within 540 degrees of 0. Both 180 and
// -180 stay as they are.
Extended Mod180Float(Extended x) {
  if (x > 180) return x - 360;
  if (x < -180) return x + 360;
  return x;
}

// The shorter way round between two longitudes, without sign: 170 and -170 degrees are 340 apart,
// which becomes 20. The result is at least 1, even for equal longitudes, so it can be used as a
// divisor.
Integer LongDiff(Integer a, Integer b) {
  Integer d = Abs(WrapSub(b, a));
  if (d > (GU_180_DEGREE - 1)) d = WrapSub(GU_360_DEGREE, d);
  return d == 0 ? 1 : d;
}

bool Cross180(Integer) { return false; }

// ---- rectangles ----------------------------------------------------------------------------------
bool IsEmptyMER(const TMER& m) { return m.iWidthX == 0 && m.iHeightY == 0; }

// A point on an edge is outside, as the comparisons are strict. The far edges are summed in 64
// bits so that they can't overflow.
bool PointLLinMER(const TPointLL& p, const TMER& m) {
  if (!(m.iLatY < p.iLatY && Int64(p.iLatY) < Int64(m.iLatY) + m.iHeightY)) return false;
  Int64 east = Int64(m.iLongX) + m.iWidthX;
  if (m.iLongX < p.iLongX && p.iLongX < east) return true;
  if (east > GU_180_DEGREE) {
    // The rectangle runs past the dateline, so the point is tried again one turn further east:
    // with a west edge of 170 and a width of 20 degrees, a point at -175 counts as 185 and lies
    // inside.
    Int64 wrapped = Int64(p.iLongX) + GU_360_DEGREE;
    return m.iLongX < wrapped && wrapped < east;
  }
  return false;
}

// Tests the south-west and north-east corners only. Since edges count as outside, a rectangle is
// not inside itself.
bool MERinMER(const TMER& a, const TMER& b) {
  return PointLLinMER(PointLL(a.iLongX, a.iLatY), b) &&
         PointLLinMER(PointLL(WrapAdd(a.iLongX, a.iWidthX), WrapAdd(a.iLatY, a.iHeightY)), b);
}

TMER UnionMER(const TMER& a, const TMER& b) {
  // Empty means that width and height are both 0; such a rectangle adds nothing, not even its
  // position.
  if (IsEmptyMER(a)) return b;
  if (IsEmptyMER(b)) return a;
  // L is the rectangle with the western edge further west; equal edges make b the L.
  const TMER& L = a.iLongX < b.iLongX ? a : b;
  const TMER& R = a.iLongX < b.iLongX ? b : a;
  Int64 wL = L.iWidthX, wR = R.iWidthX;
  Int64 left, width;
  // With both west edges on the same side of longitude 0 the union runs east from L. The maximum
  // covers an R that lies wholly within L.
  if (L.iLongX >= 0 || R.iLongX <= 0) {
    left = L.iLongX;
    width = std::max(Int64(R.iLongX) - L.iLongX + wR, wL);
  } else if (L.iLongX + wL >= R.iLongX + wR) {
    left = L.iLongX;
    width = wL;
  } else {
    // g is the way east from R's west edge over the dateline to L's west edge. If L also ends
    // before R does, R alone covers both.
    Int64 g = Int64(L.iLongX) + GU_360_DEGREE - R.iLongX;
    if (g <= wR - wL) {
      left = R.iLongX;
      width = wR;
    } else {
      // Two unions are possible: from R over the dateline (w1) or from L eastward (w2), and the
      // narrower is taken. With L at -170, 10 wide, and R at 170, 5 wide, g is 20, w1 is 30 and w2
      // is 345, so the result starts at 170 and is 30 wide.
      Int64 w1 = g + wL;
      Int64 w2 = Int64(R.iLongX) - L.iLongX + wR;
      if (w1 < 0) w1 = 2147483647;
      if (w2 < 0) w2 = 2147483647;
      if (w2 < w1) {
        left = L.iLongX;
        width = w2;
      } else {
        left = R.iLongX;
        width = w1;
      }
      // Two wide rectangles can add up to more than a turn; the width stops at the full circle.
      width = std::min<Int64>(width, GU_360_DEGREE);
    }
  }
  Int64 bottom = std::min(a.iLatY, b.iLatY);
  Int64 top = std::max(Int64(a.iLatY) + a.iHeightY, Int64(b.iLatY) + b.iHeightY);
  return {W32(left), W32(bottom), W32(width), W32(top - bottom)};
}

// Longitudes are compared as plain numbers, with no wrap at the dateline: points at -170 and 170
// degrees give a rectangle 340 wide. UnionMER is the one that looks for the shorter way.
TMER PointsToMER(const std::vector<TPointLL>& points) {
  terrova::GisAssert(!points.empty(), "PointsToMER called with zero points");
  Int64 left = points[0].iLongX, bottom = points[0].iLatY, width = 0, height = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    const TPointLL& p = points[i];
    if (p.iLongX < left) {
      // Moving the west edge must widen the rectangle by the same amount, or the east edge would
      // move too. The south edge below works alike.
      width += left - p.iLongX;
      left = p.iLongX;
    } else if (p.iLongX > left + width) {
      width = p.iLongX - left;
    }
    if (p.iLatY < bottom) {
      height += bottom - p.iLatY;
      bottom = p.iLatY;
    } else if (p.iLatY > bottom + height) {
      height = p.iLatY - bottom;
    }
  }
  return {W32(left), W32(bottom), W32(width), W32(height)};
}

// Right and Bottom are the largest coordinates themselves, with nothing added. No points give a
// default rectangle.
TRect PointsToRect(const std::vector<TPoint>& points) {
  TRect r;
  if (points.empty()) return r;
  r = {points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const TPoint& p : points) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

bool PointOnLine(Integer x, Integer y, Integer x1, Integer y1, Integer x2, Integer y2, Integer tolerance) {
  double dx = double(x2) - x1, dy = double(y2) - y1;
  double l2 = dx * dx + dy * dy;
  // A segment of no length has no direction to project on, and the divisions below need l2 above
  // 0.
  if (l2 == 0) return false;
  // t is where the foot of the perpendicular falls, 0 at the first end and 1 at the second; points
  // beyond either end are refused even when they are near it.
  double t = ((double(x) - x1) * dx + (double(y) - y1) * dy) / l2;
  if (t < 0 || t > 1) return false;
  double dist = std::fabs(dx * (double(y1) - y) - dy * (double(x1) - x)) / std::sqrt(l2);
  // The distance must be less than the tolerance. For (5, 3) and the segment (0, 0) to (10, 0) t
  // is 0.5 and the distance 3, so a tolerance of 4 hits and 3 does not.
  return tolerance > dist;
}

// ---- text formats ------------------------------------------------------------------------------------
#define DEG "\xB0"
// These marks stay separate literals because a hex escape takes in every hex digit after it:
// written in one literal, the zeros of a mask would become part of the character.
#define MIN "\x92"

namespace {
// The base pattern and the longitude edit mask of each format.
struct TUnitsformatText {
  const char* pattern;
  const char* mask;
};
// Indexed by TUnitsformat, so the rows must follow the order of that enumeration.
constexpr TUnitsformatText kUnitsformats[] = {
    {"%d" DEG "%m" MIN "%s" MIN MIN ",%x", "!990\\" DEG "00\\" MIN "00\\" MIN MIN "\\,000\\ >C"},
    {"%d" DEG "%m" MIN ",%x", "!990\\" DEG "00\\" MIN "\\,000\\ >C"},
    {"%d" DEG ",%x", "!990\\" DEG "\\,0000000\\ >C"},
    {"%d" DEG "%m" MIN "%s" MIN MIN "%t" MIN MIN MIN ",%x",
     "!990\\" DEG "00\\" MIN "00\\" MIN MIN "\\0" MIN MIN MIN "\\,000\\ >C"},
};
}  // namespace

AnsiString GetUnitsformatText(TUnitsformat format) { return kUnitsformats[format].pattern; }
AnsiString GetUnitsformatForLong(TUnitsformat format) { return GetUnitsformatText(format) + " %E"; }
AnsiString GetUnitsformatForLat(TUnitsformat format) { return GetUnitsformatText(format) + " %N"; }
AnsiString GetUnitsformatMaskForLong(TUnitsformat format) { return kUnitsformats[format].mask; }

AnsiString GetUnitsformatMaskForLat(TUnitsformat format) {
  AnsiString s = GetUnitsformatMaskForLong(format);
  // Replaces the first four characters, "!990", by "!90": a latitude has two digits of degrees
  // where a longitude has three.
  return "!90" + s.substr(4);
}

#undef DEG
#undef MIN

// The finest field decides, so the tests run from T to M: a pattern with seconds also holds an M.
// Letters count wherever they stand, after a % or not, and in either case.
TUnitsformat GetUnitsformatFromStr(const AnsiString& pattern) {
  AnsiString u = UpperText(pattern);
  if (u.find('T') != AnsiString::npos) return UF_DDMMSSTT;
  if (u.find('S') != AnsiString::npos) return UF_DDMMSS;
  if (u.find('M') != AnsiString::npos) return UF_DDMM;
  return UF_DD;
}

// Splits the magnitude into fields and copies the pattern, replacing each % letter. For 8,235,750
// and "%d %m %s,%x" the fields are 1, 31 and 30, with 750 of 1,500 units left, so the text is "1
// 31 30,500".
AnsiString EarthUnitsToStr(Integer value, const AnsiString& pattern) {
  bool negative = value < 0;
  AnsiString up = UpperText(pattern);
  // The sign is shown once: by the hemisphere letter if the pattern has one, otherwise by a minus
  // before the first field.
  bool minusDue = negative && up.find("%N") == AnsiString::npos && up.find("%E") == AnsiString::npos;
  TUnitsformat fmt = GetUnitsformatFromStr(pattern);
  int digits = fmt == UF_DD ? 7 : 3;

  // Widened before negating, as the lowest Integer has no positive counterpart in 32 bits.
  Int64 a = value < 0 ? -Int64(value) : Int64(value);
  Int64 D = a / GU_DEGREE, M = (a % GU_DEGREE) / GU_MINUTE, r = a % GU_MINUTE;
  Int64 I = r / GU_MINUTE_THOUSANTH, S = r / GU_SECOND, T = (r % GU_SECOND) / GU_THIRD, U = r % GU_THIRD;
  // The fraction of the last field to 3 (7) decimals, rounded; one that rounds
  // up to 1 shows zeros.
  Int64 num = 0, den = 1;
  switch (fmt) {
    case UF_DDMMSS: num = r % GU_SECOND; den = GU_SECOND; break;
    case UF_DDMM: num = r; den = GU_MINUTE; break;
    case UF_DD: num = a % GU_DEGREE; den = GU_DEGREE; break;
    case UF_DDMMSSTT: num = U; den = GU_THIRD; break;
  }
  Int64 scale = digits == 7 ? 10000000 : 1000;
  // Adding den before dividing by 2 x den rounds halves up in whole numbers: 750 of 1,500 gives
  // 1,501,500 / 3,000 = 500.
  Int64 digitsValue = (2 * num * scale + den) / (2 * den);
  if (digitsValue >= scale) digitsValue -= scale;
  char fbuf[32];
  std::snprintf(fbuf, sizeof fbuf, "%0*lld", digits, static_cast<long long>(digitsValue));
  AnsiString fraction = fbuf;

  AnsiString out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // A % that ends the pattern has no letter after it and is copied as text.
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    if (minusDue) {
      out += '-';
      minusDue = false;
    }
    char k = UpperAscii(pattern[++i]);
    switch (k) {
      case 'D': out += FormatInt("%lld", D); break;
      case 'M': out += FormatInt("%2.2lld", M); break;
      case 'S': out += FormatInt("%2.2lld", S); break;
      case 'I': out += FormatInt("%3.3lld", I); break;
      // Padded with a blank, not a zero; ReadLeadingInt skips blanks, so the text can be read
      // back.
      case 'T': out += FormatInt("%2.1lld", T); break;
      case 'U': out += FormatInt("%2.2lld", U); break;
      case 'X': out += fraction; break;
      case 'E': out += negative ? 'W' : 'E'; break;
      case 'N': out += negative ? 'S' : 'N'; break;
      // Any other letter stands for itself, so "%%" writes one percent sign.
      default: out += pattern[i]; break;
    }
  }
  return out;
}

namespace {
// A decimal integer at the start of text: blanks, an optional sign, digits;
// stops at the first other character.
Int64 ReadLeadingInt(const AnsiString& text, size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool neg = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) neg = text[pos++] == '-';
  Int64 v = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // Further digits are passed over but no longer counted. This keeps v below 10^12, so that even
    // v times GU_DEGREE, about 5.4 x 10^18, fits 64 bits.
    if (v < 100000000000LL) v = v * 10 + (text[pos] - '0');
    ++pos;
  }
  return neg ? -v : v;
}
}  // namespace

// Reads the fraction first, by its comma, then walks text and pattern side by side for the other
// fields. The walk ends when either runs out, and fields not reached stay 0.
Integer StrToEarthUnits(const AnsiString& rawText, const AnsiString& pattern) {
  AnsiString text = terrova::TrimSpaces(rawText);
  // A leading minus applies to the whole magnitude.
  bool minus = !text.empty() && text[0] == '-';
  if (minus) text.erase(0, 1);

  // The fraction: the digits that follow the first comma, only for patterns with %x.
  AnsiString up = UpperText(pattern);
  Int64 scaledFraction = 0;
  if (up.find("%X") != AnsiString::npos) {
    size_t comma = text.find(',');
    AnsiString digits;
    if (comma != AnsiString::npos)
      for (size_t i = comma + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
    if (!digits.empty()) {
      long double frac = StrToExtended("0." + digits);
      // Indexed by TUnitsformat: the fraction belongs to the last field of the format, so ",500"
      // is half a second, 750 units, with seconds but half a minute, 45,000, with minutes.
      static const Int64 kScale[] = {GU_SECOND, GU_MINUTE, GU_DEGREE, GU_THIRD};
      scaledFraction = Int64(truncl(frac * kScale[GetUnitsformatFromStr(pattern)]));
    }
  }

  Int64 D = 0, M = 0, I = 0, S = 0, T = 0, U = 0;
  bool positive = true;
  size_t tp = 0, pp = 0;
  while (tp < text.size() && pp < pattern.size()) {
    char c = pattern[pp];
    if (c == '%' && pp + 1 < pattern.size()) {
      char k = UpperAscii(pattern[pp + 1]);
      pp += 2;
      switch (k) {
        case 'D': D = ReadLeadingInt(text, tp); break;
        case 'M': M = ReadLeadingInt(text, tp); break;
        case 'I': I = ReadLeadingInt(text, tp); break;
        case 'S': S = ReadLeadingInt(text, tp); break;
        case 'T': T = ReadLeadingInt(text, tp); break;
        case 'U': U = ReadLeadingInt(text, tp); break;
        case 'X':
          while (tp < text.size() && text[tp] >= '0' && text[tp] <= '9') ++tp;
          break;
        // Takes one character; anything but E, in either case, means west. N works the same way
        // for south.
        case 'E': positive = UpperAscii(text[tp++]) == 'E'; break;
        case 'N': positive = UpperAscii(text[tp++]) == 'N'; break;
        default: throw EConvertError("StrToLL: format error");
      }
      continue;
    }
    // Text that departs from the pattern ends the reading without an error, and the fields read so
    // far still count.
    if (text[tp] != c) break;
    ++tp;
    ++pp;
  }
  Int64 result = scaledFraction + D * GU_DEGREE + M * GU_MINUTE + I * GU_MINUTE_THOUSANTH + S * GU_SECOND + T * GU_THIRD + U;
  // True when exactly one of the two signs is negative, a leading minus or a W or S. Together they
  // cancel out.
  if (positive == minus) result = -result;
  return W32(result);
}

AnsiString LLAsString(Integer longX, Integer latY) {
  return EarthUnitsToStr(longX, "%d.%m.%s.%t%E ") + EarthUnitsToStr(latY, "%d.%m.%s.%t%N");
}

// ---- numbers ---------------------------------------------------------------------------------------------
namespace {
// The platform's value parser with "." as the decimal point: digits only, so
// "inf" and "nan" are refused.
bool ParseFloat(const AnsiString& text, Extended& out) {
  // Built once, on the first call. The fixed decimal point makes the reading independent of the
  // user's regional settings.
  static const TFormatSettings fs = [] {
    TFormatSettings f = DefaultFormatSettings();
    f.DecimalSeparator = '.';
    return f;
  }();
  return TryStrToFloat(text, out, fs);
}
}  // namespace

Extended StrToExtended(const AnsiString& text) {
  Extended v = 0;
  if (!ParseFloat(text, v)) throw EEarthException("StrToExtended: Conversion failed for " + text);
  return v;
}

Extended StrToExtendedDef(const AnsiString& text, Extended def) {
  Extended v = 0;
  return ParseFloat(text, v) ? v : def;
}

// A NaN fails both comparisons and is returned as it is.
Extended LimitFloat(Extended value, Extended minV, Extended maxV) {
  if (value < minV) return minV;
  if (value > maxV) return maxV;
  return value;
}
Extended MinFloat(Extended a, Extended b) { return a < b ? a : b; }
Extended MaxFloat(Extended a, Extended b) { return a > b ? a : b; }
Integer MinVal(Integer a, Integer b) { return a < b ? a : b; }
Integer MaxVal(Integer a, Integer b) { return a > b ? a : b; }
// Zero counts as positive, so the result is never 0.
Integer Sign(Extended x) { return x >= 0 ? 1 : -1; }

// Corrects by one turn only, so x must be within three times pi of 0.
Extended SphericalMod(Extended x) {
  if (x < -LocalPI) return x + DoublePI;
  if (x > LocalPI) return x - DoublePI;
  return x;
}

Extended Tan(Extended x) { return tanl(x); }
void SinCos(Extended x, Extended& s, Extended& c) {
  s = sinl(x);
  c = cosl(x);
}
Extended ArcTan2(Extended y, Extended x) { return atan2l(y, x); }

// Dividing by the larger side keeps the squares from overflowing: for 3 and 4, q is 0.75 and the
// result 4 x 1.25 = 5. The early return also keeps two zeros from being divided.
Extended Hypot(Extended a, Extended b) {
  Extended l = fabsl(a), s = fabsl(b);
  if (s > l) std::swap(l, s);
  if (s == 0) return l;
  Extended q = s / l;
  return l * sqrtl(1 + q * q);
}

// Squares the base once per bit of the exponent and multiplies in those whose bit is set: 5 is
// binary 101, so b x b^4. An exponent of 0 gives 1 for any base.
Extended IntPower(Extended base, Integer exponent) {
  UInt64 n = exponent < 0 ? UInt64(-Int64(exponent)) : UInt64(exponent);
  Extended result = 1, b = base;
  while (n) {
    if (n & 1) result *= b;
    b *= b;
    n >>= 1;
  }
  return exponent < 0 ? 1 / result : result;
}

Extended Power(Extended base, Extended exponent) {
  // Whole exponents avoid the logarithm, which has no value for a negative base, so -2 to the
  // power 3 works and gives -8.
  if (exponent == truncl(exponent) && fabsl(exponent) <= 2147483647) return IntPower(base, Integer(exponent));
  if (base == 0) return 0;
  return expl(exponent * logl(base));
}

Extended ArcSin(Extended x) {
  // A sine that rounding has pushed just past 1 gives a quarter turn instead of a NaN from the
  // square root.
  if (fabsl(x) >= 1) return Sign(x) * HalfPI;
  return ArcTan2(x, sqrtl(1 - x * x));
}

Extended ArcCos(Extended x) {
  // The product (1 + x)(1 - x) keeps more digits than 1 - x * x when x is near 1 or -1.
  if (1 - x * x > 0) return ArcTan2(sqrtl((1 + x) * (1 - x)), x);
  return x >= 0 ? 0 : LocalPI;
}

AnsiString sIFE(bool condition, const AnsiString& a, const AnsiString& b) { return condition ? a : b; }

void Bmp_AssignFromPersistent(TPersistent* source, TBitmap* bitmap) {
  if (!source || !bitmap) return;
  if (Cast<TBitmap>(source)) return bitmap->Assign(source);
  TGraphic* g = Cast<TGraphic>(source);
  // A picture is a holder, so the graphic inside it is drawn; an empty one leaves g null and the
  // bitmap untouched.
  if (auto* p = Cast<TPicture>(source)) g = p->Graphic();
  if (!g) return;
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(g->Width(), g->Height());
  g->Draw(bitmap->Canvas(), TRect{0, 0, g->Width(), g->Height()});
  bitmap->SetPixelFormat(pf16bit);
}

// The caller owns the result, which is never null: an unsuitable source gives a bitmap with
// nothing assigned. The unique_ptr frees it if the copying throws.
TBitmap* Bmp_CreateFromPersistent(TPersistent* source) {
  auto b = std::make_unique<TBitmap>();
  Bmp_AssignFromPersistent(source, b.get());
  return b.release();
}

// ---- vectors, quaternions, matrices ---------------------------------------------------------------------
TV3D V3D(Extended x, Extended y, Extended z) {
  TV3D v{x, y, z};
  V3DNormalize(v);
  return v;
}

void V3DNormalize(TV3D& v) {
  Extended l2 = v.X * v.X + v.Y * v.Y + v.Z * v.Z;
  // Vectors shorter than 0.00001 stay as they are, so a zero vector remains zero instead of
  // becoming NaN.
  if (l2 < 1e-10) return;
  Extended l = sqrtl(l2);
  v.X /= l;
  v.Y /= l;
  v.Z /= l;
}

// Scaling to length 1 drops the height: only the direction from the Earth's centre is left.
TV3D PointLLToV3D(const TPointLL& p) {
  TPoint3D q = Point3D(p.iLongX, p.iLatY, p.iHeightZ);
  return V3D(q.iWorldX, q.iWorldY, q.iWorldZ);
}

// Undoes Point3D's axes: Y is the sine of the latitude, and X and Z give the longitude. The vector
// must have length 1. Trunc cuts toward 0, so a round trip can come back a unit short, and the
// height is 0.
TPointLL V3DtoPointLL(const TV3D& v) {
  TPointLL p;
  p.iLatY = Integer(Trunc(ArcSin(v.Y) * GU_FROMRADIANS));
  p.iLongX = Integer(Trunc(ArcTan2(v.X, v.Z) * GU_FROMRADIANS));
  return p;
}

// This and the next functions build their results with V3D, so they return directions of length 1,
// not plain sums: (1, 0, 0) added to itself gives (1, 0, 0).
TV3D V3DAdd(const TV3D& a, const TV3D& b) { return V3D(a.X + b.X, a.Y + b.Y, a.Z + b.Z); }
TV3D V3DSub(const TV3D& a, const TV3D& b) { return V3D(a.X - b.X, a.Y - b.Y, a.Z - b.Z); }
TV3D V3DMul(const TV3D& a, const TV3D& b) { return V3D(a.X * b.X, a.Y * b.Y, a.Z * b.Z); }
Extended V3DDot(const TV3D& a, const TV3D& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
TV3D V3DCross(const TV3D& a, const TV3D& b) {
  return V3D(a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X);
}
// Not scaled to length 1, unlike its neighbours: halfway between two unit vectors the result is
// shorter than 1 unless they are equal.
TV3D V3DLerp(const TV3D& a, const TV3D& b, Extended t) {
  return {a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y), a.Z + t * (b.Z - a.Z)};
}

TV3D V3DMatrixMul(const TGMatrix& m, const TV3D& v) {
  // Row times column. The result is scaled to length 1, so a positive factor from ScaleMatrix
  // normally has no effect on it.
  auto row = [&](int r) { return m.M[r][0] * v.X + m.M[r][1] * v.Y + m.M[r][2] * v.Z; };
  return V3D(row(0), row(1), row(2));
}

TPointLL PointLLMatrixMul(const TGMatrix& m, const TPointLL& p) {
  return V3DtoPointLL(V3DMatrixMul(m, PointLLToV3D(p)));
}

TQuaternion Quat(Extended x, Extended y, Extended z, Extended w) {
  TQuaternion q{x, y, z, w};
  QuatNormalize(q);
  return q;
}

void QuatNormalize(TQuaternion& q) {
  Extended l2 = q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W;
  if (l2 <= 0) return;
  Extended l = sqrtl(l2);
  q.X /= l;
  q.Y /= l;
  q.Z /= l;
  q.W /= l;
}

Extended QuatDot(const TQuaternion& a, const TQuaternion& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z + a.W * b.W; }

// The product is b times a in Hamilton's order, so x times y gives -z and swapping the arguments
// changes the result. It isn't normalized; through QuatToMatrix it matches the matrix of a times
// the matrix of b.
TQuaternion QuatMul(const TQuaternion& a, const TQuaternion& b) {
  TQuaternion r;
  r.X = b.W * a.X + b.X * a.W + b.Y * a.Z - b.Z * a.Y;
  r.Y = b.W * a.Y + b.Y * a.W + b.Z * a.X - b.X * a.Z;
  r.Z = b.W * a.Z + b.Z * a.W + b.X * a.Y - b.Y * a.X;
  r.W = b.W * a.W - b.X * a.X - b.Y * a.Y - b.Z * a.Z;
  return r;
}

// The angle is in radians and the axis must have length 1, or the quaternion won't have length 1
// either.
TQuaternion AxisAngleToQuat(const TV3D& axis, Extended angle) {
  Extended s = sinl(angle / 2);
  return {s * axis.X, s * axis.Y, s * axis.Z, cosl(angle / 2)};
}

void QuatToAxisAngle(const TQuaternion& q, TV3D& axis, Extended& angle) {
  Extended d = q.X * q.X + q.Y * q.Y + q.Z * q.Z;
  // Without a turn there is no axis to find, so the X axis with angle 0 stands in.
  if (d <= 1e-10) {
    axis = {1, 0, 0};
    angle = 0;
    return;
  }
  axis = V3D(q.X / d, q.Y / d, q.Z / d);
  angle = 2 * ArcCos(q.W);
}

TQuaternion EulerToQuat(Extended a1, Extended a2, Extended a3) {
  // Angles come in degrees and are halved for the quaternion. The first is measured back from 180,
  // so (180, 0, 0) is the identity and (0, 0, 0) a half turn about X.
  Extended h1 = (LocalPI - a1 * LocalPI / 180) / 2, h2 = a2 * LocalPI / 180 / 2, h3 = a3 * LocalPI / 180 / 2;
  Extended s1 = sinl(h1), c1 = cosl(h1), s2 = sinl(h2), c2 = cosl(h2), s3 = sinl(h3), c3 = cosl(h3);
  TQuaternion q;
  q.X = c2 * s1 * c3 - s2 * c1 * s3;
  q.Y = c2 * s1 * s3 + s2 * c1 * c3;
  q.Z = c2 * c1 * s3 - s2 * s1 * c3;
  q.W = c2 * c1 * c3 + s2 * s1 * s3;
  return q;
}

// Needs a unit quaternion. Used with V3DMatrixMul the matrix turns the opposite way to the
// right-hand rule: 90 degrees about Z takes (1, 0, 0) to (0, -1, 0). TransposeMatrix gives the
// reverse turn.
void QuatToMatrix(const TQuaternion& q, TGMatrix& m) {
  Extended x2 = 2 * q.X, y2 = 2 * q.Y, z2 = 2 * q.Z;
  m.M[0][0] = 1 - (y2 * q.Y + z2 * q.Z);
  m.M[0][1] = y2 * q.X + z2 * q.W;
  m.M[0][2] = z2 * q.X - y2 * q.W;
  m.M[1][0] = y2 * q.X - z2 * q.W;
  m.M[1][1] = 1 - (x2 * q.X + z2 * q.Z);
  m.M[1][2] = z2 * q.Y + x2 * q.W;
  m.M[2][0] = z2 * q.X + y2 * q.W;
  m.M[2][1] = z2 * q.Y - x2 * q.W;
  m.M[2][2] = 1 - (x2 * q.X + y2 * q.Y);
}

TQuaternion QuatSlerp(const TQuaternion& a, const TQuaternion& bIn, Extended t) {
  TQuaternion b = bIn;
  Extended c = QuatDot(a, b);
  // A quaternion and its negative are the same rotation; flipping b when the dot product is
  // negative takes the shorter way.
  if (c < 0) {
    c = -c;
    b = {-b.X, -b.Y, -b.Z, -b.W};
  }
  Extended w0 = 1 - t, w1 = t;
  // For nearly equal rotations the sine of theta is close to 0, so the plain weights 1 - t and t
  // are kept instead of dividing by it.
  if (1 - c > 1e-10) {
    Extended theta = ArcCos(c), st = sinl(theta);
    w0 = sinl(w0 * theta) / st;
    w1 = sinl(t * theta) / st;
  }
  return Quat(w0 * a.X + w1 * b.X, w0 * a.Y + w1 * b.Y, w0 * a.Z + w1 * b.Z, w0 * a.W + w1 * b.W);
}

TQuaternion VectorsToQuat(const TV3D& a, const TV3D& b) {
  Extended d = V3DDot(a, b);
  // Nearly parallel vectors have a cross product too short to give a reliable axis, so no turn is
  // returned.
  if (d > 0.99999) return {0, 0, 0, 1};
  if (d < -0.99999) {
    TV3D v = V3D(0, a.X, -a.Y);
    if (sqrtl(v.Y * v.Y + v.Z * v.Z) < 1e-10) v = V3D(-a.Z, 0, a.X);
    return {v.X, v.Y, v.Z, 0};
  }
  // Half-angle formulas give the sine and cosine of half the turn from its cosine d, with no
  // inverse function: for d = 0 both are the root of 0.5, a quarter turn. V3DCross already returns
  // an axis of length 1. Both a and b must have length 1.
  Extended s = sqrtl((1 - d) / 2);
  TV3D c = V3DCross(a, b);
  return Quat(c.X * s, c.Y * s, c.Z * s, sqrtl((1 + d) / 2));
}

void TransposeMatrix(const TGMatrix& source, TGMatrix& dest) {
  // Working in a temporary lets source and dest be the same matrix.
  TGMatrix t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.M[c][r] = source.M[r][c];
  dest = t;
}

// Changes m itself and returns it, so that calls can be chained.
TGMatrix& ScaleMatrix(TGMatrix& m, Extended factor) {
  for (auto& row : m.M)
    for (auto& e : row) e *= factor;
  return m;
}
