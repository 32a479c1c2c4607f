// ComObj: OLE errors, late-bound calls through IDispatch, and the program's
// own automation classes: COM objects made by factories that the program
// registers in its class table. Programmatic identifiers resolve over that
// table only; registration writes reach the program's own key store
// (Registry.h), never the system's.
#pragma once

#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "OleTypes.h"
#include "Registry.h"
#include "TypInfo.h"

TR_EXCEPTION(EOleError, Exception)
TR_EXCEPTION(EOleRegistrationError, EOleError)

// A failed call: the HRESULT, and "OLE error %.8X" when no message is given.
class EOleSysError : public EOleError {
  TR_CLASS(EOleSysError, EOleError)
  HRESULT ErrorCode = 0;
  EOleSysError() = default;
  EOleSysError(AnsiString msg, HRESULT code, Integer helpContext = 0);
  TR_EXCEPTION_COPIES(EOleSysError)
};

// An exception that the called object described in its EXCEPINFO.
class EOleException : public EOleSysError {
  TR_CLASS(EOleException, EOleSysError)
  AnsiString Source;
  AnsiString HelpFile;
  EOleException() = default;
  EOleException(AnsiString msg, HRESULT code, AnsiString source, AnsiString helpFile, Integer helpContext);
  TR_EXCEPTION_COPIES(EOleException)
};

[[noreturn]] void OleError(HRESULT code);  // raises EOleSysError
inline void OleCheck(HRESULT code) {
  if (FAILED(code)) OleError(code);
}
// Raises what Invoke reported: EOleException for DISP_E_EXCEPTION, EOleSysError otherwise.
[[noreturn]] void DispatchInvokeError(HRESULT status, const EXCEPINFO& info);

namespace terrova {
// Resolves name with GetIDsOfNames and calls it with Invoke; args are in
// call order (first first) and go to Invoke last first. Property puts pass
// the value as the last argument, named DISPID_PROPERTYPUT.
Variant DispatchInvoke(IDispatch* disp, const AnsiString& name, Word flags, std::span<const Variant> args = {});
// Invoke of id with args in call order (a put names its value); the result code.
HRESULT InvokeWith(IDispatch* disp, DISPID id, Word flags, std::span<const Variant> args, Variant& result,
                   EXCEPINFO& info);
// The same for a Variant holding a dispatch interface (references followed);
// any other Variant raises EVariantDispatchError.
Variant DispatchInvoke(const Variant& v, const AnsiString& name, Word flags, std::span<const Variant> args = {});
// The dispatch interface a Variant holds (references followed), or nil.
IDispatch* VarToDispatch(const Variant& v);
}  // namespace terrova

// ---- result codes of class lookups -----------------------------------------------------------
inline constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);     // "Invalid class string"
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);  // "Class not registered"
inline constexpr HRESULT MK_E_UNAVAILABLE = HRESULT(0x800401E3u);     // "Operation unavailable"

// ---- servers, factories and objects -------------------------------------------------------------
TR_ENUM(TClassInstancing, ciInternal, ciSingleInstance, ciMultiInstance)
TR_ENUM(TThreadingModel, tmSingle, tmApartment, tmFree, tmBoth, tmNeutral)

// The program as the server of its automation classes.
class TComServerObject : public TObject {
  TR_CLASS(TComServerObject, TObject)
  virtual Integer CountObject(bool created) = 0;   // the objects alive after the change
  virtual Integer CountFactory(bool created) = 0;  // the factories alive after the change
  virtual AnsiString GetHelpFileName() = 0;
  virtual AnsiString GetServerFileName() = 0;
  virtual AnsiString GetServerKey() = 0;   // the key below a class identifier naming the server file
  virtual AnsiString GetServerName() = 0;  // the first part of the programmatic identifiers
  virtual bool GetStartSuspended() = 0;
  virtual void SetHelpFileName(const AnsiString& value) = 0;
};

// The program's server: named after its executable, a local server.
class TComServer : public TComServerObject {
  TR_CLASS(TComServer, TComServerObject)
  Integer CountObject(bool created) override;
  Integer CountFactory(bool created) override;
  AnsiString GetHelpFileName() override { return fHelpFileName; }
  AnsiString GetServerFileName() override;
  AnsiString GetServerKey() override { return "LocalServer32"; }
  AnsiString GetServerName() override;
  bool GetStartSuspended() override { return false; }
  void SetHelpFileName(const AnsiString& value) override { fHelpFileName = value; }

 private:
  AnsiString fHelpFileName;
  std::atomic<Integer> fObjects{0};
  std::atomic<Integer> fFactories{0};
};
TComServerObject* ComServer();  // the program's one

class TComObjectFactory;
using TFactoryProc = terrova::Delegate<void(TComObjectFactory*)>;

