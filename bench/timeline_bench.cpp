// The time-events engine's tick on a timeline of 1,000 events: a third each
// one-shot, continuous and periodic, spread over the timeline's ten units.
// Ticks run back to back (no timer), looping, so every rule is exercised;
// the second case has a kernel message handler installed, which makes every
// firing build its log line.
#include <benchmark/benchmark.h>

#include "CommonKernelInit.h"
#include "RtlInit.h"
#include "SBaseTimeEventsEngine.h"

namespace {

struct TMessages {
  size_t Count = 0;
  void Msg(TObject*, const AnsiString& text, Integer) { Count += text.size() > 0; }
};

void Setup() {
  static bool done = [] {
    InitRtl();
    InitCommonKernel();
    static terrova::TEndlessTimerSleep noTicks;  // no timer ticks by itself here
    terrova::SetTimerSleep(&noTicks);
    return true;
  }();
  (void)done;
}

void Fill(TBaseTimeEventsEngine& engine) {
  for (int i = 0; i < 1000; ++i) {
    auto* e = new TProjectTimeEvent(engine.TimeEvents());
    e->SetEventType(TProjectTimeEventType(i % 3));
    e->SetStartTime((i % 100) * 0.1);
    e->SetEndTime(e->StartTime() + 2.0);
    e->SetPeriod(0.25);
  }
}

void BM_TimelineTicks(benchmark::State& state) {
  Setup();
  TMessages messages;
  if (state.range(0)) KernelMessageHandler = MakeMethod<&TMessages::Msg>(&messages);
  {
    TBaseTimeEventsEngine engine(nullptr);
    Fill(engine);
    engine.SetRunMode(TRMLoop);
    engine.SetEnabled(true);
    for (auto _ : state) engine.DoTimer(nullptr);
    state.counters["ticks/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) ? "with a message handler" : "no message handler");
  }
  KernelMessageHandler.Clear();
}
BENCHMARK(BM_TimelineTicks)->Arg(0)->Arg(1);

}  // namespace
