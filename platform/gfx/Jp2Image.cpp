// JPEG 2000 through OpenJPEG, opened on first use: .jp2 files and raw code
// streams, read from memory.
#include <openjpeg.h>

#include <algorithm>
#include <cstdio>

#include "DynamicLibrary.h"
#include "Graphics_Internal.h"
#include "Pictures.h"

using namespace terrova::graphics;

namespace {

// clang-format off
#define TR_OPENJPEG_FUNCTIONS(X) \
  X(opj_create_decompress) X(opj_decode) X(opj_destroy_codec) X(opj_end_decompress) X(opj_image_destroy) \
  X(opj_read_header) X(opj_set_default_decoder_parameters) X(opj_set_error_handler) X(opj_set_info_handler) \
  X(opj_set_warning_handler) X(opj_setup_decoder) X(opj_stream_create) X(opj_stream_destroy) \
  X(opj_stream_set_read_function) X(opj_stream_set_seek_function) X(opj_stream_set_skip_function) \
  X(opj_stream_set_user_data) X(opj_stream_set_user_data_length)
// clang-format on
namespace opj {
// The pointers sit in their own namespace so that they can bear the names of the functions
// openjpeg.h declares.
TR_OPENJPEG_FUNCTIONS(TR_DYNAMIC_POINTER)
#define TR_BIND_OPJ(f) lib.Bind(opj::f, #f);
}  // namespace opj

// The static is built on the first call and reused afterwards. Decode calls this before it touches
// a pointer in opj.
void OpenLibOpenJpeg() {
  static terrova::TDynamicLibrary library("JPEG 2000 images (OpenJPEG)", {"libopenjp2.so.7", "libopenjp2.so"},
                                          [](terrova::TDynamicLibrary& lib) { TR_OPENJPEG_FUNCTIONS(TR_BIND_OPJ) });
  OpenCodec(library, false);
}

// A read cursor over the caller's bytes, which are borrowed and must outlive the decode. The
// callbacks below keep Pos between 0 and Size. The same object collects the error text, since it
// is also the user data of the message handlers.
struct MemSource {
  const Byte* Data = nullptr;
  size_t Size = 0;
  size_t Pos = 0;
  std::string Error;
};

extern "C" {
OPJ_SIZE_T Jp2Read(void* buf, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<MemSource*>(user);
  // OpenJPEG takes -1, not 0, as the end of the data. A short last read is normal: with 10 bytes
  // left and 64 asked for, 10 are copied and returned.
  if (s->Pos >= s->Size) return OPJ_SIZE_T(-1);
  size_t k = std::min(size_t(n), s->Size - s->Pos);
  std::memcpy(buf, s->Data + s->Pos, k);
  s->Pos += k;
  return k;
}

OPJ_OFF_T Jp2Skip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<MemSource*>(user);
  Int64 p = Int64(s->Pos) + n;
  if (p < 0) return -1;
  s->Pos = size_t(std::min<Int64>(p, Int64(s->Size)));
  return n;
}

OPJ_BOOL Jp2Seek(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<MemSource*>(user);
  // Seeking to exactly Size is allowed; the next read then reports the end.
  if (n < 0 || UInt64(n) > s->Size) return OPJ_FALSE;
  s->Pos = size_t(n);
  return OPJ_TRUE;
}

void Jp2Error(const char* msg, void* user) {
  auto* s = static_cast<MemSource*>(user);
  // The first message is kept, because later ones tend to be consequences of it. Trailing line
  // breaks go, since the text becomes part of an exception message.
  if (s->Error.empty()) {
    s->Error = msg ? msg : "";
    while (!s->Error.empty() && (s->Error.back() == '\n' || s->Error.back() == '\r')) s->Error.pop_back();
  }
}

void Jp2Quiet(const char*, void*) {}
}

// Frees the codec, stream and image on every way out.
struct Jp2Objects {
  opj_codec_t* Codec = nullptr;
  opj_stream_t* Stream = nullptr;
  opj_image_t* Image = nullptr;
  ~Jp2Objects() {
    if (Image) opj::opj_image_destroy(Image);
    if (Stream) opj::opj_stream_destroy(Stream);
    if (Codec) opj::opj_destroy_codec(Codec);
  }
};

// Reads one component at image position x, y and scales it to 8 bits. Subsampled components repeat
// their samples: with dx 2, columns 4 and 5 both read sample 2. The upper clamp covers a component
// that ends early. Decode has already checked that the data exists, w and h are not 0 and prec is
// 1 to 31.
Byte Sample(const opj_image_comp_t& c, Integer x, Integer y) {
  Integer cx = std::min<Integer>(Integer(x / std::max<OPJ_UINT32>(1, c.dx)), Integer(c.w) - 1);
  Integer cy = std::min<Integer>(Integer(y / std::max<OPJ_UINT32>(1, c.dy)), Integer(c.h) - 1);
  Int64 v = c.data[size_t(cy) * c.w + size_t(cx)];
  // Moves signed samples up to start at 0: at 8 bits, -128 becomes 0 and 127 becomes 255.
  if (c.sgnd) v += Int64(1) << (c.prec - 1);
  // Deep samples lose their low bits (12 bits: 4095 >> 4 = 255). Shallow ones are stretched so
  // that their maximum reaches 255 (4 bits: 7 * 255 / 15 = 119).
  if (c.prec > 8) v >>= (c.prec - 8);
  else if (c.prec < 8) v = c.prec ? v * 255 / ((Int64(1) << c.prec) - 1) : 0;
  return Byte(std::clamp<Int64>(v, 0, 255));
}

}  // namespace

