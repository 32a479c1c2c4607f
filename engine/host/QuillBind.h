// The registration interface of the import units: one short line per member,
// signatures deduced from C++ member pointers and callables. A member's name is
// written once (QB_METHOD); what does not convert is refused at compile time.
//
//   QB_RECORD(TPt, X, Y)                  // beside the record
//   void Shapes_imp(bind::Unit& u) {
//     u.record<TPt>();
//     auto c = u.cls<TShape>();
//     c.ctor<TComponent*>("Create");
//     QB_METHOD(c, Describe);
//     c.method<bind::overload<Integer, Integer>(&TShape::Add)>("Add");
//     QB_METHOD(c, Move).defaults({Variant(0)});
//     c.prop<&TShape::GetColor, &TShape::SetColor>("Color");
//     c.prop<&TShape::FOnChange, &TShape::FOnChange>("OnChange");  // an event: scripts assign a routine name
//     c.indexed<&TShape::GetPoint, &TShape::SetPoint>("Points").isDefault();
//     u.routine("Area", &Area, {"Shape"});
//     u.enumConsts<TShapeKind>();
//     u.consts(Shapes_consts);
//   }
#pragma once

#include <array>
#include <initializer_list>
#include <span>

#include "QuillEventAdapter.h"
#include "QuillMarshal.h"
#include "SysUtils.h"
#include "Variants.h"

TR_EXCEPTION(EBindingError, Exception)

