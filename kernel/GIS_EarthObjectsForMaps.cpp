/*
 * Reads map images in five file formats into the texture of a map object. LoadMAPFile loads the
 * named file into memory and LoadMapFromStream clears the old texture and picks the loader; four
 * of the five loaders hand raster, anchor and resolutions to Place, while DTED sets just the
 * texture. The ADRG, ADRI and DTED readers check and collect tiles, copy them into a TUniDIB and
 * draw that onto their bitmap. A bad file is reported through Reject and returns false, except in
 * the Kelvorn loader, which throws.
 */
#include "GIS_EarthObjectsForMaps.h"

#include <cmath>
#include <cstring>

#include "Bitmap32.h"
#include "ByteOrder.h"
#include "ClassesStreams.h"
#include "GIS_KernelServices.h"
#include "Graphics.h"
#include "RtlConsts.h"
#include "System.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TTerrovaMapObject) {}
TR_CLASS_IMPL(TTerrovaMapStoredObject) {}
TR_CLASS_IMPL(TKelvornMapObject) {}
TR_CLASS_IMPL(TKelvornMapStoredObject) {}
TR_CLASS_IMPL(TADRGMapObject) {}
TR_CLASS_IMPL(TADRGMapStoredObject) {}
TR_CLASS_IMPL(TADRIMapObject) {}
TR_CLASS_IMPL(TADRIMapStoredObject) {}
TR_CLASS_IMPL(TDTED1MapObject) {}
TR_CLASS_IMPL(TDTED1MapStoredObject) {}
TR_CLASS_IMPL(TMapFileADRx) {}
TR_CLASS_IMPL(TMapFileADRI) {}
TR_CLASS_IMPL(TMapFileADRG) {}
TR_CLASS_IMPL(TMapFileDTED1) {}
TR_CLASS_IMPL(TUniDIB) {}

using terrova::LoadLE;
using terrova::TMapFormat;

