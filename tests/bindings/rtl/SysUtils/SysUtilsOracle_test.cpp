// SysUtils from scripts beside Free Pascal: each group's cases run as one
// project scenario and as one program compiled by fpc -Mdelphi, with the same
// format settings (en-US), and every case's text must be the same. A case that
// raises prints "raised" on both sides (the texts of the messages are the
// platform's, tested apart). Skipped when fpc is missing.
//
// Where Free Pascal keeps rules of its own, scripts get the platform's (the
// binding forwards to the platform's routine of each name), and those cases
// stay out of the tables:
// - Exception messages: Free Pascal words its own ("... is an invalid integer").
// - Format: an unknown conversion (%q) raises here, Free Pascal prints nothing;
//   %e without a precision has 15 digits here, 17 in Free Pascal (its
//   Extended); %.1e gives one digit and no point ("1E+100").
// - FloatToStrF: ffFixed, ffNumber and ffCurrency switch to the exponent form
//   when the integer digits pass the precision, ffExponent keeps up to 15
//   digits and writes the exponent with at least Digits digits (also for 0),
//   ffGeneral writes the exponent with at least Digits digits; a value that
//   rounds to zero loses its sign. Free Pascal does none of these.
// - StrToInt of a number past the Integer range raises here; Free Pascal wraps.
// - WrapText breaks after the last break character once a line passes MaxCol;
//   Free Pascal's breaks later.
// - AdjustLineBreaks with one argument makes CR LF (Free Pascal on Linux: LF).
// - Searches: the platform's masks match letters of any case, and "?" also
//   matches no character before a dot (so "?.*" finds "."), as on Windows;
//   folders have size 0; Linux has no archive bit: Free Pascal sets it on every
//   entry, this platform never (the cases mask it). Free Pascal returns entries
//   in the folder's order, ours sorted by name: the cases print order-free sums.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FpcOracle.h"

