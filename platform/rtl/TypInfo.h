// TypInfo: metaclasses, type information and published properties.
//
// Declaring a class:        TR_CLASS(T, Parent) first in the body, and in the .cpp
//   TR_CLASS_IMPL(T) {
//     c.prop("Color", &T::GetColor, &T::SetColor).Default(clBlack);
//     c.prop("Tag", &T::FTag);                    // a field, read and written
//     c.prop("Count", &T::GetCount);              // read-only
//     c.prop("OnChange", &T::FOnChange);          // an event (delegate field)
//     TR_METHOD(Button1Click);                    // a published method
//   }
// Enumerations, sets and event types are declared once, at namespace scope:
//   TR_ENUM(TPenStyle, psSolid, psDash)  TR_SET(TFontStyles, TFontStyle)
//   TR_METHOD_TYPE(TMouseEvent, "Sender", "Button", "Shift", "X", "Y")
#pragma once

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "ComBase.h"
#include "SysUtils.h"

TR_EXCEPTION(EPropertyError, Exception)
TR_EXCEPTION(EPropertyConvertError, Exception)

enum TTypeKind : uint8_t {
  tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
  tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray
};
enum TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };
enum TMethodKind : uint8_t {
  mkProcedure, mkFunction, mkConstructor, mkDestructor, mkClassProcedure, mkClassFunction
};
enum TParamFlag : uint8_t { pfVar, pfConst, pfArray, pfAddress, pfReference, pfOut };

struct TTypeInfo;
using PTypeInfo = const TTypeInfo*;
struct TPropInfo;
using PPropInfo = const TPropInfo*;
class Variant;

// ---- sets ------------------------------------------------------------------------
namespace terrova {
// The type information of T; specialized by TR_ENUM_INFO, TR_SET, TR_METHOD_TYPE ...
template <class T> struct TypeInfoTrait {};
template <class T> PTypeInfo TypeInfoOf();
namespace detail {
constexpr int CountNames(const char* s) {
  int n = 1;
  for (; *s; ++s)
    if (*s == ',') ++n;
  return n;
}
template <int N> using SetStorage =
    std::conditional_t<(N <= 8), uint8_t,
                       std::conditional_t<(N <= 16), uint16_t, std::conditional_t<(N <= 32), uint32_t, uint64_t>>>;
}  // namespace detail
}  // namespace terrova

// A set of an enumeration, stored in 1, 2, 4 (or 8) bytes as the platform
// does; bit n stands for the element with ordinal n.
template <class E> class TSet {
 public:
  using ElementType = E;
  static constexpr int Count = terrova::TypeInfoTrait<E>::Count;
  static_assert(Count <= 64, "sets hold at most 64 elements");
  using Storage = terrova::detail::SetStorage<Count>;

  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  static constexpr TSet FromMask(UInt64 m) { TSet s; s.fBits = Storage(m); return s; }
  constexpr UInt64 Mask() const { return fBits; }

  constexpr TSet& Include(E e) { fBits = Storage(fBits | Bit(e)); return *this; }
  constexpr TSet& Exclude(E e) { fBits = Storage(fBits & ~Bit(e)); return *this; }
  constexpr bool Contains(E e) const { return (fBits & Bit(e)) != 0; }
  constexpr bool Empty() const { return fBits == 0; }

  friend constexpr TSet operator+(TSet a, TSet b) { return FromMask(a.fBits | b.fBits); }
  friend constexpr TSet operator-(TSet a, TSet b) { return FromMask(a.fBits & ~b.fBits); }
  friend constexpr TSet operator*(TSet a, TSet b) { return FromMask(a.fBits & b.fBits); }
  friend constexpr TSet operator+(TSet a, E e) { return a.Include(e); }
  friend constexpr TSet operator-(TSet a, E e) { return a.Exclude(e); }
  friend constexpr bool operator==(TSet a, TSet b) = default;
  constexpr TSet& operator+=(TSet b) { return *this = *this + b; }
  constexpr TSet& operator-=(TSet b) { return *this = *this - b; }
  constexpr TSet& operator*=(TSet b) { return *this = *this * b; }
  constexpr bool operator<=(TSet b) const { return (fBits & ~b.fBits) == 0; }  // subset

 private:
  static constexpr Storage Bit(E e) { return Storage(Storage(1) << unsigned(e)); }
  Storage fBits = 0;
};

