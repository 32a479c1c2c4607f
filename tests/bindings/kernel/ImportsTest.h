// A project whose scenario sees the player's import units, registered in the
// player's order; Keep(v) in a script keeps v for the test.
#pragma once

#include <initializer_list>
#include <vector>

#include "EarthViewImports.h"
#include "KernelRecords.h"
#include "ProgramUnits.h"
#include "QuillScripter.h"
#include "SScenarioEngine.h"
#include "project/ScenarioTest.h"

namespace bt {
inline std::vector<Variant> gKept;
}  // namespace bt

class ImportsTest : public ScenarioTestBase {
 protected:
  static inline bool gWithRtl = true;
  static void SetUpTestSuite() { SetUpImports(true); }
  // With rtl, the player's units in its order; without, the kernel's and the
  // view's import units alone (no record of the run-time library's units is
  // registered then). The tests' own routines come after them.
  static void SetUpImports(bool rtl) {
    gWithRtl = rtl;
    if (rtl) terrova::PlayerUnits().Start();
    else InitEarthViewImports();
    ScenarioTestBase::SetUpTestSuite();
    bind::Unit u("ImportsTests");
    u.routine("Keep", [](Variant v) { bt::gKept.push_back(v); }, {"V"});
  }
  static void TearDownTestSuite() {
    ScenarioTestBase::TearDownTestSuite();
    if (gWithRtl) terrova::PlayerUnits().Stop();
    else DoneEarthViewImports();
  }
  void SetUp() override {
    ScenarioTestBase::SetUp();
    TQuillScripter::ClearErrorInfo();
    bt::gKept.clear();
  }

  // Runs the statements (with the variables, when named) as the project's
  // scenario; the error message, empty when none.
  AnsiString RunScenario(const AnsiString& statements, const AnsiString& vars = "") {
    SE->SetScriptText((vars.empty() ? AnsiString() : "var " + vars + ";\r\n") + "begin\r\n" + statements +
                      "\r\nend.\r\n");
    SE->Run();
    return TQuillScripter::GetErrorCode() == -1 ? AnsiString() : TQuillScripter::GetErrorMessage();
  }

  // The same with a host object the script names.
  AnsiString RunWithObject(TObject* obj, const AnsiString& name, const AnsiString& statements, const AnsiString& vars) {
    TQuillScripter::ClearErrorInfo();
    SE->SetScriptText("var " + vars + ";\r\nbegin\r\n" + statements + "\r\nend.\r\n");
    SE->CheckSyntax();
    SE->AddObjectToScript(obj, name, false);
    SE->Run();
    return TQuillScripter::GetErrorCode() == -1 ? AnsiString() : TQuillScripter::GetErrorMessage();
  }

  // Each statement, run alone, is a script error whose text names the member.
  struct TBadCall {
    const char* Statement;
    const char* Member;
  };
  void ExpectErrorsNamingTheMember(std::initializer_list<TBadCall> cases) {
    for (const TBadCall& c : cases) {
      SCOPED_TRACE(c.Statement);
      TQuillScripter::ClearErrorInfo();
      const AnsiString error = RunScenario(c.Statement, "r");
      EXPECT_NE(error.find(AnsiString("'") + c.Member + "'"), AnsiString::npos) << error;
    }
  }

  TGScenarioEngine* SE = Project.ScenarioEngine();
};
