// The scripter over a small fake runner: each script line is a statement;
// "@err" fails the compile at its column, "@fail" reports a run-time error,
// "@pause" stops the run there.
#include <gtest/gtest.h>

#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "ClassesFiler.h"
#include "DialogService.h"
#include "FakeUnit.h"
#include "QuillDebug.h"
#include "QuillLastError.h"
#include "QuillRunner.h"
#include "QuillScripter.h"
#include "QuillSystem.h"
#include "TextCodec.h"

namespace {
// Shared trace of what the fake runner did, in order. A fresh start of the main block logs "call "
// with an empty name, and every line that runs logs "line N" with its 0-based number. SetUp
// empties it, and tests clear it again just before the order whose lines they compare.
std::vector<std::string> gLog;

// Runs a script without a real compiler. Compile or LoadFromStream fills Lines, CallProc and
// TraceInto both hand over to RunLines, and Next together with Parked carries a paused run from
// one order to the next.
class TFakeRunner : public TScriptRunner {
  TR_CLASS(TFakeRunner, TScriptRunner)
  TFakeRunner() : TFakeRunner(nullptr) {}
  // Live counts the runners that exist, so TearDown can tell whether a scripter left one behind.
  explicit TFakeRunner(TComponent* scripter) : TScriptRunner(scripter) { ++Live; }
  ~TFakeRunner() override { --Live; }
  static inline int Live = 0;

  std::vector<AnsiString> Lines;
  Integer Next = 0;  // the next line to run
  // Asks RunLines to stop after the current line. It can be raised from outside through Stop or
  // SetStopRequested, or by RunLines itself on a pause or an error that was not continued.
  bool StopFlag = false;

  bool Compile(const AnsiString& source) override {
    TStringList lines;
    lines.SetText(source);
    for (Integer i = 0; i < lines.Count(); ++i) {
      size_t at = lines.Strings(i).find("@err");
      if (at != AnsiString::npos) CompileError(this, this, "Unknown identifier: err", i, Integer(at));
    }
    // Lines is refilled after the whole source has been scanned for errors, so the scan never
    // works on a half-replaced script.
    Lines.clear();
    for (Integer i = 0; i < lines.Count(); ++i) Lines.push_back(lines.Strings(i));
    return true;
  }
  void GetIdentifiers(TStrings&) override {}
  // As the program: a stopped run is kept (parked) and the next call of the
  // main block or trace goes on from there; trace stays on once set.
  void CallProc(const AnsiString& name, Integer, Variant*, Variant& result) override {
    ++RunCount;
    // Lowers RunCount on every way out of the call, including an exception that passes through
    // RunLines when UseExceptions is on. A count left raised would make GetCurrentLine act as if a
    // run were still active.
    struct Done {
      std::atomic<Integer>& count;
      ~Done() { --count; }
    } done{RunCount};
    TDebugObject* debug = Scripter->DebugObject;
    // Worked out anew for each call. With no breakpoints and no run-to line above 0, hooks and
    // pause tests are skipped altogether, so a plain Run goes to the end even if Trace is still
    // set from an earlier order.
    Checks = (debug && debug->BreakPointCount() > 0) || Scripter->RunToLine() > 0;
    // A parked run keeps Next and logs no "call " entry, which is how the tests tell a continued
    // run from a new one.
    if (!Parked) {
      gLog.push_back("call " + name);
      Next = 0;
    }
    RunLines();
    // The result is simply the number of lines, which lets a test see which version of the script
    // was compiled.
    result = Variant(Integer(Lines.size()));
  }
  void TraceInto() override {
    Trace = true;
    Checks = true;
    if (!Parked) Next = 0;
    RunLines();
  }
  void Stop() override {
    StopFlag = true;
    Parked = false;
  }
  void SetStopRequested(bool value) override { StopFlag = value; }
  Integer GetCurrentLine() override {
    return (Parked || RunCount > 0) && Next < Integer(Lines.size()) ? Next : -1;
  }
  // The compiled form is the joined text written as one string. LoadFromStream must read it back
  // with the matching call and split it again, so a change to one side needs the same change on
  // the other.
  void SaveToStream(TStream& s) override {
    TWriter w(&s);
    w.WriteString(Join());
  }
  void LoadFromStream(TStream& s) override {
    TReader r(&s);
    TStringList lines;
    lines.SetText(r.ReadString());
    Lines.clear();
    for (Integer i = 0; i < lines.Count(); ++i) Lines.push_back(lines.Strings(i));
  }
  AnsiString Join() const {
    AnsiString s;
    for (const auto& l : Lines) s += l + "\r\n";
    return s;
  }