namespace {

// Keeps the row arithmetic of TUniDIB within an Integer: 8388607 pixels of 32 bits plus 31 make
// 268435455.
constexpr Int64 kMaxImageSide = 0x7FFFFF;
constexpr Int64 kMaxImagePixels = Int64(1) << 28;
// An assembled image may be larger than the pixels its file holds (a sparse
// grid), but not by more than this factor.
constexpr Int64 kPixelsPerByte = 64;
constexpr size_t kKelvornTrailer = 352;

// The image size is one a bitmap can have and its file can plausibly fill.
bool ImageSizeFits(Int64 w, Int64 h, Int64 fileSize) {
  // The sides are tested before they are multiplied, so the product stays far inside 64 bits. A
  // file of 1000 bytes may give 64 * 1000 + 4096 = 68096 pixels: 260 by 260 passes, 261 by 261
  // does not.
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels &&
         w * h <= kPixelsPerByte * fileSize + 4096;
}

// The whole stream from its start.
std::vector<Byte> StreamBytes(TStream* s) {
  Int64 size = s->Size();
  // ReadBuffer takes a LongInt length, so a larger stream could not be read in one call.
  if (size < 0 || size > 0x7FFFFFFF) throw EReadError(RtlConsts::SReadError);
  std::vector<Byte> data(static_cast<size_t>(size));
  s->SetPosition(0);
  if (size > 0) s->ReadBuffer(data.data(), LongInt(size));
  return data;
}

// x in earth units of unit u, when it is finite and fits.
bool ToEarthUnits(Extended x, TEarthUnitTypes u, Integer& out) {
  // The largest Integer expressed in unit u; anything below it can be converted without overflow.
  Extended limit = EarthUnitsTo(2147483647, u);
  if (!std::isfinite(x) || !(std::fabs(x) < limit)) return false;
  out = EarthUnitsFrom(x, u);
  return true;
}

TColor PaletteColor(const TMapPaletteEntry& e) { return TColor(e.Red) | TColor(e.Green) << 8 | TColor(e.Blue) << 16; }

void Reject(TCustomTextureMapObject* o, TMapFormat f) {
  MsgToIDE(o, o->MAPFileName() + terrova::MapFormatMessage(f), MSG_KIND_ERROR);
}

// The raster read, at its anchor with its resolutions.
// An 8-bit palette bitmap into the 32-bit texture, opaque, in one pass.
void AssignIndexed(TBitmap32* dst, const TBitmap* src) {
  // Entries the palette does not have stay 0, which is a fully transparent pixel.
  const std::vector<TColor>& pal = src->Palette();
  TColor32 lut[256] = {};
  for (size_t i = 0; i < pal.size() && i < 256; ++i)
    lut[i] = 0xFF000000u | TColor32(pal[i] & 0xFF) << 16 | TColor32(pal[i] & 0xFF00) | TColor32((pal[i] >> 16) & 0xFF);
  terrova::InUpdate(dst, [&] {
    dst->SetSize(src->Width(), src->Height());
    for (Integer y = 0; y < src->Height(); ++y) {
      const Byte* s = src->ScanLine(y);
      TColor32* d = dst->ScanLine(y);
      for (Integer x = 0; x < src->Width(); ++x) d[x] = lut[s[x]];
    }
    dst->Changed();
  });
}

// Axis 1 takes the longitude resolution and axis 2 the latitude one. Returns true so that a loader
// can end with it.
bool Place(TCustomTextureMapObject* o, TBitmap* raster, Integer lon, Integer lat, Integer rx, Integer ry) {
  if (raster->PixelFormat() == pf8bit) AssignIndexed(o->GetTexture(), raster);
  else o->TextureData()->Assign(raster);
  o->SetCentroid(PointLL(lon, lat));
  o->SetEarthUnitsPerPixel(1, rx);
  o->SetEarthUnitsPerPixel(2, ry);
  return true;
}

// ---- the formats ------------------------------------------------------------------------------
bool LoadTerrova(TCustomTextureMapObject* o, TStream* s) {
  std::vector<Byte> data = StreamBytes(s);
  terrova::TMapFileGeoreference geo;
  size_t body = 0;
  Integer lon = 0, lat = 0, rx = 0, ry = 0;
  // The chain stops at the first value that fails, and the image is decoded only when all of them
  // are usable.
  bool ok = terrova::ParseMapFile(data.data(), data.size(), geo, body) &&
            ToEarthUnits(geo.Longitude, euSecond, lon) && ToEarthUnits(geo.Latitude, euSecond, lat) &&
            terrova::EarthUnitsPerPixelFromSeconds(geo.XResolution, rx) &&
            terrova::EarthUnitsPerPixelFromSeconds(-geo.YResolution, ry);
  TBitmap bmp;
  if (ok) {
    try {
      bmp.LoadFromBytes(data.data() + body, data.size() - body);
    } catch (const EInvalidGraphic&) {
      // A broken image ends in the same message as a broken header instead of an exception.
      ok = false;
    } catch (const EInvalidGraphicOperation&) {
      ok = false;
    }
  }
  if (!ok || bmp.Empty()) {
    Reject(o, TMapFormat::Terrova);
    return false;
  }
  return Place(o, &bmp, lon, lat, rx, ry);
}

bool LoadKelvorn(TCustomTextureMapObject* o, TStream* s) {
  TBitmap bmp;
  s->SetPosition(0);
  bmp.LoadFromStream(s);  // the platform's error for a bad BMP
  Int64 size = s->Size();
  // The trailer is counted back from the end of the stream, so the size must be checked before the
  // position is set.
  if (size < Int64(kKelvornTrailer)) throw EReadError(o->MAPFileName() + ": the file has no georeference trailer");
  Byte t[kKelvornTrailer];
  s->SetPosition(size - Int64(kKelvornTrailer));
  s->ReadBuffer(t, LongInt(kKelvornTrailer));
  Extended lonS = 0, latS = 0;
  Integer lon = 0, lat = 0, rx = 0, ry = 0;
  if (!terrova::PackedDMSToSeconds(LoadLE<Double>(t + 272), lonS) ||
      !terrova::PackedDMSToSeconds(LoadLE<Double>(t + 280), latS) || !ToEarthUnits(lonS, euSecond, lon) ||
      !ToEarthUnits(latS, euSecond, lat) || !terrova::EarthUnitsPerPixelFromSeconds(LoadLE<Double>(t + 288), rx) ||
      !terrova::EarthUnitsPerPixelFromSeconds(-LoadLE<Double>(t + 296), ry))
    throw EReadError(o->MAPFileName() + ": the georeference trailer holds no position");
  return Place(o, &bmp, lon, lat, rx, ry);
}

bool LoadADRx(TCustomTextureMapObject* o, TStream* s, TMapFormat f) {
  TMapFileADRG adrg;
  TMapFileADRI adri;
  TMapFileADRx& reader = f == TMapFormat::ADRG ? static_cast<TMapFileADRx&>(adrg) : adri;
  Integer lon = 0, lat = 0, rx = 0, ry = 0;
  bool ok = reader.LoadFromStream(s);
  if (ok) {
    // The first tile read always lands in slot (0, 0), and its position and resolutions serve for
    // the whole image.
    const TMapFileADRx::TTileSlot& t = reader.Slot(0, 0);
    ok = ToEarthUnits(t.Longitude(), euDegree, lon) && ToEarthUnits(t.Latitude(), euDegree, lat) &&
         terrova::RoundToInteger(double(GU_MINUTE) * double(t.XResolution()) / 666.6, rx) &&
         terrova::RoundToInteger(double(GU_MINUTE) * double(t.YResolution()) / 666.6, ry);
  }
  if (!ok) {
    Reject(o, f);
    return false;
  }
  return Place(o, reader.Bitmap(), lon, lat, rx, ry);
}

// Takes no position and no resolution from the file.
bool LoadDTED1(TCustomTextureMapObject* o, TStream* s) {
  TMapFileDTED1 reader;
  if (!reader.LoadFromStream(s)) {
    Reject(o, TMapFormat::DTED1);
    return false;
  }
  AssignIndexed(o->GetTexture(), reader.Bitmap());
  return true;
}

bool LoadMapFile(TCustomTextureMapObject* o, TMapFormat f) {
  const AnsiString& name = o->MAPFileName();
  // An empty name or a missing file returns false without a message and leaves the texture alone.
  if (name.empty() || !FileExists(name)) return false;
  TMemoryStream s;
  s.LoadFromFile(terrova::NativePath(name));
  return terrova::LoadMapFromStream(o, f, &s);
}

}  // namespace

