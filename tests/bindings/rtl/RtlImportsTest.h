// A project whose scenario sees the run-time library's import units and then
// the kernel's, in the programs' order; Keep(v) in a script keeps v for the
// test.
#pragma once

#include <vector>

#include "KernelForTerrovaInit.h"
#include "RtlImports.h"
#include "bindings/kernel/ImportsTest.h"

class RtlImportsTest : public ImportsTest {
 protected:
  static void SetUpTestSuite() {
    InitKernelForTerrova();
    InitRtlImports();
    ImportsTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    ImportsTest::TearDownTestSuite();
    DoneRtlImports();
    DoneKernelForTerrova();
  }

  // The kept values as texts.
  static std::vector<AnsiString> KeptTexts() {
    std::vector<AnsiString> out;
    for (const Variant& v : bt::gKept) out.push_back(VarToStr(v));
    return out;
  }
};
