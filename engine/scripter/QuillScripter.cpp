/*
 * Compiles a script on demand into a runner, runs or steps it for the host, and tears it down
 * again. An order first drops a program whose source has changed, then EnsureCompiled builds the
 * run info with the runner, its named items and event links, and RunOrder or CallProc enters the
 * runner. The runner calls back through HandleError and ProgramPause, which set the stop and pause
 * fields that RunOrder reads once the runner is back. A reset asked for while an order is inside
 * the runner is only marked, and done when the outermost order leaves. Prepared scripters also
 * stand in a process-wide list, read and changed under the registry lock.
 */
#include "QuillScripter.h"

#include <algorithm>
#include <limits>

#include "ClassesFiler.h"
#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "DialogService.h"
#include "OleTypes.h"
#include "QuillCompFiler.h"
#include "QuillDebug.h"
#include "QuillDispatch.h"
#include "QuillEvents.h"
#include "QuillFileLists.h"
#include "QuillLastError.h"
#include "QuillMarshal.h"
#include "QuillProgram.h"
#include "QuillScript.h"
#include "QuillScriptUnits.h"
#include "QuillSystem.h"
#include "QuillSystemFiles.h"
#include "QuillWrapper.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"
#include "TextCodec.h"
#include "TypInfo.h"

TR_RECORD_INFO(EXCEPINFO)
TR_METHOD_TYPE(TScriptErrorHandler, "Sender", "ExcepInfo", "CharNo", "LineNo", "Handled")
TR_METHOD_TYPE(TGetUserVarIDProc, "VarName", "VarID")
TR_METHOD_TYPE(TGetUserVarProc, "VarName", "VarID", "VarValue")
TR_METHOD_TYPE(TSetUserVarProc, "VarName", "VarID", "VarValue")
TR_METHOD_TYPE(TGetUnitFileNameProc, "Sender", "UnitName", "AFilerID", "AFileName", "processed")
TR_METHOD_TYPE(TGetUnitScripterProc, "Sender", "UnitName", "Scripter")
TR_METHOD_TYPE(TModuleLoadedProc, "Sender", "AModule", "OrigClassName")
TR_METHOD_TYPE(TAutoCreateFormHandler, "Sender", "FileName", "FormClassName", "AutoCreate")

TR_CLASS_IMPL(TZJSimpleScripter) {}
TR_CLASS_IMPL(TItemInfo) {}
TR_CLASS_IMPL(TRunInfo) {}

TR_CLASS_IMPL(TQuillScripter) {
  c.prop("Events", &T::Events, &T::SetEvents);
  c.prop("Language", &T::Language, &T::SetLanguage);
  c.prop("LinkEvents", &T::LinkEvents, &T::SetLinkEvents).Default(true);
  c.prop("ModalRun", &T::ModalRun, &T::SetModalRun).Default(false);
  c.prop("Module", &T::Module, &T::SetModule);
  c.prop("Script", &T::Script, &T::SetScript);
  c.prop("ScriptFile", &T::ScriptFile, &T::SetScriptFile);
  c.prop("ScriptName", &T::ScriptName, &T::SetScriptName);
  c.prop("UseModule", &T::UseModule, &T::SetUseModule).Default(true);
  c.prop("UseExceptions", &T::UseExceptions, &T::SetUseExceptions).Default(false);
  c.prop("OnError", &T::OnError);
  c.prop("OnGetUserVarID", &T::OnGetUserVarID);
  c.prop("OnGetUserVar", &T::OnGetUserVar);
  c.prop("OnSetUserVar", &T::OnSetUserVar);
  c.prop("OnGetUnitFileName", &T::OnGetUnitFileName);
  c.prop("OnGetUnitScripter", &T::OnGetUnitScripter);
  c.prop("OnModuleLoaded", &T::OnModuleLoaded);
  c.prop("OnAutoCreateForm", &T::OnAutoCreateForm);
}

TR_CLASS_IMPL(TQuillDelphiScripter) {}

namespace {
// Continue modes of a run order (see ProgramPause): breakpoints and the
// run-to line, every statement, the statements outside called routines.
enum : Integer { cmRun = 1, cmTrace = 2, cmStepOver = 3 };

AnsiString Narrow(const WideString& w) { return terrova::AnsiFromWide(w); }
WideString Wide(const AnsiString& s) { return terrova::WideFromAnsi(s); }

// The first runner class entered with that named value, ignoring case.
TObjectParamListItem* FindRunnerItem(const char* valueName, const AnsiString& value) {
  TObjectParamList* params = ClassParams();
  for (Integer i = 0; i < params->Count(); ++i) {
    TObjectParamListItem* item = params->Items(i);
    // Entries without a class and classes that are no runners are passed over, so callers may use
    // ItemClass of the result unchecked.
    if (!item->ItemClass || !item->ItemClass->InheritsFrom(TScriptRunner::StaticClass())) continue;
    Variant v = GetClassParam(item, valueName);
    // A runner entered without this value matches nothing, not even an empty search text.
    if (v.IsEmpty() || v.IsNull()) continue;
    if (SameText(v.AsString(), value)) return item;
  }
  return nullptr;
}

bool InheritsFromName(TClass cls, const char* name) {
  // Walks up the parents by name, so a form is recognised here without its class being known to
  // this layer.
  for (TClass k = cls; k; k = k->Parent)
    if (SameText(k->Name, name)) return true;
  return false;
}
bool IsForm(const TComponent* c) { return c && InheritsFromName(c->ClassType(), "TCustomForm"); }
bool IsModuleComponent(const TComponent* c) {
  return c && (c->ClassType()->InheritsFrom(TDataModule::StaticClass()) || IsForm(c));
}

// The process-wide list of prepared scripters (under the registry lock).
std::vector<TQuillScripter*>& ScripterList() {
  // Made on first use, so a call during static initialisation finds it ready. The reference
  // outlives the caller's lock, so hold the lock for as long as it is used.
  static std::vector<TQuillScripter*> list;
  return list;
}

// Invokes a member without arguments. A failed lookup of whatever kind answers DISP_E_UNKNOWNNAME,
// and the details of an exception are dropped, so callers have only the result code to go by.
HRESULT InvokeByName(IDispatch* d, const char* name, Word flags, Variant* result) {
  WideString w = Wide(name);
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(d->GetIDsOfNames(&w, 1, 0, &id))) return DISP_E_UNKNOWNNAME;
  DISPPARAMS params;
  EXCEPINFO info;
  return d->Invoke(id, flags, &params, result, &info, nullptr);
}
}  // namespace

