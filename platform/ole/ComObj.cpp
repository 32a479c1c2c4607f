/*
 * Turns OLE failures into exceptions, calls automation objects by name through IDispatch, and
 * makes the program's own automation objects. A factory enters the class table when constructed
 * and leaves it when destroyed; lookups walk copies of that table. CreateOleObject goes from a
 * programmatic identifier to a class identifier, then to a factory and a new object. Calls on that
 * object's IDispatch end in PublishedIDsOfNames and PublishedInvoke, which number its published
 * properties. Running objects sit in a separate list under its own mutex.
 */
#include "ComObj.h"

#include <vector>

#include "ScopeGuard.h"
#include "SysUtilsOS.h"
#include "SystemState.h"
#include "TextCodec.h"
#include "TypInfo.h"

TR_CLASS_IMPL(EOleError) {}
TR_CLASS_IMPL(EOleSysError) {}
TR_CLASS_IMPL(EOleException) {}

namespace {
AnsiString OleErrorText(HRESULT code) { return Format("OLE error %.8X", Integer(code)); }
AnsiString Narrow(const WideString& w) { return terrova::Utf8FromWide(w); }
WideString Widen(const AnsiString& s) { return terrova::WideFromText(s); }
}  // namespace

EOleSysError::EOleSysError(AnsiString msg, HRESULT code, Integer helpContext)
    : EOleError(msg.empty() ? OleErrorText(code) : std::move(msg), helpContext), ErrorCode(code) {}

EOleException::EOleException(AnsiString msg, HRESULT code, AnsiString source, AnsiString helpFile, Integer helpContext)
    : EOleSysError(std::move(msg), code, helpContext), Source(std::move(source)), HelpFile(std::move(helpFile)) {}

void OleError(HRESULT code) { throw EOleSysError("", code); }

void DispatchInvokeError(HRESULT status, const EXCEPINFO& info) {
  if (status != DISP_E_EXCEPTION) OleError(status);
  // The called object may leave scode at 0; the fallback keeps the exception's ErrorCode from
  // reading as success.
  HRESULT code = info.scode ? info.scode : DISP_E_EXCEPTION;
  throw EOleException(Narrow(info.bstrDescription), code, Narrow(info.bstrSource), Narrow(info.bstrHelpFile),
                      Integer(info.dwHelpContext));
}

namespace terrova {

// No reference is added here, so the caller must keep the Variant's object alive while it uses the
// pointer.
IDispatch* VarToDispatch(const Variant& v) {
  const Variant& d = v.Deref();
  if (d.VType() == varDispatch) return d.RawDispatch();
  if (d.VType() == (varByRef | varDispatch) && d.RawRef()) return *static_cast<IDispatch**>(d.RawRef());
  return nullptr;
}

Variant DispatchInvoke(IDispatch* disp, const AnsiString& name, Word flags, std::span<const Variant> args) {
  if (!disp) throw EVariantDispatchError("Variant does not reference an automation object");
  WideString wide = Widen(name);
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = disp->GetIDsOfNames(&wide, 1, 0, &id);
  if (FAILED(hr)) OleError(hr);
  Variant result;
  EXCEPINFO info;
  hr = InvokeWith(disp, id, flags, args, result, info);
  if (FAILED(hr)) DispatchInvokeError(hr, info);
  return result;
}

HRESULT InvokeWith(IDispatch* disp, DISPID id, Word flags, std::span<const Variant> args, Variant& result,
                   EXCEPINFO& info) {
  // IDispatch expects the arguments last first: (1, 2, 3) is packed as 3, 2, 1. The value of a
  // put, last in args, thus lands in rgvarg[0], where PublishedInvoke reads it.
  std::vector<Variant> packed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = packed.data();
  params.cArgs = UINT(packed.size());
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    // Automation requires a put to name its value DISPID_PROPERTYPUT. The pointer is to a local,
    // which lasts through the Invoke below.
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  UINT argErr = 0;
  return disp->Invoke(id, flags, &params, &result, &info, &argErr);
}

Variant DispatchInvoke(const Variant& v, const AnsiString& name, Word flags, std::span<const Variant> args) {
  return DispatchInvoke(VarToDispatch(v), name, flags, args);
}

}  // namespace terrova

