// Drawing objects through their presenters into the recording Earth canvas:
// 100,000 point objects through a point presenter and 10,000 polygons through
// a polygon presenter, per layer render (objects per second), with the canvas
// recording nothing (the presenters' and the layer loop's own cost) and with
// it drawing every shape into its 32-bit picture.
#include <benchmark/benchmark.h>

#include <random>

#include "../tests/kernel/GisTestView.h"
#include "GIS_Presenters.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"

namespace {

void Init() {
  static bool done = [] {
    InitRtl();
    InitKernelForTerrova();
    return true;
  }();
  (void)done;
}

struct TScene {
  TTestView view{1024, 768};
  TEarthLayer* layer;
  TScene(bool polygons, Integer count) {
    layer = view.Layers()->AddNew();
    if (polygons) new TPolygonPresenter(layer->Presenters());
    else new TPointPresenter(layer->Presenters());
    std::mt19937 rng(7);
    std::uniform_int_distribution<Integer> lon(-60 * GU_DEGREE, 60 * GU_DEGREE), lat(-60 * GU_DEGREE, 60 * GU_DEGREE);
    TEarthObjectStore* s = layer->Objects();
    s->SetCapacity(count + 256);
    for (Integer i = 0; i < count; ++i) {
      auto* o = new TGeoDataObject(s);
      TPointStore* g = o->PointsGroups()->AddNew();
      TPointLL c = PointLL(lon(rng), lat(rng));
      if (!polygons) {
        g->Add(c);
      } else {
        for (Integer k = 0; k < 24; ++k) {  // a 24-point ring about half a degree across
          double a = k * 2 * M_PI / 24;
          g->Add(PointLL(c.iLongX + Integer(GU_DEGREE / 4 * std::cos(a)), c.iLatY + Integer(GU_DEGREE / 4 * std::sin(a))));
        }
      }
      o->SetPresenterID(1);
    }
    view.canvas->Record = false;
    layer->RenderObjects();  // MERs and handles are made once
  }
};

void Render(benchmark::State& state, bool polygons, Integer count, bool draw) {
  Init();
  TScene scene(polygons, count);
  scene.view.canvas->Draw = draw;
  for (auto _ : state) {
    scene.layer->RenderObjects();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["objects/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Points100k(benchmark::State& s) { Render(s, false, 100000, false); }
void BM_Points100kDrawn(benchmark::State& s) { Render(s, false, 100000, true); }
void BM_Polygons10k(benchmark::State& s) { Render(s, true, 10000, false); }
void BM_Polygons10kDrawn(benchmark::State& s) { Render(s, true, 10000, true); }
BENCHMARK(BM_Points100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Points100kDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polygons10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polygons10kDrawn)->Unit(benchmark::kMillisecond);

}  // namespace
