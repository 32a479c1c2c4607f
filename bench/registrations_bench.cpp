// What a program start spends registering what scripts see: the script
// engine and every import unit, registered into fresh registries and freed
// again per iteration.
#include <benchmark/benchmark.h>

#include "EarthViewImports.h"
#include "KernelForTerrovaInit.h"
#include "KernelImports.h"
#include "QuillScript.h"
#include "RtlImports.h"
#include "RtlInit.h"

namespace {

void BM_ImportRegistrations(benchmark::State& state) {
  InitRtl();
  InitKernelForTerrova();
  Integer methods = 0;
  for (auto _ : state) {
    InitRtlImports();
    InitKernelImports();
    InitEarthViewImports();
    methods = Integer(GetGlobalRoutines()->MethodOrder.size());
    DoneEarthViewImports();
    DoneKernelImports();
    DoneRtlImports();
  }
  state.counters["routines"] = double(methods);
}
BENCHMARK(BM_ImportRegistrations)->Unit(benchmark::kMillisecond);

}  // namespace
