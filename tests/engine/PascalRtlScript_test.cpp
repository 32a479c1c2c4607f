// Scripts that use the Pascal run-time library, run through the Pascal scripter.
#include <gtest/gtest.h>

#include "ClassesLists.h"
#include "QuillInit.h"
#include "QuillPascal.h"
#include "QuillScripter.h"
#include "SysUtilsOS.h"

namespace {
// Collects printed text through the print hook: op 1 appends the text as it is, op 2 adds a line
// end, and other values are ignored.
struct TPrinted {
  AnsiString Text;
  void Out(const AnsiString& text, Integer op) {
    if (op == 1) Text += text;
    else if (op == 2) Text += text + "\n";
  }
};

// Gives each test a folder named after it, so files of different tests do not collide. The folder
// is not emptied, so leftovers of an earlier run can still be there.
class PascalRtlScript : public ::testing::Test {
 protected:
  void SetUp() override {
    fDir = TERROVA_TEST_OUTPUT;
    fDir += "/pascal-rtl-script-";
    fDir += ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ForceDirectories(fDir);
  }
  // A quoted script literal of a file in the test's folder.
  AnsiString Quoted(const char* name) const { return "'" + fDir + "/" + name + "'"; }
  AnsiString Path(const char* name) const { return fDir + "/" + name; }

