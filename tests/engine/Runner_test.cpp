// The runner base: items, calls by name, error routines and the runner registry.
#include <gtest/gtest.h>

#include "ClassesComponents.h"
#include "OleTypes.h"
#include "QuillLastError.h"
#include "QuillRunner.h"
#include "QuillSystem.h"
#include "TextCodec.h"
#include "TypInfo.h"

namespace {

// Counts references; answers one name ("Go", id 7) and records the call.
class TCountedDispatch : public IDispatch {
 public:
  // Release never deletes, because the tests hold these objects by value. The count starts at 0,
  // so it equals the references others hold at that moment and can still be read after the last
  // one is gone.
  Integer Refs = 0;
  Integer Calls = 0;
  Word LastFlags = 0;
  std::vector<Variant> LastArgs;
  // Stays -1 until Invoke runs with RunCount set. It keeps the counter's value from inside the
  // call, which a test could not see after the call has returned.
  Integer RunCountSeen = -1;
  std::atomic<Integer>* RunCount = nullptr;
  bool Throw = false;

  HRESULT QueryInterface(const TGUID&, void** obj) override {
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++Refs); }
  ULONG Release() override { return ULONG(--Refs); }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  // Looks at the first name only and ignores case rules: "Go" must match exactly. Any other name
  // gets id -1 together with the error code.
  HRESULT GetIDsOfNames(const WideString* names, UINT, LCID, DISPID* ids) override {
    *ids = terrova::AnsiFromWide(names[0]) == "Go" ? 7 : -1;
    return *ids == 7 ? S_OK : DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, Word flags, DISPPARAMS* p, Variant* result, EXCEPINFO*, UINT*) override {
    EXPECT_EQ(id, 7);
    ++Calls;
    LastFlags = flags;
    // Copied, because the argument array belongs to the caller. The order is kept as passed, which
    // for dispatch calls is last argument first.
    LastArgs.assign(p->rgvarg, p->rgvarg + p->cArgs);
    if (RunCount) RunCountSeen = RunCount->load();
    // Thrown after everything is recorded, so Calls and RunCountSeen also tell about a call that
    // fails. The result is left unset then.
    if (Throw) throw Exception("inside");
    *result = Variant(Integer(42));
    return S_OK;
  }
};

// A runner of a made-up language whose "program" is a few fields.
class TFakeRunner : public TScriptRunner {
  TR_CLASS(TFakeRunner, TScriptRunner)
  explicit TFakeRunner(TComponent* scripter = nullptr) : TScriptRunner(scripter) {}
  bool Compile(const AnsiString&) override { return true; }
  void GetIdentifiers(TStrings&) override {}
  // Module serves as the switch: without one the call still succeeds but gives a null interface,
  // which is how the tests get a runner that has nothing to call.
  HRESULT GetDispatch(IDispatch** result) override {
    *result = Module ? &Dispatch : nullptr;
    return S_OK;
  }
  // The position that ReportRunError picks up for its record and for the handler; tests change
  // Line to move the error.
  void RunErrorPosition(Integer& line, Integer& charNo) override {
    line = Line;
    charNo = Char;
  }
  bool InScriptTryBlock() override { return InTry; }
  void SetStopRequested(bool stop) override { Stopped = stop ? 1 : 0; }

  TCountedDispatch Dispatch;
  Integer Line = 3, Char = 7;
  bool InTry = false;
  Integer Stopped = -1;  // -1: never set
};

}  // namespace

TR_CLASS_IMPL(TFakeRunner) {}

