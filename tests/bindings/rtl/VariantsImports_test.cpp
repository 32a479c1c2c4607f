// Variants from scripts: types and conversions, Null rules and the other
// settings, variant arrays and their locks, the custom variant types and
// the result codes.
#include <gtest/gtest.h>

#include "RtlImportsTest.h"
#include "VariantsCustom.h"
#include "bindings/RegistrationTable.h"

namespace {

// Exercises the Variants binding from scripts and, where a script cannot reach or would hide a
// detail, the C++ routines beneath it. The Null and Boolean settings are globals shared by both
// sides, so a script's assignment outlives its scenario and changes later conversions, including
// those KeptTexts makes. The fixture therefore puts the settings these tests may change back after
// each test. Custom variant types also live in a shared registry and leave it when they are
// destroyed.
class VariantsImportsTest : public RtlImportsTest {
 protected:
  // Restoring here and not at the end of a test means it also happens when an ASSERT ends the test
  // early. The base class still has its own clean-up to do, so its TearDown must be called.
  void TearDown() override {
    NullEqualityRule = ncrLoose;
    NullMagnitudeRule = ncrLoose;
    NullStrictConvert = true;
    NullAsStringValue.clear();
    // Other tests expect the texts "True" and "False"; a rule left at bsrUpper would turn them
    // into "TRUE" and "FALSE".
    BooleanToStringRule = bsrAsIs;
    RtlImportsTest::TearDown();
  }
};

TEST_F(VariantsImportsTest, TheUnitRegistersWhatItsTableLists) {
  // Rows that start with two spaces are class members; the others are classes, constants, routines
  // and variables. A row holds the whole signature, so a change from const to var, another calling
  // convention or another constant type fails just as a missing name does. The cr and vr constants
  // number their cases differently: crLessThan is 0 but vrLessThan is 1, so they cannot be
  // exchanged. The rule variables are registered as Integer although their constants are Byte, so
  // a script can offer values outside the enumeration.
  EXPECT_EQ(bt::RegistrationsDiffer("Variants_imp",
                                    {
      "  constructor Create  {kind 3 register result TCustomVariantType}",
      "  function CompareOp(const p0: TVarData; const p1: TVarData; p2: Integer): Boolean  {kind 1 register virtual}",
      "  function DoFunction(var p0: TVarData; const p1: TVarData; const p2: string; const p3: Variant): Boolean  {kind 1 register virtual}",
      "  function DoProcedure(const p0: TVarData; const p1: string; const p2: Variant): Boolean  {kind 1 register virtual}",
      "  function FixupIdent(const p0: string): string  {kind 1 register virtual}",
      "  function GetProperty(var p0: TVarData; const p1: TVarData; const p2: string): Boolean  {kind 1 register virtual}",
      "  function IsClear(const p0: TVarData): Boolean  {kind 1 register virtual}",
      "  function LeftPromotion(const p0: TVarData; p1: Integer; var p2: Word): Boolean  {kind 1 register virtual}",
      "  function OlePromotion(const p0: TVarData; var p1: Word): Boolean  {kind 1 register virtual}",
      "  function QueryInterface(const p0: TGUID; var p1: Variant): Integer  {kind 1 stdcall virtual}",
      "  function RightPromotion(const p0: TVarData; p1: Integer; var p2: Word): Boolean  {kind 1 register virtual}",
      "  function SetProperty(const p0: TVarData; const p1: string; const p2: TVarData): Boolean  {kind 1 register virtual}",
      "  procedure BinaryOp(var p0: TVarData; const p1: TVarData; p2: Integer)  {kind 1 register virtual}",
      "  procedure Cast(var p0: TVarData; const p1: TVarData)  {kind 1 register virtual}",
      "  procedure CastTo(var p0: TVarData; const p1: TVarData; p2: Word)  {kind 1 register virtual}",
      "  procedure CastToOle(var p0: TVarData; const p1: TVarData)  {kind 1 register virtual}",
      "  procedure Clear(var p0: TVarData)  {kind 1 register virtual}",
      "  procedure Compare(const p0: TVarData; const p1: TVarData; var p2: Integer)  {kind 1 register virtual}",
      "  procedure Copy(var p0: TVarData; const p1: TVarData; p2: Boolean)  {kind 1 register virtual}",
      "  procedure UnaryOp(var p0: TVarData; p1: Integer)  {kind 1 register virtual}",
      "  property VarType: Word readonly",
      "class EVariantArrayCreateError(EVariantError) unit Variants_imp",
      "class EVariantArrayLockedError(EVariantError) unit Variants_imp",
      "class EVariantBadIndexError(EVariantError) unit Variants_imp",
      "class EVariantBadVarTypeError(EVariantError) unit Variants_imp",
      "class EVariantDispatchError(EVariantError) unit Variants_imp",
      "class EVariantInvalidArgError(EVariantError) unit Variants_imp",
      "class EVariantInvalidNullOpError(EVariantInvalidOpError) unit Variants_imp",
      "class EVariantInvalidOpError(EVariantError) unit Variants_imp",
      "class EVariantNotAnArrayError(EVariantError) unit Variants_imp",
      "class EVariantNotImplError(EVariantError) unit Variants_imp",
      "class EVariantOutOfMemoryError(EVariantError) unit Variants_imp",
      "class EVariantOverflowError(EVariantError) unit Variants_imp",
      "class EVariantRangeCheckError(EVariantOverflowError) unit Variants_imp",
      "class EVariantTypeCastError(EVariantError) unit Variants_imp",
      "class EVariantUnexpectedError(EVariantError) unit Variants_imp",
      "class TCustomVariantType(TObject) unit Variants_imp",
      "class TInvokeableVariantType(TCustomVariantType) unit Variants_imp",
      "const bsrAsIs = 0  {VarType 17 Byte} unit Variants_imp",
      "const bsrLower = 1  {VarType 17 Byte} unit Variants_imp",
      "const bsrUpper = 2  {VarType 17 Byte} unit Variants_imp",
      "const crEqual = 1  {VarType 17 Byte} unit Variants_imp",
      "const crGreaterThan = 2  {VarType 17 Byte} unit Variants_imp",
      "const crLessThan = 0  {VarType 17 Byte} unit Variants_imp",
      "const ncrError = 0  {VarType 17 Byte} unit Variants_imp",
      "const ncrLoose = 2  {VarType 17 Byte} unit Variants_imp",
      "const ncrStrict = 1  {VarType 17 Byte} unit Variants_imp",
      "const vrEqual = 0  {VarType 17 Byte} unit Variants_imp",
      "const vrGreaterThan = 2  {VarType 17 Byte} unit Variants_imp",
      "const vrLessThan = 1  {VarType 17 Byte} unit Variants_imp",
      "const vrNotEqual = 3  {VarType 17 Byte} unit Variants_imp",
      "routine function FindCustomVariantType(p0: Word; var p1: TCustomVariantType): Boolean  {kind 0 register} unit Variants_imp",
      "routine function Null: Variant  {kind 0 register} unit Variants_imp",
      "routine function Unassigned: Variant  {kind 0 register} unit Variants_imp",
      "routine function VarArrayCreate(p0: array of Integer; p1: Word): Variant  {kind 0 register} unit Variants_imp",
      "routine function VarArrayDimCount(const p0: Variant): Integer  {kind 0 register} unit Variants_imp",
      "routine function VarArrayGet(const p0: Variant; p1: array of Integer): Variant  {kind 0 register} unit Variants_imp",
      "routine function VarArrayHighBound(const p0: Variant; p1: Integer): Integer  {kind 0 register} unit Variants_imp",
      "routine function VarArrayLock(var p0: Variant): Pointer  {kind 0 register} unit Variants_imp",
      "routine function VarArrayLowBound(const p0: Variant; p1: Integer): Integer  {kind 0 register} unit Variants_imp",
      "routine function VarArrayOf(p0: array of Variant): Variant  {kind 0 register} unit Variants_imp",
      "routine function VarArrayRef(const p0: Variant): Variant  {kind 0 register} unit Variants_imp",
      "routine function VarAsError(p0: Integer): Variant  {kind 0 register} unit Variants_imp",
      "routine function VarAsType(const p0: Variant; p1: Word): Variant  {kind 0 register} unit Variants_imp",
      "routine function VarCompareValue(const p0: Variant; const p1: Variant): Integer  {kind 0 register} unit Variants_imp",
      "routine function VarEnsureRange(const p0: Variant; const p1: Variant; const p2: Variant): Variant  {kind 0 register} unit Variants_imp",
      "routine function VarFromDateTime(p0: Double): Variant  {kind 0 register} unit Variants_imp",
      "routine function VarInRange(const p0: Variant; const p1: Variant; const p2: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsArray(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsByRef(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsClear(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsCustom(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsEmpty(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsEmptyParam(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsError(const p0: Variant; out p1: HRESULT): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsFloat(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsNull(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsNumeric(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsOrdinal(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsStr(const p0: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarIsType(const p0: Variant; p1: Word): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarSameValue(const p0: Variant; const p1: Variant): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarSupports(const p0: Variant; const p1: TGUID; out p2): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarToDateTime(const p0: Variant): Double  {kind 0 register} unit Variants_imp",
      "routine function VarToStr(const p0: Variant): string  {kind 0 register} unit Variants_imp",
      "routine function VarToStrDef(const p0: Variant; const p1: string): string  {kind 0 register} unit Variants_imp",
      "routine function VarToWideStr(const p0: Variant): WideString  {kind 0 register} unit Variants_imp",
      "routine function VarToWideStrDef(const p0: Variant; const p1: WideString): WideString  {kind 0 register} unit Variants_imp",
      "routine function VarType(const p0: Variant): Word  {kind 0 register} unit Variants_imp",
      "routine function VarTypeAsText(p0: Word): string  {kind 0 register} unit Variants_imp",
      "routine function VarTypeIsValidArrayType(p0: Word): Boolean  {kind 0 register} unit Variants_imp",
      "routine function VarTypeIsValidElementType(p0: Word): Boolean  {kind 0 register} unit Variants_imp",
      "routine procedure DynArrayFromVariant(var p0: Pointer; const p1: Variant; p2: Pointer)  {kind 0 register} unit Variants_imp",
      "routine procedure DynArrayToVariant(var p0: Variant; p1: Pointer; p2: Pointer)  {kind 0 register} unit Variants_imp",
      "routine procedure HandleConversionException(p0: Word; p1: Word)  {kind 0 register} unit Variants_imp",
      "routine procedure VarArrayCreateError  {kind 0 register} unit Variants_imp",
      "routine procedure VarArrayPut(var p0: Variant; const p1: Variant; p2: array of Integer)  {kind 0 register} unit Variants_imp",
      "routine procedure VarArrayUnlock(var p0: Variant)  {kind 0 register} unit Variants_imp",
      "routine procedure VarCastError  {kind 0 register} unit Variants_imp",
      "routine procedure VarCheckEmpty(const p0: Variant)  {kind 0 register} unit Variants_imp",
      "routine procedure VarCopyNoInd(var p0: Variant; const p1: Variant)  {kind 0 register} unit Variants_imp",
      "routine procedure VarInvalidNullOp  {kind 0 register} unit Variants_imp",
      "routine procedure VarInvalidOp  {kind 0 register} unit Variants_imp",
      "routine procedure VarOverflowError(p0: Word; p1: Word)  {kind 0 register} unit Variants_imp",
      "routine procedure VarRangeCheckError(p0: Word)  {kind 0 register} unit Variants_imp",
      "routine procedure VarResultCheck(p0: Integer)  {kind 0 register} unit Variants_imp",
      "var BooleanToStringRule: Integer unit Variants_imp",
      "var EmptyParam: Variant unit Variants_imp",
      "var NullAsStringValue: string unit Variants_imp",
      "var NullEqualityRule: Integer unit Variants_imp",
      "var NullMagnitudeRule: Integer unit Variants_imp",
      "var NullStrictConvert: Boolean unit Variants_imp",
      "var OleVariantInt64AsDouble: Boolean unit Variants_imp",
      "var PackVarCreation: Boolean unit Variants_imp",
                                    }),
            "");
}

TEST_F(VariantsImportsTest, TypesConversionsAndComparisons) {
  // The numbers are variant type codes: 3 is an Integer, 5 a Double, 8 an OleStr and 256 a string.
  // VarAsType('12', 3) + 1 gives 13, so the text really became a number before the addition.
  // VarIsNumeric('1') is False because the test looks at the type held and not at what the text
  // could be read as. VarEnsureRange pulls 50 down to the upper limit 10.
  EXPECT_EQ(RunScenario("Keep(VarType(1)); Keep(VarType('a')); Keep(VarType(1.5)); Keep(VarType(Null));\r\n"
                        "Keep(VarType(Unassigned)); Keep(VarAsType('12', 3) + 1); Keep(VarIsType(2, 3));\r\n"
                        "Keep(VarIsNumeric('1')); Keep(VarIsStr('1')); Keep(VarIsOrdinal(True)); Keep(VarIsFloat(2));\r\n"
                        "Keep(VarToStrDef(Null, 'none')); Keep(VarToStr(Null) = ''); Keep(VarTypeAsText(8));\r\n"
                        "Keep(VarCompareValue(1, 2) = vrLessThan); Keep(VarCompareValue(2, 2) = vrEqual);\r\n"
                        "Keep(VarSameValue(1, 1.0)); Keep(VarInRange(5, 1, 10)); Keep(VarEnsureRange(50, 1, 10));\r\n"
                        "Keep(VarIsEmptyParam(EmptyParam)); Keep(VarIsError(EmptyParam, i)); Keep(i);\r\n"
                        "Keep(VarIsCustom(1)); Keep(VarIsClear(Unassigned)); VarCopyNoInd(x, 'c'); Keep(x);\r\n"
                        "Keep(VarToDateTime(VarFromDateTime(2.5)));",
                        "i, x"),
            "");
  // EmptyParam is an error variant, so VarIsError returns True and writes its code into i; the
  // code has its top bit set and reads as a negative Integer. VarCopyNoInd likewise fills x
  // through its var parameter. The final 2.5 has gone to a date and back without losing the half
  // day.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"3",    "256",  "5",    "1",    "0",           "13",   "True",
                                                  "False", "True", "True", "False", "none",       "True", "OleStr",
                                                  "True", "True", "True", "True", "10",          "True", "True",
                                                  "-2147352572", "False", "True", "c", "2.5"}));
}

