/*
 * Implements the rounding, comparison, angle, statistics, random, finance and floating-point
 * control routines. Many calculations run inside Guarded, which clears the floating-point flags,
 * computes, and lets RaiseUnmasked turn signalled flags into exceptions according to the mask that
 * SetExceptionMask stores. The moment statistics share MomentsOf, which checks the data before any
 * arithmetic. The payment routines are rearrangements of one equation: the balance after n periods
 * plus the future value is zero. Random routines keep no state of their own and advance the
 * caller's seed.
 */
#include "Math.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "RtlConsts.h"
#include "SysUtils.h"
#include "SystemState.h"
#include "TypInfo.h"

TR_CLASS_IMPL(EInvalidArgument) {}

inline namespace math {

namespace {
constexpr Double kResolution = 1E-12;  // 1E-15 with the platform's fuzz factor of 1000

[[noreturn]] void InvalidOp() { throw EInvalidOp(RtlConsts::SInvalidOp); }

Integer ToInteger(long double r) {
  // Written as a negated range test so that a NaN, which fails both comparisons, also raises
  // instead of reaching the cast.
  if (!(r >= -2147483648.0L && r <= 2147483647.0L)) InvalidOp();
  return Integer(r);
}
Double DefaultEpsilon(Double a, Double b) {
  // Relative to the smaller magnitude but never below kResolution: 1000 and 2000 give 1E-9, while
  // 0.5 and 3 give 1E-12.
  return std::max(std::min(std::fabs(a), std::fabs(b)) * kResolution, kResolution);
}
template <class T> void RequireData(std::span<const T> d) {
  if (d.empty()) throw ERangeError(RtlConsts::SRangeError);
}

constexpr const char* kNotFinite = "Invalid argument: not a finite number";
constexpr const char* kNoData = "Invalid argument: no data";
constexpr const char* kNoSolution = "Invalid argument: no solution converges";
constexpr const char* kBadPeriod = "Invalid argument: period out of range";
[[noreturn]] void BadArgument(const char* text) { throw EInvalidArgument(text); }

// The exceptions the floating-point flags signal that the thread's masks leave unmasked.
void RaiseUnmasked(int flags) {
  // The mask is tested here in software, where a set bit means masked. When several flags are set,
  // the first unmasked one in this order decides the exception. No test looks at exDenormalized,
  // so unmasking it raises nothing here.
  const TFPUExceptionMask mask = GetExceptionMask();
  auto on = [mask](TFPUException e) { return (mask & (1u << e)) == 0; };
  if ((flags & FE_INVALID) && on(exInvalidOp)) throw EInvalidOp(RtlConsts::SInvalidOp);
  if ((flags & FE_DIVBYZERO) && on(exZeroDivide)) throw EZeroDivide(RtlConsts::SZeroDivide);
  if ((flags & FE_OVERFLOW) && on(exOverflow)) throw EOverflow(RtlConsts::SOverflow);
  if ((flags & FE_UNDERFLOW) && on(exUnderflow)) throw EUnderflow(RtlConsts::SUnderflow);
  if ((flags & FE_INEXACT) && on(exPrecision)) throw EInvalidOp(RtlConsts::SInvalidOp);
}
// f() computed as the unit computes it: with the flags cleared first and
// what it signals raised unless masked.
template <class F> Extended Guarded(F f) {
  // Flags pending from earlier work are lost here. For the same reason f should not call another
  // guarded routine: the inner clearing would drop what f had already signalled.
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile Extended r = f();  // computed before the flags are read
  RaiseUnmasked(std::fetestexcept(FE_ALL_EXCEPT));
  return r;
}
void RequireFinite(std::span<const Double> data) {
  for (Double d : data)
    if (!std::isfinite(d)) BadArgument(kNotFinite);
}
void RequireFinite(std::initializer_list<Extended> values) {
  for (Extended v : values)
    if (!std::isfinite(v)) BadArgument(kNotFinite);
}
void RequireValues(std::span<const Double> data) {
  RequireFinite(data);
  if (data.empty()) BadArgument(kNoData);
}
}  // namespace

Extended IntPower(Extended base, Integer exponent) {
  // Negated in unsigned 64-bit arithmetic, so the lowest Integer, whose negation does not fit in
  // an Integer, still works.
  UInt64 n = exponent < 0 ? 0ull - UInt64(Int64(exponent)) : UInt64(exponent);
  Extended r = 1, b = base;
  for (; n; n >>= 1) {
    // b runs through base^1, base^2, base^4 and so on, and r collects those whose bit is set in n.
    // For exponent 5, binary 101, r becomes base^1 * base^4.
    if (n & 1) r *= b;
    b *= b;
  }
  return exponent < 0 ? 1 / r : r;
}
Extended Power(Extended base, Extended exponent) {
  // Comes before any other test, so a zero or NaN base also gives 1.
  if (exponent == 0) return 1;
  if (base == 0 && exponent > 0) return 0;
  // Whole exponents go to IntPower, which accepts a negative base: Power(-2, 3) is -8.
  if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 2147483647.0L)
    return IntPower(base, Integer(exponent));
  Extended r = std::pow(base, exponent);
  // A NaN that was passed in is handed back, but one that pow produced from ordinary numbers, as
  // for Power(-8, 0.5), raises EInvalidOp.
  if (std::isnan(r) && !std::isnan(base) && !std::isnan(exponent)) InvalidOp();
  return r;
}
Integer Ceil(Extended x) { return ToInteger(std::ceil(x)); }
Integer Floor(Extended x) { return ToInteger(std::floor(x)); }
Extended Log10(Extended x) { return Guarded([x] { return std::log10(x); }); }
Extended Log2(Extended x) { return Guarded([x] { return std::log2(x); }); }
Extended LogN(Extended base, Extended x) { return Guarded([=] { return std::log(x) / std::log(base); }); }
Extended ArcTan2(Extended y, Extended x) { return std::atan2(y, x); }
Extended ArcCos(Extended x) { return Guarded([x] { return std::acos(x); }); }
Extended ArcSin(Extended x) { return Guarded([x] { return std::asin(x); }); }
Extended Tan(Extended x) { return Guarded([x] { return std::tan(x); }); }
Extended Cot(Extended x) { return Cotan(x); }
Extended Hypot(Extended x, Extended y) { return Guarded([=] { return std::hypot(x, y); }); }
void SinCos(Extended theta, Extended& s, Extended& c) {
  s = std::sin(theta);
  c = std::cos(theta);
}
void SinCos(Double theta, Double& s, Double& c) {
  s = std::sin(theta);
  c = std::cos(theta);
}

