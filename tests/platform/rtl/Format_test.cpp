#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "RtlConsts.h"
#include "SysUtils.h"

namespace {
AnsiString ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.Message;
  }
  return "(no error)";
}
}  // namespace

TEST(Format, IntegersWidthPrecisionAndStar) {
  struct Case { AnsiString got, want; } cases[] = {
      {Format("%d", 0), "0"},
      {Format("%d|%d", -5, Int64(1) << 40), "-5|1099511627776"},
      {Format("[%5d|%-5d|%.5d|%.5d|%3.1d]", 12, 12, 12, -12, 12345), "[   12|12   |00012|-00012|12345]"},
      {Format("[%*d|%-*d|%.*d]", 6, 42, 4, 7, 3, 5), "[    42|7   |005]"},
      {Format("%u|%u", -1, Int64(-1)), "4294967295|18446744073709551615"},
      {Format("%x|%X|%.4x|%x", 255, 255, 10, -1), "FF|FF|000A|FFFFFFFF"},
      {Format("%x", Int64(-1)), "FFFFFFFFFFFFFFFF"},
      {Format("%d", INT32_MIN), "-2147483648"},
      {Format("%d", INT64_MIN), "-9223372036854775808"},
      {Format("%d %d", Cardinal(4000000000u), Byte(200)), "4000000000 200"},
      {Format("100%%"), "100%"},
      {Format("%05d", 3), "    3"},  // width digits, no zero padding
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, StringsCharsAndIndexes) {
  AnsiString a = "abcdef";
  WideString w = u"w\u00E9\u20AC\u4E00";
  ShortString sh("short");
  struct Case { AnsiString got, want; } cases[] = {
      {Format("[%s|%.2s|%8s|%-8s|]", a, a, "ab", "ab"), "[abcdef|ab|      ab|ab      |]"},
      {Format("%s%s%s", 'c', u'x', sh), "cxshort"},
      {Format("%s", w), "w\xE9\x80?"},
      {Format("%s", static_cast<const char*>(nullptr)), ""},
      {Format("%1:s %0:s %s", "a", "b", "c"), "b a b"},
      {Format("%1:s%s%0:s", "x", "y", "z"), "yzx"},  // an index, then on from it
      {Format("%*:s", 1, "a", "b"), "a"},           // the index from an argument
      {Format("%-*.*s|", 5, 2, "abcdef"), "ab   |"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, Floats) {
  struct Case { AnsiString got, want; } cases[] = {
      {Format("%f", 3.14159), "3.14"},
      {Format("%.3f|%.0f|%.0f|%.0f", 3.14159, 2.5, 3.5, -0.4), "3.142|3|4|0"},
      {Format("%.2f", 0.125), "0.13"},  // halves away from zero
      {Format("%.2f", 1.005), "1.00"},  // the double below 1.005
      {Format("%8.2f|%-8.2f|", -1.5, 1.5), "   -1.50|1.50    |"},
      {Format("%e", 1.0), "1.00000000000000E+000"},
      {Format("%.3e|%e", -1234.5, 1e-300), "-1.23E+003|1.00000000000000E-300"},
      {Format("%g|%g|%g|%g", 1.0, 1e20, 0.00001, 1.5e-7), "1|1E20|0.00001|1.5E-7"},
      {Format("%.3g|%g", 1234.5, 1.0 / 3), "1.23E3|0.333333333333333"},
      {Format("%n|%.0n|%n", 1234567.891, 999.5, -1234.0), "1,234,567.89|1,000|-1,234.00"},
      {Format("%m|%m|%.0m", 1234.5, -1234.5, 3.0), "$1,234.50|($1,234.50)|$3"},
      {Format("%m|%f", Currency::FromScaled(-12345678), Currency::FromScaled(5)), "($1,234.57)|0.00"},
      {Format("%f|%g|%e", INFINITY, -INFINITY, NAN), "INF|-INF|NAN"},
      {Format("%.1f", 1e30), "1.00000000000000002E+30"},  // more integer digits than 18
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, PointersAndSettings) {
  EXPECT_EQ(Format("%p", reinterpret_cast<void*>(0xABC)), "0000000000000ABC");
  EXPECT_EQ(Format("%p", nullptr), "0000000000000000");
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.CurrencyString = "EUR";
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  EXPECT_EQ(Format("%.2f|%n|%m|%m", fs, 1.5, 1234.5, 2.0, -2.0), "1,50|1.234,50|2,00 EUR|-2,00 EUR");
  // the default overload is not changed by an explicit settings object
  EXPECT_EQ(Format("%.1f", 1.5), "1.5");
}

TEST(Format, Errors) {
  struct Case { AnsiString got, want; } cases[] = {
      {ErrorOf([] { Format("%d", "x"); }), "Format '%d' invalid or incompatible with argument"},
      {ErrorOf([] { Format("%s", 5); }), "Format '%s' invalid or incompatible with argument"},
      {ErrorOf([] { Format("%f", 5); }), "Format '%f' invalid or incompatible with argument"},
      {ErrorOf([] { Format("%d", 1.5); }), "Format '%d' invalid or incompatible with argument"},
      {ErrorOf([] { Format("%y", 1); }), "Format '%y' invalid or incompatible with argument"},
      {ErrorOf([] { Format("abc%", 1); }), "Format 'abc%' invalid or incompatible with argument"},
      {ErrorOf([] { Format("%*d", "w", 1); }), "Format '%*d' invalid or incompatible with argument"},
      {ErrorOf([] { Format("%99999999999d", 1); }), "Format '%99999999999d' invalid or incompatible with argument"},
      {ErrorOf([] { Format("%d %d", 1); }), "No argument for format '%d %d'"},
      {ErrorOf([] { Format("%3:d", 1); }), "No argument for format '%3:d'"},
      {ErrorOf([] { Format("%*d", 5); }), "No argument for format '%*d'"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, VarRecArrays) {
  TVarRec args[3];
  args[0].VType = vtInteger;
  args[0].VInteger = 7;
  AnsiString s = "seven";
  args[1].VType = vtAnsiString;
  args[1].VAnsiString = &s;
  args[2].VType = vtBoolean;
  args[2].VBoolean = true;
  EXPECT_EQ(FormatV("%d=%s", args, 2), "7=seven");
  EXPECT_THROW(FormatV("%s", args + 2, 1), EConvertError);
  args[0].VType = vtVariant;  // no variant hook installed
  args[0].VVariant = &s;
  EXPECT_THROW(FormatV("%s", args, 1), EConvertError);
}
