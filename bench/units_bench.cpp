// Decimal degrees to earth units over 100,000 coordinates as shape files hold
// them (doubles of up to 9 decimals), and extended values that are no doubles.
#include <benchmark/benchmark.h>

#include <vector>

#include "GIS_SysUtils.h"

namespace {

constexpr int kValues = 100000;

const std::vector<double>& Coordinates() {
  static const std::vector<double> v = [] {
    std::vector<double> r;
    uint64_t seed = 42;
    for (int i = 0; i < kValues; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      r.push_back(double(int64_t(seed >> 24) % 360000000000LL) / 1e9 - 180);
    }
    return r;
  }();
  return v;
}

void BM_DecimalToEarthUnits(benchmark::State& state) {
  const std::vector<double>& v = Coordinates();
  for (auto _ : state) {
    Integer sum = 0;
    for (double x : v) sum += DecimalToEarthUnits(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DecimalToEarthUnits)->Unit(benchmark::kMicrosecond);

// Values with bits beyond a double's take the degree split.
void BM_DecimalToEarthUnitsExtended(benchmark::State& state) {
  const std::vector<double>& v = Coordinates();
  for (auto _ : state) {
    Integer sum = 0;
    for (double x : v) sum += DecimalToEarthUnits(Extended(x) * (1 + 0x1p-60L));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DecimalToEarthUnitsExtended)->Unit(benchmark::kMicrosecond);

}  // namespace
