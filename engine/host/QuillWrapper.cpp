/*
 * Lets scripts use host objects, classes, records and arrays through IDispatch. A name goes
 * through GetIDsOfNames and Resolve, which pick a dispatch id in a range per member kind; Invoke
 * and CallMember then send that id to ReadOrCall or Write, which find the member again by its
 * range. The wrapper lists, guarded by the registry lock, give an object the same wrapper on
 * repeated requests, and a free notification cuts the wrapper loose when its object dies first.
 * Errors raised inside a call come back as HRESULTs, with the text in EXCEPINFO.
 */
#include "QuillWrapper.h"

#include <algorithm>
#include <unordered_map>

#include "ClassesComponents.h"
#include "QuillBind.h"
#include "QuillHook.h"
#include "QuillLib.h"
#include "QuillMarshal.h"
#include "ScopeGuard.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TZJCompWrapper) {}
TR_CLASS_IMPL(TZJCompanionDispatch) {}
TR_CLASS_IMPL(TZJRecordWrapper) {}
TR_CLASS_IMPL(TZJArrayWrapper) {}

using terrova::marshal::IntOf;

// Goes up once per destroyed wrapper. RememberMember stores the count beside its raw pointers, so
// an unchanged count means that no wrapper has gone since.
std::atomic<uint64_t> terrova::detail::gWrapperFrees{0};
using terrova::detail::gWrapperFrees;

namespace {
// The lists hold plain pointers without a reference of their own; the wrapper's destructor and
// ObjectDied take the entries out.
std::unordered_map<const TObject*, TZJCompWrapper*>* gWrappers = nullptr;
std::unordered_map<const TObject*, TZJCompWrapper*>* gPerCall = nullptr;
std::unordered_map<TClass, TZJCompWrapper*>* gClassWrappers = nullptr;
TZJCompWrapper* gEmpty = nullptr;
// A property's position here is the offset of its dispatch id, so entries are appended and never
// moved or removed one by one.
std::vector<PPropInfo> gPublished;  // published properties by dispatch index
std::unordered_map<PPropInfo, Integer> gPublishedIndex;
// One sender per thread: Target() puts it in the place of a per-call wrapper's own object.
thread_local TObject* gEventSender = nullptr;

// Creates the three maps together on the first call. Code that uses gClassWrappers directly must
// have called this before.
auto& Wrappers(bool perCall) {
  if (!gWrappers) {
    gWrappers = new std::unordered_map<const TObject*, TZJCompWrapper*>();
    gPerCall = new std::unordered_map<const TObject*, TZJCompWrapper*>();
    gClassWrappers = new std::unordered_map<TClass, TZJCompWrapper*>();
  }
  return perCall ? *gPerCall : *gWrappers;
}

// The current size is the index a new property would get; for a known one emplace keeps the old
// index. The third property seen gets 2 and so the id 0x06000002. Call it under the registry lock.
Integer PublishedId(PPropInfo p) {
  auto [it, added] = gPublishedIndex.emplace(p, Integer(gPublished.size()));
  if (added) gPublished.push_back(p);
  return it->second;
}

// Half open: for kDispMethods it accepts 0x01000000 up to 0x01FFFFFF, and 0x02000000 already
// belongs to the properties.
bool InRange(DISPID d, DISPID base) { return d >= base && d < base + kDispRangeSize; }

// Thrown when no default property fits the argument count. It carries no text, as CallMember turns
// it into DISP_E_BADPARAMCOUNT.
class BadCount {};
}  // namespace

[[noreturn]] void RaiseFreedObject() { throw EAccessViolation("Access violation: the object was freed"); }

// wCode and scode exclude each other in COM, so scode stays 0 beside the set wCode. The two
// strings are new allocations that pass to whoever receives info.
void ExceptionToExcepInfo(const Exception& e, EXCEPINFO* info) {
  if (!info) return;
  info->wCode = 9999;
  info->bstrSource = StrToOleStr(e.ClassName());
  info->bstrDescription = StrToOleStr(e.Message);
  info->dwHelpContext = uint32_t(e.HelpContext);
  info->scode = 0;
}

// Makes the wrapper in v free its object at its own end. Values that are no object wrapper and
// wrappers that already own their object are left alone. With ownerless set, a component that has
// an Owner is skipped, since that Owner frees it.
void GiveObjectToWrapper(const Variant& v, bool ownerless) {
  IDispatch* d = nullptr;
  if (!VarToDispatch(v, d) || !d) return;
  auto* w = dynamic_cast<TZJCompWrapper*>(d);
  if (!w || !w->Object() || w->OwnsObject()) return;
  auto* comp = Cast<TComponent>(w->Object());
  if (ownerless && comp && comp->Owner()) return;
  w->TakeOwnership();
}

