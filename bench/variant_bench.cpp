// Variant arithmetic and copying as the script engine uses them.
#include <benchmark/benchmark.h>

#include <new>
#include <vector>

#include "Variants.h"

static void BM_IntegerAdd(benchmark::State& state) {
  Variant sum(0), one(1);
  for (auto _ : state) {
    // The sum climbs from 0 to 1000 and is then reset, so the values stay small however many
    // iterations the library chooses to run.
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
    // Each counted item is one comparison and one addition. A pass makes 1,001 comparisons, as the
    // last one, 1000 < 1000, ends the loop.
    for (i = Variant(0); i < limit; i += one) benchmark::DoNotOptimize(i);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IntegerCompare);

static void BM_MixedDouble(benchmark::State& state) {
  Variant acc(0.0), step(1), scale(0.5);
  for (auto _ : state) {
    // An integer times a double gives 0.5 per step, so acc ends each pass at 500.0. Every partial
    // sum is exact in binary, and the reset keeps passes alike.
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
    // A fresh s on each pass bounds the growth: 100 appends of 8 characters end at 800, so the
    // cost per append is an average over lengths from 0 to 792.
    Variant s("");
    for (int i = 0; i < 100; ++i) s = s + piece;
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_StringConcat);

// Assigning 1,000 Variants of one kind: plain bytes, or a shared string.
static void CopyLoop(benchmark::State& state, const Variant& value) {
  // The elements of dst start out empty. From the second pass on, each assignment also replaces an
  // earlier value of the same kind, so releasing the old value is part of the time.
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

// One-index element reads and writes, as a script's a[i] does them.
static void BM_ArrayGetOne(benchmark::State& state) {
  Variant a = VarArrayCreate({0, 999}, varVariant);
  // Each element holds its own index, so RawInteger below reads an integer Variant and a pass sums
  // to 499,500.
  for (Integer i = 0; i < 1000; ++i) VarArrayPut(a, Variant(i), {i});
  for (auto _ : state) {
    Integer sum = 0;
    for (Integer i = 0; i < 1000; ++i) sum += VarArrayGet(a, {i}).RawInteger();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ArrayGetOne);

static void ArrayPutLoop(benchmark::State& state, TVarType elemType) {
  Variant a = VarArrayCreate({1, 1000}, elemType);
  // The value matches the element type, a double for varDouble and an integer for the other two
  // kinds, so a put needs no conversion between integer and double.
  Variant v = elemType == varDouble ? Variant(2.5) : Variant(7);
  for (auto _ : state) {
    for (Integer i = 1; i <= 1000; ++i) VarArrayPut(a, v, {i});
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
static void BM_ArrayPutOneVariant(benchmark::State& state) { ArrayPutLoop(state, varVariant); }
BENCHMARK(BM_ArrayPutOneVariant);
static void BM_ArrayPutOneInteger(benchmark::State& state) { ArrayPutLoop(state, varInteger); }
BENCHMARK(BM_ArrayPutOneInteger);
static void BM_ArrayPutOneDouble(benchmark::State& state) { ArrayPutLoop(state, varDouble); }
BENCHMARK(BM_ArrayPutOneDouble);

// Copy construction and move of simple values, as the engine's value stack does them.
static void BM_CopyConstructScalars(benchmark::State& state) {
  std::vector<Variant> src(1000, Variant(42));
  // Raw aligned storage lets placement new construct into memory that holds no Variant. The second
  // loop destroys all 1,000 before the next pass constructs over them, which keeps constructions
  // and destructions paired.
  alignas(Variant) unsigned char raw[sizeof(Variant) * 1000];
  auto* dst = reinterpret_cast<Variant*>(raw);
  for (auto _ : state) {
    for (size_t i = 0; i < src.size(); ++i) new (&dst[i]) Variant(src[i]);
    benchmark::DoNotOptimize(dst);
    for (size_t i = 0; i < src.size(); ++i) dst[i].~Variant();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CopyConstructScalars);

static void BM_MoveAssignScalars(benchmark::State& state) {
  std::vector<Variant> dst(1000, Variant(1.5));
  for (auto _ : state) {
    // The right side is a temporary, so overload resolution prefers move assignment. Only the
    // first pass overwrites the doubles; later ones overwrite integers.
    for (size_t i = 0; i < dst.size(); ++i) dst[i] = Variant(Integer(i));
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MoveAssignScalars);
