// Time events, the project's timeline and the engine that plays it on a
// 10 ms thread timer; the time-events file (TEG) and the "xTimeEvents" property.
#pragma once

#include <type_traits>

#include "GraphicsTypes.h"
#include "SThreadsObjectsTimers.h"
#include "STimeEventsCollection.h"

class TBaseTimeEventsEngine;
class TBaseScenarioEngine;
class TProjectTimeEvent;

TR_ENUM(TProjectTimeEventType, etOneShot, etContinuous, etPeriodic)
TR_ENUM(TBaseTimeEventsEngineRunMode, TRMOneTime, TRMLoop)

using TProjectTimeEventProc = terrova::Delegate<void(TProjectTimeEvent* Event)>;
TR_METHOD_TYPE(TProjectTimeEventProc, "Event")

// ---- the time event ---------------------------------------------------------------------------
class TProjectTimeEvent : public TTimeEventsCollectionItem {
  TR_CLASS(TProjectTimeEvent, TTimeEventsCollectionItem)
  // Named "Event %d" after its index in the collection.
  explicit TProjectTimeEvent(TTimeEventsCollection* ACollection);

  // Takes a name that is not empty and not borne by an event of the same
  // timeline (the event itself included); other names are ignored.
  void SetName(const AnsiString& value) override;
  void WriteData(TWriter* writer) override;
  void ReadData(TReader* reader) override;
  // The action: 0 done, -1 not done. The base does nothing.
  virtual Integer Execute();
  // From another time event: the name, engine, times, period, type, handler
  // and Enabled (a handler that is the source's own DoEvent becomes this one's).
  void Assign(TPersistent* source) override;

  // The default OnEvent: runs Execute.
  void DoEvent(TProjectTimeEvent* Event);
  // The firing step of the engine's tick, at the given clock value.
  void Fire(Double clock);
  void SaveToWriter(TWriter* writer) { WriteData(writer); }
  void LoadFromReader(TReader* reader) { ReadData(reader); }

  TProjectTimeEventType EventType() const { return fEventType; }
  void SetEventType(TProjectTimeEventType v) { fEventType = v; }
  Double StartTime() const { return fStartTime; }
  void SetStartTime(Double v) { fStartTime = v; }
  Double EndTime() const { return fEndTime; }
  void SetEndTime(Double v) { fEndTime = v; }
  Double DiagramTop() const { return fDiagramTop; }
  void SetDiagramTop(Double v) { fDiagramTop = v; }
  Double DiagramBottom() const { return fDiagramBottom; }
  void SetDiagramBottom(Double v) { fDiagramBottom = v; }
  Double ElapsedTime() const { return fElapsedTime; }
  Double Period() const { return fPeriod; }
  void SetPeriod(Double v) { fPeriod = v; }
  const TProjectTimeEventProc& OnEvent() const { return fOnEvent; }
  void SetOnEvent(const TProjectTimeEventProc& v) { fOnEvent = v; }
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v) { fEnabled = v; }
  Integer FireCount() const { return fFireCount; }
  void SetFireCount(Integer v) { fFireCount = v; }
  TBaseTimeEventsEngine* Engine() const { return fEngine; }
  void SetEngine(TBaseTimeEventsEngine* v) { fEngine = v; }

 private:
  TProjectTimeEventType fEventType = etOneShot;
  Double fStartTime = 0, fEndTime = 20.0;
  Double fDiagramTop = 0, fDiagramBottom = 20.0;
  Double fElapsedTime = 0, fPeriod = 0;
  TProjectTimeEventProc fOnEvent;
  bool fEnabled = true;
  Integer fFireCount = 0;
  TBaseTimeEventsEngine* fEngine = nullptr;
};

// ---- one-value variants ---------------------------------------------------------------------------
namespace terrova {
// How each variant writes its value after the event's own data, and reads it back.
struct TIntegerValueIO {
  static void Write(TWriter* writer, Integer v);
  static Integer Read(TReader* reader);
};
struct TSingleValueIO {
  static void Write(TWriter* writer, Single v);
  static Single Read(TReader* reader);
};
struct TStringValueIO {  // as a wide string
  static void Write(TWriter* writer, const AnsiString& v);
  static AnsiString Read(TReader* reader);
};
struct TColorValueIO {  // as its text form ("clRed", "$00FF8000")
  static void Write(TWriter* writer, TColor v);
  static TColor Read(TReader* reader);
};

// A time event with one value of type V; Assign takes the value of another Self.
template <class Self, class V, class IO> class TTimeEventWithValue : public TProjectTimeEvent {
 public:
  using TParam = std::conditional_t<std::is_scalar_v<V>, V, const V&>;
  using TProjectTimeEvent::TProjectTimeEvent;
  void WriteData(TWriter* writer) override {
    TProjectTimeEvent::WriteData(writer);
    IO::Write(writer, fValue);
  }
  void ReadData(TReader* reader) override {
    TProjectTimeEvent::ReadData(reader);
    fValue = IO::Read(reader);
  }
  void Assign(TPersistent* source) override {
    TProjectTimeEvent::Assign(source);
    if (auto* s = Cast<Self>(source)) fValue = s->Value();
  }
  TParam Value() const { return fValue; }
  void SetValue(TParam v) { fValue = v; }

 private:
  V fValue{};
};
}  // namespace terrova