namespace terrova {

bool LoadMapFromStream(TCustomTextureMapObject* o, TMapFormat f, TStream* s) {
  // Cleared before parsing, so a failed load does not leave the previous map showing.
  o->ClearTexture();
  switch (f) {
    case TMapFormat::Terrova: return LoadTerrova(o, s);
    case TMapFormat::Kelvorn: return LoadKelvorn(o, s);
    case TMapFormat::ADRG:
    case TMapFormat::ADRI: return LoadADRx(o, s, f);
    case TMapFormat::DTED1: return LoadDTED1(o, s);
  }
  return false;
}

const char* MapFormatMessage(TMapFormat f) {
  switch (f) {
    case TMapFormat::Terrova: return " Is Unsuppored Terrova Map File Format";
    case TMapFormat::ADRG: return " Is Unsuppored ADRG file Format";
    case TMapFormat::ADRI: return " Is Unsuppored ADRI file Format";
    case TMapFormat::DTED1: return " Is Unsuppored DTED file Format";
    // LoadKelvorn throws with texts of its own and does not come through Reject.
    case TMapFormat::Kelvorn: break;
  }
  return "";
}

// Turns degrees, minutes and seconds packed as DDDMMSS.f into seconds: 1203456.5 is 120 degrees,
// 34 minutes and 56.5 seconds, so 432000 + 2040 + 56.5 = 434096.5. The sign is set aside and
// multiplied back in.
bool PackedDMSToSeconds(Double packed, Extended& seconds) {
  if (!std::isfinite(packed)) return false;
  Extended sign = packed >= 0 ? 1 : -1, x = std::fabs(Extended(packed));
  // Below this bound the shifted number keeps nine digits, which the digit positions rely on.
  if (!(x < 500000000)) return false;
  // The fields of the text of x + 500,000,000: degrees in characters 3-5,
  // minutes in 6-7, seconds in 8-9, then the fraction.
  Extended v = x + 500000000;
  Extended whole = std::floor(v), fraction = v - whole;
  auto digits = static_cast<Int64>(whole);
  Extended deg = Extended((digits / 10000) % 1000), min = Extended((digits / 100) % 100), sec = Extended(digits % 100);
  // A field of 60 or more is scaled by 0.6 instead of being refused: 75 becomes 45.
  if (sec >= 60) sec *= 0.6L;
  if (min >= 60) min *= 0.6L;
  seconds = (deg * 3600 + fraction + min * 60 + sec) * sign;
  return true;
}

}  // namespace terrova

