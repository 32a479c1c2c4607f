/*
 * Implements the base that script runners share, the Delphi runner's dispatch object, the compile
 * and run error paths, and the registry that finds a runner class by language or extension. A call
 * by name resolves the name with GetDispID, then goes through Invoke on the object GetDispatch
 * lends, with RunCount raised meanwhile. Compile errors leave CompileError as an exception, while
 * run errors become an exception or go to ErrorHandler, whose answer decides whether a stop is
 * requested. Host objects sit in Items, sorted by name without regard to case.
 */
#include "QuillRunner.h"

#include <algorithm>

#include "ClassesComponents.h"
#include "QuillBinProg.h"
#include "QuillCompiler.h"
#include "QuillLastError.h"
#include "QuillSystem.h"
#include "RtlConsts.h"
#include "TextCodec.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TScriptRunner) {}
TR_CLASS_IMPL(TDelphiRunner) {}
TR_CLASS_IMPL(ECompilerError) {}

// ---- TScriptRunner -------------------------------------------------------------------

TScriptRunner::TScriptRunner(TComponent* scripter, const AnsiString& name)
    : ScripterComponent(scripter), RunnerName(name) {}

TScriptRunner::~TScriptRunner() { ReleaseItems(); }

HRESULT TScriptRunner::GetDispatch(IDispatch** result) {
  if (result) *result = nullptr;
  return S_OK;
}

void TScriptRunner::DoError(TObject* sender, const EXCEPINFO& info, Integer charNo, Integer lineNo, bool& handled) {
  (void)sender;
  ErrorLine = lineNo;
  ErrorChar = charNo;
  ErrorMessage = terrova::AnsiFromWide(info.bstrDescription);
  if (ErrorHandler) ErrorHandler(this, info, charNo, lineNo, handled);
}

// Binary search that relies on the CompareText order AddItem keeps. AddItem puts a repeated name
// after its equals, so the entry added first is the one found; -1 means the name is absent.
Integer TScriptRunner::FindItem(std::string_view name) const {
  auto it = std::lower_bound(Items.begin(), Items.end(), name, [](const TRunnerItem& item, std::string_view n) {
    return CompareText(item.Name, AnsiString(n)) < 0;
  });
  if (it != Items.end() && CompareText(it->Name, AnsiString(name)) == 0) return Integer(it - Items.begin());
  return -1;
}

void TScriptRunner::AddItem(const AnsiString& name, bool membersGlobal, IDispatch* dispatch) {
  if (!dispatch) return;
  if (membersGlobal) GlobalItems.push_back({name, dispatch});
  auto it = std::upper_bound(Items.begin(), Items.end(), name, [](const AnsiString& n, const TRunnerItem& item) {
    return CompareText(n, item.Name) < 0;
  });
  Items.insert(it, {name, dispatch});
  dispatch->AddRef();
}

// Gives up the object but keeps the entry, now with a null Dispatch, so FindItem still answers its
// index; DeleteItem takes the entry out as well.
void TScriptRunner::RemoveItem(const AnsiString& name) {
  Integer i = FindItem(name);
  if (i < 0) return;
  if (IDispatch* d = Items[size_t(i)].Dispatch) {
    // Cleared before Release, because dropping the last reference can run code that comes back to
    // this runner, which must not find the old pointer.
    Items[size_t(i)].Dispatch = nullptr;
    d->Release();
  }
}

void TScriptRunner::DeleteItem(const AnsiString& name) {
  RemoveItem(name);
  std::erase_if(GlobalItems, [&](const TRunnerItem& item) { return SameText(item.Name, name); });
  Integer i = FindItem(name);
  if (i >= 0) Items.erase(Items.begin() + i);
}

void TScriptRunner::ReleaseItems() {
  for (auto& item : Items) {
    if (IDispatch* d = item.Dispatch) {
      item.Dispatch = nullptr;
      d->Release();
    }
  }
}

void TScriptRunner::ClearItems() {
  ReleaseItems();
  Items.clear();
  GlobalItems.clear();
  SelfWrapper = nullptr;
}

void TScriptRunner::Release() { delete this; }

// Answers -1 when there is no object, as with the base class, or when the lookup fails. The
// GetDispatch methods here add no reference, so the pointer is only borrowed and is not released.
Integer TScriptRunner::GetDispID(const AnsiString& name) {
  IDispatch* d = nullptr;
  if (FAILED(GetDispatch(&d)) || !d) return -1;
  WideString w = terrova::WideFromAnsi(name);
  DISPID id = -1;
  if (FAILED(d->GetIDsOfNames(&w, 1, 0, &id))) id = -1;
  return id;
}

