// The adapters through which a linked event property calls a script method:
// one per delegate type, made by RegisterEventAdapter<D>() (bind::Unit::event
// does it for every event type it registers).
#pragma once

#include <array>
#include <memory>

#include "QuillMarshal.h"

class TScriptRunner;

// handler(method name, argument count, arguments last first, var result)
using TEventHandler = terrova::Delegate<void(const AnsiString& name, Integer argc, Variant* args, Variant& result)>;
// The script method name for a method a property holds (empty: none).
using TMethodNameLookup = terrova::Delegate<AnsiString(const TMethod& method)>;

// One linked event property.
class TEventLink {
 public:
  TObject* Instance = nullptr;
  PPropInfo Prop = nullptr;
  AnsiString MethodName;
  TEventHandler Handler;
  TMethod Previous;           // what the property held before
  void* Code = nullptr;       // the adapter of the property's delegate type
  bool CallExisting = false;  // the previous handler runs after the script method
  bool ItemLinked = false;    // made for an event item (removed only by it)
  // The previous handler is called after the script method.
  bool CallsPrevious() const;
  TMethod AsMethod() { return TMethod{Code, this}; }
};

// ---- adapters ---------------------------------------------------------------------------------
namespace terrova::events {
// The live link behind a delegate's target (kept alive while held), or nil.
std::shared_ptr<TEventLink> EnterLink(void* data);
// Calls the script method: the event sender is the previous handler's target.
void CallScript(const TEventLink& link, Integer argc, Variant* args, Variant& result);

// A var argument takes the script's value back (the second converters).
template <class D> void WriteBack(const Variant& src, D& target) {
  const Variant& v = src.Deref();
  if constexpr (std::is_same_v<D, bool>) {
    target = v.AsBoolean();
  } else if constexpr (std::is_same_v<D, char>) {
    if (v.VType() == varOleStr || v.VType() == varString) {
      AnsiString s = v.AsString();
      if (!s.empty()) target = s[0];
    } else {
      target = char(terrova::marshal::IntOf(v));
    }
  } else if constexpr (std::is_same_v<D, char16_t>) {
    if (v.VType() == varOleStr || v.VType() == varString) {
      WideString w = v.AsWideString();
      target = w.empty() ? u'\0' : w[0];
    } else {
      target = char16_t(terrova::marshal::IntOf(v));
    }
  } else {
    target = terrova::marshal::Value<D>::From(v);
  }
}

template <class P> struct EventArg {
  using D = std::remove_cvref_t<P>;
  static constexpr bool ByRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
  // arg: the dispatch argument; copy: the heap copy a var argument refers to.
  static void Box(const D& value, Variant& arg, Variant& copy) {
    if constexpr (ByRef) {
      copy = terrova::marshal::Value<D>::To(value);
      arg = Variant::ByRef(&copy);
    } else {
      arg = terrova::marshal::Value<D>::To(value);
    }
  }
  static void Unbox(P value, const Variant& copy) {
    if constexpr (ByRef) WriteBack<D>(copy, value);
  }
};

template <class D> struct EventAdapter;
template <class R, class... A> struct EventAdapter<terrova::Delegate<R(A...)>> {
  using Event = terrova::Delegate<R(A...)>;
  static R Code(void* data, A... a) {
    std::shared_ptr<TEventLink> link = EnterLink(data);
    if (!link) {
      if constexpr (std::is_void_v<R>) return;
      else return R{};
    }
    constexpr size_t N = sizeof...(A);
    std::array<Variant, N + 1> args;    // the last parameter first
    std::array<Variant, N + 1> copies;  // what var arguments refer to
    Variant result;
    Box(std::index_sequence_for<A...>{}, args, copies, a...);
    CallScript(*link, Integer(N), args.data(), result);
    Unbox(std::index_sequence_for<A...>{}, copies, a...);
    if (link->CallsPrevious()) return Event::FromMethod(link->Previous)(std::forward<A>(a)...);
    if constexpr (!std::is_void_v<R>) return terrova::marshal::Value<std::remove_cvref_t<R>>::From(result);
  }

 private:
  template <size_t... I, class Array>
  static void Box(std::index_sequence<I...>, Array& args, Array& copies, const std::remove_cvref_t<A>&... a) {
    (EventArg<A>::Box(a, args[sizeof...(A) - 1 - I], copies[I]), ...);
  }
  template <size_t... I, class Array> static void Unbox(std::index_sequence<I...>, Array& copies, A&... a) {
    (EventArg<A>::Unbox(a, copies[I]), ...);
  }
};

void RegisterEventAdapterCode(PTypeInfo typeInfo, const std::type_info& type, void* code);
}  // namespace terrova::events

// Makes events of the delegate type D linkable (D is also registered with RegisterEvent).
template <class D> void RegisterEventAdapter() {
  terrova::events::RegisterEventAdapterCode(terrova::TypeInfoOf<D>(), typeid(D),
                                            reinterpret_cast<void*>(&terrova::events::EventAdapter<D>::Code));
}

