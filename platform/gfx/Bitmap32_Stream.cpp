// TBitmap32 as a BMP file, and its QImage views.
#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Bitmap32.h"
#include "SysUtilsOS.h"

namespace {

const char* const kBadBitmap = "Bitmap image is not valid";
// The most pixels LoadFromStream accepts, 268435456, or 1 GiB at four bytes each.
constexpr Int64 kMaxBmpPixels = Int64(1) << 28;

// These helpers work byte by byte, low byte first, so neither the alignment of p nor the byte
// order of the machine matters.
inline Cardinal Get16(const Byte* p) { return Cardinal(p[0]) | (Cardinal(p[1]) << 8); }
inline Cardinal Get32(const Byte* p) { return Get16(p) | (Get16(p + 2) << 16); }
inline void Put16(Byte* p, Cardinal v) { p[0] = Byte(v); p[1] = Byte(v >> 8); }
inline void Put32(Byte* p, Cardinal v) { Put16(p, v); Put16(p + 2, v >> 16); }

// A read-only stream over bytes in memory.
class TByteReader : public TStream {
 public:
  // The bytes are not copied and must outlive the reader.
  TByteReader(const Byte* data, size_t size) : fData(data), fSize(Int64(size)) {}
  LongInt Read(void* buffer, LongInt count) override {
    // Seek may leave fPos beyond the end; the difference is then negative and the clamp turns it
    // into a read of 0 bytes.
    Int64 n = std::clamp<Int64>(fSize - fPos, 0, std::max<LongInt>(count, 0));
    if (n > 0) std::memcpy(buffer, fData + fPos, size_t(n));
    fPos += n;
    return LongInt(n);
  }
  LongInt Write(const void*, LongInt) override { return 0; }
  Int64 Seek(Int64 offset, TSeekOrigin origin) override {
    Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? fPos : fSize;
    fPos = std::max<Int64>(0, base + offset);
    return fPos;
  }
  Int64 GetSize() override { return fSize; }

 private:
  const Byte* fData;
  Int64 fSize;
  Int64 fPos = 0;
};

// Which bits of a 32-bit pixel hold a channel: shift and width.
struct TMask {
  int shift = 0;
  // Zero means that the channel is absent.
  int bits = 0;
  // 0x0000FF00 gives shift 8 and 8 bits. The early return for 0 is needed because the first loop
  // would never find a set bit.
  explicit TMask(Cardinal m = 0) {
    if (!m) return;
    while (!(m & 1)) m >>= 1, ++shift;
    while (m & 1) m >>= 1, ++bits;
    if (m) throw EInvalidGraphic(kBadBitmap);  // not one run of bits
  }
  // Scales the channel to 0..255, or returns absent if the mask was empty. Wider channels keep
  // their top 8 bits; narrower ones are scaled with rounding, so 16 of 5 bits gives (16 * 255 +
  // 15) / 31 = 132.
  Cardinal Get(Cardinal v, Cardinal absent) const {
    if (!bits) return absent;
    Cardinal x = (v >> shift) & ((1u << std::min(bits, 31)) - 1);
    if (bits >= 8) return x >> (bits - 8);
    Cardinal maxv = (1u << bits) - 1;
    return (x * 255 + maxv / 2) / maxv;
  }
};

}  // namespace

