// Script units: the scripters of the units a script uses, found by name,
// shared by file and root scripter, and their items in the using runner.
#include <algorithm>

#include "ClassesFiler.h"
#include "ClassesLists.h"
#include "OleTypes.h"
#include "QuillCompFiler.h"
#include "QuillEvents.h"
#include "QuillFileLists.h"
#include "QuillMarshal.h"
#include "QuillScriptUnits.h"
#include "QuillScripter.h"
#include "QuillSystemFiles.h"
#include "QuillUses.h"
#include "QuillWrapper.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"

namespace {
// The unit name a scripter's items go by: its script file without folder and
// extension, or its address in decimal when it has none.
AnsiString UnitItemName(TQuillScripter* unit) {
  // A script file of forms/Main.pas gives the item name "Main". The decimal address stands in for
  // a scripter without a file, so two such units alive together get different names.
  if (!unit->ScriptFile().empty()) return ChangeFileExt(ExtractFileName(unit->ScriptFile()), "");
  return IntToStr(Int64(reinterpret_cast<intptr_t>(unit)));
}
constexpr const char* kOwnWrapperSuffix = "_____";
}  // namespace

// Sources are tried in order: the event, the unit file list, then the folder of this script's own
// file. The event's answer and the list's answer are taken as they come, with no file check here;
// the folder lookups test for the file.
bool TQuillScripter::GetUnitFileName(const AnsiString& UnitName, AnsiString& FilerID, AnsiString& FileName) {
  bool processed = false;
  if (OnGetUnitFileName) OnGetUnitFileName(this, UnitName, FilerID, FileName, processed);
  if (processed) return true;
  if (fUnitFiles && fUnitFiles->FindUnit(UnitName, FilerID, FileName)) return true;
  // The earlier steps were given FilerID by reference and may have changed it, so it is set back
  // to this script's own before the folder is searched.
  FilerID = fFilerID;
  const AnsiString beside = IncludeTrailingPathDelimiter(ExtractFilePath(fScriptFile)) + UnitName;
  if (FilerFileExists(FilerID, beside)) {
    FileName = beside;
    return true;
  }
  // With app/Main.pas as the script, unit "Utils" is looked for as app/Utils first and then as
  // app/Utils.pas. The first try serves a name that already carries its extension.
  const AnsiString withExt = beside + ExtractFileExt(fScriptFile);
  if (FilerFileExists(FilerID, withExt)) {
    FileName = withExt;
    return true;
  }
  return false;
}

// With Create set, a shared or newly made scripter comes back with one reference for the caller;
// without it, no reference is added and nothing is made or run. A scripter supplied by the event
// is returned as it is in both cases, with no AddRef here.
TQuillScripter* TQuillScripter::FindUsedUnit(const AnsiString& UnitName, bool Create) {
  TQuillScripter* unit = nullptr;
  if (OnGetUnitScripter) OnGetUnitScripter(this, UnitName, unit);
  if (unit) return unit;
  AnsiString filerID, fileName;
  if (!GetUnitFileName(UnitName, filerID, fileName)) return nullptr;
  // Scripts at the top (no root) share their units, so do the units of one root.
  TQuillScripter* root = RootScripter;
  if (TQuillScripter* shared = FindUnitScripter(filerID, fileName, root)) {
    if (Create) shared->AddRef();
    return shared;
  }
  if (!Create) return nullptr;
  auto* made = static_cast<TQuillScripter*>(ClassType()->CreateInstance(nullptr));
  terrova::TScopeGuard freeOnFailure([made] { delete made; });
  made->LinkModuleEvents = true;
  made->SetScriptFile(fileName);
  made->SetFilerID(filerID);
  if (fUnitFiles) made->UnitFiles()->Assign(fUnitFiles.get());
  // The root is set before Run, so that a unit lookup made by the new scripter while it runs
  // searches among the units of the same root.
  made->RootScripter = root;
  made->fMadeByEngine = true;
  Variant ignored;
  made->Run(ignored);  // the unit's initialization
  freeOnFailure.Dismiss();
  return made;
}

