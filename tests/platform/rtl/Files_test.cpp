/*
 * Exercises the file name functions and file operations of the run-time library on a Unix file
 * system, where names may carry drive letters, backslashes and a different letter case. The first
 * tests only split and join strings; the later ones create real files under the folder from
 * IoTestFolder and look them up again. Paths are built by appending straight to that folder, so it
 * must end in a separator. Files are mostly created with WriteFileAtomic, whose own guarantees on
 * mode, links and leftovers are tested near the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "IoTestFolder.h"
#include "ClassesStreams.h"
#include "SysUtils.h"

TEST(Files, FileNameParts) {
  struct Case { const char* name; const char* path; const char* dir; const char* file; const char* ext; const char* drive; }
  cases[] = {
      {"C:\\Data\\Layer.bmp", "C:\\Data\\", "C:\\Data", "Layer.bmp", ".bmp", "C:"},
      {"C:\\Layer.bmp", "C:\\", "C:\\", "Layer.bmp", ".bmp", "C:"},
      {"C:Layer", "C:", "C:", "Layer", "", "C:"},
      {"..\\a\\B.tar.gz", "..\\a\\", "..\\a", "B.tar.gz", ".gz", ""},
      {"/usr/share/x.txt", "/usr/share/", "/usr/share", "x.txt", ".txt", ""},
      {"/x", "/", "/", "x", "", ""},
      {"mixed/sub\\f.ini", "mixed/sub\\", "mixed/sub", "f.ini", ".ini", ""},
      {"dir.d\\noext", "dir.d\\", "dir.d", "noext", "", ""},
      {".hidden", "", "", ".hidden", ".hidden", ""},
      {"\\\\server\\share\\f.txt", "\\\\server\\share\\", "\\\\server\\share", "f.txt", ".txt", "\\\\server\\share"},
      {"", "", "", "", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtractFilePath(c.name), c.path);
    EXPECT_EQ(ExtractFileDir(c.name), c.dir);
    EXPECT_EQ(ExtractFileName(c.name), c.file);
    EXPECT_EQ(ExtractFileExt(c.name), c.ext);
    EXPECT_EQ(ExtractFileDrive(c.name), c.drive);
  }
  EXPECT_EQ(ChangeFileExt("a\\b.c.txt", ".ini"), "a\\b.c.ini");
  // The dot belongs to the folder, so the extension is appended instead of replacing everything
  // after dir.
  EXPECT_EQ(ChangeFileExt("dir.d/noext", ".ini"), "dir.d/noext.ini");
  EXPECT_EQ(ChangeFileExt("x.bmp", ""), "x");
  // The added separator follows the style of the name: a backslash after C:\data, a slash after
  // /data.
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\data"), "C:\\data\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/data"), "/data/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/data/"), "/data/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("C:\\data\\"), "C:\\data");
  // Removing the slash from the root would leave an empty name, so it is kept.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(Files, RelativeAndExpandedNames) {
  // Anything after the base's last separator counts as a file name and is ignored, so p.ter does
  // not add a level. Shared folders are compared without regard to case, each remaining base
  // folder becomes one "..", and a target on another drive is returned whole.
  struct Case { const char* base; const char* dest; const char* rel; } cases[] = {
      {"C:\\proj\\maps\\", "C:\\proj\\data\\a.bmp", "..\\data\\a.bmp"},
      {"C:\\proj\\maps\\p.ter", "C:\\PROJ\\maps\\sub\\a.bmp", "sub\\a.bmp"},
      {"C:\\proj\\", "D:\\x.bmp", "D:\\x.bmp"},
      {"/home/u/proj/", "/home/u/other/x/y.txt", "../other/x/y.txt"},
  };
  for (auto& c : cases) EXPECT_EQ(ExtractRelativePath(c.base, c.dest), c.rel) << c.dest;
  EXPECT_EQ(ExpandFileName("/a/b/../c/./d.txt"), "/a/c/d.txt");
  // Going up from the root stays at the root, so the surplus ".." is dropped.
  EXPECT_EQ(ExpandFileName("/a/../../x"), "/x");
  EXPECT_EQ(ExpandFileName("sub\\f.txt"), GetCurrentDir() + "/sub/f.txt");
  // Stored names use backslashes whatever the native form. The base is taken as a folder even
  // without a trailing separator: from /p/maps one step up leads to /p, then down to data.
  EXPECT_EQ(terrova::StoredPath("/p/data/a.bmp", "/p/maps"), "..\\data\\a.bmp");
  EXPECT_EQ(terrova::StoredPath("data/a.bmp"), "data\\a.bmp");
}

TEST(Files, StoredNamesFoundIgnoringCase) {
  std::string dir = IoTestFolder();
  ForceDirectories(dir + "x/y");
  ForceDirectories(dir + "x/a");
  // The content is three bytes long, which the size check at the end of this test relies on.
  terrova::WriteFileAtomic(dir + "x/a/b.bmp", "bmp");
  // Each part of a stored name is matched against the disk ignoring case, and the spelling found
  // there is returned. Thus ..\A\b.BMP from x/y gives x/a/b.bmp. The base works with or without a
  // trailing slash.
  struct Case { const char* stored; const char* base; const char* native; } cases[] = {
      {"..\\a\\B.bmp", "x/y", "x/a/b.bmp"},
      {"..\\A\\b.BMP", "x/y/", "x/a/b.bmp"},
      {"a\\b.bmp", "x", "x/a/b.bmp"},
      {".\\A\\.\\B.bmp", "x", "x/a/b.bmp"},
      {"..\\a\\New.bmp", "x/y", "x/a/New.bmp"},  // missing: spelled as stored
      {"..\\Missing\\B.bmp", "x/y", "x/Missing/B.bmp"},
  };
  for (auto& c : cases) {
    std::string base = dir;
    base.append(c.base);
    std::string want = dir;
    want.append(c.native);
    EXPECT_EQ(terrova::NativePath(c.stored, base), want) << c.stored;
  }
  // An absolute stored name ignores the base folder and loses its drive letter.
  EXPECT_EQ(terrova::NativePath("C:\\x\\y.txt", dir), "/x/y.txt");
  EXPECT_TRUE(FileExists(dir + "X\\A\\B.BMP"));
  // A folder is not a file, even though the name exists.
  EXPECT_FALSE(FileExists(dir + "x\\a"));
  EXPECT_TRUE(DirectoryExists(dir + "X\\a"));
  EXPECT_EQ(terrova::FileGetSize(dir + "x/A/b.bmp"), 3);
  // A missing file gives -1, which keeps it distinct from an empty file of size 0.
  EXPECT_EQ(terrova::FileGetSize(dir + "x/a/none"), -1);
}

TEST(Files, FolderAndFileOperations) {
  std::string dir = IoTestFolder();
  EXPECT_TRUE(ForceDirectories(dir + "p\\q\\r"));
  EXPECT_TRUE(DirectoryExists(dir + "p/q/r"));
  // CreateDir reports false for a folder that already exists.
  EXPECT_FALSE(CreateDir(dir + "p/q/r"));
  EXPECT_FALSE(RemoveDir(dir + "p/q"));  // not empty
  EXPECT_TRUE(RemoveDir(dir + "p/q/r/"));
  terrova::WriteFileAtomic(dir + "p/f.txt", "1");
  terrova::WriteFileAtomic(dir + "p/g.txt", "2");
  EXPECT_FALSE(RenameFile(dir + "p/f.txt", dir + "p/g.txt"));  // never replaces
  // This works only because the refused rename above left f.txt in place.
  EXPECT_TRUE(RenameFile(dir + "p/f.txt", dir + "p/h.txt"));
  EXPECT_TRUE(DeleteFile(dir + "P/H.TXT"));
  EXPECT_FALSE(DeleteFile(dir + "p/h.txt"));
  // DeleteFile does not remove folders.
  EXPECT_FALSE(DeleteFile(dir + "p"));
  Integer age = DateTimeToFileDate(EncodeDate(2020, 6, 15) + EncodeTime(13, 45, 30, 0));
  EXPECT_EQ(FileSetDate(dir + "p/g.txt", age), 0);
  EXPECT_EQ(FileAge(dir + "p/g.txt"), age);
  TDateTime dt;
  ASSERT_TRUE(FileAge(dir + "p/g.txt", dt));
  // The tolerance is in days: 1e-6 is about 0.09 seconds.
  EXPECT_NEAR(dt, EncodeDate(2020, 6, 15) + EncodeTime(13, 45, 30, 0), 1e-6);
  EXPECT_NEAR(FileDateToDateTime(age), dt, 1e-6);
  EXPECT_EQ(FileAge(dir + "p/none"), -1);
  EXPECT_EQ(FileGetAttr(dir + "p") & faDirectory, faDirectory);
  // The folder list is separated by semicolons, and a folder that does not exist is passed over.
  EXPECT_EQ(FileSearch("g.txt", dir + "nowhere;" + dir + "p"), dir + "p/g.txt");
  EXPECT_EQ(FileSearch("zz.txt", dir + "p"), "");
  std::string old = GetCurrentDir();
  EXPECT_TRUE(SetCurrentDir(dir + "P"));
  EXPECT_TRUE(FileExists("G.txt"));
  // The current directory belongs to the whole process, so it is put back for the tests that run
  // afterwards.
  EXPECT_TRUE(SetCurrentDir(old));
}

TEST(Files, FindFirstWithMasksAndAttributes) {
  std::string dir = IoTestFolder();
  for (auto n : {"b.BMP", "a.bmp", "c.txt", "noext", ".hid.bmp"}) terrova::WriteFileAtomic(dir + n, "12345");
  ForceDirectories(dir + "sub.bmp");
  // Joins the names found for a mask into one string, marking folders with a slash. The result
  // also fixes the order in which entries are returned. FindClose is called only after a
  // successful FindFirst.
  auto find = [&](const char* mask, Integer attr) {
    std::string got;
    TSearchRec sr;
    std::string path = dir;
    path.append(mask);
    if (FindFirst(path, attr, sr) == 0) {
      do got += sr.Name + ((sr.Attr & faDirectory) ? "/ " : " ");
      while (FindNext(sr) == 0);
      FindClose(sr);
    }
    return got;
  };
  // With attribute 0 only ordinary files are returned. Adding faDirectory lets sub.bmp in, and
  // faAnyFile also brings the hidden dot file.
  EXPECT_EQ(find("*.bmp", 0), "a.bmp b.BMP ");
  EXPECT_EQ(find("*.bmp", faDirectory), "a.bmp b.BMP sub.bmp/ ");
  EXPECT_EQ(find("*.bmp", faAnyFile), ".hid.bmp a.bmp b.BMP sub.bmp/ ");
  EXPECT_EQ(find("?.*", 0), "a.bmp b.BMP c.txt ");
  // A mask ending in .* also accepts a name without any dot, and so does *.* below.
  EXPECT_EQ(find("noext.*", 0), "noext ");
  EXPECT_EQ(find("*.*", 0), "a.bmp b.BMP c.txt noext ");
  EXPECT_EQ(find("*.png", faAnyFile), "");
  TSearchRec sr;
  EXPECT_NE(FindFirst(dir + "missing\\*.*", faAnyFile, sr), 0);
  // A name without wildcards is still searched ignoring case, and sr.Name returns the spelling on
  // disk.
  ASSERT_EQ(FindFirst(dir + "C.TXT", 0, sr), 0);
  EXPECT_EQ(sr.Name, "c.txt");
  EXPECT_EQ(sr.Size, 5);
  EXPECT_EQ(sr.Time, FileAge(dir + "c.txt"));
  EXPECT_NE(FindNext(sr), 0);
}

TEST(Files, MaskTable) {
  // The mask must cover the whole name, so *.bmp rejects layer.bmpx. For abxbc against a*bc the
  // star first tries an empty match, fails at x, and has to retry with "bx". An empty name matches
  // * but not ?.
  struct Case { const char* name; const char* mask; bool match; } cases[] = {
      {"Layer.BMP", "*.bmp", true}, {"layer.bmpx", "*.bmp", false}, {"a", "?", true}, {"ab", "?", false},
      {"abc", "a*c", true},         {"abxbc", "a*bc", true},        {"abc", "*", true}, {"x", "*.*", true},
      {"x.y.z", "*.z", true},       {"x.y.z", "x.*", true},          {"", "*", true},   {"", "?", false},
  };
  for (auto& c : cases) EXPECT_EQ(terrova::MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(Files, FoldersAndClocks) {
  std::string prog = terrova::ProgramFolder();
  ASSERT_FALSE(prog.empty());
  EXPECT_EQ(prog.back(), '/');
  EXPECT_TRUE(FileExists(prog + "test_rtl"));
  EXPECT_EQ(terrova::SettingsFolder(), prog);  // the build folder is writable
  UInt64 t0 = GetTickCount64();
  double m0 = terrova::MonotonicSeconds();
  Sleep(20);
  // The limit is one millisecond under the sleep time, which leaves some slack for clock
  // granularity.
  EXPECT_GE(GetTickCount64() - t0, 19u);
  EXPECT_GE(terrova::MonotonicSeconds() - m0, 0.019);
  EXPECT_EQ(Cardinal(GetTickCount() - Cardinal(GetTickCount64())) < 1000u, true);
}

TEST(Files, WriteFileAtomicKeepsModeAndLeavesNoTemporaries) {
  std::string dir = IoTestFolder();
  std::string f = dir + "a.txt";
  terrova::WriteFileAtomic(f, "one");
  ::chmod(f.c_str(), 0640);
  terrova::WriteFileAtomic(f, "two");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  // The second write replaced the content but has to carry over the 0640 mode set in between.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(terrova::ReadFileBytes(f), "two");
  EXPECT_THROW(terrova::WriteFileAtomic(dir + "none/a.txt", "x"), EFCreateError);
  // Through a link the file it points to is replaced; a read-only file is refused.
  ASSERT_EQ(::symlink("a.txt", (dir + "link").c_str()), 0);
  terrova::WriteFileAtomic(dir + "link", "three");
  // Reading through the real name shows that the target received the text and the link was not
  // turned into a file of its own.
  EXPECT_EQ(terrova::ReadFileBytes(f), "three");
  ::chmod(f.c_str(), 0440);
  EXPECT_THROW(terrova::WriteFileAtomic(f, "four"), EFCreateError);
  EXPECT_THROW(TFileStream(f, fmCreate), EFCreateError);
  // Neither refused attempt may truncate or alter the file.
  EXPECT_EQ(terrova::ReadFileBytes(f), "three");
  ::unlink((dir + "link").c_str());
  TSearchRec sr;
  std::string all;
  if (FindFirst(dir + "*", faAnyFile, sr) == 0) do all += sr.Name + " "; while (FindNext(sr) == 0);
  // Listing everything would reveal a leftover temporary file. The link was removed first so that
  // a.txt is the only entry besides the two folder entries.
  EXPECT_EQ(all, ". .. a.txt ");
}

TEST(Files, AttributesCaseAndErrors) {
  std::string dir = IoTestFolder();
  std::string f = dir + "Data.TXT";
  terrova::WriteFileAtomic(f, "x");
  EXPECT_FALSE(FileIsReadOnly(f));
  EXPECT_TRUE(FileSetReadOnly(dir + "data.txt", true));
  EXPECT_TRUE(FileIsReadOnly(f));
  EXPECT_EQ(FileGetAttr(f) & faReadOnly, faReadOnly);
  // Setting attributes to 0 clears read-only, and a return value of 0 means success.
  EXPECT_EQ(FileSetAttr(f, 0), 0);
  EXPECT_FALSE(FileIsReadOnly(f));
  EXPECT_NE(FileSetAttr(dir + "none", 0), 0);
  Integer h = FileOpen(f, fmOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileGetDate(h), FileAge(f));
  FileClose(h);
  EXPECT_EQ(FileGetDate(-1), -1);

  TFilenameCaseMatch m;
  // The match kind comes back in m: a hit found only by ignoring case is mkSingleMatch, the exact
  // spelling is mkExactMatch, and a name with no counterpart is mkNone.
  EXPECT_EQ(ExpandFileNameCase(dir + "data.txt", m), f);
  EXPECT_EQ(m, mkSingleMatch);
  EXPECT_EQ(ExpandFileNameCase(f, m), f);
  EXPECT_EQ(m, mkExactMatch);
  ExpandFileNameCase(dir + "other.txt", m);
  EXPECT_EQ(m, mkNone);
  EXPECT_EQ(ExtractShortPathName(dir + "none"), "");
  EXPECT_EQ(ChangeFilePath("C:\\a\\f.bmp", "/data"), "/data/f.bmp");
  EXPECT_EQ(AnsiCompareFileName("ABC.txt", "abc.TXT"), 0);
  EXPECT_GT(DiskSize(0), 0);
  EXPECT_GE(DiskFree(0), 0);
  EXPECT_EQ(DiskFree(3), -1);

  try {
    RaiseLastOSError(2);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
    EXPECT_STREQ(e.what(), "System Error.  Code: 2.\nNo such file or directory");
  }
  // An error code of 0 still raises, so a caller cannot continue past this call.
  EXPECT_THROW(RaiseLastOSError(0), EOSError);
  EXPECT_TRUE(Win32Check(true));
}
