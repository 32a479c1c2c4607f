/*
 * Checks how ini text is parsed, looked up without regard to case, converted and written back.
 * TMemIniFile holds its sections in memory, so a change reaches the disk with UpdateFile, while
 * TIniFile puts each change into the file at once and leaves the other lines as they were. The
 * parsing cases go in through a string list and need no file; the file cases start from the
 * emptied folder that IoTestFolder makes. The last part holds the hashed string list against a
 * plain one after each kind of edit, since its tables must follow moved and renamed lines.
 */
#include <gtest/gtest.h>

#include "ClassesStreams.h"
#include "IniFiles.h"
#include "IoTestFolder.h"

namespace {
// Line ends are mixed (CR LF, LF, lone CR), one key stands before any section, and [main] reopens
// [ Main ] in another case. Bad, Big and FBad are there for number reads that must fall back to
// the default.
const char* kQuirks =
    "; leading comment\r\n"
    "orphan=1\r\n"
    "[ Main ]\r\n"
    "  Name =  Terrova  Earth  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "noequals\r\n"
    ";comment=1\r\n"
    "[main]\n"
    "Extra=2\n"
    "Name=Dup\n"
    "[Empty]\r"
    "[Num]\r\n"
    "Hex=$1F\r\nCHex=0x10\r\nNeg=-5\r\nBad=12a\r\nBig=9223372036854775807\r\n"
    "B1=1\r\nB0=0\r\nBT=True\r\nF=1.5\r\nFBad=1,5\r\n";

// The list is local, so the ini must not depend on it once SetStrings has returned.
std::unique_ptr<TMemIniFile> FromText(const char* text) {
  auto ini = std::make_unique<TMemIniFile>("");
  TStringList l;
  l.SetText(text);
  ini->SetStrings(&l);
  return ini;
}

// Strict mode keeps blanks inside an item from causing quotes. The list passed in keeps the
// changed delimiter settings.
std::string Joined(TStrings& s) {
  s.SetDelimiter('|');
  s.SetStrictDelimiter(true);
  return s.DelimitedText();
}
}  // namespace

TEST(IniFiles, ParsingRules) {
  auto ini = FromText(kQuirks);
  // A row expecting <def> is a lookup that must fail: a comment line, a key before any section, an
  // unknown section, a line without an equals sign. Name appears twice and the first one wins; its
  // outer blanks go, the double blank inside stays.
  struct Case { const char* section; const char* ident; const char* value; } cases[] = {
      {"MAIN", "name", "Terrova  Earth"}, {"main", "Quoted", "\"  spaced  \""}, {"Main", "Extra", "2"},
      {"Main", ";comment", "<def>"},      {"", "orphan", "<def>"},              {"Num", "Hex", "$1F"},
      {"Nope", "x", "<def>"},             {"Main", "noequals", "<def>"},
  };
  for (auto& c : cases) EXPECT_EQ(ini->ReadString(c.section, c.ident, "<def>"), c.value) << c.ident;
  TStringList s;
  ini->ReadSections(&s);
  // [main] adds to the existing section, so it is listed once, under its first spelling.
  EXPECT_EQ(Joined(s), "Main|Empty|Num");
  ini->ReadSection("main", &s);
  // Both Name lines are listed, but noequals is not a key. The list is emptied before it is
  // refilled, or the section names would still lead it.
  EXPECT_EQ(Joined(s), "Name|Quoted|Extra|Name");
  ini->ReadSectionValues("main", &s);
  // The five lines are Name, Quoted, noequals, Extra and the second Name; here the line without an
  // equals sign counts.
  EXPECT_EQ(s.Count(), 5);
  EXPECT_TRUE(ini->ValueExists("MAIN", "EXTRA"));
  EXPECT_FALSE(ini->ValueExists("Main", "noequals"));
  EXPECT_FALSE(ini->SectionExists("Empty"));  // no keys
  EXPECT_TRUE(ini->SectionExists("num"));

  // $1F is 31 and 0x10 is 16. Bad=12a gives the default 77, not 12, and Big does not fit 32 bits,
  // so it gives 77 too; ReadInt64 below takes it.
  struct IntCase { const char* ident; Int64 value; } ints[] = {
      {"Hex", 31}, {"CHex", 16}, {"Neg", -5}, {"Bad", 77}, {"Missing", 77}, {"Big", 77}};
  for (auto& c : ints) EXPECT_EQ(ini->ReadInteger("Num", c.ident, 77), c.value) << c.ident;
  EXPECT_EQ(ini->ReadInt64("Num", "Big", 0), INT64_C(9223372036854775807));
  EXPECT_EQ(ini->ReadInt64("Num", "Hex", 0), 31);
  // The defaults are the opposite of the stored B1 and B0, so the answers must come from the text.
  // BT=True is not a number, so whichever default is passed comes back.
  EXPECT_TRUE(ini->ReadBool("Num", "B1", false));
  EXPECT_FALSE(ini->ReadBool("Num", "B0", true));
  EXPECT_TRUE(ini->ReadBool("Num", "BT", true));
  EXPECT_FALSE(ini->ReadBool("Num", "BT", false));
  EXPECT_DOUBLE_EQ(ini->ReadFloat("Num", "F", 0), 1.5);
  // A decimal comma does not parse, so the default 9 is returned.
  EXPECT_DOUBLE_EQ(ini->ReadFloat("Num", "FBad", 9), 9);

  TStringList out;
  ini->GetStrings(&out);
  // Writing back drops the comments and the orphan key but keeps noequals and the duplicate Name.
  // A blank line follows each section, even the empty one.
  EXPECT_EQ(out.Text(),
            "[Main]\r\nName=Terrova  Earth\r\nQuoted=\"  spaced  \"\r\nnoequals\r\nExtra=2\r\nName=Dup\r\n\r\n"
            "[Empty]\r\n\r\n[Num]\r\nHex=$1F\r\nCHex=0x10\r\nNeg=-5\r\nBad=12a\r\nBig=9223372036854775807\r\n"
            "B1=1\r\nB0=0\r\nBT=True\r\nF=1.5\r\nFBad=1,5\r\n\r\n");
}