// Call it only from inside a catch block: the bare throw raises the current exception again to
// sort it by type, and without one the program would terminate.
HRESULT CaughtToDispatchResult(EXCEPINFO* info) {
  try {
    throw;
  } catch (const EBadParamCount&) {
    return DISP_E_BADPARAMCOUNT;
  } catch (...) {
    try {
      std::rethrow_exception(CaughtException().Error);
    } catch (const Exception& e) {
      ExceptionToExcepInfo(e, info);
    }
  }
  return DISP_E_EXCEPTION;
}

// data is the wrapper that BindObject passed along with the notification.
void WrapperObjectFreed(void* data, TObject*) { static_cast<TZJCompWrapper*>(data)->ObjectDied(); }

// The companion owns the record wrapper; it is in no wrapper list, so a
// record is never taken for a host object.
struct WrapperAccess {
  static TZJCompWrapper* Companion(TObject* owner) {
    auto* c = new TZJCompWrapper();
    c->fObject = owner;
    c->fLastClass = owner->ClassType();
    // The companion's destructor deletes the owner, so the companion's reference count decides the
    // life of both.
    c->fOwnsObject = true;
    return c;
  }
  static void Listed(TZJCompWrapper* w) { w->fInList = true; }
};


// ---- TZJCompWrapper ----------------------------------------------------------------------------------
TZJCompWrapper::~TZJCompWrapper() {
  // Counted before the teardown starts, so a remembered pointer is already out of date while the
  // members are being dismantled.
  gWrapperFrees.fetch_add(1, std::memory_order_release);
  TRegistryLock lock;
  // The notification must go before the delete below; otherwise freeing an owned object would call
  // ObjectDied on a wrapper that is half destroyed.
  if (fObject && !fClassRef && fInList) RemoveFreeNotification(fObject, &WrapperObjectFreed, this);
  if (fInList) {
    if (fClassRef) gClassWrappers->erase(fClassRef);
    else Wrappers(fPerCall).erase(fObject);
  }
  if (fOwnsObject && fObject) {
    TObject* o = fObject;
    fObject = nullptr;
    delete o;
  }
}

void* TZJCompWrapper::OtherInterface(const TGUID& iid) {
  // The cast comes before the change to void*, because the interface base may lie at another
  // address than this.
  return iid == IZJWrapperControl::IID ? static_cast<IZJWrapperControl*>(this) : nullptr;
}

void TZJCompWrapper::TakeOwnership() {
  fOwnsObject = true;
  if (fSelfRef) {  // the object now lives as long as the wrapper, not the other way round
    fSelfRef = false;
    // Counts down directly instead of through Release, so that reaching zero does not destroy the
    // wrapper here. The caller must hold a reference of its own.
    fRefCount.fetch_sub(1, std::memory_order_acq_rel);
  }
}
// Must run before the wrapper is listed: the destructor and ObjectDied choose the map to erase
// from by this flag.
void TZJCompWrapper::MarkPerCall() { fPerCall = true; }

// The extra reference keeps the wrapper, and so its identity for scripts, alive while the object
// lives, even when no script holds it. ObjectDied or TakeOwnership gives it back.
void TZJCompWrapper::BindObject(TObject* obj) {
  fObject = obj;
  fLastClass = obj->ClassType();
  AddFreeNotification(obj, &WrapperObjectFreed, this);
  fSelfRef = true;
  AddRef();
}

// A class wrapper gets neither a free notification nor a self reference; it lives by the
// references handed out.
void TZJCompWrapper::BindClass(TClass cls) { fClassRef = cls; }

void TZJCompWrapper::ObjectDied() {
  TRegistryLock lock;
  // Clears the sender of the current thread only, as the variable is thread local.
  if (gEventSender == fObject) gEventSender = nullptr;
  {
    std::lock_guard<std::mutex> guard(fCacheLock);
    fCached = {};
    fMoreCached.reset();
  }
  // fObject is the key of the list, so the entry has to go before the pointer is cleared.
  if (fInList) Wrappers(fPerCall).erase(fObject);
  fInList = false;
  fObject = nullptr;
  // The object is already being freed; without this the destructor's ownership branch would still
  // be armed.
  fOwnsObject = false;
  fFreed = true;
  if (fSelfRef) {
    fSelfRef = false;
    // Has to be the last step, as it may destroy this wrapper. The destructor then enters the
    // reentrant lock again and, with fInList false and fObject nil, leaves lists and object alone.
    Release();
  }
}

