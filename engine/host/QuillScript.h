// QuillScript: what scripts may see of the host program. Routines, class
// members, properties, variables, constants, classes, event and record types
// are registered by name (ignoring case, the first registration of a name
// wins) and looked up by the compiler, the host-object wrapper and the IDE.
#pragma once

#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "ComBase.h"
#include "Variants.h"

class TMethodInfo;
class TPropertyInfo;

// ---- names ignoring case ------------------------------------------------------------------
namespace terrova {
struct NoCaseHash {
  using is_transparent = void;
  // Not noexcept: a hash that may throw makes the standard maps keep each
  // node's hash, so growing a map and walking a bucket hash no name again.
  size_t operator()(std::string_view s) const;
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};
template <class V> using TNameMap = std::unordered_map<std::string, V, NoCaseHash, NoCaseEqual>;
bool SameName(std::string_view a, std::string_view b) noexcept;
}  // namespace terrova

// ---- member kinds and calling conventions ----------------------------------------------------
enum : Byte {
  mbRoutine = 0,        // no instance
  mbMethod = 1,         // the instance as hidden argument
  mbClassMethod = 2,    // the class
  mbConstructor = 3,    // builds the class it is called on; answers the new object
  mbDestructor = 4,
  mbRoutineThunk = 5,   // any argument count, Variants last first
  mbMethodThunk = 6,    // the same with the instance
};
enum : Byte { ccRegister = 0, ccPascal = 1, ccCdecl = 2, ccStdcall = 3, ccSafecall = 4 };

// Parameter flags as listings show them.
enum : Byte { pmVar = 1, pmConst = 2, pmArray = 4, pmOut = 8 };

struct TParamMeta {
  AnsiString Name;
  AnsiString TypeName;
  Byte Flags = 0;
  bool HasDefault = false;
  Variant Default;  // the value a missing trailing argument takes
};

// Dispatch ids of registered things: an index in a range of its own, all above 65535.
inline constexpr DISPID kDispRangeSize = 0x01000000;
enum : DISPID {
  kDispMethods = 0x01000000,
  kDispProps = 0x02000000,
  kDispVars = 0x03000000,
  kDispConsts = 0x04000000,
  kDispClasses = 0x05000000,
  kDispPublished = 0x06000000,  // published properties, by index in the seen list
  kDispFields = 0x07000000,     // fields of a record wrapper's type
};

// The call a member makes. self is the target object (nil for routines and
// class calls), cls the class the call was made on; args holds argc Variants,
// the last argument first.
using TNativeCall = void (*)(const TMethodInfo& m, TObject* self, TClass cls, Integer argc, Variant* args,
                             Variant& result);

// What a registered method and a registered property share: the name, the
// class, the import unit, the identity and the data of their calls.
class TMemberInfo : public TObject {
  TR_CLASS(TMemberInfo, TObject)
  TMemberInfo() = default;
  ~TMemberInfo() override;  // frees Data through FreeData
  TMemberInfo(const TMemberInfo&) = delete;
  TMemberInfo& operator=(const TMemberInfo&) = delete;

  AnsiString Name;
  TClass Class = nullptr;       // nil for global routines
  const char* Unit = "";        // the import unit that registered it
  void* Data = nullptr;         // what the calls need (a callable), owned
  void (*FreeData)(void*) = nullptr;
  Integer Id = -1;              // index among every registered method (property)
};

class TMethodInfo : public TMemberInfo {
  TR_CLASS(TMethodInfo, TMemberInfo)
  Byte Kind = mbRoutine;
  Byte CallConv = ccRegister;   // kept for listings
  bool HasInstance = false;
  bool IsVirtual = false;
  bool IsDynamic = false;
  Integer Target = 0;           // kept for listings
  Integer ParamCount = 0;       // the parameters of the native signature
  Integer MinArgs = 0;          // the fewest a thunk with defaults takes
  std::vector<TParamMeta> Params;
  AnsiString ResultType;        // empty without result
  TNativeCall Call = nullptr;
  bool HasResult() const { return !ResultType.empty(); }
  bool IsThunk() const { return Kind == mbRoutineThunk || Kind == mbMethodThunk; }
  // "function Name(A: Integer; var B: string): Boolean" and the like.
  AnsiString Signature() const;
};

// Properties: args holds the index values last first; a setter's args[0] is the value.
using TPropGetter = void (*)(const TPropertyInfo& p, TObject* self, Integer argc, Variant* args, Variant& result);
using TPropSetter = void (*)(const TPropertyInfo& p, TObject* self, Integer argc, Variant* args);