namespace {

using oracle::TCase;
using oracle::TGroup;
namespace fs = std::filesystem;

// The variables the cases may use, typed for Free Pascal.
constexpr const char* kFpcVars =
    "var i, n: Integer; i64: Int64; d: Double; e: Extended; cu: Currency; dt: TDateTime; s: string; b: Boolean;\n"
    "  w1, w2, w3, w4: Word; sr: TSearchRec; r: Integer;\n";
constexpr const char* kQuillVars = "i, n, i64, d, e, cu, dt, s, b, w1, w2, w3, w4, sr, r";

constexpr const char* kFpcPrelude =
    "uses SysUtils, Variants;\n"
    "procedure Out(const v: Variant); begin WriteLn(VarToStr(v)) end;\n";
constexpr const char* kFpcSettings =
    "  DefaultFormatSettings.CurrencyFormat := 0; DefaultFormatSettings.NegCurrFormat := 0;\n"
    "  DefaultFormatSettings.ThousandSeparator := ','; DefaultFormatSettings.DecimalSeparator := '.';\n"
    "  DefaultFormatSettings.CurrencyDecimals := 2; DefaultFormatSettings.DateSeparator := '/';\n"
    "  DefaultFormatSettings.TimeSeparator := ':'; DefaultFormatSettings.ListSeparator := ',';\n"
    "  DefaultFormatSettings.CurrencyString := '$'; DefaultFormatSettings.ShortDateFormat := 'M/d/yyyy';\n"
    "  DefaultFormatSettings.LongDateFormat := 'dddd, MMMM d, yyyy'; DefaultFormatSettings.TimeAMString := 'AM';\n"
    "  DefaultFormatSettings.TimePMString := 'PM'; DefaultFormatSettings.ShortTimeFormat := 'h:nn AMPM';\n"
    "  DefaultFormatSettings.LongTimeFormat := 'h:nn:ss AMPM'; DefaultFormatSettings.TwoDigitYearCenturyWindow := "
    "50;\n";

class SysUtilsOracleTest : public oracle::FpcOracleTest {
 protected:
  void Compare(const TGroup& g) { FpcOracleTest::Compare(g, {kFpcPrelude, kFpcVars, kFpcSettings, kQuillVars}); }
};

TEST_F(SysUtilsOracleTest, FormatEveryConversionIndexWidthPrecisionAndStar) {
  Compare({"Format",
           {
               {"", "Format('[%d|%5d|%-5d|%.5d|%.5d]', [12, 12, 12, 12, -12])"},
               {"", "Format('[%u|%x|%X|%.4x|%8.3x]', [-1, 255, 255, 10, 10])"},
               {"", "Format('[%s|%5s|%-5s|%.2s|%5.1s]', ['abcdef', 'ab', 'ab', 'abcdef', 'xyz'])"},
               {"", "Format('[%.15e|%.3e|%12.2e|%.2E]', [-1234.5, 1234.5, 0.000123, 1e100])"},
               {"", "Format('[%f|%.0f|%.2f|%10.3f|%-10.1f]', [3.14159, 2.5, 0.125, -1.5, 2.25])"},
               {"", "Format('[%g|%g|%g|%.3g|%.10g]', [1e20, 0.00001, 123.456, 1234.5, 1/3])"},
               {"", "Format('[%n|%.0n|%.3n|%15n]', [1234567.891, 999.5, -1234.5678, 1234.25])"},
               {"", "Format('[%m|%.0m|%m|%12m]', [1234.5, 2.5, -3.25, 99.999])"},
               {"", "Format('%1:s %0:s %s %0:s', ['a', 'b', 'c'])"},
               {"", "Format('[%*d|%-*d|%.*f|%*.*f]', [6, 42, 6, 42, 2, 3.14159, 8, 3, 2.71828])"},
               {"", "Format('%d%%|%%|100%%', [5])"},
               {"", "Format('%s and %s', ['x', 'y'])"},
               {"", "Format('%d', [2147483647]) + Format('|%d', [-2147483647 - 1])"},
               {"", "Format('%d', ['x'])"},
               {"", "Format('%d %d', [1])"},
               {"", "Format('%s', [1])"},
               {"", "Format('%f', [1])"},
           }});
}

TEST_F(SysUtilsOracleTest, FormatFloatAndFloatToStrFInEveryFormatAndPrecision) {
  std::vector<TCase> cases;
  // Each format with the precisions and digits where the platform's rules and
  // Free Pascal's meet (see the note at the top).
  static const char* const kValues[] = {"1234.5678", "-0.000123", "0", "123456.5", "0.5", "-2.5", "1e-10"};
  static std::vector<std::string> texts;  // the cases point into it
  texts.clear();
  auto add = [](const char* format, const char* pd, bool big) {
    for (const char* v : kValues) texts.push_back(std::string("FloatToStrF(") + v + ", " + format + ", " + pd + ")");
    if (big) texts.push_back(std::string("FloatToStrF(1e15, ") + format + ", " + pd + ")");
  };
  for (const char* pd : {"4, 0", "7, 0", "15, 0", "2, 0"}) add("ffGeneral", pd, true);
  for (const char* pd : {"4, 2", "7, 3", "10, 4", "2, 1"}) add("ffExponent", pd, true);
  for (const char* f : {"ffFixed", "ffNumber"})
    for (const char* pd : {"15, 0", "15, 2", "15, 4", "18, 1"}) add(f, pd, false);
  for (const char* pd : {"15, 2", "15, 4", "18, 1"}) add("ffCurrency", pd, false);
  static const char* const kPictures[] = {"0.00",    "#,##0.00", "0.###E+00", "0.00;(0.00);'zero'",
                                          "#.##",    "000",      "#",         "0.0#",
                                          "00.0E-0", "#,##0",    "'x'0'y'",   ""};
  for (const char* pic : kPictures)
    for (const char* v : {"1234.5678", "-1234.5678", "0", "0.5", "1e10", "0.125"})
      texts.push_back(std::string("FormatFloat('") + StringReplace(pic, "'", "''", rfReplaceAll) + "', " + v + ")");
  for (const std::string& t : texts) cases.push_back({"", t.c_str()});
  Compare({"FormatFloat", cases});
}

TEST_F(SysUtilsOracleTest, FormatDateTimeWithEverySpecifier) {
  const char* dt = "EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 45)";
  static std::vector<std::string> texts;
  texts.clear();
  static const char* const kFormats[] = {"c",
                                         "d",
                                         "dd",
                                         "ddd",
                                         "dddd",
                                         "ddddd",
                                         "dddddd",
                                         "m",
                                         "mm",
                                         "mmm",
                                         "mmmm",
                                         "yy",
                                         "yyyy",
                                         "h",
                                         "hh",
                                         "n",
                                         "nn",
                                         "s",
                                         "ss",
                                         "z",
                                         "zzz",
                                         "t",
                                         "tt",
                                         "am/pm",
                                         "a/p",
                                         "ampm",
                                         "h am/pm",
                                         "hh:nn AMPM",
                                         "/",
                                         ":",
                                         "yyyy-mm-dd hh:nn:ss.zzz",
                                         "'quoted' d \"double\"",
                                         "dd/mm/yyyy",
                                         "hh:mm",
                                         "mm:ss"};
  for (const char* f : kFormats)
    texts.push_back(std::string("FormatDateTime('") + StringReplace(f, "'", "''", rfReplaceAll) + "', " + dt + ")");
  texts.push_back("FormatDateTime('c', EncodeDate(2000, 1, 1))");
  texts.push_back("FormatDateTime('h:nn am/pm', EncodeTime(0, 5, 0, 0))");
  texts.push_back("FormatDateTime('h:nn am/pm', EncodeTime(12, 5, 0, 0))");
  texts.push_back("DateToStr(EncodeDate(1999, 12, 31))");
  texts.push_back("TimeToStr(EncodeTime(23, 59, 58, 0))");
  texts.push_back("DateTimeToStr(EncodeDate(2026, 3, 5) + EncodeTime(1, 2, 3, 0))");
  texts.push_back("DateTimeToStr(EncodeDate(2026, 3, 5))");
  std::vector<TCase> cases;
  for (const std::string& t : texts) cases.push_back({"", t.c_str()});
  Compare({"FormatDateTime", cases});
}

TEST_F(SysUtilsOracleTest, IntegersAndTheTryAndDefFormsOnBadText) {
  Compare({"Integers",
           {
               {"", "IntToHex(255, 4) + '|' + IntToHex(-1, 8) + '|' + IntToHex(0, 0) + '|' + IntToHex(4096, 2)"},
               {"", "IntToStr(-2147483647 - 1)"},
               {"", "StrToInt('  42')"},
               {"", "StrToInt('$FF') + StrToInt('-17')"},
               {"", "StrToInt('0x10')"},
               {"", "StrToInt('12x')"},
               {"", "StrToInt('')"},
               {"", "StrToInt('42 ')"},
               {"", "StrToIntDef('zz', -5)"},
               {"", "StrToIntDef('+7', -5)"},
               {"b := TryStrToInt('abc', i)", "b"},
               {"b := TryStrToInt('123', i)", "IntToStr(i) + BoolToStr(b, True)"},
               {"", "StrToInt64('9223372036854775807')"},
               {"", "StrToInt64Def('x', 3)"},
               {"b := TryStrToInt64('-9223372036854775808', i64)", "i64"},
               {"", "StrToBool('true')"},
               {"", "StrToBool('0')"},
               {"", "StrToBool('maybe')"},
               {"", "StrToBoolDef('maybe', True)"},
               {"", "BoolToStr(True) + BoolToStr(False)"},
               {"", "BoolToStr(True, True) + BoolToStr(False, True)"},
               {"", "StrToFloat('1.5e3')"},
               {"", "StrToFloat('1,5')"},
               {"", "StrToFloatDef('', 2.5)"},
               {"b := TryStrToFloat('x1', e)", "b"},
           }});
}

TEST_F(SysUtilsOracleTest, StringRoutines) {
  Compare(
      {"Strings",
       {
           {"", "'[' + Trim('  a b  ') + '|' + TrimLeft('  a ') + '|' + TrimRight(' a  ') + ']'"},
           {"", "'[' + Trim(#9#10' x '#13) + '|' + Trim('') + '|' + Trim('   ') + ']'"},
           {"", "QuotedStr('it''s') + QuotedStr('')"},
           {"", "AnsiQuotedStr('say \"hi\"', '\"')"},
           {"", "AnsiDequotedStr('''it''''s''', '''') + '|' + AnsiDequotedStr('plain', '''')"},
           {"", "AnsiDequotedStr('''unclosed', '''')"},
           {"", "StringReplace('aXbXc', 'X', '-', 0)", "", "StringReplace('aXbXc', 'X', '-', [])"},
           {"", "StringReplace('aXbxc', 'x', '-', 1)", "", "StringReplace('aXbxc', 'x', '-', [rfReplaceAll])"},
           {"", "StringReplace('aXbxc', 'x', '-', 2)", "", "StringReplace('aXbxc', 'x', '-', [rfIgnoreCase])"},
           {"", "StringReplace('aXbxc', 'x', '-', 3)", "",
            "StringReplace('aXbxc', 'x', '-', [rfReplaceAll, rfIgnoreCase])"},
           {"", "StringReplace('aaa', 'a', 'aa', 1)", "", "StringReplace('aaa', 'a', 'aa', [rfReplaceAll])"},
           {"", "StringReplace('abc', '', 'x', 1)", "", "StringReplace('abc', '', 'x', [rfReplaceAll])"},
           {"", "WrapText('no breaks here at all', '/', ['x'], 4)"},
           {"", "WrapText('''quoted text stays'' out', '|', [' '], 5)"},
           {"", "LastDelimiter('.\\', 'c:\\dir\\file.ext')"},
           {"", "LastDelimiter('/', 'abc')"},
           {"", "LastDelimiter('', 'abc')"},
           {"", "IsValidIdent('abc_1')"},
           {"", "IsValidIdent('1abc')"},
           {"", "IsValidIdent('_')"},
           {"", "IsValidIdent('')"},
           {"", "IsValidIdent('a.b')"},
           {"", "IsValidIdent('a.b', True)"},
           {"", "IsValidIdent('a b', True)"},
           {"", "UpperCase('abcÄ') + LowerCase('ABC')"},
           {"", "CompareStr('a', 'B') < 0"},
           {"", "CompareText('abc', 'ABD') < 0"},
           {"", "SameText('Hello', 'hELLO')"},
           {"", "AdjustLineBreaks('a'#10'b'#13'c'#13#10'd', tlbsCRLF) = 'a'#13#10'b'#13#10'c'#13#10'd'"},
           {"", "AdjustLineBreaks('a'#10'b'#13'c'#13#10'd', tlbsLF) = 'a'#10'b'#10'c'#10'd'"},
           {"", "IsDelimiter('.,', 'a,b', 2)"},
           {"", "IncludeTrailingPathDelimiter('/tmp') + '|' + ExcludeTrailingPathDelimiter('/tmp/')"},
           {"",
            "ExtractFileName('/a/b/c.txt') + '|' + ExtractFileExt('/a/b/c.txt') + '|' + ChangeFileExt('x.a', '.b')"},
           {"", "ExtractFilePath('/a/b/c.txt') + '|' + ExtractFileDir('/a/b/c.txt')"},
       }});
}

TEST_F(SysUtilsOracleTest, DateArithmetic) {
  Compare(
      {"Dates",
       {
           {"", "FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2024, 1, 31)))"},
           {"", "FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2023, 1, 31), 1))"},
           {"", "FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2024, 3, 31), -1))"},
           {"", "FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2024, 12, 15), 14))"},
           {"", "FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2024, 5, 31), -17))"},
           {"", "FormatDateTime('yyyy-mm-dd hh:nn', IncMonth(EncodeDate(2024, 8, 31) + EncodeTime(6, 30, 0, 0), 1))"},
           {"", "IsLeapYear(2000)"},
           {"", "IsLeapYear(1900)"},
           {"", "IsLeapYear(2024)"},
           {"", "IsLeapYear(2023)"},
           {"", "EncodeDate(2023, 2, 29)"},
           {"", "EncodeDate(2024, 13, 1)"},
           {"", "EncodeDate(0, 1, 1)"},
           {"", "EncodeDate(2024, 4, 31)"},
           {"", "EncodeTime(24, 0, 0, 0)"},
           {"", "EncodeTime(1, 60, 0, 0)"},
           {"b := TryEncodeDate(2024, 2, 30, dt)", "b"},
           {"", "FloatToStr(EncodeDate(1899, 12, 30))"},
           {"", "FloatToStr(EncodeDate(2026, 3, 5))"},
           {"", "FloatToStr(EncodeDate(1, 1, 1))"},
           {"", "FloatToStr(EncodeDate(9999, 12, 31))"},
           {"", "DayOfWeek(EncodeDate(2026, 3, 5))"},
           {"", "DayOfWeek(EncodeDate(1899, 12, 30))"},
           {"", "DayOfWeek(EncodeDate(2024, 2, 29))"},
           {"DecodeDate(EncodeDate(2024, 2, 29) + 1, w1, w2, w3)",
            "IntToStr(w1) + '-' + IntToStr(w2) + '-' + IntToStr(w3)"},
           {"DecodeTime(EncodeTime(13, 14, 15, 16), w1, w2, w3, w4)",
            "IntToStr(w1) + ':' + IntToStr(w2) + ':' + IntToStr(w3) + '.' + IntToStr(w4)"},
           {"b := DecodeDateFully(EncodeDate(2024, 6, 1), w1, w2, w3, w4)", "BoolToStr(b, True) + IntToStr(w4)"},
           {"dt := EncodeDate(2020, 1, 1) + 0.25; ReplaceDate(dt, EncodeDate(2021, 6, 7))",
            "FormatDateTime('yyyy-mm-dd hh:nn', dt)"},
           {"dt := EncodeDate(2020, 1, 1) + 0.25; ReplaceTime(dt, EncodeTime(18, 0, 0, 0))",
            "FormatDateTime('yyyy-mm-dd hh:nn', dt)"},
           {"", "FormatDateTime('yyyy-mm-dd', StrToDate('3/5/2026'))"},
           {"", "FormatDateTime('yyyy-mm-dd', StrToDate('3/5/26'))"},
           {"", "StrToDate('13/45/2026')"},
           {"", "FormatDateTime('hh:nn:ss', StrToTime('2:03:04 PM'))"},
           {"", "StrToTime('25:00')"},
           {"", "FloatToStr(DateTimeToTimeStamp(EncodeDate(2026, 3, 5) + 0.5).Date)", "",
            "FloatToStr(DateTimeToTimeStamp(EncodeDate(2026, 3, 5) + 0.5).Date)"},
           {"", "FloatToStr(TimeStampToMSecs(DateTimeToTimeStamp(EncodeDate(2026, 3, 5) + 0.5)))"},
       }});
}

// A folder of files of distinct sizes, a hidden file and a subfolder.
TEST_F(SysUtilsOracleTest, FindFirstOverAPreparedFolder) {
  const fs::path dir = fDir.Path() / "found";
  fs::create_directories(dir / "sub");
  const std::pair<const char*, size_t> files[] = {
      {"a.txt", 1}, {"b.txt", 2}, {"c.dat", 4}, {".hidden", 8}, {"d.txt", 16}};
  for (auto [name, size] : files) std::ofstream(dir / name) << std::string(size, 'x');
  const std::string d = dir.string();
  // The count of the matches, the sum of the files' sizes and the sum of the
  // attributes (archive masked; folders' sizes are 0 here, the folder's
  // storage in Free Pascal).
  auto walk = [&](const std::string& mask, const std::string& attr) {
    return std::string("n := 0; i := 0; w1 := 0; r := FindFirst('") + d + "/" + mask + "', " + attr +
           ", sr); while r = 0 do begin n := n + 1; if sr.Attr and faDirectory = 0 then i := i + sr.Size; "
           "w1 := w1 + (sr.Attr and not faArchive); r := FindNext(sr) end; FindClose(sr)";
  };
  static std::vector<std::string> fpc, quill;  // the cases point into them
  fpc.clear();
  quill.clear();
  for (auto [mask, attr] : {std::pair{"*", "faAnyFile"},
                            {"*.txt", "0"},
                            {"*", "0"},
                            {"*", "faDirectory"},
                            {"?.txt", "faAnyFile"},
                            {"*.none", "faAnyFile"},
                            {"*", "faHidden"}}) {
    fpc.push_back(walk(mask, attr));
    quill.push_back("sr := TSearchRec; " + fpc.back());
  }
  std::vector<TCase> cases;
  for (size_t k = 0; k < fpc.size(); ++k)
    cases.push_back(
        {quill[k].c_str(), "IntToStr(n) + '/' + IntToStr(i) + '/' + IntToStr(w1)", fpc[k].c_str(), nullptr});
  Compare({"FindFirst", cases});
}

}  // namespace
