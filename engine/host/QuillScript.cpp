/*
 * Keeps the process-wide tables of what scripts can reach and answers lookups by name, class, type
 * or id. Registering takes over the entry passed in, fills in the current unit where none is set,
 * and enters it in an owning list and in maps that ignore case; a refused duplicate is freed and
 * nil returned. Methods, properties, variables, constants and named classes also get an id, their
 * index in a list that only grows until shutdown. StopRegistries frees everything at once, so
 * pointers obtained earlier end with it.
 */
#include "QuillScript.h"

#include <memory>
#include <mutex>

#include "OleTypes.h"
#include "QuillWrapper.h"
#include "RtlInit.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TMemberInfo) {}
TR_CLASS_IMPL(TMethodInfo) {}
TR_CLASS_IMPL(TPropertyInfo) {}
TR_CLASS_IMPL(TVarInfo) {}
TR_CLASS_IMPL(TRegisteredConstInfo) {}
TR_CLASS_IMPL(TRegisteredClassInfo) {}
TR_CLASS_IMPL(TEventInfo) {}
TR_CLASS_IMPL(TRecordTypeInfo) {}

namespace terrova {
// Folds only the ASCII letters: 'a' (97) becomes 'A' (65), and bytes from 128 up stay as they are.
static inline unsigned char Up(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
// Hashes the folded bytes, so names that NoCaseEqual calls equal, such as "print" and "Print",
// land in the same bucket. Both must go on folding through Up, or map lookups would miss names.
size_t NoCaseHash::operator()(std::string_view s) const {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ Up(c)) * 1099511628211ull;
  return size_t(h);
}
bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept { return SameName(a, b); }
bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}
}  // namespace terrova

using terrova::TNameMap;

// Data is freed only through the FreeData given with it; without one it belongs to somebody else,
// as with the record type behind a record's creator routine.
TMemberInfo::~TMemberInfo() {
  if (FreeData) FreeData(Data);
}
// The order lists own the members. The name tables and the identity lists hold the same pointers
// without owning them.
TRegisteredClassInfo::~TRegisteredClassInfo() {
  for (auto* m : MethodOrder) delete m;
  for (auto* p : PropOrder) delete p;
}
TEventInfo::~TEventInfo() { delete Method; }

Integer TRecordTypeInfo::FindField(std::string_view name) const {
  auto it = FieldIndex.find(name);
  return it == FieldIndex.end() ? -1 : it->second;
}

// Gives text such as "const s: string; var n: Integer = 5". At most one of var, out and const is
// printed, in that precedence. An unnamed parameter is called after its position, "p0" for the
// first, and with pmArray set TypeName is the element type, so "Integer" prints as "array of
// Integer".
static AnsiString ParamListText(const std::vector<TParamMeta>& params) {
  AnsiString s;
  for (size_t i = 0; i < params.size(); ++i) {
    const TParamMeta& p = params[i];
    if (i) s += "; ";
    if (p.Flags & pmVar) s += "var ";
    else if (p.Flags & pmOut) s += "out ";
    else if (p.Flags & pmConst) s += "const ";
    s += p.Name.empty() ? AnsiString("p") + std::to_string(i) : p.Name;
    if (!p.TypeName.empty()) s += ": " + AnsiString(p.Flags & pmArray ? "array of " : "") + p.TypeName;
    if (p.HasDefault) s += " = " + VarToStr(p.Default);
  }
  return s;
}

// A constructor's result type is left out here. Routines, plain methods and thunks share the
// default case, where only the presence of a result chooses between function and procedure.
AnsiString TMethodInfo::Signature() const {
  AnsiString s;
  switch (Kind) {
    case mbConstructor: s = "constructor "; break;
    case mbDestructor: s = "destructor "; break;
    case mbClassMethod: s = HasResult() ? "class function " : "class procedure "; break;
    default: s = HasResult() ? "function " : "procedure "; break;
  }
  s += Name;
  if (!Params.empty()) s += "(" + ParamListText(Params) + ")";
  if (HasResult() && Kind != mbConstructor) s += ": " + ResultType;
  return s;
}

