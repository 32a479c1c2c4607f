/*
 * Routes component events to script methods by putting links into method properties. LinkEventProp
 * stores a link in a shared registry and points the property at the adapter code for its event
 * type; for a firing event, EnterLink finds the link by its data pointer and CallScript passes the
 * arguments to its handler. A link remembers the method it replaced, so several links on one
 * property form a chain, which unlinking takes apart. The registry owns the links and drops those
 * of a freed instance. Bulk unlinking spares links marked ItemLinked, the mark TEventItem sets on
 * its own.
 */
#include "QuillEvents.h"

#include <unordered_map>
#include <unordered_set>

#include "DialogService.h"
#include "QuillHook.h"
#include "QuillRunner.h"
#include "ScopeGuard.h"
#include "QuillScript.h"

TR_CLASS_IMPL(TEventItem) {
  c.prop("CallExisting", &T::GetCallExisting, &T::SetCallExisting).Default(true);
  c.prop("Component", &T::GetComponent, &T::SetComponent);
  c.prop("Event", &T::GetEvent, &T::SetEvent);
  c.prop("ScriptMethod", &T::GetScriptMethod, &T::SetScriptMethod);
}
TR_CLASS_IMPL(TEventItems) {}

namespace {
struct TAdapterEntry {
  PTypeInfo TypeInfo = nullptr;
  const std::type_info* Type = nullptr;
  void* Code = nullptr;
};

// Everything below is guarded by the registry lock.
struct TLinkState {
  std::vector<TAdapterEntry> Adapters;
  // Holds the owning references. A raw link pointer may dangle once its entry is gone, so look it
  // up here before following it.
  std::unordered_map<const void*, std::shared_ptr<TEventLink>> Links;  // by link address
  std::unordered_map<const TObject*, Integer> Watched;                 // instance -> its link count
  std::unordered_set<const void*> Restorer;  // components, by address
};

// Built at first use with the TNotifyEvent adapter in place; RegisterEventAdapterCode adds further
// event types. Callers hold the registry lock.
TLinkState& State() {
  static auto* s = [] {
    auto* st = new TLinkState();  // lives for the whole run: destructors may still tell it
    st->Adapters.push_back({terrova::TypeInfoOf<TNotifyEvent>(), &typeid(TNotifyEvent),
                            reinterpret_cast<void*>(&terrova::events::EventAdapter<TNotifyEvent>::Code)});
    return st;
  }();
  return *s;
}

const TAdapterEntry* FindAdapter(PTypeInfo t) {
  for (const TAdapterEntry& a : State().Adapters)
    if (a.TypeInfo == t) return &a;
  return nullptr;
}

// Tells a link's method from an ordinary handler. m.Data serves as a lookup key and is not
// followed, since in an ordinary handler it points to some unrelated object. Comparing Code
// rejects a foreign method whose data has the same address as a link.
std::shared_ptr<TEventLink> LiveLink(const TMethod& m) {
  if (!m.Data || reinterpret_cast<uintptr_t>(m.Code) < 65536) return nullptr;
  auto& links = State().Links;
  auto it = links.find(m.Data);
  if (it == links.end() || it->second->Code != m.Code) return nullptr;
  return it->second;
}

// Leaves the method properties alone, because the instance is going away. A link that a running
// event still uses survives through the reference EnterLink gave out.
void InstanceFreed(void*, TObject* instance) {
  TRegistryLock lock;
  TLinkState& s = State();
  std::erase_if(s.Links, [&](const auto& e) { return e.second->Instance == instance; });
  s.Watched.erase(instance);
}

void Enter(const std::shared_ptr<TEventLink>& link) {
  TLinkState& s = State();
  s.Links.emplace(link.get(), link);
  // Two links on one button bring the count to 2 with a single notification; Drop removes that
  // notification when the second link goes.
  if (s.Watched[link->Instance]++ == 0) AddFreeNotification(link->Instance, &InstanceFreed, nullptr);
}

void Drop(const TEventLink* link) {
  TLinkState& s = State();
  auto it = s.Links.find(link);
  if (it == s.Links.end()) return;
  std::shared_ptr<TEventLink> keep = it->second;  // the adapter may still be running it
  s.Links.erase(it);
  auto w = s.Watched.find(keep->Instance);
  if (w != s.Watched.end() && --w->second == 0) {
    s.Watched.erase(w);
    RemoveFreeNotification(keep->Instance, &InstanceFreed, nullptr);
  }
}

// The instance itself or its owner chain: objects whose identity we know
// without following the method's target pointer.
template <class F> TObject* FindTargetObject(TObject* instance, const void* target, F&& found) {
  // For a button whose click is handled by the form that owns it, the walk goes from the button to
  // the form and stops there, because the addresses match.
  for (TObject* o = instance; o;) {
    if (static_cast<const void*>(o) == target) return found(o) ? o : nullptr;
    auto* c = Cast<TComponent>(o);
    o = c ? c->Owner() : nullptr;
  }
  return nullptr;
}

// The published method name of a method whose target is the instance or one of its owners.
AnsiString DefaultMethodName(TObject* instance, const TMethod& m) {
  // A live link yields no name here. Linking an already linked property again without a method
  // name therefore does nothing, unless the caller's lookup supplies one.
  if (!m.Code || !m.Data || reinterpret_cast<uintptr_t>(m.Code) < 65536 || LiveLink(m)) return AnsiString();
  AnsiString name;
  FindTargetObject(instance, m.Data, [&](TObject* o) {
    name = MethodName(o->ClassType(), m.Code);
    return true;
  });
  return name;
}

// A freed component leaves the restorer; its links went with it (InstanceFreed).
void RestorerComponentFreed(void*, TObject* instance) {
  TRegistryLock lock;
  State().Restorer.erase(instance);
}

bool IsMethodProp(PPropInfo prop) { return prop && prop->PropType && prop->PropType->Kind == tkMethod; }

// The links in the property's chain, the one the property holds first.
std::vector<std::shared_ptr<TEventLink>> Chain(TObject* instance, PPropInfo prop) {
  std::vector<std::shared_ptr<TEventLink>> out;
  TMethod m = GetMethodProp(instance, prop);
  // The limit ends the walk even if links came to refer to each other in a circle.
  for (auto link = LiveLink(m); link && out.size() < 4096; link = LiveLink(link->Previous)) out.push_back(link);
  return out;
}

template <class Pred> void UnlinkMatching(TComponent* component, Pred&& pred) {
  if (!component) return;
  TRegistryLock lock;
  // Chain returns its own list of owning references, so links can be removed from the registry
  // while that list is walked.
  for (PPropInfo p : GetPropList(component, {tkMethod}))
    for (const auto& link : Chain(component, p))
      if (pred(*link)) UnlinkEventLink(link.get());
}
}  // namespace

