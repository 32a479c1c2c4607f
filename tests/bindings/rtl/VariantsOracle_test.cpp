// Variants from scripts beside Free Pascal's Variants unit: each group's cases
// run as one project scenario and as one program compiled by fpc -Mdelphi,
// and every case's text must be the same ("raised" on both sides when it
// raises). Skipped when fpc is missing. Values are made by conversions so
// that both sides hold the same variant type.
//
// Left out: the name of an array type (VarTypeAsText(varInteger or
// varArray)) is "Array Integer" in the platform's texts, "Array of Integer"
// in Free Pascal's.
#include <gtest/gtest.h>

#include "ScenarioOracle.h"

namespace {

using oracle::Expressions;
using oracle::TGroup;

// Out turns each result into text with VarToStr, so the comparison sees texts and not the types
// behind them; cases that care about the type ask for VarType.
constexpr const char* kFpcPrelude =
    "uses SysUtils, Variants;\n"
    "procedure Out(const v: Variant); begin WriteLn(VarToStr(v)) end;\n";
// The Pascal declaration and the script's list below must name the same variables, because the
// same case text runs on both sides.
constexpr const char* kFpcVars = "var v, w: Variant;\n";
constexpr const char* kQuillVars = "v, w";

// Compares the script engine's variant routines with those of a real Pascal compiler, so no
// expected values are written down here. Each test gives Compare a named group of cases, and a
// case is an optional set-up statement with the expression whose text is compared. Expressions
// builds the cases that need no set-up. A new case must therefore be valid both as script and as
// Pascal, and may use only v and w as variables.
class VariantsOracleTest : public oracle::ScenarioOracleTest {
 protected:
  VariantsOracleTest() : ScenarioOracleTest(kFpcPrelude, kFpcVars, kQuillVars, "variants-oracle") {}
};

TEST_F(VariantsOracleTest, TypesAndConversions) {
  // VarType results are compared as numeric codes. Arithmetic such as VarAsType('3.5', varDouble)
  // * 2 shows that the converted value works as a number and does not merely print like one. 'abc'
  // and '' have no integer value, so they test how both sides treat a failed conversion, and 255
  // is the largest value a Byte holds.
  Compare({"types", Expressions({"VarType(Null)",
                                 "VarType(Unassigned)",
                                 "VarType(VarAsType('12', varInteger))",
                                 "VarType(VarAsType('1.5', varDouble))",
                                 "VarType(VarAsType(7, varString))",
                                 "VarType(VarAsType(1, varBoolean))",
                                 "VarType(VarAsType('3', varByte))",
                                 "VarType(VarAsType('-3', varSmallint))",
                                 "VarType(VarAsType('3', varInt64))",
                                 "VarAsType('3.5', varDouble) * 2",
                                 "VarAsType('12', varInteger) + 1",
                                 "VarAsType(255, varByte)",
                                 "VarAsType('abc', varInteger)",
                                 "VarAsType('', varInteger)",
                                 "VarIsNumeric(VarAsType('1', varInteger))",
                                 "VarIsNumeric(VarAsType('1', varString))",
                                 "VarIsStr(VarAsType(1, varString))",
                                 "VarIsFloat(VarAsType('1', varDouble))",
                                 "VarIsFloat(VarAsType('1', varInteger))",
                                 "VarIsOrdinal(VarAsType('1', varInteger))",
                                 "VarIsOrdinal(VarAsType('1', varDouble))",
                                 "VarIsType(VarAsType('1', varInteger), varInteger)",
                                 "VarTypeAsText(varInteger)",
                                 "VarTypeAsText(varDouble)",
                                 "VarTypeAsText(varString)"})});
}

TEST_F(VariantsOracleTest, NullAndEmptyRules) {
  // Comparing and converting Null depends on the global Null settings. These cases change none of
  // them, so they must start from the default rules for the two sides to agree. The range cases
  // use 5 inside and 11 just above 1 to 10, and a 15 that has to be brought down to 10.
  Compare(
      {"null", Expressions({"VarIsNull(Null)", "VarIsNull(Unassigned)", "VarIsEmpty(Unassigned)", "VarIsEmpty(Null)",
                            "VarIsClear(Unassigned)", "VarToStr(Null)", "VarToStrDef(Null, 'none')",
                            "VarToStrDef(VarAsType(5, varString), 'none')", "VarSameValue(Null, Null)",
                            "VarSameValue(VarAsType('1', varInteger), VarAsType('1', varDouble))",
                            "VarSameValue(Null, VarAsType('1', varInteger))", "VarAsType(Null, varInteger)",
                            "VarIsNull(VarAsType(Null, varInteger))", "VarInRange(VarAsType('5', varInteger), 1, 10)",
                            "VarInRange(VarAsType('11', varInteger), 1, 10)",
                            "VarEnsureRange(VarAsType('15', varInteger), 0, 10)"})});
  // VarCheckEmpty returns nothing, so it stands in the set-up part and the expression 1 is printed
  // only if the call did not raise.
  Compare(
      {"checks", {{"v := Unassigned; VarCheckEmpty(v)", "1"}, {"v := VarAsType('1', varInteger)", "VarIsEmpty(v)"}}});
}

TEST_F(VariantsOracleTest, VariantArrays) {
  // Every case that needs an array builds v anew, so no case depends on the writes or errors of
  // another. The edges covered are a second dimension that does not exist, a low bound other than
  // 0, bounds in reverse order, reading index 2 of two elements and writing index 3 of an array
  // that ends at 2. In VarType(v) = varArray or varInteger, Pascal applies or before the
  // comparison, so the type is compared with both flags combined.
  Compare({"arrays",
           {{"v := VarArrayOf([1, 2, 3])", "VarIsArray(v)"},
            {"v := VarArrayOf([1, 2, 3])", "VarArrayDimCount(v)"},
            {"v := VarArrayOf([1, 2, 3])", "VarArrayLowBound(v, 1)"},
            {"v := VarArrayOf([1, 2, 3])", "VarArrayHighBound(v, 1)"},
            {"v := VarArrayOf([1, 2, 3])", "VarArrayHighBound(v, 2)"},
            {"v := VarArrayCreate([2, 5], varInteger)", "VarArrayLowBound(v, 1)"},
            {"v := VarArrayCreate([2, 5], varInteger)", "VarArrayHighBound(v, 1)"},
            {"v := VarArrayCreate([2, 5], varInteger)", "VarType(v) = varArray or varInteger"},
            {"v := VarArrayCreate([0, 1, 0, 2], varVariant)", "VarArrayDimCount(v)"},
            {"v := VarArrayCreate([0, 1, 0, 2], varVariant)", "VarArrayHighBound(v, 2)"},
            {"v := VarArrayCreate([5, 1], varInteger)", "VarArrayHighBound(v, 1)"},
            {"v := VarArrayOf(['a', 'b'])", "VarIsArray(VarArrayGet(v, [0]))"},
            {"v := VarArrayOf(['a', 'b'])", "VarArrayGet(v, [1])"},
            {"v := VarArrayOf(['a', 'b'])", "VarArrayGet(v, [2])"},
            {"v := VarArrayCreate([0, 2], varInteger); VarArrayPut(v, 7, [1])", "VarArrayGet(v, [1])"},
            {"v := VarArrayCreate([0, 2], varInteger); VarArrayPut(v, 7, [3])", "VarArrayGet(v, [1])"},
            {"", "VarIsArray(VarAsType(1, varInteger))"},
            {"", "VarTypeIsValidArrayType(varInteger)"},
            {"", "VarTypeIsValidElementType(varVariant)"}}});
}

}  // namespace
