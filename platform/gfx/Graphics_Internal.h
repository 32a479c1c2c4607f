// Helpers that the picture classes share: byte streams and file access.
#pragma once

#include <vector>

#include "ClassesCore.h"

class QImage;
class TBitmap;

namespace terrova {
class TDynamicLibrary;
}  // namespace terrova

namespace terrova::graphics {

// A stream over a growable byte vector (reads start at position 0).
class TByteStream : public TStream {
 public:
  TByteStream() = default;
  explicit TByteStream(std::vector<Byte> bytes) : fBytes(std::move(bytes)) {}
  LongInt Read(void* buffer, LongInt count) override;
  LongInt Write(const void* buffer, LongInt count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  std::vector<Byte>& Bytes() { return fBytes; }

 private:
  std::vector<Byte> fBytes;
  size_t fPos = 0;
};

// The rest of a stream from its position; raises EInvalidGraphic when it is larger than limit.
std::vector<Byte> ReadRest(TStream* stream, size_t limit);
// The whole file; raises EFOpenError when it cannot be read.
std::vector<Byte> ReadFileBytes(const AnsiString& fileName);
// Writes to a temporary name beside the file, then renames it over the file.
void WriteFileBytes(const AnsiString& fileName, const std::vector<Byte>& bytes);
// The largest picture file we read (bytes) and picture we make (pixels).
inline constexpr size_t kMaxFileBytes = size_t(1) << 31;
inline constexpr Int64 kMaxPixels = Int64(1) << 28;
// Raises EInvalidGraphicOperation when w x h is negative or too large.
void CheckPictureSize(Int64 w, Int64 h);
AnsiString Printf(const char* fmt, const AnsiString& arg);
AnsiString LowerExt(const AnsiString& fileName);  // the extension without the dot, lower case
// Straight-alpha 32-bit pixels to a QImage copy (Format_ARGB32) and back (pf32bit, alpha defined).
QImage ToQImage(const TBitmap& b);
void FromQImage(const QImage& src, TBitmap& b);
// Opens an image codec's library on its first use; when it cannot be opened,
// raises EInvalidGraphic (reading) or EInvalidGraphicOperation (writing) with the reason.
void OpenCodec(TDynamicLibrary& lib, bool writing);

}  // namespace terrova::graphics
