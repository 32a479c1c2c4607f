// Math from scripts beside Free Pascal's Math unit: each group's cases run as
// one project scenario and as one program compiled by fpc -Mdelphi, and every
// case's text must be the same ("raised" on both sides when it raises; the
// exception classes are checked apart). Skipped when fpc is missing.
//
// Left out, where Free Pascal keeps rules of its own or lacks the routine:
// - Round under another rounding mode: Free Pascal's Round stays with halves
//   to even, the platform's follows the mode (tested apart).
// - RoundTo(1.235, -2): the platform scales in extended precision (1.24).
// - SimpleRoundTo rounds halves up here (-2.5 to -2), away from zero there.
// - DegToGrad and GradToDeg: Free Pascal's factor is a single (100.0000048).
// - MaxSingle prints as a single there, as the double it is here.
// - MinValue and MaxValue of no data: an access violation there.
// - Ceil and Floor past the Integer range: Free Pascal wraps, the platform
//   raises EInvalidOp.
// - InterestRate: Free Pascal's search stops 1E-13 short of the rate (the
//   exact rates are tested apart).
// - SetRoundMode's result: Free Pascal answers otherwise; the platform
//   answers the previous mode.
// Script arrays have no empty literal: NoValues stands for one (Free
// Pascal's an empty dynamic array).
// - NumberOfPeriods for a payment that only meets the interest: +Inf there,
//   EInvalidArgument here.
// - DegToCycle, GradToCycle, CycleToDeg, CycleToGrad, ArcCot, the reciprocal
//   hyperbolic functions, ArcSec and its kin, Poly,
//   the financial functions beyond the annuity ones: not in its Math unit.
#include <gtest/gtest.h>

#include <deque>

#include "Math.h"
#include "ScenarioOracle.h"

