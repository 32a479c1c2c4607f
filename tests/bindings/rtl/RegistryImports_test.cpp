// The key store's classes as a project's scenario sees them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "IniFilesImportsTest.h"
#include "Registry.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Runs script text against a key store and compares the results with expected text, so
// registration, argument conversion and storage are exercised together. The tests mostly follow
// one path: a scenario passes results to Keep, RunToEnd returns an empty string when the script
// finishes, and KeptMessages yields the kept values as text in call order. Scripts that should
// fail go through RunScenario or ErrorsOf instead. The store outlives a single scenario within a
// test, so later scripts, a native TRegistry and StoreText can look at what earlier ones wrote.
class RegistryImportsTest : public FileUnitsImportsTest {
 protected:
  // Reads the store's file rather than asking a TRegistry, so a check on this text shows what was
  // written out and in what form. It reads afresh on each call, so call it after the scenario
  // whose writes matter.
  std::string StoreText() const { return TestFileText(fStore->StoreFile()); }
};

// Pins the script-visible surface of the unit as text. A changed parameter, result type, property
// access or constant value shows up as a difference, even where no scenario below calls that
// member.
TEST_F(RegistryImportsTest, TheUnitRegistersWhatItsTableLists) {
  // An empty result means that the registrations and this list agree. TRegDataInfo and TRegKeyInfo
  // appear twice, as a record and as a routine returning IDispatch; the routine is what lets a
  // script write i := TRegDataInfo. The five Integers listed for TRegKeyInfo take 20 of its 28
  // bytes, so the size covers more than the named fields. Its entry is two adjacent literals that
  // join into one string; a comma between them would make two entries. TRegistryIniFile lists just
  // its own members, and the scenarios reach ReadString and the like through its parent.
  EXPECT_EQ(
      bt::RegistrationsDiffer(
          "Registry_imp",
          {
              "class TRegIniFile(TRegistry) unit Registry_imp",
              "  constructor Create(const p0: string)  {kind 3 register result TRegIniFile}",
              "  function ReadString(const p0: string; const p1: string; const p2: string): string  {kind 1 register}",
              "  function ReadInteger(const p0: string; const p1: string; p2: Integer): Integer  {kind 1 register}",
              "  procedure WriteInteger(const p0: string; const p1: string; p2: Integer)  {kind 1 register}",
              "  procedure WriteString(const p0: string; const p1: string; const p2: string)  {kind 1 register}",
              "  function ReadBool(const p0: string; const p1: string; p2: Boolean): Boolean  {kind 1 register}",
              "  procedure WriteBool(const p0: string; const p1: string; p2: Boolean)  {kind 1 register}",
              "  procedure ReadSection(const p0: string; p1: TStrings)  {kind 1 register}",
              "  procedure ReadSections(p0: TStrings)  {kind 1 register}",
              "  procedure ReadSectionValues(const p0: string; p1: TStrings)  {kind 1 register}",
              "  procedure EraseSection(const p0: string)  {kind 1 register}",
              "  procedure DeleteKey(const p0: string; const p1: string)  {kind 1 register}",
              "  property FileName: string readonly",
              "class TRegistry(TObject) unit Registry_imp",
              "  constructor Create  {kind 3 register result TRegistry}",
              "  procedure CloseKey  {kind 1 register}",
              "  function CreateKey(const p0: string): Boolean  {kind 1 register}",
              "  function DeleteKey(const p0: string): Boolean  {kind 1 register}",
              "  function DeleteValue(const p0: string): Boolean  {kind 1 register}",
              "  function GetDataInfo(const p0: string; var p1: TRegDataInfo): Boolean  {kind 1 register}",
              "  function GetDataSize(const p0: string): Integer  {kind 1 register}",
              "  function GetDataType(const p0: string): TRegDataType  {kind 1 register}",
              "  function GetKeyInfo(var p0: TRegKeyInfo): Boolean  {kind 1 register}",
              "  procedure GetKeyNames(p0: TStrings)  {kind 1 register}",
              "  procedure GetValueNames(p0: TStrings)  {kind 1 register}",
              "  function HasSubKeys: Boolean  {kind 1 register}",
              "  function KeyExists(const p0: string): Boolean  {kind 1 register}",
              "  function LoadKey(const p0: string; const p1: string): Boolean  {kind 1 register}",
              "  procedure MoveKey(const p0: string; const p1: string; p2: Boolean)  {kind 1 register}",
              "  function OpenKey(const p0: string; p1: Boolean): Boolean  {kind 1 register}",
              "  function OpenKeyReadOnly(const p0: string): Boolean  {kind 1 register}",
              "  function ReadCurrency(const p0: string): Currency  {kind 1 register}",
              "  function ReadBinaryData(const p0: string; var p1: string; p2: Integer): Integer  {kind 1 register}",
              "  function ReadBool(const p0: string): Boolean  {kind 1 register}",
              "  function ReadDate(const p0: string): Double  {kind 1 register}",
              "  function ReadDateTime(const p0: string): Double  {kind 1 register}",
              "  function ReadFloat(const p0: string): Double  {kind 1 register}",
              "  function ReadInteger(const p0: string): Integer  {kind 1 register}",
              "  function ReadString(const p0: string): string  {kind 1 register}",
              "  function ReadTime(const p0: string): Double  {kind 1 register}",
              "  function RegistryConnect(const p0: string): Boolean  {kind 1 register}",
              "  procedure RenameValue(const p0: string; const p1: string)  {kind 1 register}",
              "  function ReplaceKey(const p0: string; const p1: string; const p2: string): Boolean  {kind 1 register}",
              "  function RestoreKey(const p0: string; const p1: string): Boolean  {kind 1 register}",
              "  function SaveKey(const p0: string; const p1: string): Boolean  {kind 1 register}",
              "  function UnLoadKey(const p0: string): Boolean  {kind 1 register}",
              "  function ValueExists(const p0: string): Boolean  {kind 1 register}",
              "  procedure WriteCurrency(const p0: string; p1: Currency)  {kind 1 register}",
              "  procedure WriteBinaryData(const p0: string; var p1: string; p2: Integer)  {kind 1 register}",
              "  procedure WriteBool(const p0: string; p1: Boolean)  {kind 1 register}",
              "  procedure WriteDate(const p0: string; p1: Double)  {kind 1 register}",
              "  procedure WriteDateTime(const p0: string; p1: Double)  {kind 1 register}",
              "  procedure WriteFloat(const p0: string; p1: Double)  {kind 1 register}",
              "  procedure WriteInteger(const p0: string; p1: Integer)  {kind 1 register}",
              "  procedure WriteString(const p0: string; const p1: string)  {kind 1 register}",
              "  procedure WriteExpandString(const p0: string; const p1: string)  {kind 1 register}",
              "  procedure WriteTime(const p0: string; p1: Double)  {kind 1 register}",
              "  property CurrentKey: HKEY readonly",
              "  property CurrentPath: string readonly",
              "  property LazyWrite: Boolean",
              "  property RootKey: HKEY",
              "  property Access: LongWord",
              "class TRegistryIniFile(TCustomIniFile) unit Registry_imp",
              "  constructor Create(const p0: string)  {kind 3 register result TRegistryIniFile}",
              "  property RegIniFile: TRegIniFile readonly",
              "class ERegistryException(Exception) unit Registry_imp",
              "routine function TRegDataInfo: IDispatch  {kind 0 register} unit Registry_imp",
              "routine function TRegKeyInfo: IDispatch  {kind 0 register} unit Registry_imp",
              "const rdUnknown = 0  {VarType 17 Byte} unit Registry_imp",
              "const rdString = 1  {VarType 17 Byte} unit Registry_imp",
              "const rdExpandString = 2  {VarType 17 Byte} unit Registry_imp",
              "const rdInteger = 3  {VarType 17 Byte} unit Registry_imp",
              "const rdBinary = 4  {VarType 17 Byte} unit Registry_imp",
              "record TRegDataInfo (8 bytes) RegData: TRegDataType; DataSize: Integer; unit Registry_imp",
              "record TRegKeyInfo (28 bytes) NumSubKeys: Integer; MaxSubKeyLen: Integer; NumValues: Integer; "
              "MaxValueLen: Integer; MaxDataLen: Integer; unit Registry_imp",
          }),
      "");
}

