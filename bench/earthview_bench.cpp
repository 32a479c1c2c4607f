// 100,000 point objects made in a layer and the view rendered, by a project's
// scenario and by the same calls in C++, in the same run. The counter
// cpp_ratio is the scenario's time over C++'s (the script's share is its calls).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BenchProject.h"
#include "GIS_EarthObjects.h"
#include "QuillScripter.h"
#include "SScenarioEngine.h"

namespace {

constexpr int kPoints = 100000;

// The i-th point: a grid of 400 x 250 over most of the globe.
Integer LongOf(Integer i) { return (i % 400 - 200) * (GU_DEGREE * 9 / 10); }
Integer LatOf(Integer i) { return (i / 400 - 125) * (GU_DEGREE * 6 / 10); }

const std::string& ScenarioText() {
  static const std::string text = [] {
    const std::string d = std::to_string(GU_DEGREE);
    return "procedure Main;\r\nvar l, s, o, i;\r\nbegin\r\n  l := Layers.AddNew; s := l.Objects;\r\n  for i := 0 to " +
           std::to_string(kPoints - 1) +
           " do begin\r\n    o := TGeoDataObject.Create(s);\r\n"
           "    o.SetCenter((i mod 400 - 200) * (" +
           d + " * 9 div 10), (i div 400 - 125) * (" + d +
           " * 6 div 10));\r\n  end;\r\n  Earth.RedrawLayers; Earth.DrawLayers;\r\nend;\r\nbegin\r\n  "
           "Main;\r\nend.\r\n";
  }();
  return text;
}

// Seconds of one scenario run; negative when the script fails.
double RunScenario(TGScenarioEngine* se) {
  TQuillScripter::ClearErrorInfo();
  se->SetScriptText(ScenarioText());
  const auto t0 = std::chrono::steady_clock::now();
  se->Run();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return TQuillScripter::GetErrorCode() == -1 ? s : -1;
}

double RunCpp(TEarth& earth) {
  const auto t0 = std::chrono::steady_clock::now();
  TEarthLayer* l = earth.TEarthHost::Layers()->AddNew();
  TEarthObjectStore* s = l->Objects();
  for (Integer i = 0; i < kPoints; ++i) {
    auto* o = new TGeoDataObject(s);
    o->SetCenter(LongOf(i), LatOf(i));
  }
  earth.RedrawLayers();
  earth.DrawLayers();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Points100kScriptAndCpp(benchmark::State& state) {
  TBenchProject& p = SharedBenchProject();
  TGScenarioEngine* se = p.Project.ScenarioEngine();
  TEarthLayerStore* layers = p.Earth.TEarthHost::Layers();
  double script = 0, cpp = 0;
  for (auto _ : state) {
    layers->clear();
    const double q = RunScenario(se);
    if (q < 0) {
      state.SkipWithError(("the scenario failed: " + TQuillScripter::GetErrorMessage()).c_str());
      return;
    }
    if (layers->Count() != 1 || layers->GetLayer(0)->Objects()->Count() != kPoints) {
      state.SkipWithError("the scenario made another layer");
      return;
    }
    script += q;
    layers->clear();
    cpp += RunCpp(p.Earth);
  }
  layers->clear();
  const double n = double(state.iterations());
  state.counters["script_ms"] = 1e3 * script / n;
  state.counters["cpp_ms"] = 1e3 * cpp / n;
  state.counters["cpp_ratio"] = cpp > 0 ? script / cpp : 0;
}

}  // namespace

BENCHMARK(BM_Points100kScriptAndCpp)->Unit(benchmark::kMillisecond)->Iterations(5);
