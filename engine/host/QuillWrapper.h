// The host-object wrapper: the IDispatch through which scripts see one host
// object, one class, or the global namespace; and the record and array
// wrappers that carry copies of host values.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "ClassesComponents.h"
#include "ClassesCore.h"
#include "OleTypes.h"
#include "QuillDispatch.h"
#include "QuillScript.h"

class TScriptRunnerBase;
struct TMemberMemory;

// The form of a registered call that reads its arguments where they are:
// args[k] is the k-th parameter (first first), and nothing is written back.
using TInPlaceCall = void (*)(const TMethodInfo& m, TObject* self, Variant* const* args, Variant& result);
// The registration interface gives the in-place form of the calls it makes
// (one per call; a call given two different forms keeps none).
void RegisterInPlaceCall(TNativeCall call, TInPlaceCall inPlace);
TInPlaceCall InPlaceCallOf(TNativeCall call);  // nil when it has none

// Control of a wrapper beyond IDispatch.
class IZJWrapperControl : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0xBA0887B2, 0xF1D3, 0x11D3, {0xBB, 0xEA, 0x00, 0x00, 0xE8, 0xDC, 0x20, 0x9E}};
  virtual void TakeOwnership() = 0;  // frees the object with the wrapper; drops one reference
  virtual void MarkPerCall() = 0;

 protected:
  ~IZJWrapperControl() = default;
};

class TZJCompWrapper : public TObject, public TQuillCountedDispatch, public IZJWrapperControl {
  TR_CLASS(TZJCompWrapper, TObject)
  TZJCompWrapper() = default;
  ~TZJCompWrapper() override;

