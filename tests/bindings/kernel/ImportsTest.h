// A project whose scenario sees the kernel's and the view's import units; Keep(v) in a
// script keeps v for the test.
#pragma once

#include <initializer_list>
#include <vector>

#include "EarthViewImports.h"
#include "KernelRecords.h"
#include "QuillScripter.h"
#include "SScenarioEngine.h"
#include "project/ScenarioTest.h"

namespace bt {
inline std::vector<Variant> gKept;
}  // namespace bt

class ImportsTest : public ScenarioTestBase {
 protected:
  static void SetUpTestSuite() { SetUpImports(true); }
  // The creators of TPoint and TRect belong to the records' own unit; with
  // standIns the tests stand in for it.
  static void SetUpImports(bool standIns) {
    ScenarioTestBase::SetUpTestSuite();
    InitEarthViewImports();
    bind::Unit u("ImportsTests");
    u.routine("Keep", [](Variant v) { bt::gKept.push_back(v); }, {"V"});
    if (!standIns) return;
    u.record<TPoint>();
    u.record<TRect>();
  }
  static void TearDownTestSuite() {
    DoneEarthViewImports();
    ScenarioTestBase::TearDownTestSuite();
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