bool SameValue(Double a, Double b, Double epsilon) {
  if (epsilon == 0) epsilon = DefaultEpsilon(a, b);
  // Subtracts the smaller value from the larger, so no absolute value is needed. With a NaN
  // operand both comparisons fail and the result is false.
  return a > b ? a - b <= epsilon : b - a <= epsilon;
}
bool IsZero(Double a, Double epsilon) { return std::fabs(a) <= (epsilon == 0 ? kResolution : epsilon); }
TValueSign CompareValue(Double a, Double b, Double epsilon) {
  if (SameValue(a, b, epsilon)) return ZeroValue;
  return a < b ? NegativeValue : PositiveValue;
}
TValueSign CompareValue(Integer a, Integer b) { return a < b ? NegativeValue : a > b ? PositiveValue : ZeroValue; }
TValueSign CompareValue(Int64 a, Int64 b) { return a < b ? NegativeValue : a > b ? PositiveValue : ZeroValue; }
bool IsNan(Double x) { return std::isnan(x); }
bool IsNan(Extended x) { return std::isnan(x); }
bool IsInfinite(Double x) { return std::isinf(x); }
bool IsInfinite(Extended x) { return std::isinf(x); }
TValueSign Sign(Integer x) { return CompareValue(x, 0); }
TValueSign Sign(Int64 x) { return CompareValue(x, Int64(0)); }
TValueSign Sign(Double x) { return x < 0 ? NegativeValue : x > 0 ? PositiveValue : ZeroValue; }

