// Groups of cases run as one project scenario and as one Free Pascal program.
#pragma once

#include "FpcOracle.h"
#include "RtlImportsTest.h"

namespace oracle {

// Cases that only print an expression.
inline std::vector<TCase> Expressions(std::initializer_list<const char*> exprs) {
  std::vector<TCase> out;
  for (const char* e : exprs) out.push_back({"", e});
  return out;
}

class ScenarioOracleTest : public RtlImportsTest {
 protected:
  // Free Pascal's uses clause and routines and its typed variables; the
  // script's variables; the name of the compiler's folder.
  ScenarioOracleTest(const char* fpcPrelude, const char* fpcVars, const char* quillVars, const char* folder)
      : fFpcPrelude(fpcPrelude), fFpcVars(fpcVars), fQuillVars(quillVars), fDir(folder) {}

  void Compare(const TGroup& g) {
    oracle::Compare(
        g, FpcProgram(g, fFpcPrelude, fFpcVars), fDir.Path(),
        [this](const std::string& statements) {
          bt::gKept.clear();
          RunScenario(statements, fQuillVars);  // the cases catch what they raise; the counts tell the rest
          return AnsiString();
        },
        &KeptTexts);
  }

 private:
  const char* fFpcPrelude;
  const char* fFpcVars;
  const char* fQuillVars;
  TFolder fDir;
};

}  // namespace oracle
