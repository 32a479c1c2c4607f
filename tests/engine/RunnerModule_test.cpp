// The Pascal runner's module: compile, save and load, and the dispatch
// interface through which the host reads globals and calls routines.
#include <gtest/gtest.h>

#include "ClassesComponents.h"
#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "OleTypes.h"
#include "QuillCompiler.h"
#include "QuillLastError.h"
#include "QuillRunner.h"
#include "QuillScripter.h"
#include "TextCodec.h"

namespace {

// Shared program of the fixture. The order of its lines matters: errors report lines counted from
// 0, so the raise in Fail, the sixteenth line, is expected as 15. The main block gives g, s and
// clicks their starting values.
constexpr const char* kScript =
    "type TForm1 = class\n"
    "  procedure Click;\n"
    "end;\n"
    "var g, s, arr: array[0..2, 0..3];\n"
    "var clicks;\n"
    "function AddDef(a: Integer; b: Integer = 5): Integer;\n"
    "begin\n"
    "  Result := a + b;\n"
    "end;\n"
    "procedure TForm1.Click;\n"
    "begin\n"
    "  clicks := clicks + 1;\n"
    "end;\n"
    "procedure Fail;\n"
    "begin\n"
    "  raise('failed here');\n"
    "end;\n"
    "begin\n"
    "  g := 41;\n"
    "  s := 'abc';\n"
    "  clicks := 0;\n"
    "end.\n";

// Keeps the last reported error and how many there were, so a test can tell one report from
// several.
struct TErrors {
  Integer Calls = 0;
  Integer Line = -1, Char = -1;
  AnsiString Text;
  void OnError(TObject*, const EXCEPINFO& info, Integer charNo, Integer lineNo, bool& handled) {
    ++Calls;
    Line = lineNo;
    Char = charNo;
    Text = terrova::AnsiFromWide(info.bstrDescription);
    // The handler only watches; it does not claim the error as dealt with.
    handled = false;
  }
};

class RunnerModule : public ::testing::Test {
 protected:
  void SetUp() override {
    runner.Compile(kScript);
    Variant r;
    // Without this run g, s and clicks would not have the values the tests expect.
    runner.CallProc("", 0, nullptr, r);  // the main block
  }

  IDispatch* Disp() {
    IDispatch* d = nullptr;
    runner.GetDispatch(&d);
    return d;
  }
  // The result code is dropped, so callers judge by the id, which is -1 for an unknown name.
  DISPID Id(const char* name) {
    WideString w = terrova::WideFromAnsi(name);
    DISPID id = 0;
    Disp()->GetIDsOfNames(&w, 1, 0, &id);
    return id;
  }
  // Arguments in call order; Invoke gets them last first.
  HRESULT Invoke(const char* name, Word flags, std::vector<Variant> args, Variant* result, EXCEPINFO* info) {
    // The reversed copy has to live until Invoke returns, as p only points into it. For a property
    // write the new value is given last and so ends up first.
    std::vector<Variant> rev(args.rbegin(), args.rend());
    DISPPARAMS p;
    p.rgvarg = rev.data();
    p.cArgs = UINT(rev.size());
    return Disp()->Invoke(Id(name), flags, &p, result, info, nullptr);
  }
  Variant Get(const char* name, std::vector<Variant> args = {}) {
    Variant r;
    EXCEPINFO info;
    EXPECT_EQ(Invoke(name, DISPATCH_PROPERTYGET, std::move(args), &r, &info), S_OK) << name;
    return r;
  }

  TDelphiRunner runner;
};

}  // namespace

