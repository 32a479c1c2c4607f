// JPEG through libjpeg, opened on first use. Its errors leave by longjmp from the error manager back
// to the one frame that called setjmp; that frame holds only plain data, and
// the exception is raised after the library's objects are destroyed.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "DynamicLibrary.h"
#include "Graphics_Internal.h"
#include "Pictures.h"

using namespace terrova::graphics;

namespace {

// clang-format off
#define TR_JPEG_FUNCTIONS(X) \
  X(jpeg_CreateCompress) X(jpeg_CreateDecompress) X(jpeg_destroy_compress) X(jpeg_destroy_decompress) \
  X(jpeg_finish_compress) X(jpeg_finish_decompress) X(jpeg_mem_dest) X(jpeg_mem_src) X(jpeg_read_header) \
  X(jpeg_read_scanlines) X(jpeg_set_defaults) X(jpeg_set_quality) X(jpeg_start_compress) \
  X(jpeg_start_decompress) X(jpeg_std_error) X(jpeg_write_scanlines)
// clang-format on
TR_JPEG_FUNCTIONS(TR_DYNAMIC_POINTER)

void OpenLibJpeg(bool writing) {
  // Built once, on the first call, whichever value writing has then; the flag is passed to
  // OpenCodec on each call.
  static terrova::TDynamicLibrary library("JPEG images (libjpeg)", {"libjpeg.so.62", "libjpeg.so.8", "libjpeg.so"},
                                          [](terrova::TDynamicLibrary& lib) { TR_JPEG_FUNCTIONS(TR_DYNAMIC_BIND) });
  OpenCodec(library, writing);
}

// Pub must stay the first member: libjpeg knows only the address of Pub, and OnJpegError casts it
// back to the whole struct.
struct ErrorMgr {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. The text is formatted before the
// jump, while cinfo is still intact, and control then resumes at the setjmp in DecodeJpeg or
// EncodeJpeg.
extern "C" void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->Message);
  std::longjmp(e->Jump, 1);
}

// Warnings are ignored, except a premature end of the data: a truncated file is an error.
extern "C" void OnJpegMessage(j_common_ptr cinfo, int level) {
  // Negative levels are warnings, the others trace messages. Without this test libjpeg would fill
  // the missing rows of a cut-off file and report success.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnJpegError(cinfo);
}

// Carries the result out of DecodeJpeg. The size is known only in the middle of decoding, so the
// pixel buffer is obtained through a callback, and its owner stays in the caller's frame, where a
// longjmp cannot skip its destructor.
struct DecodeOut {
  Byte* Pixels = nullptr;  // RGB or gray rows, allocated by Allocate
  JDIMENSION Width = 0, Height = 0;
  int Components = 0;
  bool (*Allocate)(DecodeOut* self) = nullptr;
  void* Owner = nullptr;
};

// Only plain data lives in this frame, so the jump skips no destructor.
bool DecodeJpeg(const Byte* data, size_t size, DecodeOut* out, char* message) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = OnJpegError;
  err.Pub.emit_message = OnJpegMessage;
  err.Message[0] = 0;
  // Returns 0 when first called and 1 after a jump from OnJpegError. It has to come before the
  // first library call that can fail, or the jump would have no target.
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.Message);
    return false;
  }
  // A macro that calls jpeg_CreateDecompress with the header's version and struct size, which is
  // why the function list holds that name.
  jpeg_create_decompress(&cinfo);
  // Can be set only now, because creating the object installs cinfo.mem.
  cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Checked before jpeg_start_decompress and Allocate claim memory for the image. The early
  // returns must destroy cinfo by hand, as no destructor does it.
  if (Int64(cinfo.image_width) * cinfo.image_height > kMaxPixels || cinfo.image_width == 0 || cinfo.image_height == 0) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "size too large");
    return false;
  }
  // Gray stays at one byte per pixel and everything else is asked for as RGB. A colour space
  // libjpeg cannot turn into RGB, such as CMYK, ends in the error branch above.
  cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // The output fields are final only after jpeg_start_decompress.
  out->Width = cinfo.output_width;
  out->Height = cinfo.output_height;
  out->Components = cinfo.output_components;
  if (!out->Allocate(out)) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "out of memory");
    return false;
  }
  size_t stride = size_t(out->Width) * size_t(out->Components);
  // jpeg_read_scanlines advances output_scanline itself. Every row has to be read, since
  // jpeg_finish_decompress treats an early stop as an error. For an RGB image 100 pixels wide, row
  // 2 starts at byte 600.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->Pixels + size_t(cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Input and result of EncodeJpeg. Result starts as null so that the library allocates the buffer;
