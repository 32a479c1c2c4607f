/*
 * Pins down how numbers, strings and currency become text and back: Format and FormatV,
 * FloatToStr, FloatToStrF, FormatFloat, StrToFloat and the currency conversions. Most tests are
 * tables of input and exact expected text, evaluated row by row. Formatting depends on
 * TFormatSettings, either the defaults or an object passed to the call. The last part generates a
 * Pascal program from the same expressions, runs it with Free Pascal if that is installed, and
 * compares its output line by line with ours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "Math.h"
#include "RtlConsts.h"
#include "SysUtils.h"

namespace {
// Returns the message of an EConvertError, or a fixed text if nothing was thrown, so a missing
// error shows up as an ordinary mismatch in the table. Other exception types pass through and fail
// the test.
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
  // Width and precision are minimums: 12345 is not cut by %3.1d, and %.5d of -12 pads the digits
  // to five before adding the sign. A star takes its number from the arguments ahead of the value.
  // Negative values under %u and %x wrap at the argument's own size, so -1 gives 4294967295 as 32
  // bits and 18446744073709551615 as 64 bits.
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
  // The wide text is converted to Windows-1252: the accented letter becomes E9, the euro sign 80,
  // and the last character, which that code page lacks, a question mark.
  WideString w = u"w\u00E9\u20AC\u4E00";
  ShortString sh("short");
  // Precision cuts a string, while width only pads it. An explicit index also moves the running
  // position, so after %0:s a plain %s takes argument 1, giving "b a b". In %*:s the star consumes
  // argument 0, whose value 1 then selects "a".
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
  // Precision means decimals for %f, %n and %m but significant digits for %e and %g, so %.3e of
  // -1234.5 is -1.23E+003. A value that rounds to zero loses its sign, as -0.4 with %.0f shows.
  // Currency is stored scaled by 10000: -12345678 is -1234.5678 and prints as ($1,234.57).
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
  // A pointer is printed as 16 hexadecimal digits with leading zeros, and null as all zeros.
  EXPECT_EQ(Format("%p", reinterpret_cast<void*>(0xABC)), "0000000000000ABC");
  EXPECT_EQ(Format("%p", nullptr), "0000000000000000");
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.CurrencyString = "EUR";
  // Currency layouts are chosen by number. Positive layout 3 puts the symbol after the amount with
  // a space, and negative layout 8 does the same with a leading minus; the tables in
  // CurrencyFormatsFromSettings list them all.
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  EXPECT_EQ(Format("%.2f|%n|%m|%m", fs, 1.5, 1234.5, 2.0, -2.0), "1,50|1.234,50|2,00 EUR|-2,00 EUR");
  // the default overload is not changed by an explicit settings object
  EXPECT_EQ(Format("%.1f", 1.5), "1.5");
}

TEST(Format, Errors) {
  // Integers and floats are not converted into each other, so %f with 5 is an error just like %d
  // with 1.5. Running out of arguments has its own message: in %*d with a single 5, the star takes
  // the 5 and nothing is left for d. Both messages quote the whole format string.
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
  // The record holds only the address of s, so s must outlive the calls to FormatV.
  args[1].VAnsiString = &s;
  args[2].VType = vtBoolean;
  args[2].VBoolean = true;
  // The last argument is the element count, so the boolean in the third element is not visible to
  // this call.
  EXPECT_EQ(FormatV("%d=%s", args, 2), "7=seven");
  EXPECT_THROW(FormatV("%s", args + 2, 1), EConvertError);
  args[0].VType = vtVariant;  // no variant hook installed
  args[0].VVariant = &s;
  EXPECT_THROW(FormatV("%s", args, 1), EConvertError);
}

TEST(FloatText, ShortestFloatTextRoundTrips) {
  // The text has just as many digits as are needed to read back the same double: 1/3 takes 16, and
  // 0.1 + 0.2 takes 17 because it differs from 0.3. Exponent form begins at 1E15 on the large side
  // and below 0.00001 on the small side.
  struct Case { double v; const char* want; } cases[] = {
      {0, "0"}, {-0.0, "0"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}, {0.1 + 0.2, "0.30000000000000004"},
      {100, "100"}, {-2.5, "-2.5"}, {12345.678, "12345.678"}, {1e20, "1E20"}, {1.5e-7, "1.5E-7"},
      {0.0001, "0.0001"}, {0.00001, "0.00001"}, {0.000001, "1E-6"}, {1e14, "100000000000000"},
      {1e15, "1E15"}, {123456789012345.0, "123456789012345"}, {1234567890123456.0, "1.234567890123456E15"},
      {5e-324, "5E-324"}, {1.7976931348623157e308, "1.7976931348623157E308"}, {-1e-10, "-1E-10"},
      {INFINITY, "INF"}, {-INFINITY, "-INF"}, {NAN, "NAN"},
  };
  for (auto c : cases) {
    EXPECT_EQ(terrova::ShortestFloatText(c.v), c.want);
    // Infinities and NaN are left out of the round trip because StrToFloat rejects their text.
    if (std::isfinite(c.v)) {
      EXPECT_EQ(double(StrToFloat(terrova::ShortestFloatText(c.v))), c.v) << c.want;
    }
  }
  // A long double 0.1 carries more bits than the double, yet the text stays short.
  EXPECT_EQ(terrova::ShortestFloatText(0.1L), "0.1");
}

// One text for one value: 15 significant digits in the general form, whatever
// the type that holds it.
TEST(FloatText, FloatToStrGivesFifteenDigitsForDoubleAndExtended) {
  // Rounding to 15 digits comes before the choice of form: 999999999999999.5 rounds up to
  // 1000000000000000, which has 16 integer digits and so prints as 1E15. The same rounding turns
  // 0.1 + 0.2 into 0.3, and it shows the smallest double as 4.94065645841247E-324.
  struct Case { long double v; const char* want; } cases[] = {
      {0, "0"}, {-0.0L, "0"}, {0.1, "0.1"}, {1.0 / 3, "0.333333333333333"}, {0.1 + 0.2, "0.3"},
      {100, "100"}, {-2.5, "-2.5"}, {12345.678, "12345.678"}, {1e20, "1E20"}, {1.5e-7, "1.5E-7"},
      {0.0001, "0.0001"}, {0.00001, "0.00001"}, {1e-6, "1E-6"}, {1e14, "100000000000000"}, {1e15, "1E15"},
      {123456789012345.0, "123456789012345"}, {999999999999999.5, "1E15"}, {1234567890123456.0, "1.23456789012346E15"},
      {5e-324, "4.94065645841247E-324"}, {1.7976931348623157e308, "1.79769313486232E308"}, {-1e-10, "-1E-10"},
      {INFINITY, "INF"}, {-INFINITY, "-INF"}, {NAN, "NAN"},
  };
  // Both overloads must agree. The narrowing to double loses nothing here, as the rows hold values
  // that a double can represent.
  for (auto c : cases) {
    EXPECT_EQ(FloatToStr(double(c.v)), c.want) << double(c.v);
    EXPECT_EQ(FloatToStr(c.v), c.want) << double(c.v);
  }
  // A rounding error in the last bits of the logarithm would not be visible in 15 digits, so both
  // precisions must give a plain 3.
  EXPECT_EQ(FloatToStr(Log10(1000.0L)), "3");
  EXPECT_EQ(FloatToStr(Extended(Log10(1000.0))), "3");
  EXPECT_EQ(FloatToStr(1.0L / 3), "0.333333333333333");
  EXPECT_EQ(FloatToStr(0.1L + 0.2L), "0.3");
  // This value is beyond the range of double, so it can only come through the long double
  // overload.
  EXPECT_EQ(FloatToStr(1e400L), "1E400");
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(-1.25, comma), "-1,25");
  EXPECT_EQ(FloatToStr(-1.25L, comma), "-1,25");
  EXPECT_EQ(FloatToStr(7), "7");
}

TEST(FloatText, FloatToStrFEveryFormat) {
  // The meaning of digits depends on the format: minimum exponent digits for ffGeneral and
  // ffExponent, decimals for the others. The precision limits significant digits first, so 123.456
  // with precision 4 and two decimals becomes 123.5 and is then padded to 123.50. Rounding may
  // also carry into a new group, as -999.999 becomes -1,000.00.
  struct Case { double v; TFloatFormat f; int prec, digits; const char* want; } cases[] = {
      {1.0 / 3, ffGeneral, 15, 0, "0.333333333333333"},
      {123456, ffGeneral, 6, 0, "123456"},
      {1234567, ffGeneral, 6, 0, "1.23457E6"},     // more integer digits than the precision
      {1234567, ffGeneral, 6, 3, "1.23457E006"},   // digits: minimum exponent digits
      {0.00001, ffGeneral, 15, 0, "0.00001"},      // the smallest exponent kept fixed
      {0.0000099, ffGeneral, 15, 0, "9.9E-6"},
      {0.00000999999999999999, ffGeneral, 4, 0, "0.00001"},  // rounded first, then the switch
      {99999.5, ffGeneral, 5, 0, "1E5"},
      {2.5, ffGeneral, 1, 0, "3"},                 // halves away from zero
      {1.5, ffExponent, 4, 2, "1.500E+00"},
      {-1234.5, ffExponent, 3, 0, "-1.23E+3"},
      {1e-300, ffExponent, 2, 4, "1.0E-0300"},
      {0, ffExponent, 3, 2, "0.00E+00"},
      {123.456, ffFixed, 15, 2, "123.46"},
      {123.456, ffFixed, 4, 2, "123.50"},          // precision limits the significant digits
      {-0.001, ffFixed, 15, 2, "0.00"},            // no sign on a value that rounds to zero
      {0.5, ffFixed, 15, 0, "1"},
      {0.49, ffFixed, 15, 0, "0"},
      {0.05, ffFixed, 15, 1, "0.1"},
      {1e20, ffFixed, 15, 2, "1.00000000000000E+20"},  // exponent form past the precision
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {-999.999, ffNumber, 15, 2, "-1,000.00"},
      {123, ffNumber, 15, 0, "123"},
      {1234.5, ffCurrency, 15, 2, "$1,234.50"},
      {-1234.5, ffCurrency, 15, 2, "($1,234.50)"},
      {NAN, ffFixed, 15, 2, "NAN"},
      {-INFINITY, ffNumber, 15, 2, "-INF"},
  };
  for (auto c : cases) EXPECT_EQ(FloatToStrF(c.v, c.f, c.prec, c.digits), c.want) << c.v << " " << c.f;
}

TEST(FloatText, CurrencyFormatsFromSettings) {
  TFormatSettings fs;
  fs.CurrencyString = "EUR";
  // The position in each array is the format number, so the order of the entries matters.
  const char* positive[] = {"EUR1.50", "1.50EUR", "EUR 1.50", "1.50 EUR"};
  for (Byte f = 0; f < 4; ++f) {
    fs.CurrencyFormat = f;
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[f]);
  }
  const char* negative[] = {"(EUR1.50)", "-EUR1.50", "EUR-1.50", "EUR1.50-", "(1.50EUR)", "-1.50EUR",
                            "1.50-EUR", "1.50EUR-", "-1.50 EUR", "-EUR 1.50", "1.50 EUR-", "EUR 1.50-",
                            "EUR -1.50", "1.50- EUR", "(EUR 1.50)", "(1.50 EUR)"};
  for (Byte f = 0; f < 16; ++f) {
    fs.NegCurrFormat = f;
    // The cast makes a failure print the format as a number; a Byte would be written as a
    // character.
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), negative[f]) << int(f);
  }
}

TEST(FloatText, FormatFloatPictures) {
  // Sections separated by semicolons serve positive, negative and zero values. A 0 forces a digit
  // and a # shows one only if needed, so 0 under # gives an empty string. Two integer places in
  // 00.0E+0 make 1234.5 into 12.3E+2. E+ always writes the exponent's sign, while E- writes it
  // only when negative. An explicit negative section supplies its own sign, and an empty picture
  // falls back to general form.
  struct Case { const char* fmt; double v; const char* want; } cases[] = {
      {"0.00", 1234.5678, "1234.57"},
      {"0.00", 0.125, "0.13"},
      {"0.00", -0.001, "0.00"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0", 999.5, "1,000"},
      {"#,##0", 12, "12"},
      {"0.###E+00", 1234.5678, "1.235E+03"},
      {"0.###E+00", 0.00012, "1.2E-04"},
      {"0.00E-0", 1234.5, "1.23E3"},
      {"0.00E-0", 0.001, "1.00E-3"},
      {"00.0E+0", 1234.5, "12.3E+2"},
      {"0.00;(0.00);zero", 5, "5.00"},
      {"0.00;(0.00);zero", -5, "(5.00)"},
      {"0.00;(0.00);zero", 0, "zero"},
      {"0.00;(0.00);zero", 0.001, "zero"},  // rounds to zero: the zero section
      {"0.00;;zero", -5, "-5.00"},          // empty section: the first one, with a sign
      {"0;-0", -7, "-7"},
      {"#.##", 0.5, ".5"},
      {"#.##", 12, "12"},
      {"0.##", 0.30000000000000004, "0.3"},
      {"0.0#", 0.5, "0.5"},
      {"0.0#", 1.256, "1.26"},
      {"000", 12, "012"},
      {"#", 0, ""},
      {".00", 1.5, "1.50"},
      {"'x'0\"y\"", 7, "x7y"},
      {"0 'kg';-0 'kg'", -3, "-3 kg"},
      {"0.00", 1e10, "10000000000.00"},
      {"", 1234.5678, "1234.5678"},
      {"0.00", NAN, "NAN"},
      {"0.00", -INFINITY, "-INF"},
  };
  for (auto c : cases) EXPECT_EQ(FormatFloat(c.fmt, c.v), c.want) << c.fmt << " " << c.v;
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = ' ';
  // The comma and dot in a picture are fixed symbols; the characters printed in their place come
  // from the settings.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, fs), "1 234,50");
}

TEST(FloatText, StrToFloat) {
  // Spaces around a number are ignored but not inside it, and a digit is required on at least one
  // side of the decimal point. Too small a value such as 1e-400 becomes 0, while 1e400 is refused
  // because it does not fit a double. Thousands separators and currency signs are not accepted.
  struct Case { const char* s; bool ok; double v; } cases[] = {
      {"1.5", true, 1.5}, {"-1.5", true, -1.5}, {"+2", true, 2}, {" 3 ", true, 3}, {".5", true, 0.5},
      {"5.", true, 5}, {"1e3", true, 1000}, {"1.5E-3", true, 0.0015}, {"1E+2", true, 100},
      {"1e-400", true, 0}, {"0.1", true, 0.1}, {"", false, 0}, {".", false, 0}, {"1,5", false, 0},
      {"1e", false, 0}, {"e5", false, 0}, {"1.5x", false, 0}, {"INF", false, 0}, {"NAN", false, 0},
      {"1e400", false, 0}, {"$10", false, 0}, {"--1", false, 0}, {"1 000", false, 0},
  };
  for (auto c : cases) {
    // Starting from -99, a value none of the rows expects, exposes a call that reports success
    // without storing a result.
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
  try {
    StrToFloat("1.2.3");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'1.2.3' is not a valid floating point value");
  }
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  EXPECT_EQ(StrToFloat("1,25", fs), 1.25L);
  // The configured separator replaces the dot instead of being accepted beside it.
  EXPECT_THROW(StrToFloat("1.25", fs), EConvertError);
  EXPECT_EQ(StrToFloatDef("x", 2.5L), 2.5L);
}

TEST(FloatText, CurrencyText) {
  // Scaled values count ten-thousandths. Halves go to the even neighbour: 0.00005 is 0.5 units and
  // gives 0, while 0.00015 is 1.5 units and gives 2. The two extreme values need all 19 digits,
  // more than a double can carry, so the text must not pass through one.
  struct Case { const char* s; Int64 scaled; } cases[] = {
      {"1234.5", 12345000}, {"-0.0005", -5}, {"0.00005", 0}, {"0.00015", 2}, {"0.000151", 2},
      {"1e2", 1000000}, {"922337203685477.5807", INT64_MAX}, {"-922337203685477.5808", INT64_MIN},
  };
  for (auto c : cases) EXPECT_EQ(StrToCurr(c.s).Value, c.scaled) << c.s;
  // One unit above the largest value raises an error instead of wrapping to a negative amount.
  EXPECT_THROW(StrToCurr("922337203685477.5808"), EConvertError);
  EXPECT_THROW(StrToCurr("abc"), EConvertError);
  EXPECT_EQ(CurrToStr(Currency::FromScaled(12345000)), "1234.5");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-5)), "-0.0005");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(INT64_MIN)), "-922337203685477.5808");
  EXPECT_EQ(CurrToStrF(Currency::FromScaled(12345678), ffCurrency, 2), "$1,234.57");
  EXPECT_EQ(CurrToStrF(Currency::FromScaled(12345), ffFixed, 0), "1");
  EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromScaled(-123456789)), "-12,345.68");
  // 1.23456 is 12345.6 units, which rounds to 12346.
  EXPECT_EQ(FloatToCurr(1.23456).Value, 12346);
  EXPECT_THROW(FloatToCurr(1e300), EConvertError);
}

TEST(FloatText, ExtendedValues) {
  EXPECT_EQ(FloatToStrF(1e400L, ffGeneral, 15, 0), "1E400");
  // StrToFloat returns a long double, so 1e400 is valid here although TryStrToFloat into a double
  // refuses it.
  EXPECT_EQ(StrToFloat("1e400"), 1e400L);
  EXPECT_EQ(FloatToStrF(0.125L, ffFixed, 15, 2), "0.13");
  EXPECT_EQ(FloatToStrF(5e-324, ffFixed, 15, 2), "0.00");
  // Twenty digits go beyond what identifies the double and show its stored value, so the digits
  // must be computed exactly and not filled with zeros.
  EXPECT_EQ(FloatToStrF(4.94065645841246544e-324, ffExponent, 20, 0), "4.9406564584124654418E-324");
  EXPECT_EQ(FloatToStrF(0.6, ffFixed, 15, 0), "1");
  EXPECT_EQ(FloatToStrF(0.006, ffFixed, 15, 2), "0.01");
  EXPECT_EQ(FloatToStrF(0.004, ffFixed, 15, 2), "0.00");
  EXPECT_EQ(FloatToStrF(9.995, ffFixed, 15, 2), "9.99");  // rounded once, from the double 9.99499999999999957
  EXPECT_EQ(FloatToStrF(9.995, ffFixed, 3, 2), "9.99");
  EXPECT_EQ(FloatToStrF(9.996, ffFixed, 15, 2), "10.00");
  TFloatRec r;
  // Asks for 15 significant digits with a decimals limit too large to matter. Digits holds no
  // point and no trailing zeros, and Exponent gives the number of digits before the point: 12345
  // with 4 reads as 1234.5.
  FloatToDecimal(r, -1234.5L, 15, 9999);
  EXPECT_TRUE(r.Negative);
  EXPECT_EQ(r.Exponent, 4);
  EXPECT_STREQ(r.Digits, "12345");
}

// Black-box comparison with Free Pascal's run-time library for cases where it
// formats as ours does: a small program prints each expression on its own line.
namespace {
// Pairs a Pascal expression, as source text, with the result of the equivalent call here.
struct OracleCase {
  std::string pascal;
  AnsiString ours;
};

// Writes one program covering all the cases, compiles and runs it, and returns its output lines.
// If the compiler or the program cannot be started, the result is empty or short, which the caller
// detects by comparing counts.
std::vector<AnsiString> RunPascal(const std::vector<OracleCase>& cases) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / "fpc_oracle";
  fs::create_directories(dir);
  {
    // The stream lives in its own scope so that the source is flushed and closed before the
    // compiler opens it.
    std::ofstream src(dir / "oracle.pas");
    // The settings are assigned explicitly so that the user's locale cannot change the program's
    // output.
    src << "{$mode delphi}\nprogram oracle;\nuses SysUtils;\nbegin\n"
           "  DefaultFormatSettings.DecimalSeparator := '.';\n"
           "  DefaultFormatSettings.ThousandSeparator := ',';\n"
           "  DefaultFormatSettings.CurrencyString := '$';\n"
           "  DefaultFormatSettings.CurrencyFormat := 0;\n"
           "  DefaultFormatSettings.NegCurrFormat := 0;\n"
           "  DefaultFormatSettings.CurrencyDecimals := 2;\n"
           "  DefaultFormatSettings.DateSeparator := '/';\n"
           "  DefaultFormatSettings.TimeSeparator := ':';\n";
    // One WriteLn per case ties output line i to case i, so no expression may print a line break.
    for (auto& c : cases) src << "  WriteLn(" << c.pascal << ");\n";
    src << "end.\n";
  }
  // Compiler messages go to build.log so that only the program's own output reaches the pipe. The
  // && chain prevents a program left from an earlier run from being started after a failed build.
  std::string cmd = "cd '" + dir.string() + "' && fpc -v0 -ooracle oracle.pas >build.log 2>&1 && ./oracle";
  std::vector<AnsiString> lines;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    // An output line of 511 characters or more would be split into two entries and shift the ones
    // after it. Empty lines are kept as entries, because some pictures correctly print nothing.
    while (fgets(buf, sizeof buf, p)) {
      AnsiString l = buf;
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      lines.push_back(l);
    }
    pclose(p);
  }
  return lines;
}
}  // namespace

TEST(FormatOracle, AgreesWithFreePascal) {
  // The comparison needs an installed compiler; without one the test is skipped, not failed.
  if (std::system("command -v fpc >/dev/null 2>&1") != 0) GTEST_SKIP() << "fpc is not installed";
  const TDateTime dt = EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 45);
  // Each row states the same call twice, as Pascal text and as C++, and both must be changed
  // together. Double(1.005) makes the Pascal side start from the same double, since a constant of
  // higher precision could round differently at two decimals.
  std::vector<OracleCase> cases = {
      {"Format('[%5d|%-5d|%.5d|%.5d]', [12, 12, 12, -12])", Format("[%5d|%-5d|%.5d|%.5d]", 12, 12, 12, -12)},
      {"Format('[%*d|%-*.*f]', [6, 42, 8, 3, 3.14159])", Format("[%*d|%-*.*f]", 6, 42, 8, 3, 3.14159)},
      {"Format('%1:s %0:s %s', ['a', 'b', 'c'])", Format("%1:s %0:s %s", "a", "b", "c")},
      {"Format('[%.2s|%5s|%-5s]', ['abcdef', 'ab', 'ab'])", Format("[%.2s|%5s|%-5s]", "abcdef", "ab", "ab")},
      {"Format('%u|%x|%X|%.4x', [-1, 255, 255, 10])", Format("%u|%x|%X|%.4x", -1, 255, 255, 10)},
      {"Format('%d|%d', [Int64(-1), High(Int64)])", Format("%d|%d", Int64(-1), INT64_MAX)},
      {"Format('%.3e|%g|%g|%.3g', [-1234.5, 1e20, 0.00001, 1234.5])", Format("%.3e|%g|%g|%.3g", -1234.5, 1e20, 0.00001, 1234.5)},
      {"Format('%n|%.0n|%m', [1234567.891, 999.5, 1234.5])", Format("%n|%.0n|%m", 1234567.891, 999.5, 1234.5)},
      {"Format('%.0f|%.2f|%.2f|%f', [2.5, 0.125, Double(1.005), -1.5])", Format("%.0f|%.2f|%.2f|%f", 2.5, 0.125, 1.005, -1.5)},
      {"FloatToStrF(1234567, ffGeneral, 6, 0)", FloatToStrF(1234567, ffGeneral, 6, 0)},
      {"FloatToStrF(-1234.5, ffExponent, 3, 0)", FloatToStrF(-1234.5, ffExponent, 3, 0)},
      {"FloatToStrF(0, ffExponent, 3, 2)", FloatToStrF(0, ffExponent, 3, 2)},
      {"FloatToStrF(123.456, ffFixed, 15, 2)", FloatToStrF(123.456, ffFixed, 15, 2)},
      {"FloatToStrF(-999.999, ffNumber, 15, 2)", FloatToStrF(-999.999, ffNumber, 15, 2)},
      {"FloatToStrF(0.5, ffFixed, 15, 0)", FloatToStrF(0.5, ffFixed, 15, 0)},
      {"FloatToStrF(99999.5, ffGeneral, 5, 0)", FloatToStrF(99999.5, ffGeneral, 5, 0)},
      {"FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 45))",
       FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt)},
      {"FormatDateTime('d/m/yy h:n:s dddd mmmm ddd mmm', EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 45))",
       FormatDateTime("d/m/yy h:n:s dddd mmmm ddd mmm", dt)},
      {"FormatDateTime('hh:mm am/pm h a/p', EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 45))",
       FormatDateTime("hh:mm am/pm h a/p", dt)},
  };
  const double floats[] = {0.1,  1e20, 1.5e-7, 0.0001, 0.00001, 1e-6,      1e15,     1e14,
                           123456789012345.0, 100, -2.5, 12345.678, 1.0 / 3, 0.1 + 0.2, 1234567890123456.0};
  for (double v : floats) {
    // The Pascal literal is our own 15-digit text, not the exact double. For 1/3 it is
    // 0.333333333333333, which still has to print as the same 15 digits.
    cases.push_back({"FloatToStr(" + FloatToStr(v) + ")", FloatToStr(v)});
  }
  const char* pictures[] = {"0.00", "#,##0.00", "0.###E+00", "0.00;(0.00);zero", "#.##", "000", "#", "0.0#",
                            "'x'0'y'", "0.00E-0", "#,##0", ".00", "", "0;-0", "00.0E+0", "0 'kg';-0 'kg'"};
  const double values[] = {1234.5678, -1234.5678, 0, 0.5, 1e10, 12, 0.125};
  for (const char* f : pictures) {
    // Pascal writes a quote inside a string as two quotes, so 'x'0'y' has to be doubled before it
    // is placed between quotes.
    AnsiString quoted = StringReplace(f, "'", "''", rfReplaceAll);
    // Every picture meets every value, 16 times 7 or 112 cases, including pictures with a zero
    // section and values that need one.
    for (double v : values) {
      cases.push_back({"FormatFloat('" + quoted + "', " + FloatToStr(v) + ")", FormatFloat(f, v)});
    }
  }
  std::vector<AnsiString> theirs = RunPascal(cases);
  // The loop below indexes both lists together, so the test must stop here if the counts differ.
  ASSERT_EQ(theirs.size(), cases.size()) << "the oracle program did not run";
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].ours, theirs[i]) << cases[i].pascal;
}
