// Every writer of this library that replaces a file, failed at each step of
// the replacement in turn: the old file stays whole and no temporary is left.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "IniFiles.h"
#include "IoTestFolder.h"
#include "ReplaceFaultLoop.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "ZLib.h"

namespace {

// A writer saves version v of its content to a file; Check tells that the
// file holds version v. Prepare, when given, makes what the writer reads.
struct TSaveCase {
  const char* what;
  const char* file;
  std::function<void(const std::string& file, int v)> save;
  std::function<void(const std::string& file, int v)> check;
  std::function<void(const std::string& file)> prepare = {};
};

std::string Content(int v) {
  return "version " + std::to_string(v) + "\n" + std::string(size_t(1500 * v), char('a' + v));
}

const TSaveCase kCases[] = {
    {"TMemoryStream::SaveToFile", "memory.bin",
     [](const std::string& f, int v) {
       TMemoryStream m;
       std::string c = Content(v);
       m.WriteBuffer(c.data(), LongInt(c.size()));
       m.SaveToFile(f);
     },
     [](const std::string& f, int v) { EXPECT_EQ(terrova::ReadFileBytes(f), Content(v)); }},
    {"TStrings::SaveToFile", "lines.txt",
     [](const std::string& f, int v) {
       TStringList l;
       for (int i = 0; i < 100 * v; ++i) l.Add("line " + IntToStr(i) + " of version " + IntToStr(v));
       l.SaveToFile(f);
     },
     [](const std::string& f, int v) {
       TStringList l;
       l.LoadFromFile(f);
       ASSERT_EQ(l.Count(), 100 * v);
       EXPECT_EQ(l[0], "line 0 of version " + IntToStr(v));
     }},
    {"TMemIniFile::UpdateFile", "mem.ini",
     [](const std::string& f, int v) {
       TMemIniFile ini(f);
       for (int i = 0; i < 50; ++i) ini.WriteString("Section", "Key" + IntToStr(i), std::string(40, char('0' + v)));
       ini.UpdateFile();
     },
     [](const std::string& f, int v) {
       TMemIniFile ini(f);
       EXPECT_EQ(ini.ReadString("Section", "Key49", ""), std::string(40, char('0' + v)));
     }},
    {"TIniFile::WriteString", "file.ini",
     [](const std::string& f, int v) {
       TIniFile ini(f);
       ini.WriteString("Section", "Version", IntToStr(v) + std::string(2000, 'x'));
     },
     [](const std::string& f, int v) {
       TIniFile ini(f);
       EXPECT_EQ(ini.ReadString("Section", "Version", ""), IntToStr(v) + std::string(2000, 'x'));
     }},
    {"ZPackFile", "packed.z",
     [](const std::string& f, int v) { ZPackFile(f + ".in" + std::to_string(v), f, false, 1, 0); },
     [](const std::string& f, int v) { EXPECT_EQ(ZDecompressStr(terrova::ReadFileBytes(f)), Content(v)); },
     [](const std::string& f) {
       for (int v : {1, 2}) terrova::WriteFileAtomic(f + ".in" + std::to_string(v), Content(v));
     }},
    {"ZPackFile decompressing", "unpacked.txt",
     [](const std::string& f, int v) { ZPackFile(f + ".z" + std::to_string(v), f, true, 6, 1 << 20); },
     [](const std::string& f, int v) { EXPECT_EQ(terrova::ReadFileBytes(f), Content(v)); },
     [](const std::string& f) {
       for (int v : {1, 2}) terrova::WriteFileAtomic(f + ".z" + std::to_string(v), ZCompressStr(Content(v)));
     }},
};

// Over an old file, and where there was none: a failed first save leaves no file.
TEST(SaveFaults, EveryWriterKeepsTheOldFileAtEveryFailingStep) {
  for (bool old : {true, false}) {
    std::string dir = IoTestFolder();
    for (const TSaveCase& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (old ? " over an old file" : " as a new file"));
      std::string f = dir + c.file;
      if (c.prepare) c.prepare(f);
      if (old) c.save(f, 1);
      EXPECT_GT(terrova::test::EveryReplacementFault(f, [&] { c.save(f, 2); }), 3);
      c.check(f, 2);
    }
  }
}

}  // namespace