TEST_F(VariantsImportsTest, SettingsChangeTheOperationsForTheWholeProgram) {
  // VarToStrDef returns its own default 'x' for Null even though NullAsStringValue is set. The
  // first kept value was True before the rule changed but still reads "TRUE", because kept values
  // turn into text only after the script has ended.
  EXPECT_EQ(RunScenario("Keep(NullStrictConvert); NullAsStringValue := 'n/a'; Keep(VarToStrDef(Null, 'x'));\r\n"
                        "BooleanToStringRule := bsrUpper; Keep(VarToStr(True)); Keep(BooleanToStringRule);\r\n"
                        "NullEqualityRule := ncrStrict; Keep(NullEqualityRule); Keep(PackVarCreation);"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"TRUE", "x", "TRUE", "2", "1", "TRUE"}));  // Booleans read as text afterwards
  // The C++ globals hold what the script assigned, so the binding writes to them directly and not
  // to a copy of its own.
  EXPECT_EQ(BooleanToStringRule, bsrUpper);
  EXPECT_EQ(NullAsStringValue, "n/a");
  // The Boolean rules run from 0 to 2 and the Null rules from 0 to 2 as well, so 3 and -1 are the
  // nearest values outside. They must be refused, since the variables themselves are Integer to
  // the script.
  EXPECT_NE(RunScenario("BooleanToStringRule := 3;"), "");
  EXPECT_NE(RunScenario("NullMagnitudeRule := -1;"), "");
  // A refused assignment leaves the setting as it was: bsrUpper from the first scenario here, and
  // the untouched ncrLoose below.
  EXPECT_EQ(BooleanToStringRule, bsrUpper);
  EXPECT_EQ(NullMagnitudeRule, ncrLoose);
}