// ---- the runner's own item "@@@": runner routines, user variables, unit form class ---------

namespace {
// DISPIDs: user variables -(index) - 2; runner routines from kRoutineBase;
// the unit form class kFormClassId.
constexpr DISPID kRoutineBase = 0x00100000;
// One below kRoutineBase, so it cannot meet a routine's id, as those count upwards. User variables
// start at -2 and count downwards, which leaves -1 free for DISPID_UNKNOWN.
constexpr DISPID kFormClassId = 0x000FFFFF;

// Gives the script its global names, looked up in a fixed order: runner routines first, then user
// variables, then the unit's form class. An earlier kind hides a later one of the same name.
class TRunnerItemDispatch final : public TQuillCountedDispatch {
 public:
  TRunnerItemDispatch(TQuillScripter* scripter, TScriptRunner* runner) : fScripter(scripter), fRunner(runner) {}
  HRESULT GetIDsOfNames(const WideString* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // In COM the names after the first are argument names. Named arguments are not resolved here,
    // so they stay unknown even when the member itself is found.
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    ids[0] = DISPID_UNKNOWN;
    if (!fScripter || !fRunner) return DISP_E_UNKNOWNNAME;
    AnsiString name = Narrow(names[0]);
    if (TMethodInfo* m = FindRunnerMethod(fRunner->ClassType(), name)) {
      // The id is the routine's place in fRoutines. Entries are added at the first lookup and not
      // removed, so an id handed out stays good: the third routine looked up keeps 0x00100002.
      auto it = std::find(fRoutines.begin(), fRoutines.end(), m);
      if (it == fRoutines.end()) it = fRoutines.insert(fRoutines.end(), m);
      ids[0] = kRoutineBase + DISPID(it - fRoutines.begin());
      return S_OK;
    }
    Integer index = fScripter->GetUserVarID(name);
    if (index >= 0) {
      // Index 0 becomes -2 and index 3 becomes -5; Invoke turns them back with the same formula.
      ids[0] = -index - 2;
      return S_OK;
    }
    if (fScripter->ModuleClass && !fScripter->UnitFormClassName.empty() &&
        SameText(name, fScripter->UnitFormClassName)) {
      ids[0] = kFormClassId;
      return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* info, UINT*) override {
    if (!fScripter || !fRunner) return DISP_E_MEMBERNOTFOUND;
    Integer argc = params ? Integer(params->cArgs) : 0;
    Variant* args = params ? params->rgvarg : nullptr;
    Variant temp;
    // Gives the branches below a variant to write to even when the caller wants no result.
    Variant& out = result ? *result : temp;
    try {
      if (id <= -2) {
        Integer index = -id - 2;
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
          if (argc < 1) return DISP_E_BADPARAMCOUNT;
          // COM passes arguments last first, so the value to store stands at args[0].
          return fScripter->SetUserVar(index, args[0].Deref());
        }
        fScripter->GetUserVar(index, out);
        return S_OK;
      }
      if (id == kFormClassId) {
        terrova::ComPtr<IDispatch> d;
        ClassToDispatch(fScripter->ModuleClass, *d.Put());
        out = Variant(d.Get());
        return S_OK;
      }
      if (id >= kRoutineBase && size_t(id - kRoutineBase) < fRoutines.size()) {
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
        InvokeMethod(nullptr, fRunner->ClassType(), *fRoutines[size_t(id - kRoutineBase)], argc, args, out);
        return S_OK;
      }
      return DISP_E_MEMBERNOTFOUND;
    } catch (...) {
      // No C++ exception may leave through a dispatch interface, so it goes out as a result code
      // with its text in info.
      return CaughtToDispatchResult(info);
    }
  }
  // A script value may hold this object longer than the run lasts. Once both pointers are null,
  // lookups and calls answer with an error code instead of reaching a freed runner.
  void Detach() {
    fScripter = nullptr;
    fRunner = nullptr;
  }

 private:
  TQuillScripter* fScripter;
  TScriptRunner* fRunner;
  std::vector<TMethodInfo*> fRoutines;
};
}  // namespace

// ---- items and run info ----------------------------------------------------------------

TItemInfo::TItemInfo(const AnsiString& name, bool membersGlobal, IDispatch* dispatch)
    : Name(name), Dispatch(dispatch), MembersGlobal(membersGlobal) {
  // Takes a reference of its own, so AddObject may let its temporary one go as soon as the item is
  // stored.
  if (Dispatch) Dispatch->AddRef();
}

TItemInfo::~TItemInfo() {
  if (Dispatch) Dispatch->Release();
}

// Takes the run apart in a fixed order: event links first, then the items, then the wrapper, and
// the runner last, because the steps before still use it.
TRunInfo::~TRunInfo() {
  if (Runner) {
    // Nothing may call into the runner once it is gone.
    TEventHandler handler = RunnerHandler(Runner);
    UnlinkComponentEvents(LinkedModule, handler);
    UnlinkHandlerEvents(handler);
    Runner->ClearItems();
  }
  if (OwnWrapper) {
    // Detach comes before Release, since Release frees the wrapper only when no one else holds it.
    static_cast<TRunnerItemDispatch*>(OwnWrapper)->Detach();
    OwnWrapper->Release();
  }
  if (Runner) Runner->Release();
}

// ---- life --------------------------------------------------------------------------------

