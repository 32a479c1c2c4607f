// INI files and the string hash as a project's scenario sees them, and the
// same INI programs run by Free Pascal's IniFiles.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "IniFilesImportsTest.h"
#include "QuillRights.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;
namespace fs = std::filesystem;

// Each test writes its input to the fixture's own folder, runs a script through RunToEnd or
// RunScenario, and compares the texts the script kept, and in places the file left on disk, with
// expected values. The kept values travel through bt::gKept, which Keep and this fixture's Emit
// append to and KeptMessages reads back. An empty string from RunToEnd means that the script
// reached its last statement, so the kept list is worth comparing only after that check. The last
// test has no expected values of its own: it runs one program through Free Pascal and through the
// script engine and compares the two outputs.
void WriteText(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

// Replaces from left to right and resumes after the inserted text, so a replacement that contains
// the searched text is not replaced again and the loop ends. For "a\r\nb" with "\r\n" to "\n", the
// match at 1 is replaced and the search resumes at 2. The searched text must not be empty, because
// find would then match at every position and the loop would not end.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

class IniFilesImportsTest : public FileUnitsImportsTest {
 protected:
  // GoogleTest calls only the most derived SetUpTestSuite, and a static method cannot override, so
  // the base version must be called by name. It has to come first, because it registers the string
  // lists and streams that the scripts here use.
  static void SetUpTestSuite() {
    FileUnitsImportsTest::SetUpTestSuite();
    bind::Unit u("IniPeerTests");
    // The shared INI program calls Emit for its output. Here one routine takes a Variant, so it
    // serves strings, numbers and Booleans alike, where the Pascal program needs an overload for
    // each type. It appends to the same list as Keep, so KeptMessages can read the results.
    u.routine("Emit", [](Variant v) { bt::gKept.push_back(v); }, {"V"});
  }
};

// An empty result from RegistrationsDiffer means that the unit and this list agree, so a change to
// a signature, a calling kind or a default value in the bindings has to be made here too. TIniFile
// is listed without members: scripts reach its methods through the virtual ones of TCustomIniFile.
// THashItem appears twice, as a record and as a routine, and the routine is what lets a script
// write r := THashItem to get one.
TEST_F(IniFilesImportsTest, TheUnitRegistersWhatItsTableLists) {
  EXPECT_EQ(
      bt::RegistrationsDiffer(
          "IniFiles_imp",
          {
              "class TCustomIniFile(TObject) unit IniFiles_imp",
              "  constructor Create(const p0: string)  {kind 3 register result TCustomIniFile}",
              "  function SectionExists(const p0: string): Boolean  {kind 1 register}",
              "  function ReadString(const p0: string; const p1: string; const p2: string): string  {kind 1 register "
              "virtual}",
              "  procedure WriteString(const p0: string; const p1: string; const p2: string)  {kind 1 register "
              "virtual}",
              "  function ReadInteger(const p0: string; const p1: string; p2: Integer): Integer  {kind 1 register "
              "virtual}",
              "  procedure WriteInteger(const p0: string; const p1: string; p2: Integer)  {kind 1 register virtual}",
              "  function ReadBool(const p0: string; const p1: string; p2: Boolean): Boolean  {kind 1 register "
              "virtual}",
              "  procedure WriteBool(const p0: string; const p1: string; p2: Boolean)  {kind 1 register virtual}",
              "  function ReadBinaryStream(const p0: string; const p1: string; p2: TStream): Integer  {kind 1 register "
              "virtual}",
              "  function ReadDate(const p0: string; const p1: string; p2: Double): Double  {kind 1 register virtual}",
              "  function ReadDateTime(const p0: string; const p1: string; p2: Double): Double  {kind 1 register "
              "virtual}",
              "  function ReadFloat(const p0: string; const p1: string; p2: Double): Double  {kind 1 register virtual}",
              "  function ReadTime(const p0: string; const p1: string; p2: Double): Double  {kind 1 register virtual}",
              "  procedure WriteBinaryStream(const p0: string; const p1: string; p2: TStream)  {kind 1 register "
              "virtual}",
              "  procedure WriteDate(const p0: string; const p1: string; p2: Double)  {kind 1 register virtual}",
              "  procedure WriteDateTime(const p0: string; const p1: string; p2: Double)  {kind 1 register virtual}",
              "  procedure WriteFloat(const p0: string; const p1: string; p2: Double)  {kind 1 register virtual}",
              "  procedure WriteTime(const p0: string; const p1: string; p2: Double)  {kind 1 register virtual}",
              "  procedure ReadSection(const p0: string; p1: TStrings)  {kind 1 register virtual}",
              "  procedure ReadSections(p0: TStrings)  {kind 1 register virtual}",
              "  procedure ReadSectionValues(const p0: string; p1: TStrings)  {kind 1 register virtual}",
              "  procedure EraseSection(const p0: string)  {kind 1 register virtual}",
              "  procedure DeleteKey(const p0: string; const p1: string)  {kind 1 register virtual}",
              "  procedure UpdateFile  {kind 1 register virtual}",
              "  function ValueExists(const p0: string; const p1: string): Boolean  {kind 1 register virtual}",
              "  property FileName: string readonly",
              "class TMemIniFile(TCustomIniFile) unit IniFiles_imp",
              "  constructor Create(const p0: string)  {kind 3 register result TMemIniFile}",
              "  procedure Clear  {kind 1 register}",
              "  procedure GetStrings(p0: TStrings)  {kind 1 register}",
              "  procedure Rename(const p0: string; p1: Boolean)  {kind 1 register}",
              "  procedure SetStrings(p0: TStrings)  {kind 1 register}",
              "  property CaseSensitive: Boolean",
              "class TStringHash(TObject) unit IniFiles_imp",
              "  constructor Create(p0: Cardinal = 256)  {kind 3 register result TStringHash}",
              "  function HashOf(const p0: string): Cardinal  {kind 1 register virtual}",
              "  procedure Add(const p0: string; p1: Integer)  {kind 1 register}",
              "  procedure Clear  {kind 1 register}",
              "  procedure Remove(const p0: string)  {kind 1 register}",
              "  function Modify(const p0: string; p1: Integer): Boolean  {kind 1 register}",
              "  function ValueOf(const p0: string): Integer  {kind 1 register}",
              "class EIniFileException(Exception) unit IniFiles_imp",
              "class THashedStringList(TStringList) unit IniFiles_imp",
              "class TIniFile(TCustomIniFile) unit IniFiles_imp",
              "routine function THashItem: IDispatch  {kind 0 register} unit IniFiles_imp",
              "record THashItem (48 bytes) Key: string; Value: Integer; unit IniFiles_imp",
          }),
      "");
}

// Two objects are open on one file. The second, j, is made after i has written but before any
// UpdateFile, so finding Earth and 7 shows that the writes reached the file at once. The deletions
// come after j was made, yet j must answer with the default gone and report the section missing,
// so it may not go on answering from what it saw at its creation.
TEST_F(IniFilesImportsTest, IniFilesReadCaseInsensitivelyWriteAtOnceAndStripQuotes) {
  const std::string file = fFiles + "a.ini";
  // The seed puts a comment before the first section and blanks around the key and the value,
  // which reading must trim. The quoted value must lose its quotes but keep its inner blanks, and
  // $1F must read as 31.
  WriteText(file, "; settings\r\n[Main]\r\n Name = Terrova \r\nQuoted=\"  spaced  \"\r\nHex=$1F\r\nF=1.5\r\n");
  EXPECT_EQ(RunToEnd("i := TIniFile.Create(" + Quoted(file) +
                         ");\r\n"
                         "Keep(i.FileName = " +
                         Quoted(file) +
                         ");\r\n"
                         "Keep(i.ReadString('MAIN', 'name', 'x')); Keep(i.ReadString('Main', 'Quoted', 'x'));\r\n"
                         "Keep(i.ReadInteger('main', 'HEX', 0)); Keep(i.ReadFloat('Main', 'F', 0));\r\n"
                         "Keep(i.ReadBool('Main', 'None', True)); Keep(i.SectionExists('main'));\r\n"
                         "Keep(i.ValueExists('Main', 'f')); Keep(i.ValueExists('Main', 'G'));\r\n"
                         "i.WriteString('Main', 'Name', 'Earth'); i.WriteInteger('New', 'N', 7);\r\n"
                         "i.WriteBool('New', 'On', True);\r\n"
                         "j := TIniFile.Create(" +
                         Quoted(file) +
                         "); Keep(j.ReadString('main', 'NAME', '')); Keep(j.ReadInteger('new', 'n', 0));\r\n"
                         "l := TStringList.Create; j.ReadSections(l); Keep(l.Text);\r\n"
                         "j.ReadSection('New', l); Keep(l.Text); j.ReadSectionValues('New', l); Keep(l.Text);\r\n"
                         "i.DeleteKey('Main', 'Quoted'); i.EraseSection('New'); i.UpdateFile;\r\n"
                         "Keep(j.ReadString('Main', 'Quoted', 'gone')); Keep(j.SectionExists('New'));\r\n"
                         "l.Free; i.Free; j.Free;",
                     "i, j, l"),
            "");
  // The list follows the order of the Keep calls. ReadSections, ReadSection and ReadSectionValues
  // all fill the same list l, and the later texts hold no names from the earlier ones, so each
  // call must empty the list before filling it. WriteBool stores True as 1, which is why the
  // section's values read On=1.
  EXPECT_EQ(KeptMessages(), (std::vector<AnsiString>{"True", "Terrova", "  spaced  ", "31", "1.5", "True", "True",
                                                     "True", "False", "Earth", "7", "Main\r\nNew\r\n", "N\r\nOn\r\n",
                                                     "N=7\r\nOn=1\r\n", "gone", "False"}));
  // The comment and the layout of the other lines stay (the empty line the new section brought too).
  EXPECT_EQ(TestFileText(file), "; settings\r\n[Main]\r\nName=Earth\r\nHex=$1F\r\nF=1.5\r\n\r\n");
}

// TMemIniFile keeps its changes in memory: j still reads 1 from the disk after the write and reads
// 2 only after UpdateFile. SetStrings replaces the whole content, so the old key in section A
// falls back to its default.
TEST_F(IniFilesImportsTest, MemIniFilesWriteOnUpdateFile) {
  const std::string file = fFiles + "m.ini";
  WriteText(file, "[A]\r\nk=1\r\n");
  // The two Rename calls differ in their second argument. With False only the name changes, so the
  // UpdateFile that follows writes section C to n.ini. Clear then empties the memory, and Rename
  // with True loads n.ini again, which is the only place the final 9 can come from. An object made
  // with an empty name still holds values in memory, as the 3 read back from c shows.
  EXPECT_EQ(
      RunToEnd("m := TMemIniFile.Create(" + Quoted(file) +
                   ");\r\n"
                   "m.WriteString('A', 'k', '2'); m.WriteString('B', 'x', 'y');\r\n"
                   "j := TIniFile.Create(" +
                   Quoted(file) +
                   "); Keep(j.ReadString('A', 'k', ''));\r\n"
                   "m.UpdateFile; Keep(j.ReadString('A', 'k', '')); Keep(j.ReadString('b', 'X', ''));\r\n"
                   "Keep(m.CaseSensitive); m.CaseSensitive := True; Keep(m.ReadString('a', 'k', 'case'));\r\n"
                   "m.CaseSensitive := False;\r\n"
                   "l := TStringList.Create; m.GetStrings(l); Keep(l.Text);\r\n"
                   "l.Text := '[C]' + Chr(13) + Chr(10) + 'z=9'; m.SetStrings(l); Keep(m.ReadString('C', 'z', ''));\r\n"
                   "Keep(m.ReadString('A', 'k', 'cleared'));\r\n"
                   "m.Rename(" +
                   Quoted(fFiles + "n.ini") +
                   ", False); m.UpdateFile; m.Clear; Keep(m.ReadString('C', 'z', 'empty'));\r\n"
                   "m.Rename(" +
                   Quoted(fFiles + "n.ini") +
                   ", True); Keep(m.ReadString('C', 'z', 'empty'));\r\n"
                   "c := TMemIniFile.Create(''); c.WriteInteger('S', 'I', 3); Keep(c.ReadInteger('S', 'I', 0));\r\n"
                   "l.Free; m.Free; j.Free; c.Free;",
               "m, j, l, c"),
      "");
  // The fifth value is a default: with CaseSensitive on, section a is not section A. The sixth
  // shows the layout that GetStrings gives, with an empty line after each section, the last one
  // included.
  EXPECT_EQ(KeptMessages(),
            (std::vector<AnsiString>{"1", "2", "y", "False", "case", "[A]\r\nk=2\r\n\r\n[B]\r\nx=y\r\n\r\n", "9",
                                     "cleared", "empty", "9", "3"}));
}

TEST_F(IniFilesImportsTest, TheAbstractClassMakesNothingAndFilesOutsideTheRightsAreRefused) {
  // This runs before the rights are narrowed, so the error can only come from the class being
  // abstract and not from the path.
  EXPECT_NE(RunScenario("i := TCustomIniFile.Create('x.ini');", "i").find("Abstract"), AnsiString::npos);
  const std::string inside = fFiles + "in.ini";
  // The limit holds from the scope's construction to the end of the test. The rights object is
  // declared first and is therefore destroyed after the scope that uses it.
  auto rights = terrova::TScriptRights::Limited({fFiles});
  terrova::TScriptRightsScope scope(rights);
  // A write inside the permitted folder must still succeed. Without this case the refusals below
  // would also pass if every path were refused. It also creates the file that the last statement
  // of the loop opens before it renames.
  EXPECT_EQ(RunToEnd("i := TIniFile.Create(" + Quoted(inside) + "); i.WriteString('S', 'K', 'V'); i.Free;", "i"), "");
  EXPECT_TRUE(fs::exists(inside));
  // The third path begins with the permitted folder's text but leaves it through "..", so
  // comparing the beginning of the path is not enough. The fourth opens a permitted file and must
  // be refused at Rename, which shows that the check is made again when the name changes.
  for (const std::string& statement :
       {std::string("i := TIniFile.Create('/etc/x.ini');"), std::string("i := TMemIniFile.Create('/etc/x.ini');"),
        "i := TIniFile.Create(" + Quoted(fFiles + "../escape.ini") + ");",
        "i := TMemIniFile.Create(" + Quoted(inside) + "); i.Rename('/etc/y.ini', True);"}) {
    // The four statements share one expectation, so the trace names the one that failed.
    SCOPED_TRACE(statement);
    EXPECT_NE(RunScenario(statement, "i").find("Access denied"), AnsiString::npos);
  }
}

TEST_F(IniFilesImportsTest, StringHashAndHashItems) {
  // A missing key gives -1 from ValueOf and False from Modify. The constructor's argument is a
  // Cardinal, and both ends are tried: 0 must still leave a table that can hold a key, and
  // 4000000000 is above the largest signed 32-bit value, 2147483647, so it must pass through as
  // unsigned.
  EXPECT_EQ(RunToEnd("h := TStringHash.Create; h.Add('one', 1); h.Add('two', 2);\r\n"
                     "Keep(h.ValueOf('one')); Keep(h.ValueOf('three')); Keep(h.Modify('two', 22));\r\n"
                     "Keep(h.Modify('three', 3)); Keep(h.ValueOf('two')); h.Remove('one'); Keep(h.ValueOf('one'));\r\n"
                     "Keep(h.HashOf('a') = h.HashOf('a')); h.Clear; Keep(h.ValueOf('two')); h.Free;\r\n"
                     "h := TStringHash.Create(0); h.Add('k', 5); Keep(h.ValueOf('k')); h.Free;\r\n"
                     "h := TStringHash.Create(4000000000); h.Add('k', 6); Keep(h.ValueOf('k')); h.Free;",
                     "h"),
            "");
  EXPECT_EQ(KeptMessages(), (std::vector<AnsiString>{"1", "-1", "True", "False", "22", "-1", "True", "-1", "5", "6"}));
  // Two records are made, but only r is filled. The 0 read from q shows that each THashItem gives
  // a separate record whose Value starts at zero.
  EXPECT_EQ(RunToEnd("r := THashItem; q := THashItem; r.Key := 'k'; r.Value := 9; Keep(r.Key); Keep(r.Value);"
                     " Keep(q.Value);",
                     "r, q"),
            "");
  const std::vector<AnsiString> kept = KeptMessages();
  // Only the last three texts are compared, so the values kept by the first script of this test do
  // not matter if they are still in the list.
  EXPECT_EQ(std::vector<AnsiString>(kept.end() - 3, kept.end()), (std::vector<AnsiString>{"k", "9", "0"}));
}

// The common part of the INI programs: DIR is the folder of the files, Emit
// writes a line.
constexpr const char* kIniProgram = R"(
  ini := TIniFile.Create(DIR + 'a.ini');
  Emit(ini.ReadString('MAIN', 'name', 'x'));
  Emit(ini.ReadString('Main', 'Quoted', 'x'));
  Emit(ini.ReadString('Main', 'Single', 'x'));
  Emit(ini.ReadString('Main', 'Inner', 'x'));
  Emit(ini.ReadInteger('Main', 'Hex', 0));
  Emit(ini.ReadInteger('Main', 'CHex', 0));
  Emit(ini.ReadInteger('Main', 'Bad', -1));
  Emit(ini.ReadInteger('Main', 'Neg', 0));
  Emit(ini.ReadBool('Main', 'B1', False));
  Emit(ini.ReadBool('Main', 'B0', True));
  Emit(ini.ReadBool('Main', 'BT', False));
  Emit(ini.ReadFloat('Main', 'F', 0));
  Emit(ini.ReadString('Other', 'Missing', 'default'));
  Emit(ini.ReadString('Nowhere', 'K', 'default'));
  Emit(ini.SectionExists('OTHER'));
  Emit(ini.SectionExists('Nowhere'));
  Emit(ini.ValueExists('other', 'k'));
  l := TStringList.Create;
  ini.ReadSections(l);
  Emit(l.Text);
  ini.ReadSection('main', l);
  Emit(l.Text);
  ini.ReadSectionValues('Other', l);
  Emit(l.Text);
  ini.WriteString('New', 'A', 'b');
  ini.WriteString('main', 'NAME', 'changed');
  ini.WriteInteger('New', 'N', -12);
  ini.WriteBool('New', 'On', True);
  other := TIniFile.Create(DIR + 'a.ini');
  Emit(other.ReadString('new', 'a', 'missing'));
  Emit(other.ReadString('Main', 'Name', 'missing'));
  Emit(other.ReadInteger('NEW', 'n', 0));
  Emit(other.ReadBool('New', 'On', False));
  other.Free;
  ini.DeleteKey('Main', 'Hex');
  ini.EraseSection('Other');
  other := TIniFile.Create(DIR + 'a.ini');
  Emit(other.ReadInteger('Main', 'Hex', -1));
  Emit(other.SectionExists('Other'));
  other.ReadSections(l);
  Emit(l.Text);
  other.Free;
  ini.Free;
  mem := TMemIniFile.Create(DIR + 'b.ini');
  Emit(mem.ReadString('M', 'K', 'none'));
  mem.WriteString('M', 'K', 'v');
  mem.WriteInteger('M', 'I', 5);
  other := TIniFile.Create(DIR + 'b.ini');
  Emit(other.ReadString('M', 'K', 'not yet'));
  other.Free;
  mem.UpdateFile;
  other := TIniFile.Create(DIR + 'b.ini');
  Emit(other.ReadString('m', 'k', 'not yet'));
  Emit(other.ReadInteger('M', 'I', 0));
  other.Free;
  mem.DeleteKey('M', 'K');
  mem.ReadSection('M', l);
  Emit(l.Text);
  mem.EraseSection('M');
  Emit(mem.SectionExists('M'));
  mem.Free;
  l.Free;
)";