// ---- servers ----------------------------------------------------------------------------------
TR_CLASS_IMPL(EOleRegistrationError) {}
TR_CLASS_IMPL(TComServerObject) {}
TR_CLASS_IMPL(TComServer) {}

// The atomic steps return the new count itself, so concurrent callers do not read each other's
// changes in between.
Integer TComServer::CountObject(bool created) { return created ? ++fObjects : --fObjects; }
Integer TComServer::CountFactory(bool created) { return created ? ++fFactories : --fFactories; }
AnsiString TComServer::GetServerFileName() { return ParamStr(0); }
// Drops directory and extension: a program started as bin/Shop.exe is named Shop.
AnsiString TComServer::GetServerName() { return ChangeFileExt(ExtractFileName(ParamStr(0)), ""); }

TComServerObject* ComServer() {
  // Built on the first call, so a factory constructed during static initialization already finds
  // it usable.
  static TComServer server;
  return &server;
}

// ---- objects ----------------------------------------------------------------------------------
TR_CLASS_IMPL(TComObject) {}
TR_CLASS_IMPL(TTypedComObject) {}
TR_CLASS_IMPL(TAutoObject) {}
TR_CLASS_IMPL(TAutoIntfObject) {}

TComObject::~TComObject() {
  // Only CreateFromFactory sets fCounted, so an object constructed directly does not lower a count
  // it never raised. The factory is used here and must outlive its objects.
  if (fCounted && fFactory) fFactory->ComServer()->CountObject(false);
}

TComObject* TComObject::CreateFromFactory(TComObjectFactory* factory, IUnknown* controller) {
  TObject* made = factory->ComClass()->CreateInstance();
  // Until dismissed, the guard frees the instance if the cast or Initialize throws.
  terrova::TScopeGuard drop([made] { made->Free(); });
  TComObject* obj = As<TComObject>(made);
  obj->fFactory = factory;
  obj->fController = controller;
  // The flag and the count are set before Initialize, so that if it throws, the destructor run by
  // the guard takes the count back.
  obj->fCounted = true;
  factory->ComServer()->CountObject(true);
  obj->Initialize();
  drop.Dismiss();
  return obj;
}

