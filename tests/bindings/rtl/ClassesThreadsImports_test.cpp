// Threads made by scripts.
//
// Script code runs on the main thread only: a script thread is a real thread,
// but its routine (OnExecute) and its OnTerminate are handed to the main
// thread and run there while the main thread's script pumps
// (CheckSynchronize, WaitFor). Synchronize runs a routine of the script on the
// main thread. What the thread's routine raises is kept as FatalException and
// is not the run's error.
#include <gtest/gtest.h>

#include "Classes.h"
#include "QuillScript.h"
#include "RtlImportsTest.h"

namespace {

class ClassesThreadsTest : public RtlImportsTest {
 protected:
  // A whole program: its declarations, then the main block.
  AnsiString RunProgram(const AnsiString& declarations, const AnsiString& statements) {
    TQuillScripter::ClearErrorInfo();
    SE->SetScriptText(declarations + "\r\nbegin\r\n" + statements + "\r\nend.\r\n");
    SE->Run();
    return TQuillScripter::GetErrorCode() == -1 ? AnsiString() : TQuillScripter::GetErrorMessage();
  }
};

const char* const kWorker =
    "var t, log, sum, n, a, b;\r\n"
    "procedure Report; begin log := log + 'report ' + IntToStr(sum) + ';'; end;\r\n"
    "procedure Work(Sender); var i; begin\r\n"
    "  for i := 1 to 10 do sum := sum + i; log := log + 'work;';\r\n"
    "  t.Synchronize('Report'); log := log + 'after;'; end;\r\n"
    "procedure Done(Sender); begin log := log + 'done ' + Sender.ClassName + ';'; end;\r\n"
    "procedure Boom(Sender); begin log := log + 'boom;'; raise('boom'); end;\r\n"
    "procedure Bad(Sender); var l; begin l := TStringList.Create; log := l[5]; end;\r\n"
    "procedure WaitSelf(Sender); begin t.WaitFor; end;\r\n"
    "procedure Mark(Sender); begin log := log + 'mark;'; end;\r\n"
    "procedure Pump(Sender); var i; begin for i := 1 to 20 do CheckSynchronize(5); end;\r\n";

TEST_F(ClassesThreadsTest, AThreadsRoutineRunsWhileTheMainThreadPumps) {
  EXPECT_EQ(
      RunProgram(kWorker,
                 "log := ''; sum := 0; t := TThread.Create(True); t.OnExecute := 'Work';\r\n"
                 "t.OnTerminate := 'Done'; Keep(t.Suspended); Keep(t.OnExecute); t.Resume; Keep(t.ThreadID <> 0);\r\n"
                 "Keep(log); n := 0;\r\n"
                 "while (Pos('done', log) = 0) and (n < 200) do begin CheckSynchronize(50); n := n + 1; end;\r\n"
                 "Keep(log); Keep(t.WaitFor); Keep(t.FatalException); t.Free;"),
      "");
  EXPECT_EQ(KeptTexts(),
            (std::vector<AnsiString>{"True", "Work", "True", "", "work;report 55;after;done TScriptThread;", "0", ""}));
}

TEST_F(ClassesThreadsTest, WaitForPumpsAndAThreadCreatedRunningStarts) {
  EXPECT_EQ(RunProgram(kWorker,
                       "log := ''; sum := 0; t := TThread.Create(False); t.OnExecute := 'Work';\r\n"
                       "t.WaitFor; Keep(log); Keep(sum); t.Free;"),
            "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"work;report 55;after;", "55"}));
}

// What the routine raises stays with the thread; the script goes on.
TEST_F(ClassesThreadsTest, WhatTheRoutineRaisesIsTheFatalException) {
  for (const char* routine : {"Boom", "Bad"}) {
    SCOPED_TRACE(routine);
    bt::gKept.clear();
    EXPECT_EQ(RunProgram(kWorker, AnsiString("log := ''; t := TThread.Create(False); t.OnExecute := '") + routine +
                                      "';\r\nt.OnTerminate := 'Done'; t.WaitFor; Keep(t.FatalException.ClassName);\r\n"
                                      "Keep(t.FatalException.Message); Keep(log); t.Free; Keep('on');"),
              "");
    ASSERT_EQ(bt::gKept.size(), 4u);
    const std::vector<AnsiString> kept = KeptTexts();
    if (AnsiString(routine) == "Boom") {
      EXPECT_NE(kept[1].find("boom"), AnsiString::npos) << kept[1];
      EXPECT_EQ(kept[2], "boom;done TScriptThread;");
    } else {
      EXPECT_NE(kept[1].find("List index out of bounds (5)"), AnsiString::npos) << kept[1];
      EXPECT_EQ(kept[2], "done TScriptThread;");
    }
    EXPECT_EQ(kept[3], "on");
  }
}

TEST_F(ClassesThreadsTest, FreedOnTerminateByTheMainThread) {
  EXPECT_NE(RunProgram(kWorker,
                       "log := ''; sum := 0; t := TThread.Create(True); t.OnExecute := 'Work';\r\n"
                       "t.FreeOnTerminate := True; Keep(t.FreeOnTerminate); t.Resume; n := 0;\r\n"
                       "while (Pos('after', log) = 0) and (n < 200) do begin CheckSynchronize(50); n := n + 1; end;\r\n"
                       "n := 0; while (n < 20) do begin CheckSynchronize(10); n := n + 1; end;\r\n"
                       "Keep(log); t.Terminate;")
                .find("the object was freed"),
            AnsiString::npos);
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"True", "work;report 55;after;"}));
  // Done while its WaitFor is still in progress further up: freed only once that returns.
  bt::gKept.clear();
  EXPECT_NE(RunProgram(kWorker,
                       "log := ''; a := TThread.Create(True); a.OnExecute := 'Mark'; a.FreeOnTerminate := True;\r\n"
                       "b := TThread.Create(True); b.OnExecute := 'Pump'; b.Resume; a.Resume; a.WaitFor;\r\n"
                       "Keep(log); b.WaitFor; b.Free; a.Resume;")
                .find("the object was freed"),
            AnsiString::npos);
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"mark;"}));
}