// A per-call wrapper follows the current event sender when both have exactly the same class. If it
// was made for A and the event now comes from B of that class, members act on B; a descendant of
// the class does not match.
TObject* TZJCompWrapper::Target() const {
  if (fPerCall && gEventSender && (!fObject || gEventSender->ClassType() == fObject->ClassType())) return gEventSender;
  return fObject;
}

TClass TZJCompWrapper::TargetClass() const {
  if (fClassRef) return fClassRef;
  if (TObject* t = Target()) return t->ClassType();
  // A wrapper whose object was freed still resolves names by the last class, so the script gets
  // the freed-object error from the call and not an unknown name. The empty wrapper answers nil,
  // which makes Resolve search the global routines.
  return fFreed ? fLastClass : nullptr;
}

// The order of the steps is the precedence of names: an owned component hides a method of the same
// name, and a member hides a class, constant or variable.
DISPID TZJCompWrapper::Resolve(std::string_view name) {
  TObject* t = Target();
  TClass c = TargetClass();
  if (!fClassRef)
    if (auto* comp = Cast<TComponent>(t))
      if (TComponent* owned = comp->FindComponent(AnsiString(name))) return owned->ComponentIndex() + 1;
  if (TMethodInfo* m = FindRegisteredMethod(c, name)) return kDispMethods + m->Id;
  // Record fields and published properties need an instance, so a class reference skips them.
  if (!fClassRef && c) {
    if (auto* rw = dynamic_cast<TZJRecordWrapper*>(t)) {
      Integer f = rw->RecordType()->FindField(name);
      if (f >= 0) return kDispFields + f;
    }
    if (PPropInfo p = GetPropInfo(c, AnsiString(name))) {
      TRegistryLock lock;
      return kDispPublished + PublishedId(p);
    }
  }
  if (c)
    if (TPropertyInfo* p = FindRegisteredProperty(c, name)) return kDispProps + p->Id;
  if (TClass k = FindRegisteredClass(name)) return kDispClasses + ClassIdOf(k);
  if (TRegisteredConstInfo* k = FindRegisteredConst(name)) return kDispConsts + k->Id;
  if (TVarInfo* v = FindRegisteredVar(name)) return kDispVars + v->Id;
  return DISPID_UNKNOWN;
}

