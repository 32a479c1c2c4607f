// What SysUtils_imp registers, and its members, thunks, records, variables
// and bad input as scripts meet them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "QuillRegistrationList.h"
#include "QuillRights.h"
#include "SysUtilsTest.h"
#include "SystemState.h"

namespace {

using st::gKept;
namespace fs = std::filesystem;

// The names of one kind of line ("routine", "const", "var", "class", "record")
// of the unit's listing.
std::set<std::string> Listed(const char* kind) {
  // Reads the listing line by line and cuts the bare name out of the lines of one kind. With kind
  // "routine", a line that begins "routine function IntToStr(" gives IntToStr. As the result is a
  // set, overloads or repeats of a name count once.
  std::set<std::string> out;
  std::istringstream in(ListScriptRegistrations("SysUtils_imp"));
  // The space after the kind makes the prefix a whole word, so a kind does not match a longer word
  // that starts with it.
  const std::string head = std::string(kind) + " ";
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 tests for a prefix. Member lines are indented and so do not match any
    // kind.
    if (line.rfind(head, 0) != 0) continue;
    std::string rest = line.substr(head.size());
    // The keyword is cut off just where it is present, so kinds listed without one pass through
    // unchanged.
    for (const char* word : {"function ", "procedure "})
      if (rest.rfind(word, 0) == 0) rest = rest.substr(std::strlen(word));
    // The name ends at a space, an opening bracket or a colon, whichever comes first. When there
    // is none, find_first_of gives npos and the whole rest is taken.
    out.insert(rest.substr(0, rest.find_first_of(" (:")));
  }
  return out;
}
// The members (and properties) of a class as listed under it.
std::vector<std::string> Members(const char* cls) {
  // Follows the listing with one flag: a class line turns it on or off, and indented lines are
  // gathered while it is on. The result keeps the listing's order, so the tests that compare it
  // fix the order of the members as well.
  std::vector<std::string> out;
  std::istringstream in(ListScriptRegistrations("SysUtils_imp"));
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("class ", 0) == 0) {
      // The bracket after the name makes the match exact; without it a class would also match
      // another whose name merely begins the same way. Each further class line sets the flag anew,
      // which ends the previous class.
      inside = line.rfind(std::string("class ") + cls + "(", 0) == 0;
      continue;
    }
    // Takes the text after the indent up to a trailing part that begins with two spaces and a
    // brace. If a line has no such part, npos minus 2 is still a huge count, so substr takes the
    // rest of the line.
    if (inside && line.rfind("  ", 0) == 0) out.push_back(line.substr(2, line.find("  {") - 2));
  }
  return out;
}
// Turns the literals into strings, so that the sets compare by text and print readably when a test
// fails.
std::set<std::string> Names(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

class SysUtilsImportsTest : public SysUtilsTest {};

// Routines, records and variables are compared as whole sets, so both a missing registration and
// an additional one fail here. Constants are checked by their number and a sample of names,
// classes by name, and four classes member by member. A change to the unit's table therefore
// usually needs a change here.
TEST_F(SysUtilsImportsTest, TheUnitRegistersWhatItsTableLists) {
  std::set<std::string> routines = Names(
      {"CheckWin32Version", "GetFileVersion", "Languages", "NewStr", "DisposeStr", "AssignStr", "AppendStr",
       "UpperCase", "LowerCase", "CompareStr", "SameStr", "CompareMem", "CompareText", "SameText", "AnsiUpperCase",
       "AnsiLowerCase", "AnsiCompareStr", "AnsiSameStr", "AnsiCompareText", "AnsiSameText", "AnsiLastChar",
       "WideUpperCase", "WideLowerCase", "WideCompareStr", "WideSameStr", "WideCompareText", "WideSameText", "Trim",
       "TrimLeft", "TrimRight", "QuotedStr", "AnsiQuotedStr", "AnsiDequotedStr", "AdjustLineBreaks", "IsValidIdent",
       "IntToStr", "IntToHex", "StrToInt", "StrToIntDef", "TryStrToInt", "StrToInt64", "StrToInt64Def", "TryStrToInt64",
       "StrToBool", "StrToBoolDef", "TryStrToBool", "BoolToStr", "LoadStr", "FmtLoadStr", "FileOpen", "FileCreate",
       "FileRead", "FileWrite", "FileSeek", "FileClose", "FileAge", "FileExists", "DirectoryExists", "ForceDirectories",
       "FindFirst", "FindNext", "FindClose", "FileGetDate", "FileSetDate", "FileGetAttr", "FileSetAttr",
       "FileIsReadOnly", "FileSetReadOnly", "DeleteFile", "RenameFile", "IsAssembly", "ChangeFileExt", "ChangeFilePath",
       "ExtractFilePath", "ExtractFileDir", "ExtractFileDrive", "ExtractFileName", "ExtractFileExt", "ExpandFileName",
       "ExpandFileNameCase", "ExpandUNCFileName", "ExtractRelativePath", "ExtractShortPathName", "FileSearch",
       "DiskFree", "DiskSize", "FileDateToDateTime", "DateTimeToFileDate", "GetCurrentDir", "SetCurrentDir",
       "CreateDir", "RemoveDir", "StrAlloc", "Format", "FmtStr", "FormatBuf", "WideFormat", "WideFmtStr",
       "WideFormatBuf", "FloatToStr", "CurrToStr", "FloatToCurr", "TryFloatToCurr", "FloatToStrF", "CurrToStrF",
       "FormatFloat", "FormatCurr", "StrToFloat", "StrToFloatDef", "TryStrToFloat", "StrToCurr", "StrToCurrDef",
       "TryStrToCurr", "FloatToDecimal", "DateTimeToTimeStamp", "TimeStampToDateTime", "MSecsToTimeStamp",
       "TimeStampToMSecs", "EncodeDate", "EncodeTime", "TryEncodeDate", "TryEncodeTime", "DecodeDate",
       "DecodeDateFully", "DecodeTime", "DateTimeToSystemTime", "SystemTimeToDateTime", "DayOfWeek", "Date", "Time",
       "GetTime", "Now", "CurrentYear", "IncMonth", "ReplaceTime", "ReplaceDate", "IsLeapYear", "DateToStr",
       "TimeToStr", "DateTimeToStr", "StrToDate", "StrToDateDef", "TryStrToDate", "StrToTime", "StrToTimeDef",
       "TryStrToTime", "StrToDateTime", "StrToDateTimeDef", "TryStrToDateTime", "FormatDateTime", "DateTimeToString",
       "FloatToDateTime", "TryFloatToDateTime", "SysErrorMessage", "GetLocaleStr", "GetLocaleChar", "GetFormatSettings",
       "GetLocaleFormatSettings", "Sleep", "GetModuleName", "ShowException", "Abort", "OutOfMemoryError", "Beep",
       "ByteType", "ByteToCharLen", "CharToByteLen", "ByteToCharIndex", "CharToByteIndex", "CharLength",
       "NextCharIndex", "IsPathDelimiter", "IsDelimiter", "IncludeTrailingPathDelimiter", "IncludeTrailingBackslash",
       "ExcludeTrailingPathDelimiter", "ExcludeTrailingBackslash", "LastDelimiter", "AnsiCompareFileName",
       "SameFileName", "AnsiLowerCaseFileName", "AnsiUpperCaseFileName", "AnsiPos", "StringReplace", "WrapText",
       "FindCmdLineSwitch", "FreeAndNil", "CreateGUID", "StringToGUID", "GUIDToString", "IsEqualGUID", "LoadPackage",
       "UnloadPackage", "InitializePackage", "FinalizePackage", "RaiseLastOSError", "RaiseLastWin32Error", "Win32Check",
       "CallTerminateProcs", "SafeLoadLibrary",
       // the creators of the records and arrays
       "Int64Rec", "LongRec", "TExceptionRecord", "TFloatRec", "TFormatSettings", "TLangRec", "TSearchRec",
       "TSysLocale", "TThreadInfo", "TTimeStamp", "TByteArray", "TDayTable", "TWordArray"});
  // The ComObj binding, earlier, keeps these two when it registers them.
  for (const char* taken : {"StringToGUID", "GUIDToString"}) {
    // Looks the name up among all registered routines, with no class, to learn which unit's
    // registration is in force.
    TMethodInfo* m = FindRegisteredMethod(nullptr, taken);
    // The check has to stop the test, because the next line reads through the pointer.
    ASSERT_NE(m, nullptr) << taken;
    // The name is expected in this unit's listing just when this unit owns it, so the test holds
    // with or without the other binding in the program.
    if (std::string(m->Unit) != "SysUtils_imp") routines.erase(taken);
  }
  // The GUID record's creator belongs to the System binding; this unit registers the type only when it did not.
  std::set<std::string> got = Listed("routine");
  // Erasing a name that is not there does nothing, so one expectation serves both cases; the same
  // goes for the record below.
  got.erase("TGUID");
  EXPECT_EQ(got, routines);
  std::set<std::string> records = Listed("record");
  records.erase("TGUID");
  EXPECT_EQ(records, Names({"Int64Rec", "LongRec", "TExceptionRecord", "TFloatRec", "TFormatSettings", "TLangRec",
                            "TSearchRec", "TSysLocale", "TThreadInfo", "TTimeStamp"}));
  // The set has to match exactly, so a new global of the unit must be added here.
  EXPECT_EQ(Listed("var"), Names({"EmptyStr",
                                  "NullStr",
                                  "EmptyWideStr",
                                  "NullWideStr",
                                  "Win32Platform",
                                  "Win32MajorVersion",
                                  "Win32MinorVersion",
                                  "Win32BuildNumber",
                                  "Win32CSDVersion",
                                  "CurrencyString",
                                  "CurrencyFormat",
                                  "NegCurrFormat",
                                  "ThousandSeparator",
                                  "DecimalSeparator",
                                  "CurrencyDecimals",
                                  "DateSeparator",
                                  "ShortDateFormat",
                                  "LongDateFormat",
                                  "TimeSeparator",
                                  "TimeAMString",
                                  "TimePMString",
                                  "ShortTimeFormat",
                                  "LongTimeFormat",
                                  "SysLocale",
                                  "TwoDigitYearCenturyWindow",
                                  "ListSeparator",
                                  "HexDisplayPrefix"}));
  const std::set<std::string> consts = Listed("const");
  // The total catches a constant that was added or dropped, and the sample below catches one
  // registered under another name. Both need a look when the table of constants changes.
  EXPECT_EQ(consts.size(), 79u);
  for (const char* k :
       {"fmOpenRead",       "fmShareDenyNone",   "faReadOnly",   "faAnyFile",    "UnixDateDelta", "fvCurrency",
        "ffCurrency",       "mbTrailByte",       "loUserLocale", "MaxEraCount",  "PathSep",       "DefaultFalseBoolStr",
        "mkAmbiguous",      "MaxCurrency",       "MaxDateTime",  "rfIgnoreCase", "SwitchChars",   "pfNeverBuild",
        "pfConsumerCompat", "ufWeakPackageUnit", "ntDcpBpiName"})
    EXPECT_EQ(consts.count(k), 1u) << k;
  const std::set<std::string> classes = Listed("class");
  for (const char* k : {"EAbort",
                        "EAbstractError",
                        "EAccessViolation",
                        "EAssertionFailed",
                        "EControlC",
                        "EConvertError",
                        "EDivByZero",
                        "EExternal",
                        "EExternalException",
                        "EHeapException",
                        "EInOutError",
                        "EIntError",
                        "EIntfCastError",
                        "EIntOverflow",
                        "EInvalidCast",
                        "EInvalidContainer",
                        "EInvalidInsert",
                        "EInvalidOp",
                        "EInvalidPointer",
                        "EMathError",
                        "EOSError",
                        "EOutOfMemory",
                        "EOverflow",
                        "EPackageError",
                        "EPrivilege",
                        "EPropReadOnly",
                        "EPropWriteOnly",
                        "ERangeError",
                        "ESafecallException",
                        "EStackOverflow",
                        "EUnderflow",
                        "EVariantError",
                        "EWin32Error",
                        "Exception",
                        "EZeroDivide",
                        "TLanguages",
                        "TMultiReadExclusiveWriteSynchronizer",
                        "TSimpleRWSync",
                        "TThreadLocalCounter"})
    EXPECT_TRUE(IsRegisteredClassName(k)) << k;
  // Members are compared with their full signatures and in listing order. The listing names
  // parameters p0, p1 and so on by position, so the names used in the library do not matter here,
  // but types, const and readonly do.
  EXPECT_EQ(Members("Exception"),
            (std::vector<std::string>{
                "constructor Create(p0: string)", "constructor CreateFmt(p0: string; p1: array of const)",
                "constructor CreateRes(p0: Integer)", "constructor CreateResFmt(p0: Integer; p1: array of const)",
                "constructor CreateHelp(p0: string; p1: Integer)",
                "constructor CreateFmtHelp(p0: string; p1: array of const; p2: Integer)",
                "constructor CreateResHelp(p0: Integer; p1: Integer)", "property HelpContext: Integer",
                "property Message: string"}));
  EXPECT_EQ(
      Members("TLanguages"),
      (std::vector<std::string>{
          "constructor Create", "function IndexOf(p0: Cardinal): Integer", "property Count: Integer readonly",
          "property Name[p0: Integer]: string readonly", "property NameFromLocaleID[p0: Cardinal]: string readonly",
          "property NameFromLCID[const p0: string]: string readonly", "property ID[p0: Integer]: string readonly",
          "property LocaleID[p0: Integer]: Cardinal readonly", "property Ext[p0: Integer]: string readonly"}));
  // Both synchronizers list these five members first, in this order, so the list is shared and the
  // larger class adds its one property at the end.
  const std::vector<std::string> sync = {"constructor Create", "procedure BeginRead", "procedure EndRead",
                                         "function BeginWrite: Boolean", "procedure EndWrite"};
  EXPECT_EQ(Members("TSimpleRWSync"), sync);
  std::vector<std::string> mrews = sync;
  mrews.push_back("property RevisionLevel: Cardinal readonly");
  EXPECT_EQ(Members("TMultiReadExclusiveWriteSynchronizer"), mrews);
}

// Goes through the constructors by building an exception, keeping its class name, message or help
// context, and freeing it. The order of the kept values is the order of the Keep calls.
TEST_F(SysUtilsImportsTest, ExceptionsRaisedWithEachConstructorAreCaughtByClass) {
  // RunScript returns the error's text, so an empty result means that the script ran to its end.
  // Resource 65000 has no text, which leaves an empty message. HelpContext starts as the
  // constructor's 12 and can be set to 13. For EAbort, made from resource 1, just the class and
  // the context 9 are kept, so the test does not depend on that resource's text. A raise with a
  // plain message gives 'bad 5' without a class name.
  EXPECT_EQ(
      RunScript("e := EConvertError.Create('plain'); Keep(e.ClassName); Keep(e.Message); e.Free;\r\n"
                "e := EPackageError.CreateFmt('%d of %s', [3, 'x']); Keep(e.ClassName); Keep(e.Message); e.Free;\r\n"
                "e := Exception.CreateRes(65000); Keep(e.Message = ''); e.Free;\r\n"
                "e := ERangeError.CreateResFmt(65000, [1]); Keep(e.ClassName); e.Free;\r\n"
                "e := EOSError.CreateHelp('help', 12); Keep(e.HelpContext); e.HelpContext := 13;\r\n"
                "Keep(e.HelpContext); e.Message := 'changed'; Keep(e.Message); e.Free;\r\n"
                "e := EWin32Error.CreateFmtHelp('%s!', ['boom'], 7); Keep(e.Message + IntToStr(e.HelpContext));\r\n"
                "e.Free; e := EAbort.CreateResHelp(1, 9); Keep(e.ClassName + IntToStr(e.HelpContext)); e.Free;\r\n"
                "try raise(EConvertError.CreateFmt('bad %d', [5]).Message) except Keep(ExceptionMessage) end;\r\n"
                // a platform routine's exception names its class before the message
                "try StrToInt('x') except Keep(ExceptionMessage) end;",
                "e"),
      "");
  // The last entry shows the difference in form: the class name, CR LF and then the message, where
  // the raise from the script left the message alone.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"EConvertError", "plain", "EPackageError", "3 of x", "True",
                                                  "ERangeError", "12", "13", "changed", "boom!7", "EAbort9", "bad 5",
                                                  "EConvertError\r\n'x' is not a valid integer value"}));
}