AnsiString TPropertyInfo::Signature() const {
  AnsiString s = "property " + Name;
  if (!Indexes.empty()) s += "[" + ParamListText(Indexes) + "]";
  s += ": " + TypeName;
  if (!Setter) s += " readonly";
  if (IsDefault) s += "; default";
  return s;
}

// ---- the registries ---------------------------------------------------------------------------------
thread_local constinit Integer terrova::detail::gRegistrationCounter = 0;

namespace {
struct Registries {
  std::unordered_map<TClass, std::unique_ptr<TRegisteredClassInfo>> classes;
  std::unordered_map<TClass, std::unique_ptr<TRegisteredClassInfo>> runners;
  std::vector<TRegisteredClassInfo*> classList;  // named classes, by class id
  std::vector<TRegisteredClassInfo*> runnerList; // runner entries, in registration order
  TNameMap<TRegisteredClassInfo*> classNames;
  TNameMap<Integer> procNames;                   // use counts
  TNameMap<bool> propNames;
  TNameMap<TVarInfo*> varNames;
  TNameMap<TRegisteredConstInfo*> constNames;
  std::vector<TMethodInfo*> methods;             // identity lists: index = id
  std::vector<TPropertyInfo*> props;
  std::vector<TVarInfo*> vars;                   // owned
  std::vector<TRegisteredConstInfo*> consts;     // owned
  std::vector<TEventInfo*> events;               // owned
  std::unordered_map<const std::type_info*, TEventInfo*> eventsByType;
  TNameMap<TEventInfo*> eventNames;
  std::vector<TRecordTypeInfo*> records;         // owned
  std::unordered_map<const std::type_info*, TRecordTypeInfo*> recordsByType;
  TNameMap<TRecordTypeInfo*> recordNames;
  std::vector<std::pair<AnsiString, TExprTemplate>> templates;

