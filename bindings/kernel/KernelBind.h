// Registrations the kernel's units need beyond the plain member forms:
// properties read and written through functions of the instance (an Earth
// control reached through the model's host, a record copied out), and
// constructors of objects that belong to the parent they are made in.
#pragma once

#include <initializer_list>

#include "QuillBind.h"
#include "QuillWrapper.h"

namespace terrova::imports {

namespace detail {
inline const TMethodInfo& FixedCall() {
  static TMethodInfo m;  // a fixed-arity call
  return m;
}
// Whether v holds a record wrapper (anything else is no record).
inline bool HoldsRecord(const Variant& v) {
  return VarType(v) == varDispatch && dynamic_cast<TZJRecordWrapper*>(v.RawDispatch()) != nullptr;
}
template <class F> using ArgsAfterSelf = bind::detail::CallerOf<typename bind::detail::DropFirst<F>::Type>;
}  // namespace detail

// A property through G(T*) -> V and S(T*, V) (or none); for a record
// property a value that holds no record wrapper is ignored.
template <class T, auto G, auto S = nullptr> bind::PropReg PropOf(const char* name) {
  using VT = std::remove_cvref_t<decltype(G(std::declval<T*>()))>;
  static_assert(terrova::marshal::CheckValue<VT>());
  bind::detail::RefusePublishedName(T::StaticClass(), name);
  auto* p = new TPropertyInfo();
  p->TypeName = terrova::marshal::TypeNameOf<VT>();
  p->Getter = [](const TPropertyInfo& pi, TObject* self, Integer, Variant*, Variant& result) {
    bind::detail::Naming(pi, [&] { result = terrova::marshal::ResultOf<VT>(G(bind::detail::Self<T>(self))); });
  };
  if constexpr (!std::is_null_pointer_v<decltype(S)>) {
    p->Setter = [](const TPropertyInfo& pi, TObject* self, Integer, Variant* args) {
      bind::detail::Naming(pi, [&] {
        T* t = bind::detail::Self<T>(self);
        if constexpr (terrova::marshal::RecordType<VT>) {
          if (!detail::HoldsRecord(args[0])) return;
        }
        Variant discard;
        terrova::marshal::CallWith<void, VT>([t](auto&& v) { S(t, std::forward<decltype(v)>(v)); }, args, discard);
      });
    };
  }
  return bind::PropReg(RegisterIndexedProperty(T::StaticClass(), name, p));
}

// An indexed property through G(T*, I...) -> V and S(T*, I..., V) (or none).
template <class T, auto G, auto S = nullptr>
bind::PropReg IndexedOf(const char* name, std::initializer_list<const char*> names = {}) {
  using GC = detail::ArgsAfterSelf<decltype(G)>;
  bind::detail::RefusePublishedName(T::StaticClass(), name);
  auto* p = new TPropertyInfo();
  p->Indexes = GC::Params(names);
  p->TypeName = terrova::marshal::TypeNameOf<std::remove_cvref_t<typename bind::detail::Sig<decltype(G)>::Ret>>();
  p->Getter = [](const TPropertyInfo& pi, TObject* self, Integer argc, Variant* args, Variant& result) {
    bind::detail::Naming(pi, [&] {
      T* t = bind::detail::Self<T>(self);
      if (argc < pi.IndexCount) throw EBadParamCount{};
      GC::Run(
          detail::FixedCall(), [t](auto&&... a) -> decltype(auto) { return G(t, std::forward<decltype(a)>(a)...); },
          pi.IndexCount, args + (argc - pi.IndexCount), result);
    });
  };
  if constexpr (!std::is_null_pointer_v<decltype(S)>) {
    p->Setter = [](const TPropertyInfo& pi, TObject* self, Integer argc, Variant* args) {
      if (argc < pi.IndexCount + 1) throw EBadParamCount{};
      bind::detail::Naming(pi, [&] {
        T* t = bind::detail::Self<T>(self);
        Variant discard;
        detail::ArgsAfterSelf<decltype(S)>::Run(
            detail::FixedCall(), [t](auto&&... a) { S(t, std::forward<decltype(a)>(a)...); }, pi.IndexCount + 1, args,
            discard);
      });
    };
  }
  return bind::PropReg(RegisterIndexedProperty(T::StaticClass(), name, p));
}

// A constructor Make(class called on, args...) whose object belongs to the
// parent it is made in: the script's wrapper never frees it (unless not Owned).
template <class T, auto Make, bool Owned = true> bind::MemberReg OwnedCtor(const char* name) {
  using F = decltype(Make);
  using Args = typename bind::detail::DropFirst<F>::Type;
  bind::detail::RefusePublishedName(T::StaticClass(), name);
  TMethodInfo* m = bind::detail::NewMethod<Args>(mbConstructor, {});
  m->ResultType = T::StaticClass()->Name;
  m->IsVirtual = true;
  m->Call = [](const TMethodInfo& mi, TObject*, TClass cls, Integer argc, Variant* args, Variant& result) {
    TClass k = cls && cls->InheritsFrom(T::StaticClass()) ? cls : T::StaticClass();
    bind::detail::Naming(mi, [&] {
      bind::detail::CallerOf<Args>::Run(
          mi, [k](auto&&... a) -> TObject* { return Make(k, std::forward<decltype(a)>(a)...); }, argc, args, result);
    });
    if constexpr (!Owned) GiveObjectToWrapper(result, true);
  };
  return bind::MemberReg(RegisterProc(T::StaticClass(), name, m));
}

// Marks registrations as virtual members (listings show them so).
inline void Virtual(std::initializer_list<bind::MemberReg> regs) {
  for (const bind::MemberReg& r : regs)
    if (r.info()) r.info()->IsVirtual = true;  // nil: the name was registered before
}

// Constants of an enumeration family numbered from 0, as Byte values.
inline void EnumNames(std::initializer_list<const char*> names) {
  Byte i = 0;
  for (const char* n : names) RegisterConst(n, Variant(i++));
}

}  // namespace terrova::imports