TEST(IniFiles, MemIniFileRoundTrip) {
  std::string dir = IoTestFolder();
  AnsiString f = dir + "settings.ini";
  {
    TMemIniFile ini(f);
    ini.WriteString("General", "Title", " Earth ");
    ini.WriteInteger("General", "Count", -12);
    ini.WriteInt64("General", "Huge", INT64_C(-9000000000000));
    ini.WriteBool("General", "On", true);
    ini.WriteFloat("General", "Scale", 0.25);
    ini.WriteDateTime("General", "When", 45000.5);
    TMemoryStream bin;
    bin.WriteBuffer("\x01\xAB\x00z", 4);
    // Writing starts at the stream's position: the 01 byte is skipped, and AB 00 7A (the letter z)
    // become the text AB007A.
    bin.SetPosition(1);
    ini.WriteBinaryStream("Data", "Blob", &bin);
    ini.WriteString("Gone", "x", "1");
    // Erasing and deleting match in another case, and neither Gone nor Temp may show up in the
    // saved bytes below.
    ini.EraseSection("gone");
    ini.WriteString("General", "Temp", "1");
    ini.DeleteKey("general", "TEMP");
    EXPECT_FALSE(FileExists(f));  // nothing is written before UpdateFile
    ini.UpdateFile();
  }
  // Title is saved with its blanks, so the trimming happens on reading. The date text comes from
  // DateTimeToStr, so the expectation follows whatever date format is in force.
  EXPECT_EQ(terrova::ReadFileBytes(f),
            "[General]\r\nTitle= Earth \r\nCount=-12\r\nHuge=-9000000000000\r\nOn=1\r\nScale=0.25\r\nWhen=" +
                DateTimeToStr(45000.5) + "\r\n\r\n[Data]\r\nBlob=AB007A\r\n\r\n");
  TMemIniFile back(f);
  EXPECT_EQ(back.ReadString("general", "title", ""), "Earth");  // reading trims
  EXPECT_EQ(back.ReadInteger("General", "Count", 0), -12);
  EXPECT_EQ(back.ReadInt64("General", "Huge", 0), INT64_C(-9000000000000));
  EXPECT_TRUE(back.ReadBool("General", "On", false));
  EXPECT_DOUBLE_EQ(back.ReadFloat("General", "Scale", 0), 0.25);
  EXPECT_DOUBLE_EQ(back.ReadDateTime("General", "When", 0), 45000.5);
  TMemoryStream blob;
  EXPECT_EQ(back.ReadBinaryStream("Data", "Blob", &blob), 3);
  EXPECT_EQ(blob.Bytes(), std::string("\xAB\x00z", 3));

  // Switching after loading must affect lookups at once: general no longer finds General.
  back.SetCaseSensitive(true);
  EXPECT_EQ(back.ReadString("general", "Title", "none"), "none");
  // The fresh folder has no other.ini, so reloading under that name leaves the ini without the old
  // keys.
  back.Rename(dir + "other.ini", true);
  EXPECT_EQ(back.ReadString("General", "Title", "none"), "none");
}

