/*
 * Tests the timeline engine: its clock, the firing rules of the event types, jumps, change
 * notices, the event kinds that control the engine, and saving and loading. The tests call DoTimer
 * themselves, and each call on a running engine adds 0.01 to the clock, so tick n stands near n /
 * 100. The clock is a running sum of doubles, and its rounding decides on which tick an event
 * falls due, so expected ticks and times are exact. A Recorder hooked to the events and the
 * engine's callbacks collects what happened.
 */
#include <filesystem>
#include <memory>

#include "ClassesFiler.h"
#include "KernelTest.h"
#include "SBaseTimeEventsEngine.h"
#include "SGTimeEventsEngine.h"
#include "STETimeEngine.h"

namespace {

// Records the tick number and clock of every firing, and the change codes.
struct Recorder {
  // Must be set before an event fires, since OnEvent reads the clock through it.
  TBaseTimeEventsEngine* Engine = nullptr;
  // Counted by the fixture's Ticks and not by the engine, so a test may reset it to number ticks
  // from a new start.
  Integer Tick = 0;
  std::vector<Integer> FiredAt;
  std::vector<Double> Clocks;
  std::vector<Integer> Codes;
  // Shared by the three callbacks below, so that the order among them can be checked.
  std::vector<AnsiString> Order;
  Integer Progress = 0;
  void OnEvent(TProjectTimeEvent* e) {
    FiredAt.push_back(Tick);
    Clocks.push_back(Engine->CurrentTime());
  }
  void Changed(TObject*, Integer code) { Codes.push_back(code); }
  void OnProgress(TObject*) { ++Progress; }
  void OnGotoBegin(TObject*) { Order.push_back("GotoBegin"); }
  void OnPause(TObject*) { Order.push_back("Pause"); }
  void OnStart(TObject*) { Order.push_back("Start"); }
};

class EngineTest : public ::testing::Test {
 protected:
  kt::ManualSleep Clock;  // the engine's worker never ticks by itself
  Recorder Rec;           // outlives the engine, which pauses when freed
  TBaseTimeEventsEngine Engine{nullptr};
  void SetUp() override {
    Rec.Engine = &Engine;
    TimeEventsEngineChangeHandler = MakeMethod<&Recorder::Changed>(&Rec);
    Engine.OnProgress = MakeMethod<&Recorder::OnProgress>(&Rec);
    Engine.OnGotoBegin = MakeMethod<&Recorder::OnGotoBegin>(&Rec);
    Engine.OnPause = MakeMethod<&Recorder::OnPause>(&Rec);
    Engine.OnStart = MakeMethod<&Recorder::OnStart>(&Rec);
  }
  // The change handler is global and points into Rec, so it is cleared before the fixture's
  // members are destroyed. Notices the engine sends while being freed then no longer go there.
  void TearDown() override { TimeEventsEngineChangeHandler.Clear(); }
  // The default end of 20 lies past the point near 10 where a fresh timeline rewinds, so by
  // default the end time does not cut an event short.
  TProjectTimeEvent* Add(TProjectTimeEventType type, Double start, Double end = 20.0, Double period = 0) {
    auto* e = new TProjectTimeEvent(Engine.TimeEvents());
    e->SetEventType(type);
    e->SetStartTime(start);
    e->SetEndTime(end);
    e->SetPeriod(period);
    e->SetOnEvent(MakeMethod<&Recorder::OnEvent>(&Rec));
    return e;
  }
  void Ticks(Integer n) {
    for (Integer i = 0; i < n; ++i) {
      // Raised before the call, so an event sees the number of the tick it fires in, counted from
      // 1.
      ++Rec.Tick;
      Engine.DoTimer(nullptr);
    }
  }
};

TEST_F(EngineTest, ClockCountsTicksInDoubleArithmetic) {
  Engine.SetEnabled(true);
  Ticks(1);
  EXPECT_EQ(Engine.CurrentTime(), 0.01);
  Ticks(99);
  // A clock computed as ticks * 0.01 would not give this value; it comes from adding 0.01 a
  // hundred times.
  EXPECT_EQ(Engine.CurrentTime(), 1.0000000000000007);
  Ticks(900);
  // The sum falls just short of 10, so tick 1000 does not yet rewind and tick 1001 does.
  EXPECT_EQ(Engine.CurrentTime(), 9.999999999999831);
  EXPECT_TRUE(Engine.Enabled());
  Rec.Order.clear();
  Ticks(1);  // about 10.01: rewinds and, playing once, pauses
  EXPECT_EQ(Engine.CurrentTime(), 0);
  EXPECT_FALSE(Engine.Enabled());
  EXPECT_FALSE(Engine.Timer()->Active());
  EXPECT_EQ(Rec.Order, (std::vector<AnsiString>{"GotoBegin", "Pause"}));
  Ticks(1);  // paused: nothing moves
  EXPECT_EQ(Engine.CurrentTime(), 0);

  Engine.SetRunMode(TRMLoop);
  Engine.SetEnabled(true);
  // The same 1001 ticks as before end in a rewind, but in loop mode the engine keeps running.
  Ticks(1001);
  EXPECT_EQ(Engine.CurrentTime(), 0);
  EXPECT_TRUE(Engine.Enabled());
  Ticks(1);
  EXPECT_EQ(Engine.CurrentTime(), 0.01);
}

TEST_F(EngineTest, FiringRulesOfTheThreeTypes) {
  // An event fires at the first tick whose clock is not below its due time. In the first periodic
  // row rounding leaves tick 250 just under 2.5, so the event fires at 251, then at 301 and 351
  // for 3.0 and 3.5. With a period of 0.001 the event fires once per tick and does not catch up on
  // missed periods; tick 106 is past its end of 1.055.
  struct {
    TProjectTimeEventType type;
    Double start, end, period;
    Integer ticks;
    std::vector<Integer> expect;  // the ticks that fire (first few when many)
    size_t count;
  } cases[] = {
      {etOneShot, 0, 20, 0, 10, {1}, 1},
      {etOneShot, 0.5, 20, 0, 100, {50}, 1},
      {etContinuous, 1, 0, 0, 1000, {100, 101, 102}, 901},  // from the first clock not below 1.0, never ends
      {etContinuous, 1, 2, 0, 300, {100, 101}, 100},        // tick 200 lies just above 2.0
      {etPeriodic, 1, 20, 0.5, 360, {100, 150, 200, 251, 301, 351}, 6},
      {etPeriodic, 1, 1.055, 0.001, 200, {100, 101, 102, 103, 104, 105}, 6},  // a tiny period: every tick
  };
  for (auto& c : cases) {
    // Takes out the previous case's event and puts the clock back to 0, from which the expected
    // ticks are counted.
    Engine.Clear();
    Rec.FiredAt.clear();
    Rec.Clocks.clear();
    Rec.Tick = 0;
    Add(c.type, c.start, c.end, c.period);
    Engine.SetEnabled(true);
    Ticks(c.ticks);
    EXPECT_EQ(Rec.FiredAt.size(), c.count) << int(c.type) << " " << c.start << " " << c.end;
    // Cuts the list to the expected length, and the min keeps the range valid when an event fired
    // too seldom.
    std::vector<Integer> head(Rec.FiredAt.begin(), Rec.FiredAt.begin() + std::min(Rec.FiredAt.size(), c.expect.size()));
    EXPECT_EQ(head, c.expect) << int(c.type) << " " << c.start << " " << c.end;
    if (c.type == etContinuous) {
      EXPECT_EQ(Rec.Clocks.front(), 1.0000000000000007);
    }
  }
}

TEST_F(EngineTest, LoopingRepeatsOneShotEvents) {
  Add(etOneShot, 0.5);
  Engine.SetRunMode(TRMLoop);
  Engine.SetEnabled(true);
  // The rewind at tick 1001 resets the fire counts, so the event at 0.5 is due again 50 ticks
  // later, at 1051.
  Ticks(2002);  // ticks 1001 and 2002 rewind
  EXPECT_EQ(Rec.FiredAt, (std::vector<Integer>{50, 1051}));
  EXPECT_TRUE(Engine.Enabled());
}

TEST_F(EngineTest, JumpsRequestedForTheNextTick) {
  auto* once = Add(etOneShot, 3);
  Engine.SetEnabled(true);
  // This and the next request are refused, one below 0 and one past the end. A negative
  // PendingTime means that no jump is waiting.
  Engine.GotoTime(-1);
  Engine.GotoTime(Engine.HMaxTime() + 0.5);
  EXPECT_LT(Engine.PendingTime(), 0);
  Ticks(500);  // clock 5.0: the one-shot event has fired
  ASSERT_EQ(Rec.FiredAt.size(), 1u);

  Engine.GotoTime(2.0);  // backwards: counts reset
  Rec.Tick = 0;
  // The tick first takes over the requested time and then adds its own step, which gives 2.01.
  Ticks(1);
  EXPECT_EQ(Engine.CurrentTime(), 2.01);
  EXPECT_EQ(once->FireCount(), 0);
  // From 2.01 to about 3.01, past the event's start at 3.
  Ticks(100);
  EXPECT_EQ(Rec.FiredAt.size(), 2u);  // it fires again past 3

  Engine.GotoTime(1.0);  // backwards again
  Ticks(1);
  // A marker: a reset would show as 0, while the forward jump from 1.01 to 2.0 must leave the 5 in
  // place.
  once->SetFireCount(5);
  Engine.GotoTime(2.0);  // forwards: counts kept
  Ticks(1);
  EXPECT_EQ(Engine.CurrentTime(), 2.01);
  EXPECT_EQ(once->FireCount(), 5);

  // The end itself is still a valid target, but the step added to it goes past the end. The engine
  // therefore rewinds and, playing once, stops.
  Engine.GotoTime(Engine.HMaxTime());  // accepted: the next tick rewinds
  Rec.Order.clear();
  Ticks(1);
  EXPECT_EQ(Engine.CurrentTime(), 0);
  EXPECT_FALSE(Engine.Enabled());

  // A stopped engine keeps the request. The ticks in between do not use it up, and it takes effect
  // once the engine runs.
  Engine.SetGotoTime(4.0);  // waits while stopped
  Ticks(3);
  EXPECT_EQ(Engine.CurrentTime(), 0);
  Engine.SetEnabled(true);
  Ticks(1);
  EXPECT_EQ(Engine.CurrentTime(), 4.01);
}

TEST_F(EngineTest, ChangeNotificationsAndProgress) {
  Engine.SetEnabled(true);
  Ticks(5);  // an empty timeline ticks without telling anyone
  EXPECT_EQ(Rec.Codes, std::vector<Integer>{1});
  EXPECT_EQ(Rec.Progress, 0);
  EXPECT_EQ(Engine.CurrentTime(), 0.05);

  Add(etOneShot, 100);  // never due: still examined
  auto* off = Add(etContinuous, 0);
  off->SetEnabled(false);
  Rec.Codes.clear();
  Ticks(1);
  // One notice and one progress call for each of the two events, though one is not due and the
  // other is disabled.
  EXPECT_EQ(Rec.Codes, (std::vector<Integer>{-1, -1}));
  EXPECT_EQ(Rec.Progress, 2);
  Rec.Codes.clear();
  Engine.SetRunMode(TRMLoop);
  Engine.SetVMaxTime(5);
  Engine.SetHMaxTime(6);
  Engine.GotoTime(1);
  Engine.GotoTime(7);  // refused: no notice
  Engine.SetEnabled(false);
  Engine.SetEnabled(false);  // runs again
  Engine.GotoBegin();
  // In order: loop mode gives 5, the vertical and horizontal maximum 15 and 16, the accepted jump
  // -1, both stops 0, and GotoBegin -1. The jump to 7 is missing because the maximum is 6 by then.
  EXPECT_EQ(Rec.Codes, (std::vector<Integer>{5, 15, 16, -1, 0, 0, -1}));
  // GotoBegin has also dropped the jump to 1 that was still waiting; -9999 is the value for none.
  EXPECT_EQ(Engine.PendingTime(), -9999.0);
}

TEST_F(EngineTest, AnActionThatPausesDoesNotStopTheWalk) {
  // Created first, so it comes first in the walk and stops the engine before the other event's
  // turn in the same tick.
  auto* pause = new TTETimeEnginePause(Engine.TimeEvents());
  pause->SetStartTime(0);
  Add(etOneShot, 0);
  Engine.SetEnabled(true);
  Ticks(1);
  EXPECT_FALSE(Engine.Enabled());
  EXPECT_EQ(Rec.FiredAt, std::vector<Integer>{1});  // the event after it still fired
}

TEST_F(EngineTest, EngineKinds) {
  auto* first = Add(etOneShot, 50);
  first->SetName("First");
  // Sets the target's name and hands back the pointer with its own type, so the result can be
  // assigned directly.
  auto named = [&](auto* e, const char* target) {
    e->SetValue(target);
    return e;
  };
  auto* dis = named(new TTETimeEventDisableable(Engine.TimeEvents()), "First");
  auto* en = named(new TTETimeEventEnable(Engine.TimeEvents()), "First");
  auto* inv = named(new TTETimeEventEnableorDisableable(Engine.TimeEvents()), "First");
  EXPECT_EQ(dis->Execute(), 0);
  EXPECT_FALSE(first->Enabled());
  EXPECT_EQ(en->Execute(), 0);
  EXPECT_TRUE(first->Enabled());
  // The inverting kind is run twice to see both directions, enabled to disabled and back.
  EXPECT_EQ(inv->Execute(), 0);
  EXPECT_FALSE(first->Enabled());
  EXPECT_EQ(inv->Execute(), 0);
  EXPECT_TRUE(first->Enabled());
  inv->SetName("Self");
  inv->SetValue("Self");  // may name itself
  EXPECT_EQ(inv->Execute(), 0);
  EXPECT_FALSE(inv->Enabled());
  dis->SetValue("Absent");
  EXPECT_EQ(dis->Execute(), -1);

  auto* start = new TTETimeEngineStart(Engine.TimeEvents());
  auto* pause = new TTETimeEnginePause(Engine.TimeEvents());
  EXPECT_EQ(start->Execute(), 0);
  EXPECT_TRUE(Engine.Enabled());
  EXPECT_EQ(pause->Execute(), 0);
  EXPECT_FALSE(Engine.Enabled());
  auto* go = new TTETimeEngineGotoTime(Engine.TimeEvents());
  // The engine's own GotoTime refuses a time past the end, but this kind stores it as it is.
  go->SetValue(12.5f);  // beyond HMaxTime: unchecked
  EXPECT_EQ(go->Execute(), 0);
  EXPECT_EQ(Engine.PendingTime(), 12.5);
  auto* begin = new TTETimeEngineGotoBegin(Engine.TimeEvents());
  EXPECT_EQ(begin->Execute(), 0);
  EXPECT_EQ(Engine.PendingTime(), 0);

  // The jump goes to the target's end time of 7.5, not to its start at 50.
  first->SetEndTime(7.5);
  auto* jump = named(new TTETimeEventGoToTimeEvent(Engine.TimeEvents()), "First");
  Rec.Tick = 99;
  EXPECT_EQ(jump->Execute(), 0);  // runs First's action now, without counting
  EXPECT_EQ(Engine.PendingTime(), 7.5);
  EXPECT_EQ(first->FireCount(), 0);
  jump->SetValue("Absent");
  // Unlike the enabling kinds, this one answers 0 when the name is not found, and it leaves the
  // waiting jump alone.
  EXPECT_EQ(jump->Execute(), 0);
  EXPECT_EQ(Engine.PendingTime(), 7.5);

  // Without a collection there is no engine to reach, so Execute answers -1.
  TTETimeEngineStart loose(nullptr);
  EXPECT_EQ(loose.Execute(), -1);
  TTETimeEventEnable looseNamed(nullptr);
  looseNamed.SetValue("First");
  EXPECT_EQ(looseNamed.Execute(), -1);
}

TEST_F(EngineTest, DeletingItselfSkipsTheNextEventInThatTick) {
  auto* del = new TTETimeEventDelete(Engine.TimeEvents());
  del->SetName("Del");
  del->SetValue("Del");
  Add(etOneShot, 0);
  Engine.SetEnabled(true);
  // The delete event at index 0 removes itself and the other event moves from 1 to 0. The walk
  // goes on to index 1, finds nothing there, and reaches the moved event at the next tick.
  Ticks(1);
  EXPECT_EQ(Engine.TimeEvents()->Count(), 1);
  EXPECT_TRUE(Rec.FiredAt.empty());  // it slid under the walk's index
  Ticks(1);
  EXPECT_EQ(Rec.FiredAt, std::vector<Integer>{2});

  auto* del2 = new TTETimeEventDelete(Engine.TimeEvents());
  del2->SetValue("Absent");
  EXPECT_EQ(del2->Execute(), -1);
}

TEST_F(EngineTest, GotoTimeBeyondTheEndRewindsAtTheNextTick) {
  auto* go = new TTETimeEngineGotoTime(Engine.TimeEvents());
  go->SetStartTime(0.5);
  go->SetValue(15.0f);
  Engine.SetEnabled(true);
  // The event fires at tick 50 and leaves 15 waiting. The next tick takes it over, is past the
  // end, and so rewinds and stops.
  Ticks(50);
  EXPECT_EQ(Engine.PendingTime(), 15.0);
  Ticks(1);
  EXPECT_EQ(Engine.CurrentTime(), 0);
  EXPECT_FALSE(Engine.Enabled());
}

TEST(GTimeEventsEngine, TicksOnlyWithGISEngineAndEarth) {
  kt::ManualSleep clock;
  TGTimeEventsEngine engine(nullptr);
  // Without a GIS engine and an Earth view a tick leaves the clock at 0, yet the engine stays
  // enabled and is not stopped.
  engine.SetEnabled(true);
  engine.DoTimer(nullptr);
  EXPECT_EQ(engine.CurrentTime(), 0);
  EXPECT_TRUE(engine.Enabled());
  engine.SetGISEngine(reinterpret_cast<TGISEngine*>(&engine));  // a GIS engine, but no Earth view
  engine.DoTimer(nullptr);
  EXPECT_EQ(engine.CurrentTime(), 0);
  engine.SetGISEngine(nullptr);
}

// Adds an output directory to the engine fixture; creating it again when it already exists does no
// harm.
class FileTest : public EngineTest {
 protected:
  std::string Dir = std::string(TERROVA_TEST_OUTPUT) + "/CommonKernel";
  void SetUp() override {
    EngineTest::SetUp();
    std::filesystem::create_directories(Dir);
  }
};

TEST_F(FileTest, TimeEventsFileRoundTrip) {
  auto* a = new TTETimeEngineGotoTime(Engine.TimeEvents());
  a->SetName("Jump");
  a->SetValue(3.25f);
  // Switched off so that the loaded copy can show that loading turns events on.
  a->SetEnabled(false);
  auto* b = new TTETimeEventEnable(Engine.TimeEvents());
  b->SetValue("Jump");
  Engine.SetVMaxTime(12.5);
  Engine.SetHMaxTime(30);
  AnsiString file = Dir + "/timeline.TEG";
  EXPECT_FALSE(Engine.SaveToFile(""));
  ASSERT_TRUE(Engine.SaveToFile(file));

  AnsiString bytes = terrova::ReadFileBytes(file);
  // Guards the substr calls below, which throw when the start lies past the end.
  ASSERT_GT(bytes.size(), 88u);
  EXPECT_EQ(bytes.substr(0, 28), AnsiString("\x1B") + "Brightfold Time Events File");
  // The length is passed because the literal contains zero bytes and would otherwise end at the
  // first of them.
  EXPECT_EQ(bytes.substr(72, 8), AnsiString("\x34\x87\x00\x00\x01\x00\x00\x00", 8));
  // Each number takes 11 bytes, a type byte and 10 bytes of value, so the two begin 22 and 11
  // bytes before the end.
  EXPECT_EQ(bytes.substr(bytes.size() - 22, 1), "\x05");  // VMaxTime, HMaxTime as extended floats
  EXPECT_EQ(bytes.substr(bytes.size() - 11, 1), "\x05");

  TBaseTimeEventsEngine other(nullptr);
  Rec.Codes.clear();
  TimeEventsEngineChangeHandler = MakeMethod<&Recorder::Changed>(&Rec);
  ASSERT_TRUE(other.LoadFromFile(file));
  EXPECT_EQ(Rec.Codes, (std::vector<Integer>{15, 16}));
  ASSERT_EQ(other.TimeEvents()->Count(), 2);
  auto* a2 = static_cast<TTETimeEngineGotoTime*>(other.TimeEvents()->Items(0));
  EXPECT_EQ(a2->Name(), "Jump");
  EXPECT_EQ(a2->Value(), 3.25f);
  EXPECT_TRUE(a2->Enabled());  // every loaded event is enabled
  EXPECT_EQ(a2->Engine(), &other);
  EXPECT_EQ(other.VMaxTime(), 12.5);
  EXPECT_EQ(other.HMaxTime(), 30);
  EXPECT_FALSE(other.Enabled());

  // Saved again, the file is the same but for the Enabled flag that loading set.
  a->SetEnabled(true);
  AnsiString again = Dir + "/again.TEG";
  ASSERT_TRUE(other.SaveToFile(again));
  Engine.SaveToFile(file);
  EXPECT_EQ(terrova::ReadFileBytes(again), terrova::ReadFileBytes(file));

  EXPECT_FALSE(other.LoadFromFile(Dir + "/missing.TEG"));
  EXPECT_FALSE(other.LoadFromFile(""));
  AnsiString wrong = bytes;
  // Changes the first byte of the block checked above. The load must fail before the two events
  // already present are removed.
  wrong[72] = 0x35;
  TMemoryStream s;
  s.WriteBuffer(wrong.data(), LongInt(wrong.size()));
  s.SetPosition(0);
  EXPECT_FALSE(other.LoadFromStream(&s));
  EXPECT_EQ(other.TimeEvents()->Count(), 2);  // untouched
  TMemoryStream shortStream;
  // Breaks off at 40 bytes, before the block at offset 72.
  shortStream.WriteBuffer(bytes.data(), 40);
  shortStream.SetPosition(0);
  EXPECT_FALSE(other.LoadFromStream(&shortStream));
  EXPECT_FALSE(other.LoadFromStream(nullptr));
}

TEST_F(EngineTest, XTimeEventsTravelsInTheComponentStream) {
  TMemoryStream empty;
  // An empty timeline leaves its property out of the stream, so the name must not appear; with one
  // event it must.
  WriteComponent(&empty, &Engine);
  EXPECT_EQ(kt::Bytes(empty).find("xTimeEvents"), AnsiString::npos);

  auto* a = new TTETimeEngineStart(Engine.TimeEvents());
  a->SetName("Go");
  a->SetEnabled(false);
  Engine.SetHMaxTime(20);
  TMemoryStream s;
  WriteComponent(&s, &Engine);
  EXPECT_NE(kt::Bytes(s).find("xTimeEvents"), AnsiString::npos);

  s.SetPosition(0);
  TBaseTimeEventsEngine other(nullptr);
  ReadComponent(&s, &other);
  ASSERT_EQ(other.TimeEvents()->Count(), 1);
  EXPECT_EQ(other.TimeEvents()->Items(0)->Name(), "Go");
  // The event was written disabled; reading a component turns events on just as loading a file
  // does.
  EXPECT_TRUE(other.TimeEvents()->Items(0)->Enabled());
  EXPECT_EQ(other.HMaxTime(), 20);
}

TEST_F(EngineTest, ARunningEngineReadFromAStreamStaysStopped) {
  Engine.SetEnabled(true);
  TMemoryStream s;
  WriteComponent(&s, &Engine);
  s.SetPosition(0);
  TBaseTimeEventsEngine other(nullptr);
  ReadComponent(&s, &other);
  // The running state does not carry over: the reader must be started by its own SetEnabled.
  EXPECT_FALSE(other.Enabled());
  EXPECT_FALSE(other.Timer()->Active());
}

TEST_F(EngineTest, SettingTheTimelineCopiesAndLinks) {
  TBaseTimeEventsEngine source(nullptr);
  auto* a = new TTETimeEngineStart(source.TimeEvents());
  a->SetEnabled(false);
  // The events are copied: the new item belongs to this engine and is enabled, although the one in
  // the source is not.
  Engine.SetTimeEvents(source.TimeEvents());
  ASSERT_EQ(Engine.TimeEvents()->Count(), 1);
  EXPECT_EQ(Engine.TimeEvents()->Items(0)->Engine(), &Engine);
  EXPECT_TRUE(Engine.TimeEvents()->Items(0)->Enabled());
  // The timer's delay of 10 ms matches the 0.01 that a tick adds to the clock.
  EXPECT_EQ(Engine.Timer()->Delay(), 10);
  EXPECT_EQ(Engine.Timer()->Owner(), &Engine);
}

}  // namespace