#define TR_TIME_EVENT_WITH_VALUE(Cls, V, IO)                             \
  class Cls : public terrova::TTimeEventWithValue<Cls, V, terrova::IO> { \
    TR_CLASS(Cls, TProjectTimeEvent)                                     \
    using TTimeEventWithValue::TTimeEventWithValue;                      \
  };

TR_TIME_EVENT_WITH_VALUE(TTimeEventWithInteger, Integer, TIntegerValueIO)
TR_TIME_EVENT_WITH_VALUE(TTimeEventWithSingle, Single, TSingleValueIO)
TR_TIME_EVENT_WITH_VALUE(TTimeEventWithString, AnsiString, TStringValueIO)
TR_TIME_EVENT_WITH_VALUE(TTimeEventWithColor, TColor, TColorValueIO)

// The name of another event of the same timeline, published as TimeEventName.
class TTETimeEventWithTimeEvent : public TTimeEventWithString {
  TR_CLASS(TTETimeEventWithTimeEvent, TTimeEventWithString)
  using TTimeEventWithString::TTimeEventWithString;
};

// ---- the timeline ---------------------------------------------------------------------------------
class TProjectTimeEvents : public TTimeEventsCollection {
  TR_CLASS(TProjectTimeEvents, TTimeEventsCollection)
  using TTimeEventsCollection::TTimeEventsCollection;
  TProjectTimeEvent* Items(Integer index) const {
    return static_cast<TProjectTimeEvent*>(TTimeEventsCollection::Items(index));
  }
  // The first event of that name, the name cut to 255 characters first; nil when none.
  TProjectTimeEvent* FindByName(const AnsiString& name) const;
  TBaseTimeEventsEngine* GetEngine() const;  // the owner when it is an engine
};

// ---- the engine --------------------------------------------------------------------------------------
// Told of changes: -1 clock moved, 0 paused, 1 started, 5 run mode, 15 VMaxTime, 16 HMaxTime.
using TTimeEventsEngineChangeEvent = terrova::Delegate<void(TObject* Sender, Integer Code)>;
extern TTimeEventsEngineChangeEvent TimeEventsEngineChangeHandler;  // set by the host program

// The time-events file.
inline constexpr Integer TimeEventsFileMagic = 34612;
inline constexpr Integer TimeEventsFileVersion = 1;
inline constexpr const char* TimeEventsFileTitle = "Brightfold Time Events File";
inline constexpr Integer TimeEventsFileHeaderSize = 88;

// The clock counts ticks of 0.01 from 0 and rewinds at HMaxTime. Everything
// runs on the main thread: ticks come through the timer's synchronized call.
class TBaseTimeEventsEngine : public TComponent {
  TR_CLASS(TBaseTimeEventsEngine, TComponent)
  explicit TBaseTimeEventsEngine(TComponent* AOwner);
  ~TBaseTimeEventsEngine() override;

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool value);  // Start or Pause, also when unchanged
  TProjectTimeEvents* TimeEvents() const { return fTimeEvents; }
  void SetTimeEvents(TProjectTimeEvents* value);  // Clear, copy, LinkEvents
  Double CurrentTime() const { return fCurrentTime; }
  Double VMaxTime() const { return fVMaxTime; }
  void SetVMaxTime(Double v);
  Double HMaxTime() const { return fHMaxTime; }
  void SetHMaxTime(Double v);
  Double PendingTime() const { return fPendingTime; }
  TBaseTimeEventsEngineRunMode RunMode() const { return fRunMode; }
  void SetRunMode(TBaseTimeEventsEngineRunMode v);
  TCDEThreadTimer* Timer() const { return fTimer; }
  TBaseScenarioEngine* ScenarioEngine() const { return fScenarioEngine; }
  void SetScenarioEngine(TBaseScenarioEngine* v) { fScenarioEngine = v; }

  void Start();
  void Pause();
  void GotoBegin();
  void ResetEvents();
  void GotoTime(Double time);     // 0 <= time <= HMaxTime, else nothing
  void SetGotoTime(Double time);  // the next tick jumps there; negative cancels
  void GotoTimeEvent(const AnsiString& name);
  void Clear();
  void LinkEvents();
  void NotifyChange(Integer code);

  // The tick: applies a pending jump, advances the clock by 0.01, fires.
  virtual void DoTimer(TObject* Sender);
  void ProcessTime(Double t);

  bool SaveToStream(TStream* stream);
  bool LoadFromStream(TStream* stream);  // false for a nil stream, a short header or another magic
  bool SaveToFile(const AnsiString& fileName);
  bool LoadFromFile(const AnsiString& fileName);

  void DefineProperties(TFiler* filer) override;

  TNotifyEvent OnProgress, OnStart, OnGotoBegin, OnPause;

 private:
  void ReadTimeEvents(TStream* s);
  void WriteTimeEvents(TStream* s);
  bool fEnabled = false;
  TProjectTimeEvents* fTimeEvents;
  Double fCurrentTime = 0;
  Double fVMaxTime = 10.0, fHMaxTime = 10.0;
  Double fPendingTime = -9999.0;
  TBaseTimeEventsEngineRunMode fRunMode = TRMOneTime;
  TCDEThreadTimer* fTimer;
  TBaseScenarioEngine* fScenarioEngine = nullptr;
};

void InitSBaseTimeEventsEngine();