// after success the caller owns it and must release it with std::free.
struct EncodeIn {
  const Byte* Rgb = nullptr;  // rows of 3 (or 1 for gray) bytes per pixel
  JDIMENSION Width = 0, Height = 0;
  int Components = 3;
  int Quality = 90;
  unsigned char* Result = nullptr;
  unsigned long ResultSize = 0;
};

bool EncodeJpeg(EncodeIn* in, char* message) {
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = OnJpegError;
  err.Message[0] = 0;
  if (setjmp(err.Jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(in->Result);
    in->Result = nullptr;
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.Message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &in->Result, &in->ResultSize);
  cinfo.image_width = in->Width;
  cinfo.image_height = in->Height;
  cinfo.input_components = in->Components;
  cinfo.in_color_space = in->Components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also reset the quantization
  // tables, so the quality has to follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, in->Quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  size_t stride = size_t(in->Width) * size_t(in->Components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<Byte*>(in->Rgb) + size_t(cinfo.next_scanline) * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

void TJPEGImage::Decode(const Byte* data, size_t size, TBitmap& pixels) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) terrova::RaiseInvalidPicture("JPEG", "not a JPEG file");
  OpenLibJpeg(false);
  std::vector<Byte> buf;
  DecodeOut out;
  out.Owner = &buf;
  out.Allocate = [](DecodeOut* self) {
    // No exception may leave the callback: it would pass through DecodeJpeg and skip
    // jpeg_destroy_decompress. A failed resize is reported as false instead.
    try {
      auto* v = static_cast<std::vector<Byte>*>(self->Owner);
      v->resize(size_t(self->Width) * size_t(self->Height) * size_t(self->Components));
      self->Pixels = v->data();
      return true;
    } catch (...) {
      return false;
    }
  };
  char message[JMSG_LENGTH_MAX];
  if (!DecodeJpeg(data, size, &out, message)) terrova::RaiseInvalidPicture("JPEG", message);
  Integer w = Integer(out.Width), h = Integer(out.Height);
  pixels.SetPixelFormat(pf32bit);
  pixels.SetSize(w, h);
  for (Integer y = 0; y < h; ++y) {
    Byte* d = pixels.ScanLine(y);
    const Byte* s = buf.data() + size_t(y) * size_t(w) * size_t(out.Components);
    for (Integer x = 0; x < w; ++x) {
      const Byte* p = s + size_t(x) * size_t(out.Components);
      // A gray sample is repeated into all three colours.
      Byte r = p[0], g = out.Components >= 3 ? p[1] : p[0], b = out.Components >= 3 ? p[2] : p[0];
      d[4 * x] = b;
      d[4 * x + 1] = g;
      d[4 * x + 2] = r;
      d[4 * x + 3] = 0xFF;
    }
  }
  // Remembered so that a gray file is saved as gray again. Reached only after a successful decode.
  fGrayscale = out.Components == 1;
}

std::vector<Byte> TJPEGImage::Encode(const TBitmap& pixels) {
  if (pixels.Empty()) throw EInvalidGraphicOperation("Cannot save an empty JPEG image");
  OpenLibJpeg(true);
  Integer w = pixels.Width(), h = pixels.Height();
  int comps = fGrayscale ? 1 : 3;
  std::vector<Byte> rgb(size_t(w) * size_t(h) * size_t(comps));
  for (Integer y = 0; y < h; ++y) {
    const Byte* s = pixels.ScanLine(y);
    for (Integer x = 0; x < w; ++x) {
      Byte* d = &rgb[(size_t(y) * size_t(w) + size_t(x)) * size_t(comps)];
      if (comps == 1) {
        // Weighted gray in whole numbers; the weights add up to 100 and the 50 rounds to nearest.
        // Pure red gives (7650 + 50) / 100 = 77, and white stays 255.
        d[0] = Byte((s[4 * x + 2] * 30 + s[4 * x + 1] * 59 + s[4 * x] * 11 + 50) / 100);
      } else {
        // Bitmap pixels are stored blue, green, red, alpha. The alpha is dropped, as the JPEG rows
        // have no place for it.
        d[0] = s[4 * x + 2];
        d[1] = s[4 * x + 1];
        d[2] = s[4 * x];
      }
    }
  }
  EncodeIn in;
  in.Rgb = rgb.data();
  in.Width = JDIMENSION(w);
  in.Height = JDIMENSION(h);
  in.Components = comps;
  in.Quality = fQuality;
  char message[JMSG_LENGTH_MAX];
  if (!EncodeJpeg(&in, message)) throw EInvalidGraphicOperation(AnsiString("JPEG: ") + message);
  std::vector<Byte> out(in.Result, in.Result + in.ResultSize);
  std::free(in.Result);
  return out;
}
