// PNG and GIF through Qt's image readers and writers.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "Graphics_Internal.h"
#include "Pictures.h"

using namespace terrova::graphics;

namespace terrova::graphics {
// Straight-alpha 32-bit pixels into a QImage (a copy) and back.
QImage ToQImage(const TBitmap& b) {
  // ARGB32 on a little-endian machine lies in memory as blue, green, red, alpha, the bitmap's own
  // order, so whole rows can be copied. b must already be 32-bit. Going row by row allows for
  // different row spacing on the two sides.
  QImage img(b.Width(), b.Height(), QImage::Format_ARGB32);
  for (Integer y = 0; y < b.Height(); ++y) terrova::CopyBytes(img.scanLine(y), b.ScanLine(y), size_t(b.Width()) * 4);
  return img;
}

void FromQImage(const QImage& src, TBitmap& b) {
  // Palette, gray and premultiplied images all become straight ARGB here, so the row copy below
  // needs no special cases.
  QImage img = src.convertToFormat(QImage::Format_ARGB32);
  b.SetPixelFormat(pf32bit);
  b.SetSize(img.width(), img.height());
  b.SetAlphaFormat(afDefined);
  for (Integer y = 0; y < img.height(); ++y) terrova::CopyBytes(b.ScanLine(y), img.constScanLine(y), size_t(img.width()) * 4);
}
}  // namespace terrova::graphics

namespace {
void DecodeWithQt(const char* format, const char* name, const Byte* data, size_t size, TBitmap& pixels) {
  // Wraps the caller's bytes without copying them, so data must stay valid until the reader is
  // done.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  if (!reader.canRead()) terrova::RaiseInvalidPicture(name, "not a " + AnsiString(name) + " file");
  // The size is asked for before the pixels are decoded, so an oversized picture is refused early.
  // Where the reader cannot tell the size, the check is skipped.
  QSize s = reader.size();
  if (s.isValid() && (Int64(s.width()) * s.height() > kMaxPixels)) terrova::RaiseInvalidPicture(name, "size too large");
  // Reads one image, so an animated GIF yields its first frame.
  QImage img = reader.read();
  if (img.isNull()) terrova::RaiseInvalidPicture(name, reader.errorString().toStdString());
  FromQImage(img, pixels);
}

std::vector<Byte> EncodeWithQt(const char* format, const char* name, const TBitmap& pixels) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // A format for which Qt has no writer fails here too; Qt's own GIF plugin only reads.
  if (!writer.write(ToQImage(pixels)))
    throw EInvalidGraphicOperation(AnsiString(name) + " images cannot be written: " + writer.errorString().toStdString());
  return std::vector<Byte>(bytes.begin(), bytes.end());
}
}  // namespace

void TPngImage::Decode(const Byte* data, size_t size, TBitmap& pixels) { DecodeWithQt("png", "PNG", data, size, pixels); }
std::vector<Byte> TPngImage::Encode(const TBitmap& pixels) { return EncodeWithQt("png", "PNG", pixels); }
void TGIFImage::Decode(const Byte* data, size_t size, TBitmap& pixels) { DecodeWithQt("gif", "GIF", data, size, pixels); }
std::vector<Byte> TGIFImage::Encode(const TBitmap& pixels) { return EncodeWithQt("gif", "GIF", pixels); }