// Covers routines whose trailing parameters may be left out. A call with a count of arguments that
// the routine does not know gives an empty value and no error.
TEST_F(SysUtilsImportsTest, CountThunksTakeTheirDefaultsAndIgnoreOtherCounts) {
  // r is set to 1 before the call with three arguments, so the empty text kept afterwards shows
  // that the call's result replaced it. Version 4.9 passes although 9 is a high minor number,
  // because the major version is already greater. IncMonth steps one month by default and cuts the
  // day to the month's length: from 31 January and back from 31 March 2024 it lands on 29
  // February.
  EXPECT_EQ(
      RunScript(
          "Keep(CheckWin32Version(5)); Keep(CheckWin32Version(5, 2)); Keep(CheckWin32Version(4, 9));\r\n"
          "r := 1; r := CheckWin32Version(1, 2, 3); Keep(r);\r\n"
          "Keep(BoolToStr(True)); Keep(BoolToStr(False)); Keep(BoolToStr(True, True));\r\n"
          "Keep(FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2024, 1, 31))));\r\n"
          "Keep(FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2024, 3, 31), -1)));\r\n"
          "Keep(IsValidIdent('a.b')); Keep(IsValidIdent('a.b', True));\r\n"
          "Keep(AdjustLineBreaks('a'#13#10'b', 0) = 'a'#10'b'); Keep(AdjustLineBreaks('a'#10'b') = 'a'#13#10'b');",
          "r"),
      "");
  // BoolToStr without its second argument gives -1 and 0, and with it the word True. An identifier
  // with a dot is valid just when the second argument of IsValidIdent allows dots.
  // AdjustLineBreaks writes CR LF unless style 0 asks for LF.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "False", "True", "", "-1", "0", "True", "2024-02-29",
                                                  "2024-02-29", "False", "True", "True", "True"}));
}

