#include "EngineTestEnv.h"

#include <gtest/gtest.h>

#include "QuillForms.h"
#include "QuillIde.h"
#include "QuillLastError.h"
#include "RtlInit.h"
#include "VclInit.h"

void RegisterTestEvents();  // EventsTestTypes.h: its event types clash with the forms' own

namespace {
void StartTestEngine() {
  InitQuillForms();
  InitQuillIde();
  RegisterTestEvents();
}

// Starts once: later repeats of the program's tests find the engine running.
struct TEngine : ::testing::Environment {
  void SetUp() override {
    static bool started = (InitRtl(), InitVcl(), StartTestEngine(), true);
    (void)started;
  }
};
[[maybe_unused]] auto* const kEngine = ::testing::AddGlobalTestEnvironment(new TEngine);

// Each test starts with no script error recorded: a system error an earlier
// test left would lead every message.
struct TClearErrors : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ClearLastScriptError(); }
};
[[maybe_unused]] const bool kClearErrors =
    (::testing::UnitTest::GetInstance()->listeners().Append(new TClearErrors), true);
}  // namespace

void RestartTestEngine() {
  DoneQuillIde();
  DoneQuillForms();
  StartTestEngine();
}
