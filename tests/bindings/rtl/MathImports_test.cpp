// What Math_imp registers, and the routines scripts reach through it where
// Free Pascal has no counterpart to compare with: count thunks, the
// reciprocal functions, the financial functions beyond the annuities, the
// floating-point unit's modes and bad input.
#include <gtest/gtest.h>

#include "Math.h"
#include "RtlImportsTest.h"
#include "bindings/RegistrationTable.h"

namespace {

// The tests hand short expressions to Values or Raised, which run each one as a script of its own
// and return its kept value or its error as text, to be compared in order with a list. The
// rounding mode, precision mode and exception mask belong to the running process and not to a
// script, so a setting made by one expression holds for the next ones, and several tests depend on
// that order. TearDown puts the three settings back, so that a test cannot change the results of
// those after it.
class MathImportsTest : public RtlImportsTest {
 protected:
  static void SetUpTestSuite() {
    // The base setup must be called by name, since GoogleTest runs only the most derived static
    // version.
    RtlImportsTest::SetUpTestSuite();
    bind::Unit u("MathTests");
    // The bounds 0 to -1 make an array with no elements. The tests pass it to routines that take
    // an open array, some of which accept it, such as Poly, and some of which must raise, such as
    // Variance.
    u.routine("NoValues", [] { return VarArrayCreate({0, -1}, varVariant); });  // scripts have no []
  }
  // The settings are restored before the base class tears down, and also after a test that failed
  // halfway, because GoogleTest runs TearDown in that case too.
  void TearDown() override {
    SetRoundMode(rmNearest);
    SetPrecisionMode(pmExtended);
    // Each flag's constant is a bit position, so the mask is 2 + 16 + 32 = 50, the value that the
    // mask test expects to find at its start. Invalid operation, zero divide and overflow stay
    // unmasked, and the tests that expect those errors rely on it.
    SetExceptionMask(TFPUExceptionMask(1 << exDenormalized | 1 << exUnderflow | 1 << exPrecision));
    RtlImportsTest::TearDown();
  }