// Two calls, or two reads of SysLocale, give separate records: changing a leaves b as it was.
// Records and arrays made by their creators start out zeroed, and a variable without a value is
// taken as an empty record.
TEST_F(SysUtilsImportsTest, RecordsAndArraysAreFreshCopies) {
  // FindFirst fills z, which held nothing before. Setting a character field to an empty string
  // stores character 0, as the Ord that follows shows. Index 32767 is the last one of TByteArray.
  EXPECT_EQ(RunScript("a := DateTimeToTimeStamp(1.5); b := DateTimeToTimeStamp(1.5); a.Time := 1; Keep(b.Time);\r\n"
                      "Keep(TimeStampToDateTime(b)); Keep(TimeStampToDateTime(z)); Keep(TimeStampToMSecs(b));\r\n"
                      "a := SysLocale; b := SysLocale; a.DefaultLCID := 7; Keep(b.DefaultLCID); Keep(b.FarEast);\r\n"
                      "f := TFormatSettings; GetLocaleFormatSettings(1031, f); Keep(f.DecimalSeparator);\r\n"
                      "Keep(f.ShortDateFormat); f.DecimalSeparator := ''; Keep(Ord(f.DecimalSeparator[1]));\r\n"
                      "t := TDayTable; t[1] := 31; t[12] := 31; Keep(t[1] + t[12]); w := TWordArray; Keep(w[0]);\r\n"
                      "g := TByteArray; g[32767] := 300; Keep(g[32767]);\r\n"
                      "Keep(FindFirst('*', faAnyFile, z)); FindClose(z);\r\n"
                      "x := TFloatRec; FloatToDecimal(x, z, 0, 15, 0); Keep(x.Exponent);",
                      "a, b, f, t, w, g, x, z"),
            "");
  // The numbers follow from 1.5 days: half a day is 43200000 milliseconds, and day 1 is day 693595
  // of the time stamp's count, so 693595 * 86400000 + 43200000 = 59926651200000. The 62 is 31 + 31
  // from the day table. The 44 is what is left of 300 in one byte, 300 - 256.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"43200000", "1.5", "0", "59926651200000", "1033", "False", ",",
                                                  "dd.MM.yyyy", "0", "62", "0", "44", "0", "0"}));
}

