// Values between script Variants and C++: the conversion of every parameter
// kind, and the invokers that call a host routine with Variant arguments
// (last argument first), write var parameters back and convert the result.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "QuillRecordFields.h"
#include "QuillWrapper.h"
#include "TypInfo.h"

// ---- the conversions that bindings call -----------------------------------------------------
const Variant& DerefVariant(const Variant& v);
void ObjectToVariant(TObject* obj, Variant& result);  // Null for nil
inline Variant ObjectToVariant(TObject* obj) {
  Variant v;
  ObjectToVariant(obj, v);
  return v;
}
TObject* VariantToObject(const Variant& v);         // nil for Null, Empty and foreign interfaces
// A wrapped object, nil, or an integer naming a live wrapped object; anything else raises.
TObject* VariantToObjectOrInt(const Variant& v);
bool VarToDispatch(const Variant& v, IDispatch*& result);  // result unchanged when there is none
inline bool VariantToDispatch(const Variant& v, IDispatch*& result) { return VarToDispatch(v, result); }
AnsiChar VariantToChar(const Variant& v);
Integer ReadOrdinal(const void* address, Integer size);
void WriteOrdinal(void* address, Integer size, const Variant& value);
void PointerToVariant(const void* p, Variant& result);
[[noreturn]] void RaiseParamTypeMismatch();  // "Parameter type mismatch"

// Thrown by count thunks for an argument count they do not take; Invoke answers DISP_E_BADPARAMCOUNT.
struct EBadParamCount {};

// An array of const as a host routine receives it; the holder keeps the texts.
struct TArrayOfConstHolder {
  std::vector<TVarRec> items;
  std::vector<std::unique_ptr<AnsiString>> strings;
};
using TArrayOfConst = std::span<const TVarRec>;

