// The scripter component: holds a script, finds the runner of its language,
// has it compile or load the script, runs the main block, routines and the
// debugger's step orders, and delivers compile and run-time errors to its
// error handler or to the user.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ClassesComponents.h"
#include "QuillRights.h"
#include "QuillRunner.h"
#include "Variants.h"

class TStream;
class TStrings;
class TStringList;
class TDebugObject;
class TEventItems;
class TObjectParamListItem;
class TQuillScripter;
class TCompFiler;
class TFileItemList;
struct TScriptModuleClass;

// ---- event types ------------------------------------------------------------------------
using TGetUserVarIDProc = terrova::Delegate<void(const AnsiString& VarName, Integer& VarID)>;
using TGetUserVarProc = terrova::Delegate<void(const AnsiString& VarName, Integer VarID, Variant& VarValue)>;
using TSetUserVarProc = terrova::Delegate<void(const AnsiString& VarName, Integer VarID, const Variant& VarValue)>;
using TGetUnitFileNameProc = terrova::Delegate<void(TObject* Sender, const AnsiString& UnitName, AnsiString& AFilerID,
                                                    AnsiString& AFileName, bool& Processed)>;
using TGetUnitScripterProc =
    terrova::Delegate<void(TObject* Sender, const AnsiString& UnitName, TQuillScripter*& Scripter)>;
using TModuleLoadedProc =
    terrova::Delegate<void(TObject* Sender, TComponent* AModule, const AnsiString& OrigClassName)>;
using TAutoCreateFormHandler = terrova::Delegate<void(TObject* Sender, const AnsiString& FileName,
                                                      const AnsiString& FormClassName, bool& AutoCreate)>;
// What the running program calls: before each statement in statement-check
// mode, and when the run stops (breakpoint, run-to line, trace step).
using TScriptLineHook = terrova::Delegate<void(TScriptRunner* Runner, Integer Line)>;
using TScriptPauseHook = terrova::Delegate<void(TScriptRunner* Runner, Integer Line, Integer Item)>;

// ---- the abstract base: the event-link operations ------------------------------------------
class TZJSimpleScripter : public TComponent {
  TR_CLASS(TZJSimpleScripter, TComponent)
  explicit TZJSimpleScripter(TComponent* AOwner) : TComponent(AOwner) {}

  virtual void UnlinkEvents() = 0;
  virtual void RelinkEvents() = 0;
  virtual void AddEvent(TComponent* Component, const AnsiString& EventName, bool CallExisting,
                        const AnsiString& ScriptMethod) = 0;
  virtual void RenameEventMethod(const AnsiString& OldName, const AnsiString& NewName) = 0;
  virtual void RemoveUnassignedEvents() = 0;
};

// A named item (host object) that the script sees.
class TItemInfo : public TObject {
  TR_CLASS(TItemInfo, TObject)
  TItemInfo(const AnsiString& name, bool membersGlobal, IDispatch* dispatch);  // takes a reference
  ~TItemInfo() override;
  TItemInfo(const TItemInfo&) = delete;
  TItemInfo& operator=(const TItemInfo&) = delete;

  AnsiString Name;
  IDispatch* Dispatch = nullptr;
  bool MembersGlobal = false;
};

// What a prepared script holds: its runner, the items handed to it and the
// module whose events were linked.
class TRunInfo : public TObject {
  TR_CLASS(TRunInfo, TObject)
  TRunInfo(TComponent* module, bool modal) : Module(module), Modal(modal) {}
  ~TRunInfo() override;
  TRunInfo(const TRunInfo&) = delete;
  TRunInfo& operator=(const TRunInfo&) = delete;

  TScriptRunner* Runner = nullptr;  // released with the run info
  IDispatch* OwnWrapper = nullptr;  // the runner's own item "@@@"
  TComponent* Module = nullptr;
  TComponent* LinkedModule = nullptr;  // whose stored events call the runner
  bool Modal = false;
};