// Answers for the object itself, without asking the controller. Descendants test their own
// interfaces first and fall back to this, as TAutoObject does.
HRESULT TComObject::ObjQueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  if (iid == IID_IUnknown) {
    *obj = static_cast<IUnknown*>(this);
    ObjAddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG TComObject::ObjAddRef() { return ULONG(fRefCount.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG TComObject::ObjRelease() {
  // Acquire-release ordering makes what other threads wrote before dropping their references
  // visible to the thread that deletes. The result comes from the local n, as the object may be
  // gone by then.
  const Integer n = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return ULONG(n);
}

// With a controller, queries and counting all go to it, so the aggregate shows one identity; the
// Obj methods stay reachable for the object's own count.
HRESULT TComObject::QueryInterface(const TGUID& iid, void** obj) {
  return fController ? fController->QueryInterface(iid, obj) : ObjQueryInterface(iid, obj);
}
ULONG TComObject::AddRef() { return fController ? fController->AddRef() : ObjAddRef(); }
ULONG TComObject::Release() { return fController ? fController->Release() : ObjRelease(); }

// ---- IDispatch over published properties ------------------------------------------------------
namespace terrova {
// An id is the property's position in GetPropInfos plus 1, and PublishedInvoke indexes the same
// list. With the properties Left and Top, "top" gives 2, since case is ignored.
HRESULT PublishedIDsOfNames(const TObject* self, const WideString* names, UINT count, DISPID* ids) {
  if (!ids || (count && !names)) return E_POINTER;
  HRESULT hr = S_OK;
  const std::vector<PPropInfo>& props = GetPropInfos(self->ClassType());
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (i > 0) continue;  // named arguments: none
    const AnsiString name = Narrow(names[i]);
    for (size_t k = 0; k < props.size(); ++k)
      if (AnsiSameText(props[k]->Name, name)) ids[i] = DISPID(k + 1);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  // Argument names are not supported, so asking for more than one name fails even when the first
  // is found; ids[0] still holds its id.
  if (count > 1 && hr == S_OK) hr = DISP_E_UNKNOWNNAME;
  return hr;
}

HRESULT PublishedInvoke(TObject* self, DISPID id, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* info) {
  const std::vector<PPropInfo>& props = GetPropInfos(self->ClassType());
  // Testing for less than 1 first keeps negative ids out of the unsigned comparison. With three
  // properties, 1 to 3 are valid, while 0 and 4 are not found.
  if (id < 1 || size_t(id) > props.size()) return DISP_E_MEMBERNOTFOUND;
  PPropInfo p = props[size_t(id - 1)];
  const UINT argc = params ? params->cArgs : 0;
  try {
    // Put flags select the setter; any other flags, DISPATCH_METHOD included, read the property.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (argc != 1) return DISP_E_BADPARAMCOUNT;
      SetPropValue(self, p, params->rgvarg[0]);
      return S_OK;
    }
    if (argc != 0) return DISP_E_BADPARAMCOUNT;
    Variant v = GetPropValue(self, p, false);
    // The getter has already run when the caller passes no result; its value is then dropped.
    if (result) *result = std::move(v);
    return S_OK;
  } catch (const Exception& e) {
    // Exceptions leave as a result code, as IDispatch callers expect. DispatchInvokeError turns
    // this record back into an EOleException with the message, the class name as Source and E_FAIL
    // as ErrorCode.
    if (info) {
      *info = EXCEPINFO();
      info->bstrSource = Widen(self->ClassName());
      info->bstrDescription = Widen(e.Message);
      info->scode = E_FAIL;
    }
    return DISP_E_EXCEPTION;
  }
}
}  // namespace terrova

HRESULT TAutoObject::ObjQueryInterface(const TGUID& iid, void** obj) {
  if (obj && iid == IID_IDispatch) {
    *obj = static_cast<IDispatch*>(this);
    ObjAddRef();
    return S_OK;
  }
  return TTypedComObject::ObjQueryInterface(iid, obj);
}

HRESULT TAutoIntfObject::QueryInterface(const TGUID& iid, void** obj) {
  // An object built with GUID_NULL has no interface identifier of its own, so a query for
  // GUID_NULL must not match it. A null obj is left to the base class.
  if (obj && (iid == IID_IDispatch || (iid == fDispIID && !(iid == GUID_NULL))))
    return Provide(static_cast<IDispatch*>(this), obj);
  return TInterfacedObject::QueryInterface(iid, obj);
}
// ---- factories and the class table -------------------------------------------------------------
TR_CLASS_IMPL(TComObjectFactory) {}
TR_CLASS_IMPL(TTypedComObjectFactory) {}
TR_CLASS_IMPL(TAutoObjectFactory) {}
TR_CLASS_IMPL(TComClassManager) {}

TComObjectFactory::TComObjectFactory(TComServerObject* server, TClass comClass, const TGUID& classID,
                                     const AnsiString& className, const AnsiString& description,
                                     TClassInstancing instancing, TThreadingModel threadingModel)
    : fComServer(server ? server : ::ComServer()),
      fComClass(comClass),
      fClassID(classID),
      fClassName(className),
      fDescription(description),
      fInstancing(instancing),
      fThreadingModel(threadingModel) {
  // Checked before the count and the table are touched, because the destructor does not run for a
  // constructor that throws and could not undo them.
  if (!comClass || !comClass->InheritsFrom(TComObject::StaticClass())) RaiseInvalidCast();
  fComServer->CountFactory(true);
  ComClassManager()->AddObjectFactory(this);
}

TComObjectFactory::~TComObjectFactory() {
  // Leaves the table first, so new lookups stop finding the factory before the rest of it is torn
  // down.
  ComClassManager()->RemoveObjectFactory(this);
  fComServer->CountFactory(false);
}

TComObject* TComObjectFactory::CreateComObject(IUnknown* controller) {
  return TComObject::CreateFromFactory(this, controller);
}

AnsiString TComObjectFactory::GetProgID() {
  // A server named Shop and the class name Cart give "Shop.Cart".
  return fClassName.empty() ? AnsiString() : fComServer->GetServerName() + "." + fClassName;
}

void TComObjectFactory::RegisterClassObject() { fOffered = true; }

void TComObjectFactory::UpdateRegistry(bool doRegister) {
  const AnsiString id = GUIDToString(fClassID), key = "CLSID\\" + id, progID = GetProgID();
  if (doRegister) {
    CreateRegKey(key, "", fDescription);
    CreateRegKey(key + "\\" + fComServer->GetServerKey(), "", fComServer->GetServerFileName());
    if (!progID.empty()) {
      CreateRegKey(key + "\\ProgID", "", progID);
      CreateRegKey(progID, "", fDescription);
      CreateRegKey(progID + "\\Clsid", "", id);
    }
  } else {
    // Subkeys go before their parents, because DeleteRegKey leaves a key alone while it has
    // subkeys. For the same reason a class key with other subkeys survives.
    if (!progID.empty()) {
      DeleteRegKey(progID + "\\Clsid");
      DeleteRegKey(progID);
      DeleteRegKey(key + "\\ProgID");
    }
    DeleteRegKey(key + "\\" + fComServer->GetServerKey());
    DeleteRegKey(key);
  }
}

namespace {
// TCart gives Cart, but any leading T or t is cut, so Tree gives ree. A null class must pass here,
// since the base constructor checks it only after this argument is computed.
AnsiString ClassNameOf(TClass c) {
  AnsiString n = c ? c->Name : "";
  return !n.empty() && (n[0] == 'T' || n[0] == 't') ? n.substr(1) : n;
}
}  // namespace

TTypedComObjectFactory::TTypedComObjectFactory(TComServerObject* server, TClass typedComClass, const TGUID& classID,
                                               TClassInstancing instancing, TThreadingModel threadingModel)
    : TComObjectFactory(server, typedComClass, classID, ClassNameOf(typedComClass), AnsiString(), instancing,
                        threadingModel) {}

TAutoObjectFactory::TAutoObjectFactory(TComServerObject* server, TClass autoClass, const TGUID& classID,
                                       TClassInstancing instancing, TThreadingModel threadingModel,
                                       const TGUID& eventIID)
    : TTypedComObjectFactory(server, autoClass, classID, instancing, threadingModel), fEventIID(eventIID) {}

TComClassManager* ComClassManager() {
  // The factory constructor calls this, so the table is complete before any factory is and, at
  // program exit, is destroyed after static factories that still remove themselves from it.
  static TComClassManager manager;
  return &manager;
}

// Callers walk the copy without the lock, so a callback may add or remove factories without
// deadlocking on the mutex. The copy holds bare pointers: a factory must not be destroyed while a
// walk may still reach it.
std::vector<TComObjectFactory*> TComClassManager::Snapshot() {
  std::lock_guard lock(fMutex);
  return fFactories;
}

void TComClassManager::AddObjectFactory(TComObjectFactory* factory) {
  std::lock_guard lock(fMutex);
  fFactories.push_back(factory);
}

void TComClassManager::RemoveObjectFactory(TComObjectFactory* factory) {
  std::lock_guard lock(fMutex);
  std::erase(fFactories, factory);
}

void TComClassManager::ForEachFactory(TComServerObject* server, const TFactoryProc& proc) {
  // The lambda selects the std::function overload, which does the walk. Capturing by reference is
  // enough, as the walk ends before this returns.
  ForEachFactory(server, [&proc](TComObjectFactory* f) { proc(f); });
}

void TComClassManager::ForEachFactory(TComServerObject* server, const std::function<void(TComObjectFactory*)>& proc) {
  for (TComObjectFactory* f : Snapshot())
    if (!server || f->ComServer() == server) proc(f);
}

TComObjectFactory* TComClassManager::GetFactoryFromClass(TClass comClass) {
  for (TComObjectFactory* f : Snapshot())
    if (f->ComClass() == comClass) return f;
  throw EOleError(Format("Object factory for class %s missing", AnsiString(comClass ? comClass->Name : "nil")));
}

// Factories are appended as they are made, so of two with the same identifier the earlier one is
// returned.
TComObjectFactory* TComClassManager::GetFactoryFromClassID(const TGUID& classID) {
  for (TComObjectFactory* f : Snapshot())
    if (f->ClassID() == classID) return f;
  return nullptr;
}

TComObjectFactory* TComClassManager::GetFactoryFromProgID(const AnsiString& progID) {
  // A factory without a class name has an empty identifier, which an empty search would otherwise
  // match.
  if (progID.empty()) return nullptr;
  for (TComObjectFactory* f : Snapshot())
    if (terrova::SameTextAscii(f->GetProgID(), progID)) return f;
  return nullptr;
}

// ---- identifiers and registration --------------------------------------------------------------
TGUID ProgIDToClassID(const AnsiString& progID) {
  if (TComObjectFactory* f = ComClassManager()->GetFactoryFromProgID(progID)) return f->ClassID();
  throw EOleSysError("Invalid class string", CO_E_CLASSSTRING);
}

AnsiString ClassIDToProgID(const TGUID& classID) {
  if (TComObjectFactory* f = ComClassManager()->GetFactoryFromClassID(classID)) return f->GetProgID();
  throw EOleSysError("Class not registered", REGDB_E_CLASSNOTREG);
}

AnsiString CreateClassID() {
  TGUID g;
  OleCheck(CreateGUID(g));
  return GUIDToString(g);
}

void CreateRegKey(const AnsiString& key, const AnsiString& valueName, const AnsiString& value, HKEY rootKey) {
  TRegistry reg;
  reg.SetRootKey(rootKey);
  try {
    // A refused open is raised as ERegistryException so that it leaves through the same handler as
    // a failed write, as EOleRegistrationError.
    if (!reg.OpenKey(key, true)) throw ERegistryException(key);
    reg.WriteString(valueName, value);
  } catch (const ERegistryException& e) {
    throw EOleRegistrationError("Error creating system registry entry: " + e.Message);
  }
}

void DeleteRegKey(const AnsiString& key, HKEY rootKey) {
  TRegistry reg;
  reg.SetRootKey(rootKey);
  // A missing key and one with subkeys are both passed over without an error, so unregistering
  // twice does no harm.
  if (!reg.OpenKeyReadOnly(key) || reg.HasSubKeys()) return;
  reg.CloseKey();
  reg.DeleteKey(key);
}

AnsiString GetRegStringValue(const AnsiString& key, const AnsiString& valueName, HKEY rootKey) {
  TRegistry reg;
  reg.SetRootKey(rootKey);
  if (!reg.OpenKeyReadOnly(key)) return AnsiString();
  // The type is checked first, so a value of another kind yields an empty string instead of being
  // read as text.
  const TRegDataType kind = reg.GetDataType(valueName);
  return kind == rdString || kind == rdExpandString ? reg.ReadString(valueName) : AnsiString();
}

void RegisterComServer(const AnsiString& dllName) {
  const AnsiString own = ComServer()->GetServerFileName();
  // Both names are expanded before comparing, so a relative name for the program's own file is
  // accepted.
  if (dllName.empty() || ExpandFileName(dllName) != ExpandFileName(own))
    throw EOleError(Format("%s is not a server of this program", dllName));
  ComClassManager()->ForEachFactory(ComServer(), [](TComObjectFactory* f) { f->UpdateRegistry(true); });
}

void RegisterAsService(const AnsiString& classID, const AnsiString& serviceName) {
  // The class identifier doubles as the application identifier: this key names the service, and
  // the class's AppID value below points to it.
  CreateRegKey("AppID\\" + classID, "LocalService", serviceName);
  CreateRegKey("CLSID\\" + classID, "AppID", classID);
}

// ---- automation objects by name -----------------------------------------------------------------
namespace {
// The entry holds its own reference, which keeps the object alive until it is revoked.
struct TActiveObject {
  Cardinal Registration;
  TGUID ClassID;
  terrova::ComPtr<IUnknown> Object;
};
std::mutex gActiveMutex;
std::vector<TActiveObject> gActive;
Cardinal gNextRegistration = 1;

terrova::ComPtr<IDispatch> DispatchOf(IUnknown* unk) {
  void* p = nullptr;
  HRESULT hr = unk->QueryInterface(IID_IDispatch, &p);
  // Success with a null pointer is treated as a missing interface, so callers do not receive an
  // empty result.
  if (FAILED(hr) || !p) OleError(FAILED(hr) ? hr : E_NOINTERFACE);
  // QueryInterface has already added the reference, so Attach takes it over without adding
  // another.
  return terrova::ComPtr<IDispatch>::Attach(static_cast<IDispatch*>(p));
}

TGUID NamedClassID(const AnsiString& className) {
  try {
    return ProgIDToClassID(className);
  } catch (const EOleSysError& e) {
    // Raised again with the identifier in the text and the same error code, so callers can still
    // test ErrorCode.
    throw EOleSysError(Format("%s: '%s'", e.Message, className), e.ErrorCode);
  }
}
}  // namespace

terrova::ComPtr<IDispatch> CreateOleObject(const AnsiString& className) {
  TComObjectFactory* f = ComClassManager()->GetFactoryFromClassID(NamedClassID(className));
  if (!f) throw EOleSysError(Format("Class not registered: '%s'", className), REGDB_E_CLASSNOTREG);
  TComObject* obj = f->CreateComObject(nullptr);
  // The new object's count is 0, so no Release would free it and a failed query must delete it
  // directly. Once the query succeeds, its reference owns the object and the guard is dismissed.
  terrova::TScopeGuard drop([obj] { delete obj; });  // until a reference holds it
  void* p = nullptr;
  HRESULT hr = obj->QueryInterface(IID_IDispatch, &p);
  if (FAILED(hr) || !p) OleError(FAILED(hr) ? hr : E_NOINTERFACE);
  drop.Dismiss();
  return terrova::ComPtr<IDispatch>::Attach(static_cast<IDispatch*>(p));
}

terrova::ComPtr<IDispatch> GetActiveOleObject(const AnsiString& className) {
  const TGUID id = NamedClassID(className);
  terrova::ComPtr<IUnknown> unk;
  HRESULT hr = GetActiveObject(id, unk.Put());
  if (FAILED(hr)) throw EOleSysError(Format("Operation unavailable: '%s'", className), hr);
  // The query adds a second reference for the result; the one in unk is dropped on return.
  return DispatchOf(unk.Get());
}

HRESULT RegisterActiveObject(IUnknown* unk, const TGUID& classID, Cardinal, Cardinal& registration) {
  if (!unk) return E_INVALIDARG;
  std::lock_guard lock(gActiveMutex);
  // Numbered under the same lock as the insertion, so concurrent calls get different numbers. The
  // same object may be entered several times, each entry with its own number.
  registration = gNextRegistration++;
  gActive.push_back({registration, classID, terrova::ComPtr<IUnknown>(unk)});
  return S_OK;
}

HRESULT RevokeActiveObject(Cardinal registration) {
  // Declared before the lock and so destroyed after it: dropping the last reference can run a
  // destructor that calls back into these functions, and the mutex is not recursive.
  terrova::ComPtr<IUnknown> released;  // let go of outside the lock
  std::lock_guard lock(gActiveMutex);
  for (auto it = gActive.begin(); it != gActive.end(); ++it)
    if (it->Registration == registration) {
      released = std::move(it->Object);
      gActive.erase(it);
      return S_OK;
    }
  return E_INVALIDARG;
}

HRESULT GetActiveObject(const TGUID& classID, IUnknown** unk) {
  if (!unk) return E_POINTER;
  *unk = nullptr;
  // The lock also covers the AddRef below, so a concurrent revoke cannot drop the last reference
  // between finding the object and counting it.
  std::lock_guard lock(gActiveMutex);
  // Walks from the newest entry. If entries 1 and 2 share a class, 2 is returned; once 2 is
  // revoked, 1 is found again.
  for (auto it = gActive.rbegin(); it != gActive.rend(); ++it)
    if (it->ClassID == classID) {
      *unk = it->Object.Get();
      (*unk)->AddRef();
      return S_OK;
    }
  return MK_E_UNAVAILABLE;
}