void TScriptRunner::CallProc(const AnsiString& name, Integer argCount, Variant* args, Variant& result) {
  result.Clear();
  Integer id = GetDispID(name);
  if (id == -1) return;
  IDispatch* d = nullptr;
  GetDispatch(&d);
  DISPPARAMS params;
  params.rgvarg = args;
  params.cArgs = UINT(argCount);
  EXCEPINFO info;
  ++RunCount;
  // Lowers RunCount on the way out even when Invoke throws; otherwise the runner would count as
  // running for good.
  struct Done {
    std::atomic<Integer>& count;
    ~Done() { --count; }
  } done{RunCount};
  d->Invoke(id, DISPATCH_METHOD, &params, &result, &info, nullptr);
}

void TScriptRunner::RunErrorPosition(Integer& line, Integer& charNo) {
  line = 0;
  charNo = 0;
}

bool TScriptRunner::UseExceptions() const { return false; }

void TScriptRunner::SaveToStream(TStream&) { throw Exception("Not implemented"); }
void TScriptRunner::LoadFromStream(TStream&) { throw Exception("Not implemented"); }
void TScriptRunner::Evaluate(const AnsiString&, Variant& result) { result = Variant(Integer(1)); }

// ---- TDelphiRunner (filled in with the compiler and the program) ---------------------

TDelphiRunner::TDelphiRunner(TComponent* scripter, const AnsiString& name) : TScriptRunner(scripter, name) {}
TDelphiRunner::~TDelphiRunner() = default;

HRESULT TDelphiRunner::GetDispatch(IDispatch** result) {
  if (!result) return E_POINTER;
  *result = &ModuleDispatch;
  return S_OK;
}
// While references to the module dispatch are outstanding, deletion is put off: ReleasePending is
// set, and TModuleDispatch::Release deletes the runner when the count reaches 0.
void TDelphiRunner::Release() {
  if (RefCount.load() > 0)
    ReleasePending = true;
  else
    delete this;
}
void TDelphiRunner::Stop() {}
bool TDelphiRunner::Compile(const AnsiString&) { throw Exception("Not implemented"); }
void TDelphiRunner::GetIdentifiers(TStrings&) {}
void TDelphiRunner::SaveToStream(TStream&) { throw Exception("Script is not parsed"); }
void TDelphiRunner::LoadFromStream(TStream&) { throw Exception("Not implemented"); }
void TDelphiRunner::Evaluate(const AnsiString&, Variant& result) { result.Clear(); }
void TDelphiRunner::TraceInto() { CheckCompiled(); }
void TDelphiRunner::StepOver() { CheckCompiled(); }
Integer TDelphiRunner::GetCurrentLine() { return -1; }
void TDelphiRunner::CheckCompiled() {
  if (!Program) throw Exception("Compile before run");
}

HRESULT TDelphiRunner::TModuleDispatch::QueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *obj = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}
ULONG TDelphiRunner::TModuleDispatch::AddRef() { return ULONG(++fOwner.RefCount); }
ULONG TDelphiRunner::TModuleDispatch::Release() {
  // The references are counted in the owning runner, and the new count is kept in a local because
  // fOwner may not be read once the owner is deleted. Without ReleasePending, reaching 0 deletes
  // nothing, since Release has not yet been called on the runner itself.
  Integer n = --fOwner.RefCount;
  if (n == 0 && fOwner.ReleasePending) delete &fOwner;
  return ULONG(n);
}
HRESULT TDelphiRunner::TModuleDispatch::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT TDelphiRunner::TModuleDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT TDelphiRunner::TModuleDispatch::GetIDsOfNames(const WideString*, UINT count, LCID, DISPID* ids) {
  for (UINT i = 0; i < count; ++i) ids[i] = -1;
  return DISP_E_UNKNOWNNAME;
}
HRESULT TDelphiRunner::TModuleDispatch::Invoke(DISPID, Word, DISPPARAMS*, Variant*, EXCEPINFO*, UINT*) {
  fOwner.CheckCompiled();
  return DISP_E_MEMBERNOTFOUND;
}

// ---- error reporting -----------------------------------------------------------------

void CompileError(TObject* sender, TScriptRunner* runner, const AnsiString& message, Integer line, Integer charNo) {
  // Each path from here ends in an exception. The error is recorded before the handler runs; a
  // handled error or a syntax check then ends in EAbort, anything else, including a null runner,
  // in ECompilerError.
  SetLastScriptError(1, message, line, charNo);
  if (runner) {
    EXCEPINFO info;
    info.bstrDescription = terrova::WideFromAnsi(message);
    bool handled = false;
    runner->DoError(sender, info, charNo, line, handled);
    if (handled || runner->SyntaxCheckOnly) throw EAbort("Operation aborted");
  }
  throw ECompilerError(Format("Syntax error at Line: %d  Char: %d\r\n%s", line, charNo, message));
}

