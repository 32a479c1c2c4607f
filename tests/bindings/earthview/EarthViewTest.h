// A project on a real Earth view whose scenario sees the player's import units
// in the player's order (ImportsTest).
#pragma once

#include "bindings/kernel/ImportsTest.h"

class EarthViewTest : public ImportsTest {
 protected:
  static void SetUpTestSuite() {
    ImportsTest::SetUpTestSuite();
    bind::Unit u("EarthViewTests");
    u.record<TSize>();  // the platform's record, as its own unit registers it
  }

  // Runs a whole script (declarations and the main block) as the scenario.
  AnsiString RunScript(const AnsiString& text) {
    TQuillScripter::ClearErrorInfo();
    SE->SetScriptText(text);
    SE->Run();
    return TQuillScripter::GetErrorCode() == -1 ? AnsiString() : TQuillScripter::GetErrorMessage();
  }
};