  HRESULT GetIDsOfNames(const WideString* names, UINT count, LCID lcid, DISPID* dispIds) override;
  HRESULT Invoke(DISPID dispId, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override;
  void TakeOwnership() override;
  void MarkPerCall() override;
  // Invoke for a caller that holds a reference for the whole call.
  HRESULT CallMember(DISPID dispId, Word flags, Integer argc, Variant* args, Variant& result, EXCEPINFO* excepInfo);
  // The same for the id of a registered method, with the method found.
  HRESULT CallMethod(const TMethodInfo& m, Integer argc, Variant* args, Variant& result, EXCEPINFO* excepInfo);
  // CallMethod that raises what the call raises.
  void CallMethodOrRaise(const TMethodInfo& m, Integer argc, Variant* args, Variant& result);
  // The same for a remembered method with an in-place form, all its arguments given.
  void CallInPlaceOrRaise(const TMemberMemory& m, Variant* const* args, Variant& result);

  // The same lookup on an 8-bit name (no cache).
  DISPID Resolve(std::string_view name);

  TObject* Object() const { return fObject; }
  TClass ClassRef() const { return fClassRef; }
  bool IsClassWrapper() const { return fClassRef != nullptr; }
  bool ObjectFreed() const { return fFreed; }
  bool OwnsObject() const { return fOwnsObject; }
  bool PerCall() const { return fPerCall; }
  // The wrapper holds itself while its object lives (a live object it does not own).
  bool LivesWithObject() const { return fSelfRef; }
  IDispatch* Dispatch() { return this; }

  // Binding (GetObjectWrapper does it): an object is watched so that its
  // death clears the wrapper; a class wrapper names a registered class.
  void BindObject(TObject* obj);
  void BindClass(TClass cls);

 private:
  friend void WrapperObjectFreed(void* data, TObject* instance);
  friend struct WrapperAccess;
  TObject* Target() const;
  TClass TargetClass() const;
  void ObjectDied();
  HRESULT ReadOrCall(DISPID d, Integer argc, Variant* args, Variant& result);
  HRESULT Write(DISPID d, Integer argc, Variant* args);
  void* OtherInterface(const TGUID& iid) override;

  TObject* fObject = nullptr;
  TClass fClassRef = nullptr;   // a class wrapper's class
  TClass fLastClass = nullptr;  // the class of the object, kept after it died
  struct TNameEntry {
    AnsiString Name;
    DISPID Id = -1;
    Integer Counter = -1;  // the registration counter it was resolved at; -1: empty
    uint32_t Names = 0;    // the owned-name counter it was resolved at
  };
  // The name cache is shared by the threads that call the wrapper: read and
  // changed only under fCacheLock.
  std::mutex fCacheLock;
  TNameEntry fCached;  // the last name resolved
  std::unique_ptr<std::array<TNameEntry, 3>> fMoreCached;  // the ones before it, once there were two
  Byte fMoreNext = 0;  // the place in fMoreCached the next one takes
  bool fOwnsObject = false;
  bool fPerCall = false;
  bool fFreed = false;       // the object died while wrapped
  bool fSelfRef = false;     // one reference held while the object lives
  bool fInList = false;      // in the wrapper list (or the per-call list)
};

// What a call site remembers of its last late-bound call: the wrapper that
// answered and the member's id. It holds while no wrapper was freed (so the
// address still names that wrapper), nothing was registered and no owned
// component got a name; ids of owned components are never kept (their index
// can change).
struct TMemberMemory {
  IDispatch* Dispatch = nullptr;
  TZJCompWrapper* Wrapper = nullptr;
  DISPID Id = DISPID_UNKNOWN;
  const TMethodInfo* Method = nullptr;  // the registered method of a method id
  TInPlaceCall InPlace = nullptr;       // its in-place form, if any
  Integer Registrations = -1;
  uint32_t Names = 0;
  uint64_t Frees = 0;
};
namespace terrova::detail {
extern std::atomic<uint64_t> gWrapperFrees;  // wrappers freed so far
}
// The wrapper behind d when m remembers d and still holds; nil otherwise.
inline TZJCompWrapper* RememberedWrapper(const TMemberMemory& m, IDispatch* d) {
  if (!d || d != m.Dispatch || m.Frees != terrova::detail::gWrapperFrees.load(std::memory_order_acquire) ||
      m.Registrations != RegistrationCounter() || m.Names != terrova::OwnedNameCounter())
    return nullptr;
  return m.Wrapper;
}
// Remembers that d answered with id (nothing when d is no host-object wrapper).
void RememberMember(TMemberMemory& m, IDispatch* d, DISPID id);
// The call of a remembered member (flags as Invoke's) on the wrapper RememberedWrapper gave.
inline HRESULT CallRemembered(const TMemberMemory& m, TZJCompWrapper* w, Word flags, Integer argc, Variant* args,
                              Variant& result, EXCEPINFO* excepInfo) {
  if (m.Method && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
    return w->CallMethod(*m.Method, argc, args, result, excepInfo);
  return w->CallMember(m.Id, flags, argc, args, result, excepInfo);
}

// The error a member access on a freed object raises.
[[noreturn]] void RaiseFreedObject();

inline void TZJCompWrapper::CallInPlaceOrRaise(const TMemberMemory& m, Variant* const* args, Variant& result) {
  if (fFreed) RaiseFreedObject();
  m.InPlace(*m.Method, fPerCall ? Target() : fObject, args, result);
}

// ---- objects and dispatch interfaces ------------------------------------------------------------
// nil: the shared empty wrapper (the global namespace); any other: its one wrapper.
void ObjectToDispatch(TObject* obj, IDispatch*& result);  // result holds a new reference
void ClassToDispatch(TClass cls, IDispatch*& result);
void ObjectToTempDispatch(TObject* obj, IDispatch*& result);
TZJCompWrapper* GetObjectWrapper(TObject* obj, bool perCall = false);
TZJCompWrapper* FindObjectWrapper(const TObject* obj, bool perCall = false);
TObject* DispatchToObject(IDispatch* d);  // nil for nil or a foreign interface
bool GetWrapperDispatch(TObject* obj, IDispatch*& result);
void ComponentToVariant(Variant& result, TObject* obj);
IDispatch* EmptyWrapperDispatch();  // no reference added
Integer WrapperCount();

// The object on whose behalf an event runs on this thread (per-call wrappers resolve to it).
void SetEventSender(TObject* obj);
TObject* GetEventSender();

// A script made the object that v holds: its wrapper frees it with itself
// (with `ownerless`, only an object that is no owned component).
void GiveObjectToWrapper(const Variant& v, bool ownerless);

// Fills the exception information of Invoke from an exception of the platform.
void ExceptionToExcepInfo(const Exception& e, EXCEPINFO* info);
// Inside a catch block: the exception being handled, whatever its type, as the
// answer of Invoke (its text in the exception information).
HRESULT CaughtToDispatchResult(EXCEPINFO* info);

// ---- record and array wrappers -----------------------------------------------------------------
class IZJRecordWrapper : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x7BF6F0A1, 0xFCA0, 0x11D3, {0xAE, 0x7F, 0x00, 0x00, 0xE8, 0xDC, 0x50, 0x99}};
  virtual void* GetRecordData() = 0;

