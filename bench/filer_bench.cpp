// Component streaming of a root with 100,000 components of 10 properties each.
#include <benchmark/benchmark.h>

#include "ClassesComponents.h"
#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "TypInfo.h"

TR_ENUM(TBenchKind, bkOne, bkTwo, bkThree)

namespace {
class TBenchItem : public TComponent {
  TR_CLASS(TBenchItem, TComponent)
  using TComponent::TComponent;
  Integer FA = 0, FB = 0, FC = 0;
  Double FX = 0, FY = 0;
  AnsiString FCaption, FHint;
  bool FOn = false;
  TBenchKind FKind = bkOne;
  Int64 FBig = 0;
};
class TBenchRoot : public TDataModule {
  TR_CLASS(TBenchRoot, TDataModule)
  using TDataModule::TDataModule;
};
}  // namespace

// Ties the names used in the stream to the fields, one per field of TBenchItem; a field added
// there is not streamed until it is listed here too.
TR_CLASS_IMPL(TBenchItem) {
  c.prop("A", &T::FA);
  c.prop("B", &T::FB);
  c.prop("C", &T::FC);
  c.prop("X", &T::FX);
  c.prop("Y", &T::FY);
  c.prop("Caption", &T::FCaption);
  c.prop("Hint", &T::FHint);
  c.prop("On", &T::FOn);
  c.prop("Kind", &T::FKind).Default(bkOne);
  c.prop("Big", &T::FBig);
}
TR_CLASS_IMPL(TBenchRoot) {}

namespace {
constexpr int kItems = 100000;

// Builds the tree both benchmarks stream. The items are made with the root as owner, and the
// caller must free the root. Values depend only on i, so each call gives the same data.
TBenchRoot* MakeRoot() {
  auto* root = new TBenchRoot(nullptr);
  root->SetName("Root");
  for (int i = 0; i < kItems; ++i) {
    auto* c = new TBenchItem(root);
    c->SetName("Item" + std::to_string(i));
    c->FA = i;
    c->FB = i * 3;
    c->FC = -i;
    c->FX = i * 0.5;
    c->FY = 1.25;
    c->FCaption = "Caption " + std::to_string(i);
    c->FHint = "h";
    c->FOn = i & 1;
    c->FKind = TBenchKind(i % 3);
    // The cast comes before the shift because a 32-bit value cannot be shifted by 33. Item 1 gets
    // 8589934592, which needs more than 32 bits.
    c->FBig = Int64(i) << 33;
  }
  return root;
}

void BM_WriteComponents(benchmark::State& state) {
  RegisterClasses({TBenchItem::StaticClass(), TBenchRoot::StaticClass()});
  std::unique_ptr<TBenchRoot> root(MakeRoot());
  Int64 bytes = 0;
  for (auto _ : state) {
    TMemoryStream s;
    WriteComponent(&s, root.get());
    // Summed over the iterations, since SetBytesProcessed expects the total of the whole run.
    bytes += s.GetSize();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteComponents)->Unit(benchmark::kMillisecond);

void BM_ReadComponents(benchmark::State& state) {
  RegisterClasses({TBenchItem::StaticClass(), TBenchRoot::StaticClass()});
  TMemoryStream s;
  {
    // The source tree lives only in this block, so it is freed before timing starts and just the
    // stream remains.
    std::unique_ptr<TBenchRoot> root(MakeRoot());
    WriteComponent(&s, root.get());
  }
  for (auto _ : state) {
    // Each pass reads the same bytes again, so the stream must go back to its start.
    s.SetPosition(0);
    // The tree read is freed at the end of each pass, so its destruction is part of the measured
    // time.
    std::unique_ptr<TComponent> r(ReadComponent(&s, nullptr));
    benchmark::DoNotOptimize(r.get());
  }
  state.SetBytesProcessed(Int64(state.iterations()) * s.GetSize());
}
BENCHMARK(BM_ReadComponents)->Unit(benchmark::kMillisecond);
}  // namespace
