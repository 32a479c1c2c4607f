/*
 * Implements byte streams over descriptors, files, heap blocks, strings, mapped files and
 * registered resources behind one read, write and seek interface. The memory-based classes share a
 * pointer, size and position, and differ in who owns the block and whether it can grow. A file
 * stream opened for creation collects its bytes under a temporary name, and closing it decides
 * between commit and discard. Resource bytes live in a process-wide table under a mutex and must
 * be registered before a stream over them is built.
 */
#include "ClassesStreams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>

#include "ReplaceFaults.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "TypInfo.h"

using terrova::OSErrorText;

namespace {
constexpr const char* SCantWriteResourceStream = "Can't write to a read-only resource stream";
constexpr const char* SFileInUse = "The file is in use by another process.";

AnsiString LockAwareReason(int err) {
  return err == EWOULDBLOCK ? AnsiString(SFileInUse) : OSErrorText(err);
}

// Moves size bytes between a block of memory and a stream, in 32-bit pieces.
void WriteBlock(TStream* stream, const void* p, Int64 size) {
  auto* b = static_cast<const uint8_t*>(p);
  while (size > 0) {
    // A stream call takes a 32-bit count, so larger blocks go in steps of 1 GiB: 2.5 GiB is sent
    // as 1, 1 and 0.5 GiB. A size of zero makes no call.
    LongInt n = LongInt(size > 0x40000000 ? 0x40000000 : size);
    stream->WriteBuffer(b, n);
    b += n;
    size -= n;
  }
}

void ReadBlock(TStream* stream, void* p, Int64 size) {
  auto* b = static_cast<uint8_t*>(p);
  while (size > 0) {
    LongInt n = LongInt(size > 0x40000000 ? 0x40000000 : size);
    stream->ReadBuffer(b, n);
    b += n;
    size -= n;
  }
}
}  // namespace

// ---- THandleStream -------------------------------------------------------------------
TR_CLASS_IMPL(THandleStream) {}

LongInt THandleStream::Read(void* buffer, LongInt count) {
  if (count <= 0) return 0;
  Integer r = FileRead(fHandle, buffer, LongWord(count));
  // A failed read comes back as 0, the same answer as the end of the file, so a caller of Read
  // cannot tell the two apart.
  return r < 0 ? 0 : r;
}

LongInt THandleStream::Write(const void* buffer, LongInt count) {
  if (count <= 0) return 0;
  Integer r = FileWrite(fHandle, buffer, LongWord(count));
  return r < 0 ? 0 : r;
}

Int64 THandleStream::Seek(Int64 offset, TSeekOrigin origin) { return FileSeek(fHandle, offset, Integer(origin)); }

void THandleStream::SetSize(Int64 newSize) {
  // Besides resizing, this leaves the file position at the new end, whatever it was before.
  Seek(newSize, soBeginning);
  if (::ftruncate(fHandle, off_t(newSize)) != 0) RaiseLastOSError();
}

// ---- TFileStream -----------------------------------------------------------------------
TR_CLASS_IMPL(TFileStream) {}

TFileStream::TFileStream(const AnsiString& fileName, Word mode) : fFileName(fileName) {
  // A high byte of all ones selects the replacing mode; the low byte plays no part in the test. A
  // filled fTarget is what later tells Write and Close that the stream is in this mode.
  if ((mode & 0xFF00) == 0xFF00) {
    fTarget = terrova::NativePath(fileName);
    fHandle = terrova::OpenReplacement(fTarget, fTempName);
    if (fHandle < 0) throw EFCreateError(Format(RtlConsts::SFCreateError, fileName, OSErrorText(errno)));
    // Records the exception state at opening. Close compares against it, so a stream opened during
    // cleanup or inside a handler is not taken for a failed save merely because of the older
    // exception.
    fUnwinding = std::uncaught_exceptions();
    fHandling = std::current_exception();
    return;
  }
  fHandle = FileOpen(fileName, mode);
  if (fHandle < 0) throw EFOpenError(Format(RtlConsts::SFOpenError, fileName, LockAwareReason(errno)));
}

LongInt TFileStream::Write(const void* buffer, LongInt count) {
  // Streams outside replacing mode, and counts of zero or less, go straight to the plain
  // descriptor write and never mark the save as failed.
  if (fTarget.empty() || count <= 0) return THandleStream::Write(buffer, count);
  if (terrova::WriteReplacement(fHandle, buffer, size_t(count))) return count;
  // The failure is remembered because the caller may ignore the 0 returned here; Close then
  // discards the temporary file instead of renaming an incomplete one over the target.
  fFailed = true;
  fError = errno;
  return 0;
}

