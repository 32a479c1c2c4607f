// Variants: the OLE-compatible Variant, its conversions, operators and arrays.
#pragma once

#include <atomic>
#include <bit>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "SysUtils.h"

class IUnknown;   // ComBase.h
class IDispatch;  // ComBase.h

using TVarType = Word;

enum : TVarType {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varDispatch = 0x0009,
  varError = 0x000A,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varUnknown = 0x000D,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varStrArg = 0x0048,
  varString = 0x0100,
  varAny = 0x0101,
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
  varByRef = 0x4000,
};

// ---- exceptions ---------------------------------------------------------------
TR_EXCEPTION(EVariantError, Exception)
TR_EXCEPTION(EVariantInvalidOpError, EVariantError)
TR_EXCEPTION(EVariantTypeCastError, EVariantError)
TR_EXCEPTION(EVariantOverflowError, EVariantError)
TR_EXCEPTION(EVariantInvalidArgError, EVariantError)
TR_EXCEPTION(EVariantBadVarTypeError, EVariantError)
TR_EXCEPTION(EVariantBadIndexError, EVariantError)
TR_EXCEPTION(EVariantArrayLockedError, EVariantError)
TR_EXCEPTION(EVariantNotAnArrayError, EVariantError)
TR_EXCEPTION(EVariantArrayCreateError, EVariantError)
TR_EXCEPTION(EVariantNotImplError, EVariantError)
TR_EXCEPTION(EVariantOutOfMemoryError, EVariantError)
TR_EXCEPTION(EVariantUnexpectedError, EVariantError)
TR_EXCEPTION(EVariantDispatchError, EVariantError)
TR_EXCEPTION(EVariantRangeCheckError, EVariantOverflowError)
TR_EXCEPTION(EVariantInvalidNullOpError, EVariantInvalidOpError)

namespace terrova::detail {
struct VarStrRep;   // shared immutable AnsiString bytes
struct VarWStrRep;  // shared immutable UTF-16 text
struct VarArrayRep; // bounds and elements, copied on write
}  // namespace terrova::detail

// A Variant is 16 bytes: the type code and an 8-byte payload, written whole
// (small kinds zero-extended, so that a following 8-byte read forwards). Kinds without a
// managed payload copy as plain bytes; strings share one immutable buffer,
// interfaces hold a reference, arrays are copied on write. A by-reference
// Variant (varByRef | kind) points at a host value and is followed on reading.
class Variant {
 public:
  Variant() noexcept { fData.vInt64 = 0; }
  Variant(const Variant& v) noexcept : fType(v.fType), fData(v.fData) {
    if (IsManagedType(fType)) AddRefPayload();
  }
  Variant(Variant&& v) noexcept : fType(v.fType), fData(v.fData) { v.fType = varEmpty; }
  ~Variant() {
    if (IsManagedType(fType)) ReleasePayload();
  }
  Variant& operator=(const Variant& v) noexcept {
    if (!IsManagedType(fType) && !IsManagedType(v.fType)) {
      fType = v.fType;
      fData = v.fData;
      return *this;
    }
    return AssignManaged(v);
  }
  Variant& operator=(Variant&& v) noexcept {
    if (this != &v) {
      if (IsManagedType(fType)) ReleasePayload();
      fType = v.fType;
      fData = v.fData;
      v.fType = varEmpty;
    }
    return *this;
  }

  Variant(Integer v) noexcept : fType(varInteger) { fData.vInt64 = Int64(uint32_t(v)); }
  Variant(Int64 v) noexcept : fType(varInt64) { fData.vInt64 = v; }
  Variant(SmallInt v) noexcept : fType(varSmallint) { fData.vInt64 = Int64(uint16_t(v)); }
  Variant(ShortInt v) noexcept : fType(varShortInt) { fData.vInt64 = Int64(uint8_t(v)); }
  Variant(Byte v) noexcept : fType(varByte) { fData.vInt64 = v; }
  Variant(Word v) noexcept : fType(varWord) { fData.vInt64 = v; }
  Variant(LongWord v) noexcept : fType(varLongWord) { fData.vInt64 = v; }
  Variant(Single v) noexcept : fType(varSingle) { fData.vInt64 = std::bit_cast<uint32_t>(v); }
  Variant(Double v) noexcept : fType(varDouble) { fData.vDouble = v; }
  Variant(Currency v) noexcept : fType(varCurrency) { fData.vInt64 = v.Value; }
  // Only a real bool makes a Boolean (no pointer or number slips in).
  template <class B>
    requires std::is_same_v<B, bool>
  Variant(B v) noexcept : fType(varBoolean) {
    fData.vInt64 = v ? 0xFFFF : 0;
  }
  Variant(const char* s);                // varString
  Variant(std::string_view s);           // varString
  Variant(const AnsiString& s) : Variant(std::string_view(s)) {}
  Variant(const char16_t* s);            // varOleStr
  Variant(std::u16string_view s);        // varOleStr
  Variant(const WideString& s) : Variant(std::u16string_view(s)) {}
  Variant(IDispatch* d);                 // varDispatch, takes a reference
  Variant(IUnknown* u);                  // varUnknown, takes a reference

