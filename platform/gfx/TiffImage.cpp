// TIFF through libtiff, opened on first use, read from and written to memory.
// Errors are collected by per-file handlers and raised after the file is closed.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "DynamicLibrary.h"
#include "Graphics_Internal.h"
#include "Pictures.h"

using namespace terrova::graphics;

namespace {

// clang-format off
#define TR_TIFF_FUNCTIONS(X) \
  X(TIFFClientOpenExt) X(TIFFClose) X(TIFFDefaultStripSize) X(TIFFGetField) X(TIFFOpenOptionsAlloc) \
  X(TIFFOpenOptionsFree) X(TIFFOpenOptionsSetErrorHandlerExtR) X(TIFFOpenOptionsSetMaxSingleMemAlloc) \
  X(TIFFOpenOptionsSetWarningHandlerExtR) X(TIFFRGBAImageOK) X(TIFFReadRGBAImageOriented) X(TIFFSetField) \
  X(TIFFWriteScanline)
// clang-format on
namespace tiffapi {
// One list yields both the pointers declared here and the Bind calls in OpenLibTiff, so a function
// added to it is declared and bound together.
TR_TIFF_FUNCTIONS(TR_DYNAMIC_POINTER)
#define TR_BIND_TIFF(f) lib.Bind(tiffapi::f, #f);
}  // namespace tiffapi

void OpenLibTiff(bool writing) {
  static terrova::TDynamicLibrary library("TIFF images (libtiff)", {"libtiff.so.6", "libtiff.so.5", "libtiff.so"},
                                          [](terrova::TDynamicLibrary& lib) { TR_TIFF_FUNCTIONS(TR_BIND_TIFF) });
  OpenCodec(library, writing);
}

// Bytes decides the mode: when set, the callbacks work on the vector and ignore Data and Size. Pos
// may lie past the end after a seek.
struct MemFile {
  std::vector<Byte>* Bytes = nullptr;  // writing
  const Byte* Data = nullptr;          // reading
  size_t Size = 0;
  size_t Pos = 0;
  std::string Error;
};

extern "C" {
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  size_t size = f->Bytes ? f->Bytes->size() : f->Size;
  const Byte* data = f->Bytes ? f->Bytes->data() : f->Data;
  // Testing Pos first keeps the subtraction below from wrapping. With size 10, Pos 8 and n 4, the
  // read returns 2.
  if (n <= 0 || f->Pos >= size) return 0;
  size_t k = std::min(size_t(n), size - f->Pos);
  std::memcpy(buf, data + f->Pos, k);
  f->Pos += k;
  return tmsize_t(k);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (!f->Bytes || n < 0) return 0;
  // An allocation failure must not unwind through libtiff's C frames, so it becomes a count of 0,
  // which libtiff takes as a failed write.
  try {
    // Only a write ending past the end grows the vector, and resize zeroes any gap a seek left:
    // size 8, Pos 12, n 4 gives 16 bytes with 8 to 11 zero.
    if (f->Pos + size_t(n) > f->Bytes->size()) f->Bytes->resize(f->Pos + size_t(n));
  } catch (...) {
    return 0;
  }
  std::memcpy(f->Bytes->data() + f->Pos, buf, size_t(n));
  f->Pos += size_t(n);
  return n;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  size_t size = f->Bytes ? f->Bytes->size() : f->Size;
  Int64 base = whence == SEEK_CUR ? Int64(f->Pos) : whence == SEEK_END ? Int64(size) : 0;
  // toff_t is unsigned, so a backward offset arrives as a huge number. The cast makes it negative
  // again: Pos 10 with -4 from SEEK_CUR gives 6.
  Int64 p = base + Int64(off);
  if (p < 0) return toff_t(-1);
  f->Pos = size_t(p);
  return toff_t(p);
}

int MemClose(thandle_t) { return 0; }

toff_t MemSize(thandle_t h) {
  auto* f = static_cast<MemFile*>(h);
  return toff_t(f->Bytes ? f->Bytes->size() : f->Size);
}

// Returning 0 declines the mapping, which leaves libtiff to read through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// Keeps the first message only, cut to 511 characters. The result 1 tells libtiff not to call its
// global handler as well.
int OnTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* f = static_cast<MemFile*>(user);
  if (f->Error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    f->Error = (module && *module ? std::string(module) + ": " : std::string()) + buf;
  }
  return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
}