TQuillScripter* TQuillScripter::GetUnitScripter(const AnsiString& UnitName) {
  TQuillScripter* unit = FindUsedUnit(UnitName, true);
  // A shared unit already in the list goes from, say, 1 to 2 references in FindUsedUnit and back
  // to 1 through this guard, so naming a unit twice leaves the count as it was. For a new entry
  // the guard is dismissed and the reference passes to the list.
  if (!unit) return nullptr;
  // The used-unit list holds one reference a unit.
  terrova::TScopeGuard release([unit] { unit->Release(); });
  if (std::find(fUsedUnits.begin(), fUsedUnits.end(), unit) != fUsedUnits.end()) return unit;
  unit->FreeNotification(this);
  fUsedUnits.push_back(unit);
  release.Dismiss();
  return unit;
}

void TQuillScripter::AddUnitItems(TQuillScripter* Unit) {
  if (!Unit) return;
  // A stop spreads upwards: a stopped unit stops the scripter that uses it, which also ends the
  // loop in LoadUsedUnits.
  if (Unit->Stopped()) {
    fStopped = true;
    return;
  }
  // A unit without a runner is run once here. If it still has none afterwards, that counts as a
  // stop, because there is no interface to add.
  if (!Unit->Runner()) {
    Variant ignored;
    Unit->Run(ignored);
    if (Unit->Stopped() || !Unit->Runner()) {
      fStopped = true;
      return;
    }
  }
  // The names are kept with the unit: a unit going away is not asked again.
  auto add = [&](const AnsiString& name, bool global, IDispatch* d) {
    // A null interface adds nothing and leaves no record. This covers a runner without a
    // SelfWrapper, as well as one whose GetDispatch yields nil.
    if (!d) return;
    AddNamedItem(name, global, d);
    fUnitItems.emplace_back(Unit, name);
  };
  TScriptRunner* unitRunner = Unit->Runner();
  // The module is entered with the global flag off, under its own component name, while the
  // runner's two items below are entered with it on.
  if (TComponent* m = Unit->GetModule()) {
    terrova::ComPtr<IDispatch> d;
    ObjectToDispatch(m, *d.Put());
    add(m->Name(), false, d.Get());
  }
  const AnsiString name = UnitItemName(Unit);
  IDispatch* d = nullptr;  // the runner's own interface: no reference of ours
  unitRunner->GetDispatch(&d);
  add(name, true, d);
  add(name + kOwnWrapperSuffix, true, unitRunner->SelfWrapper);
}

// An unknown unit name passes as null and is ignored by AddUnitItems, so no error is raised here.
void TQuillScripter::UseUnit(const AnsiString& UnitName) { AddUnitItems(GetUnitScripter(UnitName)); }

void TQuillScripter::UnloadUnit(const AnsiString& UnitName) {
  TQuillScripter* unit = FindUsedUnit(UnitName, false);
  if (!unit) return;
  // The items go before the reference, since Release may end the unit whose runner they point to.
  RemoveUnitItems(unit);
  auto it = std::find(fUsedUnits.begin(), fUsedUnits.end(), unit);
  if (it == fUsedUnits.end()) return;  // not used by this one: no reference of ours
  fUsedUnits.erase(it);
  unit->RemoveFreeNotification(this);
  unit->Release();
}

void TQuillScripter::RemoveUnitItems(const TComponent* Unit) {
  // Names are collected and their records erased first, and the items are removed afterwards, so
  // RemoveItem never runs while fUnitItems is being walked. Unit is compared by address and not
  // dereferenced, which UsedUnitFreed depends on.
  std::vector<AnsiString> names;
  std::erase_if(fUnitItems, [&](const std::pair<const TComponent*, AnsiString>& e) {
    if (e.first != Unit) return false;
    names.push_back(e.second);
    return true;
  });
  for (const AnsiString& n : names) RemoveItem(n);
}