  static Variant Null() noexcept { Variant v; v.fType = varNull; return v; }
  static Variant FromDate(TDateTime d) noexcept { Variant v; v.fType = varDate; v.fData.vDouble = d; return v; }
  static Variant FromError(int32_t code) noexcept { Variant v; v.fType = varError; v.fData.vInt64 = Int64(uint32_t(code)); return v; }
  // By reference: the Variant points at the host value, which must outlive it.
  static Variant ByRef(Variant* target) noexcept { return MakeRef(varVariant, target); }
  static Variant ByRef(Integer* target) noexcept { return MakeRef(varInteger, target); }
  static Variant ByRef(SmallInt* target) noexcept { return MakeRef(varSmallint, target); }
  static Variant ByRef(Double* target) noexcept { return MakeRef(varDouble, target); }
  static Variant ByRef(Int64* target) noexcept { return MakeRef(varInt64, target); }
  static Variant ByRef(AnsiString* target) noexcept { return MakeRef(varString, target); }
  static Variant ByRef(WideString* target) noexcept { return MakeRef(varOleStr, target); }
  // A reference of any scalar kind (varSmallint .. varInt64 except strings and
  // interfaces) to storage of that kind; varBoolean points at a 16-bit -1/0.
  static Variant ByRefOf(TVarType kind, void* target);

  TVarType VType() const noexcept { return fType; }
  void Clear() noexcept {
    if (IsManagedType(fType)) ReleasePayload();
    fType = varEmpty;
    fData.vInt64 = 0;
  }
  bool IsEmpty() const noexcept { return fType == varEmpty; }
  bool IsNull() const noexcept { return fType == varNull; }
  bool IsInteger() const noexcept { return fType == varInteger; }

  // Raw payload access for the kind the caller has tested (no conversion).
  Integer RawInteger() const noexcept { return fData.vInteger; }
  Int64 RawInt64() const noexcept { return fData.vInt64; }
  Double RawDouble() const noexcept { return fData.vDouble; }
  IDispatch* RawDispatch() const noexcept { return fData.vDispatch; }
  IUnknown* RawUnknown() const noexcept { return fData.vUnknown; }
  void* RawRef() const noexcept { return fData.vPointer; }
  terrova::detail::VarArrayRep* RawArray() const noexcept { return fData.vArray; }
  // The text of a varString / varOleStr Variant (empty for any other kind).
  std::string_view RawAnsi() const noexcept;
  std::u16string_view RawWide() const noexcept;
  // Appends to the text (a value of another kind is first converted to a
  // string); grows the buffer in place while this Variant is its only holder.
  void AppendString(std::string_view s);
  // Cuts the text, or pads it with zero characters, to length characters; in
  // place while this Variant is its only holder. A wide string stays wide; a
  // value of another kind is first converted to a string. A length beyond the
  // longest text raises EVariantOutOfMemoryError before anything changes.
  void SetStringLength(size_t length);

  // The Variant at the end of a chain of varByRef | varVariant references;
  // other Variants are themselves.
  const Variant& Deref() const noexcept;
  Variant& Deref() noexcept;
  // The value with every reference resolved (a typed reference becomes a
  // Variant of its kind).
  Variant Value() const;
  // Writes through a by-reference Variant (converting to the referenced kind);
  // a plain Variant is assigned.
  void PutValue(const Variant& v);

