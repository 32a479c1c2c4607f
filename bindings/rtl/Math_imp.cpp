// What scripts see of Math: trigonometry and angle units, logarithms and
// powers, statistics and finance over arrays of numbers, rounding, ranges and
// the floating-point unit's modes, with the unit's constants. Open arrays come
// as arrays of numbers; modes, masks and payment times as integers.
#include <span>

#include "ImportUnit.h"
#include "Math.h"
#include "QuillPascal.h"
#include "RtlConsts.h"
#include "RtlImports.h"

namespace {
using Doubles = std::span<const Double>;
using terrova::marshal::Value;

// The generator the language's own Random steps.
template <class F> auto WithScriptSeed(F f) {
  // f works on a local copy of the seed, which it must take by reference, and the stepped value is
  // stored back afterwards. Should f throw, the store is skipped and the language's seed stays
  // where it was.
  Cardinal seed = terrova::pascal::RandomSeed();
  auto r = f(seed);
  terrova::pascal::SetRandomSeed(seed);
  return r;
}

// An enumeration's member from its ordinal; ERangeError past the last one.
template <class E, Integer Last> E Member(Integer ordinal) {
  // Both ends are tested because a script can pass any Integer and the cast below would accept it
  // silently. For payment times -1 raises, as does anything above ptStartOfPeriod.
  if (ordinal < 0 || ordinal > Last) throw ERangeError(RtlConsts::SRangeError);
  return E(ordinal);
}
// The finance routines' lambdas pass their last argument through here.
TPaymentTime Time(Integer t) { return Member<TPaymentTime, ptStartOfPeriod>(t); }

// SimpleRoundTo(value [, digit = -2]).
void SimpleRoundToThunk(Integer argc, Variant* args, Variant& result) {
  // The arguments lie in reverse order, the last one first: SimpleRoundTo(2.345, -2) arrives as
  // args[0] = -2 and args[1] = 2.345. With one argument the native default supplies the digit. Any
  // other count leaves result untouched.
  if (argc == 1) result = Variant(SimpleRoundTo(Value<Double>::From(args[0])));
  else if (argc == 2) result = Variant(SimpleRoundTo(Value<Double>::From(args[1]), Value<Integer>::From(args[0])));
}
// ClearExceptions([raisePending = True]).
void ClearExceptionsThunk(Integer argc, Variant* args, Variant&) {
  // No argument means True, so pending exceptions are raised. More than one argument does nothing.
  if (argc == 0) ClearExceptions(true);
  else if (argc == 1) ClearExceptions(Value<bool>::From(args[0]));
}

// The parameter type widens the Single constants, so each constant registered through here is a
// Double in the script.
Variant Real(Double v) { return Variant(v); }
Variant Ordinal(Integer v) { return Variant(Byte(v)); }  // a member of a one-byte enumeration
}  // namespace

