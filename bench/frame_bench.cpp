// Frames of the Earth view at 1920 x 1080: the world's countries and places
// on the globe and on Mercator, a texture-mapped globe, and the same world
// drawn by QPainter from the same projected points in the same run (the
// polygons projected once, filled and outlined as our frame does); then the
// object cache under large layers read from shape files.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchFiles.h"
#include "ByteOrder.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_Presenters.h"
#include "GIS_SHPReader.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "SysUtilsOS.h"
#include "VclInit.h"

#if __has_include("GIS_LayerUtils.h")
#include "GIS_LayerUtils.h"
#define TERROVA_HAVE_LAYER_FILES 1
#endif


namespace {
constexpr Integer D = GU_DEGREE;

void StartUp() {
  static bool started = [] {
    InitRtl();
    InitVcl();
    InitKernelForTerrova();
    return true;
  }();
  (void)started;
}

void Style(TEarthLayer* layer) {
  auto* p = new TPolygonPresenter(layer->Presenters(), 1);
  p->PolyPen()->Define(TColor(0x404040), psSolid, 1, euPixel);
  p->PolyBrush()->Define(TColor(0x9AD2B4), gbsSolid);
  layer->SetPresenterToAllObjects(1);
}

// A world made in code when the demo's shape files cannot be read: 400
// ragged islands of 100 to 600 points over the whole globe.
void SyntheticWorld(TEarth& e) {
  TEarthLayer* layer = e.Layers()->AddNew();
  TEarthObjectStore* s = layer->Objects();
  uint32_t seed = 12345;
  auto rnd = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (Integer k = 0; k < 400; ++k) {
    auto* o = new TGeoDataObject(s);
    o->SetClosed(true);
    TPointStore* g = o->PointsGroups()->AddNew();
    double lon = double(rnd() % 360) - 180, lat = double(rnd() % 150) - 75, r = 2 + rnd() % 8;
    Integer n = 100 + Integer(rnd() % 500);
    for (Integer i = 0; i < n; ++i) {
      double a = 2 * M_PI * i / n, rr = r * (0.7 + 0.3 * std::sin(7 * a));
      g->Add(PointLL(Mod180(Integer((lon + rr * std::cos(a)) * D)), Integer(std::clamp(lat + rr * std::sin(a), -89.0, 89.0) * D)));
    }
  }
  Style(layer);
}

void LoadWorld(TEarth& e) {
#ifdef TERROVA_HAVE_LAYER_FILES
  // The demo world beside the build folder (build/bench/..) or under the current folder.
  AnsiString dir = terrova::ProgramFolder() + "../../data/demo/world/";
  if (!FileExists(dir + "naturalearth_lowres.shp")) dir = "data/demo/world/";
  if (LayerNewFromAnyFile(e.Layers(), dir + "naturalearth_lowres.shp") && e.Layers()->Count() == 1 &&
      e.Layers()->Layer(0)->ObjectsOrNil() && e.Layers()->Layer(0)->ObjectsOrNil()->Count() > 0) {
    Style(e.Layers()->Layer(0));
    LayerNewFromAnyFile(e.Layers(), dir + "naturalearth_cities.shp");
    return;
  }
  e.Layers()->clear();
#endif
  SyntheticWorld(e);
}

std::unique_ptr<TEarth> World(const char* projection) {
  StartUp();
  auto e = std::make_unique<TEarth>();
  e->SetSize(1920, 1080);
  e->Projection()->SetProjectionClass(projection);
  e->Projection()->SetScaleFactor(0);
  LoadWorld(*e);
  return e;
}

void Frames(benchmark::State& state, const char* projection) {
  auto e = World(projection);
  for (auto _ : state) {
    e->RenderFrame();
    benchmark::DoNotOptimize(e->Bitmap()->Bits());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same polygons, projected once, drawn by QPainter (fill and outline).
void QPainterFrames(benchmark::State& state, const char* projection) {
  auto e = World(projection);
  std::vector<QPolygon> polys;
  TCustomProjectionModel* m = e->Projection()->ProjectionModel();
  for (Integer l = 0; l < e->Layers()->Count(); ++l) {
    TEarthObjectStore* s = e->Layers()->Layer(l)->ObjectsOrNil();
    for (Integer i = 0; s && i < s->Count(); ++i) {
      auto* o = Cast<TGeoDataObject>(s->GetObject(i));
      if (!o || !o->Closed()) continue;
      for (Integer g = 0; g < o->PointsGroups()->Count(); ++g) {
        TPointStore* p = o->PointsGroups()->GroupOrNil(g);
        if (!p) continue;
        Integer n = m->PointStoreToXY(p, 0, true);
        QPolygon q(n);
        for (Integer k = 0; k < n; ++k) q[k] = QPoint(e->EarthCanvas()->PointsA()[k].X, e->EarthCanvas()->PointsA()[k].Y);
        polys.push_back(q);
      }
    }
  }
  QImage img(1920, 1080, QImage::Format_ARGB32);
  for (auto _ : state) {
    img.fill(QColor(0x08, 0x10, 0x30));
    QPainter qp(&img);
    qp.setPen(QColor(0x40, 0x40, 0x40));
    qp.setBrush(QColor(0xB4, 0xD2, 0x9A));
    for (const QPolygon& q : polys) qp.drawPolygon(q);
    qp.end();
    benchmark::DoNotOptimize(img.bits());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["polygons"] = double(polys.size());
}

void TexturedGlobe(benchmark::State& state) {
  StartUp();
  TEarth e;
  e.SetSize(1920, 1080);
  e.Projection()->SetScaleFactor(0);
  TBitmap32 tex;
  tex.SetSize(2048, 1024);
  for (Integer y = 0; y < 1024; ++y)
    for (Integer x = 0; x < 2048; ++x) tex.SetPixel(x, y, Color32(Byte(x / 8), Byte(y / 4), Byte((x ^ y) & 0xFF)));
  e.BackgroundTextureMap()->Assign(&tex);
  for (auto _ : state) {
    e.RenderFrame();
    benchmark::DoNotOptimize(e.Bitmap()->Bits());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// A full frame after a view change of the demo world on the globe: a pan
// (PanViewXY by a tenth of the view, as the arrow keys and scroll bars do),
// a zoom (the scale between the whole map and half as much again), a turn.
enum TViewChange { vcPan, vcZoom, vcTurn };

void FrameAfter(benchmark::State& state, TViewChange change) {
  auto e = World("TSphericalPrj");
  e->RenderFrame();
  const Extended fit = e->Projection()->ScaleFactor();
  Integer step = 0;
  for (auto _ : state) {
    ++step;
    switch (change) {
      case vcPan: e->PanViewXY((step % 2 ? 1 : -1) * (e->ViewRect().Right / 10), 0); break;
      case vcZoom: e->Projection()->SetScaleFactor(fit * (step % 2 ? 1.5L : 1.0L)); break;
      case vcTurn: e->Rotate(0, 5); break;
    }
    e->DrawLayers();
    benchmark::DoNotOptimize(e->Bitmap()->Bits());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// A store of a million objects made on first use, read at random under a
// cache limit of 16 MiB: each read may load, and the view unloads the least
// recently used objects whenever the limit is passed.
class TMillionStore : public TEarthObjectStore {
 public:
  using TEarthObjectStore::TEarthObjectStore;
  TEarthObject* LoadObject(Integer i, bool) override {
    auto* o = new TGeoDataObject(this);
    TPointStore* g = o->PointsGroups()->AddNew();
    for (Integer k = 0; k < 16; ++k) g->Add(PointLL((i % 360) * D + k, (i % 170) * D));
    return o;
  }
};

void CacheUnderAMillion(benchmark::State& state) {
  StartUp();
  TEarth e;
  e.SetCacheCapacity(16 * 1024);
  TEarthLayer* layer = e.Layers()->AddNew();
  auto* store = new TMillionStore(layer, &e);
  layer->SetObjects(store);
  store->SetCount(1000000);
  uint32_t seed = 7;
  for (auto _ : state) {
    seed = seed * 1664525u + 1013904223u;
    benchmark::DoNotOptimize(store->GetObject(Integer(seed % 1000000)));
  }
  state.counters["cachedKiB"] = double(e.CacheMemoryUsed()) / 1024;
}

// ---- the object cache under large layers, on shape files made in a folder of
// the run's own: mapping small objects with the default cache (100,000 to
// 1,000,000 records: the time per object stays the same, also when every
// object is then loaded once), and a frame of a
// layer larger than the cache beside the frame of the same layer held whole.
namespace fs = std::filesystem;

using terrova::bench::Put;

const fs::path& Folder() { return terrova::bench::Folder("terrova-cache-bench"); }

// A shape file of `records` records on a grid over the world: points when
// `points` is 0, otherwise rings of that many points. Made once per name.
std::string ShapeFile(int records, int points) {
  std::string file = (Folder() / ("s" + std::to_string(records) + "x" + std::to_string(points) + ".shp")).string();
  if (fs::exists(file)) return file;
  int columns = int(std::ceil(std::sqrt(records * 2.0)));
  int rows = (records + columns - 1) / columns;
  double dx = 350.0 / columns, dy = 160.0 / rows;
  std::string body;
  body.reserve(size_t(records) * size_t(points ? 56 + 16 * points : 28));
  for (int i = 0; i < records; ++i) {
    double cx = -175 + (i % columns + 0.5) * dx, cy = -80 + (i / columns + 0.5) * dy;
    std::string c;
    if (points == 0) {
      Put<Integer>(c, 1);
      Put(c, cx);
      Put(c, cy);
    } else {
      double rx = dx * 0.4, ry = dy * 0.4;
      Put<Integer>(c, 5);
      for (double v : {cx - rx, cy - ry, cx + rx, cy + ry}) Put(c, v);
      Put<Integer>(c, 1);
      Put<Integer>(c, points);
      Put<Integer>(c, 0);
      for (int k = 0; k < points; ++k) {
        double a = 2 * M_PI * k / (points - 1);
        Put(c, cx + rx * std::cos(a));
        Put(c, cy + ry * std::sin(a));
      }
    }
    Put<Integer>(body, i + 1, true);
    Put<Integer>(body, Integer(c.size() / 2), true);
    body += c;
  }
  std::string head;
  Put<Integer>(head, 9994, true);
  for (int i = 0; i < 5; ++i) Put<Integer>(head, 0);
  Put<Integer>(head, Integer((100 + body.size()) / 2), true);
  Put<Integer>(head, 1000);
  Put<Integer>(head, points ? 5 : 1);
  for (double v : {-180.0, -90.0, 180.0, 90.0, 0.0, 0.0, 0.0, 0.0}) Put(head, v);
  std::ofstream(file, std::ios::binary) << head << body;
  return file;
}

std::unique_ptr<TEarth> LayerView() {
  StartUp();
  auto e = std::make_unique<TEarth>();
  e->SetSize(1920, 1080);
  e->SetSaveMetaDataLocation(smdDiscard);  // every open maps the file
  return e;
}

TEarthSHPReader* OpenLayer(TEarth& e, const std::string& file) {
  TEarthLayer* layer = e.Layers()->AddNew();
  auto* reader = new TEarthSHPReader(layer);
  layer->SetObjects(reader);
  reader->SetFileName(file.c_str());
  reader->Open();
  return reader;
}

// Opening a file of small records with the default cache (the mapping reads
// every record's bytes and loads no object), and with `walk` then loading
// every object once, so that the cache unloads most of them again.
void SmallObjects(benchmark::State& state, bool walk) {
  int records = int(state.range(0));
  std::string file = ShapeFile(records, 0);
  auto e = LayerView();
  for (auto _ : state) {
    TEarthSHPReader* reader = OpenLayer(*e, file);
    if (walk)
      for (Integer i = 0; i < reader->Count(); ++i) benchmark::DoNotOptimize(reader->GetObject(i));
    benchmark::DoNotOptimize(reader->Count());
    state.PauseTiming();
    e->Layers()->clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(Int64(state.iterations()) * records);
  state.counters["ns/object"] = benchmark::Counter(double(records) * double(state.iterations()) * 1e-9,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void MapSmallObjects(benchmark::State& state) { SmallObjects(state, false); }
void MapAndWalkSmallObjects(benchmark::State& state) { SmallObjects(state, true); }

// A frame of a layer of `rings` rings of 100 points, filled and outlined.
// With the default cache (10 MiB) the layer does not fit and the frame reads
// its records again; without a limit every object stays loaded after the
// first frame.
void LayerFrame(benchmark::State& state, const char* projection, bool cached) {
  int rings = int(state.range(0));
  std::string file = ShapeFile(rings, 100);
  auto e = LayerView();
  e->Projection()->SetProjectionClass(projection);
  e->Projection()->SetScaleFactor(0);
  if (cached) e->SetCacheCapacity(0);
  TEarthSHPReader* reader = OpenLayer(*e, file);
  TEarthLayer* layer = e->Layers()->Layer(0);
  auto* p = new TPolygonPresenter(layer->Presenters(), 1);
  p->PolyPen()->Define(TColor(0x404040), psSolid, 1, euPixel);
  p->PolyBrush()->Define(TColor(0x9AD2B4), gbsSolid);
  layer->SetPresenterToAllObjects(1);
  e->RenderFrame();
  struct Counter {
    Int64 n = 0;
    void Loaded(TCustomEarth*, TEarthObject*) { ++n; }
  } loads;
  e->OnObjectCreate = MakeMethod<&Counter::Loaded>(&loads);
  for (auto _ : state) {
    e->RenderFrame();
    benchmark::DoNotOptimize(e->Bitmap()->Bits());
  }
  e->OnObjectCreate = {};
  state.counters["reads/frame"] = double(loads.n) / double(state.iterations());
  TList loaded;
  reader->ListActiveObjects(&loaded);
  state.counters["vertices"] = double(rings) * 100;
  state.counters["loaded"] = double(loaded.Count());
  state.counters["cachedKiB"] = double(e->CacheMemoryUsed()) / 1024;
}
}  // namespace

BENCHMARK_CAPTURE(Frames, Globe, "TSphericalPrj")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QPainterFrames, Globe, "TSphericalPrj")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, Mercator, "TMercatorPrj")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QPainterFrames, Mercator, "TMercatorPrj")->Unit(benchmark::kMillisecond);
BENCHMARK(TexturedGlobe)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameAfter, Pan, vcPan)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameAfter, Zoom, vcZoom)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameAfter, Turn, vcTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(CacheUnderAMillion);
// Layers of 1,000,000 and 5,000,000 points.
void Layers(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond); }

BENCHMARK(MapSmallObjects)->Arg(100000)->Arg(200000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(MapAndWalkSmallObjects)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LayerFrame, MercatorCached, "TMercatorPrj", true)->Apply(Layers);
BENCHMARK_CAPTURE(LayerFrame, MercatorUncached, "TMercatorPrj", false)->Apply(Layers);
BENCHMARK_CAPTURE(LayerFrame, GlobeCached, "TSphericalPrj", true)->Apply(Layers);
BENCHMARK_CAPTURE(LayerFrame, GlobeUncached, "TSphericalPrj", false)->Apply(Layers);
