// UTM both ways over one zone (3 degrees either side of the central meridian,
// latitudes 0 to 84), beside PROJ's transverse Mercator on the same points.
#include <benchmark/benchmark.h>

#include <vector>

#include "GIS_UTM.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"

#include "ProjPeer.h"

namespace {

constexpr int kPoints = 10000;
constexpr double kToRad = 3.14159265358979323846 / 180;

struct Points {
  std::vector<double> lon, lat, e, n;
  Points() {
    InitRtl();
    InitKernelForTerrova();
    for (int i = 0; i < kPoints; ++i) {
      lon.push_back(6.0 * ((i * 7919) % kPoints) / kPoints);
      lat.push_back(84.0 * i / kPoints);
      Extended x, y;
      GeoToUTM(31, x, y, lat.back(), lon.back());
      e.push_back(double(x));
      n.push_back(double(y));
    }
  }
};
const Points& P() {
  static Points p;
  return p;
}

// Times convert(i, a, b) over every point; a and b are the two results.
template <class F> void OverPoints(benchmark::State& state, F convert) {
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      Extended a, b;
      convert(i, a, b);
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_GeoToUTM(benchmark::State& state) {
  const Points& p = P();
  OverPoints(state, [&p](int i, Extended& e, Extended& n) { GeoToUTM(31, e, n, p.lat[i], p.lon[i]); });
}
BENCHMARK(BM_GeoToUTM)->Unit(benchmark::kMicrosecond);

void BM_UTMToGeo(benchmark::State& state) {
  const Points& p = P();
  OverPoints(state, [&p](int i, Extended& lat, Extended& lon) { UTMToGeo(31, lat, lon, p.e[i], p.n[i]); });
}
BENCHMARK(BM_UTMToGeo)->Unit(benchmark::kMicrosecond);

#if defined(TERROVA_HAVE_PROJ)
// PROJ's utm on the same points through proj_trans_generic, in place on a copy.
void Proj(benchmark::State& state, PJ_DIRECTION dir) {
  const Points& p = P();
  std::vector<double> x(kPoints), y(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    x[i] = dir == PJ_FWD ? p.lon[i] * kToRad : p.e[i];
    y[i] = dir == PJ_FWD ? p.lat[i] * kToRad : p.n[i];
  }
  bench::TimeProjTrans(state, "+proj=utm +zone=31 +ellps=intl", dir, x, y);
}
void BM_ProjGeoToUTM(benchmark::State& state) { Proj(state, PJ_FWD); }
void BM_ProjUTMToGeo(benchmark::State& state) { Proj(state, PJ_INV); }
BENCHMARK(BM_ProjGeoToUTM)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjUTMToGeo)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