// Writing one of these variables changes what the formatting routines do from then on, so the
// script sets a value and looks at the output of a routine that uses it.
TEST_F(SysUtilsImportsTest, VariablesAreTheGlobalFormatSettings) {
  // A character variable takes the first character of the string, so ',;' acts as a comma, and an
  // empty string gives character 0. The separator therefore has to be set back to '.' before going
  // on. GetFormatSettings then reloads the locale's values, which the return of M/d/yyyy in place
  // of yyyy/mm/dd shows.
  EXPECT_EQ(
      RunScript("Keep(DecimalSeparator); DecimalSeparator := ',;'; Keep(FloatToStr(1.5));\r\n"
                "Keep(Format('%.1f', [2.25])); DecimalSeparator := ''; Keep(Ord(DecimalSeparator[1]));\r\n"
                "DecimalSeparator := '.'; ShortDateFormat := 'yyyy/mm/dd'; Keep(DateToStr(EncodeDate(2026, 3, 5)));\r\n"
                "GetFormatSettings; Keep(ShortDateFormat); Keep(CurrencyDecimals); Keep(TwoDigitYearCenturyWindow);\r\n"
                "Keep(Win32Platform); Keep(Win32MajorVersion); Keep(HexDisplayPrefix); Keep(SysLocale.PriLangID);\r\n"
                "Keep(Languages.Count > 0); Keep(Languages.Name[Languages.IndexOf(1033)]);\r\n"
                "Keep(Languages.ID[0]); Keep(Languages.NameFromLCID['$00000407']); Keep(Languages.Ext[0]);"),
      "");
  // 2.25 with one decimal gives 2,3, rounded up and written with the changed separator.
  // NameFromLCID takes the identifier as text: '$00000407' is 1031, the German locale.
  EXPECT_EQ(KeptTexts(),
            (std::vector<AnsiString>{".", "1,5", "2,3", "0", "2026/03/05", "M/d/yyyy", "2", "50", "2", "5", "$", "9",
                                     "True", "English (United States)", "$00000409", "German (Germany)", "ENU"}));
  // SysLocale has no setter
  st::gKept.clear();
  // The kept values are cleared first because they add up over runs. The script still reaches its
  // Keep and reads 1033, so the assignment leaves the record as it was.
  RunScript("SysLocale := 1; Keep(SysLocale.DefaultLCID);");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"1033"}));
}