TEST_F(VariantsImportsTest, ArraysTheirBoundsAndLocks) {
  // Bounds come in pairs of low and high, one pair for each dimension, so [1, 3] is one dimension
  // from 1 to 3 and [0, 1, 0, 2] is two. VarArrayOf starts at 0, so three values give the high
  // bound 2 and index 1 is 'two'. Type 256, a string, is not accepted as an element type. The lock
  // on b is released in the same script, so that lock and unlock stay paired.
  EXPECT_EQ(RunScenario("a := VarArrayCreate([1, 3], 12); Keep(VarArrayDimCount(a)); Keep(VarArrayLowBound(a, 1));\r\n"
                        "Keep(VarArrayHighBound(a, 1)); VarArrayPut(a, 'z', [2]); Keep(VarArrayGet(a, [2]));\r\n"
                        "b := VarArrayOf([1, 'two', 3.5]); Keep(VarArrayHighBound(b, 1)); Keep(VarArrayGet(b, [1]));\r\n"
                        "Keep(VarIsArray(VarArrayRef(b))); Keep(VarTypeIsValidArrayType(3));\r\n"
                        "Keep(VarTypeIsValidElementType(256)); m := VarArrayCreate([0, 1, 0, 2], 3);\r\n"
                        "Keep(VarArrayDimCount(m)); VarArrayPut(m, 7, [1, 2]); Keep(VarArrayGet(m, [1, 2]));\r\n"
                        "Keep(VarArrayLock(b) <> 0); VarArrayUnlock(b);",
                        "a, b, m"),
            "");
  EXPECT_EQ(KeptTexts(),
            (std::vector<AnsiString>{"1", "1", "3", "z", "2", "two", "True", "True", "False", "2", "7", "True"}));
  // Here b runs from 0 to 1. In order, the cases are an index past the end, two indexes for one
  // dimension, an unlock without a lock, a reference to something that is no array, a low bound
  // without its high bound, and an index that is no number. Each case runs in a scenario of its
  // own, because the first error ends a script.
  for (const char* bad : {"Keep(VarArrayGet(b, [3]));", "Keep(VarArrayGet(b, [0, 0]));", "VarArrayUnlock(b);",
                          "Keep(VarArrayRef(5));", "Keep(VarArrayCreate([1], 3));", "Keep(VarArrayGet(b, ['x']));"})
    EXPECT_NE(RunScenario(AnsiString("b := VarArrayOf([1, 2]);\r\n") + bad, "b"), "") << bad;
}