 private:
  bool Checks = false;
  // Has an effect only while Checks is on. TraceInto sets both, but CallProc may turn Checks off
  // again and leave this set.
  bool Trace = false;
  // True when a stop left lines still to run. A run that ended, or was stopped on its last line,
  // is not parked.
  bool Parked = false;
  // The line that was checked last. Trace pauses when the line differs from it, so the same line
  // does not count as a new step.
  Integer LastLine = -1;

  // Each line is one item: the statement hook, then the item runs, then a
  // stop takes effect.
  void RunLines() {
    // The stop that ended the previous order must not carry over, or a continued run would halt
    // again after a single line.
    StopFlag = false;
    Parked = false;
    while (Next < Integer(Lines.size())) {
      // Advanced before the hooks and the line itself, so that a pause resumes with the following
      // line and the Parked test below compares against what is really left.
      Integer line = Next++;
      const AnsiString& text = Lines[size_t(line)];
      if (Checks) {
        TDebugObject* debug = Scripter->DebugObject;
        if (debug) debug->Scripter = Scripter;
        if (Scripter->LineHook) Scripter->LineHook(this, line);
        if ((Trace && line != LastLine) || (Scripter->RunToLine() > 0 && line >= Scripter->RunToLine()) ||
            (debug && debug->IsBreakPoint(line)))
          StopFlag = true;
        LastLine = line;
        // Fires before the line runs, and also when the line hook itself asked for the stop. The
        // line still runs afterwards, so the pause line appears in the log of the order that
        // paused on it.
        if (StopFlag && Scripter->PauseHook) Scripter->PauseHook(this, line, line);
      }
      gLog.push_back("line " + std::to_string(line));
      size_t at = text.find("@fail");
      if (at != AnsiString::npos) {
        EXCEPINFO info;
        info.bstrDescription = terrova::WideFromAnsi("Division by zero");
        bool handled = false;
        // Recorded before the handler is called, so the last-error record is already filled while
        // OnError or the dialog deals with the error.
        SetLastScriptError(1, "Division by zero", line, Integer(at));  // as the runner does
        ErrorHandler(this, info, Integer(at), line, handled);
        gLog.push_back(handled ? "continued" : "stopped");  // the runner is still alive here
        // An error that is not continued ends the run after this line; a continued one lets the
        // loop go on with the next line.
        if (!handled) StopFlag = true;
      }
      if (StopFlag) {
        Parked = Next < Integer(Lines.size());
        return;
      }
    }
  }
};
}  // namespace

TR_CLASS_IMPL(TFakeRunner) {}

class Scripter : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFakeUnit();
    // SetUp runs for every test, but the class registration outlives the fixture, so it is made
    // once. The extension and description given here are what the lookup by file name and by
    // language finds.
    if (!FindScriptRunner("FakeScript"))
      RegisterClassParams(TFakeRunner::StaticClass(), {"ScriptRun.Extension", "ScriptRun.Description"}, true,
                          {Variant(AnsiString("fks")), Variant(AnsiString("FakeScript"))});
    gLog.clear();
    s = new TQuillScripter(nullptr);
    s->SetLanguage("FakeScript");
  }
  void TearDown() override {
    delete s;
    // Checked after the scripter is gone, so a runner that it, or another scripter of the test,
    // failed to free makes the test fail.
    EXPECT_EQ(TFakeRunner::Live, 0);
  }
  void SetScript(const char* text) { s->Script()->SetText(text); }
  TFakeRunner* Fake() { return static_cast<TFakeRunner*>(s->Runner()); }

  TQuillScripter* s = nullptr;
};

TEST_F(Scripter, PublishedDefaults) {
  struct Case {
    const char* Name;
    Integer Value;
  };
  const Case cases[] = {{"LinkEvents", 1}, {"UseModule", 1}, {"ModalRun", 0}, {"UseExceptions", 0}};
  for (const auto& c : cases) {
    // Compares the live value with the declared default, so changing one of them without the other
    // is caught.
    PPropInfo p = GetPropInfo(s, c.Name);
    ASSERT_NE(p, nullptr) << c.Name;
    EXPECT_EQ(GetOrdProp(s, p), c.Value) << c.Name;
    EXPECT_EQ(p->Default, c.Value) << c.Name;
  }
  for (const char* name : {"Language", "Module", "Script", "ScriptFile", "ScriptName", "OnError", "OnGetUserVarID",
                           "OnGetUserVar", "OnSetUserVar", "OnGetUnitFileName", "OnGetUnitScripter",
                           "OnModuleLoaded", "OnAutoCreateForm"})
    EXPECT_NE(GetPropInfo(s, name), nullptr) << name;
  TQuillDelphiScripter d(nullptr);
  EXPECT_EQ(d.Language(), "DelphiScript");
}