// String pointers are handles of blocks in the memory table.
TEST_F(SysUtilsImportsTest, HeapStringsAreBlocksOfTheMemoryTable) {
  // Equal texts get blocks of their own, so p and q differ while their 4 bytes, three letters and
  // the closing zero, are equal. After AssignStr gives 'abd', 2 bytes still agree and 3 do not; a
  // length of 0 compares as equal. NewStr('') returns the shared NullStr, which is not 0, and
  // DisposeStr accepts both NullStr and 0 without an error.
  EXPECT_EQ(RunScript("p := NewStr('abc'); q := NewStr('abc'); Keep(p <> q); Keep(CompareMem(p, q, 4));\r\n"
                      "AssignStr(p, 'abd'); Keep(CompareMem(p, q, 2)); Keep(CompareMem(p, q, 3));\r\n"
                      "Keep(CompareMem(p, q, 0)); Keep(NewStr('') = NullStr); Keep(NullStr <> 0);\r\n"
                      "DisposeStr(NullStr); DisposeStr(0); DisposeStr(p); DisposeStr(q); Keep(NullWideStr <> 0);",
                      "p, q"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "True", "True", "False", "True", "True", "True", "True"}));
  // Three uses that the memory table has to refuse: a block disposed of twice, a comparison of 3
  // bytes on blocks that hold one letter and its closing zero, and a number that is not a handle.
  for (const char* bad : {"p := NewStr('x'); DisposeStr(p); DisposeStr(p);",
                          "p := NewStr('x'); q := NewStr('y'); CompareMem(p, q, 3);", "CompareMem(12345, 12345, 1);"}) {
    SCOPED_TRACE(bad);
    // The script after << runs again just when the check fails, to show the whole text. The text
    // is searched and not compared, because more may stand around the message.
    EXPECT_NE(RunScript(bad, "p, q").find("Invalid pointer operation"), AnsiString::npos) << RunScript(bad, "p, q");
  }
}