TEST(Runner, ItemsKeepOneReferenceAndSortIgnoringCase) {
  // Declared outside the block so that they outlive the runner, whose destructor still calls
  // Release on them.
  TCountedDispatch a, b, c;
  {
    TFakeRunner r;
    r.AddItem("zeta", true, &a);
    r.AddItem("Alpha", false, &b);
    r.AddItem("beta", true, &c);
    r.AddItem("none", true, nullptr);  // ignored
    ASSERT_EQ(r.Items.size(), 3u);
    EXPECT_EQ(r.Items[0].Name, "Alpha");
    EXPECT_EQ(r.Items[1].Name, "beta");
    EXPECT_EQ(r.Items[2].Name, "zeta");
    ASSERT_EQ(r.GlobalItems.size(), 2u);
    // GlobalItems holds the items added with true, in the order they were added (zeta, beta),
    // while Items is sorted by name.
    EXPECT_EQ(r.GlobalItems[0].Name, "zeta");
    EXPECT_EQ(r.GlobalItems[1].Name, "beta");
    // The answer is an index into the sorted Items, so Alpha is 0 although it was added second.
    EXPECT_EQ(r.FindItem("ALPHA"), 0);
    EXPECT_TRUE(r.HasItem("Zeta"));
    EXPECT_FALSE(r.HasItem("none"));
    // One reference for each object: zeta and beta stand in both lists, yet the sum is 3 and not
    // 5.
    EXPECT_EQ(a.Refs + b.Refs + c.Refs, 3);

    r.RemoveItem("ZETA");  // the reference goes, the entry stays
    EXPECT_EQ(a.Refs, 0);
    EXPECT_EQ(r.Items.size(), 3u);
    // Unlike RemoveItem, this takes the entry out of both lists: Items goes from 3 to 2 and
    // GlobalItems from 2 to 1. The entry of zeta, already without its reference, stays in both.
    r.DeleteItem("beta");
    EXPECT_EQ(c.Refs, 0);
    EXPECT_EQ(r.Items.size(), 2u);
    ASSERT_EQ(r.GlobalItems.size(), 1u);
    EXPECT_EQ(r.GlobalItems[0].Name, "zeta");
    EXPECT_EQ(b.Refs, 1);
  }
  EXPECT_EQ(b.Refs, 0);  // the destructor releases what is left
  TFakeRunner r;
  r.AddItem("x", true, &a);
  r.ClearItems();
  EXPECT_EQ(a.Refs, 0);
  EXPECT_TRUE(r.Items.empty());
  EXPECT_TRUE(r.GlobalItems.empty());
}

TEST(Runner, CallProcInvokesByIdAndCountsRuns) {
  TFakeRunner r;
  // Starts with a value, so the empty result below proves that CallProc clears it even when there
  // is nothing to call.
  Variant result = Variant("old");
  r.CallProc("Go", 0, nullptr, result);  // no dispatch interface: nothing
  EXPECT_TRUE(result.IsEmpty());

  // A plain component is enough, since the fake only tests Module for null.
  TComponent module(nullptr);
  r.Module = &module;
  // Lets the fake read the runner's own counter during Invoke: it must be 1 inside the call and
  // back at 0 afterwards.
  r.Dispatch.RunCount = &r.RunCount;
  EXPECT_EQ(r.GetDispID("Go"), 7);
  EXPECT_EQ(r.GetDispID("Stay"), -1);
  // The array is passed on unchanged, so "one", the first parameter of the call, is found at index
  // 1 of LastArgs.
  Variant args[2] = {Variant(Integer(2)), Variant("one")};  // last argument first
  r.CallProc("Go", 2, args, result);
  EXPECT_EQ(result.AsInteger(), 42);
  EXPECT_EQ(r.Dispatch.LastFlags, DISPATCH_METHOD);
  ASSERT_EQ(r.Dispatch.LastArgs.size(), 2u);
  EXPECT_EQ(r.Dispatch.LastArgs[1].AsString(), "one");
  EXPECT_EQ(r.Dispatch.RunCountSeen, 1);
  EXPECT_EQ(r.RunCount.load(), 0);

  r.CallProc("Stay", 0, nullptr, result);  // unknown name: nothing
  // Still 1 from the call before: the failed name lookup ends CallProc before it reaches Invoke.
  EXPECT_EQ(r.Dispatch.Calls, 1);
  EXPECT_TRUE(result.IsEmpty());

  r.Dispatch.Throw = true;
  EXPECT_THROW(r.CallProc("Go", 0, nullptr, result), Exception);
  // The counter must also come down when the call leaves by an exception, or the runner would
  // count as running from then on.
  EXPECT_EQ(r.RunCount.load(), 0);
  // Module is destroyed before r, being declared later, so the pointer is cleared while it is
  // still valid.
  r.Module = nullptr;
}