TEST_F(RunnerModule, NamesResolveInOrderAndTheLastOneIsCached) {
  const TIdentList& ids = runner.Compiler->Tables().Identifiers;
  // Ids of the program's identifiers are their table index plus one.
  EXPECT_EQ(Id("g"), ids.Find("g") + 1);
  EXPECT_EQ(runner.LastName, "g");
  EXPECT_EQ(Id("g"), runner.LastId);
  EXPECT_EQ(Id("nothing"), -1);
  EXPECT_EQ(runner.LastName, "g");  // failures leave the cache

  // A method of the module's form class, by its short name.
  TComponent form(nullptr);
  form.SetName("Form1");
  // A short name means nothing until a module is set. The component's name "Form1" then leads to
  // the class TForm1 and so to "TForm1.Click".
  EXPECT_EQ(Id("Click"), -1);
  runner.Module = &form;
  EXPECT_EQ(Id("Click"), ids.Find("TForm1.Click") + 1);
  // The form is a local and dies before the fixture's runner, so it is detached here.
  runner.Module = nullptr;

  // Named items, then predeclared constants.
  IDispatch* d = nullptr;
  runner.GetDispatch(&d);
  runner.AddItem("Other", false, d);
  WideString other = u"other";
  DISPID id = 0;
  // The first named item has id -1, the same value an unknown name gives, so the result code is
  // needed to tell them apart.
  EXPECT_EQ(Disp()->GetIDsOfNames(&other, 1, 0, &id), S_OK);
  EXPECT_EQ(id, -1);  // the first item
  Variant v = Get("Other");
  EXPECT_EQ(v.VType(), varDispatch);
  // Predeclared constants have a range of their own that starts at 65000, away from the
  // identifiers.
  EXPECT_EQ(Id("pi"), 65000 + runner.Compiler->DeclConsts().Find("pi"));
  EXPECT_NEAR(Get("PI").AsDouble(), 3.14159265358979, 1e-12);
  runner.ClearItems();

  // Several names: only the first is resolved.
  WideString names[2] = {u"g", u"s"};
  DISPID out[2] = {0, 0};
  EXPECT_EQ(Disp()->GetIDsOfNames(names, 2, 0, out), S_OK);
  EXPECT_EQ(out[0], Id("g"));
  // The call still succeeds; the names after the first are marked -1.
  EXPECT_EQ(out[1], -1);
}

TEST_F(RunnerModule, RoutineCallsCheckTheArgumentCount) {
  // The second parameter defaults to 5, so one argument gives 1 + 5 = 6 and two give 1 + 2 = 3.
  // None is too few and three too many, and both are refused with a description.
  struct Case {
    std::vector<Variant> args;
    HRESULT hr;
    Integer result;
  } cases[] = {
      {{}, DISP_E_BADPARAMCOUNT, 0},
      {{Variant(Integer(1))}, S_OK, 6},
      {{Variant(Integer(1)), Variant(Integer(2))}, S_OK, 3},
      {{Variant(Integer(1)), Variant(Integer(2)), Variant(Integer(3))}, DISP_E_BADPARAMCOUNT, 0},
  };
  for (const Case& c : cases) {
    Variant r;
    EXCEPINFO info;
    EXPECT_EQ(Invoke("AddDef", DISPATCH_METHOD, c.args, &r, &info), c.hr) << c.args.size();
    if (c.hr == S_OK)
      EXPECT_EQ(r.AsInteger(), c.result);
    else
      EXPECT_EQ(terrova::AnsiFromWide(info.bstrDescription), "Bad parameters count");
  }
  Variant r;
  runner.CallProc("TForm1.Click", 0, nullptr, r);
  EXPECT_EQ(Get("clicks").AsInteger(), 1);
  // The count of active runs has to return to zero after each call.
  EXPECT_EQ(runner.RunCount.load(), 0);
}

