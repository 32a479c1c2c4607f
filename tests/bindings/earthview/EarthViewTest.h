// A project on a real Earth view whose scenario sees the kernel's and the
// view's import units. The view's units register first, so their listings
// hold every member they bind.
#pragma once

#include "EarthViewImports.h"
#include "KernelForTerrovaInit.h"
#include "bindings/kernel/ImportsTest.h"

class EarthViewTest : public ImportsTest {
 protected:
  static void SetUpTestSuite() {
    InitKernelForTerrova();
    InitEarthViewImports();
    ImportsTest::SetUpTestSuite();
    bind::Unit u("EarthViewTests");
    u.record<TSize>();  // the platform's record, as its own unit registers it
  }
  static void TearDownTestSuite() {
    ImportsTest::TearDownTestSuite();
    DoneEarthViewImports();
    DoneKernelForTerrova();
  }

  // Runs a whole script (declarations and the main block) as the scenario.
  AnsiString RunScript(const AnsiString& text) {
    TQuillScripter::ClearErrorInfo();
    SE->SetScriptText(text);
    SE->Run();
    return TQuillScripter::GetErrorCode() == -1 ? AnsiString() : TQuillScripter::GetErrorMessage();
  }
};
