// ZLib: compression and decompression streams in the zlib format (header and
// Adler-32 trailer; window 15, memory level 8, default strategy).
#pragma once

#include <memory>

#include "ClassesCore.h"

TR_EXCEPTION(EZLibError, EStreamError)
TR_EXCEPTION(EZCompressionError, EZLibError)
TR_EXCEPTION(EZDecompressionError, EZLibError)
using ECompressionError = EZCompressionError;
using EDecompressionError = EZDecompressionError;

// clNone stores, clFastest is level 1, clDefault 6, clMax 9. Scoped, because
// Graphics has colours named clNone and clDefault: TCompressionLevel::clNone.
enum class TCompressionLevel { clNone, clFastest, clDefault, clMax };
inline constexpr TCompressionLevel clFastest = TCompressionLevel::clFastest;
inline constexpr TCompressionLevel clMax = TCompressionLevel::clMax;
Integer ZLevel(TCompressionLevel level);

namespace terrova { struct ZState; }

class TCustomZStream : public TStream {
  TR_CLASS(TCustomZStream, TStream)
  ~TCustomZStream() override;
  TNotifyEvent OnProgress;  // after each block that goes to or comes from the other stream

 protected:
  explicit TCustomZStream(TStream* stream);
  void Progress();
  TStream* fStream;
  std::unique_ptr<terrova::ZState> fZ;
};

// Compresses what is written to it into dest. Finish writes the end of the
// data; freeing the stream finishes it too, but only Finish reports errors.
class TZCompressionStream : public TCustomZStream {
  TR_CLASS(TZCompressionStream, TCustomZStream)
  // level: 0 to 9, or -1 for the default (6); raises EZCompressionError otherwise.
  explicit TZCompressionStream(TStream* dest, Integer level = -1);
  TZCompressionStream(TStream* dest, TCompressionLevel level) : TZCompressionStream(dest, ZLevel(level)) {}
  TZCompressionStream(TCompressionLevel level, TStream* dest) : TZCompressionStream(dest, ZLevel(level)) {}
  ~TZCompressionStream() override;

  LongInt Read(void* buffer, LongInt count) override;         // raises EZCompressionError
  LongInt Write(const void* buffer, LongInt count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;      // only the position (bytes taken in)
  void Finish();
  double CompressionRate();  // percent saved so far

 private:
  void Deflate(int flush);
  bool fFinished = false;
};

// Decompresses from source, starting at source's position. Reading past the
// end of the compressed data gives 0 bytes; damaged or truncated data raises
// EZDecompressionError. Seeking goes forward by reading; backward only to 0.
// At the end of the data, source is left just after it.
class TZDecompressionStream : public TCustomZStream {
  TR_CLASS(TZDecompressionStream, TCustomZStream)
  explicit TZDecompressionStream(TStream* source);
  ~TZDecompressionStream() override;

  LongInt Read(void* buffer, LongInt count) override;
  LongInt Write(const void* buffer, LongInt count) override;  // raises EZDecompressionError
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  bool AtEnd() const { return fEnded; }

 private:
  void Reset();
  Int64 fSourceStart;
  bool fEnded = false;
};

// Compresses the rest of inStream (from its position) into outStream.
void CompressStream(TStream* inStream, TStream* outStream, Integer level = -1);
// Whole buffers, and streams decompressed into memory, raise
// EZDecompressionError "Decompressed data is larger than %d bytes" past this.
inline constexpr size_t kZDefaultMaxOutput = size_t(1) << 30;

// Decompresses from inStream's position into outStream; returns the bytes
// written. At most maxOutput bytes; -1 is kZDefaultMaxOutput for a memory or
// string stream and no limit for other streams.
Int64 DecompressStream(TStream* inStream, TStream* outStream, Int64 maxOutput = -1);

// The file inName compressed at level into outName, or with decompress
// decompressed (at most maxOutput bytes); outName is replaced only when the
// whole run succeeds. A fault of the compressed data names inName.
void ZPackFile(const AnsiString& inName, const AnsiString& outName, bool decompress, Integer level, Int64 maxOutput);

AnsiString ZCompressBuf(const void* data, size_t size, Integer level = -1);
AnsiString ZDecompressBuf(const void* data, size_t size, size_t maxOutput = kZDefaultMaxOutput);
AnsiString ZCompressStr(const AnsiString& s, Integer level = -1);
AnsiString ZDecompressStr(const AnsiString& s, size_t maxOutput = kZDefaultMaxOutput);
