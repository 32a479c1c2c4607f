// Script runners: the abstract per-language engine behind a scripter, and the
// Pascal runner that compiles to p-code, loads a program and exposes the
// compiled module as a dispatch interface.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "ComBase.h"
#include "OleTypes.h"
#include "QuillDispatch.h"
#include "SysUtils.h"
#include "Variants.h"

class TStream;
class TStrings;
class TStringList;
class TComponent;
class THalCompiler;
class TBinProg;
class TQuillScripter;
class TZJCompWrapper;
struct TIdentListItem;

// Sender, exception record, character, line, var Handled.
using TScriptErrorHandler =
    terrova::Delegate<void(TObject* Sender, const EXCEPINFO& ExcepInfo, Integer CharNo, Integer LineNo, bool& Handled)>;

TR_EXCEPTION(ECompilerError, Exception)

// Counts one call in a runner's RunCount for as long as it lives.
struct TRunCounted {
  explicit TRunCounted(std::atomic<Integer>& count) : Count(count) { ++Count; }
  ~TRunCounted() { --Count; }
  TRunCounted(const TRunCounted&) = delete;
  TRunCounted& operator=(const TRunCounted&) = delete;
  std::atomic<Integer>& Count;
};

class TScriptRunner : public TObject {
  TR_CLASS(TScriptRunner, TObject)
 public:
  // Created by class (the language registry) with the scripter component;
  // the creator then sets Scripter and RunnerName.
  using CtorArg = TComponent*;
  TScriptRunner() : TScriptRunner(nullptr) {}
  explicit TScriptRunner(TComponent* scripter, const AnsiString& name = AnsiString());
  ~TScriptRunner() override;

  TScriptErrorHandler ErrorHandler;
  struct TRunnerItem {
    AnsiString Name;
    IDispatch* Dispatch = nullptr;  // one reference held through Items
  };
  std::vector<TRunnerItem> Items;        // sorted by name, ignoring case
  std::vector<TRunnerItem> GlobalItems;  // in the order added; the reference is the one Items holds
  uint32_t ItemsVersion = 0;             // changes with every change of the items
  TComponent* ScripterComponent = nullptr;  // the creator's argument
  TQuillScripter* Scripter = nullptr;
  TZJCompWrapper* SelfWrapper = nullptr;
  AnsiString RunnerName;
  AnsiString SourceFileName;  // the file of the script text: include names are looked for beside it first
  Integer ErrorLine = 0;
  Integer ErrorChar = 0;
  AnsiString ErrorMessage;
  std::atomic<Integer> RunCount{0};  // above 0 while a call runs; see TRunCounted
  TComponent* Module = nullptr;
  bool SyntaxCheckOnly = false;
  bool IdentifierCheck = false;

  virtual HRESULT GetDispatch(IDispatch** result);  // nil
  virtual void DoError(TObject* sender, const EXCEPINFO& info, Integer charNo, Integer lineNo, bool& handled);
  virtual void Terminate() {}
  virtual AnsiString GetSelfName() { return AnsiString(); }
  virtual void RemoveItem(const AnsiString& name);
  virtual void Release();  // frees the runner
  virtual void Stop() {}
  virtual void CallProc(const AnsiString& name, Integer argCount, Variant* args, Variant& result);
  virtual bool Compile(const AnsiString& source) = 0;
  virtual void AddItem(const AnsiString& name, bool membersGlobal, IDispatch* dispatch);
  virtual void GetIdentifiers(TStrings& list) = 0;
  virtual void SaveToStream(TStream& stream);    // "Not implemented"
  virtual void LoadFromStream(TStream& stream);  // "Not implemented"
  virtual void Evaluate(const AnsiString& expr, Variant& result);  // 1
  virtual void TraceInto() {}
  virtual void StepOver() {}
  virtual Integer GetCurrentLine() { return -1; }
  virtual AnsiString GetNotation() { return "0x\""; }

  // What ReportRunError asks of a running program: the line and column of
  // the failing item, whether the calling thread has an open script try
  // block, and the stop flag.
  virtual void RunErrorPosition(Integer& line, Integer& charNo);  // 0, 0
  virtual bool InScriptTryBlock() { return false; }
  virtual void SetStopRequested(bool) {}
  // Where a stop of the statement hook stands: the nesting of runs on the
  // calling thread (1 for the outermost) and its depth of script calls.
  virtual Integer RunLevel() { return 1; }
  virtual Integer CallDepth() { return 0; }
  bool UseExceptions() const;  // the scripter's setting; off without one