void TJp2Image::Decode(const Byte* data, size_t size, TBitmap& pixels) {
  static const Byte jp2Sig[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
  OPJ_CODEC_FORMAT format;
  // The content picks the decoder, not the file extension. Each length test comes first so that
  // short input is never read past its end.
  if (size >= 12 && std::memcmp(data, jp2Sig, 12) == 0) format = OPJ_CODEC_JP2;
  else if (size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51) format = OPJ_CODEC_J2K;
  else terrova::RaiseInvalidPicture("JPEG 2000", "not a JPEG 2000 file");

  OpenLibOpenJpeg();
  MemSource src;
  src.Data = data;
  src.Size = size;
  // Declared after src, so it is destroyed first and the library never holds a pointer to a dead
  // src.
  Jp2Objects o;
  o.Codec = opj::opj_create_decompress(format);
  if (!o.Codec) terrova::RaiseInvalidPicture("JPEG 2000", "no decoder");
  opj::opj_set_error_handler(o.Codec, Jp2Error, &src);
  opj::opj_set_warning_handler(o.Codec, Jp2Quiet, &src);
  opj::opj_set_info_handler(o.Codec, Jp2Quiet, &src);
  opj_dparameters_t params;
  opj::opj_set_default_decoder_parameters(&params);
  if (!opj::opj_setup_decoder(o.Codec, &params)) terrova::RaiseInvalidPicture("JPEG 2000", "decoder set-up failed");
  o.Stream = opj::opj_stream_create(1 << 16, OPJ_TRUE);
  opj::opj_stream_set_user_data(o.Stream, &src, nullptr);
  // OpenJPEG needs the total length to work out how many bytes are left in the stream.
  opj::opj_stream_set_user_data_length(o.Stream, size);
  opj::opj_stream_set_read_function(o.Stream, Jp2Read);
  opj::opj_stream_set_skip_function(o.Stream, Jp2Skip);
  opj::opj_stream_set_seek_function(o.Stream, Jp2Seek);
  // Prefers the library's own message, and falls back on the given text when none was reported.
  auto fail = [&](const char* what) { terrova::RaiseInvalidPicture("JPEG 2000", src.Error.empty() ? what : src.Error); };
  if (!opj::opj_read_header(o.Stream, o.Codec, &o.Image) || !o.Image) fail("cannot read the header");
  // Widened before subtracting, so that reversed corners give a negative size, not a huge unsigned
  // one.
  Int64 w = Int64(o.Image->x1) - o.Image->x0, h = Int64(o.Image->y1) - o.Image->y0;
  if (w <= 0 || h <= 0 || w * h > kMaxPixels || o.Image->numcomps == 0 || o.Image->numcomps > 16)
    fail("bad image size");
  if (!opj::opj_decode(o.Codec, o.Stream, o.Image) || !opj::opj_end_decompress(o.Codec, o.Stream))
    fail("cannot decode the image");
  const opj_image_t& img = *o.Image;
  // Sample relies on these checks: a zero w or h would make its clamp yield index -1, and a zero
  // prec would make a negative shift.
  for (OPJ_UINT32 i = 0; i < img.numcomps; ++i)
    if (!img.comps[i].data || img.comps[i].w == 0 || img.comps[i].h == 0 || img.comps[i].prec == 0 || img.comps[i].prec > 31)
      fail("missing component data");
  // The size comes from component 0, scaled back up by its subsampling and capped at the image
  // area. With 51 samples, dx 2 and an area 101 wide, 102 is cut to 101.
  Integer W = Integer(img.comps[0].w * std::max<OPJ_UINT32>(1, img.comps[0].dx));
  Integer H = Integer(img.comps[0].h * std::max<OPJ_UINT32>(1, img.comps[0].dy));
  W = Integer(std::min<Int64>(W, w));
  H = Integer(std::min<Int64>(H, h));
  pixels.SetPixelFormat(pf32bit);
  pixels.SetSize(W, H);
  OPJ_UINT32 n = img.numcomps;
  // One or two components mean gray, with the second as alpha; three or more mean colour, with the
  // fourth as alpha. Further components are checked above but not used.
  bool ycc = img.color_space == OPJ_CLRSPC_SYCC && n >= 3;
  for (Integer y = 0; y < H; ++y) {
    Byte* d = pixels.ScanLine(y);
    for (Integer x = 0; x < W; ++x) {
      Byte r, g, b, a = 0xFF;
      if (n >= 3) {
        r = Sample(img.comps[0], x, y);
        g = Sample(img.comps[1], x, y);
        b = Sample(img.comps[2], x, y);
        if (ycc) {
          // Chroma is centred on 128. For example 76, 85, 255 gives cb -43 and cr 127, hence red
          // 254, green 0 and blue -0.2, which the clamp lifts to 0.
          double Y = r, cb = g - 128.0, cr = b - 128.0;
          r = Byte(std::clamp(Y + 1.402 * cr, 0.0, 255.0));
          g = Byte(std::clamp(Y - 0.344136 * cb - 0.714136 * cr, 0.0, 255.0));
          b = Byte(std::clamp(Y + 1.772 * cb, 0.0, 255.0));
        }
        if (n >= 4) a = Sample(img.comps[3], x, y);
      } else {
        r = g = b = Sample(img.comps[0], x, y);
        if (n == 2) a = Sample(img.comps[1], x, y);
      }
      d[4 * x] = b;
      d[4 * x + 1] = g;
      d[4 * x + 2] = r;
      d[4 * x + 3] = a;
    }
  }
}

std::vector<Byte> TJp2Image::Encode(const TBitmap&) {
  throw EInvalidGraphicOperation("JPEG 2000 images cannot be saved");
}
