// The Pascal run-time library, called through the runner registry as scripts call it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <set>

#include "FakeUnit.h"
#include "QuillExternal.h"
#include "QuillLastError.h"
#include "QuillPascal.h"
#include "QuillRunner.h"
#include "SysUtilsOS.h"

using namespace terrova::pascal;

namespace {
// Looks the routine up by name on the Pascal runner class; Call turns a null answer into an
// exception that names the routine.
TMethodInfo* Routine(const char* name) { return FindRunnerMethod(TDelphiRunner::StaticClass(), name); }

// Calls a library routine with the arguments in call order (Variant::ByRef for var ones).
Variant Call(const char* name, std::vector<Variant> args = {}) {
  TMethodInfo* m = Routine(name);
  if (!m) throw Exception(AnsiString("no routine ") + name);
  // InvokeMethod is given the arguments last first, so Copy('Hello', 2, 3) is handed over as 3, 2,
  // 'Hello'. Variables passed with ByRef still refer to the caller's Variant after the reversal.
  std::vector<Variant> rev(args.rbegin(), args.rend());
  Variant result;
  InvokeMethod(nullptr, nullptr, *m, Integer(rev.size()), rev.data(), result);
  return result;
}

// Runs fn and expects an exception of type E. For EInOutError it returns the error code, after
// checking that the message is the text for that code; for other types it returns 0, so callers
// compare with 0. When nothing is raised it records a failure and returns -1, which matches no
// expected code. An exception of another type passes through and fails the test.
template <class E> Integer RaisedCode(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const E& e) {
    // The branch has to be decided at compile time, because E need not have an ErrorCode member.
    if constexpr (std::is_same_v<E, EInOutError>) {
      EXPECT_EQ(e.Message, InOutErrorText(e.ErrorCode));
      return e.ErrorCode;
    }
    return 0;
  }
  ADD_FAILURE() << "nothing raised";
  return -1;
}

// Each test gets a folder of its own, which is created if needed but not emptied. Tests that
// depend on a file or folder being absent therefore remove it themselves first.
class PascalRtl : public ::testing::Test {
 protected:
  void SetUp() override {
    fDir = TERROVA_TEST_OUTPUT;
    fDir += "/pascal-rtl-";
    fDir += ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ForceDirectories(fDir);
  }
  AnsiString Path(const char* name) const { return fDir + "/" + name; }
  AnsiString fDir;
};

TEST_F(PascalRtl, RegisteredForThePascalRunnerOnly) {
  EXPECT_EQ(FindRunnerMethod(TDelphiRunner::StaticClass(), "Random")->Signature(), "function Random(Range: Integer): Variant");
  // Registered as thunks, because these accept a varying number of arguments: Random, for example,
  // is called with none or with one. The routines in the second list are of the plain kind.
  const char* counted[] = {"Random", "Reset", "Rewrite", "BlockRead", "BlockWrite", "Read", "Readln", "Write", "Writeln"};
  const char* fixed[] = {"ChDir", "GetDir", "MkDir", "RmDir", "Cos", "Sin", "Exp", "Int", "Frac", "Round",
                         "Randomize", "Trunc", "FillChar", "FreeMem", "GetMem", "ReallocMem", "Release", "Copy",
                         "Delete", "Insert", "Pos", "SetLength", "New", "Dispose", "Length", "Assigned", "Abs",
                         "Ord", "Pred", "Succ", "Include", "Exclude", "LoadExternalProc", "Append", "AssignFile", "CloseFile", "Eof",
                         "Erase", "FilePos", "FileSize", "Flush", "Rename", "Seek", "SeekEof", "SeekEoln",
                         "Truncate"};
  for (const char* n : counted) {
    ASSERT_NE(Routine(n), nullptr) << n;
    EXPECT_EQ(Routine(n)->Kind, mbRoutineThunk) << n;
  }
  for (const char* n : fixed) {
    ASSERT_NE(Routine(n), nullptr) << n;
    EXPECT_EQ(Routine(n)->Kind, mbRoutine) << n;
  }
  // The lookup ignores case, as Pascal names do.
  EXPECT_NE(Routine("blockwrite"), nullptr);
  EXPECT_EQ(FindScriptRunner("pas"), TDelphiRunner::StaticClass());
  EXPECT_EQ(FindScriptRunner("DelphiScript"), TDelphiRunner::StaticClass());
  // Looked up without a class the routine is not found, so it belongs to the Pascal runner and is
  // not a global routine.
  EXPECT_EQ(FindRegisteredMethod(nullptr, "BlockWrite"), nullptr);
  EXPECT_EQ(Routine("Copy")->ParamCount, 3);
  // Two arguments for the three parameters of Copy are refused; a missing one is not filled in.
  EXPECT_THROW(Call("Copy", {"abc", 1}), EBadParamCount);
}

