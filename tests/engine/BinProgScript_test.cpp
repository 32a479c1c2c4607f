// Script text -> compile -> run: what Print shows.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ClassesStreams.h"
#include "FakeUnit.h"
#include "QuillBinProg.h"
#include "QuillCompiler.h"
#include "QuillDebug.h"
#include "QuillLastError.h"
#include "QuillRunner.h"
#include "QuillScript.h"
#include "QuillScripter.h"

namespace {

// Compiles and loads a script on a Pascal runner whose global item is the
// host namespace and whose named item "Form" is a TShape.
struct TScriptRun {
  TDelphiRunner Runner{nullptr};
  TShape Form{nullptr};
  AnsiString Out;

  explicit TScriptRun(const AnsiString& source) {
    RegisterFakeUnit();
    Form.SetName("Form");
    IDispatch* d = nullptr;
    ObjectToDispatch(&Form, d);
    Runner.AddItem("Form", false, d);
    d->Release();
    Runner.AddItem("", true, EmptyWrapperDispatch());
    TMemoryStream image;
    Runner.Compiler = std::make_unique<THalCompiler>(&Runner, source, &image);
    Runner.Compiler->Compile();
    Runner.Program = std::make_unique<TBinProg>(image, &Runner);
  }
  ~TScriptRun() {
    Runner.Program.reset();
    Runner.ClearItems();
  }
  TBinProg& Prog() { return *Runner.Program; }
  void OnPrint(const AnsiString& text, Integer op) {
    if (op == 0) Out.clear();
    if (op >= 1) Out += text;
    if (op == 2) Out += "\n";
  }
  AnsiString Run() {
    TPrintHook old = SetPrintHook(TPrintHook::Bind<&TScriptRun::OnPrint>(this));
    try {
      Prog().RunMain();
    } catch (...) {
      SetPrintHook(old);
      throw;
    }
    SetPrintHook(old);
    return Out;
  }
};

struct TCase {
  const char* Name;
  const char* Source;
  const char* Output;
};

// Runs each case on its own runner and compares what it prints.
template <size_t N> void ExpectOutputs(const TCase (&cases)[N]) {
  for (const TCase& c : cases) {
    try {
      TScriptRun run(c.Source);
      EXPECT_EQ(run.Run(), c.Output) << c.Name;
    } catch (const Exception& e) {
      ADD_FAILURE() << c.Name << ": " << e.Message;
    }
  }
}

const TCase kCases[] = {
    {"an Integer plus a real 1.0 is a Double",
     "var i; procedure P; var j; begin j := 2147483647; j := j + 1.0; PrintLn(j); end;"
     " begin i := 2147483647; i := i + 1.0; PrintLn(i); P; i := 5; PrintLn(i + 1.0); end.",
     "2147483648\n2147483648\n6\n"},
    {"integer wraparound",
     "var i; begin i := 2147483647; i := i + 1; PrintLn(i); i := i - 1; PrintLn(i); i := 65536; PrintLn(i * i); end.",
     "-2147483648\n2147483647\n0\n"},
    {"div and mod signs",
     "var a, b; begin a := -7; b := 2; PrintLn(a div b); PrintLn(a mod b); a := 7; b := -2; PrintLn(a div b);"
     " PrintLn(a mod b); end.",
     "-3\n-1\n-3\n1\n"},
    {"shifts modulo 32",
     "var a, n; begin a := 1; n := 33; PrintLn(a shl n); a := -1; n := 28; PrintLn(a shr n); end.", "2\n15\n"},
    {"division by zero caught",
     "var a, b; begin a := 7; b := 0; try PrintLn(a div b); except PrintLn('caught ' + ExceptionMessage); end; end.",
     "caught Division by zero\n"},
    {"real division by zero in a routine caught",
     "procedure Main; var a, b, c, z; begin a := 7.5; b := 0; c := 0.0; z := 0;\n"
     "  try PrintLn(a / b); except PrintLn('caught ' + ExceptionMessage); end;\n"
     "  try PrintLn(a / c); except PrintLn('caught ' + ExceptionMessage); end;\n"
     "  try PrintLn(z / c); except PrintLn('caught ' + ExceptionMessage); end;\n"
     "  PrintLn(a / 2); end;\nbegin Main; end.",
     "caught Floating point division by zero\ncaught Floating point division by zero\n"
     "caught Invalid floating point operation\n3.75\n"},
    {"strings",
     "var s, t; begin s := 'abc'; t := s + 'def'; PrintLn(t); PrintLn(t[2]); t[1] := 'X'; PrintLn(t);"
     " if t < s then PrintLn('less'); end.",
     "abcdef\nb\nXbcdef\nless\n"},
    {"appends to a string keep every copy as it was",
     "procedure App(var x); begin x := x + '!'; end;"
     " var s, t, i; begin s := ''; for i := 1 to 5 do begin s := s + 'ab'; if i = 2 then t := s; end;"
     " s := s + s; App(s); App(t); PrintLn(s); PrintLn(t); end.",
     "abababababababababab!\nabab!\n"},
    {"variants",
     "var v, w, x; begin v := 1.5; w := v + 1; PrintLn(w); x := v * 2; if x = 3 then PrintLn('three');"
     " x := nil; if x = nil then PrintLn('nil'); if v <> w then PrintLn('differ'); end.",
     "2.5\nthree\nnil\ndiffer\n"},
    {"recursion",
     "function Fib(n: Integer): Integer; begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2); end;"
     " begin PrintLn(Fib(20)); end.",
     "6765\n"},
    {"function results replace what their variables held, and a result never set is Empty",
     "function F: Integer; begin Result := 5; end; function G: Integer; begin end;"
     " function S: String; begin Result := 'text'; end;"
     " procedure Main; var x, y, z; begin x := F; y := G; PrintLn(x); PrintLn(y); z := 'old'; z := F; PrintLn(z);"
     " x := S; x := S; PrintLn(x); z := G; PrintLn(z); x := G; PrintLn(x); end;"
     " begin Main; end.",
     "5\n\n5\ntext\n\n\n"},
    {"var parameters and defaults",
     "procedure Swap(var a, b); var t; begin t := a; a := b; b := t; end;"
     " function Add(a; b: Integer = 10): Integer; begin Result := a + b; end;"
     " var x, y; begin x := 1; y := 2; Swap(x, y); PrintLn(x); PrintLn(y); PrintLn(Add(5)); PrintLn(Add(5, 1)); end.",
     "2\n1\n15\n6\n"},
    {"nested routines",
     "procedure Outer(n); procedure Inner(m); begin PrintLn(m * 2); end; begin Inner(n); Inner(n + 1); end;"
     " begin Outer(3); end.",
     "6\n8\n"},
    {"try finally with exit, break and goto",
     "label L; var i;"
     " procedure P; begin try PrintLn('body'); exit; PrintLn('no'); finally PrintLn('fin'); end; PrintLn('no'); end;"
     " begin P;"
     " for i := 1 to 3 do try if i = 2 then break; PrintLn(i); finally PrintLn('f'); end;"
     " try goto L; finally PrintLn('fin2'); end; PrintLn('skipped');"
     " L: PrintLn('after'); end.",
     "body\nfin\n1\nf\nf\nfin2\nafter\n"},
    {"re-raise",
     "begin try try raise('boom'); except PrintLn('inner ' + ExceptionMessage); raise; end;"
     " except PrintLn('outer ' + ExceptionMessage); end; end.",
     "inner boom\nouter boom\n"},
    {"with and host objects",
     "var v; begin with Form do begin Color := 5; PrintLn(Describe); end; PrintLn(Form.Color);"
     " PrintLn(Form.Add(2, 3)); v := 21; Form.Twice(v); PrintLn(v); PrintLn(Scale(4)); PrintLn(Form.Items[1]); end.",
     "shape\n5\n5\n42\n8\n20\n"},
    {"arrays",
     "var a: array[0..9]; i, s; begin for i := 0 to 9 do a[i] := i * i; s := 0;"
     " for i := 9 downto 0 do s := s + a[i]; PrintLn(s); PrintLn(i); end.",
     "285\n-1\n"},
    {"copies and steps on Integers and other kinds",
     "var a, b, c; begin a := 2147483647; b := a + 1; PrintLn(b); c := 3; b := a * c; PrintLn(b); b := a - c;"
     " PrintLn(b); a := 1.5; b := a + 1; PrintLn(b); b := a * c; PrintLn(b); a := '4'; b := a + c; PrintLn(b);"
     " a := 'y'; b := a + 'z'; PrintLn(b); end.",
     "-2147483648\n2147483645\n2147483644\n2.5\n4.5\n7\nyz\n"},
    {"steps on Doubles in a routine, and their overflow",
     "procedure P; var x, y, i; begin"
     " x := 0.5; y := x + 1; PrintLn(y); y := x * 3; PrintLn(y); y := x - 2; PrintLn(y); y := x + 1.0; PrintLn(y);"
     " y := 2 - x; PrintLn(y); x := x + 0.25; PrintLn(x); for i := 1 to 3 do x := x * 2; PrintLn(x);"
     " y := x; x := x - 1; PrintLn(x); x := i / 4 + x; PrintLn(x);"
     " y := 1e300; try x := y * 1e10; PrintLn('no'); except PrintLn(ExceptionMessage); end; PrintLn(x);"
     " try y := y * 1e10; PrintLn('no'); except PrintLn(ExceptionMessage); end; PrintLn(y);"
     " x := -1e308; try x := x - 1e308; except PrintLn(ExceptionMessage); end; PrintLn(x); end;"
     " begin P; end.",
     "1.5\n1.5\n-1.5\n1.5\n1.5\n0.75\n6\n5\n6\nFloating point overflow\n6\nFloating point overflow\n1E300\n"
     "Floating point overflow\n-1E308\n"},
    {"loop conditions on Integers and other kinds",
     "var x, s, n; begin x := 0.5; n := 0; while x < 3 do begin x := x + 1; n := n + 1; end; PrintLn(n);"
     " s := 'a'; while s <> 'aaa' do s := s + 'a'; PrintLn(s); n := 5; while n >= 1 do n := n - 2; PrintLn(n);"
     " while n = -1 do n := n * 2; PrintLn(n); end.",
     "3\naaa\n-1\n-2\n"},
    // Indexed reads of a variable read it in place where nothing can tell.
    {"array read while the same array is written",
     "var a: array[0..4]; b, i; begin for i := 0 to 4 do a[i] := i; for i := 1 to 4 do a[i] := a[i - 1] + a[i];"
     " b := a; a[0] := 99; PrintLn(a[4]); PrintLn(b[0]); PrintLn(a[0]); end.",
     "10\n0\n99\n"},
    {"index expression that writes the array reads the earlier value",
     "var a: array[0..2]; function F: Integer; begin a[0] := 5; Result := 0; end;"
     " begin a[0] := 1; PrintLn(a[F]); PrintLn(a[0]); end.",
     "1\n5\n"},
    {"arrays through var parameters",
     "var g: array[0..2]; procedure P(var x); var c; begin c := x; x[1] := x[0] + 1; c[0] := 7;"
     " PrintLn(x[1]); PrintLn(x[0]); end; begin g[0] := 3; P(g); PrintLn(g[1]); end.",
     "4\n3\n4\n"},
    {"arrays inside arrays",
     "var a, c, i; begin a := [[1, 2], [3, 4]]; PrintLn(a[1][0]); c := a[0]; c[0] := 9; PrintLn(a[0][0]);"
     " i := a[0]; i[1] := i[1] + a[1][1]; PrintLn(i[1]); PrintLn(a[0][1]); end.",
     "3\n1\n6\n2\n"},
    // Reads of a variable's item fused with the copies before them, comparisons with the jump after
    // them, copies with the push after them: every kind the fast forms leave to the full paths.
    {"fused reads, comparisons and pushes on other kinds",
     "procedure Q(x, y, z); begin PrintLn(x); PrintLn(y); PrintLn(z); end;"
     " procedure P; var a: array[0..3]; s, d, i, n, t; begin"
     " a[0] := 'b'; a[1] := 'd'; a[2] := 'c'; a[3] := 'a'; s := 'xyz'; n := 0;"
     " for i := 0 to 3 do if a[i] < 'c' then n := n + 1; PrintLn(n);"
     " a[1] := 1.5; a[2] := 3; i := 1; while a[i] < 2.5 do i := i + 1; PrintLn(i);"
     " i := 1; while s[i] < 'z' do i := i + 1; PrintLn(i);"
     " d := 0.25; i := 0; while d < 2 do begin d := d * 2; i := i + 1; end; PrintLn(i);"
     " t := a[0]; a[0] := a[3]; a[3] := t; PrintLn(a[0] + a[3]);"
     " try i := 4; PrintLn(a[i]); except PrintLn('range: ' + ExceptionMessage); end;"
     " try i := 9; a[i] := 1; except PrintLn('range: ' + ExceptionMessage); end;"
     " Q(s, d, a[1]); end;"
     " begin P; end.",
     "2\n2\n3\n3\nab\nrange: Variant or safe array index out of bounds\n"
     "range: Variant or safe array index out of bounds\nxyz\n2\n1.5\n"},
    // x := x op e with e no simple operand: the step writes x in place (the decoder's fold).
    {"folded steps on numbers, other kinds and their errors",
     "procedure V(var r; e); begin r := r + e * 1; end;"
     " procedure P; var x, i, s, y, z; begin x := 0.0; i := 3;"
     " x := x + i * 0.5 / (i + 1.0); PrintLn(x); x := x - (i + 0.5); PrintLn(x); x := x * (i - 1); PrintLn(x);"
     " x := x / (i + 1); PrintLn(x); x := x / (2 * i); PrintLn(x); x := x + x * 2; PrintLn(x);"
     " i := 2147483647; i := i + (i - 2147483646); PrintLn(i); i := i * (i - 2147483645); PrintLn(i);"
     " i := 7; i := i / (i + 1); PrintLn(i); s := 'ab'; s := s + (s + 'c'); PrintLn(s);"
     " z := 0; V(z, i * 16); PrintLn(z); y := 1e300;"
     " try y := y * (y + 1); except PrintLn(ExceptionMessage); end; PrintLn(y);"
     " try y := y / (i - i); except PrintLn(ExceptionMessage); end; PrintLn(y);"
     " try s := s - (i + 1); except PrintLn('error'); end; PrintLn(s);"
     " for i := 1 to 4 do x := x + i * (i + 1.0); PrintLn(x); end;"
     " begin P; end.",
     "0.375\n-3.125\n-6.25\n-1.5625\n-0.260416666666667\n-0.78125\n-2147483648\n-2147483648\n0.875\nababc\n14\n"
     "Floating point overflow\n1E300\nFloating point division by zero\n1E300\nerror\nababc\n39.21875\n"},
    {"products and quotients run with the folded step after them",
     "procedure P; var x, i, a, b, y, s; begin x := 1; i := 3; a := 2.5; b := 4;"
     " x := x + a * b; PrintLn(x); x := x - i / (i + 1); PrintLn(x); x := x + (i + 1) * 3; PrintLn(x);"
     " x := x - (i + 1) / 4; PrintLn(x); i := 2147483647; i := i + (i - 2147483645) * 2; PrintLn(i);"
     " y := 1.7e308; try y := y + (a * 1e308); except PrintLn(ExceptionMessage); end; PrintLn(y);"
     " s := 'a'; try s := s - (a * 2); except PrintLn('error'); end; PrintLn(s);"
     " try x := x + s * 2; except PrintLn('error'); end; PrintLn(x);"
     " for i := 1 to 4 do x := x + i / (i + 1.0); PrintLn(x); end;"
     " begin P; end.",
     "11\n10.25\n22.25\n21.25\n-2147483645\nFloating point overflow\n1.7E308\nerror\na\nerror\n21.25\n"
     "23.9666666666667\n"},
    {"copies and steps on Double constants in a routine",
     "procedure P; var a, b, s; begin a := 3; b := a + 0.5; PrintLn(b); b := a - 0.25; PrintLn(b);"
     " b := a * 1.5; PrintLn(b); s := '2'; b := s * 1.5; PrintLn(b); b := s + 0.5; PrintLn(b); a := 1e308;"
     " try b := a * 10.0; except PrintLn(ExceptionMessage); end; PrintLn(b); end;"
     " begin P; end.",
     "3.5\n2.75\n4.5\n3\n2.5\nFloating point overflow\n2.5\n"},
    // A step on a frame slot and the plain jump after it run as one (Inc, Dec, + and - a constant).
    {"steps before a jump, with wrapping, break and a failing step",
     "procedure W(s); var i, j, x; begin i := 0; j := 10; x := 0.5;"
     " while i < 3 do begin x := x * 2; i := i + 1; end; while j > 7 do j := j - 1;"
     " while x < 9 do x := x + 2.5; while j > 4 do Dec(j); if j = 4 then Inc(j) else Dec(j);"
     " PrintLn(i); PrintLn(j); PrintLn(x); i := 2147483640; while i > 0 do i := i + 1; PrintLn(i);"
     " while j > 0 do begin j := j - 1; if j = 2 then break; end; PrintLn(j);"
     " while s <> '' do s := s - 1; PrintLn('end'); end;"
     " begin W(''); try W('ab'); except PrintLn(ExceptionMessage); end; end.",
     "3\n5\n9\n-2147483648\n2\nend\n3\n5\n9\n-2147483648\n2\n"
     "Could not convert variant of type (String) into type (Double)\n"},
    {"case and loops",
     "var i, n; begin n := 0; i := 0; while i < 10 do begin i := i + 1; if i mod 2 = 0 then continue; n := n + i; end;"
     " PrintLn(n); repeat n := n - 7 until n < 0; PrintLn(n);"
     " case n of -5..-1: PrintLn('neg'); 0: PrintLn('zero'); else PrintLn('other'); end; end.",
     "25\n-3\nneg\n"},
};

}  // namespace