class TPropertyInfo : public TMemberInfo {
  TR_CLASS(TPropertyInfo, TMemberInfo)
  Integer IndexCount = 0;
  std::vector<TParamMeta> Indexes;
  bool IsDefault = false;
  TPropGetter Getter = nullptr;
  TPropSetter Setter = nullptr;  // nil: read-only
  AnsiString TypeName;
  AnsiString Signature() const;
};

using TVarGetter = void (*)(void* data, Variant& result);
using TVarSetter = void (*)(void* data, const Variant& value);

class TVarInfo : public TObject {
  TR_CLASS(TVarInfo, TObject)
  AnsiString Name;
  const char* Unit = "";
  AnsiString TypeName;
  TVarGetter Getter = nullptr;
  TVarSetter Setter = nullptr;  // nil: read-only
  void* Data = nullptr;         // the variable
  Integer Id = -1;
};

class TRegisteredConstInfo : public TObject {
  TR_CLASS(TRegisteredConstInfo, TObject)
  AnsiString Name;
  const char* Unit = "";
  Variant Value;  // a private copy, with its exact VarType
  Integer Id = -1;
};

class TRegisteredClassInfo : public TObject {
  TR_CLASS(TRegisteredClassInfo, TObject)
  TRegisteredClassInfo() = default;
  ~TRegisteredClassInfo() override;
  TRegisteredClassInfo(const TRegisteredClassInfo&) = delete;
  TRegisteredClassInfo& operator=(const TRegisteredClassInfo&) = delete;

  TClass Class = nullptr;  // nil: the global routines
  const char* Unit = "";
  terrova::TNameMap<TMethodInfo*> Methods;    // owned
  terrova::TNameMap<TPropertyInfo*> Props;    // owned
  std::vector<TMethodInfo*> MethodOrder;      // registration order, for listings
  std::vector<TPropertyInfo*> PropOrder;
  TPropertyInfo* DefaultProp = nullptr;       // the last one registered as default
  Integer Id = -1;                            // -1 until the class is named to scripts
};

class TEventInfo : public TObject {
  TR_CLASS(TEventInfo, TObject)
  TEventInfo() = default;
  ~TEventInfo() override;
  TEventInfo(const TEventInfo&) = delete;
  TEventInfo& operator=(const TEventInfo&) = delete;
  AnsiString Name;
  const char* Unit = "";
  const std::type_info* Type = nullptr;  // the delegate type
  TMethodInfo* Method = nullptr;         // its parameters (kind 1, owned)
};

// A record type: its fields by name; records travel as record wrappers holding a copy.
struct TRecordField {
  AnsiString Name;
  AnsiString TypeName;
  void (*Get)(const void* record, const TRecordField& f, Variant& result) = nullptr;
  void (*Set)(void* record, const TRecordField& f, const Variant& value) = nullptr;
  size_t Offset = 0;
};

class TRecordTypeInfo : public TObject {
  TR_CLASS(TRecordTypeInfo, TObject)
  AnsiString Name;
  const char* Unit = "";
  const std::type_info* Type = nullptr;
  size_t Size = 0;
  std::vector<TRecordField> Fields;
  terrova::TNameMap<Integer> FieldIndex;
  IDispatch* (*Create)(const TRecordTypeInfo& t, const void* from) = nullptr;  // a new wrapper, copy of from (or zero)
  Integer FindField(std::string_view name) const;
};

// ---- registration ------------------------------------------------------------------------------
// The unit that the following registrations are listed under.
void SetRegistrationUnit(const char* unit);
const char* RegistrationUnit();

// m is filled by the caller (call, data, parameters); the registry takes it.
// Answers m, or nil (and m is freed) when the class already has that name.
TMethodInfo* RegisterProc(TClass cls, const AnsiString& name, TMethodInfo* m);
// The same into the routines only the scripts of one runner class may call.
TMethodInfo* RegisterRunnerProc(TClass runner, const AnsiString& name, TMethodInfo* m);
// A second registration of a name on a class keeps the first (and frees p).
TPropertyInfo* RegisterIndexedProperty(TClass cls, const AnsiString& name, TPropertyInfo* p);
void SetDefaultProperty(TPropertyInfo* p);
TVarInfo* RegisterVar(TVarInfo* v);                        // nil (v freed) when the name exists
TRegisteredConstInfo* RegisterConst(const AnsiString& name, const Variant& value);  // nil when the name exists
void RegisterScriptClass(TClass cls);
void RegisterScriptClasses(std::initializer_list<TClass> classes);
TEventInfo* RegisterEvent(TEventInfo* e);                  // a later one of the same type replaces the parameters
TRecordTypeInfo* RegisterRecordType(TRecordTypeInfo* r);   // also the creator routine of its name