// The table fixes result types as well as values. Halves round to the even neighbour (2.5 to 2,
// 3.5 to 4), 1e10 comes back as Int64 because it is past 32 bits, and Abs of an Integer gives a
// Double. Int and Trunc both cut toward zero, but Int keeps a Double.
TEST_F(PascalRtl, Mathematics) {
  struct Case {
    const char* name;
    Variant arg;
    Variant want;
  } cases[] = {
      {"Round", 2.5, Integer(2)},      {"Round", 3.5, Integer(4)},    {"Round", -2.5, Integer(-2)},
      {"Round", 1e10, Int64(10000000000)}, {"Trunc", -1.7, Integer(-1)}, {"Trunc", 1.99, Integer(1)},
      {"Int", -2.7, -2.0},             {"Frac", 2.75, 0.75},          {"Frac", -2.75, -0.75},
      {"Abs", Integer(-3), 3.0},       {"Abs", -0.5, 0.5},            {"Cos", 0.0, 1.0},
      {"Sin", 0.0, 0.0},               {"Exp", 0.0, 1.0},             {"Round", "7.5", Integer(8)},
  };
  for (const Case& c : cases) {
    Variant r = Call(c.name, {c.arg});
    // The type is compared separately because the text of a whole Double can equal that of an
    // Integer.
    EXPECT_EQ(r.VType(), c.want.VType()) << c.name << " " << c.arg.AsString();
    EXPECT_EQ(r.AsString(), c.want.AsString()) << c.name << " " << c.arg.AsString();
  }
  EXPECT_NEAR(Call("Exp", {1.0}).AsDouble(), std::exp(1.0), 1e-15);
  // e to the power 1000 is larger than a Double can hold, so an overflow error is expected instead
  // of infinity.
  EXPECT_THROW(Call("Exp", {1000.0}), EOverflow);
  EXPECT_THROW(Call("Cos", {INFINITY}), EInvalidOp);
  // 1e300 fits a Double but not a 64-bit integer, so there is no result to return.
  EXPECT_THROW(Call("Round", {1e300}), EInvalidOp);
}

TEST_F(PascalRtl, Strings) {
  // Edge cases of the index rules: a start of 0 counts as 1, a start past the end or a negative
  // count gives an empty string, and an empty search text is found at 0. Length of the number 1234
  // measures its text, hence 4.
  struct Case {
    const char* name;
    std::vector<Variant> args;
    Variant want;
  } cases[] = {
      {"Copy", {"Hello", 2, 3}, "ell"},  {"Copy", {"Hello", 0, 2}, "He"}, {"Copy", {"Hello", 9, 2}, ""},
      {"Copy", {"Hello", 4, 100}, "lo"}, {"Copy", {"Hello", 2, -1}, ""},  {"Pos", {"l", "Hello"}, Integer(3)},
      {"Pos", {"lo", "Hello"}, Integer(4)}, {"Pos", {"z", "Hello"}, Integer(0)}, {"Pos", {"", "Hello"}, Integer(0)},
      {"Length", {""}, Integer(0)},      {"Length", {"abc"}, Integer(3)}, {"Length", {Integer(1234)}, Integer(4)},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.name, c.args).AsString(), c.want.AsString()) << c.name;

  // The expected text is a std::string because SetLength pads with zero bytes, which a plain C
  // string would cut off: 'ab' set to 4 becomes a, b and two zeros.
  struct VarCase {
    const char* name;
    const char* before;
    std::vector<Variant> args;  // the var string goes where Empty stands
    std::string after;
  } edits[] = {
      {"Delete", "Hello", {Variant(), 2, 2}, "Hlo"},
      {"Delete", "Hello", {Variant(), 4, 10}, "Hel"},
      {"Delete", "Hello", {Variant(), 9, 1}, "Hello"},
      {"Insert", "abcd", {"XY", Variant(), 3}, "abXYcd"},
      {"Insert", "abcd", {"XY", Variant(), 10}, "abcdXY"},
      {"Insert", "abcd", {"XY", Variant(), 1}, "XYabcd"},
      {"SetLength", "abcd", {Variant(), 2}, "ab"},
      {"SetLength", "ab", {Variant(), 4}, std::string("ab\0\0", 4)},
      {"SetLength", "ab", {Variant(), -1}, ""},
  };
  for (VarCase& c : edits) {
    Variant s(c.before);
    // Insert takes its variable second while Delete and SetLength take it first, so the position
    // is marked by an Empty value and filled in here with a reference to s.
    for (Variant& a : c.args)
      if (a.IsEmpty()) a = Variant::ByRef(&s);
    Call(c.name, c.args);
    EXPECT_EQ(s.AsString(), c.after) << c.name << " " << c.before;
  }
}

