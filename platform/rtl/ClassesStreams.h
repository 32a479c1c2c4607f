// Classes, the streams: handle and file streams, memory, string, mapped-file
// and resource streams.
#pragma once

#include <exception>
#include <string_view>

#include "ClassesCore.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"

// A stream over an open POSIX file descriptor; the descriptor is not closed.
class THandleStream : public TStream {
  TR_CLASS(THandleStream, TStream)
  explicit THandleStream(Integer handle) : fHandle(handle) {}
  LongInt Read(void* buffer, LongInt count) override;
  LongInt Write(const void* buffer, LongInt count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  void SetSize(Int64 newSize) override;  // raises EOSError when the OS refuses
  Integer Handle() const { return fHandle; }

 protected:
  THandleStream() = default;
  Integer fHandle = -1;
};

// A file opened by name with a mode: fmCreate, or fmOpenRead / fmOpenWrite /
// fmOpenReadWrite combined with a share mode (see FileOpen for the locks).
// fmCreate writes to a temporary name beside the file and renames it over the
// file when the stream is freed, so the file is never half-written. The old
// file stays when the save failed: a write failed, or the stream is freed
// while an exception propagates or inside a handler of an exception raised
// after it was opened. Free raises EFCreateError when the replacement fails
// or a write failed (a destructor cannot: deleting the stream only logs it).
// Failures to open raise EFOpenError / EFCreateError with the OS reason.
class TFileStream : public THandleStream {
  TR_CLASS(TFileStream, THandleStream)
  TFileStream(const AnsiString& fileName, Word mode);
  ~TFileStream() override;
  LongInt Write(const void* buffer, LongInt count) override;
  void SetSize(Int64 newSize) override;
  void BeforeDestruction() override;
  const AnsiString& FileName() const { return fFileName; }

 private:
  void Close(bool canRaise);
  AnsiString fFileName;
  AnsiString fTempName;   // fmCreate: where the bytes go until the rename
  AnsiString fTarget;     // fmCreate: the native name renamed over
  int fUnwinding = 0;     // uncaught exceptions when the stream was opened
  std::exception_ptr fHandling;  // the exception being handled then
  bool fFailed = false;   // a write or a size change failed
  int fError = 0;         // its errno
};

namespace terrova {
// Replaces fileName with what write(stream) puts into an fmCreate stream and
// gives what write gives: the old file stays when write raises, and a failed
// replacement raises EFCreateError.
template <class F> decltype(auto) WriteReplacing(const AnsiString& fileName, F&& write) {
  auto* stream = new TFileStream(fileName, fmCreate);
  TScopeGuard free([stream] { stream->Free(); });
  return write(static_cast<TStream*>(stream));
}
}  // namespace terrova

// A stream over a block of memory it does not own.
class TCustomMemoryStream : public TStream {
  TR_CLASS(TCustomMemoryStream, TStream)
  LongInt Read(void* buffer, LongInt count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 GetSize() override { return fSize; }
  void SaveToStream(TStream* stream);
  void SaveToFile(const AnsiString& fileName);  // through a temporary file
  Pointer Memory() const { return fMemory; }

 protected:
  TCustomMemoryStream() = default;
  void SetPointer(Pointer p, Int64 size) { fMemory = p; fSize = size; }
  Pointer fMemory = nullptr;
  Int64 fSize = 0;
  Int64 fPosition = 0;
};

// A growable block of memory (capacity doubles).
class TMemoryStream : public TCustomMemoryStream {
  TR_CLASS(TMemoryStream, TCustomMemoryStream)
  TMemoryStream() = default;
  ~TMemoryStream() override;
  LongInt Write(const void* buffer, LongInt count) override;
  void SetSize(Int64 newSize) override;  // raises EStreamError when memory runs out
  void Clear();
  // Empties the stream and keeps its memory for the bytes written next.
  void Rewrite();
  // The stream becomes count bytes read from source at its position, into the
  // memory it has when that suffices (not zero-filled first); position 0. When
  // source holds fewer bytes it raises the read error and is left empty.
  void ReadFrom(TStream* source, Int64 count);
  void LoadFromStream(TStream* stream);  // all of stream, from its start
  void LoadFromFile(const AnsiString& fileName);
  Int64 Capacity() const { return fCapacity; }
  // Gives the block newCapacity bytes (rounded up to 8 KB, never below the
  // size) and answers its address; newCapacity becomes what it got.
  virtual Pointer Realloc(LongInt& newCapacity);
  std::string_view Bytes() const { return {static_cast<const char*>(fMemory), size_t(fSize)}; }

 private:
  void SetCapacity(Int64 newCapacity);
  Int64 fCapacity = 0;
};

// A stream over a string of bytes.
class TStringStream : public TStream {
  TR_CLASS(TStringStream, TStream)
  explicit TStringStream(AnsiString s = AnsiString()) : fData(std::move(s)) {}
  LongInt Read(void* buffer, LongInt count) override;
  LongInt Write(const void* buffer, LongInt count) override;  // overwrites, then extends
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  void SetSize(Int64 newSize) override;
  AnsiString ReadString(LongInt count);
  void WriteString(const AnsiString& s);
  const AnsiString& DataString() const { return fData; }

 private:
  AnsiString fData;
  Int64 fPosition = 0;
};

// A read-only view of a whole file through mmap; writing raises "Stream write error".
class TMappedFileStream : public TCustomMemoryStream {
  TR_CLASS(TMappedFileStream, TCustomMemoryStream)
  explicit TMappedFileStream(const AnsiString& fileName);
  ~TMappedFileStream() override;
  LongInt Write(const void* buffer, LongInt count) override;

 private:
  size_t fMapped = 0;
};

// Program resources: the program registers named blocks of bytes at start-up;
// names and types compare letters of any case. Types are "#n" for the
// numbered ones.
inline constexpr const char* RT_BITMAP = "#2";
inline constexpr const char* RT_RCDATA = "#10";
namespace terrova {
void RegisterResource(const AnsiString& name, const AnsiString& type, std::string_view bytes);
bool FindResourceBytes(const AnsiString& name, const AnsiString& type, std::string_view& bytes);
}  // namespace terrova

// A read-only stream over a registered resource; raises EResNotFound "Resource %s not found".
class TResourceStream : public TCustomMemoryStream {
  TR_CLASS(TResourceStream, TCustomMemoryStream)
  TResourceStream(UInt64 instance, const AnsiString& resName, const AnsiString& resType);
  TResourceStream(const AnsiString& resName, const AnsiString& resType) : TResourceStream(0, resName, resType) {}
  static TResourceStream* CreateFromID(UInt64 instance, Integer resID, const AnsiString& resType);
  LongInt Write(const void* buffer, LongInt count) override;  // raises EStreamError
};
