/*
 * Plays a timeline of events against a clock that each timer tick moves on by 0.01. DoTimer
 * applies a waiting jump, advances the clock and calls ProcessTime, which decides from an event's
 * type, times and fire count whether it is due. Fire then calls the event's handler, by default
 * DoEvent, which runs the virtual Execute. The fire counts are the memory between ticks, so a
 * rewind or a jump back has to reset them. The file and the xTimeEvents property share one item
 * format, and after either is read LinkEvents ties the events to this engine.
 */
#include "SBaseTimeEventsEngine.h"

#include <cstring>

#include "ClassesStreams.h"
#include "Graphics.h"
#include "TextCodec.h"

TR_CLASS_IMPL(TProjectTimeEvent) {
  c.prop("Name", &T::Name, &T::SetName);
  c.prop("StartTime", &T::StartTime, &T::SetStartTime);
  c.prop("EndTime", &T::EndTime, &T::SetEndTime);
  c.prop("Period", &T::Period, &T::SetPeriod);
  c.prop("EventType", &T::EventType, &T::SetEventType);
  c.prop("OnEvent", &T::OnEvent, &T::SetOnEvent);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
}
TR_CLASS_IMPL(TTimeEventWithInteger) {}
TR_CLASS_IMPL(TTimeEventWithSingle) {}
TR_CLASS_IMPL(TTimeEventWithString) {}
TR_CLASS_IMPL(TTETimeEventWithTimeEvent) { c.prop("TimeEventName", &T::Value, &T::SetValue); }
TR_CLASS_IMPL(TTimeEventWithColor) {}
TR_CLASS_IMPL(TProjectTimeEvents) {}
TR_CLASS_IMPL(TBaseTimeEventsEngine) {
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(false);
  c.prop("TimeEvents", &T::TimeEvents, &T::SetTimeEvents);
  c.prop("OnProgress", &T::OnProgress);
  c.prop("VMaxTime", &T::VMaxTime, &T::SetVMaxTime);
  c.prop("HMaxTime", &T::HMaxTime, &T::SetHMaxTime);
  c.prop("RunMode", &T::RunMode, &T::SetRunMode).Default(TRMOneTime);
  c.prop("OnStart", &T::OnStart);
  c.prop("OnGotoBegin", &T::OnGotoBegin);
  c.prop("OnPause", &T::OnPause);
}

// One handler serves all engines; the sender tells them apart.
TTimeEventsEngineChangeEvent TimeEventsEngineChangeHandler;

namespace {

// Text that is not valid UTF-8 is taken as ANSI. Plain ASCII counts as valid UTF-8.
WideString ToWide(const AnsiString& s) {
  return terrova::IsValidUtf8(s) ? terrova::WideFromUtf8(s) : terrova::WideFromAnsi(s);
}

TProjectTimeEvents* TimelineOf(TTimeEventsCollection* c) { return Cast<TProjectTimeEvents>(c); }

}  // namespace

// ---- TProjectTimeEvent ----------------------------------------------------------------------------
TProjectTimeEvent::TProjectTimeEvent(TTimeEventsCollection* ACollection) : TTimeEventsCollectionItem(ACollection) {
  // The handler is bound to this very object, which is why Assign can't simply copy it.
  fOnEvent = MakeMethod<&TProjectTimeEvent::DoEvent>(this);
  if (TProjectTimeEvents* t = TimelineOf(ACollection)) fEngine = t->GetEngine();
  fName = Format("Event %d", Index());
}

void TProjectTimeEvent::SetName(const AnsiString& value) {
  if (value.empty()) return;
  if (TProjectTimeEvents* t = TimelineOf(Collection()))
    if (t->IndexOfName(value) >= 0) return;
  fName = value;
}

