// The raster map products on synthetic containers: ADRI, ADRG, DTED level 1
// and BMP maps with a georeference trailer; the DIB's pixel formats.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <type_traits>

#include "Bitmap32.h"
#include "GIS_EarthObjectsForMaps.h"
#include "MapFixtures.h"

using namespace mapfix;

namespace {

// The readers own their bitmap: a copy would free it twice.
template <class T> constexpr bool kNotCopyable = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T>;
static_assert(kNotCopyable<terrova::TMapFileImage> && kNotCopyable<TMapFileADRx> && kNotCopyable<TMapFileADRI> &&
              kNotCopyable<TMapFileADRG> && kNotCopyable<TMapFileDTED1>);

// The earth is declared before the store that refers to it, so the store is destroyed first.
// Objects are made with plain new and given to the store.
struct MapProducts : ::testing::Test {
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> store{NewStore(earth)};
  TMessages msgs;

  // Setting the file name is what loads the file, so the bytes are written first. A rejected file
  // still gives an object back; the caller tells by IsTextureOK and msgs.
  template <class T> T* Load(const std::string& name, const std::string& bytes) {
    auto* o = new T(store.get());
    o->SetMAPFileName(WriteTemp(name, bytes));
    return o;
  }
};

TEST_F(MapProducts, ADRISingleRowOfThreeTilesIsTheirWidthsSideBySide) {
  // Only the first tile carries a position and resolutions. All three share the key 1.0, which
  // puts them in one grid row of 100 + 100 + 50 = 250 columns.
  std::vector<TTile> tiles = {{100, 4, 1.0, 45.5, -10.25, 6666.0f, 3333.0f}, {100, 4, 1.0}, {50, 4, 1.0}};
  auto* o = Load<TADRIMapObject>("row.adri", ADRxFile(tiles, true));
  ASSERT_TRUE(o->IsTextureOK());
  TBitmap32* t = o->GetTexture();
  EXPECT_EQ(t->Width(), 250);
  EXPECT_EQ(t->Height(), 4);
  EXPECT_TRUE(msgs.texts.empty());
  // Tile rows fill the image from the bottom up; tiles from the left.
  EXPECT_EQ(TexColor(t, 0, 3), PaletteColor(TilePixel(0, 0, 0)));
  EXPECT_EQ(TexColor(t, 5, 0), PaletteColor(TilePixel(0, 5, 3)));
  EXPECT_EQ(TexColor(t, 100, 3), PaletteColor(TilePixel(1, 0, 0)));
  EXPECT_EQ(TexColor(t, 249, 2), PaletteColor(TilePixel(2, 49, 1)));
  // The georeference of the first tile: degrees, and resolutions over 666.6.
  EXPECT_EQ(o->GetCentroid(), PointLL(EarthUnitsFrom(-10.25, euDegree), EarthUnitsFrom(45.5, euDegree)));
  // 6666 / 666.6 is 10, giving 900000 units per pixel; for Y, 3333 / 666.6 is 5, giving 450000.
  EXPECT_EQ(o->EarthUnitsPerXPixel(), Integer(Round(90000.0 * 6666.0 / 666.6)));
  EXPECT_EQ(o->EarthUnitsPerYPixel(), Integer(Round(90000.0 * 3333.0 / 666.6)));
  EXPECT_EQ(o->Title(), "row.adri");
}

TEST_F(MapProducts, ADRGTakesOnlyItsOwnTileMarker) {
  std::vector<TTile> tiles = {{8, 3, 2.0}, {8, 3, 2.0}};
  auto* good = Load<TADRGMapObject>("good.adrg", ADRxFile(tiles, false));
  EXPECT_TRUE(good->IsTextureOK());
  EXPECT_EQ(good->GetTexture()->Width(), 16);
  // The first tile stays valid and only the second has a wrong marker, yet the whole file is
  // refused. In a DTED file a wrong marker after a good record merely ends the reading.
  tiles[1].marker = 21;
  auto* bad = Load<TADRGMapObject>("bad.adrg", ADRxFile(tiles, false));
  EXPECT_FALSE(bad->IsTextureOK());
  ASSERT_EQ(msgs.texts.size(), 1u);
  EXPECT_EQ(msgs.texts[0], TempFile("bad.adrg") + " Is Unsuppored ADRG file Format");
  EXPECT_EQ(msgs.kinds[0], MSG_KIND_ERROR);
  // The ADRI reader refuses the ADRG file, and the stored twin reads it alike.
  Load<TADRIMapObject>("good.adrg", ADRxFile({{8, 3, 2.0}}, false));
  // The count goes from one to two: the earlier message is still in the list, and the two good
  // ADRG loads have added none.
  ASSERT_EQ(msgs.texts.size(), 2u);
  EXPECT_NE(msgs.texts[1].find(" Is Unsuppored ADRI file Format"), std::string::npos);
  auto* twin = Load<TADRGMapStoredObject>("good2.adrg", ADRxFile({{8, 3, 2.0}}, false));
  EXPECT_TRUE(twin->IsTextureOK());
  EXPECT_TRUE(twin->MAPFileName().empty());
}

TEST_F(MapProducts, ADRIGridRowsStartWhenTheRowKeyChanges) {
  // Two grid rows of two tiles: 3 + 5 wide, 2 and 4 high.
  std::vector<TTile> tiles = {{3, 2, 10.0}, {5, 2, 10.0}, {3, 4, 11.0}, {5, 4, 11.0}};
  // The key changes from 10 to 11 at the third tile, which opens the second grid row there.
  auto* o = Load<TADRIMapObject>("grid.adri", ADRxFile(tiles, true));
  ASSERT_TRUE(o->IsTextureOK());
  TBitmap32* t = o->GetTexture();
  EXPECT_EQ(t->Width(), 8);
  EXPECT_EQ(t->Height(), 6);
  // Grid row 0 is the bottom of the image, row 1 above it.
  EXPECT_EQ(TexColor(t, 0, 5), PaletteColor(TilePixel(0, 0, 0)));
  EXPECT_EQ(TexColor(t, 3, 4), PaletteColor(TilePixel(1, 0, 1)));
  EXPECT_EQ(TexColor(t, 0, 3), PaletteColor(TilePixel(2, 0, 0)));
  EXPECT_EQ(TexColor(t, 7, 0), PaletteColor(TilePixel(3, 4, 3)));
}

TEST_F(MapProducts, BrokenADRIContainersAreRejectedWithTheFormatMessage) {
  std::vector<TTile> one = {{4, 4, 1.0}};
  std::string good = ADRxFile(one, true);
  // Works on a fresh copy of the good file, so each patched case differs from it in one Int32
  // alone.
  auto patched = [&](size_t at, Integer v) {
    std::string s = good;
    terrova::StoreLE<Integer>(&s[at], v);
    return s;
  };
  std::vector<TTile> eightWide(8, TTile{1, 1, 1.0}), eightHigh;
  // A different key for each tile makes eight grid rows, while the eight equal keys of eightWide
  // make one row of eight tiles.
  for (Integer i = 0; i < 8; ++i) eightHigh.push_back({1, 1, double(i)});
  // Offset 0 holds the trailer's position, and the first tile's head starts at 18 with its height
  // at +14 and width at +18. The oversized image would be 60000 by 60001 pixels, some 3.6 billion,
  // from only 120000 bytes of tile data.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"ADRG trailer value", ADRxFile(one, true, 0)},
      {"trailer past the end", patched(0, Integer(good.size()))},
      {"trailer before the palette room", patched(0, 100)},
      {"tile taller than the file", patched(18 + 14, 1 << 20)},
      {"negative tile width", patched(18 + 18, -4)},
      {"eight tiles in one grid row", ADRxFile(eightWide, true)},
      {"eight grid rows", ADRxFile(eightHigh, true)},
      {"no tile", ADRxFile({}, true)},
      {"an image far larger than its data", ADRxFile({{60000, 1, 1.0}, {1, 60000, 2.0}}, true)},
      {"header only", good.substr(0, 17)},
      {"cut inside a tile", good.substr(0, 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msgs.texts.clear();
    auto* o = Load<TADRIMapObject>("broken.adri", c.bytes);
    EXPECT_FALSE(o->IsTextureOK());
    // Exactly one message for each file: the list was cleared for this case, and a refusal must be
    // neither silent nor reported twice.
    ASSERT_EQ(msgs.texts.size(), 1u);
    EXPECT_NE(msgs.texts[0].find(" Is Unsuppored ADRI file Format"), std::string::npos);
  }
}

TEST_F(MapProducts, ADRITileWiderThanTheFirstRowIsClippedToTheImage) {
  // Row 1's tile is wider than row 0: its extra columns are cut off.
  auto* o = Load<TADRIMapObject>("wide.adri", ADRxFile({{2, 1, 1.0}, {6, 1, 2.0}}, true));
  ASSERT_TRUE(o->IsTextureOK());
  // The first grid row sets the width, here 2, and the heights add up to 1 + 1. Of the six columns
  // in the upper tile, 0 and 1 remain.
  EXPECT_EQ(o->GetTexture()->Width(), 2);
  EXPECT_EQ(o->GetTexture()->Height(), 2);
  EXPECT_EQ(TexColor(o->GetTexture(), 1, 0), PaletteColor(TilePixel(1, 1, 0)));
}

TEST_F(MapProducts, DTEDRecordsLieSideBySideInGrey) {
  TPointLL anchor = PointLL(1000, 2000);
  // Made by hand and not through Load, because the position and resolution have to be set before
  // the file is read to show that reading leaves them alone.
  auto* o = new TDTED1MapObject(store.get());
  o->SetCentroid(anchor);
  o->SetEarthUnitsPerPixel(0, 777);
  o->SetMAPFileName(WriteTemp("three.dted", DTEDFile({{3, 5}, {2, 5}, {4, 4}})));
  ASSERT_TRUE(o->IsTextureOK());
  TBitmap32* t = o->GetTexture();
  // The record widths add up: 3 + 2 + 4 = 9.
  EXPECT_EQ(t->Width(), 9);
  EXPECT_EQ(t->Height(), 4);  // the last record's height
  // Grey level (256 - index) mod 256 of the sample's low byte; rows from the bottom.
  auto grey = [](Byte v) {
    // The scale runs backwards: sample 0 gives 0, sample 1 gives 255 and sample 255 gives 1. The
    // remainder is what keeps 0 from becoming 256.
    Byte g = Byte((256 - v) % 256);
    return TColor(g) | TColor(g) << 8 | TColor(g) << 16;
  };
  EXPECT_EQ(TexColor(t, 0, 3), grey(TilePixel(0, 0, 0)));
  EXPECT_EQ(TexColor(t, 4, 1), grey(TilePixel(1, 1, 2)));
  EXPECT_EQ(TexColor(t, 8, 0), grey(TilePixel(2, 3, 3)));
  // No georeference in the format.
  EXPECT_EQ(o->GetCentroid(), anchor);
  EXPECT_EQ(o->EarthUnitsPerXPixel(), 777);
  EXPECT_TRUE(msgs.texts.empty());
}

TEST_F(MapProducts, DTEDMarkersAndSizes) {
  // In the first case two records are read before the wrong marker, so the width is 2 + 3 = 5. The
  // cuts count 18 bytes of file header and 36 of record head: 18 + 36 + 5 ends among the samples,
  // 18 + 20 inside the head.
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    Integer width;
  } cases[] = {
      {"a wrong marker ends the reading", DTEDFile({{2, 2}, {3, 2}, {4, 2, 20}}), true, 5},
      {"a wrong first marker rejects", DTEDFile({{2, 2, 20}}), false, 0},
      {"seventeen records", DTEDFile(std::vector<TRecord>(17, TRecord{1, 1})), true, 17},
      {"eighteen records are past the slots", DTEDFile(std::vector<TRecord>(18, TRecord{1, 1})), false, 0},
      {"samples past the end", DTEDFile({{2, 2}}).substr(0, 18 + 36 + 5), false, 0},
      {"a head cut short", DTEDFile({{2, 2}}).substr(0, 18 + 20), false, 0},
      {"an empty record", DTEDFile({{0, 0}}), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msgs.texts.clear();
    auto* o = Load<TDTED1MapStoredObject>("case.dted", c.bytes);
    EXPECT_EQ(o->IsTextureOK(), c.ok);
    if (c.ok) {
      EXPECT_EQ(o->GetTexture()->Width(), c.width);
      EXPECT_TRUE(msgs.texts.empty());
    } else {
      ASSERT_EQ(msgs.texts.size(), 1u);
      EXPECT_NE(msgs.texts[0].find(" Is Unsuppored DTED file Format"), std::string::npos);
    }
  }
  // The header's first Int32 must lie inside the file.
  std::string bad = DTEDFile({{2, 2}});
  // The size of the file is the first offset past its last byte, so this is the smallest value
  // that has to be refused.
  terrova::StoreLE<Integer>(&bad[0], Integer(bad.size()));
  // The reader is used without a map object here, and a bad file has to come back as false, not as
  // an exception.
  TMapFileDTED1 reader;
  TStringStream s(bad);
  EXPECT_FALSE(reader.LoadFromStream(&s));
}

TEST_F(MapProducts, KelvornMapTakesItsTrailer) {
  // 12 degrees 30 minutes 15.5 seconds east, 45 degrees 10 minutes north.
  auto* o = Load<TKelvornMapObject>("old.map", KelvornFile(5, 3, 123015.5, 451000.0, 1.5, -2.25));
  ASSERT_TRUE(o->IsTextureOK());
  EXPECT_EQ(o->GetTexture()->Width(), 5);
  EXPECT_EQ(TexColor(o->GetTexture(), 4, 2), BmpPixel(4, 2));
  EXPECT_EQ(o->GetCentroid(), PointLL(EarthUnitsFrom(12 * 3600 + 30 * 60 + 15.5, euSecond),
                                      EarthUnitsFrom(45 * 3600 + 10 * 60, euSecond)));
  // The trailer's resolution is in units of 1500: 1.5 gives 2250 and -2.25 gives 3375. The sign is
  // dropped, since the object keeps sizes.
  EXPECT_EQ(o->EarthUnitsPerXPixel(), 2250);
  EXPECT_EQ(o->EarthUnitsPerYPixel(), 3375);
  // A file that is not a BMP raises the platform's error; a missing one is only false.
  auto* bad = new TKelvornMapStoredObject(store.get());
  // The exception leaves through SetMAPFileName itself, so code that names such a file has to be
  // ready for it.
  EXPECT_THROW(bad->SetMAPFileName(WriteTemp("bad.map", std::string(400, 'x'))), EInvalidGraphic);
  auto* missing = new TKelvornMapObject(store.get());
  missing->SetMAPFileName(TempFile("none.map"));
  EXPECT_FALSE(missing->LoadMAPFile());
  EXPECT_TRUE(msgs.texts.empty());
}

TEST(PackedDMS, FieldsOfTheDecimalText) {
  // The last two whole digits are seconds, the two before them minutes and the rest degrees:
  // 1230530 is 123, 05 and 30, or 443130 seconds. Missing leading digits count as zero, the sign
  // covers the whole sum, and oversized minutes are not carried into the degrees.
  struct Case {
    double packed;
    double seconds;
  } cases[] = {
      {-1230530.0, -(123 * 3600 + 5 * 60 + 30)},
      {1237500.0, 123 * 3600 + 45 * 60},     // 75 minutes count as 45
      {1230575.0, 123 * 3600 + 5 * 60 + 45}, // and 75 seconds as 45
      {1230530.25, 123 * 3600 + 5 * 60 + 30.25},
      {0.0, 0.0},
      {530.0, 5 * 60 + 30},
  };
  for (const Case& c : cases) {
    Extended s = 0;
    ASSERT_TRUE(terrova::PackedDMSToSeconds(c.packed, s)) << c.packed;
    EXPECT_NEAR(double(s), c.seconds, 1e-6) << c.packed;
  }
  Extended s;
  // Values that cannot be split into such fields return false: no number, an infinite one, or 5e8,
  // which would mean 50000 degrees.
  EXPECT_FALSE(terrova::PackedDMSToSeconds(std::nan(""), s));
  EXPECT_FALSE(terrova::PackedDMSToSeconds(5e8, s));
  EXPECT_FALSE(terrova::PackedDMSToSeconds(-INFINITY, s));
}

TEST(UniDIB, PixelFormatsKeepWhatIsWritten) {
  // Unlisted depths move to one that is supported: 2 to 4, 12 to 16, 30 and 64 to 32. Rows are
  // padded to a multiple of four bytes, so seven 24-bit pixels take 21 bytes and occupy 24. In the
  // 16-bit layouts 1 to 3 a different channel may exceed 31.
  struct Case {
    Integer askBits, layout, bitCount, rowBytes;  // 7 pixels wide
    Cardinal value;
  } cases[] = {
      {1, 0, 1, 4, 1},           {2, 0, 4, 4, 0x0B},          {8, 0, 8, 8, 0xC3},
      {12, 0, 16, 16, 0x1F0A11}, {16, 1, 16, 16, 0x3F0A11},   {16, 2, 16, 16, 0x1F2B11},
      {16, 3, 16, 16, 0x1F0A3D}, {24, 0, 24, 24, 0x123456},   {30, 0, 32, 28, 0xFF123456},
      {64, 0, 32, 28, 0x01020304},
  };
  for (const Case& c : cases) {
    // The trace packs both numbers into one: 163 means 16 bits in layout 3.
    SCOPED_TRACE(c.askBits * 10 + c.layout);
    TUniDIB d(7, 3, c.askBits, c.layout);
    EXPECT_EQ(d.BitCount(), c.bitCount);
    EXPECT_EQ(d.RowBytes(), c.rowBytes);
    EXPECT_EQ(d.ColorCount(), c.bitCount <= 8 ? 1 << c.bitCount : 0);
    // Only pixel 3 gets a value, so the zero checks on pixels 2 and 4 would show a write that
    // spilled over, above all where pixels share a byte.
    for (Integer x = 0; x < 7; ++x) d.SetPixel(x, 1, x == 3 ? c.value : 0);
    EXPECT_EQ(d.GetPixel(3, 1), c.value);
    EXPECT_EQ(d.GetPixel(2, 1), 0u);
    EXPECT_EQ(d.GetPixel(4, 1), 0u);
    EXPECT_EQ(d.GetPixel(7, 1), 0u);  // outside
  }
}

TEST(UniDIB, BitOrderAndCursor) {
  // Nine pixels are one more than a byte holds, so pixel 8 has to open the second byte.
  TUniDIB mono(9, 1, 1);
  mono.SetPixel(0, 0, 1);
  mono.SetPixel(8, 0, 1);
  EXPECT_EQ(mono.ScanLine(0)[0], 0x80);  // pixel 0 is the most significant bit
  EXPECT_EQ(mono.ScanLine(0)[1], 0x80);
  TUniDIB nib(3, 1, 4);
  nib.SetPixel(0, 0, 0xA);
  nib.SetPixel(1, 0, 0x5);
  EXPECT_EQ(nib.ScanLine(0)[0], 0xA5);  // the even pixel in the high nibble
  // The 16-bit layouts: 5 bits a channel, the sixth bit of one in bit 15.
  TUniDIB w(1, 1, 16, 1);
  w.SetPixel(0, 0, 0x3F0000);
  // All six bits of the top channel are set: five land in bits 14 to 10 and one in bit 15, which
  // together make 0xFC00.
  EXPECT_EQ(terrova::LoadLE<Word>(w.ScanLine(0)), 0xFC00);
  // The cursor runs in memory order across rows.
  TUniDIB cur(2, 2, 8);
  cur.SetCursor(1, 0);
  cur.SetNextPixel(7);
  // The first write was at the end of row 0, so this one lands at the start of row 1 and not in
  // the padding between the rows.
  cur.SetNextPixel(8);
  EXPECT_EQ(cur.GetPixel(1, 0), 7u);
  EXPECT_EQ(cur.GetPixel(0, 1), 8u);
  // Writing moved the cursor on by two pixels, so it has to be set back before the same pixels can
  // be read.
  cur.SetCursor(1, 0);
  EXPECT_EQ(cur.GetNextPixel(), 7u);
  EXPECT_EQ(cur.GetNextPixel(), 8u);
  // These sides would need about 7e13 bytes, and the constructor has to raise instead of working
  // with a size that overflowed.
  EXPECT_THROW(TUniDIB(0x7FFFFF, 0x7FFFFF, 8), EInvalidGraphicOperation);
}

TEST(UniDIB, DrawsBottomUpWithItsPalette) {
  TUniDIB d(2, 2, 8);
  TMapPalette pal;
  // An 8-bit pixel can name any of 256 entries, so the palette is filled completely.
  for (Integer i = 0; i < 256; ++i) pal.Entries[i] = PaletteEntry(i);
  d.SetPalette(pal);
  d.SetPixel(0, 0, 10);  // memory row 0: the bottom row
  d.SetPixel(1, 1, 20);
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(2, 2);
  d.Draw(0, 0, &b);
  EXPECT_EQ(b.PixelColor(0, 1), PaletteColor(10));
  EXPECT_EQ(b.PixelColor(1, 0), PaletteColor(20));
  TBitmap rgb;
  rgb.SetPixelFormat(pf24bit);
  rgb.SetSize(3, 3);
  d.Draw(1, 1, &rgb);
  // With the offset (1, 1), memory row 0 goes to the lower line: x = 1 + 0 and y = 1 + 1.
  EXPECT_EQ(rgb.PixelColor(1, 2), PaletteColor(10));
  EXPECT_EQ(rgb.PixelColor(2, 1), PaletteColor(20));
}

}  // namespace