namespace terrova::marshal {
// The scalar rules.
Integer IntOfOther(const Variant& v);
inline Integer IntOf(const Variant& v) {  // True as 1
  return v.VType() == varInteger ? v.RawInteger() : IntOfOther(v);
}
Cardinal CardinalOf(const Variant& v);
Byte ByteOf(const Variant& v);       // a string gives the low byte of its first character
bool BoolOf(const Variant& v);
AnsiString TextOf(const Variant& v);
WideString WideOf(const Variant& v);
TObject* ObjectOf(const Variant& v, TClass cls);  // checked against cls
TClass ClassOf(const Variant& v);                 // a class wrapper's class; nil for Null and Empty
Variant ClassToVariant(TClass cls);               // Null for nil
std::vector<Variant> ArrayItems(const Variant& v);  // a Variant array, else "Parameter type mismatch"
void ArrayOfConstOf(const Variant& v, TArrayOfConstHolder& out);
void* RecordDataOf(const Variant& v, const std::type_info& type, bool& isNil);
// A new wrapper holding a copy of value; name (the record's own) names an unregistered type.
Variant NewRecordVariant(const std::type_info& type, const char* name, const void* value);
AnsiString RecordTypeName(const std::type_info& type);

template <class T> struct IsVector : std::false_type {};
template <class E> struct IsVector<std::vector<E>> : std::true_type {};
template <class T> struct IsSpan : std::false_type {};
template <class E> struct IsSpan<std::span<const E>> : std::true_type {};
template <class T> struct IsStdArray : std::false_type {};
template <class E, size_t N> struct IsStdArray<std::array<E, N>> : std::true_type {};
template <class T> concept ObjPtr = std::is_pointer_v<T> && std::is_base_of_v<TObject, std::remove_cv_t<std::remove_pointer_t<T>>>;
// A record declared with QB_RECORD.
template <class T>
concept RecordType = requires {
  RecordFields<T>::Name;
};
template <class T>
concept ClassRef = std::is_same_v<T, TClass>;
template <class T>
concept TextPtr = std::is_same_v<T, const char*> || std::is_same_v<T, const char16_t*>;
// Any other pointer: the engine's untyped pointer value.
template <class T>
concept UntypedPtr = std::is_pointer_v<T> && !ObjPtr<T> && !ClassRef<T> && !TextPtr<T> &&
                     !std::is_function_v<std::remove_pointer_t<T>> && !std::is_same_v<T, IDispatch*>;
template <class T>
concept Event = terrova::detail::IsDelegate<T>::value;

// The pointer behind an untyped pointer value for a parameter of type P*: nil,
// or a live wrapped object that is a P (anything else raises).
template <class P> P* PointerOf(const Variant& v) {
  TObject* o = VariantToObjectOrInt(v);
  if (!o) return nullptr;
  using D = std::remove_cv_t<P>;
  if constexpr (std::is_void_v<D>) return o;
  else if constexpr (std::is_polymorphic_v<D>) {
    if (P* p = dynamic_cast<P*>(o)) return p;
  }
  RaiseParamTypeMismatch();
}

template <class T, class... U> inline constexpr bool OneOf = (std::is_same_v<T, U> || ...);
// What Value<T> converts both ways.
template <class T> constexpr bool Converts() {
  if constexpr (IsVector<T>::value) return Converts<typename T::value_type>();
  else
    return OneOf<T, bool, ShortInt, SmallInt, Integer, Word, char16_t, Byte, char, Cardinal, Int64, float, double,
                 long double, Currency, AnsiString, WideString, Variant, IDispatch*> ||
           std::is_enum_v<T> || terrova::detail::IsSet<T>::value || ObjPtr<T> || ClassRef<T> || UntypedPtr<T> ||
           RecordType<T>;
}
// What a parameter of declared type P takes (text pointers and open arrays besides).
template <class P> constexpr bool ParamConverts() {
  using D = std::remove_cvref_t<P>;
  if constexpr (TextPtr<D> || std::is_same_v<D, TArrayOfConst>) return true;
  else if constexpr (IsSpan<D>::value) return Converts<std::remove_cv_t<typename D::value_type>>();
  else return Converts<D>();
}
template <class R> constexpr bool ResultConverts() {
  using D = std::remove_cvref_t<R>;
  return std::is_void_v<R> || std::is_same_v<D, const char*> || Converts<D>();
}
// The refusals of a type that does not convert, with the reason.
template <class T> constexpr void RefuseUnconverted() {
  static_assert(!Event<T>, "bind: an event (delegate) type converts only as an event property");
  static_assert(Event<T> || !std::is_class_v<T>,
                "bind: no conversion for this class (a record is declared with QB_RECORD)");
  static_assert(Event<T> || std::is_class_v<T>, "bind: no conversion between Variant and this type");
}
template <class P> constexpr bool CheckParam() {
  if constexpr (!ParamConverts<P>()) {
    using D = std::remove_cvref_t<P>;
    if constexpr (IsSpan<D>::value) RefuseUnconverted<std::remove_cv_t<typename D::value_type>>();
    else if constexpr (IsVector<D>::value) RefuseUnconverted<typename D::value_type>();
    else RefuseUnconverted<D>();
  }
  return true;
}
template <class R> constexpr bool CheckResult() {
  if constexpr (!ResultConverts<R>()) CheckParam<R>();
  return true;
}
template <class T> constexpr bool CheckValue() {
  if constexpr (!Converts<T>()) CheckParam<T>();
  return true;
}

// Value<T>: From (Variant to T) and To (T to Variant) for a value type T.
template <class T> struct Value;

// The value a Variant refers to (itself when it is no reference).
inline const Variant& Referred(const Variant& v) {
  if (v.VType() != (varByRef | varVariant) || !v.RawRef()) return v;
  const Variant& t = *static_cast<const Variant*>(v.RawRef());  // a by-reference argument: one step
  return t.VType() == (varByRef | varVariant) ? t.Deref() : t;
}

template <class T> struct Value {
  static T From(const Variant& src) {
    const Variant& v = Referred(src);
    if constexpr (std::is_same_v<T, bool>) return BoolOf(v);
    else if constexpr (std::is_same_v<T, ShortInt> || std::is_same_v<T, SmallInt> || std::is_same_v<T, Integer> ||
                       std::is_same_v<T, Word> || std::is_same_v<T, char16_t>) return T(IntOf(v));
    else if constexpr (std::is_same_v<T, Byte> || std::is_same_v<T, char>) return T(ByteOf(v));
    else if constexpr (std::is_same_v<T, Cardinal>) return CardinalOf(v);
    else if constexpr (std::is_same_v<T, Int64>) return v.AsInt64();
    else if constexpr (std::is_enum_v<T>) {
      if constexpr (sizeof(T) == 1) return T(ByteOf(v));
      else return T(IntOf(v));
    } else if constexpr (terrova::detail::IsSet<T>::value) return T::FromMask(UInt64(Cardinal(IntOf(v))));
    else if constexpr (std::is_floating_point_v<T>) return T(v.AsDouble());
    else if constexpr (std::is_same_v<T, Currency>) return v.AsCurrency();
    else if constexpr (std::is_same_v<T, AnsiString>) return TextOf(v);
    else if constexpr (std::is_same_v<T, WideString>) return WideOf(v);
    else if constexpr (std::is_same_v<T, Variant>) return VarCopyNoInd(v);
    else if constexpr (ObjPtr<T>) return static_cast<T>(ObjectOf(v, std::remove_cv_t<std::remove_pointer_t<T>>::StaticClass()));
    else if constexpr (ClassRef<T>) return ClassOf(v);
    else if constexpr (std::is_same_v<T, IDispatch*>) {
      IDispatch* d = nullptr;
      VarToDispatch(v, d);
      return d;
    } else if constexpr (UntypedPtr<T>) return PointerOf<std::remove_pointer_t<T>>(v);
    else if constexpr (IsVector<T>::value) {
      T out;
      for (const Variant& e : ArrayItems(v)) out.push_back(Value<typename T::value_type>::From(e));
      return out;
    } else if constexpr (RecordType<T>) {
      bool nil = false;
      void* p = RecordDataOf(v, typeid(T), nil);
      return nil ? T{} : *static_cast<T*>(p);
    } else {
      RefuseUnconverted<T>();
      return T{};
    }
  }
  static Variant To(const T& x) {
    if constexpr (std::is_same_v<T, bool>) return Variant(x);
    else if constexpr (std::is_same_v<T, Cardinal>) return Variant(Integer(x));
    else if constexpr (std::is_same_v<T, char>) return Variant(Byte(x));
    else if constexpr (std::is_same_v<T, char16_t>) return Variant(Word(x));
    else if constexpr (std::is_integral_v<T>) return Variant(x);
    else if constexpr (std::is_enum_v<T>) {
      if constexpr (sizeof(T) == 1) return Variant(Byte(x));
      else if constexpr (sizeof(T) == 2) return Variant(Word(x));
      else return Variant(Integer(x));
    } else if constexpr (terrova::detail::IsSet<T>::value) {
      if constexpr (sizeof(T) == 1) return Variant(Byte(x.Mask()));
      else if constexpr (sizeof(T) == 2) return Variant(Word(x.Mask()));
      else return Variant(Integer(x.Mask()));
    } else if constexpr (std::is_floating_point_v<T>) return Variant(Double(x));
    else if constexpr (std::is_same_v<T, Currency> || std::is_same_v<T, AnsiString> || std::is_same_v<T, WideString>)
      return Variant(x);
    else if constexpr (std::is_same_v<T, Variant>) return x;
    else if constexpr (ObjPtr<T>) return ObjectToVariant(const_cast<TObject*>(static_cast<const TObject*>(x)));
    else if constexpr (ClassRef<T>) return ClassToVariant(x);
    else if constexpr (std::is_same_v<T, IDispatch*>) return x ? Variant(x) : Variant();
    else if constexpr (UntypedPtr<T>) {
      Variant r;
      PointerToVariant(static_cast<const void*>(x), r);
      return r;
    } else if constexpr (IsVector<T>::value) {
      std::vector<Variant> items;
      for (const auto& e : x) items.push_back(Value<typename T::value_type>::To(e));
      return VarArrayOf(items);
    } else if constexpr (RecordType<T>) return NewRecordVariant(typeid(T), RecordFields<T>::Name, &x);
    else {
      RefuseUnconverted<T>();
      return Variant();
    }
  }
};

template <class T> AnsiString TypeNameOf() {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, bool>) return "Boolean";
  else if constexpr (std::is_same_v<D, Integer>) return "Integer";
  else if constexpr (std::is_same_v<D, Cardinal>) return "Cardinal";
  else if constexpr (std::is_same_v<D, Int64>) return "Int64";
  else if constexpr (std::is_same_v<D, SmallInt>) return "SmallInt";
  else if constexpr (std::is_same_v<D, ShortInt>) return "ShortInt";
  else if constexpr (std::is_same_v<D, Byte>) return "Byte";
  else if constexpr (std::is_same_v<D, Word>) return "Word";
  else if constexpr (std::is_same_v<D, char>) return "AnsiChar";
  else if constexpr (std::is_same_v<D, char16_t>) return "WideChar";
  else if constexpr (std::is_same_v<D, float>) return "Single";
  else if constexpr (std::is_same_v<D, double>) return "Double";
  else if constexpr (std::is_same_v<D, long double>) return "Extended";
  else if constexpr (std::is_same_v<D, Currency>) return "Currency";
  else if constexpr (std::is_same_v<D, AnsiString>) return "string";
  else if constexpr (std::is_same_v<D, WideString>) return "WideString";
  else if constexpr (std::is_same_v<D, Variant>) return "Variant";
  else if constexpr (std::is_same_v<D, const char*>) return "PAnsiChar";
  else if constexpr (std::is_same_v<D, const char16_t*>) return "PWideChar";
  else if constexpr (std::is_same_v<D, IDispatch*>) return "IDispatch";
  else if constexpr (std::is_same_v<D, TArrayOfConst>) return "array of const";
  else if constexpr (ObjPtr<D>) return std::remove_cv_t<std::remove_pointer_t<D>>::StaticClass()->Name;
  else if constexpr (ClassRef<D>) return "TClass";
  else if constexpr (UntypedPtr<D>) return "Pointer";
  else if constexpr (IsSpan<D>::value || IsVector<D>::value) return "array of " + TypeNameOf<typename D::value_type>();
  else if constexpr (terrova::detail::HasTrait<D>) return terrova::TypeInfoOf<D>()->Name;
  else if constexpr (RecordType<D>) return RecordTypeName(typeid(D));
  else return "";
}

