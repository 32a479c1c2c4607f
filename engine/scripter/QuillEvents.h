// Event links: a script routine as the handler of a component's event.
//
// A linked event property holds a delegate of its own type whose target is
// an event link: the adapter of that delegate type boxes each argument into a
// Variant, calls the script routine by name through a handler (the runner's
// or the scripter's CallProc), writes var arguments back, converts the
// result and, with call-existing, calls the handler the property held before.
// Unlinking puts that previous handler back exactly.
//
// Adapters exist per delegate type (QuillEventAdapter.h); registering an event
// type through bind::Unit::event makes its adapter.
#pragma once

#include "QuillEventAdapter.h"
#include "QuillSystemComponents.h"

// ---- link operations ------------------------------------------------------------------------------
// The event property of component named event, when it exists and is a method pointer: LinkEventProp.
TEventLink* LinkEvent(TComponent* component, const AnsiString& event, bool callExisting,
                      const AnsiString& scriptMethod, TEventHandler handler);
// Stores a link in the property; an empty method name takes the name of the
// method the property holds (names first: how it is found; then the
// published method name in the class of the method's target). Nil when nothing was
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
// Every link of handler that was not made for an event item, wherever it is.
void UnlinkHandlerEvents(TEventHandler handler);
TEventHandler RunnerHandler(TScriptRunner* runner);  // its CallProc

bool IsEventThunk(const TMethod& method);  // a live link of this engine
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