// ---- the scripter ---------------------------------------------------------------------------
class TQuillScripter : public TZJSimpleScripter {
  TR_CLASS(TQuillScripter, TZJSimpleScripter)
  explicit TQuillScripter(TComponent* AOwner);
  ~TQuillScripter() override;

  // ---- event-link operations
  void UnlinkEvents() override;
  void RelinkEvents() override;
  void AddEvent(TComponent* Component, const AnsiString& EventName, bool CallExisting,
                const AnsiString& ScriptMethod) override;
  void RenameEventMethod(const AnsiString& OldName, const AnsiString& NewName) override;
  void RemoveUnassignedEvents() override;

  // ---- new virtual operations
  // The runner's error handler: OnError, else the engine message and the
  // "Continue execution?" question (or an exception with UseExceptions).
  virtual void HandleError(TObject* Sender, const EXCEPINFO& ExcepInfo, Integer CharNo, Integer LineNo,
                           bool& Continue);
  virtual TComponent* LoadModule(const AnsiString& FilerID, const AnsiString& FileName);
  virtual bool GetUnitFileName(const AnsiString& UnitName, AnsiString& FilerID, AnsiString& FileName);
  virtual void RunToNextLine(Variant& Result);  // nothing in this class
  virtual TComponent* GetModule();

  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Loaded() override;

  // ---- life
  void AddRef() { ++fRefCount; }
  void Release();  // frees the scripter at 0
  Integer RefCount() const { return fRefCount; }

  // ---- published properties
  TEventItems* Events() const { return fEvents; }
  void SetEvents(TEventItems* Value);
  const AnsiString& Language() const { return fLanguage; }
  void SetLanguage(const AnsiString& Value);
  bool LinkEvents() const { return fLinkEvents; }
  void SetLinkEvents(bool Value);
  bool ModalRun() const { return fModalRun; }
  void SetModalRun(bool Value) { fModalRun = Value; }
  TComponent* Module() const { return fModule; }
  void SetModule(TComponent* Value);
  TStrings* Script() const { return fScript; }
  void SetScript(TStrings* Value);  // copies the lines
  const AnsiString& ScriptFile() const { return fScriptFile; }
  void SetScriptFile(const AnsiString& Value);
  const AnsiString& ScriptName() const { return fScriptName; }
  void SetScriptName(const AnsiString& Value) { fScriptName = Value; }
  // The file the script text comes from (ScriptFile, else ScriptName): its
  // runners look for include files in its folder first.
  const AnsiString& SourceFileName() const { return fScriptFile.empty() ? fScriptName : fScriptFile; }
  bool UseModule() const { return fUseModule; }
  void SetUseModule(bool Value) { fUseModule = Value; }
  bool UseExceptions() const { return fUseExceptions; }
  void SetUseExceptions(bool Value) { fUseExceptions = Value; }
  // What its scripts may reach; nil is full. A new scripter takes the rights
  // that hold on the thread that makes it.
  const terrova::TScriptRightsPtr& Rights() const { return fRights; }
  void SetRights(terrova::TScriptRightsPtr Value) { fRights = std::move(Value); }

  TScriptErrorHandler OnError;
  TGetUserVarIDProc OnGetUserVarID;
  TGetUserVarProc OnGetUserVar;
  TSetUserVarProc OnSetUserVar;
  TGetUnitFileNameProc OnGetUnitFileName;
  TGetUnitScripterProc OnGetUnitScripter;  // the scripter it gives comes with a reference for the used units
  TModuleLoadedProc OnModuleLoaded;
  TAutoCreateFormHandler OnAutoCreateForm;