TEST_F(Scripter, RunnerLookup) {
  struct Case {
    const char* Language;
    const char* File;
    const char* Error;  // nullptr: found
  };
  // The language is used first and is matched without regard to case. If it is empty, the
  // extension of the script file decides, again in any case, and the error text names the
  // extension without its dot.
  const Case cases[] = {
      {"FakeScript", "", nullptr},
      {"fakescript", "", nullptr},
      {"", "x.fks", nullptr},
      {"", "dir/x.FKS", nullptr},
      {"Klingon", "", "No Script Runner registered for Klingon language"},
      {"", "x.zz", "No Script Runner registered for zz file type"},
      {"", "", "Scripting Language is not specified"},
  };
  SetLastScriptError(1, "an earlier error", 4, 5);  // not what a lookup reports
  for (const auto& c : cases) {
    TQuillScripter t(nullptr);
    t.SetLanguage(c.Language);
    t.SetScriptFile(c.File);
    if (!c.Error) {
      EXPECT_EQ(t.GetRunnerClass(), TFakeRunner::StaticClass()) << c.Language << c.File;
      continue;
    }
    try {
      t.GetRunnerClass();
      ADD_FAILURE() << "no error for " << c.Language << c.File;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, c.Error);
    }
  }
}

TEST_F(Scripter, RunnerLookupErrorThroughOnErrorBecomesSilentAbort) {
  struct Handler {
    bool Continue;
    Integer Calls = 0;
    void OnError(TObject*, const EXCEPINFO&, Integer, Integer, bool& c) {
      ++Calls;
      c = Continue;
    }
  };
  // OnError is asked once per lookup whichever way it answers. Its answer decides what the caller
  // gets: EAbort if it chose to continue, otherwise an Exception.
  for (bool cont : {true, false}) {
    Handler h{cont};
    s->OnError = MakeMethod<&Handler::OnError>(&h);
    s->SetLanguage("Klingon");
    if (cont)
      EXPECT_THROW(s->GetRunnerClass(), EAbort);
    else
      EXPECT_THROW(s->GetRunnerClass(), Exception);
    EXPECT_EQ(h.Calls, 1);
  }
}

TEST_F(Scripter, RunCompilesOnceAndRunsTheMainBlock) {
  SetScript("a\nb\nc");
  Variant result;
  s->Run(result);
  EXPECT_EQ(result.AsInteger(), 3);
  EXPECT_EQ(TQuillScripter::GetErrorCode(), -1);
  EXPECT_EQ(gLog, (std::vector<std::string>{"call ", "line 0", "line 1", "line 2"}));
  TScriptRunner* first = s->Runner();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Scripter, s);
  // The script never mentions these two items; the scripter adds them itself. "@@@" is the
  // runner's own item, through which user variables are reached.
  EXPECT_TRUE(first->HasItem("vcl"));
  EXPECT_TRUE(first->HasItem("@@@"));
  s->Run(result);
  EXPECT_EQ(s->Runner(), first);  // not compiled again
  // The fake returns the line count, so 4 instead of 3 proves that the changed text was compiled.
  s->Script()->Add("d");         // a change recompiles
  s->Run(result);
  EXPECT_EQ(result.AsInteger(), 4);
  EXPECT_FALSE(s->IsRunning());
}

TEST_F(Scripter, RunToLine) {
  struct Case {
    Integer Line;
    Integer Stored;
    Integer LastLogged;  // the last line that ran
  };
  const Case cases[] = {{-5, 0, 3}, {0, 0, 3}, {2, 2, 2}, {3, 3, 3}, {9, 9, 3}};
  SetScript("a\nb\nc\nd");
  for (const auto& c : cases) {
    gLog.clear();
    s->Reset();
    Variant result;
    s->RunToLine(c.Line, result);
    EXPECT_EQ(s->RunToLine(), c.Stored) << c.Line;
    EXPECT_EQ(s->LastRunToLine(), c.Stored) << c.Line;
    EXPECT_EQ(gLog.back(), "line " + std::to_string(c.LastLogged)) << c.Line;
  }
  Variant result;
  s->Run(result);
  // A plain Run clears the run-to line, so an old target cannot stop a later run.
  EXPECT_EQ(s->RunToLine(), -1);
  EXPECT_EQ(s->LastRunToLine(), -1);
}