void TProjectTimeEvent::WriteData(TWriter* writer) {
  // A leading 0 marks the layout, and ReadData refuses any other number. The fields have to stay
  // in the order ReadData takes them, because the one-value variants append their value right
  // after.
  writer->WriteInteger(0);
  writer->WriteString(fName);
  writer->WriteFloat(fStartTime);
  writer->WriteFloat(fEndTime);
  writer->WriteFloat(fPeriod);
  writer->WriteBoolean(fEnabled);
  writer->WriteFloat(fDiagramTop);
  writer->WriteFloat(fDiagramBottom);
  writer->WriteInteger(Integer(fEventType));
}

// The handler is not part of the data, so an event read back keeps the one it has, which the
// constructor set to DoEvent.
void TProjectTimeEvent::ReadData(TReader* reader) {
  if (reader->ReadInteger() != 0) throw EAssertionFailed("Assertion failure");
  fName = reader->ReadString();
  fStartTime = Double(reader->ReadFloat());
  fEndTime = Double(reader->ReadFloat());
  fPeriod = Double(reader->ReadFloat());
  fEnabled = reader->ReadBoolean();
  fDiagramTop = Double(reader->ReadFloat());
  fDiagramBottom = Double(reader->ReadFloat());
  Integer type = reader->ReadInteger();
  // A type the tick cannot play is refused here rather than at the tick.
  if (type < etOneShot || type > etPeriodic)
    throw EReadError(Format("Time event \"%s\": unknown event type %d", fName, type));
  fEventType = TProjectTimeEventType(type);
  if (TProjectTimeEvents* t = TimelineOf(Collection())) fEngine = t->GetEngine();
}

Integer TProjectTimeEvent::Execute() { return -1; }

void TProjectTimeEvent::Assign(TPersistent* source) {
  auto* src = Cast<TProjectTimeEvent>(source);
  if (!src) {
    TTimeEventsCollectionItem::Assign(source);
    return;
  }
  // Goes through SetName, so a copy placed in a timeline that already has this name keeps its own.
  SetName(src->Name());
  fEngine = src->fEngine;
  fStartTime = src->fStartTime;
  fEndTime = src->fEndTime;
  fPeriod = src->fPeriod;
  fEventType = src->fEventType;
  // A plain copy of the source's DoEvent would run the source's Execute, not this event's. A
  // handler set from outside is copied as it is.
  if (src->fOnEvent == MakeMethod<&TProjectTimeEvent::DoEvent>(src)) fOnEvent = MakeMethod<&TProjectTimeEvent::DoEvent>(this);
  else fOnEvent = src->fOnEvent;
  fEnabled = src->fEnabled;
}

void TProjectTimeEvent::DoEvent(TProjectTimeEvent*) { Execute(); }

void TProjectTimeEvent::Fire(Double clock) {
  // Counted before the handler runs, because the event may be gone after it. The unsigned addition
  // wraps instead of overflowing, and ProcessTime reads the count back as unsigned. Continuous
  // events need no count.
  if (fEventType == etOneShot || fEventType == etPeriodic) fFireCount = Integer(Cardinal(fFireCount) + 1u);
  if (!fOnEvent) return;
  // Time since the start: a clock of 2.5 and a start of 2.0 give 0.5.
  fElapsedTime = clock - fStartTime;
  if (KernelMessageHandler) {
    TTimeEventsCollection* c = Collection();
    MsgToIDE(c ? c->Owner() : nullptr,
             "Execute Time Event with name :" + fName + " \" " + GetTimeEventClassCaption(ClassName()) + " \"",
             MSG_KIND_TIMEEVENT);
  }
  fOnEvent(this);  // may free this event
}

// ---- one-value variants ---------------------------------------------------------------------------
namespace terrova {
void TIntegerValueIO::Write(TWriter* writer, Integer v) { writer->WriteInteger(v); }
Integer TIntegerValueIO::Read(TReader* reader) { return reader->ReadInteger(); }
void TSingleValueIO::Write(TWriter* writer, Single v) { writer->WriteSingle(v); }
Single TSingleValueIO::Read(TReader* reader) { return reader->ReadSingle(); }
void TStringValueIO::Write(TWriter* writer, const AnsiString& v) { writer->WriteWideString(ToWide(v)); }
AnsiString TStringValueIO::Read(TReader* reader) { return reader->ReadString(); }
void TColorValueIO::Write(TWriter* writer, TColor v) { writer->WriteWideString(ToWide(ColorToString(v))); }
TColor TColorValueIO::Read(TReader* reader) { return StringToColor(reader->ReadString()); }
}  // namespace terrova