// ---- adapters ---------------------------------------------------------------------------------

bool TEventLink::CallsPrevious() const {
  // Code values below 65536 are not taken as callable addresses, here as in LiveLink.
  return CallExisting && reinterpret_cast<uintptr_t>(Previous.Code) >= 65536;
}

namespace terrova::events {
// The returned reference keeps the link alive during the call, even if the handler unlinks its own
// event. Null means that the data pointer no longer belongs to a registered link.
std::shared_ptr<TEventLink> EnterLink(void* data) {
  TRegistryLock lock;
  auto& links = State().Links;
  auto it = links.find(data);
  return it == links.end() ? nullptr : it->second;
}

void CallScript(const TEventLink& link, Integer argc, Variant* args, Variant& result) {
  if (!link.Handler) return;
  // The event runs on behalf of the previous handler's target (a form, say).
  TObject* sender = link.Previous.Data ? FindTargetObject(link.Instance, link.Previous.Data, [](TObject*) { return true; })
                                       : nullptr;
  // The old sender is read before the new one is set and comes back even if the handler throws, so
  // an event fired inside another returns the outer sender.
  terrova::TScopeGuard restoreSender([old = GetEventSender()] { SetEventSender(old); });
  SetEventSender(sender);
  link.Handler(link.MethodName, argc, args, result);
}

void RegisterEventAdapterCode(PTypeInfo typeInfo, const std::type_info& type, void* code) {
  TRegistryLock lock;
  // The first registration of an event type stays; later ones are ignored.
  for (TAdapterEntry& a : State().Adapters)
    if (a.TypeInfo == typeInfo) return;
  State().Adapters.push_back({typeInfo, &type, code});
}

void AddRestorerComponent(TComponent* component) {
  if (!component) return;
  TRegistryLock lock;
  // Testing the insert result gives one notification per component, however often it is added.
  if (State().Restorer.insert(component).second) AddFreeNotification(component, &RestorerComponentFreed, nullptr);
}

void RemoveRestorerComponent(TComponent* component) {
  TRegistryLock lock;
  if (State().Restorer.erase(component) > 0) RemoveFreeNotification(component, &RestorerComponentFreed, nullptr);
}

bool InRestorer(TComponent* component) {
  TRegistryLock lock;
  return State().Restorer.contains(component);
}
}  // namespace terrova::events