// A routine is bound by plain pointer where the binder can take its native signature as it is.
// bind::overload picks one form of an overloaded name, and a lambda steps in where an argument or
// result must be converted or the random seed supplied.
TR_IMPORT_UNIT(Math_imp) {
  using X = Extended;
  // The pointer type in the list does the overload choice: each name resolves to its form that
  // takes and returns one Extended. A function without such a form does not compile here and needs
  // a line of its own below.
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, X (*)(X)>>{
           {"ArcCos", &ArcCos},         {"ArcSin", &ArcSin},         {"Tan", &Tan},
           {"Cotan", &Cotan},           {"Secant", &Secant},         {"Cosecant", &Cosecant},
           {"RadToDeg", &RadToDeg},     {"RadToGrad", &RadToGrad},   {"RadToCycle", &RadToCycle},
           {"DegToRad", &DegToRad},     {"DegToGrad", &DegToGrad},   {"DegToCycle", &DegToCycle},
           {"GradToRad", &GradToRad},   {"GradToDeg", &GradToDeg},   {"GradToCycle", &GradToCycle},
           {"CycleToRad", &CycleToRad}, {"CycleToDeg", &CycleToDeg}, {"CycleToGrad", &CycleToGrad},
           {"Cot", &Cot},               {"Sec", &Sec},               {"Csc", &Csc},
           {"Cosh", &Cosh},             {"Sinh", &Sinh},             {"Tanh", &Tanh},
           {"CotH", &CotH},             {"SecH", &SecH},             {"CscH", &CscH},
           {"ArcCot", &ArcCot},         {"ArcSec", &ArcSec},         {"ArcCsc", &ArcCsc},
           {"ArcCosh", &ArcCosh},       {"ArcSinh", &ArcSinh},       {"ArcTanh", &ArcTanh},
           {"ArcCotH", &ArcCotH},       {"ArcSecH", &ArcSecH},       {"ArcCscH", &ArcCscH},
           {"LnXP1", &LnXP1},           {"Log10", &Log10},           {"Log2", &Log2},
       })
    u.routine(name, fn);
  // The same scheme for functions of two Extended arguments.
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, X (*)(X, X)>>{
           {"ArcTan2", &ArcTan2}, {"Hypot", &Hypot}, {"LogN", &LogN}, {"Power", &Power}})
    u.routine(name, fn);
  // Sine and cosine come back through the two reference parameters, so the script has to pass
  // variables for them.
  u.routine("SinCos", bind::overload<X, X&, X&>(&SinCos));
  u.routine("IntPower", &IntPower);
  u.routine("Ldexp", &Ldexp);
  u.routine("Frexp", &Frexp);
  u.routine("Ceil", &Ceil);
  u.routine("Floor", &Floor);

  u.routine("Poly", &Poly);
  // Mean and Sum are wrapped to fix the element type as Double and the result as Extended.
  u.routine("Mean", [](Doubles d) -> X { return Mean(d); });
  u.routine("Sum", [](Doubles d) -> X { return Sum(d); });
  u.routine("SumOfSquares", &SumOfSquares);
  u.routine("SumsAndSquares", &SumsAndSquares);
  u.routine("MinValue", &MinValue);
  u.routine("MaxValue", &MaxValue);
  u.routine("StdDev", &StdDev);
  u.routine("MeanAndStdDev", &MeanAndStdDev);
  u.routine("PopnStdDev", &PopnStdDev);
  u.routine("Variance", &Variance);
  u.routine("PopnVariance", &PopnVariance);
  u.routine("TotalVariance", &TotalVariance);
  u.routine("Norm", &Norm);
  u.routine("MomentSkewKurtosis", &MomentSkewKurtosis);

  // Min, Max, InRange, EnsureRange and Sign are bound in their Integer form only. Comparisons of
  // fractional numbers are left to CompareValue, SameValue and IsZero, which are bound for
  // Extended.
  u.routine("Min", bind::overload<Integer, Integer>(&Min));
  u.routine("Max", bind::overload<Integer, Integer>(&Max));
  // RandomRange, RandomFrom and RandG step the same seed as the script's own Random, so a script
  // that sets the seed gets the same sequence from them again.
  u.routine("RandomRange", [](Integer from, Integer to) {
    return WithScriptSeed([=](Cardinal& seed) { return RandomRange(from, to, seed); });
  });
  // The capture copies the span, not the numbers; that is enough because the inner lambda runs
  // before this call returns.
  u.routine("RandomFrom", [](std::span<const Integer> values) {
    return WithScriptSeed([=](Cardinal& seed) { return RandomFrom(values, seed); });
  });
  u.routine("InRange", bind::overload<Integer, Integer, Integer>(&InRange));
  u.routine("EnsureRange", bind::overload<Integer, Integer, Integer>(&EnsureRange));
  u.routine("Sign", bind::overload<Integer>(&Sign));
  u.routine("RandG", [](X mean, X stdDev) {
    return WithScriptSeed([=](Cardinal& seed) { return RandG(mean, stdDev, seed); });
  });
  u.routine("IsNan", bind::overload<Double>(&IsNan));
  u.routine("IsInfinite", bind::overload<Double>(&IsInfinite));

  u.routine("CompareValue", bind::overload<X, X, X>(&CompareValue));
  u.routine("SameValue", bind::overload<X, X, X>(&SameValue));
  u.routine("IsZero", bind::overload<X, X>(&IsZero));
  u.routine("IfThen", &IfThen);
  // Quotient and remainder come back through the two Word references: 100000 divided by 7 gives
  // 14285 and 5. The quotient has to fit in 16 bits.
  u.routine("DivMod", bind::overload<Cardinal, Word, Word&, Word&>(&DivMod));
  u.routine("RoundTo", &RoundTo);
  // The thunk sees only a raw argument array, so its parameter types are spelled out by hand.
  u.routine("SimpleRoundTo", &SimpleRoundToThunk)
      .signature({{"p0", "Double"}, {"p1", "Integer"}}, "Double");

  u.routine("DoubleDecliningBalance", &DoubleDecliningBalance);
  // Here and in the routines below that take a payment time, Time runs before the native function,
  // so a bad value raises ERangeError and nothing is calculated.
  u.routine("FutureValue", [](X rate, Integer n, X payment, X pv, Integer t) {
    return FutureValue(rate, n, payment, pv, Time(t));
  });
  u.routine("InterestPayment", [](X rate, Integer period, Integer n, X pv, X fv, Integer t) {
    return InterestPayment(rate, period, n, pv, fv, Time(t));
  });
  u.routine("InterestRate",
            [](Integer n, X payment, X pv, X fv, Integer t) { return InterestRate(n, payment, pv, fv, Time(t)); });
  u.routine("InternalRateOfReturn", &InternalRateOfReturn);
  u.routine("NumberOfPeriods",
            [](X rate, X payment, X pv, X fv, Integer t) { return NumberOfPeriods(rate, payment, pv, fv, Time(t)); });
  u.routine("NetPresentValue",
            [](X rate, Doubles cashFlows, Integer t) { return NetPresentValue(rate, cashFlows, Time(t)); });
  u.routine("Payment", [](X rate, Integer n, X pv, X fv, Integer t) { return Payment(rate, n, pv, fv, Time(t)); });
  u.routine("PeriodPayment", [](X rate, Integer period, Integer n, X pv, X fv, Integer t) {
    return PeriodPayment(rate, period, n, pv, fv, Time(t));
  });
  u.routine("PresentValue",
            [](X rate, Integer n, X payment, X fv, Integer t) { return PresentValue(rate, n, payment, fv, Time(t)); });
  u.routine("SLNDepreciation", &SLNDepreciation);
  u.routine("SYDDepreciation", &SYDDepreciation);

  u.routine("GetRoundMode", [] { return Integer(GetRoundMode()); });
  // The range check comes before the native call, so a refused mode leaves the current one in
  // force. The result is the mode that was set before, which a script can keep to restore it
  // later.
  u.routine("SetRoundMode",
            [](Integer mode) { return Integer(SetRoundMode(Member<TFPURoundingMode, rmTruncate>(mode))); });
  u.routine("GetPrecisionMode", [] { return Integer(GetPrecisionMode()); });
  u.routine("SetPrecisionMode",
            [](Integer mode) { return Integer(SetPrecisionMode(Member<TFPUPrecisionMode, pmExtended>(mode))); });
  u.routine("GetExceptionMask", [] { return Integer(GetExceptionMask()); });
  u.routine("SetExceptionMask", [](Integer mask) {
    // The mask has one bit per exception, at the position of its ordinal: exInvalidOp with
    // exZeroDivide is 1 + 4 = 5. A value such as 64 or -1 has bits outside the six and raises.
    if (mask & ~0x3F) throw ERangeError(RtlConsts::SRangeError);  // only exInvalidOp .. exPrecision
    return Integer(SetExceptionMask(TFPUExceptionMask(mask)));
  });
  u.routine("ClearExceptions", &ClearExceptionsThunk).signature({{"p0", "Boolean"}});

  u.classes({EInvalidArgument::StaticClass()});

  // The pt, rm and pm members can be passed as they are to the routines above. The ex members are
  // bit positions, not mask values: a script shifts 1 left by exZeroDivide to get its bit, 4.
  u.consts({{"MinSingle", Real(MinSingle)},
            {"MaxSingle", Real(MaxSingle)},
            {"MinDouble", Real(MinDouble)},
            {"MaxDouble", Real(MaxDouble)},
            {"MinExtended", Real(Double(MinExtended))},
            {"MinComp", Real(Double(MinComp))},
            {"MaxComp", Real(Double(MaxComp))},
            {"NaN", Real(NaN)},
            {"Infinity", Real(Infinity)},
            {"NegInfinity", Real(NegInfinity)},
            {"NegativeValue", Variant(NegativeValue)},
            {"ZeroValue", Variant(ZeroValue)},
            {"PositiveValue", Variant(PositiveValue)},
            {"ptEndOfPeriod", Ordinal(ptEndOfPeriod)},
            {"ptStartOfPeriod", Ordinal(ptStartOfPeriod)},
            {"rmNearest", Ordinal(rmNearest)},
            {"rmDown", Ordinal(rmDown)},
            {"rmUp", Ordinal(rmUp)},
            {"rmTruncate", Ordinal(rmTruncate)},
            {"pmSingle", Ordinal(pmSingle)},
            {"pmReserved", Ordinal(pmReserved)},
            {"pmDouble", Ordinal(pmDouble)},
            {"pmExtended", Ordinal(pmExtended)},
            {"exInvalidOp", Ordinal(exInvalidOp)},
            {"exDenormalized", Ordinal(exDenormalized)},
            {"exZeroDivide", Ordinal(exZeroDivide)},
            {"exOverflow", Ordinal(exOverflow)},
            {"exUnderflow", Ordinal(exUnderflow)},
            {"exPrecision", Ordinal(exPrecision)}});
}
