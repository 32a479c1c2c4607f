// Compiled code run by the loaded program: the shapes the compiler chooses
// must keep the language's meaning.
#include <gtest/gtest.h>

#include "ClassesStreams.h"
#include "QuillBinProg.h"
#include "QuillCompiler.h"
#include "QuillRunner.h"
#include "QuillScript.h"
#include "QuillWrapper.h"

namespace {

// Small scripts are compiled, run and judged by what they print. Printed compiles the source into
// a memory image, loads a program from that image and runs its main block, while TOutput gathers
// the text that arrives through the print hook. There, operation 0 clears the text, 1 appends and
// 2 appends with a line end. The hook is shared by the whole process, so Printed puts the old one
// back on success and on failure alike.
struct TOutput {
  AnsiString Text;
  void Collect(const AnsiString& text, Integer op) {
    if (op == 0) Text.clear();
    if (op >= 1) Text += text;
    if (op == 2) Text += "\n";
  }
};

// What the main block prints.
AnsiString Printed(const AnsiString& source) {
  TDelphiRunner runner(nullptr);
  runner.AddItem("", true, EmptyWrapperDispatch());  // the host namespace
  TMemoryStream image;
  runner.Compiler = std::make_unique<THalCompiler>(&runner, source, &image);
  // Compiling fills the image, so it has to come before the program that is built from it.
  runner.Compiler->Compile();
  runner.Program = std::make_unique<TBinProg>(image, &runner);
  TOutput out;
  TPrintHook old = SetPrintHook(TPrintHook::Bind<&TOutput::Collect>(&out));
  try {
    runner.Program->RunMain();
  } catch (...) {
    // The same cleanup as on the normal path, done before the exception travels on. Otherwise the
    // hook would still point at out, which is about to go away.
    SetPrintHook(old);
    runner.Program.reset();
    runner.ClearItems();
    throw;
  }
  SetPrintHook(old);
  // The program goes first, while the image and the runner's items still exist.
  runner.Program.reset();
  runner.ClearItems();
  return out.Text;
}

}  // namespace

TEST(CompilerRun, CompiledShapesKeepTheirMeaning) {
  // In the loop bounds case, the variable ends one step past the limit: 1 to 3 leaves 4, 5 downto
  // 2 leaves 1, and 1 to 0 never enters the body but still sets 1.
  struct Case {
    const char* name;
    const char* source;
    const char* output;
  } cases[] = {
      {"else-break leaves the loop through the finally part",
       "var i, x; begin while i < 5 do try i := i + 1; if i < 3 then x := i else break; finally PrintLn(i); end;"
       " PrintLn(i); end.",
       "1\n2\n3\n3\n"},
      {"break and continue in nested finally blocks",
       "var i; begin for i := 1 to 3 do try try if i = 2 then continue; if i = 3 then break; PrintLn(i);"
       " finally PrintLn('a'); end; finally PrintLn('b'); end; PrintLn(i); end.",
       "1\na\nb\na\nb\na\nb\n3\n"},
      {"for loop bounds",
       "var i, n; begin for i := 1 to 3 do ; PrintLn(i); for i := 1 to 0 do PrintLn('never'); PrintLn(i);"
       " n := 2; for i := 5 downto n do ; PrintLn(i); end.",
       "4\n1\n1\n"},
      {"increment, reciprocal and folding",
       "var x, y; begin x := 2.0; x := x + 1; PrintLn(x); y := x / 4; PrintLn(y); PrintLn(2 * 3 + 1); end.",
       "3\n0.75\n7\n"},
      {"division by a constant that is no power of two divides",
       "var x, c; begin x := 49; PrintLn(x / 49 = 1); x := 1.1; PrintLn(x / 3 = 1.1 / 3); c := 10;"
       " PrintLn(c / 10); PrintLn(x / 0.5); end.",
       "True\nTrue\n1\n2.2\n"},
      {"case on strings and ranges",
       "var s, x; begin s := 'c'; case s of 'a': PrintLn('a'); 'b'..'d': PrintLn('b-d'); end;"
       " x := 2; case x of 5..9, 2: PrintLn('hit'); else PrintLn('miss'); end; end.",
       "b-d\nhit\n"},
      {"short circuit only on Booleans",
       "function T: Integer; begin PrintLn('called'); Result := 1; end;"
       " var b; begin b := True; if b or (T = 1) then PrintLn('or'); b := 6; PrintLn(b or 1); PrintLn(b and 3); end.",
       "or\n7\n2\n"},
      {"forward routine and defaults",
       "function F(a: Integer = 4): Integer; forward; procedure P; begin PrintLn(F); end;"
       " function F(a: Integer = 4): Integer; begin Result := a * 10; end; begin P; PrintLn(F(1)); end.",
       "40\n10\n"},
      {"each doubled quote of a literal is one quote",
       "begin PrintLn('a''''b'); PrintLn('''' + 'x'''); PrintLn(#39#39); PrintLn('it''s'); end.",
       "a''b\n'x'\n''\nit's\n"},
      {"goto out of try finally",
       "label L; begin try goto L; finally PrintLn('fin'); end; PrintLn('no'); L: PrintLn('there'); end.",
       "fin\nthere\n"},
  };
  // In the first case the finally part prints 1, 2 and then 3 on the way out through break, and
  // the line after the loop prints 3 again. In the Boolean case, 6 or 1 gives 7 and 6 and 3 gives
  // 2, because numbers are combined bit by bit.
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(Printed(c.source), c.output) << c.name;
    } catch (const Exception& e) {
      // A script that fails to compile or run is reported under its case name, and the remaining
      // cases still run.
      ADD_FAILURE() << c.name << ": " << e.Message;
    }
  }
}