  // Each expression kept (or "raised: " and the error) in turn.
  std::vector<AnsiString> Values(std::initializer_list<const char*> exprs, const char* vars = "a, b, c, d, e, f, i") {
    // The result has one entry for each expression, also when one fails, so a mismatch can be
    // matched to its expression by position.
    std::vector<AnsiString> out;
    for (const char* e : exprs) {
      // The list is emptied before each run, so that gKept[0] is this expression's value and not
      // one left by the expression before.
      bt::gKept.clear();
      const AnsiString error = RunScenario(AnsiString("Keep(") + e + ");", vars);
      // An error wins over a kept value and gets a prefix, so it cannot be taken for a result. A
      // question mark stands for a script that neither raised nor kept anything, which avoids
      // reading the first element of an empty list.
      out.push_back(error.empty() ? (bt::gKept.empty() ? AnsiString("?") : VarToStr(bt::gKept[0]))
                                  : "raised: " + error);
    }
    return out;
  }
  // The messages of the errors the expressions raise ("" when one does not).
  std::vector<AnsiString> Raised(std::initializer_list<const char*> exprs) {
    // Unlike Values, this ignores the kept value and returns the bare message. An expression that
    // wrongly succeeds gives an empty string, which then fails against the expected message.
    std::vector<AnsiString> out;
    for (const char* e : exprs) {
      bt::gKept.clear();
      // All seven names are declared for each expression, so that calls with var parameters, such
      // as DivMod and MomentSkewKurtosis, have variables to pass.
      const AnsiString error = RunScenario(AnsiString("Keep(") + e + ");", "a, b, c, d, e, f, i");
      out.push_back(error);
    }
    return out;
  }
};

// The list fixes details that the later tests build on. Min, Max, Sign, InRange, EnsureRange and
// IfThen exist only with Integer parameters, so real arguments are converted. CompareValue,
// SameValue and IsZero take their tolerance without a default. SimpleRoundTo and ClearExceptions
// have kind 5 where the other routines have kind 0, and they are the two whose number of arguments
// may vary.
TEST_F(MathImportsTest, TheUnitRegistersWhatItsTableLists) {
  EXPECT_EQ(bt::RegistrationsDiffer("Math_imp",
                                    {
      "class EInvalidArgument(EMathError) unit Math_imp",
      "const Infinity = INF  {VarType 5 Double} unit Math_imp",
      "const MaxComp = 9.22337203685478E18  {VarType 5 Double} unit Math_imp",
      "const MaxDouble = 1.79769313486232E308  {VarType 5 Double} unit Math_imp",
      "const MaxSingle = 3.40282346638529E38  {VarType 5 Double} unit Math_imp",
      "const MinComp = -9.22337203685478E18  {VarType 5 Double} unit Math_imp",
      "const MinDouble = 4.94065645841247E-324  {VarType 5 Double} unit Math_imp",
      "const MinExtended = 0  {VarType 5 Double} unit Math_imp",
      "const MinSingle = 1.40129846432482E-45  {VarType 5 Double} unit Math_imp",
      "const NaN = NAN  {VarType 5 Double} unit Math_imp",
      "const NegInfinity = -INF  {VarType 5 Double} unit Math_imp",
      "const NegativeValue = -1  {VarType 16 ShortInt} unit Math_imp",
      "const PositiveValue = 1  {VarType 16 ShortInt} unit Math_imp",
      "const ZeroValue = 0  {VarType 16 ShortInt} unit Math_imp",
      "const exDenormalized = 1  {VarType 17 Byte} unit Math_imp",
      "const exInvalidOp = 0  {VarType 17 Byte} unit Math_imp",
      "const exOverflow = 3  {VarType 17 Byte} unit Math_imp",
      "const exPrecision = 5  {VarType 17 Byte} unit Math_imp",
      "const exUnderflow = 4  {VarType 17 Byte} unit Math_imp",
      "const exZeroDivide = 2  {VarType 17 Byte} unit Math_imp",
      "const pmDouble = 2  {VarType 17 Byte} unit Math_imp",
      "const pmExtended = 3  {VarType 17 Byte} unit Math_imp",
      "const pmReserved = 1  {VarType 17 Byte} unit Math_imp",
      "const pmSingle = 0  {VarType 17 Byte} unit Math_imp",
      "const ptEndOfPeriod = 0  {VarType 17 Byte} unit Math_imp",
      "const ptStartOfPeriod = 1  {VarType 17 Byte} unit Math_imp",
      "const rmDown = 1  {VarType 17 Byte} unit Math_imp",
      "const rmNearest = 0  {VarType 17 Byte} unit Math_imp",
      "const rmTruncate = 3  {VarType 17 Byte} unit Math_imp",
      "const rmUp = 2  {VarType 17 Byte} unit Math_imp",
      "routine function ArcCos(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcCosh(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcCot(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcCotH(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcCsc(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcCscH(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcSec(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcSecH(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcSin(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcSinh(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcTan2(p0: Extended; p1: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function ArcTanh(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Ceil(p0: Extended): Integer  {kind 0 register} unit Math_imp",
      "routine function CompareValue(p0: Extended; p1: Extended; p2: Extended): ShortInt  {kind 0 register} unit Math_imp",
      "routine function Cosecant(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Cosh(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Cot(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function CotH(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Cotan(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Csc(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function CscH(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function CycleToDeg(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function CycleToGrad(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function CycleToRad(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function DegToCycle(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function DegToGrad(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function DegToRad(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function DoubleDecliningBalance(p0: Extended; p1: Extended; p2: Integer; p3: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function EnsureRange(p0: Integer; p1: Integer; p2: Integer): Integer  {kind 0 register} unit Math_imp",
      "routine function Floor(p0: Extended): Integer  {kind 0 register} unit Math_imp",
      "routine function FutureValue(p0: Extended; p1: Integer; p2: Extended; p3: Extended; p4: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function GetExceptionMask: Integer  {kind 0 register} unit Math_imp",
      "routine function GetPrecisionMode: Integer  {kind 0 register} unit Math_imp",
      "routine function GetRoundMode: Integer  {kind 0 register} unit Math_imp",
      "routine function GradToCycle(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function GradToDeg(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function GradToRad(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Hypot(p0: Extended; p1: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function IfThen(p0: Boolean; p1: Integer; p2: Integer): Integer  {kind 0 register} unit Math_imp",
      "routine function InRange(p0: Integer; p1: Integer; p2: Integer): Boolean  {kind 0 register} unit Math_imp",
      "routine function IntPower(p0: Extended; p1: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function InterestPayment(p0: Extended; p1: Integer; p2: Integer; p3: Extended; p4: Extended; p5: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function InterestRate(p0: Integer; p1: Extended; p2: Extended; p3: Extended; p4: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function InternalRateOfReturn(p0: Extended; p1: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine function IsInfinite(p0: Double): Boolean  {kind 0 register} unit Math_imp",
      "routine function IsNan(p0: Double): Boolean  {kind 0 register} unit Math_imp",
      "routine function IsZero(p0: Extended; p1: Extended): Boolean  {kind 0 register} unit Math_imp",
      "routine function Ldexp(p0: Extended; p1: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function LnXP1(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Log10(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Log2(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function LogN(p0: Extended; p1: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Max(p0: Integer; p1: Integer): Integer  {kind 0 register} unit Math_imp",
      "routine function MaxValue(p0: array of Double): Double  {kind 0 register} unit Math_imp",
      "routine function Mean(p0: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine function Min(p0: Integer; p1: Integer): Integer  {kind 0 register} unit Math_imp",
      "routine function MinValue(p0: array of Double): Double  {kind 0 register} unit Math_imp",
      "routine function NetPresentValue(p0: Extended; p1: array of Double; p2: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function Norm(p0: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine function NumberOfPeriods(p0: Extended; p1: Extended; p2: Extended; p3: Extended; p4: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function Payment(p0: Extended; p1: Integer; p2: Extended; p3: Extended; p4: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function PeriodPayment(p0: Extended; p1: Integer; p2: Integer; p3: Extended; p4: Extended; p5: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function Poly(p0: Extended; p1: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine function PopnStdDev(p0: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine function PopnVariance(p0: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine function Power(p0: Extended; p1: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function PresentValue(p0: Extended; p1: Integer; p2: Extended; p3: Extended; p4: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function RadToCycle(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function RadToDeg(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function RadToGrad(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function RandG(p0: Extended; p1: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function RandomFrom(p0: array of Integer): Integer  {kind 0 register} unit Math_imp",
      "routine function RandomRange(p0: Integer; p1: Integer): Integer  {kind 0 register} unit Math_imp",
      "routine function RoundTo(p0: Double; p1: Integer): Double  {kind 0 register} unit Math_imp",
      "routine function SLNDepreciation(p0: Extended; p1: Extended; p2: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function SYDDepreciation(p0: Extended; p1: Extended; p2: Integer; p3: Integer): Extended  {kind 0 register} unit Math_imp",
      "routine function SameValue(p0: Extended; p1: Extended; p2: Extended): Boolean  {kind 0 register} unit Math_imp",
      "routine function Sec(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function SecH(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Secant(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function SetExceptionMask(p0: Integer): Integer  {kind 0 register} unit Math_imp",
      "routine function SetPrecisionMode(p0: Integer): Integer  {kind 0 register} unit Math_imp",
      "routine function SetRoundMode(p0: Integer): Integer  {kind 0 register} unit Math_imp",
      "routine function Sign(p0: Integer): ShortInt  {kind 0 register} unit Math_imp",
      "routine function SimpleRoundTo(p0: Double; p1: Integer): Double  {kind 5 register} unit Math_imp",
      "routine function Sinh(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function StdDev(p0: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine function Sum(p0: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine function SumOfSquares(p0: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine function Tan(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function Tanh(p0: Extended): Extended  {kind 0 register} unit Math_imp",
      "routine function TotalVariance(p0: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine function Variance(p0: array of Double): Extended  {kind 0 register} unit Math_imp",
      "routine procedure ClearExceptions(p0: Boolean)  {kind 5 register} unit Math_imp",
      "routine procedure DivMod(p0: Cardinal; p1: Word; var p2: Word; var p3: Word)  {kind 0 register} unit Math_imp",
      "routine procedure Frexp(p0: Extended; var p1: Extended; var p2: Integer)  {kind 0 register} unit Math_imp",
      "routine procedure MeanAndStdDev(p0: array of Double; var p1: Extended; var p2: Extended)  {kind 0 register} unit Math_imp",
      "routine procedure MomentSkewKurtosis(p0: array of Double; var p1: Extended; var p2: Extended; var p3: Extended; var p4: Extended; var p5: Extended; var p6: Extended)  {kind 0 register} unit Math_imp",
      "routine procedure SinCos(p0: Extended; var p1: Extended; var p2: Extended)  {kind 0 register} unit Math_imp",
      "routine procedure SumsAndSquares(p0: array of Double; var p1: Extended; var p2: Extended)  {kind 0 register} unit Math_imp",
                                    }),
            "");
}

TEST_F(MathImportsTest, CountThunksTakeTheirCountsAndLeaveTheResultEmptyOtherwise) {
  // The second argument is a power of ten. Left out, it acts as -2, so 1.23456 gives 1.23; with 1
  // the rounding is to tens, and 1234.5678 gives 1230. With no argument or with three, the call
  // does not raise but leaves its result empty, which VarIsEmpty shows.
  EXPECT_EQ(Values({"SimpleRoundTo(1.23456)", "SimpleRoundTo(1234.5678, 1)", "SimpleRoundTo(-1.235, -2)",
                    "VarIsEmpty(SimpleRoundTo())", "VarIsEmpty(SimpleRoundTo(1, 2, 3))"}),
            (std::vector<AnsiString>{"1.23", "1230", "-1.24", "True", "True"}));
  // Values leaves its last result in the list, so it is cleared here for the comparison with
  // exactly one kept text.
  bt::gKept.clear();
  // ClearExceptions is called with none, one and two arguments. The count of two does not fit its
  // one parameter and still must not raise, so the script goes on to Keep(1).
  EXPECT_EQ(RunScenario("ClearExceptions; ClearExceptions(False); ClearExceptions(True, 1); Keep(1);"), "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"1"}));
  // The tolerance is no optional argument here.
  for (const char* call : {"CompareValue(1, 2)", "SameValue(1, 2)", "IsZero(1)", "IfThen(True, 1)"})
    EXPECT_NE(RunScenario(AnsiString("Keep(") + call + ");"), "") << call;
}

TEST_F(MathImportsTest, ConstantsAreThePlatformsValuesAsDoubles) {
  // MinExtended reads as 0 because the smallest extended value is far below what a Double can
  // hold. NaN is tested through IsNan, since it does not compare equal even to itself. The two
  // VarType calls must give 5, the Double type, so MaxSingle is not kept as a Single.
  EXPECT_EQ(Values({"MinExtended", "MaxSingle", "MinSingle", "MaxDouble", "MinComp", "MaxComp", "IsNan(NaN)",
                    "Infinity > MaxDouble", "NegInfinity < -MaxDouble", "VarType(MaxSingle)", "VarType(NaN)",
                    "NegativeValue", "PositiveValue", "ptStartOfPeriod", "rmTruncate", "pmExtended", "exPrecision"}),
            (std::vector<AnsiString>{"0", "3.40282346638529E38", "1.40129846432482E-45", "1.79769313486232E308",
                                     "-9.22337203685478E18", "9.22337203685478E18", "True", "True", "True", "5", "5",
                                     "-1", "1", "1", "3", "3", "5"}));
  // The texts above show only 15 digits, so the exact values are compared here. A Double has 53
  // bits of precision and cannot hold 9223372036854775807, which is why MaxComp equals 2 to the
  // power 63 and not one less.
  EXPECT_EQ(Values({"MinComp = -9223372036854775808.0", "MaxComp = 9223372036854775808.0"}),
            (std::vector<AnsiString>{"True", "True"}));
}

TEST_F(MathImportsTest, IntegerFormsConvertRealArgumentsFirst) {
  // Arguments are rounded to the nearest integer before the routine sees them, not cut off.
  // Min(2.7, 2.6) compares 3 with 3 and gives 3, where cutting off would give 2. InRange(10.4, 0,
  // 10) tests 10 and so is True, and EnsureRange(12.6, 0, 10) turns 13 into 10.
  EXPECT_EQ(Values({"Min(2.7, 2.6)", "Max(2.2, 2.4)", "Min(-3, 3)", "Sign(-7.2)", "InRange(10.4, 0, 10)",
                    "EnsureRange(12.6, 0, 10)", "IfThen(False, 1.6, 2.2)"}),
            (std::vector<AnsiString>{"3", "2", "-3", "-1", "True", "10", "2"}));
}

TEST_F(MathImportsTest, ReciprocalAndInverseFunctions) {
  // Most identities are checked within 1e-15, because the two sides may round differently in their
  // last bits. Poly takes the constant term first: Poly(2, [1, 2, 3]) is 1 + 2*2 + 3*4 = 17, and
  // with no coefficients it gives 0. The conversions follow from one cycle being 360 degrees or
  // 400 grads, so 90 degrees and 100 grads both give 0.25.
  EXPECT_EQ(Values({"ArcCot(0) = Pi / 2", "SameValue(ArcCot(1), Pi / 4, 1e-15)", "SameValue(CotH(1), 1 / Tanh(1), 1e-15)",
                    "SameValue(SecH(1), 1 / Cosh(1), 1e-15)", "SameValue(CscH(1), 1 / Sinh(1), 1e-15)",
                    "SameValue(ArcSec(2), Pi / 3, 1e-15)", "SameValue(ArcCsc(2), Pi / 6, 1e-15)",
                    "SameValue(ArcCotH(2), ArcTanh(0.5), 1e-15)", "SameValue(ArcSecH(0.5), ArcCosh(2), 1e-15)",
                    "SameValue(ArcCscH(1), ArcSinh(1), 1e-15)", "Sec(0)", "Csc(Pi / 2)", "Poly(2, [1, 2, 3])",
                    "Poly(5, NoValues)", "Poly(-1, [4])", "DegToCycle(90)", "GradToCycle(100)",
                    "CycleToDeg(0.5)", "CycleToGrad(0.5)", "DegToGrad(90)", "GradToDeg(100)"}),
            (std::vector<AnsiString>{"True", "True", "True", "True", "True", "True", "True", "True", "True", "True",
                                     "1", "1", "17", "0", "4", "0.25", "0.25", "180", "200", "100", "90"}));
  // Two kinds of failure are told apart. At a pole the error is a division by zero: CotH(0),
  // CscH(0), ArcSecH(0) and ArcCotH(1). Outside the domain it is an invalid operation: ArcSecH(2)
  // would need the inverse hyperbolic cosine of 0.5, and ArcSec(0.5) the arc cosine of 2.
  EXPECT_EQ(Raised({"CotH(0)", "ArcSecH(0)", "ArcSecH(2)", "CscH(0)", "ArcCotH(1)", "ArcSec(0.5)"}),
            (std::vector<AnsiString>{"Floating point division by zero", "Floating point division by zero", "Invalid floating point operation", "Floating point division by zero", "Floating point division by zero", "Invalid floating point operation"}));
}

TEST_F(MathImportsTest, FinancialFunctionsAtZeroAndOrdinaryRates) {
  // A zero rate needs its own cases, since the annuity formulas divide by the rate: 1200 over 12
  // periods is then 100 each. For the sum of years' digits, year 2 of 5 takes 900 * 4/15 = 240.
  // The double declining balance takes 40 percent of the book value, 400 and then 240, but must
  // not go below the salvage value: in year 5 the book value is 129.6, so 29.6 is taken instead of
  // 51.84. The last rate is compared with a tolerance because it need not come out as exactly 0.
  EXPECT_EQ(Values({"NetPresentValue(0.1, [-1000, 300, 400, 500], ptEndOfPeriod)",
                    "NetPresentValue(0.1, [-1000, 300, 400, 500], ptStartOfPeriod)",
                    "NetPresentValue(0, [-1000, 300, 400, 500], ptEndOfPeriod)",
                    "InternalRateOfReturn(0.1, [-1000, 300, 400, 500])",
                    "InternalRateOfReturn(0, [-100, 100])",
                    "InterestPayment(0.01, 3, 12, 1000, 0, ptEndOfPeriod)",
                    "InterestPayment(0.01, 3, 12, 1000, 0, ptStartOfPeriod)",
                    "InterestPayment(0.01, 1, 12, 1000, 0, ptStartOfPeriod)",
                    "InterestPayment(0, 3, 12, 1200, 0, ptEndOfPeriod)",
                    "PeriodPayment(0.01, 3, 12, 1000, 0, ptEndOfPeriod)",
                    "PeriodPayment(0, 3, 12, 1200, 0, ptEndOfPeriod)",
                    "SLNDepreciation(1000, 100, 5)",
                    "SYDDepreciation(1000, 100, 5, 2)",
                    "DoubleDecliningBalance(1000, 100, 5, 1)",
                    "DoubleDecliningBalance(1000, 100, 5, 2)",
                    "DoubleDecliningBalance(1000, 100, 5, 5)",
                    "DoubleDecliningBalance(100, 100, 5, 1)",
                    "InterestRate(12, -100, 1000, 0, ptEndOfPeriod)",
                    "InterestRate(12, -100, 1000, 0, ptStartOfPeriod)",
                    "Abs(InterestRate(10, -100, 1000, 0, ptEndOfPeriod)) < 1e-15"}),
            (std::vector<AnsiString>{"-19.124376750222", "-21.0368144252442", "200", "0.08896339469335", "0",
                                     "-8.41513934756533", "-8.3318211362033", "0", "0", "-80.4336493307764", "-100",
                                     "180", "240", "400", "240", "29.6", "0", "0.0292285407691337",
                                     "0.0350315303622769", "True"}));
}

TEST_F(MathImportsTest, RoundingModesChangeRoundAndStayInForceAfterTheScript) {
  // SetRoundMode returns the mode it replaces, so the first text is 0 for rmNearest. Up means
  // toward positive infinity: 2.1 gives 3, but -2.9 gives -2.
  EXPECT_EQ(Values({"SetRoundMode(rmUp)", "Round(2.1)", "Round(-2.9)", "GetRoundMode"}),
            (std::vector<AnsiString>{"0", "3", "-2", "2"}));
  // This asks the host's own function, outside any script, and so shows that the mode outlives the
  // script that set it.
  EXPECT_EQ(GetRoundMode(), rmUp);
  // This list starts from the rmUp left above, hence the first 2, and each later SetRoundMode
  // reports the mode before it. Truncation goes toward zero, so -2.7 gives -2. Back at rmNearest,
  // halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  EXPECT_EQ(Values({"SetRoundMode(rmDown)", "Round(2.9)", "SetRoundMode(rmTruncate)", "Round(-2.7)", "Round(2.5)",
                    "SetRoundMode(rmNearest)", "Round(2.5)", "Round(3.5)"}),
            (std::vector<AnsiString>{"2", "2", "1", "-2", "2", "3", "2", "4"}));
  // The setter again reports the mode it replaces: 3 for pmExtended at the start, then 2 for the
  // pmDouble just set. The last expression restores the starting mode.
  EXPECT_EQ(Values({"SetPrecisionMode(pmDouble)", "GetPrecisionMode", "SetPrecisionMode(pmExtended)"}),
            (std::vector<AnsiString>{"3", "2", "2"}));
  // Both values lie just outside their range, 4 after rmTruncate = 3 and -1 before pmSingle = 0.
  // They must raise.
  EXPECT_NE(RunScenario("SetRoundMode(4);"), "");
  EXPECT_NE(RunScenario("SetPrecisionMode(-1);"), "");
  // The refused call must also leave the mode as it was, which is the rmNearest set by the list
  // above.
  EXPECT_EQ(GetRoundMode(), rmNearest);
}

