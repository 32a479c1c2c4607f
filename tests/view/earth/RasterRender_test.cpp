// gis-render draws the raster products as textures: each container lands where
// its georeference (or --place) puts it, the right way up, in its colours.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../../../tools/GisTool.h"
#include "GIS_Earth.h"
#include "MapFixtures.h"

using namespace mapfix;

namespace {
namespace fs = std::filesystem;

// Every raster is 16 x 16 texels of a degree, in four quadrants of one colour
// each (0 north-west, 1 north-east, 2 south-west, 3 south-east).
constexpr Integer kSide = 16;
Integer Quadrant(Integer x, Integer yFromTop) { return (x >= kSide / 2 ? 1 : 0) + (yFromTop >= kSide / 2 ? 2 : 0); }
constexpr Byte kIndex[4] = {20, 90, 160, 230};
constexpr TColor kPicture[4] = {TColor(0x0000E0), TColor(0x00C000), TColor(0xE00000), TColor(0x00E0E0)};

// Tiles and records of 8 x 16, rows from the bottom of the image.
Byte QuadrantIndex(Integer t, Integer x, Integer y) { return kIndex[Quadrant(8 * t + x, kSide - 1 - y)]; }
std::string QuadrantBmp() { return BmpFile(kSide, kSide, [](Integer x, Integer y) { return kPicture[Quadrant(x, y)]; }); }
TColor Grey(Byte v) {
  Byte g = Byte((256 - v) % 256);
  return TColor(g) | TColor(g) << 8 | TColor(g) << 16;
}

int RunTool(const std::string& cmd, std::string& out) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RasterRender, ProductsDrawnAsTexturesByGisRender) {
  fs::path tool = fs::path(TERROVA_BINARY_DIR) / "bin" / "gis-render";
  if (!fs::exists(tool)) GTEST_SKIP() << "gis-render is not built";
  const fs::path dir = fs::path(TempFile("render"));
  fs::create_directories(dir);
  auto path = [&](const char* name) { return (dir / name).string(); };
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  };

  // The map file: a picture saved with its georeference.
  {
    TTestEarth earth;
    std::unique_ptr<TEarthObjectStore> store(NewStore(earth));
    auto* o = new TBitmapStoredObject(store.get());
    o->SetMAPFileName(write("quad.bmp", QuadrantBmp()));
    o->SetEarthUnitsPerPixel(0, GU_DEGREE);
    o->SetCentroid(DecimalToPointLL(-150, 60));
    ASSERT_TRUE(o->SaveAsMapFile(path("quad.jmf")));
  }
  // One degree a texel: 3600 seconds, 39996 / 666.6 minutes of the tiled formats.
  write("quad.map", KelvornFile(QuadrantBmp(), -1000000.0, 600000.0, 3600, -3600));
  const std::vector<TTile> tiles = {{8, kSide, 1.0, 60, -50, 39996.0f, 39996.0f}, {8, kSide, 1.0}};
  write("quad.adri", ADRxFile(tiles, true, -1, QuadrantIndex));
  std::vector<TTile> adrgTiles = tiles;
  adrgTiles[0].lon = 0;
  write("quad.adrg", ADRxFile(adrgTiles, false, -1, QuadrantIndex));
  write("quad.dt1", DTEDFile({{8, kSide}, {8, kSide}}, QuadrantIndex));

  struct Case {
    const char* file;
    double lon, lat;  // the top-left corner
    TColor colours[4];
  };
  auto palette = [](Integer q) { return PaletteColor(kIndex[q]); };
  const Case cases[] = {
      {"quad.jmf", -150, 60, {kPicture[0], kPicture[1], kPicture[2], kPicture[3]}},
      {"quad.map", -100, 60, {kPicture[0], kPicture[1], kPicture[2], kPicture[3]}},
      {"quad.adri", -50, 60, {palette(0), palette(1), palette(2), palette(3)}},
      {"quad.adrg", 0, 60, {palette(0), palette(1), palette(2), palette(3)}},
      {"quad.dt1", 50, 60, {Grey(kIndex[0]), Grey(kIndex[1]), Grey(kIndex[2]), Grey(kIndex[3])}},
      {"quad.bmp", 100, 60, {kPicture[0], kPicture[1], kPicture[2], kPicture[3]}},
  };
  const std::string png = path("rasters.png");
  std::string cmd = tool.string() + " --projection flat --size 720x360";
  for (const Case& c : cases) {
    if (std::string(c.file) == "quad.dt1") cmd += " --place 50,60,1";
    if (std::string(c.file) == "quad.bmp") cmd += " --place 100,60,1";
    cmd += " --raster '" + path(c.file) + "'";
  }
  std::string out;
  ASSERT_EQ(RunTool(cmd + " --out '" + png + "'", out), 0) << out;
  QImage shot(QString::fromStdString(png));
  ASSERT_EQ(shot.width(), 720);

  // Where the same view puts a point.
  TEarth view;
  view.SetSize(720, 360);
  view.Projection()->SetProjectionClass("TCartesianPrj");
  terrova::gistool::FitWholeMap(view);
  auto at = [&](double lon, double lat) {
    TPoint p;
    EXPECT_TRUE(view.Projection()->LLToDeviceXY(EarthUnitsFrom(lon, euDegree), EarthUnitsFrom(lat, euDegree), p));
    return QColor(shot.pixel(p.X, p.Y));
  };
  auto rgb = [](TColor c) { return QColor(Integer(c & 0xFF), Integer((c >> 8) & 0xFF), Integer((c >> 16) & 0xFF)); };
  const QColor surface = rgb(TColor(0x7A4A1E));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (Integer q = 0; q < 4; ++q)
      EXPECT_EQ(at(c.lon + (q % 2 ? 12 : 4), c.lat - (q / 2 ? 12 : 4)), rgb(c.colours[q])) << "quadrant " << q;
    // Nothing beyond the raster's edges.
    EXPECT_EQ(at(c.lon - 2, c.lat - 8), surface);
    EXPECT_EQ(at(c.lon + 18, c.lat - 8), surface);
    EXPECT_EQ(at(c.lon + 8, c.lat + 2), surface);
    EXPECT_EQ(at(c.lon + 8, c.lat - 18), surface);
  }

  // A container the reader rejects, and a file that is not there, fail with a message.
  std::string bad = ADRxFile(tiles, true, 0, QuadrantIndex);  // the ADRG trailer value
  const struct {
    std::string file, message;
  } failures[] = {{write("bad.adri", bad), "Is Unsuppored ADRI file Format"}, {path("none.jmf"), "no file"}};
  for (const auto& f : failures) {
    std::string text;
    EXPECT_EQ(RunTool(tool.string() + " --raster '" + f.file + "' --out '" + path("bad.png") + "'", text), 1) << text;
    EXPECT_NE(text.find(f.message), std::string::npos) << text;
  }
}

}  // namespace
