// GIS_EarthObjectsForMaps: the raster map products. Each map object reads one
// format in LoadMAPFile: the map file (JMF), BMP maps with a 352-byte
// georeference trailer, and the tiled ADRG, ADRI and DTED level 1 containers,
// which are assembled into an 8-bit palette image through TUniDIB. A stored
// twin reads the same format but keeps the raster in the layer stream.
//
// Rejected files are reported through MsgToIDE (kind 1) with the file name
// and the format's message; the texture stays cleared and LoadMAPFile is false.
#pragma once

#include <vector>

#include "GIS_EarthObjectsTexture.h"

class TBitmap;
class TStream;

// ---- the map objects ----------------------------------------------------------------------
#define TERROVA_MAP_CLASS(Name, Base)                                      \
  class Name : public Base {                                               \
    TR_CLASS(Name, Base)                                                   \
    explicit Name(TEarthObjectStore* parent) : Base(parent) {}             \
    bool LoadMAPFile() override;                                           \
  };
TERROVA_MAP_CLASS(TTerrovaMapObject, TCustomMapObject)
TERROVA_MAP_CLASS(TTerrovaMapStoredObject, TCustomMapStoredObject)
TERROVA_MAP_CLASS(TKelvornMapObject, TCustomMapObject)
TERROVA_MAP_CLASS(TKelvornMapStoredObject, TCustomMapStoredObject)
TERROVA_MAP_CLASS(TADRGMapObject, TCustomMapObject)
TERROVA_MAP_CLASS(TADRGMapStoredObject, TCustomMapStoredObject)
TERROVA_MAP_CLASS(TADRIMapObject, TCustomMapObject)
TERROVA_MAP_CLASS(TADRIMapStoredObject, TCustomMapStoredObject)
TERROVA_MAP_CLASS(TDTED1MapObject, TCustomMapObject)
TERROVA_MAP_CLASS(TDTED1MapStoredObject, TCustomMapStoredObject)
#undef TERROVA_MAP_CLASS

namespace terrova {
enum class TMapFormat { Terrova, Kelvorn, ADRG, ADRI, DTED1 };
// What LoadMAPFile does after the file was found: reads the format from the
// stream (at its start) into the object. Exposed for the fuzz targets.
bool LoadMapFromStream(TCustomTextureMapObject* object, TMapFormat format, TStream* stream);
// The format's rejection text, after the file name.
const char* MapFormatMessage(TMapFormat format);
// Seconds of arc of a value packed as DDDMMSS.sss (fields of 60 or more count
// as 0.6 of their value); false when it is not finite or is 500,000,000 or more
// away from zero, where the packed fields run out.
bool PackedDMSToSeconds(Double packed, Extended& seconds);
}  // namespace terrova

// ---- the palette record and the tiled readers ----------------------------------------------
struct TMapPaletteEntry {
  Byte Red = 0, Green = 0, Blue = 0, Flags = 0;
};
struct TMapPalette {
  Word Version = 768;
  Word Count = 256;
  TMapPaletteEntry Entries[256];
};

namespace terrova {
// What a map-product file is read into: an 8-bit image of its size and its palette.
class TMapFileImage : public TObject {
 public:
  TMapFileImage();
  ~TMapFileImage() override;
  TMapFileImage(const TMapFileImage&) = delete;
  TMapFileImage& operator=(const TMapFileImage&) = delete;

  TBitmap* Bitmap() const { return fBitmap; }
  const TMapPalette& Palette() const { return fPalette; }
  Integer ImageWidth() const { return fWidth; }
  Integer ImageHeight() const { return fHeight; }

 protected:
  TBitmap* fBitmap;
  TMapPalette fPalette;
  Integer fWidth = 0, fHeight = 0;
};

// Where a tile of a map-product file lies in its data, and its size.
struct TMapTile {
  bool Present = false;
  Integer Width = 0, Height = 0;
  Int64 DataOffset = 0;
};
}  // namespace terrova

// ADRI and ADRG: a header whose first Int32 is the trailer offset T, tiles from
// offset 18 up to the palette at T - 2048, a 12-byte trailer at T. Tiles fill a
// grid of 7 x 7 slots, a new grid row when a tile's row key changes.
class TMapFileADRx : public terrova::TMapFileImage {
  TR_CLASS(TMapFileADRx, TObject)
  static constexpr Integer GridSize = 7;
  struct TTileSlot : terrova::TMapTile {
    Integer Header[3] = {0, 0, 0};
    Byte Block[28] = {};
    Byte Descriptor[104] = {};
    Double RowKey() const;
    Double Latitude() const;   // degrees
    Double Longitude() const;  // degrees
    Single XResolution() const;
    Single YResolution() const;
  };