  // Runs the script and answers what it printed.
  AnsiString Run(const AnsiString& source) {
    TPrinted printed;
    // The hook points at the local variable printed, so the old hook has to come back on both the
    // normal and the throwing path; otherwise later output would go to a dead object.
    TPrintHook old = SetPrintHook(MakeMethod<&TPrinted::Out>(&printed));
    try {
      // Created inside the try, so that an error while building the scripter or setting its text
      // also restores the hook.
      TQuillDelphiScripter s(nullptr);
      s.Script()->SetText(source);
      Variant result;
      s.Run(result);
    } catch (...) {
      SetPrintHook(old);
      throw;
    }
    SetPrintHook(old);
    return printed.Text;
  }
  AnsiString fDir;
};

// Each script prints something and may write the file "out" (named $OUT in its text).
TEST_F(PascalRtlScript, ScriptsUseTheLibrary) {
  // Some expected values worth tracing: after the edits s is 'Jello', so Pos gives 3 and Length 5,
  // together 8. Round goes to the even neighbour, 2 + 4 = 6. Ord(True) is 1, which makes 65 + 1 =
  // 66. Include(s, 33) sets bit 33 mod 32 = 1, which leaves 2. Readln with two variables takes one
  // line for each.
  struct Case {
    const char* name;
    const char* script;
    const char* printed;
    const char* written;  // the file's bytes, nil: no file
  } cases[] = {
      {"strings, numbers and ordinals",
       "var s;\n"
       "begin\n"
       "  s := 'Hello';\n"
       "  PrintLn(Copy(s, 2, 3));\n"
       "  Delete(s, 1, 1);\n"
       "  Insert('J', s, 1);\n"
       "  PrintLn(s);\n"
       "  PrintLn(Pos('l', s) + Length(s));\n"
       "  PrintLn(Round(2.5) + Round(3.5));\n"
       "  PrintLn(Trunc(-1.7));\n"
       "  PrintLn(Ord('A') + Ord(True));\n"
       "  s := 0;\n"
       "  Include(s, 33);\n"
       "  PrintLn(s);\n"
       "end.\n",
       "ell\nJello\n8\n6\n-1\n66\n2\n", nullptr},
      {"a text file written and read back",
       "var F, A, B;\n"
       "begin\n"
       "  AssignFile(F, $OUT);\n"
       "  Rewrite(F);\n"
       "  Writeln(F, 'x', 1);\n"
       "  Writeln(F, 'second');\n"
       "  CloseFile(F);\n"
       "  Reset(F);\n"
       "  Readln(F, A, B);\n"
       "  PrintLn(A + '/' + B);\n"
       "  PrintLn(Eof(F));\n"
       "  CloseFile(F);\n"
       "end.\n",
       "x1/second\nTrue\n", "x1\nsecond\n"},
      {"ten bytes of a memory block",
       "var F, P;\n"
       "begin\n"
       "  GetMem(P, 10);\n"
       "  FillChar(P, 10, 65);\n"
       "  AssignFile(F, $OUT);\n"
       "  Rewrite(F, 1);\n"
       "  BlockWrite(F, P, 10);\n"
       "  PrintLn(FileSize(F));\n"
       "  CloseFile(F);\n"
       "  FreeMem(P);\n"
       "end.\n",
       "10\n", "AAAAAAAAAA"},
  };
  for (const Case& c : cases) {
    // Removes the file of an earlier case or run, so that old content cannot pass for what this
    // script wrote.
    DeleteFile(Path("out"));
    // The folder is known only at run time, so $OUT is replaced here by a complete quoted literal.
    EXPECT_EQ(Run(StringReplace(c.script, "$OUT", Quoted("out"), rfReplaceAll)), c.printed) << c.name;
    if (c.written) {
      EXPECT_EQ(terrova::ReadFileBytes(Path("out")), c.written) << c.name;
    }
  }
}

// Both errors are raised inside library routines and caught by the script's own except blocks. The
// second one comes from filling 5 bytes of a 4-byte block; the block stays valid after the refusal
// and is freed normally.
TEST_F(PascalRtlScript, ErrorsReachTheScript) {
  AnsiString out = Run(
      "var F, P;\n"
      "begin\n"
      "  AssignFile(F, " + Quoted("missing.txt") + ");\n"
      "  try\n"
      "    Reset(F);\n"
      "  except\n"
      "    PrintLn(ExceptionMessage);\n"
      "  end;\n"
      "  GetMem(P, 4);\n"
      "  try\n"
      "    FillChar(P, 5, 0);\n"
      "  except\n"
      "    PrintLn(ExceptionMessage);\n"
      "  end;\n"
      "  FreeMem(P);\n"
      "end.\n");
  size_t io = out.find("File not found\n");
  EXPECT_NE(io, std::string::npos) << out;
  // The search starts at the first message, so the two must appear in the order in which the
  // script raises them.
  EXPECT_NE(out.find("Invalid pointer operation\n", io), std::string::npos) << out;
}
// External routines are called through the variables that hold them, in
// statements and in expressions; a plain variable argument goes by reference.
TEST_F(PascalRtlScript, ScriptsCallExternalRoutines) {
  // The routines are reached in different ways: cos is used in an expression and as a statement
  // whose result is dropped, and strlen receives a variable as well as a literal. In the var
  // parameter case 21 becomes 42 in the script's own variable. In the last case two arguments for
  // one parameter raise an error, while calling n, which holds the plain number 5, has no effect
  // and leaves it at 5.
  struct Case {
    const char* name;
    const char* script;  // $LIB: the test library
    const char* printed;
  } cases[] = {
      {"cos from the mathematics library",
       "var f;\nbegin\n"
       "  f := LoadExternalProc(LoadLibrary('libm.so.6'), 'cos', 'function (X: Double): Double; cdecl');\n"
       "  PrintLn(f(0.0) + 1);\n"
       "  f(1.0);\n"
       "end.\n",
       "2\n"},
      {"strlen from the C library",
       "var f, s;\nbegin\n"
       "  f := LoadExternalProc(LoadLibrary('libc.so.6'), 'strlen', 'function (S: PChar): Integer; cdecl');\n"
       "  s := 'hello';\n"
       "  PrintLn(f(s) * 2);\n"
       "  PrintLn(f(''));\n"
       "end.\n",
       "10\n0\n"},
      {"mixed Integer, Double and string parameters",
       "var lib, d, m;\nbegin\n"
       "  lib := LoadLibrary($LIB);\n"
       "  d := LoadExternalProc(lib, 'qt_describe', 'function (N: Integer; X: Double; S: PChar): PChar; cdecl');\n"
       "  m := LoadExternalProc(lib, 'qt_mix', 'function (S: String; N: Integer; X: Double): Double; cdecl');\n"
       "  PrintLn(d(-3, 1.25, 'abc'));\n"
       "  PrintLn(m('xy', 4, 0.5));\n"
       "end.\n",
       "n=-3 x=1.250 s=abc\n2002\n"},
      {"var parameters write back",
       "var t, v;\nbegin\n"
       "  t := LoadExternalProc(LoadLibrary($LIB), 'qt_twice', 'procedure (var V: Integer); cdecl');\n"
       "  v := 21;\n"
       "  t(v);\n"
       "  PrintLn(v);\n"
       "end.\n",
       "42\n"},
      {"a wrong argument count and a value that is no routine",
       "var f, n;\nbegin\n"
       "  f := LoadExternalProc(LoadLibrary('libm.so.6'), 'cos', 'function (X: Double): Double; cdecl');\n"
       "  try\n"
       "    f(1, 2);\n"
       "  except\n"
       "    PrintLn(ExceptionMessage);\n"
       "  end;\n"
       "  n := 5;\n"
       "  n(1);\n"
       "  PrintLn(n);\n"
       "end.\n",
       "Bad parameters count\n5\n"},
  };
  // Turned into a Pascal string literal once, because the path goes into the script source as
  // text.
  const AnsiString lib = QuotedStr(QUILL_TESTLIB_PATH);
  for (const Case& c : cases) EXPECT_EQ(Run(StringReplace(c.script, "$LIB", lib, rfReplaceAll)), c.printed) << c.name;
}
}  // namespace