void TFileStream::SetSize(Int64 newSize) {
  // Runs when the resize below raises, and marks the save as failed even if the caller catches
  // that exception. Dismiss turns it off after success.
  terrova::TScopeGuard failed([this] {
    fFailed = true;
    fError = errno;
  });
  THandleStream::SetSize(newSize);
  failed.Dismiss();
}

// Ends the stream once. Free gets here through BeforeDestruction, where raising is still possible,
// and the destructor calls it again with canRaise false; that second call finds fHandle at -1 and
// returns. A stream deleted directly does all its closing in the destructor's call.
void TFileStream::Close(bool canRaise) {
  if (fHandle < 0) return;
  int fd = fHandle;
  fHandle = -1;
  if (fTarget.empty()) {
    ::close(fd);
    return;
  }
  std::exception_ptr handling = std::current_exception();
  // True when more exceptions are in flight than at opening (0 then, 1 now), or when the handler
  // now running deals with a different exception. Opening and closing within the same handler
  // compares equal and still commits.
  bool unwinding = std::uncaught_exceptions() > fUnwinding || (handling && handling != fHandling);
  if (fFailed || unwinding) {
    terrova::DiscardReplacement(fd, fTempName);
    // A write failure that was swallowed on the way still fails the save.
    if (fFailed && !unwinding && canRaise)
      throw EFCreateError(Format(RtlConsts::SFCreateError, fFileName, OSErrorText(fError)));
    return;
  }
  // Reached when no write failed and no new exception is active, so the temporary file is complete
  // and may take the target's name.
  if (terrova::CommitReplacement(fd, fTempName, fTarget)) return;
  AnsiString msg = Format(RtlConsts::SFCreateError, fFileName, OSErrorText(errno));
  if (canRaise) throw EFCreateError(msg);
  std::fprintf(stderr, "%s\n", msg.c_str());
}

void TFileStream::BeforeDestruction() { Close(true); }

TFileStream::~TFileStream() { Close(false); }

// ---- TCustomMemoryStream -----------------------------------------------------------------
TR_CLASS_IMPL(TCustomMemoryStream) {}

LongInt TCustomMemoryStream::Read(void* buffer, LongInt count) {
  // Seek does not clamp, so the position can be negative or past the end; both cases read nothing.
  if (fPosition < 0 || count <= 0) return 0;
  Int64 r = fSize - fPosition;
  if (r <= 0) return 0;
  if (r > count) r = count;
  std::memcpy(buffer, static_cast<const uint8_t*>(fMemory) + fPosition, size_t(r));
  fPosition += r;
  return LongInt(r);
}

// Stores the position without checking it against the size. A growable stream relies on this: a
// write after seeking past the end extends the block and fills the gap.
Int64 TCustomMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: fPosition = offset; break;
    case soCurrent: fPosition += offset; break;
    case soEnd: fPosition = fSize + offset; break;
  }
  return fPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* stream) { WriteBlock(stream, fMemory, fSize); }

void TCustomMemoryStream::SaveToFile(const AnsiString& fileName) {
  terrova::WriteFileAtomic(fileName, std::string_view(static_cast<const char*>(fMemory), size_t(fSize)));
}

// ---- TMemoryStream -----------------------------------------------------------------------------
TR_CLASS_IMPL(TMemoryStream) {}

TMemoryStream::~TMemoryStream() { std::free(fMemory); }

// Changes the block but not fSize, so callers must bring the size into line when they shrink below
// it. Zero or less frees the block.
void TMemoryStream::SetCapacity(Int64 newCapacity) {
  if (newCapacity == fCapacity) return;
  if (newCapacity <= 0) {
    std::free(fMemory);
    fMemory = nullptr;
    fCapacity = 0;
    return;
  }
  if (UInt64(newCapacity) > SIZE_MAX / 2) throw EStreamError(RtlConsts::SMemoryStreamError);
  void* p = std::realloc(fMemory, size_t(newCapacity));
  if (!p) throw EStreamError(RtlConsts::SMemoryStreamError);
  // Assigned only after realloc succeeds; on failure the old block is still valid and the stream
  // keeps its contents.
  fMemory = p;
  fCapacity = newCapacity;
}

