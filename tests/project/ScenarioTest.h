// What the scenario tests' scripts call back: Note(n) records n, Nested runs
// whatever the test set up while the script is running, and Earth.Zoom (the
// view's own binding belongs to another unit, so the tests bind that member).
#pragma once

#include <functional>
#include <vector>

#include "DialogService.h"
#include "GIS_Earth.h"
#include "KernelTest.h"
#include "ProjectTest.h"
#include "QuillBind.h"
#include "SGISProjectFile.h"

namespace kt {

inline std::vector<Integer> gNotes;
inline std::function<void()> gNested;

// Once per test suite: the suites' ends free the script engine's registries.
inline void RegisterScenarioTestRoutines() {
  bind::Unit u("ScenarioTests");
  u.routine("Note", [](Integer n) { gNotes.push_back(n); }, {"N"});
  u.routine("Nested", [] {
    if (gNested) gNested();
  });
  QB_METHOD(u.cls<TEarth>(), Zoom).names({"Delta"});
  u.event<TNotifyEvent>("TNotifyEvent", {"Sender"});
}

}  // namespace kt

// A project on a real Earth view, with the kernel's messages and the dialogs
// caught.
class ScenarioTestBase : public ProjectTestBase {
 protected:
  static void SetUpTestSuite() {
    ProjectTestBase::SetUpTestSuite();
    kt::RegisterScenarioTestRoutines();
  }
  void SetUp() override { terrova::InstallKernelMessageHook(); }  // tests of other units may have taken it
  kt::MessageSink Messages;
  TScriptedDialogs Dialogs;
  TEarth Earth;
  TGISProject Project{nullptr, &Earth, XTerrova};
};