// The scale is applied as a multiplication by an exact power of ten where it can.
Double RoundTo(Double value, Integer digit) {
  if (digit < 0) {
    // Dividing by 100 instead of multiplying by 0.01 matters because 0.01 has no exact binary
    // form. With digit -2, 3.14159 becomes 314.159, then 314, then 3.14.
    long double f = IntPower(10, -digit);
    return Double(Round(value * f) / f);
  }
  long double f = IntPower(10, digit);
  return Double(Round(value / f) * f);
}
Double SimpleRoundTo(Double value, Integer digit) {
  if (digit < 0) {
    long double f = IntPower(10, -digit);
    // Floor after adding a half sends ties towards positive infinity for both signs: at digit 0,
    // 2.5 gives 3 and -2.5 gives -2.
    return Double(std::floor(value * f + 0.5L) / f);
  }
  long double f = IntPower(10, digit);
  return Double(std::floor(value / f + 0.5L) * f);
}

Double Sum(std::span<const Double> data) {
  RequireFinite(data);
  long double s = 0;
  for (Double d : data) s += d;
  return Double(s);
}
Double Mean(std::span<const Double> data) {
  // Checked before the division, since Sum accepts empty data and would return 0.
  if (data.empty()) InvalidOp();
  return Sum(data) / Double(data.size());
}
Integer SumInt(std::span<const Integer> data) {
  Integer s = 0;
  for (Integer d : data) s = WrapAdd(s, d);
  return s;
}
namespace {
// The largest (or with `smallest` the smallest) value; ERangeError when empty.
template <class T> T Extreme(std::span<const T> data, bool smallest) {
  // The empty check must precede the dereference below, because min_element and max_element return
  // the end iterator for empty data. NaNs are refused as they have no place in the ordering.
  RequireData(data);
  if constexpr (std::is_floating_point_v<T>) RequireFinite(data);
  return smallest ? *std::min_element(data.begin(), data.end()) : *std::max_element(data.begin(), data.end());
}
}  // namespace
Integer MaxIntValue(std::span<const Integer> data) { return Extreme(data, false); }
Integer MinIntValue(std::span<const Integer> data) { return Extreme(data, true); }
Double MaxValue(std::span<const Double> data) { return Extreme(data, false); }
Double MinValue(std::span<const Double> data) { return Extreme(data, true); }
void DivMod(Integer dividend, Word divisor, Word& result, Word& remainder) {
  if (divisor == 0) throw EDivByZero(RtlConsts::SDivByZero);
  // The divisor is widened to Integer so that the division is signed. The casts then keep the low
  // 16 bits: -7 by 2 stores 65533 and 65535, the bit patterns of -3 and -1.
  result = Word(dividend / Integer(divisor));
  remainder = Word(dividend % Integer(divisor));
}
void DivMod(Cardinal dividend, Word divisor, Word& result, Word& remainder) {
  if (divisor == 0) throw EDivByZero(RtlConsts::SDivByZero);
  // Tested before either output is written. For example 131072 by 2 gives 65536, one more than a
  // Word holds.
  if (dividend / divisor > 0xFFFF) throw EIntOverflow(RtlConsts::SIntOverflow);
  result = Word(dividend / divisor);
  remainder = Word(dividend % divisor);
}
void DivMod(Integer dividend, Integer divisor, Integer& result, Integer& remainder) {
  result = IntDiv(dividend, divisor);
  remainder = IntMod(dividend, divisor);
}