Pointer TMemoryStream::Realloc(LongInt& newCapacity) {
  constexpr Int64 kDelta = 0x2000;
  Int64 want = newCapacity;
  // Rounds up to a multiple of 8192 by masking, which works because that is a power of two: 10000
  // + 8191 = 18191, masked to 16384. A request equal to the current size is taken exactly.
  if (want > 0 && want != fSize) want = (want + kDelta - 1) & ~(kDelta - 1);
  want = std::max<Int64>(want, fSize);  // the bytes it holds stay
  // Checked after rounding, since the result must fit the 32-bit newCapacity handed back to the
  // caller.
  if (want > INT32_MAX) throw EStreamError(RtlConsts::SMemoryStreamError);
  SetCapacity(want);
  newCapacity = LongInt(fCapacity);
  return fMemory;
}

void TMemoryStream::SetSize(Int64 newSize) {
  if (newSize < 0) throw EStreamError(RtlConsts::SMemoryStreamError);
  Int64 old = fSize;
  // The capacity becomes exactly newSize, with no spare room. It comes before fSize changes, so
  // running out of memory leaves the stream as it was.
  SetCapacity(newSize);
  // realloc leaves added bytes undefined, so growth is zero-filled here.
  if (newSize > old) std::memset(static_cast<uint8_t*>(fMemory) + old, 0, size_t(newSize - old));
  fSize = newSize;
  if (fPosition > newSize) fPosition = newSize;
}

LongInt TMemoryStream::Write(const void* buffer, LongInt count) {
  if (fPosition < 0 || count <= 0) return 0;
  Int64 end = fPosition + count;
  if (end > fSize) {
    // Doubling keeps a run of small writes from reallocating each time. A first write of 10 bytes
    // gets 256; at capacity 256, a write ending at 300 gets 512.
    if (end > fCapacity) SetCapacity(std::max<Int64>({end, fCapacity * 2, 256}));
    // Zeroes the gap left by seeking past the end: with size 10 and position 20, writing 5 bytes
    // clears bytes 10 to 19 and makes the size 25.
    if (fPosition > fSize) std::memset(static_cast<uint8_t*>(fMemory) + fSize, 0, size_t(fPosition - fSize));
    fSize = end;
  }
  std::memcpy(static_cast<uint8_t*>(fMemory) + fPosition, buffer, size_t(count));
  fPosition = end;
  return count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  fSize = 0;
  fPosition = 0;
}

void TMemoryStream::Rewrite() {
  fSize = 0;
  fPosition = 0;
}

void TMemoryStream::ReadFrom(TStream* source, Int64 count) {
  if (count < 0) throw EStreamError(RtlConsts::SMemoryStreamError);
  Rewrite();
  if (count > fCapacity) SetCapacity(count);
  // If the read raises, the block may be partly filled, so the guard frees it. fSize stays 0 until
  // all the bytes have arrived.
  terrova::TScopeGuard empty([this] { Clear(); });
  ReadBlock(source, fMemory, count);
  empty.Dismiss();
  fSize = count;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  Int64 n = stream->GetSize();
  SetSize(n);
  ReadBlock(stream, fMemory, n);
  fPosition = 0;
}