namespace bind {

// Picks one of a set of overloads by its parameter types: overload<Integer>(&T::Add).
template <class... A> struct TOverload {
  template <class R, class C> constexpr auto operator()(R (C::*m)(A...)) const { return m; }
  template <class R, class C> constexpr auto operator()(R (C::*m)(A...) const) const { return m; }
  template <class R, class C> constexpr auto operator()(R (C::*m)(A...) noexcept) const { return m; }
  template <class R, class C> constexpr auto operator()(R (C::*m)(A...) const noexcept) const { return m; }
  template <class R> constexpr auto operator()(R (*f)(A...)) const { return f; }
  template <class R> constexpr auto operator()(R (*f)(A...) noexcept) const { return f; }
};
template <class... A> inline constexpr TOverload<A...> overload{};

namespace detail {
using namespace terrova::marshal;

template <class F> struct Sig : Sig<decltype(&F::operator())> {};  // lambdas and functors
template <class R, class... A> struct Sig<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A> struct Sig<R(A...)> : Sig<R (*)(A...)> {};
template <class R, class C, class... A> struct Sig<R (C::*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class R, class C, class... A> struct Sig<R (C::*)(A...) const> : Sig<R (C::*)(A...)> {};
template <class R, class C, class... A> struct Sig<R (C::*)(A...) noexcept> : Sig<R (C::*)(A...)> {};
template <class R, class C, class... A> struct Sig<R (C::*)(A...) const noexcept> : Sig<R (C::*)(A...)> {};

// A function's type without its first parameter (the instance of methodOf).
template <class F> struct DropFirst;
template <class R, class P, class... A> struct DropFirst<R (*)(P, A...)> { using Type = R (*)(A...); };
template <class R, class P, class... A> struct DropFirst<R (*)(P, A...) noexcept> : DropFirst<R (*)(P, A...)> {};

// Calls f with the arguments of m (defaults filled in for thunks).
template <class R, class Tuple> struct Caller;
template <class R, class... A> struct Caller<R, std::tuple<A...>> {
  template <class F> static void Run(const TMethodInfo& m, F&& f, Integer argc, Variant* args, Variant& result) {
    std::vector<Variant> full;
    if (argc != Count) {  // trailing defaults (FillDefaults checks the count)
      FillDefaults(m, argc, args, full);
      args = full.data();
    }
    CallWith<R, A...>(f, args, result);  // one call: the conversions inline here
  }
  // All arguments given, read where they are (only when InPlace).
  template <class F> static void RunInPlace(F&& f, Variant* const* args, Variant& result) {
    CallInPlace<R, A...>(f, args, result);
  }
  static std::vector<TParamMeta> Params(std::initializer_list<const char*> names) { return ParamsOf<A...>(names); }
  static constexpr Integer Count = Integer(sizeof...(A));
  static constexpr bool InPlace = (ReadInPlace<A> && ...);
};

template <class F> using CallerOf = Caller<typename Sig<F>::Ret, typename Sig<F>::Args>;

// Refuses at compile time a signature with a type that does not convert.
template <class R, class Tuple> struct Checked;
template <class R, class... A> struct Checked<R, std::tuple<A...>> {
  static constexpr bool Value = (CheckParam<A>() && ...) && CheckResult<R>();
};
template <class F> inline constexpr bool CheckedSig = Checked<typename Sig<F>::Ret, typename Sig<F>::Args>::Value;
template <class D> struct EventSig;
template <class R, class... A> struct EventSig<terrova::Delegate<R(A...)>> {
  static constexpr bool Value = Checked<R, std::tuple<A...>>::Value;
};

// Raises EBindingError when cls publishes a property named name.
void RefusePublishedName(TClass cls, const char* name);
// An event property as scripts see it: the name of the script routine it
// calls (Empty when none); a routine name assigns that routine of the running
// script, an empty value takes the script's routine away.
void ReadScriptHandler(const TMethod& m, Variant& result);
void AssignScriptHandler(TObject* instance, PPropInfo prop, const Variant& value);
// Script links live with the runners, above this room: the runners' room
// installs these at start-up (InitQuillBindEvents).
struct TScriptHandlerHooks {
  void (*Read)(const TMethod& m, Variant& result) = nullptr;
  void (*Assign)(TObject* instance, PPropInfo prop, const Variant& value) = nullptr;
};
TScriptHandlerHooks& ScriptHandlerHooks();

// A script value that does not convert is reported with the member it went
// to: "Parameter type mismatch: 'RunToLine'". What the host raises in the call
// itself, and the access to a freed object, pass as they were raised.
[[noreturn]] inline void RethrowNamingMember(const TMemberInfo& member) {
  auto name = [&member](Exception& e) {
    if (!member.Name.empty() && e.Message.find("'" + member.Name + "'") == AnsiString::npos)
      e.Message += ": '" + member.Name + "'";
  };
  try {
    throw;
  } catch (EVariantError& e) {
    name(e);
    throw;
  } catch (EIntfCastError& e) {
    name(e);
    throw;
  }
}
// Runs a registered call of member, naming it in a conversion error.
template <class F> void Naming(const TMemberInfo& member, F&& call) {
  try {
    call();
  } catch (...) {
    RethrowNamingMember(member);
  }
}

template <class R> AnsiString ResultName() {
  if constexpr (std::is_void_v<R>) return "";
  else return TypeNameOf<R>();
}

template <class F> TMethodInfo* NewMethod(Byte kind, std::initializer_list<const char*> names) {
  static_assert(CheckedSig<F>);
  auto* m = new TMethodInfo();
  m->Kind = kind;
  m->Params = CallerOf<F>::Params(names);
  m->ParamCount = CallerOf<F>::Count;
  m->MinArgs = m->ParamCount;
  m->ResultType = ResultName<typename Sig<F>::Ret>();
  return m;
}

template <class V, class T, auto G> V Read(T* t) {
  if constexpr (std::is_member_object_pointer_v<decltype(G)>) return t->*G;
  else return (t->*G)();
}

template <class T> T* Self(TObject* self) {
  if (!self) RaiseFreedObject();
  return static_cast<T*>(self);
}
}  // namespace detail

// What a registration answers: further options of the member.
class MemberReg {
 public:
  explicit MemberReg(TMethodInfo* m) : fInfo(m) {}
  // Parameter names for listings.
  MemberReg& names(std::initializer_list<const char*> names);
  // Defaults of the trailing parameters: the member then takes any count
  // from the required ones to all (a count thunk).
  MemberReg& defaults(std::initializer_list<Variant> values);
  MemberReg& conv(Byte callConv);
  // The parameters and result a count thunk lists (its calls are not checked against them).
  struct TParamText {
    const char* Name;
    const char* TypeName;
    Byte Flags = 0;  // pmVar, pmArray ...
  };
  MemberReg& signature(std::initializer_list<TParamText> params, const char* result = "");
  TMethodInfo* info() const { return fInfo; }