TEST(Runner, BaseOrdersAnswerTheirDefaults) {
  TFakeRunner r;
  TMemoryStream s;
  // The inner handler checks the text and throws again, because EXPECT_THROW sees only an
  // exception that leaves the statement.
  EXPECT_THROW(
      try { r.SaveToStream(s); } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Not implemented");
        throw;
      },
      Exception);
  EXPECT_THROW(r.LoadFromStream(s), Exception);
  Variant v;
  r.Evaluate("x", v);
  EXPECT_EQ(v.AsInteger(), 1);
  EXPECT_EQ(r.GetCurrentLine(), -1);
  EXPECT_EQ(r.GetNotation(), "0x\"");
  EXPECT_EQ(r.GetSelfName(), "");
}

// ---- errors ----------------------------------------------------------------------------------

namespace {
// An error handler that records what it is given and answers with Handle. The flag must come in as
// false on each call, so an answer of true can only be the handler's own.
struct THandlerLog {
  Integer Calls = 0;
  TObject* Sender = nullptr;
  AnsiString Description, Source;
  Integer CharNo = -1, LineNo = -1;
  bool Handle = false;
  void OnError(TObject* sender, const EXCEPINFO& info, Integer charNo, Integer lineNo, bool& handled) {
    ++Calls;
    Sender = sender;
    Description = terrova::AnsiFromWide(info.bstrDescription);
    Source = terrova::AnsiFromWide(info.bstrSource);
    CharNo = charNo;
    LineNo = lineNo;
    EXPECT_FALSE(handled);
    handled = Handle;
  }
};

EXCEPINFO Info(const char* source, const char* description) {
  EXCEPINFO info;
  info.bstrSource = terrova::WideFromAnsi(source);
  info.bstrDescription = terrova::WideFromAnsi(description);
  return info;
}
}  // namespace

TEST(RunnerErrors, DoErrorKeepsTheErrorAndCallsTheHandler) {
  TFakeRunner r;
  THandlerLog log;
  bool handled = false;
  EXCEPINFO info = Info("", "broken");
  r.DoError(nullptr, info, 4, 9, handled);  // no handler yet
  EXPECT_EQ(r.ErrorMessage, "broken");
  r.ErrorHandler = MakeMethod<&THandlerLog::OnError>(&log);
  log.Handle = true;
  r.DoError(nullptr, info, 5, 11, handled);
  EXPECT_TRUE(handled);
  // DoError was given no sender, so the runner puts itself in that place.
  EXPECT_EQ(log.Sender, &r);
  // DoError takes the character before the line: 5 and 11 become ErrorChar 5 and ErrorLine 11.
  EXPECT_EQ(r.ErrorLine, 11);
  EXPECT_EQ(r.ErrorChar, 5);
  EXPECT_EQ(log.LineNo, 11);
  EXPECT_EQ(log.CharNo, 5);
}

