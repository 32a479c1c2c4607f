// Registrations of the run-time library's units beyond the plain member
// forms: properties read and written through functions of the instance, and
// constructors that pick what to make from the class the script called them on.
#pragma once

#include "QuillBind.h"
#include "QuillWrapper.h"

namespace terrova::imports {

// A property through G(T*) -> V and S(T*, const Variant&) (or none); the
// setter converts the value itself.
template <class T, auto G, auto S = nullptr>
bind::PropReg PropThrough(const char* name, const char* typeName = nullptr) {
  using VT = std::remove_cvref_t<decltype(G(std::declval<T*>()))>;
  bind::detail::RefusePublishedName(T::StaticClass(), name);
  auto* p = new TPropertyInfo();
  p->TypeName = typeName ? AnsiString(typeName) : terrova::marshal::TypeNameOf<VT>();
  p->Getter = [](const TPropertyInfo& pi, TObject* self, Integer, Variant*, Variant& result) {
    bind::detail::Naming(pi, [&] {
      if constexpr (std::is_same_v<VT, Variant>) result = G(bind::detail::Self<T>(self));
      else result = terrova::marshal::ResultOf<VT>(G(bind::detail::Self<T>(self)));
    });
  };
  if constexpr (!std::is_null_pointer_v<decltype(S)>) {
    p->Setter = [](const TPropertyInfo& pi, TObject* self, Integer, Variant* args) {
      bind::detail::Naming(pi, [&] { S(bind::detail::Self<T>(self), terrova::marshal::Referred(args[0])); });
    };
  }
  return bind::PropReg(RegisterIndexedProperty(T::StaticClass(), name, p));
}

// A constructor Make(class called on, args...) -> T*: what it makes belongs
// to the script's wrapper.
template <class T, auto Make>
bind::MemberReg CtorThrough(const char* name, std::initializer_list<const char*> names = {}) {
  using Args = typename bind::detail::DropFirst<decltype(Make)>::Type;
  bind::detail::RefusePublishedName(T::StaticClass(), name);
  TMethodInfo* m = bind::detail::NewMethod<Args>(mbConstructor, names);
  m->ResultType = T::StaticClass()->Name;
  m->Call = [](const TMethodInfo& mi, TObject*, TClass cls, Integer argc, Variant* args, Variant& result) {
    TClass k = cls && cls->InheritsFrom(T::StaticClass()) ? cls : T::StaticClass();
    bind::detail::Naming(mi, [&] {
      bind::detail::CallerOf<Args>::Run(
          mi, [k](auto&&... a) -> decltype(auto) { return Make(k, std::forward<decltype(a)>(a)...); }, argc, args,
          result);
    });
    GiveObjectToWrapper(result, true);
  };
  return bind::MemberReg(RegisterProc(T::StaticClass(), name, m));
}

// The record a script passed for a record parameter of type R, written in
// place: nil for nil (0), Null and Empty, when nothing is to be called.
// Anything but a record wrapper of R raises.
template <class R> R* RecordArg(const Variant& src) {
  const Variant& v = terrova::marshal::Referred(src).Deref();
  if (v.VType() == varNull || v.VType() == varEmpty) return nullptr;
  if (v.VType() == varInteger && v.RawInteger() == 0) return nullptr;
  IDispatch* d = nullptr;
  if (v.VType() != varDispatch || !VarToDispatch(v, d)) RaiseParamTypeMismatch();
  if (!d) return nullptr;
  auto* w = dynamic_cast<TZJRecordWrapper*>(d);
  if (!w) throw EIntfCastError("Interface not supported");
  if (*w->RecordType()->Type != typeid(R)) RaiseParamTypeMismatch();
  return static_cast<R*>(w->GetRecordData());
}

// A pointer a script writes: Null is nil, an object wrapper its object,
// anything else an integer address (kept, never followed).
inline void* PointerFrom(const Variant& src) {
  const Variant& v = terrova::marshal::Referred(src).Deref();
  if (v.VType() == varNull || v.VType() == varEmpty) return nullptr;
  if (TObject* o = VariantToObject(v)) return o;
  return reinterpret_cast<void*>(intptr_t(terrova::marshal::Value<Int64>::From(v)));
}

// Whether a file descriptor is one that scripts opened (and not yet closed).
bool IsScriptFileHandle(Integer handle);

// An integer constant as the narrowest integer Variant that holds it.
inline Variant OrdinalValue(Int64 v) {
  if (v >= 0 && v <= 0xFF) return Variant(Byte(v));
  if (v >= -0x80 && v < 0) return Variant(ShortInt(v));
  if (v >= 0 && v <= 0xFFFF) return Variant(Word(v));
  if (v >= -0x8000 && v < 0) return Variant(SmallInt(v));
  if (v > 0x7FFFFFFF) return Variant(LongWord(v));
  return Variant(Integer(v));
}

// Marks registrations as members reached through the virtual-method table.
inline void MarkVirtual(std::initializer_list<bind::MemberReg> regs) {
  for (const bind::MemberReg& r : regs)
    if (r.info()) r.info()->IsVirtual = true;  // nil: the name was registered before
}

}  // namespace terrova::imports