TEST_F(RunnerModule, GlobalsReadWithIndexesAndWriteIntoArrays) {
  EXPECT_EQ(Get("g").AsInteger(), 41);
  // String indexes start at 1, so 2 picks "b" from "abc" and 4 lies past the end.
  EXPECT_EQ(Get("s", {Variant(Integer(2))}).AsString(), "b");

  Variant r;
  EXCEPINFO info;
  TErrors errors;
  runner.ErrorHandler = MakeMethod<&TErrors::OnError>(&errors);
  EXPECT_EQ(Invoke("s", DISPATCH_PROPERTYGET, {Variant(Integer(4))}, &r, &info), DISP_E_EXCEPTION);
  EXPECT_EQ(terrova::AnsiFromWide(info.bstrDescription), "Range check error");
  EXPECT_EQ(terrova::AnsiFromWide(info.bstrSource), "s");
  // A failed read through Invoke fills the EXCEPINFO and also calls the error handler, once.
  EXPECT_EQ(errors.Calls, 1);
  EXPECT_EQ(errors.Text, "Range check error");

  EXPECT_EQ(Invoke("g", DISPATCH_PROPERTYPUT, {Variant("new")}, nullptr, &info), S_OK);
  EXPECT_EQ(Get("g").AsString(), "new");
  // Indexes come first and the value last, so this stores "v" at arr[1, 2].
  EXPECT_EQ(Invoke("arr", DISPATCH_PROPERTYPUT, {Variant(Integer(1)), Variant(Integer(2)), Variant("v")}, nullptr,
                   &info),
            S_OK);
  EXPECT_EQ(Get("arr", {Variant(Integer(1)), Variant(Integer(2))}).AsString(), "v");
  // The mirrored element is still empty, which shows that the indexes were not swapped on the way.
  EXPECT_EQ(Get("arr", {Variant(Integer(2)), Variant(Integer(1))}).VType(), varEmpty);

  // A routine is not a variable, and a variable is not a routine.
  EXPECT_EQ(Invoke("AddDef", DISPATCH_PROPERTYPUT, {Variant(Integer(1))}, nullptr, &info), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Invoke("g", DISPATCH_METHOD, {}, &r, &info), DISP_E_MEMBERNOTFOUND);
}

TEST_F(RunnerModule, RunErrorsAreReportedAtTheRaisingItem) {
  TErrors errors;
  runner.ErrorHandler = MakeMethod<&TErrors::OnError>(&errors);
  Variant r;
  // By default a script error does not leave CallProc as an exception; it goes to the handler and
  // to LastScriptError.
  runner.CallProc("Fail", 0, nullptr, r);
  EXPECT_EQ(errors.Calls, 1);
  EXPECT_EQ(errors.Text, "failed here");
  EXPECT_EQ(errors.Line, 15);
  EXPECT_EQ(LastScriptError().ErrorLine, 15);
}

TEST_F(RunnerModule, UseExceptionsLetsErrorsPassToTheHost) {
  TQuillDelphiScripter scripter(nullptr);
  // The option to throw belongs to the scripter, so the runner has to be linked to one first.
  runner.Scripter = &scripter;
  scripter.SetUseExceptions(true);
  TErrors errors;
  runner.ErrorHandler = MakeMethod<&TErrors::OnError>(&errors);
  Variant r;
  try {
    runner.CallProc("Fail", 0, nullptr, r);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "failed here");
  }
  // An error is either thrown or reported: once the exception passes to the host, the handler is
  // not called.
  EXPECT_EQ(errors.Calls, 0);
  // The scripter is destroyed before the runner, which must not keep a pointer to it.
  runner.Scripter = nullptr;
}

TEST_F(RunnerModule, EvaluateComputesAnExpression) {
  Variant r;
  runner.Evaluate("2 * 21", r);
  EXPECT_EQ(r.AsInteger(), 42);
  runner.Evaluate("", r);
  // The second call clears r; the 42 from before must not remain.
  EXPECT_TRUE(r.IsEmpty());
}

TEST_F(RunnerModule, IdentifiersListTheVariables) {
  TStringList list;
  runner.GetIdentifiers(list);
  EXPECT_GE(list.IndexOf("g"), 0);
  EXPECT_GE(list.IndexOf("clicks"), 0);
  EXPECT_LT(list.IndexOf("AddDef"), 0);
  // Names with ".RESULT" in them are left out as well, not only the routines.
  for (Integer i = 0; i < list.Count(); ++i) EXPECT_EQ(UpperCase(list[i]).find(".RESULT"), AnsiString::npos);
}