// Takes one key through its whole life in a single script. The steps depend on each other: the
// counts and sizes hold for exactly the values written before them, so adding a write shifts later
// expectations.
TEST_F(RegistryImportsTest, ScriptsCreateOpenReadWriteEnumerateAndDeleteKeysAndValues) {
  // Each doubled backslash in these literals is one backslash in the script. Names without a
  // leading backslash are taken from the open key, so CreateKey('Sub\Deep') builds under Script,
  // while after CloseKey the path has to be spelled from the root again. The zero character in the
  // middle of b checks that binary data is carried by length and not cut at a terminator. The list
  // l is reused without clearing, because GetKeyNames replaces its contents.
  EXPECT_EQ(RunToEnd("r := TRegistry.Create;\r\n"
                     "Keep(r.RootKey); Keep(r.CurrentKey);\r\n"
                     "Keep(r.OpenKey('\\Software\\Terrova\\Script', True)); Keep(r.CurrentPath);\r\n"
                     "Keep(r.CurrentKey > 0);\r\n"
                     "r.WriteString('Name', 'Earth'); r.WriteExpandString('Path', '%HOME%');\r\n"
                     "r.WriteInteger('Count', 42); r.WriteBool('On', True); r.WriteFloat('Ratio', 0.5);\r\n"
                     "r.WriteCurrency('Price', 1.25); r.WriteDateTime('When', 45000.5);\r\n"
                     "b := 'A' + Chr(0) + 'B'; r.WriteBinaryData('Blob', b, 3);\r\n"
                     "Keep(r.ReadString('Name')); Keep(r.ReadString('Path')); Keep(r.ReadInteger('Count'));\r\n"
                     "Keep(r.ReadBool('On')); Keep(r.ReadFloat('Ratio')); Keep(r.ReadCurrency('Price'));\r\n"
                     "Keep(r.ReadDateTime('When'));\r\n"
                     "s := ''; Keep(r.ReadBinaryData('Blob', s, 10)); Keep(Length(s)); Keep(Ord(s[2]));\r\n"
                     "Keep(r.GetDataType('Path') = rdExpandString); Keep(r.GetDataSize('Name'));\r\n"
                     "i := TRegDataInfo; Keep(r.GetDataInfo('Blob', i)); Keep(i.RegData); Keep(i.DataSize);\r\n"
                     "Keep(r.GetDataInfo('Missing', i)); Keep(i.RegData);\r\n"
                     "Keep(r.CreateKey('Sub\\Deep')); Keep(r.HasSubKeys);\r\n"
                     "k := TRegKeyInfo; Keep(r.GetKeyInfo(k)); Keep(k.NumSubKeys); Keep(k.NumValues);\r\n"
                     "Keep(k.MaxValueLen); Keep(k.MaxDataLen); Keep(k.MaxSubKeyLen);\r\n"
                     "l := TStringList.Create; r.GetValueNames(l); Keep(l.Count); r.GetKeyNames(l); Keep(l.Text);\r\n"
                     "r.RenameValue('Name', 'Title'); Keep(r.ValueExists('Name')); Keep(r.ReadString('Title'));\r\n"
                     "Keep(r.DeleteValue('Title')); Keep(r.KeyExists('Sub\\Deep'));\r\n"
                     "r.MoveKey('Sub', 'Moved', True); Keep(r.KeyExists('Moved\\Deep')); Keep(r.KeyExists('Sub'));\r\n"
                     "Keep(r.DeleteKey('Moved')); Keep(r.KeyExists('Moved'));\r\n"
                     "r.CloseKey; Keep(r.CurrentKey); Keep(r.GetKeyInfo(k));\r\n"
                     "Keep(r.OpenKeyReadOnly('Software\\Terrova\\Script')); Keep(r.ReadInteger('Count'));\r\n"
                     "Keep(r.LazyWrite); r.LazyWrite := False; Keep(r.LazyWrite);\r\n"
                     "Keep(r.Access); r.Access := 131097; Keep(r.Access);\r\n"
                     "l.Free; r.Free;",
                     "r, b, s, i, k, l"),
            "");
  // The values stand in Keep order, four to a row. The leading backslash is gone from CurrentPath.
  // 'Earth' has size 6, five characters plus a terminator. Blob reports type 4, which is rdBinary,
  // and size 3, while the missing value resets RegData to 0, rdUnknown. Eight values were written,
  // the longest value name has 5 characters (Count), the longest subkey name 3 (Sub), and the
  // largest data is 8 bytes, more than the 7 of '%HOME%' with its terminator. After CloseKey the
  // handle is 0 and GetKeyInfo answers False.
  EXPECT_EQ(KeptMessages(), (std::vector<AnsiString>{"2147483649", "0",     "True",   "Software\\Terrova\\Script",
                                                     "True",       "Earth", "%HOME%", "42",
                                                     "True",       "0.5",   "1.25",   "45000.5",
                                                     "3",          "3",     "0",      "True",
                                                     "6",          "True",  "4",      "3",
                                                     "False",      "0",     "True",   "True",
                                                     "True",       "1",     "8",      "5",
                                                     "8",          "3",     "8",      "Sub\r\n",
                                                     "False",      "Earth", "True",   "True",
                                                     "True",       "False", "True",   "False",
                                                     "0",          "False", "True",   "42",
                                                     "True",       "False", "983103", "131097"}));
  // Every root is a top key of the program's own store.
  EXPECT_EQ(RunToEnd("r := TRegistry.Create; r.RootKey := 2147483650; Keep(r.RootKey);\r\n"
                     "r.OpenKey('SYSTEM\\CurrentControlSet', True); r.WriteInteger('X', 1); r.Free;",
                     "r"),
            "");
  // Looking at the last message works whether or not the first script's messages are still in the
  // list, since this script keeps one value.
  EXPECT_EQ(KeptMessages().back(), "2147483650");
  // Ties the numeric root 2147483650 to the heading under which its keys are saved.
  EXPECT_NE(StoreText().find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]"), std::string::npos);
  // Blob was written by the first script and is still there after the deletes, which touched Title
  // and Moved. Its three bytes 'A', 0 and 'B' are saved as the hex digits 41, 00 and 42.
  EXPECT_NE(StoreText().find("\"Blob\"=hex:410042\n"), std::string::npos);
}

