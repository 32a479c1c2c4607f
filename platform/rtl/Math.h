// Math: the numeric helpers of the platform's Math unit.
#pragma once

#include <span>

#include "SysUtils.h"

// An argument outside the domain of a routine of this unit.
TR_EXCEPTION(EInvalidArgument, EMathError)

// Its own namespace for the linker: other units define routines of the same names.
inline namespace math {

using TValueSign = ShortInt;  // -1, 0, 1
inline constexpr TValueSign NegativeValue = -1, ZeroValue = 0, PositiveValue = 1;

inline Integer Min(Integer a, Integer b) { return a < b ? a : b; }
inline Int64 Min(Int64 a, Int64 b) { return a < b ? a : b; }
inline Cardinal Min(Cardinal a, Cardinal b) { return a < b ? a : b; }
inline Single Min(Single a, Single b) { return a < b ? a : b; }
inline Double Min(Double a, Double b) { return a < b ? a : b; }
inline Extended Min(Extended a, Extended b) { return a < b ? a : b; }
inline Integer Max(Integer a, Integer b) { return a > b ? a : b; }
inline Int64 Max(Int64 a, Int64 b) { return a > b ? a : b; }
inline Cardinal Max(Cardinal a, Cardinal b) { return a > b ? a : b; }
inline Single Max(Single a, Single b) { return a > b ? a : b; }
inline Double Max(Double a, Double b) { return a > b ? a : b; }
inline Extended Max(Extended a, Extended b) { return a > b ? a : b; }

inline Integer EnsureRange(Integer v, Integer lo, Integer hi) { return v < lo ? lo : v > hi ? hi : v; }
inline Int64 EnsureRange(Int64 v, Int64 lo, Int64 hi) { return v < lo ? lo : v > hi ? hi : v; }
inline Double EnsureRange(Double v, Double lo, Double hi) { return v < lo ? lo : v > hi ? hi : v; }
inline bool InRange(Integer v, Integer lo, Integer hi) { return v >= lo && v <= hi; }
inline bool InRange(Int64 v, Int64 lo, Int64 hi) { return v >= lo && v <= hi; }
inline bool InRange(Double v, Double lo, Double hi) { return v >= lo && v <= hi; }

// Power raises EInvalidOp where no real result exists (a negative base with a
// fractional exponent); IntPower multiplies by squaring.
Extended Power(Extended base, Extended exponent);
Extended IntPower(Extended base, Integer exponent);
Integer Ceil(Extended x);   // EInvalidOp outside the Integer range
Integer Floor(Extended x);
Extended Log10(Extended x);
Extended Log2(Extended x);
Extended LogN(Extended base, Extended x);
Extended ArcTan2(Extended y, Extended x);
Extended ArcCos(Extended x);
Extended ArcSin(Extended x);
Extended Tan(Extended x);
Extended Cot(Extended x);
Extended Hypot(Extended x, Extended y);
void SinCos(Extended theta, Extended& sin, Extended& cos);
void SinCos(Double theta, Double& sin, Double& cos);
inline Extended DegToRad(Extended degrees) { return degrees * (3.14159265358979323846264338327950288L / 180); }
inline Extended RadToDeg(Extended radians) { return radians * (180 / 3.14159265358979323846264338327950288L); }

// epsilon 0 picks the platform's default: 1E-12 relative to the smaller magnitude
// (at least 1E-12 absolute).
bool SameValue(Double a, Double b, Double epsilon = 0);
bool IsZero(Double a, Double epsilon = 0);
TValueSign CompareValue(Double a, Double b, Double epsilon = 0);
TValueSign CompareValue(Integer a, Integer b);
TValueSign CompareValue(Int64 a, Int64 b);
bool IsNan(Double x);
bool IsNan(Extended x);
bool IsInfinite(Double x);
bool IsInfinite(Extended x);
TValueSign Sign(Integer x);
TValueSign Sign(Int64 x);
TValueSign Sign(Double x);

// digit: the power of ten to round to (-2 for hundredths). RoundTo halves to
// even (through Round); SimpleRoundTo halves upwards.
Double RoundTo(Double value, Integer digit);
Double SimpleRoundTo(Double value, Integer digit = -2);

Double Sum(std::span<const Double> data);
Double Mean(std::span<const Double> data);           // EInvalidOp when empty
Integer SumInt(std::span<const Integer> data);
Integer MaxIntValue(std::span<const Integer> data);  // ERangeError when empty
Integer MinIntValue(std::span<const Integer> data);
Double MaxValue(std::span<const Double> data);
Double MinValue(std::span<const Double> data);
// Quotient and remainder truncated toward zero; EDivByZero for a zero divisor.
void DivMod(Integer dividend, Word divisor, Word& result, Word& remainder);
void DivMod(Integer dividend, Integer divisor, Integer& result, Integer& remainder);
// EIntOverflow when the quotient does not fit in a Word.
void DivMod(Cardinal dividend, Word divisor, Word& result, Word& remainder);

// ---- limits -----------------------------------------------------------------------------
inline constexpr Single MinSingle = 1.5e-45f;  // the smallest denormal
inline constexpr Single MaxSingle = 3.4028234663852886e38f;
inline constexpr Double MinDouble = 5.0e-324;
inline constexpr Double MaxDouble = 1.7976931348623157e308;
inline constexpr Extended MinExtended = 3.6451995318824746025e-4951L;
inline constexpr Extended MaxExtended = 1.18973149535723176502e+4932L;
inline constexpr Extended MinComp = -9.223372036854775807e18L;
inline constexpr Extended MaxComp = 9.223372036854775807e18L;
inline constexpr Double NaN = __builtin_nan("");
inline constexpr Double Infinity = __builtin_inf();
inline constexpr Double NegInfinity = -__builtin_inf();

// ---- trigonometry and angle units ---------------------------------------------------------
// Outside a function's domain the result is NaN or an infinity, as the
// masked floating-point unit gives it.
Extended Cotan(Extended x);
Extended Secant(Extended x);
Extended Cosecant(Extended x);
inline Extended Sec(Extended x) { return Secant(x); }
inline Extended Csc(Extended x) { return Cosecant(x); }
Extended RadToGrad(Extended radians);
Extended RadToCycle(Extended radians);
Extended DegToGrad(Extended degrees);
Extended DegToCycle(Extended degrees);
Extended GradToRad(Extended grads);
Extended GradToDeg(Extended grads);
Extended GradToCycle(Extended grads);
Extended CycleToRad(Extended cycles);
Extended CycleToDeg(Extended cycles);
Extended CycleToGrad(Extended cycles);
Extended Cosh(Extended x);
Extended Sinh(Extended x);
Extended Tanh(Extended x);
Extended CotH(Extended x);
Extended SecH(Extended x);
Extended CscH(Extended x);
Extended ArcCot(Extended x);
Extended ArcSec(Extended x);
Extended ArcCsc(Extended x);
Extended ArcCosh(Extended x);
Extended ArcSinh(Extended x);
Extended ArcTanh(Extended x);
Extended ArcCotH(Extended x);
Extended ArcSecH(Extended x);
Extended ArcCscH(Extended x);
Extended LnXP1(Extended x);  // Ln(1 + x), exact for small x

// ---- powers and parts ---------------------------------------------------------------------
Extended Ldexp(Extended x, Integer p);  // x * 2^p
void Frexp(Extended x, Extended& mantissa, Integer& exponent);  // 0.5 <= |mantissa| < 1
Extended Poly(Extended x, std::span<const Double> coefficients);  // coefficients from the constant term up

// ---- statistics -----------------------------------------------------------------------------
// A NaN or an infinity among the data raises EInvalidArgument; StdDev,
// Variance and MeanAndStdDev take at least one value (one value gives 0), the
// other routines that divide by the count at least one, Norm and the sums none.
Extended SumOfSquares(std::span<const Double> data);
void SumsAndSquares(std::span<const Double> data, Extended& sum, Extended& sumOfSquares);
Extended StdDev(std::span<const Double> data);
void MeanAndStdDev(std::span<const Double> data, Extended& mean, Extended& stdDev);
Extended PopnStdDev(std::span<const Double> data);
Extended Variance(std::span<const Double> data);
Extended PopnVariance(std::span<const Double> data);
Extended TotalVariance(std::span<const Double> data);
Extended Norm(std::span<const Double> data);
void MomentSkewKurtosis(std::span<const Double> data, Extended& m1, Extended& m2, Extended& m3, Extended& m4,
                        Extended& skew, Extended& kurtosis);

// ---- the Extended comparisons: epsilon 0 is 1E-16 relative (at least 1E-16) --------------------
bool SameValue(Extended a, Extended b, Extended epsilon);
bool IsZero(Extended a, Extended epsilon);
TValueSign CompareValue(Extended a, Extended b, Extended epsilon);
inline Integer IfThen(bool condition, Integer ifTrue, Integer ifFalse) { return condition ? ifTrue : ifFalse; }

// ---- random values from the generator behind seed ----------------------------------------
Integer RandomRange(Integer from, Integer to, Cardinal& seed);  // from <= r < to (either order)
Integer RandomFrom(std::span<const Integer> values, Cardinal& seed);  // EInvalidArgument when empty
Extended RandG(Extended mean, Extended stdDev, Cardinal& seed);       // normally distributed

// ---- finance ------------------------------------------------------------------------------
// Cash paid out is negative, cash received positive. Rates are per period; a
// rate at or below -1, a NaN or an infinity raises EInvalidArgument, and so
// do a zero count of periods where it divides and a search for a rate that
// does not converge.
enum TPaymentTime { ptEndOfPeriod, ptStartOfPeriod };
Extended DoubleDecliningBalance(Extended cost, Extended salvage, Integer life, Integer period);
Extended FutureValue(Extended rate, Integer nPeriods, Extended payment, Extended presentValue, TPaymentTime time);
Extended InterestPayment(Extended rate, Integer period, Integer nPeriods, Extended presentValue, Extended futureValue,
                         TPaymentTime time);
Extended InterestRate(Integer nPeriods, Extended payment, Extended presentValue, Extended futureValue,
                      TPaymentTime time);
Extended InternalRateOfReturn(Extended guess, std::span<const Double> cashFlows);
Extended NumberOfPeriods(Extended rate, Extended payment, Extended presentValue, Extended futureValue,
                         TPaymentTime time);
Extended NetPresentValue(Extended rate, std::span<const Double> cashFlows, TPaymentTime time);
Extended Payment(Extended rate, Integer nPeriods, Extended presentValue, Extended futureValue, TPaymentTime time);
Extended PeriodPayment(Extended rate, Integer period, Integer nPeriods, Extended presentValue, Extended futureValue,
                       TPaymentTime time);
Extended PresentValue(Extended rate, Integer nPeriods, Extended payment, Extended futureValue, TPaymentTime time);
Extended SLNDepreciation(Extended cost, Extended salvage, Integer life);
Extended SYDDepreciation(Extended cost, Extended salvage, Integer life, Integer period);

// ---- the floating-point unit of the calling thread ------------------------------------------
// Rounding goes to both the x87 and the SSE control words; precision is the
// x87's alone. The exception masks are kept as set and read back, while the
// unit itself keeps every exception masked (an unmasked one would stop the
// process); each setter returns the previous setting.
enum TFPURoundingMode { rmNearest, rmDown, rmUp, rmTruncate };
enum TFPUPrecisionMode { pmSingle, pmReserved, pmDouble, pmExtended };
enum TFPUException { exInvalidOp, exDenormalized, exZeroDivide, exOverflow, exUnderflow, exPrecision };
using TFPUExceptionMask = Byte;  // bit n for the member of ordinal n
TFPURoundingMode GetRoundMode();
TFPURoundingMode SetRoundMode(TFPURoundingMode mode);
TFPUPrecisionMode GetPrecisionMode();
TFPUPrecisionMode SetPrecisionMode(TFPUPrecisionMode mode);
TFPUExceptionMask GetExceptionMask();
TFPUExceptionMask SetExceptionMask(TFPUExceptionMask mask);
// Clears the pending exceptions; with raisePending, one that is pending and
// not masked is raised first (EInvalidOp, EZeroDivide, EOverflow ...).
void ClearExceptions(bool raisePending = true);

}  // namespace math
