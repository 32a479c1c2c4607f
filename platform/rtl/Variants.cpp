/*
 * Implements the Variant value: a type tag with a payload that is either held in place or, for
 * text, arrays and interfaces, a pointer to a reference-counted object. An operation first
 * resolves references, then sorts the type into a kind and picks its path from the kinds of its
 * operands. The conversion helpers for integers, doubles, currency, Booleans and text do the
 * checking and raise the typed errors, so operators, casts and comparisons share one set of rules.
 * Global settings steer how Null compares and converts and how Booleans are spelled. Text and
 * arrays are shared between copies, and a writer must be the sole holder or work on a new buffer.
 */
#include "Variants.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "ComBase.h"
#include "RtlConsts.h"
#include "SysUtilsOS.h"
#include "TextCodec.h"
#include "TypInfo.h"
#include "VariantsCustom.h"

TR_CLASS_IMPL(EVariantError) {}
TR_CLASS_IMPL(EVariantInvalidOpError) {}
TR_CLASS_IMPL(EVariantTypeCastError) {}
TR_CLASS_IMPL(EVariantOverflowError) {}
TR_CLASS_IMPL(EVariantInvalidArgError) {}
TR_CLASS_IMPL(EVariantBadVarTypeError) {}
TR_CLASS_IMPL(EVariantBadIndexError) {}
TR_CLASS_IMPL(EVariantArrayLockedError) {}
TR_CLASS_IMPL(EVariantNotAnArrayError) {}
TR_CLASS_IMPL(EVariantArrayCreateError) {}
TR_CLASS_IMPL(EVariantNotImplError) {}
TR_CLASS_IMPL(EVariantOutOfMemoryError) {}
TR_CLASS_IMPL(EVariantUnexpectedError) {}
TR_CLASS_IMPL(EVariantDispatchError) {}
TR_CLASS_IMPL(EVariantRangeCheckError) {}
TR_CLASS_IMPL(EVariantInvalidNullOpError) {}

namespace {
constexpr const char* SInvalidVarCast = "Invalid variant type conversion";
constexpr const char* SVarTypeCouldNotConvert = "Could not convert variant of type (%s) into type (%s)";
constexpr const char* SVarTypeConvertOverflow = "Overflow while converting variant of type (%s) into type (%s)";
constexpr const char* SVarTypeRangeCheck = "Range check error for variant of type (%s)";
constexpr const char* SInvalidVarOp = "Invalid variant operation";
constexpr const char* SInvalidVarNullOp = "Invalid NULL variant operation";
constexpr const char* SVarBadType = "Invalid variant type";
constexpr const char* SVarArrayBounds = "Variant or safe array index out of bounds";
constexpr const char* SVarArrayCreate = "Error creating variant or safe array";
constexpr const char* SVarNotArray = "Variant is not an array";
constexpr const char* SVarOverflow = "Variant overflow";
constexpr const char* SVarOutOfMemory = "Variant operation ran out of memory";

AnsiString Fmt2(const char* fmt, const AnsiString& a, const AnsiString& b) { return Format(fmt, a, b); }
}  // namespace

void VarCastError() { throw EVariantTypeCastError(SInvalidVarCast); }
void VarCastError(TVarType source, TVarType dest) {
  throw EVariantTypeCastError(Fmt2(SVarTypeCouldNotConvert, VarTypeAsText(source), VarTypeAsText(dest)));
}
void VarInvalidOp() { throw EVariantInvalidOpError(SInvalidVarOp); }
void VarInvalidNullOp() { throw EVariantInvalidNullOpError(SInvalidVarNullOp); }
void VarOverflowError(TVarType source, TVarType dest) {
  throw EVariantOverflowError(Fmt2(SVarTypeConvertOverflow, VarTypeAsText(source), VarTypeAsText(dest)));
}
// The message has one placeholder, so the second argument that Fmt2 requires stays unused.
void VarRangeCheckError(TVarType type) {
  throw EVariantRangeCheckError(Fmt2(SVarTypeRangeCheck, VarTypeAsText(type), ""));
}
void VarArrayCreateError() { throw EVariantArrayCreateError(SVarArrayCreate); }
void VarBadTypeError() { throw EVariantBadVarTypeError(SVarBadType); }

// ---- settings ---------------------------------------------------------------------------
constexpr int32_t kParamNotFound = int32_t(0x80020004u);
// VarIsEmptyParam recognises this value by its type and code, not by its address, so a copy of it
// serves as well.
Variant EmptyParam = Variant::FromError(kParamNotFound);
// Read by VarEq alone; VarLt and VarLe follow NullMagnitudeRule, so equality and ordering with
// Null can be set apart.
TNullCompareRule NullEqualityRule = ncrLoose;
TNullCompareRule NullMagnitudeRule = ncrLoose;
// When true, converting Null to a number, Boolean or text raises a cast error; when false it gives
// 0, False or NullAsStringValue. VarToStr and VarToWideStr accept Null in both cases.
bool NullStrictConvert = true;
// The text that ToText returns for Null when the conversion is allowed.
AnsiString NullAsStringValue;
bool PackVarCreation = true;
TBooleanToStringRule BooleanToStringRule = bsrAsIs;
bool OleVariantInt64AsDouble = false;

bool VarIsEmptyParam(const Variant& v) {
  const Variant& d = v.Deref();
  return d.VType() == varError && d.RawInteger() == kParamNotFound;
}

