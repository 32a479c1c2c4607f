// Encoding and decoding a store of 1,000,000 points in 10,000 objects, and
// the point-in-polygon test on a 100,000-vertex ring.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/kernel/GisTestEarth.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"

namespace {
// Measures how fast a store of point objects is written to bytes and read back, and how fast one
// large ring answers point-in-polygon queries. Fill builds the store and Encode turns it into
// bytes; the encode benchmark repeats Encode, while the decode benchmark calls it once and reads
// the result into a new store each time. Each benchmark runs Start before it makes its objects.
void Start() {
  static bool started = (InitRtl(), InitKernelForTerrova(), true);
  (void)started;
}

constexpr Integer kObjects = 10000, kPointsPerObject = 100;

void Fill(TEarthObjectStore* s, bool minutes) {
  for (Integer i = 0; i < kObjects; ++i) {
    auto* o = new TGeoDataObject(s);
    TPointStore* g = o->PointsGroups()->AddNew();
    g->SetCount(kPointsPerObject);
    // Objects start on a grid with columns a degree and rows half a degree apart: i = 250 starts
    // at x = 50, y = 1 degrees.
    Integer x = (i % 100) * GU_DEGREE, y = (i / 100) * GU_DEGREE / 2;
    for (Integer k = 0; k < kPointsPerObject; ++k) {
      Integer dx = Integer(k * 3000 + (k * k) % 700), dy = Integer(std::lround(20000 * std::sin(k * 0.1)));
      // Snaps the offsets to multiples of 90000: for k = 31, dx goes from 93261 to 90000 + 2790000
      // = 2880000. dy never exceeds 20000 either way, so the division makes it 0.
      if (minutes) dx = dx / 90000 * 90000 + k * 90000, dy = dy / 90000 * 90000;
      g->SetAsLL(k, PointLL(x + dx, y + dy));
    }
  }
}

std::string Encode(TEarthObjectStore* s) {
  TMemoryStream m;
  TEarthStreamWriter w(&m);
  s->WriteProperties(&w);
  return std::string(m.Bytes());
}

void BM_EncodeStore(benchmark::State& state) {
  Start();
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> s(NewStore(earth));
  Fill(s.get(), state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string b = Encode(s.get());
    bytes += b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(Int64(bytes));
  state.counters["points"] = double(kObjects) * kPointsPerObject;
}
BENCHMARK(BM_EncodeStore)->Arg(0)->Arg(1)->ArgName("minutes")->Unit(benchmark::kMillisecond);

void BM_DecodeStore(benchmark::State& state) {
  Start();
  TTestEarth earth;
  std::unique_ptr<TEarthObjectStore> s(NewStore(earth));
  Fill(s.get(), state.range(0));
  std::string body = Encode(s.get());
  size_t bytes = 0;
  for (auto _ : state) {
    // Making and freeing the store counts in the time.
    std::unique_ptr<TEarthObjectStore> t(NewStore(earth));
    TStringStream in(body);
    TEarthStreamReader r(&in);
    t->ReadProperties(&r);
    bytes += body.size();
    benchmark::DoNotOptimize(t->Count());
  }
  state.SetBytesProcessed(Int64(bytes));
}
BENCHMARK(BM_DecodeStore)->Arg(0)->Arg(1)->ArgName("minutes")->Unit(benchmark::kMillisecond);

void BM_PointInPolygon(benchmark::State& state) {
  Start();
  TPointStore ring;
  const Integer n = 100000;
  ring.SetCount(n);
  for (Integer i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n, r = 20 * GU_DEGREE * (1 + 0.1 * std::sin(17 * a));
    ring.SetAsLL(i, PointLL(Integer(r * std::cos(a)), Integer(r * std::sin(a))));
  }
  Integer hits = 0, k = 0;
  for (auto _ : state) {
    // The queries repeat after 50 calls and fall on both sides of the ring, whose radius runs from
    // 18 to 22 degrees: k = 0 asks (-25, -25), k = 25 the centre.
    Integer x = (k % 50 - 25) * GU_DEGREE, y = ((k * 7) % 50 - 25) * GU_DEGREE;
    hits += ring.PointInPolygon(x, y);
    ++k;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PointInPolygon)->Unit(benchmark::kMicrosecond);

}  // namespace