// SetLength works on the variable's own buffer, and refuses a length past the
// longest string before it allocates anything.
TEST_F(PascalRtl, SetLengthResizesTheVariableInPlace) {
  Variant s("abcdef");
  // Remembered so that the check below can show that shortening kept the same storage and did not
  // build a new string.
  const char* buffer = s.RawAnsi().data();
  Call("SetLength", {Variant::ByRef(&s), 3});
  EXPECT_EQ(s.RawAnsi(), "abc");
  EXPECT_EQ(s.RawAnsi().data(), buffer);
  Variant w(u"wide");
  // A wide string stays wide, and the length counts its characters, not bytes; the two added ones
  // are zero.
  Call("SetLength", {Variant::ByRef(&w), 6});
  EXPECT_EQ(VarType(w), varOleStr);
  EXPECT_EQ(w.RawWide(), std::u16string_view(u"wide\0\0", 6));
  try {
    // The largest Integer is a valid argument but too long for a string. The later check that s is
    // still 'abc' shows that the refused call left the variable as it was.
    Call("SetLength", {Variant::ByRef(&s), Integer(0x7FFFFFFF)});
    ADD_FAILURE() << "no error";
  } catch (const EVariantOutOfMemoryError& e) {
    EXPECT_EQ(e.Message, "Variant operation ran out of memory");
  }
  EXPECT_EQ(s.RawAnsi(), "abc");
  Variant value("xyz");
  Call("SetLength", {value, 1});  // not a variable: nothing changes
  EXPECT_EQ(value.RawAnsi(), "xyz");
  EXPECT_THROW(Call("SetLength", {Variant::ByRef(&s)}), EBadParamCount);
}

TEST_F(PascalRtl, OrdinalsAndSets) {
  // Ord gives the code of the first character, 0 for an empty string, and 1 for True. A wide
  // character gives its full code, here 0x141. A fraction such as 2.5 and Null both answer 0.
  struct Case {
    Variant arg;
    Integer want;
  } ords[] = {{"A", 65}, {"", 0}, {true, 1}, {false, 0}, {Byte(200), 200}, {SmallInt(-3), -3},
              {Integer(100000), 100000}, {2.5, 0}, {Variant::Null(), 0}, {Variant(u"\u0141"), 0x141}};
  for (const Case& c : ords) EXPECT_EQ(Call("Ord", {c.arg}).AsInteger(), c.want) << c.arg.VType();
  EXPECT_EQ(Call("Pred", {5}).AsInteger(), 4);
  EXPECT_EQ(Call("Succ", {5}).AsInteger(), 6);
  // Passing the largest Integer wraps to the smallest one without an error.
  EXPECT_EQ(Call("Succ", {Integer(0x7FFFFFFF)}).AsInteger(), Integer(0x80000000u));

  // A set is the 32 bits of an Integer, and the element number counts modulo 32: including 33 sets
  // bit 1, giving 2. Excluding 3 from 10 (binary 1010) leaves 2. An Empty variable counts as the
  // empty set, and element 31 is the sign bit.
  struct SetCase {
    const char* name;
    Variant before;
    Integer element;
    Integer after;
  } sets[] = {{"Include", Integer(0), 33, 2},          {"Include", Variant(), 3, 8},
              {"Include", Integer(8), 3, 8},           {"Exclude", Integer(10), 3, 2},
              {"Exclude", Integer(-1), 31, 0x7FFFFFFF}, {"Include", Integer(0), 31, Integer(0x80000000u)}};
  for (SetCase& c : sets) {
    Variant s = c.before;
    Call(c.name, {Variant::ByRef(&s), c.element});
    EXPECT_EQ(s.AsInteger(), c.after) << c.name << " " << c.element;
  }
}

