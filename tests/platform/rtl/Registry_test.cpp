/*
 * Checks the registry classes and their ini views against a store kept in a text file. The fixture
 * points XDG_CONFIG_HOME at an empty folder before a test body runs, so each TRegistry made in the
 * body works on that folder's file. Tests write through one object and then look through a second
 * object, through another view, or at the text of the file itself. The two-process test starts
 * this same program again with a filter, and the environment tells the child which folder and
 * which name prefix to use.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ClassesStreams.h"
#include "Registry.h"
#include "RegistryTestStore.h"
#include "SysUtilsOS.h"

// POSIX leaves the declaration of environ to the program; the two-process test copies it for its
// children.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// The bar goes in front of every name but the first, so an empty name at the end shows up as a
// trailing bar.
std::string Names(TStrings& s) {
  std::string out;
  for (Integer i = 0; i < s.Count(); ++i) out += (i ? "|" : "") + s.Get(i);
  return out;
}

// Returns the message of a registry exception, or "no error" when f returns normally. An exception
// of another type passes through and fails the test.
template <class F> std::string ErrorOf(F f) {
  try {
    f();
  } catch (const ERegistryException& e) {
    return e.Message;
  }
  return "no error";
}

// The store is a member, so it is set up before the test body and undone after it, even when an
// ASSERT leaves the body early.
class KeyStore : public ::testing::Test {
 protected:
  TTestRegistryStore fStore;
};
}  // namespace

TEST_F(KeyStore, ValuesOfEveryKindRoundTripWithTheirInfo) {
  // Confirms that the library really looks in the test folder before anything is written.
  EXPECT_EQ(terrova::RegistryStoreFile(), fStore.StoreFile());
  TRegistry r;
  EXPECT_EQ(r.RootKey(), HKEY_CURRENT_USER);
  ASSERT_TRUE(r.OpenKey("\\Software\\Terrova\\Test", true));
  EXPECT_NE(r.CurrentKey(), 0u);
  EXPECT_EQ(r.CurrentPath(), "Software\\Terrova\\Test");
  r.WriteString("Name", "Earth \"view\"\r\nline two");
  r.WriteExpandString("Path", "%HOME%\\maps");
  r.WriteInteger("Count", -42);
  // The zero and the line feed would cut or split the value if it were handled as text somewhere
  // on the way.
  const unsigned char bytes[] = {0, 1, 0xFF, 0x7F, '\n'};
  r.WriteBinaryData("Blob", bytes, 5);
  r.WriteFloat("Ratio", 2.5);
  r.WriteBool("On", true);
  // Written and compared as the scaled integer 123456, so no floating-point rounding can enter the
  // check.
  r.WriteCurrency("Price", Currency::FromScaled(123456));
  r.WriteDateTime("When", 45000.25);
  r.WriteString("", "the default");

  EXPECT_EQ(r.ReadString("Name"), "Earth \"view\"\r\nline two");
  EXPECT_EQ(r.ReadString("path"), "%HOME%\\maps");  // names ignore case
  EXPECT_EQ(r.ReadInteger("Count"), -42);
  unsigned char back[8] = {};
  EXPECT_EQ(r.ReadBinaryData("Blob", back, 8), 5);
  // The length is given explicitly because the first byte is 0 and a plain C string would be
  // empty.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), std::string(reinterpret_cast<const char*>(bytes), 5));
  EXPECT_EQ(r.ReadFloat("Ratio"), 2.5);
  EXPECT_TRUE(r.ReadBool("On"));
  EXPECT_EQ(r.ReadCurrency("Price").Value, 123456);
  EXPECT_EQ(r.ReadDateTime("When"), 45000.25);
  EXPECT_EQ(r.ReadString(""), "the default");

  struct TInfo {
    const char* Name;
    TRegDataType Kind;
    Integer Size;
  };
  // String sizes include a closing zero byte. "Name" has 12 characters in its first line, 2 for
  // the line break and 8 in the second, which makes 22 and with the zero 23; "Path" has 11 and so
  // 12.
  for (const TInfo& c : {TInfo{"Name", rdString, 23}, TInfo{"Path", rdExpandString, 12}, TInfo{"Count", rdInteger, 4},
                         TInfo{"Blob", rdBinary, 5}, TInfo{"Ratio", rdBinary, 8}, TInfo{"On", rdInteger, 4},
                         TInfo{"Missing", rdUnknown, 0}}) {
    SCOPED_TRACE(c.Name);
    TRegDataInfo info;
    EXPECT_EQ(r.GetDataInfo(c.Name, info), c.Kind != rdUnknown);
    EXPECT_EQ(info.RegData, c.Kind);
    EXPECT_EQ(info.DataSize, c.Size);
    EXPECT_EQ(r.GetDataType(c.Name), c.Kind);
    // A missing value reports size 0 in the info record but -1 from GetDataSize, which tells it
    // apart from an empty one.
    EXPECT_EQ(r.GetDataSize(c.Name), c.Kind == rdUnknown ? -1 : c.Size);
  }

  ASSERT_TRUE(r.CreateKey("Layers"));  // relative to the open key
  ASSERT_TRUE(r.CreateKey("alpha\\Deep"));
  TRegKeyInfo ki;
  ASSERT_TRUE(r.GetKeyInfo(ki));
  // Only direct children count: "Layers" and "alpha", but not "Deep" below alpha. The longest of
  // them, "Layers", gives the 6.
  EXPECT_EQ(ki.NumSubKeys, 2);
  EXPECT_EQ(ki.MaxSubKeyLen, 6);
  // Eight named values and the default one with the empty name. The longest names, such as
  // "Count", have 5 characters, and the largest data is the 23 bytes of "Name".
  EXPECT_EQ(ki.NumValues, 9);
  EXPECT_EQ(ki.MaxValueLen, 5);
  EXPECT_EQ(ki.MaxDataLen, 23);
  EXPECT_NE(ki.FileTime.dwHighDateTime, 0u);
  EXPECT_TRUE(r.HasSubKeys());
  TStringList names;
  r.GetKeyNames(&names);
  // Keys come sorted without regard to case: alpha was created second, and a plain byte order
  // would put the capital L first.
  EXPECT_EQ(Names(names), "alpha|Layers");
  r.GetValueNames(&names);
  // Values keep the order in which they were written; the trailing bar is the default value's
  // empty name.
  EXPECT_EQ(Names(names), "Name|Path|Count|Blob|Ratio|On|Price|When|");

  EXPECT_TRUE(r.DeleteValue("Count"));
  EXPECT_FALSE(r.DeleteValue("Count"));
  EXPECT_FALSE(r.ValueExists("count"));
  EXPECT_TRUE(r.KeyExists("ALPHA\\deep"));
  // Takes the subkey "Deep" along with the key.
  EXPECT_TRUE(r.DeleteKey("alpha"));
  EXPECT_FALSE(r.KeyExists("alpha\\Deep"));
  EXPECT_FALSE(r.DeleteKey("alpha"));
  r.CloseKey();
  EXPECT_EQ(r.CurrentKey(), 0u);
  // With no key open the call fails and also clears the record, which still held 9 values from
  // before.
  EXPECT_FALSE(r.GetKeyInfo(ki));
  EXPECT_EQ(ki.NumValues, 0);

  // A second object (and a person) reads the same store.
  TRegistry other;
  ASSERT_TRUE(other.OpenKeyReadOnly("Software\\Terrova\\Test"));
  EXPECT_EQ(other.ReadString("Path"), "%HOME%\\maps");
  const std::string text = TestFileText(fStore.StoreFile());
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Terrova\\Test]\n"), std::string::npos) << text;
  // In the file, quotes, backslashes and line breaks are escaped, so that each value stays on one
  // line.
  EXPECT_NE(text.find("\"Name\"=str:\"Earth \\\"view\\\"\\r\\nline two\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Path\"=expand:\"%HOME%\\\\maps\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Blob\"=hex:0001ff7f0a\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"On\"=int:1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"\"=str:\"the default\"\n"), std::string::npos) << text;
}

TEST_F(KeyStore, EveryRootIsATopKeyOfTheOwnStore) {
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_PERFORMANCE_DATA,
                    HKEY_CURRENT_CONFIG, HKEY_DYN_DATA}) {
    TRegistry r;
    r.SetRootKey(root);
    EXPECT_EQ(r.RootKey(), root);
    ASSERT_TRUE(r.OpenKey("Software\\Same", true));
    // The low byte differs from root to root, so roots sharing one tree would overwrite each
    // other. HKEY_LOCAL_MACHINE is 0x80000002, hence the 2 read back below.
    r.WriteInteger("Root", Integer(root & 0xFF));
  }
  TRegistry r;
  r.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(r.OpenKey("Software\\Same", false));
  EXPECT_EQ(r.ReadInteger("Root"), 2);
  EXPECT_NE(TestFileText(fStore.StoreFile()).find("[HKEY_LOCAL_MACHINE\\Software\\Same]"), std::string::npos);
  // Changing the root also closes the open key, so a later relative name cannot land under the old
  // root.
  r.SetRootKey(0x80000010u);  // no root
  EXPECT_EQ(r.CurrentKey(), 0u);
  EXPECT_FALSE(r.OpenKey("Software", true));
  EXPECT_NE(ErrorOf([&] { r.CreateKey("Software"); }), "no error");
  // The calls for hive files and remote machines all return false here rather than throw.
  for (bool refused : {r.LoadKey("A", "f"), r.SaveKey("A", "f"), r.RestoreKey("A", "f"), r.ReplaceKey("A", "f", "g"),
                       r.UnLoadKey("A"), r.RegistryConnect("\\\\host")})
    EXPECT_FALSE(refused);
}

TEST_F(KeyStore, KeyNamesWithEmptyPartsDotsOrControlsNameNoKey) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\Keep", true));
  r.WriteString("V", "kept");
  r.CloseKey();
  // Dots are refused, not resolved, so no name can climb out of its parent key. In the last case
  // only one trailing "\" may be dropped, and the other leaves an empty part.
  for (const char* bad : {"a\\\\b", "..", "Software\\..", "Software\\.\\Keep", "Software\\..\\..\\Keep", "a\nb", "\\\\",
                          "Software\\Keep\\\\"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(r.OpenKey(bad, true));
    EXPECT_FALSE(r.KeyExists(bad));
    EXPECT_FALSE(r.DeleteKey(bad));
    // CreateKey reports a bad name by an exception, while the three calls above return false.
    EXPECT_EQ(ErrorOf([&] { r.CreateKey(bad); }), "Failed to create key " + AnsiString(bad));
  }
  // One part of a key name may have at most 255 characters.
  EXPECT_FALSE(r.OpenKey(AnsiString(256, 'k'), true));
  EXPECT_TRUE(r.OpenKey(AnsiString(255, 'k'), true));
  r.CloseKey();
  // "/" is no separator, a trailing "\" is dropped, a root is never deleted.
  EXPECT_TRUE(r.OpenKey("Software\\a/b\\", true));
  EXPECT_EQ(r.CurrentPath(), "Software\\a/b");
  r.CloseKey();
  EXPECT_FALSE(r.DeleteKey("\\"));
  EXPECT_FALSE(r.DeleteKey(""));
  // The key is found in another case and still has its value, so none of the refused names above
  // reached it.
  ASSERT_TRUE(r.OpenKey("\\software\\KEEP", false));
  EXPECT_EQ(r.ReadString("V"), "kept");
}

TEST_F(KeyStore, ReadsAndWritesFailAsThePlatformDoes) {
  TRegistry r;
  EXPECT_EQ(ErrorOf([&] { r.WriteString("X", "1"); }), "Failed to set data for 'X'");  // no key open
  // Reading a string without an open key gives an empty string, whereas the write above throws.
  EXPECT_EQ(r.ReadString("X"), "");
  ASSERT_TRUE(r.OpenKey("Software\\Errors", true));
  r.WriteString("S", "12");
  r.WriteInteger("I", 7);
  r.WriteBinaryData("B", "abc", 3);
  // ReadInteger has no value to return for a missing name, so it throws; ReadBinaryData below can
  // say 0 bytes.
  EXPECT_EQ(ErrorOf([&] { r.ReadInteger("Missing"); }), "Failed to get data for 'Missing'");
  EXPECT_EQ(ErrorOf([&] { r.ReadInteger("S"); }), "Invalid data type for 'S'");
  EXPECT_EQ(ErrorOf([&] { r.ReadString("I"); }), "Invalid data type for 'I'");
  EXPECT_EQ(ErrorOf([&] { r.ReadFloat("B"); }), "Invalid data type for 'B'");  // not 8 bytes
  char small[2];
  // The value has 3 bytes and the buffer 2: the read is refused instead of being cut short.
  EXPECT_EQ(ErrorOf([&] { r.ReadBinaryData("B", small, 2); }), "Invalid data type for 'B'");
  EXPECT_EQ(ErrorOf([&] { r.ReadBinaryData("S", small, 2); }), "Invalid data type for 'S'");
  EXPECT_EQ(r.ReadBinaryData("Missing", small, 2), 0);
  r.RenameValue("S", "T");
  r.RenameValue("I", "T");  // taken: nothing happens
  EXPECT_EQ(r.ReadString("T"), "12");
  EXPECT_EQ(r.ReadInteger("I"), 7);

  TRegistry ro;
  ASSERT_TRUE(ro.OpenKeyReadOnly("Software\\Errors"));
  // On a key opened read-only a write throws but a delete only returns false, and the value stays
  // 7.
  EXPECT_EQ(ErrorOf([&] { ro.WriteInteger("I", 8); }), "Failed to set data for 'I'");
  EXPECT_FALSE(ro.DeleteValue("I"));
  EXPECT_EQ(ro.ReadInteger("I"), 7);

  // A key deleted under an open key object takes no more writes.
  TRegistry gone;
  ASSERT_TRUE(gone.OpenKey("Software\\Errors", false));
  // The leading "\" makes the path start at the root; without it the name would be looked up below
  // the key that r has open.
  ASSERT_TRUE(r.DeleteKey("\\Software\\Errors"));
  EXPECT_EQ(ErrorOf([&] { gone.WriteInteger("I", 9); }), "Failed to set data for 'I': the key was deleted");
  EXPECT_FALSE(r.KeyExists("\\Software\\Errors"));
}

TEST_F(KeyStore, MoveKeyCopiesTreesAndRefusesToMoveAKeyIntoItself) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\Src\\Child", true));
  r.WriteInteger("N", 1);
  r.CloseKey();
  // The target lies inside the source, so the copy has to work from the tree as it stood at the
  // start. Otherwise it would meet its own output and produce Copy\Copy.
  r.MoveKey("Software\\Src", "Software\\Src\\Copy", false);  // the tree as it was
  EXPECT_TRUE(r.KeyExists("Software\\Src\\Copy\\Child"));
  EXPECT_FALSE(r.KeyExists("Software\\Src\\Copy\\Copy"));
  // With the delete flag set, removing the source would remove the new copy inside it too, so this
  // is an error and not a copy.
  EXPECT_EQ(ErrorOf([&] { r.MoveKey("Software\\Src", "Software\\Src\\Other", true); }),
            "Cannot move key Software\\Src into itself");
  r.MoveKey("Software\\Src", "Software\\Dst", true);
  EXPECT_FALSE(r.KeyExists("Software\\Src"));
  // Dst received the whole tree, including the Copy made above, so the value is found two levels
  // down.
  ASSERT_TRUE(r.OpenKey("Software\\Dst\\Copy\\Child", false));
  EXPECT_EQ(r.ReadInteger("N"), 1);
  r.CloseKey();
  r.MoveKey("Software\\Missing", "Software\\Dst", true);  // nothing to move, and the target exists
  EXPECT_TRUE(r.KeyExists("Software\\Dst\\Child"));
}

TEST_F(KeyStore, IniViewsShareTheKeys) {
  {
    TRegIniFile ini("Software\\Terrova\\Ini");
    EXPECT_EQ(ini.FileName(), "Software\\Terrova\\Ini");
    ini.WriteString("Main", "Title", "Map");
    ini.WriteInteger("Main", "Zoom", 12);  // as text
    ini.WriteBool("Main", "Grid", true);
    // An empty section name stands for the file key itself, so "Top" is a value beside the key
    // "Main".
    ini.WriteString("", "Top", "at the file key");
    EXPECT_EQ(ini.ReadString("Main", "Title", "x"), "Map");
    EXPECT_EQ(ini.ReadInteger("Main", "Zoom", 0), 12);
    EXPECT_TRUE(ini.ReadBool("Main", "Grid", false));
    EXPECT_EQ(ini.ReadString("Main", "None", "def"), "def");
    EXPECT_EQ(ini.ReadString("NoSection", "Title", "def"), "def");
    EXPECT_EQ(ini.CurrentPath(), "Software\\Terrova\\Ini");  // back at the file key
  }
  TRegistryIniFile ini("Software\\Terrova\\Ini");
  EXPECT_EQ(ini.ReadInteger("Main", "Zoom", 0), 12);  // a string value read as a number
  ini.WriteInteger("Main", "Level", 3);               // a real integer value
  ini.WriteFloat("Main", "Scale", 0.25);
  ini.WriteDate("Main", "Day", 45000);
  TMemoryStream m;
  m.WriteBuffer("\x01\x02", 2);
  // Writing left the position at the end of the stream; going back to 0 puts both bytes ahead of
  // the reader.
  m.SetPosition(0);
  ini.WriteBinaryStream("Main", "Raw", &m);
  EXPECT_TRUE(ini.ValueExists("Main", "Level"));
  EXPECT_FALSE(ini.ValueExists("Main", "Nope"));
  EXPECT_TRUE(ini.SectionExists("Main"));
  EXPECT_EQ(ini.ReadFloat("Main", "Scale", 0), 0.25);
  EXPECT_EQ(ini.ReadDate("Main", "Day", 0), 45000);
  TMemoryStream back;
  EXPECT_EQ(ini.ReadBinaryStream("Main", "Raw", &back), 2);

  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\Terrova\\Ini\\Main", false));
  // The kind depends on the view that wrote the value: TRegIniFile stored Zoom as a string, while
  // TRegistryIniFile stored Level as an integer and Scale as binary.
  EXPECT_EQ(r.GetDataType("Zoom"), rdString);
  EXPECT_EQ(r.GetDataType("Level"), rdInteger);
  EXPECT_EQ(r.GetDataType("Scale"), rdBinary);
  EXPECT_EQ(r.ReadInteger("Level"), 3);

  TRegIniFile reg("Software\\Terrova\\Ini");
  EXPECT_EQ(reg.ReadInteger("Main", "Level", 0), 3);  // an integer value read by the string view
  TStringList s;
  reg.ReadSections(&s);
  // Sections are the subkeys of the file key, so the value "Top" is not listed.
  EXPECT_EQ(Names(s), "Main");
  reg.ReadSection("Main", &s);
  EXPECT_EQ(Names(s), "Title|Zoom|Grid|Level|Scale|Day|Raw");
  reg.ReadSectionValues("Main", &s);
  // The list is replaced by each read, so the positions follow the order of writing: 0 is Title, 3
  // is Level and 6 is Raw. Binary data is shown as hex digits.
  EXPECT_EQ(s.Get(0), "Title=Map");
  EXPECT_EQ(s.Get(3), "Level=3");
  EXPECT_EQ(s.Get(6), "Raw=0102");
  // In the ini views a "key" is a value of the section, so this removes Title and leaves the
  // registry key Main in place.
  ini.DeleteKey("Main", "Title");
  EXPECT_EQ(reg.ReadString("Main", "Title", "gone"), "gone");
  ini.EraseSection("Main");
  EXPECT_FALSE(ini.SectionExists("Main"));
  EXPECT_EQ(reg.ReadString("", "Top", ""), "at the file key");
}

TEST_F(KeyStore, ADamagedStoreLoadsWhatItCanAndKeepsACopy) {
  fs::create_directories(fStore.StoreFolder());
  // Seven lines are bad: B, the garbage line, C, the unknown root, D below it, the key with "..",
  // and F without its closing quote. A, E and the two good headers must survive, so a bad line may
  // not end the loading.
  const std::string damaged =
      "; Terrova settings store\n"
      "[HKEY_CURRENT_USER\\Software\\Good]\n"
      "\"A\"=str:\"one\"\n"
      "\"B\"=int:12x\n"  // a bad number
      "garbage line\n"
      "\"C\"=hex:0g\n"            // a bad digit
      "[NOT_A_ROOT\\Software]\n"  // an unknown root, and its values
      "\"D\"=str:\"lost\"\n"
      "[HKEY_CURRENT_USER\\Software\\..]\n"
      "[HKEY_CURRENT_USER\\Software\\Good\\Sub]\n"
      "\"E\"=int:5\n"
      "\"F\"=str:\"unterminated\n";
  // The unnamed stream is closed at the end of this statement, so the whole text is in the file
  // before the first TRegistry looks at it.
  std::ofstream(fStore.StoreFile(), std::ios::binary) << damaged;
  std::vector<AnsiString> notices;
  terrova::SetRegistryNoticeHandler([&](const AnsiString& text) { notices.push_back(text); });
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\Good", false));
  EXPECT_EQ(r.ReadString("A"), "one");
  EXPECT_FALSE(r.ValueExists("B"));
  ASSERT_TRUE(r.OpenKey("Sub", false));
  EXPECT_EQ(r.ReadInteger("E"), 5);
  // The handler holds a reference to the local vector, so it has to be removed before the vector
  // goes away.
  terrova::SetRegistryNoticeHandler(nullptr);

  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("7 line(s) could not be read"), AnsiString::npos) << notices[0];
  // The end of the copy's name is not fixed, so the folder is searched for its beginning.
  std::string copy;
  for (auto& e : fs::directory_iterator(fStore.StoreFolder()))
    if (e.path().filename().string().starts_with("registry.damaged-")) copy = e.path().string();
  ASSERT_FALSE(copy.empty());
  EXPECT_NE(notices[0].find(copy), AnsiString::npos) << notices[0];
  // The copy must hold the damaged text byte for byte, including the lines that could not be read.
  EXPECT_EQ(TestFileText(copy), damaged);
  // The store was written again from what was read: no more notices.
  const std::string text = TestFileText(fStore.StoreFile());
  EXPECT_EQ(text.find("garbage"), std::string::npos);
  TRegistry again;
  ASSERT_TRUE(again.OpenKey("Software\\Good\\Sub", false));
  EXPECT_EQ(again.ReadInteger("E"), 5);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(KeyStore, LargeValuesUpToTheLimitAndAClearErrorPastIt) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\Big", true));
  r.WriteString("Before", "kept");
  std::string big(10 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; the added i / 4096 shifts the pattern from one 4096-byte
  // stretch to the next, so swapped or repeated neighbouring blocks would show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
  r.WriteBinaryData("Ten", big.data(), Integer(big.size()));
  // One byte more than the limit, 16777217, while the 10 MiB value above stays below it.
  std::string too(terrova::MaxRegDataSize + 1, 'x');
  EXPECT_EQ(ErrorOf([&] { r.WriteBinaryData("Huge", too.data(), Integer(too.size())); }),
            "Failed to set data for 'Huge': the value is larger than 16777216 bytes");
  TRegistry other;
  ASSERT_TRUE(other.OpenKey("Software\\Big", false));
  EXPECT_EQ(other.GetDataSize("Ten"), Integer(big.size()));
  std::string back(big.size(), '\0');
  EXPECT_EQ(other.ReadBinaryData("Ten", back.data(), Integer(back.size())), Integer(big.size()));
  EXPECT_TRUE(back == big);
  EXPECT_FALSE(other.ValueExists("Huge"));
  EXPECT_EQ(other.ReadString("Before"), "kept");
}

// Each writer process writes its values one by one, in turn with the other.
TEST(KeyStoreWriter, Child) {
  // There is no fixture here on purpose of the check: a TTestRegistryStore would switch to another
  // folder, and the child has to write to the one its parent passed on.
  const char* spec = std::getenv("TERROVA_REGISTRY_WRITER");
  if (!spec) GTEST_SKIP() << "run by KeyStore.TwoProcessesWritingInTurnLoseNothing";
  const std::string who = spec;
  TRegistry r;
  for (int i = 0; i < 60; ++i) {
    // r still has the key of the previous turn open, so the leading "\" is needed to start from
    // the root again.
    ASSERT_TRUE(r.OpenKey("\\Software\\Shared", true));
    r.WriteInteger(who + std::to_string(i), i);
    ASSERT_TRUE(r.OpenKey("\\Software\\" + who + "\\K" + std::to_string(i), true));
  }
}

TEST_F(KeyStore, TwoProcessesWritingInTurnLoseNothing) {
  std::vector<pid_t> children;
  for (const char* who : {"first", "second"}) {
    const std::string env = std::string("TERROVA_REGISTRY_WRITER=") + who;
    const std::string config = std::string("XDG_CONFIG_HOME=") + fStore.Folder();
    // The array holds bare pointers into env and config, so both strings have to live until
    // posix_spawn has returned. An inherited XDG_CONFIG_HOME is left out, since a second entry of
    // that name could win over the new one.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
      if (!std::string(*e).starts_with("XDG_CONFIG_HOME=")) envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(const_cast<char*>(config.c_str()));
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=KeyStoreWriter.Child";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid;
    // Both children are started before either is waited for, so that their writes can overlap.
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A failed check inside the child gives a nonzero exit status, which is how it reaches this
    // test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\Shared", false));
  TRegKeyInfo info;
  ASSERT_TRUE(r.GetKeyInfo(info));
  // Two writers with 60 values each; a writer saving an outdated picture of the store would drop
  // some of the other's.
  EXPECT_EQ(info.NumValues, 120);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(r.ReadInteger("first" + std::to_string(i)), i);
    EXPECT_EQ(r.ReadInteger("second" + std::to_string(i)), i);
  }
  for (const char* who : {"first", "second"}) {
    ASSERT_TRUE(r.OpenKey(AnsiString("\\Software\\") + who, false));
    ASSERT_TRUE(r.GetKeyInfo(info));
    EXPECT_EQ(info.NumSubKeys, 60) << who;
  }
  EXPECT_FALSE(fs::exists(fStore.StoreFile() + ".tmp"));
}