// ---- the timeline ---------------------------------------------------------------------------------
TProjectTimeEvent* TProjectTimeEvents::FindByName(const AnsiString& name) const {
  AnsiString key = name.substr(0, 255);
  for (Integer i = 0; i < Count(); ++i)
    if (Items(i)->Name() == key) return Items(i);
  return nullptr;
}

TBaseTimeEventsEngine* TProjectTimeEvents::GetEngine() const { return Cast<TBaseTimeEventsEngine>(Owner()); }

// ---- the engine --------------------------------------------------------------------------------------
TBaseTimeEventsEngine::TBaseTimeEventsEngine(TComponent* AOwner) : TComponent(AOwner) {
  fTimeEvents = new TProjectTimeEvents(this);
  fTimer = new TCDEThreadTimer(this);
  // A tick every 10 ms that adds 0.01 makes the clock run at about one unit a second.
  fTimer->SetDelay(10);
  fTimer->SetOnTimer(MakeMethod<&TBaseTimeEventsEngine::DoTimer>(this));
}

TBaseTimeEventsEngine::~TBaseTimeEventsEngine() {
  SetEnabled(false);
  // Clear still uses the timeline and, through Pause, the timer, so both are freed after it.
  Clear();
  fScenarioEngine = nullptr;
  FreeAndNil(fTimer);
  FreeAndNil(fTimeEvents);
}

void TBaseTimeEventsEngine::SetEnabled(bool value) {
  // Whether a timeline plays after loading is the opener's choice (the open modes).
  if (ComponentState().Contains(csReading)) return;
  fEnabled = value;
  if (value) Start();
  else Pause();
}

void TBaseTimeEventsEngine::SetTimeEvents(TProjectTimeEvents* value) {
  Clear();
  fTimeEvents->Assign(value);
  // An event's Assign copies its source's engine pointer, so the copies have to be pointed at this
  // engine.
  LinkEvents();
}

void TBaseTimeEventsEngine::SetVMaxTime(Double v) {
  fVMaxTime = v;
  NotifyChange(15);
}

void TBaseTimeEventsEngine::SetHMaxTime(Double v) {
  fHMaxTime = v;
  NotifyChange(16);
}

void TBaseTimeEventsEngine::SetRunMode(TBaseTimeEventsEngineRunMode v) {
  fRunMode = v;
  NotifyChange(5);
}

void TBaseTimeEventsEngine::Start() {
  // Set before the timer starts, because DoTimer ignores ticks while this is false.
  fEnabled = true;
  if (fTimer) fTimer->SetActive(true);
  NotifyChange(1);
  if (OnStart) OnStart(this);
}

void TBaseTimeEventsEngine::Pause() {
  // Cleared first, so a tick that still arrives does nothing.
  fEnabled = false;
  if (fTimer) fTimer->SetActive(false);
  NotifyChange(0);
  if (OnPause) OnPause(this);
}

// Leaves the timer alone: in loop mode play simply goes on from 0. With the counts at 0, one-shot
// events can fire again.
void TBaseTimeEventsEngine::GotoBegin() {
  ResetEvents();
  fCurrentTime = 0;
  // A negative value means that no jump is waiting, so a jump asked for earlier is dropped here.
  fPendingTime = -9999.0;
  NotifyChange(-1);
  if (OnProgress) OnProgress(this);
  if (OnGotoBegin) OnGotoBegin(this);
}

void TBaseTimeEventsEngine::ResetEvents() {
  for (Integer i = 0; i < fTimeEvents->Count(); ++i) fTimeEvents->Items(i)->SetFireCount(0);
}

