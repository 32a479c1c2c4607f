// Opening a 100 MB shape file and walking all its objects, beside GDAL's OGR
// reading every feature of the same file in the same process (when GDAL is
// there); then the second open, which reads the metadata cache instead of the
// file's records.
#include <benchmark/benchmark.h>
#include <unistd.h>
#ifdef TERROVA_HAVE_GDAL
#include <gdal.h>
#include <ogr_api.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/kernel/GisTestEarth.h"
#include "BenchFiles.h"
#include "ByteOrder.h"
#include "DialogService.h"
#include "GIS_DbFieldSelector.h"
#include "GIS_ClassesLayers.h"
#include "GIS_SHPReader.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"

namespace {
namespace fs = std::filesystem;

constexpr int kPolygons = 20000, kPointsPerPolygon = 312;  // 16 bytes a point: about 100 MB

class TBenchEarth : public TTestEarth {
 public:
  explicit TBenchEarth(TSaveMetaDataLocation where) {
    CreateModel();
    location = where;
  }
  ~TBenchEarth() override { FreeModel(); }
};

using terrova::bench::Put;

// The shape file's header for a file of `bytes` bytes.
std::string ShapeHeader(size_t bytes) {
  std::string head;
  Put<Integer>(head, 9994, true);
  for (int i = 0; i < 5; ++i) Put<Integer>(head, 0);
  Put<Integer>(head, Integer(bytes / 2), true);
  Put<Integer>(head, 1000);
  Put<Integer>(head, 5);
  for (double v : {-180.0, -90.0, 180.0, 90.0, 0.0, 0.0, 0.0, 0.0}) Put(head, v);
  return head;
}

const fs::path& Folder() { return terrova::bench::Folder("terrova-readers-bench"); }

// The shape file with its index and table, made once per run.
const std::string& ShapeFile() {
  static std::string name = [] {
    fs::path dir = Folder();
    std::string body, index;
    body.reserve(size_t(kPolygons) * (kPointsPerPolygon * 16 + 60));
    for (int i = 0; i < kPolygons; ++i) {
      std::string c;
      Put<Integer>(c, 5);
      double cx = -170 + (i % 200) * 1.7, cy = -80 + (i / 200) * 1.6;
      for (double v : {cx - 0.5, cy - 0.5, cx + 0.5, cy + 0.5}) Put(c, v);
      Put<Integer>(c, 1);
      Put<Integer>(c, kPointsPerPolygon);
      Put<Integer>(c, 0);
      for (int k = 0; k < kPointsPerPolygon; ++k) {
        double a = k + 1 < kPointsPerPolygon ? 2 * M_PI * k / (kPointsPerPolygon - 1) : 0;  // a closed ring
        Put(c, cx + 0.5 * std::cos(a));
        Put(c, cy + 0.5 * std::sin(a));
      }
      Put<Integer>(index, Integer((100 + body.size()) / 2), true);
      Put<Integer>(index, Integer(c.size() / 2), true);
      Put<Integer>(body, i + 1, true);
      Put<Integer>(body, Integer(c.size() / 2), true);
      body += c;
    }
    std::string file = (dir / "big.shp").string();
    std::ofstream(file, std::ios::binary) << ShapeHeader(100 + body.size()) << body;
    std::ofstream(dir / "big.shx", std::ios::binary) << ShapeHeader(100 + index.size()) << index;
    // A table of one field, so that GDAL reads what we read.
    std::string dbf;
    dbf += char(3);
    dbf += std::string("\x7c\x01\x01", 3);
    Put<Integer>(dbf, kPolygons);
    Put<Word>(dbf, 32 + 32 + 1);
    Put<Word>(dbf, 1 + 8);
    dbf += std::string(20, '\0');
    std::string field(32, '\0');
    field.replace(0, 4, "NAME");
    field[11] = 'C';
    field[16] = 8;
    dbf += field + "\r";
    for (int i = 0; i < kPolygons; ++i) {
      std::string v = " P" + std::to_string(i);
      v.resize(9, ' ');
      dbf += v;
    }
    std::ofstream(dir / "big.dbf", std::ios::binary) << dbf;
    return file;
  }();
  return name;
}

// No title field, asked of nobody.
class TQuietAnswers : public TDialogService, public terrova::TFormAnswers {
 public:
  TModalResult AnswerForm(TCustomForm*) override { return mrCancel; }
};

void Start() {
  static bool started = [] {
    InitRtl();
    InitKernelForTerrova();
    static TQuietAnswers answers;
    SetDialogService(&answers);
    return true;
  }();
  (void)started;
}

// Anonymous memory of the process in bytes (the mapped file is not in it).
Int64 AnonymousMemory() {
  std::ifstream status("/proc/self/status");
  std::string key;
  Int64 kib = 0;
  while (status >> key)
    if (key == "RssAnon:") {
      status >> kib;
      break;
    }
  return kib * 1024;
}

constexpr Integer kCacheKiB = 16 * 1024;

// Opens the file in a new layer and loads every object; the number of points.
// `peak` grows to the most anonymous memory seen above `base`.
Int64 OpenAndWalk(TSaveMetaDataLocation where, bool walk, Int64 base = 0, Int64* peak = nullptr) {
  TBenchEarth earth(where);
  earth.SetCacheCapacity(kCacheKiB);
  TEarthLayer* layer = earth.Layers()->AddNew();
  auto* reader = new TEarthSHPReader(layer);
  layer->SetObjects(reader);
  reader->SetFileName(ShapeFile());
  reader->Open();
  Int64 points = reader->Count();
  if (walk)
    for (Integer i = 0; i < reader->Count(); ++i) {
      auto* g = static_cast<TGeoDataObject*>(reader->GetObject(i));
      for (Integer k = 0; k < g->PointsGroups()->Count(); ++k) points += g->PointsGroups()->Group(k)->Count();
      if (peak && i % 1024 == 0) *peak = std::max(*peak, AnonymousMemory() - base);
    }
  return points;
}

void BM_OpenAndWalkShapeFile(benchmark::State& state) {
  Start();
  ShapeFile();
  Int64 base = AnonymousMemory(), peak = 0;
  for (auto _ : state) benchmark::DoNotOptimize(OpenAndWalk(smdDiscard, true, base, &peak));
  state.SetBytesProcessed(Int64(state.iterations()) * Int64(fs::file_size(ShapeFile())));
  state.counters["objects"] = kPolygons;
  state.counters["peak_MB"] = double(peak) / (1 << 20);
  state.counters["cache_MB"] = kCacheKiB / 1024;
}
BENCHMARK(BM_OpenAndWalkShapeFile)->Unit(benchmark::kMillisecond);

#ifdef TERROVA_HAVE_GDAL
// The points of a geometry and of all its parts.
Int64 OgrPoints(OGRGeometryH g) {
  Int64 n = OGR_G_GetPointCount(g);
  for (int i = 0, parts = OGR_G_GetGeometryCount(g); i < parts; ++i) n += OgrPoints(OGR_G_GetGeometryRef(g, i));
  return n;
}

// GDAL's OGR reading every feature of the same file, its geometry and its fields.
void BM_OgrReadShapeFile(benchmark::State& state) {
  static bool registered = (GDALAllRegister(), true);
  (void)registered;
  ShapeFile();
  for (auto _ : state) {
    GDALDatasetH ds = GDALOpenEx(ShapeFile().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) {
      state.SkipWithError("GDAL cannot open the file");
      return;
    }
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    Int64 points = 0;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
      if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) points += OgrPoints(g);
      benchmark::DoNotOptimize(OGR_F_GetFieldAsString(f, 0));
      OGR_F_Destroy(f);
    }
    benchmark::DoNotOptimize(points);
    GDALClose(ds);
  }
  state.SetBytesProcessed(Int64(state.iterations()) * Int64(fs::file_size(ShapeFile())));
  state.counters["objects"] = kPolygons;
}
BENCHMARK(BM_OgrReadShapeFile)->Unit(benchmark::kMillisecond);
#endif

// The first open maps the file and writes the cache; the measured opens read it.
void BM_SecondOpenWithCache(benchmark::State& state) {
  Start();
  fs::remove(ShapeFile() + ".md");
  OpenAndWalk(smdWithDataFile, false);
  for (auto _ : state) benchmark::DoNotOptimize(OpenAndWalk(smdWithDataFile, false));
  state.counters["objects"] = kPolygons;
}
BENCHMARK(BM_SecondOpenWithCache)->Unit(benchmark::kMillisecond);

// The first open without a cache (the mapping pass), for comparison.
void BM_FirstOpenMapping(benchmark::State& state) {
  Start();
  for (auto _ : state) benchmark::DoNotOptimize(OpenAndWalk(smdDiscard, false));
}
BENCHMARK(BM_FirstOpenMapping)->Unit(benchmark::kMillisecond);
}  // namespace