// The classes below differ in this method only by the format they pass.
#define TERROVA_MAP_LOAD(Name, Format) \
  bool Name::LoadMAPFile() { return LoadMapFile(this, Format); }
TERROVA_MAP_LOAD(TTerrovaMapObject, TMapFormat::Terrova)
TERROVA_MAP_LOAD(TTerrovaMapStoredObject, TMapFormat::Terrova)
TERROVA_MAP_LOAD(TKelvornMapObject, TMapFormat::Kelvorn)
TERROVA_MAP_LOAD(TKelvornMapStoredObject, TMapFormat::Kelvorn)
TERROVA_MAP_LOAD(TADRGMapObject, TMapFormat::ADRG)
TERROVA_MAP_LOAD(TADRGMapStoredObject, TMapFormat::ADRG)
TERROVA_MAP_LOAD(TADRIMapObject, TMapFormat::ADRI)
TERROVA_MAP_LOAD(TADRIMapStoredObject, TMapFormat::ADRI)
TERROVA_MAP_LOAD(TDTED1MapObject, TMapFormat::DTED1)
TERROVA_MAP_LOAD(TDTED1MapStoredObject, TMapFormat::DTED1)
#undef TERROVA_MAP_LOAD

// ---- ADRI and ADRG ------------------------------------------------------------------------------
namespace {
// The tiles lie between the header and the point kPaletteBack bytes before the trailer, where the
// palette starts.
constexpr Int64 kADRxHeader = 18, kPaletteBack = 2048, kTrailerBytes = 12;
// 146 bytes in all: the block starts at 14 and the descriptor at 42, the offsets ReadTiles uses.
constexpr Int64 kTileHead = 12 + 2 + 28 + 104;  // header, skipped bytes, block, descriptor

// Uses 1024 bytes from at on, which the 2048 bytes in front of the trailer cover.
void ReadPalette(TMapPalette& p, const Byte* at) {
  p.Version = 768;
  p.Count = 256;
  for (Integer i = 0; i < 256; ++i) p.Entries[i] = {at[4 * i], at[4 * i + 1], at[4 * i + 2], at[4 * i + 3]};
}

// The 8-bit image of dib on a new pf8bit bitmap of its size.
void DrawOnto(const TUniDIB& dib, TBitmap* target) {
  // Format and size are set first so that Draw meets its condition for copying whole rows.
  target->SetPixelFormat(pf8bit);
  target->SetSize(dib.Width(), dib.Height());
  dib.Draw(0, 0, target);
}
}  // namespace

// Tiles of one grid row share this value; ReadTiles compares it to find where a new row starts.
Double TMapFileADRx::TTileSlot::RowKey() const { return LoadLE<Double>(Descriptor); }
Double TMapFileADRx::TTileSlot::Latitude() const { return LoadLE<Double>(Descriptor + 48); }
Double TMapFileADRx::TTileSlot::Longitude() const { return LoadLE<Double>(Descriptor + 56); }
Single TMapFileADRx::TTileSlot::XResolution() const { return LoadLE<Single>(Descriptor + 64); }
Single TMapFileADRx::TTileSlot::YResolution() const { return LoadLE<Single>(Descriptor + 68); }

