/*
 * Opens, checks and saves files through interchangeable file systems: the disk, or a resource file
 * that packs many named entries into one file. A filer id is a streamed file-system component;
 * empty means the disk, and equal ids share one instance, counted under gLock. OpenFilerStream
 * wraps the inner stream so that the file system lives as long as the stream does. A resource
 * stream works in memory and rewrites the resource file when it is freed, so a writer has to free
 * it through Free to hear of a failure. SaveThroughFileSystem normally writes to a temporary name
 * and swaps it in by renaming.
 */
#include "QuillSystemFiles.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "ByteOrder.h"
#include "ClassesFiler.h"
#include "ClassesLists.h"
#include "QuillRights.h"
#include "QuillSystem.h"
#include "QuillSystemComponents.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TFileSystem) {}
TR_CLASS_IMPL(TWin32FileSystem) {}
TR_CLASS_IMPL(TResFileSystem) { c.prop("FileName", &T::FileName, &T::SetFileName); }
TR_CLASS_IMPL(TResWriteStream) {}

namespace {

// ---- the resource file format

constexpr char kMagic[4] = {'Q', 'R', 'E', 'S'};
constexpr uint16_t kVersion = 1;
constexpr Integer kHeaderSize = 12;
constexpr Integer kMinEntrySize = 8;  // type, name length, one character, size

// Id 0 marks a type known by its name. A numbered type therefore never equals a named one, and
// names count just when both Ids are 0.
bool SameResType(const TResType& a, const TResType& b) {
  if (a.Id != 0 || b.Id != 0) return a.Id == b.Id;
  return terrova::SameTextAscii(a.Name, b.Name);
}

// The limits come from the file layout: an Id has two bytes and a text one length byte.
// WriteShortText cuts the length to a byte without checking, so keys have to pass here before they
// are written.
bool ValidResKey(const TResType& type, const AnsiString& name) {
  if (type.Id < 0 || type.Id > 0xFFFF) return false;
  if (type.Id == 0 && (type.Name.empty() || type.Name.size() > 255)) return false;
  return !name.empty() && name.size() <= 255;
}

// A short read means the file ends inside a structure, which is reported as an invalid format.
void ReadExact(TStream* s, void* buf, LongInt n) {
  if (s->Read(buf, n) != n) throw EInvalidImage(SInvalidResFileFormat);
}

AnsiString ReadShortText(TStream* s) {
  uint8_t n = 0;
  ReadExact(s, &n, 1);
  // An empty text is refused, matching ValidResKey, which lets none be written.
  if (n == 0) throw EInvalidImage(SInvalidResFileFormat);
  AnsiString t(n, '\0');
  ReadExact(s, t.data(), n);
  return t;
}

void WriteShortText(TStream* s, const AnsiString& t) {
  uint8_t n = uint8_t(t.size());
  s->WriteBuffer(&n, 1);
  s->WriteBuffer(t.data(), n);
}

// Layout: two bytes of Id, the type name when the Id is 0, the entry name, four bytes of size; the
// data follows directly. Type 10 named "FORM1" takes 2 + 1 + 5 + 4 = 12 bytes.
void WriteEntryHeader(TStream* s, const TResType& type, const AnsiString& name, uint32_t size) {
  uint8_t id[2];
  terrova::StoreLE<uint16_t>(id, uint16_t(type.Id));
  s->WriteBuffer(id, 2);
  if (type.Id == 0) WriteShortText(s, type.Name);
  WriteShortText(s, name);
  uint8_t sz[4];
  terrova::StoreLE<uint32_t>(sz, size);
  s->WriteBuffer(sz, 4);
}

// The magic fills bytes 0 to 3, the version 4 and 5, the count 8 to 11; bytes 6 and 7 stay zero.
void WriteStoreHeader(TStream* s, uint32_t count) {
  uint8_t h[kHeaderSize] = {};
  std::copy(kMagic, kMagic + 4, h);
  terrova::StoreLE<uint16_t>(h + 4, kVersion);
  terrova::StoreLE<uint32_t>(h + 8, count);
  s->WriteBuffer(h, kHeaderSize);
}

// The result points into dir, so it holds as long as dir is neither changed nor destroyed.
const TResEntryInfo* FindEntry(const std::vector<TResEntryInfo>& dir, const TResType& type, const AnsiString& name) {
  for (const auto& e : dir)
    if (SameResType(e.Type, type) && terrova::SameTextAscii(e.Name, name)) return &e;
  return nullptr;
}

// The check comes first so that a folder or a missing file gets its own message. Other writers are
// denied while the store is being read.
std::unique_ptr<TFileStream> OpenStore(const AnsiString& fileName) {
  if (!IsResourceStoreFile(fileName)) throw EFOpenError(Format(SNoResourceStore, fileName));
  return std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
}

// ---- standard resource types

struct TStdType {
  const char* Name;
  Integer Id;
};
constexpr TStdType kStdTypes[] = {
    {"RT_CURSOR", 1},        {"RT_BITMAP", 2},        {"RT_ICON", 3},        {"RT_MENU", 4},
    {"RT_DIALOG", 5},        {"RT_STRING", 6},        {"RT_FONTDIR", 7},     {"RT_FONT", 8},
    {"RT_ACCELERATOR", 9},   {"RT_RCDATA", 10},       {"RT_MESSAGETABLE", 11}, {"RT_GROUP_CURSOR", 12},
    {"RT_GROUP_ICON", 14},   {"RT_VERSION", 16},      {"RT_DLGINCLUDE", 17}, {"RT_PLUGPLAY", 19},
    {"RT_VXD", 20},          {"RT_ANICURSOR", 21},    {"RT_ANIICON", 22},
};

// ---- shared file systems

struct TFileSystemListItem {
  AnsiString Description;
  TFileSystem* FileSystem = nullptr;  // owned
  Integer RefCount = 0;
};

std::mutex gLock;
// The order lets AcquireFileSystem search by halves, so an insertion has to go where lower_bound
// points.
std::vector<TFileSystemListItem> gShared;  // sorted by description
TWin32FileSystem* gDefault = nullptr;

bool IsFileSystemClassName(const AnsiString& name) {
  return SameText(name, TWin32FileSystem::StaticClass()->Name) || SameText(name, TResFileSystem::StaticClass()->Name);
}

// Only the two file-system classes may come out of a description.
void RefuseOtherClasses(void*, TReader*, const AnsiString& className, TClass& cls) {
  if (!IsFileSystemClassName(className)) throw EFilerError(Format(SNotAFileSystem, className));
  cls = SameText(className, TResFileSystem::StaticClass()->Name) ? TResFileSystem::StaticClass()
                                                                  : TWin32FileSystem::StaticClass();
}

// Turns a description, the binary component stream that ComponentToString writes, back into a file
// system. The caller owns the result.
TFileSystem* ReadFileSystem(const AnsiString& description) {
  TStringStream s(description);
  TComponent* c = nullptr;
  {
    TReader r(&s, 4096);
    r.OnFindComponentClass = TReader::TFindComponentClassEvent(&RefuseOtherClasses, nullptr);
    c = r.ReadRootComponent(nullptr);
  }
  // Holds the component while it is checked, so that each throw below frees it.
  std::unique_ptr<TComponent> owned(c);
  auto* fs = dynamic_cast<TFileSystem*>(c);
  // A file system with child components is refused as well.
  if (!fs || c->ComponentCount() > 0) throw EFilerError(Format(SNotAFileSystem, c->ClassName()));
  if (auto* res = dynamic_cast<TResFileSystem*>(fs); res && !IsResourceStoreFile(res->FileName()))
    throw EFOpenError(Format(SNoResourceStore, res->FileName()));
  owned.release();
  return fs;
}

// A stream of a shared file system that holds a reference while it lives.
class TFilerStream : public TStream {
 public:
  TFilerStream(TFileSystem* fs, TStream* inner) : fFS(fs), fInner(inner) {}
  ~TFilerStream() override {
    // The inner stream goes first, because releasing the last reference deletes the file system it
    // came from.
    delete fInner;
    ReleaseFileSystem(fFS);
  }
  // Freeing the inner stream may store data and raise. Doing it here, before the destructor, lets
  // that exception reach whoever called Free.
  void BeforeDestruction() override {
    TStream* inner = fInner;
    // Cleared before the call, so that the destructor does not delete the stream a second time
    // when Free raises.
    fInner = nullptr;
    inner->Free();
  }
  LongInt Read(void* buffer, LongInt count) override { return fInner->Read(buffer, count); }
  LongInt Write(const void* buffer, LongInt count) override { return fInner->Write(buffer, count); }
  Int64 Seek(Int64 offset, TSeekOrigin origin) override { return fInner->Seek(offset, origin); }
  Int64 GetSize() override { return fInner->GetSize(); }
  void SetSize(Int64 newSize) override { fInner->SetSize(newSize); }