  // Conversions with the platform's rules; errors raise EVariantTypeCastError
  // or EVariantOverflowError.
  Integer AsInteger() const { return fType == varInteger ? fData.vInteger : AsIntegerSlow(); }
  Int64 AsInt64() const;
  Double AsDouble() const { return fType == varDouble ? fData.vDouble : AsDoubleSlow(); }
  Single AsSingle() const;
  Boolean AsBoolean() const { return fType == varBoolean ? fData.vBoolean != 0 : AsBooleanSlow(); }
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  AnsiString AsString() const;     // Null raises, as the strict conversion does
  WideString AsWideString() const;

  friend void swap(Variant& a, Variant& b) noexcept {
    std::swap(a.fType, b.fType);
    std::swap(a.fData, b.fData);
  }

  static bool IsManagedType(TVarType t) noexcept {
    return t < 64 ? ((kManagedMask >> t) & 1) != 0 : (t == varString || (t & (varArray | varByRef)) == varArray);
  }

 private:
  friend struct VariantAccess;
  static constexpr uint64_t kManagedMask = (1ull << varOleStr) | (1ull << varDispatch) | (1ull << varUnknown);
  static Variant MakeRef(TVarType kind, void* p) noexcept {
    Variant v;
    v.fType = TVarType(varByRef | kind);
    v.fData.vPointer = p;
    return v;
  }
  Variant& AssignManaged(const Variant& v) noexcept;
  void AddRefPayload() const noexcept;
  void ReleasePayload() noexcept;
  Integer AsIntegerSlow() const;
  Double AsDoubleSlow() const;
  Boolean AsBooleanSlow() const;

  TVarType fType = varEmpty;

 public:
  union Payload {
    Integer vInteger;
    SmallInt vSmallInt;
    ShortInt vShortInt;
    Byte vByte;
    Word vWord;
    LongWord vLongWord;
    Int64 vInt64;
    Single vSingle;
    Double vDouble;
    SmallInt vBoolean;
    void* vPointer;
    terrova::detail::VarStrRep* vString;
    terrova::detail::VarWStrRep* vOleStr;
    terrova::detail::VarArrayRep* vArray;
    IDispatch* vDispatch;
    IUnknown* vUnknown;
  };

 private:
  Payload fData;
};
static_assert(sizeof(Variant) == 16);

using OleVariant = Variant;

inline Variant Unassigned() { return Variant(); }
inline Variant Null() { return Variant::Null(); }

// ---- settings that change the operations for the whole program --------------------------
enum TNullCompareRule { ncrError, ncrStrict, ncrLoose };
enum TBooleanToStringRule { bsrAsIs, bsrLower, bsrUpper };
extern Variant EmptyParam;                     // an omitted optional argument (varError, DISP_E_PARAMNOTFOUND)
// Comparing with Null: ncrLoose (the default) lets Null equal only Null and
// sort below everything; ncrStrict makes every comparison with Null false;
// ncrError raises EVariantInvalidNullOpError.
extern TNullCompareRule NullEqualityRule;
extern TNullCompareRule NullMagnitudeRule;
extern bool NullStrictConvert;                 // Null to a number, Boolean or string raises (default)
extern AnsiString NullAsStringValue;           // the text of Null ("" by default)
extern bool PackVarCreation;                   // kept for scripts; has no effect here
extern TBooleanToStringRule BooleanToStringRule;  // "True", "true" or "TRUE"
extern bool OleVariantInt64AsDouble;           // kept for scripts; has no effect here
bool VarIsEmptyParam(const Variant& v);

// ---- type tests -----------------------------------------------------------------
TVarType VarType(const Variant& v);
Variant VarAsType(const Variant& v, TVarType type);
bool VarIsType(const Variant& v, TVarType type);
bool VarIsByRef(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsClear(const Variant& v);
bool VarIsStr(const Variant& v);
bool VarIsOrdinal(const Variant& v);
bool VarIsFloat(const Variant& v);
bool VarIsNumeric(const Variant& v);
bool VarIsArray(const Variant& v);
bool VarIsError(const Variant& v, int32_t& code);
Variant VarAsError(int32_t code);
void VarCheckEmpty(const Variant& v);  // raises EVariantInvalidOpError for Empty
Variant VarCopyNoInd(const Variant& v);
AnsiString VarTypeAsText(TVarType type);

// ---- conversions -------------------------------------------------------------------
AnsiString VarToStr(const Variant& v);                      // Null gives ""
AnsiString VarToStrDef(const Variant& v, const AnsiString& def);  // Null gives def
WideString VarToWideStr(const Variant& v);
WideString VarToWideStrDef(const Variant& v, const WideString& def);
TDateTime VarToDateTime(const Variant& v);
Variant VarFromDateTime(TDateTime d);

// ---- operators ------------------------------------------------------------------------
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);
bool VarInRange(const Variant& v, const Variant& lo, const Variant& hi);
Variant VarEnsureRange(const Variant& v, const Variant& lo, const Variant& hi);