// ---- shared payloads ------------------------------------------------------------------
namespace terrova::detail {

// A text buffer with its header in one heap block. A null pointer stands for the empty text, so
// callers test for it before use. In a finished buffer Len is at most Cap and Data[Len] is zero.
template <class C> struct SharedText {
  int32_t Refs;  // through std::atomic_ref: the header stays plain bytes, so a buffer may be reallocated
  uint32_t Len;
  uint32_t Cap;  // characters the buffer holds before its terminating zero
  // The one declared element pays for the terminating zero, so Bytes(cap) has room for cap
  // characters and the zero. For char the struct takes 16 bytes, and Bytes(10) is 26.
  C Data[1];

  // The limit is set in bytes and divided by the character size: 2147483632 for char, 1073741816
  // for char16_t. Lengths therefore fit the 32-bit fields, and len + len / 2 cannot overflow a
  // 64-bit size.
  static constexpr size_t kMaxChars = 0x7FFFFFF0u / sizeof(C);
  [[noreturn]] static void OutOfMemory() { throw EVariantOutOfMemoryError(SVarOutOfMemory); }
  static size_t Bytes(size_t cap) { return sizeof(SharedText) + cap * sizeof(C); }

  // Returns a buffer holding one reference, which belongs to the caller. A cap smaller than the
  // text is raised to its length; characters beyond the terminating zero are left unset.
  static SharedText* Make(std::basic_string_view<C> s, size_t cap = 0) {
    if (s.empty() && cap == 0) return nullptr;  // the empty text has no buffer
    cap = std::max(cap, s.size());
    if (cap > kMaxChars) OutOfMemory();
    auto* r = static_cast<SharedText*>(std::malloc(Bytes(cap)));
    if (!r) throw std::bad_alloc();
    r->Refs = 1;
    r->Len = uint32_t(s.size());
    r->Cap = uint32_t(cap);
    if (!s.empty()) std::memcpy(r->Data, s.data(), s.size() * sizeof(C));  // an empty view may hold no pointer
    r->Data[s.size()] = C(0);
    return r;
  }
  // The acquire load pairs with the releasing decrement in Release: once the count reads 1, the
  // reads of former holders are finished and the buffer may be changed in place.
  bool Unshared() const { return std::atomic_ref<const int32_t>(Refs).load(std::memory_order_acquire) == 1; }
  // r's text followed by s, in r itself when it is the only holder and has
  // room; else a new buffer with room to grow (r is released).
  static SharedText* Append(SharedText* r, std::basic_string_view<C> s) {
    // Adding nothing returns r even when it is shared, since its text does not change and the
    // caller keeps the reference it had.
    if (s.empty()) return r;
    const size_t len = r ? r->Len : 0;
    // Written as a subtraction so that the test itself cannot overflow; len is within the limit
    // already.
    if (s.size() > kMaxChars - len) OutOfMemory();
    const size_t need = len + s.size();
    if (r && r->Unshared() && need <= r->Cap) {
      std::memcpy(r->Data + len, s.data(), s.size() * sizeof(C));  // s may be r's own text: no overlap
      r->Len = uint32_t(need);
      r->Data[need] = C(0);
      return r;
    }
    // Grows by half plus 16, so that repeated appends seldom reallocate. With 100 characters and
    // 10 more, need is 110 and cap becomes 166.
    const size_t cap = std::min<size_t>(std::max(need, len + len / 2 + 16), kMaxChars);
    // If Make raises, r has not been touched and the caller still holds a valid text.
    SharedText* n = Make(r ? r->View() : std::basic_string_view<C>(), cap);
    std::memcpy(n->Data + len, s.data(), s.size() * sizeof(C));
    n->Len = uint32_t(need);
    n->Data[need] = C(0);
    // Released last, because s may be a view into r's buffer and must stay readable until it has
    // been copied.
    if (r) r->Release();
    return n;
  }
  // r's text cut or padded with zero characters to length n: in r itself when
  // it is the only holder (reallocated when it has no room), else in a new
  // zero-filled buffer, whose zeros cost no memory until written (r is
  // released). A length beyond the limit raises first.
  static SharedText* Resize(SharedText* r, size_t n) {
    if (n > kMaxChars) OutOfMemory();
    const size_t len = r ? r->Len : 0;
    // Length zero gives the null pointer, the same form that Make uses for the empty text.
    if (n == 0) {
      if (r) r->Release();
      return nullptr;
    }
    SharedText* t = r;
    // A sole holder with no text and too little room goes to the other branch: there is nothing to
    // keep, and calloc supplies the zeros.
    if (r && r->Unshared() && (n <= r->Cap || len > 0)) {
      if (n > r->Cap) {
        // The result goes to t, not r: when realloc fails the old block remains valid and the
        // caller's pointer still owns it.
        t = static_cast<SharedText*>(std::realloc(r, Bytes(n)));
        if (!t) throw std::bad_alloc();
        t->Cap = uint32_t(n);
      }
      // Shrinking skips this and keeps Cap, so only the length and the terminating zero change and
      // a later growth can reuse the room.
      if (n > len) std::memset(t->Data + len, 0, (n - len) * sizeof(C));
    } else {
      t = static_cast<SharedText*>(std::calloc(1, Bytes(n)));
      if (!t) throw std::bad_alloc();
      t->Refs = 1;
      t->Cap = uint32_t(n);
      // When r is null, len and so keep are 0, and r is not read.
      if (const size_t keep = std::min(len, n)) std::memcpy(t->Data, r->Data, keep * sizeof(C));
      if (r) r->Release();
    }
    t->Len = uint32_t(n);
    t->Data[n] = C(0);
    return t;
  }
  std::basic_string_view<C> View() const { return {Data, Len}; }
  void AddRef() { std::atomic_ref<int32_t>(Refs).fetch_add(1, std::memory_order_relaxed); }
  // The holder that takes the count from 1 to 0 frees the block, with free because it came from
  // malloc, calloc or realloc. The caller must not use its pointer afterwards.
  void Release() {
    if (std::atomic_ref<int32_t>(Refs).fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(this);
  }
};
// Neither type adds members, so the SharedText pointers that Make, Append and Resize return can be
// cast to them.
struct VarStrRep : SharedText<char> {};
struct VarWStrRep : SharedText<char16_t> {};

}  // namespace terrova::detail

using terrova::detail::VarArrayRep;
using terrova::detail::VarStrRep;
using terrova::detail::VarWStrRep;

// Reaches the payload for the helpers of this file.
struct VariantAccess {
  static Variant::Payload& Data(Variant& v) { return v.fData; }
  static const Variant::Payload& Data(const Variant& v) { return v.fData; }
  // Changes the tag alone and releases nothing, so v must not own a payload at this point. The
  // helpers use it on a fresh Variant after storing the payload.
  static void SetType(Variant& v, TVarType t) { v.fType = t; }
};

namespace {
using VA = VariantAccess;

// Stores raw without converting it to t, so t must be a type whose payload is a plain number.
// ZeroOf calls it with 0.
Variant MakeTyped(TVarType t, Int64 raw) {
  Variant v;
  VA::Data(v).vInt64 = raw;
  VA::SetType(v, t);
  return v;
}
Variant MakeDate(double d) { return Variant::FromDate(d); }
Variant MakeCurrency(Int64 scaled) { return Variant(Currency::FromScaled(scaled)); }
// Takes over the caller's reference to r instead of adding one. The tag joins varArray with the
// element type, which is how VarAsType later recognises the array.
Variant MakeArray(VarArrayRep* r) {
  Variant v;
  VA::Data(v).vArray = r;
  VA::SetType(v, TVarType(varArray | r->ElemType));
  return v;
}
}  // namespace

// ---- Variant members -------------------------------------------------------------------
namespace {
// Calls f with the shared object that a managed payload points at.
template <class F> void VisitShared(TVarType t, const Variant::Payload& d, F f) {
  switch (t) {
    case varString: if (d.vString) f(d.vString); break;
    case varOleStr: if (d.vOleStr) f(d.vOleStr); break;
    case varDispatch: if (d.vDispatch) f(d.vDispatch); break;
    case varUnknown: if (d.vUnknown) f(d.vUnknown); break;
    // Arrays have no case of their own because their tag varies with the element type. The caller
    // must rule out unmanaged types first; a number landing here would be taken for a pointer.
    default: if (d.vArray) f(d.vArray); break;
  }
}
}  // namespace

void Variant::AddRefPayload() const noexcept { VisitShared(fType, fData, [](auto* p) { p->AddRef(); }); }
void Variant::ReleasePayload() noexcept { VisitShared(fType, fData, [](auto* p) { p->Release(); }); }

// v is read before the old value goes: releasing it may free v's holder.
Variant& Variant::AssignManaged(const Variant& v) noexcept {
  const TVarType t = v.fType;
  const Payload d = v.fData;
  // The new reference is taken before the old one is given up. On self-assignment with a count of
  // 1 the reverse order would free the payload that is about to be stored.
  if (IsManagedType(t)) v.AddRefPayload();
  if (IsManagedType(fType)) ReleasePayload();
  fType = t;
  fData = d;
  return *this;
}

// A null pointer gives a varString with empty text, not an Empty Variant.
Variant::Variant(const char* s) : Variant(std::string_view(s ? s : "")) {}
Variant::Variant(std::string_view s) : fType(varString) { fData.vString = static_cast<VarStrRep*>(VarStrRep::Make(s)); }
void Variant::AppendString(std::string_view s) {
  // Other types, wide text included, turn into varString first. A reference is replaced by its
  // text, so its target is not changed; Null raises when NullStrictConvert is set.
  if (fType != varString) *this = Variant(AsString());
  fData.vString = static_cast<VarStrRep*>(VarStrRep::Append(fData.vString, s));
}
void Variant::SetStringLength(size_t length) {
  // Checked before any conversion, so a length beyond the limit raises with the Variant as it was.
  if (length > (fType == varOleStr ? VarWStrRep::kMaxChars : VarStrRep::kMaxChars)) VarStrRep::OutOfMemory();
  // Wide text keeps its type and counts length in 16-bit units; other types become varString and
  // count bytes.
  if (fType == varOleStr) {
    fData.vOleStr = static_cast<VarWStrRep*>(VarWStrRep::Resize(fData.vOleStr, length));
    return;
  }
  if (fType != varString) *this = Variant(AsString());
  fData.vString = static_cast<VarStrRep*>(VarStrRep::Resize(fData.vString, length));
}
Variant::Variant(const char16_t* s) : Variant(s ? std::u16string_view(s) : std::u16string_view()) {}
Variant::Variant(std::u16string_view s) : fType(varOleStr) {
  fData.vOleStr = static_cast<VarWStrRep*>(VarWStrRep::Make(s));
}
// Takes its own reference beside the caller's. A null pointer is accepted and keeps the type
// varDispatch, which VarIsClear reports as clear.
Variant::Variant(IDispatch* d) : fType(varDispatch) {
  fData.vDispatch = d;
  if (d) d->AddRef();
}
Variant::Variant(IUnknown* u) : fType(varUnknown) {
  fData.vUnknown = u;
  if (u) u->AddRef();
}

// Stores the bare address: target is not owned and must outlive the Variant and its copies. The
// accepted kinds are those that Value and PutValue can read and write, plus varVariant, which
// Deref follows.
Variant Variant::ByRefOf(TVarType kind, void* target) {
  switch (kind) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency: case varDate:
    case varBoolean: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
    case varVariant: case varString: case varOleStr:
      return MakeRef(kind, target);
    default:
      VarBadTypeError();
  }
}

// The view points into the shared buffer and holds no reference, so it ends with that buffer. No
// conversion takes place: a type other than varString gives an empty view, which Compare relies on
// when it tests for empty text.
std::string_view Variant::RawAnsi() const noexcept {
  return fType == varString && fData.vString ? fData.vString->View() : std::string_view();
}
std::u16string_view Variant::RawWide() const noexcept {
  return fType == varOleStr && fData.vOleStr ? fData.vOleStr->View() : std::u16string_view();
}

// Follows references to Variants through as many links as there are. It stops at a reference to a
// plain type such as varByRef with varInteger, or at a null reference, and returns that Variant as
// it stands.
const Variant& Variant::Deref() const noexcept {
  const Variant* v = this;
  while (v->fType == (varByRef | varVariant) && v->fData.vPointer) v = static_cast<const Variant*>(v->fData.vPointer);
  return *v;
}
Variant& Variant::Deref() noexcept { return const_cast<Variant&>(static_cast<const Variant*>(this)->Deref()); }

