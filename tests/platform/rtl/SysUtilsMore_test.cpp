// What SysUtils gained for its script binding: locales, the global format
// settings, time stamps and system times, the wide and buffer formats, the
// synchronizers, searches by number, version resources of program files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "ClassesThreads.h"
#include "SysUtils.h"

namespace {

namespace fs = std::filesystem;

// Settings come from a table inside the program, so the expected texts do not depend on the
// machine's own locale. Month and day names are indexed from 0, with March at 2 and Sunday at 0.
TEST(SysUtilsLocales, TheFixedTableAnswersEveryMachineAlike) {
  TFormatSettings fs;
  GetLocaleFormatSettings(1031, fs);
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(fs.ThousandSeparator, '.');
  EXPECT_EQ(fs.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(fs.LongMonthNames[2], "M\xE4rz");
  EXPECT_EQ(fs.ShortDayNames[0], "So");
  // In the pattern, the comma and point are fixed symbols for grouping and decimals; the
  // characters written come from the settings.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, fs), "1.234,50");
  GetLocaleFormatSettings(123456, fs);  // unknown: the user's locale
  EXPECT_EQ(fs.ShortDateFormat, DefaultFormatSettings().ShortDateFormat);
  EXPECT_EQ(fs.LongTimeFormat, DefaultFormatSettings().LongTimeFormat);
  EXPECT_EQ(GetLocaleStr(1036, 0x38, "?"), "janvier");
  EXPECT_EQ(GetLocaleStr(1036, 0x2A, "?"), "lundi");  // LOCALE_SDAYNAME1 is Monday
  // The last argument is returned when the table has no answer for the requested item.
  EXPECT_EQ(GetLocaleStr(1033, 0x7777, "def"), "def");
  EXPECT_EQ(GetLocaleChar(1040, 0x1E, '?'), '.');
  EXPECT_EQ(SysLocale().DefaultLCID, 1033);
  TLanguages& l = Languages();
  ASSERT_GT(l.Count(), 0);
  // An ID is "$" and eight hexadecimal digits: 2057 is 0x809. NameFromLCID takes the same number
  // as decimal text.
  EXPECT_EQ(l.ID(l.IndexOf(2057)), "$00000809");
  EXPECT_EQ(l.NameFromLCID("2057"), "English (United Kingdom)");
  EXPECT_EQ(l.NameFromLocaleID(1), "");
  EXPECT_EQ(l.IndexOf(1), -1);
  // Count() is one past the last index. Lookups of an unknown locale answer softly, but a bad
  // index raises.
  EXPECT_THROW(l.Name(l.Count()), ERangeError);
}

TEST(SysUtilsLocales, GlobalSettingsChangeForEveryThread) {
  // These settings are shared by the whole process, so the value found here is put back at the end
  // for the tests that follow.
  const AnsiString saved = terrova::GlobalFormatSettings().ShortDateFormat;
  terrova::ChangeGlobalFormatSettings([](TFormatSettings& fs) { fs.ShortDateFormat = "yyyy"; });
  AnsiString seen;
  // join comes before seen is read, so the plain string needs no lock.
  std::thread([&] { seen = terrova::GlobalFormatSettings().ShortDateFormat; }).join();
  EXPECT_EQ(seen, "yyyy");
  EXPECT_EQ(DefaultFormatSettings().ShortDateFormat, "M/d/yyyy");  // the constant stays
  // This call resets the global settings to the defaults, undoing the "yyyy" set above.
  GetFormatSettings();
  EXPECT_EQ(terrova::GlobalFormatSettings().ShortDateFormat, "M/d/yyyy");
  terrova::ChangeGlobalFormatSettings([&saved](TFormatSettings& fs) { fs.ShortDateFormat = saved; });
}

TEST(SysUtilsTimes, TimeStampsAndSystemTimes) {
  const TDateTime dt = EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 45);
  // The time 14:07:09.045 is 50,829,045 milliseconds after midnight. Date and time are compared as
  // separate fields, so the trip through one floating-point number must lose neither.
  const TTimeStamp ts = DateTimeToTimeStamp(dt);
  const Double ms = TimeStampToMSecs(ts);
  const TTimeStamp back = MSecsToTimeStamp(ms);
  EXPECT_EQ(back.Date, ts.Date);
  EXPECT_EQ(back.Time, ts.Time);
  // So many milliseconds give a day number no integer field can hold, and this must raise rather
  // than wrap.
  EXPECT_THROW(MSecsToTimeStamp(1e30), EConvertError);
  TSystemTime st;
  DateTimeToSystemTime(dt, st);
  EXPECT_EQ(st.wYear, 2026);
  EXPECT_EQ(st.wDayOfWeek, 4);  // Thursday
  EXPECT_EQ(st.wMilliseconds, 45);
  EXPECT_DOUBLE_EQ(SystemTimeToDateTime(st), dt);
  // Month 13 is refused, not carried over into the next year.
  st.wMonth = 13;
  EXPECT_THROW(SystemTimeToDateTime(st), EConvertError);
}

TEST(SysUtilsFormats, WideAndBufferForms) {
  // The Cyrillic letter has no place in Windows-1252, so formatting by way of a narrow string
  // would lose it.
  const WideString name = u"\u0416\u00e9";
  const TVarRec args[] = {VarRecOf(name), VarRecOf(5)};
  EXPECT_EQ(WideFormatV(u"%s=%d \u20ac", args, 2, DefaultFormatSettings()), u"\u0416\u00e9=5 \u20ac");
  AnsiString buffer;
  // Only five characters of the format are used, "%d-xy", which gives "5-xy"; the buffer limit of
  // 3 then cuts it to "5-x". Passing args + 1 skips the wide string.
  EXPECT_EQ(FormatBufV(buffer, 3, "%d-xyz", 5, args + 1, 1, DefaultFormatSettings()), 3u);
  EXPECT_EQ(buffer, "5-x");
  // The second %d has no argument left, since the count passed is 1.
  EXPECT_THROW(FormatBufV(buffer, 9, "%d %d", 5, args + 1, 1, DefaultFormatSettings()), EConvertError);
}

TEST(SysUtilsFormats, SmallRoutinesOfTheSingleByteWorld) {
  EXPECT_EQ(ByteType("abc", 2), mbSingleByte);
  // A length beyond the text is cut to the text's own three characters.
  EXPECT_EQ(ByteToCharLen("abc", 9), 3);
  EXPECT_EQ(CharToByteIndex("abc", 0), 0);
  EXPECT_EQ(CharLength("abc", 1), 1);
  EXPECT_TRUE(IsValidIdent("a.b.c", true));
  EXPECT_FALSE(IsValidIdent(".a", true));
  // Style 0 writes single line feeds, and "\r\n" counts as one break, not two.
  EXPECT_EQ(AdjustLineBreaks("a\r\nb\rc", 0), "a\nb\nc");
  EXPECT_EQ(LoadStr(65000), "");
  EXPECT_TRUE(CheckWin32Version(5, 1));
  EXPECT_FALSE(CheckWin32Version(6));
  EXPECT_THROW(LoadPackage("p.bpl"), EPackageError);
  EXPECT_THROW(FinalizePackage(1), EPackageError);
  EXPECT_TRUE(CallTerminateProcs());
  // The class is chosen at run time through its class reference. The object is returned unthrown
  // and belongs to the caller, hence the delete below.
  Exception* e = terrova::NewException(EConvertError::StaticClass(), "x", 4);
  EXPECT_EQ(e->ClassType(), EConvertError::StaticClass());
  EXPECT_EQ(e->HelpContext, 4);
  delete e;
  EXPECT_THROW(terrova::NewException(TLanguages::StaticClass(), "x"), EInvalidCast);
}

TEST(SysUtilsSync, SimpleLockIsOneThreadsAtATime) {
  TSimpleRWSync s;
  s.EndWrite();  // not held: nothing
  s.BeginRead();
  // Reading and writing take the same lock here, and its holder may enter again. Two entries are
  // now open, so both must be ended before another thread gets in.
  EXPECT_TRUE(s.BeginWrite());  // the holder again
  std::atomic<bool> entered{false};
  std::thread other([&] {
    s.BeginWrite();
    entered = true;
    s.EndWrite();
  });
  // The pause gives the other thread time to reach BeginWrite. If it starts late, the check still
  // passes, so a slow machine causes no false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  // Both levels are released before join; joining first would wait forever for a thread blocked on
  // this lock.
  s.EndWrite();
  s.EndRead();
  other.join();
  EXPECT_TRUE(entered);
  TMultiReadExclusiveWriteSynchronizer m;
  m.BeginWrite();
  m.EndWrite();
  m.BeginWrite();
  m.EndWrite();
  // Each of the two write sections raised the level by one.
  EXPECT_EQ(m.RevisionLevel(), 2u);
}

TEST(SysUtilsSync, ThreadLocalCounterKeepsOneEntryAThread) {
  TThreadLocalCounter c;
  TThreadInfo* a = nullptr;
  TThreadInfo* b = nullptr;
  c.Open(a);
  c.Open(b);
  // Opening twice on one thread returns the same entry instead of adding another.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->Active, 1);
  // Close clears only the pointer passed to it; the other one still names the entry until Delete
  // takes it.
  c.Close(b);
  EXPECT_EQ(b, nullptr);
  c.Delete(a);
  EXPECT_EQ(a, nullptr);
}

// ---- searches and program files --------------------------------------------------------------
class SysUtilsFiles : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests do not meet each other's files. It is
  // emptied first in case an earlier run left something behind.
  void SetUp() override {
    fDir = fs::path(TERROVA_TEST_OUTPUT) /
           ("sysutils-more-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(fDir);
    fs::create_directories(fDir);
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure without throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(fDir, ec);
  }
  fs::path fDir;
};

TEST_F(SysUtilsFiles, SearchesAreNumbersThatCopiesDoNotShare) {
  std::ofstream(fDir / "a.txt") << "1";
  std::ofstream(fDir / "b.txt") << "22";
  TSearchRec f;
  ASSERT_EQ(FindFirst((fDir / "*.txt").string(), faAnyFile, f), 0);
  EXPECT_NE(f.FindHandle, 0u);
  // A copy gets handle 0, so the search has one owner and a copy can neither advance nor close it.
  TSearchRec copy = f;
  EXPECT_EQ(copy.FindHandle, 0u);
  // 18 is also what the original returns once its matches are used up, so a copy looks like a
  // finished search.
  EXPECT_EQ(FindNext(copy), 18);
  EXPECT_EQ(FindNext(f), 0);
  EXPECT_EQ(f.Name, "b.txt");
  EXPECT_EQ(FindNext(f), 18);
  FindClose(f);
  FindClose(f);
  // A number that belongs to no search gives a different error, 6, and closing it does nothing
  // harmful to the test.
  f.FindHandle = 777777;
  EXPECT_EQ(FindNext(f), 6);
  FindClose(f);
}

// A Windows program file of one resource section with a version resource
// (file version major.minor), and the .NET header when asked.
std::string PeImage(uint16_t major, uint16_t minor, bool clr) {
  // Headers fill the first 0x200 bytes and the one section fills the rest. Bytes not written below
  // stay zero.
  std::string b(0x400, '\0');
  // memcpy stores values at any offset without alignment trouble, in the host's byte order; the
  // file format is little-endian.
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  put16(0, 0x5A4D);
  // The field at 0x3C points to the signature at 0x40, whose four bytes are followed by the file
  // header at 0x44.
  put32(0x3C, 0x40);
  put32(0x40, 0x4550);
  const size_t file = 0x44, opt = file + 20;
  put16(file, 0x14C);
  put16(file + 2, 1);     // sections
  put16(file + 16, 224);  // optional header size
  put16(opt, 0x10B);      // PE32
  put32(opt + 92, 16);    // data directories
  // Directory slots take eight bytes each, address then size. Slot 2 is the resource directory.
  put32(opt + 96 + 8 * 2, 0x1000);
  put32(opt + 96 + 8 * 2 + 4, 0x100);
  if (clr) {
    // Slot 14 is the .NET header. The 72 bytes it points to stay zero, so the slot alone makes the
    // file count as an assembly.
    put32(opt + 96 + 8 * 14, 0x1100);
    put32(opt + 96 + 8 * 14 + 4, 72);
  }
  const size_t sec = opt + 224;
  std::memcpy(&b[sec], ".rsrc", 5);
  // Virtual size and address, then size and offset in the file. Address 0x1000 lies at offset
  // 0x200, so a reader subtracts 0xE00 from an address to find its bytes.
  put32(sec + 8, 0x200);
  put32(sec + 12, 0x1000);
  put32(sec + 16, 0x200);
  put32(sec + 20, 0x200);
  // The resource tree has three levels: type, name and language. Each directory here is a 16-byte
  // header, with its entry count at 14, and one 8-byte entry. That makes 0x18 bytes and puts the
  // levels at 0, 0x18 and 0x30, with the data entry at 0x48. Offsets count from root, and the high
  // bit marks one that leads to another directory.
  const size_t root = 0x200;
  put16(root + 14, 1);
  put32(root + 16, 16);  // RT_VERSION
  put32(root + 20, 0x80000000u | 0x18);
  put16(root + 0x18 + 14, 1);
  put32(root + 0x18 + 16, 1);
  put32(root + 0x18 + 20, 0x80000000u | 0x30);
  put16(root + 0x30 + 14, 1);
  put32(root + 0x30 + 16, 0x409);
  put32(root + 0x30 + 20, 0x48);
  // This is a virtual address, unlike the offsets above: 0x1058 less 0xE00 is 0x258, where info
  // starts.
  put32(root + 0x48, 0x1058);  // the data's address and size
  put32(root + 0x48 + 4, 92);
  const size_t info = root + 0x58;
  // Three 16-bit fields and the key with its final zero take 6 + 32 = 38 bytes, padded to 40. The
  // 52-byte fixed block follows, 92 in all.
  put16(info, 92);
  put16(info + 2, 52);
  const char16_t key[] = u"VS_VERSION_INFO";
  std::memcpy(&b[info + 6], key, sizeof key);
  put32(info + 40, 0xFEEF04BDu);
  // Major goes in the upper half, so 3 and 2 give 0x00030002.
  put32(info + 48, (uint32_t(major) << 16) | minor);
  return b;
}

TEST_F(SysUtilsFiles, VersionResourcesOfProgramFiles) {
  const std::string good = (fDir / "good.exe").string();
  std::ofstream(good, std::ios::binary) << PeImage(3, 2, false);
  EXPECT_EQ(GetFileVersion(good), 0x00030002u);
  EXPECT_FALSE(IsAssembly(good));
  const std::string net = (fDir / "net.dll").string();
  std::ofstream(net, std::ios::binary) << PeImage(1, 0, true);
  EXPECT_TRUE(IsAssembly(net));
  // Damaged files: every cut and a resource pointing past the end answer "no version".
  const std::string image = PeImage(3, 2, false);
  const std::string cut = (fDir / "cut.exe").string();
  // The cuts fall in different structures: an empty file, one byte short of the pointer at 0x3C,
  // inside the optional header, before the section data, inside the data entry, and just after the
  // version block's signature but before its numbers.
  for (size_t n : {size_t(0), size_t(63), size_t(0x60), size_t(0x200), size_t(0x250), size_t(0x284)}) {
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << image.substr(0, n);
    EXPECT_EQ(GetFileVersion(cut), 0xFFFFFFFFu) << n;
  }
  std::string wild = image;
  const uint32_t far = 0x7FFFFFF0u;
  // 0x200 + 20 is the offset field of the root's entry. Its new value lies far outside the
  // 0x400-byte file, so it must be checked before it is followed.
  std::memcpy(&wild[0x200 + 20], &far, 4);
  std::ofstream(cut, std::ios::binary | std::ios::trunc) << wild;
  EXPECT_EQ(GetFileVersion(cut), 0xFFFFFFFFu);
  std::ofstream(cut, std::ios::binary | std::ios::trunc) << "not a program";
  EXPECT_EQ(GetFileVersion(cut), 0xFFFFFFFFu);
  EXPECT_EQ(GetFileVersion((fDir / "missing").string()), 0xFFFFFFFFu);
}

}  // namespace