// Separates two kinds of bad record argument: nil gives a quiet False, and a value of another type
// ends the script with an error.
TEST_F(RegistryImportsTest, RecordArgumentsThatAreNilOrOfAnotherTypeCallNothing) {
  // The key is open and value 'A' exists, so nothing but the nil argument can explain a False
  // here.
  EXPECT_EQ(RunToEnd("r := TRegistry.Create; r.OpenKey('Software\\N', True); r.WriteInteger('A', 1);\r\n"
                     "Keep(r.GetKeyInfo(nil)); Keep(r.GetDataInfo('A', nil)); r.Free;",
                     "r"),
            "");
  EXPECT_EQ(KeptMessages(), (std::vector<AnsiString>{"False", "False"}));
  // TRegDataInfo is a registered record too, so this shows that being a record is not enough: the
  // type has to be the declared one.
  EXPECT_NE(RunScenario("r := TRegistry.Create; r.OpenKey('Software\\N', True); r.GetKeyInfo(TRegDataInfo);", "r"), "");
  // No key is open, but that alone makes GetKeyInfo return False without an error, as the long
  // scenario shows. The error therefore comes from passing an object where a record is expected.
  EXPECT_NE(RunScenario("r := TRegistry.Create; r.GetKeyInfo(r);", "r"), "");
}