void TBaseTimeEventsEngine::GotoTime(Double time) {
  // HMaxTime itself is accepted. With HMaxTime 10, a jump to 10 makes the next tick 10.01, which
  // ends the run.
  if (time < 0 || time > fHMaxTime) return;
  SetGotoTime(time);
  // The clock has not moved yet; the jump waits for the next tick, and only an enabled engine
  // applies it.
  NotifyChange(-1);
}

void TBaseTimeEventsEngine::SetGotoTime(Double time) { fPendingTime = time; }

void TBaseTimeEventsEngine::GotoTimeEvent(const AnsiString& name) {
  if (name.empty()) return;
  TProjectTimeEvent* e = fTimeEvents->FindByName(name);
  if (!e) return;
  Double end = e->EndTime();  // read first: the action may free the event
  // Runs the action directly, not through Fire, so OnEvent is not called and the fire count stays
  // as it is.
  e->Execute();
  SetGotoTime(end);
}

void TBaseTimeEventsEngine::Clear() {
  SetEnabled(false);
  fTimeEvents->Clear();
  // Comes last, so the handlers it calls find an empty timeline and the clock at 0. The time
  // limits and the run mode are kept.
  GotoBegin();
}

void TBaseTimeEventsEngine::LinkEvents() {
  for (Integer i = 0; i < fTimeEvents->Count(); ++i) {
    TProjectTimeEvent* e = fTimeEvents->Items(i);
    e->SetEngine(this);
    e->SetEnabled(true);
  }
}

void TBaseTimeEventsEngine::NotifyChange(Integer code) {
  if (TimeEventsEngineChangeHandler) TimeEventsEngineChangeHandler(this, code);
}

void TBaseTimeEventsEngine::DoTimer(TObject*) {
  if (!fEnabled) return;
  if (fPendingTime >= 0) {
    // Only a jump back resets the counts. Going from 8 to 3 lets an enabled one-shot event that
    // starts at 1 fire again on this same tick, while a jump ahead keeps what has already fired.
    if (fCurrentTime > fPendingTime) ResetEvents();
    fCurrentTime = fPendingTime;
    fPendingTime = -9999.0;
  }
  // A jump lands one step past its target: a jump to 3 is processed as 3.01.
  fCurrentTime = fCurrentTime + 0.01;
  ProcessTime(fCurrentTime);
}

void TBaseTimeEventsEngine::ProcessTime(Double t) {
  if (t < 0) t = 0;
  if (t >= fHMaxTime) {
    // The rewind comes before the pause, so OnPause already sees the clock at 0. No event is
    // tested on this tick, so with HMaxTime 10 an event that starts at 10 does not fire.
    GotoBegin();
    if (fRunMode == TRMOneTime) Pause();
    return;
  }
  // The count is read again at every step: actions may add or remove events.
  for (Integer i = 0; i < fTimeEvents->Count(); ++i) {
    TProjectTimeEvent* e = fTimeEvents->Items(i);
    // An event with an empty handler is passed over and its count does not rise.
    if (e->Enabled() && e->OnEvent()) {
      bool due;
      // An end time of 0 or less leaves the event open-ended.
      bool open = t <= e->EndTime() || e->EndTime() <= 0;
      switch (e->EventType()) {
        // The end time plays no part here: an event from 2 to 3 that has not fired still fires at
        // 8.01 after a jump to 8.
        case etOneShot: due = t >= e->StartTime() && e->FireCount() == 0; break;
        // Fires on each tick inside the window.
        case etContinuous: due = t >= e->StartTime() && open; break;
        case etPeriodic:
          // The next firing is due at start + count * period: start 2 and period 0.5 give 2, 2.5,
          // 3. There is at most one firing a tick, so after a jump from 2 to 5 with a count of 1,
          // the six due from 2.5 to 5 come on successive ticks while the window is open. A period
          // of 0 fires on every tick.
          due = e->StartTime() + Double(Cardinal(e->FireCount())) * e->Period() <= t && open;
          break;
        default: throw EAssertionFailed("Assertion failure");
      }
      if (due) e->Fire(fCurrentTime);  // the event may be gone afterwards
    }
    NotifyChange(-1);
    if (OnProgress) OnProgress(this);
  }
}