namespace terrova {
// The out-of-line paths of the operators below.
Variant VarAdd(const Variant& a, const Variant& b);
Variant VarSub(const Variant& a, const Variant& b);
Variant VarMul(const Variant& a, const Variant& b);
Variant VarDivide(const Variant& a, const Variant& b);  // "/": always a Double
Variant VarIntDiv(const Variant& a, const Variant& b);  // div
Variant VarMod(const Variant& a, const Variant& b);     // mod
Variant VarShl(const Variant& a, const Variant& b);
Variant VarShr(const Variant& a, const Variant& b);
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);
Variant VarNot(const Variant& a);
Variant VarNeg(const Variant& a);
bool VarEq(const Variant& a, const Variant& b);
bool VarLt(const Variant& a, const Variant& b);
bool VarLe(const Variant& a, const Variant& b);
}  // namespace terrova

inline Variant operator+(const Variant& a, const Variant& b) {
  Integer r;
  if (a.IsInteger() && b.IsInteger() && !__builtin_add_overflow(a.RawInteger(), b.RawInteger(), &r)) return Variant(r);
  return terrova::VarAdd(a, b);
}
inline Variant operator-(const Variant& a, const Variant& b) {
  Integer r;
  if (a.IsInteger() && b.IsInteger() && !__builtin_sub_overflow(a.RawInteger(), b.RawInteger(), &r)) return Variant(r);
  return terrova::VarSub(a, b);
}
inline Variant operator*(const Variant& a, const Variant& b) {
  Integer r;
  if (a.IsInteger() && b.IsInteger() && !__builtin_mul_overflow(a.RawInteger(), b.RawInteger(), &r)) return Variant(r);
  return terrova::VarMul(a, b);
}
inline Variant operator/(const Variant& a, const Variant& b) { return terrova::VarDivide(a, b); }
inline Variant operator-(const Variant& a) { return terrova::VarNeg(a); }
inline Variant& operator+=(Variant& a, const Variant& b) { return a = a + b; }
inline Variant& operator-=(Variant& a, const Variant& b) { return a = a - b; }
inline Variant& operator*=(Variant& a, const Variant& b) { return a = a * b; }

inline bool operator==(const Variant& a, const Variant& b) {
  if (a.IsInteger() && b.IsInteger()) return a.RawInteger() == b.RawInteger();
  return terrova::VarEq(a, b);
}
inline bool operator<(const Variant& a, const Variant& b) {
  if (a.IsInteger() && b.IsInteger()) return a.RawInteger() < b.RawInteger();
  return terrova::VarLt(a, b);
}
inline bool operator<=(const Variant& a, const Variant& b) {
  if (a.IsInteger() && b.IsInteger()) return a.RawInteger() <= b.RawInteger();
  return terrova::VarLe(a, b);
}
inline bool operator>(const Variant& a, const Variant& b) { return b < a; }
inline bool operator>=(const Variant& a, const Variant& b) { return b <= a; }

// ---- variant arrays ------------------------------------------------------------------------
// Bounds come in pairs (low, high) per dimension; the element type is a scalar
// kind, a string kind or varVariant.
Variant VarArrayCreate(std::span<const Integer> bounds, TVarType elemType);
inline Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType elemType) {
  return VarArrayCreate(std::span<const Integer>(bounds.begin(), bounds.size()), elemType);
}
Variant VarArrayOf(std::span<const Variant> values);  // varVariant, bounds 0 .. n-1
inline Variant VarArrayOf(std::initializer_list<Variant> values) {
  return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}