void TQuillScripter::LoadUsedUnits() {
  // Names that are already present take precedence: the uses clause is read just when the list is
  // empty.
  if (fUsedUnitNames->Count() == 0) {
    // The uses clause of the text.
    TStringList names;
    ReadScriptUses(Script(), &names);
    for (Integer i = 0; i < names.Count(); ++i)
      if (fUsedUnitNames->IndexOf(names.Strings(i)) < 0) fUsedUnitNames->Add(names.Strings(i));
  }
  for (Integer i = 0; i < fUsedUnitNames->Count() && !fStopped; ++i) UseUnit(fUsedUnitNames->Strings(i));
  // The lookup is installed after the units have been loaded, so references between modules can
  // find those of every unit loaded by then. The guard takes it out again even if the fixup
  // throws.
  RegisterFindGlobalComponentProc(&FindGlobalModule);
  terrova::TScopeGuard uninstall([] { UnRegisterFindGlobalComponentProc(&FindGlobalModule); });
  GlobalFixupReferences();
  fUnitsLoaded = true;
}

void TQuillScripter::ReleaseUsedUnits() {
  std::vector<TQuillScripter*> units;
  // The list is emptied before any unit is released. A unit freed by Release, or code that looks
  // at fUsedUnits meanwhile, then cannot disturb the loop, which walks the local copy.
  units.swap(fUsedUnits);
  for (TQuillScripter* u : units) {
    RemoveUnitItems(u);  // they name the unit's runner
    u->RemoveFreeNotification(this);
    u->Release();
  }
}

void TQuillScripter::TerminateUsedUnits() {
  // The loop walks a copy because Terminate may lead to changes in the list. A count of 1 is this
  // list's own reference; at 2 or more someone else still uses the unit, and it is left running.
  for (TQuillScripter* u : std::vector<TQuillScripter*>(fUsedUnits))
    if (u->RefCount() <= 1) u->Terminate();
}

void TQuillScripter::UsedUnitFreed(TComponent* Unit) {
  auto it = std::find(fUsedUnits.begin(), fUsedUnits.end(), Unit);
  if (it == fUsedUnits.end()) return;
  // No Release here, unlike in UnloadUnit: the unit is already going away, so its reference is
  // simply forgotten.
  fUsedUnits.erase(it);
  RemoveUnitItems(Unit);  // the unit is being destroyed: only its address is used
}

TComponent* TQuillScripter::FindGlobalModule(const AnsiString& Name) {
  TComponent* c = TCompFiler::FindGlobalComponent(Name);
  if (!c) return nullptr;
  // Not the module of a scripter under another root.
  for (TQuillScripter* s : RegisteredScripters())
    if (s->Module() == c && s->RootScripter && s->RootScripter != s) return nullptr;
  return c;
}

// ---- run-time module classes --------------------------------------------------------------

namespace {
// Free points into All, so an entry is either live or listed in Free. With 3 entries in All and 1
// in Free, LiveModuleClassCount gives 2.
struct TModuleClassPool {
  std::vector<std::unique_ptr<TScriptModuleClass>> All;  // never freed: class wrappers may name them
  std::vector<TScriptModuleClass*> Free;
};
TModuleClassPool& Pool() {
  static TModuleClassPool pool;
  return pool;
}
}  // namespace