// ---- link operations ------------------------------------------------------------------------------

TEventLink* LinkEvent(TComponent* component, const AnsiString& event, bool callExisting,
                      const AnsiString& scriptMethod, TEventHandler handler) {
  if (!component) return nullptr;
  PPropInfo p = GetPropInfo(component, event);
  if (!IsMethodProp(p)) return nullptr;
  return LinkEventProp(component, p, callExisting, scriptMethod, handler);
}

TEventLink* LinkEventProp(TObject* instance, PPropInfo prop, bool callExisting, const AnsiString& scriptMethod,
                          TEventHandler handler, TMethodNameLookup names) {
  if (!instance || !IsMethodProp(prop)) return nullptr;
  TRegistryLock lock;
  TMethod current = GetMethodProp(instance, prop);
  AnsiString method = scriptMethod;
  // Without a given name, the script method is named after the method now assigned: first by the
  // caller's lookup, then by its published name. An unassigned event offers no name and stays
  // unlinked.
  if (method.empty()) {
    if (!current.Assigned()) return nullptr;
    if (names) method = names(current);
    if (method.empty()) method = DefaultMethodName(instance, current);
    if (method.empty()) return nullptr;
  }
  const TAdapterEntry* adapter = FindAdapter(prop->PropType);
  // The type needs both an adapter and a registered event type; if either is missing, the user is
  // told and the property keeps its method.
  if (!adapter || !FindEventType(*adapter->Type)) {
    MessageDlg(ApplicationTitle(), AnsiString("Event ") + prop->PropType->Name + " is not registered with RegisterEvent",
               mtInformation, TMsgDlgButtons{mbOK}, mbOK);
    return nullptr;
  }
  auto link = std::make_shared<TEventLink>();
  link->Instance = instance;
  link->Prop = prop;
  link->MethodName = method;
  link->Handler = handler;
  link->Previous = current;
  link->Code = adapter->Code;
  // An event that was unassigned has nothing to call, so the flag is then false whatever the
  // caller asked for.
  link->CallExisting = callExisting && current.Assigned();
  // The registry must know the link before the property refers to it, since a firing event looks
  // it up there. If the property setter throws, the guard takes the entry out again.
  Enter(link);
  terrova::TScopeGuard dropOnFailure([&link] { Drop(link.get()); });
  SetMethodProp(instance, prop, link->AsMethod());
  dropOnFailure.Dismiss();
  // The registry keeps ownership; the caller must not delete the link.
  return link.get();
}

TEventLink* RelinkEventProp(TObject* instance, PPropInfo prop, bool callExisting, TEventHandler handler,
                            TMethodNameLookup names) {
  return LinkEventProp(instance, prop, callExisting, AnsiString(), handler, names);
}

bool UnlinkEventProp(TObject* instance, PPropInfo prop, bool always) {
  if (!instance || !IsMethodProp(prop)) return false;
  TRegistryLock lock;
  // Acts on the link the property holds now; the method below it, possibly another link, moves
  // back into the property. With always false, a link that belongs to an event item stays.
  std::shared_ptr<TEventLink> link = LiveLink(GetMethodProp(instance, prop));
  if (!link || (!always && link->ItemLinked)) return false;
  SetMethodProp(instance, prop, link->Previous);
  Drop(link.get());
  return true;
}

bool UnlinkEventPropIfFree(TObject* instance, PPropInfo prop) { return UnlinkEventProp(instance, prop, false); }
bool UnlinkEventPropAlways(TObject* instance, PPropInfo prop) { return UnlinkEventProp(instance, prop, true); }

bool UnlinkEventLink(TEventLink* link) {
  TRegistryLock lock;
  // The address is looked up before it is followed, so a pointer to a link already gone returns
  // false.
  auto it = State().Links.find(link);
  if (it == State().Links.end()) return false;
  std::shared_ptr<TEventLink> keep = it->second;
  TMethod self = link->AsMethod();
  TMethod top = GetMethodProp(link->Instance, link->Prop);
  if (top == self) {
    SetMethodProp(link->Instance, link->Prop, link->Previous);
  } else {
    // Deeper in the chain: the link above it calls what it called.
    for (const auto& above : Chain(link->Instance, link->Prop))
      if (above->Previous == self) {
        // If the property holds C, which calls B, which calls A, removing B makes C call A, and
        // the property itself does not change.
        above->Previous = link->Previous;
        break;
      }
  }
  // Reached even if the property was set to something else meanwhile and the link was not found in
  // its chain; the entry is then simply removed.
  Drop(link);
  return true;
}