HRESULT TZJCompWrapper::GetIDsOfNames(const WideString* names, UINT count, LCID, DISPID* dispIds) {
  if (!names || !dispIds || count == 0) return E_INVALIDARG;
  // Only names[0] is looked up; in COM the further entries are argument names, and they are
  // answered as unknown.
  for (UINT i = 1; i < count; ++i) dispIds[i] = DISPID_UNKNOWN;
  // Member names are compared byte by byte, so a character above 0xFF becomes a question mark.
  auto narrow = [](char16_t ch) { return ch < 0x100 ? char(ch) : '?'; };
  const WideString& wide = names[0];
  // Both counters are read before the lookup, so a registration or renaming during Resolve leaves
  // the new entry out of date at once instead of wrongly valid.
  const Integer counter = RegistrationCounter();
  const uint32_t owned = terrova::OwnedNameCounter();
  // A remembered answer holds while nothing was registered since, no owned
  // component got a name that may now come first, and an owned component's
  // index (it may have moved or gone) still names it.
  auto answer = [&](const TNameEntry& e) {
    // Compares the wide name in place, without building a string. Case counts here, so another
    // spelling misses the cache and goes through Resolve.
    if (e.Counter != counter || e.Names != owned || wide.size() != e.Name.size() ||
        !std::equal(wide.begin(), wide.end(), e.Name.begin(), [&](char16_t w, char c) { return narrow(w) == c; }))
      return false;
    if (e.Id >= 1 && e.Id <= 65535) {
      auto* comp = Cast<TComponent>(Target());
      if (!comp || e.Id > comp->ComponentCount() || !terrova::SameName(comp->Components(e.Id - 1)->Name(), e.Name))
        return false;
    }
    dispIds[0] = e.Id;
    return true;
  };
  {
    // The cache lock is released before Resolve, which may take the registry lock. ObjectDied
    // takes the registry lock first and this one second; holding them the other way round could
    // deadlock.
    std::lock_guard<std::mutex> guard(fCacheLock);
    if (answer(fCached)) return S_OK;
    if (fMoreCached)
      for (const TNameEntry& e : *fMoreCached)
        if (answer(e)) return S_OK;
  }
  AnsiString name;
  name.reserve(wide.size());
  for (char16_t ch : wide) name += narrow(ch);
  DISPID d = Resolve(name);
  dispIds[0] = d;
  // Failures are not remembered, so an unknown name is searched anew each time.
  if (d == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  std::lock_guard<std::mutex> guard(fCacheLock);
  // A Counter of -1 marks an entry that was never filled and is not worth keeping.
  if (fCached.Counter != -1) {  // the last one moves back
    if (!fMoreCached) fMoreCached = std::make_unique<std::array<TNameEntry, 3>>();
    (*fMoreCached)[fMoreNext] = std::move(fCached);
    // The older entries form a ring, 0, 1, 2 and 0 again, so with fCached the last four resolved
    // names are kept.
    fMoreNext = Byte((fMoreNext + 1) % fMoreCached->size());
  }
  fCached = {std::move(name), d, counter, owned};
  return S_OK;
}

static void ReadDefault(TObject* t, Integer n, Variant* args, Variant& result) {
  TPropertyInfo* p = t ? FindDefaultProperty(t->ClassType(), n) : nullptr;
  if (!p) throw BadCount{};
  p->Getter(*p, t, n, args, result);
}

static void WriteDefault(TObject* t, Integer n, Variant* args) {
  // n includes the assigned value. For x(2) = 5, n is 2, args[0] is 5 and args[1] is 2, so a
  // default property with one index is wanted.
  TPropertyInfo* p = t && n > 0 ? FindDefaultProperty(t->ClassType(), n - 1) : nullptr;
  if (!p || !p->Setter) throw BadCount{};
  p->Setter(*p, t, n, args);
}

static void ReadPublished(TObject* t, PPropInfo p, Integer n, Variant* args, Variant& result) {
  if (!t) RaiseFreedObject();
  PTypeInfo type = p->PropType;
  switch (type->Kind) {
    case tkInteger: case tkChar: case tkEnumeration: case tkSet: {
      Int64 v = GetOrdProp(t, p);
      // Only a Boolean that stores 1 reads True (-1); any other value reads as stored.
      if (v == 1 && type->Kind == tkEnumeration && std::string_view(type->Name) == "Boolean")
        result = Variant(Integer(-1));
      else result = Variant(Integer(v));
      break;
    }
    case tkFloat: result = Variant(Double(GetFloatProp(t, p))); break;
    case tkString: case tkLString: result = Variant(GetStrProp(t, p)); break;
    case tkWString: result = Variant(GetWideStrProp(t, p)); break;
    case tkClass: {
      TObject* o = GetObjectProp(t, p);
      // Arguments after an object property go to the default property of the object it holds.
      if (n > 0) ReadDefault(o, n, args, result);
      else ObjectToVariant(o, result);
      break;
    }
    case tkVariant: {
      Variant v;
      p->GetValue(t, &v);
      result = v;
      break;
    }
    default: result.Clear(); break;
  }
}

static HRESULT WritePublished(TObject* t, PPropInfo p, Integer n, Variant* args) {
  if (!t) RaiseFreedObject();
  if (!p->CanWrite()) return DISP_E_MEMBERNOTFOUND;
  const Variant& v = args[0].Deref();
  PTypeInfo type = p->PropType;
  switch (type->Kind) {
    case tkInteger: case tkChar: case tkEnumeration: case tkSet: {
      Integer x = IntOf(v);
      // A script's True arrives as -1 and is stored as 1, the value that ReadPublished turns back
      // into -1.
      if (type->Kind == tkEnumeration && std::string_view(type->Name) == "Boolean") x = x != 0;
      // An unsigned 32-bit property needs widening without the sign: -1 is passed on as
      // 4294967295.
      SetOrdProp(t, p, type->Kind == tkInteger && type->Data.OrdType == otULong ? Int64(Cardinal(x)) : Int64(x));
      break;
    }
    case tkFloat: SetFloatProp(t, p, v.AsDouble()); break;
    case tkString: case tkLString: SetStrProp(t, p, v.AsString()); break;
    case tkWString: SetWideStrProp(t, p, v.AsWideString()); break;
    case tkClass:
      // One argument is the value alone; more mean an indexed write to the held object's default
      // property, which leaves the reference itself unchanged.
      if (n > 1) WriteDefault(GetObjectProp(t, p), n, args);
      else if (v.IsNull()) SetObjectProp(t, p, nullptr);
      else if ((v.VType() & varTypeMask) == varDispatch) SetObjectProp(t, p, VariantToObject(v));
      break;
    case tkVariant: {
      // The property receives a plain value, not a reference into the script's variable, which may
      // be gone later.
      Variant copy = VarCopyNoInd(v);
      p->SetValue(t, &copy);
      break;
    }
    // A routine name links that routine of the running script, as registered event properties do.
    case tkMethod: bind::detail::AssignScriptHandler(t, p, v); break;
    default: break;
  }
  return S_OK;
}

HRESULT TZJCompWrapper::ReadOrCall(DISPID d, Integer n, Variant* args, Variant& result) {
  TObject* t = Target();
  // Handled before the freed check, because a class name needs no live target object.
  if (InRange(d, kDispClasses)) {
    TClass k = ClassById(d - kDispClasses);
    if (!k) return DISP_E_MEMBERNOTFOUND;
    if (n > 0) {  // a type cast: the integer names a live object of that class
      TObject* o = VariantToObjectOrInt(args[0]);
      if (o && !o->InheritsFrom(k)) RaiseParamTypeMismatch();
      ComponentToVariant(result, o);
    } else {
      terrova::ComPtr<IDispatch> disp;
      ClassToDispatch(k, *disp.Put());
      result = Variant(disp.Get());
    }
    return S_OK;
  }
  if (fFreed) RaiseFreedObject();
  if (InRange(d, kDispMethods)) {
    TMethodInfo* m = MethodById(d - kDispMethods);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    InvokeMethod(t, TargetClass(), *m, n, args, result);
    return S_OK;
  }
  if (InRange(d, kDispProps)) {
    TPropertyInfo* p = PropertyById(d - kDispProps);
    if (!p) return DISP_E_MEMBERNOTFOUND;
    if (n < p->IndexCount) return DISP_E_BADPARAMCOUNT;
    if (!t) RaiseFreedObject();
    // A property without indexes that is read with arguments is read first, and its object's
    // default property takes them. For Items(3), Items yields the object and 3 becomes the index.
    if (n > 0 && p->IndexCount == 0) {
      Variant v;
      p->Getter(*p, t, 0, nullptr, v);
      ReadDefault(VariantToObject(v), n, args, result);
    } else {
      p->Getter(*p, t, n, args, result);
    }
    return S_OK;
  }
  if (InRange(d, kDispVars)) {
    TVarInfo* v = VarById(d - kDispVars);
    if (!v) return DISP_E_MEMBERNOTFOUND;
    v->Getter(v->Data, result);
    return S_OK;
  }
  if (InRange(d, kDispConsts)) {
    TRegisteredConstInfo* c = ConstById(d - kDispConsts);
    if (!c) return DISP_E_MEMBERNOTFOUND;
    if (n != 0) return DISP_E_BADPARAMCOUNT;
    result = c->Value;
    return S_OK;
  }
  if (InRange(d, kDispFields)) {
    auto* rw = dynamic_cast<TZJRecordWrapper*>(t);
    if (!rw || size_t(d - kDispFields) >= rw->RecordType()->Fields.size()) return DISP_E_MEMBERNOTFOUND;
    const TRecordField& f = rw->RecordType()->Fields[size_t(d - kDispFields)];
    f.Get(rw->GetRecordData(), f, result);
    return S_OK;
  }
  if (InRange(d, kDispPublished)) {
    Integer i = d - kDispPublished;
    if (size_t(i) >= gPublished.size()) return DISP_E_MEMBERNOTFOUND;
    ReadPublished(t, gPublished[size_t(i)], n, args, result);
    return S_OK;
  }
  if (d >= 1 && d <= 65535) {
    auto* comp = Cast<TComponent>(t);
    if (!comp || d > comp->ComponentCount()) return DISP_E_MEMBERNOTFOUND;
    t = comp->Components(d - 1);
  } else if (d != 0) {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (n > 0) ReadDefault(t, n, args, result);
  else if (d == 0 && t == Target()) result = Variant(static_cast<IDispatch*>(this));
  else ComponentToVariant(result, t);
  return S_OK;
}

// args[0] is the value and the indexes follow, so n is one more than the number of indexes.
HRESULT TZJCompWrapper::Write(DISPID d, Integer n, Variant* args) {
  if (n < 1) return DISP_E_BADPARAMCOUNT;
  if (fFreed) RaiseFreedObject();
  TObject* t = Target();
  if (d == 0) {
    WriteDefault(t, n, args);
    return S_OK;
  }
  if (d >= 1 && d <= 65535) return DISP_E_MEMBERNOTFOUND;
  if (InRange(d, kDispMethods)) {
    TMethodInfo* m = MethodById(d - kDispMethods);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    Variant discard;
    // A method used as the target of an assignment is called with the assigned value as its last
    // argument.
    InvokeMethod(t, TargetClass(), *m, n, args, discard);
    return S_OK;
  }
  if (InRange(d, kDispProps)) {
    TPropertyInfo* p = PropertyById(d - kDispProps);
    if (!p || !p->Setter) return DISP_E_MEMBERNOTFOUND;
    // The count must match exactly; unlike ReadOrCall, this does not pass surplus arguments on to
    // a default property.
    if (n != p->IndexCount + 1) return DISP_E_BADPARAMCOUNT;
    if (!t) RaiseFreedObject();
    p->Setter(*p, t, n, args);
    return S_OK;
  }
  if (InRange(d, kDispVars)) {
    TVarInfo* v = VarById(d - kDispVars);
    if (!v) return DISP_E_MEMBERNOTFOUND;
    if (v->Setter) v->Setter(v->Data, args[0].Deref());
    return S_OK;
  }
  if (InRange(d, kDispFields)) {
    auto* rw = dynamic_cast<TZJRecordWrapper*>(t);
    if (!rw || size_t(d - kDispFields) >= rw->RecordType()->Fields.size()) return DISP_E_MEMBERNOTFOUND;
    const TRecordField& f = rw->RecordType()->Fields[size_t(d - kDispFields)];
    if (!f.Set) return DISP_E_MEMBERNOTFOUND;
    f.Set(rw->GetRecordData(), f, args[0].Deref());
    return S_OK;
  }
  if (InRange(d, kDispPublished)) {
    Integer i = d - kDispPublished;
    if (size_t(i) >= gPublished.size()) return DISP_E_MEMBERNOTFOUND;
    return WritePublished(t, gPublished[size_t(i)], n, args);
  }
  return DISP_E_MEMBERNOTFOUND;  // constants, classes and unknown ids
}

HRESULT TZJCompWrapper::Invoke(DISPID d, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo,
                               UINT*) {
  AddRef();  // the call may drop the script's last reference
  terrova::TScopeGuard release([this] { Release(); });
  Variant temp;
  // A caller may pass no result, but the members need a Variant to write to, hence temp.
  return CallMember(d, flags, params ? Integer(params->cArgs) : 0, params ? params->rgvarg : nullptr,
                    result ? *result : temp, excepInfo);
}

HRESULT TZJCompWrapper::CallMember(DISPID d, Word flags, Integer n, Variant* args, Variant& result,
                                   EXCEPINFO* excepInfo) {
  if (d == DISPID_UNKNOWN) return DISP_E_MEMBERNOTFOUND;
  try {
    // 1 is a method call, 2 a property read and 3 both, since script syntax often cannot tell them
    // apart.
    if (flags >= 1 && flags <= 3) return ReadOrCall(d, n, args, result);
    switch (flags) {
      // 4 is a property put and 8 a put by reference; the odd values add the method bit 1.
      // Mixtures with the read bit 2 are refused.
      case 4: case 5: case 8: case 9: case 12: case 13: return Write(d, n, args);
      default: return DISP_E_MEMBERNOTFOUND;
    }
  } catch (const BadCount&) {
    return DISP_E_BADPARAMCOUNT;
  } catch (...) {
    return CaughtToDispatchResult(excepInfo);
  }
}

// For callers that already hold the method entry, so ids and flags play no part. Unlike Invoke it
// adds no reference; the caller must keep the wrapper alive during the call.
HRESULT TZJCompWrapper::CallMethod(const TMethodInfo& m, Integer n, Variant* args, Variant& result,
                                   EXCEPINFO* excepInfo) {
  try {
    CallMethodOrRaise(m, n, args, result);
    return S_OK;
  } catch (...) {
    return CaughtToDispatchResult(excepInfo);
  }
}

void TZJCompWrapper::CallMethodOrRaise(const TMethodInfo& m, Integer n, Variant* args, Variant& result) {
  if (fFreed) RaiseFreedObject();
  TObject* t = Target();
  // Only a constructor builds by the class it is called on.
  TClass cls = fClassRef;
  if (!cls && t && m.Kind == mbConstructor) cls = t->ClassType();
  InvokeMethod(t, cls, m, n, args, result);
}

void RememberMember(TMemberMemory& m, IDispatch* d, DISPID id) {
  // Cleared first, so a refused member leaves an empty memory and not the previous one.
  m = {};
  auto* w = dynamic_cast<TZJCompWrapper*>(d);
  // Ids from 0 to 65535 are the wrapper itself or component positions, and a position can come to
  // mean another component.
  if (!w || id == DISPID_UNKNOWN || (id >= 0 && id <= 65535)) return;
  const TMethodInfo* method = InRange(id, kDispMethods) ? MethodById(id - kDispMethods) : nullptr;
  m = {d, w, id, method, method ? InPlaceCallOf(method->Call) : nullptr, RegistrationCounter(), terrova::OwnedNameCounter(),
       gWrapperFrees.load(std::memory_order_acquire)};
}

namespace {
struct TInPlaceCalls {
  std::mutex Lock;
  std::unordered_map<TNativeCall, TInPlaceCall> Forms;  // nil: two forms were given
};
TInPlaceCalls& InPlaceCalls() {
  // Built on first use, so RegisterInPlaceCall also works from static initialisers, whatever order
  // they run in.
  static TInPlaceCalls calls;
  return calls;
}
}  // namespace

void RegisterInPlaceCall(TNativeCall call, TInPlaceCall inPlace) {
  TInPlaceCalls& c = InPlaceCalls();
  std::lock_guard<std::mutex> guard(c.Lock);
  auto [it, added] = c.Forms.emplace(call, inPlace);
  // Once two forms disagree the entry stays nil, as a third form differs from nil as well.
  // InPlaceCallOf then answers as if none had been registered.
  if (!added && it->second != inPlace) it->second = nullptr;
}

TInPlaceCall InPlaceCallOf(TNativeCall call) {
  TInPlaceCalls& c = InPlaceCalls();
  std::lock_guard<std::mutex> guard(c.Lock);
  auto it = c.Forms.find(call);
  return it == c.Forms.end() ? nullptr : it->second;
}

// ---- the wrapper lists ------------------------------------------------------------------------------
TZJCompWrapper* FindObjectWrapper(const TObject* obj, bool perCall) {
  TRegistryLock lock;
  auto& list = Wrappers(perCall);
  auto it = list.find(obj);
  return it == list.end() ? nullptr : it->second;
}

// Finds or makes the wrapper of obj in one of the two lists. The pointer comes back without a
// reference for the caller; ObjectToDispatch and its like add it.
TZJCompWrapper* GetObjectWrapper(TObject* obj, bool perCall) {
  TRegistryLock lock;
  if (!obj) return nullptr;
  auto& list = Wrappers(perCall);
  auto it = list.find(obj);  // before any node is made
  if (it != list.end()) return it->second;
  auto* w = new TZJCompWrapper();
  if (perCall) w->MarkPerCall();
  list.emplace(obj, w);
  w->BindObject(obj);
  // From here on the destructor unlinks the wrapper from its list and from the object's
  // notifications.
  WrapperAccess::Listed(w);
  return w;
}

// A nil object gives the shared empty wrapper, never a nil dispatch. The old value of result is
// overwritten without a Release, so pass an empty pointer.
void ObjectToDispatch(TObject* obj, IDispatch*& result) {
  TZJCompWrapper* w = obj ? GetObjectWrapper(obj, false) : gEmpty;
  if (!w) {  // before the engine's start-up
    InitQuillWrappers();
    w = gEmpty;
  }
  result = w;
  result->AddRef();
}

void ClassToDispatch(TClass cls, IDispatch*& result) {
  if (!cls) return ObjectToDispatch(nullptr, result);
  TRegistryLock lock;
  // Called for its side effect: it makes sure that gClassWrappers exists.
  Wrappers(false);
  // The entry is nil for a moment until the wrapper is filled in; the lock keeps other threads
  // from seeing that.
  auto [it, added] = gClassWrappers->emplace(cls, nullptr);
  if (added) {
    auto* w = new TZJCompWrapper();
    w->BindClass(cls);
    WrapperAccess::Listed(w);
    it->second = w;
  }
  result = it->second;
  result->AddRef();
}

// There is no empty wrapper for nil here, so obj must be set.
void ObjectToTempDispatch(TObject* obj, IDispatch*& result) {
  result = GetObjectWrapper(obj, true);
  result->AddRef();
}

TObject* DispatchToObject(IDispatch* d) {
  if (!d) return nullptr;
  auto* w = dynamic_cast<TZJCompWrapper*>(d);
  if (!w || !w->Object() || w->IsClassWrapper()) return nullptr;
  TRegistryLock lock;
  // Only a wrapper found in a list counts, which keeps the companion of a record from passing as a
  // host object.
  if (FindObjectWrapper(w->Object(), false) == w || FindObjectWrapper(w->Object(), true) == w) return w->Object();
  return nullptr;
}

// Never creates a wrapper, and prefers the lasting one to the per-call one. When it answers false,
// result is untouched.
bool GetWrapperDispatch(TObject* obj, IDispatch*& result) {
  TRegistryLock lock;
  TZJCompWrapper* w = FindObjectWrapper(obj, false);
  if (!w) w = FindObjectWrapper(obj, true);
  if (!w) return false;
  result = w;
  result->AddRef();
  return true;
}

void ComponentToVariant(Variant& result, TObject* obj) {
  terrova::ComPtr<IDispatch> d;
  ObjectToDispatch(obj, *d.Put());
  result = Variant(d.Get());
}

// The pointer is borrowed: no reference is added for the caller.
IDispatch* EmptyWrapperDispatch() {
  if (!gEmpty) InitQuillWrappers();
  return gEmpty;
}

Integer WrapperCount() {
  TRegistryLock lock;
  // Counts the lasting object wrappers; per-call, class and empty ones are left out.
  return Integer(Wrappers(false).size());
}

void SetEventSender(TObject* obj) { gEventSender = obj; }
TObject* GetEventSender() { return gEventSender; }

void InitQuillWrappers() {
  if (gEmpty) return;
  Wrappers(false);
  gEmpty = new TZJCompWrapper();
  // This reference belongs to gEmpty itself, so the wrapper survives scripts that take and drop
  // theirs; DoneQuillWrappers returns it.
  gEmpty->AddRef();
}

void DoneQuillWrappers() {
  if (gEmpty) gEmpty->Release();
  gEmpty = nullptr;
  // Published ids handed out earlier are void after this, because the numbers are dealt again from
  // 0.
  gPublished.clear();
  gPublishedIndex.clear();
}

TZJCompanionDispatch::TZJCompanionDispatch() : fCompanion(WrapperAccess::Companion(this)) {}

// Counting happens in the companion alone, and its end deletes this object; so create such objects
// with new and don't delete them directly.
ULONG TZJCompanionDispatch::AddRef() { return fCompanion->AddRef(); }
ULONG TZJCompanionDispatch::Release() { return fCompanion->Release(); }
HRESULT TZJCompanionDispatch::GetIDsOfNames(const WideString* names, UINT count, LCID lcid, DISPID* ids) {
  // The companion's target is this object, so names resolve against its class and, for a record
  // wrapper, its fields.
  return fCompanion->GetIDsOfNames(names, count, lcid, ids);
}
HRESULT TZJCompanionDispatch::Invoke(DISPID d, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* info,
                                     UINT* argErr) {
  return fCompanion->Invoke(d, flags, params, result, info, argErr);
}

void* TZJRecordWrapper::OtherInterface(const TGUID& iid) {
  return iid == IZJRecordWrapper::IID ? static_cast<IZJRecordWrapper*>(this) : nullptr;
}

void* TZJArrayWrapper::OtherInterface(const TGUID& iid) {
  return iid == IZJArrayWrapper::IID ? static_cast<IZJArrayWrapper*>(this) : nullptr;
}

// The dispatch id is ignored, so any member id acts as access to an element.
HRESULT TZJArrayWrapper::Invoke(DISPID, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* info, UINT*) {
  Integer n = params ? Integer(params->cArgs) : 0;
  try {
    if (flags == DISPATCH_PROPERTYGET || flags == (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
      if (n < 1) return DISP_E_BADPARAMCOUNT;
      Variant temp;
      // Arguments come last first, so n - 1 is the first one written: a(3) reads with n = 1 and
      // rgvarg[0] = 3.
      GetElement(IntOf(params->rgvarg[n - 1].Deref()), result ? *result : temp);
      return S_OK;
    }
    if (flags == 4 || flags == 8 || flags == 12) {
      if (n < 2) return DISP_E_BADPARAMCOUNT;
      // For a(3) = 7, rgvarg[0] holds the value 7 and rgvarg[1] the index 3.
      SetElement(IntOf(params->rgvarg[1].Deref()), params->rgvarg[0].Deref());
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  } catch (...) {
    return CaughtToDispatchResult(info);
  }
}