TScriptModuleClass* NewScriptModuleClass(const AnsiString& Name, bool DataModule, TQuillScripter* Scripter) {
  if (!DataModule) RequireFormLayer();
  TRegistryLock lock;
  TModuleClassPool& pool = Pool();
  TScriptModuleClass* c;
  if (!pool.Free.empty()) {
    c = pool.Free.back();
    pool.Free.pop_back();
  } else {
    pool.All.push_back(std::make_unique<TScriptModuleClass>());
    c = pool.All.back().get();
  }
  TClass base = DataModule ? TScriptUnitDataModule::StaticClass() : QuillFormLayer().UnitFormClass;
  c->Name = Name;
  c->Meta = TMetaClass();
  // Meta.Name points into the text held by c->Name, so Name has to be assigned first and must stay
  // unchanged while the class is in use.
  c->Meta.Name = c->Name.c_str();
  c->Meta.Parent = base;
  c->Meta.InstanceSize = base->InstanceSize;
  c->Meta.TypeInfo = base->TypeInfo;
  c->Meta.Props = base->Props;
  c->Meta.OverridesNotification = base->OverridesNotification;
  c->Scripter = Scripter;
  // This first reference belongs to the caller; PrepareModuleClass keeps it in fRuntimeClass. Each
  // instance adds its own, so the class stays live until both the scripter and its instances have
  // let go.
  c->RefCount = 1;
  c->Live = true;
  return c;
}

void AddRefModuleClass(TScriptModuleClass* Class) {
  TRegistryLock lock;
  if (Class) ++Class->RefCount;
}

void ReleaseModuleClass(TScriptModuleClass* Class) {
  TRegistryLock lock;
  // Live is tested before the count is lowered, so a release of a class already in the pool
  // changes nothing and cannot enter it in Free twice.
  if (!Class || !Class->Live || --Class->RefCount > 0) return;
  Class->Live = false;
  Class->Scripter = nullptr;
  Pool().Free.push_back(Class);
}

TScriptModuleClass* ScriptModuleClassOf(TClass Class) {
  if (!Class) return nullptr;
  TRegistryLock lock;
  // The class is recognised by the address of its Meta. Ordinary classes and released entries both
  // give null, and no reference is added for the caller.
  for (const auto& c : Pool().All)
    if (&c->Meta == Class) return c->Live ? c.get() : nullptr;
  return nullptr;
}

Integer LiveModuleClassCount() {
  TRegistryLock lock;
  return Integer(Pool().All.size() - Pool().Free.size());
}

TR_CLASS_IMPL(TScriptUnitDataModule) {}

void terrova::ModuleInstanceGone(TComponent* Instance, TScriptModuleClass* Class) {
  if (!Class) return;
  // Events are unlinked before the class is released, because the last release clears Scripter and
  // the runner could no longer be reached. Scripter is also null when the scripter went first;
  // ReleaseModuleInstance has then done the unlinking.
  if (Class->Scripter && Class->Scripter->Runner())
    UnlinkComponentEvents(Instance, RunnerHandler(Class->Scripter->Runner()));
  ReleaseModuleClass(Class);
}

TScriptUnitDataModule::TScriptUnitDataModule(TComponent* AOwner, TScriptModuleClass* Class)
    : TDataModule(AOwner), fClass(Class) {
  AddRefModuleClass(fClass);
}
TScriptUnitDataModule::~TScriptUnitDataModule() { terrova::ModuleInstanceGone(this, fClass); }
TClass TScriptUnitDataModule::ClassType() const { return terrova::RuntimeClassOr(fClass, StaticClass()); }
TQuillScripter* TScriptUnitDataModule::GetScripter() const { return fClass ? fClass->Scripter : nullptr; }

