// UTM both ways over one zone (3 degrees either side of the central meridian,
// latitudes 0 to 84), beside PROJ's transverse Mercator on the same points.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "GIS_UTM.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"

#if defined(TERROVA_HAVE_PROJ)
#include <proj.h>
#endif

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

void BM_GeoToUTM(benchmark::State& state) {
  const Points& p = P();
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      Extended e, n;
      GeoToUTM(31, e, n, p.lat[i], p.lon[i]);
      benchmark::DoNotOptimize(e);
      benchmark::DoNotOptimize(n);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GeoToUTM)->Unit(benchmark::kMicrosecond);

void BM_UTMToGeo(benchmark::State& state) {
  const Points& p = P();
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      Extended lat, lon;
      UTMToGeo(31, lat, lon, p.e[i], p.n[i]);
      benchmark::DoNotOptimize(lat);
      benchmark::DoNotOptimize(lon);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_UTMToGeo)->Unit(benchmark::kMicrosecond);

#if defined(TERROVA_HAVE_PROJ)
// PROJ's utm on the same points through proj_trans_generic, in place on a copy.
void Proj(benchmark::State& state, PJ_DIRECTION dir) {
  const Points& p = P();
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* pj = proj_create(ctx, "+proj=utm +zone=31 +ellps=intl");
  if (!pj) {
    state.SkipWithError("proj_create failed");
    proj_context_destroy(ctx);
    return;
  }
  std::vector<double> x0(kPoints), y0(kPoints), x(kPoints), y(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    x0[i] = dir == PJ_FWD ? p.lon[i] * kToRad : p.e[i];
    y0[i] = dir == PJ_FWD ? p.lat[i] * kToRad : p.n[i];
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(x.data(), x0.data(), sizeof(double) * kPoints);
    std::memcpy(y.data(), y0.data(), sizeof(double) * kPoints);
    state.ResumeTiming();
    size_t n = proj_trans_generic(pj, dir, x.data(), sizeof(double), kPoints, y.data(), sizeof(double), kPoints,
                                  nullptr, 0, 0, nullptr, 0, 0);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  proj_destroy(pj);
  proj_context_destroy(ctx);
}
void BM_ProjGeoToUTM(benchmark::State& state) { Proj(state, PJ_FWD); }
void BM_ProjUTMToGeo(benchmark::State& state) { Proj(state, PJ_INV); }
BENCHMARK(BM_ProjGeoToUTM)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjUTMToGeo)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
