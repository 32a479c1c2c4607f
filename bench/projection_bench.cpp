// Projecting 1,000,000 points through each projection model (points per
// second), through the point-list path with and without the 3-D point cache.
#include <benchmark/benchmark.h>

#include <vector>

#include "GIS_ProjectionsMore.h"

namespace {
struct BenchCanvas : TProjectionCanvas {
  std::vector<TPoint> buffer = std::vector<TPoint>(GCANVASPOINTS);
  TPoint* PointBuffer(Integer count) override {
    if (buffer.size() < size_t(count)) buffer.resize(size_t(count));
    return buffer.data();
  }
  Integer CanvasWidth() override { return 1920; }
  Integer CanvasHeight() override { return 1080; }
  Integer ScreenPixelsPerInch() override { return 96; }
  void DrawClippedPoly(Integer, Integer, Integer) override {}
  void RenderTextureMap(TTextureData*) override {}
  void RenderTextureTriangle(const TPointLL&, const TPointLL&, const TPointLL&, TTextureData*) override {}
};

class BenchEarth : public TCustomEarth, public TEarthProjectionView {
 public:
  BenchCanvas canvas;
  bool cache3D = false;
  BenchEarth() { fProjection = new TEarthProjection(this); }
  ~BenchEarth() override { delete fProjection; }
  TEarthProjection* P() const { return fProjection; }

  Integer NextMRU() override { return ++fMRU; }
  void SetDataDirectory(const AnsiString&) override {}
  void Notify(TEarthNotification, TObject*) override {}
  void RedrawLayers() override {}
  bool ProgressMessage(TGISProgressMessage, const AnsiString&) override { return true; }
  void UpdateTotalMemoryInUse() override {}
  Integer CacheUsedDelta(Integer d) override { return d; }
  Integer ReduceCacheMemory(Integer t) override { return t; }
  TSaveMetaDataLocation SaveMetaDataLocation() override { return smdDiscard; }
  TProjectionCanvas* ProjectionCanvas() override { return &canvas; }
  Integer ClientWidth() override { return 1920; }
  Integer ClientHeight() override { return 1080; }
  void UpdateScrollBars() override {}
  TRect ViewRect() override { return {}; }
  void SetViewRect(const TRect&) override {}
  void LocateToLL(Integer, Integer) override {}
  bool IsLoading() override { return false; }
  TNotifyEvent OnZoomedEvent() override { return nullptr; }
  TNotifyEvent OnPannedEvent() override { return nullptr; }
  TTextureData* SurfaceTexture() override { return nullptr; }
  bool Cache3DPoints() override { return cache3D; }
};

const char* const kModels[] = {"TSphericalPrj", "TCartesianPrj", "TFlatCartesianPrj", "TMercatorPrj",
                               "TAzimuthal2EquidistantPrj", "TEquidistantPrj", "TCylEqualAreaPrj",
                               "TAlbersEqualAreaConicPrj", "TBonnePrj", "TSinusoidalPrj", "TGnomonicPrj"};
constexpr Integer kChunk = 100000, kChunks = 10;  // 1,000,000 points a run

void Install(TEarthProjection* p, const char* cls) {
  static bool registered = (GIS_ClassesProjection_Initialize(), true);
  (void)registered;
  if (std::string(cls) == "TGnomonicPrj") p->SetProjectionModel(new TGnomonicPrj(p));
  else p->SetProjectionClass(cls);
}

// A spiral of points over the whole globe.
void Fill(TPointStore& s) {
  for (Integer i = 0; i < kChunk; ++i)
    s.Add(PointLL(Integer(Int64(i) * 7919 % 1944000000 - 972000000), Integer(Int64(i) * 104729 % 960000000 - 480000000)));
}

void BM_PointLLToXY(benchmark::State& state) {
  BenchEarth earth;
  Install(earth.P(), kModels[state.range(0)]);
  TCustomProjectionModel* m = earth.P()->ProjectionModel();
  TPointStore s;
  Fill(s);
  std::vector<TPointLL> pts(kChunk);
  for (Integer i = 0; i < kChunk; ++i) pts[i] = s.AsLL(i);
  for (auto _ : state) {
    Integer visible = 0;
    for (Integer c = 0; c < kChunks; ++c)
      for (const TPointLL& p : pts) visible += m->PointLLToXY(p, 0);
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * kChunk * kChunks);
  state.SetLabel(kModels[state.range(0)]);
}
BENCHMARK(BM_PointLLToXY)->DenseRange(0, sizeof(kModels) / sizeof(kModels[0]) - 1)->Unit(benchmark::kMillisecond);

// range(1): 1 keeps the store's 3-D points between runs (only the globe uses them).
void BM_PointStoreToXY(benchmark::State& state) {
  BenchEarth earth;
  earth.cache3D = state.range(1) != 0;
  Install(earth.P(), kModels[state.range(0)]);
  TCustomProjectionModel* m = earth.P()->ProjectionModel();
  TPointStore s;
  Fill(s);
  for (auto _ : state) {
    Integer n = 0;
    for (Integer c = 0; c < kChunks; ++c) n += m->PointStoreToXY(&s, 0, true);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kChunk * kChunks);
  state.SetLabel(std::string(kModels[state.range(0)]) + (earth.cache3D ? " cached 3-D points" : " no 3-D cache"));
}
BENCHMARK(BM_PointStoreToXY)
    ->ArgsProduct({benchmark::CreateDenseRange(0, sizeof(kModels) / sizeof(kModels[0]) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);
}  // namespace