TQuillScripter::TQuillScripter(TComponent* AOwner)
    : TZJSimpleScripter(AOwner), fRights(terrova::CurrentScriptRights()) {
  // The rights in force where the scripter is made are kept in fRights. CallProc, StepOrder and
  // CheckSyntax put them in force again, whatever the rights of their caller.
  auto* script = new TStringList();
  script->OnChange = MakeMethod<&TQuillScripter::ScriptChanged>(this);
  fScript = script;
  fUserVars = new TStringList();
  fUsedUnitNames = new TStringList();
  fEvents = new TEventItems(this);
  fFiler = std::make_unique<TCompFiler>();
  fUnitFiles = std::make_unique<TFileItemList>(this);
  // A linked component event ends up in CallProc, so an event can be what first compiles the
  // script.
  fEvents->Handler = MakeMethod<&TQuillScripter::CallProc>(this);
  fEvents->CanLink = MakeMethod<&TQuillScripter::CanLinkEvents>(this);
  LineHook = MakeMethod<&TQuillScripter::ProgramLine>(this);
  PauseHook = MakeMethod<&TQuillScripter::ProgramPause>(this);
}

TQuillScripter::~TQuillScripter() {
  // Set first, so that a Release coming in during the teardown does not delete the object a second
  // time.
  fDestroying = true;
  if (DebugObject && DebugObject->Scripter == this) DebugObject->Scripter = nullptr;
  // Leaves the list before anything is freed, so a search no longer finds a scripter that is half
  // gone.
  LeaveScripterList();
  LeaveModuleOwners();
  // Has to run while the events and user variables still exist: it unlinks the first and clears
  // the second.
  Unload();
  ReleaseModuleClass(fRuntimeClass);
  fRuntimeClass = nullptr;
  fItems.clear();
  delete fScript;
  fScript = nullptr;
  delete fUserVars;
  fUserVars = nullptr;
  delete fUsedUnitNames;
  fUsedUnitNames = nullptr;
  delete fEvents;  // its items unlink
  fEvents = nullptr;
  VerbsChanged();
}

void TQuillScripter::Release() {
  if (--fRefCount <= 0 && !fDestroying) delete this;
}

void TQuillScripter::Loaded() {
  // The inherited call comes first because it ends the loading state, and LinkAllEvents does
  // nothing while that state is set.
  TZJSimpleScripter::Loaded();
  if (fLinkEvents) LinkAllEvents();
}

void TQuillScripter::Notification(TComponent* AComponent, TOperation Operation) {
  TZJSimpleScripter::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  // Both are being destroyed: only their addresses are used.
  UsedUnitFreed(AComponent);
  std::erase(fModuleInstances, AComponent);
  if (fRunInfo && fRunInfo->Module == AComponent) fRunInfo->Module = nullptr;
  if (fRunInfo && fRunInfo->LinkedModule == AComponent) fRunInfo->LinkedModule = nullptr;
  // The module in use may be an owner of fModule rather than fModule itself, so the end of either
  // one drops the link.
  if (!fModule || (AComponent != fModule && AComponent != GetModule())) return;
  // The module is already on its way out, so ReleaseOwnModule must not delete it again.
  fOwnModule = false;
  if (TScriptRunner* r = Runner()) r->Module = nullptr;
  fModule = nullptr;
}

// ---- event links ---------------------------------------------------------------------------

bool TQuillScripter::CanLinkEvents() {
  TComponentState state = ComponentState();
  return fLinkLock == 0 && fLinkEvents && !state.Contains(csLoading) && !state.Contains(csDesigning);
}

void TQuillScripter::UnlinkEvents() {
  // Calls nest. After two of them the first RelinkEvents takes the count from 2 to 1 and
  // CanLinkEvents still answers false; the second brings it to 0.
  ++fLinkLock;
  UnlinkAllEvents();
}

void TQuillScripter::RelinkEvents() {
  // An unmatched call leaves the count at 0. At -1 CanLinkEvents would refuse, as it asks for
  // exactly 0.
  if (fLinkLock > 0) --fLinkLock;
  LinkAllEvents();
}

void TQuillScripter::AddEvent(TComponent* Component, const AnsiString& EventName, bool CallExisting,
                              const AnsiString& ScriptMethod) {
  if (fEvents) fEvents->AddEvent(Component, EventName, CallExisting, ScriptMethod);
}

void TQuillScripter::RenameEventMethod(const AnsiString& OldName, const AnsiString& NewName) {
  if (fEvents) fEvents->RenameEventMethod(OldName, NewName);
}

void TQuillScripter::RemoveUnassignedEvents() {
  if (fEvents) fEvents->RemoveUnassignedEvents();
}

void TQuillScripter::LinkAllEvents() {
  if (fEvents && !ComponentState().Contains(csLoading)) fEvents->LinkAll();
}

void TQuillScripter::UnlinkAllEvents() {
  if (fEvents) fEvents->UnlinkAll();
}

void TQuillScripter::SetEvents(TEventItems* Value) {
  if (!fEvents || Value == fEvents) return;
  if (Value) fEvents->Assign(Value);
  else fEvents->Clear();
}

void TQuillScripter::SetLinkEvents(bool Value) {
  fLinkEvents = Value;
  if (Value)
    LinkAllEvents();
  else
    UnlinkAllEvents();
}

// ---- property setters --------------------------------------------------------------------

void TQuillScripter::SetLanguage(const AnsiString& Value) {
  if (Value == fLanguage) return;
  fLanguage = Value;
  fRunnerItem = nullptr;
  // Only marks the program as stale. The next order or CheckCompiled resets and compiles, so a
  // script that changes the property does not lose its runner in the middle of a statement.
  fChanged = true;
}

// Copies the lines into the scripter's own list, whose change event then marks the program as
// stale.
void TQuillScripter::SetScript(TStrings* Value) { fScript->Assign(Value); }

void TQuillScripter::SetScriptFile(const AnsiString& Value) {
  if (Value == fScriptFile) return;
  fScriptFile = Value;
  fChanged = true;
}

void TQuillScripter::SetModule(TComponent* Value) {
  if (Value == fModule) return;
  if (fModule && fModule != this) fModule->RemoveFreeNotification(this);
  fModule = Value;
  // A module set from outside belongs to its owner. Prepare, which loads one itself, has to set
  // this flag after calling SetModule.
  fOwnModule = false;
  if (fModule && fModule != this) fModule->FreeNotification(this);
  // The form or data module found by GetModule may be an owner further up, or the scripter's own
  // owner when Value is nil, and Notification must hear of its end too.
  if (TComponent* m = GetModule(); m && m != this) m->FreeNotification(this);
}

