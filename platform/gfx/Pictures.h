// The picture formats beside BMP: PNG and GIF (through Qt's image readers),
// JPEG (libjpeg), TIFF (libtiff) and JPEG 2000 (OpenJPEG, read only). Each keeps
// its pixels as a 32-bit bitmap with straight alpha.
#pragma once

#include "Graphics.h"

// A picture decoded to 32-bit pixels.
class TRasterImage : public TGraphic {
  TR_CLASS(TRasterImage, TGraphic)
  TRasterImage();
  ~TRasterImage() override;
  Integer Width() const override { return fPixels.Width(); }
  Integer Height() const override { return fPixels.Height(); }
  void SetSize(Integer w, Integer h);
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  void LoadFromBytes(const Byte* data, size_t size) override;
  void Draw(TCanvas* canvas, const TRect& r) override;
  void ToBitmap(TBitmap* dest) override;
  void Assign(TPersistent* source) override;
  // The pixels: pf32bit, alpha defined.
  TBitmap* Pixels() { return &fPixels; }

 protected:
  // Decodes the file's bytes into pixels (raises EInvalidGraphic); encodes them.
  virtual void Decode(const Byte* data, size_t size, TBitmap& pixels) = 0;
  virtual std::vector<Byte> Encode(const TBitmap& pixels) = 0;

 private:
  TBitmap fPixels;
};

// A format class that only decodes and encodes: class T : TRasterImage.
#define TR_RASTER_FORMAT(T)                                               \
  class T : public TRasterImage {                                         \
    TR_CLASS(T, TRasterImage)                                             \
   protected:                                                             \
    void Decode(const Byte* data, size_t size, TBitmap& pixels) override; \
    std::vector<Byte> Encode(const TBitmap& pixels) override;             \
  }

TR_RASTER_FORMAT(TPngImage);

TR_RASTER_FORMAT(TGIFImage);

class TJPEGImage : public TRasterImage {
  TR_CLASS(TJPEGImage, TRasterImage)
  Integer CompressionQuality() const { return fQuality; }  // 1..100, for saving
  void SetCompressionQuality(Integer q);
  bool Grayscale() const { return fGrayscale; }
  void SetGrayscale(bool g) { fGrayscale = g; }
  void Assign(TPersistent* source) override;

 protected:
  void Decode(const Byte* data, size_t size, TBitmap& pixels) override;
  std::vector<Byte> Encode(const TBitmap& pixels) override;

 private:
  Integer fQuality = 90;
  bool fGrayscale = false;
};

TR_RASTER_FORMAT(TTiffImage);

// JPEG 2000, .jp2 files and raw .j2k code streams; saving raises EInvalidGraphicOperation.
TR_RASTER_FORMAT(TJp2Image);

namespace terrova {
// Raises EInvalidGraphic "Invalid image: <format>: <reason>".
[[noreturn]] void RaiseInvalidPicture(const char* format, const AnsiString& reason);
}  // namespace terrova