// Arg<P>: one parameter of declared type P, held while the call runs.
template <class P> struct Arg {
  using D = std::remove_cvref_t<P>;
  static constexpr bool ByRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
  static constexpr bool IsRecord = RecordType<D>;
  struct Holder {
    D value{};
    D* ref = nullptr;  // a record passed by reference: the wrapper's own copy
    bool nil = false;
  };
  static void Load(Holder& h, Variant& v) {
    if constexpr (IsRecord) {
      void* p = RecordDataOf(v, typeid(D), h.nil);
      if (!h.nil) {
        if constexpr (std::is_lvalue_reference_v<P>) h.ref = static_cast<D*>(p);
        else h.value = *static_cast<D*>(p);
      }
    } else {
      h.value = Value<D>::From(v);
    }
  }
  static P Pass(Holder& h) {
    if constexpr (IsRecord && std::is_lvalue_reference_v<P>) return *h.ref;
    else if constexpr (std::is_lvalue_reference_v<P>) return h.value;
    else return std::move(h.value);
  }
  static void WriteBack(Holder& h, Variant& v) {
    if constexpr (ByRef && !IsRecord) {
      if (v.VType() == (varByRef | varVariant)) *static_cast<Variant*>(v.RawRef()) = Value<D>::To(h.value);
    }
  }
};