Variant Variant::Value() const {
  const Variant& d = Deref();
  if (!(d.fType & varByRef)) return d;
  void* p = d.fData.vPointer;
  // A null reference reads as Empty.
  if (!p) return Variant();
  switch (d.fType & ~varByRef) {
    case varSmallint: return Variant(*static_cast<SmallInt*>(p));
    case varInteger: return Variant(*static_cast<Integer*>(p));
    case varSingle: return Variant(*static_cast<Single*>(p));
    case varDouble: return Variant(*static_cast<Double*>(p));
    // The target of a currency reference is the scaled integer, not a floating-point number.
    case varCurrency: return MakeCurrency(*static_cast<Int64*>(p));
    case varDate: return MakeDate(*static_cast<Double*>(p));
    // A Boolean target is 16 bits wide and true for nonzero values; PutValue writes -1 for True.
    case varBoolean: return Variant(*static_cast<SmallInt*>(p) != 0);
    case varShortInt: return Variant(*static_cast<ShortInt*>(p));
    case varByte: return Variant(*static_cast<Byte*>(p));
    case varWord: return Variant(*static_cast<Word*>(p));
    case varLongWord: return Variant(*static_cast<LongWord*>(p));
    case varInt64: return Variant(*static_cast<Int64*>(p));
    case varString: return Variant(*static_cast<AnsiString*>(p));
    case varOleStr: return Variant(*static_cast<WideString*>(p));
    default: VarBadTypeError();
  }
}

void Variant::PutValue(const Variant& v) {
  Variant& d = Deref();
  // A plain Variant, or a reference with no target, takes over both value and type. A typed
  // reference keeps its type and v is converted: putting the text "12" through an Integer
  // reference stores 12.
  if (!(d.fType & varByRef) || !d.fData.vPointer) {
    d = v.Value();
    return;
  }
  void* p = d.fData.vPointer;
  switch (d.fType & ~varByRef) {
    // The kinds without a member conversion of their own go through VarAsType for its range check.
    // The conversion runs before the store, so a failure leaves the target unchanged.
    case varSmallint: *static_cast<SmallInt*>(p) = VA::Data(VarAsType(v, varSmallint)).vSmallInt; break;
    case varInteger: *static_cast<Integer*>(p) = v.AsInteger(); break;
    case varSingle: *static_cast<Single*>(p) = v.AsSingle(); break;
    case varDouble: *static_cast<Double*>(p) = v.AsDouble(); break;
    case varCurrency: *static_cast<Int64*>(p) = v.AsCurrency().Value; break;
    case varDate: *static_cast<Double*>(p) = v.AsDateTime(); break;
    case varBoolean: *static_cast<SmallInt*>(p) = v.AsBoolean() ? -1 : 0; break;
    case varShortInt: *static_cast<ShortInt*>(p) = VA::Data(VarAsType(v, varShortInt)).vShortInt; break;
    case varByte: *static_cast<Byte*>(p) = VA::Data(VarAsType(v, varByte)).vByte; break;
    case varWord: *static_cast<Word*>(p) = VA::Data(VarAsType(v, varWord)).vWord; break;
    case varLongWord: *static_cast<LongWord*>(p) = VA::Data(VarAsType(v, varLongWord)).vLongWord; break;
    case varInt64: *static_cast<Int64*>(p) = v.AsInt64(); break;
    case varString: *static_cast<AnsiString*>(p) = v.AsString(); break;
    case varOleStr: *static_cast<WideString*>(p) = v.AsWideString(); break;
    default: VarBadTypeError();
  }
}

// ---- text helpers -----------------------------------------------------------------------
namespace {
// Wide text becomes UTF-8; bytes become wide text through WideFromText.
WideString VarWideFromAnsi(std::string_view s) { return terrova::WideFromText(s); }
AnsiString VarAnsiFromWide(std::u16string_view w) { return terrova::Utf8FromWide(WideString(w)); }

// [+|-]digits or [+|-]$hex; hex wraps at 64 bits and reports that it was hex.
bool ParseInteger(std::string_view s, Int64& out, bool& hex) {
  s = terrova::TrimmedView(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  hex = !s.empty() && s[0] == '$';
  if (hex) s.remove_prefix(1);
  if (s.empty()) return false;
  UInt64 v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return false;
    if (hex) {
      // Refuses a further digit once the top four bits are in use. "$FFFFFFFFFFFFFFFF" passes and
      // becomes -1, a 17th significant digit fails, and leading zeros do no harm.
      if (v >> 60) return false;
      v = (v << 4) | d;
    } else {
      // This rough limit keeps v * 10 + d within 64 unsigned bits; the test after the step is the
      // exact one.
      if (v > (UInt64(1) << 63) / 10 + 1) return false;
      v = v * 10 + d;
      if (v > (UInt64(1) << 63)) return false;
    }
  }
  // The magnitude 2^63 is accepted with a minus sign alone, where it is the lowest Int64.
  if (!hex && !neg && v > UInt64(INT64_MAX)) return false;
  // Negated as unsigned, because negating 2^63 as a signed value would overflow.
  out = neg ? Int64(0ull - v) : Int64(v);
  return true;
}

// Decimal text as StrToFloat reads it with the default settings (a value out of
// range upwards is refused); blanks and control characters around are allowed.
bool ParseFloat(std::string_view s, double& out) {
  return TryStrToFloat(AnsiString(terrova::TrimmedView(s)), out);
}

// Folds the letters a to z alone, so the result does not depend on a locale.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool ParseBool(std::string_view s, bool& out) {
  s = terrova::TrimmedView(s);
  // Sets out and returns true in one statement; when neither word matches, out stays as it was.
  if (SameAscii(s, "True")) return out = true, true;
  if (SameAscii(s, "False")) return out = false, true;
  return false;
}

// ---- kinds -------------------------------------------------------------------------------
enum class K { Empty, Null, Bool, Int, Int64, Float, Curr, Date, Str, Other };

K KindOf(TVarType t) {
  switch (t) {
    case varEmpty: return K::Empty;
    case varNull: return K::Null;
    case varBoolean: return K::Bool;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: return K::Int;
    // LongWord counts as a 64-bit kind because values above 2147483647 do not fit an Integer;
    // arithmetic with it therefore yields Int64.
    case varInt64: case varLongWord: return K::Int64;
    case varSingle: case varDouble: return K::Float;
    case varCurrency: return K::Curr;
    case varDate: return K::Date;
    case varString: case varOleStr: return K::Str;
    // Arrays, interfaces, error codes and unresolved references end here, and the operators refuse
    // them.
    default: return K::Other;
  }
}

// The value with references resolved, without a copy when there are none.
struct Resolved {
  Variant tmp;
  const Variant* v;
  // v points either at x or at tmp inside this same object, so x must outlive it and the object
  // must stay in place.
  explicit Resolved(const Variant& x) : v(&x) {
    if (x.VType() & varByRef) {
      tmp = x.Value();
      v = &tmp;
    }
  }
  const Variant& operator*() const { return *v; }
  const Variant* operator->() const { return v; }
};

// A scaled currency value divided by the scale, halves to even.
template <class T> T UnscaleEven(T scaled) {
  const T scale = Currency::Scale, half = scale / 2;
  // Division truncates towards zero and the remainder takes the sign of scaled, which is why
  // positive and negative halves are tested separately.
  T q = scaled / scale, rem = scaled % scale;
  if (rem > half || (rem == half && (q & 1))) ++q;
  else if (rem < -half || (rem == -half && (q & 1))) --q;
  return q;
}

// The integer value of an ordinal kind.
Int64 OrdinalValue(const Variant& v) {
  const auto& d = VA::Data(v);
  switch (v.VType()) {
    case varSmallint: return d.vSmallInt;
    case varInteger: return d.vInteger;
    case varShortInt: return d.vShortInt;
    case varByte: return d.vByte;
    case varWord: return d.vWord;
    case varLongWord: return d.vLongWord;
    case varInt64: return d.vInt64;
    // True counts as -1, so True + 1 is 0 and a bitwise and with True keeps the other operand.
    case varBoolean: return d.vBoolean ? -1 : 0;
    // Empty relies on this zero. Other kinds get it as well, so callers check the kind before they
    // trust the result.
    default: return 0;
  }
}

// Null converts to a zero only when the conversion is not strict.
void NullToZero(TVarType dest) {
  // Returns in the loose mode, and the caller then supplies the zero or False itself.
  if (NullStrictConvert) VarCastError(varNull, dest);
}

// Expects a value of kind Str; for other types RawWide is empty and so is the result.
AnsiString TextOf(const Variant& v) {
  return v.VType() == varString ? AnsiString(v.RawAnsi()) : VarAnsiFromWide(v.RawWide());
}

// A number from a string: integers first (so "$FF" works), then decimals, then "True"/"False".
bool NumberFromText(const Variant& v, double& out) {
  AnsiString s = TextOf(v);
  Int64 i;
  bool hex, b;
  // Integers beyond 2^53 may be rounded here, because the result is a double.
  if (ParseInteger(s, i, hex)) return out = double(i), true;
  if (ParseFloat(s, out)) return true;
  if (ParseBool(s, b)) return out = b ? -1 : 0, true;
  return false;
}

