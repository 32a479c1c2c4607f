/*
 * Exercises time events held in an engine's collection: their stream form, names, copying, firing
 * and the list of registered kinds. The stream tests build events on one Timeline, turn the
 * collection into bytes with Written, and either walk the bytes tag by tag or feed them, sometimes
 * altered, to ReadInto on a second Timeline. Registered kinds and class settings belong to the
 * process and not to a Timeline, so a test that changes them can affect those that run after it.
 */
#include <memory>

#include "ClassesFiler.h"
#include "Graphics.h"
#include "KernelTest.h"
#include "SBaseTimeEventsEngine.h"
#include "STETimeEngine.h"

namespace {

AnsiString Written(TTimeEventsCollection* c) {
  TMemoryStream s;
  {
    // The writer buffers up to 4096 bytes and passes the rest on when destroyed, so its block must
    // close before the stream's bytes are taken.
    TWriter w(&s, 4096);
    c->WriteItems(&w);
  }
  return kt::Bytes(s);
}

void ReadInto(TTimeEventsCollection* c, const AnsiString& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), LongInt(bytes.size()));
  // Writing leaves the position at the end; without this step the reader would find nothing.
  s.SetPosition(0);
  TReader r(&s, 4096);
  c->ReadItems(&r);
}

// The fields of one TProjectTimeEvent in its stream form, checking each tag.
void ExpectEventData(TReader& r, const AnsiString& name, Integer type) {
  // NextValue only looks at the tag and leaves it in place, so the read that follows still finds a
  // whole value.
  EXPECT_EQ(r.NextValue(), vaInt8);
  EXPECT_EQ(r.ReadInteger(), 0);  // version
  EXPECT_EQ(r.NextValue(), vaString);
  EXPECT_EQ(r.ReadString(), name);
  // The floats are checked by tag alone, and reading them just moves the reader on to the next
  // field.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.NextValue(), vaExtended);
    r.ReadFloat();
  }
  // The flag has to be stored as true, so this helper suits only events whose flag is on.
  EXPECT_EQ(r.NextValue(), vaTrue);
  r.ReadBoolean();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.NextValue(), vaExtended);
    r.ReadFloat();
  }
  // The type closes the part common to the kinds. A kind with a value of its own, such as
  // TTETimeEngineGotoTime, has it right after this.
  EXPECT_EQ(r.ReadInteger(), type);
}

// An engine without an owner, plus a shortcut for filling it. An event joins the collection by
// being constructed on it, so tests do not keep or free the pointers that Add returns.
struct Timeline {
  TBaseTimeEventsEngine Engine{nullptr};
  TProjectTimeEvents* Events() { return Engine.TimeEvents(); }
  template <class T> T* Add(const AnsiString& name = AnsiString()) {
    auto* e = new T(Events());
    // Without a name the event keeps its default one, which is made from its index, such as "Event
    // 0".
    if (!name.empty()) e->SetName(name);
    return e;
  }
};

TEST(TimeEventsStream, ClassesAreNamedAtFirstOccurrenceThenIndexed) {
  // Declared before the Timeline so that it is destroyed after the engine; the other tests that
  // build a Timeline keep this order.
  kt::ManualSleep clock;
  Timeline t;
  t.Add<TTETimeEngineStart>("A1");
  t.Add<TTETimeEngineGotoTime>("B")->SetValue(2.5f);
  t.Add<TTETimeEngineStart>("A2")->SetEventType(etPeriodic);
  AnsiString bytes = Written(t.Events());

  TMemoryStream s;
  s.WriteBuffer(bytes.data(), LongInt(bytes.size()));
  s.SetPosition(0);
  TReader r(&s, 4096);
  EXPECT_EQ(r.ReadInteger(), 3);
  EXPECT_EQ(r.NextValue(), vaString);
  EXPECT_EQ(r.ReadString(), "TTETimeEngineStart");
  ExpectEventData(r, "A1", 0);
  EXPECT_EQ(r.ReadString(), "TTETimeEngineGotoTime");
  ExpectEventData(r, "B", 0);
  EXPECT_EQ(r.NextValue(), vaSingle);
  EXPECT_EQ(r.ReadSingle(), 2.5f);
  // The tag tells the two forms apart: a string brings in a new class, an integer points back to
  // one already met. Classes are numbered in order of appearance, so here TTETimeEngineStart is 0
  // and TTETimeEngineGotoTime would be 1.
  EXPECT_EQ(r.NextValue(), vaInt8);
  EXPECT_EQ(r.ReadInteger(), 0);  // the index of TTETimeEngineStart
  ExpectEventData(r, "A2", 2);
  // Ending exactly at the last byte shows that TTETimeEngineStart adds nothing after the common
  // fields.
  EXPECT_EQ(r.Position(), Int64(bytes.size()));

  TBaseTimeEventsEngine empty(nullptr);
  // An empty collection is just its count: the vaInt8 tag (2) and a zero. The length is given
  // because the zero would otherwise end the literal.
  EXPECT_EQ(Written(empty.TimeEvents()), AnsiString("\x02\x00", 2));
  ReadInto(empty.TimeEvents(), AnsiString("\x02\x00", 2));
  EXPECT_EQ(empty.TimeEvents()->Count(), 0);
}