TEST_F(Scripter, CheckSyntaxPositions) {
  struct Case {
    const char* Text;
    bool Ok;
    Integer Line;  // 1-based
    Integer Char;
    Integer HandlerLine;  // what OnError and the record see
    Integer HandlerChar;
  };
  // An error at the very first character has no position of its own for
  // OnError: the record's (0-based) one stands.
  const Case cases[] = {
      {"a\nb\nc", true, 1, 1, 0, 0},
      {"a\nb\nxy @err", false, 3, 4, 3, 4},
      {"@err", false, 1, 1, 0, 0},
      {"a\n  @err\n@err", false, 2, 3, 2, 3},
  };
  struct Handler {
    std::vector<std::pair<Integer, Integer>> Seen;
    void OnError(TObject*, const EXCEPINFO&, Integer ch, Integer line, bool&) { Seen.push_back({line, ch}); }
  } h;
  s->OnError = MakeMethod<&Handler::OnError>(&h);
  for (const auto& c : cases) {
    h.Seen.clear();
    SetScript(c.Text);
    // No case expects -7, so an output that CheckSyntax leaves unset fails the comparison. Even a
    // successful check has to set both, to 1 and 1.
    Integer line = -7, ch = -7;
    AnsiString text;
    EXPECT_EQ(s->CheckSyntax(line, ch, text, false), c.Ok) << c.Text;
    EXPECT_EQ(line, c.Line) << c.Text;
    EXPECT_EQ(ch, c.Char) << c.Text;
    EXPECT_EQ(s->Runner(), nullptr);  // the check leaves no compiled script
    if (c.Ok) {
      EXPECT_TRUE(h.Seen.empty());
      EXPECT_EQ(TQuillScripter::GetErrorCode(), -1);
      continue;
    }
    EXPECT_EQ(text, "Unknown identifier: err");
    ASSERT_EQ(h.Seen.size(), 1u) << c.Text;
    EXPECT_EQ(h.Seen[0], std::make_pair(c.HandlerLine, c.HandlerChar));
    EXPECT_EQ(TQuillScripter::GetErrorCode(), 1);
    EXPECT_EQ(TQuillScripter::GetErrorLine(), c.HandlerLine);
    EXPECT_EQ(TQuillScripter::GetErrorChar(), c.HandlerChar);
  }
}

TEST_F(Scripter, CheckSyntaxWithoutHandlerAsksTheDialog) {
  TScriptedDialogs dialogs({mrOk});
  SetScript("a\nb\nc @err");
  Integer line = 0, ch = 0;
  AnsiString text;
  // The scripted answer is OK, yet the check still returns false: choosing to continue does not
  // make a script with an error valid.
  EXPECT_FALSE(s->CheckSyntax(line, ch, text, true));
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  const TDialogQuestion& q = dialogs.Questions()[0];
  EXPECT_EQ(q.Type, mtError);
  EXPECT_TRUE(q.Buttons.Contains(mbOK) && q.Buttons.Contains(mbCancel));
  EXPECT_EQ(q.Text, "Unknown identifier: err\r\n at Line:3, Char:3. \r\n\r\nContinue execution?");
}

TEST_F(Scripter, CompileErrorLeavesTheScripterUnpreparedAndStopped) {
  struct Handler {
    Integer Calls = 0;
    void OnError(TObject*, const EXCEPINFO&, Integer, Integer, bool&) { ++Calls; }
  } h;
  s->OnError = MakeMethod<&Handler::OnError>(&h);
  SetScript("a\n@err");
  // Starts out filled to show that a failed Run clears the result instead of leaving the caller's
  // old value.
  Variant result(Integer(5));
  s->Run(result);
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_TRUE(s->Stopped());
  EXPECT_EQ(s->Runner(), nullptr);
  EXPECT_EQ(h.Calls, 1);
  EXPECT_EQ(TQuillScripter::GetErrorLine(), 2);
  EXPECT_FALSE(IsScripterRegistered(s));
}