namespace {
// An instance of the run-time class, or of the base class named by the call without one.
TComponent* NewModuleInstance(TScriptModuleClass* cls, TComponent* owner, bool dataModule) {
  if (dataModule) return new TScriptUnitDataModule(owner, cls);
  RequireFormLayer();
  return QuillFormLayer().NewUnitForm(owner, cls);
}
TComponent* NewModuleInstance(TScriptModuleClass* cls, TComponent* owner) {
  // Meta.Parent was set by NewScriptModuleClass to either the data module base or the form base,
  // so it tells which kind of instance to build.
  return NewModuleInstance(cls, owner, cls->Meta.Parent == TScriptUnitDataModule::StaticClass());
}

// The script's TForm1.Create(AOwner): an instance of the run-time class the
// call names, filled from its form file by the class's scripter.
void ConstructModule(const TMethodInfo&, TObject*, TClass cls, Integer argc, Variant* args, Variant& result) {
  TScriptModuleClass* rc = ScriptModuleClassOf(cls);
  TComponent* owner = argc > 0 ? Cast<TComponent>(VariantToObject(args[0])) : nullptr;
  TComponent* instance =
      rc ? NewModuleInstance(rc, owner)
         : NewModuleInstance(nullptr, owner, cls && cls->InheritsFrom(TScriptUnitDataModule::StaticClass()));
  terrova::TScopeGuard freeOnFailure([instance] { delete instance; });
  // Without a run-time class, or once its scripter is gone, there is no form file to read and the
  // instance stays as constructed.
  if (rc && rc->Scripter) rc->Scripter->LoadModuleInstance(instance);
  freeOnFailure.Dismiss();
  ComponentToVariant(result, instance);
  GiveObjectToWrapper(result, true);
}

}  // namespace

void terrova::RegisterModuleConstructor(TClass cls) {
  auto* m = new TMethodInfo();
  m->Kind = mbConstructor;
  TParamMeta owner;
  owner.Name = "AOwner";
  owner.TypeName = "TComponent";
  m->Params = {owner};
  m->ParamCount = 1;
  m->MinArgs = 1;
  m->ResultType = cls->Name;
  m->Call = &ConstructModule;
  RegisterScriptClass(cls);
  RegisterProc(cls, "Create", m);
}

void InitQuillScriptUnits() { terrova::RegisterModuleConstructor(TScriptUnitDataModule::StaticClass()); }

void DoneQuillScriptUnits() { ReleaseAllScripters(); }

// ---- modules of the scripter ---------------------------------------------------------------

bool TQuillScripter::PrepareModuleClass(const AnsiString& FileName, TStream* Stream) {
  const AnsiString className = GetFormClassName(Stream);
  const bool dataModule = IsDataModuleStream(Stream);
  // The scripter drops its own reference to the previous class. Instances made from that class
  // hold theirs, so it stays live for them while new ones use the class made next.
  ReleaseModuleClass(fRuntimeClass);
  fRuntimeClass = NewScriptModuleClass(className, dataModule, this);
  UnitFormClassName = className;
  ModuleClass = &fRuntimeClass->Meta;
  bool autoCreate = true;
  if (OnAutoCreateForm) OnAutoCreateForm(this, FileName, className, autoCreate);
  return autoCreate;
}

TComponent* TQuillScripter::LoadModule(const AnsiString& FilerID, const AnsiString& FileName) {
  if (!FilerFileExists(FilerID, FileName)) return nullptr;
  std::unique_ptr<TStream> stream(OpenFilerStream(FilerID, FileName));
  TComponent* module = nullptr;
  if (PrepareModuleClass(FileName, stream.get())) {
    module = NewModuleInstance(fRuntimeClass, nullptr);
    terrova::TScopeGuard freeOnFailure([module] { delete module; });
    fFiler->LookupGlobals = true;
    RegisterFindGlobalComponentProc(&FindGlobalModule);
    terrova::TScopeGuard uninstall([] { UnRegisterFindGlobalComponentProc(&FindGlobalModule); });
    AnsiString name;
    fFiler->ReadComponent(stream.get(), module, name);
    freeOnFailure.Dismiss();
  }
  // The file is remembered even when the event turned automatic creation off and module is null: a
  // later Create call in the script reopens it through LoadModuleInstance.
  fModuleFilerID = FilerID;
  fModuleFileName = FileName;
  if (module && OnModuleLoaded) OnModuleLoaded(this, module, fFiler->RootClassName);
  return module;
}