// ---- type information ---------------------------------------------------------------
using TParamFlags = uint8_t;  // bit n = TParamFlag n

struct TParamInfo {
  TParamFlags Flags = 0;
  AnsiString Name;
  AnsiString TypeName;
  PTypeInfo Type = nullptr;
  bool Has(TParamFlag f) const { return Flags & (1u << f); }
};

struct TTypeData {
  // ordinals (integer, char, enumeration, set storage) and Int64
  TOrdType OrdType = otSLong;
  Int64 MinValue = 0, MaxValue = 0;
  Integer Size = 0;                    // storage width in bytes
  std::vector<AnsiString> NameList;    // enumerations: the names by ordinal
  TFloatType FloatType = ftDouble;
  PTypeInfo CompType = nullptr;        // sets: the element type
  TClass (*ClassFn)() = nullptr;       // classes (resolved lazily)
  // method types
  TMethodKind MethodKind = mkProcedure;
  std::vector<TParamInfo> Params;
  AnsiString ResultType;
  PTypeInfo ResultTypeRef = nullptr;

  TClass ClassType() const { return ClassFn ? ClassFn() : nullptr; }
  Integer ParamCount() const { return Integer(Params.size()); }
};

struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  const char* Name = "";
  TTypeData Data;
};

inline const TTypeData* GetTypeData(PTypeInfo t) { return &t->Data; }
bool IsOrdinalKind(TTypeKind k);  // integer, char, wide char, enumeration, set

// Enumeration names both ways: GetEnumValue ignores case and answers -1 for an
// unknown name; an integer type gives and takes decimal text.
AnsiString GetEnumName(PTypeInfo t, Integer value);
Integer GetEnumValue(PTypeInfo t, const AnsiString& name);
// Set text "[fsBold,fsItalic]"; StringToSet takes it with or without brackets
// and raises EPropertyConvertError for an unknown element.
AnsiString SetToString(PTypeInfo setType, Integer value, bool brackets = true);
Integer StringToSet(PTypeInfo setType, const AnsiString& text);

// ---- metaclasses ---------------------------------------------------------------------
struct TPublishedMethod {
  AnsiString Name;
  void* Code = nullptr;  // the delegate thunk that calls the member
  const std::type_info* Signature = nullptr;
};

// An interface a class implements: its identifier and the casts of an
// instance to it (the interface pointer, and the same as IUnknown).
struct TInterfaceEntry {
  TGUID IID;
  void* (*Cast)(TObject*) = nullptr;
  IUnknown* (*Unknown)(TObject*) = nullptr;
};

struct TMetaClass {
  const char* Name = "";
  TClass Parent = nullptr;
  // The virtual constructor: creates an instance with the hierarchy's
  // constructor argument (nullptr for the default constructor); nullptr when
  // the class is abstract or has no such constructor. CreateInstance checks
  // the argument's class.
  TObject* (*Create)(TObject* arg) = nullptr;
  TClass (*CtorArgClass)() = nullptr;  // the class the argument must be, if any
  size_t InstanceSize = 0;
  PTypeInfo TypeInfo = nullptr;         // this class as a type (tkClass)
  std::vector<const TPropInfo*> Props;  // published properties, base class first
  std::vector<TPublishedMethod> Methods;  // this class's own published methods
  std::vector<TInterfaceEntry> Interfaces;  // this class's own interfaces
  // The class or an ancestor below the first declaring class overrides
  // Notification (lets owners skip telling components that would only pass it on).
  bool OverridesNotification = false;

  bool InheritsFrom(TClass c) const {
    for (TClass k = this; k; k = k->Parent)
      if (k == c) return true;
    return false;
  }
  // Creates through the virtual constructor, then calls AfterConstruction;
  // raises EAbstractError when the class has no such constructor and
  // EInvalidCast when arg is of the wrong class.
  TObject* CreateInstance(TObject* arg = nullptr) const;
};

// ---- published properties ------------------------------------------------------------
inline constexpr Integer NoDefault = Integer(0x80000000);  // also "no index"

// One published property. Values travel through the accessors in one form per
// kind: Int64 for ordinals, sets and Int64, long double for floats, AnsiString,
// WideString, TObject*, TMethod and Variant.
struct TPropInfo {
  PTypeInfo PropType = nullptr;
  AnsiString Name;
  Integer Index = NoDefault;    // the index specifier, NoDefault when none
  Integer Default = NoDefault;  // ordinals and sets only
  Integer NameIndex = 0;        // position in the class's list
  uint32_t NameHash = 0;
  bool StoredConst = true;
  std::function<bool(TObject*)> StoredFn;