// Everything is checked and decoded into a separate buffer first, so a bad header or a short read
// throws before this bitmap is touched.
void TBitmap32::LoadFromStream(TStream* stream) {
  if (!stream) throw EInvalidGraphic(kBadBitmap);
  Byte hdr[14 + 124];
  // The pixel offset in the header counts from here, so a bitmap may begin in the middle of a
  // stream.
  Int64 start = stream->Position();
  // 18 bytes are the 14-byte file header and the size field of the info header, which tells how
  // much more to read.
  if (stream->Read(hdr, 18) != 18 || hdr[0] != 'B' || hdr[1] != 'M') throw EInvalidGraphic(kBadBitmap);
  Cardinal offBits = Get32(hdr + 10), infoSize = Get32(hdr + 14);
  // The upper limit also keeps the next read within hdr, which has room for 14 + 124 bytes.
  if (infoSize < 40 || infoSize > 124) throw EInvalidGraphic(kBadBitmap);
  if (stream->Read(hdr + 18, LongInt(infoSize - 4)) != LongInt(infoSize - 4)) throw EInvalidGraphic(kBadBitmap);
  const Byte* bi = hdr + 14;
  Integer w = Integer(Get32(bi + 4)), h = Integer(Get32(bi + 8));
  Cardinal planes = Get16(bi + 12), bpp = Get16(bi + 14), compression = Get32(bi + 16);
  bool topDown = h < 0;
  // This value has no positive counterpart, so it must be refused before the negation.
  if (h == Integer(0x80000000)) throw EInvalidGraphic(kBadBitmap);
  if (topDown) h = -h;
  if (w <= 0 || h <= 0 || planes != 1 || (bpp != 24 && bpp != 32)) throw EInvalidGraphic(kBadBitmap);
  if (Int64(w) * h > kMaxBmpPixels) throw EInvalidGraphic(kBadBitmap);
  // Channel layout: BI_RGB is B, G, R (and A for 32 bits); BI_BITFIELDS gives masks
  // inside a larger header or in the 12 bytes after the 40-byte one.
  TMask mr(0x00FF0000), mg(0x0000FF00), mb(0x000000FF), ma(bpp == 32 ? 0xFF000000 : 0);
  Cardinal headersEnd = 14 + infoSize;
  if (compression == 3) {
    if (bpp != 32) throw EInvalidGraphic(kBadBitmap);
    Byte masks[12];
    const Byte* m = bi + 40;
    if (infoSize < 52) {
      if (stream->Read(masks, 12) != 12) throw EInvalidGraphic(kBadBitmap);
      m = masks;
      headersEnd += 12;
    }
    mr = TMask(Get32(m)), mg = TMask(Get32(m + 4)), mb = TMask(Get32(m + 8));
    // Without an alpha mask every pixel becomes opaque, through the 255 passed to ma.Get below.
    ma = TMask(infoSize >= 56 ? Get32(bi + 52) : 0);
  } else if (compression != 0) {
    throw EInvalidGraphic(kBadBitmap);
  }
  if (offBits < headersEnd) offBits = headersEnd;
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes and are stored
  // in ((72 + 31) / 32) * 4 = 12.
  const Int64 rowBytes = ((Int64(w) * bpp + 31) / 32) * 4;
  const Int64 need = Int64(offBits - headersEnd) + rowBytes * h;
  // Tested before the buffers are allocated, so a short stream that claims a huge size costs no
  // memory.
  if (need > stream->Size() - stream->Position()) throw EInvalidGraphic(kBadBitmap);
  stream->Seek(start + offBits, soBeginning);
  terrova::TPixelBuffer pixels(size_t(w) * size_t(h));
  std::vector<Byte> row(static_cast<size_t>(rowBytes));
  const int step = int(bpp / 8);
  for (Integer y = 0; y < h; ++y) {
    stream->ReadBuffer(row.data(), LongInt(rowBytes));
    // A positive height means that the bottom row comes first, so file row 0 goes to row h - 1.
    TColor32* dst = pixels.data() + size_t(topDown ? y : h - 1 - y) * size_t(w);
    for (Integer x = 0; x < w; ++x) {
      const Byte* p = row.data() + size_t(x) * step;
      Cardinal v = step == 4 ? Get32(p) : (Cardinal(p[0]) | (Cardinal(p[1]) << 8) | (Cardinal(p[2]) << 16));
      dst[x] = (ma.Get(v, 255) << 24) | (mr.Get(v, 0) << 16) | (mg.Get(v, 0) << 8) | mb.Get(v, 0);
    }
  }
  terrova::InUpdate(this, [&] {
    SetSize(w, h);
    // Swapping avoids a second copy; the buffer holds exactly the w * h pixels of the size just
    // set.
    fBits.swap(pixels);
    Changed();
  });
}

