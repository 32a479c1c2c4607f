/*
 * Checks the string and number routines, largely through tables of inputs and expected results.
 * Narrow strings hold Windows-1252 bytes; the plain routines change or fold ASCII letters only,
 * while the Ansi and Wide ones also know accented letters. String positions count from 1, and each
 * routine has its own rule for positions outside the text. Conversions from text come in forms
 * that return a flag, take a default or raise EConvertError, and the tables hold the first two to
 * the same verdict.
 */
#include <gtest/gtest.h>

#include "SysUtils.h"

TEST(SysUtilsStrings, CaseAndCompare) {
  EXPECT_EQ(UpperCase("abc\xE9xyz"), "ABC\xE9XYZ");  // ASCII only
  EXPECT_EQ(LowerCase("ABC\xC9"), "abc\xC9");
  // Not all pairs lie 0x20 apart: 0xFF goes to 0x9F and 0x9A to 0x8A. The division sign 0xF7 and
  // the sharp s 0xDF have no capital in this code page and stay.
  EXPECT_EQ(AnsiUpperCase("\xE9\xFF\x9A\x9C\x9E\xF7\xDF"), "\xC9\x9F\x8A\x8C\x8E\xF7\xDF");
  EXPECT_EQ(AnsiLowerCase("\xC9\x9F\x8A\xD7"), "\xE9\xFF\x9A\xD7");
  EXPECT_EQ(WideUpperCase(u"a\u00E9\u00FF\u0161"), u"A\u00C9\u0178\u0160");
  EXPECT_EQ(WideLowerCase(u"A\u00C9\u0178\u0160"), u"a\u00E9\u00FF\u0161");
  EXPECT_LT(CompareStr("a", "b"), 0);
  // The comparison goes by byte value, where "a" (97) comes after "B" (66).
  EXPECT_GT(CompareStr("a", "B"), 0);
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("ab", "ABC"), 0);
  EXPECT_NE(CompareText("\xE9", "\xC9"), 0);
  EXPECT_EQ(AnsiCompareText("\xE9t\xE9", "\xC9T\xC9"), 0);
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("Hello", "Hell"));
  EXPECT_TRUE(AnsiSameText("\x8A", "\x9A"));
}

TEST(SysUtilsStrings, TrimReplaceQuote) {
  EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x \x1F"), "  x");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // only characters <= ' '
  // Without flags only the first match is replaced, and case counts.
  EXPECT_EQ(StringReplace("aXbXc", "X", "--"), "a--bXc");
  EXPECT_EQ(StringReplace("aXbXc", "X", "", rfReplaceAll), "abc");
  EXPECT_EQ(StringReplace("axbXc", "X", "_", rfReplaceAll | rfIgnoreCase), "a_b_c");
  EXPECT_EQ(StringReplace("aaa", "aa", "a", rfReplaceAll), "aa");  // no rescan of the replacement
  EXPECT_EQ(StringReplace("abc", "", "x", rfReplaceAll), "abc");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");
  EXPECT_EQ(AnsiDequotedStr("'it''s' tail", '\''), "it's");
  EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
  // A missing closing quote is tolerated: the rest of the text is the result.
  EXPECT_EQ(AnsiDequotedStr("'open", '\''), "open");
  const char* p = "'a''b'rest";
  // The pointer is passed by reference and moves past the closing quote, so a caller can go on
  // parsing there. Without an opening quote, as with q below, it does not move.
  EXPECT_EQ(AnsiExtractQuotedStr(p, '\''), "a'b");
  EXPECT_STREQ(p, "rest");
  const char* q = "x'y'";
  EXPECT_EQ(AnsiExtractQuotedStr(q, '\''), "");
  EXPECT_STREQ(q, "x'y'");
  // "\n\r" becomes a single break, just as "\r\n" does.
  EXPECT_EQ(AdjustLineBreaks("a\nb\rc\r\nd\n\re"), "a\r\nb\r\nc\r\nd\r\ne");
}

