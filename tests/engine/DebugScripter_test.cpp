// Breakpoints and watches on a real script run by the Pascal scripter.
#include <gtest/gtest.h>

#include "ClassesLists.h"
#include "FakeUnit.h"
#include "QuillDebug.h"
#include "QuillPascal.h"
#include "QuillScripter.h"

namespace {

const char* const kScript =
    "var g, s;\n"                    // 0
    "function Half(v): Integer;\n"   // 1
    "begin\n"                        // 2
    "  Result := v div 2;\n"         // 3
    "end;\n"                         // 4
    "procedure Step(n);\n"           // 5
    "var k;\n"                       // 6
    "begin\n"                        // 7
    "  k := n * 10;\n"               // 8
    "  g := g + k;\n"                // 9
    "end;\n"                         // 10
    "begin\n"                        // 11
    "  g := 0;\n"                    // 12
    "  s := 'done';\n"               // 13
    "  Step(25);\n"                  // 14
    "  g := g + 1;\n"                // 15
    "end.\n";

struct WatchCase {
  const char* expr;
  const char* value;
};

// Starts from an empty list and reads each value right after enabling the watch, with no Refresh
// call, so it also checks that SetEnabled evaluates at once.
void ExpectWatches(TDebugObject& debug, std::initializer_list<WatchCase> cases) {
  debug.Watches->Clear();
  for (const WatchCase& c : cases) {
    TWatchItem* w = debug.Watches->Add();
    w->SetExpression(c.expr);
    w->SetEnabled(true);
    EXPECT_EQ(w->Value(), c.value) << c.expr;
  }
}

}  // namespace

TEST(DebugScripter, WatchesAtABreakPointInARoutine) {
  TQuillDelphiScripter scripter(nullptr);
  TStringList lines;
  lines.SetText(kScript);
  scripter.SetScript(&lines);
  TDebugObject debug;
  scripter.DebugObject = &debug;

  // Not started yet.
  ExpectWatches(debug, {{"g", "Script is not running"}});

  debug.AddBreakPoint(9);
  Variant result;
  scripter.Run(result);
  ASSERT_TRUE(scripter.IsPaused());
  EXPECT_EQ(debug.StopLine, 9);
  EXPECT_EQ(debug.Scripter, &scripter);
  EXPECT_GE(debug.GetCurrentLine(), 0);

  // F3 keeps three significant digits, not three decimals: 250 / 3 shows as 83.3, and without a
  // suffix it has eleven.
  ExpectWatches(debug, {
                           {"k", "250"},
                           {"n", "25"},
                           {"k,H", "$FA"},
                           {"s", "'done'"},
                           {"Half(k) + 1", "126"},
                           {"k / 3,F3", "83.3"},
                           {"k / 3", "83.333333333"},
                           {"Step", "Can't evaluate : 'Step'"},
                           {"zz", "Undeclared identifier: 'zz'"},
                       });
  TWatchItem* off = debug.Watches->Add();
  off->SetExpression("k");
  EXPECT_EQ(off->Value(), "<disabled>");

  // Going on finishes the run from where it stopped; then nothing runs.
  debug.RemoveBreakPoint(9);
  scripter.Run(result);
  EXPECT_FALSE(scripter.IsPaused());
  EXPECT_LT(debug.GetCurrentLine(), 0);
  ExpectWatches(debug, {{"g", "Script is not running"}});
  Variant g;
  // The watch refuses once nothing runs, yet Evaluate still reads the global left by the finished
  // run: 0 + 250 + 1.
  debug.Evaluate("g", g);
  EXPECT_EQ(g.AsInteger(), 251);
}