 private:
  TMethodInfo* fInfo;
};

class PropReg {
 public:
  explicit PropReg(TPropertyInfo* p) : fInfo(p) {}
  PropReg& isDefault() {
    SetDefaultProperty(fInfo);
    return *this;
  }
  PropReg& names(std::initializer_list<const char*> names);
  TPropertyInfo* info() const { return fInfo; }

 private:
  TPropertyInfo* fInfo;
};

template <class T> class ClassReg {
 public:
  using Class = T;
  ClassReg() { RegisterScriptClass(T::StaticClass()); }

  // A constructor that builds the class the script called it on: through the
  // metaclass when the arguments are the hierarchy's, else T itself.
  template <class... A> MemberReg ctor(const char* name = "Create", std::initializer_list<const char*> names = {}) {
    using F = void (*)(A...);
    detail::RefusePublishedName(T::StaticClass(), name);
    TMethodInfo* m = detail::NewMethod<F>(mbConstructor, names);
    m->ResultType = T::StaticClass()->Name;
    m->Call = &Construct<A...>;
    return MemberReg(RegisterProc(T::StaticClass(), name, m));
  }

  // The destructor under a script name: frees the object (its wrapper is told).
  MemberReg dtor(const char* name) {
    detail::RefusePublishedName(T::StaticClass(), name);
    TMethodInfo* m = detail::NewMethod<void (*)()>(mbDestructor, {});
    m->Call = [](const TMethodInfo&, TObject* self, TClass, Integer, Variant*, Variant&) { delete self; };
    return MemberReg(RegisterProc(T::StaticClass(), name, m));
  }

  // A method (kind 1); virtual methods call the override of the object's class.
  template <auto M> MemberReg method(const char* name, std::initializer_list<const char*> names = {}) {
    static_assert(std::is_member_function_pointer_v<decltype(M)>, "bind: method<> takes a member function");
    detail::RefusePublishedName(T::StaticClass(), name);
    TMethodInfo* m = detail::NewMethod<decltype(M)>(mbMethod, names);
    m->Call = &CallMethod<M>;
    if constexpr (detail::CallerOf<decltype(M)>::InPlace) RegisterInPlaceCall(m->Call, &CallMethodInPlace<M>);
    return MemberReg(RegisterProc(T::StaticClass(), name, m));
  }
  // A static member function taking the class's part (kind 2).
  template <auto F> MemberReg classMethod(const char* name, std::initializer_list<const char*> names = {}) {
    detail::RefusePublishedName(T::StaticClass(), name);
    TMethodInfo* m = detail::NewMethod<decltype(F)>(mbClassMethod, names);
    m->Call = &CallStatic<F>;
    if constexpr (detail::CallerOf<decltype(F)>::InPlace) RegisterInPlaceCall(m->Call, &CallStaticInPlace<F>);
    return MemberReg(RegisterProc(T::StaticClass(), name, m));
  }
  // A function taking the instance first, as a method of the rest (kind 1):
  // a class operation that scripts call on an object (F(self, args...)).
  template <auto F> MemberReg methodOf(const char* name, std::initializer_list<const char*> names = {}) {
    using S = typename detail::DropFirst<decltype(F)>::Type;
    detail::RefusePublishedName(T::StaticClass(), name);
    TMethodInfo* m = detail::NewMethod<S>(mbMethod, names);
    m->Call = &CallFirst<F>;
    return MemberReg(RegisterProc(T::StaticClass(), name, m));
  }
  // A hand-written count thunk: fn(self, argc, args last first, result).
  MemberReg thunk(const char* name, void (*fn)(T* self, Integer argc, Variant* args, Variant& result)) {
    detail::RefusePublishedName(T::StaticClass(), name);
    auto* m = new TMethodInfo();
    m->Kind = mbMethodThunk;
    m->Data = reinterpret_cast<void*>(fn);
    m->Call = [](const TMethodInfo& mi, TObject* self, TClass, Integer argc, Variant* args, Variant& result) {
      detail::Naming(mi, [&] {
        reinterpret_cast<void (*)(T*, Integer, Variant*, Variant&)>(mi.Data)(detail::Self<T>(self), argc, args, result);
      });
    };
    return MemberReg(RegisterProc(T::StaticClass(), name, m));
  }

  // A property: getter (const method or field) and setter (method, field, or none).
  // A property of an event type is an event property (see ReadScriptHandler).
  template <auto G, auto S = nullptr> PropReg prop(const char* name) {
    using VT = typename PropValue<G>::Type;
    detail::RefusePublishedName(T::StaticClass(), name);
    if constexpr (terrova::marshal::Event<VT>) return eventProp<G, S, VT>(name);
    else return valueProp<G, S, VT>(name);
  }

  // An indexed property: getter V (T::*)(I...) and setter void (T::*)(I..., V) or none.
  template <auto G, auto S = nullptr> PropReg indexed(const char* name, std::initializer_list<const char*> names = {}) {
    using GS = detail::Sig<decltype(G)>;
    static_assert(detail::CheckedSig<decltype(G)>);
    if constexpr (!std::is_null_pointer_v<decltype(S)>) static_assert(detail::CheckedSig<decltype(S)>);
    detail::RefusePublishedName(T::StaticClass(), name);
    auto* p = new TPropertyInfo();
    p->Indexes = detail::CallerOf<decltype(G)>::Params(names);
    p->TypeName = terrova::marshal::TypeNameOf<typename GS::Ret>();
    p->Getter = [](const TPropertyInfo& pi, TObject* self, Integer argc, Variant* args, Variant& result) {
      detail::Naming(pi, [&] {
        T* t = detail::Self<T>(self);
        detail::CallerOf<decltype(G)>::Run(
            Fixed(), [t](auto&&... a) -> decltype(auto) { return (t->*G)(std::forward<decltype(a)>(a)...); },
            pi.IndexCount, args + (argc - pi.IndexCount), result);
      });
    };
    if constexpr (!std::is_null_pointer_v<decltype(S)>) {
      // args: the value first, then the indexes last first.
      p->Setter = [](const TPropertyInfo& pi, TObject* self, Integer argc, Variant* args) {
        if (argc < pi.IndexCount + 1) throw EBadParamCount{};
        detail::Naming(pi, [&] {
          T* t = detail::Self<T>(self);
          Variant discard;
          detail::CallerOf<decltype(S)>::Run(
              Fixed(), [t](auto&&... a) { (t->*S)(std::forward<decltype(a)>(a)...); }, pi.IndexCount + 1, args,
              discard);
        });
      };
    }
    return PropReg(RegisterIndexedProperty(T::StaticClass(), name, p));
  }

 private:
  template <auto G, auto S, class VT> static PropReg valueProp(const char* name) {
    static_assert(terrova::marshal::CheckValue<VT>());
    auto* p = new TPropertyInfo();
    p->TypeName = terrova::marshal::TypeNameOf<VT>();
    p->Getter = [](const TPropertyInfo& pi, TObject* self, Integer, Variant*, Variant& result) {
      detail::Naming(pi,
                     [&] { result = terrova::marshal::ResultOf<VT>(detail::Read<VT, T, G>(detail::Self<T>(self))); });
    };
    if constexpr (!std::is_null_pointer_v<decltype(S)>) {
      p->Setter = [](const TPropertyInfo& pi, TObject* self, Integer, Variant* args) {
        detail::Naming(pi, [&] {
          T* t = detail::Self<T>(self);
          if constexpr (std::is_member_object_pointer_v<decltype(S)>) {
            t->*S = terrova::marshal::Value<VT>::From(args[0]);
          } else {
            Variant discard;
            terrova::marshal::CallWith<void, VT>([t](auto&& v) { (t->*S)(std::forward<decltype(v)>(v)); }, args,
                                                 discard);
          }
        });
      };
    }
    return PropReg(RegisterIndexedProperty(T::StaticClass(), name, p));
  }

  // The event property's own property information (as the event links take it).
  template <auto G, auto S, class VT> static PPropInfo EventPropInfo(const char* name) {
    static PPropInfo info = [name] {
      auto* p = new terrova::detail::PropImpl<T, VT, decltype(G), decltype(S)>(G, S);  // lives for the whole run
      p->PropType = terrova::TypeInfoOf<VT>();
      p->Name = name;
      return p;
    }();
    return info;
  }
  template <auto G, auto S, class VT> static PropReg eventProp(const char* name) {
    static_assert(detail::EventSig<VT>::Value);
    RegisterEventAdapter<VT>();
    EventPropInfo<G, S, VT>(name);
    auto* p = new TPropertyInfo();
    p->TypeName = terrova::TypeInfoOf<VT>()->Name;
    p->Getter = [](const TPropertyInfo&, TObject* self, Integer, Variant*, Variant& result) {
      detail::ReadScriptHandler(detail::Read<VT, T, G>(detail::Self<T>(self)).ToMethod(), result);
    };
    if constexpr (!std::is_null_pointer_v<decltype(S)>) {
      p->Setter = [](const TPropertyInfo&, TObject* self, Integer, Variant* args) {
        detail::AssignScriptHandler(detail::Self<T>(self), EventPropInfo<G, S, VT>(nullptr), args[0]);
      };
    }
    return PropReg(RegisterIndexedProperty(T::StaticClass(), name, p));
  }

  template <auto G> struct PropValue {
    static auto Probe() {
      if constexpr (std::is_member_object_pointer_v<decltype(G)>)
        return std::type_identity<std::remove_cvref_t<decltype(std::declval<T*>()->*G)>>{};
      else return std::type_identity<std::remove_cvref_t<decltype((std::declval<T*>()->*G)())>>{};
    }
    using Type = typename decltype(Probe())::type;
  };

  static const TMethodInfo& Fixed() {
    static TMethodInfo m;  // a fixed-arity call
    return m;
  }
  template <auto M>
  static void CallMethod(const TMethodInfo& m, TObject* self, TClass, Integer argc, Variant* args, Variant& result) {
    detail::Naming(m, [&] {
      T* t = detail::Self<T>(self);
      detail::CallerOf<decltype(M)>::Run(
          m, [t](auto&&... a) -> decltype(auto) { return (t->*M)(std::forward<decltype(a)>(a)...); }, argc, args,
          result);
    });
  }
  template <auto F>
  static void CallFirst(const TMethodInfo& m, TObject* self, TClass, Integer argc, Variant* args, Variant& result) {
    detail::Naming(m, [&] {
      T* t = detail::Self<T>(self);
      detail::CallerOf<typename detail::DropFirst<decltype(F)>::Type>::Run(
          m, [t](auto&&... a) -> decltype(auto) { return F(t, std::forward<decltype(a)>(a)...); }, argc, args, result);
    });
  }
  template <auto F>
  static void CallStatic(const TMethodInfo& m, TObject*, TClass, Integer argc, Variant* args, Variant& result) {
    detail::Naming(m, [&] { detail::CallerOf<decltype(F)>::Run(m, F, argc, args, result); });
  }
  template <auto M>
  static void CallMethodInPlace(const TMethodInfo& m, TObject* self, Variant* const* args, Variant& result) {
    detail::Naming(m, [&] {
      T* t = detail::Self<T>(self);
      detail::CallerOf<decltype(M)>::RunInPlace(
          [t](auto&&... a) -> decltype(auto) { return (t->*M)(std::forward<decltype(a)>(a)...); }, args, result);
    });
  }
  template <auto F>
  static void CallStaticInPlace(const TMethodInfo& m, TObject*, Variant* const* args, Variant& result) {
    detail::Naming(m, [&] { detail::CallerOf<decltype(F)>::RunInPlace(F, args, result); });
  }
  template <class... A>
  static void Construct(const TMethodInfo& m, TObject*, TClass cls, Integer argc, Variant* args, Variant& result) {
    TClass k = cls && cls->InheritsFrom(T::StaticClass()) ? cls : T::StaticClass();
    auto make = [k](auto&&... a) -> TObject* {
      (void)k;  // unused where T is made directly
      using Arg = typename T::CtorArg;
      if constexpr (sizeof...(A) == 0 && std::is_void_v<Arg>) return k->CreateInstance(nullptr);
      else if constexpr (sizeof...(A) == 1 && !std::is_void_v<Arg>) {
        if constexpr ((std::is_same_v<std::remove_cvref_t<A>, Arg> && ...))
          return [k](auto* x) { return k->CreateInstance(static_cast<TObject*>(x)); }(a...);
        else return new T(std::forward<decltype(a)>(a)...);
      } else return new T(std::forward<decltype(a)>(a)...);
    };
    detail::Naming(m, [&] { detail::Caller<TObject*, std::tuple<A...>>::Run(m, make, argc, args, result); });
    GiveObjectToWrapper(result, true);  // what nothing owns lives as long as the script holds it
  }
};

struct TConstEntry {
  const char* Name;
  Variant Value;
};

namespace detail {
// The method info of a global routine (function pointer or callable); a
// callable of the form (Integer argc, Variant* args, Variant& result) is a count thunk.
template <class F> TMethodInfo* RoutineInfo(F fn, std::initializer_list<const char*> names) {
  using D = std::decay_t<F>;
  TMethodInfo* m;
  if constexpr (std::is_same_v<typename Sig<D>::Args, std::tuple<Integer, Variant*, Variant&>> &&
                std::is_void_v<typename Sig<D>::Ret>) {
    m = new TMethodInfo();
    m->Kind = mbRoutineThunk;
    m->Call = [](const TMethodInfo& mi, TObject*, TClass, Integer argc, Variant* args, Variant& result) {
      Naming(mi, [&] { (*static_cast<D*>(mi.Data))(argc, args, result); });
    };
  } else {
    m = NewMethod<D>(mbRoutine, names);
    m->Call = [](const TMethodInfo& mi, TObject*, TClass, Integer argc, Variant* args, Variant& result) {
      Naming(mi, [&] { CallerOf<D>::Run(mi, *static_cast<D*>(mi.Data), argc, args, result); });
    };
    if constexpr (CallerOf<D>::InPlace)
      RegisterInPlaceCall(m->Call, [](const TMethodInfo& mi, TObject*, Variant* const* args, Variant& result) {
        Naming(mi, [&] { CallerOf<D>::RunInPlace(*static_cast<D*>(mi.Data), args, result); });
      });
  }
  m->Data = new D(std::move(fn));
  m->FreeData = [](void* p) { delete static_cast<D*>(p); };
  return m;
}
}  // namespace detail

class Unit {
 public:
  explicit Unit(const char* name) : fPrev(RegistrationUnit()) { SetRegistrationUnit(name); }
  ~Unit() { SetRegistrationUnit(fPrev); }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  template <class T> ClassReg<T> cls() { return ClassReg<T>(); }
  void classes(std::initializer_list<TClass> list) { RegisterScriptClasses(list); }