TEST_F(MathImportsTest, ExceptionMasksDecideWhatRaises) {
  // The mask 63 covers all six flags, 1 + 2 + 4 + 8 + 16 + 32, so the three calls return
  // infinities or NaN instead of raising. SetExceptionMask returns the old mask: 50 when 63 is
  // set, and 63 when 50 is put back.
  EXPECT_EQ(Values({"GetExceptionMask", "SetExceptionMask(63)", "LnXP1(-1) = NegInfinity", "IsNan(ArcCos(2))",
                    "Cosh(12000) = Infinity", "SetExceptionMask(50)"}),
            (std::vector<AnsiString>{"50", "50", "True", "True", "True", "63"}));
  // The same three calls now raise, because 63 - 50 = 13 = 1 + 4 + 8 leaves invalid operation,
  // zero divide and overflow unmasked. This needs the last expression of the list above to have
  // put back 50.
  EXPECT_EQ(Raised({"LnXP1(-1)", "ArcCos(2)", "Cosh(12000)"}),
            (std::vector<AnsiString>{"Floating point division by zero", "Invalid floating point operation", "Floating point overflow"}));
  // 64 is the first value with a bit beyond the six flags, so it must be refused.
  EXPECT_NE(RunScenario("SetExceptionMask(64);"), "");
  // The refusal must come before the mask is changed, so the host still reads 50.
  EXPECT_EQ(GetExceptionMask(), 50);
}