// A text pointer parameter: the text held while the call runs; an Integer 0 is nil.
template <class S, S (*Of)(const Variant&)> struct TextPointerArg {
  struct Holder { S s; bool nil = false; };
  static void Load(Holder& h, Variant& src) {
    const Variant& v = src.Deref();
    h.nil = v.VType() == varInteger && v.RawInteger() == 0;
    if (!h.nil) h.s = Of(v);
  }
  static auto Pass(Holder& h) { return h.nil ? nullptr : h.s.c_str(); }
  static void WriteBack(Holder&, Variant&) {}
  static constexpr bool IsRecord = false;
};
template <> struct Arg<const char*> : TextPointerArg<AnsiString, TextOf> {};
template <> struct Arg<const char16_t*> : TextPointerArg<WideString, WideOf> {};
template <class E> struct Arg<std::span<const E>> {  // open arrays and array of const
  struct Holder { std::vector<std::remove_cv_t<E>> items; };
  static void Load(Holder& h, Variant& v) {
    for (const Variant& e : ArrayItems(v)) h.items.push_back(Value<std::remove_cv_t<E>>::From(e));
  }
  static std::span<const E> Pass(Holder& h) { return std::span<const E>(h.items.data(), h.items.size()); }
  static void WriteBack(Holder&, Variant&) {}
  static constexpr bool IsRecord = false;
};

template <> struct Arg<TArrayOfConst> {
  using Holder = TArrayOfConstHolder;
  static void Load(Holder& h, Variant& v) { ArrayOfConstOf(v, h); }
  static TArrayOfConst Pass(Holder& h) { return TArrayOfConst(h.items.data(), h.items.size()); }
  static void WriteBack(Holder&, Variant&) {}
  static constexpr bool IsRecord = false;
};

template <class R> Variant ResultOf(const R& r) {
  if constexpr (std::is_same_v<R, const char*>) return Variant(AnsiString(r ? r : ""));
  else return Value<std::remove_cvref_t<R>>::To(r);
}