  // A global routine: a function pointer or a callable. A callable of the form
  // (Integer argc, Variant* args, Variant& result) is a count thunk.
  template <class F> MemberReg routine(const char* name, F fn, std::initializer_list<const char*> names = {}) {
    return MemberReg(RegisterProc(nullptr, name, detail::RoutineInfo(std::move(fn), names)));
  }

  // An event (delegate) type with its parameter names.
  template <class D> TEventInfo* event(const char* name, std::initializer_list<const char*> names) {
    auto* e = new TEventInfo();
    e->Name = name;
    e->Type = &typeid(D);
    e->Method = EventMethod(static_cast<D*>(nullptr), names);
    RegisterEventAdapter<D>();
    return RegisterEvent(e);
  }

  // A global variable (read-only when const).
  template <auto P> TVarInfo* var(const char* name) {
    using V = std::remove_pointer_t<decltype(P)>;
    using D = std::remove_cv_t<V>;
    static_assert(terrova::marshal::CheckValue<D>());
    auto* v = new TVarInfo();
    v->Name = name;
    v->TypeName = terrova::marshal::TypeNameOf<D>();
    v->Getter = [](void*, Variant& result) { result = terrova::marshal::Value<D>::To(*P); };
    if constexpr (!std::is_const_v<V>)
      v->Setter = [](void*, const Variant& value) { *P = terrova::marshal::Value<D>::From(value); };
    return RegisterVar(v);
  }

