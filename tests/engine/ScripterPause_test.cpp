// Breakpoints, run to line, trace and step orders of the Pascal scripter on a
// compiled script: where each order pauses, what the script printed on the
// way, and what the scripter reports while paused and after the run.
#include <gtest/gtest.h>

#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "FakeUnit.h"
#include "QuillDebug.h"
#include "QuillInit.h"
#include "QuillScript.h"
#include "QuillScripter.h"

namespace {

// Lines are 0-based. A routine's return carries the line of the token after
// its `end;` (line 6 here), and the jump to the main block line 0.
const char* const kScript =
    "var i, s;\n"                 // 0
    "procedure Note(t);\n"        // 1
    "begin\n"                     // 2
    "  s := s + t;\n"             // 3
    "  PrintLn(t);\n"             // 4
    "end;\n"                      // 5
    "begin\n"                     // 6
    "  s := '';\n"                // 7
    "  PrintLn('a');\n"           // 8
    "  for i := 1 to 2 do\n"      // 9
    "    PrintLn('loop');\n"      // 10
    "  Note('n');\n"              // 11
    "  PrintLn('z' + s);\n"       // 12
    "end.\n";                     // 13
const char* const kAll = "a|loop|loop|n|zn|";

struct TEvents {
  AnsiString Out;
  std::vector<Integer> Paused;
  std::vector<Integer> Statements;
  std::vector<Integer> ErrorLines;
  bool Continue = false;
  void Print(const AnsiString& text, Integer) { Out += text + "|"; }
  void Pause(TScriptRunner*, Integer line, Integer) { Paused.push_back(line); }
  void Statement(TScriptRunner*, Integer line) { Statements.push_back(line); }
  void Error(TObject*, const EXCEPINFO&, Integer, Integer line, bool& handled) {
    ErrorLines.push_back(line);
    handled = Continue;
  }
};

class ScripterPause : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFakeUnit();
    fOldPrint = SetPrintHook(TPrintHook::Bind<&TEvents::Print>(&ev));
    s.Script()->SetText(kScript);
    s.DebugObject = &debug;
    s.OnPause = MakeMethod<&TEvents::Pause>(&ev);
    s.OnStatement = MakeMethod<&TEvents::Statement>(&ev);
    s.OnError = MakeMethod<&TEvents::Error>(&ev);
  }
  void TearDown() override { SetPrintHook(fOldPrint); }

  // What the kernel and the editor read between orders.
  void ExpectState(Integer pausedAt, const std::string& where) {
    EXPECT_EQ(s.IsPaused(), pausedAt >= 0) << where;
    EXPECT_EQ(s.PauseLine(), pausedAt) << where;
    EXPECT_FALSE(s.IsRunning()) << where;
    EXPECT_FALSE(s.Stopped()) << where;
    EXPECT_EQ(TQuillScripter::GetErrorCode(), -1) << where;
    if (pausedAt >= 0) {
      EXPECT_GE(debug.GetCurrentLine(), pausedAt) << where;
      EXPECT_EQ(debug.StopLine, pausedAt) << where;
      EXPECT_EQ(debug.Scripter, &s) << where;
    } else {
      EXPECT_LT(debug.GetCurrentLine(), 0) << where;
    }
  }

  TEvents ev;
  Variant result_;
  TQuillDelphiScripter s{nullptr};
  TDebugObject debug;

 private:
  TPrintHook fOldPrint;
};

struct TOrder {
  char Kind;  // R run, L run to line, N run to next line, T trace into, S step over, X terminate
  Integer Line;
  Integer PausedAt;  // -1: the run is over
  const char* Printed;
};

struct TCase {
  const char* Name;
  std::vector<Integer> BreakPoints;
  std::vector<TOrder> Orders;
};

}  // namespace