TEST_F(RunnerModule, SaveAndLoadKeepTheProgram) {
  TMemoryStream first;
  runner.SaveToStream(first);  // compiles the text again
  // Saving leaves the position behind the written data, so it is set back before loading.
  first.SetPosition(0);
  TDelphiRunner loaded;
  loaded.LoadFromStream(first);
  // No source text comes back from the stream, so the second save below has to write the loaded
  // code instead of compiling.
  EXPECT_TRUE(loaded.SourceText.empty());
  Variant r;
  EXCEPINFO info;
  WideString w = u"AddDef";
  DISPID id = -1;
  IDispatch* d = nullptr;
  loaded.GetDispatch(&d);
  ASSERT_EQ(d->GetIDsOfNames(&w, 1, 0, &id), S_OK);
  Variant args[2] = {Variant(Integer(5)), Variant(Integer(4))};  // last first
  DISPPARAMS p;
  p.rgvarg = args;
  // Both arguments are passed, a = 4 and b = 5, so the default plays no part in the 9.
  p.cArgs = 2;
  EXPECT_EQ(d->Invoke(id, DISPATCH_METHOD, &p, &r, &info, nullptr), S_OK);
  EXPECT_EQ(r.AsInteger(), 9);

  // Saved again, a loaded program writes its code back byte for byte.
  TMemoryStream second;
  loaded.SaveToStream(second);
  EXPECT_EQ(second.Size(), first.Size());
  EXPECT_EQ(0, std::memcmp(second.Memory(), first.Memory(), size_t(first.Size())));

  // A stream that ends inside the code is refused and leaves no program.
  TMemoryStream cut;
  cut.WriteBuffer(first.Memory(), LongInt(first.Size() - 3));
  cut.SetPosition(0);
  EXPECT_THROW(loaded.LoadFromStream(cut), Exception);
  // The program loaded earlier is gone too: a failed load does not fall back to it, and so the
  // save that follows must throw.
  EXPECT_FALSE(loaded.Program);
  EXPECT_FALSE(loaded.Compiler);
  TMemoryStream out;
  EXPECT_THROW(loaded.SaveToStream(out), Exception);
}

TEST(RunnerModuleLife, OrdersBeforeACompile) {
  TDelphiRunner runner;
  IDispatch* d = nullptr;
  runner.GetDispatch(&d);
  Variant r;
  EXCEPINFO info;
  DISPPARAMS p;
  EXPECT_THROW(d->Invoke(1, DISPATCH_METHOD, &p, &r, &info, nullptr), Exception);  // "Compile before run"
  EXPECT_THROW(runner.TraceInto(), Exception);
  // With nothing running there is no current line, which is reported as -1 while the other orders
  // throw.
  EXPECT_EQ(runner.GetCurrentLine(), -1);
  TMemoryStream s;
  EXPECT_THROW(runner.SaveToStream(s), Exception);  // "Script is not parsed"
  runner.Evaluate("", r);
  EXPECT_TRUE(r.IsEmpty());
}

TEST(RunnerModuleLife, CompileErrorsLeaveNoProgram) {
  TDelphiRunner runner;
  TErrors errors;
  runner.ErrorHandler = MakeMethod<&TErrors::OnError>(&errors);
  EXPECT_THROW(runner.Compile("begin\n  x := ;\nend."), ECompilerError);
  EXPECT_EQ(errors.Calls, 1);
  EXPECT_EQ(errors.Line, 1);
  EXPECT_FALSE(runner.Program);
  EXPECT_FALSE(runner.Compiler);
}

TEST(RunnerModuleLife, ReleaseWaitsForTheLastInterface) {
  // On the heap, because the object frees itself when its last reference goes.
  auto* runner = new TDelphiRunner();
  IDispatch* d = nullptr;
  runner->GetDispatch(&d);
  // This reference is what keeps the runner alive through the owner's Release; reading
  // ReleasePending afterwards is valid only because of it.
  d->AddRef();
  runner->Release();  // still referenced: only marked
  EXPECT_TRUE(runner->ReleasePending);
  d->Release();  // frees the runner (the sanitizer build sees a leak otherwise)
}
