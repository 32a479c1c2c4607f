// A frame while dragging in a mode of the Earth window at 1920 x 1080: the
// mouse move that moves the rubber line, then the window's repaint, which
// copies the cached back buffer and draws the line over it; beside it the
// plain repaint of the same cached picture, in the same run.
#include <benchmark/benchmark.h>

#include <QWidget>
#include <memory>

#include "EarthModes.h"
#include "Forms.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesLayers.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_Presenters.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "VclInit.h"

namespace {
constexpr Integer D = GU_DEGREE;

// A shown form with an Earth of 1920 x 1080 holding a few hundred polygons,
// its picture rendered once.
struct TScene {
  TScene() {
    InitRtl();
    InitVcl();
    InitKernelForTerrova();
    form = std::make_unique<TForm>(nullptr);
    form->SetClientWidth(1920);
    form->SetClientHeight(1080);
    earth = new TEarth(form.get());
    earth->SetParent(form.get());
    earth->SetScrollBars(ssNone);
    earth->SetAlign(alClient);
    TEarthLayer* layer = earth->Layers()->AddNew();
    auto* p = new TPolygonPresenter(layer->Presenters(), 1);
    p->PolyPen()->Define(TColor(0x404040), psSolid, 1, euPixel);
    p->PolyBrush()->Define(TColor(0x9AD2B4), gbsSolid);
    for (Integer k = 0; k < 300; ++k) {
      auto* o = new TGeoDataObject(layer->Objects());
      o->SetClosed(true);
      TPointStore* g = o->PointsGroups()->AddNew();
      Integer lon = (k * 37) % 340 - 170, lat = (k * 23) % 140 - 70;
      for (auto [dx, dy] : {std::pair{0, 0}, {4, 0}, {4, 3}, {0, 3}}) g->Add(PointLL((lon + dx) * D, (lat + dy) * D));
    }
    layer->SetPresenterToAllObjects(1);
    earth->SetSelectedLayer(layer);
    form->Show();
    Application->ProcessMessages();
    earth->Projection()->SetAltitude(0);  // the whole globe
    earth->RenderFrame();
    widget = earth->Widget();
    widget->repaint();
    modes = std::make_unique<TEngineForEarthModes>(earth);
    modes->SetMode(mdDistance);
    cx = earth->Width() / 2, cy = earth->Height() / 2;
    modes->EarthMouseDown(mbLeft, {}, cx - 150, cy - 100);
  }
  std::unique_ptr<TForm> form;
  TEarth* earth = nullptr;
  QWidget* widget = nullptr;
  std::unique_ptr<TEngineForEarthModes> modes;
  Integer cx = 0, cy = 0;
};

TScene& Scene() {
  static TScene scene;
  return scene;
}

void BM_PlainRepaintOfTheCachedPicture(benchmark::State& state) {
  TScene& s = Scene();
  for (auto _ : state) s.widget->repaint();
}
BENCHMARK(BM_PlainRepaintOfTheCachedPicture)->Unit(benchmark::kMicrosecond);

void BM_FrameWhileDraggingARubberLine(benchmark::State& state) {
  TScene& s = Scene();
  Integer i = 0;
  for (auto _ : state) {
    s.modes->EarthMouseMove({}, s.cx + (i++ % 200) - 100, s.cy + 50);
    s.widget->repaint();
  }
  if (!s.modes->RubberDrawn) state.SkipWithError("no rubber line was drawn");
}
BENCHMARK(BM_FrameWhileDraggingARubberLine)->Unit(benchmark::kMicrosecond);
}  // namespace
