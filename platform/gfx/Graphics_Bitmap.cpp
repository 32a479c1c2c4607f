// TBitmap: pixels in their own format, the canvas surface over them, and the
// BMP file format (read: core and info headers of every version, top-down and
// bottom-up, BI_RGB, BI_BITFIELDS, RLE8, RLE4; written: BI_RGB or bit fields).
#include <algorithm>
#include <unordered_map>

#include "Graphics.h"
#include "Graphics_Internal.h"
#include "TypInfo.h"

using namespace terrova::graphics;

TR_CLASS_IMPL(TBitmap) {}

namespace {

// [[noreturn]] lets ReadBmp call this on a failing branch and still leave w, h, bpp or pf
// unassigned there.
[[noreturn]] void Bad(const char* reason) {
  throw EInvalidGraphic(AnsiString(GraphicsConsts::SInvalidBitmap) + ": " + reason);
}

// 15 and 16 bit formats both occupy a full word and differ only in how its bits are split, so code
// that packs pixels has to test the format and not this count.
Integer BppOf(TPixelFormat pf) {
  switch (pf) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
  }
}

// Rows are padded to a multiple of 4 bytes, the same rule as in a BMP file. Five pixels at 24 bits
// give (120 + 31) / 32 * 4 = 16 bytes, one more than the pixels need.
Integer RowBytesOf(Integer w, Integer bpp) { return Integer((Int64(w) * bpp + 31) / 32 * 4); }

// The result has exactly 2^bpp entries for an indexed format and is empty for the others.
std::vector<TColor> DefaultPalette(TPixelFormat pf) {
  std::vector<TColor> p;
  if (pf == pf1bit) {
    p = {0x000000, 0xFFFFFF};
  } else if (pf == pf4bit) {
    p = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
         0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  } else if (pf == pf8bit) {
    // A 6 x 6 x 6 colour cube in steps of 51 fills the first 216 entries; levels r, g, b sit at
    // index 36r + 6g + b.
    for (Integer r = 0; r < 6; ++r)
      for (Integer g = 0; g < 6; ++g)
        for (Integer b = 0; b < 6; ++b) p.push_back(TColor((b * 51) << 16 | (g * 51) << 8 | (r * 51)));
    // Forty greys bring the count to 256. They run from 6 (255 / 41) to 248 (40 * 255 / 41),
    // because the cube already holds black and white.
    for (Integer i = 0; i < 40; ++i) {
      Integer v = (i + 1) * 255 / 41;
      p.push_back(TColor(v << 16 | v << 8 | v));
    }
  }
  return p;
}

// TColor keeps red in the low byte, while the 32-bit pixels used for drawing keep blue there.
// Converting between them must therefore swap the two channels.
inline TColor Bgr(Byte r, Byte g, Byte b) { return TColor(r | (g << 8) | (b << 16)); }
inline Byte R(TColor c) { return Byte(c); }
inline Byte G(TColor c) { return Byte(c >> 8); }
inline Byte B(TColor c) { return Byte(c >> 16); }