// Errors from the platform's routines and from the conversion of arguments have to reach the
// script as text it can show. Two statements, Format with 5 in place of a list and
// DateTimeToSystemTime with the wrong record, fail on the types of their arguments.
TEST_F(SysUtilsImportsTest, BadInputGivesClearErrors) {
  struct {
    const char* Statement;
    // A part of the expected message is enough. It leaves out what depends on how a number is
    // printed, as in the cases with 1e10 and 1e30.
    const char* Error;
  } const cases[] = {
      {"Format('%d %d', [1]);", "No argument for format '%d %d'"},
      {"Format('%d', ['x']);", "Format '%d' invalid or incompatible with argument"},
      {"Format('%s', [True]);", "Format '%s' invalid or incompatible with argument"},
      {"Format('%s', 5);", "Parameter type mismatch"},
      {"EncodeDate(2024, 2, 30);", "Invalid argument to date encode"},
      {"FloatToDateTime(1e10);", "is not a valid date and time"},
      {"StrToDate('31/31/2026');", "'31/31/2026' is not a valid date"},
      {"MSecsToTimeStamp(1e30);", "is not a valid floating point value"},
      {"LoadPackage('x.bpl');", "Can't load package x.bpl."},
      {"UnloadPackage(5);", "Invalid package handle"},
      {"Languages.Name[99];", "Range check error"},
      {"DateTimeToSystemTime(1, TFormatSettings);", "Parameter type mismatch"},
      {"Abort;", "Operation aborted"},
      {"SetLastError(5); RaiseLastOSError;", "System Error.  Code: 5."},
      {"SetLastError(0); Win32Check(False);", "A call to an OS function failed"},
  };
  // Every statement runs as a script of its own, since the first error would end a common one.
  // RaiseLastOSError names the code set just before it, 5, while Win32Check(False) with code 0 has
  // no code to report and gives the general text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    EXPECT_NE(RunScript(c.Statement).find(c.Error), AnsiString::npos) << RunScript(c.Statement);
  }
  // A search closed twice, and files the script never opened.
  EXPECT_EQ(
      RunScript("s := TSearchRec; Keep(FindFirst('*', faAnyFile, s)); FindClose(s); FindClose(s);\r\n"
                "Keep(FindNext(s)); s.FindHandle := 12345; Keep(FindNext(s));\r\n"
                "i := 0; Keep(FileRead(0, i, 4)); Keep(FileWrite(2, i, 4)); FileClose(1); Keep(FileSeek(0, 0, 0));",
                "s, i"),
      "");
  // 0 is the successful FindFirst. FindNext gives 18, no more files, on a closed search and 6, an
  // invalid handle, on a made-up one; neither raises, and nor does the second FindClose. The
  // numbers 0, 1 and 2 are the process's standard streams, so reading, writing and seeking on them
  // give -1 to a script that did not open them.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0", "18", "6", "-1", "-1", "-1"}));
}