  void consts(std::span<const TConstEntry> table) {
    for (const TConstEntry& c : table) RegisterConst(c.Name, c.Value);
  }
  void consts(std::initializer_list<TConstEntry> table) {
    consts(std::span<const TConstEntry>(table.begin(), table.size()));
  }

  // The constants of an enumeration, named as its type information names them.
  template <class E> void enumConsts() {
    static_assert(std::is_enum_v<E> && terrova::detail::HasTrait<E>,
                  "bind: enumConsts<> takes an enumeration declared with TR_ENUM");
    const std::vector<AnsiString>& names = terrova::TypeInfoOf<E>()->Data.NameList;
    for (size_t i = 0; i < names.size(); ++i) RegisterConst(names[i], terrova::marshal::Value<E>::To(E(i)));
  }

  // A record type declared with QB_RECORD: its fields, and the creator routine
  // of its name, which gives a fresh zero record (nil when the type or the name
  // was registered before).
  template <class R> TRecordTypeInfo* record() {
    static_assert(terrova::marshal::RecordType<R>, "bind: a record type is declared with QB_RECORD beside it");
    static_assert(std::is_default_constructible_v<R> && std::is_copy_assignable_v<R>,
                  "bind: a record is a copyable struct");
    auto* t = new TRecordTypeInfo();
    t->Name = terrova::marshal::RecordFields<R>::Name;
    t->Type = &typeid(R);
    t->Size = sizeof(R);
    t->Create = [](const TRecordTypeInfo& ti, const void* from) -> IDispatch* {
      IDispatch* d = new TRecordWrapperOf<R>(&ti, static_cast<const R*>(from));
      d->AddRef();
      return d;
    };
    terrova::marshal::RecordFields<R>::Each([t]<auto M>(const char* field) {
      AddRecordField(t, FieldOf<R, M>(field));
    });
    return RegisterRecordType(t);
  }

