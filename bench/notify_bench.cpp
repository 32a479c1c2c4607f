// Free notification at scale: 100,000 objects or components watched, then
// freed oldest first, newest first or in random order; and 100,000
// components linked to one listener component, freed the same ways.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "ClassesComponents.h"
#include "QuillHook.h"

namespace {

constexpr int kCount = 100000;

enum Order { kOldestFirst, kNewestFirst, kRandom };

// The positions in the order the objects are freed.
std::vector<int> FreeOrder(int order) {
  std::vector<int> at(kCount);
  for (int i = 0; i < kCount; ++i) at[size_t(i)] = i;
  if (order == kNewestFirst) std::reverse(at.begin(), at.end());
  if (order == kRandom) std::shuffle(at.begin(), at.end(), std::mt19937(42));
  return at;
}

void Label(benchmark::State& state) {
  static const char* names[] = {"oldest first", "newest first", "random"};
  state.SetLabel(names[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * kCount);
}

int gFreed = 0;
void Count(void*, TObject*) { ++gFreed; }

// Plain objects go to the notifier list, components to the notifier storage;
// unwatched, the cost of freeing alone.
template <class T, bool watch = true>
void WatchAndFree(benchmark::State& state) {
  static const bool init = (InitQuillHook(), true);
  (void)init;
  const std::vector<int> order = FreeOrder(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<T*> objects;
    objects.reserve(kCount);
    for (int i = 0; i < kCount; ++i) objects.push_back(new T(nullptr));
    gFreed = 0;
    state.ResumeTiming();
    if (watch)
      for (T* o : objects) AddFreeNotification(o, &Count, nullptr);
    for (int i : order) delete objects[size_t(i)];
    if (gFreed != (watch ? kCount : 0)) state.SkipWithError("not every object was reported");
  }
  Label(state);
}

class TBenchObject : public TPersistent {
 public:
  explicit TBenchObject(void*) {}
};

void BM_WatchedObjects(benchmark::State& state) { WatchAndFree<TBenchObject>(state); }
BENCHMARK(BM_WatchedObjects)->DenseRange(kOldestFirst, kRandom)->Unit(benchmark::kMillisecond);

void BM_WatchedComponents(benchmark::State& state) { WatchAndFree<TComponent>(state); }
BENCHMARK(BM_WatchedComponents)->DenseRange(kOldestFirst, kRandom)->Unit(benchmark::kMillisecond);

void BM_UnwatchedComponents(benchmark::State& state) { WatchAndFree<TComponent, false>(state); }
BENCHMARK(BM_UnwatchedComponents)->DenseRange(kOldestFirst, kRandom)->Unit(benchmark::kMillisecond);

// One listener component linked to each of 100,000 components.
void BM_ComponentListener(benchmark::State& state) {
  const std::vector<int> order = FreeOrder(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto listener = std::make_unique<TComponent>(nullptr);
    std::vector<TComponent*> components;
    components.reserve(kCount);
    for (int i = 0; i < kCount; ++i) components.push_back(new TComponent(nullptr));
    state.ResumeTiming();
    for (TComponent* c : components) c->FreeNotification(listener.get());
    for (int i : order) delete components[size_t(i)];
  }
  Label(state);
}
BENCHMARK(BM_ComponentListener)->DenseRange(kOldestFirst, kRandom)->Unit(benchmark::kMillisecond);

}  // namespace