void TQuillScripter::LoadModuleInstance(TComponent* Instance) {
  std::unique_ptr<TStream> stream(OpenFilerStream(fModuleFilerID, fModuleFileName));
  TCompFiler filer;
  AnsiString name;
  filer.ReadComponent(stream.get(), Instance, name);
  // The stream is read first because it supplies the name used for the item. Events are linked
  // next, and OnCreate is called after that so a script handler for it is already in place.
  if (TScriptRunner* r = Runner()) {
    terrova::ComPtr<IDispatch> d;
    ObjectToTempDispatch(Instance, *d.Put());
    if (d) r->AddItem(Instance->Name(), true, d.Get());
    filer.InstallMethodTable(Instance, false);
    terrova::TScopeGuard restore([&] { filer.RestoreMethodTable(Instance); });
    ::LinkModuleEvents(Instance, r, true, filer.StoredMethodNames());
  }
  CallOnCreate(Instance);
  if (OnModuleLoaded) OnModuleLoaded(this, Instance, filer.RootClassName);
  // The instance is listed last. If an earlier step throws, it is not in the list and
  // ConstructModule's guard deletes it.
  fModuleInstances.push_back(Instance);
  Instance->FreeNotification(this);
}

void TQuillScripter::ReleaseModuleInstance(TComponent* Instance, bool ScripterGoes) {
  auto it = std::find(fModuleInstances.begin(), fModuleInstances.end(), Instance);
  if (it == fModuleInstances.end()) return;
  if (TScriptRunner* r = Runner()) UnlinkComponentEvents(Instance, RunnerHandler(r));
  fModuleInstances.erase(it);
  Instance->RemoveFreeNotification(this);
  // When the scripter goes, the class must forget it, or a later Create call or the instance's
  // destructor would follow a dead pointer. When just the instance goes, the class keeps its
  // scripter for further instances.
  if (!ScripterGoes) return;
  if (TScriptModuleClass* c = ScriptModuleClassOf(Instance->ClassType())) c->Scripter = nullptr;
}

void TQuillScripter::ReleaseModuleInstances() {
  while (!fModuleInstances.empty()) ReleaseModuleInstance(fModuleInstances.back(), true);
}

// ---- the module-loading bracket ---------------------------------------------------------------

namespace {
Integer gLoadDepth = 0;
std::vector<TQuillScripter*> gModuleOwners;
}  // namespace

void TQuillScripter::BeginLoadModules() {
  TRegistryLock lock;
  // Brackets may nest, and the outermost one starts with an empty list. After two Begin calls the
  // first End lowers the depth from 2 to 1 and returns; the second reaches 0 and calls the
  // OnCreate handlers.
  if (gLoadDepth++ == 0) gModuleOwners.clear();
}

void TQuillScripter::EndLoadModules() {
  std::vector<TQuillScripter*> owners;
  {
    TRegistryLock lock;
    if (--gLoadDepth > 0) return;
    // The list is taken out under the lock and the handlers run outside it, as they may run script
    // code that opens a bracket of its own.
    owners.swap(gModuleOwners);
  }
  // An earlier handler may destroy a scripter further along, and LeaveModuleOwners cannot reach
  // this local copy. Registration is therefore checked by address before the pointer is followed.
  for (TQuillScripter* s : owners)
    if (IsScripterRegistered(s) && s->fOwnModule && s->fModule) CallOnCreate(s->fModule);
}

void TQuillScripter::EnterModuleOwners() {
  TRegistryLock lock;
  // One entry per scripter keeps OnCreate from being called twice for the same module at the end
  // of the bracket.
  if (std::find(gModuleOwners.begin(), gModuleOwners.end(), this) == gModuleOwners.end()) gModuleOwners.push_back(this);
}

void TQuillScripter::LeaveModuleOwners() {
  TRegistryLock lock;
  std::erase(gModuleOwners, this);
}
