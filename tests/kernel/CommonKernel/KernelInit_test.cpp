/*
 * Brings up the run-time library and then the kernel before the first test, and shuts the kernel
 * down after the last.
 */
#include <gtest/gtest.h>

#include "CommonKernelInit.h"
#include "RtlInit.h"

namespace {
struct TKernel : ::testing::Environment {
  void SetUp() override {
    InitRtl();
    InitCommonKernel();
  }
  void TearDown() override { DoneCommonKernel(); }
};
// gtest takes ownership of the environment, so it is not deleted here.
[[maybe_unused]] auto* const kKernel = ::testing::AddGlobalTestEnvironment(new TKernel);
}  // namespace