// Run-time errors: OnError decides; without it the dialog does (OK goes on,
// Cancel stops and resets); UseExceptions raises the formatted text.
TEST_F(Scripter, RunTimeErrorDelivery) {
  struct Case {
    int Handler;  // 0 none, 1 OnError continues, 2 OnError stops
    TModalResult Answer;
    bool UseExceptions;
    std::vector<std::string> Log;
    bool Reset;
    size_t Questions;
  };
  const std::vector<Case> cases = {
      {1, mrNone, false, {"call ", "line 0", "continued", "line 1"}, false, 0},
      {2, mrNone, false, {"call ", "line 0", "stopped"}, true, 0},
      {0, mrOk, false, {"call ", "line 0", "continued", "line 1"}, false, 1},
      {0, mrCancel, false, {"call ", "line 0", "stopped"}, true, 1},
  };
  struct Handler {
    explicit Handler(bool c) : Continue(c) {}
    bool Continue;
    Integer Line = -1, Char = -1;
    AnsiString Text;
    void OnError(TObject*, const EXCEPINFO& info, Integer ch, Integer line, bool& c) {
      Line = line;
      Char = ch;
      Text = terrova::AnsiFromWide(info.bstrDescription);
      c = Continue;
    }
  };
  for (const auto& c : cases) {
    // A new scripter for each case, so that the handler, the stopped state and the compiled script
    // of one case do not reach the next.
    TQuillScripter t(nullptr);
    t.SetLanguage("FakeScript");
    t.Script()->SetText("x := 1 div 0; @fail\ny");
    Handler h(c.Handler == 1);
    if (c.Handler) t.OnError = MakeMethod<&Handler::OnError>(&h);
    TScriptedDialogs dialogs({c.Answer});
    gLog.clear();
    Variant result;
    t.Run(result);
    EXPECT_EQ(gLog, c.Log) << c.Handler << " " << c.Answer;
    EXPECT_EQ(t.Runner() == nullptr, c.Reset);
    EXPECT_EQ(t.Stopped(), c.Reset);
    EXPECT_EQ(dialogs.Questions().size(), c.Questions);
    EXPECT_EQ(TQuillScripter::GetErrorCode(), 1);
    EXPECT_EQ(TQuillScripter::GetErrorLine(), 1);
    EXPECT_EQ(TQuillScripter::GetErrorChar(), 15);
    if (c.Handler) {
      EXPECT_EQ(h.Line, 1);
      EXPECT_EQ(h.Char, 15);
      EXPECT_EQ(h.Text, "Division by zero");
    } else {
      EXPECT_EQ(dialogs.Questions()[0].Text,
                "Division by zero\r\n at Line:1, Char:15. \r\n\r\nContinue execution?");
    }
  }
}

TEST_F(Scripter, UseExceptionsRaisesTheFormattedError) {
  s->SetUseExceptions(true);
  SetScript("@fail");
  // Given no answers, since the error has to leave Run as an exception without any question. The
  // message is the dialog's text without its closing question.
  TScriptedDialogs dialogs;
  Variant result;
  try {
    s->Run(result);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Division by zero\r\n at Line:1, Char:1. ");
  }
  EXPECT_TRUE(dialogs.Questions().empty());
}

TEST_F(Scripter, ErrorWhileTheDialogShowsContinuesSilently) {
  // A second error raised by the dialog's own answer path: the scripter
  // answers it with "continue" without a second question.
  struct Nested : TDialogService {
    TQuillScripter* S;
    Integer Asked = 0;
    bool Inner = false;
    TModalResult MessageDlg(const TDialogQuestion&) override {
      ++Asked;
      EXCEPINFO info;
      info.bstrDescription = terrova::WideFromAnsi("again");
      // Inner starts as false and has to come back true. The outer error is still answered with
      // Cancel, so the run stops and resets: the nested answer does not replace the outer one.
      S->HandleError(S, info, 1, 1, Inner);
      return mrCancel;
    }
  } nested;
  nested.S = s;
  TDialogService* before = SetDialogService(&nested);
  SetScript("@fail\nb");
  Variant result;
  s->Run(result);
  // The service is a local object, so the previous one has to be put back before the test ends.
  SetDialogService(before);
  EXPECT_EQ(nested.Asked, 1);
  EXPECT_TRUE(nested.Inner);
  EXPECT_TRUE(s->Stopped());
  EXPECT_EQ(s->Runner(), nullptr);
}

TEST_F(Scripter, ErrorMessageIsBroadcast) {
  struct Receiver : TMessageReceiver {
    std::vector<std::pair<AnsiString, intptr_t>> Seen;
    // WParam carries a pointer to the error record. The text and line are copied out during the
    // call instead of keeping the pointer. LParam tells the two broadcasts apart: 0 before the
    // question, 1 once the run continues.
    void Dispatch(TEngineMessage& m) override {
      if (m.Msg != qmScriptError) return;
      auto* r = reinterpret_cast<TScriptErrorRecord*>(m.WParam);
      Seen.push_back({terrova::AnsiFromWide(r->ExcepInfo.bstrDescription) + "@" + IntToStr(r->LineNo), m.LParam});
    }
  } receiver;
  AddMessageReceiver(&receiver);
  TScriptedDialogs dialogs({mrOk});
  SetScript("a\n@fail");
  Variant result;
  s->Run(result);
  RemoveMessageReceiver(&receiver);
  ASSERT_EQ(receiver.Seen.size(), 2u);  // once before asking, once more when continuing
  EXPECT_EQ(receiver.Seen[0].first, "Division by zero@2");
  EXPECT_EQ(receiver.Seen[0].second, 0);
  EXPECT_EQ(receiver.Seen[1].second, 1);
}