TEST(TimeEventsStream, RoundTripKeepsStoredFieldsAndResetsTheRest) {
  kt::ManualSleep clock;
  Timeline t;
  auto* a = t.Add<TTETimeEngineGotoTime>("Jump");
  // The fractions used here are exact in binary, so they can be compared without a tolerance after
  // the trip.
  a->SetStartTime(1.25);
  a->SetEndTime(3.5);
  a->SetPeriod(0.125);
  a->SetEventType(etContinuous);
  a->SetEnabled(false);
  a->SetDiagramTop(4);
  a->SetDiagramBottom(7.75);
  a->SetValue(-1.5f);
  // Set to something other than zero so that the zero read back proves the count is not stored.
  a->SetFireCount(9);
  a->Fire(2.0);
  auto* d = t.Add<TTETimeEventDelete>("Del");
  d->SetValue("Jump \xC3\xA9t\xC3\xA9");  // non-ASCII text stays UTF-8
  AnsiString bytes = Written(t.Events());

  Timeline u;
  ReadInto(u.Events(), bytes);
  ASSERT_EQ(u.Events()->Count(), 2);
  auto* b = dynamic_cast<TTETimeEngineGotoTime*>(u.Events()->Items(0));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Name(), "Jump");
  EXPECT_EQ(b->StartTime(), 1.25);
  EXPECT_EQ(b->EndTime(), 3.5);
  EXPECT_EQ(b->Period(), 0.125);
  EXPECT_EQ(b->EventType(), etContinuous);
  EXPECT_FALSE(b->Enabled());
  EXPECT_EQ(b->DiagramTop(), 4);
  EXPECT_EQ(b->DiagramBottom(), 7.75);
  EXPECT_EQ(b->Value(), -1.5f);
  EXPECT_EQ(b->FireCount(), 0);
  EXPECT_EQ(b->ElapsedTime(), 0);
  // The handler is not taken from the stream: the new event is bound to its own DoEvent. The cast
  // makes both sides hold the same base pointer.
  EXPECT_TRUE(b->OnEvent() == MakeMethod<&TProjectTimeEvent::DoEvent>(static_cast<TProjectTimeEvent*>(b)));
  EXPECT_EQ(b->Engine(), &u.Engine);
  auto* e = dynamic_cast<TTETimeEventDelete*>(u.Events()->Items(1));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Value(), "Jump \xC3\xA9t\xC3\xA9");
  // Writing the copy again must give identical bytes, which also covers stored fields not compared
  // one by one above.
  EXPECT_EQ(Written(u.Events()), bytes);
}

// A kind for the tests, registered under its own name.
class TTestColorEvent : public TTimeEventWithColor {
  TR_CLASS(TTestColorEvent, TTimeEventWithColor)
  using TTimeEventWithColor::TTimeEventWithColor;
};

TEST(TimeEventsStream, ColourValuesTravelAsTheirTextForm) {
  kt::ManualSleep clock;
  // Reading refuses a class that is not a registered kind, so this must come first. The
  // registration outlasts the test; its category "Tests" keeps it out of the list that the
  // registry test compares.
  RegisterTimeEventClass("Colour", "Tests", "", TTestColorEvent::StaticClass());
  for (TColor c : {clRed, TColor(0x00FF8000)}) {
    Timeline t;
    t.Add<TTestColorEvent>()->SetValue(c);
    AnsiString bytes = Written(t.Events());
    EXPECT_NE(bytes.find(ColorToString(c)), AnsiString::npos);
    Timeline u;
    ReadInto(u.Events(), bytes);
    EXPECT_EQ(static_cast<TTestColorEvent*>(u.Events()->Items(0))->Value(), c);
  }
  Timeline t;
  t.Add<TTestColorEvent>();
  AnsiString bytes = Written(t.Events());
  size_t at = bytes.find("clBlack");
  ASSERT_NE(at, AnsiString::npos);
  // The replacement also has seven characters, so the stored string length still fits and only the
  // colour name is wrong.
  bytes.replace(at, 7, "clNoSuc");
  Timeline u;
  EXPECT_THROW(ReadInto(u.Events(), bytes), EConvertError);
}

