/*
 * Time events that act on the timeline they belong to: they start, pause or move the time engine,
 * or delete, enable and disable another event found by name. Each Execute returns -1 without an
 * engine and 0 once the request is made. Kinds that enable, disable or delete also return -1 when
 * the named event is not found.
 */
#include "STETimeEngine.h"

TR_CLASS_IMPL(TTETimeEngineStart) {}
TR_CLASS_IMPL(TTETimeEnginePause) {}
TR_CLASS_IMPL(TTETimeEngineGotoBegin) {}
TR_CLASS_IMPL(TTETimeEngineGotoTime) { c.prop("GotoTime", &T::Value, &T::SetValue); }
TR_CLASS_IMPL(TTETimeEventGoToTimeEvent) {}
TR_CLASS_IMPL(TTETimeEventDelete) {}
TR_CLASS_IMPL(TTETimeEventDisableable) {}
TR_CLASS_IMPL(TTETimeEventEnable) {}
TR_CLASS_IMPL(TTETimeEventEnableorDisableable) {}

namespace {

// The named event of the engine's timeline (exact name, any position), or nil.
TProjectTimeEvent* NamedEvent(TBaseTimeEventsEngine* engine, const AnsiString& name) {
  // A negative index means no event has that name.
  Integer i = engine->TimeEvents()->IndexOfName(name);
  return i < 0 ? nullptr : engine->TimeEvents()->Items(i);
}

}  // namespace

Integer TTETimeEngineStart::Execute() {
  if (!Engine()) return -1;
  Engine()->SetEnabled(true);
  return 0;
}

Integer TTETimeEnginePause::Execute() {
  if (!Engine()) return -1;
  Engine()->SetEnabled(false);
  return 0;
}

Integer TTETimeEngineGotoBegin::Execute() {
  if (!Engine()) return -1;
  // Leaves a goto time on the engine instead of moving the timeline within this event's own
  // execution.
  Engine()->SetGotoTime(0);
  return 0;
}

Integer TTETimeEngineGotoTime::Execute() {
  if (!Engine()) return -1;
  Engine()->SetGotoTime(Value());
  return 0;
}

Integer TTETimeEventGoToTimeEvent::Execute() {
  if (!Engine()) return -1;
  // The outcome of the search is not looked at here, so the result is 0 even if no event has the
  // name.
  Engine()->GotoTimeEvent(Value());
  return 0;
}

Integer TTETimeEventDelete::Execute() {
  if (!Engine()) return -1;
  // Looks the event up with FindByName, not with NamedEvent as the enabling kinds do, so the two
  // lookups need not agree on a name.
  TProjectTimeEvent* e = Engine()->TimeEvents()->FindByName(Value());
  if (!e) return -1;
  e->Free();  // may be this event: nothing of it is used afterwards
  return 0;
}

Integer TTETimeEventDisableable::Execute() {
  // The conditional keeps NamedEvent from being called with a null engine, so one test covers both
  // a missing engine and an unknown name.
  TProjectTimeEvent* e = Engine() ? NamedEvent(Engine(), Value()) : nullptr;
  if (!e) return -1;
  e->SetEnabled(false);
  return 0;
}

Integer TTETimeEventEnable::Execute() {
  TProjectTimeEvent* e = Engine() ? NamedEvent(Engine(), Value()) : nullptr;
  if (!e) return -1;
  e->SetEnabled(true);
  return 0;
}

Integer TTETimeEventEnableorDisableable::Execute() {
  TProjectTimeEvent* e = Engine() ? NamedEvent(Engine(), Value()) : nullptr;
  if (!e) return -1;
  // Executing it twice restores the first state.
  e->SetEnabled(!e->Enabled());
  return 0;
}

void InitSTETimeEngine() {
  RegisterTimeEventClasses("Time Event Engine",
                           {{"Time Engine Start", TTETimeEngineStart::StaticClass()},
                            {"Time Engine Pause", TTETimeEnginePause::StaticClass()},
                            {"Time Engine Goto Begin", TTETimeEngineGotoBegin::StaticClass()},
                            {"Time Engine Goto Time", TTETimeEngineGotoTime::StaticClass()},
                            {"Time Engine Goto \"TimeEvent\"", TTETimeEventGoToTimeEvent::StaticClass()},
                            {"Delete a TimeEvent", TTETimeEventDelete::StaticClass()},
                            {"Set a TimeEvent Disableable", TTETimeEventDisableable::StaticClass()},
                            {"Set a TimeEvent Enable", TTETimeEventEnable::StaticClass()},
                            {"Set a TimeEventEnable or Disableable", TTETimeEventEnableorDisableable::StaticClass()}});
}