TEST_F(VariantsImportsTest, ALockedArrayKeepsItsBounds) {
  // The registered routines listed above do not include VarArrayRedim, so this test calls the C++
  // functions directly.
  Variant a = VarArrayCreate({0, 3}, varInteger);
  VarArrayLock(a);
  // VarArrayLock hands out a pointer to the elements, and resizing could move them, so it is
  // refused while the lock is held.
  EXPECT_THROW(VarArrayRedim(a, 10), EVariantArrayLockedError);
  VarArrayUnlock(a);
  // The same call succeeds once the lock is gone. The second argument is the new high bound and
  // not a count, so the array now runs from 0 to 10.
  VarArrayRedim(a, 10);
  EXPECT_EQ(VarArrayHighBound(a, 1), 10);
  // The single lock was already released, so one more unlock is an error and is not ignored.
  EXPECT_THROW(VarArrayUnlock(a), EVariantUnexpectedError);
}

TEST_F(VariantsImportsTest, CustomTypesTakeFreeCodesOnce) {
  // Types created without a code take the next free one, so u lies 1 above t. The code is copied
  // into c before t.Free, because reading t.VarType afterwards would be the freed-object error.
  // After Free the code is no longer found. VarIsEmpty(x) is False even then, so a script must go
  // by the result of FindCustomVariantType and not by x. Freeing u at the end gives its code back
  // too.
  EXPECT_EQ(RunScenario("t := TCustomVariantType.Create; u := TInvokeableVariantType.Create;\r\n"
                        "Keep(u.VarType - t.VarType); Keep(FindCustomVariantType(t.VarType, x)); Keep(x = t);\r\n"
                        "Keep(u.FixupIdent('Name')); Keep(t.IsClear(none)); c := t.VarType; t.Free;\r\n"
                        "Keep(FindCustomVariantType(c, x)); Keep(VarIsEmpty(x)); u.Free;",
                        "t, u, x, c, none"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"1", "True", "True", "Name", "False", "False", "False"}));
  {
    // The object registers itself under the given code in its constructor and is withdrawn at the
    // end of this block, which the check after the block relies on.
    TCustomVariantType first(0x0300);
    EXPECT_THROW(TCustomVariantType(0x0300), EVariantError);  // registered twice
    EXPECT_THROW(TCustomVariantType(0x0010), EVariantError);  // no user code
    TCustomVariantType* found = nullptr;
    // The refused second registration must not have replaced or removed the first one, so the
    // lookup still has to return this very object.
    EXPECT_TRUE(FindCustomVariantType(0x0300, found));
    EXPECT_EQ(found, &first);
    TVarData d;
    // The base class has no Clear of its own and raises the abstract error, so a concrete type has
    // to override it. BinaryOp does have a default, which refuses the operation with a variant
    // error.
    EXPECT_THROW(first.Clear(d), EAbstractError);
    EXPECT_THROW(first.BinaryOp(d, d, opAdd), EVariantInvalidOpError);
  }
  TCustomVariantType* found = nullptr;
  // The same code is free again, so the registry does not keep a pointer to the destroyed object.
  EXPECT_FALSE(FindCustomVariantType(0x0300, found));
}

