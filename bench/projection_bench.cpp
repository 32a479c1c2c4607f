// Every projection model beside PROJ on the same points, which cover the
// whole globe evenly: our conversion of one point to a pixel of a fitted
// 1920 x 1080 view (PointLLToXY) against PROJ's proj_trans_generic of the
// same points in radians. Also the point-list path (PointStoreToXY), with
// and without the store's 3-D points kept between frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "GIS_ProjectionsMore.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"

#include "../tests/kernel/GisTestProjection.h"
#include "ProjPeer.h"

namespace {
// A model, its settings and PROJ's definition of the same projection (empty
// when PROJ has none). The flat models use a sphere of GU_FROMRADIANS, the
// globe and the gnomonic model one of EARTHRADIUS.
struct Model {
  const char* cls;
  Extended centralParallel, firstParallel, secondParallel, xRotation;
  const char* proj;
};
const Model kModels[] = {
    {"TSphericalPrj", 0, 0, 0, 23.5L, "+proj=ortho +lat_0=23.5 +R=309397230"},
    {"TCartesianPrj", 0, 0, 0, 0, "+proj=eqc +R=309397209.37064457"},
    {"TFlatCartesianPrj", 0, 0, 0, 0, ""},
    {"TMercatorPrj", 0, 0, 0, 0, "+proj=merc +R=309397209.37064457"},
    {"TAzimuthal2EquidistantPrj", 30, 0, 0, 0, "+proj=aeqd +lat_0=30 +R=309397209.37064457"},
    {"TAzimuthalEquidistantPrj", -50, 0, 0, 0, "+proj=aeqd +lat_0=-50 +R=309397209.37064457"},
    {"TEquidistantPrj", 0, 0, 0, 0, "+proj=aeqd +lat_0=0 +R=309397209.37064457"},
    {"TCylEqualAreaPrj", 0, 0, 0, 0, "+proj=cea +lat_ts=0 +R=309397209.37064457"},
    {"TBehrmannCylEqualAreaPrj", 0, 30, 0, 0, "+proj=cea +lat_ts=30 +R=309397209.37064457"},
    {"TPetersPrj", 0, 45, 0, 0, "+proj=cea +lat_ts=45 +R=309397209.37064457"},
    {"TAlbersEqualAreaConicPrj", 0, 45, 0, 0, "+proj=aea +lat_1=45 +lat_2=0 +R=309397209.37064457"},
    {"TBonnePrj", 0, 45, 0, 0, "+proj=bonne +lat_1=45 +R=309397209.37064457"},
    {"TSinusoidalPrj", 0, 0, 0, 0, "+proj=sinu +R=309397209.37064457"},
    {"TGnomonicPrj", 0, 0, 0, 0, "+proj=gnom +lat_0=0 +R=309397230"},
};
constexpr Integer kModelCount = Integer(sizeof(kModels) / sizeof(kModels[0]));
constexpr Integer kPoints = 100000;

// Points spread evenly over the sphere (a Fibonacci lattice), in earth units.
const std::vector<TPointLL>& GlobePoints() {
  static const std::vector<TPointLL> pts = [] {
    std::vector<TPointLL> v;
    v.reserve(kPoints);
    const double golden = M_PI * (3 - std::sqrt(5.0));
    for (Integer i = 0; i < kPoints; ++i) {
      double lat = std::asin(1 - 2 * (i + 0.5) / kPoints);
      double lon = std::remainder(i * golden, 2 * M_PI);
      v.push_back(PointLL(Integer(std::lround(lon * GU_FROMRADIANS)), Integer(std::lround(lat * GU_FROMRADIANS))));
    }
    return v;
  }();
  return pts;
}

void Install(TEarthProjection* p, const Model& m) {
  static bool registered = (InitRtl(), InitKernelForTerrova(), true);
  (void)registered;
  if (std::string(m.cls) == "TGnomonicPrj") p->SetProjectionModel(new TGnomonicPrj(p));
  else p->SetProjectionClass(m.cls);
  p->SetFloatProp(ppXRotation, 0);
  p->SetFloatProp(ppYRotation, 0);
  p->SetFloatProp(ppCentralMeridian, 0);
  p->SetFloatProp(ppCentralParallel, m.centralParallel);
  p->SetFloatProp(ppFirstParallel, m.firstParallel);
  p->SetFloatProp(ppSecondParallel, m.secondParallel);
  if (m.xRotation != 0) p->SetFloatProp(ppXRotation, m.xRotation);
  p->SetScaleFactor(0);
}

// Ours: one point after the other into a pixel.
void BM_Model(benchmark::State& state) {
  const Model& model = kModels[state.range(0)];
  FakeEarth earth(1920, 1080);
  Install(earth.P(), model);
  TCustomProjectionModel* m = earth.P()->ProjectionModel();
  const std::vector<TPointLL>& pts = GlobePoints();
  for (auto _ : state) {
    Integer visible = 0;
    for (const TPointLL& p : pts) visible += m->PointLLToXY(p, 0);
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.SetLabel(model.cls);
}
BENCHMARK(BM_Model)->DenseRange(0, kModelCount - 1)->Unit(benchmark::kMicrosecond);

#if defined(TERROVA_HAVE_PROJ)
// PROJ on the same points, in radians, transformed in place (a fresh copy each run).
void BM_Proj(benchmark::State& state) {
  const Model& model = kModels[state.range(0)];
  if (!*model.proj) {
    state.SkipWithError("PROJ has no such projection");
    return;
  }
  const std::vector<TPointLL>& pts = GlobePoints();
  std::vector<double> lon(kPoints), lat(kPoints);
  for (Integer i = 0; i < kPoints; ++i) {
    lon[i] = pts[i].iLongX * GU_TORADIANS;
    lat[i] = pts[i].iLatY * GU_TORADIANS;
  }
  if (bench::TimeProjTrans(state, model.proj, PJ_FWD, lon, lat))
    state.SetLabel(std::string(model.cls) + " as " + model.proj);
}
BENCHMARK(BM_Proj)->DenseRange(0, kModelCount - 1)->Unit(benchmark::kMicrosecond);
#endif

// The point-list path; range(1): 1 keeps the store's 3-D points between runs
// (the globe and the azimuthal models use them).
void BM_PointStoreToXY(benchmark::State& state) {
  const Model& model = kModels[state.range(0)];
  FakeEarth earth(1920, 1080);
  earth.cache3D = state.range(1) != 0;
  Install(earth.P(), model);
  TCustomProjectionModel* m = earth.P()->ProjectionModel();
  TPointStore s;
  for (const TPointLL& p : GlobePoints()) s.Add(p);
  for (auto _ : state) {
    Integer n = m->PointStoreToXY(&s, 0, true);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.SetLabel(std::string(model.cls) + (earth.cache3D ? " cached 3-D points" : " no 3-D cache"));
}
BENCHMARK(BM_PointStoreToXY)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kModelCount - 1, 1), {0, 1}})
    ->Unit(benchmark::kMicrosecond);
}  // namespace