TEST_F(PascalRtl, RandomNumbers) {
  // A fixed seed makes the draws repeatable, so the check that all ten values turn up cannot pass
  // on one run and fail on the next.
  SetRandomSeed(1234);
  std::set<Integer> seen;
  for (int i = 0; i < 1000; ++i) {
    Integer r = Call("Random", {10}).AsInteger();
    ASSERT_TRUE(r >= 0 && r < 10) << r;
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 10u);
  for (int i = 0; i < 1000; ++i) {
    // Without a range the result is a Double from 0 up to but not including 1.
    Variant r = Call("Random");
    ASSERT_EQ(r.VType(), varDouble);
    ASSERT_TRUE(r.AsDouble() >= 0 && r.AsDouble() < 1) << r.AsDouble();
  }
  SetRandomSeed(77);
  Integer a = Call("Random", {1000000}).AsInteger();
  SetRandomSeed(77);
  EXPECT_EQ(Call("Random", {1000000}).AsInteger(), a);
  // A range of 0 yields 0 and no error.
  EXPECT_EQ(Call("Random", {0}).AsInteger(), 0);
  EXPECT_THROW(Call("Random", {1, 2}), EBadParamCount);
  Cardinal before = RandomSeed();
  Call("Randomize");
  EXPECT_NE(RandomSeed(), before);
}

TEST_F(PascalRtl, MemoryBlocksAreChecked) {
  // Block counts are compared with this starting value, so blocks still held from elsewhere do not
  // disturb the test.
  Integer live = ScriptBlockCount();
  Variant p, q;
  Call("GetMem", {Variant::ByRef(&p), 16});
  Call("GetMem", {Variant::ByRef(&q), 16});
  // Plain copies of the two addresses, kept so that the test can use them after the blocks have
  // moved or been freed.
  Integer a = p.AsInteger(), b = q.AsInteger();
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_EQ(ScriptBlockCount(), live + 2);
  EXPECT_TRUE(Call("Assigned", {p}).AsBoolean());

  Call("FillChar", {a, 16, Byte(7)});
  // Overwrites the second half of the block. A start inside a block is accepted as long as the
  // whole range fits, and a string argument fills with its character.
  Call("FillChar", {a + 8, 8, "B"});
  Byte* data = ScriptMemory(a, 16);
  EXPECT_EQ(data[0], 7);
  EXPECT_EQ(data[7], 7);
  EXPECT_EQ(data[8], 'B');
  EXPECT_EQ(data[15], 'B');
  Call("FillChar", {a, 0, Byte(1)});  // nothing to fill
  // With a count of 0 the address is not checked, so even nil passes.
  Call("FillChar", {0, 0, Byte(1)});

  // Past the end, an address outside every block, a block's interior freed.
  for (auto fn : std::vector<std::function<void()>>{
           [&] { Call("FillChar", {a, 17, Byte(0)}); },
           [&] { Call("FillChar", {a + 16, 1, Byte(0)}); },
           [&] { Call("FillChar", {0, 1, Byte(0)}); },
           [&] { Call("FillChar", {Integer(0x7FFFFFFF), 1, Byte(0)}); },
           [&] { Variant mid(a + 1); Call("FreeMem", {Variant::ByRef(&mid)}); },
       })
    EXPECT_EQ(RaisedCode<EInvalidPointer>(fn), 0);
  // Also shows that GetMem hands out zeroed memory, since nothing has been written to this block.
  EXPECT_EQ(ScriptMemory(b, 16)[0], 0);  // the neighbour is untouched

  // A block that grows keeps its bytes; it moves when its neighbour is in the way.
  Variant grown = p;
  // The resize updates the variable grown; p and a still hold the old address, which a later line
  // uses to show that it is no longer accepted.
  Call("ReallocMem", {Variant::ByRef(&grown), 4000});
  EXPECT_NE(grown.AsInteger(), a);
  EXPECT_EQ(ScriptMemory(grown.AsInteger(), 4000)[15], 'B');
  // The last byte of the enlarged block is zero, so the added part is cleared as well.
  EXPECT_EQ(ScriptMemory(grown.AsInteger() + 3999, 1)[0], 0);
  EXPECT_THROW(Call("FillChar", {a, 1, Byte(0)}), EInvalidPointer);
  // Shrinking keeps the leading bytes and moves the checked limit: 8 bytes can be reached, 9
  // raise.
  Call("ReallocMem", {Variant::ByRef(&grown), 8});
  EXPECT_EQ(ScriptMemory(grown.AsInteger(), 8)[0], 7);
  EXPECT_THROW(ScriptMemory(grown.AsInteger(), 9), EInvalidPointer);

  // FreeMem keeps the variable's value; a second free raises.
  Call("FreeMem", {Variant::ByRef(&grown)});
  // Since the variable is not set to nil, a script cannot tell from its value that the block is
  // gone; the check on the second free is what catches it.
  EXPECT_NE(grown.AsInteger(), 0);
  EXPECT_THROW(Call("FreeMem", {Variant::ByRef(&grown)}), EInvalidPointer);
  Call("Dispose", {Variant::ByRef(&q)});
  EXPECT_THROW(Call("FillChar", {b, 1, Byte(0)}), EInvalidPointer);
  EXPECT_EQ(ScriptBlockCount(), live);

  Variant n(Integer(5));
  // New replaces the old value 5 with nil and allocates nothing, as Assigned and the final block
  // count confirm.
  Call("New", {Variant::ByRef(&n)});
  EXPECT_EQ(n.AsInteger(), 0);
  EXPECT_FALSE(Call("Assigned", {n}).AsBoolean());
  EXPECT_FALSE(Call("Assigned", {Variant::Null()}).AsBoolean());
  Call("FreeMem", {Variant::ByRef(&n)});  // nil
  Call("GetMem", {Variant::ByRef(&n), 0});
  EXPECT_EQ(n.AsInteger(), 0);
  // Resizing nil works as an allocation. After Release and a resize to 0, the variable is nil
  // again and the block count is back at its start.
  Call("ReallocMem", {Variant::ByRef(&n), 4});
  EXPECT_NE(n.AsInteger(), 0);
  Call("Release", {Variant::ByRef(&n)});
  Call("ReallocMem", {Variant::ByRef(&n), 0});
  EXPECT_EQ(n.AsInteger(), 0);
  EXPECT_EQ(ScriptBlockCount(), live);
  // A record value is not a block address, so FreeMem has to refuse it and not take it for a
  // number.
  Variant obj = CallGlobal("TPt");
  EXPECT_THROW(Call("FreeMem", {Variant::ByRef(&obj)}), EInvalidPointer);
}

