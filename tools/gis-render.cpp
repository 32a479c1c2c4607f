// gis-render: renders layers through the Earth view's full frame to a PNG.
//
//   gis-render --layer FILE [--layer FILE ...] [--raster FILE ...] [--place LON,LAT,DEG]
//              [--projection NAME] [--center LON,LAT] [--scale S] [--size WxH]
//              [--texture IMAGE] --out PNG
//
// NAME is a short name (globe, flat, mercator ...) or a model class
// ("TMercatorPrj"); LON,LAT in degrees; S the scale in pixels per earth unit,
// 0 (the default) fits the whole map into the picture: the world as the
// projection draws it, with a blank border. Shape files (.shp, with their
// .dbf) are read when the shape reader is built in. No screen is needed.
//
// A raster is one map object of a layer of its own, drawn as a texture: map
// files (.jmf), BMP maps with a georeference trailer (.map), ADRG (.adrg),
// ADRI (.adri) and DTED level 1 (.dt1, .dted) containers, or any picture. The
// formats without a georeference (pictures, DTED) are placed by the --place
// given before them: top-left corner and degrees a pixel.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "GIS_EarthObjectsForMaps.h"
#include "GIS_KernelServices.h"
#include "GisTool.h"

namespace {
const terrova::gistool::TUsage kUsage{
    "gis-render",
    "usage: gis-render --layer FILE [--layer FILE ...] [--raster FILE ...] [--place LON,LAT,DEG]\n"
    "                  [--projection NAME] [--center LON,LAT] [--scale S] [--size WxH]\n"
    "                  [--texture IMAGE] --out PNG\n"
    "  --layer FILE        a layer file (shape file, layer file ...) drawn in its own layer\n"
    "  --raster FILE       a map file, BMP map, ADRG, ADRI, DTED container or picture drawn as a texture\n"
    "  --place LON,LAT,DEG where the rasters after it go that carry no georeference: top-left corner\n"
    "                      and degrees a pixel\n"
    "  --projection NAME   globe (the default), flat, mercator ... or a model class\n"
    "  --center LON,LAT    the point in the middle, in degrees\n"
    "  --scale S           pixels per earth unit, 0 to 3; 0 (the default) fits the whole map\n"
    "  --size WxH          the picture's size in pixels (800x600)\n"
    "  --texture IMAGE     the Earth's surface texture\n"
    "  --out PNG           the picture to write\n"};

// A raster and where it goes when its format carries no georeference.
struct TRaster {
  std::string file;
  bool placed;
  double lon, lat, degrees;
};

// The kernel's error messages (a rejected raster) on stderr, after the name
// of the file being read.
struct TKernelMessages {
  int errors = 0;
  std::string file;
  void Show(TObject*, const AnsiString& text, Integer kind) {
    if (kind != 1) return;
    ++errors;
    if (file.empty()) std::fprintf(stderr, "gis-render: %s\n", text.c_str());
    else std::fprintf(stderr, "gis-render: %s: %s\n", file.c_str(), text.c_str());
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

bool ReadRaster(TEarth& earth, const TRaster& r, const TKernelMessages& messages) {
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

bool OpenRaster(TEarth& earth, const TRaster& r, TKernelMessages& messages) {
  if (!FileExists(r.file)) {
    std::fprintf(stderr, "gis-render: no file %s\n", r.file.c_str());
    return false;
  }
  messages.file = r.file;
  try {
    bool ok = ReadRaster(earth, r, messages);
    messages.file.clear();
    return ok;
  } catch (const Exception& e) {
    std::fprintf(stderr, "gis-render: %s: %s\n", r.file.c_str(), e.Message.c_str());
    return false;
  }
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
  static const std::string kOptions[] = {"--layer", "--raster", "--place",   "--projection", "--center",
                                         "--scale", "--size",   "--texture", "--out"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (terrova::gistool::IsHelp(a)) return kUsage.Help();
    if (std::find(std::begin(kOptions), std::end(kOptions), a) == std::end(kOptions))
      return kUsage.Fault("unknown argument '" + a + "'");
    if (i + 1 >= argc) return kUsage.Fault(a + " needs a value");
    const char* v = argv[++i];
    auto bad = [&](const char* what) { return kUsage.Fault(a + " takes " + what + ", not '" + v + "'"); };
    double n[3];
    if (a == "--layer") layers.push_back(v);
    else if (a == "--raster") {
      rasters.push_back(place);
      rasters.back().file = v;
    } else if (a == "--place") {
      if (!terrova::gistool::ParseNumbers(v, n, 3) || n[0] < -180 || n[0] > 180 || n[1] < -90 || n[1] > 90 ||
          !(n[2] > 0) || n[2] > 360)
        return bad("LON,LAT,DEG: the top-left corner in degrees and the degrees a pixel (above 0, at most 360)");
      place = {{}, true, n[0], n[1], n[2]};
    } else if (a == "--projection") projection = v;
    else if (a == "--center") {
      if (!terrova::gistool::ParseNumbers(v, n, 2) || n[0] < -180 || n[0] > 180 || n[1] < -90 || n[1] > 90)
        return bad("LON,LAT in degrees (-180 to 180, -90 to 90)");
      lon = n[0], lat = n[1], centred = true;
    } else if (a == "--scale") {
      if (!terrova::gistool::ParseNumbers(v, n, 1) || n[0] < 0 || n[0] > 3)
        return bad("a scale from 0 to 3 pixels an earth unit");
      scale = n[0];
    } else if (a == "--size") {
      if (!terrova::gistool::ParseSize(v, width, height)) return bad("WxH, each from 1 to 16384 pixels");
    } else if (a == "--texture") texture = v;
    else out = v;
  }
  if (out.empty()) return kUsage.Fault("no --out PNG given");
  if (layers.empty() && rasters.empty() && texture.empty())
    return kUsage.Fault("nothing to draw: give a --layer, a --raster or a --texture");
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  terrova::gistool::StartUp();
  TKernelMessages messages;
  SetMsgToIDEHandler(MakeMethod<&TKernelMessages::Show>(&messages));
  try {
    TEarth earth;
    earth.SetSize(width, height);
    earth.SetColor(TColor(0x301008));
    earth.SetSurfaceColor(TColor(0x7A4A1E));
    if (!terrova::gistool::UseProjection(earth, projection, "gis-render")) return 2;
    if (scale == 0) terrova::gistool::FitWholeMap(earth);
    else earth.Projection()->SetScaleFactor(scale);
    if (centred) earth.Projection()->SetCenterLatlon(lat, lon);
    if (!texture.empty()) {
      if (!FileExists(texture)) {
        std::fprintf(stderr, "gis-render: no file %s\n", texture.c_str());
        return 1;
      }
      earth.SetSurfaceTextureName(ExpandFileName(texture));
      if (earth.SurfaceTextureName().empty() || !earth.SurfaceTexture()) {
        std::fprintf(stderr, "gis-render: cannot read the texture %s\n", texture.c_str());
        return 1;
      }
    }
    for (const std::string& f : layers)
      if (!terrova::gistool::OpenLayerFile(earth, f, "gis-render")) return 1;
    for (const TRaster& r : rasters)
      if (!OpenRaster(earth, r, messages)) return 1;
    earth.RenderFrame();
    if (!terrova::gistool::WritePng(terrova::ToQImageCopy(*earth.Bitmap()), out, "gis-render")) return 1;
  } catch (const Exception& e) {
    std::fprintf(stderr, "gis-render: %s\n", e.Message.c_str());
    return 1;
  }
  std::printf("gis-render: wrote %s\n", out.c_str());
  return 0;
}