// ---- trigonometry and angle units ---------------------------------------------------------
namespace {
constexpr Extended kPi = 3.14159265358979323846264338327950288L;
}  // namespace
Extended Cotan(Extended x) { return Guarded([x] { return 1 / std::tan(x); }); }
Extended Secant(Extended x) { return Guarded([x] { return 1 / std::cos(x); }); }
Extended Cosecant(Extended x) { return Guarded([x] { return 1 / std::sin(x); }); }
// The conversions below rest on one full turn being 2 pi radians, 360 degrees, 400 grads or 1
// cycle.
Extended RadToGrad(Extended radians) { return radians * (200 / kPi); }
Extended RadToCycle(Extended radians) { return radians / (2 * kPi); }
Extended DegToGrad(Extended degrees) { return degrees * 400 / 360; }
Extended DegToCycle(Extended degrees) { return degrees / 360; }
Extended GradToRad(Extended grads) { return grads * (kPi / 200); }
Extended GradToDeg(Extended grads) { return grads * 360 / 400; }
Extended GradToCycle(Extended grads) { return grads / 400; }
Extended CycleToRad(Extended cycles) { return cycles * (2 * kPi); }
Extended CycleToDeg(Extended cycles) { return cycles * 360; }
Extended CycleToGrad(Extended cycles) { return cycles * 400; }
Extended Cosh(Extended x) { return Guarded([x] { return std::cosh(x); }); }
Extended Sinh(Extended x) { return Guarded([x] { return std::sinh(x); }); }
Extended Tanh(Extended x) { return std::tanh(x); }
Extended CotH(Extended x) { return Guarded([x] { return 1 / std::tanh(x); }); }
Extended SecH(Extended x) { return Guarded([x] { return 1 / std::cosh(x); }); }
Extended CscH(Extended x) { return Guarded([x] { return 1 / std::sinh(x); }); }
// Zero is answered directly to avoid 1 / 0. Negative arguments give negative angles: ArcCot(-1) is
// -pi / 4.
Extended ArcCot(Extended x) { return x == 0 ? kPi / 2 : std::atan(1 / x); }
Extended ArcSec(Extended x) { return Guarded([x] { return std::acos(1 / x); }); }
Extended ArcCsc(Extended x) { return Guarded([x] { return std::asin(1 / x); }); }
Extended ArcCosh(Extended x) { return Guarded([x] { return std::acosh(x); }); }
Extended ArcSinh(Extended x) { return std::asinh(x); }
Extended ArcTanh(Extended x) { return Guarded([x] { return std::atanh(x); }); }
Extended ArcCotH(Extended x) { return Guarded([x] { return std::atanh(1 / x); }); }
Extended ArcSecH(Extended x) { return Guarded([x] { return std::acosh(1 / x); }); }
Extended ArcCscH(Extended x) { return Guarded([x] { return std::asinh(1 / x); }); }
Extended LnXP1(Extended x) { return Guarded([x] { return std::log1p(x); }); }

// ---- powers and parts ---------------------------------------------------------------------
Extended Ldexp(Extended x, Integer p) { return Guarded([=] { return std::ldexp(x, p); }); }
void Frexp(Extended x, Extended& mantissa, Integer& exponent) {
  int e = 0;
  mantissa = std::frexp(x, &e);
  // For a NaN or an infinity std::frexp leaves the exponent unspecified, so it is set to 0. For a
  // finite value such as 8 the parts are 0.5 and 4.
  exponent = std::isfinite(x) ? e : 0;
}
Extended Poly(Extended x, std::span<const Double> coefficients) {
  return Guarded([&] {
    Extended r = 0;
    // Horner's scheme from the highest coefficient down. Coefficients 1, 2, 3 at x = 2 give 3,
    // then 8, then 17. The test i-- > 0 lets the unsigned index stop after 0, and empty data gives
    // 0.
    for (size_t i = coefficients.size(); i-- > 0;) r = r * x + coefficients[i];
    return r;
  });
}