// The script may use one folder, and a file is placed beside that folder to prove that paths
// leading out of it are refused.
TEST_F(SysUtilsImportsTest, FileRoutinesCheckTheScriptsRights) {
  // The process number in the name keeps test programs that run at the same time out of each
  // other's folder.
  const fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / ("sysutils-rights-" + std::to_string(getpid()));
  fs::create_directories(dir / "inside");
  std::ofstream(dir / "outside.txt") << "x";
  const std::string in = (dir / "inside").string();
  auto rights = terrova::TScriptRights::Limited({AnsiString(in)});
  // The limit holds while this object lives, which is to the end of the test, so the allowed calls
  // further down run under it as well.
  terrova::TScriptRightsScope scope(rights);
  // The paths begin with the permitted folder and leave it through "..", so a check of the prefix
  // alone would let them pass. Loading a library or a package is refused under these rights too.
  for (const std::string& s : std::vector<std::string>{
           "FileExists('" + in + "/../outside.txt')", "DeleteFile('" + in + "/../outside.txt')",
           "FileAge('" + in + "/../outside.txt')", "FindFirst('" + in + "/../*', faAnyFile, TSearchRec)",
           "FileCreate('" + in + "/../new.txt')", "SafeLoadLibrary('libm.so.6')", "LoadPackage('p')"}) {
    SCOPED_TRACE(s);
    // The call sits inside Keep, so a routine that was let through would run like any other and
    // the text would lack the refusal.
    EXPECT_NE(RunScript("Keep(" + s + ");").find("Access denied"), AnsiString::npos);
  }
  // Looks at the disk as well as at the message: the refused DeleteFile must have left the file in
  // place, and the refused FileCreate must not have made new.txt.
  EXPECT_TRUE(fs::exists(dir / "outside.txt"));
  // Drops whatever the refused calls may have kept, so the comparison below sees the next script's
  // values alone.
  st::gKept.clear();
  EXPECT_FALSE(fs::exists(dir / "new.txt"));
  // 1684234849 is $64636261, which a little-endian machine writes as the bytes a, b, c, d. Asking
  // for 8 bytes reads the 4 that exist. After the seek to offset 1 a single byte, b, is read into
  // the lowest byte of i.
  EXPECT_EQ(RunScript("h := FileCreate('" + in +
                          "/f.bin'); Keep(FileWrite(h, 1684234849, 4)); FileClose(h);\r\n"
                          "h := FileOpen('" +
                          in +
                          "/f.bin', fmOpenRead); i := 0; Keep(FileRead(h, i, 8)); Keep(i);\r\n"
                          "Keep(FileSeek(h, 1, 0)); Keep(FileRead(h, i, 1)); Keep(i); FileClose(h);",
                      "h, i"),
            "");
  // The last value is one more than the number written, because the low byte changed from 97 to 98
  // and the other three bytes of i stayed.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"4", "4", "1684234849", "1", "1", "1684234850"}));
  // With an error code remove_all does not throw, so a folder that cannot be removed does not fail
  // the test.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Checks nesting and calls without a partner. A thread that holds the write lock may also read,
// and an EndRead or EndWrite too many does not stop the script.
TEST_F(SysUtilsImportsTest, SynchronizersFromScripts) {
  // RevisionLevel goes from 0 to 1 with the one write, and the surplus EndWrite does not count as
  // another. The simple synchronizer takes two reads, three ends and then still grants the write
  // lock, so the surplus end has not upset its count.
  EXPECT_EQ(RunScript("m := TMultiReadExclusiveWriteSynchronizer.Create; Keep(m.RevisionLevel);\r\n"
                      "m.BeginRead; m.EndRead; Keep(m.BeginWrite); m.BeginRead; m.EndRead; m.EndWrite; m.EndWrite;\r\n"
                      "Keep(m.RevisionLevel); m.Free;\r\n"
                      "s := TSimpleRWSync.Create; s.BeginRead; s.BeginRead; s.EndRead; s.EndRead; s.EndRead;\r\n"
                      "Keep(s.BeginWrite); s.EndWrite; s.EndWrite; s.Free;",
                      "m, s"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0", "True", "1", "True"}));
}

// A mix of routines with an edge case for several of them: a missing file, an index past the end
// of a string, a locale that does not exist and a variable without a value passed as a GUID.
TEST_F(SysUtilsImportsTest, GuidsPackagesAndTheSystem) {
  // A GUID's text has 38 characters: 32 hex digits, 4 dashes and 2 braces. FormatBuf is told to
  // use 4 characters of the format, abcd, but the buffer holds 3, so it returns 3 and replaces the
  // GUID text in s with abc.
  EXPECT_EQ(RunScript("g := TGUID; Keep(CreateGUID(g)); s := GUIDToString(g); Keep(Length(s));\r\n"
                      "h := StringToGUID(s); Keep(IsEqualGUID(g, h)); Keep(IsEqualGUID(g, z));\r\n"
                      "Keep(GUIDToString(StringToGUID('{00000001-0002-0003-0405-060708090A0B}')));\r\n"
                      "Keep(GetFileVersion('/nonexistent')); Keep(IsAssembly('/nonexistent'));\r\n"
                      "Keep(CallTerminateProcs); Keep(ByteType('ab', 1)); Keep(ByteToCharIndex('abc', 4));\r\n"
                      "Keep(NextCharIndex('abc', 1)); Keep(FindCmdLineSwitch('nosuchswitch', SwitchChars, True));\r\n"
                      "Keep(WideFormat('%s-%d', ['x', 5])); Keep(FormatBuf(s, 3, 'abcdef', 4, [0])); Keep(s);\r\n"
                      "Keep(GetLocaleStr(1036, $38, '?')); Keep(GetLocaleChar(1031, $0E, '?'));\r\n"
                      "Keep(GetLocaleStr(9999, $38, 'none')); Keep(StrAlloc(10));",
                      "g, s, h, z"),
            "");
  // ByteToCharIndex gives 0 for position 4 of a string of three. Locale 9999 is unknown, so
  // GetLocaleStr returns the default it was handed, none, while locales 1036 and 1031 return
  // values of their own.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"0", "38", "True", "False", "{00000001-0002-0003-0405-060708090A0B}",
                                                  "-1", "False", "True", "0", "0", "2", "False", "x-5", "3", "abc",
                                                  "janvier", ",", "none", ""}));
}

}  // namespace

