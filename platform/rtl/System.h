// System: the basic types, numeric rules, TObject and method pointers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "ScopeGuard.h"

// ---- integer and float types ---------------------------------------------
using Integer = int32_t;
using Cardinal = uint32_t;
using LongInt = int32_t;
using LongWord = uint32_t;
using Int64 = int64_t;
using UInt64 = uint64_t;
using SmallInt = int16_t;
using ShortInt = int8_t;
using Word = uint16_t;
using Byte = uint8_t;
using Boolean = bool;
using Single = float;
using Double = double;
using Extended = long double;
using TDateTime = double;       // days since 1899-12-30
using AnsiChar = char;
using WideChar = char16_t;
using AnsiString = std::string; // bytes exactly as read or typed
using String = AnsiString;
using WideString = std::u16string;
using Pointer = void*;

// Currency: a 64-bit integer scaled by 10,000.
struct Currency {
  static constexpr Int64 Scale = 10000;  // scaled units in one
  Int64 Value = 0;                       // the scaled integer
  static Currency FromScaled(Int64 v) { Currency c; c.Value = v; return c; }
  static Currency FromDouble(double d);  // rounds half to even to 1/10,000
  static Currency FromExtended(long double v);
  double ToDouble() const { return double(Value) / double(Scale); }
  long double ToExtended() const { return static_cast<long double>(Value) / Scale; }
  friend bool operator==(Currency a, Currency b) { return a.Value == b.Value; }
  friend auto operator<=>(Currency a, Currency b) { return a.Value <=> b.Value; }
};

// ---- rounding and integer arithmetic --------------------------------------
Int64 Round(double x);          // halves to even; raises EInvalidOp when out of range
Int64 Round(long double x);
Int64 Trunc(double x);          // toward zero; raises EInvalidOp when out of range
Int64 Trunc(long double x);
double Frac(double x);          // x - Int(x), sign of x
double Int(double x);           // toward zero, as a float
inline Integer Abs(Integer x) { return x < 0 ? Integer(0u - Cardinal(x)) : x; }
inline Int64 Abs(Int64 x) { return x < 0 ? Int64(0ull - UInt64(x)) : x; }
inline double Abs(double x) { return x < 0 || (x == 0 && std::signbit(x)) ? -x : x; }
Integer MulDiv(Integer a, Integer b, Integer c);  // a*b/c in 64 bits, halves away from zero, -1 for c = 0

// div and mod: the quotient truncates toward zero and the remainder has the sign
// of the dividend, as C++ does; these only spell the rule and raise EDivByZero.
Integer IntDiv(Integer a, Integer b);
Integer IntMod(Integer a, Integer b);
Int64 IntDiv64(Int64 a, Int64 b);
Int64 IntMod64(Int64 a, Int64 b);

// 32-bit arithmetic that wraps, as the platform's code with overflow checks off.
inline Integer WrapAdd(Integer a, Integer b) { return Integer(Cardinal(a) + Cardinal(b)); }
inline Integer WrapSub(Integer a, Integer b) { return Integer(Cardinal(a) - Cardinal(b)); }
inline Integer WrapMul(Integer a, Integer b) { return Integer(Cardinal(a) * Cardinal(b)); }
inline Integer WrapNeg(Integer a) { return Integer(0u - Cardinal(a)); }
inline Integer WrapShl(Integer a, Integer n) { return Integer(Cardinal(a) << (n & 31)); }
inline Integer WrapShr(Integer a, Integer n) { return Integer(Cardinal(a) >> (n & 31)); }
inline Int64 WrapAdd64(Int64 a, Int64 b) { return Int64(UInt64(a) + UInt64(b)); }
inline Int64 WrapSub64(Int64 a, Int64 b) { return Int64(UInt64(a) - UInt64(b)); }
inline Int64 WrapMul64(Int64 a, Int64 b) { return Int64(UInt64(a) * UInt64(b)); }

// ---- the 10-byte Extended ------------------------------------------------
// Read and written as exactly 10 bytes (64-bit mantissa with explicit integer
// bit, 15-bit exponent, sign), little endian, independently of the host's long double.
void ExtendedToBytes(long double v, uint8_t out[10]);
long double ExtendedFromBytes(const uint8_t in[10]);

// ---- TObject ----------------------------------------------------------------
struct TMetaClass;               // TypInfo.h
struct TGUID;                    // ComBase.h
using TClass = const TMetaClass*;
class TObject;

namespace terrova {
// memcpy for ranges that may be empty (whose pointers may then be null).
inline void CopyBytes(void* dest, const void* src, size_t n) {
  if (n) std::memcpy(dest, src, n);
}
// Stores value in field; true when that changed it (setters that notify).
template <class T, class V> bool StoreIfChanged(T& field, const V& value) {
  if (field == value) return false;
  field = value;
  return true;
}
// Copies the given fields (pointers to members) of from into to, in order:
// the plain part of an Assign from an object of the same class.
template <class T, class... Field> void CopyFields(T& to, const T& from, Field... fields) {
  ((to.*fields = from.*fields), ...);
}
// Runs f between o->BeginUpdate() and o->EndUpdate() (lists, collections,
// bitmaps); EndUpdate runs when f raises too.
template <class T, class F> void InUpdate(T* o, F&& f) {
  o->BeginUpdate();
  TScopeGuard end([o] { o->EndUpdate(); });
  f();
}
}  // namespace terrova

namespace terrova {
template <class T> class TClassBuilder;  // TypInfo.h
using TFreeHook = void (*)(TObject*);
// Called from ~TObject for watched objects; installed by whoever watches.
void SetFreeNotifyHook(TFreeHook hook);
}  // namespace terrova