void TQuillScripter::ScriptChanged(TObject*) { fChanged = true; }

TComponent* TQuillScripter::GetModule() {
  if (!fUseModule) return nullptr;
  // Starts at the given component, or at the scripter when there is none, and climbs the owners: a
  // button owned by a form gives that form. Nil when no owner is a form or data module.
  TComponent* m = fModule ? fModule : this;
  for (TComponent* c = m; c; c = c->Owner())
    if (IsModuleComponent(c)) return c;
  return nullptr;
}


// ---- the last-error record ---------------------------------------------------------------

Integer TQuillScripter::GetErrorCode() { return LastScriptError().ErrorCode; }
Integer TQuillScripter::GetErrorLine() { return LastScriptError().ErrorLine; }
Integer TQuillScripter::GetErrorChar() { return LastScriptError().ErrorChar; }
AnsiString TQuillScripter::GetErrorMessage() { return LastScriptError().ErrorMessage; }
void TQuillScripter::SetErrorInfo(Integer Code, const AnsiString& Message, Integer Line, Integer CharNo) {
  SetLastScriptError(Code, Message, Line, CharNo);
}
void TQuillScripter::ClearErrorInfo() { ClearLastScriptError(); }

// ---- runner class ------------------------------------------------------------------------

TClass TQuillScripter::GetRunnerClass() {
  // A language that is set decides alone, and the file extension counts only without one. With
  // neither set, the exception goes to the caller without passing OnError.
  if (!fLanguage.empty()) {
    fRunnerItem = FindRunnerItem(kScriptRunDescription, fLanguage);
    if (!fRunnerItem) RaiseError(Format(SNoRunnerForLanguage, fLanguage));
    return fRunnerItem->ItemClass;
  }
  if (fScriptFile.empty()) throw Exception(SLanguageNotSpecified);
  AnsiString ext = ExtractFileExt(fScriptFile);
  // The runner classes are entered without the dot, so ".pas" is looked up as "pas".
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  TObjectParamListItem* item = FindRunnerItem(kScriptRunExtension, ext);
  // RaiseError throws on both of its ways out, so item is not nil below.
  if (!item) RaiseError(Format(SNoRunnerForFileType, ext));
  return item->ItemClass;
}

// The text of the error at hand is reported: the last-error record may still
// hold an error of an earlier order, so it is not read here.
void TQuillScripter::RaiseError(const AnsiString& Message) {
  AnsiString prefix;
  SystemErrorPrefix(prefix);
  EXCEPINFO info;
  info.bstrDescription = Wide(prefix + Message);
  if (OnError) {
    bool cont = false;
    OnError(this, info, 0, 0, cont);
    // Nothing can go on without a runner, so a handler that asks to continue only makes the
    // exception a silent one. PrepareCall takes EAbort as an error already delivered.
    if (cont) throw EAbort(RtlConsts::SOperationAborted);
  }
  throw Exception(Narrow(info.bstrDescription));
}

// ---- preparation -------------------------------------------------------------------------

void TQuillScripter::EnterScripterList() { RegisterScripter(this); }
void TQuillScripter::LeaveScripterList() { UnregisterScripter(this); }

bool TQuillScripter::EnsureCompiled() {
  // The lock is recursive, so a compile that comes back into this scripter on the same thread does
  // not block itself.
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (!fRunInfo) {
    BeginLoadModules();
    terrova::TScopeGuard end([] { EndLoadModules(); });
    fUnitsLoaded = false;
    if (Prepare()) LoadUsedUnits();
  }
  // Reads the field and not Prepare's answer, so a reset that happens while the used units load
  // counts as a failure.
  return fRunInfo != nullptr;
}

bool TQuillScripter::CheckCompiled() {
  if (fChanged) Reset();
  return EnsureCompiled();
}

bool TQuillScripter::Prepare() {
  if (!fScriptFile.empty()) {
    // With a script file set, each compile reads it anew, and text put into Script by hand is
    // replaced.
    LoadStringsFromFiler(fScript, fFilerID, fScriptFile);
    if (!fModule) {
      // Without a module, the form data beside the script is tried: Unit1.pas looks for Unit1.dfm.
      // When none is loaded, the script runs without it.
      if (TComponent* m = LoadModule(fFilerID, ChangeFileExt(fScriptFile, ".dfm"))) {
        SetModule(m);
        fOwnModule = true;
        LinkModuleEvents = true;
      }
    }
  }
  TClass runnerClass = GetRunnerClass();
  TComponent* exposed = fUseModule ? GetModule() : nullptr;
  // Entered before the compile, so a search by file name made in the meantime already finds this
  // scripter. The guard takes it out again on a failed compile and on an exception.
  EnterScripterList();
  terrova::TScopeGuard leaveOnFailure([this] { LeaveScripterList(); });
  fRunInfo.reset(CreateRunInfo(runnerClass, exposed, fCompiledStream, fScript->Text()));
  if (!fRunInfo) return false;
  leaveOnFailure.Dismiss();
  // Cleared only now, because loading the file into fScript above set it again through
  // ScriptChanged.
  fChanged = false;
  if (fModule) EnterModuleOwners();
  return true;
}