void TMemoryStream::LoadFromFile(const AnsiString& fileName) {
  TFileStream fs(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

// ---- TStringStream --------------------------------------------------------------------------
TR_CLASS_IMPL(TStringStream) {}

LongInt TStringStream::Read(void* buffer, LongInt count) {
  Int64 r = Int64(fData.size()) - fPosition;
  // Seek and SetSize keep fPosition between 0 and the string's length, so no test for a negative
  // position is needed here or in Write.
  if (count <= 0 || r <= 0) return 0;
  if (r > count) r = count;
  std::memcpy(buffer, fData.data() + fPosition, size_t(r));
  fPosition += r;
  return LongInt(r);
}

LongInt TStringStream::Write(const void* buffer, LongInt count) {
  if (count <= 0) return 0;
  size_t end = size_t(fPosition) + size_t(count);
  if (end > fData.size()) fData.resize(end);
  std::memcpy(fData.data() + fPosition, buffer, size_t(count));
  fPosition = Int64(end);
  return count;
}

Int64 TStringStream::Seek(Int64 offset, TSeekOrigin origin) {
  Int64 size = Int64(fData.size());
  Int64 p = origin == soBeginning ? offset : origin == soCurrent ? fPosition + offset : size + offset;
  // Clamps to the string, unlike the memory streams: with 5 bytes, seeking to 9 gives 5 and
  // seeking -2 from the end gives 3. Writes therefore leave no gaps.
  fPosition = p < 0 ? 0 : p > size ? size : p;
  return fPosition;
}

void TStringStream::SetSize(Int64 newSize) {
  if (newSize < 0) newSize = 0;
  fData.resize(size_t(newSize));
  if (fPosition > newSize) fPosition = newSize;
}

AnsiString TStringStream::ReadString(LongInt count) {
  Int64 n = Int64(fData.size()) - fPosition;
  // Gives what is left when count asks for more; at the end, or for a negative count, the result
  // is an empty string.
  if (n > count) n = count;
  if (n <= 0) return AnsiString();
  AnsiString s = fData.substr(size_t(fPosition), size_t(n));
  fPosition += n;
  return s;
}

void TStringStream::WriteString(const AnsiString& s) { Write(s.data(), LongInt(s.size())); }

// ---- TMappedFileStream ------------------------------------------------------------------------
TR_CLASS_IMPL(TMappedFileStream) {}

TMappedFileStream::TMappedFileStream(const AnsiString& fileName) {
  int fd = ::open(terrova::NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(Format(RtlConsts::SFOpenError, fileName, OSErrorText(errno)));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno ? errno : EINVAL;
    ::close(fd);
    throw EFOpenError(Format(RtlConsts::SFOpenError, fileName, OSErrorText(S_ISDIR(st.st_mode) ? EISDIR : err)));
  }
  // mmap refuses a length of zero, so an empty file stays unmapped and reads as an empty stream.
  if (st.st_size > 0) {
    void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      // Saved before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      throw EFOpenError(Format(RtlConsts::SFOpenError, fileName, OSErrorText(err)));
    }
    fMapped = size_t(st.st_size);
    // The mapping outlives the descriptor, which is why the constructor can close it below and the
    // destructor only has to unmap.
    SetPointer(p, Int64(st.st_size));
  }
  ::close(fd);
}

TMappedFileStream::~TMappedFileStream() {
  if (fMapped) ::munmap(fMemory, fMapped);
}

LongInt TMappedFileStream::Write(const void*, LongInt) { return 0; }

// ---- resources ----------------------------------------------------------------------------------
namespace {
struct ResourceTable {
  std::mutex lock;
  // A deque does not move its elements when one is added at the back, so views into earlier blocks
  // stay valid, even for short strings stored inside the string object.
  std::deque<std::string> blocks;  // never freed: streams point into them
  std::map<std::string, size_t> index;
};

ResourceTable& Resources() {
  // Built on first use, so registering from another file's static initialiser works whatever the
  // initialisation order.
  static ResourceTable t;
  return t;
}

std::string ResourceKey(const AnsiString& name, const AnsiString& type) {
  // The zero byte keeps type and name apart: without it, "AB" with "C" and "A" with "BC" would
  // share a key. Only ASCII letters are folded to upper case.
  std::string k = type + '\0' + name;
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return k;
}
}  // namespace

namespace terrova {
void RegisterResource(const AnsiString& name, const AnsiString& type, std::string_view bytes) {
  auto& t = Resources();
  std::lock_guard g(t.lock);
  t.blocks.emplace_back(bytes);
  // Registering the same name and type again points the index at the new block; the old one stays
  // for streams already reading it.
  t.index[ResourceKey(name, type)] = t.blocks.size() - 1;
}

bool FindResourceBytes(const AnsiString& name, const AnsiString& type, std::string_view& bytes) {
  auto& t = Resources();
  std::lock_guard g(t.lock);
  auto it = t.index.find(ResourceKey(name, type));
  if (it == t.index.end()) return false;
  bytes = t.blocks[it->second];
  return true;
}
}  // namespace terrova

TR_CLASS_IMPL(TResourceStream) {}

// The instance number is ignored. The const_cast only satisfies SetPointer, and Write on this
// class raises instead of storing.
TResourceStream::TResourceStream(UInt64, const AnsiString& resName, const AnsiString& resType) {
  std::string_view bytes;
  if (!terrova::FindResourceBytes(resName, resType, bytes))
    throw EResNotFound(Format(RtlConsts::SResNotFound, resName));
  SetPointer(const_cast<char*>(bytes.data()), Int64(bytes.size()));
}

TResourceStream* TResourceStream::CreateFromID(UInt64 instance, Integer resID, const AnsiString& resType) {
  // Looked up here first so that the error names the number; the constructor then finds the same
  // entry under a name such as "#5". The caller owns the new stream.
  std::string_view bytes;
  if (!terrova::FindResourceBytes("#" + std::to_string(resID), resType, bytes))
    throw EResNotFound(Format(RtlConsts::SResNotFound, resID));
  return new TResourceStream(instance, "#" + std::to_string(resID), resType);
}

LongInt TResourceStream::Write(const void*, LongInt) { throw EStreamError(SCantWriteResourceStream); }