TEST_F(Scripter, CompiledScriptRoundTrip) {
  SetScript("a\nb");
  TMemoryStream stream;
  s->SaveCompiledScript(stream);
  std::string_view bytes = stream.Bytes();
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 8), "ZJsc3.11");

  TQuillScripter t(nullptr);
  t.SetLanguage("FakeScript");
  stream.SetPosition(0);
  t.LoadCompiledScript(stream);
  // Loading has to consume exactly what saving wrote; a leftover byte would mean that the two
  // sides disagree on the format.
  EXPECT_EQ(stream.Position(), stream.Size());
  ASSERT_NE(t.Runner(), nullptr);
  EXPECT_EQ(static_cast<TFakeRunner*>(t.Runner())->Join(), "a\r\nb\r\n");
  // This scripter was never given any text, so its script can only have come from the stream.
  EXPECT_EQ(t.Script()->Text(), "a\r\nb\r\n");
  TMemoryStream again;
  t.SaveCompiledScript(again);
  EXPECT_EQ(again.Bytes(), stream.Bytes());
  gLog.clear();
  Variant result;
  t.Run(result);
  EXPECT_EQ(gLog, (std::vector<std::string>{"call ", "line 0", "line 1"}));
}

TEST_F(Scripter, LoadCompiledScriptChecksEveryMarkerByte) {
  SetScript("a");
  TMemoryStream good;
  s->SaveCompiledScript(good);
  Variant result;
  s->Run(result);
  TScriptRunner* before = s->Runner();
  for (size_t i = 0; i < 8; ++i) {
    std::string bytes(good.Bytes());
    // Flipping this bit always changes the byte, so each pass spoils exactly one position. For a
    // letter it swaps the case, 'Z' to 'z', which a comparison that ignores case would let
    // through.
    bytes[i] = char(bytes[i] ^ 0x20);
    TMemoryStream bad;
    bad.WriteBuffer(bytes.data(), LongInt(bytes.size()));
    bad.SetPosition(0);
    try {
      s->LoadCompiledScript(bad);
      ADD_FAILURE() << "byte " << i;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Invalid stream format");
    }
    // The marker has to be checked before the old runner is dropped, so a rejected stream leaves
    // the compiled script usable.
    EXPECT_EQ(s->Runner(), before);  // unchanged
  }
  TMemoryStream shortStream;
  shortStream.WriteBuffer("ZJsc", 4);
  shortStream.SetPosition(0);
  EXPECT_THROW(s->LoadCompiledScript(shortStream), Exception);
  EXPECT_EQ(s->Runner(), before);
}

TEST_F(Scripter, SaveOfAScriptThatDoesNotCompileWritesNothing) {
  struct Handler {
    void OnError(TObject*, const EXCEPINFO&, Integer, Integer, bool&) {}
  } h;
  s->OnError = MakeMethod<&Handler::OnError>(&h);
  SetScript("@err");
  TMemoryStream stream;
  // Run takes in a compile error, but saving passes it on to the caller. The size check shows that
  // the marker is not written until the compile has succeeded.
  EXPECT_THROW(s->SaveCompiledScript(stream), ECompilerError);
  EXPECT_EQ(stream.Size(), 0);
}

TEST_F(Scripter, NamedItems) {
  TShape* shape = new TShape(nullptr);
  SetScript("a");
  s->AddObject(shape, "Board", false);
  Variant result;
  s->Run(result);
  TScriptRunner* r = s->Runner();
  ASSERT_TRUE(r->HasItem("Board"));
  // Item names ignore case: "Board" is found as "board" here and removed as "BOARD" below.
  EXPECT_EQ(DispatchToObject(r->Items[size_t(r->FindItem("board"))].Dispatch), shape);
  s->AddObject(shape, "Later", true);  // handed to the compiled script at once
  EXPECT_TRUE(r->HasItem("Later"));
  s->RemoveItem("BOARD");
  EXPECT_FALSE(r->HasItem("Board"));
  EXPECT_EQ(s->NamedItemCount(), 1);
  // A new compile builds the runner's items from the scripter's own list, so the removed name must
  // stay away and the later one must return.
  s->Reset();
  s->Run(result);
  EXPECT_FALSE(s->Runner()->HasItem("Board"));
  EXPECT_TRUE(s->Runner()->HasItem("Later"));
  // Drops the compiled script, which holds an item for the shape, before the shape itself is
  // deleted.
  s->Reset();
  delete shape;
}