  // A fixed-size array type indexed from Low; calling its name gives a zero array.
  template <class E, size_t N, Integer Low = 0> MemberReg array(const char* name);

 private:
  template <class R, class... A>
  static TMethodInfo* EventMethod(terrova::Delegate<R(A...)>*, std::initializer_list<const char*> names) {
    return detail::NewMethod<R (*)(A...)>(mbMethod, names);
  }
  template <class R, auto M> static TRecordField FieldOf(const char* name) {
    using V = std::remove_cvref_t<decltype(std::declval<R&>().*M)>;
    static_assert(terrova::marshal::CheckValue<V>());
    TRecordField f;
    f.Name = name;
    f.TypeName = terrova::marshal::TypeNameOf<V>();
    f.Get = [](const void* rec, const TRecordField&, Variant& result) {
      result = terrova::marshal::Value<V>::To(static_cast<const R*>(rec)->*M);
    };
    f.Set = [](void* rec, const TRecordField&, const Variant& value) {
      static_cast<R*>(rec)->*M = terrova::marshal::Value<V>::From(value);
    };
    return f;
  }
  static void AddRecordField(TRecordTypeInfo* t, TRecordField f);
  const char* fPrev;
};

// Holds one array of N elements of E; the script's index runs from Low.
template <class E, size_t N, Integer Low> class TArrayWrapperOf final : public TZJArrayWrapper {
 public:
  void* GetArrayData() override { return fItems.data(); }
  void GetElement(Integer index, Variant& value) override {
    value = terrova::marshal::Value<E>::To(fItems[Slot(index)]);
  }
  void SetElement(Integer index, const Variant& value) override {
    fItems[Slot(index)] = terrova::marshal::Value<E>::From(value);
  }
  std::array<E, N>& Items() { return fItems; }

 private:
  static size_t Slot(Integer index) {
    Int64 i = Int64(index) - Low;
    if (i < 0 || i >= Int64(N)) throw ERangeError("Range check error");
    return size_t(i);
  }
  std::array<E, N> fItems{};
};

template <class E, size_t N, Integer Low> MemberReg Unit::array(const char* name) {
  static_assert(terrova::marshal::CheckValue<E>());
  return routine(name, [](Integer argc, Variant*, Variant& result) {
    if (argc != 0) throw EBadParamCount{};
    IDispatch* d = new TArrayWrapperOf<E, N, Low>();
    result = Variant(d);
  });
}

}  // namespace bind

// A method registered under its own name: QB_METHOD(c, Render) for c.method<&T::Render>("Render").
#define QB_METHOD(c, Name)       (c).template method<&std::remove_reference_t<decltype(c)>::Class::Name>(#Name)
#define QB_CLASS_METHOD(c, Name) (c).template classMethod<&std::remove_reference_t<decltype(c)>::Class::Name>(#Name)
// One overload of a member, picked by its parameter types: QB_OVERLOAD(c, Add, Integer, Integer).
#define QB_OVERLOAD(c, Name, ...) \
  (c).template method<bind::overload<__VA_ARGS__>(&std::remove_reference_t<decltype(c)>::Class::Name)>(#Name)
