#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>

#include "CommonKernelInit.h"
#include "RtlInit.h"

namespace {
// The kernel's units, and a GUI application for the clipboard and the waits.
struct TKernel : ::testing::Environment {
  int argc = 1;
  char name[16] = "test";
  char* argv[2] = {name, nullptr};
  QGuiApplication* App = nullptr;
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The program settings the kernel keeps (the scenario trust) stay in the
    // process's own folders (TestProcess.cpp).
    App = new QGuiApplication(argc, argv);
    InitRtl();
    InitCommonKernel();
  }
  void TearDown() override {
    DoneCommonKernel();
    delete App;
  }
};
[[maybe_unused]] auto* const kKernel = ::testing::AddGlobalTestEnvironment(new TKernel);
}  // namespace
