/*
 * Checks the two file systems behind one interface, the disk and a resource store kept in a single
 * file, along with the helpers that save, expand names and list documents. A file system is
 * obtained from a description, which is a streamed component; equal descriptions share one counted
 * object until the last release. Saves to disk are checked for their backup and temporary files,
 * and writes to the store are checked through the stream that carries them, whose release updates
 * the file. Damaged or refused input must leave the stored bytes unchanged, so many tests compare
 * the whole file before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ClassesLists.h"
#include "FakeUnit.h"
#include "QuillAppLists.h"
#include "QuillInit.h"
#include "QuillSystemComponents.h"
#include "QuillSystemFiles.h"
#include "SysUtilsOS.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder of the tests' output.
std::string TestFolder(const char* name) {
  fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / "script" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the caller goes on.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) { return terrova::ReadFileBytes(path); }

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to make lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteText(TStream* s, const std::string& text) { s->WriteBuffer(text.data(), LongInt(text.size())); }

std::string ReadAll(TStream* s) {
  std::string r(size_t(s->GetSize()), '\0');
  // The stream may stand anywhere after earlier use, so it is rewound to read the full size taken
  // above.
  s->SetPosition(0);
  if (!r.empty()) s->ReadBuffer(r.data(), LongInt(r.size()));
  return r;
}

void Free(TStream* s) { s->Free(); }

class FileSystems : public ::testing::Test {};

}  // namespace

TEST_F(FileSystems, ResourcePathsNameTypeAndResource) {
  // The text before the first backslash is the type and the rest, without its extension, is the
  // name: "A\\B\\C.txt" gives type A and name "B\\C". Known type words become numbers in either
  // case, as rcdata becomes 10, and others stay names. Without a backslash both parts are empty.
  struct Case {
    const char* path;
    Integer id;
    const char* typeName;
    const char* name;
  } cases[] = {
      {"RCDATA\\FORM1.DFM", 10, "", "FORM1"},
      {"rcdata\\Form1.dfm", 10, "", "Form1"},
      {"BITMAP\\LOGO", 2, "", "LOGO"},
      {"GROUP_ICON\\MAIN.ico", 14, "", "MAIN"},
      {"PLUGPLAY\\X", 19, "", "X"},
      {"SCRIPTS\\Unit2.pas", 0, "SCRIPTS", "Unit2"},
      {"NoType.pas", 0, "", ""},
      {"A\\B\\C.txt", 0, "A", "B\\C"},
  };
  for (const auto& c : cases) {
    TResType type;
    AnsiString name;
    ParseResourcePath(c.path, type, name);
    EXPECT_EQ(type.Id, c.id) << c.path;
    EXPECT_EQ(type.Name, c.typeName) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST_F(FileSystems, SharedDescriptionsAreCountedAndFreedAtTheLastRelease) {
  std::string dir = TestFolder("fs_shared");
  std::string store = dir + "/forms.qres";
  // An empty file serves as a store without resources. It has to exist, because a description that
  // names a missing file is refused.
  WriteFile(store, "");

  EXPECT_EQ(AcquireFileSystem(""), DefaultFileSystem());
  ReleaseFileSystem(DefaultFileSystem());  // nothing happens to the disk
  EXPECT_TRUE(DefaultFileSystem()->Is<TWin32FileSystem>());

  AnsiString desc = ResFileSystemDescription(store);
  // TPF0 is the signature of a component in binary stream form.
  ASSERT_EQ(desc.compare(0, 4, "TPF0"), 0);
  TFileSystem* a = AcquireFileSystem(desc);
  TFileSystem* b = AcquireFileSystem(desc);
  EXPECT_EQ(a, b);
  ASSERT_TRUE(a->Is<TResFileSystem>());
  EXPECT_EQ(static_cast<TResFileSystem*>(a)->FileName(), store);
  // The count is of shared objects, not of users: two acquires of one description leave it at 1,
  // and it drops to 0 with the second release.
  EXPECT_EQ(SharedFileSystemCount(), 1);
  ReleaseFileSystem(a);
  EXPECT_EQ(SharedFileSystemCount(), 1);
  ReleaseFileSystem(b);
  EXPECT_EQ(SharedFileSystemCount(), 0);

  // A disk file system written out is a description too.
  TWin32FileSystem disk(nullptr);
  TFileSystem* d = AcquireFileSystem(ComponentToString(&disk));
  EXPECT_TRUE(d->Is<TWin32FileSystem>());
  // Being of the same class does not make it the default object; it is created from the
  // description, counted, and freed by its release.
  EXPECT_NE(d, DefaultFileSystem());
  ReleaseFileSystem(d);
  EXPECT_EQ(SharedFileSystemCount(), 0);
}

TEST_F(FileSystems, DescriptionsOfOtherClassesOrMissingStoresAreRefused) {
  std::string dir = TestFolder("fs_refused");
  // Registered so that the reader can create the object and the refusal comes from the check of
  // its class.
  RegisterClassOnce(TPersHolder::StaticClass());
  TPersHolder holder(nullptr);
  AnsiString other = ComponentToString(&holder);

  struct Case {
    const char* what;
    AnsiString description;
    const char* message;
  } cases[] = {
      {"another class", other, "Class TPersHolder is not a file system"},
      {"a missing store", ResFileSystemDescription(dir + "/missing.qres"), "is not a regular file"},
      {"a folder as store", ResFileSystemDescription(dir), "is not a regular file"},
      {"an empty store name", ResFileSystemDescription(""), "is not a regular file"},
      {"bytes that are no component", AnsiString("TPF0\x07garbage", 12), ""},
      {"text", AnsiString("C:\\scripts"), ""},
  };
  for (const auto& c : cases) {
    try {
      AcquireFileSystem(c.description);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const Exception& e) {
      // The cases with an empty message accept any exception text, since find returns 0 for an
      // empty string.
      EXPECT_NE(std::string(e.Message).find(c.message), std::string::npos) << c.what << ": " << e.Message;
    }
    // A refused description must not leave an entry behind in the shared list.
    EXPECT_EQ(SharedFileSystemCount(), 0) << c.what;
  }
}

TEST_F(FileSystems, DiskSavesKeepTheOldFileAsBackup) {
  std::string dir = TestFolder("fs_disk_save");
  std::string target = dir + "/b.pas";
  TFileSystem* disk = DefaultFileSystem();

  // Hands the text to a callback, so the saving routine decides when the stream is opened and when
  // the target is replaced.
  auto save = [&](const std::string& text) {
    SaveThroughFileSystem(disk, target, [&](TStream* s) { WriteText(s, text); });
  };
  save("first");
  EXPECT_EQ(ReadFile(target), "first");
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"b.pas"}));

  save("second");
  EXPECT_EQ(ReadFile(target), "second");
  // The backup extension puts a tilde in front and keeps the length, so ".pas" becomes ".~pa".
  EXPECT_EQ(ReadFile(dir + "/b.~pa"), "first");

  // An existing backup is replaced by the previous file.
  save("third");
  EXPECT_EQ(ReadFile(target), "third");
  EXPECT_EQ(ReadFile(dir + "/b.~pa"), "second");
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"b.pas", "b.~pa"}));

  // A failed write leaves the file, its backup and no temporary file.
  EXPECT_THROW(SaveThroughFileSystem(disk, target,
                                     [&](TStream* s) {
                                       // Half of the text is already written when the callback
                                       // throws, so the old file survives only if the data went
                                       // somewhere else first.
                                       WriteText(s, "half");
                                       throw EWriteError("disk full");
                                     }),
               EWriteError);
  EXPECT_EQ(ReadFile(target), "third");
  EXPECT_EQ(ReadFile(dir + "/b.~pa"), "second");
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"b.pas", "b.~pa"}));

  // A read-only target is refused before anything is written.
  FileSetReadOnly(target, true);
  // The save has to throw; the message check in the handler would otherwise be skipped unnoticed,
  // hence the added failure.
  try {
    save("fourth");
    ADD_FAILURE() << "read-only file written";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "'" + target + "' is a read-only file");
  }
  FileSetReadOnly(target, false);
  EXPECT_EQ(ReadFile(target), "third");
  // The unchanged folder list shows that the refusal left no temporary file.
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"b.pas", "b.~pa"}));
}

TEST_F(FileSystems, DiskNamesAndErrors) {
  std::string dir = TestFolder("fs_disk_names");
  TFileSystem* disk = DefaultFileSystem();
  std::string name = dir + "/unit1.pas";

  // The name is made by creating the file beside the target. That is why it exists right away, why
  // a second call gives another name, and why a missing folder is an error.
  AnsiString temp = disk->GetTempName(name);
  EXPECT_EQ(ExtractFilePath(temp), dir + "/");
  EXPECT_EQ(ExtractFileName(temp).rfind("unit1.pas", 0), 0u);
  EXPECT_TRUE(disk->FileExists(temp));
  EXPECT_NE(disk->GetTempName(name), temp);
  EXPECT_THROW(disk->GetTempName(dir + "/no/such/folder/x.pas"), EFCreateError);

  EXPECT_EQ(disk->GetBackupName(name), dir + "/unit1.~pa");
  EXPECT_EQ(disk->ChangeExt(name, ".dfm"), dir + "/unit1.dfm");
  EXPECT_EQ(disk->GetSaveMode(), 0);
  // A missing file has age -1, while an existing one gives a positive number.
  EXPECT_EQ(disk->GetFileAge(dir + "/missing"), -1);
  EXPECT_GT(disk->GetFileAge(temp), 0);

  WriteFile(name, "x");
  try {
    disk->RenameFileOrFail(temp, name);  // never replaces
    ADD_FAILURE() << "renamed over an existing file";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Can't rename file " + temp + " to file " + name);
  }
  EXPECT_EQ(ReadFile(name), "x");
  // Deleting something that is not there counts as done and does not throw.
  disk->DeleteFileOrFail(dir + "/missing");  // nothing to delete
  disk->DeleteFileOrFail(temp);
  EXPECT_FALSE(disk->FileExists(temp));

  // The first argument is a file, and names are resolved against its folder. Dot parts are folded
  // without needing the folder sub to exist, absolute names stay as they are, and ExpandInFolder
  // takes the folder itself.
  EXPECT_EQ(ExpandRelativeTo(dir + "/project.ipr", "unit1.pas", ""), dir + "/unit1.pas");
  EXPECT_EQ(ExpandRelativeTo(dir + "/project.ipr", "sub/../u.pas", ""), dir + "/u.pas");
  EXPECT_EQ(ExpandRelativeTo(dir + "/project.ipr", "/abs/u.pas", ""), "/abs/u.pas");
  EXPECT_EQ(ExpandRelativeTo(dir + "/project.ipr", "", ""), "");
  EXPECT_EQ(ExpandInFolder(dir, "a.pas", ""), dir + "/a.pas");
}

TEST_F(FileSystems, ResourceStreamsReadAndWriteTheStore) {
  std::string dir = TestFolder("fs_res_streams");
  std::string store = dir + "/forms.qres";
  WriteFile(store, "");
  TFileSystemRef res(ResFileSystemDescription(store));
  // The store reports save mode 1, where the disk reports 0.
  EXPECT_EQ(res->GetSaveMode(), 1);
  EXPECT_FALSE(res->FileExists("RCDATA\\FORM1.DFM"));

  // Creating the stream does not yet touch the store; the written bytes become a resource when the
  // stream is freed.
  TStream* s = res->OpenFileStream("RCDATA\\FORM1.DFM", fmCreate);
  WriteText(s, "TPF0 form one");
  Free(s);
  s = res->OpenFileStream("SCRIPTS\\Unit2.pas", fmCreate);
  WriteText(s, "unit Unit2;");
  Free(s);
  EXPECT_TRUE(res->FileExists("RCDATA\\FORM1.DFM"));
  EXPECT_TRUE(res->FileExists("rcdata\\form1.txt"));  // the extension does not count
  EXPECT_TRUE(res->FileExists("SCRIPTS\\UNIT2"));
  EXPECT_FALSE(res->FileExists("BITMAP\\FORM1"));
  // Without a type in front there is no resource to look for, even though a FORM1 exists under
  // RCDATA.
  EXPECT_FALSE(res->FileExists("FORM1.DFM"));

  TResType rcdata{10, ""};
  // The form check goes by the data: the first resource begins with TPF0 and the script does not.
  // A missing resource and a missing store throw different exceptions.
  EXPECT_TRUE(IsFormResource(store, rcdata, "FORM1"));
  EXPECT_FALSE(IsFormResource(store, TResType{0, "SCRIPTS"}, "Unit2"));
  EXPECT_THROW(IsFormResource(store, rcdata, "FORM9"), EResNotFound);
  EXPECT_THROW(IsFormResource(dir + "/none.qres", rcdata, "FORM1"), EFOpenError);

  // Reading and freeing without a write leaves the file as it was.
  const std::string before = ReadFile(store);
  // The time stamp is kept as well as the bytes, since rewriting the file with equal content would
  // pass the byte comparison.
  fs::file_time_type stamp = fs::last_write_time(store);
  s = res->OpenFileStream("RCDATA\\FORM1.DFM", QuillReadMode);
  EXPECT_EQ(ReadAll(s), "TPF0 form one");
  // InitSize is the length of the data found on opening; "TPF0 form one" has 13 characters.
  EXPECT_EQ(static_cast<TResWriteStream*>(s)->InitSize, 13);
  Free(s);
  // Create mode freed without a write leaves the resource (size 0 = InitSize 0).
  Free(res->OpenFileStream("RCDATA\\FORM1.DFM", fmCreate));
  EXPECT_EQ(ReadFile(store), before);
  EXPECT_EQ(fs::last_write_time(store), stamp);

  // Replacing one resource keeps the others.
  s = res->OpenFileStream("RCDATA\\FORM1.DFM", fmOpenReadWrite);
  // This mode opens the stream with the old content. Cutting it to 4 bytes leaves "TPF0", and
  // writing from position 4 gives "TPF0 two".
  s->SetSize(4);
  s->SetPosition(4);
  WriteText(s, " two");
  Free(s);
  std::unique_ptr<TStream> r(res->OpenFileStream("RCDATA\\FORM1.DFM", QuillReadMode));
  EXPECT_EQ(ReadAll(r.get()), "TPF0 two");
  r.reset(res->OpenFileStream("SCRIPTS\\Unit2.pas", QuillReadMode));
  EXPECT_EQ(ReadAll(r.get()), "unit Unit2;");
  // Lets go of the read stream before the steps that follow use the store again.
  r.reset();

  // A missing resource cannot be read.
  EXPECT_THROW(res->OpenFileStream("RCDATA\\NONE", QuillReadMode), EFOpenError);

  // The scripter's way in: lines through the filer id.
  TStringList lines;
  // The description acts as the filer id, so callers can load from the store by passing two
  // strings and no file system object.
  LoadStringsFromFiler(&lines, ResFileSystemDescription(store), "SCRIPTS\\Unit2.pas");
  EXPECT_EQ(lines.Count(), 1);
  EXPECT_EQ(lines[0], "unit Unit2;");
  EXPECT_TRUE(FilerFileExists(ResFileSystemDescription(store), "SCRIPTS\\Unit2.pas"));
  EXPECT_FALSE(FilerFileExists("", dir + "/Unit2.pas"));
  // Resource names have no folders to expand.
  EXPECT_EQ(ExpandRelativeTo("RCDATA\\PROJECT.ipr", "SCRIPTS\\Unit2.pas", ResFileSystemDescription(store)),
            "SCRIPTS\\Unit2.pas");
}

TEST_F(FileSystems, AStreamFreedWhileAnExceptionPropagatesWritesNothing) {
  std::string dir = TestFolder("fs_res_unwind");
  std::string store = dir + "/forms.qres";
  WriteFile(store, "");
  ASSERT_TRUE(UpdateProgramResource(store, TResType{10, ""}, "KEEP", 4, "keep"));
  const std::string before = ReadFile(store);
  TFileSystemRef res(ResFileSystemDescription(store));
  try {
    // The stream is destroyed during unwinding, after "half" was written. It has to notice the
    // exception and skip the update that a normal release would make.
    std::unique_ptr<TStream> s(res->OpenFileStream("RCDATA\\KEEP", fmCreate));
    WriteText(s.get(), "half");
    throw EWriteError("stopped");
  } catch (const EWriteError&) {
  }
  EXPECT_EQ(ReadFile(store), before);
}

TEST_F(FileSystems, TheStoreFileIsOurOwnFormat) {
  std::string dir = TestFolder("fs_res_format");
  std::string store = dir + "/s.qres";
  WriteFile(store, "");
  ASSERT_TRUE(UpdateProgramResource(store, TResType{10, ""}, "A", 2, "hi"));
  ASSERT_TRUE(UpdateProgramResource(store, TResType{0, "TXT"}, "B", 0, ""));
  // The explicit lengths are needed because the literals contain zero bytes. Splitting "\x01" from
  // "A" and "B" matters too: these letters are hex digits and would be drawn into the escape.
  const std::string expected = std::string("QRES\x01\x00\x00\x00\x02\x00\x00\x00", 12) +
                               std::string("\x0A\x00\x01" "A" "\x02\x00\x00\x00" "hi", 10) +
                               std::string("\x00\x00\x03TXT\x01" "B" "\x00\x00\x00\x00", 12);
  EXPECT_EQ(ReadFile(store), expected);

  // The fixture reads back.
  std::string fixture = std::string(TERROVA_TEST_DATA) + "/script/filesys/forms.qres";
  AnsiString data;
  // Read from a file kept with the test data, so the reader is checked apart from the writer
  // above.
  ASSERT_TRUE(FindResourceData(fixture, TResType{10, ""}, "FORM1", &data));
  EXPECT_EQ(data.compare(0, 4, "TPF0"), 0);
  EXPECT_TRUE(FindResourceData(fixture, TResType{0, "SCRIPTS"}, "UNIT1", &data));
  EXPECT_EQ(data, "unit Unit1;\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\nend.\r\n");

  // Damaged stores are refused, and an update leaves them as they are.
  struct Bad {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"wrong magic", std::string("QREX\x01\x00\x00\x00\x00\x00\x00\x00", 12)},
      {"wrong version", std::string("QRES\x02\x00\x00\x00\x00\x00\x00\x00", 12)},
      {"short header", std::string("QRES\x01", 5)},
      {"count past the end", std::string("QRES\x01\x00\x00\x00\xFF\xFF\xFF\x0F", 12)},
      {"data past the end", expected.substr(0, 12) + std::string("\x0A\x00\x01" "A" "\xFF\x00\x00\x00" "hi", 10)},
      {"empty name", expected.substr(0, 12) + std::string("\x0A\x00\x00\x02\x00\x00\x00hi", 9)},
  };
  for (const auto& b : bad) {
    std::string path = dir + "/bad.qres";
    WriteFile(path, b.bytes);
    TStringStream s(b.bytes);
    // The same damage shows differently by entry point: the directory reader throws, the update
    // returns false, the existence check says no, and opening a stream throws with a readable
    // message.
    EXPECT_THROW(ReadResourceDirectory(&s), EInvalidImage) << b.what;
    EXPECT_FALSE(UpdateProgramResource(path, TResType{10, ""}, "A", 1, "x")) << b.what;
    EXPECT_EQ(ReadFile(path), b.bytes) << b.what;
    // Acquiring the file system succeeds on a damaged store; the content is judged when a resource
    // is looked up.
    TFileSystemRef res(ResFileSystemDescription(path));
    EXPECT_FALSE(res->FileExists("RCDATA\\A")) << b.what;
    try {
      std::unique_ptr<TStream> st(res->OpenFileStream("RCDATA\\A", QuillReadMode));
      ADD_FAILURE() << b.what << " opened";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Invalid file format") << b.what;
    }
  }

  // Names and types that the format cannot hold are refused.
  EXPECT_FALSE(UpdateProgramResource(store, TResType{10, ""}, "", 1, "x"));
  // The name's length is kept in one byte, so 255 characters is the limit and 256 is one too many.
  EXPECT_FALSE(UpdateProgramResource(store, TResType{10, ""}, std::string(256, 'n'), 1, "x"));
  // A type needs either a number or a name, and this one has neither.
  EXPECT_FALSE(UpdateProgramResource(store, TResType{0, ""}, "A", 1, "x"));
  EXPECT_FALSE(UpdateProgramResource(dir + "/missing.qres", TResType{10, ""}, "A", 1, "x"));
  EXPECT_EQ(ReadFile(store), expected);
  TFileSystemRef res(ResFileSystemDescription(store));
  // Nothing was written, so the release has nothing to update and the empty resource name does no
  // harm.
  Free(res->OpenFileStream("RCDATA\\", fmCreate));
  EXPECT_EQ(ReadFile(store), expected);
  std::unique_ptr<TStream> s(res->OpenFileStream("RCDATA\\", fmCreate));
  WriteText(s.get(), "x");
  // Here there is data to store, so the release attempts the update and throws. release() hands
  // the pointer over first, which keeps the unique_ptr from freeing the stream a second time.
  EXPECT_THROW(Free(s.release()), EFCreateError);  // "Error updating resource"
}

TEST_F(FileSystems, DocumentListsResolveUnitNames) {
  TIDEObjectList list(nullptr);
  list.AddFile("/a/Unit1.pas", "", "TUnitDoc");
  list.AddFile("/b/unit1.pas", "", "TUnitDoc");
  list.AddFile("/a/Other.pas", "X", "TUnitDoc");
  list.AddFile("/A/UNIT1.PAS", "", "TUnitDoc");  // the same file: moves to the end
  // Four additions leave three entries, because file names are compared without case. The fourth
  // takes the place of the first and goes to the end, so the order is /b/unit1.pas, /a/Other.pas,
  // /A/UNIT1.PAS.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetItem(0)->FileName(), "/b/unit1.pas");
  EXPECT_EQ(list.GetItem(2)->FileName(), "/A/UNIT1.PAS");
  EXPECT_EQ(TIDEObjectList::ItemShortName(list.GetItem(1)), "Other");

  AnsiString filer, file;
  // Two entries have the short name Unit1. The re-added one now stands last, so the search finds
  // the one in /b.
  ASSERT_TRUE(list.FindUnit("UNIT1", filer, file));
  EXPECT_EQ(file, "/b/unit1.pas");  // the first in list order
  ASSERT_TRUE(list.FindUnit("other", filer, file));
  EXPECT_EQ(filer, "X");
  EXPECT_FALSE(list.FindUnit("Unit9", filer, file));

  list.RemoveFile("/a/other.pas", "");  // another filer id: kept
  EXPECT_EQ(list.Count(), 3);
  // An entry is identified by file name and filer id together; the name may differ in case.
  list.RemoveFile("/a/other.pas", "X");
  EXPECT_EQ(list.Count(), 2);

  // The entries stream with their names.
  TStringStream out;
  WriteObject(&out, &list);
  EXPECT_NE(out.DataString().find("FileName"), AnsiString::npos);
  EXPECT_NE(out.DataString().find("ObjectClassName"), AnsiString::npos);
}
