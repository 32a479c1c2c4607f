/*
 * Makes the COM support library callable from scripts. The registration block at the end gives
 * each routine, class, property and enumeration its script name, and binds it either straight to
 * the native member or to one of the small adapters above it. An adapter stands where script
 * values don't fit the native signature: it unpacks Variants, makes the native call and packs the
 * outcome again. GUIDs travel as record values, so their parameter and result types are renamed to
 * TGUID while registering. Adapters that get an HRESULT hand it back to the script as the result
 * and raise nothing for a failure code themselves.
 */
#include "ComObj.h"
#include "ImportUnit.h"
#include "RtlBind.h"
#include "RtlImports.h"
#include "RtlRecords.h"

namespace {
using terrova::imports::CtorThrough;
using terrova::imports::MarkVirtual;
using terrova::imports::PropThrough;
using terrova::imports::RecordArg;

// GUID arguments: a nil record calls nothing and gives the zero value.
AnsiString GUIDToStringOf(Variant g) {
  const TGUID* p = RecordArg<TGUID>(g);
  return p ? GUIDToString(*p) : AnsiString();
}
AnsiString ClassIDToProgIDOf(Variant g) {
  const TGUID* p = RecordArg<TGUID>(g);
  return p ? ClassIDToProgID(*p) : AnsiString();
}
TComObjectFactory* FactoryFromClassIDOf(TComClassManager* m, Variant g) {
  const TGUID* p = RecordArg<TGUID>(g);
  return p ? m->GetFactoryFromClassID(*p) : nullptr;
}
using terrova::marshal::Value;

// ---- routines --------------------------------------------------------------------------------
// The registry routines take the root key as an optional last argument: a
// 64-bit integer cut to 32 bits; without it HKEY_CLASSES_ROOT. args holds the
// arguments last first; any other count calls nothing.
HKEY RootArg(Integer argc, Integer required, Variant* args) {
  // An argument beyond the required ones is the root, and as the last one it sits at args[0].
  // CreateRegKey with 4 arguments has required = 3, so args[0] is p3; with 3 arguments args[0] is
  // p2 and must not be read as a root.
  return argc > required ? HKEY(UInt64(Value<Int64>::From(args[0]))) : HKEY_CLASSES_ROOT;
}
// Turns a call-order index into the reversed array: with argc = 3, i = 0 reads args[2] and i = 2
// reads args[0]. The caller must have checked argc first, since i is not tested against it.
AnsiString Arg(Integer argc, Variant* args, Integer i) { return Value<AnsiString>::From(args[argc - 1 - i]); }

void CreateRegKeyThunk(Integer argc, Variant* args, Variant&) {
  // The count is tested before any Arg call, which would otherwise index outside args.
  if (argc != 3 && argc != 4) return;
  CreateRegKey(Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 2), RootArg(argc, 3, args));
}
void DeleteRegKeyThunk(Integer argc, Variant* args, Variant&) {
  if (argc != 1 && argc != 2) return;
  DeleteRegKey(Arg(argc, args, 0), RootArg(argc, 1, args));
}
void GetRegStringValueThunk(Integer argc, Variant* args, Variant& result) {
  // On a wrong count result keeps whatever the caller put in it.
  if (argc != 2 && argc != 3) return;
  result = Variant(GetRegStringValue(Arg(argc, args, 0), Arg(argc, args, 1), RootArg(argc, 2, args)));
}

// ---- GUID properties -------------------------------------------------------------------------
// A GUID written from a record wrapper holding at least the 16 bytes;
// anything else is ignored.
bool GuidFrom(const Variant& v, TGUID& g) {
  IDispatch* d = nullptr;
  // False leaves g unwritten, so a caller may use g only after true.
  if (VarType(v) != varDispatch || !VarToDispatch(v, d) || !d) return false;
  auto* w = dynamic_cast<TZJRecordWrapper*>(d);
  // The size test must come before the copy, which reads a full TGUID from the record's data. A
  // larger record passes, and its leading 16 bytes are taken as the GUID.
  if (!w || w->RecordType()->Size < sizeof(TGUID)) return false;
  std::memcpy(&g, w->GetRecordData(), sizeof(TGUID));
  return true;
}
TGUID ErrorIIDOf(TComObjectFactory* f) { return f->ErrorIID(); }
void SetErrorIIDOf(TComObjectFactory* f, const Variant& v) {
  TGUID g;
  // A value that holds no GUID leaves the factory's present ErrorIID in place.
  if (GuidFrom(v, g)) f->SetErrorIID(g);
}