 private:
  TFileSystem* fFS;
  TStream* fInner;
};

// Ends a stream through Free rather than delete, so that an error while storing the data is
// raised. The pointer is released first and is not freed again during unwinding.
void FreeStream(std::unique_ptr<TStream>& s) {
  TStream* p = s.release();
  if (p) p->Free();
}

}  // namespace

// ---- TFileSystem ---------------------------------------------------------------------------

void TFileSystem::RenameFileOrFail(const AnsiString& oldName, const AnsiString& newName) {
  if (!RenameFile(oldName, newName)) throw EStreamError(Format(SCantRenameFile, oldName, newName));
}

void TFileSystem::DeleteFileOrFail(const AnsiString& name) {
  // A file that is not there counts as deleted, so callers need not test for it.
  if (FileExists(name) && !DeleteFile(name)) throw EStreamError(Format(SCantDeleteFile, name));
}

AnsiString TFileSystem::GetBackupName(const AnsiString& name) { return BackupFileName(name); }

AnsiString TFileSystem::ChangeExt(const AnsiString& name, const AnsiString& ext) { return ChangeFileExt(name, ext); }

// ---- TWin32FileSystem ----------------------------------------------------------------------

AnsiString TWin32FileSystem::GetCurrentFolder() { return GetCurrentDir(); }