// ---- statistics -----------------------------------------------------------------------------
namespace {
// Sums of the powers 2 to 4 of the deviations from the mean.
struct TMoments {
  Extended Mean = 0, S2 = 0, S3 = 0, S4 = 0;
};
TMoments MomentsOf(std::span<const Double> data) {
  RequireValues(data);
  TMoments m;
  // Two passes are needed because the deviations refer to the finished mean. For 1, 2, 3, 6 the
  // mean is 3 and the deviations -2, -1, 0, 3 give S2 = 14, S3 = 18 and S4 = 98.
  for (Double d : data) m.Mean += d;
  m.Mean /= Extended(data.size());
  for (Double d : data) {
    const Extended x = d - m.Mean, x2 = x * x;
    m.S2 += x2;
    m.S3 += x2 * x;
    m.S4 += x2 * x2;
  }
  return m;
}
Extended SampleVariance(std::span<const Double> data) {
  const TMoments m = MomentsOf(data);
  // A single value would divide 0 by 0, so it is answered with 0. Empty data has already raised in
  // MomentsOf.
  return data.size() == 1 ? 0 : m.S2 / Extended(data.size() - 1);
}
}  // namespace
Extended SumOfSquares(std::span<const Double> data) {
  RequireFinite(data);
  return Guarded([&] {
    Extended s = 0;
    for (Double d : data) s += Extended(d) * d;
    return s;
  });
}
void SumsAndSquares(std::span<const Double> data, Extended& sum, Extended& sumOfSquares) {
  // Runs first because it also checks that the data is finite. If it raises, neither output has
  // been changed.
  sumOfSquares = SumOfSquares(data);
  Extended s = 0;
  for (Double d : data) s += d;
  sum = s;
}
Extended StdDev(std::span<const Double> data) { return std::sqrt(SampleVariance(data)); }
void MeanAndStdDev(std::span<const Double> data, Extended& mean, Extended& stdDev) {
  const TMoments m = MomentsOf(data);
  mean = m.Mean;
  stdDev = data.size() == 1 ? 0 : std::sqrt(m.S2 / Extended(data.size() - 1));
}
Extended PopnStdDev(std::span<const Double> data) { return std::sqrt(PopnVariance(data)); }
Extended Variance(std::span<const Double> data) { return SampleVariance(data); }
// Divides by the full count, where SampleVariance divides by one less: 1, 2, 3, 6 give 14 / 4 =
// 3.5 here and 14 / 3 there.
Extended PopnVariance(std::span<const Double> data) { return MomentsOf(data).S2 / Extended(data.size()); }
Extended TotalVariance(std::span<const Double> data) { return MomentsOf(data).S2; }
Extended Norm(std::span<const Double> data) { return std::sqrt(SumOfSquares(data)); }
void MomentSkewKurtosis(std::span<const Double> data, Extended& m1, Extended& m2, Extended& m3, Extended& m4,
                        Extended& skew, Extended& kurtosis) {
  const TMoments m = MomentsOf(data);
  const Extended n = Extended(data.size());
  const Extended r2 = m.S2 / n, r3 = m.S3 / n, r4 = m.S4 / n;
  // all values equal: no spread to scale by (0 / 0)
  const Extended s = Guarded([=] { return r3 / (r2 * std::sqrt(r2)); });
  // The fourth moment over the squared variance, with nothing subtracted, so a normal distribution
  // comes out near 3 rather than 0.
  const Extended k = Guarded([=] { return r4 / (r2 * r2); });
  // The outputs are written after both guarded divisions, so an exception from either leaves the
  // caller's variables untouched.
  m1 = m.Mean;
  m2 = r2;
  m3 = r3;
  m4 = r4;
  skew = s;
  kurtosis = k;
}

// ---- the Extended comparisons ------------------------------------------------------------
namespace {
constexpr Extended kExtendedResolution = 1E-16L;  // 1E-19 with the platform's fuzz factor of 1000
}  // namespace
bool SameValue(Extended a, Extended b, Extended epsilon) {
  if (epsilon == 0)
    epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * kExtendedResolution, kExtendedResolution);
  return a > b ? a - b <= epsilon : b - a <= epsilon;
}
bool IsZero(Extended a, Extended epsilon) { return std::fabs(a) <= (epsilon == 0 ? kExtendedResolution : epsilon); }
TValueSign CompareValue(Extended a, Extended b, Extended epsilon) {
  if (SameValue(a, b, epsilon)) return ZeroValue;
  return a < b ? NegativeValue : PositiveValue;
}