TEST(SysUtilsStrings, PosCopyDeleteInsertEdges) {
  EXPECT_EQ(Pos("c", "abcabc"), 3);
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("abcd", "abc"), 0);
  // An index below 1 is treated as 1 with the count unchanged, so -5 and 2 give "ab". The largest
  // count is there because index + count would overflow 32 bits.
  struct CopyCase { Integer index, count; const char* want; } copies[] = {
      {1, 3, "abc"}, {0, 3, "abc"}, {-5, 2, "ab"}, {4, 100, "def"}, {6, 1, "f"},
      {7, 1, ""}, {3, 0, ""}, {3, -1, ""}, {1, 0x7FFFFFFF, "abcdef"},
  };
  for (auto c : copies) EXPECT_EQ(Copy("abcdef", c.index, c.count), c.want) << c.index << "," << c.count;
  EXPECT_EQ(Copy("abcdef", 3), "cdef");
  // Delete differs from Copy: an index of 0 is not moved to 1 but leaves the string alone.
  struct DelCase { Integer index, count; const char* want; } dels[] = {
      {2, 2, "adef"}, {0, 2, "abcdef"}, {6, 5, "abcde"}, {7, 1, "abcdef"}, {1, -1, "abcdef"}, {1, 100, ""},
  };
  for (auto c : dels) {
    AnsiString s = "abcdef";
    Delete(s, c.index, c.count);
    EXPECT_EQ(s, c.want) << c.index << "," << c.count;
  }
  // Insert moves an index outside the text to the nearer end.
  struct InsCase { Integer index; const char* want; } ins[] = {{1, "XYabc"}, {0, "XYabc"}, {3, "abXYc"}, {4, "abcXY"}, {99, "abcXY"}};
  for (auto c : ins) {
    AnsiString s = "abc";
    Insert("XY", s, c.index);
    EXPECT_EQ(s, c.want) << c.index;
  }
  EXPECT_EQ(LastDelimiter("\\/", "a\\b/c"), 4);
  EXPECT_EQ(LastDelimiter(".", "abc"), 0);
  EXPECT_TRUE(IsDelimiter(",;", "a;b", 2));
  EXPECT_FALSE(IsDelimiter(",;", "a;b", 4));
  EXPECT_TRUE(IsValidIdent("_a1"));
  EXPECT_FALSE(IsValidIdent("1a"));
  EXPECT_FALSE(IsValidIdent("a-b"));
  EXPECT_EQ(StringOfChar('x', 3), "xxx");
  EXPECT_EQ(StringOfChar('x', -1), "");
}

TEST(SysUtilsStrings, ShortStringBytes) {
  // The length is stored in one byte, so text beyond 255 characters is cut off.
  ShortString s(AnsiString(300, 'x'));
  EXPECT_EQ(s.Len, 255);
  EXPECT_EQ(s.Str(), AnsiString(255, 'x'));
  uint8_t raw[256];
  ShortString("abc").ToBytes(raw);
  EXPECT_EQ(raw[0], 3);
  // The second argument is the number of bytes available: "abc" needs its length byte and three
  // characters. With 3 the text would be cut short, and with 0 even the length is missing.
  EXPECT_EQ(ShortString::FromBytes(raw, 4).Str(), "abc");
  EXPECT_THROW(ShortString::FromBytes(raw, 3), EConvertError);
  EXPECT_THROW(ShortString::FromBytes(raw, 0), EConvertError);
}

