// The Free Pascal oracle of this folder's tests: the shared cases and runner,
// with the script side run by the folder's fixture.
#pragma once

#include "../FpcOracle.h"
#include "SysUtilsTest.h"

namespace oracle {

// What both programs start with: Free Pascal's uses clause and routines,
// its typed variables and first statements, and the script's variables.
struct TLanguages {
  const char* FpcPrelude;
  const char* FpcVars;
  const char* FpcStart;
  const char* QuillVars;
};

class FpcOracleTest : public SysUtilsTest {
 protected:
  void Compare(const TGroup& g, const TLanguages& l) {
    oracle::Compare(
        g, FpcProgram(g, l.FpcPrelude, l.FpcVars, l.FpcStart), fDir.Path(),
        [&](const std::string& statements) { return RunScript(statements, l.QuillVars); }, &KeptTexts);
  }

  TFolder fDir{"rtl-oracle"};
};

}  // namespace oracle