// An object of an automation class: one reference count for its interfaces;
// it frees itself when the count returns to 0 after a reference was taken.
// Made by its factory (CreateFromFactory), which also counts it at the server.
class TComObject : public TObject, public virtual IUnknown {
  TR_CLASS(TComObject, TObject)
  TComObject() = default;
  ~TComObject() override;
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  // An instance of the factory's class, counted, initialized, with no reference held.
  static TComObject* CreateFromFactory(TComObjectFactory* factory, IUnknown* controller);
  virtual void Initialize() {}
  virtual HRESULT ObjQueryInterface(const TGUID& iid, void** obj);
  virtual ULONG ObjAddRef();
  virtual ULONG ObjRelease();
  HRESULT QueryInterface(const TGUID& iid, void** obj) override;  // through the controller when aggregated
  ULONG AddRef() override;
  ULONG Release() override;

  TComObjectFactory* Factory() const { return fFactory; }
  Integer RefCount() const { return fRefCount.load(std::memory_order_relaxed); }
  IUnknown* Controller() const { return fController; }

 private:
  TComObjectFactory* fFactory = nullptr;
  IUnknown* fController = nullptr;
  std::atomic<Integer> fRefCount{0};
  bool fCounted = false;
};

// Makes the objects of one class and enters it in the class table for as
// long as it lives. The programmatic identifier is the server's name and the
// class name joined by "." (none without a class name).
class TComObjectFactory : public TObject {
  TR_CLASS(TComObjectFactory, TObject)
  TComObjectFactory(TComServerObject* server, TClass comClass, const TGUID& classID, const AnsiString& className,
                    const AnsiString& description, TClassInstancing instancing,
                    TThreadingModel threadingModel = tmSingle);
  ~TComObjectFactory() override;

  virtual TComObject* CreateComObject(IUnknown* controller);
  virtual AnsiString GetProgID();
  void RegisterClassObject();  // offers the class to other programs: here, marks it offered
  // Writes (or with false removes) the class's entries below
  // HKEY_CLASSES_ROOT of the program's store: CLSID\{id} with the
  // description, its server key, ProgID; and the ProgID key with its Clsid.
  virtual void UpdateRegistry(bool doRegister);

  const TGUID& ClassID() const { return fClassID; }
  const AnsiString& ClassName() const { return fClassName; }
  TClass ComClass() const { return fComClass; }
  TComServerObject* ComServer() const { return fComServer; }
  const AnsiString& Description() const { return fDescription; }
  const TGUID& ErrorIID() const { return fErrorIID; }
  void SetErrorIID(const TGUID& value) { fErrorIID = value; }
  AnsiString ProgID() { return GetProgID(); }
  TClassInstancing Instancing() const { return fInstancing; }
  bool ShowErrors() const { return fShowErrors; }
  void SetShowErrors(bool value) { fShowErrors = value; }
  TThreadingModel ThreadingModel() const { return fThreadingModel; }
  bool Offered() const { return fOffered; }

 private:
  TComServerObject* fComServer;
  TClass fComClass;
  TGUID fClassID;
  AnsiString fClassName;
  AnsiString fDescription;
  TGUID fErrorIID = IID_IUnknown;
  TClassInstancing fInstancing;
  TThreadingModel fThreadingModel;
  bool fShowErrors = true;
  bool fOffered = false;
};

// A factory whose class name is its class's name without the leading "T".
class TTypedComObjectFactory : public TComObjectFactory {
  TR_CLASS(TTypedComObjectFactory, TComObjectFactory)
  TTypedComObjectFactory(TComServerObject* server, TClass typedComClass, const TGUID& classID,
                         TClassInstancing instancing, TThreadingModel threadingModel = tmSingle);
};

class TAutoObjectFactory : public TTypedComObjectFactory {
  TR_CLASS(TAutoObjectFactory, TTypedComObjectFactory)
  TAutoObjectFactory(TComServerObject* server, TClass autoClass, const TGUID& classID, TClassInstancing instancing,
                     TThreadingModel threadingModel = tmSingle, const TGUID& eventIID = GUID_NULL);
  const TGUID& EventIID() const { return fEventIID; }

 private:
  TGUID fEventIID;
};

class TTypedComObject : public TComObject {
  TR_CLASS(TTypedComObject, TComObject)
};

namespace terrova {
// IDispatch over the published properties of Self, the class deriving from it:
// no type information; dispatch ids count the properties from 1, gets take no
// argument and puts one.
HRESULT PublishedIDsOfNames(const TObject* self, const WideString* names, UINT count, DISPID* ids);
HRESULT PublishedInvoke(TObject* self, DISPID id, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* info);
template <class Self> class TPublishedDispatch : public IDispatch {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const WideString* names, UINT count, LCID, DISPID* dispIds) override {
    return PublishedIDsOfNames(static_cast<Self*>(this), names, count, dispIds);
  }
  HRESULT Invoke(DISPID dispId, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo, UINT*) override {
    return PublishedInvoke(static_cast<Self*>(this), dispId, flags, params, result, excepInfo);
  }