TEST_F(ScripterPause, OrdersPauseAndContinue) {
  const std::vector<TCase> cases = {
      {"breakpoint", {8}, {{'R', 0, 8, ""}, {'R', 0, -1, kAll}, {'R', 0, 8, ""}}},
      // The loop line holds the jump into the loop, then each pass.
      {"loop breakpoint",
       {10},
       {{'R', 0, 10, "a|"}, {'R', 0, 10, ""}, {'R', 0, 10, "loop|"}, {'R', 0, -1, "loop|n|zn|"}}},
      {"breakpoint in a routine", {4}, {{'R', 0, 4, "a|loop|loop|"}, {'R', 0, -1, "n|zn|"}}},
      {"run to line", {}, {{'L', 9, 9, "a|"}, {'L', 12, 12, "loop|loop|n|"}, {'R', 0, -1, "zn|"}}},
      {"run to line stops at a breakpoint first", {3}, {{'L', 12, 3, "a|loop|loop|"}, {'L', 12, 12, "n|"}}},
      {"run to a line without code", {}, {{'L', 5, 6, ""}, {'L', 5, 7, ""}}},
      {"negative run-to line runs to the end", {}, {{'L', -5, -1, kAll}}},
      {"trace into",
       {},
       {{'T', 0, 0, ""},       {'T', 0, 6, ""},      {'T', 0, 7, ""},       {'T', 0, 8, ""},  {'T', 0, 9, "a|"},
        {'T', 0, 10, ""},      {'T', 0, 10, ""},     {'T', 0, 10, "loop|"}, {'T', 0, 11, "loop|"},
        {'T', 0, 2, ""},       {'T', 0, 3, ""},      {'T', 0, 4, ""},       {'T', 0, 6, "n|"},
        {'T', 0, 12, ""},      {'T', 0, -1, "zn|"},  {'T', 0, 0, ""}}},
      {"step over a call", {}, {{'L', 11, 11, "a|loop|loop|"}, {'S', 0, 12, "n|"}, {'S', 0, -1, "zn|"}}},
      {"step over inside a routine",
       {3},
       {{'R', 0, 3, "a|loop|loop|"}, {'S', 0, 4, ""}, {'S', 0, 6, "n|"}, {'S', 0, 12, ""}}},
      {"step over stops at a breakpoint in the call",
       {4},
       {{'L', 11, 11, "a|loop|loop|"}, {'S', 0, 4, ""}, {'R', 0, -1, "n|zn|"}}},
      {"run to next line", {9}, {{'N', 0, 6, ""}, {'R', 0, 9, "a|"}, {'N', 0, 10, ""}, {'N', 0, 11, "loop|loop|"},
        {'N', 0, 12, "n|"}, {'N', 0, -1, "zn|"}}},
      {"trace then run", {12}, {{'T', 0, 0, ""}, {'T', 0, 6, ""}, {'R', 0, 12, "a|loop|loop|n|"}, {'R', 0, -1, "zn|"}}},
      {"terminate a paused run",
       {8},
       {{'R', 0, 8, ""}, {'X', 0, -1, ""}, {'R', 0, 8, ""}, {'X', 0, -1, ""}, {'T', 0, 0, ""}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    s.Reset();
    debug.BreakPoints->Clear();
    for (Integer line : c.BreakPoints) debug.AddBreakPoint(line);
    ev = TEvents();
    debug.StopLine = -1;
    Integer lastStop = -1;
    for (size_t o = 0; o < c.Orders.size(); ++o) {
      const TOrder& order = c.Orders[o];
      const std::string where = std::string(1, order.Kind) + " #" + std::to_string(o);
      const size_t pauses = ev.Paused.size();
      ev.Out.clear();
      Variant result;
      switch (order.Kind) {
        case 'R': s.Run(result); break;
        case 'L': s.RunToLine(order.Line, result); break;
        case 'N': s.RunToNextLine(result); break;
        case 'T': s.TraceInto(); break;
        case 'S': s.StepOver(); break;
        case 'X': s.Terminate(); break;
      }
      EXPECT_EQ(ev.Out, order.Printed) << where;
      ExpectState(order.PausedAt, where);
      // A run that goes on leaves the line of the last stop (a trace order
      // that ends the run stopped on the last line).
      if (order.PausedAt >= 0) lastStop = order.PausedAt;
      if (order.Kind == 'R' || order.PausedAt >= 0) {
        EXPECT_EQ(debug.StopLine, lastStop) << where;
      }
      // OnPause fires once for each pause that stands, with its line.
      if (order.PausedAt >= 0) {
        ASSERT_EQ(ev.Paused.size(), pauses + 1) << where;
        EXPECT_EQ(ev.Paused.back(), order.PausedAt) << where;
      } else {
        EXPECT_EQ(ev.Paused.size(), pauses) << where;
      }
    }
    EXPECT_TRUE(ev.ErrorLines.empty());
  }
}

TEST_F(ScripterPause, NegativeRunToLineIsLineZero) {
  Variant result;
  s.RunToLine(-5, result);
  EXPECT_EQ(s.RunToLine(), 0);
  EXPECT_EQ(s.LastRunToLine(), 0);
  s.Run(result);
  EXPECT_EQ(s.RunToLine(), -1);
  EXPECT_EQ(s.LastRunToLine(), -1);
  EXPECT_EQ(ev.Out, "a|loop|loop|n|zn|a|loop|loop|n|zn|");
}

TEST_F(ScripterPause, StatementHookSeesTheLinesOfAWatchedRun) {
  debug.AddBreakPoint(12);
  Variant result;
  s.Run(result);
  ASSERT_TRUE(s.IsPaused());
  ASSERT_FALSE(ev.Statements.empty());
  EXPECT_EQ(ev.Statements.front(), 0);
  EXPECT_EQ(ev.Statements.back(), 12);
  for (Integer line : {3, 4, 8, 9, 10, 11})
    EXPECT_NE(std::find(ev.Statements.begin(), ev.Statements.end(), line), ev.Statements.end()) << line;
}

// The editor evaluates and calls routines while the run is paused; both
// leave the paused run where it is.
TEST_F(ScripterPause, CallsDuringAPauseLeaveItInPlace) {
  debug.AddBreakPoint(12);
  Variant result;
  s.Run(result);
  ASSERT_TRUE(s.IsPaused());
  Variant arg(AnsiString("x"));
  s.CallProc("Note", 1, &arg, result);
  EXPECT_TRUE(s.IsPaused());
  EXPECT_EQ(s.PauseLine(), 12);
  Variant value;
  debug.Evaluate("s", value);
  EXPECT_EQ(value.AsString(), "nx");
  ev.Out.clear();
  s.Run(result);
  EXPECT_EQ(ev.Out, "znx|");
  ExpectState(-1, "after the run");
}

// Reset (the kernel's stop order) drops a paused run; after a change of the
// script the next order starts again.
TEST_F(ScripterPause, ResetAndChangesDropThePause) {
  debug.AddBreakPoint(12);
  Variant result;
  for (int way = 0; way < 2; ++way) {
    ev.Out.clear();
    s.Run(result);
    ASSERT_TRUE(s.IsPaused());
    EXPECT_EQ(ev.Out, "a|loop|loop|n|");
    if (way == 0) {
      s.Reset();
      EXPECT_FALSE(s.IsPaused());
      EXPECT_LT(debug.GetCurrentLine(), 0);
    } else {
      s.Script()->Add("");
    }
  }
  ev.Out.clear();
  s.Run(result);
  EXPECT_EQ(ev.Out, "a|loop|loop|n|");
  EXPECT_TRUE(s.IsPaused());
}

// A run-time error in a continued run: not continued, the run ends, the
// scripter is stopped and reset, and the last-error record holds the line;
// continued, the run goes on to its end.
TEST_F(ScripterPause, ErrorInAContinuedRun) {
  TShape shape(nullptr);
  s.AddObject(&shape, "Shape", false);
  s.Script()->SetText(
      "begin\n"              // 0
      "  PrintLn('a');\n"    // 1
      "  Shape.Fail;\n"      // 2
      "  PrintLn('b');\n"    // 3
      "end.\n");
  for (bool cont : {false, true}) {
    SCOPED_TRACE(cont ? "continued" : "not continued");
    ev = TEvents();
    ev.Continue = cont;
    debug.BreakPoints->Clear();
    debug.AddBreakPoint(1);
    Variant result;
    s.Run(result);
    ASSERT_TRUE(s.IsPaused());
    s.TraceInto();
    ASSERT_TRUE(s.IsPaused());
    EXPECT_EQ(s.PauseLine(), 2);
    s.Run(result);
    EXPECT_EQ(ev.ErrorLines, std::vector<Integer>{3});
    EXPECT_FALSE(s.IsPaused());
    EXPECT_FALSE(s.IsRunning());
    EXPECT_EQ(s.Stopped(), !cont);
    EXPECT_EQ(s.Runner() == nullptr, !cont);
    EXPECT_EQ(TQuillScripter::GetErrorCode(), 1);
    EXPECT_EQ(TQuillScripter::GetErrorLine(), 3);
    EXPECT_LT(debug.GetCurrentLine(), 0);
    EXPECT_EQ(ev.Out, cont ? "a|b|" : "a|");
  }
  // The next run starts clean.
  debug.BreakPoints->Clear();
  ev = TEvents();
  ev.Continue = true;
  Variant result;
  s.Run(result);
  EXPECT_FALSE(s.Stopped());
}

// Orders given from inside a run (here by the statement hook at line 10):
// the scripter reports that it runs, and Reset or Terminate end the run at
// once; Terminate keeps the compiled script, Reset drops it.
TEST_F(ScripterPause, ResetAndTerminateFromInsideARun) {
  struct TInside {
    TQuillScripter* S = nullptr;
    char Order = 0;
    bool SawRunning = true;
    void Statement(TScriptRunner*, Integer line) {
      SawRunning = SawRunning && S->IsRunning();
      if (line == 10 && Order == 'X') S->Terminate();
      if (line == 10 && Order == 'Z') S->Reset();
    }
  };
  debug.AddBreakPoint(12);  // statement checks on
  for (char order : {'X', 'Z'}) {
    SCOPED_TRACE(order);
    s.Reset();
    TInside inside{&s, order};
    s.OnStatement = MakeMethod<&TInside::Statement>(&inside);
    ev.Out.clear();
    Variant result;
    s.Run(result);
    EXPECT_EQ(ev.Out, "a|");
    EXPECT_TRUE(inside.SawRunning);
    EXPECT_EQ(s.Runner() != nullptr, order == 'X');
    ExpectState(-1, "after the order");
    // The next run starts from the beginning; a trace order counts as running too.
    inside.Order = 0;
    ev.Out.clear();
    s.TraceInto();
    s.Run(result);
    EXPECT_EQ(ev.Out, "a|loop|loop|n|");
    EXPECT_TRUE(inside.SawRunning);
    ExpectState(12, "at the breakpoint");
  }
}

// OnStatement alone makes the run report its statements.
TEST_F(ScripterPause, OnStatementWithoutBreakPoints) {
  Variant result;
  s.Run(result);
  EXPECT_EQ(ev.Out, kAll);
  ASSERT_FALSE(ev.Statements.empty());
  EXPECT_EQ(ev.Statements.back(), 13);
  ExpectState(-1, "after the run");
  s.OnStatement = nullptr;
  ev.Statements.clear();
  s.Run(result);
  EXPECT_TRUE(ev.Statements.empty());
}

// The editor may free the scripter or the debug object first.
TEST(ScripterPauseLife, ScripterAndDebugObjectForgetEachOther) {
  RegisterFakeUnit();
  for (bool scripterFirst : {true, false}) {
    auto* debug = new TDebugObject;
    auto* s = new TQuillDelphiScripter(nullptr);
    s->Script()->SetText("var x;\nbegin\n  x := 1;\n  x := 2;\nend.\n");
    s->DebugObject = debug;
    debug->AddBreakPoint(2);  // paused after its one item
    Variant result;
    s->Run(result);
    ASSERT_TRUE(s->IsPaused());
    ASSERT_EQ(debug->Scripter, s);
    TWatchItem* w = debug->Watches->Add();
    w->SetEnabled(true);
    w->SetExpression("x");
    EXPECT_EQ(w->Value(), "1");
    if (scripterFirst) {
      delete s;
      EXPECT_EQ(debug->Scripter, nullptr);
      w->Refresh();
      EXPECT_EQ(w->Value(), "Script is not running");
      delete debug;
    } else {
      delete debug;
      EXPECT_EQ(s->DebugObject, nullptr);
      s->Run(result);  // goes on without breakpoints
      EXPECT_FALSE(s->IsPaused());
      delete s;
    }
  }
}

// A script loaded in compiled form stops at its breakpoints too.
TEST_F(ScripterPause, CompiledScriptPauses) {
  TMemoryStream stream;
  s.SaveCompiledScript(stream);
  TQuillDelphiScripter loaded(nullptr);
  stream.SetPosition(0);
  loaded.LoadCompiledScript(stream);
  loaded.DebugObject = &debug;
  debug.AddBreakPoint(11);
  Variant result;
  loaded.Run(result);
  EXPECT_TRUE(loaded.IsPaused());
  EXPECT_EQ(loaded.PauseLine(), 11);
  EXPECT_EQ(ev.Out, "a|loop|loop|");
  loaded.RunToLine(12, result);
  EXPECT_EQ(loaded.PauseLine(), 12);
  loaded.Run(result);
  EXPECT_FALSE(loaded.IsPaused());
  EXPECT_EQ(ev.Out, kAll);
  debug.Scripter = &s;  // back to the fixture's scripter, which outlives this one
}

// An event link calls the runner straight, outside the scripter's orders:
// such a call runs through even with breakpoints and trace on, and leaves
// no run behind.
TEST_F(ScripterPause, RunnerCallsOutsideOrdersRunThrough) {
  debug.AddBreakPoint(4);
  s.TraceInto();  // trace stays on in the program
  s.Run(result_);
  ASSERT_EQ(s.PauseLine(), 4);
  s.Run(result_);
  ASSERT_FALSE(s.IsPaused());
  ev.Out.clear();
  Variant arg(AnsiString("e"));
  s.Runner()->CallProc("Note", 1, &arg, result_);
  EXPECT_EQ(ev.Out, "e|");
  ExpectState(-1, "after the event");
  ev.Out.clear();
  debug.BreakPoints->Clear();
  s.Run(result_);
  EXPECT_EQ(ev.Out, kAll);
}