TEST_F(Scripter, ModuleItems) {
  TDataModule* module = new TDataModule(nullptr);
  module->SetName("Data");
  TShape* inside = new TShape(module);
  inside->SetName("Inside");
  struct Case {
    bool UseModule;
    TComponent* Module;
    bool HasData;
  };
  // A component inside a data module stands for the module that owns it, so both give the item
  // "Data". With UseModule off or no module set, GetModule is null and the item is missing.
  const Case cases[] = {{true, module, true}, {true, inside, true}, {false, module, false}, {true, nullptr, false}};
  SetScript("a");
  for (const auto& c : cases) {
    s->SetUseModule(c.UseModule);
    s->SetModule(c.Module);
    EXPECT_EQ(s->GetModule(), c.HasData ? module : nullptr);
    // Items are handed over when the script is prepared, so the old runner has to go before the
    // new module setting can show.
    s->Reset();
    Variant result;
    s->Run(result);
    EXPECT_EQ(s->Runner()->HasItem("Data"), c.HasData);
    EXPECT_EQ(s->Runner()->HasItem("self"), c.HasData && !s->Runner()->GetSelfName().empty());
  }
  s->SetModule(module);
  delete module;  // the scripter forgets it
  EXPECT_EQ(s->Module(), nullptr);
}

TEST_F(Scripter, UserVariables) {
  struct Host {
    std::map<AnsiString, Variant> Values;
    // The host's own ids, 70 and 71, differ on purpose from the indexes the scripter hands out. A
    // name left without an id is unknown and gives -1.
    void GetID(const AnsiString& name, Integer& id) {
      if (name == "Speed") id = 70;
      if (name == "Height") id = 71;
    }
    void Get(const AnsiString& name, Integer id, Variant& v) { v = Values[name + IntToStr(id)]; }
    void Set(const AnsiString& name, Integer id, const Variant& v) { Values[name + IntToStr(id)] = v; }
  } host;
  EXPECT_EQ(s->GetUserVarID("Speed"), -1);  // no handler
  s->OnGetUserVarID = MakeMethod<&Host::GetID>(&host);
  EXPECT_EQ(s->GetUserVarID("Nope"), -1);
  // Indexes follow the order in which names are first found, and asking again returns the same
  // one. Reads and writes take this index, while the host's handlers receive the name and its own
  // id, hence the key "Height71" for index 1.
  EXPECT_EQ(s->GetUserVarID("Speed"), 0);
  EXPECT_EQ(s->GetUserVarID("Height"), 1);
  EXPECT_EQ(s->GetUserVarID("Speed"), 0);
  Variant v(Integer(3));
  s->GetUserVar(0, v);
  EXPECT_TRUE(v.IsEmpty());  // no reader
  EXPECT_EQ(s->SetUserVar(0, Variant(Integer(9))), DISP_E_MEMBERNOTFOUND);
  s->OnGetUserVar = MakeMethod<&Host::Get>(&host);
  s->OnSetUserVar = MakeMethod<&Host::Set>(&host);
  EXPECT_EQ(s->SetUserVar(1, Variant(Integer(9))), S_OK);
  s->GetUserVar(1, v);
  EXPECT_EQ(v.AsInteger(), 9);
  EXPECT_EQ(host.Values.count("Height71"), 1u);
  s->GetUserVar(-1, v);
  EXPECT_TRUE(v.IsEmpty());

  // Through the runner's own item.
  SetScript("a");
  Variant result;
  s->Run(result);
  // Goes the way a script would, by name through the runner's item, and has to reach the same host
  // values as the direct calls above.
  IDispatch* own = s->Runner()->Items[size_t(s->Runner()->FindItem("@@@"))].Dispatch;
  EXPECT_EQ(Call(own, "Height", DISPATCH_PROPERTYGET).AsInteger(), 9);
  Call(own, "Speed", DISPATCH_PROPERTYPUT, {Variant(Integer(4))});
  EXPECT_EQ(host.Values["Speed70"].AsInteger(), 4);
  s->Reset();
  EXPECT_EQ(s->UserVarCount(), 0);
}