// The bitmap belongs to the reader, so a pointer from Bitmap() must not outlive it.
terrova::TMapFileImage::TMapFileImage() : fBitmap(new TBitmap()) { fBitmap->SetPixelFormat(pf8bit); }
terrova::TMapFileImage::~TMapFileImage() { delete fBitmap; }

// The two numbers a file must carry to be accepted, one in each tile head and one in the trailer.
TMapFileADRx::TMapFileADRx(SmallInt tileMarker, SmallInt trailerValue)
    : fTileMarker(tileMarker), fTrailerValue(trailerValue) {}

TMapFileADRx::~TMapFileADRx() = default;

bool TMapFileADRx::ReadTiles(const std::vector<Byte>& data, Int64 trailer) {
  const Int64 size = Int64(data.size()), end = trailer - kPaletteBack;
  Int64 pos = kADRxHeader;
  Integer row = 0, col = 0;
  while (pos < end) {
    if (pos + kTileHead > size) return false;
    const Byte* p = data.data() + pos;
    if (LoadLE<SmallInt>(p + 4) != fTileMarker) return false;
    Integer h = LoadLE<Integer>(p + 14), w = LoadLE<Integer>(p + 18);
    // Negative sides go first, then the 64-bit product is held against the bytes left, so
    // BuildImage can copy the pixels without checking the source again.
    if (w < 0 || h < 0 || Int64(w) * h > size - (pos + kTileHead)) return false;
    TTileSlot t;
    t.Present = true;
    t.Width = w;
    t.Height = h;
    t.DataOffset = pos + kTileHead;
    for (Integer i = 0; i < 3; ++i) t.Header[i] = LoadLE<Integer>(p + 4 * i);
    std::memcpy(t.Block, p + 14, sizeof t.Block);
    std::memcpy(t.Descriptor, p + 42, sizeof t.Descriptor);
    if (fTileCount > 0) {
      // Compares with the tile placed last: keys 40, 40, 30, 30 fill (0,0), (0,1), (1,0), (1,1).
      if (t.RowKey() == fSlots[row][col].RowKey()) ++col;
      else ++row, col = 0;
    }
    // Must come before the slot is written, as the file decides how many tiles there are.
    if (row >= GridSize || col >= GridSize) return false;
    fSlots[row][col] = t;
    ++fTileCount;
    // The next head follows the pixels directly. Even an empty tile moves on by its head, so the
    // loop ends.
    pos = t.DataOffset + Int64(w) * h;
  }
  return fTileCount > 0;
}

bool TMapFileADRx::LoadFromStream(TStream* stream) {
  // Slots of an earlier load would otherwise mix with the new tiles.
  for (auto& row : fSlots)
    for (TTileSlot& t : row) t = TTileSlot();
  fTileCount = fWidth = fHeight = 0;
  std::vector<Byte> data = StreamBytes(stream);
  const Int64 size = Int64(data.size());
  if (size < kADRxHeader) return false;
  std::memcpy(fHeader, data.data(), sizeof fHeader);
  Int64 trailer = LoadLE<Integer>(data.data());
  // Leaves room for the palette before the trailer and for the trailer itself, so the later reads
  // stay inside the data.
  if (!(trailer < size - kTrailerBytes) || trailer < kPaletteBack) return false;
  if (!ReadTiles(data, trailer)) return false;
  // The first grid row gives the width and the first column the height; BuildImage cuts tiles that
  // reach beyond.
  Int64 w = 0, h = 0;
  for (Integer c = 0; c < GridSize; ++c)
    if (fSlots[0][c].Present) w += fSlots[0][c].Width;
  for (Integer r = 0; r < GridSize; ++r)
    if (fSlots[r][0].Present) h += fSlots[r][0].Height;
  if (!ImageSizeFits(w, h, size)) return false;
  fWidth = Integer(w);
  fHeight = Integer(h);
  std::memcpy(fTrailer, data.data() + trailer, sizeof fTrailer);
  if (LoadLE<SmallInt>(fTrailer + 4) != fTrailerValue) return false;
  ReadPalette(fPalette, data.data() + (trailer - kPaletteBack));
  BuildImage(data);
  return true;
}