  // Methods and properties are not deleted here, because the class entries own them and free them
  // when the classes and runners maps are destroyed after this body.
  ~Registries() {
    for (auto* v : vars) delete v;
    for (auto* c : consts) delete c;
    for (auto* e : events) delete e;
    for (auto* r : records) delete r;
  }
};

Registries* gReg = nullptr;
// Only the pointer is kept, and entries store that same pointer as their unit, so the text must
// stay valid for as long as the entries do.
const char* gUnit = "";
TPrintHook gPrintHook;

Registries& Reg() {
  if (!gReg) gReg = new Registries();  // registrations may come before InitQuillScript
  return *gReg;
}

// The pointer a map holds for key, nil when none.
template <class M, class K> typename M::mapped_type Found(const M& m, const K& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second;
}

// The entry of a type: by its type information, else by an equal one (the
// same type seen through another shared object).
template <class T>
T* FoundByType(const std::unordered_map<const std::type_info*, T*>& m, const std::vector<T*>& all,
               const std::type_info& type) {
  // The pointer lookup is the quick path; the scan over all entries runs only when it misses,
  // which includes each query for an unknown type.
  if (T* t = Found(m, &type)) return t;
  for (T* t : all)
    if (*t->Type == type) return t;
  return nullptr;
}

std::recursive_mutex& RegistryMutex() {
  static std::recursive_mutex m;
  return m;
}

// Gives a class its id and its public name, once. The first class to take a name keeps it; another
// of the same name, case ignored, keeps its entry and members but gets no id and is not found by
// name. The entry for nil, which holds the global routines, stays unnamed.
void NameClass(Registries& r, TRegisteredClassInfo* info) {
  if (!info->Class || info->Id >= 0) return;
  if (r.classNames.find(std::string_view(info->Class->Name)) != r.classNames.end()) return;
  info->Id = Integer(r.classList.size());
  r.classList.push_back(info);
  r.classNames.emplace(info->Class->Name, info);
}

// Finds or creates the entry of cls, so registering any member also registers its class. The unit
// noted is the one current at creation; later units adding members do not change it. Entries sit
// behind unique_ptr, so the pointers in the lists stay valid when the map grows.
TRegisteredClassInfo* ClassEntry(Registries& r, std::unordered_map<TClass, std::unique_ptr<TRegisteredClassInfo>>& map,
                                 TClass cls) {
  auto& slot = map[cls];
  if (!slot) {
    slot = std::make_unique<TRegisteredClassInfo>();
    slot->Class = cls;
    slot->Unit = gUnit;
    NameClass(r, slot.get());
    if (&map == &r.runners) r.runnerList.push_back(slot.get());
  }
  return slot.get();
}

// Enters m as name of cls in a class's table of its kind (and in the
// registration order and the identity list); nil, with m freed, when the
// class has a member of that name already.
template <class M>
M* EnterMember(TNameMap<M*>& table, std::vector<M*>& order, std::vector<M*>& all, TClass cls, const AnsiString& name,
               M* m) {
  // The check is per class: a derived class may reuse a parent's member name. After nil the caller
  // must not touch m again, for it is already freed.
  if (table.find(std::string_view(name)) != table.end()) {
    delete m;
    return nullptr;
  }
  m->Name = name;
  m->Class = cls;
  // A unit set by the caller wins over the current one. Unit must not be null here, as its first
  // character is read.
  if (!*m->Unit) m->Unit = gUnit;
  // The id is taken before the push, so it equals the index the entry gets.
  m->Id = Integer(all.size());
  all.push_back(m);
  table.emplace(name, m);
  order.push_back(m);
  ++terrova::detail::gRegistrationCounter;
  return m;
}

TMethodInfo* EnterProc(std::unordered_map<TClass, std::unique_ptr<TRegisteredClassInfo>>& map, TClass cls,
                       const AnsiString& name, TMethodInfo* m) {
  Registries& r = Reg();
  TRegisteredClassInfo* info = ClassEntry(r, map, cls);
  // Global routines, and routines filed under a class, are called without an object.
  m->HasInstance = cls != nullptr && m->Kind != mbRoutine && m->Kind != mbRoutineThunk;
  if (!EnterMember(info->Methods, info->MethodOrder, r.methods, cls, name, m)) return nullptr;
  // Counts the name across all classes, routines and runners, which lets IsRegisteredProcName
  // answer without knowing a class.
  ++r.procNames[name];
  return m;
}

// Searches cls first and then its parents, so a derived class's method hides a parent's of the
// same name. For nil it looks just at the global routines. A walk that began at a class ends at
// the root without trying them, so a method lookup never turns into a routine call.
template <class Map> TMethodInfo* FindIn(Map& map, TClass cls, std::string_view name) {
  for (TClass c = cls;; c = c->Parent) {
    auto it = map.find(c);
    if (it != map.end()) {
      auto m = it->second->Methods.find(name);
      if (m != it->second->Methods.end()) return m->second;
    }
    if (!c) return nullptr;
    if (!c->Parent) return nullptr;
  }
}
}  // namespace

void SetRegistrationUnit(const char* unit) { gUnit = unit ? unit : ""; }
const char* RegistrationUnit() { return gUnit; }

TMethodInfo* RegisterProc(TClass cls, const AnsiString& name, TMethodInfo* m) {
  return EnterProc(Reg().classes, cls, name, m);
}

TMethodInfo* RegisterRunnerProc(TClass runner, const AnsiString& name, TMethodInfo* m) {
  return EnterProc(Reg().runners, runner, name, m);
}

TPropertyInfo* RegisterIndexedProperty(TClass cls, const AnsiString& name, TPropertyInfo* p) {
  Registries& r = Reg();
  TRegisteredClassInfo* info = ClassEntry(r, r.classes, cls);
  // Set before the property is entered, because FindDefaultProperty selects by this count.
  p->IndexCount = Integer(p->Indexes.size());
  if (!EnterMember(info->Props, info->PropOrder, r.props, cls, name, p)) return nullptr;
  if (p->IsDefault) info->DefaultProp = p;
  r.propNames[name] = true;
  return p;
}