TEST(SysUtilsIntegers, ToText) {
  EXPECT_EQ(IntToStr(0), "0");
  // Written as a subtraction because 2147483648 does not fit an int; negating it would select a
  // wider overload.
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToStr(Cardinal(4294967295u)), "4294967295");
  EXPECT_EQ(IntToStr(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum, so a negative value shows its full width: eight digits for 32
  // bits, sixteen for 64.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(Int64(-1), 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false), "0");
  EXPECT_EQ(BoolToStr(true, true), "True");
  EXPECT_EQ(BoolToStr(false, true), "False");
}

TEST(SysUtilsIntegers, FromText) {
  // Hexadecimal may fill all 32 bits, so $FFFFFFFF is -1, while decimal must stay in the signed
  // range. Leading spaces are skipped, but trailing spaces and tabs are errors.
  struct Case { const char* s; bool ok; Integer v; } cases[] = {
      {"0", true, 0}, {"123", true, 123}, {"-123", true, -123}, {"+7", true, 7}, {"  42", true, 42},
      {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1}, {"2147483648", false, 0},
      {"-2147483649", false, 0}, {"$FF", true, 255}, {"$ff", true, 255}, {"0x1A", true, 26}, {"-$10", true, -16},
      {"$FFFFFFFF", true, -1}, {"$100000000", false, 0}, {"", false, 0}, {" ", false, 0}, {"-", false, 0},
      {"$", false, 0}, {"12 ", false, 0}, {"1.5", false, 0}, {"1e3", false, 0}, {"12a", false, 0},
      {"0x", false, 0}, {"\t1", false, 0}, {"00012", true, 12},
  };
  for (auto c : cases) {
    // No case expects -999, so a success that failed to store its result would show.
    Integer v = -999;
    EXPECT_EQ(TryStrToInt(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
    EXPECT_EQ(StrToIntDef(c.s, -7), c.ok ? c.v : -7) << c.s;
  }
  try {
    StrToInt("12x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'12x' is not a valid integer value");
  }
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("4294967296"), INT64_C(4294967296));
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64Def("x", 5), 5);
}

TEST(SysUtilsIntegers, Booleans) {
  // Numbers are accepted as well as words: zero in any spelling, even "0.0", is false and other
  // values are true.
  struct Case { const char* s; bool ok, v; } cases[] = {
      {"True", true, true}, {"false", true, false}, {"TRUE", true, true}, {"0", true, false},
      {"-1", true, true}, {"2", true, true}, {"0.0", true, false}, {"yes", false, false}, {"", false, false},
  };
  for (auto c : cases) {
    bool v = false;
    EXPECT_EQ(TryStrToBool(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
  try {
    StrToBool("yes");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'yes' is not a valid boolean value");
  }
}

TEST(SysUtilsStrings, WideAndMemoryHelpers) {
  EXPECT_EQ(Trim(WideString(u" \tw\u00E9 ")), u"w\u00E9");
  EXPECT_EQ(TrimLeft(WideString(u"  a ")), u"a ");
  EXPECT_EQ(TrimRight(WideString(u" a \n")), u" a");
  EXPECT_EQ(WideCompareText(u"\u00C9T\u00C9", u"\u00E9t\u00E9"), 0);
  EXPECT_LT(WideCompareStr(u"A", u"a"), 0);
  EXPECT_TRUE(WideSameText(u"\u0160a", u"\u0161A"));
  EXPECT_FALSE(WideSameStr(u"a", u"A"));
  AnsiString s = "abc";
  // The result points into s itself, so it is usable only while s lives unchanged. An empty string
  // has no last character and gives null.
  EXPECT_EQ(AnsiLastChar(s), s.data() + 2);
  EXPECT_EQ(AnsiLastChar(""), nullptr);
  EXPECT_TRUE(CompareMem("abcd", "abce", 3));
  EXPECT_FALSE(CompareMem("abcd", "abce", 4));
  // With a length of 0 nothing is compared, so null pointers are accepted.
  EXPECT_TRUE(CompareMem(nullptr, nullptr, 0));
  AnsiString r;
  FmtStr(r, "%d-%s", 4, "x");
  EXPECT_EQ(r, "4-x");
}

TEST(SysUtilsStrings, WrapText) {
  // A line breaks after a space or hyphen, which stays at its end: "The rain " has nine of ten
  // columns. A word longer than the limit stays whole, quoted text is not split, and a break
  // already present starts the column count again.
  struct Case { const char* text; Integer col; const char* want; } cases[] = {
      {"The rain in Spain falls", 10, "The rain \r\nin Spain \r\nfalls"},
      {"short", 10, "short"},
      {"averyveryverylongword here", 5, "averyveryverylongword \r\nhere"},
      {"say 'no breaks in here' now", 8, "say \r\n'no breaks in here' \r\nnow"},
      {"one two\r\nthree four", 9, "one two\r\nthree \r\nfour"},
      {"well-known text", 6, "well-\r\nknown \r\ntext"},
  };
  for (auto c : cases) EXPECT_EQ(WrapText(c.text, "\r\n", " -\t", c.col), c.want) << c.text;
  EXPECT_EQ(WrapText("a b c", "|", " ", 2), "a |b |c");
}