TRunInfo* TQuillScripter::CreateRunInfo(TClass runnerClass, TComponent* exposed, TStream* compiled,
                                        const AnsiString& text) {
  // Owns the runner as soon as it is assigned below, so each early way out, exceptions included,
  // frees the runner and its items.
  auto info = std::make_unique<TRunInfo>(exposed, fModalRun);
  TScriptRunner* r = CreateRunner(runnerClass, this, fScriptName.empty() ? fScriptFile : fScriptName);
  info->Runner = r;
  r->SourceFileName = SourceFileName();
  r->Module = exposed;
  r->ErrorHandler = MakeMethod<&TQuillScripter::HandleError>(this);

  r->AddItem("vcl", true, EmptyWrapperDispatch());
  auto* own = new TRunnerItemDispatch(this, r);
  // This reference belongs to the run info, whose destructor releases it; the runner's use of the
  // item is apart from it.
  own->AddRef();
  info->OwnWrapper = own;
  r->AddItem("@@@", true, own);
  for (const auto& item : fItems) r->AddItem(item->Name, item->MembersGlobal, item->Dispatch);
  if (exposed) {
    terrova::ComPtr<IDispatch> d;
    ObjectToTempDispatch(exposed, *d.Put());
    if (d) {
      // Members of the module can be named directly in the script, and the module itself by its
      // name. The language's word for self names the same object, without making its members
      // global twice.
      r->AddItem(exposed->Name(), true, d.Get());
      AnsiString self = r->GetSelfName();
      if (!self.empty()) r->AddItem(self, false, d.Get());
    }
  }
  if (compiled) {
    // A saved program takes the place of the compile, so the text is not looked at here.
    r->LoadFromStream(*compiled);
  } else if (!r->Compile(text)) {
    return nullptr;  // info frees the runner
  }
  if (LinkModuleEvents && fModule) {
    // The run info undoes these links when it goes.
    info->LinkedModule = fModule;
    // The stored method names are needed just while the links are made. The guard puts the
    // module's own table back even when linking throws.
    fFiler->InstallMethodTable(fModule, false);
    terrova::TScopeGuard restore([this] { fFiler->RestoreMethodTable(fModule); });
    ::LinkModuleEvents(fModule, r, true, fFiler->StoredMethodNames());
  }
  return info.release();
}

void TQuillScripter::FreeRunInfo() { fRunInfo.reset(); }

TScriptRunner* TQuillScripter::Runner() const { return fRunInfo ? fRunInfo->Runner : nullptr; }

// ---- running -----------------------------------------------------------------------------

// Counts the orders that are inside the runner, so that a reset asked for
// meanwhile waits until the runner is back.
struct TQuillScripter::TRunGuard {
  TQuillScripter& s;
  explicit TRunGuard(TQuillScripter& scripter) : s(scripter) { ++s.fCallDepth; }
  ~TRunGuard() {
    if (--s.fCallDepth == 0 && s.fResetPending) {
      // Cleared before the call. The depth is already 0 here, so Reset does its full work instead
      // of marking itself as pending once more.
      s.fResetPending = false;
      s.Reset();
    }
  }
};

bool TQuillScripter::IsRunning() const {
  TScriptRunner* r = Runner();
  return r && r->RunCount.load() > 0;
}

// Clears stopped and compiles when needed; false (stopped) when that fails.
bool TQuillScripter::PrepareCall() {
  if (fChanged) Reset();
  // Has to come before the compile: an error in it sets the flag again through HandleError, and
  // the last line reads it.
  fStopped = false;
  bool ok = false;
  try {
    ok = EnsureCompiled();
  } catch (const EAbort&) {
    ok = false;  // the error was delivered already
  } catch (const ECompilerError&) {
    ok = false;
  }
  if (!ok) fStopped = true;
  return ok && !fStopped && Runner();  // a unit that stopped stops this one
}

// One order inside the runner with the stops that `mode` makes. A paused
// run goes on from where it stopped; the stop that the hook asks for becomes
// the pause when the runner still holds the run afterwards (a stop on the
// last statement ends the run instead). Orders given from inside a running
// script keep the settings of the order that runs it.
template <class F> void TQuillScripter::RunOrder(Integer mode, F&& call) {
  // Only the outermost order sets the mode and the pause fields; an order given by a running
  // script passes through with just the call counted.
  const bool outer = fCallDepth == 0;
  if (outer) {
    fContinueMode = mode;
    fPauseDue = fEndPending = false;
    // A fresh run has no depth to step over from, so the largest number lets the first statement
    // stop it. A continued run keeps the depth at which it paused.
    if (!fPaused) fPauseDepth = std::numeric_limits<Integer>::max();
    fPaused = false;
    fPauseLine = fPauseItem = -1;
  }
  bool paused = false;
  {
    TRunGuard guard(*this);
    call();
    if (outer && fPauseDue && !fStopped && !fResetPending && !fEndPending && Runner() &&
        Runner()->GetCurrentLine() >= 0) {
      fPaused = paused = true;
      fPauseLine = fDueLine;
      fPauseItem = fDueItem;
      fPauseDepth = fDueDepth;
      if (DebugObject) {
        DebugObject->StopLine = fPauseLine;
        DebugObject->StopItem = fPauseItem;
      }
    }
    if (outer) fPauseDue = false;
  }
  // Called after the guard has left, with the call depth back at 0, so the handler may continue,
  // step or reset at once.
  if (paused && fPaused && OnPause) OnPause(Runner(), fPauseLine, fPauseItem);
}

void TQuillScripter::CallProc(const AnsiString& Name, Integer ArgCount, Variant* Args, Variant& Result) {
  terrova::TScriptRightsScope rights(fRights);  // also while units and modules are read
  if (!PrepareCall()) {
    Result.Clear();
    return;
  }
  TScriptRunner* r = Runner();
  // Goes past RunOrder so that the continue mode and pause fields stay as they are. While fPaused
  // is set, ProgramPause also lets breakpoints in the routine go.
  if (fPaused && !Name.empty()) {
    // A routine called during a pause runs through; the pause stays.
    TRunGuard guard(*this);
    r->CallProc(Name, ArgCount, Args, Result);
    return;
  }
  RunOrder(cmRun, [&] { r->CallProc(Name, ArgCount, Args, Result); });
}

void TQuillScripter::RunMainTo(Integer line, Variant& result) {
  // Only a line above 0 is a target to ProgramPause, so the -1 from Run and the 0 from RunToLine
  // both mean none.
  fRunToLine = line;
  CallProc(AnsiString(), 0, nullptr, result);
  // The form is shown only after a run that came to its end, not at a pause or after an error.
  if (!fStopped && !fPaused) ModalStep(result);
}

void TQuillScripter::Run(Variant& Result) {
  ClearLastScriptError();
  fLastRunToLine = -1;
  RunMainTo(-1, Result);
}

