// The Pascal scripter end to end: the compiler, the loaded program and the
// runner behind TQuillDelphiScripter.
#include <gtest/gtest.h>

#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "DialogService.h"
#include "FakeUnit.h"
#include "QuillInit.h"
#include "QuillScripter.h"
#include "TextCodec.h"

namespace {
// Takes Pascal scripts from source text to their effect: compiling, running, calling routines,
// reporting errors, and saving and loading the compiled program. The fixture gives the scripter a
// fake shape under the name Shape, and scripts leave their results in its Color, where the tests
// read them. Errors arrive here with line, character and text, and Continue tells the scripter
// whether to go on after one.
struct TErrors {
  std::vector<std::pair<Integer, Integer>> At;  // line, character (1-based)
  std::vector<AnsiString> Texts;
  bool Continue = false;
  void OnError(TObject*, const EXCEPINFO& info, Integer ch, Integer line, bool& handled) {
    At.push_back({line, ch});
    Texts.push_back(terrova::AnsiFromWide(info.bstrDescription));
    handled = Continue;
  }
};
}  // namespace

class ScripterPascal : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFakeUnit();
    shape = new TShape(nullptr);
    s = new TQuillDelphiScripter(nullptr);
    s->AddObject(shape, "Shape", false);
    s->OnError = MakeMethod<&TErrors::OnError>(&errors);
  }
  void TearDown() override {
    // The scripter goes first, because it was given the shape and must not outlive it.
    delete s;
    delete shape;
  }
  void SetScript(const char* text) { s->Script()->SetText(text); }

  TShape* shape = nullptr;
  TQuillDelphiScripter* s = nullptr;
  TErrors errors;
};

TEST_F(ScripterPascal, RunsTheMainBlockAndRoutines) {
  SetScript(
      "var n: Integer;\n"
      "function Twice(a: Integer): Integer;\n"
      "begin\n"
      "  Result := a * 2;\n"
      "end;\n"
      "begin\n"
      "  n := 21;\n"
      "  Shape.Color := Twice(n);\n"
      "end.");
  Variant result;
  s->Run(result);
  EXPECT_TRUE(errors.At.empty()) << (errors.Texts.empty() ? "" : errors.Texts[0]);
  EXPECT_EQ(shape->GetColor(), 42);
  // The value the error code has when the run met no error.
  EXPECT_EQ(TQuillScripter::GetErrorCode(), -1);
  struct Case {
    Integer Arg;
    Integer Result;
  };
  for (const Case& c : {Case{1, 2}, Case{-4, -8}, Case{0, 0}}) {
    Variant arg(c.Arg);
    // Routines stay callable after the main block has ended, so the host can use them one by one.
    s->CallProc("Twice", 1, &arg, result);
    EXPECT_EQ(result.AsInteger(), c.Result);
  }
  s->CallProc("NoSuchRoutine", 0, nullptr, result);
  // The loop left 0 in result, so an empty value shows that the failed call cleared it.
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_FALSE(s->IsRunning());
}

TEST_F(ScripterPascal, CheckSyntaxReportsTheLine) {
  struct Case {
    const char* Text;
    bool Ok;
    Integer Line;
  };
  const Case cases[] = {
      {"begin\n  Shape.Color := 1;\nend.", true, 0},
      {"begin\n  Shape.Color := 1;\n  Shape.Color := ;\nend.", false, 3},
      {"var x: Integer;\nbegin\n  x := 1;\n  y := 2;\nend.", false, 4},
  };
  for (const auto& c : cases) {
    errors.At.clear();
    SetScript(c.Text);
    Integer line = 0, ch = 0;
    AnsiString text;
    EXPECT_EQ(s->CheckSyntax(line, ch, text, true), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_TRUE(errors.At.empty());
      continue;
    }
    EXPECT_EQ(line, c.Line) << c.Text << ": " << text;
    // A failed check is reported to OnError as well as through the output parameters, once and
    // with the same line.
    ASSERT_EQ(errors.At.size(), 1u);
    EXPECT_EQ(errors.At[0].first, c.Line);
    EXPECT_EQ(TQuillScripter::GetErrorLine(), c.Line);
    EXPECT_FALSE(text.empty());
  }
}

TEST_F(ScripterPascal, RunTimeErrorReachesOnErrorWithItsLine) {
  SetScript(
      "begin\n"
      "  Shape.Color := 1;\n"
      "  Shape.Fail;\n"
      "  Shape.Color := 2;\n"
      "end.");
  for (bool cont : {false, true}) {
    // Assigning keeps the object the handler is bound to, but also resets Continue, so that is set
    // afterwards.
    errors = TErrors();
    errors.Continue = cont;
    shape->SetColor(0);
    Variant result;
    s->Run(result);
    ASSERT_EQ(errors.At.size(), 1u);
    EXPECT_EQ(errors.At[0].first, 3);
    EXPECT_NE(errors.Texts[0].find("bad value"), AnsiString::npos) << errors.Texts[0];
    EXPECT_EQ(shape->GetColor(), cont ? 2 : 1);
    EXPECT_EQ(s->Stopped(), !cont);
    // Stopping on an error drops the runner, while a run that went on keeps it.
    EXPECT_EQ(s->Runner() == nullptr, !cont);
    EXPECT_EQ(TQuillScripter::GetErrorLine(), 3);
  }
}