Integer VarArrayDimCount(const Variant& a);  // 0 for a non-array
Integer VarArrayLowBound(const Variant& a, Integer dim);   // dim from 1
Integer VarArrayHighBound(const Variant& a, Integer dim);
void VarArrayRedim(Variant& a, Integer highBound);  // the last dimension

namespace terrova::detail {
struct VarArrayRep {
  std::atomic<int32_t> Refs{1};
  TVarType ElemType = varVariant;
  std::vector<std::pair<Integer, Integer>> Bounds;  // (low, count) per dimension
  std::vector<Variant> Items;                       // first dimension varies fastest

  void AddRef() noexcept { Refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

// The Variant a chain of varByRef | varVariant references ends at, without a
// call for a plain Variant.
inline const Variant& Direct(const Variant& a) noexcept {
  return a.VType() == (varByRef | varVariant) ? a.Deref() : a;
}

// The item at index of d when d holds a one-dimension array and index is
// inside its bounds, else null.
inline Variant* OneDimItem(const Variant& d, Integer index) noexcept {
  if ((d.VType() & (varArray | varByRef)) != varArray) return nullptr;
  VarArrayRep* r = d.RawArray();
  if (r->Bounds.size() != 1) return nullptr;
  const UInt64 k = UInt64(Int64(index) - r->Bounds[0].first);
  if (k >= UInt64(r->Bounds[0].second)) return nullptr;
  return r->Items.data() + k;
}

// Any number of indices, every check and error.
Variant VarArrayGetAny(const Variant& a, std::span<const Integer> indices);
void VarArrayPutAny(Variant& a, const Variant& value, std::span<const Integer> indices);
Variant VarArrayGetOneAny(const Variant& a, Integer index);
void VarArrayPutOneAny(Variant& a, const Variant& value, Integer index);
}  // namespace terrova::detail

// One index: the item is read or written in place when the array has one
// dimension and the index is inside it; a write needs the array unshared and a
// value of the element type (any non-array value for varVariant elements).
// Everything else, errors included, takes the general path.
inline Variant VarArrayGetOne(const Variant& a, Integer index) {
  if (const Variant* item = terrova::detail::OneDimItem(terrova::detail::Direct(a), index)) [[likely]]
    return *item;
  return terrova::detail::VarArrayGetOneAny(a, index);
}
inline void VarArrayPutOne(Variant& a, const Variant& value, Integer index) {
  const Variant& d = terrova::detail::Direct(a);
  if (Variant* item = terrova::detail::OneDimItem(d, index)) [[likely]] {
    const terrova::detail::VarArrayRep* r = d.RawArray();
    const TVarType t = value.VType();
    if ((t == r->ElemType || (r->ElemType == varVariant && !(t & varArray))) &&
        r->Refs.load(std::memory_order_acquire) == 1) [[likely]] {
      *item = value;
      return;
    }
  }
  terrova::detail::VarArrayPutOneAny(a, value, index);
}

inline Variant VarArrayGet(const Variant& a, std::span<const Integer> indices) {
  if (indices.size() == 1) return VarArrayGetOne(a, indices[0]);
  return terrova::detail::VarArrayGetAny(a, indices);
}
inline void VarArrayPut(Variant& a, const Variant& value, std::span<const Integer> indices) {
  if (indices.size() == 1)
    VarArrayPutOne(a, value, indices[0]);
  else
    terrova::detail::VarArrayPutAny(a, value, indices);
}
inline Variant VarArrayGet(const Variant& a, std::initializer_list<Integer> indices) {
  return VarArrayGet(a, std::span<const Integer>(indices.begin(), indices.size()));
}
inline void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<Integer> indices) {
  VarArrayPut(a, value, std::span<const Integer>(indices.begin(), indices.size()));
}
bool VarTypeIsValidArrayType(TVarType type);
bool VarTypeIsValidElementType(TVarType type);

// ---- errors as the platform raises them ---------------------------------------------------------
[[noreturn]] void VarCastError();
[[noreturn]] void VarCastError(TVarType source, TVarType dest);
[[noreturn]] void VarInvalidOp();
[[noreturn]] void VarInvalidNullOp();
[[noreturn]] void VarOverflowError(TVarType source, TVarType dest);
[[noreturn]] void VarRangeCheckError(TVarType type);
[[noreturn]] void VarArrayCreateError();
[[noreturn]] void VarBadTypeError();
