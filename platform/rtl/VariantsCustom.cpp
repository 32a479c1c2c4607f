/*
 * Keeps a process-wide table of custom Variant types and of array locks, and supplies the default
 * behaviour such types start from. Constructing a TCustomVariantType enters it under a type code
 * and destroying it removes the entry; FindCustomVariantType turns a code back into the object.
 * Array locks are counted per shared array rather than per Variant, under the same mutex as the
 * types. The rest answers interface queries and turns result codes and conversion exceptions into
 * the Variant exceptions.
 */
#include "VariantsCustom.h"

#include <exception>
#include <map>
#include <mutex>

#include "RtlConsts.h"
#include "TypInfo.h"

namespace {
// The registered custom types by code, and the lock counts of locked arrays.
struct TRegistry {
  // Guards both maps. It is not recursive, so code holding it must not call a function here that
  // locks it again.
  std::mutex Lock;
  // The pointers are not owned; each type object removes its own entry when destroyed.
  std::map<TVarType, TCustomVariantType*> Types;
  // An entry exists only while its count is above zero, so presence alone means locked.
  std::map<const terrova::detail::VarArrayRep*, Integer> Locks;
};
TRegistry& Registry() {
  static TRegistry* r = new TRegistry();  // lives past the last type freed at exit
  return *r;
}

[[noreturn]] void TypeCodeError(const char* text, TVarType code, const AnsiString& by = "") {
  throw EVariantError(Format(text, Integer(code), by));
}
[[noreturn]] void Abstract() { throw EAbstractError(RtlConsts::SAbstractError); }

// Direct ends a chain of Variant references, but a by-reference array still points at another
// Variant, so the search goes on there until a plain array is reached.
terrova::detail::VarArrayRep* ArrayOf(const Variant& a) {
  const Variant& d = terrova::detail::Direct(a);
  if ((d.VType() & varArray) == 0) throw EVariantNotAnArrayError("Variant is not an array");
  if (d.VType() & varByRef) return ArrayOf(*static_cast<const Variant*>(d.RawRef()));
  return d.RawArray();
}
}  // namespace

// ---- custom types -------------------------------------------------------------------------
TR_CLASS_IMPL(TCustomVariantType) {}
TR_CLASS_IMPL(TInvokeableVariantType) {}

TCustomVariantType::TCustomVariantType() {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  // Takes the lowest free code, so the code of a destroyed type can be given out again.
  TVarType code = CFirstUserType;
  while (r.Types.count(code)) ++code;
  // A code above varTypeMask could never be found again, since FindCustomVariantType masks its
  // argument.
  if (code > varTypeMask) TypeCodeError("Custom variant type ($%.4x) is out of range", code);
  fVarType = code;
  r.Types[code] = this;
}
TCustomVariantType::TCustomVariantType(TVarType requestedVarType) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  if (requestedVarType < CFirstUserType || requestedVarType > varTypeMask)
    TypeCodeError("Custom variant type ($%.4x) is out of range", requestedVarType);
  if (auto it = r.Types.find(requestedVarType); it != r.Types.end())
    TypeCodeError("Custom variant type ($%.4x) already used by %s", requestedVarType, it->second->ClassName());
  fVarType = requestedVarType;
  r.Types[requestedVarType] = this;
}
TCustomVariantType::~TCustomVariantType() {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  // Erases only an entry that still points at this object, never one belonging to another type.
  if (auto it = r.Types.find(fVarType); it != r.Types.end() && it->second == this) r.Types.erase(it);
}

