// Every test of the model runs after the program's start-up list (no controls).
#include <gtest/gtest.h>

#include "KernelForTerrovaInit.h"
#include "RtlInit.h"

namespace {
struct TKernel : ::testing::Environment {
  void SetUp() override {
    InitRtl();
    InitKernelForTerrova();
  }
  void TearDown() override { DoneKernelForTerrova(); }
};
[[maybe_unused]] auto* const kKernel = ::testing::AddGlobalTestEnvironment(new TKernel);
}  // namespace
