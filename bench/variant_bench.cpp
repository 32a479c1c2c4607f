// Variant arithmetic and copying as the script engine uses them.
#include <benchmark/benchmark.h>

#include <vector>

#include "Variants.h"

static void BM_IntegerAdd(benchmark::State& state) {
  Variant sum(0), one(1);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) sum = sum + one;
    benchmark::DoNotOptimize(sum);
    sum = Variant(0);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IntegerAdd);

static void BM_IntegerCompare(benchmark::State& state) {
  Variant i(0), limit(1000), one(1);
  for (auto _ : state) {
    for (i = Variant(0); i < limit; i += one) benchmark::DoNotOptimize(i);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IntegerCompare);

static void BM_MixedDouble(benchmark::State& state) {
  Variant acc(0.0), step(1), scale(0.5);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) acc = acc + step * scale;
    benchmark::DoNotOptimize(acc);
    acc = Variant(0.0);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MixedDouble);

static void BM_StringConcat(benchmark::State& state) {
  Variant piece("abcdefgh");
  for (auto _ : state) {
    Variant s("");
    for (int i = 0; i < 100; ++i) s = s + piece;
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_StringConcat);

// Assigning 1,000 Variants of one kind: plain bytes, or a shared string.
static void CopyLoop(benchmark::State& state, const Variant& value) {
  std::vector<Variant> src(1000, value), dst(1000);
  for (auto _ : state) {
    for (size_t i = 0; i < src.size(); ++i) dst[i] = src[i];
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
static void BM_CopyScalars(benchmark::State& state) { CopyLoop(state, Variant(3.25)); }
BENCHMARK(BM_CopyScalars);
static void BM_CopyStrings(benchmark::State& state) { CopyLoop(state, Variant("a string value")); }
BENCHMARK(BM_CopyStrings);

static void BM_ToStringAndBack(benchmark::State& state) {
  Variant v(123456);
  for (auto _ : state) {
    Variant s(VarToStr(v));
    benchmark::DoNotOptimize(s.AsInteger());
  }
}
BENCHMARK(BM_ToStringAndBack);