void LinkAllMethodProps(TComponent* component, bool callExisting, TEventHandler handler, TMethodNameLookup names) {
  if (!component) return;
  // No method name is passed on, so events without an assigned method are skipped, as are those
  // whose method yields no name.
  for (PPropInfo p : GetPropList(component, {tkMethod})) RelinkEventProp(component, p, callExisting, handler, names);
}

void UnlinkAllMethodProps(TComponent* component, TEventHandler handler) {
  UnlinkMatching(component, [&](const TEventLink& l) { return !l.ItemLinked && l.Handler == handler; });
}

void RestoreAllMethodProps(TComponent* component) {
  UnlinkMatching(component, [](const TEventLink& l) { return !l.ItemLinked; });
}

// Links are later found by comparing handlers, so linking and unlinking for a runner must both
// build the handler here.
TEventHandler RunnerHandler(TScriptRunner* runner) {
  return runner ? MakeMethod<&TScriptRunner::CallProc>(runner) : TEventHandler();
}

void LinkComponentEvents(TComponent* component, TScriptRunner* runner, bool link, TMethodNameLookup names) {
  if (!component) return;
  // UnlinkComponentEvents walks the owned components itself, hence the return before the recursion
  // below.
  if (!link) {
    UnlinkComponentEvents(component, RunnerHandler(runner));
    return;
  }
  LinkAllMethodProps(component, true, RunnerHandler(runner), names);
  terrova::events::AddRestorerComponent(component);
  for (Integer i = 0; i < component->ComponentCount(); ++i)
    LinkComponentEvents(component->Components(i), runner, link, names);
}

void LinkModuleEvents(TComponent* component, TScriptRunner* runner, bool link, TMethodNameLookup names) {
  LinkComponentEvents(component, runner, link, names);
}

void UnlinkComponentEvents(TComponent* component, TEventHandler handler) {
  if (!component) return;
  UnlinkAllMethodProps(component, handler);
  terrova::events::RemoveRestorerComponent(component);
  for (Integer i = 0; i < component->ComponentCount(); ++i) UnlinkComponentEvents(component->Components(i), handler);
}

void UnlinkHandlerEvents(TEventHandler handler) {
  if (!handler) return;
  TRegistryLock lock;
  // Collected first, because UnlinkEventLink erases from the map this loop walks.
  std::vector<std::shared_ptr<TEventLink>> found;
  for (const auto& [key, link] : State().Links)
    if (!link->ItemLinked && link->Handler == handler) found.push_back(link);
  for (const auto& link : found) UnlinkEventLink(link.get());
}

bool IsEventThunk(const TMethod& method) {
  TRegistryLock lock;
  return LiveLink(method) != nullptr;
}

void FreeEventThunk(const TMethod& method) {
  TRegistryLock lock;
  if (auto link = LiveLink(method)) Drop(link.get());
}

// While the flag is set, UnlinkAllMethodProps, RestoreAllMethodProps and UnlinkHandlerEvents pass
// the link over.
void SetThunkItemLinked(const TMethod& method, bool value) {
  TRegistryLock lock;
  if (auto link = LiveLink(method)) link->ItemLinked = value;
}

bool IsThunkItemLinked(const TMethod& method) {
  TRegistryLock lock;
  auto link = LiveLink(method);
  return link && link->ItemLinked;
}

Integer EventLinkCount() {
  TRegistryLock lock;
  return Integer(State().Links.size());
}

// ---- event items --------------------------------------------------------------------------------

TEventItem::TEventItem(TCollection* collection) : TZJNamedItem(collection) {}

TEventItem::~TEventItem() {
  // Both steps must happen before the item goes: the property gets its former method back, and the
  // component gives up a notification that carries this item's address.
  Unlink();
  Watch(fComponent, false);
}

void TEventItem::ComponentFreed(void* data, TObject* instance) {
  auto* item = static_cast<TEventItem*>(data);
  if (item->fComponent != instance) return;
  // The link went with the component.
  item->fComponent = nullptr;
  // Cleared by hand and not through Unlink, since the component's properties must not be written
  // while it is being destroyed.
  item->fLinked = false;
  item->fLink.reset();
}

void TEventItem::Watch(TComponent* component, bool on) {
  if (!component) return;
  if (on) AddFreeNotification(component, &ComponentFreed, this);
  else RemoveFreeNotification(component, &ComponentFreed, this);
}

