/*
 * Checks the library of named files that a project carries: how each file's bytes are stored,
 * streamed, renamed, looked up and saved to a folder. A file holds its content plain or
 * compressed, depending on its store mode, and the tests compare both the stored bytes and the
 * content unpacked from them. Names are unique in any case, and that rule is followed through
 * renaming, loading and reading a stream. Several tests edit the written or stored bytes by hand,
 * so they depend on the exact layout.
 */
#include <filesystem>
#include <memory>

#include "ClassesFiler.h"
#include "KernelTest.h"
#include "SBaseFilesLibrary.h"
#include "SGISFilesLibrary.h"
#include "TestFiles.h"
#include "ZLib.h"

namespace {

using kt::ReadInto;
using kt::Written;

// The two arrays run in step: the entry at one index is the store mode and the zlib level expected
// for it.
const TStoreMode kModes[] = {smStore, smZipLow, smZipMed, smZipMax};
const Integer kLevels[] = {0, 1, 6, 9};

// Gives the unpacked content, whereas Data() gives the bytes as they are stored.
std::string Content(TxFile* f) {
  TMemoryStream s;
  f->SaveToStream(&s);
  return std::string(kt::Bytes(s));
}

// The four bytes of the number as they lie in memory, lowest first on a little-endian machine.
std::string Le32(Integer n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

// The mode is set before the content is loaded, so the bytes are packed in that mode as they come
// in. The library keeps the file; the pointer is for the caller's checks.
TxFile* AddFile(TBaseFilesLibrary& lib, const AnsiString& name, TStoreMode mode, const std::string& content) {
  TxFile* f = lib.Files()->Add();
  f->SetName(name);
  f->SetStoreMode(mode);
  TMemoryStream s;
  kt::Fill(s, content);
  f->LoadFromStream(&s);
  return f;
}

TEST(FilesLibrary, EveryModeGivesTheContentBack) {
  const std::string contents[] = {"", "a", kt::SampleBytes(70000)};
  for (size_t m = 0; m < 4; ++m)
    for (const auto& content : contents) {
      TEarthFilesLibrary lib(nullptr);
      TxFile* f = AddFile(lib, "f.bin", kModes[m], content);
      EXPECT_EQ(Content(f), content) << m;
      // Empty content gets no length prefix either, not even in the compressed modes.
      if (content.empty()) {
        EXPECT_EQ(f->Size(), 0);  // nothing stored in any mode
        continue;
      }
      std::string stored(kt::Bytes(f->Data()));
      EXPECT_EQ(f->Size(), Integer(stored.size()));
      if (kModes[m] == smStore) {
        EXPECT_EQ(stored, content);
        continue;
      }
      // A compressed store holds the content's length in four bytes and then the content, packed
      // together: "a" inflates to 01 00 00 00 61.
      EXPECT_EQ(ZDecompressStr(stored), Le32(Integer(content.size())) + content);
      // The packed bytes must equal those of Python's zlib at the same level; the comparison is
      // left out when the helper returns nothing.
      if (auto py = kt::PythonZlib(Le32(Integer(content.size())) + content, kLevels[m])) {
        EXPECT_EQ(stored, *py) << "level " << kLevels[m];
      }
    }
}

TEST(FilesLibrary, ComponentStreamRoundTripKeepsTheStoredBytes) {
  TEarthLayersLibrary lib(nullptr);
  lib.SetName("LayersLibrary");
  for (size_t m = 0; m < 4; ++m) AddFile(lib, "file" + IntToStr(Integer(m)), kModes[m], kt::SampleBytes(20000 + m, unsigned(m)));
  AddFile(lib, "empty", smZipMax, "");
  std::string bytes = Written(&lib);

  // "ResData": binary tag, Int32 4 + n, Int32 n, the n stored bytes.
  TxFile* first = lib.Files()->Items(0);
  Integer n = first->Size();
  size_t at = bytes.find("ResData");
  ASSERT_NE(at, std::string::npos);
  // Skips the seven letters of the name, then takes nine bytes of header and the data: one for the
  // tag and four for each number. The first file is stored plain with 20000 bytes, so the numbers
  // are 20004 and 20000.
  EXPECT_EQ(bytes.substr(at + 7, 9 + size_t(n)),
            std::string("\x0A", 1) + Le32(4 + n) + Le32(n) + std::string(kt::Bytes(first->Data())));
  // The empty file was added last, so the search starts at its name.
  EXPECT_EQ(bytes.find("ResData", bytes.rfind("empty")), std::string::npos);  // none for an empty file

  TEarthLayersLibrary back(nullptr);
  ReadInto(&back, bytes);
  ASSERT_EQ(back.Files()->Count(), 5);
  for (Integer i = 0; i < 5; ++i) {
    TxFile* a = lib.Files()->Items(i);
    TxFile* b = back.Files()->Items(i);
    EXPECT_EQ(b->Name(), a->Name());
    EXPECT_EQ(b->StoreMode(), a->StoreMode());
    EXPECT_EQ(kt::Bytes(b->Data()), kt::Bytes(a->Data())) << i;  // no re-compression
    EXPECT_EQ(Content(b), Content(a));
  }
  EXPECT_EQ(back.Size(), lib.Size());
  EXPECT_EQ(Written(&back), bytes);
}

TEST(FilesLibrary, ModesChangeAsStreamAndEmptyFiles) {
  TBaseFilesLibrary lib(nullptr);
  std::string content = kt::SampleBytes(5000);
  TxFile* f = AddFile(lib, "a.txt", smZipMax, content);
  Integer packed = f->Size();
  EXPECT_LT(packed, 5000);
  // Asking for the stream unpacks the file for good: its mode becomes smStore, and the stream
  // stands at the start of the plain content.
  TMemoryStream* s = f->GetAsStream();
  EXPECT_EQ(f->StoreMode(), smStore);
  EXPECT_EQ(s->GetPosition(), 0);
  EXPECT_EQ(kt::Bytes(*s), content);
  f->SetStoreMode(smZipLow);
  EXPECT_EQ(Content(f), content);
  f->SetStoreMode(smZipMax);
  // Packing again from the content gives the same size as the first time, whatever modes lay
  // between.
  EXPECT_EQ(f->Size(), packed);
  // Source and target are the same file here, so a load that emptied its store before reading
  // would lose the content.
  f->LoadFromStream(f->GetAsStream());  // its own bytes
  EXPECT_EQ(Content(f), content);

  TxFile* e = lib.Files()->Add();
  e->SetStoreMode(smZipMed);
  e->SetStoreMode(smStore);
  EXPECT_EQ(e->Size(), 0);
  // A file without a name is shown by its class name.
  EXPECT_EQ(e->GetDisplayName(), "TxFile");
  EXPECT_EQ(f->GetDisplayName(), "a.txt");

  EXPECT_EQ(lib.ItemIndex("A.TXT"), 0);
  EXPECT_EQ(lib.GetResByName("a.TXT"), f);
  EXPECT_EQ(lib.GetResByName("b.txt"), nullptr);
  EXPECT_EQ(lib.GetFileAsStream("b.txt"), nullptr);
  EXPECT_EQ(lib.GetResByIndex(1), e);
  // The second file is empty and adds nothing to the sum.
  EXPECT_EQ(lib.Size(), f->Size());

  TBaseFilesLibrary copy(nullptr);
  copy.SetFiles(lib.Files());
  ASSERT_EQ(copy.Files()->Count(), 2);
  EXPECT_EQ(Content(copy.Files()->Items(0)), content);
  lib.Clear();
  EXPECT_EQ(lib.Files()->Count(), 0);
}

TEST(FilesLibrary, DuplicateNamesAreRefused) {
  std::string dir = kt::OutputDir("files");
  terrova::WriteFileAtomic(dir + "/Same.txt", "new content");
  TBaseFilesLibrary lib(nullptr);
  TxFile* a = AddFile(lib, "same.TXT", smStore, "old content");
  TxFile* b = AddFile(lib, "other", smStore, "b");
  b->SetName("SAME.txt");  // taken: the file keeps its name
  EXPECT_EQ(b->Name(), "other");
  // A rename that is turned down does not mark the file as refused.
  EXPECT_FALSE(b->Refused());
  TxFile* c = lib.Files()->Add();
  try {
    // Loading takes the file's name without its folder. "Same.txt" equals "same.TXT" when case is
    // ignored, so the load throws and leaves both files as they were.
    c->LoadFromFile(dir + "/Same.txt");
    ADD_FAILURE();
  } catch (const EFilerError& e) {
    EXPECT_NE(e.Message.find("Same.txt"), AnsiString::npos);
  }
  EXPECT_EQ(c->Size(), 0);
  EXPECT_EQ(Content(a), "old content");
  EXPECT_THROW(c->LoadFromFile(dir + "/missing.txt"), EFOpenError);
  a->SetName("renamed");
  c->LoadFromFile(dir + "/Same.txt");  // once the name is free
  EXPECT_EQ(c->Name(), "Same.txt");
  EXPECT_EQ(Content(c), "new content");
}

TEST(FilesLibrary, ReadingDropsFilesWhoseNameIsTaken) {
  TBaseFilesLibrary lib(nullptr);
  AddFile(lib, "alpha", smStore, "1");
  AddFile(lib, "bravo", smZipMax, "2");
  AddFile(lib, "gamma", smStore, "3");
  std::string bytes = Written(&lib);
  size_t at = bytes.find("bravo");
  // The new name has the same length as the old one, so the length written before it still holds.
  // It clashes with "alpha" only because case is ignored.
  bytes.replace(at, 5, "ALPHA");
  TBaseFilesLibrary back(nullptr);
  ReadInto(&back, bytes);
  // The first file of a name wins, and reading goes on behind the dropped one.
  ASSERT_EQ(back.Files()->Count(), 2);
  EXPECT_EQ(back.Files()->Items(0)->Name(), "alpha");
  EXPECT_EQ(Content(back.Files()->Items(0)), "1");
  EXPECT_EQ(back.Files()->Items(1)->Name(), "gamma");
}

TEST(FilesLibrary, DamagedStoresAreErrors) {
  TBaseFilesLibrary lib(nullptr);
  TxFile* f = AddFile(lib, "a", smZipMax, kt::SampleBytes(3000));
  std::string bytes = Written(&lib);
  // A block count beyond the bytes of "ResData".
  size_t at = bytes.find("ResData") + 7 + 5;
  std::string bad = bytes;
  // The position is past the tag and the outer length, at the inner count. 7F in its second byte
  // makes the count at least 32512, while the content was only 3000 bytes long.
  bad[at + 1] = char(0x7F);
  TBaseFilesLibrary back(nullptr);
  EXPECT_THROW(ReadInto(&back, bad), EReadError);
  // Stored bytes that do not inflate.
  TMemoryStream& data = f->Data();
  // The stored size stays the same; only bits in the middle of the packed data change.
  static_cast<char*>(data.Memory())[data.GetSize() / 2] ^= 0x5A;
  EXPECT_THROW(Content(f), EZDecompressionError);
  // A content length the inflated bytes do not hold.
  std::string shortStore = ZCompressStr(Le32(100) + "only a few", 9);
  // This store inflates without trouble, but its prefix promises 100 bytes and only ten follow, so
  // the error has to come from comparing the lengths.
  kt::Fill(data, shortStore);
  EXPECT_THROW(Content(f), EZDecompressionError);
}

TEST(FilesLibrary, SaveToPathWritesPlainNamesUnderTheFolder) {
  // The library's folder inside the test's own: nothing may land beside it.
  const std::string own = terrova::test::FreshTestFolder("project");
  // The library is saved one level down, so that a name climbing out with ".." would land in the
  // outer folder, which is searched below.
  const std::string dir = own + "/library";
  std::filesystem::create_directories(dir);
  kt::MessageSink sink;
  TBaseFilesLibrary lib(nullptr);
  AddFile(lib, "one.txt", smStore, "1");
  AddFile(lib, "two.txt", smZipMax, "22");
  // Names with a separator of either kind, a drive, only dots, nothing at all, or a NUL inside.
  // The last one is given its length of nine, as the text would otherwise end at the NUL.
  const AnsiString bad[] = {"..\\evil.txt", "sub/evil.txt", "sub\\evil.txt", "C:evil.txt", "..", ".", "",
                            AnsiString("evil\0.txt", 9)};
  for (const auto& n : bad) AddFile(lib, n, smStore, "bad");
  lib.SaveToPath(dir);
  EXPECT_EQ(terrova::ReadFileBytes(dir + "/one.txt"), "1");
  EXPECT_EQ(terrova::ReadFileBytes(dir + "/two.txt"), "22");
  size_t files = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(own)) {
    std::string p = e.path().string();
    if (p.find("evil") != std::string::npos) ADD_FAILURE() << p;
    if (e.path().parent_path() == dir) ++files;
  }
  EXPECT_EQ(files, 2u);
  size_t refused = 0;
  for (auto& m : sink.Messages) refused += m.Kind == MSG_KIND_ERROR;
  // Each bad name is reported as one error message and does not stop the others from being saved.
  EXPECT_EQ(refused, std::size(bad));

  // The file is removed first, so that finding it again proves the second save wrote it.
  std::filesystem::remove(dir + "/one.txt");
  sink.Messages.clear();
  lib.SaveToPath(dir + "/");  // the same folder with its final separator
  EXPECT_EQ(terrova::ReadFileBytes(dir + "/one.txt"), "1");
}

TEST(FilesLibrary, ClassesStreamByName) {
  // Reading a component from a stream looks its class up by name, so each library class has to be
  // registered.
  for (const char* name : {"TBaseFilesLibrary", "TEarthViewsLibrary", "TEarthLayersLibrary", "TEarthFilesLibrary"})
    EXPECT_NE(GetClass(name), nullptr) << name;
}

}  // namespace