  void DeleteItem(const AnsiString& name);
  void ReleaseItems();
  void ClearItems();
  Integer GetDispID(const AnsiString& name);
  Integer FindItem(std::string_view name) const;  // index in Items, -1 when absent
  bool HasItem(std::string_view name) const { return FindItem(name) >= 0; }
};
using TScriptRunnerClass = TClass;

class TDelphiRunner : public TScriptRunner {
  TR_CLASS(TDelphiRunner, TScriptRunner)
 public:
  TDelphiRunner() : TDelphiRunner(nullptr) {}
  explicit TDelphiRunner(TComponent* scripter, const AnsiString& name = AnsiString());
  ~TDelphiRunner() override;

  std::unique_ptr<TBinProg> Program;
  std::unique_ptr<THalCompiler> Compiler;
  std::atomic<Integer> RefCount{0};
  AnsiString SourceText;
  AnsiString LastName;
  Integer LastId = -1;
  bool LastValid = false;  // the cache holds a name
  bool ReleasePending = false;

  HRESULT GetDispatch(IDispatch** result) override;
  AnsiString GetSelfName() override { return "self"; }
  void Release() override;
  void Stop() override;
  bool Compile(const AnsiString& source) override;
  void GetIdentifiers(TStrings& list) override;
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  void Evaluate(const AnsiString& expr, Variant& result) override;
  void TraceInto() override;
  void StepOver() override;
  Integer GetCurrentLine() override;
  AnsiString GetNotation() override { return "$'"; }
  void CheckCompiled();  // "Compile before run"
  void RunErrorPosition(Integer& line, Integer& charNo) override;
  bool InScriptTryBlock() override;
  void SetStopRequested(bool stop) override;
  Integer RunLevel() override;
  Integer CallDepth() override;

  // The module's members: the dispatch id of a name (false when unknown;
  // the first named item has the id -1) and the call by id.
  bool ResolveName(const AnsiString& name, DISPID& id);
  HRESULT InvokeMember(DISPID id, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* info);

  // The dispatch interface of the script module (reference counted; the
  // last release frees a runner whose Release is pending).
  class TModuleDispatch : public TQuillDispatch {
   public:
    explicit TModuleDispatch(TDelphiRunner& owner) : fOwner(owner) {}
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetIDsOfNames(const WideString* names, UINT count, LCID lcid, DISPID* dispIds) override;
    HRESULT Invoke(DISPID dispId, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo,
                   UINT* argErr) override;

   private:
    TDelphiRunner& fOwner;
  };
  TModuleDispatch ModuleDispatch{*this};

 private:
  void DropProgram();
  void CallRoutine(const TIdentListItem& ident, Integer argc, Variant* args, Variant* result);
  Variant* GlobalSlot(const TIdentListItem& ident);  // nil for routines and locals
  void SetGlobal(Variant& slot, Integer argc, Variant* args);
  AnsiString ScripterUnitFormClass() const;
};

// The runner whose program runs on this thread (the innermost run), or nil.
TScriptRunner* RunningScriptRunner();

// Reports a compile (or run-time) error: the last-error record, then the
// runner's DoError; a handled error or a syntax-check runner ends with
// EAbort, otherwise ECompilerError "Syntax error at Line: %d  Char: %d\r\n%s".
[[noreturn]] void CompileError(TObject* sender, TScriptRunner* runner, const AnsiString& message, Integer line,
                               Integer charNo);

// A failed call inside a running program (see the runner's error rules).
void ReportRunError(TScriptRunner* runner, const AnsiString& message, HRESULT code, EXCEPINFO& info);
AnsiString ErrorCodeText(HRESULT code);
bool IsDispatchError(HRESULT code);

// ---- the runner registry (class parameters "ScriptRun.Extension" and
// "ScriptRun.Description")
inline constexpr const char* kScriptRunExtension = "ScriptRun.Extension";
inline constexpr const char* kScriptRunDescription = "ScriptRun.Description";
// Enters a descendant of TScriptRunner once per class and extension.
void RegisterScriptRunner(TClass runnerClass, const AnsiString& extension, const AnsiString& description);
// The first runner whose language name, else whose extension (a leading dot
// is dropped), equals the text ignoring case; nil when none.
TClass FindScriptRunner(std::string_view languageOrExtension);
void RegisterDelphiRunner();  // TDelphiRunner for "pas" / "DelphiScript"
// A new runner of that class for the scripter; EInvalidCast for a class that
// is not a runner.
TScriptRunner* CreateRunner(TClass cls, TQuillScripter* scripter, const AnsiString& name);