// ---- the time-events file and "xTimeEvents" ------------------------------------------------------------
bool TBaseTimeEventsEngine::SaveToStream(TStream* stream) {
  if (!stream) return false;
  // Zeroed first, so the bytes not filled below are written as 0. The title is stored as a length
  // byte and its characters, here 27 in byte 0 and the text in bytes 1 to 27; the magic is at 72
  // and the version at 76.
  uint8_t header[TimeEventsFileHeaderSize] = {};
  size_t n = std::strlen(TimeEventsFileTitle);
  header[0] = uint8_t(n);
  std::memcpy(header + 1, TimeEventsFileTitle, n);
  Integer magic = TimeEventsFileMagic, version = TimeEventsFileVersion;
  std::memcpy(header + 72, &magic, 4);
  std::memcpy(header + 76, &version, 4);
  stream->WriteBuffer(header, sizeof header);
  TWriter writer(stream, 16384);
  fTimeEvents->WriteItems(&writer);
  // The limits follow the items, vertical first, and LoadFromStream reads them in this order.
  writer.WriteFloat(fVMaxTime);
  writer.WriteFloat(fHMaxTime);
  return true;
}

bool TBaseTimeEventsEngine::LoadFromStream(TStream* stream) {
  if (!stream) return false;
  uint8_t header[TimeEventsFileHeaderSize];
  if (stream->Read(header, sizeof header) != LongInt(sizeof header)) return false;
  Integer magic;
  std::memcpy(&magic, header + 72, 4);
  if (magic != TimeEventsFileMagic) return false;
  TReader reader(stream, 16384);
  fTimeEvents->ReadItems(&reader);
  LinkEvents();
  // Both limits are read before either is set, so a read that raises here leaves both unchanged.
  Double v = Double(reader.ReadFloat());
  Double h = Double(reader.ReadFloat());
  SetVMaxTime(v);
  SetHMaxTime(h);
  return true;
}

bool TBaseTimeEventsEngine::SaveToFile(const AnsiString& fileName) {
  if (fileName.empty()) return false;
  return terrova::WriteReplacing(fileName, [this](TStream* s) { return SaveToStream(s); });
}

bool TBaseTimeEventsEngine::LoadFromFile(const AnsiString& fileName) {
  if (fileName.empty() || !FileExists(fileName)) return false;
  // Other programs may read the file meanwhile but not write to it.
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(&f);
}

// The same items as in the file but without its header and limits; VMaxTime and HMaxTime are
// published properties of their own.
void TBaseTimeEventsEngine::ReadTimeEvents(TStream* s) {
  TReader reader(s, 16384);
  fTimeEvents->ReadItems(&reader);
  LinkEvents();
}

void TBaseTimeEventsEngine::WriteTimeEvents(TStream* s) {
  TWriter writer(s, 16384);
  fTimeEvents->WriteItems(&writer);
}

void TBaseTimeEventsEngine::DefineProperties(TFiler* filer) {
  TComponent::DefineProperties(filer);
  // The last argument keeps the property out of the stream when the timeline is empty.
  filer->DefineBinaryProperty("xTimeEvents", MakeMethod<&TBaseTimeEventsEngine::ReadTimeEvents>(this),
                              MakeMethod<&TBaseTimeEventsEngine::WriteTimeEvents>(this), fTimeEvents->Count() > 0);
}

// Streaming finds classes by their registered names, so this has to run before data holding these
// events is loaded.
void InitSBaseTimeEventsEngine() {
  SetTimeEventClassInfo(TProjectTimeEvent::StaticClass(), {"TProjectTimeEvent", "Time Event", "", false});
  RegisterClasses({TProjectTimeEvent::StaticClass(), TProjectTimeEvents::StaticClass(),
                   TBaseTimeEventsEngine::StaticClass(), TTimeEventWithSingle::StaticClass(),
                   TTimeEventWithString::StaticClass(), TTimeEventWithColor::StaticClass()});
}