// A record parameter that was given nil (only records can be).
template <class P, class H> constexpr bool NilRecord(const H& h) {
  if constexpr (Arg<P>::IsRecord) return h.nil;
  else return false;
}

// Calls f with the arguments converted from at(I), the Variant of parameter I.
template <class R, class... A, class F, class At, size_t... I>
void CallConverted(F&& f, At at, Variant& result, std::index_sequence<I...>) {
  std::tuple<typename Arg<A>::Holder...> h;
  (void)at;  // no parameters
  (Arg<A>::Load(std::get<I>(h), at(I)), ...);
  if ((... || NilRecord<A>(std::get<I>(h)))) {  // a nil record: nothing is called
    if constexpr (std::is_void_v<R> || RecordType<std::remove_cvref_t<R>>) result.Clear();  // no record
    else if constexpr (std::is_default_constructible_v<std::remove_cvref_t<R>>) result = ResultOf<R>(std::remove_cvref_t<R>{});
    return;
  }
  if constexpr (std::is_void_v<R>) {
    f(Arg<A>::Pass(std::get<I>(h))...);
    result.Clear();
  } else {
    result = ResultOf<R>(f(Arg<A>::Pass(std::get<I>(h))...));
  }
  (Arg<A>::WriteBack(std::get<I>(h), at(I)), ...);
}

// args: argc == sizeof...(A) Variants, the last argument first.
template <class R, class... A, class F> void CallWith(F&& f, Variant* args, Variant& result) {
  constexpr size_t N = sizeof...(A);
  CallConverted<R, A...>(std::forward<F>(f), [args](size_t i) -> Variant& { return args[N - 1 - i]; }, result,
                         std::index_sequence_for<A...>{});
}

// A parameter read only before the call: no var parameter, no record held by reference.
template <class P>
constexpr bool ReadInPlace = !std::is_lvalue_reference_v<P> ||
                             (std::is_const_v<std::remove_reference_t<P>> && !RecordType<std::remove_cvref_t<P>>);

// args[k]: the Variant of parameter k, read where it is (every parameter ReadInPlace).
template <class R, class... A, class F> void CallInPlace(F&& f, Variant* const* args, Variant& result) {
  static_assert((ReadInPlace<A> && ...));
  CallConverted<R, A...>(std::forward<F>(f), [args](size_t i) -> Variant& { return *args[i]; }, result,
                         std::index_sequence_for<A...>{});
}

// Parameter metadata of a signature.
template <class P> TParamMeta ParamMetaOf(const char* name) {
  TParamMeta m;
  m.Name = name ? name : "";
  using D = std::remove_cvref_t<P>;
  if constexpr (IsSpan<D>::value && !std::is_same_v<D, TArrayOfConst>) m.TypeName = TypeNameOf<typename D::value_type>();
  else m.TypeName = TypeNameOf<P>();
  if constexpr (std::is_lvalue_reference_v<P>) m.Flags = std::is_const_v<std::remove_reference_t<P>> ? pmConst : pmVar;
  if constexpr (IsSpan<D>::value && !std::is_same_v<D, TArrayOfConst>) m.Flags |= pmArray;
  return m;
}
template <class... A> std::vector<TParamMeta> ParamsOf(std::initializer_list<const char*> names) {
  std::vector<TParamMeta> out;
  out.reserve(sizeof...(A));
  size_t i = 0;
  auto next = [&]() -> const char* { return i < names.size() ? names.begin()[i++] : nullptr; };
  (out.push_back(ParamMetaOf<A>(next())), ...);
  (void)next;
  for (size_t k = 0; k < out.size(); ++k)
    if (out[k].Name.empty()) out[k].Name = "p" + std::to_string(k);
  return out;
}

// Builds the full argument list (last first) of a call with trailing defaults filled in.
// Raises EBadParamCount for a count outside what the member takes.
void FillDefaults(const TMethodInfo& m, Integer argc, Variant* args, std::vector<Variant>& full);
}  // namespace terrova::marshal

// Calls a registered member (any kind) on a target the way a script call does;
// the argument count is checked for fixed-arity kinds (EBadParamCount).
inline void InvokeMethod(TObject* self, TClass cls, const TMethodInfo& m, Integer argc, Variant* args,
                         Variant& result) {
  if (!m.IsThunk() && (argc < m.MinArgs || argc > m.ParamCount)) throw EBadParamCount{};
  if ((m.Kind == mbMethod || m.Kind == mbDestructor || m.Kind == mbMethodThunk) && !self) RaiseFreedObject();
  m.Call(m, self, cls, argc, args, result);
}
