// gis-render: renders layers through the Earth view's full frame to a PNG.
//
//   gis-render --layer FILE [--layer FILE ...] [--projection NAME] [--center LON,LAT]
//              [--scale S] [--size WxH] [--texture IMAGE] --out PNG
//
// NAME is a projection class ("TMercatorPrj") or a short name (globe, flat,
// mercator ...); LON,LAT in degrees; S the scale in pixels per earth unit, 0
// (the default) fits the whole map. Shape files (.shp, with their .dbf) are
// read when the shape reader is built in.
#include <QImage>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GIS_ClassesAttributes.h"
#include "GIS_Earth.h"
#include "GIS_Presenters.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

#if __has_include("GIS_SHPReader.h")
#include "GIS_SHPReader.h"
#define TERROVA_HAVE_SHP 1
#endif

namespace {
// The program's start-up entries, in their order.
void StartUp() {
  InitRtl();
  InitKernelForTerrova();
#ifdef TERROVA_HAVE_SHP
  GIS_SHPReader_Initialize();
#endif
}

int Usage() {
  std::fprintf(stderr,
               "usage: gis-render --layer FILE [--layer FILE ...] [--projection NAME] [--center LON,LAT]\n"
               "                  [--scale S] [--size WxH] [--texture IMAGE] --out PNG\n");
  return 2;
}

AnsiString ProjectionClassOf(const std::string& name) {
  static const struct {
    const char* shortName;
    const char* cls;
  } names[] = {{"globe", "TSphericalPrj"},          {"flat", "TCartesianPrj"},
               {"cartesian", "TCartesianPrj"},      {"mercator", "TMercatorPrj"},
               {"sinusoidal", "TSinusoidalPrj"},    {"bonne", "TBonnePrj"},
               {"albers", "TAlbersEqualAreaConicPrj"}, {"peters", "TPetersPrj"},
               {"equidistant", "TEquidistantPrj"},  {"azimuthal", "TAzimuthalEquidistantPrj"}};
  for (const auto& n : names)
    if (SameText(name, n.shortName)) return n.cls;
  return name;
}

// Polygons light grey with a dark outline; points as small red dots.
[[maybe_unused]] void StyleLayer(TEarthLayer* layer, bool points) {
  TEarthPresenterStore* store = layer->Presenters();
  if (points) {
    auto* p = new TPointPresenter(store, 1);
    p->PointPen()->Define(TColor(0x000080), psSolid, 1, euPixel);
    p->PointBrush()->Define(TColor(0x0000FF), gbsSolid);
    layer->SetPresenterToAllObjects(1);
    return;
  }
  auto* p = new TPolygonPresenter(store, 1);
  p->PolyPen()->Define(TColor(0x404040), psSolid, 1, euPixel);
  p->PolyBrush()->Define(TColor(0x9AD2B4), gbsSolid);
  layer->SetPresenterToAllObjects(1);
}

bool AddLayer(TEarth& earth, const std::string& file) {
  AnsiString ext = LowerCase(ExtractFileExt(file));
  if (!FileExists(file)) {
    std::fprintf(stderr, "gis-render: no file %s\n", file.c_str());
    return false;
  }
#ifdef TERROVA_HAVE_SHP
  if (ext == ".shp") {
    TEarthLayer* layer = earth.Layers()->AddNew();
    layer->SetName(ExtractFileName(file));
    auto* reader = new TEarthSHPReader(layer);
    layer->SetObjects(reader);
    reader->SetFileName(file);
    reader->SetActive(true);
    if (!reader->Active() || reader->Count() == 0) {
      std::fprintf(stderr, "gis-render: %s holds no objects that can be read\n", file.c_str());
      return false;
    }
    bool points = true;
    for (Integer i = 0; i < reader->Count() && points; ++i) points = !reader->GetObject(i)->Closed();
    StyleLayer(layer, points);
    return true;
  }
#endif
  std::fprintf(stderr, "gis-render: %s: no reader for %s files in this build\n", file.c_str(), ext.c_str());
  return false;
}

bool SavePng(TBitmap32& b, const std::string& out) {
  std::string tmp = out + ".tmp.png";
  if (!terrova::ToQImageCopy(b).save(QString::fromStdString(tmp), "PNG")) return false;
  return std::rename(tmp.c_str(), out.c_str()) == 0;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> layers;
  std::string projection = "globe", out, texture;
  double lon = 0, lat = 0, scale = 0;
  bool centred = false;
  int width = 800, height = 600;
  for (int i = 1; i < argc; ++i) {
    auto arg = [&](const char* name) { return std::strcmp(argv[i], name) == 0 && i + 1 < argc; };
    if (arg("--layer")) layers.push_back(argv[++i]);
    else if (arg("--projection")) projection = argv[++i];
    else if (arg("--center")) {
      if (std::sscanf(argv[++i], "%lf,%lf", &lon, &lat) != 2 || lon < -180 || lon > 180 || lat < -90 || lat > 90)
        return Usage();
      centred = true;
    } else if (arg("--scale")) {
      if (std::sscanf(argv[++i], "%lf", &scale) != 1 || !(scale >= 0) || scale > 3) return Usage();
    } else if (arg("--size")) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width > 16384 ||
          height > 16384)
        return Usage();
    } else if (arg("--texture")) texture = argv[++i];
    else if (arg("--out")) out = argv[++i];
    else return Usage();
  }
  if (out.empty() || (layers.empty() && texture.empty())) return Usage();
  StartUp();
  try {
    TEarth earth;
    earth.SetSize(width, height);
    earth.SetColor(TColor(0x301008));
    earth.SetSurfaceColor(TColor(0x7A4A1E));
    earth.Projection()->SetProjectionClass(ProjectionClassOf(projection));
    earth.Projection()->SetScaleFactor(scale);
    if (centred) earth.Projection()->SetCenterLatlon(lat, lon);
    if (!texture.empty()) {
      earth.SetSurfaceTextureName(ExpandFileName(texture));
      if (!earth.SurfaceTexture()) {
        std::fprintf(stderr, "gis-render: cannot read the texture %s\n", texture.c_str());
        return 1;
      }
    }
    for (const std::string& f : layers)
      if (!AddLayer(earth, f)) return 1;
    earth.RenderFrame();
    if (!SavePng(*earth.Bitmap(), out)) {
      std::fprintf(stderr, "gis-render: cannot write %s\n", out.c_str());
      return 1;
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "gis-render: %s\n", e.Message.c_str());
    return 1;
  }
  std::printf("gis-render: wrote %s\n", out.c_str());
  return 0;
}
