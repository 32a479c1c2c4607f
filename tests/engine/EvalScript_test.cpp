/*
 * Evaluates expressions against a compiled Pascal program, both from inside its routines and after
 * it has ended. The fixture compiles the source into a memory image and loads it into the runner;
 * when the running script calls EvalProbe, the function held in gProbe evaluates expressions in
 * the scope of the routine then active. Text takes them through the steps of a watch: suffix,
 * evaluation, display text. gProbe has to be set before RunMain, and TearDown clears it because it
 * captures locals of the test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ClassesStreams.h"
#include "FakeUnit.h"
#include "QuillBinProg.h"
#include "QuillCompiler.h"
#include "QuillDebug.h"
#include "QuillEval.h"
#include "QuillRunner.h"
#include "QuillWrapper.h"

namespace {

// The script calls EvalProbe; the test looks at the program from there.
std::function<void()> gProbe;
void EvalProbe() {
  if (gProbe) gProbe();
}

const char* const kScript = R"(var x, g, s, total;
function Sq(a): Integer;
begin
  Result := a * a;
end;
function Twice(a; b: Integer = 1): Integer;
begin
  Result := (a + b) * 2;
end;
procedure Nop;
begin
end;
procedure Foo(x);
var y;
begin
  y := x + 1;
  total := total + 1;
  EvalProbe;
end;
begin
  x := 10;
  g := 255;
  s := 'abc';
  total := 0;
  Foo(3);
  EvalProbe;
end.
)";

class EvalScript : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFakeUnit();
    // Registration outlives the fixture, which gtest builds anew for each test, so the probe is
    // registered on the first pass only.
    static bool registered = false;
    if (!registered) {
      registered = true;
      bind::Unit u("EvalProbes");
      u.routine("EvalProbe", &EvalProbe, {});
    }
    shape.fCaption = "Shape caption";
    IDispatch* d = nullptr;
    ObjectToDispatch(&shape, d);
    runner.AddItem("Shape1", false, d);
    runner.AddItem("vcl", true, EmptyWrapperDispatch());  // the registered routines
    d->Release();
  }
  // TBinProg reads from the current position, so the image is rewound after compiling. The stream
  // is local: the program has to have read what it needs before Load returns, and Compile must not
  // run again after that.
  void Load(const AnsiString& source) {
    TMemoryStream image;
    runner.Compiler = std::make_unique<THalCompiler>(&runner, source, &image);
    runner.Compiler->Compile();
    image.SetPosition(0);
    runner.Program = std::make_unique<TBinProg>(image, &runner);
  }
  void TearDown() override { gProbe = nullptr; }

  Variant Eval(const AnsiString& text) {
    TExprParser parser;
    parser.Runner = &runner;
    parser.SetExpression(text);
    Variant result;
    parser.Evaluate(result);
    return result;
  }
  AnsiString Text(const AnsiString& text) {
    try {
      AnsiString expr = text;
      Integer digits = 0;
      // Cuts the suffix off expr before evaluation: g,H becomes g with the hex format, and 255
      // comes out as $FF.
      const Integer format = ParseWatchFormat(expr, digits);
      AnsiString out;
      VariantToDisplayText(Eval(expr), format, digits, out, &runner, true, lnPascal);
      return out;
    } catch (const Exception& e) {
      return "error: " + e.Message;
    }
  }

  // Declared before the runner so that it is destroyed after it, since the runner's item wraps
  // this object.
  TShape shape{nullptr};
  TDelphiRunner runner;
};

}  // namespace

TEST_F(EvalScript, LocalsGlobalsAndFunctionsWhileRunning) {
  Load(kScript);
  std::vector<std::pair<AnsiString, AnsiString>> inFoo, inMain;
  const std::vector<const char*> exprs = {"x",         "y",        "g,H",       "s + 'd'", "Sq(4)",   "Sq(y) + x",
                                          "Twice(1)",  "Twice(1, 2)", "Sq",     "Sq(1, 2)", "Nop",     "Foo",
                                          "pi,F3",     "total",    "Shape1.Caption", "x = 3", "(g + 1) / 2,F"};
  Integer calls = 0;
  gProbe = [&] {
    // The first probe comes from Foo, the second from the main block. The expressions do not
    // disturb this count, because Foo, which would call EvalProbe again, is refused as a
    // procedure.
    auto& out = calls++ == 0 ? inFoo : inMain;
    for (const char* e : exprs) out.emplace_back(e, Text(e));
  };
  runner.Program->RunMain();
  ASSERT_EQ(calls, 2);

  // In Foo the parameter x = 3 hides the global 10 and y is 4, so Sq(y) + x is 16 + 3 = 19.
  // Twice(1) takes b = 1 from its default and gives (1 + 1) * 2 = 4.
  const std::vector<AnsiString> fooExpected = {"3",
                                               "4",
                                               "$FF",
                                               "'abcd'",
                                               "16",
                                               "19",
                                               "4",
                                               "6",
                                               "error: Bad parameters count",
                                               "error: Bad parameters count",
                                               "error: Can't evaluate : 'Nop'",
                                               "error: Can't evaluate : 'Foo'",
                                               "3.14",
                                               "1",
                                               "'Shape caption'",
                                               "True",
                                               "128"};
  for (size_t i = 0; i < exprs.size(); ++i) EXPECT_EQ(inFoo[i].second, fooExpected[i]) << "in Foo: " << exprs[i];

  // In the main block the global x is seen and Foo's locals are not.
  EXPECT_EQ(inMain[0].second, "10");
  EXPECT_EQ(inMain[1].second, "error: Undeclared identifier: 'y'");
  EXPECT_EQ(inMain[13].second, "1");
  EXPECT_EQ(inMain[15].second, "False");

  // Calling functions from a watch leaves the run's state alone.
  EXPECT_EQ(Eval("total").AsInteger(), 1);
  EXPECT_EQ(Eval("x").AsInteger(), 10);
  EXPECT_EQ(Eval("Sq(x)").AsInteger(), 100);
}

TEST_F(EvalScript, NestedRoutinesAndLongArgumentLists) {
  // A function of 150 parameters: the argument block is not limited to 100.
  AnsiString params, sum, args;
  // Builds the parameters a0 to a149 and as many arguments of 2, so the sum is 150 * 2 = 300; the
  // first round adds no separator.
  for (int i = 0; i < 150; ++i) {
    params += (i ? ", a" : "a") + std::to_string(i);
    sum += (i ? " + a" : "a") + std::to_string(i);
    args += i ? ", 2" : "2";
  }
  Load("var x, seen;\n"
       "function Sum(" + params + "): Integer;\nbegin\n  Result := " + sum + ";\nend;\n"
       "procedure Outer(p);\n"
       "var x;\n"
       "  procedure Inner(q);\n"
       "  var x;\n"
       "  begin\n"
       "    x := q + 1;\n"
       "    EvalProbe;\n"
       "  end;\n"
       "begin\n"
       "  x := p * 2;\n"
       "  Inner(x);\n"
       "end;\n"
       "begin\n"
       "  x := 'global';\n"
       "  Outer(5);\n"
       "end.\n");
  std::vector<AnsiString> seen;
  gProbe = [&] {
    for (const char* e : {"x", "q", "p"}) seen.push_back(Text(e));
  };
  // Outer(5) sets its x to 10 and passes it as q, and Inner sets its own x to 11.
  runner.Program->RunMain();
  // Inside Inner its own x hides Outer's and the global; Outer's parameter is
  // not Inner's to read.
  EXPECT_EQ(seen, (std::vector<AnsiString>{"11", "10", "error: Undeclared identifier: 'p'"}));
  EXPECT_EQ(Text("Sum(" + args + ")"), "300");
  EXPECT_EQ(Text("Sum(1, 2)"), "error: Bad parameters count");
}
