#include <gtest/gtest.h>

#include "TextCodec.h"

using namespace terrova;

TEST(TextCodec, Cp1252HighRangeRoundTrip) {
  for (int b = 0; b < 256; ++b) {
    std::string one(1, char(b));
    std::string utf8 = Utf8FromCp1252(one);
    EXPECT_TRUE(IsValidUtf8(utf8)) << b;
    EXPECT_EQ(Cp1252FromUtf8(utf8), one) << b;
    EXPECT_EQ(AnsiFromWide(WideFromAnsi(one)), one) << b;
  }
  EXPECT_EQ(Utf8FromCp1252("\x80"), "\xE2\x82\xAC");  // euro sign
  EXPECT_EQ(Utf8FromCp1252("\x9F"), "\xC5\xB8");      // Y with diaeresis
  EXPECT_EQ(Utf8FromCp1252("\x81"), "\xC2\x81");      // undefined: its C1 code point
  EXPECT_EQ(Utf8FromCp1252("\x8D\x8F\x90\x9D"), "\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  EXPECT_EQ(Cp1252ToCodePoint(0x99), U'\u2122');
  EXPECT_EQ(Cp1252FromCodePoint(0x80), -1);  // a C1 code point the code page shows as the euro byte
  EXPECT_EQ(Cp1252FromCodePoint(0x4E00), -1);
}

TEST(TextCodec, DisplayKeepsUtf8AndReadsTheRestAsCp1252) {
  EXPECT_EQ(DisplayText("plain"), "plain");
  EXPECT_EQ(DisplayText("caf\xC3\xA9"), "caf\xC3\xA9");    // valid UTF-8 stays
  EXPECT_EQ(DisplayText("caf\xE9"), "caf\xC3\xA9");        // cp1252 e-acute
  EXPECT_EQ(DisplayText("\xC3"), "\xC3\x83");              // truncated sequence
  EXPECT_EQ(DisplayText("\xC0\x80"), "\xC3\x80\xE2\x82\xAC");  // overlong form is not UTF-8
  EXPECT_EQ(DisplayText("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xE2\x82\xAC");  // surrogate
  EXPECT_EQ(DisplayText("\xF4\x90\x80\x80"), "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC");  // above U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xF8\x88\x80\x80\x80"));
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
}

TEST(TextCodec, Utf8ToCp1252AndWide) {
  EXPECT_EQ(Cp1252FromUtf8("\xE2\x82\xAC \xE4\xB8\x80 \xC3"), "\x80 ? ?");
  EXPECT_EQ(Cp1252FromUtf8("\xE4\xB8\x80", '_'), "_");
  EXPECT_EQ(WideFromUtf8("a\xF0\x9F\x98\x80\xFF"), u"a\U0001F600\uFFFD");
  EXPECT_EQ(Utf8FromWide(u"a\U0001F600"), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8FromWide(WideString(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(AnsiFromWide(u"\U0001F600x"), "?x");
}