TEST_F(PascalRtl, Folders) {
  // The current folder belongs to the whole process, so it is saved here and put back before the
  // checks.
  AnsiString home = GetCurrentDir();
  AnsiString sub = Path("sub");
  // Removes what an interrupted run may have left, since MkDir fails on an existing folder.
  RemoveDir(sub);
  Call("MkDir", {sub});
  EXPECT_TRUE(DirectoryExists(sub));
  Call("ChDir", {sub});
  Variant dir;
  Call("GetDir", {Byte(0), Variant::ByRef(&dir)});
  SetCurrentDir(home);
  EXPECT_EQ(dir.AsString(), ExpandFileName(sub));
  // An existing folder is reported as 5, access denied. A missing folder and a missing parent both
  // give 2.
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("MkDir", {sub}); }), 5);
  Call("RmDir", {sub});
  EXPECT_FALSE(DirectoryExists(sub));
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("RmDir", {sub}); }), 2);
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("ChDir", {sub}); }), 2);
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("MkDir", {Path("no/such")}); }), 2);
  // The failed ChDir above must not have moved the process elsewhere.
  EXPECT_EQ(GetCurrentDir(), home);
}

TEST_F(PascalRtl, ExternalRoutines) {
  Variant lib = CallGlobal("LoadLibrary", {"libm.so.6"});
  ASSERT_NE(lib.AsInteger(), 0);
  Variant cosine = Call("LoadExternalProc", {lib, "cos", "function (X: Double): Double; cdecl"});
  Variant arg(0.0), result;
  // The return value tells whether the Variant holds an external routine at all; the routine's own
  // result comes back through the last argument.
  ASSERT_TRUE(CallExternalProc(cosine, 1, &arg, result));
  EXPECT_EQ(result.AsDouble(), 1.0);
  EXPECT_THROW(Call("LoadExternalProc", {lib, "no_such_export", "procedure; cdecl"}), EOSError);
  // Unloaded last, because the routine held in cosine lies inside this library and must not be
  // called afterwards.
  CallGlobal("FreeLibrary", {lib});
}