 protected:
  ~IZJRecordWrapper() = default;
};

class IZJArrayWrapper : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x7BF6F0A1, 0xFCA0, 0x11D3, {0xAE, 0x7F, 0x00, 0x00, 0xE8, 0xDC, 0x51, 0x00}};
  virtual void* GetArrayData() = 0;

 protected:
  ~IZJArrayWrapper() = default;
};

// A value wrapper: its IDispatch answers through a companion host-object
// wrapper, which carries the reference count and owns this object.
class TZJCompanionDispatch : public TPersistent, public TQuillDispatch {
  TR_CLASS(TZJCompanionDispatch, TPersistent)
  TZJCompanionDispatch();
  TZJCompanionDispatch(const TZJCompanionDispatch&) = delete;
  TZJCompanionDispatch& operator=(const TZJCompanionDispatch&) = delete;

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetIDsOfNames(const WideString* names, UINT count, LCID lcid, DISPID* dispIds) override;
  HRESULT Invoke(DISPID dispId, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override;
  TZJCompWrapper* Companion() const { return fCompanion; }

 private:
  TZJCompWrapper* fCompanion;
};

// Holds one record value; its fields are its members.
class TZJRecordWrapper : public TZJCompanionDispatch, public IZJRecordWrapper {
  TR_CLASS(TZJRecordWrapper, TZJCompanionDispatch)
  explicit TZJRecordWrapper(const TRecordTypeInfo* type) : fType(type) {}
  void* GetRecordData() override = 0;
  const TRecordTypeInfo* RecordType() const { return fType; }

 protected:
  void* OtherInterface(const TGUID& iid) override;  // the value kind's interface

 private:
  const TRecordTypeInfo* fType;
};

template <class R> class TRecordWrapperOf final : public TZJRecordWrapper {
 public:
  TRecordWrapperOf(const TRecordTypeInfo* type, const R* from) : TZJRecordWrapper(type), fValue(from ? *from : R{}) {}
  void* GetRecordData() override { return &fValue; }

 private:
  R fValue;
};

// Holds one fixed-size array; Invoke reads and writes its elements by the array's own index.
class TZJArrayWrapper : public TZJCompanionDispatch, public IZJArrayWrapper {
  TR_CLASS(TZJArrayWrapper, TZJCompanionDispatch)
  TZJArrayWrapper() = default;
  HRESULT Invoke(DISPID dispId, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override;
  void* GetArrayData() override = 0;
  virtual void GetElement(Integer index, Variant& value) = 0;
  virtual void SetElement(Integer index, const Variant& value) = 0;

 protected:
  void* OtherInterface(const TGUID& iid) override;  // the value kind's interface
};

void InitQuillWrappers();
void DoneQuillWrappers();