namespace {

// The program's arguments for one test, given back at its end.
struct TArguments {
  // Holds the old arguments as copies, so they are still whole when the destructor puts them back.
  std::vector<std::string> Saved;
  explicit TArguments(std::vector<const char*> args) {
    // The loop includes ParamCount because argument 0 is the program's name and is not counted. It
    // has to run before SetCommandLine replaces what ParamStr returns.
    for (Integer i = 0; i <= ParamCount(); ++i) Saved.push_back(ParamStr(i));
    SetCommandLine(int(args.size()), args.data());
  }
  // As a destructor this also runs when a test ends early, so later tests see the real command
  // line again.
  ~TArguments() {
    std::vector<const char*> argv;
    // Just pointers are gathered here; the strings stay in Saved, which outlives the call.
    for (const std::string& s : Saved) argv.push_back(s.c_str());
    SetCommandLine(int(argv.size()), argv.data());
  }
};

// Changes the process's command line for its whole length, and also covers freed objects, library
// handles and disk queries.
TEST_F(SysUtilsImportsTest, ModulesObjectsAndTheCommandLine) {
  // The object has to be a named local: a temporary would give the old arguments back before the
  // script runs.
  TArguments args({"prog", "-Verbose", "/x", "plain"});
  // -Verbose matches 'verbose' just when case is ignored. /x is found with SwitchChars but not
  // when '-' is the one switch character, and 'plain' has no switch character at all. FreeAndNil
  // leaves 0 in o, and a second call on that 0 does no harm.
  EXPECT_EQ(
      RunScript("Keep(FindCmdLineSwitch('verbose', '-', True)); Keep(FindCmdLineSwitch('verbose', '-', False));\r\n"
                "Keep(FindCmdLineSwitch('x', ['-'], True)); Keep(FindCmdLineSwitch('x', SwitchChars, True));\r\n"
                "Keep(FindCmdLineSwitch('plain', SwitchChars, True));\r\n"
                "o := TSimpleRWSync.Create; FreeAndNil(o); Keep(o); FreeAndNil(o); Keep(o);\r\n"
                "h := SafeLoadLibrary('libm.so.6'); Keep(h > 0); Keep(Pos('libm', GetModuleName(h)) > 0);\r\n"
                "Keep(SafeLoadLibrary('no-such-library.so', $8000)); Keep(GetModuleName(0) <> '');\r\n"
                "Keep(GetModuleName(987654)); Sleep(1); Beep; Keep(DiskFree(0) > 0); Keep(DiskSize(9));\r\n"
                "Keep(ExpandFileNameCase('/', m)); Keep(m);",
                "o, h, m"),
      "");
  // A library that cannot be loaded gives handle 0 and no error. GetModuleName takes 0 as the
  // program itself and gives an empty text for an unknown handle, and DiskSize gives -1 for a
  // drive that is not there.
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "False", "False", "True", "False", "0", "0", "True", "True",
                                                  "0", "True", "", "True", "-1", "/", "1"}));
  // After FreeAndNil the variable no longer refers to an object, so calling a method through it
  // has to come back as a script error and not touch freed memory.
  EXPECT_NE(RunScript("o := TSimpleRWSync.Create; FreeAndNil(o); o.BeginRead;", "o"), "");
}

}  // namespace