// ---- files -------------------------------------------------------------------------------------
TEST_F(PascalRtl, TextFilesWriteWhatTheyShould) {
  AnsiString name = Path("a.txt");
  DeleteFile(name);
  Variant f;
  Call("AssignFile", {Variant::ByRef(&f), name});
  ASSERT_NE(ScriptFileOf(f), nullptr);
  // AssignFile only ties the name to the variable. Text or untyped is decided on opening: Rewrite
  // without a record size makes it a text file.
  EXPECT_FALSE(ScriptFileOf(f)->GetIsText());
  Call("Rewrite", {Variant::ByRef(&f)});
  EXPECT_TRUE(ScriptFileOf(f)->GetIsText());
  Call("Writeln", {Variant::ByRef(&f), "x", 1});
  // Values are written one after another with no separator, which gives 'a2.5True'. The Writeln
  // that follows has no values and just ends the line.
  Call("Write", {Variant::ByRef(&f), "a", 2.5, true});
  Call("Writeln", {Variant::ByRef(&f)});
  // Null adds nothing, so the file ends with 'end' and no line end.
  Call("Write", {Variant::ByRef(&f), Variant::Null(), "end"});
  EXPECT_FALSE(FileExists(name));  // written under another name until closed
  Call("CloseFile", {Variant::ByRef(&f)});
  EXPECT_EQ(terrova::ReadFileBytes(name), "x1\na2.5True\nend");
  // The file object stays in the variable after closing, which is why the same f can be opened
  // again below without another AssignFile.
  Call("CloseFile", {Variant::ByRef(&f)});  // closing again does nothing

  Call("Append", {Variant::ByRef(&f)});
  // The old content has no final line end, so this empty Writeln finishes the line 'end' before
  // 'more' is added.
  Call("Writeln", {Variant::ByRef(&f)});
  Call("Writeln", {Variant::ByRef(&f), "more"});
  Call("CloseFile", {Variant::ByRef(&f)});
  EXPECT_EQ(terrova::ReadFileBytes(name), "x1\na2.5True\nend\nmore\n");

  // A file dropped before it is closed leaves the old content.
  Call("Rewrite", {Variant::ByRef(&f)});
  Call("Writeln", {Variant::ByRef(&f), "half"});
  // Clearing the variable lets go of the file without CloseFile, so the new text never takes the
  // place of the old.
  f.Clear();
  EXPECT_EQ(terrova::ReadFileBytes(name), "x1\na2.5True\nend\nmore\n");
}

TEST_F(PascalRtl, TextFilesRead) {
  AnsiString name = Path("in.txt");
  // Covers both kinds of line end, an empty line, a line of blanks, leading blanks and a last line
  // without an end. The byte position checked below depends on this exact text.
  terrova::WriteFileAtomic(name, "first line\r\nsecond\n\n  \t \n  x y\nlast");
  Variant f, a, b, c;
  auto F = [&] { return Variant::ByRef(&f); };
  Call("AssignFile", {F(), name});
  Call("Reset", {F()});
  // Each variable takes a line of its own, and the line end is dropped whether it is CR LF or LF.
  Call("Readln", {F(), Variant::ByRef(&a), Variant::ByRef(&b)});
  EXPECT_EQ(a.AsString(), "first line");
  EXPECT_EQ(b.AsString(), "second");
  Call("Readln", {F(), Variant::ByRef(&c)});
  EXPECT_TRUE(c.IsNull());  // an empty line
  // Skips the blanks of the fourth line and stops at its end. SeekEof then goes on over line ends
  // too, up to the 'x' of the next line, so it answers False.
  EXPECT_TRUE(Call("SeekEoln", {F()}).AsBoolean());
  EXPECT_FALSE(Call("SeekEof", {F()}).AsBoolean());
  // The leading blanks are already gone because SeekEof has passed them. Read stays in front of
  // the line end, so the second variable finds nothing left and gets an empty string.
  Call("Read", {F(), Variant::ByRef(&a), Variant::ByRef(&b)});
  EXPECT_EQ(a.AsString(), "x y");
  EXPECT_EQ(b.AsString(), "");
  EXPECT_FALSE(Call("Eof", {F()}).AsBoolean());
  Call("Readln", {F()});  // skips the rest of the line
  // The lines read so far take 12 + 7 + 1 + 5 + 6 = 31 bytes, with CR LF counted as two.
  EXPECT_EQ(Call("FilePos", {F()}).AsInteger(), 31);
  Call("Readln", {F(), Variant::ByRef(&a)});
  EXPECT_EQ(a.AsString(), "last");
  EXPECT_TRUE(Call("Eof", {F()}).AsBoolean());
  EXPECT_TRUE(Call("SeekEof", {F()}).AsBoolean());
  // Reading at the end of a text file is no error; the variable becomes Null, just as for an empty
  // line, so scripts need Eof to tell the two apart.
  Call("Readln", {F(), Variant::ByRef(&a)});
  EXPECT_TRUE(a.IsNull());
  // The code depends on the state of the file: 105 for writing to one opened with Reset, 103 for
  // using a closed one, and 104 for reading from one opened with Rewrite.
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("Writeln", {F(), "no"}); }), 105);
  Call("CloseFile", {F()});
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("Eof", {F()}); }), 103);
  Call("Rewrite", {F()});
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("Readln", {F(), Variant::ByRef(&a)}); }), 104);
  Call("CloseFile", {F()});
}