void SetDefaultProperty(TPropertyInfo* p) {
  if (!p) return;
  p->IsDefault = true;
  Registries& r = Reg();
  ClassEntry(r, r.classes, p->Class)->DefaultProp = p;
  ++terrova::detail::gRegistrationCounter;
}

TVarInfo* RegisterVar(TVarInfo* v) {
  Registries& r = Reg();
  // The emplace tests and enters in one step, so v->Name must be final before the call.
  if (!r.varNames.emplace(v->Name, v).second) {
    delete v;
    return nullptr;
  }
  if (!*v->Unit) v->Unit = gUnit;
  v->Id = Integer(r.vars.size());
  r.vars.push_back(v);
  ++terrova::detail::gRegistrationCounter;
  return v;
}

TRegisteredConstInfo* RegisterConst(const AnsiString& name, const Variant& value) {
  Registries& r = Reg();
  if (r.constNames.find(std::string_view(name)) != r.constNames.end()) return nullptr;
  auto* c = new TRegisteredConstInfo();
  c->Name = name;
  c->Unit = gUnit;
  c->Value = VarCopyNoInd(value);
  c->Id = Integer(r.consts.size());
  r.consts.push_back(c);
  r.constNames.emplace(name, c);
  ++terrova::detail::gRegistrationCounter;
  return c;
}

void RegisterScriptClass(TClass cls) {
  if (!cls) return;
  Registries& r = Reg();
  TRegisteredClassInfo* info = ClassEntry(r, r.classes, cls);
  NameClass(r, info);
  ++terrova::detail::gRegistrationCounter;
}

void RegisterScriptClasses(std::initializer_list<TClass> classes) {
  for (TClass c : classes) RegisterScriptClass(c);
}

TEventInfo* RegisterEvent(TEventInfo* e) {
  Registries& r = Reg();
  if (!*e->Unit) e->Unit = gUnit;
  // The method describes the handler's signature and belongs to the event. It never passes through
  // EnterProc, so it has no id and is not found as a method.
  if (e->Method) {
    e->Method->Kind = mbMethod;
    e->Method->HasInstance = true;
    e->Method->Name = e->Name;
  }
  auto it = r.eventsByType.find(e->Type);
  if (it != r.eventsByType.end()) {  // the later parameters replace the earlier ones
    // The old entry stays in place, with its name and unit, so pointers to it remain valid; only
    // its method is exchanged.
    TEventInfo* old = it->second;
    delete old->Method;
    old->Method = e->Method;
    // The old entry owns the method now; left set, the destructor of e would free it a second
    // time.
    e->Method = nullptr;
    delete e;
    ++terrova::detail::gRegistrationCounter;
    return old;
  }
  r.events.push_back(e);
  r.eventsByType.emplace(e->Type, e);
  r.eventNames.emplace(e->Name, e);
  ++terrova::detail::gRegistrationCounter;
  return e;
}

TRecordTypeInfo* RegisterRecordType(TRecordTypeInfo* t) {
  Registries& r = Reg();
  // Either a known type or a taken name refuses the record, and t is freed.
  if (r.recordsByType.count(t->Type) || r.recordNames.count(std::string_view(t->Name))) {
    delete t;
    return nullptr;
  }
  if (!*t->Unit) t->Unit = gUnit;
  // Maps each field name to its position for FindField. If two names differ only in case, the
  // first one keeps the entry.
  for (size_t i = 0; i < t->Fields.size(); ++i) t->FieldIndex.emplace(t->Fields[i].Name, Integer(i));
  r.records.push_back(t);
  r.recordsByType.emplace(t->Type, t);
  r.recordNames.emplace(t->Name, t);
  // Calling the record type's name without arguments gives a fresh record.
  auto* m = new TMethodInfo();
  m->Kind = mbRoutine;
  m->ResultType = "IDispatch";
  // Borrowed: the records list owns t, so no FreeData is set.
  m->Data = t;
  // The lambda captures nothing and reaches its record type through mi.Data. It ignores the
  // arguments, and d keeps the new record alive until result has been set.
  m->Call = [](const TMethodInfo& mi, TObject*, TClass, Integer, Variant*, Variant& result) {
    auto* rt = static_cast<TRecordTypeInfo*>(mi.Data);
    auto d = terrova::ComPtr<IDispatch>::Attach(rt->Create(*rt, nullptr));
    result = Variant(d.Get());
  };
  RegisterProc(nullptr, t->Name, m);
  ++terrova::detail::gRegistrationCounter;
  return t;
}