// The integer conversion for a target of the range [lo, hi]; 32-bit targets
// take hexadecimal text as a 32-bit pattern.
Int64 ToIntegerChecked(const Variant& src, TVarType dest, Int64 lo, Int64 hi) {
  Resolved r(src);
  const Variant& v = *r;
  const auto& d = VA::Data(v);
  Int64 x = 0;
  double f = 0;
  bool isFloat = false;
  switch (KindOf(v.VType())) {
    case K::Empty: return 0;
    case K::Null: NullToZero(dest); return 0;
    case K::Bool: case K::Int: case K::Int64: x = OrdinalValue(v); break;
    case K::Float: f = v.VType() == varSingle ? d.vSingle : d.vDouble; isFloat = true; break;
    case K::Date: f = d.vDouble; isFloat = true; break;
    case K::Curr: {
      x = UnscaleEven(d.vInt64);
      break;
    }
    case K::Str: {
      AnsiString s = TextOf(v);
      bool hex, b;
      if (ParseInteger(s, x, hex)) {
        // The limits on hi pick out varInteger: "$FFFFFFFF" becomes -1 there, but stays 4294967295
        // for LongWord and Int64. For Smallint or Word the same text goes on to the range check
        // and raises.
        if (hex && hi <= INT32_MAX && hi > 0xFFFF && x >= 0 && x <= 0xFFFFFFFFll) x = int32_t(uint32_t(x));
      } else if (ParseFloat(s, f)) {
        isFloat = true;
      } else if (ParseBool(s, b)) {
        x = b ? -1 : 0;
      } else {
        VarCastError(v.VType(), dest);
      }
      break;
    }
    default: VarCastError(v.VType(), dest);
  }
  if (isFloat) {
    // Written as a negated test so that NaN, which fails both comparisons, raises here as well and
    // does not reach Round.
    if (!(f > -9.3e18 && f < 9.3e18)) VarOverflowError(v.VType(), dest);
    x = Round(f);
  }
  if (x < lo || x > hi) VarOverflowError(v.VType(), dest);
  return x;
}

// dest names the target in errors and, when it is varDate, also permits date text.
double ToDoubleChecked(const Variant& src, TVarType dest) {
  Resolved r(src);
  const Variant& v = *r;
  const auto& d = VA::Data(v);
  switch (KindOf(v.VType())) {
    case K::Empty: return 0;
    case K::Null: NullToZero(dest); return 0;
    case K::Bool: case K::Int: case K::Int64: return double(OrdinalValue(v));
    case K::Float: return v.VType() == varSingle ? d.vSingle : d.vDouble;
    case K::Date: return d.vDouble;
    case K::Curr: return double(Currency::FromScaled(d.vInt64).ToExtended());
    case K::Str: {
      double f;
      // Numbers come first even for a date, so the text "2" is the date value 2.0 and
      // TryStrToDateTime sees only what is not a number.
      if (NumberFromText(v, f)) return f;
      TDateTime dt;
      if (dest == varDate && TryStrToDateTime(TextOf(v), dt)) return dt;
      VarCastError(v.VType(), dest);
    }
    default: VarCastError(v.VType(), dest);
  }
}

Int64 ToCurrencyScaled(const Variant& src) {
  Resolved r(src);
  const Variant& v = *r;
  switch (KindOf(v.VType())) {
    case K::Curr: return VA::Data(v).vInt64;
    case K::Bool: case K::Int: case K::Int64: {
      Int64 x = OrdinalValue(v), s;
      // The scaling itself can overflow: a large Int64 may not be representable as currency.
      if (__builtin_mul_overflow(x, Currency::Scale, &s)) VarOverflowError(v.VType(), varCurrency);
      return s;
    }
    default: {
      long double f = ToDoubleChecked(v, varCurrency);
      f *= Currency::Scale;
      // Tested before Round, since a value beyond Int64 has no integer result; NaN fails the test
      // too.
      if (!(f > -9.2233720368547758e18L && f < 9.2233720368547758e18L)) VarOverflowError(v.VType(), varCurrency);
      return Round(f);
    }
  }
}

bool ToBooleanChecked(const Variant& src) {
  Resolved r(src);
  const Variant& v = *r;
  switch (KindOf(v.VType())) {
    case K::Empty: return false;
    case K::Null: NullToZero(varBoolean); return false;
    case K::Bool: case K::Int: case K::Int64: return OrdinalValue(v) != 0;
    // The scaled value is compared without rounding, so the smallest fraction counts as True.
    case K::Curr: return VA::Data(v).vInt64 != 0;
    case K::Float: case K::Date: return ToDoubleChecked(v, varBoolean) != 0;
    case K::Str: {
      AnsiString s = TextOf(v);
      bool b;
      double f;
      if (ParseBool(s, b)) return b;
      if (ParseFloat(s, f)) return f != 0;
      Int64 x;
      bool hex;
      // Reached by text that is not a decimal, such as "$10".
      if (ParseInteger(s, x, hex)) return x != 0;
      VarCastError(v.VType(), varBoolean);
    }
    default: VarCastError(v.VType(), varBoolean);
  }
}

// Text of a Variant; Null gives NullAsStringValue when allowed or when the
// conversion is not strict, else raises.
AnsiString ToText(const Variant& src, TVarType dest, bool nullAllowed) {
  Resolved r(src);
  const Variant& v = *r;
  const auto& d = VA::Data(v);
  switch (KindOf(v.VType())) {
    case K::Empty: return AnsiString();
    case K::Null:
      if (nullAllowed || !NullStrictConvert) return NullAsStringValue;
      // Raises, so control does not run on into the Boolean case.
      VarCastError(varNull, dest);
    case K::Bool:
      switch (BooleanToStringRule) {
        case bsrLower: return d.vBoolean ? "true" : "false";
        case bsrUpper: return d.vBoolean ? "TRUE" : "FALSE";
        default: return d.vBoolean ? "True" : "False";
      }
    case K::Int: case K::Int64: return IntToStr(OrdinalValue(v));
    // A Single is widened to Double first, so its text shows the widened value with the same 15
    // digits as a Double.
    case K::Float: return FloatToStrF(v.VType() == varSingle ? d.vSingle : d.vDouble, ffGeneral, 15, 0);
    case K::Curr: return CurrToStr(Currency::FromScaled(d.vInt64));
    case K::Date: return DateTimeToStr(d.vDouble);
    case K::Str: return TextOf(v);
    default: VarCastError(v.VType(), dest);
  }
}

}  // namespace

Integer Variant::AsIntegerSlow() const { return Integer(ToIntegerChecked(*this, varInteger, INT32_MIN, INT32_MAX)); }
Int64 Variant::AsInt64() const {
  if (fType == varInt64) return fData.vInt64;
  return ToIntegerChecked(*this, varInt64, INT64_MIN, INT64_MAX);
}
Double Variant::AsDoubleSlow() const { return ToDoubleChecked(*this, varDouble); }
Single Variant::AsSingle() const {
  double f = AsDouble();
  // Finite values beyond the Single range raise, while infinities and NaN pass through. The error
  // names the type before the conversion to Double.
  if (std::isfinite(f) && std::fabs(f) > std::numeric_limits<float>::max()) VarOverflowError(VarType(*this), varSingle);
  return Single(f);
}
Boolean Variant::AsBooleanSlow() const { return ToBooleanChecked(*this); }
Currency Variant::AsCurrency() const { return Currency::FromScaled(ToCurrencyScaled(*this)); }
TDateTime Variant::AsDateTime() const { return ToDoubleChecked(*this, varDate); }
AnsiString Variant::AsString() const { return ToText(*this, varString, false); }
WideString Variant::AsWideString() const {
  const Variant& v = Deref();
  // Wide text is handed over as it is, without the round trip through UTF-8 that the other path
  // would make.
  if (v.fType == varOleStr) return WideString(v.RawWide());
  return VarWideFromAnsi(ToText(*this, varOleStr, false));
}

// ---- type tests ---------------------------------------------------------------------------------
TVarType VarType(const Variant& v) { return v.VType(); }

