// The script compiler: golden p-code listings, error messages with their
// positions, the stored tables and the compiled-script stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ClassesStreams.h"
#include "QuillCompiler.h"
#include "QuillInit.h"
#include "QuillLastError.h"
#include "QuillRunner.h"
#include "RtlInit.h"

namespace {

namespace fs = std::filesystem;
// Scripts are compiled without being run, and the results are checked as p-code listings, error
// texts, name tables and stored bytes. Listing turns a script into text for comparison with the
// golden files, Compiled keeps the compiler so its tables can be examined, and CompileFailure
// gathers what a failed compile leaves behind. Part of that comes from the last-error record,
// which is shared state and must be read before another compile. The stream tests save, load and
// save again, so a value lost on the way shows up as a difference in bytes.
const fs::path kGolden = fs::path(TERROVA_TEST_DATA) / "script" / "compiler";

// Opened in binary mode so that line ends are compared exactly as stored. A file that can't be
// opened gives an empty string.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The listing of a script, or "error: " and the compile error.
std::string Listing(const AnsiString& source) {
  // A compile error becomes ordinary listing text, so a script that is meant to fail can have a
  // golden file too.
  try {
    TMemoryStream out;
    THalCompiler c(nullptr, source, &out);
    c.Compile();
    return ListProgram(c.Image());
  } catch (const Exception& e) {
    return "error: " + e.Message + "\n";
  }
}

// The compiler is given the address of out, so the caller declares out first and keeps it for as
// long as the compiler is in use.
std::unique_ptr<THalCompiler> Compiled(const AnsiString& source, TMemoryStream& out) {
  auto c = std::make_unique<THalCompiler>(nullptr, source, &out);
  c->Compile();
  return c;
}

// How a compile failed: the exception and the last-error record.
struct TFailure {
  // Tells the two kinds of failure apart: true for ECompilerError, false for the plain exceptions
  // raised by the tokenizer.
  bool IsCompilerError = false;
  // This default survives when nothing was thrown, so a failed comparison then shows "compiled" as
  // the actual message.
  AnsiString Message = "compiled";
  // Both stay at -1 unless the compile failed, a value that no expected position has.
  Integer Line = -1, Col = -1;
  Int64 Written = 0;
};

TFailure CompileFailure(const AnsiString& source) {
  TFailure f;
  TMemoryStream out;
  THalCompiler comp(nullptr, source, &out);
  try {
    comp.Compile();
    // Leaves with the defaults untouched. The last-error record isn't read here, since it could
    // describe an earlier failure.
    return f;
  } catch (const ECompilerError& e) {
    f.IsCompilerError = true;
    f.Message = e.Message;
  } catch (const Exception& e) {
    f.Message = e.Message;
  }
  // The position comes from the shared record and not from the exception, and this one read serves
  // both kinds of failure.
  f.Line = LastScriptError().ErrorLine;
  f.Col = LastScriptError().ErrorChar;
  f.Written = out.Size();
  return f;
}

// The size is passed explicitly because the data contains zero bytes, which would end a plain C
// string early.
std::string Bytes(TMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

}  // namespace

// TERROVA_REGEN_GOLDEN=1 rewrites the .lst files (review them before committing).
TEST(Compiler, GoldenListings) {
  // Only the presence of the variable counts; even the value 0 turns rewriting on.
  const bool regen = std::getenv("TERROVA_REGEN_GOLDEN") != nullptr;
  std::vector<fs::path> scripts;
  for (const auto& e : fs::directory_iterator(kGolden))
    if (e.path().extension() == ".pas") scripts.push_back(e.path());
  // Directory order isn't specified, so sorting gives the same sequence of scripts on each run.
  std::sort(scripts.begin(), scripts.end());
  // With a wrong or empty data directory the loop would check nothing and the test would pass, so
  // a minimum number of scripts is required.
  ASSERT_GE(scripts.size(), 10u);
  for (const fs::path& pas : scripts) {
    fs::path lst = pas;
    lst.replace_extension(".lst");
    std::string got = Listing(ReadText(pas));
    if (regen) {
      std::ofstream(lst, std::ios::binary) << got;
      // Nothing is compared while rewriting, so such a run says nothing about whether the listings
      // were right.
      continue;
    }
    // A missing listing ends the test at once, whereas a listing that differs is reported and the
    // loop goes on to the next script.
    ASSERT_TRUE(fs::exists(lst)) << lst;
    EXPECT_EQ(got, ReadText(lst)) << pas.filename();
  }
}

TEST(Compiler, EmptyScriptHasFiveItems) {
  TMemoryStream out;
  auto c = Compiled("", out);
  const TProgramImage& img = c->Image();
  ASSERT_EQ(img.Items.size(), 5u);
  const Integer ops[] = {opNop, opEnter, opLeave, opEnter, opLeave};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(img.Items[i].Opcode, ops[i]);
  // Counting from 0, item 3 is the second opEnter. Even an empty script therefore has two enter
  // and leave pairs, and InitEntry points at the later one.
  EXPECT_EQ(img.InitEntry, 3);
  // The bytes written are the image.
  out.SetPosition(0);
  // Reading the stored bytes back must give equal items, which ties the output stream to the image
  // held in memory.
  TProgramImage back = ReadProgramImage(out, out.Size());
  EXPECT_EQ(back.Items, img.Items);
}

TEST(Compiler, ErrorMessagesWithPositions) {
  struct Case {
    const char* source;
    const char* message;
    // Both count from 0, and the column tells how far the compiler had read, not where the wrong
    // word starts. In "var 5;" the digit is at offset 4 and the column is 5. In "var x, x;" the
    // semicolon has been read as well, which gives 9.
    Integer line, col;
  } cases[] = {
      // tables and tokens
      {"begin x := 'abc\nend.", "Unterminated string", 0, 15},
      {"begin x := 4294967296; end.", "Invalid constant", 0, 21},
      {"var x, x;", "Identifier redeclared: 'x'", 0, 9},
      {"procedure Q; var a; procedure R; begin a := 1; end; begin end; begin end.",
       "Can't access top level variable", 0, 40},
      {"begin if 1 then x := 1 ) end.", "Else expected", 0, 24},
      {"const A : Integer = 1;", "Typed constants aren't supported", 0, 9},
      {"const A 1;", "= expected", 0, 9},
      {"label a, a;", "Label \"a\" already defined", 0, 10},
      {"label a b;", "\"','\" or  \"';'\" expected", 0, 9},
      {"var 5;", "Variable name expected", 0, 5},
      {"var a: array 1..2;", "\"[\" expected but \"1\" found", 0, 14},
      {"var a: array[1 2];", "\"..\" expected but \"2\" found", 0, 16},
      {"var a: array[1..2;", "\"]\" expected but \";\" found", 0, 18},
      {"var v; var a: array[(v)..2];", "Constant expression expected", 0, 24},
      {"var a: array['x'..2];", "Ordinal type expected", 0, 17},
      {"var a: Integer Integer;", "; expected", 0, 22},
      {"type T Integer;", "\"T\" declaration  error", 0, 14},
      {"type T = Integer;", "Only class declarations allowed", 0, 16},
      {"type T = object end;", "Only class declarations allowed", 0, 15},
      {"program;", "Program name expected", 0, 8},
      {"procedure P: Integer; begin end;", "Procedure can't have a result type", 0, 12},
      {"procedure P(a = 1); begin end;", "\"':', ')' or ','\" expected but \"=\" found", 0, 15},
      {"procedure P(a: Integer = 1; b); begin end;", "Default value required for 'b'", 0, 30},
      {"procedure P; x", "Unknown directive:x", 0, 14},
      {"procedure P;", "Unexpected end of file", 0, 12},
      {"label L; begin goto L; end.", "Label declared and referenced, but not set", 0, 26},
      {"procedure P; forward; begin P; end.", "Unsatisfied forward or external declaration: 'P'", 0, 34},
      // statements and expressions
      {"begin 5; end.", "Unknown identifier: \"5\"", 0, 7},
      {"var x; begin x := (1; end.", ") expected", 0, 21},
      {"var x; begin x := ; end.", "\"Expression\" expected but \";\" found", 0, 19},
      {"var x; begin x := 1 / 0; end.", "Floating point division by zero", 0, 24},
      {"var x; begin x := x / 0; end.", "Division by zero", 0, 24},
      {"var x; begin if x then x := 1 x := 2; end.", "Else expected", 0, 31},
      {"var x; begin if x x := 1; end.", "Then expected", 0, 19},
      {"var x; begin while x x := 1; end.", "Do expected", 0, 22},
      {"var x; begin repeat x := 1; end.", "Until expected", 0, 31},
      {"var i; begin for 1 := 1 to 2 do; end.", "Variable name expected", 0, 18},
      {"begin for i := 1 to 2 do; end.", "Variable \"i\" not defined", 0, 11},
      {"var i; begin for i := 1 till 2 do; end.", "\"TO\" or  \"DOWNTO\" expected", 0, 28},
      {"var x; begin case x 1: ; end; end.", "OF expected", 0, 21},
      {"var x; begin case x of 1 2: ; end; end.", "\",\" or  \":\" expected", 0, 26},
      {"var x; begin case x of x: ; end; end.", "Constant expression expected", 0, 25},
      {"var x; begin case x of 3..1: ; end; end.", "Low bound exceeds high bound", 0, 28},
      {"var x; begin case x of 1: x := 1; 2: ;", "END expected", 0, 38},
      {"begin try ; end.", "EXCEPT or FINALLY expected", 0, 15},
      {"begin break; end.", "Break outside of loop", 0, 11},
      {"begin continue; end.", "Continue outside of loop", 0, 14},
      {"begin goto 5; end.", "Label name expected", 0, 12},
      {"begin goto L; end.", "Label \"L\" not defined", 0, 12},
      {"procedure P; begin end; var x; begin x := P; end.", "Invalid procedure usage", 0, 43},
      {"procedure P(a, b); begin end; begin P(1 2); end.", "Comma expected", 0, 41},
      {"procedure P(a); begin end; begin P; end.", "Bad parameters count", 0, 35},
      {"procedure P(var a); begin end; begin P(1); end.", "Variable name expected", 0, 40},
      {"var x; begin x := [1 2]; end.", "Comma expected", 0, 22},
      {"var x; begin x := []; end.", "\"Expression\" expected but \"]\" found", 0, 20},
      {"var x; begin x := Foo(1 x); end.", "\")\" or  \"]\" expected", 0, 25},
      {"var x; begin x := Foo(1]; end.", ") expected", 0, 24},
      {"var x; begin Inc x; end.", "( expected", 0, 18},
      {"var x; begin x; end.", ": expected", 0, 15},
      {"type T = class(5) end;", "Parent name expected", 0, 16},
      {"var x; begin x := 1", "End expected", 0, 19},
      {"var x; begin x := Foo[1); end.", "] expected", 0, 24},
  };
  for (const Case& c : cases) {
    TFailure f = CompileFailure(c.source);
    EXPECT_TRUE(f.IsCompilerError) << c.source;
    // The column is checked here, as part of the message, while the line is also compared with the
    // last-error record below.
    EXPECT_EQ(f.Message, Format("Syntax error at Line: %d  Char: %d\r\n%s", c.line, c.col, AnsiString(c.message)))
        << c.source;
    EXPECT_EQ(f.Line, c.line) << c.source;
    // A failed compile must leave the output stream empty, even when the error comes late in the
    // script, so that no partial program can be loaded.
    EXPECT_EQ(f.Written, 0) << c.source;
  }
}

// Five errors come from the tokenizer's own error routine: a plain exception
// with the bare message and a 1-based position in the last-error record.
TEST(Compiler, TokenizerErrors) {
  struct Case {
    const char* source;
    const char* message;
    // These positions point at the start of the token at hand. In "type ;" the semicolon is at
    // offset 5, which is column 6 when counting from 1.
    Integer line, col;
  } cases[] = {
      {"procedure P(var a = 1); begin end;", "Default parameter 'a' must be by value or const", 1, 19},
      {"type T = class public property X; end;", "Properties are not supported", 1, 23},
      {"var a: array[3..1];", "Low bound exceeds high bound", 1, 18},
      {"type ;", "\"Identifier\" expected but \";\" found", 1, 6},
      {"initialization", "Error in declaration block", 1, 1},
  };
  for (const Case& c : cases) {
    TFailure f = CompileFailure(c.source);
    EXPECT_FALSE(f.IsCompilerError) << c.source;
    EXPECT_NE(f.Message.find(c.message), AnsiString::npos) << f.Message;
    EXPECT_EQ(f.Line, c.line) << c.source;
    // The column can only come from the record in this test, because these messages carry no
    // position of their own.
    EXPECT_EQ(f.Col, c.col) << c.source;
  }
}

TEST(Compiler, TablesAndNames) {
  TMemoryStream out;
  auto c = Compiled(
      "const pi = 3; K = $FFFFFFFF;\n"
      "type C = class public F; procedure M; end;\n"
      "var x;\n"
      "procedure C.M; begin F := 1; end;\n"
      "procedure P; var x; begin x := 2; end;\n"
      "begin x := K; x := pi; end.",
      out);
  TCompilerTables& t = c->Tables();
  EXPECT_GE(c->FindIdentifier("C.F"), 0);
  // Members and locals are stored under the name of their class or routine, joined by a dot, and
  // are found whatever the letter case.
  EXPECT_GE(c->FindIdentifier("c.m"), 0);
  EXPECT_GE(c->FindIdentifier("P.x"), 0);
  EXPECT_EQ(t.Identifiers.Item(c->FindIdentifier("C.M")).Kind, 1);
  // pi keeps its predeclared value; $FFFFFFFF is -1.
  EXPECT_DOUBLE_EQ(c->DeclConsts().GetValue("PI").AsDouble(), 3.14159265358979323846);
  EXPECT_EQ(c->DeclConsts().GetValue("k").AsInteger(), -1);
  // Asking for a constant that doesn't exist gives an empty value and raises nothing.
  EXPECT_TRUE(c->DeclConsts().GetValue("absent").IsEmpty());
  const std::string list = ListProgram(c->Image());
  EXPECT_NE(list.find("opLoadInt          G1, -1"), std::string::npos) << list;
  EXPECT_NE(list.find("opLoadConst        G1, C0=real 3.14159265358979"), std::string::npos) << list;
  // Inside P the local wins, at top level the global.
  EXPECT_NE(list.find("opLoadInt          L0, 2"), std::string::npos) << list;
  // This is the assignment to F inside C.M. The class field takes global slot 0 because the class
  // is declared before x, and so x gets slot 1 in the lines above.
  EXPECT_NE(list.find("opLoadInt          G0, 1"), std::string::npos) << list;
}

TEST(Compiler, EqualConstantsAreNotMerged) {
  TMemoryStream out;
  auto c = Compiled("var x; begin x := 'a'; x := 'a'; end.", out);
  // Both assignments use the same literal, yet each adds its own entry. Merging them would shift
  // the constant numbers that the listings show.
  ASSERT_EQ(c->Image().Constants.size(), 2u);
}

// Compile, save, load and save again: the same bytes.
TEST(Compiler, RunnerDataRoundTrip) {
  // The source mixes plain and non-ASCII strings, a default parameter, an integer and a real, so
  // that values of several kinds pass through the stored form.
  const char* source =
      "var s, w, n;\n"
      "function F(a; b: Integer = 200): Integer; begin Result := a + b; end;\n"
      "begin s := 'long'; w := 'caf\xC3\xA9'; n := F(1); n := 2.5; end.";
  TMemoryStream out;
  auto c = Compiled(source, out);
  TMemoryStream first;
  WriteCompiledScript(first, source, c->Tables(), c->Image());
  // The first save left the position at the end, and loading has to start at the beginning.
  first.SetPosition(0);
  AnsiString text;
  TCompilerTables tables;
  TProgramImage image;
  ReadCompiledScript(first, text, tables, image);
  EXPECT_EQ(text, source);
  TMemoryStream second;
  WriteCompiledScript(second, text, tables, image);
  // The second save is made only from what was loaded, so anything dropped or altered while
  // reading would change these bytes.
  EXPECT_EQ(Bytes(first), Bytes(second));
  // The header read back through the compiler writes the same header again.
  TMemoryStream h1, h2;
  // The header has its own path through the compiler class, separate from the functions used
  // above, and gets the same double save.
  c->WriteHeader(h1);
  h1.SetPosition(0);
  auto loaded = THalCompiler::CreateFromStream(h1, nullptr);
  loaded->WriteHeader(h2);
  EXPECT_EQ(Bytes(h1), Bytes(h2));
  // Names can be looked up in a compiler restored from a header, without compiling the source
  // again.
  EXPECT_GE(loaded->FindIdentifier("F"), 0);
}

TEST(Compiler, ConstantTags) {
  // A length of 300 doesn't fit in one byte, which brings out the long form of the string
  // constant.
  const AnsiString long300(300, 'x');
  TMemoryStream out;
  auto c = Compiled("var x; begin x := '" + long300 + "'; x := 'caf\xC3\xA9'; end.", out);
  const std::string bytes = Bytes(out);
  // First constant: tag 12 and a 4-byte length of 300.
  EXPECT_EQ(bytes.substr(0, 7), std::string("\x02\x02\x0C\x2C\x01\x00\x00", 7));
  // The length is 5 because it counts bytes: the accented letter takes two in UTF-8. The literal
  // is split before "caf" since c, a and f are hex digits and would otherwise be read as part of
  // the \x00 escape.
  EXPECT_NE(bytes.find(std::string("\x14\x05\x00\x00\x00" "caf\xC3\xA9", 10)), std::string::npos);
  // The default 200 is written as tag 3 with C8 00 in the header.
  TMemoryStream o2, header;
  auto d = Compiled("procedure P(a: Integer = 200); begin end; begin end.", o2);
  d->WriteHeader(header);
  EXPECT_NE(Bytes(header).find(std::string("\x03\xC8\x00", 3)), std::string::npos);
}

TEST(Compiler, NestingLimit) {
  // Parentheses are nested 5000 deep. The compiler has to stop with its own message before the
  // recursion uses up the stack.
  std::string deep = "var x; begin x := " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; end.";
  EXPECT_NE(Listing(deep).find(SNestingTooDeep), std::string::npos);
  std::string blocks = "begin " + std::string(3000 * 6, ' ');
  blocks.clear();
  // The blocks are never closed, so the depth limit must be reached before the end of the text is;
  // otherwise a different error would be reported.
  for (int i = 0; i < 3000; ++i) blocks += "begin ";
  EXPECT_NE(Listing(blocks).find(SNestingTooDeep), std::string::npos);
  // Sixty levels must still compile, which keeps the limit from being set so low that ordinary
  // scripts are refused.
  std::string fine = "var x; begin x := " + std::string(60, '(') + "1" + std::string(60, ')') + "; end.";
  EXPECT_EQ(Listing(fine).find("error"), std::string::npos);
}

// With the identifier check on, a late-bound name must be known to the host.
TEST(Compiler, IdentifierCheck) {
  TDelphiRunner runner(nullptr);
  runner.IdentifierCheck = true;
  // No output stream is given, and compiling has to work without one.
  THalCompiler known(&runner, "begin PrintLn(1); end.", nullptr);
  EXPECT_NO_THROW(known.Compile());
  THalCompiler unknown(&runner, "var x; begin x := 1;\n  Zork(x); end.", nullptr);
  try {
    unknown.Compile();
    // Reached only if the unknown name was accepted; without it, the test would pass silently in
    // that case.
    ADD_FAILURE() << "compiled";
  } catch (const ECompilerError& e) {
    EXPECT_EQ(e.Message, "Syntax error at Line: 1  Char: 6\r\nUnknown identifier: \"Zork\"");
  }
  runner.IdentifierCheck = false;
  // With the check off, the same unknown name compiles and is left to be resolved when the script
  // runs.
  THalCompiler late(&runner, "begin Zork; end.", nullptr);
  EXPECT_NO_THROW(late.Compile());
}
