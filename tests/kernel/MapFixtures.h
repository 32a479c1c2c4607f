// Small synthetic files of the raster containers, laid out byte by byte, and a
// test Earth with one object store for the map objects.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Bitmap32.h"
#include "ByteOrder.h"
#include "GIS_EarthObjectsForMaps.h"
#include "GIS_KernelServices.h"
#include "GisTestEarth.h"
#include "Graphics.h"

namespace mapfix {

// Little-endian bytes appended or placed.
struct TBytes {
  std::string b;
  template <class T> void Put(T v) {
    char t[sizeof(T)];
    terrova::StoreLE<T>(t, v);
    b.append(t, sizeof(T));
  }
  template <class T> void PutAt(size_t at, T v) {
    if (b.size() < at + sizeof(T)) b.resize(at + sizeof(T), '\0');
    terrova::StoreLE<T>(&b[at], v);
  }
  void Fill(size_t n, char c = '\0') { b.append(n, c); }
};

// The pixel value of tile t at (x, y) of the tile.
inline Byte TilePixel(Integer t, Integer x, Integer y) { return Byte(t * 40 + y * 7 + x); }
inline TMapPaletteEntry PaletteEntry(Integer i) { return {Byte(i), Byte(255 - i), Byte(i / 2), 0}; }

struct TTile {
  Integer w, h;
  double rowKey;
  double lat = 0, lon = 0;
  float xres = 0, yres = 0;
  SmallInt marker = 0;  // 0: the format's own
};

// The byte of tile (or record) t at (x, y), rows counted from the tile's first.
using TPixelOf = std::function<Byte(Integer t, Integer x, Integer y)>;

// An ADRI (trailer value 1, tile marker 21) or ADRG (0, 19) container.
inline std::string ADRxFile(const std::vector<TTile>& tiles, bool adri, SmallInt trailerValue = -1,
                            const TPixelOf& pixel = TilePixel) {
  TBytes f;
  f.Fill(18);
  for (size_t t = 0; t < tiles.size(); ++t) {
    const TTile& tl = tiles[t];
    f.Put<Integer>(7);
    f.Put<SmallInt>(tl.marker ? tl.marker : SmallInt(adri ? 21 : 19));
    f.Put<SmallInt>(0);
    f.Put<Integer>(0);
    f.Fill(2);
    f.Put<Integer>(tl.h);
    f.Put<Integer>(tl.w);
    f.Fill(20);
    size_t d = f.b.size();
    f.Fill(104);
    f.PutAt<Double>(d, tl.rowKey);
    f.PutAt<Double>(d + 48, tl.lat);
    f.PutAt<Double>(d + 56, tl.lon);
    f.PutAt<Single>(d + 64, tl.xres);
    f.PutAt<Single>(d + 68, tl.yres);
    for (Integer y = 0; y < tl.h; ++y)
      for (Integer x = 0; x < tl.w; ++x) f.b.push_back(char(pixel(Integer(t), x, y)));
  }
  Integer trailer = Integer(f.b.size()) + 2048;
  f.PutAt<Integer>(0, trailer);
  for (Integer i = 0; i < 256; ++i) {
    TMapPaletteEntry e = PaletteEntry(i);
    f.b += {char(e.Red), char(e.Green), char(e.Blue), char(e.Flags)};
  }
  f.Fill(1024);
  f.Put<Integer>(0);
  f.Put<SmallInt>(trailerValue >= 0 ? trailerValue : SmallInt(adri ? 1 : 0));
  f.Fill(6);
  f.Fill(1);  // the trailer offset must lie more than 12 bytes before the end
  return f.b;
}

// A DTED level 1 container of records of the given sizes (w x h); sample
// (x, y) of record r has the low byte pixel(r, x, y), TilePixel's by default.
struct TRecord {
  Word w, h;
  SmallInt marker = 21;
};
inline std::string DTEDFile(const std::vector<TRecord>& records, const TPixelOf& pixel = TilePixel) {
  TBytes f;
  f.Fill(18);
  for (size_t r = 0; r < records.size(); ++r) {
    size_t at = f.b.size();
    f.Fill(36);
    f.PutAt<SmallInt>(at + 4, records[r].marker);
    f.PutAt<Word>(at + 32, records[r].h);
    f.PutAt<Word>(at + 34, records[r].w);
    for (Integer y = 0; y < records[r].h; ++y)
      for (Integer x = 0; x < records[r].w; ++x) f.Put<Word>(Word(0xAB00 | pixel(Integer(r), x, y)));
    f.Fill(2);
  }
  return f.b;
}

// A small 24-bit BMP whose pixel (x, y) is $00BBGGRR of (x * 40, y * 50, 99).
inline TColor BmpPixel(Integer x, Integer y) { return TColor(x * 40) | TColor(y * 50) << 8 | TColor(99) << 16; }
inline std::string BmpFile(Integer w, Integer h, const std::function<TColor(Integer x, Integer y)>& pixel = BmpPixel) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) b.SetPixelColor(x, y, pixel(x, y));
  std::vector<Byte> bytes = b.SaveToBytes();
  return std::string(bytes.begin(), bytes.end());
}

// A BMP map with the 352-byte georeference trailer.
inline std::string KelvornFile(const std::string& bmp, double lonDMS, double latDMS, double xres, double yres) {
  TBytes f;
  f.b = bmp;
  size_t t = f.b.size();
  f.Fill(352, 'x');
  f.PutAt<Double>(t + 272, lonDMS);
  f.PutAt<Double>(t + 280, latDMS);
  f.PutAt<Double>(t + 288, xres);
  f.PutAt<Double>(t + 296, yres);
  return f.b;
}
inline std::string KelvornFile(Integer w, Integer h, double lonDMS, double latDMS, double xres, double yres) {
  return KelvornFile(BmpFile(w, h), lonDMS, latDMS, xres, yres);
}

// The colour of a 32-bit texture pixel as $00BBGGRR.
inline TColor TexColor(TBitmap32* b, Integer x, Integer y) {
  TColor32 c = b->Pixel(x, y);
  return TColor((c >> 16) & 0xFF) | TColor(c & 0xFF00) | TColor(c & 0xFF) << 16;
}
inline TColor PaletteColor(Integer i) {
  TMapPaletteEntry e = PaletteEntry(i);
  return TColor(e.Red) | TColor(e.Green) << 8 | TColor(e.Blue) << 16;
}

// A file of this test process in the test output folder, written with bytes.
#if defined(TERROVA_TEST_OUTPUT)
inline constexpr const char* kTestOutput = TERROVA_TEST_OUTPUT;
#else
inline constexpr const char* kTestOutput = ".";
#endif
inline std::string TempFile(const std::string& name) {
  std::filesystem::path dir = std::getenv("TERROVA_TEST_OUTPUT") ? std::getenv("TERROVA_TEST_OUTPUT") : kTestOutput;
  dir /= "maps_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}
inline std::string WriteTemp(const std::string& name, const std::string& bytes) {
  std::string path = TempFile(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Messages of MsgToIDE while it lives.
struct TMessages {
  std::vector<std::string> texts;
  std::vector<Integer> kinds;
  void Got(TObject*, const AnsiString& text, Integer kind) {
    texts.push_back(text);
    kinds.push_back(kind);
  }
  TMsgToIDEHandlerScope hook{TMsgToIDEEvent::Bind<&TMessages::Got>(this)};
};

}  // namespace mapfix
