/*
 * Runs small scripts through the project's scenario engine and checks what they did and what the
 * engine reported. A test sets the text and gives a run order; the script leaves its trace in
 * gNotes through Note, while the engine's events land in a TEngineLog. The status, the scripter's
 * error code and the caught messages and dialogs complete the picture. gNotes, gNested and the
 * error record outlive a single test, so the fixture resets them before each one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DataAccessStandIns.h"
#include "DialogService.h"
#include "GIS_Earth.h"
#include "KernelTest.h"
#include "ProjectTest.h"
#include "ScenarioTest.h"
#include "QuillEvents.h"
#include "QuillScripter.h"
#include "SGISEngine.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"
#include "STVclsLibraryStore.h"

namespace {

using kt::gNested;
using kt::gNotes;

// Counts the engine's events and keeps the outcome each reported.
struct TEngineLog {
  Integer Before = 0, After = 0, Checks = 0, Stops = 0;
  std::vector<Integer> AfterCodes, CheckCodes;
  // The position of the latest report: a syntax check and the end of a run both overwrite it.
  // Message is filled by OnAfter alone.
  Integer Line = 0, Char = 0;
  AnsiString Message;
  void OnBefore(TObject*) { ++Before; }
  void OnAfter(TObject*, Integer error, Integer line, Integer ch, const AnsiString& msg) {
    ++After;
    AfterCodes.push_back(error);
    Line = line;
    Char = ch;
    Message = msg;
  }
  void OnCheck(TObject*, Integer error, Integer line, Integer ch, const AnsiString&) {
    ++Checks;
    CheckCodes.push_back(error);
    Line = line;
    Char = ch;
  }
  void OnStop(TObject*) { ++Stops; }
};

class ScenarioEngineTest : public ScenarioTestBase {
 protected:
  // Project belongs to the base class and is therefore already constructed when this initializer
  // uses it.
  TGScenarioEngine* SE = Project.ScenarioEngine();
  TEngineLog Log;

  void SetUp() override {
    ScenarioTestBase::SetUp();
    // The error record is static, and a recorded error keeps later runs from executing, so one
    // left by an earlier test would spoil this one.
    TQuillScripter::ClearErrorInfo();
    gNotes.clear();
    gNested = nullptr;
    SE->OnBeforeRunScenario = MakeMethod<&TEngineLog::OnBefore>(&Log);
    SE->OnAfterRunScenario = MakeMethod<&TEngineLog::OnAfter>(&Log);
    SE->OnAfterCheckSyntax = MakeMethod<&TEngineLog::OnCheck>(&Log);
    SE->OnStopScenario = MakeMethod<&TEngineLog::OnStop>(&Log);
  }
  // The function captures locals of the test by reference, so it must not stay callable once the
  // test has ended.
  void TearDown() override { gNested = nullptr; }
};

TEST_F(ScenarioEngineTest, TheGlobalsResolveToTheProjectsObjects) {
  Earth.SetName("World");
  auto* query = new TADOQuery(nullptr);
  query->SetName("Towns");
  Project.GISEngine()->ManagerAdd(query);
  // A name that doesn't resolve stops the script at compile time, so reaching Note(1) shows that
  // all of them were found. The three assignments show that the names lead to the live objects and
  // not to copies.
  SE->SetScriptText(
      "var v;\r\n"
      "begin\r\n"
      "  v := ScenarioEngine; v := Project; v := Earth; v := World;\r\n"
      "  v := ViewsLibrary; v := LayersLibrary; v := FilesLibrary; v := Layers; v := Towns;\r\n"
      "  GISEngine.GeoUnitsformat := 2;\r\n"
      "  ScenarioEngine.FirstScenario := 'begin end.';\r\n"
      "  Towns.Name := 'Villages';\r\n"
      "  Note(1);\r\n"
      "end.\r\n");
  SE->Run();
  EXPECT_EQ(TQuillScripter::GetErrorCode(), -1) << TQuillScripter::GetErrorMessage();
  EXPECT_EQ(gNotes, std::vector<Integer>{1});
  EXPECT_EQ(Project.GISEngine()->GeoUnitsformat, UF_DD);
  EXPECT_EQ(SE->FirstScenario(), "begin end.");
  EXPECT_EQ(query->Name(), "Villages");
  EXPECT_EQ(SE->Status(), ssRunOK);
}

TEST_F(ScenarioEngineTest, AnUnknownNameIsACompileErrorReportedTwice) {
  SE->SetScriptText("var v;\r\nbegin\r\n  v := Nowhere;\r\nend.\r\n");
  SE->Run();
  EXPECT_EQ(Log.Before, 1);
  // The first report comes from the syntax check, the second from the end of the run, both with
  // code 1. As the check failed, the status doesn't get past ssReady.
  EXPECT_EQ(Log.CheckCodes, std::vector<Integer>{1});
  EXPECT_EQ(Log.AfterCodes, std::vector<Integer>{1});
  EXPECT_EQ(SE->Status(), ssReady);
  EXPECT_TRUE(gNotes.empty());
}

TEST_F(ScenarioEngineTest, RunOrdersFireTheirEventsAndMoveTheStatus) {
  // Empty: the events fire, nothing is checked or run.
  SE->Run();
  EXPECT_EQ(Log.Before, 1);
  EXPECT_EQ(Log.After, 1);
  EXPECT_EQ(Log.Checks, 0);
  EXPECT_EQ(SE->Status(), ssEmpty);

  SE->SetScriptText("begin\r\n  Note(7);\r\nend.\r\n");
  EXPECT_EQ(SE->Status(), ssReady);
  SE->Run();  // checks, then runs
  EXPECT_EQ(Log.Checks, 1);
  EXPECT_EQ(SE->Status(), ssRunOK);
  SE->Run();  // runs without a new check
  EXPECT_EQ(Log.Checks, 1);
  // One for each Run so far: the empty one, the one that checked and the one that didn't. All
  // three end with -1, the code for no error.
  EXPECT_EQ(Log.Before, 3);
  EXPECT_EQ(Log.AfterCodes, (std::vector<Integer>{-1, -1, -1}));
  EXPECT_EQ(gNotes, (std::vector<Integer>{7, 7}));

  // Tracing and stepping fire nothing; Stop fires its event and keeps the status.
  SE->TraceInto();
  SE->StepOver();
  EXPECT_EQ(Log.Before, 3);
  SE->Stop();
  EXPECT_EQ(Log.Stops, 1);
  EXPECT_EQ(SE->Status(), ssRunOK);
  // Stop isn't recorded as a run order, so the last one is still the step.
  EXPECT_EQ(SE->LastRunOrder(), soStepOver);

  SE->CheckSyntax();
  // An explicit check compiles again even though the text hasn't changed since the last one.
  EXPECT_EQ(Log.Checks, 2);
  EXPECT_EQ(SE->Status(), ssCheckSyntaxOK);
}

TEST_F(ScenarioEngineTest, TheFirstScenarioFiresBeforeAndAfterTwice) {
  SE->SetFirstScenario("begin\r\n  Note(1);\r\nend.\r\n");
  SE->RunFirstScenario();
  // The script itself runs once, as the single note shows, so a handler can't take the number of
  // these events for the number of runs.
  EXPECT_EQ(Log.Before, 2);
  EXPECT_EQ(Log.After, 2);
  EXPECT_EQ(gNotes, std::vector<Integer>{1});
  bool ok = false;
  for (auto& m : Messages.Messages) ok |= m.Text == "Execute \"First Scenario\" --> OK";
  EXPECT_TRUE(ok);
  EXPECT_TRUE(Dialogs.Questions().empty());
}

TEST_F(ScenarioEngineTest, AFirstScenarioWhileTheScripterRunsRecordsErrorCodeThree) {
  Integer codeInside = 0, beforeInside = 0, afterInside = 0;
  gNested = [&] {
    // Both variables first hold the counts at entry and are turned into differences below. The
    // outer Run has already fired Before, so it goes from 1 to 2 and leaves 1; After stays at 0
    // because the outer run hasn't ended.
    beforeInside = Log.Before;
    afterInside = Log.After;
    SE->RunFirstScenario();
    // Read at once, before the outer script goes on and can change the record.
    codeInside = TQuillScripter::GetErrorCode();
    beforeInside = Log.Before - beforeInside;
    afterInside = Log.After - afterInside;
  };
  SE->SetFirstScenario("begin\r\n  Note(99);\r\nend.\r\n");
  SE->SetScriptText("begin\r\n  Nested;\r\n  Note(2);\r\nend.\r\n");
  SE->Run();
  EXPECT_EQ(codeInside, 3);
  EXPECT_EQ(beforeInside, 1);  // before only
  EXPECT_EQ(afterInside, 0);
  EXPECT_EQ(gNotes, std::vector<Integer>{2});  // the first scenario never ran
  EXPECT_EQ(TQuillScripter::GetErrorMessage(), "");
}

// The editor's handler: it records the error and lets the run abort.
struct TAbortingHandler {
  Integer Calls = 0;
  void OnError(TObject*, const EXCEPINFO&, Integer, Integer, bool& Handled) {
    ++Calls;
    // Handled arrives false and is left so, which is what makes the run abort.
    EXPECT_FALSE(Handled);
  }
};

TEST_F(ScenarioEngineTest, ARunErrorIsReportedAndBlocksFurtherRunsUntilTheTextChanges) {
  TAbortingHandler handler;
  SE->Scripter()->OnError = MakeMethod<&TAbortingHandler::OnError>(&handler);
  // The divisor is a variable, so the text passes the syntax check and the division by zero only
  // fails while running, after Note(1) and before Note(2).
  SE->SetScriptText("var a: Integer;\r\nbegin\r\n  Note(1);\r\n  a := 0;\r\n  a := 10 div a;\r\n  Note(2);\r\nend.\r\n");
  SE->Run();
  ASSERT_EQ(Log.AfterCodes.size(), 1u);
  EXPECT_EQ(Log.AfterCodes[0], 1);
  EXPECT_FALSE(Log.Message.empty());
  // The text compiled but its run didn't succeed, so the status stays at the check's result.
  EXPECT_EQ(SE->Status(), ssCheckSyntaxOK);
  EXPECT_EQ(gNotes, std::vector<Integer>{1});
  EXPECT_EQ(handler.Calls, 1);
  EXPECT_TRUE(Dialogs.Questions().empty());
  SE->Run();  // the error stays recorded: nothing runs
  EXPECT_EQ(gNotes, std::vector<Integer>{1});
  SE->SetScriptText("begin\r\n  Note(3);\r\nend.\r\n");
  SE->Run();
  EXPECT_EQ(gNotes, (std::vector<Integer>{1, 3}));
  // The handler is a local, while the scripter lives on with the fixture's project.
  SE->Scripter()->OnError.Clear();
}

TEST_F(ScenarioEngineTest, AFirstScenarioErrorIsShownAndReported) {
  SE->SetFirstScenario("var a: Integer;\r\nbegin\r\n  a := 0;\r\n  a := 1 div a;\r\nend.\r\n");
  SE->RunFirstScenario();
  ASSERT_EQ(Dialogs.Questions().size(), 1u);
  const AnsiString& text = Dialogs.Questions()[0].Text;
  // 35 is the length of the heading: 31 characters and two line ends of two characters each.
  EXPECT_EQ(text.substr(0, 35), "Project First Scenario Problem!\r\n\r\n");
  EXPECT_NE(text.find("\r\nAt Line:"), AnsiString::npos);
  EXPECT_NE(text.find("Please Edit project first scenario Source\r\nto correct this error."), AnsiString::npos);
  bool reported = false;
  for (auto& m : Messages.Messages) reported |= m.Text.starts_with("Execute \"First Scenario\" With Error : ");
  EXPECT_TRUE(reported);
  EXPECT_EQ(Log.Before, 2);
  EXPECT_EQ(Log.AfterCodes, (std::vector<Integer>{1, 1}));
}

TEST_F(ScenarioEngineTest, APausedScenarioContinues) {
  SE->SetScriptText("begin\r\n  Note(1);\r\n  Note(2);\r\n  Note(3);\r\nend.\r\n");
  SE->RunToLine(2);  // engine lines count from 0: stops before Note(2)
  EXPECT_EQ(gNotes, std::vector<Integer>{1});
  EXPECT_TRUE(SE->Scripter()->IsPaused());
  EXPECT_EQ(SE->Status(), ssRunOK);
  EXPECT_EQ(SE->RunToLineNumber(), 2);
  EXPECT_EQ(Log.Before, 1);
  // A pause already counts as the end of a run order. Continuing to the end fires the event a
  // second time.
  EXPECT_EQ(Log.After, 1);
  SE->Run();  // continues from the pause
  EXPECT_EQ(gNotes, (std::vector<Integer>{1, 2, 3}));
  EXPECT_FALSE(SE->Scripter()->IsPaused());
  EXPECT_EQ(Log.After, 2);
  EXPECT_EQ(Log.AfterCodes.back(), -1);
}

TEST_F(ScenarioEngineTest, StopEndsAPausedScenario) {
  SE->SetScriptText("begin\r\n  Note(1);\r\n  Note(2);\r\nend.\r\n");
  SE->RunToLine(2);
  ASSERT_TRUE(SE->Scripter()->IsPaused());
  SE->Stop();
  EXPECT_FALSE(SE->Scripter()->IsPaused());
  EXPECT_EQ(Log.Stops, 1);
  SE->Run();  // from the start again
  // The first 1 dates from before the pause. Had the run continued instead of restarting, the
  // notes would be 1, 2.
  EXPECT_EQ(gNotes, (std::vector<Integer>{1, 1, 2}));
}

TEST_F(ScenarioEngineTest, EventLinkOperationsReportToTheIDE) {
  SE->EventCreate(&Earth, "OnRender", "EarthRendered");
  ASSERT_EQ(SE->Scripter()->Events()->Count(), 1);
  SE->EventRename("EarthRendered", "Rendered");
  EXPECT_EQ(SE->Scripter()->Events()->GetItem(0)->GetScriptMethod(), "Rendered");
  // No link has this name, so the list keeps its one entry, yet the request is still reported.
  SE->EventDelete("NotUsed");
  EXPECT_EQ(SE->Scripter()->Events()->Count(), 1);
  SE->EventDelete("Rendered");
  EXPECT_EQ(SE->Scripter()->Events()->Count(), 0);
  std::vector<AnsiString> texts;
  for (auto& m : Messages.Messages) texts.push_back(m.Text);
  // The whole list is compared, so the order counts and any additional message fails the test.
  EXPECT_EQ(texts, (std::vector<AnsiString>{"Create Object Event : OnRender with Scenario Method: EarthRendered",
                                            "Rename Object Event from EarthRendered -> Rendered",
                                            "Delete Object Event : NotUsed", "Delete Object Event : Rendered"}));
}

TEST_F(ScenarioEngineTest, AScenarioOnTheEnginesOnRenderIsCalledOncePerRender) {
  // The main block is empty: the run only makes the procedures callable, and notes can come from
  // the linked events alone.
  SE->SetScriptText(
      "procedure Rendered(Sender: TObject);\r\nbegin\r\n  Note(5);\r\nend;\r\n"
      "procedure Left(Sender: TObject);\r\nbegin\r\n  Note(6);\r\nend;\r\n"
      "begin\r\nend.\r\n");
  TGISEngine* g = Project.GISEngine();
  SE->EventCreate(g, "OnRender", "Rendered");
  SE->EventCreate(g, "OnMouseLeave", "Left");
  SE->Run();
  ASSERT_EQ(TQuillScripter::GetErrorCode(), -1) << TQuillScripter::GetErrorMessage();
  EXPECT_TRUE(gNotes.empty());
  Earth.RenderFrame();
  Earth.RenderFrame();
  // Two frames give two notes. The absence of a 6 shows that the second link isn't triggered by
  // rendering.
  EXPECT_EQ(gNotes, (std::vector<Integer>{5, 5}));
}

TEST_F(ScenarioEngineTest, ScenarioFileFormats) {
  TBaseScenarioEngine base(nullptr);
  struct Case {
    const char* name;
    bool project, plain;
  };
  // Upper and lower case count as equal, and each engine accepts only its own extension. The last
  // name has no dot, so it is a bare name without an extension and both refuse it.
  for (const Case& c : {Case{"a.JSR", true, false}, Case{"a.jsr", true, false}, Case{"a.TXT", false, true},
                        Case{"a.pas", false, false}, Case{"jsr", false, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SE->IsSenarioFileFormat(c.name), c.project);
    EXPECT_EQ(base.IsSenarioFileFormat(c.name), c.plain);
  }
}

}  // namespace