TEST_F(PascalRtl, UntypedFiles) {
  AnsiString name = Path("data.bin");
  Variant f, p, q, done;
  auto F = [&] { return Variant::ByRef(&f); };
  Call("GetMem", {Variant::ByRef(&p), 10});
  Call("GetMem", {Variant::ByRef(&q), 10});
  // Puts the digits 0 to 9 into the block one byte at a time, so the bytes read back show which
  // position they came from.
  for (Integer i = 0; i < 10; ++i) ScriptMemory(p.AsInteger() + i, 1)[0] = Byte('0' + i);
  Call("AssignFile", {F(), name});
  // The second argument is the record size and makes the file untyped. Sizes, positions and counts
  // are then in records, here of one byte.
  Call("Rewrite", {F(), 1});
  EXPECT_FALSE(ScriptFileOf(f)->GetIsText());
  Call("BlockWrite", {F(), p, 10});
  EXPECT_EQ(Call("FileSize", {F()}).AsInteger(), 10);
  Call("Flush", {F()});                    // text only
  Call("Writeln", {F(), "not written"});  // text only
  EXPECT_EQ(RaisedCode<EInvalidPointer>([&] { Call("BlockWrite", {F(), p, 11}); }), 0);
  // One byte into the 10-byte block just 9 are left, so writing 10 is refused. The content checked
  // after closing shows that neither refused write reached the file.
  EXPECT_EQ(RaisedCode<EInvalidPointer>([&] { Call("BlockWrite", {F(), p.AsInteger() + 1, 10}); }), 0);
  Call("CloseFile", {F()});
  EXPECT_EQ(terrova::ReadFileBytes(name), "0123456789");

  // Reopened with records of two bytes, the ten bytes count as five records. Seek to record 1 is
  // byte 2, and two records from there are '2345'.
  Call("Reset", {F(), 2});
  EXPECT_EQ(Call("FileSize", {F()}).AsInteger(), 5);
  Call("Seek", {F(), 1});
  EXPECT_EQ(Call("FilePos", {F()}).AsInteger(), 1);
  Call("BlockRead", {F(), q, 2});
  EXPECT_EQ(AnsiString(reinterpret_cast<char*>(ScriptMemory(q.AsInteger(), 4)), 4), "2345");
  EXPECT_FALSE(Call("Eof", {F()}).AsBoolean());
  // Three records are behind, so two of the five asked for are left. The fourth argument receives
  // that count and turns the short read into a normal result. The request is 5 * 2 = 10 bytes,
  // exactly the size of the block q.
  Call("BlockRead", {F(), q, 5, Variant::ByRef(&done)});
  EXPECT_EQ(done.AsInteger(), 2);  // a short read with Done
  EXPECT_TRUE(Call("Eof", {F()}).AsBoolean());
  Call("Seek", {F(), 3});
  // The same short read without the count variable raises 100, read beyond the end.
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("BlockRead", {F(), q, 5}); }), 100);
  Call("Seek", {F(), 2});
  // Cuts at the current position: two records of two bytes leave '0123'.
  Call("Truncate", {F()});
  EXPECT_EQ(Call("FileSize", {F()}).AsInteger(), 2);
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("Seek", {F(), -1}); }), 87);
  Call("CloseFile", {F()});
  EXPECT_EQ(terrova::ReadFileBytes(name), "0123");

  // A record's bytes.
  TPt pt{0x41424344, 0x45464748};
  // BlockWrite also accepts a record in place of a block address and then writes the bytes of its
  // fields. Its size is checked like that of a block: 8 bytes pass, 9 are refused.
  Variant rec = terrova::marshal::NewRecordVariant(typeid(TPt), "TPt", &pt);
  Call("Rewrite", {F(), 1});
  Call("BlockWrite", {F(), rec, 8});
  EXPECT_EQ(RaisedCode<EInvalidPointer>([&] { Call("BlockWrite", {F(), rec, 9}); }), 0);
  Call("CloseFile", {F()});
  // The low byte of each 32-bit field comes first, so 0x41424344 appears as 'DCBA'.
  EXPECT_EQ(terrova::ReadFileBytes(name), "DCBAHGFE");
  Call("FreeMem", {Variant::ByRef(&p)});
  Call("FreeMem", {Variant::ByRef(&q)});
}

