// External routines: declarations, libraries loaded through handles, calls through libffi.
#include <gtest/gtest.h>

#include <cmath>

#include "FakeUnit.h"
#include "QuillExternal.h"
#include "QuillLastError.h"

namespace {

// Both registrations run again before each test. RegisterFakeUnit returns early after its first
// pass, and the type table must come out the same after a repeat, because StandardTypeNames
// expects a fixed count.
struct ExternalTest : ::testing::Test {
  void SetUp() override {
    RegisterFakeUnit();
    RegisterStandardExternalTypes();
  }
  // Goes through the script's own LoadLibrary, so the handle is the number a script would hold. A
  // zero handle is reported with the library's name but still returned, and the test goes on with
  // it.
  static Cardinal Load(const char* library) {
    Cardinal h = Cardinal(CallGlobal("LoadLibrary", {Variant(library)}).AsInteger());
    EXPECT_NE(h, 0u) << library;
    return h;
  }
  static void Free(Cardinal h) { CallGlobal("FreeLibrary", {Variant(Integer(h))}); }
  // Calls the routine a script value holds with arguments in call order.
  static Variant CallRoutine(const Variant& routine, std::vector<Variant> args) {
    // CallExternalProc reads its arguments last first, so (S, N, X) must be handed over as X, N,
    // S. A ByRef variant still points at the caller's variable after this copy, which is how var
    // parameters reach the test's own locals.
    std::vector<Variant> lastFirst(args.rbegin(), args.rend());
    Variant result;
    // False means that the value holds no external routine; a failed call arrives as an exception
    // instead.
    EXPECT_TRUE(CallExternalProc(routine, Integer(lastFirst.size()), lastFirst.data(), result));
    return result;
  }
};

TEST_F(ExternalTest, StandardTypeNames) {
  EXPECT_EQ(ExternalTypeCount() - (FindExternalType("TMyHandle") ? 1 : 0), 111);  // registered by an earlier run
  // The lookup ignores case and hands back the registered spelling. ASSERT stops here because the
  // next line dereferences the pointer.
  ASSERT_NE(FindExternalType("pchar"), nullptr);
  EXPECT_EQ(FindExternalType("pchar")->Name, "PChar");
  EXPECT_EQ(FindExternalType("Array of const")->Kind, etArrayOfConst);
  EXPECT_EQ(FindExternalType("BOOL")->Kind, etLongBool);
  EXPECT_EQ(FindExternalType("string")->Kind, etString);
  EXPECT_EQ(FindExternalType("MyType"), nullptr);
  const char* names[] = {"Integer", "TMyHandle"};
  const TExternalTypeKind kinds[] = {etByte, etCardinal};
  // The last argument is the highest index, not a count: 1 covers both names. Were it a count,
  // TMyHandle would be left out and its lookup would return null.
  RegisterExternalTypes(names, kinds, 1);
  EXPECT_EQ(FindExternalType("Integer")->Kind, etInteger);  // the first registration stays
  EXPECT_EQ(FindExternalType("tmyhandle")->Kind, etCardinal);
}

TEST_F(ExternalTest, DeclarationsDescribeTheRoutine) {
  struct Case {
    const char* decl;
    Byte conv;
    const char* result;
    std::vector<std::pair<const char*, Byte>> params;  // type name, flags
    bool method = false;
  };
  // A declaration without a convention gets ccRegister, and of several the last one wins, so
  // "cdecl; safecall" gives ccSafecall. A group such as A, B: Integer yields one entry per name.
  // An untyped var parameter has an empty type name. An open array keeps its element type and
  // carries pmArray, while array of const is a type of its own with no flag.
  const Case cases[] = {
      {"procedure; stdcall", ccStdcall, "", {}},
      {"function (A, B: Integer): Integer", ccRegister, "Integer", {{"Integer", 0}, {"Integer", 0}}},
      {"procedure (var Buf; Len: Integer); cdecl", ccCdecl, "", {{"", pmVar}, {"Integer", 0}}},
      {"function (hWnd: HWND; Text, Caption: PChar; Flags: UINT): Integer; stdcall", ccStdcall, "Integer",
       {{"HWND", 0}, {"PChar", 0}, {"PChar", 0}, {"UINT", 0}}},
      {"function (const S: pchar; out N: Integer; X: Double = 1.5): Boolean; pascal", ccPascal, "Boolean",
       {{"PChar", pmConst}, {"Integer", pmOut}, {"Double", 0}}},
      {"procedure (A: array of Integer; B: array of const)", ccRegister, "",
       {{"Integer", pmArray}, {"Array of const", 0}}},
      {"function: Double; cdecl; safecall", ccSafecall, "Double", {}},
      {"procedure (Sender: TObject) of object", ccRegister, "", {{"TObject", 0}}, true},
      {"procedure (A, B)", ccRegister, "", {}},  // bare names add nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    std::unique_ptr<TMethodInfo> m = ParseExternalDecl(c.decl);
    EXPECT_EQ(m->CallConv, c.conv);
    EXPECT_EQ(m->ResultType, c.result);
    EXPECT_EQ(m->HasInstance, c.method);
    ASSERT_EQ(m->ParamCount, Integer(c.params.size()));
    // A default value does not make a parameter optional: the declaration with X: Double = 1.5
    // still needs all three arguments.
    EXPECT_EQ(m->MinArgs, m->ParamCount);
    for (size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(m->Params[i].TypeName, c.params[i].first) << i;
      EXPECT_EQ(m->Params[i].Flags, c.params[i].second) << i;
    }
  }
}

TEST_F(ExternalTest, DeclarationErrors) {
  struct Case {
    const char* decl;
    const char* message;
    bool recorded;  // also in the last-error record
  };
  // An unknown type is recorded when it is the result type but not when it belongs to a parameter.
  // Text that ends right after the colon counts as an unknown type with an empty name.
  const Case cases[] = {
      {"begin", "\"PROCEDURE or FUNCTION\" expected but \"begin\" found", false},
      {"function X", "\"'(', ':' or ';'\" expected but \"X\" found", true},
      {"function (S: MyType): Integer", "Unknown type: 'MyType'", false},
      {"procedure (X:", "Unknown type: ''", false},
      {"procedure (X: Integer): Integer", "Procedure can't have a result type", true},
      {"function (X: Integer): Foo", "Unknown type: 'Foo'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    // The record outlives each case, so it is cleared first; otherwise an error recorded by one
    // case would make the next unrecorded one fail.
    SetLastScriptError(0, "", 0, 0);
    try {
      ParseExternalDecl(c.decl);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
    }
    EXPECT_EQ(LastScriptError().ErrorCode, c.recorded ? 1 : 0);
  }
}

TEST_F(ExternalTest, SystemLibraries) {
  Cardinal libm = Load("libm.so.6"), libc = Load("libc.so.6");
  Variant cosine, length;
  LoadExternalProc(libm, "cos", "function (X: Double): Double; cdecl", cosine);
  LoadExternalProc(libc, "strlen", "function (S: PChar): Cardinal; cdecl", length);
  EXPECT_DOUBLE_EQ(CallRoutine(cosine, {Variant(0.5)}).AsDouble(), std::cos(0.5));
  EXPECT_DOUBLE_EQ(CallRoutine(cosine, {Variant(Integer(0))}).AsDouble(), 1.0);
  EXPECT_EQ(CallRoutine(length, {Variant("hello")}).AsInteger(), 5);
  EXPECT_EQ(CallRoutine(length, {Variant("")}).AsInteger(), 0);
  // The launcher lives as long as the script value holds it.
  EXPECT_NE(VariantToExternalProc(cosine), nullptr);
  Free(libm);
  Free(libc);
}

TEST_F(ExternalTest, TestLibraryMixedParameters) {
  Cardinal lib = Load(QUILL_TESTLIB_PATH);
  struct Case {
    const char* name;
    const char* decl;
    std::vector<Variant> args;
    Variant expected;
  };
  // Arguments are converted to the declared types: the text "12" arrives as Integer 12, and
  // Integer 3 as 3.000. For PChar, Integer 0 is a nil pointer but the text "0" is a real string,
  // hence the two qt_isnil rows. The Int64 row uses 1 << 40, which would be lost if any step cut
  // it to 32 bits. A Single result comes back as a Double.
  const Case cases[] = {
      {"qt_describe", "function (N: Integer; X: Double; S: PChar): PChar; cdecl",
       {Variant(Integer(-7)), Variant(2.25), Variant("abc")}, Variant("n=-7 x=2.250 s=abc")},
      {"qt_describe", "function (N: Integer; X: Double; S: PChar): string; cdecl",
       {Variant("12"), Variant(Integer(3)), Variant(Integer(0))}, Variant("n=12 x=3.000 s=(nil)")},
      {"qt_mix", "function (S: string; N: Integer; X: Double): Double; cdecl",
       {Variant("four"), Variant(Integer(3)), Variant(0.5)}, Variant(4001.5)},
      {"qt_sum", "function (Items: array of Integer): Integer; cdecl",
       {VarArrayOf({Variant(Integer(1)), Variant(Integer(2)), Variant(Integer(39))})}, Variant(Integer(42))},
      {"qt_not", "function (B: Boolean): Boolean; cdecl", {Variant(false)}, Variant(true)},
      {"qt_big", "function (A: Int64): Int64; cdecl", {Variant(Int64(1) << 40)}, Variant(Int64(3) << 40)},
      {"qt_wlen", "function (S: PWideChar): Integer; cdecl", {Variant(WideString(u"w\u00e9ide"))},
       Variant(Integer(5))},
      {"qt_isnil", "function (S: PChar): BOOL; cdecl", {Variant(Integer(0))}, Variant(true)},
      {"qt_isnil", "function (S: PChar): BOOL; cdecl", {Variant("0")}, Variant(false)},
      {"qt_neg16", "function (V: SHORT): SHORT; cdecl", {Variant(Integer(300))}, Variant(SmallInt(-300))},
      {"qt_half", "function (V: Single): Single; cdecl", {Variant(3.0)}, Variant(1.5)},
      {"qt_safe_div", "function (A, B: Integer): Integer; safecall", {Variant(Integer(17)), Variant(Integer(5))},
       Variant(Integer(3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    Variant routine;
    LoadExternalProc(lib, c.name, c.decl, routine);
    Variant got = CallRoutine(routine, c.args);
    // Comparing text alone would miss a wrong result type, since -300 prints the same as an
    // Integer and as a SmallInt.
    EXPECT_EQ(got.VType(), c.expected.VType());
    EXPECT_EQ(VarToStr(got), VarToStr(c.expected));
  }
  Free(lib);
}

// A routine loaded from a library stays callable after the script frees its handle.
TEST_F(ExternalTest, LauncherHoldsItsLibrary) {
  Cardinal lib = Load(QUILL_TESTLIB_PATH);
  Variant routine;
  LoadExternalProc(lib, "qt_not", "function (B: Boolean): Boolean; cdecl", routine);
  Free(lib);
  // Shows that the handle is gone before the call, so the call below cannot depend on it.
  EXPECT_EQ(terrova::LibraryHandle(lib), nullptr);
  EXPECT_TRUE(CallRoutine(routine, {Variant(false)}).AsBoolean());
}

TEST_F(ExternalTest, VarParametersWriteBack) {
  Cardinal lib = Load(QUILL_TESTLIB_PATH);
  Variant twice, scale, fill;
  LoadExternalProc(lib, "qt_twice", "procedure (var V: Integer); cdecl", twice);
  LoadExternalProc(lib, "qt_scale", "procedure (var V: Double; By: Double); cdecl", scale);
  LoadExternalProc(lib, "qt_fill", "procedure (var Buf; Len: Integer); cdecl", fill);
  Variant n(Integer(21));
  CallRoutine(twice, {Variant::ByRef(&n)});
  EXPECT_EQ(n.AsInteger(), 42);
  CallRoutine(twice, {n});  // a plain value: nothing written back
  EXPECT_EQ(n.AsInteger(), 42);
  Variant d(1.5);
  CallRoutine(scale, {Variant::ByRef(&d), Variant(4.0)});
  EXPECT_DOUBLE_EQ(d.AsDouble(), 6.0);
  // The untyped var parameter works on the string's characters. Six are there and the routine is
  // told to fill four, so the last two dots must survive.
  Variant buf("......");
  CallRoutine(fill, {Variant::ByRef(&buf), Variant(Integer(4))});
  EXPECT_EQ(buf.AsString(), "abcd..");
  Free(lib);
}

TEST_F(ExternalTest, Failures) {
  Cardinal lib = Load(QUILL_TESTLIB_PATH);
  Variant mix, safe;
  LoadExternalProc(lib, "qt_mix", "function (S: string; N: Integer; X: Double): Double; cdecl", mix);
  LoadExternalProc(lib, "qt_safe_div", "function (A, B: Integer): Integer; safecall", safe);
  // qt_mix takes three parameters, so none, two and four cover both too few and too many. The
  // arguments are all alike, so their reversed order needs no care here.
  for (size_t count : {size_t(0), size_t(2), size_t(4)}) {
    std::vector<Variant> args(count, Variant(Integer(1)));
    Variant result;
    try {
      CallExternalProc(mix, Integer(args.size()), args.data(), result);
      ADD_FAILURE() << count;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Bad parameters count");
    }
  }
  EXPECT_THROW(CallRoutine(mix, {Variant("x"), Variant("not a number"), Variant(1.0)}), Exception);
  // With safecall, a failure inside the routine, here a divisor of 0, surfaces as an exception
  // instead of a result.
  EXPECT_THROW(CallRoutine(safe, {Variant(Integer(1)), Variant(Integer(0))}), EOleSysError);
  try {
    LoadExternalProc(lib, "qt_no_such_export", "procedure; cdecl");
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_NE(e.Message.find("qt_no_such_export"), std::string::npos) << e.Message;
  }
  // The export exists and the handle is still valid, so the unknown type in the declaration is
  // what fails.
  EXPECT_THROW(LoadExternalProc(lib, "qt_mix", "function (S: NoType): Double"), Exception);
  Free(lib);
  EXPECT_THROW(LoadExternalProc(lib, "qt_mix", "procedure"), EOSError);  // a freed handle
  EXPECT_THROW(LoadExternalProc(0, "qt_mix", "procedure"), EOSError);
  Variant plain(Integer(3)), result;
  EXPECT_FALSE(CallExternalProc(plain, 0, nullptr, result));
}

}  // namespace
