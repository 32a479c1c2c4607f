// The PROJ side of a benchmark: one transformation of a point set in place,
// on a fresh copy of the points each iteration.
#pragma once

#if defined(TERROVA_HAVE_PROJ)
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstring>
#include <vector>

namespace bench {

// Times proj_trans_generic of definition over (x0[i], y0[i]) in direction dir;
// false, with the benchmark marked as failed, when PROJ refuses the definition.
inline bool TimeProjTrans(benchmark::State& state, const char* definition, PJ_DIRECTION dir,
                          const std::vector<double>& x0, const std::vector<double>& y0) {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* pj = proj_create(ctx, definition);
  if (!pj) {
    state.SkipWithError("proj_create failed");
    proj_context_destroy(ctx);
    return false;
  }
  const size_t count = x0.size();
  std::vector<double> x(count), y(count);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(x.data(), x0.data(), sizeof(double) * count);
    std::memcpy(y.data(), y0.data(), sizeof(double) * count);
    state.ResumeTiming();
    size_t n = proj_trans_generic(pj, dir, x.data(), sizeof(double), count, y.data(), sizeof(double), count, nullptr, 0,
                                  0, nullptr, 0, 0);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
  proj_destroy(pj);
  proj_context_destroy(ctx);
  return true;
}

}  // namespace bench
#endif
