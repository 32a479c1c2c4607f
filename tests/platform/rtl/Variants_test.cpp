/*
 * Checks how Variant values convert, calculate, compare, index arrays, follow references and share
 * storage, mostly through tables of inputs and expected results. Expected results are largely
 * written as text: Outcome turns an exception into a "!" tag, Typed puts the kind in front of the
 * value, and GetOutcome and PutOutcome do the same for array elements with the full message. The
 * Null rules and the Boolean text rule are program-wide state, so the tests that change them run
 * in the VariantSettings fixture, which restores them afterwards. Reference counts are observed
 * through TCounted, and shared buffers by comparing their data pointers.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ComBase.h"
#include "Variants.h"

namespace {

// What an expression gave: its text, or the class of the exception it raised.
template <class F> std::string Outcome(F f) {
  // Handlers are tried in order, so the general Exception handler has to stay last. Placed
  // earlier, it would swallow the kinds listed here and the tables would see class names instead
  // of the short tags.
  try {
    return f();
  } catch (const EVariantTypeCastError&) {
    return "!cast";
  } catch (const EVariantOverflowError&) {
    return "!overflow";
  } catch (const EVariantInvalidOpError&) {
    return "!invalidop";
  } catch (const EDivByZero&) {
    return "!divbyzero";
  } catch (const EZeroDivide&) {
    return "!zerodivide";
  } catch (const EInvalidOp&) {
    return "!fpinvalid";
  } catch (const Exception& e) {
    // Classes without a tag of their own show up by name, as "!EOverflow" does when 1e300 is
    // multiplied by 1e300.
    return "!" + e.ClassName();
  }
}

// Type name and text of a result: "Integer:42".
std::string Typed(const Variant& v) { return VarTypeAsText(VarType(v)) + ":" + VarToStr(v); }

// The cast picks the IDispatch constructor, giving a Dispatch variant that holds nil.
Variant Disp() { return Variant(static_cast<IDispatch*>(nullptr)); }

}  // namespace

TEST(Variants, LayoutAndKinds) {
  // Checked when compiling: a change that makes Variant larger or smaller than 16 bytes stops the
  // build.
  static_assert(sizeof(Variant) == 16);
  // The constructor argument's C++ type decides the kind, so each literal is cast to the exact
  // type wanted. Date and Error have no distinct C++ type here and come from named factories
  // instead.
  struct Case { Variant v; TVarType t; const char* name; } cases[] = {
      {Variant(), varEmpty, "Empty"},
      {Null(), varNull, "Null"},
      {Variant(SmallInt(1)), varSmallint, "Smallint"},
      {Variant(1), varInteger, "Integer"},
      {Variant(1.0f), varSingle, "Single"},
      {Variant(1.0), varDouble, "Double"},
      {Variant(Currency::FromScaled(1)), varCurrency, "Currency"},
      {Variant::FromDate(1), varDate, "Date"},
      {Variant(u"w"), varOleStr, "OleStr"},
      {Disp(), varDispatch, "Dispatch"},
      {Variant::FromError(1), varError, "Error"},
      {Variant(true), varBoolean, "Boolean"},
      {Variant(static_cast<IUnknown*>(nullptr)), varUnknown, "Unknown"},
      {Variant(ShortInt(1)), varShortInt, "ShortInt"},
      {Variant(Byte(1)), varByte, "Byte"},
      {Variant(Word(1)), varWord, "Word"},
      {Variant(LongWord(1)), varLongWord, "LongWord"},
      {Variant(Int64(1)), varInt64, "Int64"},
      {Variant("s"), varString, "String"},
      {VarArrayOf({1}), varArray | varVariant, "Array Variant"},
  };
  // The type code and its name are checked separately, since the name is derived from the code and
  // would also be wrong if the code were.
  for (auto& c : cases) {
    EXPECT_EQ(VarType(c.v), c.t) << c.name;
    EXPECT_EQ(VarTypeAsText(VarType(c.v)), c.name);
  }
  // The flag bits in a type code become prefixes of the name, "ByRef" here and "Array" in the last
  // row above.
  EXPECT_EQ(VarTypeAsText(varByRef | varVariant), "ByRef Variant");
  EXPECT_EQ(Variant(true).RawInteger() & 0xFFFF, 0xFFFF);  // True is stored as -1
}

TEST(Variants, ConversionTable) {
  // One value per row, read in six ways. Fractions round to the nearest whole number, and halves
  // go to the even neighbour: 2.5 gives 2, 1.5 also gives 2, and -3.75 gives -4. Hexadecimal text
  // with 32 bits set reads as -1 for Integer but as 4294967295 for Int64, so the target's width
  // decides its sign. Text too large for a double is a cast error, while text too small for one
  // becomes 0.
  struct Case {
    const char* what;
    Variant v;
    const char *toInt, *toInt64, *toDouble, *toBool, *toCurr, *toStr;
  } cases[] = {
      {"empty", Variant(), "0", "0", "0", "False", "0", ""},
      {"null", Null(), "!cast", "!cast", "!cast", "!cast", "!cast", "!cast"},
      {"smallint", Variant(SmallInt(-5)), "-5", "-5", "-5", "True", "-5", "-5"},
      {"integer", Variant(42), "42", "42", "42", "True", "42", "42"},
      {"single", Variant(1.5f), "2", "2", "1.5", "True", "1.5", "1.5"},
      {"double half even", Variant(2.5), "2", "2", "2.5", "True", "2.5", "2.5"},
      {"double negative", Variant(-3.75), "-4", "-4", "-3.75", "True", "-3.75", "-3.75"},
      {"double big", Variant(1e10), "!overflow", "10000000000", "10000000000", "True", "10000000000", "10000000000"},
      {"double huge", Variant(1e300), "!overflow", "!overflow", "1E300", "True", "!overflow", "1E300"},
      {"currency", Variant(Currency::FromScaled(123456)), "12", "12", "12.3456", "True", "12.3456", "12.3456"},
      {"currency half", Variant(Currency::FromScaled(25000)), "2", "2", "2.5", "True", "2.5", "2.5"},
      {"date", Variant::FromDate(45000.25), "45000", "45000", "45000.25", "True", "45000.25", "3/15/2023 6:00:00 AM"},
      {"olestr number", Variant(u"12"), "12", "12", "12", "True", "12", "12"},
      {"olestr text", Variant(u"x"), "!cast", "!cast", "!cast", "!cast", "!cast", "x"},
      {"hex", Variant("$FF"), "255", "255", "255", "True", "255", "$FF"},
      {"hex 32-bit", Variant("$FFFFFFFF"), "-1", "4294967295", "4294967295", "True", "4294967295", "$FFFFFFFF"},
      {"exponent", Variant("1.5e3"), "1500", "1500", "1500", "True", "1500", "1.5e3"},
      {"spaces", Variant(" 7 "), "7", "7", "7", "True", "7", " 7 "},
      {"comma is no decimal", Variant("1,5"), "!cast", "!cast", "!cast", "!cast", "!cast", "1,5"},
      {"text beyond double", Variant("1e400"), "!cast", "!cast", "!cast", "!cast", "!cast", "1e400"},
      {"text below double", Variant("-1e-400"), "0", "0", "0", "False", "0", "-1e-400"},
      {"inf text", Variant("inf"), "!cast", "!cast", "!cast", "!cast", "!cast", "inf"},
      {"true text", Variant("true"), "-1", "-1", "-1", "True", "-1", "true"},
      {"false text", Variant("False"), "0", "0", "0", "False", "0", "False"},
      {"text", Variant("abc"), "!cast", "!cast", "!cast", "!cast", "!cast", "abc"},
      {"empty text", Variant(""), "!cast", "!cast", "!cast", "!cast", "!cast", ""},
      {"true", Variant(true), "-1", "-1", "-1", "True", "-1", "True"},
      {"false", Variant(false), "0", "0", "0", "False", "0", "False"},
      {"shortint", Variant(ShortInt(-8)), "-8", "-8", "-8", "True", "-8", "-8"},
      {"byte", Variant(Byte(200)), "200", "200", "200", "True", "200", "200"},
      {"word", Variant(Word(60000)), "60000", "60000", "60000", "True", "60000", "60000"},
      {"longword", Variant(LongWord(4000000000u)), "!overflow", "4000000000", "4000000000", "True", "4000000000",
       "4000000000"},
      {"int64", Variant(Int64(1000000000000)), "!overflow", "1000000000000", "1000000000000", "True",
       "1000000000000", "1000000000000"},
      {"dispatch", Disp(), "!cast", "!cast", "!cast", "!cast", "!cast", "!cast"},
      {"error", Variant::FromError(5), "!cast", "!cast", "!cast", "!cast", "!cast", "!cast"},
      {"array", VarArrayOf({1}), "!cast", "!cast", "!cast", "!cast", "!cast", "!cast"},
  };
  for (auto& c : cases) {
    const Variant& v = c.v;
    // Outcome wraps each conversion on its own, so a row can mix values and errors: 1e10 overflows
    // as Integer but fits Int64.
    EXPECT_EQ(Outcome([&] { return std::to_string(v.AsInteger()); }), c.toInt) << c.what;
    EXPECT_EQ(Outcome([&] { return std::to_string(v.AsInt64()); }), c.toInt64) << c.what;
    // The double is wrapped in a Variant again to get its text, so this column also depends on the
    // float formatting that FloatText checks.
    EXPECT_EQ(Outcome([&] { return VarToStr(Variant(v.AsDouble())); }), c.toDouble) << c.what;
    EXPECT_EQ(Outcome([&] { return VarToStr(Variant(v.AsBoolean())); }), c.toBool) << c.what;
    EXPECT_EQ(Outcome([&] { return VarToStr(Variant(v.AsCurrency())); }), c.toCurr) << c.what;
    // AsString is called directly and not through VarToStr, because the two differ for Null:
    // AsString raises a cast error under the default settings, VarToStr gives an empty text.
    EXPECT_EQ(Outcome([&] { return v.AsString(); }), c.toStr) << c.what;
  }
}

TEST(Variants, ConversionMessagesNameBothTypes) {
  try {
    (void)Null().AsInteger();
    // Reached only if the conversion did not raise. FAIL records the failure and leaves the test.
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message, "Could not convert variant of type (Null) into type (Integer)");
  }
  try {
    (void)Variant("abc").AsDouble();
    FAIL();
  } catch (const EVariantError& e) {
    // The error is caught here through the base class EVariantError, which shows that callers may
    // handle the whole family with one handler.
    EXPECT_EQ(e.Message, "Could not convert variant of type (String) into type (Double)");
  }
  try {
    (void)VarAsType(Variant(300), varByte);
    FAIL();
  } catch (const EVariantOverflowError& e) {
    // 300 is a valid number but lies above 255, the largest Byte, so this is an overflow and not a
    // cast error.
    EXPECT_EQ(e.Message, "Overflow while converting variant of type (Integer) into type (Byte)");
  }
  try {
    VarCastError();
  } catch (const EVariantTypeCastError& e) {
    // Without two types to name, the message is the general one.
    EXPECT_EQ(e.Message, "Invalid variant type conversion");
  }
  // An unknown target type code is refused with a class of its own, even though the source value
  // is an ordinary integer.
  EXPECT_THROW(VarAsType(Variant(1), 0x0F), EVariantBadVarTypeError);
}

// Null and Empty are different states. The default of VarToStrDef replaces Null only; Empty
// converts to an empty text like an ordinary value.
TEST(Variants, NullAndEmptyText) {
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStrDef(Null(), "n/a"), "n/a");
  EXPECT_EQ(VarToStrDef(Variant(), "n/a"), "");
  EXPECT_EQ(VarToStrDef(Variant(3), "n/a"), "3");
  EXPECT_EQ(VarToWideStr(Null()), u"");
  EXPECT_TRUE(VarIsNull(Null()));
  EXPECT_TRUE(VarIsEmpty(Variant()));
  EXPECT_TRUE(VarIsClear(Variant()));
  // A nil dispatch counts as clear along with Empty, whereas Null does not.
  EXPECT_TRUE(VarIsClear(Disp()));
  EXPECT_FALSE(VarIsClear(Null()));
}

TEST(Variants, FloatText) {
  // Text has at most 15 significant digits, so 2/3 ends in a rounded 7. Plain notation holds up to
  // 15 digits before the point, and 1e15, with 16, switches to an exponent. Among the small values
  // 0.00001 is still plain and 1.5e-6 is not.
  struct Case { double v; const char* text; } cases[] = {
      {0.1, "0.1"}, {100, "100"}, {-2.5, "-2.5"}, {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"},
      {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {1e20, "1E20"}, {0.00001, "0.00001"},
      {1.5e-6, "1.5E-6"}, {-1.25e-7, "-1.25E-7"}, {1.5e300, "1.5E300"}, {0.0, "0"},
      {INFINITY, "INF"}, {-INFINITY, "-INF"}, {NAN, "NAN"},
  };
  for (auto& c : cases) EXPECT_EQ(VarToStr(Variant(c.v)), c.text) << c.v;
  // FromScaled counts ten-thousandths, so -5 is -0.0005, which stays in plain notation where a
  // double of that kind of size could need an exponent.
  EXPECT_EQ(VarToStr(Variant(Currency::FromScaled(-5))), "-0.0005");
  EXPECT_EQ(VarToStr(Variant::FromDate(45000)), "3/15/2023");  // the time is left out at midnight
  // The whole part counts days from 12/30/1899 and the fraction is a time of day that runs forward
  // even for negative values: -1 is the day before, and .25 is 6 AM.
  EXPECT_EQ(VarToStr(Variant::FromDate(-1.25)), "12/29/1899 6:00:00 AM");
  EXPECT_EQ(VarToDateTime(Variant("3/15/2023 6:00")), 45000.25);  // dates read in the default format
}

TEST(Variants, VarAsTypeRangesAndKinds) {
  // The range check follows the target kind: 65535 fits Word, 40000 passes the Smallint limit of
  // 32767, and -1 fits neither Byte nor LongWord. Currency rounds to four decimals, so 1.23456
  // becomes 1.2346. Converting to Empty or Null succeeds whatever text or number is given, because
  // the value is dropped. "2.5" as a date is day 2 at noon, 1/1/1900.
  struct Case { Variant v; TVarType to; const char* out; } cases[] = {
      {Variant(255), varByte, "Byte:255"},
      {Variant(-1), varByte, "!overflow"},
      {Variant(40000), varSmallint, "!overflow"},
      {Variant(65535), varWord, "Word:65535"},
      {Variant(-129), varShortInt, "!overflow"},
      {Variant(-1), varLongWord, "!overflow"},
      {Variant("4294967295"), varLongWord, "LongWord:4294967295"},
      {Variant(1.25), varCurrency, "Currency:1.25"},
      {Variant(1.23456), varCurrency, "Currency:1.2346"},
      {Variant(-1.23454), varCurrency, "Currency:-1.2345"},
      {Variant("2.5"), varDate, "Date:1/1/1900 12:00:00 PM"},
      {Variant(3), varString, "String:3"},
      {Variant(3), varOleStr, "OleStr:3"},
      {Variant(true), varOleStr, "OleStr:True"},
      {Variant("x"), varEmpty, "Empty:"},
      {Variant(1), varNull, "Null:"},
      {Null(), varInteger, "!cast"},
      {Variant(), varDispatch, "Dispatch:!cast"},
      {Variant(1), varDispatch, "!cast"},
      {Variant(7), varError, "Error:!cast"},
      {Variant(1e39), varSingle, "!overflow"},
  };
  for (auto& c : cases)
    EXPECT_EQ(Outcome([&] {
                // This conversion is guarded by the outer Outcome and the text by an inner one.
                // That separates "!cast", where VarAsType itself failed, from "Dispatch:!cast",
                // where it succeeded but the result has no text.
                Variant r = VarAsType(c.v, c.to);
                return VarTypeAsText(VarType(r)) + ":" + Outcome([&] { return VarToStr(r); });
              }),
              c.out)
        << VarToStr(c.v) << " to " << VarTypeAsText(c.to);
}

TEST(Variants, WideAndAnsiStrings) {
  Variant w(u"Gr\u00FC\u00DFe \u20AC");
  // The literal is split before the "e" because a hexadecimal escape takes every hex digit that
  // follows, and \x9Fe would be read as one number.
  EXPECT_EQ(w.AsString(), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");  // UTF-8
  EXPECT_EQ(Variant("Gr\xC3\xBC\xC3\x9F" "e").AsWideString(), u"Gr\u00FC\u00DFe");
  // The bytes E9 74 80 are not valid UTF-8, so the whole text is read as Windows-1252, where 80 is
  // the euro sign.
  EXPECT_EQ(Variant("\xE9t\x80").AsWideString(), u"\u00E9t\u20AC");  // not UTF-8: Windows-1252
  // Half of a surrogate pair has no UTF-8 form and is replaced by U+FFFD, whose three bytes are EF
  // BF BD.
  EXPECT_EQ(Variant(u"\xD800").AsString(), "\xEF\xBF\xBD");          // a lone surrogate
  // The length is passed explicitly, since a plain literal would be cut at the embedded zero byte.
  EXPECT_EQ(Variant(std::string("a\0b", 3)).AsString().size(), 3u);  // bytes kept as they are
}

TEST(Variants, TypeTests) {
  EXPECT_TRUE(VarIsStr(Variant("a")));
  EXPECT_TRUE(VarIsStr(Variant(u"a")));
  EXPECT_FALSE(VarIsStr(Variant(1)));
  // Booleans count as ordinals and therefore as numbers too.
  for (Variant v : {Variant(1), Variant(true), Variant(Byte(1)), Variant(Int64(1)), Variant(LongWord(1))}) {
    EXPECT_TRUE(VarIsOrdinal(v));
    EXPECT_TRUE(VarIsNumeric(v));
  }
  // Currency and Date are grouped with the floating kinds, although Currency holds a scaled whole
  // number.
  for (Variant v : {Variant(1.0), Variant(1.0f), Variant(Currency()), Variant::FromDate(1)}) {
    EXPECT_TRUE(VarIsFloat(v));
    EXPECT_FALSE(VarIsOrdinal(v));
    EXPECT_TRUE(VarIsNumeric(v));
  }
  // The test looks at the kind and not the content: "1" converts to a number but is still a
  // string.
  EXPECT_FALSE(VarIsNumeric(Variant("1")));
  EXPECT_FALSE(VarIsNumeric(Variant()));
  int32_t code = 0;
  // The code comes back through the second argument. It starts at 0 so that -7 can only have been
  // put there by VarIsError.
  EXPECT_TRUE(VarIsError(VarAsError(-7), code));
  EXPECT_EQ(code, -7);
  // The check raises for Empty instead of returning a result.
  EXPECT_THROW(VarCheckEmpty(Variant()), EVariantInvalidOpError);
}

TEST(Variants, ArithmeticTable) {
  using terrova::VarIntDiv, terrova::VarMod, terrova::VarShl, terrova::VarShr;
  using terrova::VarAnd, terrova::VarOr, terrova::VarXor;
  using Fn = std::function<Variant(const Variant&, const Variant&)>;
  // Operators cannot be stored in a table directly, so lambdas wrap them in the same function type
  // as the named routines.
  Fn add = [](auto& a, auto& b) { return a + b; }, sub = [](auto& a, auto& b) { return a - b; },
     mul = [](auto& a, auto& b) { return a * b; }, dvd = [](auto& a, auto& b) { return a / b; };
  // Whole-number division, shifts and bitwise operations are plain functions in terrova, as C++
  // operators of the same meaning are not used for them here.
  Fn idiv = VarIntDiv, mod = VarMod, shl = VarShl, shr = VarShr, band = VarAnd, bor = VarOr, bxor = VarXor;
  // Whole results start at Integer and widen when they do not fit: 2147483647 + 1 is Int64, and
  // INT64_MAX + 1 goes on to Double. Two strings joined by + are concatenated, but a string beside
  // a number, or under another operator, is parsed as a Double. Division truncates toward zero, so
  // -7 div 2 is -3 with remainder -1. A 32-bit shift uses the count modulo 32, which makes 33 act
  // as 1. Null wins even over a zero divisor.
  struct Case { const char* what; Fn op; Variant a, b; const char* out; } cases[] = {
      {"int add", add, Variant(2), Variant(3), "Integer:5"},
      {"int add widens", add, Variant(2147483647), Variant(1), "Int64:2147483648"},
      {"int sub widens", sub, Variant(INT32_MIN), Variant(1), "Int64:-2147483649"},
      {"int mul widens", mul, Variant(65536), Variant(65536), "Int64:4294967296"},
      {"int64 overflow to double", add, Variant(INT64_MAX), Variant(1), "Double:9.22337203685478E18"},
      {"smallint add", add, Variant(SmallInt(30000)), Variant(SmallInt(30000)), "Integer:60000"},
      {"byte add", add, Variant(Byte(255)), Variant(Byte(1)), "Integer:256"},
      {"longword add", add, Variant(LongWord(1)), Variant(1), "Int64:2"},
      {"bool add", add, Variant(true), Variant(true), "Integer:-2"},
      {"empty add", add, Variant(), Variant(5), "Integer:5"},
      {"empty empty", add, Variant(), Variant(), "Integer:0"},
      {"double add", add, Variant(1.5), Variant(2), "Double:3.5"},
      {"single add", add, Variant(1.5f), Variant(1.5f), "Double:3"},
      {"double overflow", mul, Variant(1e300), Variant(1e300), "!EOverflow"},
      {"currency add", add, Variant(Currency::FromScaled(15000)), Variant(1), "Currency:2.5"},
      {"currency mul", mul, Variant(Currency::FromScaled(15000)), Variant(Currency::FromScaled(15000)),
       "Currency:2.25"},
      {"currency by int", mul, Variant(Currency::FromScaled(15000)), Variant(3), "Currency:4.5"},
      {"currency double", add, Variant(Currency::FromScaled(10000)), Variant(0.5), "Double:1.5"},
      {"currency overflow", mul, Variant(Currency::FromScaled(INT64_MAX)), Variant(2), "!overflow"},
      {"date plus days", add, Variant::FromDate(45000), Variant(1.5), "Date:3/16/2023 12:00:00 PM"},
      {"date minus date", sub, Variant::FromDate(45001), Variant::FromDate(45000), "Double:1"},
      {"string concat", add, Variant("ab"), Variant("cd"), "String:abcd"},
      {"wide concat", add, Variant("ab"), Variant(u"cd"), "OleStr:abcd"},
      {"string plus empty", add, Variant("ab"), Variant(), "String:ab"},
      {"numeric string adds", add, Variant("5"), Variant(1), "Double:6"},
      {"number plus numeric string", add, Variant(1), Variant("2.5"), "Double:3.5"},
      {"text plus number", add, Variant("abc"), Variant(1), "!cast"},
      {"strings subtract", sub, Variant("7"), Variant("2"), "Double:5"},
      {"null add", add, Null(), Variant(1), "Null:"},
      {"null concat", add, Variant("a"), Null(), "Null:"},
      {"array add", add, VarArrayOf({1}), Variant(1), "!invalidop"},
      {"divide ints", dvd, Variant(7), Variant(2), "Double:3.5"},
      {"divide exact", dvd, Variant(6), Variant(3), "Double:2"},
      {"divide by zero", dvd, Variant(1), Variant(0), "!zerodivide"},
      {"zero by zero", dvd, Variant(0), Variant(0), "!fpinvalid"},
      {"divide null", dvd, Null(), Variant(0), "Null:"},
      {"div", idiv, Variant(-7), Variant(2), "Integer:-3"},
      {"mod", mod, Variant(-7), Variant(2), "Integer:-1"},
      {"div by zero", idiv, Variant(7), Variant(0), "!divbyzero"},
      {"mod by zero", mod, Variant(7), Variant(0), "!divbyzero"},
      {"div min by -1", idiv, Variant(INT32_MIN), Variant(-1), "Int64:2147483648"},
      {"div doubles round first", idiv, Variant(7.5), Variant(2), "Integer:4"},
      {"div int64", idiv, Variant(Int64(10)), Variant(3), "Int64:3"},
      {"div string", idiv, Variant("9"), Variant(2), "Integer:4"},
      {"shl wraps count", shl, Variant(1), Variant(33), "Integer:2"},
      {"shr logical", shr, Variant(-1), Variant(28), "Integer:15"},
      {"shl int64", shl, Variant(Int64(1)), Variant(40), "Int64:1099511627776"},
      {"and bool", band, Variant(true), Variant(false), "Boolean:False"},
      {"or bool", bor, Variant(false), Variant(true), "Boolean:True"},
      {"xor bool", bxor, Variant(true), Variant(true), "Boolean:False"},
      {"and bool text", band, Variant(true), Variant("True"), "Boolean:True"},
      {"and ints", band, Variant(12), Variant(10), "Integer:8"},
      {"or ints", bor, Variant(12), Variant(3), "Integer:15"},
      {"xor bool int", bxor, Variant(true), Variant(1), "Integer:-2"},
      {"and null", band, Null(), Variant(true), "Null:"},
  };
  // The result goes through Typed so that the kind is checked with the value; "Integer:2" and
  // "Double:2" would otherwise look alike.
  for (auto& c : cases) EXPECT_EQ(Outcome([&] { return Typed(c.op(c.a, c.b)); }), c.out) << c.what;
}

TEST(Variants, UnaryOperators) {
  using terrova::VarNot;
  // The columns are the results of negation and of VarNot. Negating INT32_MIN needs Int64, while
  // inverting its bits stays within Integer. VarNot rounds a fraction first: 2.5 becomes 2, whose
  // inverse is -3. The text "false" is a number for negation but a Boolean for VarNot.
  struct Case { Variant v; const char *neg, *inv; } cases[] = {
      {Variant(5), "Integer:-5", "Integer:-6"},
      {Variant(INT32_MIN), "Int64:2147483648", "Integer:2147483647"},
      {Variant(INT64_MIN), "Double:9.22337203685478E18", "Int64:9223372036854775807"},
      {Variant(true), "Integer:1", "Boolean:False"},
      {Variant(false), "Integer:0", "Boolean:True"},
      {Variant(), "Integer:0", "Integer:-1"},
      {Null(), "Null:", "Null:"},
      {Variant(2.5), "Double:-2.5", "Integer:-3"},
      {Variant(Currency::FromScaled(5)), "Currency:-0.0005", "Integer:-1"},
      {Variant("3"), "Double:-3", "Integer:-4"},
      {Variant("false"), "Double:0", "Boolean:True"},
      {VarArrayOf({}), "!invalidop", "!invalidop"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Outcome([&] { return Typed(-c.v); }), c.neg) << VarTypeAsText(VarType(c.v));
    // Inversion is logical for Booleans and bitwise for whole numbers, which is why Empty, taken
    // as 0, gives -1.
    EXPECT_EQ(Outcome([&] { return Typed(VarNot(c.v)); }), c.inv) << VarTypeAsText(VarType(c.v));
  }
}

// Comparisons: '<' less, '=' equal, '>' greater, '?' unordered (all relations false but <>).
TEST(Variants, ComparisonTable) {
  // A string beside a number is compared as a number if it parses, so "10" is above 9. If it does
  // not, both sides are compared as text, and "abc" is above "1". Two strings are compared as text
  // even when both look numeric, which puts "10" below "9". Case matters by character code: "B" is
  // 66 and "a" is 97. Empty takes on the zero or empty text of the other side's kind.
  struct Case { const char* what; Variant a, b; char rel; } cases[] = {
      {"ints", Variant(1), Variant(2), '<'},
      {"int double", Variant(2), Variant(2.0), '='},
      {"int64 int", Variant(Int64(5)), Variant(4), '>'},
      {"longword big", Variant(LongWord(4000000000u)), Variant(-1), '>'},
      {"currency double", Variant(Currency::FromScaled(15000)), Variant(1.5), '='},
      {"bools", Variant(false), Variant(true), '<'},
      {"bool as -1", Variant(true), Variant(-1), '='},
      {"empty empty", Variant(), Variant(), '='},
      {"empty zero", Variant(), Variant(0), '='},
      {"empty empty string", Variant(), Variant(""), '='},
      {"empty string", Variant(), Variant("a"), '<'},
      {"null null", Null(), Null(), '='},
      {"null zero", Null(), Variant(0), '<'},
      {"null empty", Null(), Variant(), '<'},
      {"zero null", Variant(0), Null(), '>'},
      {"strings", Variant("abc"), Variant("abd"), '<'},
      {"strings case", Variant("B"), Variant("a"), '<'},
      {"strings prefix", Variant("ab"), Variant("a"), '>'},
      {"ansi wide", Variant("abc"), Variant(u"abc"), '='},
      {"numeric string", Variant("10"), Variant(9), '>'},
      {"numeric string equal", Variant("1.50"), Variant(1.5), '='},
      {"number vs numeric string", Variant(9), Variant("10"), '<'},
      {"text vs number as text", Variant("abc"), Variant(1), '>'},
      {"number vs text", Variant(1), Variant("abc"), '<'},
      {"two numeric strings compare as text", Variant("10"), Variant("9"), '<'},
      {"nan", Variant(NAN), Variant(1), '?'},
      {"dates", Variant::FromDate(1), Variant::FromDate(2), '<'},
      {"nil dispatches", Disp(), Disp(), '='},
  };
  for (auto& c : cases) {
    const Variant &a = c.a, &b = c.b;
    // The six operators are checked separately against the one expected relation, because with NaN
    // none can be derived from another: a < b and a >= b are both false.
    EXPECT_EQ(a == b, c.rel == '=') << c.what;
    EXPECT_EQ(a < b, c.rel == '<') << c.what;
    EXPECT_EQ(a > b, c.rel == '>') << c.what;
    EXPECT_EQ(a <= b, c.rel == '<' || c.rel == '=') << c.what;
    EXPECT_EQ(a >= b, c.rel == '>' || c.rel == '=') << c.what;
    // Inequality is the exact opposite of equality, so it holds for the unordered pair as well.
    EXPECT_EQ(a != b, c.rel != '=') << c.what;
  }
  // The cast to void discards the result on purpose; what counts is the exception for an array
  // operand.
  EXPECT_THROW((void)(VarArrayOf({1}) == Variant(1)), EVariantInvalidOpError);
  // VarCompareValue reports a single Null as merely not equal, although the < operator puts Null
  // below 1.
  EXPECT_EQ(VarCompareValue(Null(), Variant(1)), vrNotEqual);
  EXPECT_EQ(VarCompareValue(Variant(1), Variant(2)), vrLessThan);
  EXPECT_EQ(VarCompareValue(Variant("b"), Variant("a")), vrGreaterThan);
  EXPECT_EQ(VarCompareValue(Null(), Null()), vrEqual);
  EXPECT_TRUE(VarSameValue(Variant(3), Variant(3.0)));
  // The upper bound itself is in range.
  EXPECT_TRUE(VarInRange(Variant(5), Variant(1), Variant(5)));
  // A value above the range is replaced by the nearest bound.
  EXPECT_EQ(VarToStr(VarEnsureRange(Variant(9), Variant(1), Variant(5))), "5");
}

TEST(VariantArrays, BoundsAndElements) {
  // Bounds come in pairs of low and high, one pair per dimension: the first runs from 1 to 3, the
  // second from -2 to 0.
  Variant a = VarArrayCreate({1, 3, -2, 0}, varInteger);
  EXPECT_EQ(VarType(a), varArray | varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarArrayDimCount(a), 2);
  // Dimensions are numbered from 1, independently of the low bounds of their indices.
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarArrayLowBound(a, 2), -2);
  EXPECT_EQ(VarArrayHighBound(a, 2), 0);
  EXPECT_EQ(Typed(VarArrayGet(a, {2, -1})), "Integer:0");  // fresh elements are zero of their type
  VarArrayPut(a, Variant("7"), {2, -1});                  // converted to the element type
  VarArrayPut(a, Variant(8), {3, 0});
  EXPECT_EQ(Typed(VarArrayGet(a, {2, -1})), "Integer:7");
  EXPECT_EQ(Typed(VarArrayGet(a, {3, 0})), "Integer:8");
  EXPECT_EQ(Typed(VarArrayGet(a, {1, 0})), "Integer:0");
  // The text cannot become an Integer, so the write raises instead of storing something else.
  EXPECT_THROW(VarArrayPut(a, Variant("x"), {1, 0}), EVariantTypeCastError);

  // The first four leave one dimension by a single step, below or above. The last two have too few
  // and too many indices for a two-dimensional array.
  struct Bad { std::vector<Integer> idx; } bad[] = {{{0, 0}}, {{4, 0}}, {{1, 1}}, {{1, -3}}, {{1}}, {{1, 0, 0}}};
  for (auto& b : bad) EXPECT_THROW(VarArrayGet(a, std::span<const Integer>(b.idx)), EVariantBadIndexError);
  EXPECT_THROW(VarArrayLowBound(a, 3), EVariantBadIndexError);
  EXPECT_THROW(VarArrayLowBound(a, 0), EVariantBadIndexError);
  // Reading an element of a plain value raises, while asking for its dimension count answers 0.
  EXPECT_THROW(VarArrayGet(Variant(1), {0}), EVariantNotAnArrayError);
  EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
  EXPECT_FALSE(VarIsArray(Variant("abc")));
}

TEST(VariantArrays, CreateErrors) {
  // A high bound one below the low bound describes a dimension without elements.
  EXPECT_EQ(VarArrayHighBound(VarArrayCreate({0, -1}, varVariant), 1), -1);  // empty is allowed
  // In turn: no bounds, an unpaired bound, a high bound two below the low one, an unpaired third
  // bound, 2147483648 elements in one dimension, and two dimensions of 100000 whose product is
  // 10000000000.
  std::vector<std::vector<Integer>> bad = {{}, {0}, {0, -2}, {0, 1, 0}, {0, 0x7FFFFFFF}, {0, 99999, 0, 99999}};
  for (auto& b : bad) {
    try {
      VarArrayCreate(std::span<const Integer>(b), varVariant);
      // ADD_FAILURE lets the loop go on, so one accepted set of bounds does not hide the others.
      ADD_FAILURE() << b.size();
    } catch (const EVariantArrayCreateError& e) {
      EXPECT_EQ(e.Message, "Error creating variant or safe array");
    }
  }
  // String is refused as an element kind even though Variant elements may hold strings; the
  // element table further down uses OleStr for typed text.
  EXPECT_THROW(VarArrayCreate({0, 1}, varString), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantArrayCreateError);
}

TEST(VariantArrays, OfAndRedimLastDimension) {
  Variant a = VarArrayOf({1, "two", 3.5});
  EXPECT_EQ(VarType(a), varArray | varVariant);
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(Typed(VarArrayGet(a, {1})), "String:two");
  // The argument is the new high bound and not a count: elements 0 to 4 exist afterwards, and the
  // two added ones are Empty.
  VarArrayRedim(a, 4);
  EXPECT_EQ(VarArrayHighBound(a, 1), 4);
  EXPECT_EQ(Typed(VarArrayGet(a, {2})), "Double:3.5");
  EXPECT_EQ(Typed(VarArrayGet(a, {4})), "Empty:");
  // Shrinking drops the elements above the new bound and keeps the rest.
  VarArrayRedim(a, 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 0);
  EXPECT_EQ(Typed(VarArrayGet(a, {0})), "Integer:1");

  // two dimensions: the last one grows, the elements keep their places
  Variant m = VarArrayCreate({0, 1, 0, 1}, varVariant);
  // Four different values, so that an element moved to another place by the resize would be
  // noticed.
  VarArrayPut(m, Variant(10), {0, 0});
  VarArrayPut(m, Variant(11), {1, 0});
  VarArrayPut(m, Variant(12), {0, 1});
  VarArrayPut(m, Variant(13), {1, 1});
  // The array goes from 2 by 2 to 2 by 3. The first dimension keeps its bounds.
  VarArrayRedim(m, 2);
  EXPECT_EQ(VarArrayHighBound(m, 2), 2);
  EXPECT_EQ(VarArrayHighBound(m, 1), 1);
  EXPECT_EQ(VarToStr(VarArrayGet(m, {1, 0})), "11");
  EXPECT_EQ(VarToStr(VarArrayGet(m, {0, 1})), "12");
  EXPECT_EQ(VarToStr(VarArrayGet(m, {1, 1})), "13");
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(m, {1, 2})));
  // With a low bound of 0, -1 would mean an empty dimension; -2 is below that and counts as a bad
  // index. A bound that asks for too many elements is a creation error instead.
  EXPECT_THROW(VarArrayRedim(m, -2), EVariantBadIndexError);
  EXPECT_THROW(VarArrayRedim(m, 0x7FFFFFF0), EVariantArrayCreateError);
}

TEST(VariantArrays, CopiesAreIndependent) {
  Variant a = VarArrayOf({1, 2});
  Variant b = a;
  // The write gives b elements of its own first, so a still reads 1.
  VarArrayPut(b, Variant(99), {0});
  EXPECT_EQ(VarToStr(VarArrayGet(a, {0})), "1");
  EXPECT_EQ(VarToStr(VarArrayGet(b, {0})), "99");
  VarArrayRedim(a, 5);
  // Resizing a leaves b with its old bounds.
  EXPECT_EQ(VarArrayHighBound(b, 1), 1);
  // an array inside an array is a value too
  Variant outer = VarArrayOf({a});
  VarArrayPut(a, Variant(7), {1});
  // The outer array took the value of a before this write, so its inner element is still 2.
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(outer, {0}), {1})), "2");
}

namespace {
// What reading a[idx] gives: its typed text or the exception class and message.
std::string GetOutcome(const Variant& a, const std::vector<Integer>& idx) {
  try {
    const Variant v = VarArrayGet(a, std::span<const Integer>(idx));
    // An array has no text of its own and Typed would raise for it. Its kind and the bounds of its
    // first dimension stand in, as in "Array Variant:0..0".
    if (!VarIsArray(v)) return Typed(v);
    return VarTypeAsText(VarType(v)) + ":" + std::to_string(VarArrayLowBound(v, 1)) + ".." +
           std::to_string(VarArrayHighBound(v, 1));
  } catch (const Exception& e) {
    return "!" + e.ClassName() + ": " + e.Message;
  }
}
std::string PutOutcome(Variant& a, const Variant& value, const std::vector<Integer>& idx) {
  try {
    VarArrayPut(a, value, std::span<const Integer>(idx));
    // Reading the element back reports what was stored after conversion, not what was passed in:
    // "12" written to an Integer array gives "Integer:12".
    return GetOutcome(a, idx);
  } catch (const Exception& e) {
    return "!" + e.ClassName() + ": " + e.Message;
  }
}
// Has to match the format built by the two functions above, class name and message included.
const std::string kBadIndex = "!EVariantBadIndexError: Variant or safe array index out of bounds";
}  // namespace

// Element reads and writes through every path: one index in and out of bounds,
// several dimensions, element types that copy and that convert.
TEST(VariantArrays, ElementAccessTable) {
  const Variant text(u"w");
  // The rows at both ends of Integer probe the offset calculation. INT32_MIN minus a low bound of
  // 0x7FFFFFFE wraps to 2 in 32 bits, just past the two elements there, and must still be
  // rejected.
  struct Case {
    const char* name;
    std::vector<Integer> bounds;
    TVarType elem;
    std::vector<Integer> index;
    Variant value;
    std::string put;  // what a[index] reads after the write, or the error
  } cases[] = {
      {"first", {0, 9}, varVariant, {0}, Variant(5), "Integer:5"},
      {"last", {0, 9}, varVariant, {9}, Variant(5), "Integer:5"},
      {"past last", {0, 9}, varVariant, {10}, Variant(5), kBadIndex},
      {"before first", {0, 9}, varVariant, {-1}, Variant(5), kBadIndex},
      {"low bound 1", {1, 3}, varInteger, {1}, Variant(7), "Integer:7"},
      {"low bound 1, index 0", {1, 3}, varInteger, {0}, Variant(7), kBadIndex},
      {"negative bounds", {-5, -3}, varDouble, {-3}, Variant(2.5), "Double:2.5"},
      {"negative bounds, past", {-5, -3}, varDouble, {-2}, Variant(2.5), kBadIndex},
      {"top of Integer", {0x7FFFFFFE, 0x7FFFFFFF}, varVariant, {0x7FFFFFFF}, Variant(1), "Integer:1"},
      {"top of Integer, lowest index", {0x7FFFFFFE, 0x7FFFFFFF}, varVariant, {INT32_MIN}, Variant(1), kBadIndex},
      {"bottom of Integer", {INT32_MIN, INT32_MIN + 1}, varInteger, {INT32_MIN}, Variant(3), "Integer:3"},
      {"bottom of Integer, highest index", {INT32_MIN, INT32_MIN + 1}, varInteger, {0x7FFFFFFF}, Variant(3), kBadIndex},
      {"empty", {0, -1}, varVariant, {0}, Variant(1), kBadIndex},
      {"Integer converts", {0, 1}, varInteger, {1}, Variant("12"), "Integer:12"},
      {"Integer refuses", {0, 1}, varInteger, {1}, Variant("x"),
       "!EVariantTypeCastError: Could not convert variant of type (String) into type (Integer)"},
      {"Integer overflows", {0, 1}, varInteger, {1}, Variant(Int64(1) << 40),
       "!EVariantOverflowError: Overflow while converting variant of type (Int64) into type (Integer)"},
      {"Double from Integer", {0, 1}, varDouble, {0}, Variant(4), "Double:4"},
      {"OleStr", {0, 1}, varOleStr, {1}, text, "OleStr:w"},
      {"OleStr from a number", {0, 1}, varOleStr, {1}, Variant(8), "OleStr:8"},
      {"Variant keeps the kind", {0, 1}, varVariant, {1}, Variant("s"), "String:s"},
      {"Variant holds an array", {0, 1}, varVariant, {0}, VarArrayOf({1}), "Array Variant:0..0"},
      {"two dimensions", {0, 1, 1, 2}, varVariant, {1, 2}, Variant(6), "Integer:6"},
      {"two dimensions, past", {0, 1, 1, 2}, varVariant, {1, 3}, Variant(6), kBadIndex},
      {"two dimensions, one index", {0, 1, 1, 2}, varVariant, {1}, Variant(6), kBadIndex},
      {"one dimension, two indices", {0, 1}, varVariant, {0, 0}, Variant(6), kBadIndex},
  };
  for (const Case& c : cases) {
    // Adds the row's name to failures in this pass, including those from the by-reference half.
    SCOPED_TRACE(c.name);
    const std::span<const Integer> bounds(c.bounds);
    const std::vector<Integer>& index = c.index;
    // What a new array gives at this index: the zero or Empty element, or the index error if the
    // index is out of bounds.
    const std::string fresh = GetOutcome(VarArrayCreate(bounds, c.elem), index);
    Variant a = VarArrayCreate(bounds, c.elem);
    const Variant holder = a;  // shares a's elements until a is written
    const std::string after = c.put[0] == '!' ? fresh : c.put;  // a failed write changes nothing
    // At this point a shares its elements with holder, so the write has to separate them first.
    EXPECT_EQ(PutOutcome(a, c.value, index), c.put);
    EXPECT_EQ(GetOutcome(a, index), after);
    // The other holder must not see the write, whether it succeeded or failed.
    EXPECT_EQ(GetOutcome(holder, index), fresh);
    // an unshared array, through a reference to it
    Variant b = VarArrayCreate(bounds, c.elem);
    Variant ref = Variant::ByRef(&b);
    EXPECT_EQ(PutOutcome(ref, c.value, index), c.put);
    // Read from b and not from the reference, which proves that the write reached the array
    // itself.
    EXPECT_EQ(GetOutcome(b, index), after);
  }
  EXPECT_EQ(GetOutcome(Variant(1), {0}), "!EVariantNotAnArrayError: Variant is not an array");
  Variant notArray(1);
  EXPECT_EQ(PutOutcome(notArray, Variant(2), {0}), "!EVariantNotAnArrayError: Variant is not an array");
}

// Values that live in the array they are written to, or are that array.
TEST(VariantArrays, WritesFromTheSameArray) {
  // The values have different kinds, so a mixed-up element is visible in the typed text.
  Variant a = VarArrayOf({Variant("one"), Variant(2)});
  VarArrayPut(a, a, {1});  // the element is the array as it was: no cycle
  EXPECT_EQ(Typed(VarArrayGet(VarArrayGet(a, {1}), {0})), "String:one");
  EXPECT_EQ(Typed(VarArrayGet(VarArrayGet(a, {1}), {1})), "Integer:2");
  // A reference straight into the array's storage. The write below therefore has its source and
  // destination in the same place, and must not release the old value before taking the new one.
  const Variant& first = a.RawArray()->Items[0];
  VarArrayPut(a, first, {0});  // an item onto itself
  EXPECT_EQ(Typed(VarArrayGet(a, {0})), "String:one");
  a = a.RawArray()->Items[0];  // the array goes while its item is copied
  EXPECT_EQ(Typed(a), "String:one");
  Variant s("kept");
  Variant& same = s;
  // The second name makes this a move of a variant onto itself. Emptying the source after the
  // transfer would lose the text.
  s = std::move(same);
  EXPECT_EQ(Typed(s), "String:kept");
}

TEST(Variants, ByReference) {
  Variant target(5);
  // A reference holds the address of its target, so the target has to live at least as long as the
  // reference is used.
  Variant ref = Variant::ByRef(&target);
  EXPECT_EQ(VarType(ref), varByRef | varVariant);
  EXPECT_TRUE(VarIsByRef(ref));
  EXPECT_EQ(ref.AsInteger(), 5);  // read through
  EXPECT_EQ(Typed(ref + Variant(1)), "Integer:6");
  EXPECT_TRUE(ref == Variant(5));
  Variant refref = Variant::ByRef(&ref);  // chains are followed
  EXPECT_EQ(VarToStr(refref), "5");
  // The write follows the chain through ref and lands in target, replacing its kind as well as its
  // value.
  refref.PutValue(Variant("x"));
  EXPECT_EQ(Typed(target), "String:x");
  EXPECT_TRUE(VarIsStr(ref));
  // The copy resolves the reference and holds the value itself, unlike the plain copy on the next
  // line.
  EXPECT_EQ(Typed(VarCopyNoInd(ref)), "String:x");
  Variant copy = ref;  // copying copies the reference
  target = Null();
  // The copy still points at target, so it sees a change made after it was taken.
  EXPECT_TRUE(VarIsNull(copy));

  Integer host = 3;
  Variant iref = Variant::ByRef(&host);
  // For a host variable the referenced C++ type gives the kind, and that kind stays fixed, unlike
  // that of a referenced Variant.
  EXPECT_EQ(VarType(iref), varByRef | varInteger);
  EXPECT_EQ(Typed(iref.Value()), "Integer:3");
  iref.PutValue(Variant("41"));  // converted to the host's kind
  EXPECT_EQ(host, 41);
  EXPECT_THROW(iref.PutValue(Variant("x")), EVariantTypeCastError);
  // The failed conversion must leave the host as it was; the value is converted before it is
  // stored.
  EXPECT_EQ(host, 41);
  Int64 big = 0;
  Variant::ByRef(&big).PutValue(Variant(1e12));
  EXPECT_EQ(big, 1000000000000);
  SmallInt flag = 0;
  // ByRefOf states the kind explicitly, because a SmallInt address alone would not say that the 16
  // bits hold a Boolean. True is written as -1.
  Variant::ByRefOf(varBoolean, &flag).PutValue(Variant(true));
  EXPECT_EQ(flag, -1);
  AnsiString text = "abc";
  EXPECT_EQ(VarToStr(Variant::ByRef(&text)), "abc");
  // Dispatch is not accepted as a kind for this kind of reference.
  EXPECT_THROW(Variant::ByRefOf(varDispatch, &flag), EVariantBadVarTypeError);

  // arrays behind a reference are written in place
  Variant arr = VarArrayOf({1, 2});
  Variant aref = Variant::ByRef(&arr);
  VarArrayPut(aref, Variant(5), {1});
  EXPECT_EQ(VarToStr(VarArrayGet(arr, {1})), "5");
  // Queries about bounds follow the reference too.
  EXPECT_EQ(VarArrayHighBound(aref, 1), 1);
}

namespace {
// Counts its references; frees itself at zero.
class TCounted : public IUnknown {
 public:
  // Starts at 0, so the first Variant that takes the object brings the count to 1 and ownership
  // lies entirely with the holders.
  int refs = 0;
  // Points to a counter in the test, which has to outlive the object because it is read after the
  // object is gone.
  int* freed;
  explicit TCounted(int* f) : freed(f) {}
  // Answers only for IUnknown. A successful query adds a reference that the caller must release;
  // otherwise the pointer is set to nil and the count stays the same.
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    *obj = iid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
    if (*obj) AddRef();
    return *obj ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override {
    if (--refs == 0) {
      // The counter is raised before the object deletes itself, and the literal 0 is returned
      // because members may not be read after that.
      ++*freed;
      delete this;
      return 0;
    }
    return ULONG(refs);
  }
  virtual ~TCounted() = default;
};
}  // namespace

TEST(Variants, CopySemanticsAndReferenceCounts) {
  int freed = 0;
  auto* obj = new TCounted(&freed);
  {
    Variant a(static_cast<IUnknown*>(obj));
    // The constructor adds one reference of its own.
    EXPECT_EQ(obj->refs, 1);
    Variant b = a;
    Variant c;
    c = b;
    // Both copy construction and copy assignment add a reference, for a, b and c.
    EXPECT_EQ(obj->refs, 3);
    Variant d = std::move(c);
    // A move hands over the reference without counting, and leaves the source Empty.
    EXPECT_EQ(obj->refs, 3);
    EXPECT_TRUE(c.IsEmpty());
    b = Variant(1);
    // Overwriting b releases what it held.
    EXPECT_EQ(obj->refs, 2);
    const Variant& same = a;
    a = same;  // self-assignment keeps the reference
    // Releasing the old value first without care could drop the last reference in a
    // self-assignment; the count shows that it is neither lost nor doubled.
    EXPECT_EQ(obj->refs, 2);
    d.Clear();
    EXPECT_EQ(obj->refs, 1);
    // One hundred copies and a itself make 101 references.
    std::vector<Variant> many(100, a);
    EXPECT_EQ(obj->refs, 101);
  }
  // Leaving the block destroys the vector and the remaining variants. The object was freed exactly
  // once, and obj no longer points to anything usable.
  EXPECT_EQ(freed, 1);

  // strings share one buffer and stay unchanged when a copy is reassigned
  Variant s("shared text");
  Variant t = s;
  // Equal addresses prove that copying did not duplicate the characters.
  EXPECT_EQ(s.RawAnsi().data(), t.RawAnsi().data());
  t += Variant(" more");
  // The append through t gave it other text without touching the buffer that s still uses.
  EXPECT_EQ(VarToStr(s), "shared text");
  EXPECT_EQ(VarToStr(t), "shared text more");
  Variant w(u"wide");
  Variant w2 = w;
  EXPECT_EQ(w.RawWide().data(), w2.RawWide().data());
  EXPECT_TRUE(Variant("").RawAnsi().empty());
  swap(s, w);
  // Swapping exchanges the kinds together with the contents.
  EXPECT_EQ(VarType(s), varOleStr);
  EXPECT_EQ(VarType(w), varString);
}

TEST(Variants, AppendStringGrowsOnlyAnUnsharedBuffer) {
  Variant s;
  s.AppendString("ab");  // Empty becomes a string
  EXPECT_EQ(VarType(s), varString);
  s.AppendString("cd");
  // Kept for comparing addresses. The second append has already been made, so the buffer has had a
  // chance to grow beyond the first text.
  const char* buffer = s.RawAnsi().data();
  for (int i = 0; i < 10; ++i) s.AppendString("x");  // within the spare room: same buffer
  EXPECT_EQ(s.RawAnsi().data(), buffer);
  EXPECT_EQ(VarToStr(s), "abcdxxxxxxxxxx");

  Variant copy = s;  // shared: the append leaves the copy as it was
  s.AppendString("!");
  // The append moved s to another buffer, as copy was still holding the old one.
  EXPECT_NE(s.RawAnsi().data(), copy.RawAnsi().data());
  EXPECT_EQ(VarToStr(copy), "abcdxxxxxxxxxx");
  EXPECT_EQ(VarToStr(s), "abcdxxxxxxxxxx!");
  // The text stays zero-terminated after an append, one place past its size.
  EXPECT_EQ(s.RawAnsi().data()[s.RawAnsi().size()], '\0');

  Variant self("ab");
  // The argument points into the buffer being extended, so it must still be readable if the buffer
  // moves. The text doubles in each pass, from 2 characters to 32.
  for (int i = 0; i < 4; ++i) self.AppendString(self.RawAnsi());  // its own text, moved or not
  EXPECT_EQ(VarToStr(self), "abababababababababababababababab");

  Variant n(Integer(12));
  // A number is first turned into its text, so the result is "123" and not 15.
  n.AppendString("3");
  EXPECT_EQ(VarToStr(n), "123");
  Variant e("");
  // Appending nothing to an empty text must not fail or create content.
  e.AppendString("");
  EXPECT_TRUE(e.RawAnsi().empty());
  e.AppendString("ab");  // the empty text has no buffer to copy from
  EXPECT_EQ(VarToStr(e), "ab");
}

namespace {
// Puts the program-wide settings back after each test.
class VariantSettings : public ::testing::Test {
 protected:
  // Runs after failed tests as well. Other tests in the program rely on these defaults, for
  // example on Null raising when converted.
  void TearDown() override {
    NullEqualityRule = ncrLoose;
    NullMagnitudeRule = ncrLoose;
    NullStrictConvert = true;
    NullAsStringValue = "";
    BooleanToStringRule = bsrAsIs;
  }
};
}  // namespace

TEST_F(VariantSettings, NullConversionRules) {
  NullStrictConvert = false;
  NullAsStringValue = "<null>";
  // With strict conversion off, Null converts as zero, False or the configured text instead of
  // raising.
  EXPECT_EQ(Null().AsInteger(), 0);
  EXPECT_EQ(Null().AsDouble(), 0.0);
  EXPECT_FALSE(Null().AsBoolean());
  EXPECT_EQ(Null().AsString(), "<null>");
  EXPECT_EQ(VarToStr(Null()), "<null>");
  EXPECT_EQ(Typed(VarAsType(Null(), varInteger)), "Integer:0");
  // There is no fallback value for Dispatch, so this raises in either mode.
  EXPECT_THROW(VarAsType(Null(), varDispatch), EVariantTypeCastError);
  NullStrictConvert = true;
  EXPECT_THROW(Null().AsString(), EVariantTypeCastError);
  // VarToStr uses the configured text even in strict mode, where AsString raises.
  EXPECT_EQ(VarToStr(Null()), "<null>");
}

TEST_F(VariantSettings, NullComparisonRules) {
  NullEqualityRule = ncrStrict;
  // Under the strict rule Null equals nothing, not even another Null, and inequality is therefore
  // true.
  EXPECT_FALSE(Null() == Null());
  EXPECT_TRUE(Null() != Null());
  EXPECT_FALSE(Null() == Variant(1));
  EXPECT_TRUE(Null() < Variant(1));  // magnitude still loose
  NullMagnitudeRule = ncrStrict;
  // Strict magnitude makes the ordering operators false in both directions and on either side, so
  // < and >= can both fail.
  EXPECT_FALSE(Null() < Variant(1));
  EXPECT_FALSE(Null() >= Variant(1));
  EXPECT_FALSE(Variant(1) > Null());
  NullEqualityRule = ncrError;
  EXPECT_THROW((void)(Null() == Variant(1)), EVariantInvalidNullOpError);
  // The error rule concerns Null operands only; ordinary values compare as before.
  EXPECT_TRUE(Variant(1) == Variant(1));
  NullMagnitudeRule = ncrError;
  // Equality and magnitude have separate rules, so each has to be switched to raising by itself.
  EXPECT_THROW((void)(Variant(1) <= Null()), EVariantInvalidNullOpError);
}

TEST_F(VariantSettings, BooleanTextAndEmptyParam) {
  BooleanToStringRule = bsrLower;
  // The rule changes the text of Booleans at the time of conversion, not the stored value.
  EXPECT_EQ(VarToStr(Variant(true)), "true");
  BooleanToStringRule = bsrUpper;
  EXPECT_EQ(VarToStr(Variant(false)), "FALSE");
  // EmptyParam is a variant of the Error kind with a particular code, so it is not the same as an
  // Empty variant.
  EXPECT_TRUE(VarIsEmptyParam(EmptyParam));
  EXPECT_EQ(VarType(EmptyParam), varError);
  EXPECT_FALSE(VarIsEmptyParam(Variant()));
}

TEST(Variants, FloatTextIsFloatToStr) {
  // Several of these differ from a short decimal only beyond 15 digits, such as 0.1 + 0.2, where a
  // second formatting routine with other rounding would show.
  for (double v : {1.0 / 3, 0.1 + 0.2, 3.0000000000000004, 1234567890123456.0, 1e-7, -2.5, 1e300}) {
    EXPECT_EQ(VarToStr(Variant(v)), FloatToStr(v)) << v;
    EXPECT_EQ(Variant(v).AsString(), FloatToStr(v)) << v;
  }
  // A literal text is checked too, since the comparison above would still pass if both routines
  // changed together.
  EXPECT_EQ(VarToStr(Variant(1.0 / 3)), "0.333333333333333");
  EXPECT_EQ(VarToStr(Variant(0.25f)), "0.25");
}

TEST(Variants, SetStringLengthCutsAndPadsInPlace) {
  Variant s("abcdef");
  const char* buffer = s.RawAnsi().data();
  // Cutting only shortens the text; the buffer stays where it is.
  s.SetStringLength(3);
  EXPECT_EQ(s.RawAnsi(), "abc");
  EXPECT_EQ(s.RawAnsi().data(), buffer);
  s.SetStringLength(5);  // within the buffer's room
  // The places of the old "d" and "e" must read as zero, so growing has to clear what the earlier
  // cut left behind. The explicit length keeps the zeros in the expected text.
  EXPECT_EQ(s.RawAnsi(), std::string_view("abc\0\0", 5));
  EXPECT_EQ(s.RawAnsi().data(), buffer);
  s.SetStringLength(100000);
  EXPECT_EQ(s.RawAnsi().size(), 100000u);
  EXPECT_EQ(s.RawAnsi().substr(0, 4), std::string_view("abc\0", 4));
  // Nothing but zero bytes follows "abc", up to the end.
  EXPECT_EQ(s.RawAnsi().find_first_not_of('\0', 3), std::string_view::npos);
  Variant shared = s;  // another holder keeps its text
  // The buffer is shared here, so the cut must not shorten the other holder's text.
  s.SetStringLength(1);
  EXPECT_EQ(s.RawAnsi(), "a");
  EXPECT_EQ(shared.RawAnsi().size(), 100000u);
  s.SetStringLength(0);
  // Length 0 leaves an empty string, not an Empty variant.
  EXPECT_EQ(VarType(s), varString);
  EXPECT_EQ(s.RawAnsi(), "");

  Variant w(u"wide");
  // The length of wide text counts 16-bit units, not bytes.
  w.SetStringLength(2);
  EXPECT_EQ(VarType(w), varOleStr);
  EXPECT_EQ(w.RawWide(), u"wi");
  Variant n(Integer(12345));
  // The number becomes the text "12345" and is then cut, so the kind changes to String.
  n.SetStringLength(2);
  EXPECT_EQ(VarType(n), varString);
  EXPECT_EQ(n.RawAnsi(), "12");

  // The wide limit is lower because a unit takes two bytes: 0x3FFFFFF9 units are 0x7FFFFFF2 bytes.
  struct {
    Variant v;
    size_t length;
  } tooLong[] = {{Variant("keep"), 0x7FFFFFF1u}, {Variant(u"keep"), 0x3FFFFFF9u}, {Variant(Integer(7)), 0x7FFFFFF1u}};
  for (auto& c : tooLong) {
    const Variant before = c.v;
    try {
      c.v.SetStringLength(c.length);
      ADD_FAILURE() << c.length;
    } catch (const EVariantOutOfMemoryError& e) {
      EXPECT_EQ(e.Message, "Variant operation ran out of memory");
    }
    // A refused length leaves kind and value alone. The Integer row shows that the number is not
    // turned into text before the refusal.
    EXPECT_EQ(VarType(c.v), VarType(before));
    EXPECT_EQ(VarToStr(c.v), VarToStr(before));
  }
}

// A text that would pass the longest is refused before anything is read or
// allocated: a reserved address range with no memory behind it stands for it.
TEST(Variants, AppendingPastTheLongestTextRunsOutOfMemory) {
  const size_t n = 0x7FFFFFF0u;
  // PROT_NONE makes a read of these pages fault, so copying from the range before checking the
  // length would end the test program.
  void* p = mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // ASSERT leaves the test at once, because the view below would be meaningless without the
  // mapping.
  ASSERT_NE(p, MAP_FAILED);
  Variant s("x");
  try {
    // The total would be 1 + 0x7FFFFFF0, one more than the range itself.
    s.AppendString(std::string_view(static_cast<const char*>(p), n));
    ADD_FAILURE() << "appended";
  } catch (const EVariantOutOfMemoryError& e) {
    EXPECT_EQ(e.Message, "Variant operation ran out of memory");
  }
  EXPECT_EQ(s.RawAnsi(), "x");
  // Released last, after the view into the range is gone.
  munmap(p, n);
}