TEST(IniFiles, IniFileWritesThroughAndKeepsTheRestOfTheFile) {
  std::string dir = IoTestFolder();
  AnsiString f = dir + "app.ini";
  terrova::WriteFileAtomic(f, "; settings\n[Window]\nLeft=10\n; size\nWidth=300\n\n[Other]\nA=1\n");
  TIniFile ini(f);
  EXPECT_EQ(ini.ReadInteger("window", "left", 0), 10);
  // Left is replaced in its place, Top goes after the section's last filled line and before the
  // blank one, and the new section is put at the end after a blank line. The file's LF line ends
  // are kept.
  ini.WriteInteger("Window", "Left", 20);
  ini.WriteInteger("Window", "Top", 5);
  ini.WriteString("New", "Key", "v");
  EXPECT_EQ(terrova::ReadFileBytes(f),
            "; settings\n[Window]\nLeft=20\n; size\nWidth=300\nTop=5\n\n[Other]\nA=1\n\n[New]\nKey=v\n");
  // Removing Width leaves the comment above it; erasing Other takes its blank line along, so one
  // blank line still stands before [New].
  ini.DeleteKey("WINDOW", "width");
  ini.EraseSection("other");
  EXPECT_EQ(terrova::ReadFileBytes(f), "; settings\n[Window]\nLeft=20\n; size\nTop=5\n\n[New]\nKey=v\n");
  // Another writer changes the file: reads see it.
  terrova::WriteFileAtomic(f, "[Window]\r\nLeft=99\r\n");
  EXPECT_EQ(ini.ReadInteger("Window", "Left", 0), 99);
  ini.WriteBool("Window", "Max", false);
  // The added line takes the CR LF ends now used in the file, and false is written as 0.
  EXPECT_EQ(terrova::ReadFileBytes(f), "[Window]\r\nLeft=99\r\nMax=0\r\n");

  TIniFile fresh(dir + "none.ini");
  EXPECT_EQ(fresh.ReadString("a", "b", "d"), "d");
  // The parent folder does not exist and is not created by the write, so it must raise, naming the
  // full path.
  TIniFile bad(dir + "no/folder/x.ini");
  try {
    bad.WriteString("a", "b", "c");
    FAIL();
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir + "no/folder/x.ini");
  }
  TStringList s;
  ini.ReadSections(&s);
  EXPECT_EQ(Joined(s), "Window");
}

TEST(IniFiles, StringHash) {
  TStringHash h(7);
  h.Add("one", 1);
  h.Add("two", 2);
  EXPECT_EQ(h.ValueOf("two"), 2);
  EXPECT_TRUE(h.Modify("two", 22));
  // Modify reports whether the key was there. ValueOf answers -1 for a missing key, so a stored -1
  // would look the same.
  EXPECT_FALSE(h.Modify("three", 3));
  h.Remove("one");
  EXPECT_EQ(h.ValueOf("one"), -1);
  EXPECT_EQ(h.ValueOf("two"), 22);
  // For two characters the first is shifted left by 2 and the second xored in: 97 * 4 = 388, and
  // 388 xor 98 = 486.
  EXPECT_EQ(h.HashOf("ab"), Cardinal(('a' << 2) ^ 'b'));
}