void TQuillScripter::RunToLine(Integer Line, Variant& Result) {
  ClearLastScriptError();
  RunMainTo(std::max(Line, 0), Result);
  fLastRunToLine = fRunToLine;
}

// Does nothing in this class; TQuillDelphiScripter gives it a body.
void TQuillScripter::RunToNextLine(Variant&) {}

// Both trace; stepping over lets the stops inside called routines go.
void TQuillScripter::TraceInto() { StepOrder(cmTrace); }
void TQuillScripter::StepOver() { StepOrder(cmStepOver); }

void TQuillScripter::StepOrder(Integer mode) {
  terrova::TScriptRightsScope rights(fRights);
  if (!PrepareCall()) return;
  TScriptRunner* r = Runner();
  RunOrder(mode, [&] {
    // Counts the step as a run, so IsRunning answers true while it lasts.
    TRunCounted counted(r->RunCount);
    r->TraceInto();
  });
}

void TQuillScripter::ProgramLine(TScriptRunner* runner, Integer line) {
  if (OnStatement) OnStatement(runner, line);
}

bool TQuillScripter::IsBreakLine(Integer line) const { return DebugObject && DebugObject->IsBreakPoint(line); }

// The program asks to stop at the start of a statement for breakpoints, the
// run-to line and trace steps; a run that continues a paused one may trace,
// so the stops that the order did not ask for are let go here, and so are
// stops in runs nested in a host call, made during a pause or outside the
// scripter's orders (event links call the runner straight).
void TQuillScripter::ProgramPause(TScriptRunner* runner, Integer line, Integer item) {
  // An error, a reset or Terminate ended the run: the stop stands.
  if (fStopped || fResetPending || fEndPending) return;
  bool wanted = false;
  if (fCallDepth > 0 && !fPaused && !fPauseDue && runner->RunLevel() <= 1) {
    switch (fContinueMode) {
      case cmTrace: wanted = true; break;
      // Paused at depth 1, a statement in a called routine has depth 2 and is let go unless it has
      // a breakpoint. Back at depth 1, or in the caller at 0, the next statement stops.
      case cmStepOver: wanted = runner->CallDepth() <= fPauseDepth || IsBreakLine(line); break;
      default: wanted = IsBreakLine(line) || (fRunToLine > 0 && line >= fRunToLine); break;
    }
  }
  if (!wanted) {
    // The runner has already noted the stop, so it must be taken back for the run to go on.
    runner->SetStopRequested(false);
    return;
  }
  // Only notes the stop. RunOrder makes it a pause once the runner has returned and still holds
  // the run.
  fPauseDue = true;
  fDueLine = line;
  fDueItem = item;
  fDueDepth = runner->CallDepth();
}

void TQuillScripter::ModalStep(Variant& result) {
  TComponent* m = GetModule();
  if (!m || !fModalRun || !IsForm(m)) return;
  terrova::ComPtr<IDispatch> d;
  ObjectToDispatch(m, *d.Put());
  if (!d) return;
  Variant modal;
  // A visible form cannot be shown modally, so it is hidden first. A failure here is ignored, as
  // ShowModal reports its own.
  InvokeByName(d.Get(), "Hide", DISPATCH_METHOD, nullptr);
  // The script's own result is replaced by the modal result only when the form was really shown.
  if (SUCCEEDED(InvokeByName(d.Get(), "ShowModal", DISPATCH_METHOD, &modal)))
    result = Variant(terrova::marshal::IntOf(modal));
}

// ---- syntax check ------------------------------------------------------------------------

bool TQuillScripter::CheckSyntax(Integer& Line, Integer& CharNo, AnsiString& ErrorText, bool CheckIdentifiers) {
  terrova::TScriptRightsScope rights(fRights);  // includes and units
  ClearLastScriptError();
  bool result = false;
  TClass runnerClass = GetRunnerClass();
  // The check compiles in a runner of its own, so this compile does not replace the program in
  // fRunInfo.
  TScriptRunner* r = CreateRunner(runnerClass, this, AnsiString());
  r->SourceFileName = SourceFileName();
  terrova::TScopeGuard release([r] { r->Release(); });
  r->SyntaxCheckOnly = true;
  r->IdentifierCheck = CheckIdentifiers;
  fSyntaxRunner = r;
  try {
    for (const auto& item : fItems) r->AddItem(item->Name, item->MembersGlobal, item->Dispatch);
    if (TComponent* m = GetModule()) {
      auto add = [&](TComponent* c, bool global) {
        terrova::ComPtr<IDispatch> d;
        ObjectToDispatch(c, *d.Put());
        r->AddItem(c->Name(), global, d.Get());
      };
      add(m, true);
      // Each component is added under its own name, with its members not global, so that they do
      // not mix with those of the module.
      for (Integer i = 0; i < m->ComponentCount(); ++i) add(m->Components(i), false);
    }
    result = r->Compile(fScript->Text());
  } catch (...) {
    // The exception itself is dropped; line, character and text are read from the runner below.
    result = false;
  }
  fSyntaxRunner = nullptr;
  // The runner counts from 0 and the caller from 1, so an error line of 4 is given out as 5.
  Line = r->ErrorLine + 1;
  CharNo = r->ErrorChar + 1;
  ErrorText = r->ErrorMessage;
  if (!result) {
    try {
      EXCEPINFO info;
      info.bstrDescription = Wide(ErrorText);
      bool cont = false;
      // Delivered like a run error, so OnError or the dialog gets it. An answer not to continue
      // also resets a program already compiled. Exceptions end here, since the caller has the
      // result and the text.
      HandleError(this, info, r->ErrorChar, r->ErrorLine, cont);
    } catch (...) {
    }
  }
  return result;
}

// ---- error delivery ----------------------------------------------------------------------

AnsiString TQuillScripter::FormatError(const EXCEPINFO& Info, Integer CharNo, Integer LineNo) const {
  AnsiString s;
  AnsiString source = Narrow(Info.bstrSource);
  if (!source.empty()) s = source + "\r\n";
  s += Narrow(Info.bstrDescription);
  if (!fScriptFile.empty()) s += "\r\nFile : " + fScriptFile;
  s += Format("\r\n at Line:%d, Char:%d. ", LineNo + 1, CharNo + 1);
  return s;
}