 protected:
  ~TPublishedDispatch() = default;
};
}  // namespace terrova

// An automation object: IDispatch over its published properties.
class TAutoObject : public TTypedComObject, public terrova::TPublishedDispatch<TAutoObject> {
  TR_CLASS(TAutoObject, TTypedComObject)
  HRESULT ObjQueryInterface(const TGUID& iid, void** obj) override;
  HRESULT QueryInterface(const TGUID& iid, void** obj) override { return TComObject::QueryInterface(iid, obj); }
  ULONG AddRef() override { return TComObject::AddRef(); }
  ULONG Release() override { return TComObject::Release(); }
};

// An interfaced object answering IDispatch over its published properties.
class TAutoIntfObject : public TInterfacedObject, public terrova::TPublishedDispatch<TAutoIntfObject> {
  TR_CLASS(TAutoIntfObject, TInterfacedObject)
  explicit TAutoIntfObject(const TGUID& dispIntf = IID_IDispatch) : fDispIID(dispIntf) {}
  const TGUID& DispIID() const { return fDispIID; }
  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  ULONG AddRef() override { return TInterfacedObject::AddRef(); }
  ULONG Release() override { return TInterfacedObject::Release(); }

 private:
  TGUID fDispIID;
};

// The table of automation classes: every live factory of the program.
class TComClassManager : public TObject {
  TR_CLASS(TComClassManager, TObject)
  TComClassManager() = default;
  void ForEachFactory(TComServerObject* server, const TFactoryProc& proc);  // its factories, or all for nil
  void ForEachFactory(TComServerObject* server, const std::function<void(TComObjectFactory*)>& proc);
  TComObjectFactory* GetFactoryFromClass(TClass comClass);            // EOleError when the class has none
  TComObjectFactory* GetFactoryFromClassID(const TGUID& classID);     // nil when none
  TComObjectFactory* GetFactoryFromProgID(const AnsiString& progID);  // nil when none; any case
  void AddObjectFactory(TComObjectFactory* factory);
  void RemoveObjectFactory(TComObjectFactory* factory);

 private:
  std::vector<TComObjectFactory*> Snapshot();
  std::mutex fMutex;
  std::vector<TComObjectFactory*> fFactories;
};
TComClassManager* ComClassManager();  // the program's table

// ---- identifiers and registration ---------------------------------------------------------------
// The class of a programmatic identifier in the program's table; an unknown
// one raises EOleSysError CO_E_CLASSSTRING.
TGUID ProgIDToClassID(const AnsiString& progID);
// The identifier of a class in the table; an unknown class raises EOleSysError REGDB_E_CLASSNOTREG.
AnsiString ClassIDToProgID(const TGUID& classID);
AnsiString CreateClassID();  // a new GUID as text
// Values of the program's key store: the key (created) gets the string value
// (EOleRegistrationError when it cannot be written); a key without subkeys is
// deleted; a string value is read ("" when there is none).
void CreateRegKey(const AnsiString& key, const AnsiString& valueName, const AnsiString& value,
                  HKEY rootKey = HKEY_CLASSES_ROOT);
void DeleteRegKey(const AnsiString& key, HKEY rootKey = HKEY_CLASSES_ROOT);
AnsiString GetRegStringValue(const AnsiString& key, const AnsiString& valueName, HKEY rootKey = HKEY_CLASSES_ROOT);
// Registers the program's factories when the name is the program's own file;
// no other library is loaded: another name raises EOleError.
void RegisterComServer(const AnsiString& dllName);
// Enters the class as served by the named service (AppID keys of the store).
void RegisterAsService(const AnsiString& classID, const AnsiString& serviceName);
inline Integer CoInitFlags = -1;  // the flags for initializing COM (-1: the default)

// ---- automation objects by name -----------------------------------------------------------------
// An object of the class that the identifier names in the program's table,
// with one reference held by the result; EOleSysError (naming the
// identifier) when the table has no such class, E_NOINTERFACE when its
// objects have no IDispatch. A binding returns Variant(CreateOleObject(n).Get()).
terrova::ComPtr<IDispatch> CreateOleObject(const AnsiString& className);
// The running object that the program entered for the class (RegisterActiveObject);
// EOleSysError MK_E_UNAVAILABLE when there is none.
terrova::ComPtr<IDispatch> GetActiveOleObject(const AnsiString& className);
// The program's running objects: one per class, the last entered wins; the
// registration number revokes it.
HRESULT RegisterActiveObject(IUnknown* unk, const TGUID& classID, Cardinal flags, Cardinal& registration);
HRESULT RevokeActiveObject(Cardinal registration);
HRESULT GetActiveObject(const TGUID& classID, IUnknown** unk);
