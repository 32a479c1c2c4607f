// gis-render: renders layers through the Earth view's full frame to a PNG.
//
//   gis-render --layer FILE [--layer FILE ...] [--raster FILE ...] [--place LON,LAT,DEG]
//              [--projection NAME] [--center LON,LAT] [--scale S] [--size WxH]
//              [--texture IMAGE] --out PNG
//
// NAME is a projection class ("TMercatorPrj") or a short name (globe, flat,
// mercator ...); LON,LAT in degrees; S the scale in pixels per earth unit, 0
// (the default) fits the whole map. Shape files (.shp, with their .dbf) are
// read when the shape reader is built in. No screen is needed.
//
// A raster is one map object of a layer of its own, drawn as a texture: map
// files (.jmf), BMP maps with a georeference trailer (.map), ADRG (.adrg),
// ADRI (.adri) and DTED level 1 (.dt1, .dted) containers, or any picture. The
// formats without a georeference (pictures, DTED) are placed by the --place
// given before them: top-left corner and degrees a pixel.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GIS_EarthObjectsForMaps.h"
#include "GIS_KernelServices.h"
#include "GisTool.h"

namespace {
int Usage() {
  std::fprintf(stderr,
               "usage: gis-render --layer FILE [--layer FILE ...] [--raster FILE ...] [--place LON,LAT,DEG]\n"
               "                  [--projection NAME] [--center LON,LAT] [--scale S] [--size WxH]\n"
               "                  [--texture IMAGE] --out PNG\n");
  return 2;
}

// A raster and where it goes when its format carries no georeference.
struct TRaster {
  std::string file;
  bool placed;
  double lon, lat, degrees;
};

// The kernel's error messages (a rejected raster) on stderr.
struct TKernelMessages {
  int errors = 0;
  void Show(TObject*, const AnsiString& text, Integer kind) {
    if (kind != 1) return;
    ++errors;
    std::fprintf(stderr, "gis-render: %s\n", text.c_str());
  }
};

// The map object of the raster's format, by extension; georeferenced tells
// whether the format places itself.
TCustomTextureMapObject* NewRasterObject(TEarthObjectStore* store, const std::string& file, bool& georeferenced) {
  AnsiString ext = LowerCase(ExtractFileExt(file));
  georeferenced = true;
  if (ext == ".jmf") return new TTerrovaMapObject(store);
  if (ext == ".map") return new TKelvornMapObject(store);
  if (ext == ".adrg") return new TADRGMapObject(store);
  if (ext == ".adri") return new TADRIMapObject(store);
  georeferenced = false;
  if (ext == ".dt1" || ext == ".dted") return new TDTED1MapObject(store);
  return new TBitmapObject(store);
}

bool OpenRaster(TEarth& earth, const TRaster& r, const TKernelMessages& messages) {
  if (!FileExists(r.file)) {
    std::fprintf(stderr, "gis-render: no file %s\n", r.file.c_str());
    return false;
  }
  TEarthLayer* layer = earth.Layers()->AddNew();
  layer->SetName(ExtractFileName(r.file));
  bool georeferenced = false;
  TCustomTextureMapObject* o = NewRasterObject(layer->Objects(), r.file, georeferenced);
  int errors = messages.errors;
  o->SetMAPFileName(ExpandFileName(r.file));
  if (messages.errors > errors || !o->IsTextureOK()) {
    std::fprintf(stderr, "gis-render: cannot read the raster %s\n", r.file.c_str());
    return false;
  }
  if (!georeferenced && r.placed) {
    o->SetEarthUnitsPerPixel(0, EarthUnitsFrom(r.degrees, euDegree));
    o->SetCentroid(DecimalToPointLL(r.lon, r.lat));
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> layers;
  std::vector<TRaster> rasters;
  TRaster place{{}, false, 0, 0, 0};
  std::string projection = "globe", out, texture;
  double lon = 0, lat = 0, scale = 0;
  bool centred = false;
  int width = 800, height = 600;
  for (int i = 1; i < argc; ++i) {
    auto arg = [&](const char* name) { return std::strcmp(argv[i], name) == 0 && i + 1 < argc; };
    if (arg("--layer")) layers.push_back(argv[++i]);
    else if (arg("--raster")) {
      rasters.push_back(place);
      rasters.back().file = argv[++i];
    } else if (arg("--place")) {
      if (std::sscanf(argv[++i], "%lf,%lf,%lf", &place.lon, &place.lat, &place.degrees) != 3 || place.lon < -180 ||
          place.lon > 180 || place.lat < -90 || place.lat > 90 || !(place.degrees > 0) || place.degrees > 360)
        return Usage();
      place.placed = true;
    } else if (arg("--projection")) projection = argv[++i];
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
  if (out.empty() || (layers.empty() && rasters.empty() && texture.empty())) return Usage();
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  terrova::gistool::StartUp();
  TKernelMessages messages;
  SetMsgToIDEHandler(MakeMethod<&TKernelMessages::Show>(&messages));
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
    for (const TRaster& r : rasters)
      if (!OpenRaster(earth, r, messages)) return 1;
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