namespace {

using oracle::Expressions;
using oracle::TCase;
using oracle::TGroup;

constexpr const char* kFpcPrelude =
    "uses SysUtils, Math, Variants;\n"
    "procedure Out(const v: Variant); begin WriteLn(VarToStr(v)) end;\n";
constexpr const char* kFpcVars =
    "var a, b, c, d, e, f: Extended; x, y: Double; i, j: Integer; w1, w2: Word; NoValues: array of Double;\n";
constexpr const char* kQuillVars = "a, b, c, d, e, f, x, y, i, j, w1, w2";

class MathOracleTest : public oracle::ScenarioOracleTest {
 protected:
  MathOracleTest() : ScenarioOracleTest(kFpcPrelude, kFpcVars, kQuillVars, "math-oracle") {}
  static void SetUpTestSuite() {
    RtlImportsTest::SetUpTestSuite();
    bind::Unit u("MathOracleTests");
    u.routine("NoValues", [] { return VarArrayCreate({0, -1}, varVariant); });
  }
  void TearDown() override {
    SetRoundMode(rmNearest);
    ScenarioOracleTest::TearDown();
  }
};

TEST_F(MathOracleTest, FunctionsAtOrdinaryValues) {
  Compare({"ordinary", Expressions({"ArcCos(0.5)",
                                    "ArcSin(0.5)",
                                    "Tan(1)",
                                    "Cotan(1)",
                                    "Secant(1)",
                                    "Cosecant(1)",
                                    "Cot(1)",
                                    "RadToDeg(1)",
                                    "RadToGrad(1)",
                                    "RadToCycle(1)",
                                    "DegToRad(90)",
                                    "GradToRad(100)",
                                    "CycleToRad(0.5)",
                                    "Cosh(1)",
                                    "Sinh(1)",
                                    "Tanh(1)",
                                    "ArcCosh(2)",
                                    "ArcSinh(1)",
                                    "ArcTanh(0.5)",
                                    "LnXP1(1e-10)",
                                    "LnXP1(1)",
                                    "Log10(1000)",
                                    "Log2(8)",
                                    "ArcTan2(1, -1)",
                                    "Hypot(3, 4)",
                                    "LogN(3, 81)",
                                    "Power(2, 0.5)",
                                    "Power(-2, 3)",
                                    "IntPower(2, -2)",
                                    "Ldexp(1.5, 4)",
                                    "Ceil(-1.5)",
                                    "Floor(-1.5)",
                                    "Ceil(2)",
                                    "Min(3, -4)",
                                    "Max(3, -4)",
                                    "InRange(5, 1, 10)",
                                    "InRange(11, 1, 10)",
                                    "EnsureRange(15, 0, 10)",
                                    "Sign(-5)",
                                    "Sign(0)",
                                    "IfThen(True, 1, 2)",
                                    "IfThen(False, 1, 2)",
                                    "SameValue(1, 1.0000000001, 1e-9)",
                                    "SameValue(1, 1.1, 0.01)",
                                    "CompareValue(1, 2, 0)",
                                    "CompareValue(2, 2.0000000001, 1e-6)",
                                    "IsZero(1e-20, 0)",
                                    "IsZero(0.1, 0.01)",
                                    "SimpleRoundTo(1.23456)",
                                    "SimpleRoundTo(1234.5678, 1)",
                                    "RoundTo(2.5, 0)",
                                    "IsNan(1)",
                                    "IsInfinite(1)"})});
  Compare({"var results",
           {{"SinCos(0.5, a, b)", "FloatToStr(a) + ' ' + FloatToStr(b)"},
            {"Frexp(12, a, i)", "FloatToStr(a) + ' ' + IntToStr(i)"},
            {"Frexp(-0.1, a, i)", "FloatToStr(a) + ' ' + IntToStr(i)"},
            {"Frexp(0, a, i)", "FloatToStr(a) + ' ' + IntToStr(i)"},
            {"DivMod(100000, 7, w1, w2)", "IntToStr(w1) + ' ' + IntToStr(w2)"},
            {"DivMod(5, 0, w1, w2)", "IntToStr(w1) + ' ' + IntToStr(w2)"}}});
}

TEST_F(MathOracleTest, DomainEdgesRaiseOrMeetTheLimit) {
  Compare({"edges", Expressions({"ArcCosh(1)",    "ArcCosh(0.5)", "LnXP1(0)",        "LnXP1(-1)",    "LnXP1(-2)",
                                 "ArcTanh(1)",    "ArcTanh(-1)",  "ArcTanh(2)",      "ArcCos(1)",    "ArcCos(2)",
                                 "ArcSin(-1)",    "ArcSin(-1.5)", "Log10(0)",        "Log10(-1)",    "Log2(0)",
                                 "LogN(1, 5)",    "Cotan(0)",     "Cosh(12000)",     "Sinh(-12000)", "Power(-8, 1/3)",
                                 "Power(0, 0)",   "Power(0, 2)",  "Ldexp(1, 20000)", "Hypot(0, 0)",  "ArcTan2(0, 0)",
                                 "IntPower(0, 0)"})});
}

TEST_F(MathOracleTest, StatisticsOnSomeOneAndNoValues) {
  std::vector<TCase> cases;
  static std::deque<std::string> texts;  // the cases point into it: it never moves them
  texts.clear();
  for (const char* f : {"Mean", "Sum", "SumOfSquares", "StdDev", "PopnStdDev", "Variance", "PopnVariance",
                        "TotalVariance", "Norm", "MinValue", "MaxValue"})
    for (const char* data : {"[1.5, 2, 3, 4.25, -7]", "[5.0]", "NoValues"}) {
      if (std::string(data) == "NoValues" && (std::string(f) == "MinValue" || std::string(f) == "MaxValue")) continue;
      texts.push_back(std::string(f) + "(" + data + ")");
    }
  for (const std::string& t : texts) cases.push_back({"", t.c_str()});
  for (const char* data : {"[1.5, 2, 3, 4.25, -7]", "[5.0]", "NoValues"}) {
    texts.push_back(std::string("MeanAndStdDev(") + data + ", a, b)");
    texts.push_back(std::string("SumsAndSquares(") + data + ", a, b)");
    texts.push_back(std::string("MomentSkewKurtosis(") + data + ", a, b, c, d, e, f)");
  }
  for (size_t i = texts.size() - 9; i < texts.size(); i += 3) {
    cases.push_back({texts[i].c_str(), "FloatToStr(a) + ' ' + FloatToStr(b)"});
    cases.push_back({texts[i + 1].c_str(), "FloatToStr(a) + ' ' + FloatToStr(b)"});
    cases.push_back({texts[i + 2].c_str(),
                     "FloatToStr(a) + ' ' + FloatToStr(b) + ' ' + FloatToStr(c) + ' ' + FloatToStr(d) + ' ' + "
                     "FloatToStr(e) + ' ' + FloatToStr(f)"});
  }
  Compare({"statistics", cases});
}

TEST_F(MathOracleTest, AnnuitiesAtZeroAndOrdinaryRates) {
  Compare(
      {"finance",
       Expressions(
           {"FutureValue(0, 10, -100, -1000, ptEndOfPeriod)", "FutureValue(0, 10, -100, -1000, ptStartOfPeriod)",
            "FutureValue(0.05, 10, -100, -1000, ptEndOfPeriod)", "FutureValue(0.05, 10, -100, -1000, ptStartOfPeriod)",
            "PresentValue(0, 12, -100, 0, ptEndOfPeriod)", "PresentValue(0.01, 12, -100, 0, ptEndOfPeriod)",
            "PresentValue(0.01, 12, -100, 500, ptStartOfPeriod)", "Payment(0, 10, 1000, 0, ptEndOfPeriod)",
            "Payment(0, 10, 1000, 0, ptStartOfPeriod)", "Payment(0.01, 12, 1000, 0, ptEndOfPeriod)",
            "Payment(0.01, 12, 1000, -200, ptStartOfPeriod)", "NumberOfPeriods(0, -100, 1000, 0, ptEndOfPeriod)",
            "NumberOfPeriods(0.01, -100, 1000, 0, ptEndOfPeriod)",
            "NumberOfPeriods(0.01, -100, 1000, 0, ptStartOfPeriod)",
            "NumberOfPeriods(0.01, -100, 1000, 500, ptStartOfPeriod)"})});
}

TEST_F(MathOracleTest, RoundingModesChangeArithmetic) {
  // The operands come from texts, so that nothing is computed before the mode is in force.
  const char* third = "x := StrToInt('1'); y := StrToInt('3'); x := x / y * y - 1";
  static const std::string up = std::string("SetRoundMode(rmUp); ") + third + "; SetRoundMode(rmNearest)";
  static const std::string down = std::string("SetRoundMode(rmDown); ") + third + "; SetRoundMode(rmNearest)";
  Compare({"rounding", {{up.c_str(), "x"}, {down.c_str(), "x"}, {third, "x"}}});
}

TEST_F(MathOracleTest, TheUnitsModesReadBack) {
  Compare({"modes",
           {{"SetRoundMode(rmDown)", "Ord(GetRoundMode)"},
            {"SetRoundMode(rmNearest)", "Ord(GetRoundMode)"},
            {"", "Ord(GetPrecisionMode)"}}});
}

}  // namespace
