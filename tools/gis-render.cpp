// gis-render: renders layers through the Earth view's full frame to a PNG.
//
//   gis-render --layer FILE [--layer FILE ...] [--projection NAME] [--center LON,LAT]
//              [--scale S] [--size WxH] [--texture IMAGE] --out PNG
//
// NAME is a projection class ("TMercatorPrj") or a short name (globe, flat,
// mercator ...); LON,LAT in degrees; S the scale in pixels per earth unit, 0
// (the default) fits the whole map. Shape files (.shp, with their .dbf) are
// read when the shape reader is built in. No screen is needed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GisTool.h"

namespace {
int Usage() {
  std::fprintf(stderr,
               "usage: gis-render --layer FILE [--layer FILE ...] [--projection NAME] [--center LON,LAT]\n"
               "                  [--scale S] [--size WxH] [--texture IMAGE] --out PNG\n");
  return 2;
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
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  terrova::gistool::StartUp();
  try {
    TEarth earth;
    earth.SetSize(width, height);
    earth.SetColor(TColor(0x301008));
    earth.SetSurfaceColor(TColor(0x7A4A1E));
    earth.Projection()->SetProjectionClass(terrova::gistool::ProjectionClassOf(projection));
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
      if (!terrova::gistool::OpenLayerFile(earth, f, "gis-render")) return 1;
    earth.RenderFrame();
    if (!terrova::gistool::SavePng(terrova::ToQImageCopy(*earth.Bitmap()), out)) {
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
