// The fixture base of the project's tests: the GIS kernel and the script
// engine besides the kernel's units, and a timeline that never ticks by itself.
#pragma once

#include <gtest/gtest.h>

#include "KernelForTerrovaInit.h"
#include "KernelTest.h"
#include "ProjectTestEarth.h"
#include "QuillInit.h"

class ProjectTestBase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitKernelForTerrova();
    InitScriptEngine();
  }
  static void TearDownTestSuite() {
    DoneScriptEngine();
    DoneKernelForTerrova();
  }
  kt::ManualSleep Clock;
};
