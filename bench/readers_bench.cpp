// Opening a 100 MB shape file and walking all its objects, beside GDAL's
// `ogrinfo -al -q` on the same file in the same run; then the second open,
// which reads the metadata cache instead of the file's records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/kernel/KernelForTerrova/GisTestEarth.h"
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

template <class T> void Put(std::string& b, T v, bool big = false) {
  char t[sizeof(T)];
  if (big) terrova::StoreBE(t, v);
  else terrova::StoreLE(t, v);
  b.append(t, sizeof t);
}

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

// The benchmark's own folder, removed when the program ends.
const fs::path& Folder() {
  static const fs::path* dir = [] {
    auto* d = new fs::path(fs::temp_directory_path() / ("terrova-readers-bench-" + std::to_string(getpid())));
    fs::create_directories(*d);
    std::atexit([] { fs::remove_all(Folder()); });
    return d;
  }();
  return *dir;
}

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
        double a = 2 * M_PI * k / (kPointsPerPolygon - 1);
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

// Opens the file in a new layer and loads every object; the number of points.
Int64 OpenAndWalk(TSaveMetaDataLocation where, bool walk) {
  TBenchEarth earth(where);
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
    }
  return points;
}

void BM_OpenAndWalkShapeFile(benchmark::State& state) {
  Start();
  ShapeFile();
  for (auto _ : state) benchmark::DoNotOptimize(OpenAndWalk(smdDiscard, true));
  state.SetBytesProcessed(Int64(state.iterations()) * Int64(fs::file_size(ShapeFile())));
  state.counters["objects"] = kPolygons;
}
BENCHMARK(BM_OpenAndWalkShapeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// GDAL reading every feature of the same file (process start included).
void BM_OgrInfoShapeFile(benchmark::State& state) {
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) {
    state.SkipWithError("ogrinfo is not installed");
    return;
  }
  std::string cmd = "ogrinfo -al -q '" + ShapeFile() + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ogrinfo failed");
  state.SetBytesProcessed(Int64(state.iterations()) * Int64(fs::file_size(ShapeFile())));
}
BENCHMARK(BM_OgrInfoShapeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first open maps the file and writes the cache; the measured opens read it.
void BM_SecondOpenWithCache(benchmark::State& state) {
  Start();
  fs::remove(ShapeFile() + ".md");
  OpenAndWalk(smdWithDataFile, false);
  for (auto _ : state) benchmark::DoNotOptimize(OpenAndWalk(smdWithDataFile, false));
  state.counters["objects"] = kPolygons;
}
BENCHMARK(BM_SecondOpenWithCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first open without a cache (the mapping pass), for comparison.
void BM_FirstOpenMapping(benchmark::State& state) {
  Start();
  for (auto _ : state) benchmark::DoNotOptimize(OpenAndWalk(smdDiscard, false));
}
BENCHMARK(BM_FirstOpenMapping)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
