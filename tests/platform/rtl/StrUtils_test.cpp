/*
 * Checks string helpers in pairs, where the Text form ignores case and the Str form does not.
 * Positions in strings count from 1 and list indexes from 0, so "nothing found" is 0 for the first
 * and -1 for the second.
 */
#include <gtest/gtest.h>

#include "StrUtils.h"

TEST(StrUtils, PrefixSuffixContains) {
  EXPECT_TRUE(AnsiStartsText("ab", "ABC"));
  EXPECT_TRUE(AnsiStartsText("", "abc"));
  EXPECT_FALSE(AnsiStartsText("abcd", "abc"));
  EXPECT_TRUE(AnsiStartsText("\xE9t", "\xC9T\xC9"));  // Windows-1252 letters
  EXPECT_FALSE(AnsiStartsStr("ab", "ABC"));
  EXPECT_TRUE(AnsiStartsStr("AB", "ABC"));
  EXPECT_TRUE(AnsiEndsText(".SHP", "roads.shp"));
  EXPECT_FALSE(AnsiEndsStr(".SHP", "roads.shp"));
  // A suffix longer than the text is a plain mismatch and must not read before its start.
  EXPECT_FALSE(AnsiEndsText("long.shp", "x.shp"));
  EXPECT_TRUE(AnsiContainsText("Hello World", "o w"));
  // An empty needle is not contained in a text, though an empty prefix does match above.
  EXPECT_FALSE(AnsiContainsText("Hello", ""));
  EXPECT_FALSE(AnsiContainsStr("Hello", "h"));
}

TEST(StrUtils, ReplaceIndexAndPieces) {
  EXPECT_EQ(AnsiReplaceText("aXbxc", "x", "--"), "a--b--c");
  EXPECT_EQ(AnsiReplaceStr("aXbxc", "x", "--"), "aXb--c");
  EXPECT_EQ(AnsiReplaceText("abc", "", "z"), "abc");
  EXPECT_EQ(AnsiIndexText("TWO", {"one", "two", "three"}), 1);
  EXPECT_EQ(AnsiIndexStr("TWO", {"one", "two"}), -1);
  EXPECT_EQ(AnsiIndexText("tw", {"one", "two"}), -1);
  EXPECT_TRUE(AnsiMatchText("Three", {"one", "three"}));
  EXPECT_FALSE(AnsiMatchStr("Three", {"one", "three"}));
  // Counts beyond the text are cut to it, and negative ones give an empty string.
  struct Case { AnsiString got, want; } cases[] = {
      {LeftStr("abcdef", 2), "ab"}, {LeftStr("ab", 5), "ab"}, {LeftStr("ab", -1), ""},
      {RightStr("abcdef", 2), "ef"}, {RightStr("ab", 5), "ab"}, {RightStr("ab", 0), ""},
      {MidStr("abcdef", 2, 3), "bcd"}, {MidStr("abcdef", 0, 2), "ab"}, {MidStr("abc", 4, 1), ""},
      {DupeString("ab", 3), "ababab"}, {DupeString("ab", 0), ""}, {DupeString("ab", -2), ""},
      {ReverseString("abc"), "cba"}, {ReverseString(""), ""},
      {IfThen(true, "y", "n"), "y"}, {IfThen(false, "y"), ""},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(PosEx("b", "abcabc"), 2);
  // The search starts at the offset itself: from 3 ("cabc") the next b is at 5. An offset of 0 or
  // past the end finds nothing.
  EXPECT_EQ(PosEx("b", "abcabc", 3), 5);
  EXPECT_EQ(PosEx("b", "abcabc", 6), 0);
  EXPECT_EQ(PosEx("b", "abcabc", 0), 0);
  EXPECT_EQ(PosEx("b", "abcabc", 7), 0);
  EXPECT_EQ(PosEx("", "abc", 1), 0);
}
