/*
 * Converts floating values to integers, divides integers, packs Extended into ten bytes and
 * answers an object's questions about its class. Round, Trunc and the Currency conversions pass
 * through two range-checked templates, so a value that does not fit raises EInvalidOp before the
 * cast, whose result would be undefined. The class queries go through the virtual ClassType and so
 * describe the object's real class. The free hook is shared by all threads and is called from
 * ~TObject.
 */
#include "System.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "RtlConsts.h"
#include "SysUtils.h"
#include "TypInfo.h"

// ---- TObject -------------------------------------------------------------------
namespace {
std::atomic<terrova::TFreeHook> gFreeHook{nullptr};
}

void terrova::SetFreeNotifyHook(TFreeHook hook) { gFreeHook.store(hook); }

TObject::~TObject() {
  // The derived parts are already destroyed here, so the hook can use the pointer only as a plain
  // TObject.
  if (fObjFlags & 1) {
    if (auto h = gFreeHook.load()) h(this);
  }
}

TClass TObject::StaticClass() {
  static const TMetaClass* mc = terrova::BuildMetaClass<TObject>("TObject");
  return mc;
}
TClass TObject::ClassType() const { return StaticClass(); }
template <class Self> void TObject::DescribeClass(terrova::TClassBuilder<Self>&) {}
AnsiString TObject::ClassName() const { return ClassType()->Name; }
TClass TObject::ClassParent() const { return ClassType()->Parent; }
bool TObject::InheritsFrom(TClass c) const { return ClassType()->InheritsFrom(c); }

// ---- rounding ----------------------------------------------------------------------
namespace {
// In the thread's rounding mode, as the floating-point unit rounds (to
// nearest, halves to even, unless a program set another mode).
template <class F> Int64 RoundHalfEven(F x) {
  // Negated so that NaN, which fails both comparisons, raises too.
  if (!(x > F(-9223372036854775808.0L) - F(1) && x < F(9223372036854775808.0L)))
    throw EInvalidOp(RtlConsts::SInvalidOp);
  const F r = std::nearbyint(x);
  // Rounding can leave the range: with a 64-bit mantissa, 2^63 - 0.5 passes the first test and
  // rounds to 2^63.
  if (!(r < F(9223372036854775808.0L) && r >= F(-9223372036854775808.0L))) throw EInvalidOp(RtlConsts::SInvalidOp);
  return Int64(r);
}
template <class F> Int64 TruncChecked(F x) {
  if (!(x > F(-9223372036854775808.0L) - F(1) && x < F(9223372036854775808.0L)))
    throw EInvalidOp(RtlConsts::SInvalidOp);
  return Int64(x);
}
}  // namespace

Int64 Round(double x) { return RoundHalfEven(x); }
Int64 Round(long double x) { return RoundHalfEven(x); }
Int64 Trunc(double x) { return TruncChecked(x); }
Int64 Trunc(long double x) { return TruncChecked(x); }
double Int(double x) { return std::trunc(x); }
double Frac(double x) { return x - std::trunc(x); }

Integer MulDiv(Integer a, Integer b, Integer c) {
  if (c == 0) return -1;
  Int64 p = Int64(a) * Int64(b);
  Int64 q = p / c, r = p % c;
  // The doubled remainder decides the rounding: 5*1/2 gives q 2 and r 1, and 2 >= 2 makes it 3.
  // The sign comes from p and c because q may be 0, as in -1*1/2, which gives -1.
  if (2 * (r < 0 ? -r : r) >= (c < 0 ? -Int64(c) : Int64(c))) q += ((p < 0) != (c < 0)) ? -1 : 1;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return Integer(q);
}

Integer IntDiv(Integer a, Integer b) {
  if (b == 0) throw EDivByZero(RtlConsts::SDivByZero);
  // The lowest Integer divided by -1 does not fit and is undefined in C++; wrapping returns it
  // unchanged.
  if (b == -1) return WrapNeg(a);
  return a / b;
}
Integer IntMod(Integer a, Integer b) {
  if (b == 0) throw EDivByZero(RtlConsts::SDivByZero);
  if (b == -1) return 0;
  return a % b;
}
Int64 IntDiv64(Int64 a, Int64 b) {
  if (b == 0) throw EDivByZero(RtlConsts::SDivByZero);
  if (b == -1) return Int64(0ull - UInt64(a));
  return a / b;
}
Int64 IntMod64(Int64 a, Int64 b) {
  if (b == 0) throw EDivByZero(RtlConsts::SDivByZero);
  if (b == -1) return 0;
  return a % b;
}

Currency Currency::FromDouble(double d) { return FromExtended(d); }
// 0.03125 scales to 312.5, which becomes 312 in the default rounding mode.
Currency Currency::FromExtended(long double v) { return FromScaled(Round(v * Scale)); }

// ---- the 10-byte Extended ------------------------------------------------------------
void ExtendedToBytes(long double v, uint8_t out[10]) {
  uint64_t mant = 0;
  unsigned exp = 0;
  bool neg = std::signbit(v);
  long double a = neg ? -v : v;
  if (std::isnan(v)) {
    exp = 0x7FFF;
    mant = 0xC000000000000000ull;
  } else if (std::isinf(v)) {
    exp = 0x7FFF;
    mant = 0x8000000000000000ull;
  } else if (a != 0) {
    int e = 0;
    long double m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
    // frexp's m is below 1 while the format counts from 1.0, hence e - 1: 1.0 is 0.5 * 2^1, giving
    // 16383 and a mantissa of 2^63.
    int biased = e - 1 + 16383;
    if (biased >= 0x7FFF) {
      exp = 0x7FFF;
      mant = 0x8000000000000000ull;
    } else if (biased <= 0) {
      exp = 0;
      // Subnormals share the exponent of the smallest normal value, so a fixed scale applies and
      // the integer bit stays 0.
      mant = uint64_t(std::ldexp(a, 16382 + 63));
    } else {
      exp = unsigned(biased);
      mant = uint64_t(std::ldexp(m, 64));
    }
  }
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(mant >> (8 * i));
  unsigned se = exp | (neg ? 0x8000u : 0u);
  out[8] = uint8_t(se);
  out[9] = uint8_t(se >> 8);
}

long double ExtendedFromBytes(const uint8_t in[10]) {
  uint64_t mant = 0;
  for (int i = 0; i < 8; ++i) mant |= uint64_t(in[i]) << (8 * i);
  unsigned se = unsigned(in[8]) | (unsigned(in[9]) << 8);
  bool neg = se & 0x8000u;
  unsigned exp = se & 0x7FFFu;
  long double v;
  if (exp == 0x7FFF) {
    // The shift drops the integer bit, so infinity is recognised with or without it.
    v = (mant << 1) == 0 ? HUGE_VALL : std::numeric_limits<long double>::quiet_NaN();
  } else if (exp == 0) {
    v = std::ldexp(static_cast<long double>(mant), -16382 - 63);
  } else {
    v = std::ldexp(static_cast<long double>(mant), int(exp) - 16383 - 63);
  }
  return neg ? -v : v;
}
