// Event links: a script routine as the handler of a component's event.
//
// A linked event property holds a delegate of its own type whose target is
// an event link: the adapter of that delegate type boxes each argument into a
// Variant, calls the script routine by name through a handler (the runner's
// or the scripter's CallProc), writes var arguments back, converts the
// result and, with call-existing, calls the handler the property held before.
// Unlinking puts that previous handler back exactly.
//
// Adapters exist per delegate type: a binding unit that registers an event
// type with RegisterEvent also calls RegisterEventAdapter<TheEvent>().
#pragma once

#include <array>
#include <memory>

#include "QuillMarshal.h"
#include "QuillSystemComponents.h"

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

// ---- link operations ------------------------------------------------------------------------------
// The event property of component named event, when it exists and is a method pointer: LinkEventProp.
TEventLink* LinkEvent(TComponent* component, const AnsiString& event, bool callExisting,
                      const AnsiString& scriptMethod, TEventHandler handler);
// Stores a link in the property; an empty method name takes the name of the
// method the property holds (names: how it is found; nil: the published
// method name in the class of the method's target). Nil when nothing was
// linked; an event type not registered with RegisterEvent is shown as an
// information message through the dialog service.
TEventLink* LinkEventProp(TObject* instance, PPropInfo prop, bool callExisting, const AnsiString& scriptMethod,
                          TEventHandler handler, TMethodNameLookup names = nullptr);
TEventLink* RelinkEventProp(TObject* instance, PPropInfo prop, bool callExisting, TEventHandler handler,
                            TMethodNameLookup names = nullptr);
// When the property holds a link: with always, or when the link was not made
// for an event item, the property gets the previous handler back. True when unlinked.
bool UnlinkEventProp(TObject* instance, PPropInfo prop, bool always);
bool UnlinkEventPropIfFree(TObject* instance, PPropInfo prop);
bool UnlinkEventPropAlways(TObject* instance, PPropInfo prop);
// Removes this one link wherever it is in its property's chain of links
// (the handler above it then calls what it called); false when it is gone.
bool UnlinkEventLink(TEventLink* link);

// Every published method property of component.
void LinkAllMethodProps(TComponent* component, bool callExisting, TEventHandler handler,
                        TMethodNameLookup names = nullptr);
void UnlinkAllMethodProps(TComponent* component, TEventHandler handler);  // links of handler, not of items
void RestoreAllMethodProps(TComponent* component);                         // every link not of an item
// Recursively over component and what it owns: links (link True) with the
// runner's CallProc and call-existing, and enters the event restorer; with
// link False the runner's links are removed.
void LinkComponentEvents(TComponent* component, TScriptRunner* runner, bool link, TMethodNameLookup names = nullptr);
// The same for a module read from form data: names gives the stored handler names.
void LinkModuleEvents(TComponent* component, TScriptRunner* runner, bool link, TMethodNameLookup names);
void UnlinkComponentEvents(TComponent* component, TEventHandler handler);
TEventHandler RunnerHandler(TScriptRunner* runner);  // its CallProc

bool IsEventThunk(const TMethod& method);  // a live link of this engine
TEventLink* FindEventLink(const TMethod& method);
void FreeEventThunk(const TMethod& method);  // drops the link (the property is not touched)
void SetThunkItemLinked(const TMethod& method, bool value);
bool IsThunkItemLinked(const TMethod& method);
Integer EventLinkCount();

// The components whose events were linked for a module; a freed one leaves.
namespace terrova::events {
void AddRestorerComponent(TComponent* component);
void RemoveRestorerComponent(TComponent* component);
bool InRestorer(TComponent* component);
}  // namespace terrova::events

// ---- event items --------------------------------------------------------------------------------
class TEventItems;

// One link kept by a scripter: component + event name + script method.
class TEventItem : public TZJNamedItem {
  TR_CLASS(TEventItem, TZJNamedItem)
  explicit TEventItem(TCollection* collection);
  ~TEventItem() override;

  bool GetCallExisting() const { return fCallExisting; }
  void SetCallExisting(bool value);
  TComponent* GetComponent() const { return fComponent; }
  void SetComponent(TComponent* value);
  const AnsiString& GetEvent() const { return fEvent; }
  void SetEvent(const AnsiString& value);
  const AnsiString& GetScriptMethod() const { return fScriptMethod; }
  void SetScriptMethod(const AnsiString& value);

  TEventItems* Items() const;
  TComponent* GetScripter() const;  // the collection's owner
  void Link();
  void Unlink();
  bool Linked() const { return fLinked; }

 private:
  static void ComponentFreed(void* data, TObject* instance);
  void Watch(TComponent* component, bool on);
  bool fCallExisting = true;
  TComponent* fComponent = nullptr;
  AnsiString fEvent;
  AnsiString fScriptMethod;
  bool fLinked = false;
  std::weak_ptr<TEventLink> fLink;
};

class TEventItems : public TZJNamedItems {
  TR_CLASS(TEventItems, TZJNamedItems)
  explicit TEventItems(TComponent* owner);
  ~TEventItems() override;

  TEventItem* GetItem(Integer index) const { return static_cast<TEventItem*>(Items(index)); }
  TComponent* Scripter() const { return OwnerComponent(); }

  // What items link with: the owner's CallProc; and whether they may link
  // now (false while the owner's link lock is held, or it loads or is
  // designed; nil: always).
  TEventHandler Handler;
  terrova::Delegate<bool()> CanLink;

  void LinkAll();
  void UnlinkAll();
  // A new linked item, or nil when one with the same component, event and
  // method names (ignoring case) exists.
  TEventItem* AddEvent(TComponent* component, const AnsiString& event, bool callExisting,
                       const AnsiString& scriptMethod);
  // Items of the old method get the new name; an empty new name deletes them.
  void RenameEventMethod(const AnsiString& oldName, const AnsiString& newName);
  // Deletes every item whose component's event property holds no method.
  void RemoveUnassignedEvents();
};