TEST(TimeEventsStream, FaultsOfAStream) {
  kt::ManualSleep clock;
  struct {
    const char* what;
    std::function<void(Timeline&)> fill;
    AnsiString message;
    Integer readBefore;
  } cases[] = {
      {"plain event", [](Timeline& t) { t.Add<TTETimeEngineStart>(); t.Add<TProjectTimeEvent>(); },
       "Class TProjectTimeEvent unknown. Add the relevant unit to your \"uses\".", 1},
      {"bare variant", [](Timeline& t) { t.Add<TTimeEventWithSingle>(); },
       "Class TTimeEventWithSingle unknown. Add the relevant unit to your \"uses\".", 0},
  };
  for (auto& c : cases) {
    Timeline t;
    c.fill(t);
    AnsiString bytes = Written(t.Events());  // written without complaint
    Timeline u;
    try {
      ReadInto(u.Events(), bytes);
      // Reached only when reading did not raise, which is itself the failure.
      ADD_FAILURE() << c.what;
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message, c.message);
    }
    // Events read before the unknown class stay in the collection: one in the first case, none in
    // the second.
    EXPECT_EQ(u.Events()->Count(), c.readBefore) << c.what;
  }

  Timeline t;
  t.Add<TTETimeEngineStart>("One");
  AnsiString good = Written(t.Events());
  // A stored version other than 0.
  AnsiString bad = good;
  // The 4 is a tag and a value for the count, then a tag and a length for the name. With 18
  // characters of name the data starts at 22, its version tag, and the version itself is at 23.
  const size_t v = 4 + AnsiString("TTETimeEngineStart").size();  // count, class name, then the data
  bad[v + 1] = 1;
  Timeline u;
  EXPECT_THROW(ReadInto(u.Events(), bad), EAssertionFailed);
  EXPECT_EQ(u.Events()->Count(), 1);  // the item is in, with the fields read so far
  // A class index beyond the classes met so far.
  AnsiString bytes = AnsiString("\x02\x01\x02\x05", 4) + good.substr(v);
  // These bytes announce one event of class 5, although no class has been named yet.
  EXPECT_THROW(ReadInto(u.Events(), bytes), EListError);
  // An event type the tick could not play.
  bad = good;
  // TTETimeEngineStart has no value of its own, so the last byte of the stream is the event type.
  bad[bad.size() - 1] = 7;
  EXPECT_THROW(ReadInto(u.Events(), bad), EReadError);
  // A count that the bytes do not hold.
  bytes = AnsiString("\x04\xFF\xFF\xFF\x7F", 5) + good.substr(2);
  // Tag 4 is vaInt32 and the count is 2147483647, followed by the data of a single event. Reading
  // fails when looking for the second.
  EXPECT_THROW(ReadInto(u.Events(), bytes), EReadError);
  // One event, although this collection has been read into several times: a read empties it first
  // instead of adding to it.
  EXPECT_EQ(u.Events()->Count(), 1);
}

