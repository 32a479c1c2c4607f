/*
 * Builds the type and property records of classes and gives access to published properties,
 * methods and interfaces by name at run time. The functions in terrova::detail fill a TMetaClass;
 * lookups then search its lists without regard to ASCII case. An access by name finds its
 * TPropInfo and calls the overload for that record, which checks the kind and range before Read or
 * Write hands an untyped pointer to the accessor. GetPropValue and SetPropValue sit on top and
 * choose the typed function by kind, converting to and from Variant. Failures are reported as
 * property exceptions.
 */
#include "TypInfo.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <type_traits>

#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "TextCodec.h"
#include "Variants.h"

TR_CLASS_IMPL(EPropertyError) {}
TR_CLASS_IMPL(EPropertyConvertError) {}

namespace {

constexpr const char* SInvalidPropertyElement = "Invalid property element: %s";

// Folds ASCII letters alone, whatever the locale; bytes from 0x80 up must match exactly in names.
char Upper(char ch) { return (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch; }

// b needs no terminating zero, because the lengths are compared first and blen bounds the loop.
bool SameName(const AnsiString& a, const char* b, size_t blen) {
  if (a.size() != blen) return false;
  for (size_t i = 0; i < blen; ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Hashes the upper-cased bytes, so that names SameName holds equal have equal hashes. Both must
// fold case in the same way, or lookups by hash would miss properties.
uint32_t NameHash(const char* s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ uint8_t(Upper(s[i]))) * 16777619u;
  return h;
}

AnsiString Fmt(const char* text, const AnsiString& arg) { return terrova::detail::Subst(text, {arg}); }

[[noreturn]] void RaiseUnknown(const AnsiString& name) { throw EPropertyError(Fmt(RtlConsts::SUnknownProperty, name)); }
[[noreturn]] void RaiseBadType(PPropInfo p) { throw EPropertyError(Fmt(RtlConsts::SInvalidPropertyType, p->PropType->Name)); }
[[noreturn]] void RaiseBadValue() { throw EPropertyError(RtlConsts::SInvalidPropertyValue); }

void CheckKind(PPropInfo p, bool ok) {
  if (!ok) RaiseBadType(p);
}

// The accessor writes through an untyped pointer, so V must be the exact type it works with for
// this kind: Int64 for ordinals, long double for floats. Callers therefore check the kind first.
template <class V> V Read(TObject* obj, PPropInfo p) {
  if (!p->CanRead()) throw EPropWriteOnly(RtlConsts::SInvalidPropertyValue);
  V v{};
  p->GetValue(obj, &v);
  return v;
}

// As with Read, v must already have the type that the accessor expects; nothing is converted here.
template <class V> void Write(TObject* obj, PPropInfo p, const V& v) {
  if (!p->CanWrite()) throw EPropReadOnly(RtlConsts::SReadOnlyProperty);
  p->SetValue(obj, &v);
}

// A property of one kind read or written as it is.
template <class V> V ReadOfKind(TObject* obj, PPropInfo p, TTypeKind kind) {
  CheckKind(p, p->PropType->Kind == kind);
  return Read<V>(obj, p);
}
template <class V> void WriteOfKind(TObject* obj, PPropInfo p, TTypeKind kind, const V& v) {
  CheckKind(p, p->PropType->Kind == kind);
  Write(obj, p, v);
}

bool IsStringKind(TTypeKind k) { return k == tkLString || k == tkString || k == tkWString; }

TTypeInfo MakeOrd(TTypeKind kind, const char* name, TOrdType ot, Int64 lo, Int64 hi, Integer size) {
  TTypeInfo t;
  t.Kind = kind;
  t.Name = name;
  t.Data.OrdType = ot;
  t.Data.MinValue = lo;
  t.Data.MaxValue = hi;
  t.Data.Size = size;
  return t;
}

TTypeInfo MakeFloat(const char* name, TFloatType ft, Integer size) {
  TTypeInfo t;
  t.Kind = tkFloat;
  t.Name = name;
  t.Data.FloatType = ft;
  t.Data.Size = size;
  return t;
}

TTypeInfo MakeSimple(TTypeKind kind, const char* name, Integer size) {
  TTypeInfo t;
  t.Kind = kind;
  t.Name = name;
  t.Data.Size = size;
  return t;
}

// 256 names have the ordinals 0 to 255, which still fit a byte; the 257th needs a word.
TOrdType OrdTypeForCount(size_t count) { return count <= 256 ? otUByte : otUWord; }

}  // namespace

// ---- type information ---------------------------------------------------------------------
bool IsOrdinalKind(TTypeKind k) {
  return k == tkInteger || k == tkChar || k == tkWChar || k == tkEnumeration || k == tkSet;
}

namespace terrova::detail {

// %s and %d alike take the next argument as text. Once the arguments run out, further placeholders
// are copied as they stand, and inserted text is not searched for placeholders.
AnsiString Subst(const char* text, std::initializer_list<AnsiString> args) {
  AnsiString s;
  auto a = args.begin();
  for (const char* p = text; *p; ++p) {
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && a != args.end()) {
      s += *a++;
      ++p;
    } else {
      s += *p;
    }
  }
  return s;
}

// which is the position in the table below, from 0 for Boolean to 17 for Pointer, and is not
// checked. A new entry belongs at the end, since one in the middle would shift the numbers callers
// pass. The table is static, so the addresses stay valid and can serve as the identity of a type.
PTypeInfo BuiltinTypeInfo(int which) {
  static const TTypeInfo boolean = [] {
    TTypeInfo t = MakeOrd(tkEnumeration, "Boolean", otUByte, 0, 1, 1);
    t.Data.NameList = {"False", "True"};
    return t;
  }();
  static const TTypeInfo table[] = {
      boolean,
      MakeOrd(tkInteger, "Integer", otSLong, INT32_MIN, INT32_MAX, 4),
      MakeOrd(tkInteger, "Cardinal", otULong, 0, UINT32_MAX, 4),
      MakeOrd(tkInteger, "ShortInt", otSByte, INT8_MIN, INT8_MAX, 1),
      MakeOrd(tkInteger, "SmallInt", otSWord, INT16_MIN, INT16_MAX, 2),
      MakeOrd(tkInteger, "Byte", otUByte, 0, UINT8_MAX, 1),
      MakeOrd(tkInteger, "Word", otUWord, 0, UINT16_MAX, 2),
      MakeOrd(tkInt64, "Int64", otSLong, INT64_MIN, INT64_MAX, 8),
      MakeOrd(tkChar, "Char", otUByte, 0, 255, 1),
      MakeOrd(tkWChar, "WideChar", otUWord, 0, 65535, 2),
      MakeFloat("Single", ftSingle, 4),
      MakeFloat("Double", ftDouble, 8),
      MakeFloat("Extended", ftExtended, 10),
      MakeFloat("Currency", ftCurr, 8),
      MakeSimple(tkLString, "string", sizeof(void*)),
      MakeSimple(tkWString, "WideString", sizeof(void*)),
      MakeSimple(tkVariant, "Variant", 16),
      MakeSimple(tkUnknown, "Pointer", sizeof(void*)),
  };
  return &table[which];
}

// Has the same layout as Double but an address of its own, by which GetPropValue and SetPropValue
// tell a date from a plain number.
PTypeInfo DateTimeTypeInfo() {
  static const TTypeInfo t = MakeFloat("TDateTime", ftDouble, 8);
  return &t;
}

// names is the list of enumerators as one text, split at commas and white space: "a, b" gives a
// the ordinal 0 and b the ordinal 1. Ordinals follow position alone, so the text must not contain
// assigned values. An empty list leaves MaxValue at -1.
PTypeInfo MakeEnumInfo(const char* name, const char* names, size_t size) {
  auto* t = new TTypeInfo();  // lives for the whole run
  t->Kind = tkEnumeration;
  t->Name = name;
  for (const char* p = names; *p;) {
    while (*p == ',' || std::isspace(uint8_t(*p))) ++p;
    const char* q = p;
    while (*q && *q != ',' && !std::isspace(uint8_t(*q))) ++q;
    if (q > p) t->Data.NameList.emplace_back(p, q);
    p = q;
  }
  t->Data.OrdType = OrdTypeForCount(t->Data.NameList.size());
  t->Data.MinValue = 0;
  t->Data.MaxValue = Int64(t->Data.NameList.size()) - 1;
  t->Data.Size = Integer(size);
  return t;
}

// MinValue and MaxValue are not filled for a set; SetOrdProp derives the allowed bits from the
// element type instead. Sizes other than 1 and 2 are treated as a 32-bit mask.
PTypeInfo MakeSetInfo(const char* name, PTypeInfo elem, size_t size) {
  auto* t = new TTypeInfo();
  t->Kind = tkSet;
  t->Name = name;
  t->Data.CompType = elem;
  t->Data.Size = Integer(size);
  t->Data.OrdType = size == 1 ? otUByte : size == 2 ? otUWord : otULong;
  return t;
}

// Copies base as it is at this moment. The alias has its own address, so comparisons by address do
// not take it for the base type.
PTypeInfo MakeAliasInfo(const char* name, PTypeInfo base) {
  auto* t = new TTypeInfo(*base);
  t->Name = name;
  return t;
}

PTypeInfo MakeRecordInfo(const char* name) {
  auto* t = new TTypeInfo();
  t->Kind = tkRecord;
  t->Name = name;
  return t;
}

PTypeInfo MakeMethodInfo(const char* name, TMethodKind kind, std::vector<TParamInfo> params, PTypeInfo result) {
  auto* t = new TTypeInfo();
  t->Kind = tkMethod;
  t->Name = name;
  t->Data.MethodKind = kind;
  t->Data.Params = std::move(params);
  t->Data.ResultTypeRef = result;
  if (result) t->Data.ResultType = result->Name;
  t->Data.Size = sizeof(TMethod);
  return t;
}

// A property whose name is already in the list takes over that slot and its NameIndex, so the
// order of the others is kept; a new name goes to the end. The list stores the pointer itself, so
// p must outlive the class record.
TPropInfo* AddProp(TMetaClass& mc, const char* name, TPropInfo* p) {
  size_t n = std::strlen(name);
  p->Name.assign(name, n);
  p->NameHash = NameHash(name, n);
  for (size_t i = 0; i < mc.Props.size(); ++i) {
    if (mc.Props[i]->NameHash == p->NameHash && SameName(mc.Props[i]->Name, name, n)) {
      p->NameIndex = Integer(i);
      mc.Props[i] = p;
      return p;
    }
  }
  p->NameIndex = Integer(mc.Props.size());
  mc.Props.push_back(p);
  return p;
}

// Replaces the record a property already has with the one named for it, provided both describe the
// same storage. PropType must be set beforehand.
void CheckPropType(TPropInfo* p, PTypeInfo t) {
  PTypeInfo cur = p->PropType;
  bool same = t->Kind == cur->Kind && t->Data.Size == cur->Data.Size;
  // Size alone does not tell floats apart: Double and Currency both take 8 bytes. TDateTime passes
  // for a Double because both are ftDouble.
  if (same && t->Kind == tkFloat) same = t->Data.FloatType == cur->Data.FloatType;
  if (!same) throw EPropertyError(Fmt(RtlConsts::SInvalidPropertyType, t->Name));
  p->PropType = t;
}

void SetPropDefault(TPropInfo* p, Int64 v) {
  CheckKind(p, IsOrdinalKind(p->PropType->Kind));
  // Default holds 32 bits, so wider values are cut to their low half.
  p->Default = Integer(v);
}

// Nothing looks for duplicates: if a name is entered twice in one class, the lookup finds the
// first. Adding may move the list's storage and so invalidate pointers that FindPublishedMethod
// returned for this class.
void AddMethod(TMetaClass& mc, const char* name, void* code, const std::type_info* sig) {
  mc.Methods.push_back(TPublishedMethod{name, code, sig});
}

void AddInterface(TMetaClass& mc, const TInterfaceEntry& e) { mc.Interfaces.push_back(e); }

}  // namespace terrova::detail

void terrova::FinishMetaClass(TMetaClass&) {}

TObject* TMetaClass::CreateInstance(TObject* arg) const {
  if (!Create) throw EAbstractError(RtlConsts::SAbstractError);
  // A nil argument is passed on unchecked, as is any argument when the class names no
  // CtorArgClass.
  if (arg && CtorArgClass && !arg->InheritsFrom(CtorArgClass())) RaiseInvalidCast();
  TObject* obj = Create(arg);
  // Frees the new object if AfterConstruction throws. Dismiss must come after that call, and
  // without it the object would be freed on success too.
  terrova::TScopeGuard drop([obj] { obj->Free(); });
  obj->AfterConstruction();
  drop.Dismiss();
  return obj;
}

// An ordinal outside the names gives an empty text, while types other than enumerations give the
// number in decimal.
AnsiString GetEnumName(PTypeInfo t, Integer value) {
  if (t->Kind == tkEnumeration) {
    const auto& names = t->Data.NameList;
    if (value >= 0 && size_t(value) < names.size()) return names[size_t(value)];
    return AnsiString();
  }
  return std::to_string(value);
}

// -1 reports failure, but for integer types it is also the value of the text "-1", so a caller
// that must tell them apart has to look at the text again, as SetEnumProp does.
Integer GetEnumValue(PTypeInfo t, const AnsiString& name) {
  if (t->Kind == tkEnumeration) {
    const auto& names = t->Data.NameList;
    for (size_t i = 0; i < names.size(); ++i)
      if (SameName(names[i], name.data(), name.size())) return Integer(i);
    return -1;
  }
  // integer types: decimal text
  if (name.empty()) return -1;
  char* end = nullptr;
  long long v = std::strtoll(name.c_str(), &end, 10);
  // *end rejects trailing characters as in "12x". On overflow strtoll returns its own limits,
  // which fall outside 32 bits and are rejected as well.
  if (*end != 0 || v < INT32_MIN || v > INT32_MAX) return -1;
  return Integer(v);
}

// Bit i stands for the element with ordinal i, and names come in ascending order: 5 over the
// elements a, b, c gives "[a,c]", and 0 gives "[]".
AnsiString SetToString(PTypeInfo setType, Integer value, bool brackets) {
  PTypeInfo elem = setType->Data.CompType;
  AnsiString s;
  for (int i = 0; i < 32; ++i) {
    if (!(Cardinal(value) & (1u << i))) continue;
    if (!s.empty()) s += ',';
    s += GetEnumName(elem, i);
  }
  return brackets ? "[" + s + "]" : s;
}

// Reads what SetToString writes, with or without brackets and with white space around names. "[]"
// and an empty text both give 0, and a repeated name does no harm because bits are or-ed.
Integer StringToSet(PTypeInfo setType, const AnsiString& text) {
  PTypeInfo elem = setType->Data.CompType;
  Cardinal mask = 0;
  size_t i = 0, n = text.size();
  auto skip = [&] {
    while (i < n && std::isspace(uint8_t(text[i]))) ++i;
  };
  skip();
  bool bracket = i < n && text[i] == '[';
  if (bracket) ++i;
  for (;;) {
    skip();
    size_t start = i;
    while (i < n && text[i] != ',' && text[i] != ']' && !std::isspace(uint8_t(text[i]))) ++i;
    AnsiString name = text.substr(start, i - start);
    skip();
    if (!name.empty()) {
      Integer v = GetEnumValue(elem, name);
      // The mask has 32 bits, so an ordinal above 31 is refused before the shift, which would
      // otherwise be undefined.
      if (v < 0 || v > 31) throw EPropertyConvertError(Fmt(SInvalidPropertyElement, name));
      mask |= 1u << v;
    }
    if (i < n && text[i] == ',') {
      // An empty name before a comma raises, as in "[a,,b]". After the last comma it is accepted:
      // "[a,]" gives the same as "[a]".
      if (name.empty()) throw EPropertyConvertError(Fmt(SInvalidPropertyElement, name));
      ++i;
      continue;
    }
    break;
  }
  if (bracket) {
    if (i >= n || text[i] != ']') throw EPropertyConvertError(RtlConsts::SInvalidPropertyValue);
    ++i;
    skip();
  }
  // Whatever is left over is an error: "a b" stops at b, because a comma must separate names.
  if (i != n) throw EPropertyConvertError(Fmt(SInvalidPropertyElement, text.substr(i)));
  // A mask with bit 31 set comes out negative; SetSetProp turns it back by way of Cardinal.
  return Integer(mask);
}

// ---- lookup ------------------------------------------------------------------------------
PPropInfo GetPropInfo(TClass c, const AnsiString& name) {
  // Searches the list of c alone and does not walk Parent, unlike the method lookup, so inherited
  // properties are found only if that list holds them.
  if (!c) return nullptr;
  uint32_t h = NameHash(name.data(), name.size());
  for (PPropInfo p : c->Props)
    if (p->NameHash == h && SameName(p->Name, name.data(), name.size())) return p;
  return nullptr;
}

PPropInfo GetPropInfo(const TObject* obj, const AnsiString& name) {
  return obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
}

// Raises EPropertyError for an unknown name and also for a nil object, so the overloads that take
// a name get a usable record or do not return.
PPropInfo FindPropInfo(const TObject* obj, const AnsiString& name) {
  PPropInfo p = GetPropInfo(obj, name);
  if (!p) RaiseUnknown(name);
  return p;
}

const std::vector<PPropInfo>& GetPropInfos(TClass c) { return c->Props; }

std::vector<PPropInfo> GetPropList(TClass c, std::initializer_list<TTypeKind> kinds) {
  std::vector<PPropInfo> out;
  for (PPropInfo p : c->Props) {
    // An empty list of kinds selects all properties.
    bool take = kinds.size() == 0;
    for (TTypeKind k : kinds) take = take || p->PropType->Kind == k;
    if (take) out.push_back(p);
  }
  return out;
}

std::vector<PPropInfo> GetPropList(const TObject* obj, std::initializer_list<TTypeKind> kinds) {
  return GetPropList(obj->ClassType(), kinds);
}

bool IsPublishedProp(const TObject* obj, const AnsiString& name) { return GetPropInfo(obj, name) != nullptr; }
bool IsPublishedProp(TClass c, const AnsiString& name) { return GetPropInfo(c, name) != nullptr; }

TTypeKind PropType(TClass c, const AnsiString& name) {
  PPropInfo p = GetPropInfo(c, name);
  if (!p) RaiseUnknown(name);
  return p->PropType->Kind;
}
TTypeKind PropType(const TObject* obj, const AnsiString& name) { return FindPropInfo(obj, name)->PropType->Kind; }
bool PropIsType(const TObject* obj, const AnsiString& name, TTypeKind kind) { return PropType(obj, name) == kind; }

// A function, where there is one, takes precedence over the constant.
bool IsStoredProp(TObject* obj, PPropInfo p) { return p->StoredFn ? p->StoredFn(obj) : p->StoredConst; }
bool IsStoredProp(TObject* obj, const AnsiString& name) { return IsStoredProp(obj, FindPropInfo(obj, name)); }

// ---- typed access --------------------------------------------------------------------------
Int64 GetOrdProp(TObject* obj, PPropInfo p) {
  CheckKind(p, IsOrdinalKind(p->PropType->Kind));
  Int64 v = Read<Int64>(obj, p);
  // Removes a sign extension: a 32-bit FFFFFFFF read as -1 becomes 4294967295. This applies to
  // 4-byte sets as well as to Cardinal.
  if (p->PropType->Data.OrdType == otULong) v = Int64(uint32_t(v));
  return v;
}

// Value is checked in full before Write, so a refused one leaves the property untouched.
void SetOrdProp(TObject* obj, PPropInfo p, Int64 value) {
  const TTypeInfo* t = p->PropType;
  CheckKind(p, IsOrdinalKind(t->Kind));
  if (t->Kind == tkSet) {
    int count = int(t->Data.CompType->Data.MaxValue - t->Data.CompType->Data.MinValue + 1);
    // One bit for each element: three elements allow the mask 7, so 8 is refused. A shift by 64
    // would be undefined, hence the separate case.
    UInt64 allowed = count >= 64 ? ~0ull : ((1ull << count) - 1);
    if (t->Data.OrdType == otULong) value = Int64(uint32_t(value));  // a mask read as a signed 32-bit integer
    if (value < 0 || (UInt64(value) & ~allowed)) RaiseBadValue();
  } else if (t->Data.OrdType == otULong) {
    // Negative 32-bit values are accepted as the same bits: -1 is stored as 4294967295.
    if (value < INT32_MIN || value > Int64(UINT32_MAX)) RaiseBadValue();
    value = Int64(uint32_t(value));
  } else if (value < t->Data.MinValue || value > t->Data.MaxValue) {
    RaiseBadValue();
  }
  Write(obj, p, value);
}

Int64 GetInt64Prop(TObject* obj, PPropInfo p) {
  // tkInt64 is not among the ordinal kinds, so it must be handled before GetOrdProp, which would
  // raise for it.
  if (p->PropType->Kind == tkInt64) return Read<Int64>(obj, p);
  return GetOrdProp(obj, p);
}

void SetInt64Prop(TObject* obj, PPropInfo p, Int64 value) {
  if (p->PropType->Kind == tkInt64) Write(obj, p, value);
  else SetOrdProp(obj, p, value);
}

long double GetFloatProp(TObject* obj, PPropInfo p) { return ReadOfKind<long double>(obj, p, tkFloat); }

void SetFloatProp(TObject* obj, PPropInfo p, long double value) {
  const TTypeInfo* t = p->PropType;
  CheckKind(p, t->Kind == tkFloat);
  // NaN and the infinities have no magnitude to compare. They are refused for Currency and Comp,
  // which are integers underneath, and passed on for the other float types.
  if (std::isfinite(value)) {
    long double a = std::fabs(value);
    switch (t->Data.FloatType) {
      case ftSingle: if (a > 3.40282346638528859812e38L) RaiseBadValue(); break;
      case ftDouble: if (a > 1.79769313486231570815e308L) RaiseBadValue(); break;
      case ftCurr: if (a > 922337203685477.5807L) RaiseBadValue(); break;
      // The limit is 2^63 itself, one above the largest Int64, hence >= where the other cases use
      // >.
      case ftComp: if (a >= 9223372036854775808.0L) RaiseBadValue(); break;
      default: break;
    }
  } else if (t->Data.FloatType == ftCurr || t->Data.FloatType == ftComp) {
    RaiseBadValue();
  }
  Write(obj, p, value);
}

namespace {
// Text in the form S: wide properties hold UTF-16, the others AnsiString bytes.
template <class S, class F> S TextAs(const F& text) {
  // Text already in the wanted form is returned unchanged. Otherwise wide text becomes UTF-8,
  // while bytes are read as UTF-8 or Windows-1252, so the single byte 0x80 written to a wide
  // property comes back from GetStrProp as E2 82 AC.
  if constexpr (std::is_same_v<S, F>) return text;
  else if constexpr (std::is_same_v<S, AnsiString>) return terrova::Utf8FromWide(text);
  else return terrova::WideFromText(text);
}
template <class S> S GetText(TObject* obj, PPropInfo p) {
  TTypeKind k = p->PropType->Kind;
  CheckKind(p, IsStringKind(k));
  // Reads in the property's own storage type first and converts afterwards; the accessor must not
  // be given a string of the other type.
  return k == tkWString ? TextAs<S>(Read<WideString>(obj, p)) : TextAs<S>(Read<AnsiString>(obj, p));
}
template <class S> void SetText(TObject* obj, PPropInfo p, const S& value) {
  TTypeKind k = p->PropType->Kind;
  CheckKind(p, IsStringKind(k));
  if (k == tkWString) Write(obj, p, TextAs<WideString>(value));
  else Write(obj, p, TextAs<AnsiString>(value));
}
}  // namespace

AnsiString GetStrProp(TObject* obj, PPropInfo p) { return GetText<AnsiString>(obj, p); }
void SetStrProp(TObject* obj, PPropInfo p, const AnsiString& value) { SetText(obj, p, value); }
WideString GetWideStrProp(TObject* obj, PPropInfo p) { return GetText<WideString>(obj, p); }
void SetWideStrProp(TObject* obj, PPropInfo p, const WideString& value) { SetText(obj, p, value); }

AnsiString GetEnumProp(TObject* obj, PPropInfo p) { return GetEnumName(p->PropType, Integer(GetOrdProp(obj, p))); }

void SetEnumProp(TObject* obj, PPropInfo p, const AnsiString& name) {
  Integer v = GetEnumValue(p->PropType, name);
  if (v < 0 && p->PropType->Kind == tkEnumeration) throw EPropertyConvertError(Fmt(SInvalidPropertyElement, name));
  // For other types the number is turned back into text and compared, which separates a real "-1"
  // from a failure: "abc" gives -1 and then "-1", which differs. It also refuses other spellings
  // such as "007".
  if (p->PropType->Kind != tkEnumeration && GetEnumName(p->PropType, v) != name) RaiseBadValue();
  SetOrdProp(obj, p, v);
}

AnsiString GetSetProp(TObject* obj, PPropInfo p, bool brackets) {
  CheckKind(p, p->PropType->Kind == tkSet);
  return SetToString(p->PropType, Integer(GetOrdProp(obj, p)), brackets);
}

void SetSetProp(TObject* obj, PPropInfo p, const AnsiString& text) {
  CheckKind(p, p->PropType->Kind == tkSet);
  // Cardinal keeps bit 31 from being sign-extended: that bit alone becomes 2147483648, not a
  // negative Int64.
  SetOrdProp(obj, p, Int64(Cardinal(StringToSet(p->PropType, text))));
}

TObject* GetObjectProp(TObject* obj, PPropInfo p, TClass minClass) {
  CheckKind(p, p->PropType->Kind == tkClass);
  TObject* v = Read<TObject*>(obj, p);
  // An object of another class is reported as nil, not as an error; without minClass any object is
  // returned.
  if (v && minClass && !v->InheritsFrom(minClass)) return nullptr;
  return v;
}

void SetObjectProp(TObject* obj, PPropInfo p, TObject* value) {
  CheckKind(p, p->PropType->Kind == tkClass);
  // Nil passes, so a reference can be cleared. Other objects must descend from the class the
  // property declares.
  if (value && !value->InheritsFrom(p->PropType->Data.ClassType())) RaiseBadValue();
  Write(obj, p, value);
}

TMethod GetMethodProp(TObject* obj, PPropInfo p) { return ReadOfKind<TMethod>(obj, p, tkMethod); }
void SetMethodProp(TObject* obj, PPropInfo p, const TMethod& value) { WriteOfKind(obj, p, tkMethod, value); }

// The overloads by name from here on look the property up once and leave every check on kind and
// value to the overload for the record.
Int64 GetOrdProp(TObject* obj, const AnsiString& name) { return GetOrdProp(obj, FindPropInfo(obj, name)); }
void SetOrdProp(TObject* obj, const AnsiString& name, Int64 v) { SetOrdProp(obj, FindPropInfo(obj, name), v); }
Int64 GetInt64Prop(TObject* obj, const AnsiString& name) { return GetInt64Prop(obj, FindPropInfo(obj, name)); }
void SetInt64Prop(TObject* obj, const AnsiString& name, Int64 v) { SetInt64Prop(obj, FindPropInfo(obj, name), v); }
long double GetFloatProp(TObject* obj, const AnsiString& name) { return GetFloatProp(obj, FindPropInfo(obj, name)); }
void SetFloatProp(TObject* obj, const AnsiString& name, long double v) {
  SetFloatProp(obj, FindPropInfo(obj, name), v);
}
AnsiString GetStrProp(TObject* obj, const AnsiString& name) { return GetStrProp(obj, FindPropInfo(obj, name)); }
void SetStrProp(TObject* obj, const AnsiString& name, const AnsiString& v) {
  SetStrProp(obj, FindPropInfo(obj, name), v);
}
WideString GetWideStrProp(TObject* obj, const AnsiString& name) {
  return GetWideStrProp(obj, FindPropInfo(obj, name));
}
void SetWideStrProp(TObject* obj, const AnsiString& name, const WideString& v) {
  SetWideStrProp(obj, FindPropInfo(obj, name), v);
}
AnsiString GetEnumProp(TObject* obj, const AnsiString& name) { return GetEnumProp(obj, FindPropInfo(obj, name)); }
void SetEnumProp(TObject* obj, const AnsiString& name, const AnsiString& v) {
  SetEnumProp(obj, FindPropInfo(obj, name), v);
}
AnsiString GetSetProp(TObject* obj, const AnsiString& name, bool brackets) {
  return GetSetProp(obj, FindPropInfo(obj, name), brackets);
}
void SetSetProp(TObject* obj, const AnsiString& name, const AnsiString& v) {
  SetSetProp(obj, FindPropInfo(obj, name), v);
}
TObject* GetObjectProp(TObject* obj, const AnsiString& name, TClass minClass) {
  return GetObjectProp(obj, FindPropInfo(obj, name), minClass);
}
void SetObjectProp(TObject* obj, const AnsiString& name, TObject* v) { SetObjectProp(obj, FindPropInfo(obj, name), v); }
TMethod GetMethodProp(TObject* obj, const AnsiString& name) { return GetMethodProp(obj, FindPropInfo(obj, name)); }
void SetMethodProp(TObject* obj, const AnsiString& name, const TMethod& v) {
  SetMethodProp(obj, FindPropInfo(obj, name), v);
}

// ---- published methods ------------------------------------------------------------------------
const TPublishedMethod* FindPublishedMethod(TClass c, const AnsiString& name) {
  // Starts at the class itself and goes up through its ancestors, so a method entered in a
  // descendant hides one of the same name further up.
  for (; c; c = c->Parent)
    for (const auto& m : c->Methods)
      if (SameName(m.Name, name.data(), name.size())) return &m;
  return nullptr;
}

void* MethodAddress(TClass c, const AnsiString& name) {
  const TPublishedMethod* m = FindPublishedMethod(c, name);
  return m ? m->Code : nullptr;
}

AnsiString MethodName(TClass c, void* code) {
  // A nil address is answered at once, so that it cannot match an entry whose Code is nil.
  if (!code) return AnsiString();
  for (; c; c = c->Parent)
    for (const auto& m : c->Methods)
      if (m.Code == code) return m.Name;
  return AnsiString();
}

// The leading :: selects the free function; without it the name would resolve to this member.
void* TObject::MethodAddress(const AnsiString& name) const { return ::MethodAddress(ClassType(), name); }
AnsiString TObject::MethodName(void* code) const { return ::MethodName(ClassType(), code); }

bool TObject::GetInterface(const TGUID& iid, void** obj) const {
  *obj = nullptr;
  // The nearest class that lists the interface wins, so a descendant can supply its own entry for
  // an inherited interface.
  for (TClass c = ClassType(); c; c = c->Parent)
    for (const auto& e : c->Interfaces)
      if (e.IID == iid) {
        auto* self = const_cast<TObject*>(this);
        // The reference is counted before the pointer is handed out, so the caller owns it and
        // must release it. On failure obj stays nil and nothing is counted.
        e.Unknown(self)->AddRef();
        *obj = e.Cast(self);
        return true;
      }
  return false;
}

// ---- Variant access ---------------------------------------------------------------------------
Variant GetVariantProp(TObject* obj, PPropInfo p) { return ReadOfKind<Variant>(obj, p, tkVariant); }
void SetVariantProp(TObject* obj, PPropInfo p, const Variant& value) { WriteOfKind(obj, p, tkVariant, value); }

Variant GetVariantProp(TObject* obj, const AnsiString& name) { return GetVariantProp(obj, FindPropInfo(obj, name)); }
void SetVariantProp(TObject* obj, const AnsiString& name, const Variant& v) {
  SetVariantProp(obj, FindPropInfo(obj, name), v);
}

namespace {

// Compares addresses, so an alias made by MakeAliasInfo counts as an ordinary enumeration.
bool IsBooleanType(PTypeInfo t) { return t == terrova::TypeInfoOf<bool>(); }

// The integer a Variant holds or spells; a fraction or an unconvertible
// value raises.
Int64 VariantToInt(const Variant& v) {
  const Variant& d = v.Deref();
  if (VarIsFloat(d)) {
    double x = d.AsDouble();
    // The negated comparison also catches NaN, and the bound catches infinities and values the
    // cast could not hold. 2.0 gives 2, while 2.5 raises.
    if (!(std::trunc(x) == x) || std::fabs(x) >= 9223372036854775808.0) RaiseBadValue();
    return Int64(x);
  }
  return d.AsInt64();
}

Int64 EnumFromVariant(PTypeInfo t, const Variant& v) {
  const Variant& d = v.Deref();
  // Text is always taken as an element's name, so "1" is refused unless an element is called that.
  if (VarIsStr(d)) {
    AnsiString name = d.AsString();
    Integer e = GetEnumValue(t, name);
    if (e < 0) throw EPropertyConvertError(Fmt(SInvalidPropertyElement, name));
    return e;
  }
  // True is mapped to 1 here so that it matches the ordinal, independent of how AsInt64 converts a
  // Boolean.
  if (VarType(d) == varBoolean) return d.AsBoolean() ? 1 : 0;
  return VariantToInt(d);
}

}  // namespace

Variant GetPropValue(TObject* obj, PPropInfo p, bool preferStrings) {
  PTypeInfo t = p->PropType;
  switch (t->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar: {
      Int64 v = GetOrdProp(obj, p);
      // An unsigned 32-bit value needs LongWord: as an Integer, 4294967295 would turn into -1.
      if (t->Data.OrdType == otULong) return Variant(LongWord(v));
      return Variant(Integer(v));
    }
    case tkEnumeration:
      // Tested before preferStrings, so a Boolean stays a Boolean even when names are wanted.
      if (IsBooleanType(t)) return Variant(GetOrdProp(obj, p) != 0);
      if (preferStrings) return Variant(GetEnumProp(obj, p));
      return Variant(Integer(GetOrdProp(obj, p)));
    case tkSet:
      if (preferStrings) return Variant(GetSetProp(obj, p));
      // A mask with bit 31 set becomes a negative Integer here; SetOrdProp accepts it back as the
      // same bits.
      return Variant(Integer(GetOrdProp(obj, p)));
    case tkInt64:
      return Variant(GetInt64Prop(obj, p));
    case tkFloat: {
      long double v = GetFloatProp(obj, p);
      // Rounds to the nearest scaled unit, since a decimal fraction may lie slightly below its
      // exact value in binary and truncation would lose one unit.
      if (t->Data.FloatType == ftCurr) return Variant(Currency::FromScaled(Int64(std::llroundl(v * Currency::Scale))));
      // Must stand before the plain Double below, or dates would lose their type.
      if (t == terrova::detail::DateTimeTypeInfo()) return Variant::FromDate(double(v));
      return Variant(double(v));
    }
    case tkLString:
    case tkString:
      return Variant(GetStrProp(obj, p));
    case tkWString:
      return Variant(GetWideStrProp(obj, p));
    case tkVariant:
      return GetVariantProp(obj, p);
    default:
      RaiseBadType(p);
  }
}

void SetPropValue(TObject* obj, PPropInfo p, const Variant& value) {
  PTypeInfo t = p->PropType;
  // A failed Variant conversion in any branch is reported as a property error that keeps the
  // message, so callers need not handle Variant exceptions. The conversions run before the
  // property is written.
  try {
    switch (t->Kind) {
      case tkInteger:
      case tkChar:
      case tkWChar:
        SetOrdProp(obj, p, VariantToInt(value));
        break;
      case tkEnumeration:
        SetOrdProp(obj, p, EnumFromVariant(t, value));
        break;
      case tkSet:
        // Text is read as a list of names, anything else as the bit mask.
        if (VarIsStr(value.Deref())) SetSetProp(obj, p, value.AsString());
        else SetOrdProp(obj, p, VariantToInt(value));
        break;
      case tkInt64:
        SetInt64Prop(obj, p, VariantToInt(value));
        break;
      case tkFloat:
        // Currency and dates use their own conversions so that a Variant of that type, or text in
        // that form, is not forced through AsDouble.
        if (t->Data.FloatType == ftCurr) SetFloatProp(obj, p, value.AsCurrency().ToExtended());
        else if (t == terrova::detail::DateTimeTypeInfo()) SetFloatProp(obj, p, value.AsDateTime());
        else SetFloatProp(obj, p, value.AsDouble());
        break;
      case tkLString:
      case tkString:
        SetStrProp(obj, p, value.AsString());
        break;
      case tkWString:
        SetWideStrProp(obj, p, value.AsWideString());
        break;
      case tkVariant:
        SetVariantProp(obj, p, value);
        break;
      default:
        RaiseBadType(p);
    }
  } catch (const EVariantError& e) {
    throw EPropertyConvertError(e.Message);
  }
}

Variant GetPropValue(TObject* obj, const AnsiString& name, bool preferStrings) {
  return GetPropValue(obj, FindPropInfo(obj, name), preferStrings);
}

void SetPropValue(TObject* obj, const AnsiString& name, const Variant& value) {
  SetPropValue(obj, FindPropInfo(obj, name), value);
}