// ---- objects ---------------------------------------------------------------------------------
// Create of a COM class makes an object through the class's factory.
TComObject* MakeComObject(TClass k) { return ComClassManager()->GetFactoryFromClass(k)->CreateComObject(nullptr); }

// The interface a query found reaches the script as the object itself; the
// reference it took stays counted until the script releases it.
HRESULT ObjQueryInterfaceOf(TComObject* o, Variant iidArg, Variant& obj) {
  const TGUID* iid = RecordArg<TGUID>(iidArg);
  // Without a GUID the query is skipped and obj keeps its former value, although the result is
  // S_OK.
  if (!iid) return S_OK;
  void* p = nullptr;
  const HRESULT hr = o->ObjQueryInterface(*iid, &p);
  // The script gets o rather than the raw pointer p, which only shows that something was found. A
  // failed query empties obj, so no earlier object lingers there.
  obj = SUCCEEDED(hr) && p ? ObjectToVariant(o) : Variant();
  return hr;
}
ULONG ObjAddRefOf(TComObject* o) { return o->ObjAddRef(); }
ULONG ObjReleaseOf(TComObject* o) { return o->ObjRelease(); }

HRESULT TypeInfoCountOf(TAutoObject* o, Integer& count) {
  // Starts at zero so that count is defined even if the call fails without writing it.
  UINT n = 0;
  const HRESULT hr = o->GetTypeInfoCount(&n);
  count = Integer(n);
  return hr;
}
HRESULT TypeInfoOf(TAutoObject* o, Integer index, Integer locale, Variant& info) {
  ITypeInfo* t = nullptr;
  // The casts keep the bits, so a negative index arrives as a large unsigned one: -1 becomes
  // 4294967295.
  const HRESULT hr = o->GetTypeInfo(UINT(index), LCID(locale), &t);
  info = Variant();  // no type information is provided
  return hr;
}
// Names: one name or an array of names, of which the first count are looked
// up; the ids come back the same way (one Integer, or an array).
HRESULT IDsOfNamesOf(TAutoObject* o, Variant iid, Variant names, Integer count, Integer locale, Variant& ids) {
  // The GUID is only checked for presence and isn't passed on; without it ids stays untouched.
  if (!RecordArg<TGUID>(iid)) return S_OK;
  std::vector<WideString> list;
  if (VarIsArray(names)) {
    for (const Variant& n : terrova::marshal::ArrayItems(names)) list.push_back(Value<WideString>::From(n));
  } else {
    list.push_back(Value<WideString>::From(names));
  }
  // Keeps the lookup inside list: with two names, a count of 5 becomes 2 and a count of -1 becomes
  // 0.
  const size_t n = size_t(std::clamp<Integer>(count, 0, Integer(list.size())));
  // Filled in advance, so a name the lookup leaves unset comes back as DISPID_UNKNOWN, which is
  // -1.
  std::vector<DISPID> found(n, DISPID_UNKNOWN);
  const HRESULT hr = o->GetIDsOfNames(list.data(), UINT(n), LCID(locale), found.data());
  // The shape of ids follows the clamped count, not the shape of names: an array of three names
  // with count 1 still gives a single Integer, and a count of 0 takes the array branch with no
  // items.
  if (n == 1) {
    ids = Variant(Integer(found[0]));
  } else {
    std::vector<Variant> items;
    for (DISPID id : found) items.push_back(Variant(Integer(id)));
    ids = VarArrayOf(items);
  }
  return hr;
}
// Params: the arguments in call order (an array, one value, or Empty for
// none); the result comes back in varResult.
HRESULT InvokeOf(TAutoObject* o, Integer id, const TGUID&, Integer, Word flags, Variant& params, Variant& varResult,
                 void*, void*) {
  std::vector<Variant> args;
  const Variant& p = terrova::marshal::Referred(params);
  if (VarIsArray(p)) args = terrova::marshal::ArrayItems(p);
  else if (!VarIsEmpty(p)) args.push_back(p);
  Variant result;
  EXCEPINFO info;
  const HRESULT hr = terrova::InvokeWith(o, DISPID(id), flags, args, result, info);
  // Assigned whatever hr is, so after a failure varResult no longer holds its earlier value.
  varResult = result;
  return hr;
}
// TGUID's own unit registers later, so the listings name the record here
// (and the GUID parameters taken as Variants, at the indexes given).
bind::MemberReg Guids(bind::MemberReg r, std::initializer_list<size_t> guidParams = {}) {
  // A registration without info passes through unchanged.
  if (TMethodInfo* m = r.info()) {
    // Renames every parameter listed as "record", so use this only on members whose record
    // parameters are all GUIDs.
    for (TParamMeta& p : m->Params)
      if (p.TypeName == "record") p.TypeName = "TGUID";
    for (size_t i : guidParams) {
      // Indexes skip the object an adapter takes first: for InvokeOf, 0 is id and 1 is the GUID.
      // Each index must exist in Params, as no range check is made.
      m->Params[i].TypeName = "TGUID";
      m->Params[i].Flags = pmConst;
    }
    if (m->ResultType == "record") m->ResultType = "TGUID";
  }
  return r;
}
bind::PropReg Guid(bind::PropReg r) {
  if (r.info()) r.info()->TypeName = "TGUID";
  return r;
}
}  // namespace

