// Math: the numeric helpers of the platform's Math unit.
#pragma once

#include <span>

#include "System.h"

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