// Fills memory rows upwards from 0, and TUniDIB draws memory row 0 at the bottom, so the first
// grid row ends up lowest in the picture. A grid row stops at its first empty slot; places no tile
// covers keep index 0.
void TMapFileADRx::BuildImage(const std::vector<Byte>& data) {
  TUniDIB dib(fWidth, fHeight, 8);
  dib.SetPalette(fPalette);
  Integer top = 0;  // memory row of the grid row's first tile row
  for (Integer r = 0; r < GridSize && top < fHeight; ++r) {
    Integer left = 0;
    for (Integer c = 0; c < GridSize && fSlots[r][c].Present; ++c) {
      const TTileSlot& t = fSlots[r][c];
      // What is left of the image width; a tile reaching over the right edge loses its last
      // columns.
      Integer n = std::min(t.Width, fWidth - left);
      for (Integer k = 0; k < t.Height && n > 0 && top + k < fHeight; ++k)
        std::memcpy(dib.ScanLine(top + k) + left, data.data() + t.DataOffset + Int64(k) * t.Width, size_t(n));
      if (n <= 0) break;
      left += t.Width;
    }
    if (fSlots[r][0].Present) top = Integer(std::min<Int64>(Int64(top) + fSlots[r][0].Height, fHeight));
  }
  DrawOnto(dib, fBitmap);
}

// ---- DTED level 1 ----------------------------------------------------------------------------
namespace {
constexpr Int64 kDTEDHeader = 18, kDTEDRecordHead = 36;
}

TMapFileDTED1::TMapFileDTED1() = default;
TMapFileDTED1::~TMapFileDTED1() = default;

bool TMapFileDTED1::LoadFromStream(TStream* stream) {
  for (TTileSlot& t : fSlots) t = TTileSlot();
  fWidth = fHeight = 0;
  std::vector<Byte> data = StreamBytes(stream);
  const Int64 size = Int64(data.size());
  if (size < kDTEDHeader || !(LoadLE<Integer>(data.data()) < size)) return false;
  Int64 pos = kDTEDHeader;
  Integer count = 0;
  while (pos < size) {
    if (pos + kDTEDRecordHead > size) return false;
    const Byte* p = data.data() + pos;
    // At the first record this means a foreign file; after at least one good record it just ends
    // the list.
    if (LoadLE<SmallInt>(p + 4) != 21) {
      if (count == 0) return false;
      break;
    }
    if (count >= MaxSlots) return false;
    TTileSlot& t = fSlots[count];
    std::memcpy(t.Head, p, sizeof t.Head);
    std::memcpy(t.Block, p + 18, 18);
    t.Height = LoadLE<Word>(p + 32);
    t.Width = LoadLE<Word>(p + 34);
    t.DataOffset = pos + kDTEDRecordHead;
    // Two bytes a sample, in 64 bits because two 16-bit sides can give more than 8 billion bytes.
    // Two more bytes follow the samples.
    Int64 samples = Int64(t.Width) * t.Height * 2;
    if (samples + 2 > size - t.DataOffset) return false;
    t.Present = true;
    ++count;
    pos = t.DataOffset + samples + 2;
  }
  Int64 w = 0;
  for (Integer i = 0; i < count; ++i) w += fSlots[i].Width;
  // The last record sets the height: taller ones are cut to it, and lower ones leave index 0 in
  // the rows they lack.
  Int64 h = count > 0 ? fSlots[count - 1].Height : 0;
  if (!ImageSizeFits(w, h, size)) return false;
  fWidth = Integer(w);
  fHeight = Integer(h);
  fPalette.Version = 768;
  fPalette.Count = 256;
  for (Integer i = 0; i < 256; ++i) {
    // An inverted grey scale with 0 kept black: index 1 gives 255, index 255 gives 1, index 0
    // gives 0.
    Byte v = Byte((256 - i) % 256);
    fPalette.Entries[i] = {v, v, v, 0};
  }
  TUniDIB dib(fWidth, fHeight, 8);
  dib.SetPalette(fPalette);
  Integer left = 0;
  for (Integer i = 0; i < count; ++i) {
    const TTileSlot& t = fSlots[i];
    const Byte* src = data.data() + t.DataOffset;
    for (Integer k = 0; k < std::min(t.Height, fHeight); ++k) {
      Byte* row = dib.ScanLine(k) + left;
      // The first byte of a sample becomes the palette index and the second is dropped.
      for (Integer x = 0; x < t.Width; ++x) row[x] = src[2 * (Int64(k) * t.Width + x)];
    }
    left += t.Width;
  }
  DrawOnto(dib, fBitmap);
  return true;
}

