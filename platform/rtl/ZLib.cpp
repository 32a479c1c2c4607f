/*
 * Wraps zlib's deflate and inflate as streams, with helpers on top for whole streams, files and
 * memory buffers. Both stream classes work through one ZState, whose 64 KB buffer holds compressed
 * bytes: output waiting for the destination when compressing, input read ahead from the source
 * when decompressing. Writing pushes the caller's bytes through Deflate, and the data is complete
 * only after Finish; reading pulls from the source until the caller's buffer is full or the data
 * ends. The other stream is borrowed, so it must outlive the wrapper. Failures surface as
 * EZCompressionError or EZDecompressionError.
 */
#include "ZLib.h"

#include <zlib.h>

#include <cstdint>
#include <string>

#include "ClassesStreams.h"
#include "ScopeGuard.h"
#include "TypInfo.h"

namespace {
constexpr const char* SInvalidStreamOp = "Invalid stream operation";
constexpr const char* SInvalidLevel = "Invalid compression level %d";
constexpr const char* STruncated = "Compressed data is truncated";
constexpr const char* STooLarge = "Decompressed data is larger than %d bytes";
constexpr size_t kBufSize = 1 << 16;

// zlib leaves msg null for some failures, so the general text for the code stands in for it.
AnsiString ZMessage(const z_stream& z, int code) {
  const char* m = z.msg ? z.msg : zError(code);
  return AnsiString("Invalid compressed data (") + (m ? m : "unknown error") + ")";
}

// -1 is zlib's own marker for its default level, so it passes; 10 or -2 raises.
void CheckLevel(Integer level) {
  if (level < -1 || level > 9)
    throw EZCompressionError(Format(SInvalidLevel, level));
}
}  // namespace

namespace terrova {
// The zeroed z_stream matters: null allocator fields make zlib use its default allocator, and a
// zero avail_in tells inflateInit and Read that no input is waiting.
struct ZState {
  z_stream z{};
  unsigned char buf[kBufSize];
};
}  // namespace terrova

Integer ZLevel(TCompressionLevel level) {
  switch (level) {
    case TCompressionLevel::clNone: return 0;
    case TCompressionLevel::clFastest: return 1;
    case TCompressionLevel::clMax: return 9;
    default: return 6;
  }
}

TR_CLASS_IMPL(EZLibError) {}
TR_CLASS_IMPL(EZCompressionError) {}
TR_CLASS_IMPL(EZDecompressionError) {}

// ---- TCustomZStream ------------------------------------------------------------------
TR_CLASS_IMPL(TCustomZStream) {}

TCustomZStream::TCustomZStream(TStream* stream) : fStream(stream), fZ(std::make_unique<terrova::ZState>()) {}
// Defined here rather than in the header because the unique_ptr can only delete ZState where that
// type is complete.
TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::Progress() {
  if (OnProgress) OnProgress(this);
}

// ---- TZCompressionStream ---------------------------------------------------------------
TR_CLASS_IMPL(TZCompressionStream) {}

TZCompressionStream::TZCompressionStream(TStream* dest, Integer level) : TCustomZStream(dest) {
  // Checked before deflateInit2: when the constructor throws, the destructor does not run, so
  // there must be no zlib state to release yet.
  CheckLevel(level);
  int r = deflateInit2(&fZ->z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (r != Z_OK) throw EZCompressionError(zError(r));
  // Deflate resets the output pointer only after a block has been written, so the first block has
  // to be set up here.
  fZ->z.next_out = fZ->buf;
  fZ->z.avail_out = kBufSize;
}

// May still write the last block, so the destination must be alive at this point. deflateEnd comes
// after Finish, which needs the zlib state.
TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // Errors are reported by an explicit Finish only.
  }
  deflateEnd(&fZ->z);
}

// Runs deflate until the input is used up (Z_NO_FLUSH) or the end of the data is out (Z_FINISH). A
// partly filled buffer stays for the next call, so small writes do not each reach the destination.
void TZCompressionStream::Deflate(int flush) {
  z_stream& z = fZ->z;
  for (;;) {
    int r = deflate(&z, flush);
    if (r == Z_STREAM_ERROR) throw EZCompressionError(zError(r));
    bool full = z.avail_out == 0;
    if (full || r == Z_STREAM_END) {
      // Writes only the filled part: 65536 bytes when avail_out is 0, or 536 when the data ends
      // with 65000 still free.
      fStream->WriteBuffer(fZ->buf, LongInt(kBufSize - z.avail_out));
      z.next_out = fZ->buf;
      z.avail_out = kBufSize;
      Progress();
    }
    if (r == Z_STREAM_END) return;
    // With a full buffer deflate may hold more output although avail_in is 0, so another round is
    // needed before returning.
    if (flush == Z_NO_FLUSH && z.avail_in == 0 && !full) return;
  }
}