// Covers how the count argument relates to the string's length, in both directions, and the upper
// limit on one value's size.
TEST_F(RegistryImportsTest, BinaryDataThroughStringBuffers) {
  // The count decides how much is written: 'abcdef' with count 2 stores 'ab'. When reading, the
  // count is a maximum, so asking for 100 returns 2 and shrinks s from 10485760 characters to 2.
  // Reading a missing value returns 0 and leaves s as it was, which is why 'ab' is kept twice.
  EXPECT_EQ(RunToEnd("r := TRegistry.Create; r.OpenKey('Software\\Bin', True);\r\n"
                     "b := StringOfChar('x', 10485760); r.WriteBinaryData('Ten', b, 10485760);\r\n"
                     "s := ''; Keep(r.ReadBinaryData('Ten', s, 10485760)); Keep(Length(s));\r\n"
                     "b := 'abcdef'; r.WriteBinaryData('Part', b, 2); Keep(r.ReadBinaryData('Part', s, 100));\r\n"
                     "Keep(s); Keep(r.ReadBinaryData('Missing', s, 4)); Keep(s); r.Free;",
                     "r, b, s"),
            "");
  EXPECT_EQ(KeptMessages(), (std::vector<AnsiString>{"10485760", "10485760", "2", "ab", "0", "ab"}));
  // Value 'Ten' comes from the scenario above. A read with room for 5 bytes fails rather than
  // returning a truncated part. A write count has to lie between 0 and the string's length, so 7
  // and -1 are both refused for a six-character string. In the last case the string really holds
  // 16777217 bytes, one above the limit, so the size limit is the rule that refuses it and not the
  // length check.
  EXPECT_EQ(ErrorsOf("r := TRegistry.Create; r.OpenKey('Software\\Bin', True); b := 'abcdef'; s := '';",
                     {"r.ReadBinaryData('Ten', s, 5);", "r.WriteBinaryData('Over', b, 7);",
                      "r.WriteBinaryData('Neg', b, -1);",
                      "b := StringOfChar('y', 16777217); r.WriteBinaryData('Huge', b, 16777217);"},
                     "r, b, s"),
            (std::vector<AnsiString>{"Invalid data type for 'Ten'",
                                     "Failed to set data for 'Over': the buffer holds 6 bytes, not 7",
                                     "Failed to set data for 'Neg': the buffer holds 6 bytes, not -1",
                                     "Failed to set data for 'Huge': the value is larger than 16777216 bytes"}));
  // A native object opens the same store, which checks the outcome without going through the
  // script bindings.
  TRegistry r;
  // Passing false keeps this from creating the key, so success shows that the scripts made it. The
  // assertion stops the test here because the checks below need an open key.
  ASSERT_TRUE(r.OpenKey("Software\\Bin", false));
  // The refused write left no empty or partial value behind.
  EXPECT_FALSE(r.ValueExists("Huge"));
  // The failed short read did not alter the stored value.
  EXPECT_EQ(r.GetDataSize("Ten"), 10485760);
}