  virtual ~TPropInfo() = default;
  virtual bool CanRead() const = 0;
  virtual bool CanWrite() const = 0;
  virtual void GetValue(TObject* obj, void* out) const = 0;
  virtual void SetValue(TObject* obj, const void* in) const = 0;
};

// Lookup: by name ignoring case; nullptr when the class has no such property.
PPropInfo GetPropInfo(TClass c, const AnsiString& name);
PPropInfo GetPropInfo(const TObject* obj, const AnsiString& name);
// As GetPropInfo, raising EPropertyError "Property %s does not exist".
PPropInfo FindPropInfo(const TObject* obj, const AnsiString& name);
const std::vector<PPropInfo>& GetPropInfos(TClass c);  // declaration order, base first
std::vector<PPropInfo> GetPropList(TClass c, std::initializer_list<TTypeKind> kinds = {});
std::vector<PPropInfo> GetPropList(const TObject* obj, std::initializer_list<TTypeKind> kinds = {});
bool IsPublishedProp(const TObject* obj, const AnsiString& name);
bool IsPublishedProp(TClass c, const AnsiString& name);
TTypeKind PropType(const TObject* obj, const AnsiString& name);
TTypeKind PropType(TClass c, const AnsiString& name);
bool PropIsType(const TObject* obj, const AnsiString& name, TTypeKind kind);
bool IsStoredProp(TObject* obj, PPropInfo p);
bool IsStoredProp(TObject* obj, const AnsiString& name);

// Typed access. A property of another kind raises EPropertyError "Invalid
// property type: %s"; writing one without a setter "Property is read-only";
// an ordinal outside its type's range "Invalid property value".
Int64 GetOrdProp(TObject* obj, PPropInfo p);  // Cardinal zero-extended
void SetOrdProp(TObject* obj, PPropInfo p, Int64 value);
Int64 GetInt64Prop(TObject* obj, PPropInfo p);
void SetInt64Prop(TObject* obj, PPropInfo p, Int64 value);
long double GetFloatProp(TObject* obj, PPropInfo p);
void SetFloatProp(TObject* obj, PPropInfo p, long double value);
AnsiString GetStrProp(TObject* obj, PPropInfo p);  // wide strings as UTF-8
void SetStrProp(TObject* obj, PPropInfo p, const AnsiString& value);
WideString GetWideStrProp(TObject* obj, PPropInfo p);
void SetWideStrProp(TObject* obj, PPropInfo p, const WideString& value);
AnsiString GetEnumProp(TObject* obj, PPropInfo p);
void SetEnumProp(TObject* obj, PPropInfo p, const AnsiString& name);
AnsiString GetSetProp(TObject* obj, PPropInfo p, bool brackets = true);
void SetSetProp(TObject* obj, PPropInfo p, const AnsiString& text);
TObject* GetObjectProp(TObject* obj, PPropInfo p, TClass minClass = nullptr);
void SetObjectProp(TObject* obj, PPropInfo p, TObject* value);  // class checked
TMethod GetMethodProp(TObject* obj, PPropInfo p);
void SetMethodProp(TObject* obj, PPropInfo p, const TMethod& value);
Variant GetVariantProp(TObject* obj, PPropInfo p);
void SetVariantProp(TObject* obj, PPropInfo p, const Variant& value);

// The same by name (raising "Property %s does not exist").
Int64 GetOrdProp(TObject* obj, const AnsiString& name);
void SetOrdProp(TObject* obj, const AnsiString& name, Int64 value);
Int64 GetInt64Prop(TObject* obj, const AnsiString& name);
void SetInt64Prop(TObject* obj, const AnsiString& name, Int64 value);
long double GetFloatProp(TObject* obj, const AnsiString& name);
void SetFloatProp(TObject* obj, const AnsiString& name, long double value);
AnsiString GetStrProp(TObject* obj, const AnsiString& name);
void SetStrProp(TObject* obj, const AnsiString& name, const AnsiString& value);
WideString GetWideStrProp(TObject* obj, const AnsiString& name);
void SetWideStrProp(TObject* obj, const AnsiString& name, const WideString& value);
AnsiString GetEnumProp(TObject* obj, const AnsiString& name);
void SetEnumProp(TObject* obj, const AnsiString& name, const AnsiString& value);
AnsiString GetSetProp(TObject* obj, const AnsiString& name, bool brackets = true);
void SetSetProp(TObject* obj, const AnsiString& name, const AnsiString& text);
TObject* GetObjectProp(TObject* obj, const AnsiString& name, TClass minClass = nullptr);
void SetObjectProp(TObject* obj, const AnsiString& name, TObject* value);
TMethod GetMethodProp(TObject* obj, const AnsiString& name);
void SetMethodProp(TObject* obj, const AnsiString& name, const TMethod& value);
Variant GetVariantProp(TObject* obj, const AnsiString& name);
void SetVariantProp(TObject* obj, const AnsiString& name, const Variant& value);

