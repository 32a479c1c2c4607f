/*
 * Registers the System unit with the script engine: records, routines, TObject's members,
 * constants, the RefCount property and the global variables. The unnamed namespace holds adapters
 * that turn script values into native arguments and results back into Variants; the TR_IMPORT_UNIT
 * block at the end binds them under their Pascal names. Script memory is passed around as integers
 * of the MemHandles table, so the allocation routines, Move and the dynamic array routines share
 * AddressOf for their arguments. Random, Randomize and the RandSeed variable work on one seed kept
 * in terrova::pascal. The routines that look up the current exception first make the one the
 * script is handling current.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "AggregatedObjects.h"
#include "ClassesThreads.h"
#include "ImportUnit.h"
#include "MemHandles.h"
#include "QuillBinProg.h"
#include "QuillPascal.h"
#include "QuillRunner.h"
#include "QuillWrapper.h"
#include "RtlBind.h"
#include "RtlConsts.h"
#include "RtlImports.h"
#include "RtlRecords.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "SystemRecords.h"
#include "SystemState.h"
#include "TextCodec.h"
#include "TypInfo.h"

namespace {
using terrova::MemHandles;
using terrova::imports::MarkVirtual;
using terrova::imports::RecordArg;
using terrova::marshal::Value;

// An integer constant as the narrowest integer Variant that holds it.
Variant Ordinal(Int64 v) {
  // The tests run from narrow to wide, unsigned before signed: 200 becomes a Byte, -5 a ShortInt,
  // 300 a Word and -300 a SmallInt. The last line keeps 32 bits, so callers must pass values that
  // fit an Integer, as the tables below do.
  if (v >= 0 && v <= 0xFF) return Variant(Byte(v));
  if (v >= -0x80 && v < 0) return Variant(ShortInt(v));
  if (v >= 0 && v <= 0xFFFF) return Variant(Word(v));
  if (v >= -0x8000 && v < 0) return Variant(SmallInt(v));
  return Variant(Integer(v));
}

// A class method: F(the class called on, arguments...); on an instance, the
// instance's own class. What a Made member returns belongs to the script.
template <auto F, bool Made = false>
void ClassCall(const TMethodInfo& m, TObject* self, TClass cls, Integer argc, Variant* args, Variant& result) {
  using S = typename bind::detail::DropFirst<decltype(F)>::Type;
  // Control comes here instead of through the instance form, so the call also works on a class
  // with no object behind it.
  bind::detail::Naming(m, [&] {
    // An instance takes precedence over the class passed, so the answer concerns its run-time
    // class. With neither, TObject stands in, and F still has a class to work on.
    const TClass k = self ? self->ClassType() : cls ? cls : TObject::StaticClass();
    // The class is bound as F's first argument and S is the signature without it, so only the rest
    // is converted from script values: ClassNameIsOf takes a class and a name, and the script
    // passes just the name.
    bind::detail::CallerOf<S>::Run(
        m, [k](auto&&... a) -> decltype(auto) { return F(k, std::forward<decltype(a)>(a)...); }, argc, args, result);
  });
  // Among the members registered below, only NewInstance sets Made; the strings, numbers and
  // addresses the others return need no owner.
  if constexpr (Made) GiveObjectToWrapper(result, true);
}
// The same member on an instance: the form methodOf registers.
template <class F> struct OnInstance;
// Swaps the leading TClass of F's signature for a TObject*, which gives methodOf the shape of an
// ordinary instance method. The object is dereferenced for its class, so this form needs a live
// instance.
template <class R, class... A> struct OnInstance<R (*)(TClass, A...)> {
  template <auto F> static R Call(TObject* o, A... a) { return F(o->ClassType(), a...); }
};
// Registers F as a class method under the given name and returns the registration, so that
// signature and the like can be chained on it.
template <auto F, bool Made = false, class C>
bind::MemberReg ClassMember(C& c, const char* name, std::initializer_list<const char*> names = {}) {
  // methodOf builds the entry from the instance form. Kind and Call are then overwritten, so the
  // order matters: set earlier, they would have no entry to go into.
  bind::MemberReg r = c.template methodOf<&OnInstance<decltype(F)>::template Call<F>>(name, names);
  r.info()->Kind = mbClassMethod;
  r.info()->Call = &ClassCall<F, Made>;
  return r;
}

// A record thunk: nil calls nothing; the routine works on the record the script passed.
template <class R, void (*F)(R&)> void RecordThunk(Variant rec) {
  // R is const for the setters, such as the thunk of SetMemoryManager, while records are
  // registered under their plain type; the const is therefore dropped for the lookup and comes
  // back when F takes its reference.
  if (R* r = RecordArg<std::remove_const_t<R>>(rec)) F(*r);
}

// ---- addresses -------------------------------------------------------------------------------------
// Scripts hold raw memory as integers of the handle table; Null and Empty are nil.
Integer AddressOf(const Variant& src) {
  // A by-reference argument is followed to the value it refers to before the nil test; otherwise a
  // variable holding Null would not be recognized as nil.
  const Variant& v = terrova::marshal::Referred(src).Deref();
  if (v.VType() == varNull || v.VType() == varEmpty) return 0;
  return Value<Integer>::From(v);
}
// Going through Cardinal stops sign extension: handle -1 becomes 0xFFFFFFFF, not a 64-bit pointer
// with all bits set. No table lookup takes place, so the result is the handle's number in pointer
// form.
const void* HandlePointer(const Variant& v) { return reinterpret_cast<const void*>(uintptr_t(Cardinal(AddressOf(v)))); }
Variant PointerResult(const void* p) {
  Variant r;
  PointerToVariant(p, r);
  return r;
}
using terrova::imports::PointerFrom;
Integer BlockSize(Cardinal size) {
  // A Cardinal above 2147483647 would turn negative as an Integer. A request for 0x80000000 bytes
  // therefore ends as out of memory here, before the handle table sees it.
  if (size > Cardinal(std::numeric_limits<Integer>::max())) OutOfMemoryError();
  return Integer(size);
}
Integer GetMemOf(Integer size) { return MemHandles().Alloc(size); }
Integer FreeMemOf(Variant p) {
  MemHandles().Free(AddressOf(p));
  // 0 is the result by which a Delphi memory manager reports a successful free.
  return 0;
}
Integer ReallocMemOf(Variant p, Integer size) { return MemHandles().Realloc(AddressOf(p), size); }
Integer AllocMemOf(Cardinal size) { return MemHandles().Alloc(BlockSize(size)); }
bool RegisterLeakOf(Variant p) { return RegisterExpectedMemoryLeak(HandlePointer(p)); }
bool UnregisterLeakOf(Variant p) { return UnregisterExpectedMemoryLeak(HandlePointer(p)); }

// Move: the untyped parameters are addresses in the handle table.
void MoveOf(Variant src, Variant& dst, Integer count) { MemHandles().Move(AddressOf(src), AddressOf(dst), count); }

// A block of the dynamic array's elements, at the address the variable holds.
void DynArrayClearOf(Variant& a, Variant) {
  // The variable is set to 0 after the free, so a second clear starts from nil and not from the
  // released handle. The type info argument goes unused, since the block is freed as one piece.
  MemHandles().Free(AddressOf(a));
  a = Variant(Integer(0));
}
// Resizes a one-dimensional array whose variable holds the handle of its block. The block contains
// the elements alone; no length is stored in front of them, so a script has to remember it.
void DynArraySetLengthOf(Variant& a, Variant typeInfo, Integer dimCount, Variant lengths) {
  const TDynArrayTypeInfo* t = RecordArg<TDynArrayTypeInfo>(typeInfo);
  // The element size comes from this record; without it no block size can be worked out.
  if (!t) Error(reInvalidPtr);
  if (dimCount != 1) Error(reRangeError);  // the elements of nested arrays would be raw addresses
  Integer length = 0;
  // The script passes the address of the length, not the length itself, so it is read through the
  // handle table. One Integer is enough because dimCount is 1 by now.
  MemHandles().Read(AddressOf(lengths), &length, Integer(sizeof length));
  if (length < 0 || t->elSize < 0) Error(reRangeError);
  // The product is formed in 64 bits so that the limit test sees the true size: 300,000,000
  // elements of 8 bytes make 2,400,000,000, which exceeds an Integer and is refused, where 32-bit
  // arithmetic would overflow.
  const Int64 size = Int64(length) * t->elSize;
  if (size > std::numeric_limits<Integer>::max()) OutOfMemoryError();
  // The assignment happens only once Realloc has returned, so if it throws, the script's variable
  // still holds its former handle.
  a = Variant(MemHandles().Realloc(AddressOf(a), Integer(size)));
}

// A block holding the characters and a terminating 0.
Integer UCS4CharsOf(std::vector<Integer> s) {
  // s is a copy, so appending leaves the script's array alone. A 0 is added only where none ends
  // the text: {65, 66} and {65, 66, 0} both give a block of 12 bytes, and an empty array gives a
  // block with a single 0.
  if (s.empty() || s.back() != 0) s.push_back(0);
  const Int64 size = Int64(s.size()) * Int64(sizeof(Integer));
  if (size > std::numeric_limits<Integer>::max()) OutOfMemoryError();
  // The script receives the handle and with it the duty to release the block, for instance through
  // SysFreeMem; nothing here frees it after a successful return.
  const Integer block = MemHandles().Alloc(Integer(size));
  MemHandles().Write(block, s.data(), Integer(size));
  return block;
}
WideString UCS4ToWideOf(const std::vector<Integer>& s) {
  return UCS4StringToWideString(UCS4String(s.begin(), s.end()));
}

// A thread cannot end inside a script's call: ending it there would skip
// the engine's own unwinding (and the main thread runs the program). The
// call is refused; a script's thread ends when its script returns.
[[noreturn]] void EndThreadOf(Integer) {
  throw EInvalidOperation("EndThread cannot end the thread that runs the script");
}

// chdir, mkdir and rmdir answer 0 on success; the comparison turns that into the success flag
// InOutCheck takes.
void ChDirOf(const AnsiString& dir) { terrova::pascal::InOutCheck(::chdir(dir.c_str()) == 0); }
// The process's umask is taken off these permission bits: with a umask of 022 the directory ends
// up as 0755.
void MkDirOf(const AnsiString& dir) { terrova::pascal::InOutCheck(::mkdir(dir.c_str(), 0777) == 0); }
void RmDirOf(const AnsiString& dir) { terrova::pascal::InOutCheck(::rmdir(dir.c_str()) == 0); }

// Random and Randomize step the generator the language's own Random uses.
Integer RandomOf(Integer range) {
  // The seed is stepped and stored before the number is drawn from it, so the next call continues
  // the sequence and a script reading RandSeed sees the new state.
  const Cardinal s = NextRandSeed(terrova::pascal::RandomSeed());
  terrova::pascal::SetRandomSeed(s);
  return RandomFromSeed(s, range);
}
// The tick count is mixed into the seconds so that two calls within the same second can still
// start different sequences.
void RandomizeOf() { terrova::pascal::SetRandomSeed(Cardinal(std::time(nullptr)) ^ Cardinal(GetTickCount64())); }

// Only the ASCII letters a to z change; digits, signs and bytes above 127 come back as they were.
char UpCaseOf(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// ---- TObject and TContainedObject ------------------------------------------------------------------
AnsiString ClassNameOf(TClass k) { return k->Name; }
// SameText ignores case, as Pascal does for identifiers, so 'tobject' matches TObject.
bool ClassNameIsOf(TClass k, AnsiString name) { return SameText(k->Name, name); }
Integer InstanceSizeOf(TClass k) { return Integer(k->InstanceSize); }
Variant ClassInfoOf(TClass k) { return PointerResult(k->TypeInfo); }
Variant MethodAddressOf(TClass k, AnsiString name) { return PointerResult(MethodAddress(k, name)); }
AnsiString MethodNameOf(TClass k, Variant code) {
  // Nil is tested here and not through AddressOf because a code address is native: it is read as
  // Int64, as one above 4 GB would not fit the Integer that AddressOf returns.
  const Variant& v = terrova::marshal::Referred(code).Deref();
  if (v.VType() == varNull || v.VType() == varEmpty) return "";
  return MethodName(k, reinterpret_cast<void*>(intptr_t(Value<Int64>::From(v))));
}
// No object lives in a script's memory block: the instance's bytes there are
// cleared, and the address comes back as the platform's InitInstance answers it.
Variant InitInstanceOf(TClass k, Variant instance) {
  // Nil in gives nil out. Otherwise the block must have room for the class's InstanceSize bytes,
  // because that many are filled with zeros.
  const Integer at = AddressOf(instance);
  if (at == 0) return Variant(Integer(0));
  MemHandles().Fill(at, Integer(k->InstanceSize), 0);
  return Variant(at);
}
TObject* NewInstanceOf(TClass k) { return terrova::NewInstance(k); }
void FreeOf(TObject* o) { o->Free(); }
void FreeInstanceOf(TObject* o) { terrova::FreeInstance(o); }
void CleanupInstanceOf(TObject*) {}  // members are finalized by the destructor
Variant FieldAddressOf(TObject*, AnsiString) { return PointerResult(nullptr); }  // no published fields
void AfterConstructionOf(TObject* o) { o->AfterConstruction(); }
void BeforeDestructionOf(TObject* o) { o->BeforeDestruction(); }
HRESULT SafeCallExceptionOf(TObject* o, TObject* exceptObject, Variant exceptAddr) {
  return terrova::SafeCallException(o, exceptObject, PointerFrom(exceptAddr));
}
// A message is a record whose first Word is its identifier.
void* MessageOf(const Variant& message) {
  // Finds the record behind a message argument for Dispatch and DefaultHandler. Null, numbers and
  // nil interfaces are refused as a parameter type mismatch; an interface that is not a record
  // wrapper raises EIntfCastError.
  const Variant& v = terrova::marshal::Referred(message).Deref();
  IDispatch* d = nullptr;
  if (v.VType() != varDispatch || !VarToDispatch(v, d) || !d) RaiseParamTypeMismatch();
  auto* w = dynamic_cast<TZJRecordWrapper*>(d);
  if (!w) throw EIntfCastError("Interface not supported");
  // The identifier is read as a Word from the record's start, so a smaller record would be read
  // past its end.
  if (w->RecordType()->Size < sizeof(Word)) RaiseParamTypeMismatch();
  // This points at the wrapper's own data, so what a message handler writes, such as a result
  // field, shows in the script's record. The pointer is good only as long as the wrapper lives.
  return w->GetRecordData();
}
void DispatchOf(TObject* o, Variant& message) { terrova::Dispatch(o, MessageOf(message)); }
void DefaultHandlerOf(TObject* o, Variant& message) { terrova::DefaultHandler(o, MessageOf(message)); }

// The interface found reaches the script as the object itself; the
// reference it took stays counted until the script releases it.
bool GetInterfaceOf(TObject* o, Variant iid, Variant& obj) {
  const TGUID* g = RecordArg<TGUID>(iid);
  // An argument that is not a TGUID answers False and leaves obj untouched, whereas a failed
  // lookup below sets obj to Empty.
  if (!g) return false;
  void* p = nullptr;
  // p only receives the interface pointer; the script is given the object o and never sees p.
  const bool found = o->GetInterface(*g, &p);
  obj = found ? ObjectToVariant(o) : Variant();
  return found;
}
HRESULT ContainedQueryInterfaceOf(TContainedObject* o, Variant iid, Variant& obj) {
  const TGUID* g = RecordArg<TGUID>(iid);
  if (!g) return S_OK;
  void* p = nullptr;
  const HRESULT hr = o->QueryInterface(*g, &p);
  // Success alone is not enough: a call that succeeds but leaves p null also gives Empty.
  obj = SUCCEEDED(hr) && p ? ObjectToVariant(o) : Variant();
  return hr;
}
Integer RefCountOf(TInterfacedObject* o) { return o->RefCount(); }

// ---- records and arrays ----------------------------------------------------------------------------
// IntegerArray: all 251,658,240 elements, zero pages taken as they are touched.
class TIntegerArrayWrapper final : public TZJArrayWrapper {
 public:
  // At four bytes an element this is 1,006,632,960 bytes, or 960 MB of address space, though
  // little of it is backed by memory until elements are used.
  static constexpr size_t kCount = 251658240;
  static IDispatch* Make() {
    // The block has an owner from the start: should creating the wrapper throw, the unique_ptr
    // frees it.
    std::unique_ptr<Integer, void (*)(void*)> items(static_cast<Integer*>(std::calloc(kCount, sizeof(Integer))),
                                                    &std::free);
    if (!items) OutOfMemoryError();
    IDispatch* d = new TIntegerArrayWrapper(items.get());
    // Ownership is given up only after the wrapper holds the pointer. Releasing earlier could leak
    // the block, and not releasing at all would free it twice, here and in the destructor.
    items.release();
    return d;
  }
  ~TIntegerArrayWrapper() override { std::free(fItems); }
  void* GetArrayData() override { return fItems; }
  void GetElement(Integer index, Variant& value) override { value = Variant(fItems[Slot(index)]); }
  void SetElement(Integer index, const Variant& value) override { fItems[Slot(index)] = Value<Integer>::From(value); }

 private:
  explicit TIntegerArrayWrapper(Integer* items) : fItems(items) {}
  // Reads and writes both pass through this check. Valid indexes run from 0 to 251658239; any
  // other raises ERangeError before memory is touched.
  static size_t Slot(Integer index) {
    if (index < 0 || size_t(index) >= kCount) throw ERangeError(RtlConsts::SRangeError);
    return size_t(index);
  }
  Integer* fItems;
};

// TVarRec.VObject shares its storage with the numbers: it reads as an
// object only when it holds one that scripts know, else as the address.
void VarRecObjectGet(const void* rec, const TRecordField&, Variant& result) {
  PointerToVariant(static_cast<const TVarRec*>(rec)->VObject, result);
}
// VBoolean likewise: any byte but 0 is True.
void VarRecBooleanGet(const void* rec, const TRecordField&, Variant& result) {
  // The byte is copied out because the storage may hold part of another value, and reading a C++
  // bool whose byte is neither 0 nor 1 is undefined. A stored 2 thus reads as True.
  Byte b;
  std::memcpy(&b, &static_cast<const TVarRec*>(rec)->VBoolean, 1);
  result = Variant(b != 0);
}
// A TVarRec wrapper with all of the record's bytes zero (its constructor clears the first field only).
IDispatch* NewVarRec(const TRecordTypeInfo& t, const void* from) {
  TVarRec r;
  // The fields overlap, so clearing the whole record lets whichever of them a script reads first
  // come back as zero or nil. An existing record, if given, is then copied over the zeros.
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  if (from) std::memcpy(static_cast<void*>(&r), from, sizeof r);
  // The wrapper keeps a copy, so the local r may go out of scope on return.
  IDispatch* d = new TRecordWrapperOf<TVarRec>(&t, &r);
  d->AddRef();
  return d;
}
// Replaces the type name shown for one field. A null t is accepted, so the result of u.record can
// be passed straight in, and a field name that is not found changes nothing.
void FieldTypeName(TRecordTypeInfo* t, const char* field, const char* typeName) {
  if (!t) return;
  for (TRecordField& f : t->Fields)
    if (f.Name == field) f.TypeName = typeName;
}

// Builds the entry for a variable and hands it to RegisterVar; nothing here deletes it. set may be
// null, as for MainThreadID, which leaves the variable without a way to write it.
TVarInfo* Var(const char* name, const char* type, TVarGetter get, TVarSetter set) {
  auto* v = new TVarInfo();
  v->Name = name;
  v->TypeName = type;
  v->Getter = get;
  v->Setter = set;
  return RegisterVar(v);
}
// The low bytes of a written integer that fit T.
template <class T> T LowBytes(const Variant& v) { return T(UInt64(Value<Int64>::From(v))); }
// The variable's address is a template argument, so the two lambdas capture nothing and each
// variable gets its own pair. Writes keep the low bytes only: 300 assigned to a Byte variable is
// stored as 44.
template <auto P> TVarInfo* OrdinalVar(const char* name, const char* type) {
  using T = std::remove_pointer_t<decltype(P)>;
  return Var(
      name, type, [](void*, Variant& r) { r = Variant(*P); }, [](void*, const Variant& v) { *P = LowBytes<T>(v); });
}
// Uses the same conversions as the routines with Pointer results and parameters, so a script sees
// these variables in the same form.
template <auto P> TVarInfo* PointerVar(const char* name) {
  return Var(
      name, "Pointer", [](void*, Variant& r) { PointerToVariant(*P, r); },
      [](void*, const Variant& v) { *P = PointerFrom(v); });
}

// ---- the exception a script handles --------------------------------------------------------------------
// Runs f where the platform sees the exception whose except part the running
// program is in as the one in flight: no C++ handler is active in a script's
// except part. Elsewhere f sees what the platform sees.
template <class F> auto WithHandledException(F f) {
  // With no script running, or with a runner of another kind, the cast gives null, e stays empty
  // and f is called plainly.
  auto* runner = dynamic_cast<TDelphiRunner*>(RunningScriptRunner());
  const std::exception_ptr e =
      runner && runner->Program ? TBinProg::HandledException(runner->Program->GetThreadVars()) : nullptr;
  if (!e) return f();
  try {
    // Rethrowing is what makes e the current exception: while the catch block below runs, a lookup
    // such as std::current_exception finds it.
    std::rethrow_exception(e);
  } catch (...) {
    // f must run inside this handler, as e stops being current once the block is left. An
    // exception thrown by f itself is not caught here and goes on to the caller.
    return f();
  }
}
TObject* ScriptExceptObject() {
  return WithHandledException([] { return ExceptObject(); });
}
Variant ScriptAcquireExceptionObject() {
  // The conversion to a Variant is done inside the callback as well, so the script's reference is
  // made before the handler is left.
  return WithHandledException([] { return ObjectToVariant(AcquireExceptionObject()); });
}
}  // namespace

TR_IMPORT_UNIT(System_imp) {
  // Parameter modes for the signatures below: c for const parameters, v for var parameters. Out
  // parameters are written as pmOut.
  const Byte c = pmConst, v = pmVar;

  // Records and arrays.
  u.record<TCallDesc>();
  u.record<TCVModInfo>();
  u.record<TDispatchMessage>();
  u.record<TDispDesc>();
  u.record<TDynArrayTypeInfo>();
  u.record<TFileRec>();
  u.record<TGUID>();
  u.record<THeapStatus>();
  u.record<TInitContext>();
  u.record<TSysInterfaceEntry>();
  u.record<TInterfaceTable>();
  u.record<TLibModule>();
  u.record<TMemoryManager>();
  u.record<TMemoryManagerEx>();
  u.record<TMemoryManagerState>();
  u.record<TMethod>();
  u.record<TModuleUnloadRec>();
  u.record<TResStringRec>();
  u.record<TSmallBlockTypeState>();
  u.record<TTextRec>();
  u.record<TVarArray>();
  u.record<TVarArrayBound>();
  // The script is shown WordBool, Pascal's two-byte Boolean, as the type of this field.
  FieldTypeName(u.record<TVarData>(), "VBoolean", "WordBool");
  u.record<TVariantManager>();
  // TVarRec needs more than its field list: Create is replaced so that new records start zeroed,
  // and two getters are replaced because their fields share bytes with the others. The setters
  // stay as registered.
  if (TRecordTypeInfo* t = u.record<TVarRec>()) {
    FieldTypeName(t, "VChar", "Char");
    t->Create = &NewVarRec;
    for (TRecordField& f : t->Fields)
      if (f.Name == "VObject") f.Get = &VarRecObjectGet;
      else if (f.Name == "VBoolean") f.Get = &VarRecBooleanGet;
  }
  u.routine("IntegerArray", [] { return TIntegerArrayWrapper::Make(); });
  u.routine("TVarArrayCoorArray", []() -> IDispatch* { return new bind::TArrayWrapperOf<Integer, 1, 0>(); });

  // Routines.
  u.routine("AcquireExceptionObject", &ScriptAcquireExceptionObject).signature({}, "Pointer");
  u.routine("ReleaseExceptionObject", &ReleaseExceptionObject);
  u.routine("RaiseList", [] { return PointerResult(RaiseList()); }).signature({}, "Pointer");
  u.routine("SetRaiseList", [](Variant p) {
     return PointerResult(SetRaiseList(PointerFrom(p)));
   }).signature({{"p0", "Pointer"}}, "Pointer");
  u.routine("ExceptObject", &ScriptExceptObject).signature({}, "TObject");
  u.routine("ExceptAddr", [] { return PointerResult(nullptr); }).signature({}, "Pointer");  // no code address is known
  u.routine("SetInOutRes", &SetInOutRes, {"p0"});
  // The parameter is var because the routine fills in the script's own record; the matching setter
  // takes its record as const.
  u.routine("GetMemoryManager", &RecordThunk<TMemoryManager, &GetMemoryManager>)
      .signature({{"p0", "TMemoryManager", v}});
  u.routine("SetMemoryManager", &RecordThunk<const TMemoryManager, &SetMemoryManager>)
      .signature({{"p0", "TMemoryManager", c}});
  u.routine("IsMemoryManagerSet", &IsMemoryManagerSet);
  u.routine("SysGetMem", &GetMemOf).signature({{"p0", "Integer"}}, "Pointer");
  u.routine("SysFreeMem", &FreeMemOf).signature({{"p0", "Pointer"}}, "Integer");
  u.routine("SysReallocMem", &ReallocMemOf).signature({{"p0", "Pointer"}, {"p1", "Integer"}}, "Pointer");
  u.routine("SysAllocMem", &AllocMemOf).signature({{"p0", "Cardinal"}}, "Pointer");
  u.routine("SysRegisterExpectedMemoryLeak", &RegisterLeakOf).signature({{"p0", "Pointer"}}, "Boolean");
  u.routine("SysUnregisterExpectedMemoryLeak", &UnregisterLeakOf).signature({{"p0", "Pointer"}}, "Boolean");
  u.routine("AllocMem", &AllocMemOf).signature({{"p0", "Cardinal"}}, "Pointer");
  u.routine("GetHeapStatus", &GetHeapStatus);
  u.routine("GetMemoryManagerState", &RecordThunk<TMemoryManagerState, &GetMemoryManagerState>)
      .signature({{"p0", "TMemoryManagerState", v}});
  u.routine("RegisterExpectedMemoryLeak", &RegisterLeakOf).signature({{"p0", "Pointer"}}, "Boolean");
  u.routine("UnregisterExpectedMemoryLeak", &UnregisterLeakOf).signature({{"p0", "Pointer"}}, "Boolean");
  // The enumeration reaches the script as a Byte, to be compared with the mba8Byte and mba16Byte
  // constants registered below.
  u.routine("GetMinimumBlockAlignment", [] {
     return Byte(GetMinimumBlockAlignment());
   }).signature({}, "TMinimumBlockAlignment");
  // Anything other than mba8Byte selects 16-byte alignment, so a stray number from a script never
  // becomes an enumeration value that does not exist.
  u.routine("SetMinimumBlockAlignment", [](Byte a) {
     SetMinimumBlockAlignment(a == mba8Byte ? mba8Byte : mba16Byte);
   }).signature({{"p0", "TMinimumBlockAlignment"}});
  // One heap serves the whole process: there is no other manager to use.
  u.routine("AttemptToUseSharedMemoryManager", [] { return false; });
  u.routine("ShareMemoryManager", [] { return true; });
  u.routine("EndThread", &EndThreadOf, {"p0"});
  u.routine("ChDir", &ChDirOf, {"p0"});
  u.routine("IOResult", &IOResult);
  u.routine("MkDir", &MkDirOf, {"p0"});
  // An empty type name stands for an untyped parameter; the third argument is the number of bytes.
  u.routine("Move", &MoveOf).signature({{"p0", "", c}, {"p1", "", v}, {"p2", "Integer"}});
  u.routine("ParamCount", &ParamCount);
  u.routine("ParamStr", &ParamStr, {"p0"});
  u.routine("RmDir", &RmDirOf, {"p0"});
  u.routine("UpCase", &UpCaseOf, {"p0"}).signature({{"p0", "Char"}}, "Char");
  u.routine("Randomize", &RandomizeOf);
  u.routine("Random", &RandomOf, {"p0"});
  u.routine("Set8087CW", &Set8087CW, {"p0"});
  u.routine("Get8087CW", &Get8087CW);
  u.routine("PUCS4Chars", &UCS4CharsOf).signature({{"p0", "UCS4String"}}, "PUCS4Char");
  u.routine("UCS4StringToWideString", &UCS4ToWideOf).signature({{"p0", "UCS4String"}}, "WideString");
  u.routine("UTF8Encode", &UTF8Encode).signature({{"p0", "WideString", c}}, "UTF8String");
  u.routine("UTF8Decode", &UTF8Decode).signature({{"p0", "UTF8String", c}}, "WideString");
  u.routine("AnsiToUtf8", &AnsiToUtf8).signature({{"p0", "string", c}}, "UTF8String");
  u.routine("Utf8ToAnsi", &Utf8ToAnsi).signature({{"p0", "UTF8String", c}}, "string");
  u.routine("StringToOleStr", [](const AnsiString& s) {
     return terrova::WideFromAnsi(s);
   }).signature({{"p0", "string", c}}, "PWideChar");
  u.routine("GetVariantManager", &RecordThunk<TVariantManager, &GetVariantManager>)
      .signature({{"p0", "TVariantManager", v}});
  u.routine("SetVariantManager", &RecordThunk<const TVariantManager, &SetVariantManager>)
      .signature({{"p0", "TVariantManager", c}});
  u.routine("IsVariantManagerSet", &IsVariantManagerSet);
  u.routine("FindHInstance", [](Variant p) {
     return FindHInstance(HandlePointer(p));
   }).signature({{"p0", "Pointer"}}, "Cardinal");
  u.routine("FindResourceHInstance", &FindResourceHInstance, {"p0"});
  // Int cuts toward zero and Frac keeps the sign of its argument: -2.5 gives -2 and -0.5. The
  // unary plus turns each lambda into a plain function pointer; without it every pair would have a
  // type of its own and the list could not be formed.
  for (auto [name, fn] : {std::pair{"Int", +[](long double x) { return std::trunc(x); }},
                          std::pair{"Frac", +[](long double x) { return x - std::trunc(x); }},
                          std::pair{"Exp", +[](long double x) { return std::exp(x); }},
                          std::pair{"Cos", +[](long double x) { return std::cos(x); }},
                          std::pair{"Sin", +[](long double x) { return std::sin(x); }},
                          std::pair{"Ln", +[](long double x) { return std::log(x); }},
                          std::pair{"ArcTan", +[](long double x) { return std::atan(x); }},
                          std::pair{"Sqrt", +[](long double x) { return std::sqrt(x); }}})
    u.routine(name, fn, {"p0"});
  // The heap marks of old: nothing to mark or release.
  u.routine("Mark", [] {});
  u.routine("Release", [] {});
  u.routine("UniqueString", [](AnsiString&) {}, {"p0"});  // texts are never shared
  u.routine("DynArrayClear", &DynArrayClearOf).signature({{"p0", "Pointer", v}, {"p1", "Pointer"}});
  u.routine("DynArraySetLength", &DynArraySetLengthOf)
      .signature({{"p0", "Pointer", v}, {"p1", "Pointer"}, {"p2", "Integer"}, {"p3", "PLongint"}});
  // Entry points of the run-time library's own code: nothing to do from a script.
  u.routine("FPower10", [] {});
  u.routine("TextStart", [] {});
  u.routine("CompToDouble", &CompToDouble).signature({{"p0", "Comp"}}, "Double").conv(ccCdecl);
  u.routine("DoubleToComp", &DoubleToComp).signature({{"p0", "Double"}, {"p1", "Comp", v}}).conv(ccCdecl);
  u.routine("CompToCurrency", &CompToCurrency).signature({{"p0", "Comp"}}, "Currency").conv(ccCdecl);
  u.routine("CurrencyToComp", &CurrencyToComp).signature({{"p0", "Currency"}, {"p1", "Comp", v}}).conv(ccCdecl);
  // These three share their adapters with SysGetMem, SysFreeMem and SysReallocMem and differ in
  // the calling convention, so a block obtained from one family can be resized or freed by the
  // other.
  u.routine("GetMemory", &GetMemOf).signature({{"p0", "Integer"}}, "Pointer").conv(ccCdecl);
  u.routine("FreeMemory", &FreeMemOf).signature({{"p0", "Pointer"}}, "Integer").conv(ccCdecl);
  u.routine("ReallocMemory", &ReallocMemOf).signature({{"p0", "Pointer"}, {"p1", "Integer"}}, "Pointer").conv(ccCdecl);
  // Pos is overloaded, so the parameter types pick the version that takes two strings.
  u.routine("Pos", bind::overload<const AnsiString&, const AnsiString&>(&Pos), {"p0", "p1"});
  u.routine("StringOfChar", &StringOfChar, {"p0", "p1"});
  // Scripts pass the ordinal of a run-time error, for instance reRangeError, registered below as
  // 4.
  u.routine("Error", [](Byte code) { Error(TRuntimeError(code)); }).signature({{"p0", "TRuntimeError"}});
  u.routine("GetLastError", &GetLastError).conv(ccStdcall);
  u.routine("SetLastError", &SetLastError, {"p0"}).conv(ccStdcall);
  u.routine("SetMultiByteConversionCodePage", &SetMultiByteConversionCodePage, {"p0"});

  // Class members.
  MarkVirtual({u.cls<TContainedObject>()
                   .methodOf<&ContainedQueryInterfaceOf>("QueryInterface")
                   .signature({{"p0", "TGUID", c}, {"p1", "", pmOut}}, "HRESULT")
                   .conv(ccStdcall)});
  // Members that answer for a class go through ClassMember and can be called without an object;
  // those that need a live one use methodOf.
  auto k = u.cls<TObject>();
  k.ctor<>("Create");
  k.methodOf<&FreeOf>("Free");
  ClassMember<&InitInstanceOf>(k, "InitInstance").signature({{"p0", "Pointer"}}, "TObject");
  k.methodOf<&CleanupInstanceOf>("CleanupInstance");
  ClassMember<&ClassNameOf>(k, "ClassName").signature({}, "ShortString");
  ClassMember<&ClassNameIsOf>(k, "ClassNameIs").signature({{"p0", "string", c}}, "Boolean");
  ClassMember<&ClassInfoOf>(k, "ClassInfo").signature({}, "Pointer");
  ClassMember<&InstanceSizeOf>(k, "InstanceSize");
  ClassMember<&MethodAddressOf>(k, "MethodAddress").signature({{"p0", "ShortString", c}}, "Pointer");
  ClassMember<&MethodNameOf>(k, "MethodName").signature({{"p0", "Pointer"}}, "ShortString");
  k.methodOf<&FieldAddressOf>("FieldAddress").signature({{"p0", "ShortString", c}}, "Pointer");
  k.methodOf<&GetInterfaceOf>("GetInterface").signature({{"p0", "TGUID", c}, {"p1", "", pmOut}}, "Boolean");
  // These are the members Delphi declares virtual in TObject. They are registered inside the list
  // so that each registration goes straight to MarkVirtual; one registered outside it would not be
  // marked.
  MarkVirtual({k.methodOf<&SafeCallExceptionOf>("SafeCallException")
                   .signature({{"p0", "TObject"}, {"p1", "Pointer"}}, "HRESULT"),
               k.methodOf<&AfterConstructionOf>("AfterConstruction"),
               k.methodOf<&BeforeDestructionOf>("BeforeDestruction"),
               k.methodOf<&DispatchOf>("Dispatch").signature({{"p0", "", v}}),
               k.methodOf<&DefaultHandlerOf>("DefaultHandler").signature({{"p0", "", v}}),
               ClassMember<&NewInstanceOf, true>(k, "NewInstance"), k.methodOf<&FreeInstanceOf>("FreeInstance"),
               k.dtor("Destroy")});

  u.classes({TAggregatedObject::StaticClass(), TClassHelperBase::StaticClass(), TContainedObject::StaticClass(),
             TInterfacedObject::StaticClass(), TObject::StaticClass()});

  // Constants.
  u.consts({{"RTLVersion", Variant(Currency::FromScaled(180000))}});
  // Entry of the tables with explicit values. Int64 leaves room for the flags and the negative
  // offsets alike, and Ordinal later picks the Variant's width.
  struct TOrdinalConst {
    const char* Name;
    Int64 Value;
  };
  // The vmt entries are byte offsets of Delphi's 32-bit class layout, four bytes apart. They are
  // plain numbers for scripts and say nothing about how this process lays out its C++ objects.
  static constexpr TOrdinalConst kOrdinals[] = {{"varEmpty", 0x0},
                                                {"varNull", 0x1},
                                                {"varSmallint", 0x2},
                                                {"varInteger", 0x3},
                                                {"varSingle", 0x4},
                                                {"varDouble", 0x5},
                                                {"varCurrency", 0x6},
                                                {"varDate", 0x7},
                                                {"varOleStr", 0x8},
                                                {"varDispatch", 0x9},
                                                {"varError", 0xA},
                                                {"varBoolean", 0xB},
                                                {"varVariant", 0xC},
                                                {"varUnknown", 0xD},
                                                {"varShortInt", 0x10},
                                                {"varByte", 0x11},
                                                {"varWord", 0x12},
                                                {"varLongWord", 0x13},
                                                {"varInt64", 0x14},
                                                {"varStrArg", 0x48},
                                                {"varString", 0x100},
                                                {"varAny", 0x101},
                                                {"varTypeMask", 0xFFF},
                                                {"varArray", 0x2000},
                                                {"varByRef", 0x4000},
                                                {"vtInteger", 0},
                                                {"vtBoolean", 1},
                                                {"vtChar", 2},
                                                {"vtExtended", 3},
                                                {"vtString", 4},
                                                {"vtPointer", 5},
                                                {"vtPChar", 6},
                                                {"vtObject", 7},
                                                {"vtClass", 8},
                                                {"vtWideChar", 9},
                                                {"vtPWideChar", 10},
                                                {"vtAnsiString", 11},
                                                {"vtCurrency", 12},
                                                {"vtVariant", 13},
                                                {"vtInterface", 14},
                                                {"vtWideString", 15},
                                                {"vtInt64", 16},
                                                {"vmtSelfPtr", -76},
                                                {"vmtIntfTable", -72},
                                                {"vmtAutoTable", -68},
                                                {"vmtInitTable", -64},
                                                {"vmtTypeInfo", -60},
                                                {"vmtFieldTable", -56},
                                                {"vmtMethodTable", -52},
                                                {"vmtDynamicTable", -48},
                                                {"vmtClassName", -44},
                                                {"vmtInstanceSize", -40},
                                                {"vmtParent", -36},
                                                {"vmtSafeCallException", -32},
                                                {"vmtAfterConstruction", -28},
                                                {"vmtBeforeDestruction", -24},
                                                {"vmtDispatch", -20},
                                                {"vmtDefaultHandler", -16},
                                                {"vmtNewInstance", -12},
                                                {"vmtFreeInstance", -8},
                                                {"vmtDestroy", -4},
                                                {"vmtQueryInterface", 0},
                                                {"vmtAddRef", 4},
                                                {"vmtRelease", 8},
                                                {"vmtCreateObject", 12},
                                                {"S_OK", 0},
                                                {"S_FALSE", 1}};
  // The width follows from each value: varEmpty becomes a Byte, varArray with 0x2000 a Word, and
  // vmtSelfPtr with -76 a ShortInt.
  for (const TOrdinalConst& k : kOrdinals) RegisterConst(k.Name, Ordinal(k.Value));
  // The result codes are typed constants of 32 bits.
  u.consts({{"E_NOINTERFACE", Variant(Integer(E_NOINTERFACE))},
            {"E_UNEXPECTED", Variant(Integer(HRESULT(0x8000FFFFu)))},
            {"E_NOTIMPL", Variant(Integer(HRESULT(0x80004001u)))}});
  // The position is the value: opAdd is 0, opCompare 11 and opCmpGE 19. Inserting a name anywhere
  // but at the end renumbers those after it.
  static constexpr const char* kOps[] = {"opAdd",     "opSubtract",  "opMultiply",   "opDivide", "opIntDivide",
                                         "opModulus", "opShiftLeft", "opShiftRight", "opAnd",    "opOr",
                                         "opXor",     "opCompare",   "opNegate",     "opNot",    "opCmpEQ",
                                         "opCmpNE",   "opCmpLT",     "opCmpLE",      "opCmpGT",  "opCmpGE"};
  for (size_t i = 0; i < std::size(kOps); ++i) RegisterConst(kOps[i], Ordinal(Int64(i)));
  // Values are written out here because they do not simply count up: CPUi486 is 3 and CPUPentium
  // 5.
  static constexpr TOrdinalConst kMore[] = {
      {"NumSmallBlockTypes", 55}, {"csUnallocated", 0}, {"csAllocated", 1}, {"csReserved", 2}, {"csSysAllocated", 3},
      {"csSysReserved", 4},       {"mba8Byte", 0},      {"mba16Byte", 1},   {"CPUi386", 2},    {"CPUi486", 3},
      {"CPUPentium", 5},          {"tlbsLF", 0},        {"tlbsCRLF", 1}};
  for (const TOrdinalConst& k : kMore) RegisterConst(k.Name, Ordinal(k.Value));
  // Scripts get the Windows line break whatever the host system uses itself.
  u.consts({{"sLineBreak", Variant(AnsiString("\r\n"))}});
  // The file modes lie above 0x7FFF and so come out as Words: fmInput reads as 55217, not as a
  // negative SmallInt, and compares directly with the Mode of a file record.
  static constexpr TOrdinalConst kFiles[] = {
      {"fmClosed", 0xD7B0}, {"fmInput", 0xD7B1}, {"fmOutput", 0xD7B2}, {"fmInOut", 0xD7B3}, {"tfCRLF", 0x1}};
  for (const TOrdinalConst& k : kFiles) RegisterConst(k.Name, Ordinal(k.Value));
  // The order has to follow TRuntimeError, since the Error routine casts the number it is given to
  // that type. Numbering starts with reNone at 0 and ends with reSafeCallError at 24.
  static constexpr const char* kErrors[] = {
      "reNone",           "reOutOfMemory",     "reInvalidPtr",        "reDivByZero",      "reRangeError",
      "reIntOverflow",    "reInvalidOp",       "reZeroDivide",        "reOverflow",       "reUnderflow",
      "reInvalidCast",    "reAccessViolation", "rePrivInstruction",   "reControlBreak",   "reStackOverflow",
      "reVarTypeCast",    "reVarInvalidOp",    "reVarDispatch",       "reVarArrayCreate", "reVarNotArray",
      "reVarArrayBounds", "reAssertionFailed", "reExternalException", "reIntfCastError",  "reSafeCallError"};
  for (size_t i = 0; i < std::size(kErrors); ++i) RegisterConst(kErrors[i], Ordinal(Int64(i)));

  // Property.
  terrova::imports::PropThrough<TInterfacedObject, &RefCountOf>("RefCount");

  // Variables.
  PointerVar<&DispCallByIDProc>("DispCallByIDProc");
  PointerVar<&ExceptProc>("ExceptProc");
  PointerVar<&ExceptClsProc>("ExceptClsProc");
  PointerVar<&ExceptObjProc>("ExceptObjProc");
  PointerVar<&RaiseExceptionProc>("RaiseExceptionProc");
  PointerVar<&RTLUnwindProc>("RTLUnwindProc");
  OrdinalVar<&HPrevInst>("HPrevInst", "LongWord");
  OrdinalVar<&MainInstance>("MainInstance", "LongWord");
  // The threads' own checks rest on it: scripts read it only.
  Var(
      "MainThreadID", "LongWord", [](void*, Variant& r) { r = Variant(LongWord(MainThreadID)); }, nullptr);
  u.var<&IsLibrary>("IsLibrary");
  OrdinalVar<&CmdShow>("CmdShow", "Integer");
  // The command line is reached through a pair of functions, so it needs its own getter and setter
  // instead of a variable's address.
  Var(
      "CmdLine", "PChar", [](void*, Variant& r) { r = Variant(CmdLine()); },
      [](void*, const Variant& v) { SetCmdLine(Value<AnsiString>::From(v)); });
  PointerVar<&InitProc>("InitProc");
  OrdinalVar<&ExitCode>("ExitCode", "Integer");
  PointerVar<&ExitProc>("ExitProc");
  PointerVar<&ErrorAddr>("ErrorAddr");
  // This is the seed Random steps, so assigning a fixed value makes the numbers that follow
  // repeatable. It is kept as a Cardinal and shown as an Integer: -1 is stored as 0xFFFFFFFF and
  // reads back as -1.
  Var(
      "RandSeed", "Integer", [](void*, Variant& r) { r = Variant(Integer(terrova::pascal::RandomSeed())); },
      [](void*, const Variant& v) { terrova::pascal::SetRandomSeed(LowBytes<Cardinal>(v)); });
  u.var<&IsConsole>("IsConsole");
  // The flag is read with load, so the Variant is built from a plain bool and not from the shared
  // object itself.
  Var(
      "IsMultiThread", "Boolean", [](void*, Variant& r) { r = Variant(IsMultiThread.load()); },
      [](void*, const Variant& v) { IsMultiThread = Value<bool>::From(v); });
  // The type name is only what scripts are shown; how many bytes a write keeps follows from the
  // C++ variable's own type.
  OrdinalVar<&FileMode>("FileMode", "Byte");
  OrdinalVar<&Test8086>("Test8086", "Byte");
  OrdinalVar<&Test8087>("Test8087", "Byte");
  OrdinalVar<&TestFDIV>("TestFDIV", "ShortInt");
  OrdinalVar<&Default8087CW>("Default8087CW", "Word");
  OrdinalVar<&HeapAllocFlags>("HeapAllocFlags", "Word");
  OrdinalVar<&DebugHook>("DebugHook", "Byte");
  OrdinalVar<&JITEnable>("JITEnable", "Byte");
  u.var<&NoErrMsg>("NoErrMsg");
  OrdinalVar<&DefaultTextLineBreakStyle>("DefaultTextLineBreakStyle", "TTextLineBreakStyle");
  OrdinalVar<&AllocMemCount>("AllocMemCount", "Integer");
  OrdinalVar<&AllocMemSize>("AllocMemSize", "Integer");
  u.var<&ReportMemoryLeaksOnShutdown>("ReportMemoryLeaksOnShutdown");
  u.var<&NeverSleepOnMMThreadContention>("NeverSleepOnMMThreadContention");
}