TEST_F(ScripterPascal, FailedArrayCreationIsReportedOnce) {
  // The array has 100,000,000 elements, and creating it fails on entry to P. The 5 is therefore
  // never assigned and Color keeps the 1 from the main block.
  SetScript(
      "procedure P;\n"
      "var a: array[0..99999999] of Integer;\n"
      "begin\n"
      "  Shape.Color := 5;\n"
      "end;\n"
      "begin\n"
      "  Shape.Color := 1;\n"
      "  P;\n"
      "end.");
  Variant result;
  s->Run(result);
  ASSERT_EQ(errors.Texts.size(), 1u);
  EXPECT_EQ(errors.Texts[0].rfind("Error creating variant or safe array", 0), 0u) << errors.Texts[0];
  EXPECT_EQ(errors.At[0].first, TQuillScripter::GetErrorLine());
  EXPECT_EQ(shape->GetColor(), 1);
  EXPECT_TRUE(s->Stopped());
}

TEST_F(ScripterPascal, ErrorDialogWithoutHandler) {
  // With no handler set, the scripter asks the user in a dialog instead.
  s->OnError = nullptr;
  SetScript("begin\n  Shape.Fail;\n  Shape.Color := 7;\nend.");
  // Answers the dialog with Cancel and records its text, so the test needs no user. It has to
  // exist before the run.
  TScriptedDialogs dialogs({mrCancel});
  Variant result;
  s->Run(result);
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_NE(dialogs.Questions()[0].Text.find("Continue execution?"), AnsiString::npos);
  EXPECT_NE(dialogs.Questions()[0].Text.find("at Line:2"), AnsiString::npos) << dialogs.Questions()[0].Text;
  EXPECT_NE(shape->GetColor(), 7);
  EXPECT_TRUE(s->Stopped());
}

TEST_F(ScripterPascal, CompiledScriptRoundTrip) {
  SetScript("var k: Integer;\nbegin\n  k := 5;\n  Shape.Color := k * 3;\nend.");
  TMemoryStream stream;
  s->SaveCompiledScript(stream);
  // Makes sure the header is there before its eight bytes are compared.
  ASSERT_GT(stream.Size(), 8);
  EXPECT_EQ(stream.Bytes().substr(0, 8), "ZJsc3.11");

  TQuillDelphiScripter loaded(nullptr);
  // The new scripter is given its own Shape before loading, so the loaded program can resolve the
  // name.
  loaded.AddObject(shape, "Shape", false);
  stream.SetPosition(0);
  loaded.LoadCompiledScript(stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(loaded.Script()->Text(), s->Script()->Text());  // the second field is the script text
  Variant result;
  loaded.Run(result);
  // 5 * 3, computed by the loaded program without compiling the text again in the test.
  EXPECT_EQ(shape->GetColor(), 15);

  TMemoryStream again;  // a loaded script saves the same program again
  loaded.SaveCompiledScript(again);
  EXPECT_EQ(again.Bytes(), stream.Bytes());
}

TEST_F(ScripterPascal, UserVariables) {
  // Supplies a variable that the script does not declare. GetID gives Speed an id and leaves other
  // names alone; Get and Set can ignore the id, as there is one variable.
  struct Host {
    Variant Speed{Integer(10)};
    Integer Sets = 0;
    void GetID(const AnsiString& name, Integer& id) {
      if (SameText(name, "Speed")) id = 5;
    }
    void Get(const AnsiString&, Integer, Variant& v) { v = Speed; }
    void Set(const AnsiString&, Integer, const Variant& v) {
      Speed = v;
      ++Sets;
    }
  } host;
  s->OnGetUserVarID = MakeMethod<&Host::GetID>(&host);
  s->OnGetUserVar = MakeMethod<&Host::Get>(&host);
  s->OnSetUserVar = MakeMethod<&Host::Set>(&host);
  SetScript("begin\n  Speed := Speed + 1;\n  Shape.Color := Speed;\nend.");
  Variant result;
  s->Run(result);
  EXPECT_TRUE(errors.At.empty()) << (errors.Texts.empty() ? "" : errors.Texts[0]);
  // The single assignment calls Set once with 10 + 1, and the next statement reads the 11 back
  // through Get.
  EXPECT_EQ(host.Sets, 1);
  EXPECT_EQ(host.Speed.AsInteger(), 11);
  EXPECT_EQ(shape->GetColor(), 11);
}

TEST_F(ScripterPascal, RemovedItemIsGoneFromTheCompiledScript) {
  SetScript("begin\n  Shape.Color := 9;\nend.");
  Variant result;
  s->Run(result);
  EXPECT_EQ(shape->GetColor(), 9);
  // Clears the 9 of the first run, so the check below can tell whether the second run still
  // reached the shape.
  shape->SetColor(0);
  s->RemoveItem("Shape");
  s->Run(result);
  EXPECT_EQ(shape->GetColor(), 0);
}
