// A project whose scenario sees the run-time library's import units and then
// the kernel's, in the programs' order (ImportsTest); Keep(v) in a script keeps
// v for the test.
#pragma once

#include <vector>

#include "bindings/kernel/ImportsTest.h"

class RtlImportsTest : public ImportsTest {
 protected:
  // The kept values as texts.
  static std::vector<AnsiString> KeptTexts() {
    std::vector<AnsiString> out;
    for (const Variant& v : bt::gKept) out.push_back(VarToStr(v));
    return out;
  }
};