TEST(TimeEventsCollection, NamesAndLookups) {
  kt::ManualSleep clock;
  Timeline t;
  auto* a = t.Add<TTETimeEngineStart>();
  auto* b = t.Add<TTETimeEnginePause>();
  EXPECT_EQ(a->Name(), "Event 0");
  EXPECT_EQ(b->Name(), "Event 1");
  a->SetName("Event 0");  // its own name: ignored
  // Neither a taken name nor an empty one raises; the call simply leaves "Event 1" in place.
  b->SetName("Event 0");  // taken
  b->SetName("");
  EXPECT_EQ(b->Name(), "Event 1");
  b->SetName("Pause");
  EXPECT_EQ(b->Name(), "Pause");
  EXPECT_EQ(t.Events()->IndexOfName("pause"), -1);  // case-sensitive
  EXPECT_EQ(t.Events()->IndexOfName("Pause"), 1);
  EXPECT_EQ(t.Events()->FindByName("Pause"), b);

  AnsiString longName(300, 'x');
  a->SetName(longName);
  EXPECT_EQ(t.Events()->FindByName(longName), nullptr);  // cut to 255 first
  // The two lookups differ here: given the same 300 characters, IndexOfName finds item 0 and
  // FindByName finds nothing.
  EXPECT_EQ(t.Events()->IndexOfName(longName), 0);

  TProjectTimeEvent loose(nullptr);
  EXPECT_EQ(loose.Name(), "Event -1");
  EXPECT_EQ(loose.Index(), -1);
  loose.SetName("Free");
  EXPECT_EQ(loose.Name(), "Free");

  t.Engine.SetName("TimeEventsEngine");
  EXPECT_EQ(t.Events()->GetNamePath(), "TimeEventsEngine.XCollection");
  EXPECT_EQ(b->GetNamePath(), "TimeEventsEngine.XCollection[1]");
  TProjectTimeEvents orphan(nullptr);
  EXPECT_EQ(orphan.GetNamePath(), "TProjectTimeEvents");
  EXPECT_EQ(loose.GetNamePath(), "TProjectTimeEvent");

  EXPECT_EQ(TTimeEventsCollectionItem::GetDefaultName(TTETimeEngineStart::StaticClass()), "TProjectTimeEvent");
  EXPECT_EQ(TTimeEventsCollectionItem::GetDisplayName(TTETimeEngineStart::StaticClass()), "Time Event");
  EXPECT_FALSE(TTimeEventsCollectionItem::IsUnique(TTETimeEngineStart::StaticClass()));
  EXPECT_TRUE(t.Events()->CanAdd(TTETimeEngineStart::StaticClass()));
  EXPECT_EQ(a->Execute(), 0);
  EXPECT_EQ(loose.Execute(), -1);

  delete b;  // leaves its collection
  EXPECT_EQ(t.Events()->Count(), 1);
  t.Events()->Clear();
  EXPECT_EQ(t.Events()->Count(), 0);
}

TEST(TimeEventsCollection, UniqueClassesLimitAdding) {
  kt::ManualSleep clock;
  SetTimeEventClassInfo(TTETimeEngineGotoBegin::StaticClass(), {"TProjectTimeEvent", "Time Event", "", true});
  Timeline t;
  EXPECT_TRUE(t.Events()->CanAdd(TTETimeEngineGotoBegin::StaticClass()));
  t.Add<TTETimeEngineGotoBegin>();
  EXPECT_FALSE(t.Events()->CanAdd(TTETimeEngineGotoBegin::StaticClass()));
  EXPECT_TRUE(t.Events()->CanAdd(TTETimeEngineStart::StaticClass()));
  // The setting belongs to the class and would reach later tests, so it is put back. The event is
  // still in the collection, so the flag alone decides the next answer.
  SetTimeEventClassInfo(TTETimeEngineGotoBegin::StaticClass(), {"TProjectTimeEvent", "Time Event", "", false});
  EXPECT_TRUE(t.Events()->CanAdd(TTETimeEngineGotoBegin::StaticClass()));
}

struct Calls {
  std::vector<TProjectTimeEvent*> Events;
  void On(TProjectTimeEvent* e) { Events.push_back(e); }
};

TEST(TimeEventsCollection, AssignCopiesAndRebindsTheOwnHandler) {
  kt::ManualSleep clock;
  Timeline t;
  auto* a = t.Add<TTETimeEngineGotoTime>("A");
  a->SetStartTime(2);
  a->SetValue(4.5f);
  a->SetDiagramTop(3);
  Calls calls;
  auto* b = t.Add<TTETimeEngineStart>("B");
  b->SetOnEvent(MakeMethod<&Calls::On>(&calls));

  Timeline u;
  u.Events()->Assign(t.Events());
  ASSERT_EQ(u.Events()->Count(), 2);
  auto* a2 = static_cast<TTETimeEngineGotoTime*>(u.Events()->Items(0));
  EXPECT_EQ(a2->Name(), "A");
  EXPECT_EQ(a2->StartTime(), 2);
  EXPECT_EQ(a2->Value(), 4.5f);
  EXPECT_EQ(a2->DiagramTop(), 0);  // not copied
  // The copy takes over the source's engine. Since u is declared after t, it is destroyed while
  // that engine still exists.
  EXPECT_EQ(a2->Engine(), &t.Engine);
  // Copied as it stands, the handler would still call the source event, so an event's own DoEvent
  // is bound anew to the copy.
  EXPECT_TRUE(a2->OnEvent() == MakeMethod<&TProjectTimeEvent::DoEvent>(static_cast<TProjectTimeEvent*>(a2)));
  EXPECT_TRUE(u.Events()->Items(1)->OnEvent() == b->OnEvent());  // a foreign handler stays

  TTimeEventsCollection other(nullptr);
  EXPECT_THROW(u.Events()->Assign(&other), EConvertError);
  TComponent foreign(nullptr);
  EXPECT_THROW(a2->Assign(&foreign), EConvertError);
  u.Events()->Assign(nullptr);
  EXPECT_EQ(u.Events()->Count(), 0);
}