// ---- TUniDIB ----------------------------------------------------------------------------------
TUniDIB::TUniDIB(Integer width, Integer height, Integer bits, Integer layout)
    : fWidth(std::max(width, 1)), fHeight(std::max(height, 1)), fLayout(layout & 3) {
  // Rounds the depth up to one that exists: 5 becomes 8, 15 becomes 16, and anything above 32
  // stays 32.
  fBitCount = 32;
  for (Integer b : {1, 4, 8, 16, 24, 32})
    if (b >= bits) {
      fBitCount = b;
      break;
    }
  if (fWidth > kMaxImageSide || fHeight > kMaxImageSide || Int64(fWidth) * fHeight > kMaxImagePixels)
    throw EInvalidGraphicOperation("Bitmap too large");
  // Rows are padded to whole 4-byte units: 5 pixels of 8 bits take 8 bytes.
  fRowBytes = (fWidth * fBitCount + 31) / 32 * 4;
  fColorCount = fBitCount <= 8 ? 1 << fBitCount : 0;
  fColors.assign(size_t(fColorCount), 0);
  fBits.assign(size_t(fRowBytes) * size_t(fHeight), 0);
}

void TUniDIB::SetPalette(const TMapPalette& palette) {
  // Colours the palette does not supply stay 0, black.
  Integer n = std::min<Integer>(fColorCount, std::min<Integer>(palette.Count, 256));
  for (Integer i = 0; i < n; ++i) fColors[size_t(i)] = PaletteColor(palette.Entries[i]);
}

// For depths up to 8 bits v is a palette index, above that a colour with blue in the lowest byte.
// The caller checks x and the row.
void TUniDIB::Put(Byte* row, Integer x, Cardinal v) {
  Cardinal b = v & 0xFF, g = (v >> 8) & 0xFF, r = (v >> 16) & 0xFF;
  switch (fBitCount) {
    case 1: {
      // The leftmost pixel sits in the highest bit, and with 4 bits a pixel in the upper half of
      // the byte.
      Byte m = Byte(0x80 >> (x & 7));
      row[x >> 3] = Byte((v & 1) ? row[x >> 3] | m : row[x >> 3] & ~m);
      break;
    }
    case 4: {
      Byte& p = row[x >> 1];
      p = (x & 1) ? Byte((p & 0xF0) | (v & 0x0F)) : Byte((p & 0x0F) | (v & 0x0F) << 4);
      break;
    }
    case 8: row[x] = Byte(v); break;
    case 16: {
      // Channels are masked, not scaled, so in this depth they run from 0 to 31, or to 63 for the
      // one the layout widens.
      Cardinal w = (b & 31) | (g & 31) << 5 | (r & 31) << 10;
      // With layout 2 a green of 45 puts 22 at bit 5 and its low 1 in bit 15; Get joins them to 45
      // again.
      auto six = [&](Cardinal ch, Integer shift) {  // a 6-bit channel: upper 5 bits at shift, lowest in bit 15
        ch &= 63;
        w = (w & ~(31u << shift)) | (ch >> 1) << shift | (ch & 1) << 15;
      };
      if (fLayout == 1) six(r, 10);
      else if (fLayout == 2) six(g, 5);
      else if (fLayout == 3) six(b, 0);
      terrova::StoreLE<Word>(row + 2 * x, Word(w));
      break;
    }
    case 24:
      row[3 * x] = Byte(b);
      row[3 * x + 1] = Byte(g);
      row[3 * x + 2] = Byte(r);
      break;
    default: terrova::StoreLE<Cardinal>(row + 4 * x, v); break;
  }
}

