// What the GIS tools share: their start-up list, opening layer files into an
// Earth view, projection names and writing pictures.
#pragma once

#include <QImage>
#include <QString>
#include <cstdio>
#include <string>

#include "GIS_ClassesAttributes.h"
#include "GIS_Earth.h"
#include "GIS_ForeignDump.h"
#include "GIS_Presenters.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "SysUtils.h"
#include "VclInit.h"

#if __has_include("GIS_LayerUtils.h")
#include "GIS_LayerUtils.h"
#define TERROVA_HAVE_LAYER_FILES 1
#endif

namespace terrova::gistool {

// The program's start-up entries, in their order, and the readers' questions
// answered quietly with their defaults (a program that shows windows installs
// the widget dialogs over this when there is a screen).
inline void StartUp() {
  InitRtl();
  InitVcl();
  InitKernelForTerrova();
  static terrova::TUnattendedAnswers answers;
}

inline AnsiString ProjectionClassOf(const std::string& name) {
  static const struct {
    const char* shortName;
    const char* cls;
  } names[] = {{"globe", "TSphericalPrj"},       {"flat", "TCartesianPrj"},         {"cartesian", "TCartesianPrj"},
               {"mercator", "TMercatorPrj"},     {"sinusoidal", "TSinusoidalPrj"}, {"bonne", "TBonnePrj"},
               {"albers", "TAlbersEqualAreaConicPrj"}, {"peters", "TPetersPrj"},  {"equidistant", "TEquidistantPrj"},
               {"azimuthal", "TAzimuthalEquidistantPrj"}};
  for (const auto& n : names)
    if (SameText(name, n.shortName)) return n.cls;
  return name;
}

// Polygons light green with a dark outline; places as small red dots. With
// titles, place names stand right of their dots in dark red and area names
// centred in dark grey; without a title field chosen, the objects carry no
// names worth showing.
[[maybe_unused]] inline void StyleLayer(TEarthLayer* layer, bool points, bool titles = false) {
  TEarthPresenterStore* store = layer->Presenters();
  layer->SetShowTitles(titles);
  if (points) {
    auto* p = new TPointPresenter(store, 1);
    p->SetShapeUnit(euPixel);
    p->SetShapeSize(7);
    p->PointPen()->Define(TColor(0x000080), psSolid, 1, euPixel);
    p->PointBrush()->Define(TColor(0x0000FF), gbsSolid);
    if (titles) {
      p->SetTitleAlignment(TTitleAlignment::taRight);
      p->SetTitleOffset(5);
      p->TitleFont()->Define("Arial", TColor(0x000060), 9, euPixel, 0, {});
    }
  } else {
    auto* p = new TPolygonPresenter(store, 1);
    p->PolyPen()->Define(TColor(0x404040), psSolid, 1, euPixel);
    p->PolyBrush()->Define(TColor(0x9AD2B4), gbsSolid);
    if (titles) p->TitleFont()->Define("Arial", TColor(0x303030), 10, euPixel, 0, {});
  }
  layer->SetPresenterToAllObjects(1);
}

// Opens a layer file (of any format the kernel reads) as a new layer of the
// view; false with a message on stderr.
inline bool OpenLayerFile(TEarth& earth, const std::string& file, const char* program) {
  if (!FileExists(file)) {
    std::fprintf(stderr, "%s: no file %s\n", program, file.c_str());
    return false;
  }
#ifdef TERROVA_HAVE_LAYER_FILES
  TEarthLayerStore* store = earth.Layers();
  Integer before = store->Count();
  if (LayerNewFromAnyFile(store, file) && store->Count() > before) {
    TEarthLayer* layer = store->Layer(store->Count() - 1);
    TEarthObjectStore* objects = layer->ObjectsOrNil();
    if (!objects || objects->Count() == 0) {
      std::fprintf(stderr, "%s: %s holds no objects that can be read\n", program, file.c_str());
      return false;
    }
    // A file that brings its own presenters (the styles of a MIF file) keeps them.
    if (layer->Presenters()->Count() == 0 && objects->Presenters()->Count() == 0) {
      bool points = true;
      for (Integer i = 0; i < objects->Count() && points; ++i) points = !objects->GetObject(i)->Closed();
      StyleLayer(layer, points);
    }
    return true;
  }
#endif
  std::fprintf(stderr, "%s: %s: this build reads no layers from %s files\n", program, file.c_str(),
               LowerCase(ExtractFileExt(file)).c_str());
  return false;
}

// Writes a PNG through a temporary name.
inline bool SavePng(const QImage& image, const std::string& out) {
  std::string tmp = out + ".tmp.png";
  if (!image.save(QString::fromStdString(tmp), "PNG")) return false;
  return std::rename(tmp.c_str(), out.c_str()) == 0;
}

}  // namespace terrova::gistool