  // ---- what the running program reads
  // The hooks the program calls; the constructor points them at the
  // scripter's own handlers, which serve the run and step orders and then
  // call OnStatement and OnPause.
  TScriptLineHook LineHook;
  TScriptPauseHook PauseHook;
  TScriptLineHook OnStatement;
  TScriptPauseHook OnPause;
  TDebugObject* DebugObject = nullptr;  // attached by the editor; not owned
  Integer RunToLine() const { return fRunToLine; }  // -1 for none
  Integer LastRunToLine() const { return fLastRunToLine; }
  // The class name read from the unit's form file, and the class made for it.
  AnsiString UnitFormClassName;
  TClass ModuleClass = nullptr;

  // ---- running (all on the caller's thread)
  void Run(Variant& Result);
  void RunToLine(Integer Line, Variant& Result);  // a negative line runs to line 0
  // Pause at the next statement; stepping over does not pause inside the
  // routines that the statement calls (unless at a breakpoint).
  void TraceInto();
  void StepOver();
  // Args: ArgCount values, last first. A routine called while a run is
  // paused runs through and leaves the pause in place.
  void CallProc(const AnsiString& Name, Integer ArgCount, Variant* Args, Variant& Result);
  void CallProcByName(const AnsiString& Name, Variant& Result) { CallProc(Name, 0, nullptr, Result); }
  // Line and character come back 1-based.
  bool CheckSyntax(Integer& Line, Integer& CharNo, AnsiString& ErrorText, bool CheckIdentifiers);
  bool IsRunning() const;
  // A run that stopped at a breakpoint, the run-to line or a trace step; the
  // next run or step order continues it, Terminate and Reset end it.
  bool IsPaused() const { return fPaused; }
  Integer PauseLine() const { return fPauseLine; }  // 0-based, -1 when not paused
  bool Stopped() const { return fStopped; }
  void Reset();
  void Terminate();
  void Unload();
  bool EnsureCompiled();
  bool CheckCompiled();
  TScriptRunner* Runner() const;

  // ---- named items
  void AddNamedItem(const AnsiString& Name, bool MembersGlobal, IDispatch* Dispatch);
  void AddObject(TComponent* Component, const AnsiString& Name, bool MembersGlobal);
  void RemoveItem(const AnsiString& Name);
  Integer NamedItemCount() const { return Integer(fItems.size()); }
  const TItemInfo& NamedItem(Integer i) const { return *fItems[size_t(i)]; }

  // ---- the last-error record
  static Integer GetErrorCode();
  static Integer GetErrorLine();
  static Integer GetErrorChar();
  static AnsiString GetErrorMessage();
  static void SetErrorInfo(Integer Code, const AnsiString& Message, Integer Line, Integer CharNo);
  static void ClearErrorInfo();

  // ---- compiled scripts ("ZJsc3.11", the used-unit names, the runner data)
  void SaveCompiledScript(TStream& Stream);
  void LoadCompiledScript(TStream& Stream);

  // ---- event items
  void LinkAllEvents();
  void UnlinkAllEvents();

  // ---- user variables (for the module wrapper and the compiler)
  Integer GetUserVarID(const AnsiString& Name);  // -1 unless OnGetUserVarID accepts it
  void GetUserVar(Integer Index, Variant& Value);
  HRESULT SetUserVar(Integer Index, const Variant& Value);
  Integer UserVarCount() const;

  // ---- errors
  AnsiString FormatError(const EXCEPINFO& Info, Integer CharNo, Integer LineNo) const;
  [[noreturn]] void RaiseError(const AnsiString& Message);
  TClass GetRunnerClass();

  // ---- units and modules (script units plug in here)
  const AnsiString& FilerID() const { return fFilerID; }
  void SetFilerID(const AnsiString& Value) { fFilerID = Value; }
  TQuillScripter* RootScripter = nullptr;
  // A unit scripter the engine made for a uses clause (its users hold it, and
  // the engine frees it at shut-down); every other scripter is its host's.
  bool MadeByEngine() const { return fMadeByEngine; }
  bool LinkModuleEvents = false;  // link the events stored in a loaded module's form data
  bool OwnModule() const { return fOwnModule; }
  TCompFiler* Filer() const { return fFiler.get(); }
  TFileItemList* UnitFiles() const { return fUnitFiles.get(); }  // unit name -> filer id and file