TEST_F(Scripter, ReleaseCountsReferences) {
  auto* t = new TQuillScripter(nullptr);
  t->AddRef();
  // A new scripter starts with one reference, so the second Release is the one that destroys it
  // and the pointer must not be used after that.
  EXPECT_EQ(t->RefCount(), 2);
  t->Release();
  EXPECT_EQ(t->RefCount(), 1);
  t->Release();  // frees it
}

// A paused run stays in the scripter and the next order goes on from there.
TEST_F(Scripter, PausedRunsContinue) {
  struct Order {
    char Kind;  // R run, L run to line, T trace into, N run to next line
    Integer Line;
    std::vector<std::string> Ran;
    Integer PausedAt;  // -1: ran to the end
  };
  struct Case {
    std::vector<Integer> BreakPoints;
    std::vector<Order> Orders;
  };
  const std::vector<Case> cases = {
      {{2, 4},
       {{'R', 0, {"call ", "line 0", "line 1", "line 2"}, 2},
        {'R', 0, {"line 3", "line 4"}, 4},
        {'R', 0, {"line 5"}, -1},
        {'R', 0, {"call ", "line 0", "line 1", "line 2"}, 2}}},
      {{1},
       {{'L', 3, {"call ", "line 0", "line 1"}, 1},
        {'L', 3, {"line 2", "line 3"}, 3},
        {'T', 0, {"line 4"}, 4},
        {'T', 0, {"line 5"}, -1},  // a stop on the last line ends the run
        {'T', 0, {"line 0"}, 0}}},
      {{},
       {{'T', 0, {"line 0"}, 0},
        {'T', 0, {"line 1"}, 1},
        {'N', 0, {"line 2"}, 2},  // the line after the pause line
        {'R', 0, {"line 3", "line 4", "line 5"}, -1},
        {'R', 0, {"call ", "line 0", "line 1", "line 2", "line 3", "line 4", "line 5"}, -1}}},
  };
  struct Hooks {
    std::vector<Integer> Paused;
    Integer Statements = 0;
    void Statement(TScriptRunner*, Integer) { ++Statements; }
    void Pause(TScriptRunner*, Integer line, Integer) { Paused.push_back(line); }
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    TQuillDelphiScripter t(nullptr);
    // Replaces the DelphiScript language this class starts with, so that the run goes to the fake
    // runner.
    t.SetLanguage("FakeScript");
    t.Script()->SetText("a\nb\nc\nd\ne\nf");
    TDebugObject debug;
    for (Integer line : cases[k].BreakPoints) debug.AddBreakPoint(line);
    t.DebugObject = &debug;
    Hooks hooks;
    t.OnStatement = MakeMethod<&Hooks::Statement>(&hooks);
    t.OnPause = MakeMethod<&Hooks::Pause>(&hooks);
    Integer pauses = 0;
    for (size_t o = 0; o < cases[k].Orders.size(); ++o) {
      const Order& order = cases[k].Orders[o];
      gLog.clear();
      Variant result;
      switch (order.Kind) {
        case 'R': t.Run(result); break;
        case 'L': t.RunToLine(order.Line, result); break;
        case 'T': t.TraceInto(); break;
        case 'N': t.RunToNextLine(result); break;
      }
      EXPECT_EQ(gLog, order.Ran) << "case " << k << " order " << o;
      EXPECT_EQ(t.IsPaused(), order.PausedAt >= 0) << "case " << k << " order " << o;
      EXPECT_EQ(t.PauseLine(), order.PausedAt) << "case " << k << " order " << o;
      if (order.PausedAt >= 0) {
        ++pauses;
        ASSERT_EQ(Integer(hooks.Paused.size()), pauses);
        EXPECT_EQ(hooks.Paused.back(), order.PausedAt);
      }
    }
    EXPECT_GT(hooks.Statements, 0);
  }
}

TEST_F(Scripter, ResetOrAChangeDropsThePause) {
  TDebugObject debug;
  debug.AddBreakPoint(1);
  // The debug object is destroyed when the test body ends, before TearDown deletes the scripter,
  // so this link has to be cleared by then.
  s->DebugObject = &debug;
  SetScript("a\nb\nc");
  Variant result;
  s->Run(result);
  ASSERT_TRUE(s->IsPaused());
  s->Reset();
  EXPECT_FALSE(s->IsPaused());
  s->Run(result);
  ASSERT_TRUE(s->IsPaused());
  s->Script()->Add("d");
  gLog.clear();
  s->Run(result);  // starts again
  EXPECT_EQ(gLog, (std::vector<std::string>{"call ", "line 0", "line 1"}));
}