namespace {
struct TCodeText {
  uint32_t Code;
  const char* Text;
};
constexpr TCodeText kCodeTexts[] = {
    {1001, "Unknown identifier: \"\""},
    {0x80020001u, "Unknown interface"},
    {0x80020003u, "Property does not exist or is Readonly"},
    {0x80020004u, "Parameter not fond"},
    {0x80020005u, "Parameter type mismatch"},
    {0x80020007u, "Named arguments are not supported"},
    {0x80020008u, "One of the params is not a valid variant type"},
    {0x8002000Au, " Wrong  number of params"},
    {0x8002000Eu, " Wrong  number of params"},
    {0x8002000Fu, "A required parameter was omitted"},
    {0x8007000Eu, "Not enough storage is available to complete this operation."},
};
}  // namespace

AnsiString ErrorCodeText(HRESULT code) {
  // The cast lets a failure code, whose top bit is set, compare equal to the unsigned numbers in
  // the table.
  for (const auto& e : kCodeTexts)
    if (e.Code == uint32_t(code)) return e.Text;
  return "Unknown error";
}

bool IsDispatchError(HRESULT code) {
  return std::any_of(std::begin(kCodeTexts), std::end(kCodeTexts),
                     [&](const TCodeText& e) { return e.Code == uint32_t(code); });
}

void ReportRunError(TScriptRunner* runner, const AnsiString& message, HRESULT code, EXCEPINFO& info) {
  // The position stays 0, 0 without a runner. Inside a script try block, or when the runner uses
  // exceptions, the error is thrown so that it can be caught; otherwise it goes to ErrorHandler,
  // and without one the function just returns.
  Integer line = 0, charNo = 0;
  if (runner) runner->RunErrorPosition(line, charNo);
  AnsiString description = terrova::AnsiFromWide(info.bstrDescription);
  SetLastScriptError(1, description, line, charNo);
  if (!runner) return;
  if (runner->InScriptTryBlock() || runner->UseExceptions()) {
    AnsiString source = terrova::AnsiFromWide(info.bstrSource);
    throw Exception(source.empty() ? description : source + "\r\n" + description);
  }
  if (!runner->ErrorHandler) return;
  // DISP_E_EXCEPTION means that info already describes the exception, so its text is kept. For
  // another code the caller's message becomes the description and the code's text the source:
  // 0x80020005 gives "Parameter type mismatch".
  if (code != DISP_E_EXCEPTION) {
    info.bstrDescription = terrova::WideFromAnsi(message);
    info.bstrSource = terrova::WideFromAnsi(ErrorCodeText(code));
  }
  bool handled = false;
  runner->ErrorHandler(runner, info, charNo, line, handled);
  // An error the handler leaves unhandled requests a stop; a handled one sets the request to
  // false.
  runner->SetStopRequested(!handled);
}

// ---- the runner registry -------------------------------------------------------------

void RegisterScriptRunner(TClass runnerClass, const AnsiString& extension, const AnsiString& description) {
  if (!runnerClass || !runnerClass->InheritsFrom(TScriptRunner::StaticClass()))
    throw EInvalidCast(RtlConsts::SInvalidCast);
  // Registering the same class and extension again does nothing, even with another description.
  if (FindExactClassItem(runnerClass, {kScriptRunExtension}, {Variant(extension)})) return;
  RegisterClassParams(runnerClass, {kScriptRunExtension, kScriptRunDescription}, true,
                      {Variant(extension), Variant(description)});
}

// Tries the text as a language name first, then as an extension. A leading dot is cut only before
// the second search, so ".pas" finds the runner registered for "pas".
TClass FindScriptRunner(std::string_view languageOrExtension) {
  Variant key{AnsiString(languageOrExtension)};
  TClass base = TScriptRunner::StaticClass();
  if (TObjectParamListItem* item = FindClassItem(base, {kScriptRunDescription}, {key})) return item->ItemClass;
  if (!languageOrExtension.empty() && languageOrExtension.front() == '.') languageOrExtension.remove_prefix(1);
  if (TObjectParamListItem* item = FindClassItem(base, {kScriptRunExtension}, {Variant(AnsiString(languageOrExtension))}))
    return item->ItemClass;
  return nullptr;
}

void RegisterDelphiRunner() { RegisterScriptRunner(TDelphiRunner::StaticClass(), "pas", "DelphiScript"); }

TScriptRunner* CreateRunner(TClass cls, TQuillScripter* scripter, const AnsiString& name) {
  // The check must come before the static_cast, which would not notice a class outside
  // TScriptRunner.
  if (!cls || !cls->InheritsFrom(TScriptRunner::StaticClass())) throw EInvalidCast(RtlConsts::SInvalidCast);
  auto* runner = static_cast<TScriptRunner*>(cls->CreateInstance(nullptr));
  runner->Scripter = scripter;
  runner->RunnerName = name;
  return runner;
}