TEST(IniFiles, IniFileReadsValuesWithoutTheirQuotes) {
  std::string dir = IoTestFolder();
  AnsiString f = dir + "q.ini";
  terrova::WriteFileAtomic(f, "[S]\nD=\"  spaced  \"\nS='single'\nE=\"\"\nOne=\"\nHalf=\"open\nMixed=\"x'\nIn=a\"b\"c\n");
  TIniFile ini(f);
  // One matching pair of outer quotes, single or double, is taken off. A lone quote, an unclosed
  // one, a mismatched pair and inner quotes stay, and the default is returned with its quotes
  // untouched.
  struct Case { const char* ident; const char* value; } cases[] = {
      {"D", "  spaced  "}, {"S", "single"}, {"E", ""}, {"One", "\""}, {"Half", "\"open"},
      {"Mixed", "\"x'"}, {"In", "a\"b\"c"}, {"Missing", "\"def\""},
  };
  for (auto& c : cases) EXPECT_EQ(ini.ReadString("s", c.ident, "\"def\""), c.value) << c.ident;
  TMemIniFile mem(f);  // keeps them
  EXPECT_EQ(mem.ReadString("S", "D", ""), "\"  spaced  \"");
  EXPECT_EQ(mem.ReadString("S", "S", ""), "'single'");
}

TEST(IniFiles, HashedListFindsWhatALinearSearchFinds) {
  THashedStringList h;
  TStringList plain;
  // The plain list supplies the expected answer. A failed count check leaves just this lambda, not
  // the test, and the trace names the edit that came before.
  auto same = [&](const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(h.Count(), plain.Count());
    for (const char* probe : {"a", "A", "b=2", "B=2", "c", "C=3", "x", "é", "É", "k", "k=v", "pad7", "PAD7=7", "k3"}) {
      EXPECT_EQ(h.IndexOf(probe), plain.IndexOf(probe)) << probe;
      EXPECT_EQ(h.IndexOfName(probe), plain.IndexOfName(probe)) << probe;
    }
  };
  // Enough lines that the hashed list uses its tables.
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) {
    // a=1 and A=dup share a name when case is ignored, so the tables must give the first of them.
    for (const char* s : {"a=1", "b=2", "A=dup", "c", "C=3", "\xE9=e"}) l->Add(s);
    for (int i = 0; i < 20; ++i) l->Add("pad" + std::to_string(i) + "=" + std::to_string(i));
  }
  same("added");
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) l->Put(0, "a=changed");
  same("value changed");
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) l->Put(0, "x=renamed");
  same("name changed");
  // Each later line moves down by one, so A=dup is now at 1; an index remembered from before would
  // be wrong.
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) l->Delete(1);
  same("deleted");
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) l->Insert(0, "b=2");
  same("inserted");
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) l->Exchange(0, 3);
  same("exchanged");
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) l->SetCaseSensitive(true);
  same("case sensitive");
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) l->Sort();
  same("sorted");
  // No line holds a colon, so names found a moment ago must now be missing.
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) l->SetNameValueSeparator(':');
  same("other separator");
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) l->Clear();
  same("cleared");
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain}) l->Add("k:v");
  same("short list");
  for (TStringList* l : {static_cast<TStringList*>(&h), &plain})
    for (int i = 0; i < 20; ++i) l->Add("k" + std::to_string(i) + ":" + std::to_string(i));
  // k:v is at 0 and k0 at 1, so the name k3 is found at 4.
  same("added after clear");
}

TEST(IniFiles, ManySectionsKeepTheirOrderAndLookups) {
  TStringList text;
  for (int i = 0; i < 20000; ++i) {
    text.Add("[Section" + std::to_string(i) + "]");
    text.Add("Key=" + std::to_string(i));
  }
  TMemIniFile ini("");
  ini.SetStrings(&text);
  EXPECT_EQ(ini.ReadString("SECTION19999", "key", ""), "19999");
  EXPECT_EQ(ini.ReadString("section0", "KEY", ""), "0");
  // The later sections move up one place, so index 5 becomes Section6. Writing the erased section
  // again puts it last, at 19999, in its new spelling.
  ini.EraseSection("Section5");
  EXPECT_FALSE(ini.SectionExists("Section5"));
  ini.WriteString("section5", "Key", "back");
  TStringList names;
  ini.ReadSections(&names);
  ASSERT_EQ(names.Count(), 20000);
  EXPECT_EQ(names.Get(5), "Section6");
  EXPECT_EQ(names.Get(19999), "section5");
  // The sections are already loaded, so the lookups must follow the new rule without another
  // parse.
  ini.SetCaseSensitive(true);
  EXPECT_EQ(ini.ReadString("Section7", "Key", ""), "7");
  EXPECT_EQ(ini.ReadString("SECTION7", "Key", "none"), "none");
}