HRESULT TCustomVariantType::QueryInterface(const TGUID&, void** obj) {
  if (obj) *obj = nullptr;
  return E_NOINTERFACE;
}
// By default either operand's promotion accepts every operator and names this type as the one
// required.
bool TCustomVariantType::LeftPromotion(const TVarData&, TVarOp, TVarType& requiredVarType) {
  requiredVarType = fVarType;
  return true;
}
bool TCustomVariantType::RightPromotion(const TVarData&, TVarOp, TVarType& requiredVarType) {
  requiredVarType = fVarType;
  return true;
}
bool TCustomVariantType::OlePromotion(const TVarData&, TVarType& requiredVarType) {
  requiredVarType = varOleStr;
  return true;
}
bool TCustomVariantType::IsClear(const TVarData&) { return false; }
void TCustomVariantType::Cast(TVarData&, const TVarData& source) { VarCastError(source.VType, fVarType); }
void TCustomVariantType::CastTo(TVarData&, const TVarData& source, TVarType varType) {
  VarCastError(source.VType, varType);
}
void TCustomVariantType::CastToOle(TVarData& dest, const TVarData& source) {
  // Preset so that the error below still names a target type when OlePromotion refuses without
  // setting one.
  TVarType t = varOleStr;
  // The defaults ask for varOleStr and then raise in CastTo, so a type that supplies CastTo alone
  // already gets a wide string form.
  if (OlePromotion(source, t)) CastTo(dest, source, t);
  else VarCastError(source.VType, t);
}
void TCustomVariantType::Clear(TVarData&) { Abstract(); }
void TCustomVariantType::Copy(TVarData&, const TVarData&, bool) { Abstract(); }
void TCustomVariantType::BinaryOp(TVarData&, const TVarData&, TVarOp) { VarInvalidOp(); }
void TCustomVariantType::UnaryOp(TVarData&, TVarOp) { VarInvalidOp(); }
// Derives all six comparisons from one three-way Compare: with crLessThan, opCmpLE gives true
// because the result is not crGreaterThan. A Compare that leaves the result untouched counts as
// equal.
bool TCustomVariantType::CompareOp(const TVarData& left, const TVarData& right, TVarOp op) {
  TVarCompareResult r = crEqual;
  Compare(left, right, r);
  switch (op) {
    case opCmpEQ: return r == crEqual;
    case opCmpNE: return r != crEqual;
    case opCmpLT: return r == crLessThan;
    case opCmpLE: return r != crGreaterThan;
    case opCmpGT: return r == crGreaterThan;
    case opCmpGE: return r != crLessThan;
    default: VarInvalidOp();
  }
}
void TCustomVariantType::Compare(const TVarData&, const TVarData&, TVarCompareResult&) { VarInvalidOp(); }

AnsiString TInvokeableVariantType::FixupIdent(const AnsiString& name) { return name; }
// False from this and the three defaults below reports that the member was not handled.
bool TInvokeableVariantType::DoFunction(TVarData&, const TVarData&, const AnsiString&, const Variant&) {
  return false;
}
bool TInvokeableVariantType::DoProcedure(const TVarData&, const AnsiString&, const Variant&) { return false; }
bool TInvokeableVariantType::GetProperty(TVarData&, const TVarData&, const AnsiString&) { return false; }
bool TInvokeableVariantType::SetProperty(const TVarData&, const AnsiString&, const TVarData&) { return false; }

bool FindCustomVariantType(TVarType varType, TCustomVariantType*& customType) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  // Masking drops the array and by-reference bits, so 0x2110 looks up 0x0110.
  auto it = r.Types.find(TVarType(varType & varTypeMask));
  customType = it == r.Types.end() ? nullptr : it->second;
  return customType != nullptr;
}
bool VarIsCustom(const Variant& v) {
  TCustomVariantType* t = nullptr;
  return FindCustomVariantType(VarType(v), t);
}

// ---- interfaces and arrays ---------------------------------------------------------------
bool VarSupports(const Variant& v, const TGUID& iid, void** intf) {
  if (intf) *intf = nullptr;
  const Variant& d = v.Deref();
  IUnknown* u = nullptr;
  if (d.VType() == varDispatch) u = d.RawDispatch();
  else if (d.VType() == varUnknown) u = d.RawUnknown();
  if (!u) return false;
  void* found = nullptr;
  // Only S_OK with a non-null pointer counts; other success codes are taken as unsupported.
  if (u->QueryInterface(iid, &found) != S_OK || !found) return false;
  // The reference gained from QueryInterface passes to the caller, who must release it; without an
  // output pointer it is dropped at once and the call is a pure test.
  if (intf) *intf = found;
  else static_cast<IUnknown*>(found)->Release();
  return true;
}