  // Script units: the scripter of a unit, shared by file, filer id and root
  // scripter (a new one runs its main block at once); nil when the unit is
  // found nowhere. UseUnit adds its items: the unit's module, the unit name
  // (its runner's routines and variables) and the unit name + "_____" (its
  // runner's own wrapper).
  TQuillScripter* GetUnitScripter(const AnsiString& UnitName);
  void UseUnit(const AnsiString& UnitName);
  void UnloadUnit(const AnsiString& UnitName);
  bool UnitsLoaded() const { return fUnitsLoaded; }
  Integer UsedUnitCount() const { return Integer(fUsedUnits.size()); }
  TQuillScripter* UsedUnit(Integer i) const { return fUsedUnits[size_t(i)]; }

  // Modules: an instance of the run-time class that a script creates is
  // filled from the module file, handed to the runner and linked, then its
  // OnCreate runs.
  void LoadModuleInstance(TComponent* Instance);
  // With ScripterGoes the instance's class loses its scripter too.
  void ReleaseModuleInstance(TComponent* Instance, bool ScripterGoes = false);
  Integer ModuleInstanceCount() const { return Integer(fModuleInstances.size()); }
  // The outermost end fires OnCreate of the own module of every scripter
  // prepared inside the bracket.
  static void BeginLoadModules();
  static void EndLoadModules();
  // A form (or data module) by name that is no module of a unit scripter.
  static TComponent* FindGlobalModule(const AnsiString& Name);

 protected:
  virtual bool Prepare();
  // Units of the uses clause (or of a compiled stream's names), each used once.
  virtual void LoadUsedUnits();
  virtual void ReleaseUsedUnits();    // and their items
  virtual void TerminateUsedUnits();  // those no other scripter holds

 private:
  TRunInfo* CreateRunInfo(TClass runnerClass, TComponent* exposed, TStream* compiled, const AnsiString& text);
  void FreeRunInfo();
  void ScriptChanged(TObject* Sender);
  bool CanLinkEvents();  // no link lock, not loading, not designing, LinkEvents
  void ProgramLine(TScriptRunner* Runner, Integer Line);
  void ProgramPause(TScriptRunner* Runner, Integer Line, Integer Item);
  bool IsBreakLine(Integer line) const;
  bool PrepareCall();
  template <class F> void RunOrder(Integer mode, F&& call);
  void StepOrder(Integer mode);
  void RunMainTo(Integer line, Variant& result);
  void EndRun();
  void ModalStep(Variant& result);
  void ReleaseOwnModule();
  void EnterScripterList();
  void LeaveScripterList();
  // With Create, the unit comes with a reference of its own.
  TQuillScripter* FindUsedUnit(const AnsiString& UnitName, bool Create);
  void AddUnitItems(TQuillScripter* Unit);
  void RemoveUnitItems(const TComponent* Unit);
  void UsedUnitFreed(TComponent* Unit);
  bool PrepareModuleClass(const AnsiString& FileName, TStream* Stream);  // answers auto-create
  void ReleaseModuleInstances();
  void EnterModuleOwners();
  void LeaveModuleOwners();

  struct TRunGuard;
  friend struct TRunGuard;

  TEventItems* fEvents = nullptr;
  AnsiString fLanguage;
  bool fLinkEvents = true;
  bool fModalRun = false;
  TComponent* fModule = nullptr;
  TStrings* fScript = nullptr;
  AnsiString fScriptFile;
  AnsiString fScriptName;
  bool fUseModule = true;
  bool fUseExceptions = false;
  terrova::TScriptRightsPtr fRights;

