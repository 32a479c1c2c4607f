// A scenario's music string turned into the stream a play queues: parsing
// and encoding, for a short tune and for one that fills the buffer.
#include <benchmark/benchmark.h>

#include "MathForVectors.h"
#include "SBaseMidiMakeEngine.h"

namespace {

AnsiString Tune(int notes) {
  static const char* names[] = {"C", "D", "E", "F#", "G", "A-", "B", "C5;25", "20;E4", "I40", "N72"};
  AnsiString s;
  for (int i = 0; i < notes; ++i) {
    if (i) s += ',';
    s += names[i % 11];
  }
  return s;
}

void BM_ParseAndBuild(benchmark::State& state) {
  AnsiString text = Tune(int(state.range(0)));
  TMidiSoundSettings settings;
  settings.PitchBend = 60;
  for (auto _ : state) {
    TMidiNoteEvents events;
    bool chord = ParseMusicString(text, 0, settings, events);
    std::vector<uint8_t> stream = BuildStream(events, 0, settings, chord);
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseAndBuild)->Arg(16)->Arg(3000);

void BM_VectorRotateNormalize(benchmark::State& state) {
  TV3f v = V3Make(1, 2, 3);
  for (auto _ : state) {
    v = V3Normalize(V3RotateAroundY(V3RotateAroundX(v, 0.01f), 0.02f));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_VectorRotateNormalize);

}  // namespace