// The handle keeps the address of f for its callbacks and handlers, so f must outlive TIFFClose;
// both callers declare it before their Closer.
TIFF* Open(MemFile& f, const char* mode) {
  TIFFOpenOptions* opts = tiffapi::TIFFOpenOptionsAlloc();
  // Caps one libtiff allocation at four bytes for each of kMaxPixels, so sizes claimed by a
  // damaged file cannot demand more.
  tiffapi::TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(kMaxPixels) * 4);
  tiffapi::TIFFOpenOptionsSetErrorHandlerExtR(opts, OnTiffError, &f);
  tiffapi::TIFFOpenOptionsSetWarningHandlerExtR(opts, OnTiffWarning, &f);
  TIFF* t = tiffapi::TIFFClientOpenExt("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                       MemUnmap, opts);
  tiffapi::TIFFOpenOptionsFree(opts);
  return t;
}

struct Closer {
  TIFF* T;
  ~Closer() {
    if (T) tiffapi::TIFFClose(T);
  }
};

}  // namespace

void TTiffImage::Decode(const Byte* data, size_t size, TBitmap& pixels) {
  OpenLibTiff(false);
  MemFile f;
  f.Data = data;
  f.Size = size;
  TIFF* t = Open(f, "rm");
  if (!t) terrova::RaiseInvalidPicture("TIFF", f.Error.empty() ? "not a TIFF file" : f.Error);
  Closer close{t};
  // A missing tag leaves its 0 in place, which the size check then refuses.
  uint32_t w = 0, h = 0;
  tiffapi::TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  tiffapi::TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  // The product is taken in 64 bits; in 32 bits, 65536 x 65536 would come out as 0 and pass.
  if (w == 0 || h == 0 || Int64(w) * h > kMaxPixels) terrova::RaiseInvalidPicture("TIFF", "bad image size");
  char why[1024] = "";
  if (!tiffapi::TIFFRGBAImageOK(t, why)) terrova::RaiseInvalidPicture("TIFF", why);
  std::vector<uint32_t> raster(size_t(w) * size_t(h));
  // Collected errors refuse the picture even if the call succeeds. The top-left orientation makes
  // raster row 0 the top scan line.
  if (!tiffapi::TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 1) || !f.Error.empty())
    terrova::RaiseInvalidPicture("TIFF", f.Error.empty() ? "cannot read the pixels" : f.Error);
  pixels.SetPixelFormat(pf32bit);
  pixels.SetSize(Integer(w), Integer(h));
  for (uint32_t y = 0; y < h; ++y) {
    Byte* d = pixels.ScanLine(Integer(y));
    const uint32_t* s = raster.data() + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      // The raster packs red in the lowest byte, while the bitmap stores blue first: 0xFF0000C8
      // becomes the bytes 0, 0, 200, 255.
      d[4 * x] = Byte(TIFFGetB(s[x]));
      d[4 * x + 1] = Byte(TIFFGetG(s[x]));
      d[4 * x + 2] = Byte(TIFFGetR(s[x]));
      d[4 * x + 3] = Byte(TIFFGetA(s[x]));
    }
  }
}

std::vector<Byte> TTiffImage::Encode(const TBitmap& pixels) {
  if (pixels.Empty()) throw EInvalidGraphicOperation("Cannot save an empty TIFF image");
  OpenLibTiff(true);
  std::vector<Byte> bytes;
  MemFile f;
  f.Bytes = &bytes;
  TIFF* t = Open(f, "w");
  if (!t) throw EInvalidGraphicOperation("TIFF: " + f.Error);
  uint32_t w = uint32_t(pixels.Width()), h = uint32_t(pixels.Height());
  bool ok = true;
  {
    // The block ends before the error check because TIFFClose still writes pending data and the
    // directory through MemWrite; only then are bytes and f.Error final.
    Closer close{t};
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    tiffapi::TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    tiffapi::TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    tiffapi::TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    tiffapi::TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    tiffapi::TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    tiffapi::TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    tiffapi::TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    tiffapi::TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    tiffapi::TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The default is computed from the row size, so the width, bits and samples must be set before
    // it.
    tiffapi::TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, tiffapi::TIFFDefaultStripSize(t, 0));
    std::vector<Byte> row(size_t(w) * 4);
    for (uint32_t y = 0; y < h && ok; ++y) {
      const Byte* s = pixels.ScanLine(Integer(y));
      for (uint32_t x = 0; x < w; ++x) {
        // Swaps blue and red back to the file's RGBA order. Unless the alpha format is afDefined,
        // the fourth byte is ignored and written as opaque.
        row[4 * x] = s[4 * x + 2];
        row[4 * x + 1] = s[4 * x + 1];
        row[4 * x + 2] = s[4 * x];
        row[4 * x + 3] = pixels.AlphaFormat() == afDefined ? s[4 * x + 3] : 0xFF;
      }
      ok = tiffapi::TIFFWriteScanline(t, row.data(), y, 0) == 1;
    }
  }
  if (!ok || !f.Error.empty()) throw EInvalidGraphicOperation("TIFF: " + (f.Error.empty() ? std::string("write failed") : f.Error));
  return bytes;
}