// A path component that is empty, '.' or '..' is refused rather than resolved. If '..' were
// followed, deleting 'Software\..' would address the root and take unrelated keys with it.
TEST_F(RegistryImportsTest, KeyNamesWithSeparatorsAndDotsLoseNoKeys) {
  // CloseKey comes first so that the odd paths start from the root and not from Software\Keep. The
  // doubled separator in 'a\\b' makes an empty component, which is refused even though OpenKey is
  // asked to create the key. The final open passes False, so it can succeed only if the original
  // key survived.
  EXPECT_EQ(RunToEnd("r := TRegistry.Create; r.OpenKey('Software\\Keep', True); r.WriteString('V', 'kept');\r\n"
                     "r.CloseKey;\r\n"
                     "Keep(r.OpenKey('Software\\..\\Keep', True)); Keep(r.OpenKey('a\\\\b', True));\r\n"
                     "Keep(r.DeleteKey('Software\\..')); Keep(r.KeyExists('..'));\r\n"
                     "Keep(r.OpenKey('Software\\Keep', False)); Keep(r.ReadString('V')); r.Free;",
                     "r"),
            "");
  EXPECT_EQ(KeptMessages(), (std::vector<AnsiString>{"False", "False", "False", "False", "True", "kept"}));
  // CreateKey reports the same bad names by raising an error that quotes the path as given, where
  // OpenKey, DeleteKey and KeyExists answer False.
  EXPECT_EQ(ErrorsOf("r := TRegistry.Create;", {"r.CreateKey('Software\\.\\x');", "r.CreateKey('..');"}, "r"),
            (std::vector<AnsiString>{"Failed to create key Software\\.\\x", "Failed to create key .."}));
}