TEST_F(MathImportsTest, VarResultsAreWrittenBack) {
  // The variables start without a value and get it only through the var parameters, the Integer
  // ones included. Frexp(-12) splits into -0.75 * 2^4. The eight numbers have mean 5 and squared
  // deviations that sum to 32, and the deviation divides by 7, not 8: the root of 32/7 is 2.138.
  // The moments divide by the count instead: 5/4 = 1.25 and 10.25/4 = 2.5625, and the kurtosis is
  // 2.5625 / 1.25^2 = 1.64. For DivMod, 7 * 14285 = 99995 leaves 5.
  EXPECT_EQ(RunScenario("SinCos(0, a, b); Keep(a); Keep(b);\r\n"
                        "Frexp(-12, a, i); Keep(a); Keep(i);\r\n"
                        "SumsAndSquares([1, 2, 3], a, b); Keep(a); Keep(b);\r\n"
                        "MeanAndStdDev([2, 4, 4, 4, 5, 5, 7, 9], a, b); Keep(a); Keep(b);\r\n"
                        "MomentSkewKurtosis([1, 2, 3, 4], a, b, c, d, e, f); Keep(a); Keep(b); Keep(c); Keep(d);\r\n"
                        "Keep(e); Keep(f);\r\n"
                        "DivMod(100000, 7, a, b); Keep(a); Keep(b);",
                        "a, b, c, d, e, f, i"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0", "1", "-0.75", "4", "6", "14", "5", "2.1380899352994",
                                                  "2.5", "1.25", "0", "2.5625", "0", "1.64", "14285", "5"}));
}