Cardinal TUniDIB::Get(const Byte* row, Integer x) const {
  switch (fBitCount) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8: return row[x];
    case 16: {
      Cardinal w = LoadLE<Word>(row + 2 * x);
      Cardinal b = w & 31, g = (w >> 5) & 31, r = (w >> 10) & 31, lo = (w >> 15) & 1;
      if (fLayout == 1) r = r << 1 | lo;
      else if (fLayout == 2) g = g << 1 | lo;
      else if (fLayout == 3) b = b << 1 | lo;
      return b | g << 8 | r << 16;
    }
    case 24: return Cardinal(row[3 * x]) | Cardinal(row[3 * x + 1]) << 8 | Cardinal(row[3 * x + 2]) << 16;
    default: return LoadLE<Cardinal>(row + 4 * x);
  }
}

// Positions outside the image are ignored here and read as 0 in GetPixel.
void TUniDIB::SetPixel(Integer x, Integer y, Cardinal value) {
  if (x >= 0 && y >= 0 && x < fWidth && y < fHeight) Put(ScanLine(y), x, value);
}

Cardinal TUniDIB::GetPixel(Integer x, Integer y) const {
  return x >= 0 && y >= 0 && x < fWidth && y < fHeight ? Get(ScanLine(y), x) : 0;
}

void TUniDIB::SetCursor(Integer x, Integer y) {
  fCursorX = x;
  fCursorY = y;
}

// Reading and writing share one cursor, which goes right and then to the next memory row. Past the
// last row, writes do nothing and reads give 0.
void TUniDIB::SetNextPixel(Cardinal value) {
  SetPixel(fCursorX, fCursorY, value);
  if (++fCursorX >= fWidth) fCursorX = 0, ++fCursorY;
}

Cardinal TUniDIB::GetNextPixel() {
  Cardinal v = GetPixel(fCursorX, fCursorY);
  if (++fCursorX >= fWidth) fCursorX = 0, ++fCursorY;
  return v;
}

void TUniDIB::Draw(Integer x, Integer y, TBitmap* target) const {
  if (!target) return;
  const bool indexed = fBitCount <= 8;
  // With equal size and depth the indexes are copied as they are and the target takes over this
  // palette; otherwise each pixel is turned into a colour.
  if (indexed && fBitCount == 8 && x == 0 && y == 0 && target->PixelFormat() == pf8bit &&
      target->Width() == fWidth && target->Height() == fHeight) {
    target->SetPalette(fColors);
    for (Integer m = 0; m < fHeight; ++m) std::memcpy(target->ScanLine(fHeight - 1 - m), ScanLine(m), size_t(fWidth));
    target->Modify();
    return;
  }
  for (Integer m = 0; m < fHeight; ++m) {
    Integer ty = y + fHeight - 1 - m;
    // Rows and columns outside the target are skipped, so x and y may be negative.
    if (ty < 0 || ty >= target->Height()) continue;
    for (Integer px = 0; px < fWidth; ++px) {
      Integer tx = x + px;
      if (tx < 0 || tx >= target->Width()) continue;
      Cardinal v = Get(ScanLine(m), px);
      // An index cannot exceed the table, which has an entry for every value of the depth. Direct
      // colours swap red and blue into TColor order.
      TColor c = indexed ? fColors[v] : TColor((v >> 16) & 0xFF) | TColor(v & 0xFF00) | TColor(v & 0xFF) << 16;
      target->SetPixelColor(tx, ty, c);
    }
  }
  target->Modify();
}

// Registers the map object classes only; the file readers and TUniDIB stay out.
void GIS_EarthObjectsForMaps_Initialize() {
  for (TClass c : {TTerrovaMapObject::StaticClass(), TTerrovaMapStoredObject::StaticClass(),
                   TKelvornMapObject::StaticClass(), TKelvornMapStoredObject::StaticClass(),
                   TADRGMapObject::StaticClass(), TADRGMapStoredObject::StaticClass(), TADRIMapObject::StaticClass(),
                   TADRIMapStoredObject::StaticClass(), TDTED1MapObject::StaticClass(),
                   TDTED1MapStoredObject::StaticClass()})
    terrova::GisRegisterClass(c);
}