void TWin32FileSystem::SetCurrentFolder(const AnsiString& folder) {
  terrova::CheckFileRight(folder, "changing the folder to");
  SetCurrentDir(folder);
}

TStream* TWin32FileSystem::OpenFileStream(const AnsiString& name, Word mode) {
  terrova::CheckFileRight(name, mode == fmCreate ? "writing" : "opening");
  return new TFileStream(name, mode);
}

Integer TWin32FileSystem::GetFileAge(const AnsiString& name) { return FileAge(name); }

bool TWin32FileSystem::RenameFile(const AnsiString& oldName, const AnsiString& newName) {
  terrova::CheckFileRight(oldName, "renaming");
  terrova::CheckFileRight(newName, "renaming to");
  return ::RenameFile(oldName, newName);
}

// A missing file is not read-only, which lets SaveThroughFileSystem create new files.
bool TWin32FileSystem::IsReadOnly(const AnsiString& name) { return ::FileExists(name) && FileIsReadOnly(name); }

bool TWin32FileSystem::DeleteFile(const AnsiString& name) {
  terrova::CheckFileRight(name, "deleting");
  return ::DeleteFile(name);
}

bool TWin32FileSystem::FileExists(const AnsiString& name) { return ::FileExists(name); }

// The temporary file lies in the folder of the file itself, so that the later rename stays within
// one disk volume. The file is really created, empty, which keeps the name taken until the caller
// writes to it.
AnsiString TWin32FileSystem::GetTempName(const AnsiString& name) {
  AnsiString dir = ExtractFileDir(name);
  AnsiString folder = terrova::NativePath(dir.empty() ? AnsiString(".") : dir);
  std::string templ = IncludeTrailingPathDelimiter(folder) + ExtractFileName(name) + ".XXXXXX.tmp";
  terrova::CheckFileRight(folder, "creating a file in");
  // The 4 is the length of ".tmp". The call replaces the six X in place, so "docs/a.pas" becomes
  // "docs/a.pas.", six characters and ".tmp".
  int fd = ::mkstemps(templ.data(), 4);
  if (fd < 0) throw EFCreateError(SCantCreateTempName);
  ::close(fd);
  return templ;
}