TEST(TimeEventsCollection, FireCountsLogsAndCallsTheHandler) {
  kt::ManualSleep clock;
  kt::MessageSink sink;
  Timeline t;
  auto* once = t.Add<TTETimeEngineStart>("Once");
  auto* cont = t.Add<TTETimeEngineStart>("Cont");
  cont->SetEventType(etContinuous);
  once->SetStartTime(0.5);
  Calls calls;
  once->SetOnEvent(MakeMethod<&Calls::On>(&calls));
  once->Fire(0.75);
  cont->SetOnEvent(MakeMethod<&Calls::On>(&calls));
  cont->Fire(1.0);
  EXPECT_EQ(once->FireCount(), 1);
  EXPECT_EQ(cont->FireCount(), 0);
  // Fire time less start time: 0.75 - 0.5.
  EXPECT_EQ(once->ElapsedTime(), 0.25);
  EXPECT_EQ(calls.Events, (std::vector<TProjectTimeEvent*>{once, cont}));
  ASSERT_EQ(sink.Messages.size(), 2u);
  EXPECT_EQ(sink.Messages[0].Text, "Execute Time Event with name :Once \" Time Engine Start \"");
  EXPECT_EQ(sink.Messages[0].Kind, MSG_KIND_TIMEEVENT);
  EXPECT_EQ(sink.Messages[0].Sender, &t.Engine);

  auto* plain = t.Add<TProjectTimeEvent>("Plain");
  plain->SetOnEvent({});
  plain->Fire(1.0);  // no handler: counted, nothing else
  EXPECT_EQ(plain->FireCount(), 1);
  EXPECT_EQ(plain->ElapsedTime(), 0);
  plain->SetOnEvent(MakeMethod<&Calls::On>(&calls));
  plain->Fire(1.0);
  // The quoted part is the caption of the event's kind, and a class that is not registered gives
  // "No Name?".
  EXPECT_EQ(sink.Messages.back().Text, "Execute Time Event with name :Plain \" No Name? \"");
}

TEST(TimeEventKinds, RegistryKeepsOrderAndTheFirstRegistration) {
  // Held by reference so that the size compared below is that of the live list.
  const auto& kinds = GetTimeEventsClasses();
  std::vector<AnsiString> captions;
  for (const auto& k : kinds)
    if (k.Category == "Time Event Engine") captions.push_back(k.Caption);
  EXPECT_EQ(captions, (std::vector<AnsiString>{"Time Engine Start", "Time Engine Pause", "Time Engine Goto Begin",
                                               "Time Engine Goto Time", "Time Engine Goto \"TimeEvent\"",
                                               "Delete a TimeEvent", "Set a TimeEvent Disableable",
                                               "Set a TimeEvent Enable", "Set a TimeEventEnable or Disableable"}));
  size_t n = kinds.size();
  RegisterTimeEventClass("Other", "Elsewhere", "", TTETimeEngineStart::StaticClass());
  RegisterTimeEventClass("Nothing", "Elsewhere", "", nullptr);
  EXPECT_EQ(kinds.size(), n);
  EXPECT_EQ(GetTimeEventClassCaption("TTETimeEngineStart"), "Time Engine Start");
  EXPECT_EQ(GetTimeEventClassCaption("TNeverRegistered"), "No Name?");
  EXPECT_EQ(FindTimeEventClass("tTETimeEngineStart"), nullptr);
  EXPECT_EQ(GetClass("TTETimeEngineStart"), TTETimeEngineStart::StaticClass());
  // Being known to GetClass is not enough to be read from a stream: TProjectTimeEvent and
  // TTimeEventWithSingle are found here, yet reading them raises in FaultsOfAStream.
  for (const char* name : {"TProjectTimeEvent", "TProjectTimeEvents", "TBaseTimeEventsEngine",
                           "TTimeEventWithSingle", "TTimeEventWithString", "TTimeEventWithColor",
                           "TTimeEventsCollection", "TTimeEventsCollectionItem"})
    EXPECT_NE(GetClass(name), nullptr) << name;
  EXPECT_EQ(GetClass("TTimeEventWithInteger"), nullptr);
  EXPECT_EQ(GetClass("TTETimeEventWithTimeEvent"), nullptr);
}

}  // namespace

TR_CLASS_IMPL(TTestColorEvent) {}
