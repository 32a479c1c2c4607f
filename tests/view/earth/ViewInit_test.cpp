// Every test of the Earth view runs after the program's start-up list.
#include <gtest/gtest.h>

#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "VclInit.h"

namespace {
struct TKernel : ::testing::Environment {
  void SetUp() override {
    InitRtl();
    InitVcl();  // the Earth view is a control: the tests show it in a form
    InitKernelForTerrova();
  }
  void TearDown() override { DoneKernelForTerrova(); }
};
[[maybe_unused]] auto* const kKernel = ::testing::AddGlobalTestEnvironment(new TKernel);
}  // namespace