TEST_F(MathImportsTest, RandomValuesComeFromTheScriptsGenerator) {
  // Setting RandSeed to the same number twice must bring back the same three values, which shows
  // that these routines draw from the generator that RandSeed controls. The calls have to be
  // repeated in the same order, since each draw moves the generator on. RandomRange leaves out its
  // upper bound, hence 10 to 19, and accepts its bounds in either order. Equal bounds, a single
  // element and a deviation of 0 leave no choice, so their results are fixed.
  EXPECT_EQ(RunScenario("RandSeed := 42; a := RandomRange(10, 20); b := RandomFrom([5, 6, 7]); c := RandG(3, 2);\r\n"
                        "RandSeed := 42; Keep(a = RandomRange(10, 20)); Keep(b = RandomFrom([5, 6, 7]));\r\n"
                        "Keep(c = RandG(3, 2)); Keep(InRange(a, 10, 19));\r\n"
                        "Keep(InRange(RandomRange(20, 10), 10, 19)); Keep(RandomRange(4, 4)); Keep(RandomFrom([9]));\r\n"
                        "Keep(RandG(5, 0));",
                        "a, b, c"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "True", "True", "True", "True", "4", "9", "5"}));
}

// The messages separate bad values, such as NaN, missing data or a period out of range, from
// arguments that cannot be converted. In the conversion errors the text names the element type,
// Double for Mean and Integer for RandomFrom, and the routine that was called.
TEST_F(MathImportsTest, BadInputRaisesThePlatformsErrors) {
  // Some cases fail only through their numbers. At 10 percent, 1000 bears 100 in interest, so
  // payments of 100 never reduce it and NumberOfPeriods finds no solution. Flows of 100 and 200
  // have one sign, so no rate brings their value to zero. The payment time 2 lies past
  // ptStartOfPeriod = 1. DivMod(7000000, 7) has the quotient 1000000, which does not fit a Word
  // with its limit of 65535.
  EXPECT_EQ(Raised({"Mean([NaN])", "Sum([1, Infinity])", "StdDev([1, NaN])", "MomentSkewKurtosis([NegInfinity], a, b, c, d, e, f)",
                    "Norm([NaN])", "MaxValue([1, NaN])", "Variance(NoValues)", "RandomFrom(NoValues)",
                    "FutureValue(NaN, 10, -100, 0, ptEndOfPeriod)", "Payment(0.1, 10, Infinity, 0, ptEndOfPeriod)",
                    "PresentValue(-1, 10, -100, 0, ptEndOfPeriod)", "NetPresentValue(0.1, [1, NaN], ptEndOfPeriod)",
                    "InternalRateOfReturn(0.1, [100, 200])", "InternalRateOfReturn(0.1, NoValues)",
                    "NumberOfPeriods(0.1, -100, 1000, 0, ptEndOfPeriod)", "Payment(0.1, 0, 1000, 0, ptEndOfPeriod)",
                    "SYDDepreciation(1000, 100, 5, 6)", "InterestPayment(0.1, 0, 12, 1000, 0, ptEndOfPeriod)",
                    "Payment(0.1, 10, 1000, 0, 2)", "DivMod(7000000, 7, a, b)", "DivMod(7, 0, a, b)",
                    "Mean(['a', 'b'])", "Mean(5)", "RandomFrom([1.5, 'x'])"}),
            (std::vector<AnsiString>{"Invalid argument: not a finite number", "Invalid argument: not a finite number", "Invalid argument: not a finite number", "Invalid argument: not a finite number", "Invalid argument: not a finite number", "Invalid argument: not a finite number", "Invalid argument: no data", "Invalid argument: no data", "Invalid argument: not a finite number", "Invalid argument: not a finite number", "Invalid argument: rate at or below -1", "Invalid argument: not a finite number", "Invalid argument: no solution converges", "Invalid argument: no data", "Invalid argument: no solution converges", "Invalid argument: period out of range", "Invalid argument: period out of range", "Invalid argument: period out of range", "Range check error", "Integer overflow", "Division by zero", "Could not convert variant of type (String) into type (Double): 'Mean'", "Parameter type mismatch: 'Mean'", "Could not convert variant of type (String) into type (Integer): 'RandomFrom'"}));
}

}  // namespace