// References to Variants are followed, but a reference to a plain type keeps its varByRef bit: one
// to an Integer does not match varInteger.
bool VarIsType(const Variant& v, TVarType type) { return v.Deref().VType() == type; }
// Looks at v itself without following it, unlike the neighbouring tests.
bool VarIsByRef(const Variant& v) { return (v.VType() & varByRef) != 0; }
bool VarIsEmpty(const Variant& v) { return v.Deref().VType() == varEmpty; }
bool VarIsNull(const Variant& v) { return v.Deref().VType() == varNull; }
bool VarIsClear(const Variant& v) {
  const Variant& d = v.Deref();
  TVarType t = d.VType();
  // A null interface counts as clear; Null does not.
  return t == varEmpty || ((t == varDispatch || t == varUnknown) && d.RawUnknown() == nullptr && d.RawDispatch() == nullptr);
}
bool VarIsStr(const Variant& v) {
  TVarType t = v.Deref().VType() & ~varByRef;
  return t == varString || t == varOleStr || t == varStrArg;
}
bool VarIsOrdinal(const Variant& v) {
  // Strips the reference bit alone. An array keeps its varArray bit, falls into kind Other and is
  // not ordinal whatever its elements are.
  K k = KindOf(v.Deref().VType() & ~varByRef);
  return k == K::Bool || k == K::Int || k == K::Int64;
}
bool VarIsFloat(const Variant& v) {
  K k = KindOf(v.Deref().VType() & ~varByRef);
  // Currency and dates count as floating-point here.
  return k == K::Float || k == K::Curr || k == K::Date;
}
bool VarIsNumeric(const Variant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }
bool VarIsArray(const Variant& v) { return (v.Deref().VType() & varArray) != 0; }
bool VarIsError(const Variant& v, int32_t& code) {
  const Variant& d = v.Deref();
  // code is written only when the result is true.
  if (d.VType() != varError) return false;
  code = d.RawInteger();
  return true;
}
Variant VarAsError(int32_t code) { return Variant::FromError(code); }
void VarCheckEmpty(const Variant& v) {
  if (VarIsEmpty(v)) throw EVariantInvalidOpError("Variant is empty");
}
Variant VarCopyNoInd(const Variant& v) { return v.Value(); }

AnsiString VarTypeAsText(TVarType type) {
  // Indexed by the type code, so the order is fixed and the gap at 15 must keep its place holder.
  static const char* const kNames[] = {"Empty", "Null", "Smallint", "Integer", "Single", "Double", "Currency",
                                       "Date", "OleStr", "Dispatch", "Error", "Boolean", "Variant", "Unknown",
                                       "Decimal", "$000F", "ShortInt", "Byte", "Word", "LongWord", "Int64"};
  TVarType base = type & varTypeMask;
  AnsiString s;
  if (base < std::size(kNames)) {
    s = kNames[base];
  } else if (base == varString) {
    s = "String";
  } else if (base == varAny) {
    s = "Any";
  } else {
    // The dollar sign, at most four hexadecimal digits and the zero take six of the eight bytes.
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%04X", unsigned(base));
    s = buf;
  }
  // The prefixes are added from the inside out: a reference to an Integer array reads "ByRef Array
  // Integer".
  if (type & varArray) s = "Array " + s;
  if (type & varByRef) s = "ByRef " + s;
  return s;
}

// ---- conversions ----------------------------------------------------------------------------------
AnsiString VarToStr(const Variant& v) { return ToText(v, varString, true); }
// def replaces Null alone; Empty still gives empty text.
AnsiString VarToStrDef(const Variant& v, const AnsiString& def) { return VarIsNull(v) ? def : ToText(v, varString, true); }
WideString VarToWideStr(const Variant& v) {
  const Variant& d = v.Deref();
  if (d.VType() == varOleStr) return WideString(d.RawWide());
  return VarWideFromAnsi(ToText(v, varOleStr, true));
}
WideString VarToWideStrDef(const Variant& v, const WideString& def) { return VarIsNull(v) ? def : VarToWideStr(v); }
TDateTime VarToDateTime(const Variant& v) { return ToDoubleChecked(v, varDate); }
Variant VarFromDateTime(TDateTime d) { return Variant::FromDate(d); }

namespace {
// Types that a cast or an array element may name. varVariant belongs here for arrays, and
// VarAsType refuses it separately as a cast target; Empty and Null are left out.
bool IsScalarType(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency: case varDate:
    case varOleStr: case varDispatch: case varError: case varBoolean: case varVariant: case varUnknown:
    case varShortInt: case varByte: case varWord: case varLongWord: case varInt64: case varString:
      return true;
    default:
      return false;
  }
}

Variant CastScalar(const Variant& src, TVarType type) {
  Resolved r(src);
  const Variant& v = *r;
  if (v.VType() == type) return v;
  // In the strict mode Null casts to nothing but itself. In the loose mode it still raises for
  // errors and interfaces, for which a zero would have no meaning.
  if (v.IsNull() && type != varNull && (NullStrictConvert || type == varError || type == varDispatch || type == varUnknown))
    VarCastError(varNull, type);
  switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint: return Variant(SmallInt(ToIntegerChecked(v, type, INT16_MIN, INT16_MAX)));
    case varInteger: return Variant(Integer(ToIntegerChecked(v, type, INT32_MIN, INT32_MAX)));
    case varShortInt: return Variant(ShortInt(ToIntegerChecked(v, type, INT8_MIN, INT8_MAX)));
    case varByte: return Variant(Byte(ToIntegerChecked(v, type, 0, UINT8_MAX)));
    case varWord: return Variant(Word(ToIntegerChecked(v, type, 0, UINT16_MAX)));
    case varLongWord: return Variant(LongWord(ToIntegerChecked(v, type, 0, UINT32_MAX)));
    case varInt64: return Variant(ToIntegerChecked(v, type, INT64_MIN, INT64_MAX));
    case varSingle: return Variant(v.AsSingle());
    case varDouble: return Variant(ToDoubleChecked(v, type));
    case varDate: return MakeDate(ToDoubleChecked(v, type));
    case varCurrency: return MakeCurrency(ToCurrencyScaled(v));
    case varBoolean: return Variant(ToBooleanChecked(v));
    case varString: return Variant(ToText(v, type, false));
    case varOleStr: return Variant(v.AsWideString());
    case varError:
      if (KindOf(v.VType()) == K::Int || KindOf(v.VType()) == K::Int64)
        return Variant::FromError(int32_t(ToIntegerChecked(v, type, INT32_MIN, UINT32_MAX)));
      VarCastError(v.VType(), type);
    case varDispatch: case varUnknown:
      // Empty becomes a null interface of the requested type.
      if (v.IsEmpty()) return type == varDispatch ? Variant(static_cast<IDispatch*>(nullptr)) : Variant(static_cast<IUnknown*>(nullptr));
      if (v.VType() == varDispatch && type == varUnknown) return Variant(static_cast<IUnknown*>(v.RawDispatch()));
      // An unknown interface becomes a dispatch only when the object answers QueryInterface; a
      // refusal goes on to the cast error below.
      if (v.VType() == varUnknown && type == varDispatch && v.RawUnknown()) {
        void* p = nullptr;
        if (v.RawUnknown()->QueryInterface(IID_IDispatch, &p) == S_OK && p) {
          Variant out;
          VA::Data(out).vDispatch = static_cast<IDispatch*>(p);  // the reference QueryInterface took
          // The tag is set after the pointer, and from then on the destructor of out is
          // responsible for the reference.
          VA::SetType(out, varDispatch);
          return out;
        }
      }
      VarCastError(v.VType(), type);
    default:
      VarBadTypeError();
  }
}
}  // namespace

Variant VarAsType(const Variant& v, TVarType type) {
  if (type != varEmpty && type != varNull && (!IsScalarType(type) || type == varVariant)) VarBadTypeError();
  const Variant& d = v.Deref();
  if (d.VType() & varArray) {
    // For an array, type stands for the element type: an Integer array asked for as varInteger
    // comes back as the array itself. Elements are not converted; a different type raises.
    if ((d.VType() & ~varByRef) == (type | varArray)) return d.Value();
    VarCastError(d.VType(), type);
  }
  return CastScalar(v, type);
}

// ---- operators ------------------------------------------------------------------------------------
// Promotion: Null gives Null; arrays, interfaces and errors are invalid
// operands; a string meeting a non-string converts to Double; Date wins over
// Double, Double over Currency, Currency over the integers; 32-bit integer
// results that overflow widen to Int64, Int64 results to Double.
namespace {
enum class Op { Add, Sub, Mul };

// The kinds that OrdinalValue reads exactly, so Compare can order them without going through
// Double.
bool IsIntRank(K k) { return k == K::Empty || k == K::Bool || k == K::Int || k == K::Int64; }

double CheckedFloat(double r, double a, double b) {
  // An infinite result is an overflow only when both operands were finite. 1e308 * 10 raises,
  // while infinity + 1 stays infinity and NaN passes.
  if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) throw EOverflow(RtlConsts::SOverflow);
  return r;
}

double FloatOp(Op op, double a, double b) {
  switch (op) {
    case Op::Add: return CheckedFloat(a + b, a, b);
    case Op::Sub: return CheckedFloat(a - b, a, b);
    default: return CheckedFloat(a * b, a, b);
  }
}

[[noreturn]] void CurrencyOverflow() { throw EVariantOverflowError(SVarOverflow); }

