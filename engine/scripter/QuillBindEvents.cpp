/*
 * Shows an object's event properties to scripts as routine names. Two hooks installed in the
 * binding DSL do the work, and both recognise a script handler by looking up the link behind the
 * method's Data and comparing its Code. Assigning first peels off the running script's own links,
 * then adds one for the new name, so repeated assignments don't pile up.
 */
#include "QuillBindEvents.h"

#include "QuillBind.h"
#include "QuillEvents.h"
#include "QuillRunner.h"

namespace {

// The script link a method is, when it is one.
std::shared_ptr<TEventLink> LinkOf(const TMethod& m) {
  if (!m.Data) return nullptr;
  std::shared_ptr<TEventLink> link = terrova::events::EnterLink(m.Data);
  return link && link->Code == m.Code ? link : nullptr;
}

void ReadHandler(const TMethod& m, Variant& result) {
  std::shared_ptr<TEventLink> link = LinkOf(m);
  if (link) result = Variant(link->MethodName);
  else result.Clear();
}

void AssignHandler(TObject* instance, PPropInfo prop, const Variant& value) {
  const Variant& v = value.Deref();
  AnsiString name = v.IsEmpty() || v.IsNull() ? AnsiString() : v.AsString();
  TScriptRunner* runner = RunningScriptRunner();
  TEventHandler handler = RunnerHandler(runner);
  TRegistryLock lock;
  // What this script assigned before goes first: the property gets back what the host had.
  if (handler)
    while (std::shared_ptr<TEventLink> top = LinkOf(GetMethodProp(instance, prop))) {
      // Peeling stops at the first link that is ItemLinked or has another handler.
      if (top->ItemLinked || !(top->Handler == handler)) break;
      UnlinkEventLink(top.get());
    }
  if (name.empty()) return;
  if (!runner) throw EBindingError(Format("%s takes a script routine only while a script runs", prop->Name));
  if (runner->GetDispID(name) == -1) throw EBindingError(Format("Undeclared identifier: '%s'", name));
  LinkEventProp(instance, prop, false, name, handler);
}
}  // namespace

void InitQuillBindEvents() { bind::detail::ScriptHandlerHooks() = {&ReadHandler, &AssignHandler}; }
void DoneQuillBindEvents() { bind::detail::ScriptHandlerHooks() = {}; }
