// Loading raster map products into a map object's texture: a full ADRG grid
// of 7 x 7 tiles of 256 x 256 pixels and a DTED file of 17 records.
#include <benchmark/benchmark.h>

#include "ClassesStreams.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "../tests/kernel/MapFixtures.h"

namespace {

// Measures the loading of map files from memory, so no disk access enters the times. Each
// benchmark runs Start first, builds the file's bytes before the loop and hands them to Load with
// the pixel count behind the items-per-second figure. Load then repeats LoadMapFromStream on one
// object and one stream.
void Start() {
  static bool started = (InitRtl(), InitKernelForTerrova(), true);
  (void)started;
}

void Load(benchmark::State& state, terrova::TMapFormat format, const std::string& bytes, Int64 pixels) {
  TTestEarth earth;
  TEarthObjectStore store(nullptr, &earth);
  auto* o = new TADRGMapStoredObject(&store);
  TStringStream s(bytes);
  for (auto _ : state) {
    bool ok = terrova::LoadMapFromStream(o, format, &s);
    if (!ok) state.SkipWithError("not loaded");
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * Int64(bytes.size()));
}

void BM_LoadADRG(benchmark::State& state) {
  Start();
  std::vector<mapfix::TTile> tiles;
  // Only r reaches the tile, so the seven tiles of a row are equal.
  for (Integer r = 0; r < 7; ++r)
    for (Integer c = 0; c < 7; ++c) tiles.push_back({256, 256, double(r), 45, 10, 6666.0f, 6666.0f});
  Load(state, terrova::TMapFormat::ADRG, mapfix::ADRxFile(tiles, false), Int64(7 * 256) * (7 * 256));
}
BENCHMARK(BM_LoadADRG)->Unit(benchmark::kMillisecond);

void BM_LoadDTED(benchmark::State& state) {
  Start();
  // Counts 17 x 121 x 1201 = 2,470,457 pixels per load.
  Load(state, terrova::TMapFormat::DTED1, mapfix::DTEDFile(std::vector<mapfix::TRecord>(17, {121, 1201})),
       Int64(17 * 121) * 1201);
}
BENCHMARK(BM_LoadDTED)->Unit(benchmark::kMillisecond);

}  // namespace
