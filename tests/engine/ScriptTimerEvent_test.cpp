// A platform timer's event assigned by a script statement.
#include <gtest/gtest.h>

#include "ExtCtrls.h"
#include "QuillEvents.h"
#include "QuillScripter.h"

// Checks that a script can hook a platform timer by assigning a routine's name to its event
// property, and unhook it by assigning an empty string. The timer stays disabled, so the test
// fires the handler itself.
TEST(ScriptTimerEvent, ScriptAssignsOnTimer) {
  TComponent owner(nullptr);
  auto* timer = new TTimer(&owner);
  timer->SetEnabled(false);
  auto* s = new TQuillDelphiScripter(&owner);
  s->AddObject(timer, "Timer1", false);
  s->Script()->SetText(
      "procedure Ticked(Sender: TObject);\n"
      "begin\n"
      "  Timer1.Interval := Timer1.Interval + 1;\n"
      "end;\n"
      "procedure Stop;\n"
      "begin\n"
      "  Timer1.OnTimer := '';\n"
      "end;\n"
      "begin\n"
      "  Timer1.OnTimer := 'Ticked';\n"
      "end.");
  Variant result;
  s->Run(result);
  EXPECT_EQ(TQuillScripter::GetErrorMessage(), "");
  ASSERT_TRUE(timer->OnTimer());
  EXPECT_TRUE(IsEventThunk(GetMethodProp(timer, "OnTimer")));
  timer->SetInterval(5);
  // Each direct call makes the script add 1 to the interval, so 5 becomes 7.
  timer->OnTimer()(timer);
  timer->OnTimer()(timer);
  EXPECT_EQ(timer->Interval(), 7u);
  // A routine of the same script takes it away again.
  s->CallProcByName("Stop", result);
  EXPECT_EQ(TQuillScripter::GetErrorMessage(), "");
  EXPECT_FALSE(timer->OnTimer());
}