TEST(RunnerErrors, CompileErrorRaisesOrAbortsSilently) {
  // The error is silent, an EAbort, when the handler reports it as handled or the runner only
  // checks syntax. Without a runner there is no one to ask, so it is raised as ECompilerError.
  struct Case {
    bool withRunner, handle, syntaxOnly;
    bool silent;
  } cases[] = {
      {false, false, false, false},
      {true, false, false, false},
      {true, true, false, true},
      {true, false, true, true},
  };
  for (const Case& c : cases) {
    TFakeRunner r;
    THandlerLog log;
    log.Handle = c.handle;
    r.SyntaxCheckOnly = c.syntaxOnly;
    r.ErrorHandler = MakeMethod<&THandlerLog::OnError>(&log);
    // The last error is shared by all runs; clearing it keeps the record of one case from
    // satisfying the checks of the next.
    ClearLastScriptError();
    try {
      CompileError(nullptr, c.withRunner ? &r : nullptr, "Unknown identifier: x", 2, 6);
    } catch (const ECompilerError& e) {
      EXPECT_FALSE(c.silent);
      EXPECT_STREQ(e.what(), "Syntax error at Line: 2  Char: 6\r\nUnknown identifier: x");
    } catch (const EAbort&) {
      EXPECT_TRUE(c.silent);
    }
    // The record is made in all four cases, silent or not, with or without a runner.
    EXPECT_EQ(LastScriptError().ErrorCode, 1);
    EXPECT_EQ(LastScriptError().ErrorMessage, "Unknown identifier: x");
    EXPECT_EQ(LastScriptError().ErrorLine, 2);
    EXPECT_EQ(LastScriptError().ErrorChar, 6);
    // A runner's handler is called once even in the syntax check, where its answer of false does
    // not stop the error from being silent.
    EXPECT_EQ(log.Calls, c.withRunner ? 1 : 0);
    if (c.withRunner) {
      EXPECT_EQ(r.ErrorLine, 2);
      EXPECT_EQ(log.Description, "Unknown identifier: x");
    }
  }
}

TEST(RunnerErrors, CodeTexts) {
  // The texts users see, misspellings and spacing kept.
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {1001, "Unknown identifier: \"\""},
      {0x80020004u, "Parameter not fond"},
      {0x8002000Au, " Wrong  number of params"},
      {0x8002000Eu, " Wrong  number of params"},
      {0x8007000Eu, "Not enough storage is available to complete this operation."},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorCodeText(HRESULT(c.code)), c.text) << std::hex << c.code;
  // Both functions must know the same codes: each one listed here has a text of its own and counts
  // as a dispatch error.
  for (uint32_t code : {1001u, 0x80020001u, 0x80020003u, 0x80020004u, 0x80020005u, 0x80020007u, 0x80020008u,
                        0x8002000Au, 0x8002000Eu, 0x8002000Fu, 0x8007000Eu}) {
    EXPECT_NE(ErrorCodeText(HRESULT(code)), "Unknown error") << std::hex << code;
    EXPECT_TRUE(IsDispatchError(HRESULT(code))) << std::hex << code;
  }
  // Zero, a general failure and codes lying between the known ones. 0x80020009 is
  // DISP_E_EXCEPTION, whose text comes from the EXCEPINFO instead.
  for (uint32_t other : {0u, 0x80020002u, 0x80020006u, 0x80020009u, 0x8002000Bu, 0x80004005u}) {
    EXPECT_EQ(ErrorCodeText(HRESULT(other)), "Unknown error");
    EXPECT_FALSE(IsDispatchError(HRESULT(other)));
  }
}