AnsiString TWin32FileSystem::ExpandName(const AnsiString& name, const AnsiString& folder) {
  if (name.empty()) return name;
  // Both slashes and a drive letter such as "c:" count as absolute. The cast is needed because
  // isalpha is undefined for negative char values.
  bool absolute = name[0] == '/' || name[0] == '\\' ||
                  (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])));
  if (absolute || folder.empty()) return ExpandFileName(name);
  return ExpandFileName(IncludeTrailingPathDelimiter(folder) + name);
}

// ---- resource paths and the resource file ---------------------------------------------------

void ParseResourcePath(const AnsiString& fileName, TResType& type, AnsiString& resName) {
  // The extension is dropped, so "RCDATA\FORM1.dfm" gives type 10 and the name "FORM1". A path
  // without a backslash leaves the name empty, which ValidResKey then refuses.
  AnsiString s = fileName.substr(0, fileName.size() - ExtractFileExt(fileName).size());
  type = TResType();
  resName.clear();
  size_t slash = s.find('\\');
  if (slash == AnsiString::npos) return;
  AnsiString typeText = s.substr(0, slash);
  resName = s.substr(slash + 1);
  for (const auto& t : kStdTypes)
    if (SameText("RT_" + typeText, t.Name)) {
      type.Id = t.Id;
      return;
    }
  // An unknown type keeps its text and Id 0, making it a named type.
  type.Name = typeText;
}

bool IsResourceStoreFile(const AnsiString& fileName) {
  if (fileName.empty()) return false;
  Integer attr = FileGetAttr(fileName);
  // A negative value means the attributes could not be read, as for a missing file; folders and
  // system files are refused.
  return attr >= 0 && !(attr & (faDirectory | faSysFile));
}

// Walks the entries from header to header and skips the data, recording where each block starts.
// Sizes are checked against the file's length before they are used.
std::vector<TResEntryInfo> ReadResourceDirectory(TStream* s) {
  std::vector<TResEntryInfo> dir;
  const Int64 size = s->GetSize();
  s->SetPosition(0);
  // An empty file is a store without entries, so a newly made file can take its first resource.
  if (size == 0) return dir;
  uint8_t h[kHeaderSize];
  ReadExact(s, h, kHeaderSize);
  if (!std::equal(kMagic, kMagic + 4, h) || terrova::LoadLE<uint16_t>(h + 4) != kVersion)
    throw EInvalidImage(SInvalidResFileFormat);
  const uint32_t count = terrova::LoadLE<uint32_t>(h + 8);
  // Bounds the count before memory is reserved: a file of 28 bytes has room for (28 - 12) / 8 = 2
  // entries, so a count of 3 is refused.
  if (Int64(count) > (size - kHeaderSize) / kMinEntrySize) throw EInvalidImage(SInvalidResFileFormat);
  dir.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TResEntryInfo e;
    uint8_t id[2];
    ReadExact(s, id, 2);
    e.Type.Id = terrova::LoadLE<uint16_t>(id);
    if (e.Type.Id == 0) e.Type.Name = ReadShortText(s);
    e.Name = ReadShortText(s);
    uint8_t sz[4];
    ReadExact(s, sz, 4);
    e.DataSize = terrova::LoadLE<uint32_t>(sz);
    e.DataOffset = s->GetPosition();
    // The data has to fit in what is left after its header. In a file of 112 bytes, data starting
    // at 100 can have 12 bytes at most.
    if (Int64(e.DataSize) > size - e.DataOffset) throw EInvalidImage(SInvalidResFileFormat);
    s->Seek(Int64(e.DataSize), soCurrent);
    dir.push_back(std::move(e));
  }
  return dir;
}