// Declares a class's metaclass. Put it first in the class body; define the
// metaclass in the .cpp with TR_CLASS_IMPL (TypInfo.h).
#define TR_CLASS(T, P)                                          \
 public:                                                        \
  using inherited = P;                                          \
  using ThisClass = T;                                          \
  static constexpr const char* StaticClassName = #T;            \
  static TClass StaticClass();                                  \
  TClass ClassType() const override { return StaticClass(); }   \
  template <class Self>                                         \
  static void DescribeClass(terrova::TClassBuilder<Self>& c);   \
                                                                \
 public:

class TObject {
 public:
  using ThisClass = TObject;
  static constexpr const char* StaticClassName = "TObject";
  // The argument type of the virtual constructor that creation by class name
  // calls; void means the default constructor. Hierarchies set their own.
  using CtorArg = void;

  TObject() = default;
  TObject(const TObject&) : fObjFlags(0) {}
  TObject& operator=(const TObject&) { return *this; }
  virtual ~TObject();

  static TClass StaticClass();
  virtual TClass ClassType() const;
  template <class Self> static void DescribeClass(terrova::TClassBuilder<Self>& c);

  AnsiString ClassName() const;
  TClass ClassParent() const;
  bool InheritsFrom(TClass c) const;
  template <class C> bool Is() const { return InheritsFrom(C::StaticClass()); }
  // Free calls BeforeDestruction first, so that a class can mark itself as
  // being destroyed before the destructors of its descendants run; the object
  // is freed even when BeforeDestruction raises, and the exception goes on.
  void Free() {
    terrova::TScopeGuard del([this] { delete this; });
    BeforeDestruction();
  }
  virtual void BeforeDestruction() {}
  // Called after the constructor by creation through the metaclass.
  virtual void AfterConstruction() {}

  // Published methods (TypInfo): the code of a method by name, nullptr when
  // none; the name of a code, empty when none.
  void* MethodAddress(const AnsiString& name) const;
  AnsiString MethodName(void* code) const;
  // The interface iid of this object (the class or an ancestor lists it),
  // with a reference taken; false and nullptr when it has none.
  bool GetInterface(const TGUID& iid, void** obj) const;

  // Free notification: a watched object tells the installed hook when it dies.
  bool Watched() const { return fObjFlags & 1; }
  void SetWatched(bool w) { fObjFlags = w ? (fObjFlags | 1) : (fObjFlags & ~1); }

 private:
  uint8_t fObjFlags = 0;
};

template <class T> inline void FreeAndNil(T*& p) {
  T* q = p;
  p = nullptr;
  if constexpr (std::is_base_of_v<TObject, T>) {
    if (q) q->Free();
  } else {
    delete q;
  }
}

// Checked cast (the platform's "as"): nil stays nil, a wrong class raises EInvalidCast.
[[noreturn]] void RaiseInvalidCast();
template <class C> C* As(TObject* o) {
  if (!o) return nullptr;
  if (!o->InheritsFrom(C::StaticClass())) RaiseInvalidCast();
  return static_cast<C*>(o);
}
template <class C> C* Cast(TObject* o) {  // "is" then cast, nil when not
  return o && o->InheritsFrom(C::StaticClass()) ? static_cast<C*>(o) : nullptr;
}

// ---- method pointers ---------------------------------------------------------
// The untyped form: code and data, as the platform's TMethod.
struct TMethod {
  void* Code = nullptr;
  void* Data = nullptr;
  bool Assigned() const { return Code != nullptr; }
  friend bool operator==(const TMethod&, const TMethod&) = default;
};

namespace terrova {
// A typed method pointer: a target and a thunk that calls one member of it.
// Two delegates are equal when they call the same member on the same target.
template <class Sig> class Delegate;
template <class R, class... A> class Delegate<R(A...)> {
 public:
  using Thunk = R (*)(void*, A...);
  Delegate() = default;
  Delegate(std::nullptr_t) {}
  Delegate(Thunk t, void* data) : fThunk(t), fData(data) {}

  template <auto M, class C> static Delegate Bind(C* target) {
    return Delegate(&CallMember<M, C>, static_cast<void*>(target));
  }
  static Delegate FromMethod(const TMethod& m) { return Delegate(reinterpret_cast<Thunk>(m.Code), m.Data); }
  TMethod ToMethod() const { return TMethod{reinterpret_cast<void*>(fThunk), fData}; }

  bool Assigned() const { return fThunk != nullptr; }
  explicit operator bool() const { return Assigned(); }
  void Clear() { fThunk = nullptr; fData = nullptr; }
  void* Target() const { return fData; }
  R operator()(A... a) const { return fThunk(fData, std::forward<A>(a)...); }
  friend bool operator==(const Delegate& x, const Delegate& y) { return x.fThunk == y.fThunk && x.fData == y.fData; }

 private:
  template <auto M, class C> static R CallMember(void* t, A... a) {
    return (static_cast<C*>(t)->*M)(std::forward<A>(a)...);
  }
  Thunk fThunk = nullptr;
  void* fData = nullptr;
};
}  // namespace terrova

// Binds a member function to an object: MakeMethod<&TForm1::Click>(form).
template <auto M, class C> auto MakeMethod(C* target);

namespace terrova::detail {
template <class T> struct MemberSig;
template <class C, class R, class... A> struct MemberSig<R (C::*)(A...)> { using Type = R(A...); using Class = C; };
}  // namespace terrova::detail

template <auto M, class C> auto MakeMethod(C* target) {
  using S = terrova::detail::MemberSig<decltype(M)>;
  return terrova::Delegate<typename S::Type>::template Bind<M, typename S::Class>(target);
}

using TNotifyEvent = terrova::Delegate<void(TObject* Sender)>;