// At least one operand is currency and neither is floating-point, text or a date; Arith has sorted
// those out before.
Variant CurrencyOp(Op op, const Variant& a, const Variant& b) {
  Int64 x = ToCurrencyScaled(a), r;
  if (op == Op::Mul) {
    // scaled * scaled / the scale, halves to even
    bool bCurr = KindOf(b.VType()) == K::Curr;
    if (!bCurr || KindOf(a.VType()) != K::Curr) {
      // one side is an integer: no rescaling
      Int64 cur = bCurr ? ToCurrencyScaled(b) : x;
      // A scaled amount times a plain integer has the right scale already. Scaling the integer too
      // would only need a division later and might overflow.
      Int64 n = bCurr ? OrdinalValue(a) : OrdinalValue(b);
      if (__builtin_mul_overflow(cur, n, &r)) CurrencyOverflow();
      return MakeCurrency(r);
    }
    // The product of two scaled values carries the scale twice and may exceed 64 bits. With a
    // scale of 10000, 1.5 * 2.5 is 15000 * 25000 = 375000000, which unscales to 37500, or 3.75.
    __int128 p = __int128(x) * ToCurrencyScaled(b);
    __int128 q = UnscaleEven(p);
    if (q > INT64_MAX || q < INT64_MIN) CurrencyOverflow();
    return MakeCurrency(Int64(q));
  }
  Int64 y = ToCurrencyScaled(b);
  if (op == Op::Add ? __builtin_add_overflow(x, y, &r) : __builtin_sub_overflow(x, y, &r)) CurrencyOverflow();
  return MakeCurrency(r);
}

// wide keeps the Int64 type even for small results, so Int64 5 plus Integer 1 is an Int64. Without
// it 2147483647 + 1 outgrows Integer and becomes Int64 2147483648.
Variant IntegerResult(Int64 r, bool wide) {
  if (!wide && r >= INT32_MIN && r <= INT32_MAX) return Variant(Integer(r));
  return Variant(r);
}

Variant Concat(const Variant& a, const Variant& b) {
  // Two byte strings are joined byte for byte. If either side is wide, both are made wide and so
  // is the result.
  if (a.VType() == varString && b.VType() == varString) {
    AnsiString s;
    s.reserve(a.RawAnsi().size() + b.RawAnsi().size());
    s.append(a.RawAnsi()).append(b.RawAnsi());
    return Variant(s);
  }
  WideString w = a.AsWideString();
  w += b.AsWideString();
  return Variant(w);
}

// The order of the tests below is the promotion order, from invalid operands down to plain
// integers; moving one changes result types.
[[gnu::noinline]] Variant Arith(Op op, const Variant& x, const Variant& y) {
  Resolved ra(x), rb(y);
  const Variant &a = *ra, &b = *rb;
  K ka = KindOf(a.VType()), kb = KindOf(b.VType());
  // Comes before the Null test, so an array combined with Null raises and does not give Null.
  if (ka == K::Other || kb == K::Other) VarInvalidOp();
  if (ka == K::Null || kb == K::Null) return Variant::Null();
  if (ka == K::Str || kb == K::Str) {
    // Addition joins text only when no number takes part: "2" + "3" is "23", but "2" + 3 is 5.0
    // and "2" * "3" is 6.0. Empty with a string returns the string unchanged.
    if (op == Op::Add && (ka == K::Str || ka == K::Empty) && (kb == K::Str || kb == K::Empty)) {
      if (ka == K::Empty) return b;
      if (kb == K::Empty) return a;
      return Concat(a, b);
    }
    return Variant(FloatOp(op, ToDoubleChecked(a, varDouble), ToDoubleChecked(b, varDouble)));
  }
  if (ka == K::Date || kb == K::Date) {
    double r = FloatOp(op, ToDoubleChecked(a, varDate), ToDoubleChecked(b, varDate));
    // The difference of two dates is a Double, a number of days; a sum, or a difference with one
    // date, stays a date. Products are Double.
    bool date = op == Op::Add || (op == Op::Sub && !(ka == K::Date && kb == K::Date));
    return date ? MakeDate(r) : Variant(r);
  }
  if (ka == K::Float || kb == K::Float)
    return Variant(FloatOp(op, ToDoubleChecked(a, varDouble), ToDoubleChecked(b, varDouble)));
  if (ka == K::Curr || kb == K::Curr) return CurrencyOp(op, a, b);
  // integers, Booleans and Empty
  Int64 p = OrdinalValue(a), q = OrdinalValue(b), r;
  bool wide = ka == K::Int64 || kb == K::Int64;
  bool ovf = op == Op::Add ? __builtin_add_overflow(p, q, &r)
             : op == Op::Sub ? __builtin_sub_overflow(p, q, &r)
                             : __builtin_mul_overflow(p, q, &r);
  // Only 64-bit operands can get here, since 32-bit results fit Int64. The operation is repeated
  // in Double, so low digits may be lost.
  if (ovf) return Variant(FloatOp(op, double(p), double(q)));
  return IntegerResult(r, wide);
}

// Both operands as integers for div, mod, shifts and bit operations; wide
// when either is a 64-bit kind or a value leaves the 32-bit range.
struct IntPair {
  Int64 a, b;
  bool wide;
};
IntPair IntOperands(const Variant& a, const Variant& b) {
  K ka = KindOf(a.VType()), kb = KindOf(b.VType());
  // Text and fractions are converted and rounded as well, so 7.6 div 2 is 8 div 2 = 4.
  IntPair p{ToIntegerChecked(a, varInt64, INT64_MIN, INT64_MAX), ToIntegerChecked(b, varInt64, INT64_MIN, INT64_MAX),
            ka == K::Int64 || kb == K::Int64};
  // The kinds alone do not tell: the text "4294967296" is no 64-bit kind, yet its value needs
  // 64-bit arithmetic.
  if (p.a < INT32_MIN || p.a > INT32_MAX || p.b < INT32_MIN || p.b > INT32_MAX) p.wide = true;
  return p;
}

// The common entry of the division, shift and bit operators. f gets the resolved operands with
// their kinds and need not deal with Null or invalid types.
template <class F> Variant IntBinary(const Variant& x, const Variant& y, F f) {
  Resolved ra(x), rb(y);
  const Variant &a = *ra, &b = *rb;
  K ka = KindOf(a.VType()), kb = KindOf(b.VType());
  if (ka == K::Other || kb == K::Other) VarInvalidOp();
  if (ka == K::Null || kb == K::Null) return Variant::Null();
  return f(a, b, ka, kb);
}

// Unordered is for values without an order, such as NaN or two different interfaces; equal, less
// and less-or-equal are then all false.
enum class Rel { Less, Equal, Greater, Unordered };

// Two values of which neither is less count as equal. NaN would pass as equal too, so
// CompareDoubles filters it out first.
template <class T> Rel Order(T a, T b) { return a < b ? Rel::Less : b < a ? Rel::Greater : Rel::Equal; }

Rel CompareStrings(const Variant& a, const Variant& b) {
  if (a.VType() == varString && b.VType() == varString) return Order(a.RawAnsi().compare(b.RawAnsi()), 0);
  return Order(a.AsWideString().compare(b.AsWideString()), 0);
}

Rel CompareDoubles(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return Rel::Unordered;
  return Order(x, y);
}

Rel Compare(const Variant& x, const Variant& y) {
  Resolved ra(x), rb(y);
  const Variant &a = *ra, &b = *rb;
  K ka = KindOf(a.VType()), kb = KindOf(b.VType());
  // Tested before the invalid kinds, so comparing Null with an array or interface gives a result
  // and does not raise.
  if (ka == K::Null || kb == K::Null) return ka == kb ? Rel::Equal : ka == K::Null ? Rel::Less : Rel::Greater;
  if (ka == K::Other || kb == K::Other) {
    TVarType ta = a.VType(), tb = b.VType();
    // Interfaces compare by pointer and only with their own type; a dispatch against an unknown
    // interface ends in the error below.
    if ((ta == varDispatch || ta == varUnknown) && ta == tb)
      return a.RawRef() == b.RawRef() ? Rel::Equal : Rel::Unordered;
    if (ta == varError && tb == varError) return Order(a.RawInteger(), b.RawInteger());
    VarInvalidOp();
  }
  if (ka == K::Str && kb == K::Str) return CompareStrings(a, b);
  // Text that reads as a number is compared as a number, other text against the text of the other
  // operand. So "10" is greater than 9, although it would sort before "9" as text.
  if (ka == K::Str || kb == K::Str) {
    const Variant& s = ka == K::Str ? a : b;
    const Variant& o = ka == K::Str ? b : a;
    Rel r;
    double f;
    // Empty equals empty text and is less than other text.
    if (o.IsEmpty()) r = s.RawAnsi().empty() && s.RawWide().empty() ? Rel::Equal : Rel::Greater;
    else if (NumberFromText(s, f)) r = CompareDoubles(f, ToDoubleChecked(o, varDouble));
    else r = CompareStrings(s, Variant(ToText(o, varString, false)));
    // r was found for the string against the other value and is turned round when the string is
    // the right operand. For 5 and "10", "10" is greater than 5, so the result becomes Less.
    if (ka != K::Str) r = r == Rel::Less ? Rel::Greater : r == Rel::Greater ? Rel::Less : r;
    return r;
  }
  // Compared as Booleans so that False is less than True; through OrdinalValue True would be -1
  // and come first.
  if (ka == K::Bool && kb == K::Bool) return Order(a.AsBoolean(), b.AsBoolean());
  if (IsIntRank(ka) && IsIntRank(kb)) return Order(OrdinalValue(a), OrdinalValue(b));
  // Both sides carry the same scale, so the raw integers compare exactly.
  if (ka == K::Curr && kb == K::Curr) return Order(a.RawInt64(), b.RawInt64());
  return CompareDoubles(ToDoubleChecked(a, varDouble), ToDoubleChecked(b, varDouble));
}