// Bad calls are the platform's exceptions, and nothing hangs.
TEST_F(ClassesThreadsTest, BadCallsAreThePlatformsExceptions) {
  const struct {
    const char* Statements;
    const char* Error;
  } cases[] = {
      {"t := TThread.Create(True); t.WaitFor;", "Thread cannot end"},
      {"t := TThread.Create(False); t.Suspend; t.WaitFor;", "Thread cannot end"},
      {"t := TThread.Create(False); t.OnExecute := 'WaitSelf'; t.WaitFor; Keep(t.FatalException.Message);", ""},
      {"t := TThread.Create(False); t.WaitFor; t.Synchronize('Report');", "the thread has ended"},
      {"t := TThread.Create(True); t.Synchronize('NoSuchRoutine');", "Undeclared identifier: 'NoSuchRoutine'"},
      {"t := TThread.Create(True); t.Free; t.Free;", "the object was freed"},
      {"t := TThread.Create(False); t.Free; t.Resume;", "the object was freed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statements);
    bt::gKept.clear();
    const AnsiString error = RunProgram(kWorker, AnsiString("log := ''; sum := 0; ") + c.Statements);
    if (*c.Error) {
      EXPECT_NE(error.find(c.Error), AnsiString::npos) << error;
    } else {
      EXPECT_EQ(error, "");
      ASSERT_EQ(bt::gKept.size(), 1u);
      EXPECT_NE(KeptTexts()[0].find("Thread cannot end"), AnsiString::npos) << KeptTexts()[0];
    }
  }
  // Synchronize from the main thread's own script runs the routine at once.
  EXPECT_EQ(RunProgram(kWorker, "log := ''; sum := 2; t := TThread.Create(True); t.Synchronize('Report'); Keep(log);"),
            "");
  EXPECT_EQ(KeptTexts().back(), "report 2;");
}

}  // namespace

namespace {

// A thread the script leaves waiting for the main thread goes with the script:
// its routine never runs once it is freed, and nothing hangs.
TEST_F(ClassesThreadsTest, AThreadLeftWaitingGoesWithTheScript) {
  EXPECT_EQ(RunProgram(kWorker,
                       "log := 'kept'; sum := 0; t := TThread.Create(False); t.OnExecute := 'Work';\r\n"
                       "t.Priority := tpLower; Keep(t.Priority); t.Resume;"),
            "");
  EXPECT_EQ(RunProgram(kWorker, "Keep(log);"), "");
  EXPECT_EQ(KeptTexts(), (std::vector<AnsiString>{"2", ""}));
}

}  // namespace