// ---- lookups --------------------------------------------------------------------------------------------
TMethodInfo* FindRegisteredMethod(TClass cls, std::string_view name) { return FindIn(Reg().classes, cls, name); }
TMethodInfo* FindRunnerMethod(TClass runner, std::string_view name) { return FindIn(Reg().runners, runner, name); }

TPropertyInfo* FindRegisteredProperty(TClass cls, std::string_view name) {
  auto& map = Reg().classes;
  for (TClass c = cls; c; c = c->Parent) {
    auto it = map.find(c);
    if (it == map.end()) continue;
    auto p = it->second->Props.find(name);
    if (p != it->second->Props.end()) return p->second;
  }
  return nullptr;
}

// Looks up exactly cls, without its parents, and creates nothing, unlike ClassEntry.
TRegisteredClassInfo* FindClassInfo(TClass cls) {
  auto& map = Reg().classes;
  auto it = map.find(cls);
  return it == map.end() ? nullptr : it->second.get();
}

// A default property with another index count does not stop the walk. If a class has a default
// with 2 indexes and its parent one with 1, asking for 1 gives the parent's.
TPropertyInfo* FindDefaultProperty(TClass cls, Integer indexCount) {
  auto& map = Reg().classes;
  for (TClass c = cls; c; c = c->Parent) {
    auto it = map.find(c);
    if (it != map.end() && it->second->DefaultProp && it->second->DefaultProp->IndexCount == indexCount)
      return it->second->DefaultProp;
  }
  return nullptr;
}

// True only for a class that has an id; an entry whose name was already taken by another class
// does not count.
bool IsRegisteredClass(TClass cls) { return cls && ClassIdOf(cls) >= 0; }

TClass FindRegisteredClass(std::string_view name) {
  TRegisteredClassInfo* info = Found(Reg().classNames, name);
  return info ? info->Class : nullptr;
}

TVarInfo* FindRegisteredVar(std::string_view name) { return Found(Reg().varNames, name); }

TRegisteredConstInfo* FindRegisteredConst(std::string_view name) { return Found(Reg().constNames, name); }

TEventInfo* FindEventType(const std::type_info& type) { return FoundByType(Reg().eventsByType, Reg().events, type); }

TEventInfo* FindEventType(std::string_view name) { return Found(Reg().eventNames, name); }

TRecordTypeInfo* FindRecordType(const std::type_info& type) {
  return FoundByType(Reg().recordsByType, Reg().records, type);
}

TRecordTypeInfo* FindRecordType(std::string_view name) { return Found(Reg().recordNames, name); }

bool IsRegisteredProcName(std::string_view name) { return Reg().procNames.count(name) != 0; }
bool IsRegisteredVarName(std::string_view name) { return Reg().varNames.count(name) != 0; }
bool IsRegisteredConstName(std::string_view name) { return Reg().constNames.count(name) != 0; }
bool IsRegisteredClassName(std::string_view name) { return Reg().classNames.count(name) != 0; }
bool IsRegisteredPropName(std::string_view name) { return Reg().propNames.count(name) != 0; }
bool IsRegisteredName(std::string_view name) {
  return IsRegisteredProcName(name) || IsRegisteredVarName(name) || IsRegisteredConstName(name) ||
         IsRegisteredClassName(name) || IsRegisteredPropName(name);
}

