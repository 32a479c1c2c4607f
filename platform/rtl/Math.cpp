#include "Math.h"

#include <algorithm>
#include <cmath>

#include "RtlConsts.h"
#include "SysUtils.h"

namespace {
constexpr Double kResolution = 1E-12;  // 1E-15 with the platform's fuzz factor of 1000

[[noreturn]] void InvalidOp() { throw EInvalidOp(RtlConsts::SInvalidOp); }

Integer ToInteger(long double r) {
  if (!(r >= -2147483648.0L && r <= 2147483647.0L)) InvalidOp();
  return Integer(r);
}
Double DefaultEpsilon(Double a, Double b) {
  return std::max(std::min(std::fabs(a), std::fabs(b)) * kResolution, kResolution);
}
template <class T> void RequireData(std::span<const T> d) {
  if (d.empty()) throw ERangeError(RtlConsts::SRangeError);
}
}  // namespace

Extended IntPower(Extended base, Integer exponent) {
  UInt64 n = exponent < 0 ? 0ull - UInt64(Int64(exponent)) : UInt64(exponent);
  Extended r = 1, b = base;
  for (; n; n >>= 1) {
    if (n & 1) r *= b;
    b *= b;
  }
  return exponent < 0 ? 1 / r : r;
}
Extended Power(Extended base, Extended exponent) {
  if (exponent == 0) return 1;
  if (base == 0 && exponent > 0) return 0;
  if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 2147483647.0L)
    return IntPower(base, Integer(exponent));
  Extended r = std::pow(base, exponent);
  if (std::isnan(r) && !std::isnan(base) && !std::isnan(exponent)) InvalidOp();
  return r;
}
Integer Ceil(Extended x) { return ToInteger(std::ceil(x)); }
Integer Floor(Extended x) { return ToInteger(std::floor(x)); }
Extended Log10(Extended x) { return std::log10(x); }
Extended Log2(Extended x) { return std::log2(x); }
Extended LogN(Extended base, Extended x) { return std::log(x) / std::log(base); }
Extended ArcTan2(Extended y, Extended x) { return std::atan2(y, x); }
Extended ArcCos(Extended x) { return std::acos(x); }
Extended ArcSin(Extended x) { return std::asin(x); }
Extended Tan(Extended x) { return std::tan(x); }
Extended Cot(Extended x) { return 1 / std::tan(x); }
Extended Hypot(Extended x, Extended y) { return std::hypot(x, y); }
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
    long double f = IntPower(10, -digit);
    return Double(Round(value * f) / f);
  }
  long double f = IntPower(10, digit);
  return Double(Round(value / f) * f);
}
Double SimpleRoundTo(Double value, Integer digit) {
  if (digit < 0) {
    long double f = IntPower(10, -digit);
    return Double(std::floor(value * f + 0.5L) / f);
  }
  long double f = IntPower(10, digit);
  return Double(std::floor(value / f + 0.5L) * f);
}

Double Sum(std::span<const Double> data) {
  long double s = 0;
  for (Double d : data) s += d;
  return Double(s);
}
Double Mean(std::span<const Double> data) {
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
  RequireData(data);
  return smallest ? *std::min_element(data.begin(), data.end()) : *std::max_element(data.begin(), data.end());
}
}  // namespace
Integer MaxIntValue(std::span<const Integer> data) { return Extreme(data, false); }
Integer MinIntValue(std::span<const Integer> data) { return Extreme(data, true); }
Double MaxValue(std::span<const Double> data) { return Extreme(data, false); }
Double MinValue(std::span<const Double> data) { return Extreme(data, true); }
void DivMod(Integer dividend, Word divisor, Word& result, Word& remainder) {
  if (divisor == 0) throw EDivByZero(RtlConsts::SDivByZero);
  result = Word(dividend / Integer(divisor));
  remainder = Word(dividend % Integer(divisor));
}
void DivMod(Integer dividend, Integer divisor, Integer& result, Integer& remainder) {
  result = IntDiv(dividend, divisor);
  remainder = IntMod(dividend, divisor);
}