// Both runs start from these bytes. Inner has quotes within the value rather than around it,
// Single uses the other quote character, Bad is no number and so calls for the default, and BT
// spells a Boolean as a word. What each should read as is not stated here, because Free Pascal's
// output decides it.
constexpr const char* kIniFile =
    "[Main]\r\n"
    "Name = Terrova Earth \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='one'\r\n"
    "Inner=a \"b\" c\r\n"
    "Hex=$1F\r\nCHex=0x10\r\nBad=12a\r\nNeg=-5\r\n"
    "B1=1\r\nB0=0\r\nBT=True\r\nF=1.5\r\n"
    "[Other]\r\n"
    "K=v\r\n"
    "L=w\r\n";

TEST_F(IniFilesImportsTest, ScriptsReadAndWriteAsFreePascalsIniFilesDo) {
  // The shell returns 0 only if it finds the compiler. A machine without it skips the test instead
  // of failing, since there is then nothing to compare with.
  if (std::system("command -v fpc >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "fpc is missing: install the Debian package fp-compiler";
  // Free Pascal's run, in a folder of its own.
  const std::string peer = fFiles + "peer/", ours = fFiles + "ours/";
  // The program changes a.ini and creates b.ini, so each run needs a folder and a copy of its own.
  // In a shared folder the second run would start from what the first one left.
  fs::create_directories(peer);
  fs::create_directories(ours);
  WriteText(peer + "a.ini", kIniFile);
  WriteText(ours + "a.ini", kIniFile);
  const std::string body = kIniProgram;
  // The frame supplies what the script side gets in other ways: the DIR constant, typed variables
  // and the Emit overloads. The Boolean overload writes True and False itself, so that its lines
  // match the text of a kept Boolean.
  WriteText(peer + "peer.pas",
            "program peer;\n{$mode delphi}{$H+}\nuses SysUtils, Classes, IniFiles;\n"
            "const DIR = " +
                Quoted(peer) +
                ";\n"
                "procedure Emit(const s: string); overload; begin WriteLn(s) end;\n"
                "procedure Emit(i: Integer); overload; begin WriteLn(IntToStr(i)) end;\n"
                "procedure Emit(b: Boolean); overload; begin if b then WriteLn('True') else WriteLn('False') end;\n"
                "procedure Emit(d: Double); overload; begin WriteLn(FloatToStr(d)) end;\n"
                "var ini, other: TIniFile; mem: TMemIniFile; l: TStringList;\nbegin\n" +
                body + "end.\n");
  // The steps are joined by &&, so a failed build gives a nonzero status and the program is not
  // run. Compiler messages go to build.log, which keeps out.txt to the program's own lines.
  const std::string cmd = "cd '" + peer + "' && fpc -Mdelphi -v0 -opeer peer.pas >build.log 2>&1 && ./peer >out.txt";
  // The test stops here on failure, because without out.txt there is nothing to compare, and it
  // shows the build log as the reason.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << TestFileText(peer + "build.log");
  const std::string expected = TestFileText(peer + "out.txt");

  // Scripts have no DIR constant, so the folder is written into each literal. With the folder
  // /t/ours/, the text DIR + 'a.ini' becomes '/t/ours/a.ini'.
  ASSERT_EQ(RunToEnd(Replaced(body, "DIR + '", "'" + ours), "ini, other, mem, l"), "");
  std::string got;
  // This rebuilds what WriteLn printed. Script lists end their lines with CR LF and the Pascal
  // program's with LF, so the breaks are made equal first. A list text that already ends in a
  // break then gets one more, just as WriteLn adds one: "Main\r\nOther\r\n" becomes
  // "Main\nOther\n\n".
  for (const AnsiString& line : KeptMessages()) got += Replaced(line, "\r\n", "\n") + "\n";
  EXPECT_EQ(got, expected);
}

}  // namespace