TEventItems* TEventItem::Items() const { return Cast<TEventItems>(Collection()); }

TComponent* TEventItem::GetScripter() const {
  TEventItems* items = Items();
  return items ? items->Scripter() : nullptr;
}

void TEventItem::SetCallExisting(bool value) {
  fCallExisting = value;
  // Changes the live link in place, so it keeps its position in the chain.
  if (auto link = fLink.lock()) link->CallExisting = value && link->Previous.Assigned();
}

void TEventItem::SetComponent(TComponent* value) {
  if (value == fComponent) return;
  // The link sits on the old component, so it has to go before fComponent changes.
  Unlink();
  Watch(fComponent, false);
  fComponent = value;
  Watch(fComponent, true);
  Link();
}

void TEventItem::SetEvent(const AnsiString& value) {
  Unlink();
  fEvent = value;
  Link();
}

void TEventItem::SetScriptMethod(const AnsiString& value) {
  Unlink();
  fScriptMethod = value;
  Link();
}

void TEventItem::Link() {
  // Does nothing until component, event and script method are set, so the setters may run in any
  // order and the last one makes the link.
  if (fLinked || !fComponent || fEvent.empty() || fScriptMethod.empty()) return;
  TEventItems* items = Items();
  // A collection without a CanLink callback permits linking.
  if (!items || !items->Handler || (items->CanLink && !items->CanLink())) return;
  // Held until the lookup below, so another thread cannot remove the entry in between and make
  // at() throw. LinkEventProp takes the lock again inside, so it must be re-entrant.
  TRegistryLock lock;
  TEventLink* link = LinkEvent(fComponent, fEvent, fCallExisting, fScriptMethod, items->Handler);
  if (!link) return;
  link->ItemLinked = true;
  fLink = State().Links.at(link);
  fLinked = true;
}

void TEventItem::Unlink() {
  if (!fLinked) return;
  fLinked = false;
  // The weak reference is empty if the link was dropped elsewhere; there is then nothing to
  // restore.
  if (auto link = fLink.lock()) UnlinkEventLink(link.get());
  fLink.reset();
}

TEventItems::TEventItems(TComponent* owner) : TZJNamedItems(owner, TEventItem::StaticClass()) {}

TEventItems::~TEventItems() { Clear(); }  // the items unlink while the collection is whole

void TEventItems::LinkAll() {
  for (Integer i = 0; i < Count(); ++i) GetItem(i)->Link();
}

void TEventItems::UnlinkAll() {
  for (Integer i = 0; i < Count(); ++i) GetItem(i)->Unlink();
}

TEventItem* TEventItems::AddEvent(TComponent* component, const AnsiString& event, bool callExisting,
                                  const AnsiString& scriptMethod) {
  // A second entry for the same component, event and method is refused with null, and the existing
  // item keeps its own CallExisting value.
  for (Integer i = 0; i < Count(); ++i) {
    TEventItem* e = GetItem(i);
    if (e->GetComponent() == component && terrova::SameName(e->GetEvent(), event) &&
        terrova::SameName(e->GetScriptMethod(), scriptMethod))
      return nullptr;
  }
  auto* item = static_cast<TEventItem*>(Add());
  // The component is set last. Until then Link finds none and returns, so the event is linked
  // once, with the other values in place.
  item->SetCallExisting(callExisting);
  item->SetEvent(event);
  item->SetScriptMethod(scriptMethod);
  item->SetComponent(component);
  return item;
}

void TEventItems::RenameEventMethod(const AnsiString& oldName, const AnsiString& newName) {
  // Runs backwards, because Delete moves the following items down by one index.
  for (Integer i = Count() - 1; i >= 0; --i) {
    TEventItem* e = GetItem(i);
    if (!terrova::SameName(e->GetScriptMethod(), oldName)) continue;
    // An empty new name removes the items of that method, and their destructor unlinks the events.
    if (newName.empty()) Delete(i);
    else e->SetScriptMethod(newName);
  }
}

void TEventItems::RemoveUnassignedEvents() {
  for (Integer i = Count() - 1; i >= 0; --i) {
    TEventItem* e = GetItem(i);
    TComponent* c = e->GetComponent();
    PPropInfo p = c ? GetPropInfo(c, e->GetEvent()) : nullptr;
    // Items without a component or with an unknown event go too. A linked item stays, because its
    // property holds the link's own method and so counts as assigned.
    if (!IsMethodProp(p) || !GetMethodProp(c, p).Assigned()) Delete(i);
  }
}