// Without a data pointer this is a plain test for existence. A missing entry gives false, while a
// missing or malformed store raises.
bool FindResourceData(const AnsiString& fileName, const TResType& type, const AnsiString& name, AnsiString* data) {
  auto store = OpenStore(fileName);
  auto dir = ReadResourceDirectory(store.get());
  const TResEntryInfo* e = FindEntry(dir, type, name);
  if (!e) return false;
  if (data) {
    data->assign(size_t(e->DataSize), '\0');
    store->SetPosition(e->DataOffset);
    ReadExact(store.get(), data->data(), LongInt(e->DataSize));
  }
  return true;
}

// Rebuilds the whole store with one entry replaced in its place or added at the end. Failures come
// back as false, leaving it to the caller whether to raise.
bool UpdateProgramResource(const AnsiString& fileName, const TResType& type, const AnsiString& name, Integer size,
                           const void* data, Integer) {
  if (size < 0 || !ValidResKey(type, name)) return false;
  try {
    auto old = OpenStore(fileName);
    auto dir = ReadResourceDirectory(old.get());
    const TResEntryInfo* replaced = FindEntry(dir, type, name);
    // A replacement keeps the count: with three entries, a new key makes four and a known one
    // leaves three.
    const size_t count = dir.size() + (replaced ? 0 : 1);
    if (count > 0xFFFFFFFFu) return false;
    std::unique_ptr<TStream> out(new TFileStream(fileName, fmCreate));
    WriteStoreHeader(out.get(), uint32_t(count));
    for (const auto& e : dir) {
      // Compared by address, so just the entry that FindEntry chose is replaced. It is written
      // with the caller's spelling of type and name.
      if (&e == replaced) {
        WriteEntryHeader(out.get(), type, name, uint32_t(size));
        out->WriteBuffer(data, size);
        continue;
      }
      WriteEntryHeader(out.get(), e.Type, e.Name, uint32_t(e.DataSize));
      old->SetPosition(e.DataOffset);
      if (e.DataSize > 0 && out->CopyFrom(old.get(), Int64(e.DataSize)) != Int64(e.DataSize))
        throw EWriteError(SErrorUpdatingResource);
    }
    if (!replaced) {
      WriteEntryHeader(out.get(), type, name, uint32_t(size));
      out->WriteBuffer(data, size);
    }
    // Freed inside the try block, so that an error on closing also becomes false.
    FreeStream(out);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool IsFormResource(const AnsiString& moduleFile, const TResType& type, const AnsiString& name) {
  AnsiString data;
  bool found;
  try {
    found = FindResourceData(moduleFile, type, name, &data);
  } catch (const Exception&) {
    throw EFOpenError(Format(SCantOpenModule, moduleFile, Integer(errno ? errno : EINVAL)));
  }
  if (!found) throw EResNotFound(Format("Resource %s not found", name));
  // "TPF0" is the signature that opens a binary component stream.
  return data.size() >= 4 && data.compare(0, 4, "TPF0") == 0;
}

// ---- TResFileSystem / TResWriteStream --------------------------------------------------------

TStream* TResFileSystem::OpenFileStream(const AnsiString& name, Word mode) {
  TResType type;
  AnsiString resName;
  ParseResourcePath(name, type, resName);
  terrova::CheckFileRight(fFileName, "opening the resource file");
  return new TResWriteStream(fFileName, mode, type, resName);
}

bool TResFileSystem::FileExists(const AnsiString& name) {
  TResType type;
  AnsiString resName;
  ParseResourcePath(name, type, resName);
  // A path that cannot be a key answers false without opening the store. An unreadable store also
  // counts as the file not being there.
  if (!ValidResKey(type, resName)) return false;
  try {
    return FindResourceData(fFileName, type, resName);
  } catch (const Exception&) {
    return false;
  }
}

// Opens one entry as a memory copy. Create mode starts empty, and so does a write mode whose entry
// does not exist yet; reading a missing entry raises.
TResWriteStream::TResWriteStream(const AnsiString& fileName, Word mode, const TResType& resType,
                                 const AnsiString& resName)
    : ResName(resName), ResType(resType), FileName(fileName), fUnwinding(std::uncaught_exceptions()) {
  if (mode == fmCreate) return;
  AnsiString data;
  bool found = ValidResKey(resType, resName) && FindResourceData(fileName, resType, resName, &data);
  if (!found && (mode & 3) == fmOpenRead)
    throw EFOpenError(Format("%s: %s\\%s in %s", SResourceNotFound, ResourceTypeName(resType.Id, resType.Name),
                             resName, fileName));
  InitSize = Integer(data.size());
  if (InitSize > 0) {
    // Calls the base class's Write, because the own one would set Modified and an unchanged stream
    // would be stored again.
    TMemoryStream::Write(data.data(), InitSize);
    SetPosition(0);
  }
}

LongInt TResWriteStream::Write(const void* buffer, LongInt count) {
  Modified = true;
  return TMemoryStream::Write(buffer, count);
}

void TResWriteStream::Commit(bool canRaise) {
  if (fDone) return;
  // Set before the work, so that the destructor does not try again after BeforeDestruction has
  // raised.
  fDone = true;
  // More exceptions in flight than at construction means the stream is being unwound, perhaps half
  // written, so the stored entry is left alone.
  if (std::uncaught_exceptions() > fUnwinding) return;
  // The size is compared too, because setting it changes the content without passing through
  // Write.
  if (!Modified && GetSize() == InitSize) return;
  if (UpdateProgramResource(FileName, ResType, ResName, Integer(GetSize()), Memory())) return;
  if (canRaise) throw EFCreateError(SErrorUpdatingResource);
  std::fprintf(stderr, "%s: %s\n", SErrorUpdatingResource, FileName.c_str());
}

void TResWriteStream::BeforeDestruction() { Commit(true); }

// Reached without a commit when the stream is deleted directly. A destructor must not throw, so a
// failure then goes to stderr.
TResWriteStream::~TResWriteStream() { Commit(false); }

// ---- shared file systems ---------------------------------------------------------------------

TFileSystem* DefaultFileSystem() {
  std::lock_guard<std::mutex> lock(gLock);
  // Made at first use and not counted; ReleaseFileSystem leaves it alone.
  if (!gDefault) gDefault = new TWin32FileSystem(nullptr);
  return gDefault;
}

TFileSystem* AcquireFileSystem(const AnsiString& description) {
  // Answered before the lock is taken, because DefaultFileSystem locks the same mutex, which is
  // not recursive.
  if (description.empty()) return DefaultFileSystem();
  std::lock_guard<std::mutex> lock(gLock);
  // Gives the match or the place to insert. The lock is held until the insertion, so the position
  // stays valid and two threads cannot both create the same file system.
  auto at = std::lower_bound(gShared.begin(), gShared.end(), description,
                             [](const TFileSystemListItem& i, const AnsiString& d) { return i.Description < d; });
  if (at != gShared.end() && at->Description == description) {
    ++at->RefCount;
    return at->FileSystem;
  }
  TFileSystem* fs = ReadFileSystem(description);
  gShared.insert(at, TFileSystemListItem{description, fs, 1});
  return fs;
}

void ReleaseFileSystem(TFileSystem* fs) {
  if (!fs) return;
  TFileSystem* freed = nullptr;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (fs == gDefault) return;
    for (size_t i = gShared.size(); i-- > 0;) {
      if (gShared[i].FileSystem != fs) continue;
      if (--gShared[i].RefCount <= 0) {
        freed = fs;
        gShared.erase(gShared.begin() + std::ptrdiff_t(i));
      }
      break;
    }
  }
  // Deleted after the lock is given up, so that no destructor runs while gLock is held.
  delete freed;
}

Integer SharedFileSystemCount() {
  std::lock_guard<std::mutex> lock(gLock);
  return Integer(gShared.size());
}

AnsiString ComponentToString(TComponent* component) {
  TStringStream s;
  WriteComponent(&s, component);
  return s.DataString();
}

// The result serves as a filer id: passed to AcquireFileSystem, it yields a file system over that
// resource file.
AnsiString ResFileSystemDescription(const AnsiString& fileName) {
  TResFileSystem fs(nullptr);
  fs.SetFileName(fileName);
  return ComponentToString(&fs);
}

// ---- entry points ----------------------------------------------------------------------------

TStream* OpenFilerStream(const AnsiString& filerID, const AnsiString& fileName, Word mode) {
  TFileSystem* fs = AcquireFileSystem(filerID);
  // Until the wrapper exists, this function owns the reference and then the inner stream. Each
  // guard undoes one of them, and both are dismissed once the wrapper has taken over.
  terrova::TScopeGuard releaseOnFailure([fs] { ReleaseFileSystem(fs); });
  TStream* inner = fs->OpenFileStream(fileName, mode);
  terrova::TScopeGuard freeOnFailure([inner] { inner->Free(); });
  auto* stream = new TFilerStream(fs, inner);
  freeOnFailure.Dismiss();
  releaseOnFailure.Dismiss();
  return stream;
}

bool FilerFileExists(const AnsiString& filerID, const AnsiString& fileName) {
  TFileSystemRef fs(filerID);
  return fs->FileExists(fileName);
}

void LoadStringsFromFiler(TStrings* lines, const AnsiString& filerID, const AnsiString& fileName) {
  std::unique_ptr<TStream> s(OpenFilerStream(filerID, fileName, QuillReadMode));
  lines->LoadFromStream(s.get());
}

void SaveThroughFileSystem(TFileSystem* fs, const AnsiString& name, const std::function<void(TStream*)>& write) {
  if (fs->IsReadOnly(name)) throw EFCreateError(Format(SReadOnlyFile, name));
  // A nonzero save mode writes straight to the name, without a temporary file or a backup.
  if (fs->GetSaveMode() != 0) {
    std::unique_ptr<TStream> s(fs->OpenFileStream(name, fmCreate));
    write(s.get());
    FreeStream(s);
    return;
  }
  AnsiString temp = fs->GetTempName(name);
  {
    // Declared before the stream, so on a failure the stream is destroyed first and the temporary
    // file is deleted afterwards. The test spares the real file when the file system gives the
    // name itself as temporary name.
    terrova::TScopeGuard removeTemp([&] {
      if (temp != name) fs->DeleteFile(temp);
    });
    std::unique_ptr<TStream> s(fs->OpenFileStream(temp, fmCreate));
    write(s.get());
    FreeStream(s);
    removeTemp.Dismiss();
  }
  AnsiString backup = fs->GetBackupName(name);
  // The new content stays under its temporary name unless the old file is still there.
  terrova::TScopeGuard dropTemp([&] {
    if (fs->FileExists(name) && temp != name) fs->DeleteFile(temp);
  });
  // The old backup makes room, the current file becomes the backup, and the temporary file takes
  // the name. If the last rename fails, no file has the name any more, so the guard keeps the
  // temporary file with the new content.
  fs->DeleteFileOrFail(backup);
  if (fs->FileExists(name)) fs->RenameFileOrFail(name, backup);
  fs->RenameFileOrFail(temp, name);
  dropTemp.Dismiss();
}

AnsiString ExpandInFolder(const AnsiString& folder, const AnsiString& name, const AnsiString& description) {
  TFileSystemRef fs(description);
  return fs->ExpandName(name, folder);
}

// With base "src/main.pas", the name "util.pas" is looked for in "src/". An empty name stays empty
// instead of becoming the folder.
AnsiString ExpandRelativeTo(const AnsiString& baseFile, const AnsiString& name, const AnsiString& description) {
  if (name.empty()) return name;
  return ExpandInFolder(ExtractFilePath(baseFile), name, description);
}

void InitQuillSystemFiles() { RegisterClassesOnce({TWin32FileSystem::StaticClass(), TResFileSystem::StaticClass()}); }

// Deletes the shared file systems whatever their counts, so streams and references have to be gone
// by then. The lists are emptied under the lock and the deleting is done outside it.
void DoneQuillSystemFiles() {
  std::vector<TFileSystemListItem> shared;
  TWin32FileSystem* def;
  {
    std::lock_guard<std::mutex> lock(gLock);
    shared.swap(gShared);
    def = gDefault;
    gDefault = nullptr;
  }
  for (auto& i : shared) delete i.FileSystem;
  delete def;
}
