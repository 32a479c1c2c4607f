// Every writer of this library that replaces a file, failed at each step of
// the replacement in turn: the old file stays whole and no temporary is left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "IniFiles.h"
#include "IoTestFolder.h"
#include "Registry.h"
#include "ReplaceFaultLoop.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "ZLib.h"

namespace {

using terrova::test::TSaveCase;

// Text and length both depend on v: version 1 ends in 1500 times 'b' and version 2 in 3000 times
// 'c'. A mixed or shortened file therefore matches neither.
std::string Content(int v) {
  return "version " + std::to_string(v) + "\n" + std::string(size_t(1500 * v), char('a' + v));
}

// Runs f with the key store in the folder of file (".../Terrova/registry").
template <class F> auto WithStoreAt(const std::string& file, F f) {
  // Two levels up from ".../Terrova/registry" is the folder that XDG_CONFIG_HOME has to name.
  const std::filesystem::path config = std::filesystem::path(file).parent_path().parent_path();
  std::optional<std::string> old;
  if (const char* o = std::getenv("XDG_CONFIG_HOME")) old = o;
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The destructor puts the variable back on every way out, also when f throws because a step of
  // the save failed.
  struct TBack {
    std::optional<std::string>& old;
    ~TBack() {
      if (old) setenv("XDG_CONFIG_HOME", old->c_str(), 1);
      else unsetenv("XDG_CONFIG_HOME");
    }
  } back{old};
  // Also works for an f that returns nothing, as the check of the registry case does.
  return f();
}

// Each entry has a label, a file name, a save of version v and a check that the file holds version
// v. Some add a preparation that makes what the save needs beforehand.
const TSaveCase kCases[] = {
    {"TMemoryStream::SaveToFile", "memory.bin",
     [](const std::string& f, int v) {
       TMemoryStream m;
       std::string c = Content(v);
       m.WriteBuffer(c.data(), LongInt(c.size()));
       m.SaveToFile(f);
       return true;
     },
     [](const std::string& f, int v) { EXPECT_EQ(terrova::ReadFileBytes(f), Content(v)); }},
    {"TStrings::SaveToFile", "lines.txt",
     [](const std::string& f, int v) {
       TStringList l;
       // The number of lines grows with the version, 100 or 200, so the count alone shows which
       // one was loaded.
       for (int i = 0; i < 100 * v; ++i) l.Add("line " + IntToStr(i) + " of version " + IntToStr(v));
       l.SaveToFile(f);
       return true;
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
       // The 50 values are collected in memory and reach the file together in this one save.
       ini.UpdateFile();
       return true;
     },
     [](const std::string& f, int v) {
       TMemIniFile ini(f);
       // Key49 was written last, so a file cut off early would lack it.
       EXPECT_EQ(ini.ReadString("Section", "Key49", ""), std::string(40, char('0' + v)));
     }},
    {"TIniFile::WriteString", "file.ini",
     [](const std::string& f, int v) {
       TIniFile ini(f);
       ini.WriteString("Section", "Version", IntToStr(v) + std::string(2000, 'x'));
       return true;
     },
     [](const std::string& f, int v) {
       TIniFile ini(f);
       EXPECT_EQ(ini.ReadString("Section", "Version", ""), IntToStr(v) + std::string(2000, 'x'));
     }},
    {"ZPackFile", "packed.z",
     [](const std::string& f, int v) {
       // The input is a separate file for each version, so the save replaces only f.
       ZPackFile(f + ".in" + std::to_string(v), f, false, 1, 0);
       return true;
     },
     [](const std::string& f, int v) { EXPECT_EQ(ZDecompressStr(terrova::ReadFileBytes(f)), Content(v)); },
     [](const std::string& f) {
       // Both inputs are made ahead of the saves, so writing them is no part of the save itself.
       for (int v : {1, 2}) terrova::WriteFileAtomic(f + ".in" + std::to_string(v), Content(v));
     }},
    {"ZPackFile decompressing", "unpacked.txt",
     [](const std::string& f, int v) {
       ZPackFile(f + ".z" + std::to_string(v), f, true, 6, 1 << 20);
       return true;
     },
     [](const std::string& f, int v) { EXPECT_EQ(terrova::ReadFileBytes(f), Content(v)); },
     [](const std::string& f) {
       // Compressed here in memory, so that this case has only the decompressing of ZPackFile to
       // do.
       for (int v : {1, 2}) terrova::WriteFileAtomic(f + ".z" + std::to_string(v), ZCompressStr(Content(v)));
     }},
    {"TRegistry::WriteString", "Terrova/registry",
     [](const std::string& f, int v) {
       return WithStoreAt(f, [&] {
         // Made inside WithStoreAt, when the variable already points to the folder of f.
         TRegistry r;
         if (!r.OpenKey("", false)) return false;  // the root: one write a save
         r.WriteString("Version", IntToStr(v) + std::string(2000, 'x'));
         return true;
       });
     },
     [](const std::string& f, int v) {
       WithStoreAt(f, [&] {
         TRegistry r;
         // ASSERT_TRUE returns without a value on failure, so this lambda may not return one.
         ASSERT_TRUE(r.OpenKey("", false));
         EXPECT_EQ(r.ReadString("Version"), IntToStr(v) + std::string(2000, 'x'));
       });
     },
     [](const std::string& f) {  // the folder and its lock file are there before the first write
       std::filesystem::create_directories(std::filesystem::path(f).parent_path());
       std::ofstream(f + ".lock");
     }},
};

TEST(SaveFaults, EveryWriterKeepsTheOldFileAtEveryFailingStep) { terrova::test::EverySaveCase(IoTestFolder(), kCases); }

}  // namespace