  TMapFileADRx(SmallInt tileMarker, SmallInt trailerValue);
  ~TMapFileADRx() override;
  // Reads and checks the structure, then builds the image; false when the file
  // is not of the format (or its sizes do not fit the stream).
  bool LoadFromStream(TStream* stream);

  Integer TileCount() const { return fTileCount; }
  const TTileSlot& Slot(Integer row, Integer col) const { return fSlots[row][col]; }

 private:
  bool ReadTiles(const std::vector<Byte>& data, Int64 trailer);
  void BuildImage(const std::vector<Byte>& data);
  SmallInt fTileMarker, fTrailerValue;
  Byte fHeader[18] = {};
  Byte fTrailer[12] = {};
  TTileSlot fSlots[GridSize][GridSize];
  Integer fTileCount = 0;
};

class TMapFileADRI : public TMapFileADRx {
  TR_CLASS(TMapFileADRI, TMapFileADRx)
  TMapFileADRI() : TMapFileADRx(21, 1) {}
};

class TMapFileADRG : public TMapFileADRx {
  TR_CLASS(TMapFileADRG, TMapFileADRx)
  TMapFileADRG() : TMapFileADRx(19, 0) {}
};

// DTED level 1: an 18-byte header, then records of an 18-byte head (marker 21
// at +4), an 18-byte block whose last four bytes are the height and width
// (Word each), height x width 16-bit samples and 2 more bytes. Records are
// placed side by side; the low byte of a sample is its grey level.
class TMapFileDTED1 : public terrova::TMapFileImage {
  TR_CLASS(TMapFileDTED1, TObject)
  static constexpr Integer MaxSlots = 17;
  struct TTileSlot : terrova::TMapTile {
    Byte Head[18] = {};
    Byte Block[48] = {};
  };

  TMapFileDTED1();
  ~TMapFileDTED1() override;
  bool LoadFromStream(TStream* stream);

  const TTileSlot& Slot(Integer i) const { return fSlots[i]; }

 private:
  TTileSlot fSlots[MaxSlots];
};

// ---- TUniDIB ------------------------------------------------------------------------------------
// A device-independent bitmap in memory: rows bottom-up (memory row 0 is the
// image's bottom row), each padded to 4 bytes, 1, 4, 8, 16, 24 or 32 bits a
// pixel, with a 256-entry colour table for the palette depths. Pixel values
// are palette indexes up to 8 bits, else colours with blue in bits 0-7, green
// 8-15 and red 16-23 (16 bits: 5 bits a channel, layouts 1-3 give red, green
// or blue a sixth bit in bit 15).
class TUniDIB : public TObject {
  TR_CLASS(TUniDIB, TObject)
  // Raises EInvalidGraphicOperation for a size past the platform bitmap's limit.
  TUniDIB(Integer width, Integer height, Integer bits, Integer layout = 0);

  void SetPalette(const TMapPalette& palette);
  // Copies the whole image onto target at (x, y); an 8-bit palette image onto
  // an 8-bit target of the same size keeps the indexes and takes the palette.
  void Draw(Integer x, Integer y, TBitmap* target) const;

  void SetPixel(Integer x, Integer y, Cardinal value);  // ignored outside
  Cardinal GetPixel(Integer x, Integer y) const;         // 0 outside
  // The cursor: the next pixel in memory order from (x, y) of memory row y.
  void SetCursor(Integer x, Integer y);
  void SetNextPixel(Cardinal value);
  Cardinal GetNextPixel();

  Integer Width() const { return fWidth; }
  Integer Height() const { return fHeight; }
  Integer BitCount() const { return fBitCount; }
  Integer RowBytes() const { return fRowBytes; }
  Integer ColorCount() const { return fColorCount; }
  Byte* ScanLine(Integer memoryRow) { return fBits.data() + size_t(memoryRow) * size_t(fRowBytes); }
  const Byte* ScanLine(Integer memoryRow) const { return fBits.data() + size_t(memoryRow) * size_t(fRowBytes); }
  // $00BBGGRR entries.
  const std::vector<TColor>& ColorTable() const { return fColors; }

 private:
  void Put(Byte* row, Integer x, Cardinal value);
  Cardinal Get(const Byte* row, Integer x) const;
  Integer fWidth, fHeight, fBitCount, fLayout, fRowBytes, fColorCount;
  std::vector<Byte> fBits;
  std::vector<TColor> fColors;
  Integer fCursorX = 0, fCursorY = 0;
};

// Registers the streamable classes of this unit (an entry of InitKernelForTerrova).
void GIS_EarthObjectsForMaps_Initialize();