// ---- random values ----------------------------------------------------------------------
Integer RandomRange(Integer from, Integer to, Cardinal& seed) {
  // lo is 64 bits wide, which makes the subtraction 64-bit too. The span from the lowest to the
  // highest Integer, 4294967295, therefore does not overflow.
  const Int64 lo = std::min(from, to), range = std::max(from, to) - lo;
  seed = NextRandSeed(seed);
  // Scales the seed as a 32-bit fraction of the range: seed 2147483648 with range 10 gives offset
  // 5. The offset stays below the range, so the upper bound is not returned unless both bounds are
  // equal.
  return Integer(lo + Int64((UInt64(seed) * UInt64(range)) >> 32));
}
Integer RandomFrom(std::span<const Integer> values, Cardinal& seed) {
  // Raises before the seed advances, so a refused call does not disturb the caller's sequence.
  if (values.empty()) BadArgument(kNoData);
  seed = NextRandSeed(seed);
  return values[size_t((UInt64(seed) * UInt64(values.size())) >> 32)];
}
Extended RandG(Extended mean, Extended stdDev, Cardinal& seed) {
  RequireFinite({mean, stdDev});
  auto uniform = [&seed] {  // in (-1, 1)
    seed = NextRandSeed(seed);
    // A seed of 0 maps to exactly -1, which the loop rejects because s is then at least 1.
    return Extended(seed) / 2147483648.0L - 1;
  };
  Extended u, v, s;
  do {  // the polar method: a point inside the unit circle
    u = uniform();
    v = uniform();
    // Points outside the circle are drawn again, and s == 0 is refused because the logarithm and
    // the division below need a positive s. The number of seed steps therefore differs from call
    // to call.
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  return mean + stdDev * u * std::sqrt(-2 * std::log(s) / s);
}

// ---- finance ------------------------------------------------------------------------------
namespace {
void RequireRate(Extended rate) {
  RequireFinite({rate});
  // Later code divides by powers of 1 + rate and takes its logarithm, so that sum has to stay
  // positive.
  if (rate <= -1) BadArgument("Invalid argument: rate at or below -1");
}
// A payment made at the start of a period earns interest for one period more than one made at its
// end.
Extended Timing(TPaymentTime time, Extended rate) { return time == ptStartOfPeriod ? 1 + rate : 1; }
// The balance after n periods: what pv grows to with the payments made.
Extended Balance(Extended rate, Integer n, Extended payment, Extended pv, TPaymentTime time) {
  // The general formula would divide 0 by 0 at a zero rate, where the balance is a plain sum.
  if (rate == 0) return pv + payment * n;
  const Extended q = IntPower(1 + rate, n);
  const Extended grown = std::expm1(n * std::log1p(rate));  // q - 1 without its cancellation near a zero rate
  // With rate 0.1, n = 2, pv 100 and end payments of -10 this is 121 - 10 * 0.21 / 0.1 = 100: each
  // period adds 10 of interest and the payment takes it away.
  return pv * q + payment * Timing(time, rate) * grown / rate;
}
// Newton's method from guess on f with derivative df; EInvalidArgument when it does not converge.
template <class F, class D> Extended SolveRate(Extended guess, F f, D df) {
  Extended r = guess;
  for (int i = 0; i < 200; ++i) {
    const Extended y = f(r), dy = df(r);
    // f and df run unguarded, so an overflow or a flat slope shows up here as a value and ends the
    // search.
    if (!std::isfinite(y) || !std::isfinite(dy) || dy == 0) break;
    Extended next = r - y / dy;
    // Takes the midpoint between r and -1 when the step overshoots: from r = 0.1 the next try is
    // -0.45.
    if (next <= -1) next = (r - 1) / 2;  // stay above -100 %
    // The tolerance is absolute for rates up to 1 in magnitude and relative beyond that.
    if (std::fabs(next - r) <= 1E-14L * std::max<Extended>(1, std::fabs(r))) return next;
    r = next;
  }
  // Reached after a break or after 200 steps without convergence. BadArgument does not return, so
  // no value is needed here.
  BadArgument(kNoSolution);
}
}  // namespace
Extended FutureValue(Extended rate, Integer nPeriods, Extended payment, Extended presentValue, TPaymentTime time) {
  RequireRate(rate);
  RequireFinite({payment, presentValue});
  // The sign flips because the result is the cash flow that settles the balance: paying in -100 at
  // rate 0.1 for 2 periods returns 121.
  return Guarded([&] { return -Balance(rate, nPeriods, payment, presentValue, time); });
}
Extended PresentValue(Extended rate, Integer nPeriods, Extended payment, Extended futureValue, TPaymentTime time) {
  RequireRate(rate);
  RequireFinite({payment, futureValue});
  return Guarded([&] {
    if (rate == 0) return -(futureValue + payment * nPeriods);
    const Extended q = IntPower(1 + rate, nPeriods);
    // The balance equation solved for the present value. A future value of 121 after 2 periods at
    // 0.1, without payments, gives -100.
    return -(futureValue + payment * Timing(time, rate) * (q - 1) / rate) / q;
  });
}
Extended Payment(Extended rate, Integer nPeriods, Extended presentValue, Extended futureValue, TPaymentTime time) {
  RequireRate(rate);
  RequireFinite({presentValue, futureValue});
  // With no periods q - 1 is 0, and so is the divisor of the zero-rate branch.
  if (nPeriods == 0) BadArgument(kBadPeriod);
  return Guarded([&] {
    if (rate == 0) return -(presentValue + futureValue) / nPeriods;
    const Extended q = IntPower(1 + rate, nPeriods);
    // The balance equation solved for the payment. A loan of 100 over 2 periods at 0.1 gives -121
    // * 0.1 / 0.21, about -57.62.
    return -(futureValue + presentValue * q) * rate / (Timing(time, rate) * (q - 1));
  });
}
Extended InterestPayment(Extended rate, Integer period, Integer nPeriods, Extended presentValue, Extended futureValue,
                         TPaymentTime time) {
  // This check also guarantees nPeriods >= 1, so Payment cannot fail on a zero count.
  if (period < 1 || period > nPeriods) BadArgument(kBadPeriod);
  const Extended payment = Payment(rate, nPeriods, presentValue, futureValue, time);
  if (time == ptStartOfPeriod) {
    if (period == 1) return 0;  // paid before any interest
    // Interest settled at the start of this period accrued during the previous one, on the balance
    // after period - 2 periods plus the payment made at that point. For period 2 that is
    // presentValue + payment.
    return Guarded([&] { return -(Balance(rate, period - 2, payment, presentValue, time) + payment) * rate; });
  }
  // Interest is due on what remains after the earlier periods. For the loan of 100 over 2 periods
  // at 0.1, period 1 gives -10 and period 2 about -5.24.
  return Guarded([&] { return -Balance(rate, period - 1, payment, presentValue, time) * rate; });
}
Extended PeriodPayment(Extended rate, Integer period, Integer nPeriods, Extended presentValue, Extended futureValue,
                       TPaymentTime time) {
  // Called first because it validates period. What the interest leaves of the constant payment is
  // principal: -57.62 + 10 = -47.62 in period 1 of that loan.
  const Extended interest = InterestPayment(rate, period, nPeriods, presentValue, futureValue, time);
  return Payment(rate, nPeriods, presentValue, futureValue, time) - interest;
}
Extended NumberOfPeriods(Extended rate, Extended payment, Extended presentValue, Extended futureValue,
                         TPaymentTime time) {
  RequireRate(rate);
  RequireFinite({payment, presentValue, futureValue});
  if (rate == 0) {
    if (payment == 0) BadArgument(kNoSolution);
    return -(presentValue + futureValue) / payment;
  }
  const Extended a = payment * Timing(time, rate);
  // The balance equation solved for (1 + rate)^n. A payment of -57.62 on 100 at 0.1 gives -57.62 /
  // -47.62, about 1.21, and the logarithms turn that into 2 periods. The result need not be whole.
  const Extended ratio = (a - futureValue * rate) / (a + presentValue * rate);
  if (!(ratio > 0) || !std::isfinite(ratio)) BadArgument(kNoSolution);
  return std::log(ratio) / std::log1p(rate);
}
Extended InterestRate(Integer nPeriods, Extended payment, Extended presentValue, Extended futureValue,
                      TPaymentTime time) {
  RequireFinite({payment, presentValue, futureValue});
  if (nPeriods <= 0) BadArgument(kBadPeriod);
  auto f = [=](Extended r) { return Balance(r, nPeriods, payment, presentValue, time) + futureValue; };
  auto df = [=](Extended r) {
    // The slope is a central difference. The step grows with r so that it does not vanish in the
    // rounding of large rates.
    const Extended h = 1E-7L * std::max<Extended>(1, std::fabs(r));
    return (f(r + h) - f(r - h)) / (2 * h);
  };
  return SolveRate(0.1L, f, df);
}
Extended InternalRateOfReturn(Extended guess, std::span<const Double> cashFlows) {
  RequireRate(guess);
  RequireValues(cashFlows);
  // The flow at index i is divided by (1 + r)^i, so the first one counts in full. Flows of -100
  // and 110 sum to 0 at r = 0.1.
  auto f = [cashFlows](Extended r) {
    Extended s = 0, d = 1;
    for (Double c : cashFlows) {
      s += c / d;
      d *= 1 + r;
    }
    return s;
  };
  auto df = [cashFlows](Extended r) {
    Extended s = 0, d = 1 + r;
    for (size_t i = 1; i < cashFlows.size(); ++i) {
      s -= Extended(i) * cashFlows[i] / d;
      d *= 1 + r;
    }
    return s;
  };
  return SolveRate(guess, f, df);
}
Extended NetPresentValue(Extended rate, std::span<const Double> cashFlows, TPaymentTime time) {
  RequireRate(rate);
  RequireFinite(cashFlows);
  return Guarded([&] {
    // Decides whether the first flow is discounted: a single 110 at rate 0.1 is worth 110 at the
    // start of the period and 100 at its end.
    Extended s = 0, d = time == ptStartOfPeriod ? 1 : 1 + rate;
    for (Double c : cashFlows) {
      s += c / d;
      d *= 1 + rate;
    }
    return s;
  });
}
Extended SLNDepreciation(Extended cost, Extended salvage, Integer life) {
  RequireFinite({cost, salvage});
  if (life < 1) BadArgument(kBadPeriod);
  return (cost - salvage) / life;
}
Extended SYDDepreciation(Extended cost, Extended salvage, Integer life, Integer period) {
  RequireFinite({cost, salvage});
  if (life < 1 || period < 1 || period > life) BadArgument(kBadPeriod);
  // The weights fall from life to 1 and sum to life * (life + 1) / 2. A loss of 900 over 3 periods
  // gives 450, 300 and 150. The product is taken in Extended because it could overflow an Integer.
  return (cost - salvage) * (life - period + 1) * 2 / (Extended(life) * (Extended(life) + 1));
}
Extended DoubleDecliningBalance(Extended cost, Extended salvage, Integer life, Integer period) {
  RequireFinite({cost, salvage});
  if (life < 1 || period < 1 || period > life) BadArgument(kBadPeriod);
  Extended value = cost, depreciation = 0;
  for (Integer p = 1; p <= period; ++p) {
    // Takes 2 / life of the remaining value but does not go below salvage. Cost 1000, salvage 100
    // and life 4 give 500, 250, 125 and then 25 instead of 62.5. The lower bound of 0 covers a
    // salvage above the cost.
    depreciation = std::max<Extended>(0, std::min(value * 2 / life, value - salvage));
    value -= depreciation;
  }
  return depreciation;
}

// ---- the floating-point unit --------------------------------------------------------------
namespace {
constexpr Word kRoundingBits = 0x0C00, kPrecisionBits = 0x0300, kMaskBits = 0x003F;
// Takes the bits selected by the mask from value and the others from cw, so each setter changes
// its own field alone.
Word ReplaceBits(Word cw, Word bits, Word value) { return Word((cw & ~bits) | (value & bits)); }
}  // namespace
TFPURoundingMode GetRoundMode() { return TFPURoundingMode((Get8087CW() & kRoundingBits) >> 10); }
TFPURoundingMode SetRoundMode(TFPURoundingMode mode) {
  const TFPURoundingMode old = GetRoundMode();
  // Both units have to agree, or x87 and SSE arithmetic would round differently.
  Set8087CW(ReplaceBits(Get8087CW(), kRoundingBits, Word(Word(mode & 3) << 10)));
#if defined(__SSE__)
  _mm_setcsr((_mm_getcsr() & ~0x6000u) | (unsigned(mode & 3) << 13));  // the same encoding, 3 bits higher
#endif
  return old;
}
TFPUPrecisionMode GetPrecisionMode() { return TFPUPrecisionMode((Get8087CW() & kPrecisionBits) >> 8); }
TFPUPrecisionMode SetPrecisionMode(TFPUPrecisionMode mode) {
  const TFPUPrecisionMode old = GetPrecisionMode();
  Set8087CW(ReplaceBits(Get8087CW(), kPrecisionBits, Word(Word(mode & 3) << 8)));
  return old;
}
TFPUExceptionMask GetExceptionMask() { return TFPUExceptionMask(Get8087CW() & kMaskBits); }
TFPUExceptionMask SetExceptionMask(TFPUExceptionMask mask) {
  const TFPUExceptionMask old = GetExceptionMask();
  // ReplaceBits drops bits of mask outside kMaskBits, so they cannot spill into the precision or
  // rounding fields.
  Set8087CW(ReplaceBits(Get8087CW(), kMaskBits, mask));
  return old;
}
void ClearExceptions(bool raisePending) {
  // Read before clearing, and cleared before raising, so the flags are already gone when an
  // exception leaves this routine.
  const int pending = std::fetestexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
  if (raisePending) RaiseUnmasked(pending);
}

}  // namespace math