LongInt TZCompressionStream::Read(void*, LongInt) { throw EZCompressionError(SInvalidStreamOp); }

LongInt TZCompressionStream::Write(const void* buffer, LongInt count) {
  if (count <= 0) return 0;
  if (fFinished) throw EZCompressionError(SInvalidStreamOp);
  // zlib does not write through next_in, so casting const away is harmless. Deflate takes in all
  // the input before it returns, so the caller may reuse the buffer afterwards.
  fZ->z.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  fZ->z.avail_in = uInt(count);
  Deflate(Z_NO_FLUSH);
  return count;
}

Int64 TZCompressionStream::Seek(Int64 offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return Int64(fZ->z.total_in);
  throw EZCompressionError(SInvalidStreamOp);
}

void TZCompressionStream::Finish() {
  if (fFinished) return;
  // Set before the work, so a Finish that fails is not run again by the destructor. Later calls
  // return at once, and a later Write with data raises.
  fFinished = true;
  fZ->z.avail_in = 0;
  Deflate(Z_FINISH);
}

// Compares the totals zlib has counted, including output still in the buffer: 1000 bytes in and
// 250 out give 75. The result is negative when the output is larger than the input.
double TZCompressionStream::CompressionRate() {
  if (fZ->z.total_in == 0) return 0;
  return (1.0 - double(fZ->z.total_out) / double(fZ->z.total_in)) * 100.0;
}

// ---- TZDecompressionStream -------------------------------------------------------------
TR_CLASS_IMPL(TZDecompressionStream) {}

TZDecompressionStream::TZDecompressionStream(TStream* source)
    : TCustomZStream(source), fSourceStart(source->GetPosition()) {
  int r = inflateInit(&fZ->z);
  if (r != Z_OK) throw EZDecompressionError(zError(r));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&fZ->z); }

// Fills the caller's buffer directly from inflate, fetching source blocks as needed. The result is
// less than count only when the compressed data ends or the source runs dry.
LongInt TZDecompressionStream::Read(void* buffer, LongInt count) {
  if (count <= 0 || fEnded) return 0;
  z_stream& z = fZ->z;
  z.next_out = static_cast<Bytef*>(buffer);
  z.avail_out = uInt(count);
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      LongInt n = fStream->Read(fZ->buf, LongInt(kBufSize));
      if (n <= 0) {
        if (z.avail_out < uInt(count)) break;  // give what there is; the next read raises
        throw EZDecompressionError(STruncated);
      }
      z.next_in = fZ->buf;
      z.avail_in = uInt(n);
      Progress();
    }
    int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      fEnded = true;
      // The source was read ahead in blocks, so the unused bytes are handed back. If a block of
      // 65536 held only 60000 bytes of this data, the source moves back 5536, and whatever follows
      // can be read from there. This needs a source that can seek.
      if (z.avail_in) fStream->Seek(-Int64(z.avail_in), soCurrent);
      z.avail_in = 0;
      break;
    }
    // Z_BUF_ERROR with no input left is not damage; it only means inflate needs another block.
    if (r == Z_BUF_ERROR && z.avail_in == 0) continue;
    if (r != Z_OK) throw EZDecompressionError(ZMessage(z, r));
  }
  return LongInt(uInt(count) - z.avail_out);
}

LongInt TZDecompressionStream::Write(const void*, LongInt) { throw EZDecompressionError(SInvalidStreamOp); }

// Drops the read-ahead input along with the zlib state, since reading starts again at the recorded
// source position.
void TZDecompressionStream::Reset() {
  inflateReset(&fZ->z);
  fZ->z.avail_in = 0;
  fStream->SetPosition(fSourceStart);
  fEnded = false;
}

// Positions count decompressed bytes. From position 100, a target of 0 starts over, 40 raises, and
// 250 reads and discards 150 bytes. A target past the end stops there, and the result is the
// position really reached.
Int64 TZDecompressionStream::Seek(Int64 offset, TSeekOrigin origin) {
  Int64 pos = Int64(fZ->z.total_out);
  Int64 target;
  if (origin == soBeginning) target = offset;
  else if (origin == soCurrent) target = pos + offset;
  else throw EZDecompressionError(SInvalidStreamOp);
  if (target == 0 && pos != 0) {
    Reset();
    return 0;
  }
  if (target < pos) throw EZDecompressionError(SInvalidStreamOp);
  unsigned char skip[4096];
  while (pos < target) {
    LongInt n = Read(skip, LongInt(std::min<Int64>(target - pos, sizeof skip)));
    if (n <= 0) break;
    pos += n;
  }
  return Int64(fZ->z.total_out);
}

// ---- whole streams and buffers -------------------------------------------------------------
void CompressStream(TStream* inStream, TStream* outStream, Integer level) {
  TZCompressionStream z(outStream, level);
  std::string buf(kBufSize, '\0');
  for (;;) {
    LongInt n = inStream->Read(buf.data(), LongInt(buf.size()));
    if (n <= 0) break;
    z.WriteBuffer(buf.data(), n);
  }
  // Called explicitly so that an error in writing the last block reaches the caller; the
  // destructor would swallow it.
  z.Finish();
}