// Writes a 14-byte and a 40-byte header, then uncompressed 32-bit pixels, which need no row
// padding. Fields not set here, compression among them, rely on the zero fill of the vector.
std::vector<Byte> TBitmap32::SaveToBytes() const {
  const size_t image = size_t(fWidth) * size_t(fHeight) * 4;
  std::vector<Byte> out(54 + image, 0);
  Byte* p = out.data();
  p[0] = 'B', p[1] = 'M';
  Put32(p + 2, Cardinal(out.size()));
  Put32(p + 10, 54);
  Put32(p + 14, 40);
  Put32(p + 18, Cardinal(fWidth));
  Put32(p + 22, Cardinal(fHeight));
  Put16(p + 26, 1);
  Put16(p + 28, 32);
  Put32(p + 34, Cardinal(image));
  Byte* q = p + 54;
  // The height is written as positive, so the rows must go out bottom first.
  for (Integer y = fHeight - 1; y >= 0; --y) {
    const TColor32* s = ScanLine(y);
    for (Integer x = 0; x < fWidth; ++x, q += 4) Put32(q, s[x]);
  }
  return out;
}

void TBitmap32::SaveToStream(TStream* stream) const {
  if (!stream) throw EInvalidGraphicOperation("No stream to write the bitmap to");
  std::vector<Byte> bytes = SaveToBytes();
  for (size_t done = 0; done < bytes.size();) {
    // WriteBuffer takes a LongInt count, so larger images go out in pieces of at most 1 GiB.
    LongInt n = LongInt(std::min<size_t>(bytes.size() - done, 1 << 30));
    stream->WriteBuffer(bytes.data() + done, n);
    done += size_t(n);
  }
}

void TBitmap32::LoadFromBytes(const Byte* data, size_t size) {
  TByteReader r(data, size);
  LoadFromStream(&r);
}

void TBitmap32::LoadFromFile(const AnsiString& fileName) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  std::vector<Byte> bytes;
  Byte buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  // fread returns 0 both at the end and on an error; the two must be told apart before fclose ends
  // the use of f.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw EReadError("Stream read error");
  LoadFromBytes(bytes.data(), bytes.size());
}

void TBitmap32::SaveToFile(const AnsiString& fileName) const {
  std::vector<Byte> bytes = SaveToBytes();
  terrova::WriteFileAtomic(fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace terrova {

// The image shares the bitmap's pixels instead of copying them: it is valid only while that buffer
// stays in place, so the bitmap must not be resized or destroyed before it.
QImage ToQImage(TBitmap32& bitmap) {
  if (bitmap.Empty()) return QImage();
  return QImage(reinterpret_cast<uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                qsizetype(bitmap.Width()) * 4, QImage::Format_ARGB32);
}

QImage ToQImageCopy(const TBitmap32& bitmap) {
  if (bitmap.Empty()) return QImage();
  QImage img(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
  for (Integer y = 0; y < bitmap.Height(); ++y)
    terrova::CopyBytes(img.scanLine(y), bitmap.ScanLine(y), size_t(bitmap.Width()) * 4);
  return img;
}

void FromQImage(TBitmap32& bitmap, const QImage& image) {
  if (image.isNull()) {
    bitmap.SetSize(0, 0);
    return;
  }
  // An image already in this format is only shared, not copied, and reading through constScanLine
  // keeps it so.
  QImage src = image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
  terrova::InUpdate(&bitmap, [&] {
    bitmap.SetSize(src.width(), src.height());
    for (Integer y = 0; y < bitmap.Height(); ++y)
      terrova::CopyBytes(bitmap.ScanLine(y), src.constScanLine(y), size_t(bitmap.Width()) * 4);
    bitmap.Changed();
  });
}

}  // namespace terrova