TR_IMPORT_UNIT(ComObj_imp) {
  const Byte c = pmConst;
  u.routine("OleError", [](Integer code) { OleError(HRESULT(code)); }, {"p0"});
  u.routine("OleCheck", [](Integer code) { OleCheck(HRESULT(code)); }, {"p0"});
  Guids(u.routine("StringToGUID", &StringToGUID, {"p0"}));
  // The adapter's parameter is a Variant, so the signature is written out to list it as a const
  // TGUID.
  u.routine("GUIDToString", &GUIDToStringOf).signature({{"p0", "TGUID", c}}, "string");
  Guids(u.routine("ProgIDToClassID", &ProgIDToClassID, {"p0"}));
  u.routine("ClassIDToProgID", &ClassIDToProgIDOf).signature({{"p0", "TGUID", c}}, "string");
  // A thunk sees only a count and an array, so its parameter names and types have to be given
  // here.
  u.routine("CreateRegKey", &CreateRegKeyThunk)
      .signature({{"p0", "string", c}, {"p1", "string", c}, {"p2", "string", c}, {"p3", "LongWord"}});
  u.routine("DeleteRegKey", &DeleteRegKeyThunk).signature({{"p0", "string", c}, {"p1", "LongWord"}});
  u.routine("GetRegStringValue", &GetRegStringValueThunk)
      .signature({{"p0", "string", c}, {"p1", "string", c}, {"p2", "LongWord"}}, "string");
  u.routine("RegisterComServer", &RegisterComServer, {"p0"});
  u.routine("RegisterAsService", &RegisterAsService, {"p0", "p1"});
  u.routine("CreateClassID", &CreateClassID);
  u.routine("ComClassManager", &ComClassManager);

  {
    auto k = u.cls<EOleException>();
    k.ctor<AnsiString, Integer, AnsiString, AnsiString, Integer>("Create");
    k.prop<&EOleException::HelpFile, &EOleException::HelpFile>("HelpFile");
    k.prop<&EOleException::Source, &EOleException::Source>("Source");
  }
  {
    auto k = u.cls<EOleSysError>();
    k.ctor<AnsiString, Integer, Integer>("Create");
    k.prop<&EOleSysError::ErrorCode, &EOleSysError::ErrorCode>("ErrorCode");
  }
  Guid(u.cls<TAutoIntfObject>().prop<&TAutoIntfObject::DispIID>("DispIID"));
  {
    auto k = u.cls<TAutoObject>();
    MarkVirtual({Guids(k.methodOf<&IDsOfNamesOf>("GetIDsOfNames").conv(ccStdcall), {0}),
                 k.methodOf<&TypeInfoOf>("GetTypeInfo").conv(ccStdcall),
                 k.methodOf<&TypeInfoCountOf>("GetTypeInfoCount").conv(ccStdcall),
                 Guids(k.methodOf<&InvokeOf>("Invoke").conv(ccStdcall), {1})});
  }
  Guid(u.cls<TAutoObjectFactory>().prop<&TAutoObjectFactory::EventIID>("EventIID"));
  {
    auto k = u.cls<TComClassManager>();
    k.ctor<>("Create");
    k.methodOf<&FactoryFromClassIDOf>("GetFactoryFromClassID")
        .signature({{"p0", "TGUID", pmConst}}, "TComObjectFactory");
  }
  {
    auto k = u.cls<TComObject>();
    using T = TComObject;
    // MakeComObject receives the class being created and looks up the factory by it, so the
    // factory decides how the object is built.
    CtorThrough<T, &MakeComObject>("Create");
    MarkVirtual({QB_METHOD(k, Initialize), k.methodOf<&ObjAddRefOf>("ObjAddRef").conv(ccStdcall),
                 Guids(k.methodOf<&ObjQueryInterfaceOf>("ObjQueryInterface").conv(ccStdcall), {0}),
                 k.methodOf<&ObjReleaseOf>("ObjRelease").conv(ccStdcall)});
    k.prop<&T::Factory>("Factory");
    k.prop<&T::RefCount>("RefCount");
  }
  {
    auto k = u.cls<TComObjectFactory>();
    using T = TComObjectFactory;
    MarkVirtual({QB_METHOD(k, GetProgID)});
    QB_METHOD(k, RegisterClassObject);
    MarkVirtual({QB_METHOD(k, UpdateRegistry)});
    Guid(k.prop<&T::ClassID>("ClassID"));
    k.prop<&T::ClassName>("ClassName");
    k.prop<&T::ComServer>("ComServer");
    k.prop<&T::Description>("Description");
    // Goes through the adapter pair because the setter has to accept a Variant and pick the GUID
    // out of it.
    PropThrough<T, &ErrorIIDOf, &SetErrorIIDOf>("ErrorIID", "TGUID");
    k.prop<&T::ProgID>("ProgID");
    k.prop<&T::Instancing>("Instancing");
    k.prop<&T::ShowErrors, &T::SetShowErrors>("ShowErrors");
    k.prop<&T::ThreadingModel>("ThreadingModel");
  }
  {
    auto k = u.cls<TComServerObject>();
    using T = TComServerObject;
    MarkVirtual({QB_METHOD(k, CountObject), QB_METHOD(k, CountFactory), QB_METHOD(k, GetHelpFileName),
                 QB_METHOD(k, GetServerFileName), QB_METHOD(k, GetServerKey), QB_METHOD(k, GetServerName),
                 QB_METHOD(k, GetStartSuspended), QB_METHOD(k, SetHelpFileName)});
    // These accessors are registered twice, as methods above and as properties here; of the five
    // properties only HelpFileName has a setter.
    k.prop<&T::GetHelpFileName, &T::SetHelpFileName>("HelpFileName");
    k.prop<&T::GetServerFileName>("ServerFileName");
    k.prop<&T::GetServerKey>("ServerKey");
    k.prop<&T::GetServerName>("ServerName");
    k.prop<&T::GetStartSuspended>("StartSuspended");
  }
  u.event<TFactoryProc>("TFactoryProc", {"Factory"});
  // Also lists four classes that get no members of their own above: EOleError,
  // EOleRegistrationError, TTypedComObject and TTypedComObjectFactory.
  u.classes({EOleError::StaticClass(), EOleException::StaticClass(), EOleRegistrationError::StaticClass(),
             EOleSysError::StaticClass(), TAutoIntfObject::StaticClass(), TAutoObject::StaticClass(),
             TAutoObjectFactory::StaticClass(), TComClassManager::StaticClass(), TComObject::StaticClass(),
             TComObjectFactory::StaticClass(), TComServerObject::StaticClass(), TTypedComObject::StaticClass(),
             TTypedComObjectFactory::StaticClass()});
  u.enumConsts<TClassInstancing>();
  u.enumConsts<TThreadingModel>();
  u.var<&CoInitFlags>("CoInitFlags");
}
