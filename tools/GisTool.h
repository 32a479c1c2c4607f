// What the GIS tools share: their start-up list, opening layer files into an
// Earth view, projection names and writing pictures.
#pragma once

#include <QImage>
#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesProjection.h"
#include "GIS_DbFieldSelector.h"
#include "GIS_Earth.h"
#include "GIS_ForeignDump.h"
#include "GIS_Presenters.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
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

// ---- command lines
// A tool's usage text: --help prints it on stdout (exit 0); a fault of the
// command line says what is wrong, then prints it on stderr (exit 2).
struct TUsage {
  const char* program;
  const char* text;
  int Help() const {
    std::fputs(text, stdout);
    return 0;
  }
  int Fault(const std::string& what) const {
    std::fprintf(stderr, "%s: %s\n%s", program, what.c_str(), text);
    return 2;
  }
};
inline bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// count finite numbers separated by commas, and nothing else.
inline bool ParseNumbers(const char* text, double* out, int count) {
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && *p++ != ',') return false;
    char* end = nullptr;
    out[i] = std::strtod(p, &end);
    if (end == p || !std::isfinite(out[i])) return false;
    p = end;
  }
  return *p == 0;
}

// A picture size "WxH", each 1 to 16384 pixels.
inline bool ParseSize(const char* text, int& width, int& height) {
  char* end = nullptr;
  long w = std::strtol(text, &end, 10);
  if (end == text || *end != 'x') return false;
  const char* rest = end + 1;
  long h = std::strtol(rest, &end, 10);
  if (end == rest || *end != 0 || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
  width = int(w), height = int(h);
  return true;
}

// ---- projections
// The short projection names and their model classes.
struct TProjectionName {
  const char* shortName;
  const char* cls;
};
inline constexpr TProjectionName kProjectionNames[] = {{"globe", "TSphericalPrj"},
                                                       {"flat", "TCartesianPrj"},
                                                       {"cartesian", "TCartesianPrj"},
                                                       {"mercator", "TMercatorPrj"},
                                                       {"sinusoidal", "TSinusoidalPrj"},
                                                       {"bonne", "TBonnePrj"},
                                                       {"albers", "TAlbersEqualAreaConicPrj"},
                                                       {"peters", "TPetersPrj"},
                                                       {"equidistant", "TEquidistantPrj"},
                                                       {"azimuthal", "TAzimuthalEquidistantPrj"}};

// The model class of a projection name: a short name or the name of a model
// class registered for creation by name (either in any letter case); empty
// when it is neither.
inline AnsiString ProjectionClassOf(const std::string& name) {
  for (const auto& n : kProjectionNames)
    if (SameText(name, n.shortName)) return n.cls;
  for (TClass c : terrova::ProjectionModelClasses())
    if (SameText(name, AnsiString(c->Name))) return AnsiString(c->Name);
  return "";
}

// The names ProjectionClassOf knows, for messages and usage texts.
inline std::string ProjectionNames() {
  std::string names;
  for (const auto& n : kProjectionNames) names += (names.empty() ? "" : ", ") + std::string(n.shortName);
  names += "; or a model class:";
  for (TClass c : terrova::ProjectionModelClasses()) names += " " + std::string(c->Name);
  return names;
}

// The projection of the view by name; false with a message on stderr when
// the name is unknown.
inline bool UseProjection(TEarth& earth, const std::string& name, const char* program) {
  AnsiString cls = ProjectionClassOf(name);
  if (cls.empty()) {
    std::fprintf(stderr, "%s: unknown projection '%s'; the projections are %s\n", program, name.c_str(),
                 ProjectionNames().c_str());
    return false;
  }
  earth.Projection()->SetProjectionClass(cls);
  return true;
}

namespace detail {
// The pixels the map takes at the projection's scale and origin, from the
// visible points of a grid (longitudes counted from the central meridian).
struct TMapExtent {
  Integer minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
  TPoint at[4];  // the grid point (longitude offset, latitude) of each extreme
  bool Empty() const { return minX > maxX; }

  void Sample(TEarthProjection* p, Integer cm, Integer a, Integer lat) {
    TPoint px;
    if (!p->LLToDeviceXY(Mod180(WrapAdd(cm, a)), lat, px)) return;
    const TPoint here{a, lat};
    if (px.X < minX) minX = px.X, at[0] = here;
    if (px.X > maxX) maxX = px.X, at[1] = here;
    if (px.Y < minY) minY = px.Y, at[2] = here;
    if (px.Y > maxY) maxY = px.Y, at[3] = here;
  }
  // Every step from first to last (both ends included).
  template <class F> static void Steps(Int64 first, Int64 last, Int64 step, F&& f) {
    for (Int64 v = first; v < last; v += step) f(Integer(v));
    f(Integer(last));
  }
  void Grid(TEarthProjection* p, Integer cm, Int64 a0, Int64 a1, Int64 lat0, Int64 lat1, Int64 step) {
    // Offsets up to one earth unit short of the opposite meridian, which the models may wrap.
    a0 = std::max<Int64>(a0, -GU_180_DEGREE), a1 = std::min<Int64>(a1, GU_180_DEGREE - 1);
    lat0 = std::max<Int64>(lat0, -GU_90_DEGREE), lat1 = std::min<Int64>(lat1, GU_90_DEGREE);
    Steps(lat0, lat1, step, [&](Integer lat) { Steps(a0, a1, step, [&](Integer a) { Sample(p, cm, a, lat); }); });
  }
};

// A degree apart over the world, then a hundredth of one about each extreme.
inline TMapExtent MeasureMap(TEarthProjection* p) {
  TMapExtent e;
  const Integer cm = Integer(Round(p->CentralMeridian() * GU_DEGREE));
  e.Grid(p, cm, -GU_180_DEGREE, GU_180_DEGREE, -GU_90_DEGREE, GU_90_DEGREE, GU_DEGREE);
  if (e.Empty()) return e;
  const TPoint coarse[4] = {e.at[0], e.at[1], e.at[2], e.at[3]};
  for (const TPoint& c : coarse)
    e.Grid(p, cm, Int64(c.X) - GU_DEGREE, Int64(c.X) + GU_DEGREE, Int64(c.Y) - GU_DEGREE, Int64(c.Y) + GU_DEGREE,
           GU_DEGREE / 100);
  return e;
}
}  // namespace detail

// Fits the whole map into the picture, centred, with a blank border of two
// pixels: the world as the projection draws it (for the globe its visible
// side), whatever its shape.
inline void FitWholeMap(TEarth& earth) {
  TEarthProjection* p = earth.Projection();
  p->SetScaleFactor(0);
  const Integer border = 2;
  const Integer w = p->CanvasWidth() - 1 - 2 * border, h = p->CanvasHeight() - 1 - 2 * border;
  if (w <= 0 || h <= 0) return;
  // The second round measures at about the final scale, where a pixel is a pixel.
  for (int round = 0; round < 2; ++round) {
    detail::TMapExtent e = detail::MeasureMap(p);
    if (e.Empty()) return;
    const Extended sf = p->ScaleFactor();
    // The map's edges in model units about the origin.
    const Extended l = (e.minX - p->XOrigin()) / sf, r = (e.maxX - p->XOrigin()) / sf;
    const Extended t = (e.minY - p->YOrigin()) / sf, b = (e.maxY - p->YOrigin()) / sf;
    Extended s = 3;
    if (r > l) s = std::min<Extended>(s, w / (r - l));
    if (b > t) s = std::min<Extended>(s, h / (b - t));
    p->SetScaleFactor(s);
    s = p->ScaleFactor();
    Integer x, y;
    if (!terrova::RoundToInteger(p->CanvasWidth() / 2.0L - 0.5L - s * (l + r) / 2, x) ||
        !terrova::RoundToInteger(p->CanvasHeight() / 2.0L - 0.5L - s * (t + b) / 2, y))
      return;
    p->SetCenterXY(TPoint{x, y});
  }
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

#ifdef TERROVA_HAVE_LAYER_FILES
namespace detail {
inline bool OpenLayer(TEarth& earth, const std::string& file, const char* program) {
  TEarthLayerStore* store = earth.Layers();
  Integer before = store->Count();
  if (!LayerNewFromAnyFile(store, file) || store->Count() == before) {
    std::fprintf(stderr, "%s: %s: this build reads no layers from %s files\n", program, file.c_str(),
                 LowerCase(ExtractFileExt(file)).c_str());
    return false;
  }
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
}  // namespace detail
#endif

// Opens a layer file (of any format the kernel reads) as a new layer of the
// view; false with a message on stderr that names the file.
inline bool OpenLayerFile(TEarth& earth, const std::string& file, const char* program) {
  if (!FileExists(file)) {
    std::fprintf(stderr, "%s: no file %s\n", program, file.c_str());
    return false;
  }
#ifdef TERROVA_HAVE_LAYER_FILES
  try {
    return detail::OpenLayer(earth, file, program);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", program, file.c_str(), e.Message.c_str());
    return false;
  }
#else
  std::fprintf(stderr, "%s: %s: this build reads no layer files\n", program, file.c_str());
  return false;
#endif
}

// Writes a PNG through a temporary name.
inline bool SavePng(const QImage& image, const std::string& out) {
  std::string tmp = out + ".tmp.png";
  if (!image.save(QString::fromStdString(tmp), "PNG")) return false;
  return std::rename(tmp.c_str(), out.c_str()) == 0;
}

// SavePng, with a message on stderr that names the file when it fails.
inline bool WritePng(const QImage& image, const std::string& out, const char* program) {
  if (SavePng(image, out)) return true;
  AnsiString dir = ExtractFileDir(out);
  if (!dir.empty() && !DirectoryExists(dir))
    std::fprintf(stderr, "%s: cannot write %s: there is no folder %s\n", program, out.c_str(), dir.c_str());
  else std::fprintf(stderr, "%s: cannot write %s\n", program, out.c_str());
  return false;
}

}  // namespace terrova::gistool