// Compares squared RGB distances, at most 3 * 255 * 255 = 195075 and so below the starting value.
// On a tie the lowest index wins, and an empty palette yields 0.
Integer NearestIndex(const std::vector<TColor>& pal, TColor c) {
  Integer best = 0, bestD = 1 << 30;
  for (Integer i = 0; i < Integer(pal.size()); ++i) {
    Integer dr = R(pal[size_t(i)]) - R(c), dg = G(pal[size_t(i)]) - G(c), db = B(pal[size_t(i)]) - B(c);
    Integer d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

// The surface of a bitmap's canvas: 32-bit bitmaps are drawn on in place, the
// others through a 32-bit copy written back after each change.
}  // namespace

// Begin and End work as a pair: fTemp and fCopy carry the state from one to the other. The bitmap
// is held by plain pointer, so it must outlive any drawing through the surface.
class TBitmapSurface : public terrova::TGdiSurface {
 public:
  explicit TBitmapSurface(TBitmap* b) : fBitmap(b) {}
  TSize Extent() const override { return {fBitmap->fWidth, fBitmap->fHeight}; }
  // The pixels handed out point into fBits or fTemp and are valid only while that buffer is not
  // reallocated, so the bitmap must not be resized before End. The stride is fWidth in both cases,
  // since 32-bit rows need no padding.
  bool Begin(terrova::TGdiPixels& px) override {
    TBitmap& b = *fBitmap;
    if (b.Empty()) return false;
    if (b.fPixelFormat == pf32bit) {
      px = {reinterpret_cast<uint32_t*>(b.fBits.data()), b.fWidth, b.fHeight, b.fWidth};
      fCopy = false;
    } else {
      b.ReadRGB32(fTemp);
      px = {fTemp.data(), b.fWidth, b.fHeight, b.fWidth};
      fCopy = true;
    }
    return true;
  }
  // Without a change the copy is dropped, which spares the other formats a needless conversion and
  // the bitmap a change signal.
  void End(bool changed) override {
    if (!changed) return;
    if (fCopy) fBitmap->WriteRGB32(fTemp.data());
    fBitmap->Modify();
  }

 private:
  TBitmap* fBitmap;
  std::vector<uint32_t> fTemp;
  bool fCopy = false;
};

TBitmap::TBitmap() = default;

// The canvas is owned here and may never have been created; deleting null does nothing.
TBitmap::~TBitmap() { delete fCanvas; }

// Zero sizes pass. Limiting each side first keeps the 64-bit product far from overflow before it
// is compared with the pixel limit.
void terrova::graphics::CheckPictureSize(Int64 w, Int64 h) {
  if (w < 0 || h < 0 || w > 0x7FFFFF || h > 0x7FFFFF || w * h > kMaxPixels)
    throw EInvalidGraphicOperation(GraphicsConsts::SOutOfResources);
}

Integer TBitmap::BitsPerPixel() const { return BppOf(fPixelFormat); }
Integer TBitmap::RowBytes() const { return RowBytesOf(fWidth, BitsPerPixel()); }

// Sets size, format and a zeroed buffer together, so that fBits matches RowBytes() times the
// height. A refused size throws before any field changes. An indexed format keeps its palette if
// the length fits and otherwise gets the default one; the other formats have none. Signalling the
// change is left to the caller.
void TBitmap::Reallocate(Integer w, Integer h, TPixelFormat pf) {
  CheckPictureSize(w, h);
  fWidth = w;
  fHeight = h;
  fPixelFormat = pf;
  fBits.assign(size_t(RowBytesOf(w, BppOf(pf))) * size_t(h), 0);
  if (BppOf(pf) <= 8) {
    if (fPalette.size() != (size_t(1) << BppOf(pf))) fPalette = DefaultPalette(pf);
  } else {
    fPalette.clear();
  }
}

void TBitmap::SetSize(Integer w, Integer h) {
  if (w == fWidth && h == fHeight) return;
  // Checked before fBits is moved out, as a size refused later would leave the bitmap without its
  // pixels.
  CheckPictureSize(w, h);
  std::vector<Byte> old = std::move(fBits);
  // The old row length has to be taken before Reallocate changes fWidth, on which RowBytes
  // depends.
  Integer oldRow = RowBytes(), oldH = fHeight;
  Reallocate(w, h, fPixelFormat);
  Integer row = RowBytes();
  // Whole bytes are copied for the overlapping rows, anchored at the top left. Going from 5 to 10
  // pixels at 24 bits copies 16 of the new 32 bytes per row and leaves the rest zero.
  for (Integer y = 0; y < std::min(oldH, h); ++y)
    terrova::CopyBytes(fBits.data() + size_t(y) * size_t(row), old.data() + size_t(y) * size_t(oldRow),
                       size_t(std::min(row, oldRow)));
  Changed();
}

// Converts by way of a 32-bit copy, which must be read before Reallocate clears the buffer. A
// change to an indexed format matches the pixels to the default palette, not to one built from the
// picture.
void TBitmap::SetPixelFormat(TPixelFormat pf) {
  if (pf == pfDevice) pf = pf32bit;
  if (pf == pfCustom) throw EInvalidGraphic(GraphicsConsts::SInvalidPixelFormat);
  if (pf == fPixelFormat) return;
  std::vector<uint32_t> px;
  ReadRGB32(px);
  fPalette.clear();
  Reallocate(fWidth, fHeight, pf);
  if (!px.empty()) WriteRGB32(px.data());
  Changed();
}

// Replaces the colours but not the indices stored in the pixels, so the picture changes its look
// without being matched again. A short palette is filled up with black and a long one is cut to
// 2^bpp entries; formats above 8 bits ignore the call.
void TBitmap::SetPalette(const std::vector<TColor>& p) {
  if (BitsPerPixel() > 8) return;
  size_t n = size_t(1) << BitsPerPixel();
  fPalette = p;
  fPalette.resize(n, 0);
  for (TColor& c : fPalette) c &= 0xFFFFFF;
  Changed();
}

// Row 0 is the top row, as rows are stored top-down in memory. Writing through the pointer signals
// no change by itself, and a reallocation of the pixels invalidates it.
Byte* TBitmap::ScanLine(Integer y) {
  if (y < 0 || y >= fHeight) throw EInvalidGraphicOperation(GraphicsConsts::SScanLine);
  return fBits.data() + size_t(y) * size_t(RowBytes());
}

const Byte* TBitmap::ScanLine(Integer y) const { return const_cast<TBitmap*>(this)->ScanLine(y); }

// Does not check x and y; they must lie inside the bitmap.
TColor TBitmap::PixelColor(Integer x, Integer y) const {
  const Byte* row = &fBits[size_t(y) * size_t(RowBytes())];
  switch (fPixelFormat) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
    case pf1bit: return fPalette[(row[x >> 3] >> (7 - (x & 7))) & 1];
    // An even x is in the high half of the byte, an odd x in the low half.
    case pf4bit: return fPalette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
    case pf8bit: return fPalette[row[x]];
    case pf15bit: case pf16bit: {
      Word v = Word(row[2 * x] | (row[2 * x + 1] << 8));
      Integer r, g, b;
      if (fPixelFormat == pf15bit) {
        r = (v >> 10) & 31; g = (v >> 5) & 31; b = v & 31;
        // The top bits are repeated below so that full intensity stays full: 31 becomes 248 | 7 =
        // 255, and 16 becomes 128 | 4 = 132.
        return Bgr(Byte(r << 3 | r >> 2), Byte(g << 3 | g >> 2), Byte(b << 3 | b >> 2));
      }
      // Here green has 6 bits, so it is shifted by 2 and filled from its top 2 bits: 63 becomes
      // 252 | 3 = 255.
      r = (v >> 11) & 31; g = (v >> 5) & 63; b = v & 31;
      return Bgr(Byte(r << 3 | r >> 2), Byte(g << 2 | g >> 4), Byte(b << 3 | b >> 2));
    }
    case pf24bit: return Bgr(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: return Bgr(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
}

// Like PixelColor it expects x and y in range. System colours are resolved first, since the
// packing below needs plain RGB. It signals no change.
void TBitmap::SetPixelColor(Integer x, Integer y, TColor c) {
  c = ColorToRGB(c);
  Byte* row = &fBits[size_t(y) * size_t(RowBytes())];
  switch (fPixelFormat) {
    case pf1bit: case pf4bit: case pf8bit: {
      Integer i = NearestIndex(fPalette, c);
      // The smaller formats share a byte between pixels, so only this pixel's bits are replaced
      // and its neighbours are masked in again.
      if (fPixelFormat == pf8bit) row[x] = Byte(i);
      else if (fPixelFormat == pf4bit) row[x >> 1] = Byte((x & 1) ? (row[x >> 1] & 0xF0) | i : (row[x >> 1] & 0x0F) | (i << 4));
      else row[x >> 3] = Byte((row[x >> 3] & ~(0x80 >> (x & 7))) | (i ? 0x80 >> (x & 7) : 0));
      break;
    }
    case pf15bit: {
      // The low bits of each channel are cut off, not rounded.
      Word v = Word(((R(c) >> 3) << 10) | ((G(c) >> 3) << 5) | (B(c) >> 3));
      row[2 * x] = Byte(v);
      row[2 * x + 1] = Byte(v >> 8);
      break;
    }
    case pf16bit: {
      Word v = Word(((R(c) >> 3) << 11) | ((G(c) >> 2) << 5) | (B(c) >> 3));
      row[2 * x] = Byte(v);
      row[2 * x + 1] = Byte(v >> 8);
      break;
    }
    case pf24bit:
      row[3 * x] = B(c); row[3 * x + 1] = G(c); row[3 * x + 2] = R(c);
      break;
    default:
      row[4 * x] = B(c); row[4 * x + 1] = G(c); row[4 * x + 2] = R(c); row[4 * x + 3] = 0xFF;
      break;
  }
}

// Delivers rows from the top without padding, each pixel as alpha, red, green, blue from the high
// byte down. A 32-bit bitmap is copied with its fourth byte as it stands; the other formats come
// out opaque.
void TBitmap::ReadRGB32(std::vector<uint32_t>& out) const {
  out.resize(size_t(fWidth) * size_t(fHeight));
  if (fPixelFormat == pf32bit) {
    terrova::CopyBytes(out.data(), fBits.data(), out.size() * 4);
    return;
  }
  for (Integer y = 0; y < fHeight; ++y)
    for (Integer x = 0; x < fWidth; ++x) {
      TColor c = PixelColor(x, y);
      out[size_t(y) * size_t(fWidth) + size_t(x)] = 0xFF000000u | (uint32_t(R(c)) << 16) | (uint32_t(G(c)) << 8) | B(c);
    }
}

// The counterpart of ReadRGB32: px must hold fWidth * fHeight pixels in the same layout. The
// fourth byte survives only in a 32-bit bitmap. The caller signals the change.
void TBitmap::WriteRGB32(const uint32_t* px) {
  if (fPixelFormat == pf32bit) {
    terrova::CopyBytes(fBits.data(), px, size_t(fWidth) * size_t(fHeight) * 4);
    return;
  }
  // Searching the palette is linear, so a colour that needs a full search gets it once and not for
  // each pixel that has it.
  std::unordered_map<uint32_t, Integer> cache;  // colour -> palette index
  bool indexed = BitsPerPixel() <= 8;
  for (Integer y = 0; y < fHeight; ++y)
    for (Integer x = 0; x < fWidth; ++x) {
      uint32_t p = px[size_t(y) * size_t(fWidth) + size_t(x)] & 0xFFFFFF;
      TColor c = Bgr(Byte(p >> 16), Byte(p >> 8), Byte(p));
      if (indexed) {
        auto it = cache.find(p);
        if (it == cache.end()) it = cache.emplace(p, NearestIndex(fPalette, c)).first;
        // With the palette's own colour, the search inside SetPixelColor ends at an exact match
        // and arrives at the same index.
        c = fPalette[size_t(it->second)];
      }
      SetPixelColor(x, y, c);
    }
}

// Created on first use and then kept. Later changes of size or format need no new canvas, because
// the surface asks the bitmap for both each time.
TCanvas* TBitmap::Canvas() {
  if (!fCanvas) fCanvas = new TCanvas(std::make_shared<TBitmapSurface>(this));
  return fCanvas;
}

void TBitmap::Assign(TPersistent* source) {
  if (source == this) return;
  // Null empties the bitmap but keeps its pixel format.
  if (!source) {
    Reallocate(0, 0, fPixelFormat);
    Changed();
    return;
  }
  if (auto* b = Cast<TBitmap>(source)) {
    // fCanvas is left out on purpose of ownership: each bitmap deletes its own canvas, and that
    // canvas draws on its own bitmap.
    terrova::CopyFields(*this, *b, &TBitmap::fWidth, &TBitmap::fHeight, &TBitmap::fPixelFormat, &TBitmap::fBits,
                        &TBitmap::fPalette, &TBitmap::fAlphaFormat);
    SetTransparent(b->Transparent());
    Changed();
    return;
  }
  // This test must stay behind the one for TBitmap. TBitmap::ToBitmap calls Assign on the
  // destination, so a bitmap arriving here would recurse without end.
  if (auto* g = Cast<TGraphic>(source)) {
    g->ToBitmap(this);
    Changed();
    return;
  }
  // The nested call handles the contained graphic, including a null one, and signals the change
  // itself.
  if (auto* p = Cast<TPicture>(source)) {
    Assign(p->Graphic());
    return;
  }
  TGraphic::Assign(source);
}

void TBitmap::ToBitmap(TBitmap* dest) {
  if (dest == this) return;
  dest->Assign(this);
}

void TBitmap::Draw(TCanvas* canvas, const TRect& r) {
  if (Empty() || !canvas) return;
  std::vector<uint32_t> px;
  // The pixels are a snapshot taken before any drawing, so the source stays unchanged even when
  // the canvas belongs to this bitmap.
  ReadRGB32(px);
  // Alpha counts only when the format has room for it and fAlphaFormat declares it. This path does
  // not consult the canvas's CopyMode, unlike the StretchBlt below.
  if (fPixelFormat == pf32bit && fAlphaFormat == afDefined) {
    canvas->Changing();
    terrova::AlphaBlendPixels(canvas->Handle(), r, px.data(), fWidth, fHeight, fWidth);
    canvas->Changed();
    return;
  }
  HDC src = terrova::CreateSurfaceDC(terrova::MakeMemorySurface(px.data(), fWidth, fHeight, fWidth));
  canvas->Changing();
  StretchBlt(canvas->Handle(), r.Left, r.Top, r.Width(), r.Height(), src, 0, 0, fWidth, fHeight,
             DWORD(canvas->CopyMode()));
  canvas->Changed();
  DeleteDC(src);
}

// ---- BMP reading ----------------------------------------------------------------------
namespace {

// Little-endian reads from a buffer it does not own; a read past the end throws instead of
// returning a value.
struct Reader {
  const Byte* D;
  size_t N;
  uint32_t U16(size_t at) const {
    if (at + 2 > N) Bad("truncated header");
    return uint32_t(D[at] | D[at + 1] << 8);
  }
  uint32_t U32(size_t at) const {
    if (at + 4 > N) Bad("truncated header");
    return uint32_t(D[at]) | uint32_t(D[at + 1]) << 8 | uint32_t(D[at + 2]) << 16 | uint32_t(D[at + 3]) << 24;
  }
};

// A channel by its mask, scaled to 8 bits.
struct Channel {
  uint32_t Mask = 0;
  Integer Shift = 0, Bits = 0;
  // Finds the position and length of the run of set bits: 0x7E0 gives Shift 5 and Bits 6. An empty
  // mask has to return early, as the first loop looks for a set bit.
  explicit Channel(uint32_t m = 0) : Mask(m) {
    if (!m) return;
    while (!((m >> Shift) & 1)) ++Shift;
    while (Shift + Bits < 32 && ((m >> (Shift + Bits)) & 1)) ++Bits;
  }
  Byte Get(uint32_t v) const {
    if (!Mask) return 0;
    uint32_t x = (v & Mask) >> Shift;
    // Wider channels keep their top 8 bits.
    if (Bits >= 8) return Byte(x >> (Bits - 8));
    // Repeat the bits to fill 8.
    uint32_t r = 0;
    // A 5-bit value of 16 is repeated to 16 << 5 | 16 = 528, which has 10 bits; dropping the
    // lowest 2 gives 132. A 1-bit channel becomes 0 or 255.
    for (Integer got = 0; got < 8; got += Bits) r = (r << Bits) | x;
    Integer total = ((8 + Bits - 1) / Bits) * Bits;
    return Byte(r >> (total - 8));
  }
};

}  // namespace

// Decodes into a separate bitmap and takes over its fields at the very end, so data that fails on
// the way leaves this bitmap as it was. Checks run in the order the values are needed: header,
// masks, size, format, palette, then pixel data.
void TBitmap::ReadBmp(const Byte* data, size_t size) {
  Reader rd{data, size};
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') Bad("not a BMP file");
  uint32_t offBits = rd.U32(10);
  uint32_t hdr = rd.U32(14);
  Int64 w, h;
  Integer bpp, planes;
  uint32_t compression = 0, clrUsed = 0;
  size_t palEntry = 4;
  uint32_t masks[4] = {0, 0, 0, 0};
  bool hasMasks = false;
  // The core header has unsigned 16-bit sizes, hence no top-down form, and palette entries of 3
  // bytes.
  if (hdr == 12) {
    w = rd.U16(18);
    h = rd.U16(20);
    planes = Integer(rd.U16(22));
    bpp = Integer(rd.U16(24));
    palEntry = 3;
  } else if (hdr >= 16 && hdr <= 124) {
    w = Int64(int32_t(rd.U32(18)));
    h = Int64(int32_t(rd.U32(22)));
    planes = Integer(rd.U16(26));
    bpp = Integer(rd.U16(28));
    // Shorter info headers are allowed; a field beyond the stated header size keeps its default of
    // zero.
    if (hdr >= 20) compression = rd.U32(30);
    if (hdr >= 36) clrUsed = rd.U32(46);
    if (hdr >= 52) {
      for (Integer i = 0; i < 3; ++i) masks[i] = rd.U32(54 + 4 * size_t(i));
      hasMasks = true;
    }
    if (hdr >= 56) masks[3] = rd.U32(66);
    // With the 64-byte header, the value 3 does not mean bit fields.
    if (hdr == 64 && compression == 3) Bad("unsupported OS/2 compression");
  } else {
    Bad("unknown header size");
  }
  (void)planes;
  size_t palStart = 14 + hdr;
  // Headers too short to contain the masks have them directly behind, which moves the palette
  // along by 4 bytes per mask.
  if ((compression == 3 || compression == 6) && hdr < 52) {
    Integer n = compression == 6 ? 4 : 3;
    for (Integer i = 0; i < n; ++i) masks[i] = rd.U32(palStart + 4 * size_t(i));
    palStart += size_t(n) * 4;
    hasMasks = true;
  }
  // The two kinds differ only in the alpha mask, which has been read by now.
  if (compression == 6) compression = 3;
  if (w <= 0 || h == 0) Bad("empty or negative size");
  bool topDown = h < 0;
  // h is 64 bits wide, so even the lowest 32-bit value can be negated.
  if (topDown) h = -h;
  if (w > 0x7FFFFF || h > 0x7FFFFF || w * h > kMaxPixels) Bad("size too large");
  TPixelFormat pf;
  switch (bpp) {
    case 1: pf = pf1bit; break;
    case 4: pf = pf4bit; break;
    case 8: pf = pf8bit; break;
    // Without masks, 16 bits per pixel mean 5-5-5.
    case 16: pf = pf15bit; break;
    case 24: pf = pf24bit; break;
    case 32: pf = pf32bit; break;
    default: Bad("unsupported bit count");
  }
  if (compression == 1 && bpp != 8) Bad("RLE8 needs 8 bits per pixel");
  if (compression == 2 && bpp != 4) Bad("RLE4 needs 4 bits per pixel");
  if (compression == 3 && bpp != 16 && bpp != 32) Bad("bit fields need 16 or 32 bits per pixel");
  if (compression > 3) Bad("unsupported compression");
  if ((compression == 1 || compression == 2) && topDown) Bad("top-down RLE");
  // Long headers carry mask fields in any case; they apply only to bit fields.
  if (compression != 3) hasMasks = false;
  // The two layouts with a format of their own are kept as they are. Any other 16-bit layout is
  // widened to 32 bits by the conversion below.
  if (bpp == 16 && hasMasks && !(masks[0] == 0x7C00 && masks[1] == 0x3E0 && masks[2] == 0x1F))
    pf = masks[0] == 0xF800 && masks[1] == 0x7E0 && masks[2] == 0x1F ? pf16bit : pf32bit;
  if (bpp == 32 && hasMasks && !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF)) pf = pf32bit;

  // The palette.
  std::vector<TColor> pal;
  if (bpp <= 8) {
    size_t max = size_t(1) << bpp;
    // A count of zero, or one above what the bit depth allows, stands for the full palette.
    size_t n = clrUsed && clrUsed < max ? clrUsed : max;
    // The core header has no colour count, so the gap before the pixels limits it: with the
    // palette at 26 and the pixels at 50, 24 / 3 = 8 entries are read.
    if (hdr == 12 && offBits > palStart) n = std::min(n, (offBits - palStart) / 3);
    if (palStart + n * palEntry > size) Bad("truncated palette");
    for (size_t i = 0; i < n; ++i) {
      const Byte* e = data + palStart + i * palEntry;
      pal.push_back(Bgr(e[2], e[1], e[0]));
    }
    // Filling up with black keeps every index a pixel can hold inside the palette.
    pal.resize(max, 0);
  }
  size_t pixStart = offBits;
  // An offset inside the headers or behind the end of the file is replaced by a position worked
  // out from the header and palette sizes.
  if (pixStart < 14 + hdr || pixStart > size) pixStart = palStart + (bpp <= 8 ? (pal.size() * palEntry) : 0);
  if (pixStart > size) Bad("truncated pixel data");
  const Byte* src = data + pixStart;
  size_t avail = size - pixStart;
  Integer W = Integer(w), H = Integer(h);
  // The pixel data must be in the file before the picture is made.
  const bool rle = compression == 1 || compression == 2;
  const Integer fileRow = RowBytesOf(W, bpp);
  // Run lengths hide the true size, so the pixel count is bounded by the data: 84 bytes allow at
  // most (84 + 16) * 4096 = 409600 pixels. This keeps a tiny file from demanding a huge buffer.
  if (rle && Int64(W) * H > Int64(avail + 16) * 4096) Bad("size too large for the data");
  if (!rle && Int64(fileRow) * H > Int64(avail)) Bad("truncated pixel data");

  TBitmap out;
  out.Reallocate(W, H, pf);
  if (bpp <= 8) out.fPalette = pal;
  // Files normally begin with the bottom row: at a height of 10, file row 0 goes to row 9.
  auto destRow = [&](Integer fileRow) { return topDown ? fileRow : H - 1 - fileRow; };

  if (rle) {
    // Run-length encoded, bottom-up; pixels beyond the width are dropped.
    bool rle4 = compression == 2;
    Integer x = 0, y = 0;
    size_t i = 0;
    // x advances even when the pixel is dropped, so a run crossing the right edge does not wrap
    // into the next row.
    auto put = [&](Integer v) {
      if (x < W && y < H) {
        Byte* row = &out.fBits[size_t(destRow(y)) * size_t(out.RowBytes())];
        if (rle4) row[x >> 1] = Byte((x & 1) ? (row[x >> 1] & 0xF0) | (v & 15) : (row[x >> 1] & 0x0F) | ((v & 15) << 4));
        else row[x] = Byte(v);
      }
      ++x;
    };
    bool done = false;
    // Filling the last row ends the loop too, so the end marker may be absent after it.
    while (!done && y < H) {
      if (i + 2 > avail) Bad("truncated run-length data");
      Byte n = src[i], v = src[i + 1];
      i += 2;
      if (n > 0) {
        // In RLE4 the two halves of v alternate, high half first: n = 5 with v = 0x12 gives 1, 2,
        // 1, 2, 1.
        for (Integer k = 0; k < n; ++k) put(rle4 ? ((k & 1) ? v & 15 : v >> 4) : v);
      } else if (v == 0) {
        x = 0;
        ++y;
      } else if (v == 1) {
        done = true;
      } else if (v == 2) {
        if (i + 2 > avail) Bad("truncated run-length data");
        // A jump moves right and down from the current position; the pixels passed over keep index
        // 0.
        x += src[i];
        y += src[i + 1];
        i += 2;
      } else {
        size_t bytes = rle4 ? (size_t(v) + 1) / 2 : size_t(v);
        if (i + bytes > avail) Bad("truncated run-length data");
        for (Integer k = 0; k < v; ++k) put(rle4 ? ((k & 1) ? src[i + size_t(k / 2)] & 15 : src[i + size_t(k / 2)] >> 4) : src[i + size_t(k)]);
        // Literal runs are padded to an even length: 5 pixels in RLE4 take 3 bytes, and i moves on
        // by 4.
        i += (bytes + 1) & ~size_t(1);
      }
    }
  } else {
    Channel cr(masks[0]), cg(masks[1]), cb(masks[2]), ca(masks[3]);
    // Unpacking by mask is needed only if the file's layout differs from that of the chosen
    // format; otherwise rows are copied unchanged.
    bool convert = hasMasks && pf == pf32bit && !(bpp == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF);
    for (Integer y = 0; y < H; ++y) {
      const Byte* s = src + size_t(y) * size_t(fileRow);
      Byte* d = out.fBits.data() + size_t(destRow(y)) * size_t(out.RowBytes());
      if (!convert) {
        terrova::CopyBytes(d, s, size_t(std::min(fileRow, out.RowBytes())));
        continue;
      }
      for (Integer x = 0; x < W; ++x) {
        uint32_t v = bpp == 16 ? uint32_t(s[2 * x] | s[2 * x + 1] << 8)
                               : uint32_t(s[4 * x]) | uint32_t(s[4 * x + 1]) << 8 | uint32_t(s[4 * x + 2]) << 16 | uint32_t(s[4 * x + 3]) << 24;
        d[4 * x] = cb.Get(v);
        d[4 * x + 1] = cg.Get(v);
        d[4 * x + 2] = cr.Get(v);
        d[4 * x + 3] = masks[3] ? ca.Get(v) : 0xFF;
      }
    }
  }
  fWidth = out.fWidth;
  fHeight = out.fHeight;
  fPixelFormat = out.fPixelFormat;
  fBits = std::move(out.fBits);
  fPalette = std::move(out.fPalette);
  // A 32-bit file without an alpha mask is marked as ignoring alpha, so Draw paints it opaque
  // whatever its fourth bytes contain.
  fAlphaFormat = bpp == 32 && hasMasks && masks[3] ? afDefined : afIgnored;
}

void TBitmap::LoadFromBytes(const Byte* data, size_t size) {
  ReadBmp(data, size);
  // Reached only after a successful read, as ReadBmp throws on failure.
  Changed();
}

void TBitmap::LoadFromStream(TStream* stream) {
  std::vector<Byte> bytes = ReadRest(stream, kMaxFileBytes);
  LoadFromBytes(bytes.data(), bytes.size());
}

// ---- BMP writing ----------------------------------------------------------------------
std::vector<Byte> TBitmap::SaveToBytes() const {
  Integer bpp = BitsPerPixel();
  bool fields = fPixelFormat == pf16bit;
  size_t palCount = bpp <= 8 ? size_t(1) << bpp : 0;
  size_t off = 14 + 40 + (fields ? 12 : 0) + palCount * 4;
  size_t row = size_t(RowBytes());
  size_t image = row * size_t(fHeight);
  std::vector<Byte> out(off + image, 0);
  auto u16 = [&](size_t at, uint32_t v) { out[at] = Byte(v); out[at + 1] = Byte(v >> 8); };
  auto u32 = [&](size_t at, uint32_t v) { u16(at, v & 0xFFFF); u16(at + 2, v >> 16); };
  out[0] = 'B';
  out[1] = 'M';
  u32(2, uint32_t(out.size()));
  u32(10, uint32_t(off));
  u32(14, 40);
  u32(18, uint32_t(fWidth));
  u32(22, uint32_t(fHeight));  // bottom-up
  u16(26, 1);
  u16(28, uint32_t(bpp));
  // Only 5-6-5 needs masks, since plain 16 bits are read as 5-5-5. No alpha mask is written for 32
  // bits, so ReadBmp marks such a file as ignoring alpha.
  u32(30, fields ? 3 : 0);
  u32(34, uint32_t(image));
  u32(38, 3780);  // 96 pixels per inch
  u32(42, 3780);
  u32(46, uint32_t(palCount));
  size_t at = 54;
  if (fields) {
    u32(54, 0xF800);
    u32(58, 0x7E0);
    u32(62, 0x1F);
    at = 66;
  }
  // Relies on fPalette having all 2^bpp entries, which Reallocate and SetPalette ensure. The
  // fourth byte stays zero from the buffer's initial fill.
  for (size_t i = 0; i < palCount; ++i) {
    TColor c = fPalette[i];
    out[at + 4 * i] = B(c);
    out[at + 4 * i + 1] = G(c);
    out[at + 4 * i + 2] = R(c);
  }
  // Turns the top-down rows over for the file. They can be copied whole, because the padding in
  // memory is the same as in the format.
  for (Integer y = 0; y < fHeight; ++y)
    terrova::CopyBytes(out.data() + off + size_t(fHeight - 1 - y) * row, fBits.data() + size_t(y) * row, row);
  return out;
}

void TBitmap::SaveToStream(TStream* stream) {
  std::vector<Byte> bytes = SaveToBytes();
  stream->WriteBuffer(bytes.data(), LongInt(bytes.size()));
}