Variant VarArrayRef(Variant& a) {
  Variant& d = a.Deref();
  if ((d.VType() & varArray) == 0) throw EVariantNotAnArrayError("Variant is not an array");
  // Points at the end of the reference chain, so that Variant, not merely a, must outlive the
  // result.
  return Variant::ByRef(&d);
}

void* VarArrayLock(Variant& a) {
  terrova::detail::VarArrayRep* rep = ArrayOf(a);
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  // The extra reference also keeps Refs above 1, which bars VarArrayPutOne from its in-place write
  // while the lock lasts.
  if (r.Locks[rep]++ == 0) rep->AddRef();  // kept while locked: its address stays taken
  // The elements are Variants whatever ElemType says, first dimension fastest: with 3 by 2 items
  // from 0, item (1,1) is at 1 + 1*3 = 4.
  return rep->Items.data();
}
void VarArrayUnlock(Variant& a) {
  // The lock is found by the array's address, so a must still lead to the array that was locked.
  // Each VarArrayLock needs its own unlock.
  terrova::detail::VarArrayRep* rep = ArrayOf(a);
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  auto it = r.Locks.find(rep);
  if (it == r.Locks.end()) throw EVariantUnexpectedError("Unexpected variant error");
  if (--it->second == 0) {
    // The entry goes before the reference, so the map never holds the address of a freed array.
    r.Locks.erase(it);
    rep->Release();
  }
}
bool VarArrayIsLocked(const terrova::detail::VarArrayRep* array) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  // The pointer serves only as a key and is not followed.
  return r.Locks.count(array) != 0;
}

void DynArrayToVariant(Variant& v, const void* dynArray, const void*) {
  // Only a null array is accepted, giving an Empty Variant; the reverse function likewise takes
  // just Empty or Null.
  if (dynArray) throw EVariantInvalidArgError("Invalid argument");
  v.Clear();
}
void DynArrayFromVariant(void*& dynArray, const Variant& v, const void*) {
  if (!VarIsEmpty(v) && !VarIsNull(v)) throw EVariantInvalidArgError("Invalid argument");
  dynArray = nullptr;
}

// ---- result codes -----------------------------------------------------------------------------
void VarResultCheck(HRESULT result) {
  // HRESULT is signed and failures are negative, hence the cast to match the unsigned labels. Any
  // code but 0 raises, even a success code such as 1.
  switch (uint32_t(result)) {
    case 0: return;  // S_OK
    case 0x80020005u: VarCastError();                                                    // DISP_E_TYPEMISMATCH
    case 0x80020008u: VarBadTypeError();                                                 // DISP_E_BADVARTYPE
    case 0x8002000Au: throw EVariantOverflowError("Variant overflow");                   // DISP_E_OVERFLOW
    case 0x8002000Bu: throw EVariantBadIndexError("Variant or safe array index out of bounds");  // DISP_E_BADINDEX
    case 0x8002000Du: throw EVariantArrayLockedError("Variant or safe array is locked");  // DISP_E_ARRAYISLOCKED
    case 0x80070057u: throw EVariantInvalidArgError("Invalid argument");                 // E_INVALIDARG
    case 0x8007000Eu: throw EVariantOutOfMemoryError("Variant operation ran out of memory");  // E_OUTOFMEMORY
    case 0x80004001u: throw EVariantNotImplError("Operation not supported");             // E_NOTIMPL
    default: throw EVariantUnexpectedError("Unexpected variant error");
  }
}

void HandleConversionException(TVarType sourceType, TVarType destType) {
  // Meant to be called inside a catch block: the exception in flight is rethrown to sort it by
  // type, so ERangeError becomes a Variant overflow error.
  if (std::exception_ptr p = std::current_exception()) {
    try {
      std::rethrow_exception(p);
    } catch (const EConvertError&) {
      VarCastError(sourceType, destType);
    } catch (const EOverflow&) {
      VarOverflowError(sourceType, destType);
    } catch (const EIntOverflow&) {
      VarOverflowError(sourceType, destType);
    } catch (const ERangeError&) {
      VarOverflowError(sourceType, destType);
    }
    // anything else passes as it was
  }
  // Reached only when no exception is in flight.
  VarCastError(sourceType, destType);
}