void GetRegisteredConstValue(std::string_view name, Variant& result) {
  TRegisteredConstInfo* c = FindRegisteredConst(name);
  if (c) result = c->Value;
  else result.Clear();
}

// A negative id or one past the end gives nil, so the -1 that ClassIdOf returns for an unknown
// class can be passed on.
template <class V> static V* ById(const std::vector<V*>& list, Integer id) {
  return id >= 0 && size_t(id) < list.size() ? list[size_t(id)] : nullptr;
}
TMethodInfo* MethodById(Integer id) { return ById(Reg().methods, id); }
TPropertyInfo* PropertyById(Integer id) { return ById(Reg().props, id); }
TVarInfo* VarById(Integer id) { return ById(Reg().vars, id); }
TRegisteredConstInfo* ConstById(Integer id) { return ById(Reg().consts, id); }
TClass ClassById(Integer id) {
  TRegisteredClassInfo* c = ById(Reg().classList, id);
  return c ? c->Class : nullptr;
}
Integer ClassIdOf(TClass cls) {
  TRegisteredClassInfo* info = FindClassInfo(cls);
  return info ? info->Id : -1;
}

const std::vector<TRegisteredClassInfo*>& GetRegisteredClasses() { return Reg().classList; }
// Created on first use, so the result is never nil.
TRegisteredClassInfo* GetGlobalRoutines() { return ClassEntry(Reg(), Reg().classes, nullptr); }
const std::vector<TRegisteredClassInfo*>& GetRegisteredRunners() { return Reg().runnerList; }
const std::vector<TVarInfo*>& GetRegisteredVars() { return Reg().vars; }
const std::vector<TRegisteredConstInfo*>& GetRegisteredConsts() { return Reg().consts; }
const std::vector<TEventInfo*>& GetRegisteredEvents() { return Reg().events; }
const std::vector<TRecordTypeInfo*>& GetRegisteredRecords() { return Reg().records; }


// Recursive, so a thread holding the lock may take it again. The functions in these tables do not
// take it themselves; whoever needs a stable view holds it around the calls. The mutex lies
// outside the registries and works before they exist and after they are freed.
void LockRegistries() { RegistryMutex().lock(); }
void UnlockRegistries() { RegistryMutex().unlock(); }

// ---- built-ins and languages -------------------------------------------------------------------------
TPrintHook SetPrintHook(TPrintHook hook) {
  // The previous hook is returned so that a caller can put it back.
  TPrintHook old = gPrintHook;
  gPrintHook = hook;
  return old;
}
TPrintHook GetPrintHook() { return gPrintHook; }

void RegisterExprTemplate(const AnsiString& language, TExprTemplate routine) {
  Reg().templates.emplace_back(language, routine);
}

TExprTemplate FindExprTemplate(std::string_view language) {
  // The first routine registered for a language wins, case ignored; later ones stay in the list
  // but are not reached.
  for (auto& [name, fn] : Reg().templates)
    if (terrova::SameName(name, language)) return fn;
  return nullptr;
}

void RegisterQuillBuiltins();  // QuillBuiltins.cpp

namespace {
void StartRegistries() {
  // The tables are made, or kept if early registrations already made them, before the built-ins
  // are entered.
  Reg();
  InitQuillWrappers();
  RegisterQuillBuiltins();
}

void StopRegistries() {
  // The wrappers are shut down while the tables still exist.
  DoneQuillWrappers();
  delete gReg;
  gReg = nullptr;
  gUnit = "";
  // Raised once more, so a counter value noted before the shutdown no longer matches on this
  // thread.
  ++terrova::detail::gRegistrationCounter;
}

constexpr terrova::TUnitInit kScriptUnit[] = {{&StartRegistries, &StopRegistries}};
}  // namespace

TR_UNIT_LIST(kScriptUnit, InitQuillScript, DoneQuillScript)