TEST_F(VariantsImportsTest, VarSupportsAsksTheValueForTheInterface) {
  // A record such as TPoint reaches the script as an IDispatch object, and the first GUID is that
  // interface's, hence True. The second is an interface the record does not know. A plain number
  // has no interface to ask, and a nil GUID matches nothing; both give False and not an error.
  EXPECT_EQ(RunScenario("Keep(VarSupports(TPoint, StringToGUID('{00020400-0000-0000-C000-000000000046}'), x));\r\n"
                        "Keep(VarSupports(TPoint, StringToGUID('{12345678-0000-0000-0000-000000000001}'), x));\r\n"
                        "Keep(VarSupports(1, StringToGUID('{00020400-0000-0000-C000-000000000046}'), x));\r\n"
                        "Keep(VarSupports(TPoint, nil, x));",
                        "x"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "False", "False", "False"}));
}

TEST_F(VariantsImportsTest, ResultCodesAndRaisersGiveTheVariantExceptions) {
  // A result code of 0 raises nothing. A nil array pointer and an unassigned variant are both
  // accepted without type information, since there are no elements to convert.
  EXPECT_EQ(RunScenario("VarResultCheck(0); DynArrayToVariant(x, 0, 0); Keep(VarIsEmpty(x));\r\n"
                        "DynArrayFromVariant(p, Unassigned, 0); Keep(p);",
                        "x, p"),
            "");
  // The two negative codes are failures with the sign bit set, but 1 raises as well, so
  // VarResultCheck does not let positive codes through as success. The dynamic array calls differ
  // from the accepted ones above only in having something to convert: a pointer that is not nil
  // without type information, and a 5 that is no array. VarCheckEmpty raises when its argument is
  // unassigned.
  for (const char* bad : {"VarResultCheck(-2147352571);", "VarResultCheck(-2147024809);", "VarResultCheck(1);",
                          "VarCastError;", "VarInvalidOp;", "VarInvalidNullOp;", "VarOverflowError(3, 2);",
                          "VarRangeCheckError(3);", "VarArrayCreateError;", "HandleConversionException(8, 3);",
                          "VarCheckEmpty(Unassigned);", "DynArrayToVariant(x, 1234, 0);",
                          "DynArrayFromVariant(p, 5, 0);", "Keep(VarAsType('x', 3));"})
    EXPECT_NE(RunScenario(bad, "x, p"), "") << bad;
}

TEST_F(VariantsImportsTest, TheClearingRoutineIsNotForScripts) {
  const AnsiString error = RunScenario("_VarClear(x);", "x");
  // Some error would not be enough: it has to name _VarClear, which shows that the script failed
  // on that name and not on x.
  EXPECT_NE(error.find("_VarClear"), AnsiString::npos) << error;
}

}  // namespace