// Double with Double or Integer first, the rest out of line.
template <Op op> Variant QuickArith(const Variant& x, const Variant& y) {
  TVarType tx = x.VType(), ty = y.VType();
  // Needs the exact tags, so references and other types go to Arith. The result is the same as
  // there: an Integer is exact as a Double and both ways end in FloatOp.
  if ((tx == varDouble && (ty == varDouble || ty == varInteger)) || (ty == varDouble && tx == varInteger)) {
    double p = tx == varDouble ? x.RawDouble() : x.RawInteger(), q = ty == varDouble ? y.RawDouble() : y.RawInteger();
    return Variant(FloatOp(op, p, q));
  }
  return Arith(op, x, y);
}
}  // namespace

namespace terrova {
Variant VarAdd(const Variant& a, const Variant& b) { return QuickArith<Op::Add>(a, b); }
Variant VarSub(const Variant& a, const Variant& b) { return QuickArith<Op::Sub>(a, b); }
Variant VarMul(const Variant& a, const Variant& b) { return QuickArith<Op::Mul>(a, b); }

Variant VarDivide(const Variant& x, const Variant& y) {
  return IntBinary(x, y, [](const Variant& a, const Variant& b, K, K) {
    double p = ToDoubleChecked(a, varDouble), q = ToDoubleChecked(b, varDouble);
    if (q == 0) {
      // Zero divided by zero, or NaN by zero, is an invalid operation; other values divided by
      // zero raise the zero-divide error. The quotient is Double even for two integers: 7 / 2 is
      // 3.5.
      if (p == 0 || std::isnan(p)) throw EInvalidOp(RtlConsts::SInvalidOp);
      throw EZeroDivide(RtlConsts::SZeroDivide);
    }
    return Variant(CheckedFloat(p / q, p, q));
  });
}

Variant VarIntDiv(const Variant& x, const Variant& y) {
  return IntBinary(x, y, [](const Variant& a, const Variant& b, K, K) {
    IntPair p = IntOperands(a, b);
    if (p.b == 0) throw EDivByZero(RtlConsts::SDivByZero);
    // The one quotient that Int64 cannot hold. It is returned as Double, since the division itself
    // would overflow.
    if (p.b == -1 && p.a == INT64_MIN) return Variant(-double(INT64_MIN));
    // The quotient truncates towards zero, so -7 div 2 is -3.
    return IntegerResult(p.a / p.b, p.wide);
  });
}

Variant VarMod(const Variant& x, const Variant& y) {
  return IntBinary(x, y, [](const Variant& a, const Variant& b, K, K) {
    IntPair p = IntOperands(a, b);
    if (p.b == 0) throw EDivByZero(RtlConsts::SDivByZero);
    // A divisor of -1 leaves no remainder and is answered directly, because the lowest Int64 % -1
    // overflows in C++. The result takes the sign of the dividend: -7 mod 2 is -1.
    return IntegerResult(p.b == -1 ? 0 : p.a % p.b, p.wide);
  });
}

Variant VarShl(const Variant& x, const Variant& y) {
  return IntBinary(x, y, [](const Variant& a, const Variant& b, K, K) {
    IntPair p = IntOperands(a, b);
    // A shift does not widen its result: bits leaving the 32-bit value are lost, unlike in the
    // arithmetic operators.
    if (!p.wide) return Variant(WrapShl(Integer(p.a), Integer(p.b)));
    // Counts wrap at 64, so a shift by 65 equals a shift by 1; an unmasked count would be
    // undefined in C++.
    return Variant(Int64(UInt64(p.a) << (p.b & 63)));
  });
}

Variant VarShr(const Variant& x, const Variant& y) {
  return IntBinary(x, y, [](const Variant& a, const Variant& b, K, K) {
    IntPair p = IntOperands(a, b);
    if (!p.wide) return Variant(WrapShr(Integer(p.a), Integer(p.b)));
    // Shifts as unsigned, so zeros enter from the left: Int64 -1 shifted right by 60 is 15.
    return Variant(Int64(UInt64(p.a) >> (p.b & 63)));
  });
}

namespace {
// and, or, xor: Booleans (also a Boolean with a string) stay Boolean, other
// operands combine bitwise as integers.
template <class F> Variant Logical(const Variant& x, const Variant& y, F f) {
  return IntBinary(x, y, [&](const Variant& a, const Variant& b, K ka, K kb) {
    // The text must convert to a Boolean or the operation raises.
    if ((ka == K::Bool && (kb == K::Bool || kb == K::Str)) || (kb == K::Bool && ka == K::Str))
      return Variant(bool(f(Int64(ToBooleanChecked(a)), Int64(ToBooleanChecked(b)))));
    // A Boolean meeting an integer takes part as -1 or 0, so True and 6 is 6.
    IntPair p = IntOperands(a, b);
    return IntegerResult(f(p.a, p.b), p.wide);
  });
}
}  // namespace

Variant VarAnd(const Variant& a, const Variant& b) { return Logical(a, b, [](Int64 p, Int64 q) { return p & q; }); }
Variant VarOr(const Variant& a, const Variant& b) { return Logical(a, b, [](Int64 p, Int64 q) { return p | q; }); }
Variant VarXor(const Variant& a, const Variant& b) { return Logical(a, b, [](Int64 p, Int64 q) { return p ^ q; }); }

Variant VarNot(const Variant& x) {
  Resolved r(x);
  const Variant& a = *r;
  bool b;
  switch (KindOf(a.VType())) {
    case K::Null: return Variant::Null();
    case K::Other: VarInvalidOp();
    case K::Bool: return Variant(!a.AsBoolean());
    case K::Int64: return Variant(~OrdinalValue(a));
    case K::Str:
      // "True" and "False" give a Boolean; other text is negated bitwise as a number.
      if (ParseBool(TextOf(a), b)) return Variant(!b);
      [[fallthrough]];
    default: {
      Int64 v = ToIntegerChecked(a, varInt64, INT64_MIN, INT64_MAX);
      // Works for Empty too, which gives -1. Inverting the bits keeps a value within or outside
      // the 32-bit range, so testing v settles the result type.
      return IntegerResult(~v, v < INT32_MIN || v > INT32_MAX);
    }
  }
}

Variant VarNeg(const Variant& x) {
  Resolved r(x);
  const Variant& a = *r;
  switch (KindOf(a.VType())) {
    case K::Null: return Variant::Null();
    case K::Other: VarInvalidOp();
    case K::Empty: return Variant(Integer(0));
    // Negated in 64 bits, so the lowest Integer gives Int64 2147483648 without overflowing; True
    // gives 1.
    case K::Bool: case K::Int: return IntegerResult(-OrdinalValue(a), false);
    case K::Int64: {
      Int64 v = OrdinalValue(a);
      // The lowest Int64 has no positive counterpart in Int64, so its negative is a Double.
      if (v == INT64_MIN) return Variant(-double(v));
      return Variant(-v);
    }
    case K::Curr:
      // Currency raises here and does not change its type as Int64 does.
      if (a.RawInt64() == INT64_MIN) CurrencyOverflow();
      return MakeCurrency(-a.RawInt64());
    case K::Date: return MakeDate(-a.RawDouble());
    // Floats and text end here: the negative of the text "5" is the Double -5.
    default: return Variant(-ToDoubleChecked(a, varDouble));
  }
}

namespace {
// Under the strict and error rules a comparison with Null is decided here:
// false (equal, less ...) or an error; the loose rule leaves it to Compare.
bool NullDecides(const Variant& a, const Variant& b, TNullCompareRule rule) {
  // Returns true when the comparison is settled as false. The callers test it before Compare, so
  // under the strict rule even Null = Null is false.
  if (rule == ncrLoose || !(VarIsNull(a) || VarIsNull(b))) return false;
  if (rule == ncrError) VarInvalidNullOp();
  return true;
}
}  // namespace

bool VarEq(const Variant& a, const Variant& b) {
  return !NullDecides(a, b, NullEqualityRule) && Compare(a, b) == Rel::Equal;
}
bool VarLt(const Variant& a, const Variant& b) {
  return !NullDecides(a, b, NullMagnitudeRule) && Compare(a, b) == Rel::Less;
}
bool VarLe(const Variant& a, const Variant& b) {
  if (NullDecides(a, b, NullMagnitudeRule)) return false;
  Rel r = Compare(a, b);
  // Both outcomes are named because negating "greater" would count Unordered as less or equal.
  return r == Rel::Less || r == Rel::Equal;
}
}  // namespace terrova