TEST_F(PascalRtl, FileErrorsAndNames) {
  AnsiString name = Path("gone.txt");
  // Both names must be free: the first checks expect a missing file, and Rename needs an unused
  // target.
  DeleteFile(name);
  DeleteFile(Path("renamed.txt"));
  Variant f, x;
  auto F = [&] { return Variant::ByRef(&f); };
  Call("AssignFile", {F(), name});
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("Reset", {F()}); }), 2);
  // The untyped open, with a record size, has to report a missing file just as the text open does.
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("Reset", {F(), 1}); }), 2);
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("Append", {F()}); }), 2);
  EXPECT_NE(ScriptFileOf(f), nullptr);  // still assigned, and closes
  Call("CloseFile", {F()});
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("Erase", {F()}); }), 2);
  Variant g;
  Call("AssignFile", {Variant::ByRef(&g), Path("no/such/dir.txt")});
  // A missing folder in the path gives 2 as well, the same code as a missing file.
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("Rewrite", {Variant::ByRef(&g)}); }), 2);

  Call("Rewrite", {F()});
  Call("CloseFile", {F()});
  // Rename also updates the name kept in the file object, so the Erase below deletes renamed.txt
  // without a new AssignFile.
  Call("Rename", {F(), Path("renamed.txt")});
  EXPECT_FALSE(FileExists(name));
  EXPECT_TRUE(FileExists(Path("renamed.txt")));
  Call("Erase", {F()});
  EXPECT_FALSE(FileExists(Path("renamed.txt")));

  // No file object: the routines do nothing.
  for (const char* n : {"CloseFile", "Erase", "Append", "Flush", "Truncate"}) Call(n, {Variant::ByRef(&x)});
  Call("Reset", {Variant::ByRef(&x)});
  Call("Rewrite", {Variant::ByRef(&x), 1});
  // The functions answer Empty when there is no file, which a script can tell apart from False or
  // 0.
  EXPECT_TRUE(Call("Eof", {x}).IsEmpty());
  EXPECT_TRUE(Call("FileSize", {x}).IsEmpty());
  // The argument count is checked even though x holds no file.
  EXPECT_THROW(Call("BlockRead", {x, 0}), EBadParamCount);
}

TEST_F(PascalRtl, InOutErrorTextsAndTheSystemPrefix) {
  // Codes without a text of their own, here 6 and 87, fall back to 'I/O error' and the number.
  const std::pair<Integer, const char*> texts[] = {
      {2, "File not found"}, {3, "Invalid filename"}, {4, "Too many open files"}, {5, "Access denied"},
      {100, "Read beyond end of file"}, {101, "Disk full"}, {106, "Invalid numeric input"}, {6, "I/O error 6"},
      {87, "I/O error 87"}};
  for (const auto& [code, text] : texts) EXPECT_EQ(InOutErrorText(code), text) << code;
  // A failed file operation leaves the system's own text for the error prefix.
  ClearLastScriptError();
  AnsiString prefix;
  SystemErrorPrefix(prefix);
  EXPECT_EQ(prefix, "");
  Variant f;
  Call("AssignFile", {Variant::ByRef(&f), Path("missing-for-prefix.txt")});
  EXPECT_EQ(RaisedCode<EInOutError>([&] { Call("Reset", {Variant::ByRef(&f)}); }), 2);
  SystemErrorPrefix(prefix);
  // The prefix carries the system's text for ENOENT, while the exception itself has the library's
  // text for code 2.
  EXPECT_EQ(prefix, "Sys_ " + SysErrorMessage(ENOENT) + " ");
  // Clears the error again so that it does not show up in tests that run later in the same
  // process.
  ClearLastScriptError();
}

TEST_F(PascalRtl, StandardInputAndOutput) {
  ::testing::internal::CaptureStdout();
  // Without a file as first argument the routines use standard output, and all arguments,
  // including the first, are written as values.
  Call("Writeln");
  Call("Write", {"a", 1, 2.5});
  Call("Writeln", {"!"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\na12.5!\n");

  AnsiString name = Path("stdin.txt");
  terrova::WriteFileAtomic(name, "skipped\none\ntwo words\n");
  // Keeps a duplicate of the real standard input. Descriptor 0 is replaced only after the file has
  // opened, so a failed open leaves it alone.
  int saved = ::dup(0);
  int fd = ::open(name.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 0);
  ::close(fd);
  Variant a, b;
  // Readln without variables still consumes a line, here 'skipped', so the next one returns 'one'.
  Call("Readln");
  Call("Readln", {Variant::ByRef(&a)});
  Call("Read", {Variant::ByRef(&b)});
  // Read left the end of the last line unread; this call takes it, so nothing remains of the file
  // before the real input is put back.
  Call("Readln");
  ::dup2(saved, 0);
  ::close(saved);
  // Checked after the real input is back, so a wrong value cannot leave the process reading from
  // the test file.
  EXPECT_EQ(a.AsString(), "one");
  EXPECT_EQ(b.AsString(), "two words");
}
}  // namespace
