/*
 * Times single conversions between numbers and text. The cases that write numbers change their
 * input on each pass, while the parsing case keeps one fixed text. Both float cases run through
 * FloatText and differ only in the conversion they hand it.
 */
#include <benchmark/benchmark.h>

#include "SysUtils.h"

static void BM_FormatMixed(benchmark::State& state) {
  AnsiString name = "Layer";
  Integer i = 0;
  for (auto _ : state) {
    AnsiString s = Format("%s %d: %8.3f km, %x, %-6s|", name, i, i * 0.125, i, "ok");
    benchmark::DoNotOptimize(s);
    ++i;
  }
}
BENCHMARK(BM_FormatMixed);

// Times toText over a run of values that differ in every digit.
template <class F> void FloatText(benchmark::State& state, F toText) {
  double v = 0.1;
  for (auto _ : state) {
    AnsiString s = toText(v);
    benchmark::DoNotOptimize(s);
    // Gives 0.1, 1.47, 2.84 and so on, so no two neighbouring passes convert the same value.
    v += 1.37;
  }
}

static void BM_FloatToStr(benchmark::State& state) {
  FloatText(state, [](double v) { return FloatToStr(v); });
}
BENCHMARK(BM_FloatToStr);

static void BM_FloatToStrF(benchmark::State& state) {
  FloatText(state, [](double v) { return FloatToStrF(v, ffFixed, 15, 3); });
}
BENCHMARK(BM_FloatToStrF);

static void BM_IntToStr(benchmark::State& state) {
  // Starts below zero so that signed numbers are covered too: the first 7,143 values are negative,
  // up to -6, then comes 1.
  Integer i = -50000;
  for (auto _ : state) {
    AnsiString s = IntToStr(i);
    benchmark::DoNotOptimize(s);
    i += 7;
  }
}
BENCHMARK(BM_IntToStr);

static void BM_StrToFloat(benchmark::State& state) {
  AnsiString t = "12345.6789";
  for (auto _ : state) benchmark::DoNotOptimize(StrToFloat(t));
}
BENCHMARK(BM_StrToFloat);