// Any property through a Variant: ordinals as integers (Boolean as a
// Boolean), enumerations and sets as their names when preferStrings, floats
// as Double (Currency and TDateTime as such), strings, Variants. Setting
// takes an enumeration by name or ordinal and a set as text or mask, and
// converts strictly: a value that does not fit raises EPropertyError
// "Invalid property value", one that does not convert EPropertyConvertError.
// Class and method properties raise "Invalid property type: %s".
Variant GetPropValue(TObject* obj, const AnsiString& name, bool preferStrings = true);
void SetPropValue(TObject* obj, const AnsiString& name, const Variant& value);
Variant GetPropValue(TObject* obj, PPropInfo p, bool preferStrings = true);
void SetPropValue(TObject* obj, PPropInfo p, const Variant& value);

// Published methods: the code of a method by name (the class and its
// ancestors, ignoring case), nullptr when none; and the name of a code.
void* MethodAddress(TClass c, const AnsiString& name);
AnsiString MethodName(TClass c, void* code);
const TPublishedMethod* FindPublishedMethod(TClass c, const AnsiString& name);

// ---- C++ types to type information ----------------------------------------------------
namespace terrova {
namespace detail {
template <class T> struct IsSet : std::false_type {};
template <class E> struct IsSet<TSet<E>> : std::true_type {};
template <class T> struct IsDelegate : std::false_type {};
template <class S> struct IsDelegate<Delegate<S>> : std::true_type {};
template <class T> concept HasTrait = requires { TypeInfoTrait<T>::Get(); };
template <class T> concept ObjectPointer =
    std::is_pointer_v<T> && std::is_base_of_v<TObject, std::remove_cv_t<std::remove_pointer_t<T>>>;

PTypeInfo MakeEnumInfo(const char* name, const char* names, size_t size);
PTypeInfo MakeSetInfo(const char* name, PTypeInfo elem, size_t size);
PTypeInfo MakeAliasInfo(const char* name, PTypeInfo base);
PTypeInfo MakeRecordInfo(const char* name);
PTypeInfo MakeMethodInfo(const char* name, TMethodKind kind, std::vector<TParamInfo> params, PTypeInfo result);
PTypeInfo BuiltinTypeInfo(int which);
// A message text with its %s and %d replaced by the arguments in order.
AnsiString Subst(const char* text, std::initializer_list<AnsiString> args);
PTypeInfo DateTimeTypeInfo();

template <class C> PTypeInfo ClassTypeInfo() {
  static const TTypeInfo ti = [] {
    TTypeInfo t;
    t.Kind = tkClass;
    t.Name = C::StaticClassName;
    t.Data.ClassFn = &C::StaticClass;
    t.Data.Size = sizeof(void*);
    return t;
  }();
  return &ti;
}

template <class A> TParamInfo ParamOf(const char* name) {
  using D = std::remove_cvref_t<A>;
  TParamInfo p;
  p.Name = name ? name : "";
  if constexpr (std::is_lvalue_reference_v<A>) {
    p.Flags = std::is_const_v<std::remove_reference_t<A>> ? (1u << pfConst) : (1u << pfVar);
  }
  p.Type = TypeInfoOf<D>();
  p.TypeName = p.Type->Name;
  return p;
}

template <class D> struct MethodInfoMaker;
template <class R, class... A> struct MethodInfoMaker<Delegate<R(A...)>> {
  static PTypeInfo Make(const char* name, std::initializer_list<const char*> names) {
    const char* const* n = names.begin();
    size_t i = 0;
    [[maybe_unused]] auto next = [&] { return i < names.size() ? n[i++] : ""; };  // none without parameters
    std::vector<TParamInfo> params;
    (params.push_back(ParamOf<A>(next())), ...);
    PTypeInfo result = nullptr;
    if constexpr (!std::is_void_v<R>) result = TypeInfoOf<std::remove_cvref_t<R>>();
    return MakeMethodInfo(name, std::is_void_v<R> ? mkProcedure : mkFunction, std::move(params), result);
  }
};

enum Builtin { bBoolean, bInteger, bCardinal, bShortInt, bSmallInt, bByte, bWord, bInt64, bChar, bWideChar,
               bSingle, bDouble, bExtended, bCurrency, bString, bWideString, bVariant, bPointer };
}  // namespace detail

// Compile-time mapping of C++ types to their type information.
template <class T> PTypeInfo TypeInfoOf() {
  using namespace detail;
  if constexpr (HasTrait<T>) return TypeInfoTrait<T>::Get();
  else if constexpr (std::is_same_v<T, bool>) return BuiltinTypeInfo(bBoolean);
  else if constexpr (std::is_same_v<T, Integer>) return BuiltinTypeInfo(bInteger);
  else if constexpr (std::is_same_v<T, Cardinal>) return BuiltinTypeInfo(bCardinal);
  else if constexpr (std::is_same_v<T, ShortInt>) return BuiltinTypeInfo(bShortInt);
  else if constexpr (std::is_same_v<T, SmallInt>) return BuiltinTypeInfo(bSmallInt);
  else if constexpr (std::is_same_v<T, Byte>) return BuiltinTypeInfo(bByte);
  else if constexpr (std::is_same_v<T, Word>) return BuiltinTypeInfo(bWord);
  else if constexpr (std::is_same_v<T, Int64>) return BuiltinTypeInfo(bInt64);
  else if constexpr (std::is_same_v<T, char>) return BuiltinTypeInfo(bChar);
  else if constexpr (std::is_same_v<T, char16_t>) return BuiltinTypeInfo(bWideChar);
  else if constexpr (std::is_same_v<T, float>) return BuiltinTypeInfo(bSingle);
  else if constexpr (std::is_same_v<T, double>) return BuiltinTypeInfo(bDouble);
  else if constexpr (std::is_same_v<T, long double>) return BuiltinTypeInfo(bExtended);
  else if constexpr (std::is_same_v<T, Currency>) return BuiltinTypeInfo(bCurrency);
  else if constexpr (std::is_same_v<T, AnsiString>) return BuiltinTypeInfo(bString);
  else if constexpr (std::is_same_v<T, WideString>) return BuiltinTypeInfo(bWideString);
  else if constexpr (std::is_same_v<T, Variant>) return BuiltinTypeInfo(bVariant);
  else if constexpr (ObjectPointer<T>) return ClassTypeInfo<std::remove_cv_t<std::remove_pointer_t<T>>>();
  else if constexpr (std::is_pointer_v<T>) return BuiltinTypeInfo(bPointer);
  else if constexpr (IsSet<T>::value) {
    static const PTypeInfo ti = MakeSetInfo("", TypeInfoOf<typename T::ElementType>(), sizeof(T));
    return ti;
  } else if constexpr (IsDelegate<T>::value) {
    static const PTypeInfo ti = MethodInfoMaker<T>::Make("", {});
    return ti;
  } else {
    static_assert(sizeof(T) == 0, "no type information for this type: declare it with TR_ENUM / TR_RECORD_INFO ...");
    return nullptr;
  }
}

// ---- values in their canonical form ------------------------------------------------------
namespace detail {
template <class V, class = void> struct Canon {  // identity (strings, Variant)
  using Type = V;
  static const V& To(const V& v) { return v; }
  static const V& From(const V& v) { return v; }
};
template <class V> struct Canon<V, std::enable_if_t<std::is_integral_v<V> || std::is_enum_v<V>>> {
  using Type = Int64;
  static Int64 To(V v) { return Int64(v); }
  static V From(Int64 v) {
    if constexpr (std::is_same_v<V, bool>) return v != 0;
    else return static_cast<V>(v);
  }
};
template <class V> struct Canon<V, std::enable_if_t<IsSet<V>::value>> {
  using Type = Int64;
  static Int64 To(V v) { return Int64(v.Mask()); }
  static V From(Int64 v) { return V::FromMask(UInt64(v)); }
};
template <class V> struct Canon<V, std::enable_if_t<std::is_floating_point_v<V>>> {
  using Type = long double;
  static long double To(V v) { return v; }
  static V From(long double v) { return V(v); }
};
template <> struct Canon<Currency> {
  using Type = long double;
  static long double To(Currency v) { return v.ToExtended(); }
  static Currency From(long double v) { return Currency::FromExtended(v); }
};
template <class V> struct Canon<V, std::enable_if_t<ObjectPointer<V>>> {
  using Type = TObject*;
  static TObject* To(V v) { return const_cast<TObject*>(static_cast<const TObject*>(v)); }
  static V From(TObject* v) { return static_cast<V>(v); }
};
template <class V> struct Canon<V, std::enable_if_t<IsDelegate<V>::value>> {
  using Type = TMethod;
  static TMethod To(const V& v) { return v.ToMethod(); }
  static V From(const TMethod& m) { return V::FromMethod(m); }
};

template <class G, class T> struct GetterValue {
  static auto Probe() {
    if constexpr (std::is_member_object_pointer_v<G>)
      return std::type_identity<std::remove_cvref_t<decltype(std::declval<T*>()->*std::declval<G>())>>{};
    else if constexpr (std::is_invocable_v<G, T*>)
      return std::type_identity<std::remove_cvref_t<std::invoke_result_t<G, T*>>>{};
    else
      return std::type_identity<std::remove_cvref_t<std::invoke_result_t<G, T*, Integer>>>{};
  }
  using Type = typename decltype(Probe())::type;
};

template <class V, class T, class G> V CallGet(T* t, G g, Integer index) {
  if constexpr (std::is_member_object_pointer_v<G>) return t->*g;
  else if constexpr (std::is_invocable_v<G, T*>) return (t->*g)();
  else return (t->*g)(index);
}
template <class V, class T, class S> void CallSet(T* t, S s, Integer index, const V& v) {
  if constexpr (std::is_member_object_pointer_v<S>) t->*s = v;
  else if constexpr (std::is_invocable_v<S, T*, const V&>) (t->*s)(v);
  else (t->*s)(index, v);
}

template <class T, class V, class G, class S> class PropImpl final : public TPropInfo {
 public:
  using C = typename Canon<V>::Type;
  PropImpl(G g, S s) : fGet(g), fSet(s) {}
  bool CanRead() const override { return !std::is_null_pointer_v<G>; }
  bool CanWrite() const override { return !std::is_null_pointer_v<S>; }
  void GetValue(TObject* obj, void* out) const override {
    if constexpr (std::is_same_v<V, bool> && std::is_member_object_pointer_v<G>) {
      // A Boolean field gives the byte it stores: memory written byte by byte may hold any value.
      unsigned char stored;
      std::memcpy(&stored, &(static_cast<T*>(obj)->*fGet), 1);
      *static_cast<C*>(out) = stored;
    } else if constexpr (!std::is_null_pointer_v<G>) {
      *static_cast<C*>(out) = Canon<V>::To(CallGet<V>(static_cast<T*>(obj), fGet, Index));
    }
  }
  void SetValue(TObject* obj, const void* in) const override {
    if constexpr (!std::is_null_pointer_v<S>)
      CallSet<V>(static_cast<T*>(obj), fSet, Index, V(Canon<V>::From(*static_cast<const C*>(in))));
  }

 private:
  G fGet;
  S fSet;
};

// Adds (or replaces in place, by name) a property of mc; returns it.
TPropInfo* AddProp(TMetaClass& mc, const char* name, TPropInfo* p);
void CheckPropType(TPropInfo* p, PTypeInfo t);                // .Type(): same kind and storage
void SetPropDefault(TPropInfo* p, Int64 v);                   // ordinals and sets only
void AddMethod(TMetaClass& mc, const char* name, void* code, const std::type_info* sig);
void AddInterface(TMetaClass& mc, const TInterfaceEntry& e);
}  // namespace detail

// The chained options of one property line.
template <class T> class TPropBuilder {
 public:
  explicit TPropBuilder(TPropInfo* p) : fProp(p) {}
  template <class V> TPropBuilder& Default(V v) {
    detail::SetPropDefault(fProp, Int64(detail::Canon<V>::To(v)));
    return *this;
  }
  TPropBuilder& NoDefault() { fProp->Default = ::NoDefault; return *this; }
  TPropBuilder& Index(Integer i) { fProp->Index = i; return *this; }
  TPropBuilder& Stored(bool s) { fProp->StoredConst = s; fProp->StoredFn = nullptr; return *this; }
  template <class C> TPropBuilder& Stored(bool (C::*pred)() const) {
    fProp->StoredFn = [pred](TObject* o) { return (static_cast<T*>(o)->*pred)(); };
    return *this;
  }
  template <class C> TPropBuilder& Stored(bool (C::*pred)()) {
    fProp->StoredFn = [pred](TObject* o) { return (static_cast<T*>(o)->*pred)(); };
    return *this;
  }
  // A named type of the same kind and storage (TColor for Integer ...).
  TPropBuilder& Type(PTypeInfo t) { detail::CheckPropType(fProp, t); return *this; }
  TPropBuilder& AsDateTime() { return Type(detail::DateTimeTypeInfo()); }
  PPropInfo Info() const { return fProp; }

 private:
  TPropInfo* fProp;
};

// Collects what a class declares about itself in its DescribeClass.
template <class T> class TClassBuilder {
 public:
  explicit TClassBuilder(TMetaClass& mc) : fMeta(mc) {}
  TMetaClass& Meta() { return fMeta; }

  // A field (read and written) or a getter (read-only).
  template <class G> TPropBuilder<T> prop(const char* name, G getter) {
    if constexpr (std::is_member_object_pointer_v<G>) return prop(name, getter, getter);
    else return prop(name, getter, nullptr);
  }
  // A getter or field, and a setter or field (nullptr for none).
  template <class G, class S> TPropBuilder<T> prop(const char* name, G getter, S setter) {
    using V = typename detail::GetterValue<G, T>::Type;
    auto* p = new detail::PropImpl<T, V, G, S>(getter, setter);  // lives for the whole run
    p->PropType = TypeInfoOf<V>();
    return TPropBuilder<T>(detail::AddProp(fMeta, name, p));
  }
  // A published method, found by MethodAddress / MethodName.
  template <auto M> void method(const char* name) {
    using S = detail::MemberSig<decltype(M)>;
    using D = Delegate<typename S::Type>;
    D d = D::template Bind<M, typename S::Class>(nullptr);
    detail::AddMethod(fMeta, name, d.ToMethod().Code, &typeid(D));
  }
  // An implemented interface, for TObject::GetInterface.
  template <class I> void implements(const TGUID& iid) {
    static_assert(std::is_base_of_v<I, T> && std::is_base_of_v<IUnknown, I>);
    detail::AddInterface(fMeta, TInterfaceEntry{iid, [](TObject* o) -> void* { return static_cast<I*>(static_cast<T*>(o)); },
                                                [](TObject* o) -> IUnknown* { return static_cast<I*>(static_cast<T*>(o)); }});
  }

 private:
  TMetaClass& fMeta;
};

template <class T> TObject* CreateInstance(TObject* arg) {
  using A = typename T::CtorArg;
  if constexpr (std::is_abstract_v<T>) {
    return nullptr;
  } else if constexpr (std::is_void_v<A>) {
    if constexpr (std::is_default_constructible_v<T>) return new T();
    else return nullptr;
  } else {
    if constexpr (!std::is_constructible_v<T, A>) return nullptr;
    else if constexpr (requires { static_cast<A>(arg); }) return new T(static_cast<A>(arg));
    else return new T(dynamic_cast<A>(arg));  // an interface that the argument implements
  }
}

void FinishMetaClass(TMetaClass& mc);  // builds lookup data after DescribeClass

template <class T> const TMetaClass* BuildMetaClass(const char* name) {
  auto* mc = new TMetaClass();  // lives for the whole run
  mc->Name = name;
  if constexpr (!std::is_same_v<T, TObject>) {
    mc->Parent = T::inherited::StaticClass();
    mc->Props = mc->Parent->Props;
  }
  using Arg = typename T::CtorArg;
  if constexpr (!std::is_abstract_v<T> &&
                (std::is_void_v<Arg> ? std::is_default_constructible_v<T> : std::is_constructible_v<T, Arg>))
    mc->Create = &CreateInstance<T>;
  if constexpr (detail::ObjectPointer<Arg>) mc->CtorArgClass = &std::remove_pointer_t<Arg>::StaticClass;
  if constexpr (!std::is_same_v<T, TObject>) {
    constexpr bool has = requires { &T::Notification; };
    constexpr bool parentHas = requires { &T::inherited::Notification; };
    bool own = parentHas;  // not reachable here: redeclared with less access
    if constexpr (has) own = std::is_same_v<typename detail::MemberSig<decltype(&T::Notification)>::Class, T> && parentHas;
    mc->OverridesNotification = mc->Parent->OverridesNotification || own;
  }
  mc->InstanceSize = sizeof(T);
  mc->TypeInfo = detail::ClassTypeInfo<T>();
  TClassBuilder<T> b(*mc);
  T::template DescribeClass<T>(b);
  FinishMetaClass(*mc);
  return mc;
}

}  // namespace terrova

