// Saving and loading a project whose layer block is about 100 MB, beside a
// plain copy of the same bytes (the memory-bandwidth bound), into memory used
// before and into memory just mapped.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../tests/kernel/CommonKernel/ProjectTestEarth.h"
#include "CommonKernelInit.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjects.h"
#include "KernelForTerrovaInit.h"
#include "QuillInit.h"
#include "RtlInit.h"
#include "SGISProjectFile.h"

namespace {

void Start() {
  static bool started = (InitRtl(), InitKernelForTerrova(), InitScriptEngine(), InitCommonKernel(), true);
  (void)started;
}

// 4 layers of 1,250 objects with 5,000 points each: 25 million points.
constexpr Integer kLayers = 4, kObjects = 1250, kPoints = 5000;

struct TBenchProject {
  TProjectTestEarth Earth;
  TGISProject Project{nullptr, &Earth, XTerrova};
  TBenchProject() {
    for (Integer l = 0; l < kLayers; ++l) {
      TEarthLayer* layer = Earth.Layers()->AddNew();
      layer->SetName("Layer" + IntToStr(l));
      for (Integer i = 0; i < kObjects; ++i) {
        auto* o = new TGeoDataObject(layer->Objects());
        TPointStore* g = o->PointsGroups()->AddNew();
        g->SetCount(kPoints);
        Integer x = (i % 25) * GU_DEGREE * 10, y = (i / 25) * GU_DEGREE * 3 / 2;
        for (Integer k = 0; k < kPoints; ++k)
          g->SetAsLL(k, PointLL(x + k * 1771, y + Integer(std::lround(90000 * std::sin(k * 0.01 + l)))));
      }
    }
  }
};

TBenchProject& Shared() {
  Start();
  static TBenchProject* p = new TBenchProject;  // built once for all cases
  return *p;
}

// Saving again: the image's memory from the save before serves.
void BM_ProjectSave(benchmark::State& state) {
  TBenchProject& p = Shared();
  p.Project.SaveToMemory();
  for (auto _ : state) {
    p.Project.SaveToMemory();
    benchmark::DoNotOptimize(p.Project.Stream()->Memory());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * p.Project.Stream()->GetSize());
  state.counters["MB"] = double(p.Project.Stream()->GetSize()) / 1e6;
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

TMemoryStream& Image() {
  static TMemoryStream* image = [] {
    TBenchProject& p = Shared();
    p.Project.SaveToMemory();
    auto* s = new TMemoryStream;
    s->CopyFrom(p.Project.Stream(), 0);
    return s;
  }();
  return *image;
}

// Opens the project file in image into q, from its start.
void LoadImage(TGISProject& q, TMemoryStream& image) {
  image.SetPosition(0);
  q.LoadFromStream(&image, image.GetSize(), 3);
}

// Opening again into the same project (its image memory is kept; the layers'
// objects are new each time).
void BM_ProjectLoad(benchmark::State& state) {
  TMemoryStream& image = Image();
  TProjectTestEarth earth;
  TGISProject q(nullptr, &earth, XPlayer);
  LoadImage(q, image);
  for (auto _ : state) {
    LoadImage(q, image);
    benchmark::DoNotOptimize(earth.Layers()->Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * image.GetSize());
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The first open of a program run: a new project, all of its memory new.
void BM_ProjectLoadFresh(benchmark::State& state) {
  TMemoryStream& image = Image();
  for (auto _ : state) {
    TProjectTestEarth earth;
    TGISProject q(nullptr, &earth, XPlayer);
    LoadImage(q, image);
    benchmark::DoNotOptimize(earth.Layers()->Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * image.GetSize());
}
BENCHMARK(BM_ProjectLoadFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The peers: the same number of bytes copied once, into memory used before
// and into memory just mapped (whose pages the system maps on first touch).
void BM_CopyImage(benchmark::State& state) {
  TMemoryStream& image = Image();
  size_t n = size_t(image.Size());
  const char* from = static_cast<const char*>(image.Memory());
  std::vector<char> to(n);
  for (auto _ : state) {
    std::memcpy(to.data(), from, n);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_CopyImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyImageFresh(benchmark::State& state) {
  TMemoryStream& image = Image();
  size_t n = size_t(image.Size());
  const char* from = static_cast<const char*>(image.Memory());
  for (auto _ : state) {
    void* to = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (to == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      break;
    }
    std::memcpy(to, from, n);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
    munmap(to, n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_CopyImageFresh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