TEST(RunnerErrors, RunErrorRaisesInsideATryBlock) {
  TFakeRunner r;
  THandlerLog log;
  r.ErrorHandler = MakeMethod<&THandlerLog::OnError>(&log);
  r.InTry = true;
  // A source that is not empty goes before the message on a line of its own; an empty one adds
  // neither text nor line break.
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {{"EConvertError", "EConvertError\r\nbad value"}, {"", "bad value"}};
  for (const Case& c : cases) {
    EXCEPINFO info = Info(c.source, "bad value");
    try {
      ReportRunError(&r, "", DISP_E_EXCEPTION, info);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Inside a try block the script gets the error as an exception, so neither the handler nor the
  // stop request is used. The last error is recorded all the same, at the fake's 3 and 7.
  EXPECT_EQ(log.Calls, 0);
  EXPECT_EQ(r.Stopped, -1);
  EXPECT_EQ(LastScriptError().ErrorLine, 3);
  EXPECT_EQ(LastScriptError().ErrorChar, 7);
}

TEST(RunnerErrors, RunErrorGoesToTheHandlerWhichDecidesTheStop) {
  TFakeRunner r;
  EXCEPINFO info = Info("src", "first");
  ReportRunError(&r, "msg", DISP_E_EXCEPTION, info);  // no handler: only the record
  EXPECT_EQ(r.Stopped, -1);
  EXPECT_EQ(LastScriptError().ErrorMessage, "first");

  THandlerLog log;
  r.ErrorHandler = MakeMethod<&THandlerLog::OnError>(&log);
  ReportRunError(&r, "msg", DISP_E_EXCEPTION, info);
  // The stop request is the opposite of the handler's answer: not handled gives 1 here, handled
  // gives 0 further down.
  EXPECT_EQ(r.Stopped, 1);
  EXPECT_EQ(log.Sender, &r);
  EXPECT_EQ(log.Description, "first");  // kept for exceptions
  EXPECT_EQ(log.Source, "src");
  EXPECT_EQ(log.LineNo, 3);
  EXPECT_EQ(log.CharNo, 7);

  log.Handle = true;
  // Moved to show that the position is asked for anew at each error and not kept from the one
  // before.
  r.Line = 10;
  ReportRunError(&r, "Width", DISP_E_MEMBERNOTFOUND, info);
  EXPECT_EQ(r.Stopped, 0);
  // For codes other than DISP_E_EXCEPTION the text is built from the code's own text and the
  // message, here 'Width'. The description and source in info ("first", "src") are replaced.
  EXPECT_EQ(log.Description, "Property does not exist or is Readonly: 'Width'");
  EXPECT_EQ(log.Source, "Property does not exist or is Readonly");
  EXPECT_EQ(log.LineNo, 10);
  EXPECT_EQ(LastScriptError().ErrorLine, 10);
}

// ---- registry ----------------------------------------------------------------------------------

TEST(RunnerRegistry, FindsByLanguageOrExtension) {
  RegisterDelphiRunner();
  RegisterDelphiRunner();  // once only
  RegisterScriptRunner(TFakeRunner::StaticClass(), "fk", "FakeLang");
  Integer entries = 0;
  // Counts the entries of this one class only, as the registry is shared by the whole process and
  // may hold others.
  for (Integer i = 0; i < ClassParams()->Count(); ++i)
    if (ClassParams()->Items(i)->ItemClass == TDelphiRunner::StaticClass()) ++entries;
  EXPECT_EQ(entries, 1);

  // A key may be an extension, with or without its dot, or a language name, and case does not
  // matter. An unknown or empty key finds null.
  struct Case {
    const char* key;
    TClass cls;
  } cases[] = {
      {"pas", TDelphiRunner::StaticClass()},      {".PAS", TDelphiRunner::StaticClass()},
      {"delphiscript", TDelphiRunner::StaticClass()}, {"FK", TFakeRunner::StaticClass()},
      {"fakelang", TFakeRunner::StaticClass()},   {"basic", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(FindScriptRunner(c.key), c.cls) << c.key;
  EXPECT_EQ(GetClassParam(FindClassItem(TDelphiRunner::StaticClass(), {kScriptRunExtension}, {Variant("pas")}),
                          kScriptRunDescription)
                .AsString(),
            "DelphiScript");
  // Only classes that descend from TScriptRunner can be registered.
  EXPECT_THROW(RegisterScriptRunner(TComponent::StaticClass(), "x", "X"), EInvalidCast);
}

TEST(RunnerRegistry, CreateRunnerMakesOneOfTheClass) {
  // Registered again, because this test may run alone or before the one above; repeating it adds
  // no second entry.
  RegisterDelphiRunner();
  TScriptRunner* r = CreateRunner(FindScriptRunner("pas"), nullptr, "main");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ClassType(), TDelphiRunner::StaticClass());
  EXPECT_EQ(r->RunnerName, "main");
  EXPECT_EQ(r->GetSelfName(), "self");
  EXPECT_EQ(r->GetNotation(), "$'");
  r->Release();
  EXPECT_THROW(CreateRunner(TComponent::StaticClass(), nullptr, "x"), EInvalidCast);
  EXPECT_THROW(CreateRunner(nullptr, nullptr, "x"), EInvalidCast);
  EXPECT_THROW(CreateRunner(TScriptRunner::StaticClass(), nullptr, "x"), Exception);  // abstract
}