// Defines the metaclass of a class declared with TR_CLASS; the block that
// follows lists its published properties (through c).
// (Inside the block T names the class.)
#define TR_CLASS_IMPL(Cls)                                                 \
  TClass Cls::StaticClass() {                                              \
    static const TMetaClass* mc = terrova::BuildMetaClass<Cls>(#Cls);      \
    return mc;                                                             \
  }                                                                        \
  template <class T>                                                       \
  void Cls::DescribeClass([[maybe_unused]] terrova::TClassBuilder<T>& c)

// Type information of an existing enumeration (names in ordinal order).
#define TR_ENUM_INFO(T, ...)                                                              \
  template <> struct terrova::TypeInfoTrait<T> {                                          \
    static constexpr int Count = terrova::detail::CountNames(#__VA_ARGS__);               \
    static PTypeInfo Get() {                                                              \
      static const PTypeInfo ti = terrova::detail::MakeEnumInfo(#T, #__VA_ARGS__, sizeof(T)); \
      return ti;                                                                          \
    }                                                                                     \
  };

// Declares an enumeration (1 byte up to 256 values, else 2) and its type information.
#define TR_ENUM(T, ...)                                                                              \
  enum T : std::conditional_t<(terrova::detail::CountNames(#__VA_ARGS__) <= 256), uint8_t, uint16_t> { \
    __VA_ARGS__                                                                                      \
  };                                                                                                 \
  TR_ENUM_INFO(T, __VA_ARGS__)

// Declares a named set type of an enumeration declared with TR_ENUM.
#define TR_SET(S, E)                                                                        \
  using S = TSet<E>;                                                                        \
  template <> struct terrova::TypeInfoTrait<TSet<E>> {                                      \
    static PTypeInfo Get() {                                                                \
      static const PTypeInfo ti = terrova::detail::MakeSetInfo(#S, terrova::TypeInfoOf<E>(), sizeof(S)); \
      return ti;                                                                            \
    }                                                                                       \
  };

// Type information of a method (event) type with its parameter names. Two
// event types of the same signature are the same C++ type: declare one.
#define TR_METHOD_TYPE(T, ...)                                                                 \
  template <> struct terrova::TypeInfoTrait<T> {                                               \
    static PTypeInfo Get() {                                                                   \
      static const PTypeInfo ti = terrova::detail::MethodInfoMaker<T>::Make(#T, {__VA_ARGS__}); \
      return ti;                                                                               \
    }                                                                                          \
  };

// Publishes a method of T inside TR_CLASS_IMPL's block.
#define TR_METHOD(Name) c.template method<&T::Name>(#Name)
// Lists an interface of T inside TR_CLASS_IMPL's block.
#define TR_INTERFACE(I, IID) c.template implements<I>(IID)

// A record type that appears in event parameters.
#define TR_RECORD_INFO(T)                                                      \
  template <> struct terrova::TypeInfoTrait<T> {                               \
    static PTypeInfo Get() {                                                   \
      static const PTypeInfo ti = terrova::detail::MakeRecordInfo(#T);         \
      return ti;                                                               \
    }                                                                          \
  };

// A named ordinal or float type sharing the storage of Base, for .Type():
// TR_TYPE_ALIAS(TColor, Integer) defines TypeInfo_TColor().
#define TR_TYPE_ALIAS(T, Base)                                                          \
  inline PTypeInfo TypeInfo_##T() {                                                     \
    static const PTypeInfo ti = terrova::detail::MakeAliasInfo(#T, terrova::TypeInfoOf<Base>()); \
    return ti;                                                                          \
  }

TR_ENUM_INFO(TTypeKind, tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
             tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray)
TR_METHOD_TYPE(TNotifyEvent, "Sender")
