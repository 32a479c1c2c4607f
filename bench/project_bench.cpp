// Saving and opening a project file of about 300 MB (a layer block of many
// objects), beside a plain copy of a file of the same size in the same
// folder; and the image alone, built in memory and read from memory, beside
// a copy of its bytes into memory used before and into memory just mapped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/project/ProjectTestEarth.h"
#include "CommonKernelInit.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjects.h"
#include "KernelForTerrovaInit.h"
#include "QuillInit.h"
#include "RtlInit.h"
#include "SGISProjectFile.h"

namespace {

namespace fs = std::filesystem;

void Start() {
  static bool started = (InitRtl(), InitKernelForTerrova(), InitScriptEngine(), InitCommonKernel(), true);
  (void)started;
}

// 4 layers of 5,000 objects with 3,750 points each: 75 million points.
constexpr Integer kLayers = 4, kObjects = 5000, kPoints = 3750;

struct TBenchProject {
  TProjectTestEarth Earth;
  TGISProject Project{nullptr, &Earth, XTerrova};
  TBenchProject() {
    for (Integer l = 0; l < kLayers; ++l) {
      TEarthLayer* layer = Earth.Layers()->AddNew();
      layer->SetName("Layer" + IntToStr(l));
      for (Integer i = 0; i < kObjects; ++i) {
        auto* o = new TGeoDataObject(layer->Objects());
        o->SetTitle("Object " + IntToStr(i));
        TPointStore* g = o->PointsGroups()->AddNew();
        g->SetCount(kPoints);
        Integer x = (i % 50) * GU_DEGREE * 6, y = (i / 50) * GU_DEGREE * 3 / 2 - 70 * GU_DEGREE;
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

// A folder of the benchmark's own under the system's temporary folder.
const std::string& Folder() {
  static const std::string dir = [] {
    fs::path d = fs::temp_directory_path() / ("project_bench." + std::to_string(::getpid()));
    fs::create_directories(d);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("project_bench." + std::to_string(::getpid()))); });
    return d.string();
  }();
  return dir;
}

// The project file, saved once.
const std::string& SavedFile() {
  static const std::string path = [] {
    std::string p = Folder() + "/world.jpj";
    Shared().Project.SaveToFile(p);
    return p;
  }();
  return path;
}

int64_t FileBytes() { return int64_t(fs::file_size(SavedFile())); }

// Saving to the file again (a temporary file, synced, renamed over it).
void BM_ProjectSaveToFile(benchmark::State& state) {
  TBenchProject& p = Shared();
  const std::string& path = SavedFile();
  for (auto _ : state) p.Project.SaveToFile(path);
  state.SetBytesProcessed(int64_t(state.iterations()) * FileBytes());
  state.counters["MB"] = double(FileBytes()) / 1e6;
}
BENCHMARK(BM_ProjectSaveToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Opening the file into a project of its own, again and again.
void BM_ProjectLoadFromFile(benchmark::State& state) {
  const std::string& path = SavedFile();
  TProjectTestEarth earth;
  TGISProject q(nullptr, &earth, XPlayer);
  for (auto _ : state) {
    q.LoadFromFile(path, 3);
    benchmark::DoNotOptimize(earth.Layers()->Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * FileBytes());
}
BENCHMARK(BM_ProjectLoadFromFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The peer: the same file copied with read and write in 1 MiB pieces to a new
// file beside it, synced and renamed as a save is.
void BM_PlainFileCopy(benchmark::State& state) {
  const std::string& from = SavedFile();
  std::string temp = Folder() + "/copy.tmp", to = Folder() + "/copy.jpj";
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
      state.SkipWithError("open failed");
      break;
    }
    for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
      if (::write(out, buf.data(), size_t(n)) != n) state.SkipWithError("write failed");
    ::fsync(out);
    ::close(out);
    ::close(in);
    ::rename(temp.c_str(), to.c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * FileBytes());
}
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The image alone: built again in the memory of the last one.
void BM_ProjectSaveToMemory(benchmark::State& state) {
  TBenchProject& p = Shared();
  p.Project.SaveToMemory();
  for (auto _ : state) {
    p.Project.SaveToMemory();
    benchmark::DoNotOptimize(p.Project.Stream()->Memory());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * p.Project.Stream()->GetSize());
}
BENCHMARK(BM_ProjectSaveToMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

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

// Opening the image from memory into the same project.
void BM_ProjectLoadFromMemory(benchmark::State& state) {
  TMemoryStream& image = Image();
  TProjectTestEarth earth;
  TGISProject q(nullptr, &earth, XPlayer);
  for (auto _ : state) {
    image.SetPosition(0);
    q.LoadFromStream(&image, image.GetSize(), 3);
    benchmark::DoNotOptimize(earth.Layers()->Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * image.GetSize());
}
BENCHMARK(BM_ProjectLoadFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The peers of the image: its bytes copied once, into memory used before and
// into memory just mapped (whose pages the system maps on first touch).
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