// ---- lookups ----------------------------------------------------------------------------------------
// The member of cls or its nearest registered ancestor; cls nil: the global routine.
TMethodInfo* FindRegisteredMethod(TClass cls, std::string_view name);
TMethodInfo* FindRunnerMethod(TClass runner, std::string_view name);
TPropertyInfo* FindRegisteredProperty(TClass cls, std::string_view name);
TRegisteredClassInfo* FindClassInfo(TClass cls);  // the class's own entry, or nil
// The default property of cls or the nearest ancestor whose one has that index count.
TPropertyInfo* FindDefaultProperty(TClass cls, Integer indexCount);
bool IsRegisteredClass(TClass cls);
TClass FindRegisteredClass(std::string_view name);
TVarInfo* FindRegisteredVar(std::string_view name);
TRegisteredConstInfo* FindRegisteredConst(std::string_view name);
TEventInfo* FindEventType(const std::type_info& type);
TEventInfo* FindEventType(std::string_view name);
TRecordTypeInfo* FindRecordType(const std::type_info& type);
TRecordTypeInfo* FindRecordType(std::string_view name);

bool IsRegisteredProcName(std::string_view name);
bool IsRegisteredVarName(std::string_view name);
bool IsRegisteredConstName(std::string_view name);
bool IsRegisteredClassName(std::string_view name);
bool IsRegisteredPropName(std::string_view name);
bool IsRegisteredName(std::string_view name);
void GetRegisteredConstValue(std::string_view name, Variant& result);  // Unassigned when unknown

// By dispatch index (nil when out of range); these classify a dispatch id.
TMethodInfo* MethodById(Integer id);
TPropertyInfo* PropertyById(Integer id);
TVarInfo* VarById(Integer id);
TRegisteredConstInfo* ConstById(Integer id);
TClass ClassById(Integer id);
Integer ClassIdOf(TClass cls);  // -1 when the class is not named to scripts

// Listings, in registration order (read them, don't keep them across registrations).
const std::vector<TRegisteredClassInfo*>& GetRegisteredClasses();  // with names, global entry excluded
TRegisteredClassInfo* GetGlobalRoutines();
// The runner entries (their routines); runner classes are named to scripts as well.
const std::vector<TRegisteredClassInfo*>& GetRegisteredRunners();
const std::vector<TVarInfo*>& GetRegisteredVars();
const std::vector<TRegisteredConstInfo*>& GetRegisteredConsts();
const std::vector<TEventInfo*>& GetRegisteredEvents();
const std::vector<TRecordTypeInfo*>& GetRegisteredRecords();

// Counts the registrations this thread made; name caches hold only while it is unchanged.
namespace terrova::detail {
extern thread_local constinit Integer gRegistrationCounter;
}
inline Integer RegistrationCounter() { return terrova::detail::gRegistrationCounter; }

// The engine's registry lock (one reentrant section for readers and writers).
void LockRegistries();
void UnlockRegistries();
struct TRegistryLock {
  TRegistryLock() { LockRegistries(); }
  ~TRegistryLock() { UnlockRegistries(); }
  TRegistryLock(const TRegistryLock&) = delete;
  TRegistryLock& operator=(const TRegistryLock&) = delete;
};

// ---- built-ins and languages ------------------------------------------------------------------
using TPrintHook = terrova::Delegate<void(const AnsiString& text, Integer operation)>;  // 0 clear, 1 print, 2 line
TPrintHook SetPrintHook(TPrintHook hook);  // answers the one it replaces
TPrintHook GetPrintHook();
namespace terrova {
// The library behind a handle of the LoadLibrary built-in; nil when none.
void* LibraryHandle(Cardinal handle);
}  // namespace terrova

using TExprTemplate = void (*)(const AnsiString& expression, AnsiString& text);
void RegisterExprTemplate(const AnsiString& language, TExprTemplate routine);
TExprTemplate FindExprTemplate(std::string_view language);  // nil when none

// Creates the registries and registers the built-in routines; once however
// often it is called (DoneQuillScript undoes the matching call).
void InitQuillScript();
void DoneQuillScript();