Int64 DecompressStream(TStream* inStream, TStream* outStream, Int64 maxOutput) {
  if (maxOutput < 0) {
    bool inMemory = Cast<TCustomMemoryStream>(outStream) || Cast<TStringStream>(outStream);
    maxOutput = inMemory ? Int64(kZDefaultMaxOutput) : INT64_MAX;
  }
  TZDecompressionStream z(inStream);
  std::string buf(kBufSize, '\0');
  Int64 total = 0;
  for (;;) {
    LongInt n = z.Read(buf.data(), LongInt(buf.size()));
    if (n <= 0) break;
    // Tested before the write, so outStream does not get more than maxOutput. With a limit of
    // 100000, a first block of 65536 is written and a second of that size raises, as only 34464
    // remain. Subtracting keeps the test from overflowing when the limit is INT64_MAX.
    if (n > maxOutput - total) throw EZDecompressionError(Format(STooLarge, maxOutput));
    outStream->WriteBuffer(buf.data(), n);
    total += n;
  }
  return total;
}

void ZPackFile(const AnsiString& inName, const AnsiString& outName, bool decompress, Integer level, Int64 maxOutput) {
  TFileStream in(inName, fmOpenRead | fmShareDenyWrite);
  terrova::WriteReplacing(outName, [&](TStream* out) {
    try {
      if (decompress) {
        DecompressStream(&in, out, maxOutput);
      } else {
        TZCompressionStream z(out, level);
        z.CopyFrom(&in, 0);
        z.Finish();
      }
    } catch (const EZDecompressionError& e) {
      // Thrown on out of the callback, so WriteReplacing sees the run fail. Other exceptions pass
      // through unchanged, without the input's name added.
      throw EZDecompressionError(inName + ": " + e.Message);  // what is wrong with the input
    }
  });
}

AnsiString ZCompressBuf(const void* data, size_t size, Integer level) {
  CheckLevel(level);
  if (size > 0xFFFFFFFFu) throw EZCompressionError(SInvalidStreamOp);
  // compressBound gives the worst-case size, so compress2 has room in one call. n goes in as the
  // capacity and comes back as the actual length.
  uLongf n = compressBound(uLong(size));
  AnsiString out(n, '\0');
  int r = compress2(reinterpret_cast<Bytef*>(out.data()), &n, static_cast<const Bytef*>(data), uLong(size), level);
  if (r != Z_OK) throw EZCompressionError(zError(r));
  out.resize(n);
  return out;
}

// Inflates into a string that doubles as needed, up to maxOutput. Bytes after the end of the
// compressed data are ignored.
AnsiString ZDecompressBuf(const void* data, size_t size, size_t maxOutput) {
  if (size > 0xFFFFFFFFu) throw EZDecompressionError(SInvalidStreamOp);
  z_stream z{};
  if (int r = inflateInit(&z); r != Z_OK) throw EZDecompressionError(zError(r));
  // Releases the zlib state on each way out, including the throws below.
  terrova::TScopeGuard end([&z] { inflateEnd(&z); });
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = uInt(size);
  AnsiString out;
  // The first guess is four times the input but at least 256: 100 bytes start at 400, then grow to
  // 800 and 1600, while 10 bytes start at 256.
  size_t cap = std::min(maxOutput, std::max<size_t>(size * 4, 256));
  out.resize(cap);
  for (;;) {
    // Recomputed each round because resize may move the string's storage.
    z.next_out = reinterpret_cast<Bytef*>(out.data()) + z.total_out;
    z.avail_out = uInt(out.size() - z.total_out);
    int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    // A full buffer alone is no error: inflate gets another call, which can still reach the end of
    // the data without room for output. Output of exactly maxOutput bytes therefore succeeds.
    if (r == Z_BUF_ERROR && z.avail_out == 0) {
      if (out.size() >= maxOutput)
        throw EZDecompressionError(Format(STooLarge, Int64(maxOutput)));
      out.resize(std::min(maxOutput, out.size() * 2));
      continue;
    }
    // Input used up with output room to spare, yet no end of data, means the rest is missing.
    if (r == Z_BUF_ERROR || (r == Z_OK && z.avail_in == 0 && z.avail_out > 0)) throw EZDecompressionError(STruncated);
    if (r != Z_OK) throw EZDecompressionError(ZMessage(z, r));
  }
  out.resize(z.total_out);
  return out;
}

AnsiString ZCompressStr(const AnsiString& s, Integer level) { return ZCompressBuf(s.data(), s.size(), level); }

AnsiString ZDecompressStr(const AnsiString& s, size_t maxOutput) { return ZDecompressBuf(s.data(), s.size(), maxOutput); }
