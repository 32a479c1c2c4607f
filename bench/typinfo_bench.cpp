/*
 * Times property access through run-time type information on a small component, and the creation
 * and release of many named components. The TR_CLASS_IMPL block registers the properties that the
 * name-based calls look up. The access benchmarks make their component before the loop, so only
 * the calls are timed, while the last benchmark builds and frees its whole tree inside the loop.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "ClassesComponents.h"
#include "TypInfo.h"
#include "Variants.h"

TR_ENUM(TBenchAlign, baNone, baTop, baBottom, baLeft, baRight, baClient)

namespace {

class TBenchControl : public TComponent {
  TR_CLASS(TBenchControl, TComponent)
 public:
  explicit TBenchControl(TComponent* AOwner) : TComponent(AOwner) {}
  Integer FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0, FColor = 0;
  TBenchAlign FAlign = baNone;
  AnsiString FCaption;
  bool FVisible = true;
  Integer GetLeft() const { return FLeft; }
  void SetLeft(Integer v) {
    if (v == FLeft) return;
    FLeft = v;
  }
};

}  // namespace

TR_CLASS_IMPL(TBenchControl) {
  // Left goes through its getter and setter, so SetOrdProp on it times a setter call; the other
  // properties are registered on their fields.
  c.prop("Left", &T::GetLeft, &T::SetLeft);
  c.prop("Top", &T::FTop);
  c.prop("Width", &T::FWidth);
  c.prop("Height", &T::FHeight);
  // The Default given here and for Visible equals the field's initial value in TBenchControl, so a
  // change to one belongs in both.
  c.prop("Align", &T::FAlign).Default(baNone);
  c.prop("Caption", &T::FCaption);
  c.prop("Color", &T::FColor);
  c.prop("Visible", &T::FVisible).Default(true);
}

static void BM_GetPropInfoByName(benchmark::State& state) {
  TBenchControl c(nullptr);
  const AnsiString names[] = {"left", "Visible", "CAPTION", "Tag", "Name", "Missing"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetPropInfo(&c, names[i]));
    i = (i + 1) % 6;
  }
}
BENCHMARK(BM_GetPropInfoByName);

static void BM_SetOrdProp(benchmark::State& state) {
  TBenchControl c(nullptr);
  PPropInfo p = GetPropInfo(&c, "Left");
  Int64 v = 0;
  for (auto _ : state) {
    // The mask cycles the value through 0 to 1023, so consecutive calls differ and SetLeft gets
    // past its equality test. Only the very first call writes 0 over 0 and returns early.
    SetOrdProp(&c, p, v++ & 1023);
    benchmark::DoNotOptimize(c.FLeft);
  }
}
BENCHMARK(BM_SetOrdProp);

static void BM_GetPropValueVariant(benchmark::State& state) {
  TBenchControl c(nullptr);
  c.FAlign = baClient;
  const AnsiString names[] = {"Left", "Align", "Visible", "Caption"};
  size_t i = 0;
  for (auto _ : state) {
    Variant v = GetPropValue(&c, names[i]);
    benchmark::DoNotOptimize(v);
    // The mask wraps the index only because there are four names, a power of two; a fifth would
    // need a modulo as in BM_GetPropInfoByName.
    i = (i + 1) & 3;
  }
}
BENCHMARK(BM_GetPropValueVariant);

static void BM_SetPropValueVariant(benchmark::State& state) {
  TBenchControl c(nullptr);
  const Variant align("baLeft"), width(320);
  for (auto _ : state) {
    SetPropValue(&c, "Align", align);
    SetPropValue(&c, "Width", width);
  }
}
BENCHMARK(BM_SetPropValueVariant);

// 100,000 named components under one owner, then the owner frees them.
static void BM_CreateNamedComponents(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    auto* owner = new TComponent(nullptr);
    for (int i = 0; i < n; ++i) {
      auto* c = new TBenchControl(owner);
      c->SetName("Control" + std::to_string(i));
    }
    // The lookup uses a lower-case spelling of Control99, which exists only when n is at least
    // 100.
    benchmark::DoNotOptimize(owner->FindComponent("control99"));
    owner->Free();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CreateNamedComponents)->Arg(100000)->Unit(benchmark::kMillisecond);