// Uses Compare directly, so the Null rule settings have no effect here.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  switch (Compare(a, b)) {
    // Compare sorts Null first, but callers are told only that the values differ, not that Null is
    // less.
    case Rel::Less: return VarIsNull(a) ? vrNotEqual : vrLessThan;
    case Rel::Greater: return VarIsNull(b) ? vrNotEqual : vrGreaterThan;
    case Rel::Equal: return vrEqual;
    default: return vrNotEqual;
  }
}
// Goes through VarEq and so follows NullEqualityRule: under the strict rule two Nulls are not the
// same value, while VarCompareValue calls them equal.
bool VarSameValue(const Variant& a, const Variant& b) { return terrova::VarEq(a, b); }
bool VarInRange(const Variant& v, const Variant& lo, const Variant& hi) { return lo <= v && v <= hi; }
Variant VarEnsureRange(const Variant& v, const Variant& lo, const Variant& hi) {
  // The lower bound is tested first and so wins when lo lies above hi and v is below both.
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// ---- variant arrays -------------------------------------------------------------------------------
namespace {
// Limits the whole array, not just one dimension: 16777216 items.
constexpr size_t kMaxArrayItems = size_t(1) << 24;
constexpr size_t kMaxArrayDims = 64;

// Text elements must be varOleStr; varString is refused.
bool IsValidElementType(TVarType t) { return IsScalarType(t) && t != varString; }

// The value that new elements start with, in VarArrayCreate and when VarArrayRedim grows an array.
// Elements of type varVariant start Empty.
Variant ZeroOf(TVarType t) {
  switch (t) {
    case varVariant: return Variant();
    case varOleStr: return Variant(std::u16string_view());
    case varDispatch: return Variant(static_cast<IDispatch*>(nullptr));
    case varUnknown: return Variant(static_cast<IUnknown*>(nullptr));
    case varCurrency: return MakeCurrency(0);
    case varDate: return MakeDate(0);
    case varError: return Variant::FromError(0);
    case varBoolean: return Variant(false);
    default: return MakeTyped(t, 0);
  }
}

[[noreturn]] void BadIndex() { throw EVariantBadIndexError(SVarArrayBounds); }
[[noreturn]] void NotAnArray() { throw EVariantNotAnArrayError(SVarNotArray); }

// Returns the shared array for reading, without a new reference: it stays valid only while a
// Variant holds it. References carrying the varByRef bit are refused.
const VarArrayRep& ArrayOf(const Variant& a) {
  const Variant& d = a.Deref();
  if ((d.VType() & (varArray | varByRef)) != varArray) NotAnArray();
  return *VA::Data(d).vArray;
}

// The array for writing: shared elements are copied first.
VarArrayRep& MutableArrayOf(Variant& a) {
  Variant& d = a.Deref();
  if ((d.VType() & (varArray | varByRef)) != varArray) NotAnArray();
  VarArrayRep*& rep = VA::Data(d).vArray;
  // Other holders must not see the change, so this Variant gets its own copy and gives up its
  // share. The replacement happens in the Variant that a refers to, so earlier pointers to its
  // array must not be used.
  if (rep->Refs.load(std::memory_order_acquire) != 1) {
    auto* copy = new VarArrayRep();
    copy->ElemType = rep->ElemType;
    copy->Bounds = rep->Bounds;
    copy->Items = rep->Items;
    // Released only after the elements have been copied from it.
    rep->Release();
    rep = copy;
  }
  return *rep;
}

// Bounds holds a low bound and a count for each dimension, and the first index varies fastest.
// With low bounds 0 and counts 3 and 4, index (1, 2) is 1 + 2 * 3 = 7.
size_t ItemIndex(const VarArrayRep& r, std::span<const Integer> idx) {
  if (idx.size() != r.Bounds.size()) BadIndex();
  size_t pos = 0, stride = 1;
  for (size_t i = 0; i < idx.size(); ++i) {
    // Widened first, because the distance between two Integers may need more than 32 bits.
    Int64 k = Int64(idx[i]) - r.Bounds[i].first;
    if (k < 0 || k >= r.Bounds[i].second) BadIndex();
    pos += size_t(k) * stride;
    stride *= size_t(r.Bounds[i].second);
  }
  return pos;
}

const std::pair<Integer, Integer>& DimOf(const Variant& a, Integer dim) {
  const VarArrayRep& r = ArrayOf(a);
  // Dimensions are numbered from 1.
  if (dim < 1 || size_t(dim) > r.Bounds.size()) BadIndex();
  return r.Bounds[size_t(dim - 1)];
}
}  // namespace

bool VarTypeIsValidArrayType(TVarType type) { return IsValidElementType(type); }
bool VarTypeIsValidElementType(TVarType type) { return IsValidElementType(type); }

// bounds holds a low and a high bound in turn for each dimension; an odd or empty list raises.
Variant VarArrayCreate(std::span<const Integer> bounds, TVarType elemType) {
  if (bounds.empty() || bounds.size() % 2 || bounds.size() / 2 > kMaxArrayDims || !IsValidElementType(elemType))
    VarArrayCreateError();
  auto rep = std::make_unique<VarArrayRep>();
  rep->ElemType = elemType;
  size_t total = 1;
  for (size_t i = 0; i < bounds.size(); i += 2) {
    // The high bound is inclusive: 0 to 2 gives 3 items, 1 to 0 gives an empty dimension, and a
    // still lower high bound is an error.
    Int64 count = Int64(bounds[i + 1]) - bounds[i] + 1;
    if (count < 0 || count > Int64(kMaxArrayItems)) VarArrayCreateError();
    rep->Bounds.emplace_back(bounds[i], Integer(count));
    total *= size_t(count);
    // Tested after each factor: with both factors at most 2^24 the product stays below 2^49 and
    // cannot overflow.
    if (total > kMaxArrayItems) VarArrayCreateError();
  }
  rep->Items.assign(total, ZeroOf(elemType));
  // Until this point the unique_ptr frees the array when something raises; now the Variant takes
  // over its reference.
  return MakeArray(rep.release());
}

// Builds one dimension with low bound 0 and copies the values.
Variant VarArrayOf(std::span<const Variant> values) {
  if (values.size() > kMaxArrayItems) VarArrayCreateError();
  auto* rep = new VarArrayRep();
  rep->Bounds.emplace_back(0, Integer(values.size()));
  rep->Items.assign(values.begin(), values.end());
  return MakeArray(rep);
}

Integer VarArrayDimCount(const Variant& a) {
  const Variant& d = a.Deref();
  // Something that is no array has no dimensions; this returns 0 where the bound functions raise.
  if ((d.VType() & (varArray | varByRef)) != varArray) return 0;
  return Integer(VA::Data(d).vArray->Bounds.size());
}
Integer VarArrayLowBound(const Variant& a, Integer dim) { return DimOf(a, dim).first; }
Integer VarArrayHighBound(const Variant& a, Integer dim) {
  const auto& b = DimOf(a, dim);
  // For an empty dimension the result is one less than the low bound.
  return Integer(Int64(b.first) + b.second - 1);
}

void VarArrayRedim(Variant& a, Integer highBound) {
  // Tested on the array as it is now held, because MutableArrayOf may put a copy with another
  // address in its place.
  if (VarArrayIsLocked(&ArrayOf(a))) throw EVariantArrayLockedError("Variant or safe array is locked");
  VarArrayRep& r = MutableArrayOf(a);
  auto& last = r.Bounds.back();
  Int64 count = Int64(highBound) - last.first + 1;
  if (count < 0) BadIndex();
  size_t inner = 1;
  // The items in one step of the last dimension. The first index varies fastest, so changing the
  // last dimension just adds or cuts items at the end and the kept ones stay in place.
  for (size_t i = 0; i + 1 < r.Bounds.size(); ++i) inner *= size_t(r.Bounds[i].second);
  // Dividing the limit avoids an overflowing product; inner is 0 when another dimension is empty.
  if (count > Int64(kMaxArrayItems) || (inner && size_t(count) > kMaxArrayItems / inner)) VarArrayCreateError();
  // With counts 3 and 4 changed to 3 and 6, the list goes from 12 items to 18. The bound is set
  // afterwards, so it still matches the items if the resize raises.
  r.Items.resize(inner * size_t(count), ZeroOf(r.ElemType));
  last.second = Integer(count);
}

namespace terrova::detail {
Variant VarArrayGetAny(const Variant& a, std::span<const Integer> indices) {
  const VarArrayRep& r = ArrayOf(a);
  return r.Items[ItemIndex(r, indices)];
}

void VarArrayPutAny(Variant& a, const Variant& value, std::span<const Integer> indices) {
  const VarArrayRep& shared = ArrayOf(a);
  // Checked before the array is copied for writing, so a bad index raises without that cost. The
  // position stays right for the copy, which has the same bounds.
  size_t pos = ItemIndex(shared, indices);
  // Copied or converted first: value may be this array or one of its items.
  Variant v = shared.ElemType == varVariant || value.VType() == shared.ElemType ? value : VarAsType(value, shared.ElemType);
  // If value is this array itself, v holds a second reference, so the array is copied before the
  // store and does not end up containing itself.
  MutableArrayOf(a).Items[pos] = std::move(v);
}
Variant VarArrayGetOneAny(const Variant& a, Integer index) { return VarArrayGetAny(a, {&index, 1}); }
void VarArrayPutOneAny(Variant& a, const Variant& value, Integer index) { VarArrayPutAny(a, value, {&index, 1}); }
}  // namespace terrova::detail