TEST(BinProgScript, ScriptsPrintWhatTheyShould) {
  for (const TCase& c : kCases) {
    try {
      TScriptRun run(c.Source);
      EXPECT_EQ(run.Run(), c.Output) << c.Name;
      EXPECT_EQ(run.Prog().StackSize(), 0) << c.Name;
      EXPECT_TRUE(run.Prog().GetThreadVars().DispatchStack.empty()) << c.Name;
    } catch (const Exception& e) {
      ADD_FAILURE() << c.Name << ": " << e.Message;
    }
  }
}

// With statement checks every item runs on its own: the same output.
TEST(BinProgScript, StatementChecksChangeNoResult) {
  TQuillScripter scripter(nullptr);
  TDebugObject debug;
  scripter.DebugObject = &debug;
  debug.AddBreakPoint(10000);  // a line no case has: checks on, no stop
  for (const TCase& c : kCases) {
    try {
      TScriptRun run(c.Source);
      run.Runner.Scripter = &scripter;
      EXPECT_EQ(run.Run(), c.Output) << c.Name;
      EXPECT_TRUE(run.Prog().StatementChecks) << c.Name;
      run.Runner.Scripter = nullptr;
    } catch (const Exception& e) {
      ADD_FAILURE() << c.Name << ": " << e.Message;
    }
  }
}