void TQuillScripter::HandleError(TObject*, const EXCEPINFO& ExcepInfo, Integer CharNo, Integer LineNo,
                                 bool& Continue) {
  AnsiString prefix;
  SystemErrorPrefix(prefix);
  EXCEPINFO plain = ExcepInfo;
  AnsiString description = Narrow(ExcepInfo.bstrDescription);
  Integer ch, line;
  if (CharNo >= 1 || LineNo >= 1) {
    SetLastScriptError(1, description, LineNo + 1, CharNo + 1);
    line = LineNo + 1;
    ch = CharNo + 1;
  } else {
    // The record already counts from 1, so nothing is added to its position here.
    const TLastScriptError& last = LastScriptError();
    line = last.ErrorLine;
    ch = last.ErrorChar;
    description = last.ErrorMessage;
    plain.bstrDescription = Wide(description);
  }
  EXCEPINFO copy = plain;
  // Only this copy has the prefix, for OnError, the broadcast and the exception; the dialog shows
  // the plain text.
  copy.bstrDescription = Wide(prefix + description);

  if (OnError) {
    // With a handler set, its answer in Continue is final: no broadcast, exception or dialog
    // follows.
    OnError(this, copy, ch, line, Continue);
  } else {
    TScriptErrorRecord record;
    record.FilerID = fFilerID;
    record.ScriptFile = fScriptFile;
    record.CharNo = ch;
    record.LineNo = line;
    record.ExcepInfo = copy;
    BroadcastMessage(qmScriptError, intptr_t(&record), 0, false);
    if (fDialogShowing) {
      // An error that comes in while the dialog is open is let pass, so that dialogs do not pile
      // up.
      Continue = true;
    } else if (fStopped) {
      Continue = false;
    } else if (fUseExceptions) {
      // Leaves before the lines below, so this path does not set fStopped or reset; the exception
      // itself carries the error on.
      throw Exception(FormatError(copy, CharNo, LineNo));
    } else {
      fDialogShowing = true;
      terrova::TScopeGuard done([this] { fDialogShowing = false; });
      AnsiString text = FormatError(plain, CharNo, LineNo) + "\r\n\r\n" + SContinueExecution;
      Continue = MessageDlg(ApplicationTitle(), text, mtError, {mbOK, mbCancel}, mbOK) == mrOk;
    }
    // Sent a second time, with 1 in place of 0, to tell the receivers that the script goes on
    // after the error.
    if (Continue) BroadcastMessage(qmScriptError, intptr_t(&record), 1, false);
  }
  if (!Continue) {
    // Set before Reset, which inside a run only marks itself: RunOrder reads the flag and makes no
    // pause of this stop.
    fStopped = true;
    Reset();
  }
}

// ---- reset and end -----------------------------------------------------------------------

void TQuillScripter::Reset() {
  if (fCallDepth > 0 && fRunInfo) {
    // The runner is on the call stack: stop it now, drop it when it is back.
    fResetPending = true;
    if (TScriptRunner* r = Runner()) r->Stop();
    return;
  }
  fCompiledStream = nullptr;
  // The places in this list were handed to the program as ids, so both are dropped together.
  if (fUserVars) fUserVars->Clear();
  fPaused = fPauseDue = false;
  fPauseLine = fPauseItem = -1;
  if (!fRunInfo) return;
  // Units and module instances go while the runner still exists, because events of the instances
  // may be linked to it.
  ReleaseUsedUnits();
  ReleaseModuleInstances();
  FreeRunInfo();
}

void TQuillScripter::Terminate() {
  // A run is ended on each call, while everything after the check below is done once.
  EndRun();
  if (fTerminated) return;
  fTerminated = true;
  ReleaseOwnModule();
  if (TScriptRunner* r = Runner()) r->Terminate();
  TerminateUsedUnits();
}

// A paused run is dropped, a run in progress stops at its next statement.
void TQuillScripter::EndRun() {
  TScriptRunner* r = Runner();
  if (r && (fPaused || fCallDepth > 0)) r->Stop();
  // Keeps RunOrder from making a pause of this stop. The next outermost order clears it; outside
  // an order there is nothing to wait for.
  fEndPending = fCallDepth > 0;
  fPaused = fPauseDue = false;
  fPauseLine = fPauseItem = -1;
}

void TQuillScripter::ReleaseOwnModule() {
  if (!fOwnModule || !fModule) return;
  TComponent* m = fModule;
  // The fields are cleared before the delete, because that calls Notification, which then finds no
  // module of ours and returns early. It still clears LinkedModule in the run info.
  fOwnModule = false;
  fModule = nullptr;
  if (fRunInfo) fRunInfo->Module = nullptr;
  delete m;
}

void TQuillScripter::Unload() {
  Terminate();
  // Unlinked before the reset, since an event arriving later would go through CallProc and compile
  // the script again.
  UnlinkAllEvents();
  Reset();
}

// ---- named items -------------------------------------------------------------------------

void TQuillScripter::AddNamedItem(const AnsiString& Name, bool MembersGlobal, IDispatch* Dispatch) {
  // Kept for each later compile, and also given to a runner that exists already, so no reset is
  // needed.
  fItems.push_back(std::make_unique<TItemInfo>(Name, MembersGlobal, Dispatch));
  if (TScriptRunner* r = Runner()) r->AddItem(Name, MembersGlobal, Dispatch);
}

void TQuillScripter::AddObject(TComponent* Component, const AnsiString& Name, bool MembersGlobal) {
  terrova::ComPtr<IDispatch> d;
  ObjectToDispatch(Component, *d.Put());
  AddNamedItem(Name, MembersGlobal, d.Get());
}

void TQuillScripter::RemoveItem(const AnsiString& Name) {
  // Removes each entry of that name, ignoring case, as AddNamedItem does not check for duplicates.
  std::erase_if(fItems, [&](const std::unique_ptr<TItemInfo>& item) { return SameText(item->Name, Name); });
  if (TScriptRunner* r = Runner()) r->DeleteItem(Name);
}