  std::vector<std::unique_ptr<TItemInfo>> fItems;
  TStringList* fUserVars = nullptr;  // name -> identifier (in the object slot)
  TStringList* fUsedUnitNames = nullptr;
  std::recursive_mutex fLock;  // serializes preparation
  std::unique_ptr<TRunInfo> fRunInfo;
  TScriptRunner* fSyntaxRunner = nullptr;
  TStream* fCompiledStream = nullptr;
  AnsiString fFilerID;
  std::unique_ptr<TCompFiler> fFiler;
  std::unique_ptr<TFileItemList> fUnitFiles;
  std::vector<TQuillScripter*> fUsedUnits;  // one reference each
  std::vector<std::pair<const TComponent*, AnsiString>> fUnitItems;  // the named items of each used unit
  bool fUnitsLoaded = false;
  TScriptModuleClass* fRuntimeClass = nullptr;  // one reference
  AnsiString fModuleFilerID;
  AnsiString fModuleFileName;
  std::vector<TComponent*> fModuleInstances;
  TObjectParamListItem* fRunnerItem = nullptr;
  std::atomic<Integer> fRefCount{1};
  Integer fLinkLock = 0;
  Integer fRunToLine = -1;
  Integer fLastRunToLine = -1;
  std::atomic<Integer> fCallDepth{0};  // run and step orders in progress, on every thread
  bool fChanged = false;
  bool fOwnModule = false;
  bool fTerminated = false;
  bool fDestroying = false;
  bool fMadeByEngine = false;
  bool fDialogShowing = false;
  bool fStopped = false;
  bool fResetPending = false;
  // pause and continue: the stop the hook asked for in the order at hand
  // stands as the pause when the runner kept the run
  bool fPaused = false;
  Integer fPauseLine = -1;
  Integer fPauseItem = -1;
  Integer fPauseDepth = 0;    // call depth at the pause (step over)
  Integer fContinueMode = 0;  // which stops the order at hand makes
  bool fPauseDue = false;
  bool fEndPending = false;  // Terminate from inside the run
  Integer fDueLine = -1;
  Integer fDueItem = -1;
  Integer fDueDepth = 0;
};

// The scripter of the language "DelphiScript".
class TQuillDelphiScripter : public TQuillScripter {
  TR_CLASS(TQuillDelphiScripter, TQuillScripter)
  explicit TQuillDelphiScripter(TComponent* AOwner);
  // Result := Byte 0; then, with a debug object, runs to the line after the
  // current one (the pause line of a paused run), or to line 1 when there
  // is none.
  void RunToNextLine(Variant& Result) override;
};

TScriptRunner* GetScripterRunner(TQuillScripter* Scripter);
Integer GetScripterCurrentLine(TQuillScripter* Scripter);  // -1 without a runner

// The process-wide list of prepared scripters (under the registry lock).
void RegisterScripter(TQuillScripter* Scripter);
void UnregisterScripter(TQuillScripter* Scripter);
bool IsScripterRegistered(const TQuillScripter* Scripter);
TQuillScripter* FindUnitScripter(const AnsiString& FilerID, const AnsiString& FileName, TQuillScripter* Root);
std::vector<TQuillScripter*> RegisteredScripters();  // a copy of the list
// Engine shut-down: frees the unit scripters the engine made that are still
// in the list (their users are told and drop them); a scripter a host made
// stays with its host, whoever holds it.
void ReleaseAllScripters();

// The engine message 2061 carries one of these (the continue mark is 1 on
// the second broadcast, when the user chose to continue).
struct TScriptErrorRecord {
  AnsiString FilerID;
  AnsiString ScriptFile;
  Integer CharNo = 0;
  Integer LineNo = 0;
  EXCEPINFO ExcepInfo;
};

inline constexpr const char* SContinueExecution = "Continue execution?";
inline constexpr const char* SNoRunnerForLanguage = "No Script Runner registered for %s language";
inline constexpr const char* SNoRunnerForFileType = "No Script Runner registered for %s file type";
inline constexpr const char* SLanguageNotSpecified = "Scripting Language is not specified";