// A stop at a loop's jump back parks at the jump's target as written: a run that goes on with
// statement checks makes the copy that the loop's folded step `x := x + i * 2` leaves out.
TEST(BinProgScript, StopInAFoldedLoopGoesOnWithChecks) {
  TScriptRun run(
      "procedure P; var x, i, n; begin x := 0.5; n := 1000000000; for i := 1 to n do x := x + i * 2;"
      " PrintLn(x); end; begin P; end.");
  std::atomic<bool> parked{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!parked) {
      run.Prog().StopRequested = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // A stop that comes before the loop runs parks outside P: the run goes on until it parks in P.
  do run.Run();
  while (run.Prog().IsParked() && run.Prog().CallStackNames() != std::vector<AnsiString>{"P"});
  parked = true;
  stopper.join();
  ASSERT_TRUE(run.Prog().IsParked());
  ASSERT_NE(run.Prog().SlotAddress(2), nullptr);
  // The last three turns from here on: x := 0.5 + 2 * (3 * n - 3).
  *run.Prog().SlotAddress(0) = Variant(0.5);                 // x
  *run.Prog().SlotAddress(2) = Variant(Integer(999999998));  // i
  TQuillScripter scripter(nullptr);
  TDebugObject debug;
  scripter.DebugObject = &debug;
  debug.AddBreakPoint(10000);  // checks on, no stop
  run.Runner.Scripter = &scripter;
  EXPECT_EQ(run.Run(), "5999999994.5\n");
  EXPECT_TRUE(run.Prog().StatementChecks);
  EXPECT_FALSE(run.Prog().IsParked());
  run.Runner.Scripter = nullptr;
}

// A host call that turns the checks on or off goes on after its arguments in the other loop.
TEST(BinProgScript, HostCallSwitchesTheChecksMidRun) {
  TScriptRun run(
      "var r, i; begin r := HostHook(5); PrintLn(r); HostHook(6); PrintLn('b');"
      " for i := 1 to 3 do r := r + HostHook(i); PrintLn(r); end.");
  Integer switches = 0;
  gHostHook = [&] {
    ++switches;
    run.Prog().StatementChecks = !run.Prog().StatementChecks;
  };
  AnsiString out;
  try {
    out = run.Run();
  } catch (const Exception& e) {
    out = e.Message;
  }
  gHostHook = nullptr;
  EXPECT_EQ(out, "5\nb\n11\n");
  EXPECT_EQ(switches, 5);
}

TEST(BinProgScript, HostCallsAScriptFunctionWithDefaults) {
  TScriptRun run(
      "var g; function Add(a; b: Integer = 10): Integer; begin Result := a + b + g; end;"
      " begin g := 100; end.");
  Integer id = run.Runner.Compiler->FindIdentifier("Add");
  ASSERT_GE(id, 0);
  const TIdentListItem& add = run.Runner.Compiler->Tables().Identifiers.Item(id);
  Variant arg(Integer(1)), result;
  run.Prog().CallRoutine(add.Value, 1, &arg, &add, &result);
  EXPECT_EQ(result.AsInteger(), 11);  // the main block has not run: g is Empty
  run.Run();
  run.Prog().CallRoutine(add.Value, 1, &arg, &add, &result);
  EXPECT_EQ(result.AsInteger(), 111);
}

TEST(BinProgScript, RunErrorIsReportedAtItsItem) {
  TScriptRun run("var a;\nbegin\n  a := 1;\n  a := a div (a - 1);\nend.");
  EXPECT_THROW(run.Run(), EDivByZero);
  EXPECT_EQ(run.Prog().ItemLine(run.Prog().ErrorItem()), 3);
  // A read of a variable's item out of its bounds: at the read, not at the copies fused with it.
  TScriptRun read("procedure P; var a: array[0..2]; i;\nbegin\n  i := 5;\n  PrintLn(a[i]);\nend;\nbegin P; end.");
  EXPECT_ANY_THROW(read.Run());
  const Integer item = read.Prog().ErrorItem();
  ASSERT_GE(item, 0);
  EXPECT_EQ(read.Prog().ItemLine(item), 3);
  EXPECT_EQ(read.Prog().Image().Items[size_t(item)].Opcode, opIndexN);
}

TEST(BinProgScript, BreakpointStopsAfterTheLinesFirstItemAndTheRunGoesOn) {
  TScriptRun run("var i;\nbegin\n  PrintLn('one');\n  i := 2;\n  PrintLn(i);\n  PrintLn('three');\nend.");
  TQuillScripter scripter(nullptr);
  scripter.PauseHook = nullptr;  // the program's own stops, outside the scripter's orders
  TDebugObject debug;
  scripter.DebugObject = &debug;
  run.Runner.Scripter = &scripter;
  debug.AddBreakPoint(4);
  EXPECT_EQ(run.Run(), "one\n");
  EXPECT_TRUE(run.Prog().IsParked());
  EXPECT_EQ(debug.StopLine, 4);
  EXPECT_EQ(run.Prog().ItemLine(debug.StopItem), 4);
  EXPECT_EQ(debug.Scripter, &scripter);
  EXPECT_EQ(run.Run(), "one\n2\nthree\n");  // a later run goes on
  EXPECT_FALSE(run.Prog().IsParked());
  debug.RemoveBreakPoint(4);
  run.Out.clear();
  EXPECT_EQ(run.Run(), "one\n2\nthree\n");
  EXPECT_FALSE(run.Prog().StatementChecks);
  EXPECT_EQ(debug.StopLine, -1);
  run.Runner.Scripter = nullptr;
}

TEST(BinProgScript, NamedObjectsAreFoundAfterTheRunnerItemsChange) {
  TScriptRun run("var i; begin for i := 1 to 2 do PrintLn(Form.Name); end.");
  EXPECT_EQ(run.Run(), "Form\nForm\n");
  TShape other(nullptr);
  other.SetName("Other");
  auto add = [&](const AnsiString& name, TObject* obj) {
    IDispatch* d = nullptr;
    ObjectToDispatch(obj, d);
    run.Runner.AddItem(name, false, d);
    d->Release();
  };
  add("Bee", &other);  // moves the item of Form up by one
  run.Out.clear();
  EXPECT_EQ(run.Run(), "Form\nForm\n");
  add("Form", &other);  // a second item of the same name comes after the first
  run.Out.clear();
  EXPECT_EQ(run.Run(), "Form\nForm\n");
  run.Runner.DeleteItem("Form");
  run.Out.clear();
  EXPECT_EQ(run.Run(), "Other\nOther\n");
  run.Runner.RemoveItem("Form");  // the item stays without its object
  run.Out.clear();
  EXPECT_EQ(run.Run(), "\n\n");
}

// A call site remembers the member it last found; what it remembers gives
// way when another object, a new wrapper at a freed one's address, or a new
// global item answers there.
TEST(BinProgScript, CallSitesFollowWhatAnswers) {
  const TCase cases[] = {
      {"objects of two classes at one site",
       "var o, i, c; begin c := TCircle.Create(nil); for i := 1 to 4 do begin"
       " if i mod 2 = 1 then o := Form else o := c; PrintLn(o.Describe); end; c.Free; end.",
       "shape\ncircle\nshape\ncircle\n"},
      {"a property only one class has",
       "var o, i; begin for i := 1 to 4 do begin if i mod 2 = 1 then o := TCircle.Create(nil) else o := TShape.Create(nil);"
       " try PrintLn(o.Size); except PrintLn('none'); end; o.Free; o := 0; end; end.",
       "1.5\nnone\n1.5\nnone\n"},
      {"a put at one site on two objects",
       "var o, c, i; begin c := TShape.Create(nil); for i := 1 to 4 do begin"
       " if i mod 2 = 1 then o := Form else o := c; o.Color := i; end; Print(Form.Color); PrintLn(c.Color); c.Free; end.",
       "34\n"},
      {"a named call in and out of a with",
       "var i; begin for i := 1 to 2 do begin PrintLn(Scale(i)); with Form do PrintLn(Describe); end; end.",
       "2\nshape\n4\nshape\n"},
      // A named object is lent to the member call after its arguments: a
      // failing argument leaves nothing lent for a later call.
      {"an argument that raises between a named object and its call",
       "var i, z, c; begin z := 0; c := TCircle.Create(nil); for i := 1 to 2 do begin"
       " try PrintLn(Form.Add(i div z, 1)); except PrintLn('div'); end; PrintLn(c.Describe); end; c.Free; end.",
       "div\ncircle\ndiv\ncircle\n"},
      {"named objects in arguments of a call on a named object",
       "var i; begin for i := 1 to 3 do PrintLn(Form.Add(Form.Add(i, 1), Form.Setup)); end.",
       "104\n105\n106\n"},
  };
  ExpectOutputs(cases);
}

// A remembered member that reads its arguments where the script keeps them
// sees what a copy would: variables by value, var parameters written back,
// defaults filled in, and every failure as a run error.
TEST(BinProgScript, RememberedCallsSeeTheirArguments) {
  const TCase cases[] = {
      {"variables and constants", "var i, n; begin n := 0; for i := 1 to 3 do n := Form.Add(i, n); PrintLn(n); end.",
       "6\n"},
      {"var parameters of a method and a routine",
       "var x, y, i; begin x := 1; y := 1; for i := 1 to 3 do begin Form.Twice(x); Twice(y); end; PrintLn(x + y); end.",
       "16\n"},
      {"all arguments and defaults at two sites",
       "var i; begin for i := 1 to 2 do begin PrintLn(Form.Setup(i, 3)); PrintLn(Form.Setup); PrintLn(Scale(i, 3));"
       " PrintLn(Scale(i)); end; end.",
       "103\n102\n3\n2\n203\n102\n6\n4\n"},
      {"a method of a freed object",
       "var s, i; begin s := TShape.Create(nil); for i := 1 to 2 do try PrintLn(s.Add(i, 1)); s.Free;"
       " except PrintLn(ExceptionMessage); end; end.",
       "2\nEAccessViolation\r\nAccess violation: the object was freed\n"},
      {"a host exception", "var i; begin for i := 1 to 2 do try Form.Fail; except PrintLn(ExceptionMessage); end; end.",
       "EConvertError\r\nbad value\nEConvertError\r\nbad value\n"},
      {"a class method", "var i; begin for i := 1 to 2 do PrintLn(TShape.Kind); end.", "shapes\nshapes\n"},
  };
  ExpectOutputs(cases);
}

// Inside a routine a call's result goes on to a local with the call: the
// local sees what the copy after the call gives.
TEST(BinProgScript, RememberedCallsIntoLocals) {
  const TCase cases[] = {
      {"a method and a routine",
       "procedure Main; var i, n, m; begin n := 0; for i := 1 to 3 do begin n := Form.Add(i, n); m := Scale(n); end;"
       " PrintLn(n); PrintLn(m); end; begin Main; end.",
       "6\n12\n"},
      {"a method of a freed object",
       "procedure Main; var s, i, n; begin s := TShape.Create(nil); for i := 1 to 2 do try n := 7; n := s.Add(i, 1);"
       " PrintLn(n); s.Free; except PrintLn(ExceptionMessage); PrintLn(n); end; end; begin Main; end.",
       "2\nEAccessViolation\r\nAccess violation: the object was freed\n7\n"},
      {"a result that is an object",
       "procedure Main; var i, o; begin for i := 1 to 2 do begin o := TShape.Create(nil); o := o.Self; PrintLn(o.Describe);"
       " o.Free; end; end; begin Main; end.",
       "shape\nshape\n"},
  };
  ExpectOutputs(cases);
}

// A remembered call that fails leaves its result Empty; a run without an
// error handler goes on with it (at top level and into a routine's local).
TEST(BinProgScript, AFailedRememberedCallGivesEmpty) {
  for (const char* text :
       {"var i, n; begin for i := 1 to 3 do begin n := 5; n := Form.Hook(i); PrintLn(n); end; end.",
        "procedure Main; var i, n; begin for i := 1 to 3 do begin n := 5; n := Form.Hook(i); PrintLn(n); end; end;"
        " begin Main; end."}) {
    SCOPED_TRACE(text);
    TScriptRun run(text);
    Integer calls = 0;
    gHostHook = [&] {
      if (++calls == 2) throw EConvertError("second call");
    };
    AnsiString out = run.Run();
    gHostHook = nullptr;
    EXPECT_EQ(out, "1\n\n3\n");
    EXPECT_EQ(LastScriptError().ErrorMessage, "second call");
  }
}

// A runner item whose wrapper owns its object, dropped by the runner while
// its member runs: the call keeps it until it returns.
TEST(BinProgScript, AnItemDroppedDuringItsCallLivesThroughIt) {
  TScriptRun run("var i; begin for i := 1 to 3 do try PrintLn(Tmp.Hook(i)); except PrintLn('gone'); end; end.");
  {
    IDispatch* d = nullptr;
    ObjectToDispatch(new TShape(nullptr), d);
    GiveObjectToWrapper(Variant(d), true);
    run.Runner.AddItem("Tmp", false, d);
    d->Release();
  }
  Integer calls = 0;
  gHostHook = [&] {
    if (++calls == 2) run.Runner.RemoveItem("Tmp");
  };
  const Integer destroyed = TShape::Destroyed;
  AnsiString out = run.Run();
  gHostHook = nullptr;
  EXPECT_EQ(out, "1\n2\ngone\n");
  EXPECT_EQ(TShape::Destroyed, destroyed + 1);
}

TEST(BinProgScript, NamedCallSitesFollowTheGlobalItems) {
  TScriptRun run("var i; begin for i := 1 to 3 do begin PrintLn(Describe); HostHook(i); end; end.");
  TShape shape(nullptr);
  TCircle circle(nullptr);
  auto addGlobal = [&](const AnsiString& name, TObject* obj) {
    IDispatch* d = nullptr;
    ObjectToDispatch(obj, d);
    run.Runner.AddItem(name, true, d);
    d->Release();
  };
  addGlobal("S", &shape);
  // The last global item answers first: one added during the run takes over.
  gHostHook = [&] {
    if (run.Runner.FindItem("C") < 0) addGlobal("C", &circle);
  };
  AnsiString out = run.Run();
  gHostHook = nullptr;
  EXPECT_EQ(out, "shape\ncircle\ncircle\n");
  run.Runner.DeleteItem("C");
  run.Out.clear();
  EXPECT_EQ(run.Run(), "shape\nshape\nshape\n");
  run.Runner.RemoveItem("S");  // the item stays without its object: nobody answers
  run.Out.clear();
  EXPECT_EQ(run.Run(), "\n\n\n");
}

// Array constructors and popped values free what they made (a handler that
// dispatched out of its locals' scope skipped their destructors).
TEST(BinProgScript, ArrayConstructorsFreeTheirValues) {
  TScriptRun run(
      "var a, i, s; begin s := 'x'; for i := 1 to 10 do s := s + s;"
      " for i := 1 to 2000 do a := [s, [i, s]]; PrintLn(a[1][0]); end.");
  EXPECT_EQ(run.Run(), "2000\n");
  const size_t before = mallinfo2().uordblks;
  for (int k = 0; k < 5; ++k) {
    run.Out.clear();
    EXPECT_EQ(run.Run(), "2000\n");
  }
  // Five runs make 20,000 strings of 1 kB: a leak of one of them per constructor shows.
  EXPECT_LT(mallinfo2().uordblks, before + 1000000);
}

// Whatever host code throws reaches the script as a run error with its text;
// wrong argument counts and writes to read-only members say what failed.
TEST(BinProgScript, HostFailuresAreRunErrorsWithTheirText) {
  const TCase cases[] = {
      {"std exception", "begin try ThrowForeign(0); except PrintLn(ExceptionMessage); end; end.",
       "Exception\r\nvector index out of range\n"},
      {"bad_alloc", "begin try ThrowForeign(1); except PrintLn(ExceptionMessage); end; end.",
       "EOutOfMemory\r\nOut of memory\n"},
      {"no exception class", "begin try ThrowForeign(2); except PrintLn(ExceptionMessage); end; end.",
       "Exception\r\nUnknown exception\n"},
      {"argument count", "begin try Form.Add(1); except PrintLn(ExceptionMessage); end; end.",
       "Bad parameters count: 'Add'\n"},
      {"failures at sites that remember their member",
       "var i; begin for i := 0 to 2 do try ThrowForeign(i); except PrintLn(ExceptionMessage); end;"
       " for i := 1 to 2 do try Form.Add(i); except PrintLn(ExceptionMessage); end; end.",
       "Exception\r\nvector index out of range\nEOutOfMemory\r\nOut of memory\nException\r\nUnknown exception\n"
       "Bad parameters count: 'Add'\nBad parameters count: 'Add'\n"},
      {"units without a scripter", "begin try UseUnit('Tools'); except PrintLn(ExceptionMessage); end; end.",
       "UseUnit('Tools'): script units need a scripter\n"},
      {"unload units without a scripter", "begin try UnloadUnit('Tools'); except PrintLn(ExceptionMessage); end; end.",
       "UnloadUnit('Tools'): script units need a scripter\n"},
      {"square root of a negative",
       "var x; begin x := -1; try x := Sqrt(x); except PrintLn(ExceptionMessage); end; end.",
       "Invalid floating point operation\n"},
      {"logarithm of zero", "var x; begin x := 0; try x := Ln(x); except PrintLn(ExceptionMessage); end; end.",
       "Floating point division by zero\n"},
      {"logarithm of a negative",
       "var x; begin x := -2.5; try PrintLn(Ln(x)); except PrintLn(ExceptionMessage); end; end.",
       "Invalid floating point operation\n"},
      {"square overflow", "var x; begin x := 1e200; try PrintLn(Sqr(x)); except PrintLn(ExceptionMessage); end; end.",
       "Floating point overflow\n"},
      {"valid arguments",
       "var x, y; begin x := 0; y := 2.25; PrintLn(Sqrt(x)); PrintLn(Ln(x + 1)); PrintLn(Sqrt(y)); end.",
       "0\n0\n1.5\n"},
      {"read-only property", "begin try Form.ReadOnlyColor := 3; except PrintLn(ExceptionMessage); end; end.",
       "Property does not exist or is Readonly: 'ReadOnlyColor'\n"},
  };
  for (const TCase& c : cases) {
    try {
      TScriptRun run(c.Source);
      EXPECT_EQ(run.Run(), c.Output) << c.Name;
    } catch (...) {
      ADD_FAILURE() << c.Name << ": an exception left the run";
    }
  }
  TScriptRun uncaught("begin ThrowForeign(0); PrintLn('on'); end.");
  EXPECT_EQ(uncaught.Run(), "on\n");  // no error handler: the run goes on
  EXPECT_EQ(LastScriptError().ErrorMessage, "vector index out of range");
}

// A function that calls itself through Evaluate ends with "Stack overflow",
// not with the C++ stack.
TEST(BinProgScript, NestedRunsAreBounded) {
  TScriptRun run(
      "var n; function F(x): Integer; begin n := n + 1; Evaluate('F(1)'); Result := x; end;"
      " begin n := 0; try F(1); except PrintLn(ExceptionMessage); end; PrintLn(n > 100); end.");
  EXPECT_EQ(run.Run(), "Stack overflow\nTrue\n");
}

// Runaway recursion ends with "Stack overflow" at the routine's entry: at the
// frame stack's limit, or at the value stack's for frames of many slots. The
// callers' finally parts run, and the stacks are empty again.
TEST(BinProgScript, RunawayRecursionIsAStackOverflow) {
  const TCase cases[] = {
      {"frame stack",
       "var depth; procedure R; begin depth := depth + 1; R; end;"
       " begin depth := 0; try R; except PrintLn(ExceptionMessage); end; PrintLn(depth); end.",
       "Stack overflow\n1048575\n"},
      {"value stack, strings in the frames",
       "var depth; function F(n: Integer): Integer; var s, t; begin depth := n; s := 'x'; t := s + 'y';"
       " Result := F(n + 1); end;"
       " procedure Main; begin try F(1); finally PrintLn('finally'); end; end;"
       " begin try Main; except PrintLn(ExceptionMessage); end; PrintLn(depth); end.",
       "finally\nStack overflow\n419429\n"},
  };
  ExpectOutputs(cases);
  TScriptRun run("procedure R;\nbegin\n  R;\nend;\nbegin\n  R;\nend.");
  EXPECT_THROW(run.Run(), EStackOverflow);
  const Integer item = run.Prog().ErrorItem();
  ASSERT_GE(item, 0);
  EXPECT_EQ(run.Prog().Image().Items[size_t(item)].Opcode, opEnter);
  EXPECT_EQ(run.Prog().StackSize(), 0);
  EXPECT_TRUE(run.Prog().GetThreadVars().FrameStack.empty());
  EXPECT_TRUE(run.Prog().GetThreadVars().ReturnStack.empty());
  EXPECT_TRUE(run.Prog().CallStackNames().empty());
}

// Scripts free what they make: Free and Destroy on every class; what a
// constructor makes without an owner dies with the script's last reference.
TEST(BinProgScript, ScriptsFreeTheObjectsTheyMake) {
  {
    TScriptRun run("var s, i; begin for i := 1 to 1000 do s := TShape.Create(nil); s := nil; end.");
    const Integer before = TShape::Destroyed;
    run.Run();
    EXPECT_EQ(TShape::Destroyed - before, 1000);
  }
  TScriptRun freeing(
      "var s, c; begin s := TShape.Create(nil); s.Free; PrintLn('freed');"
      " try PrintLn(s.Color); except PrintLn(ExceptionMessage); end;"
      " c := TCircle.Create(nil); c.Destroy; c := TShape.Create(Form); end.");
  const Integer mid = TShape::Destroyed;
  const Integer owned = freeing.Form.ComponentCount();
  EXPECT_EQ(freeing.Run(), "freed\nEAccessViolation\r\nAccess violation: the object was freed\n");
  EXPECT_EQ(TShape::Destroyed - mid, 2);
  EXPECT_EQ(freeing.Form.ComponentCount(), owned + 1);  // an owned object stays with its owner
}

// Threads call one program and one host object at once: every call gives its
// own answer (the wrapper's name memory, the statement hook's last line).
TEST(BinProgScript, ThreadsShareAProgramAndItsHostObjects) {
  TScriptRun run(
      "function Calc(n): Integer; begin Result := Form.Add(n, 1) + Form.Setup(n, 2) + Form.Color; end;"
      " begin end.");
  run.Form.fColor = 5;
  const Integer id = run.Runner.Compiler->FindIdentifier("Calc");
  ASSERT_GE(id, 0);
  const TIdentListItem& calc = run.Runner.Compiler->Tables().Identifiers.Item(id);
  run.Run();
  std::atomic<Integer> wrong{0}, failed{0};
  auto work = [&](Integer seed) {
    for (Integer i = 0; i < 2000; ++i) {
      const Integer n = seed * 10000 + i;
      Variant arg(n), result;
      try {
        run.Prog().CallRoutine(calc.Value, 1, &arg, &calc, &result);
        if (result.AsInteger() != n + 1 + n * 100 + 2 + 5) ++wrong;
      } catch (const Exception& e) {
        if (++failed == 1) ADD_FAILURE() << e.Message;
      }
    }
  };
  std::vector<std::thread> threads;
  for (Integer t = 1; t <= 3; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}