// Sorts failures into those that surface as script errors and those that are plain False results.
TEST_F(RegistryImportsTest, ReadErrorsReachTheScript) {
  // An object is passed where a value name is expected, and the error has to name the member
  // called so that a script's author can find the call.
  ExpectErrorsNamingTheMember(
      {{"r := TRegistry.Create; r.OpenKey('Software\\E', True); r.ReadInteger(r);", "ReadInteger"}});
  // Using the object after Free must end in a script error.
  EXPECT_NE(RunScenario("r := TRegistry.Create; r.Free; r.CloseKey;", "r"), "");
  // The messages tell the causes apart: 'S' exists but holds a string, 'None' does not exist, and
  // the write fails because CloseKey ran just before it. A statement that raises nothing is
  // reported as "no error", which keeps the result list in step with the statement list.
  EXPECT_EQ(ErrorsOf("r := TRegistry.Create; r.OpenKey('Software\\E', True); r.WriteString('S', 'x');",
                     {"r.ReadInteger('S');", "r.ReadInteger('None');", "r.CloseKey; r.WriteString('S', 'y');",
                      "r.ReadString('S');"},
                     "r"),
            (std::vector<AnsiString>{"Invalid data type for 'S'", "Failed to get data for 'None'",
                                     "Failed to set data for 'S'", "no error"}));
  // These six calls return False without raising, so a script that tries them carries on to its
  // end.
  EXPECT_EQ(RunToEnd("r := TRegistry.Create;\r\n"
                     "Keep(r.LoadKey('A', 'f')); Keep(r.SaveKey('A', 'f')); Keep(r.RestoreKey('A', 'f'));\r\n"
                     "Keep(r.ReplaceKey('A', 'f', 'g')); Keep(r.UnLoadKey('A')); Keep(r.RegistryConnect('h'));\r\n"
                     "r.Free;",
                     "r"),
            "");
  EXPECT_EQ(KeptMessages(), (std::vector<AnsiString>{"False", "False", "False", "False", "False", "False"}));
}

// Two ini-style classes work on one key path, where a section is a subkey and an entry is a value
// in it. Each view has to see the other's changes while both are open.
TEST_F(RegistryImportsTest, IniViewsOverTheSameKeys) {
  // The defaults differ from the stored values, so a kept 'Map', 12 or True cannot come from a
  // failed lookup. Writes alternate between a and b for the same reason: Level is written through
  // b and read through a. The list l is reused, and each read replaces its contents.
  EXPECT_EQ(RunToEnd("a := TRegIniFile.Create('Software\\Terrova\\Views'); Keep(a.FileName);\r\n"
                     "a.WriteString('Main', 'Title', 'Map'); a.WriteInteger('Main', 'Zoom', 12);\r\n"
                     "a.WriteBool('Main', 'Grid', True);\r\n"
                     "b := TRegistryIniFile.Create('Software\\Terrova\\Views');\r\n"
                     "Keep(b.ReadString('Main', 'Title', '')); Keep(b.ReadInteger('Main', 'Zoom', 0));\r\n"
                     "b.WriteInteger('Main', 'Level', 3); b.WriteFloat('Main', 'Scale', 0.25);\r\n"
                     "Keep(a.ReadInteger('Main', 'Level', 0)); Keep(b.ReadFloat('Main', 'Scale', 0));\r\n"
                     "Keep(b.RegIniFile.ReadBool('Main', 'Grid', False)); Keep(b.FileName);\r\n"
                     "l := TStringList.Create; a.ReadSection('Main', l); Keep(l.Text);\r\n"
                     "b.ReadSections(l); Keep(l.Text); a.ReadSectionValues('Main', l); Keep(l.Count);\r\n"
                     "Keep(b.SectionExists('Main')); Keep(b.ValueExists('Main', 'Level'));\r\n"
                     "a.DeleteKey('Main', 'Title'); Keep(b.ReadString('Main', 'Title', 'gone'));\r\n"
                     "b.EraseSection('Main'); Keep(a.ReadString('Main', 'Zoom', 'gone'));\r\n"
                     "r := TRegistry.Create; Keep(r.KeyExists('Software\\Terrova\\Views\\Main'));\r\n"
                     "l.Free; a.Free; b.Free; r.Free;",
                     "a, b, l, r"),
            "");
  // The section lists its entries in the order written, three from a and then two from b, which
  // gives the count of 5. Title turns to 'gone' in b after a deletes it, and Zoom does so in a
  // after b erases the section. The closing False shows that EraseSection removed the key itself
  // and not just its values.
  EXPECT_EQ(KeptMessages(),
            (std::vector<AnsiString>{"Software\\Terrova\\Views", "Map", "12", "3", "0.25", "True",
                                     "Software\\Terrova\\Views", "Title\r\nZoom\r\nGrid\r\nLevel\r\nScale\r\n",
                                     "Main\r\n", "5", "True", "True", "gone", "gone", "False"}));
}

}  // namespace