// ---- compiled scripts --------------------------------------------------------------------

void TQuillScripter::SaveCompiledScript(TStream& Stream) {
  if (fChanged) Reset();
  if (!EnsureCompiled()) return;
  // The source text goes first and the program after it; LoadCompiledScript reads them back in
  // that order. When the compile fails, nothing is written.
  WriteCompiledScriptHead(Stream, fScript->Text());
  Runner()->SaveToStream(Stream);
}

void TQuillScripter::LoadCompiledScript(TStream& Stream) {
  const AnsiString text = ReadCompiledScriptHead(Stream);
  fScript->SetText(text);  // the used units come from its uses clause
  fUsedUnitNames->Clear();
  Reset();
  fChanged = false;
  // Has to follow Reset, which clears this pointer. The stream stays the caller's and is forgotten
  // after the load, so a later compile starts from the text.
  fCompiledStream = &Stream;
  terrova::TScopeGuard forget([this] { fCompiledStream = nullptr; });
  EnsureCompiled();
}

// ---- user variables ----------------------------------------------------------------------

Integer TQuillScripter::GetUserVarID(const AnsiString& Name) {
  if (!OnGetUserVarID) return -1;
  Integer i = fUserVars->IndexOf(Name);
  // A name the host has accepted is found here, so the host is asked again only after a reset.
  // Names it does not know are not kept and are asked for each time.
  if (i >= 0) return i;
  Integer id = -1;
  OnGetUserVarID(Name, id);
  if (id == -1) return -1;
  // The host's id is stored in the object slot as a plain number, not as an object. If the third
  // name gets id 700, the answer is its place 2, and 700 goes back to the host on each read or
  // write.
  return fUserVars->AddObject(Name, reinterpret_cast<TObject*>(intptr_t(id)));
}

void TQuillScripter::GetUserVar(Integer Index, Variant& Value) {
  // An unknown index or a missing handler reads as an empty value, whereas SetUserVar answers such
  // a case with an error code.
  Value.Clear();
  if (Index < 0 || Index >= fUserVars->Count() || !OnGetUserVar) return;
  OnGetUserVar(fUserVars->Strings(Index), Integer(reinterpret_cast<intptr_t>(fUserVars->Objects(Index))), Value);
}

HRESULT TQuillScripter::SetUserVar(Integer Index, const Variant& Value) {
  if (!OnSetUserVar || Index < 0 || Index >= fUserVars->Count()) return DISP_E_MEMBERNOTFOUND;
  OnSetUserVar(fUserVars->Strings(Index), Integer(reinterpret_cast<intptr_t>(fUserVars->Objects(Index))), Value);
  return S_OK;
}

Integer TQuillScripter::UserVarCount() const { return fUserVars->Count(); }

// ---- the Delphi scripter -----------------------------------------------------------------

TQuillDelphiScripter::TQuillDelphiScripter(TComponent* AOwner) : TQuillScripter(AOwner) {
  SetLanguage("DelphiScript");
}

void TQuillDelphiScripter::RunToNextLine(Variant& Result) {
  // The answer is this zero whatever happens; the value of the run goes to a variable that is
  // dropped. Without a debug object nothing is run.
  Result = Variant(Byte(0));
  if (!DebugObject) return;
  // A paused run stands at the statement it stopped on.
  Integer current = IsPaused() ? PauseLine() : DebugObject->GetCurrentLine();
  Variant ignored;
  RunToLine(current >= 0 ? current + 1 : 1, ignored);
}

// ---- scripter list -----------------------------------------------------------------------

TScriptRunner* GetScripterRunner(TQuillScripter* Scripter) { return Scripter ? Scripter->Runner() : nullptr; }

Integer GetScripterCurrentLine(TQuillScripter* Scripter) {
  TScriptRunner* r = GetScripterRunner(Scripter);
  return r ? r->GetCurrentLine() : -1;
}

void RegisterScripter(TQuillScripter* Scripter) {
  TRegistryLock lock;
  auto& list = ScripterList();
  // A reset leaves the scripter in the list, so the next compile enters it again and must not make
  // a second entry.
  if (std::find(list.begin(), list.end(), Scripter) == list.end()) list.push_back(Scripter);
}

void UnregisterScripter(TQuillScripter* Scripter) {
  TRegistryLock lock;
  // Erasing a scripter that is not in the list does nothing, so the destructor may call this for
  // one never prepared.
  std::erase(ScripterList(), Scripter);
}

bool IsScripterRegistered(const TQuillScripter* Scripter) {
  TRegistryLock lock;
  auto& list = ScripterList();
  // Compares addresses only, so it can be asked about a scripter that may be gone. The answer
  // holds only until the lock is let go.
  return std::find(list.begin(), list.end(), Scripter) != list.end();
}

TQuillScripter* FindUnitScripter(const AnsiString& FilerID, const AnsiString& FileName, TQuillScripter* Root) {
  // The root has to match as well as the file, so two programs that use the same unit file each
  // have a scripter of their own for it. The result is not counted for the caller.
  TRegistryLock lock;
  for (TQuillScripter* s : ScripterList())
    if (AnsiSameText(s->ScriptFile(), FileName) && s->FilerID() == FilerID && s->RootScripter == Root) return s;
  return nullptr;
}

std::vector<TQuillScripter*> RegisteredScripters() {
  TRegistryLock lock;
  // Returns a copy, so the caller can walk it while scripters enter or leave. It does not keep the
  // scripters themselves alive.
  return ScripterList();
}

void ReleaseAllScripters() {
  // One at a time: a unit frees the units it uses itself, so the list is read
  // again after each.
  for (;;) {
    TQuillScripter* unit = nullptr;
    {
      TRegistryLock lock;
      for (TQuillScripter* s : ScripterList())
        if (s->MadeByEngine()) {
          unit = s;
          break;
        }
    }
    if (!unit) return;
    // Deleted after the lock is let go. The destructor takes the scripter out of the list, which
    // is what brings this loop to its end.
    delete unit;
  }
}
