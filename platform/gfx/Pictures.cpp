// TRasterImage, the registry of the picture formats and the unit's start-up.
#include "Pictures.h"

#include <mutex>

#include "Graphics_Internal.h"
#include "TypInfo.h"

using namespace terrova::graphics;

TR_CLASS_IMPL(TRasterImage) {}
TR_CLASS_IMPL(TPngImage) {}
TR_CLASS_IMPL(TGIFImage) {}
TR_CLASS_IMPL(TJPEGImage) {}
TR_CLASS_IMPL(TTiffImage) {}
TR_CLASS_IMPL(TJp2Image) {}

void terrova::RaiseInvalidPicture(const char* format, const AnsiString& reason) {
  throw EInvalidGraphic(AnsiString(GraphicsConsts::SInvalidImage) + ": " + format + ": " + reason);
}

// Sets up what the other methods keep true: 32-bit pixels with defined alpha.
TRasterImage::TRasterImage() {
  fPixels.SetPixelFormat(pf32bit);
  fPixels.SetAlphaFormat(afDefined);
}

TRasterImage::~TRasterImage() = default;

void TRasterImage::SetSize(Integer w, Integer h) {
  fPixels.SetSize(w, h);
  Changed();
}

// Both loading paths end here. The format class decodes into a separate bitmap, which replaces
// fPixels only once Decode has returned without raising.
void TRasterImage::LoadFromBytes(const Byte* data, size_t size) {
  TBitmap fresh;
  fresh.SetPixelFormat(pf32bit);
  Decode(data, size, fresh);  // the old pixels stay when this fails
  fPixels.Assign(&fresh);
  fPixels.SetAlphaFormat(afDefined);
  Changed();
}

void TRasterImage::LoadFromStream(TStream* stream) {
  std::vector<Byte> bytes = ReadRest(stream, kMaxFileBytes);
  LoadFromBytes(bytes.data(), bytes.size());
}

void TRasterImage::SaveToStream(TStream* stream) {
  std::vector<Byte> bytes = Encode(fPixels);
  stream->WriteBuffer(bytes.data(), LongInt(bytes.size()));
}

void TRasterImage::Draw(TCanvas* canvas, const TRect& r) { fPixels.Draw(canvas, r); }

void TRasterImage::ToBitmap(TBitmap* dest) { dest->Assign(&fPixels); }

// Takes over the pixels of another graphic by way of its ToBitmap, whatever its format. Other
// sources go to the base class.
void TRasterImage::Assign(TPersistent* source) {
  if (source == this) return;
  if (auto* g = Cast<TGraphic>(source)) {
    TBitmap b;
    g->ToBitmap(&b);
    // Comes before the alpha loop, which addresses four bytes per pixel.
    b.SetPixelFormat(pf32bit);
    // With afIgnored the alpha bytes carry no meaning. They are made opaque here, because the
    // switch to afDefined below would otherwise turn leftover zeros into transparent pixels.
    if (b.AlphaFormat() == afIgnored)
      for (Integer y = 0; y < b.Height(); ++y) {
        Byte* row = b.ScanLine(y);
        for (Integer x = 0; x < b.Width(); ++x) row[4 * x + 3] = 0xFF;
      }
    fPixels.Assign(&b);
    fPixels.SetAlphaFormat(afDefined);
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

// Values outside 1 to 100 are clamped, not refused: 0 becomes 1 and 250 becomes 100.
void TJPEGImage::SetCompressionQuality(Integer q) { fQuality = q < 1 ? 1 : q > 100 ? 100 : q; }

// Copies the saving options only from another JPEG image; any other source leaves the current ones
// in place. The pixels follow through the base class.
void TJPEGImage::Assign(TPersistent* source) {
  if (auto* j = Cast<TJPEGImage>(source)) {
    fQuality = j->fQuality;
    fGrayscale = j->fGrayscale;
  }
  TRasterImage::Assign(source);
}

namespace terrova {
void RegisterBitmap32Hooks();  // Graphics_Bitmap32.cpp

void InitializeGraphicsUnit() {
  static std::once_flag once;
  // Repeated or concurrent calls register the formats once. If a registration throws, the flag
  // stays unset and the next call tries again.
  std::call_once(once, [] {
    TPicture::RegisterFileFormat("bmp", GraphicsConsts::SVBitmaps, TBitmap::StaticClass());
    TPicture::RegisterFileFormat("dib", GraphicsConsts::SVBitmaps, TBitmap::StaticClass());
    TPicture::RegisterFileFormat("ico", GraphicsConsts::SVIcons, TIcon::StaticClass());
    TPicture::RegisterFileFormat("png", "Portable Network Graphics", TPngImage::StaticClass());
    TPicture::RegisterFileFormat("gif", "GIF Image", TGIFImage::StaticClass());
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", TJPEGImage::StaticClass());
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", TJPEGImage::StaticClass());
    TPicture::RegisterFileFormat("tif", "TIFF Image", TTiffImage::StaticClass());
    TPicture::RegisterFileFormat("tiff", "TIFF Image", TTiffImage::StaticClass());
    // Both JPEG 2000 extensions lead to one class, whose Decode tells the two kinds apart by their
    // first bytes.
    TPicture::RegisterFileFormat("jp2", "JPEG 2000 Image", TJp2Image::StaticClass());
    TPicture::RegisterFileFormat("j2k", "JPEG 2000 Code Stream", TJp2Image::StaticClass());
    RegisterBitmap32Hooks();
  });
}
}  // namespace terrova
