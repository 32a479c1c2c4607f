/*
 * Exercises the process-wide services declared in QuillSystem.h: values kept in a registry file,
 * classes with searchable parameters, verbs, broadcast messages, and small string and stream
 * helpers. The registry tests choose their own output file first and set the file name back at the
 * end. The tests that register things begin with TEngineRestart and DoneQuillSystem, because they
 * compare exact item counts and message lists that leftovers would change. Verb registration
 * reports itself through the same broadcasts that TRecorder listens to, so those tests read the
 * order of events from its list.
 */
#include <gtest/gtest.h>

#include "EngineTestEnv.h"
#include "FakeUnit.h"
#include "QuillSystem.h"
#include "TypInfo.h"

namespace {
// Parent and child form a two-step chain, so a search can be asked from above the registered class
// or from the class itself.
class TTestDesigner : public TPersistent {
  TR_CLASS(TTestDesigner, TPersistent)
};
class TPasDesigner : public TTestDesigner {
  TR_CLASS(TPasDesigner, TTestDesigner)
};

// Records the numbers of the messages it receives.
class TRecorder : public TMessageAnswer {
 public:
  std::vector<Cardinal> got;
  // Zero means listen only: the message's Result is then left as it came in.
  intptr_t answer = 0;
  void Dispatch(TEngineMessage& m) override {
    got.push_back(m.Msg);
    if (answer) m.Result = answer;
  }
};

}  // namespace

TR_CLASS_IMPL(TTestDesigner) {}
TR_CLASS_IMPL(TPasDesigner) {}

TEST(QuillRegistry, LongValuesAreChunked) {
  const std::string file = TestOutFile("registry_long.ini");
  SetRegistryFile(file);
  std::string data(20000, '\0');
  // The pattern runs through every byte value, zero included (first at i = 219), so storage that
  // stopped at a zero byte would lose data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + 3);
  StoreRegistryData("Layout\\Big", data.data(), Integer(data.size()));

  // One byte more than the 36 that are read, so the zero fill ends the text for the comparison.
  char head[37] = {};
  ASSERT_EQ(ReadRegistryBinary("Layout\\Big", head, 36), 36);
  EXPECT_STREQ(head, "__Long RegKey__0000020000 0000008192");
  // The plain name holds just the header with total and chunk size; the data lies under numbered
  // names. 20000 bytes make 8192 + 8192 + 3616, and size -1 shows that no fourth chunk was
  // written.
  struct Chunk {
    const char* name;
    Integer size;
  } chunks[] = {{"Layout\\Big__0", 8192}, {"Layout\\Big__1", 8192}, {"Layout\\Big__2", 3616}, {"Layout\\Big__3", -1}};
  for (auto& c : chunks) EXPECT_EQ(RegistryDataSize(c.name), c.size) << c.name;
  EXPECT_EQ(StoredRegistryDataSize("Layout\\Big"), 20000);

  std::string part(10000, 'x');
  // A buffer smaller than the value gets its beginning. These 10000 bytes cross a chunk border:
  // 8192 from the first and 1808 from the second.
  EXPECT_EQ(LoadRegistryData("Layout\\Big", part.data(), 10000), 10000);
  EXPECT_EQ(part, data.substr(0, 10000));

  // The file holds it for the next run.
  SetRegistryFile(file);
  std::string all(30000, 'x');
  // With room to spare, the result is the stored size and not the buffer size.
  EXPECT_EQ(LoadRegistryData("Layout\\Big", all.data(), 30000), 20000);
  EXPECT_EQ(all.substr(0, 20000), data);

  // Missing keys and empty names.
  char buf[4];
  // A size query answers -1 for a missing key, while both read calls answer 0 bytes.
  EXPECT_EQ(RegistryDataSize("Nothing\\Here"), -1);
  EXPECT_EQ(ReadRegistryBinary("Nothing\\Here", buf, 4), 0);
  EXPECT_EQ(LoadRegistryData("Nothing\\Here", buf, 4), 0);
  WriteRegistryBinary("", "ab", 2);
  // A path that ends in the separator names no value, so the write is dropped without an error.
  WriteRegistryBinary("Key\\", "ab", 2);
  EXPECT_EQ(RegistryDataSize("Key\\"), -1);
  SetRegistryFile(AnsiString());
}

TEST(QuillRegistry, StreamsAndTypedValues) {
  SetRegistryFile(TestOutFile("registry_stream.ini"));
  {
    // Opening a missing key gives InitSize -1, and closing the unwritten stream must not create
    // the key.
    TRegistryStream s("Streams\\Untouched", fmOpenRead);
    EXPECT_EQ(s.InitSize, -1);
  }
  EXPECT_EQ(RegistryDataSize("Streams\\Untouched"), -1);
  {
    // Creating without writing still leaves a key of size 0, which is different from a missing one
    // at -1.
    TRegistryStream s("Streams\\Made", fmCreate);
  }
  EXPECT_EQ(StoredRegistryDataSize("Streams\\Made"), 0);
  {
    TRegistryStream s("Streams\\Made", fmOpenRead);
    EXPECT_EQ(s.InitSize, 0);
    // The write is kept although the mode is fmOpenRead; the bytes are there once the stream has
    // gone out of scope.
    s.WriteBuffer("hello", 5);
  }
  {
    TRegistryStream s("Streams\\Made", fmOpenRead);
    EXPECT_EQ(s.InitSize, 5);
    EXPECT_EQ(s.Bytes(), "hello");
  }

  for (const Variant& v : {Variant(Integer(5)), Variant(2.5), Variant("text"), Variant(true), Variant(Currency{}),
                           Variant::FromDate(3.0), Variant(Byte(1)), Variant(SmallInt(2))})
    EXPECT_NO_THROW(WriteToRegistry("Typed\\Value", v));
  // Int64 is refused along with empty and null, although Integer, Byte and SmallInt are accepted
  // above.
  for (const Variant& v : {Variant(), Variant::Null(), Variant(Int64(1))}) {
    try {
      WriteToRegistry("Typed\\Bad", v);
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "This type isn't supported by WriteToRegistry");
    }
  }
  SetRegistryFile(AnsiString());
}

TEST(QuillClassParams, FindByClassAndValues) {
  TEngineRestart restart;  // clears the engine's own classes
  DoneQuillSystem();
  RegisterClassParams(TPasDesigner::StaticClass(), {"CodeDes.Extension", "CodeDes.ForUnit"}, true,
                      {Variant("pas"), Variant(false)});
  // Registered as disabled: the searches below must pass over it even where its class and value
  // fit.
  TObjectParamListItem* off = RegisterClassParams(TPasDesigner::StaticClass(), {"CodeDes.Extension"}, false,
                                                  {Variant("inc")});
  EXPECT_EQ(off->Group, -1);
  // The enabled item belongs to TPasDesigner. Asking with its parent finds it under fmDescends
  // only, while asking with the class itself also succeeds under fmInherits and fmSameClass. "PAS"
  // needs cpIgnoreCase to match "pas", and cpContains lets the fragment "pa" match.
  struct Case {
    TClass cls;
    const char* ext;
    Integer mode, flags;
    bool found;
  } cases[] = {
      {TTestDesigner::StaticClass(), "PAS", fmDescends, cpIgnoreCase, true},
      {TTestDesigner::StaticClass(), "PAS", fmDescends, 0, false},
      {TTestDesigner::StaticClass(), "pa", fmDescends, cpIgnoreCase | cpContains, true},
      {TTestDesigner::StaticClass(), "pas", fmInherits, cpIgnoreCase, false},
      {TPasDesigner::StaticClass(), "pas", fmInherits, cpIgnoreCase, true},
      {TPasDesigner::StaticClass(), "pas", fmSameClass, cpIgnoreCase, true},
      {TTestDesigner::StaticClass(), "pas", fmSameClass, cpIgnoreCase, false},
      {TTestDesigner::StaticClass(), "inc", fmDescends, cpIgnoreCase, false},  // disabled
  };
  for (auto& c : cases)
    EXPECT_EQ(FindClassItems(c.cls, {"CodeDes.Extension"}, {Variant(c.ext)}, c.mode, c.flags) != nullptr, c.found)
        << c.ext << " " << c.mode << " " << c.flags;
  // Values of other types must have the same type.
  EXPECT_NE(FindClassItem(TTestDesigner::StaticClass(), {"CodeDes.ForUnit"}, {Variant(false)}), nullptr);
  EXPECT_EQ(FindClassItem(TTestDesigner::StaticClass(), {"CodeDes.ForUnit"}, {Variant(Integer(0))}), nullptr);
  // Called without mode and flags, the search still goes down to descendants and ignores case.
  EXPECT_EQ(FindRegisteredClass(TTestDesigner::StaticClass(), {"CodeDes.Extension"}, {Variant("Pas")}),
            TPasDesigner::StaticClass());
  std::vector<TObjectParamListItem*> all;
  // Given a list, the call returns null and collects the hits there. No names and no values means
  // no condition, so only the class and the enabled state decide, which leaves one item.
  EXPECT_EQ(FindClassItems(TPersistent::StaticClass(), {}, {}, fmDescends, 0, &all), nullptr);
  EXPECT_EQ(all.size(), 1u);
  // Asking for a parameter the item lacks gives an empty value, not an error.
  EXPECT_TRUE(GetClassParam(all[0], "Missing").IsEmpty());
  DoneQuillSystem();
}

namespace {
int gExecuted = 0;
void CountExecute(TObjectParamListItem*) { ++gExecuted; }
}  // namespace

TEST(QuillVerbs, BroadcastCounts) {
  TEngineRestart restart;  // clears the engine's own classes
  DoneQuillSystem();
  // Constructing the recorder is enough to receive broadcasts, so it has to exist before the first
  // registration.
  TRecorder rec;
  static const TVerbEntry verbs[] = {
      {"File.Open", nullptr, &CountExecute}, {"File.Save", nullptr, &CountExecute}, {"View.Toggle", nullptr, nullptr}};
  RegisterVerbs(verbs, 2);
  // A batch is framed: 2055 when it opens, then 2053 and 2045 when it closes. A single
  // registration outside a batch sends 2045 alone.
  EXPECT_EQ(rec.got, (std::vector<Cardinal>{2055, 2053, 2045}));
  rec.got.clear();
  RegisterVerb("Edit.Copy", nullptr, &CountExecute);
  EXPECT_EQ(rec.got, (std::vector<Cardinal>{2045}));
  rec.got.clear();
  // Updates nest. The pair sends one 2055, and the closing messages wait until the outermost
  // EndVerbUpdate.
  BeginVerbUpdate();
  BeginVerbUpdate();
  RegisterVerb("Edit.Paste", nullptr, nullptr);
  EndVerbUpdate();
  EXPECT_EQ(rec.got, (std::vector<Cardinal>{2055}));
  EndVerbUpdate();
  EndVerbUpdate();  // unbalanced: nothing
  EXPECT_EQ(rec.got, (std::vector<Cardinal>{2055, 2053, 2045}));

  TVerbStateProc state;
  TVerbExecuteProc exec;
  EXPECT_NE(FindVerb("file.save", state, exec), nullptr);
  EXPECT_EQ(exec, &CountExecute);
  gExecuted = 0;
  ExecuteVerb("FILE.OPEN");
  // A verb without an execute procedure and an unknown verb are both ignored, so the counter stays
  // at 1.
  ExecuteVerb("View.Toggle");
  ExecuteVerb("No.Such");
  EXPECT_EQ(gExecuted, 1);
  DoneQuillSystem();
}

TEST(QuillMessages, BroadcastOrderAnswersAndLeaving) {
  TEngineRestart restart;  // clears the engine's own classes
  DoneQuillSystem();
  // Both live on the heap because they are destroyed in the middle of the test, b even during a
  // broadcast.
  auto* a = new TRecorder();
  auto* b = new TRecorder();
  struct TLeaver : TMessageAnswer {
    TRecorder* victim;
    void Dispatch(TEngineMessage&) override {
      delete victim;
      // The leaver stays registered for the later broadcasts, so the pointer is cleared to make
      // the next delete do nothing.
      victim = nullptr;
    }
  };
  TLeaver leaver;  // last entered, told first: removes b
  leaver.victim = b;
  // The order is leaver, b, a. Deleting b while the message is under way must neither reach b nor
  // keep a from being told.
  EXPECT_TRUE(BroadcastMessage(2052, 1, 2, true));
  EXPECT_EQ(a->got, (std::vector<Cardinal>{2052}));
  AddMessageReceiver(a);  // to the end: told first now
  a->answer = 1;
  // With the last argument true, a nonzero Result makes the broadcast return false; with false,
  // the same answer does not affect the return value.
  EXPECT_FALSE(BroadcastMessage(2030, 0, 0, true));
  EXPECT_TRUE(BroadcastMessage(2030, 0, 0, false));
  NotifyObjectChanged(nullptr);
  NotifyObjectChanged(a);
  EXPECT_EQ(a->got.back(), 2059u);
  delete a;

  AddClassItem(TPasDesigner::StaticClass(), cfNoIcon);
  // TPasDesigner already has an item, so it gains cfPalette beside its cfNoIcon instead of a
  // second entry; only TTestDesigner is added, giving two.
  EngineRegisterComponents("Designers", {TPasDesigner::StaticClass(), TTestDesigner::StaticClass()});
  ASSERT_EQ(ClassItems()->Count(), 2);
  EXPECT_EQ(ClassItems()->Items(0)->Flags, cfNoIcon | cfPalette);
  EXPECT_EQ(ClassItems()->Items(1)->PageName, "Designers");
  // No item belongs to group 5, so nothing goes. Items registered outside a group carry -1 and
  // leave with the next message.
  BroadcastMessage(qmGroupReleased, 5, 0, false);
  EXPECT_EQ(ClassItems()->Count(), 2);
  BroadcastMessage(qmGroupReleased, -1, 0, false);
  EXPECT_EQ(ClassItems()->Count(), 0);
  DoneQuillSystem();
}

TEST(QuillSystemRoutines, Table) {
  // The backup name puts "~" before the extension and keeps at most two of its letters, so "pas"
  // becomes "~pa". Dequote leaves a lone quote as it is and halves doubled quotes even in unquoted
  // text. The last argument of RemoveChars makes the match case-sensitive.
  struct Case {
    std::string got, want;
  } cases[] = {
      {BackupFileName("dir/b.pas"), "dir/b.~pa"},
      {BackupFileName("b"), "b.~"},
      {BackupFileName("c.x"), "c.~x"},
      {Dequote("'it''s'", '\''), "it's"},
      {Dequote("'", '\''), "'"},
      {Dequote("", '\''), ""},
      {Dequote("a''b", '\''), "a'b"},
      {RemoveChars("ab", "AxBbya", false), "xy"},
      {RemoveChars("ab", "AxBbya", true), "AxBy"},
      {FileNameNoExt("c:\\dir\\name.ext"), "name"},
      {ResourceTypeName(10), "RCDATA"},
      {ResourceTypeName(13, "x"), ""},
      {ResourceTypeName(99, "CUSTOM"), "CUSTOM"},
      {Spaces(3), "   "},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
  AnsiString s = "hello world";
  // Positions count from 1, so the "w" of "world" is at 7.
  ReplaceAt(s, 7, "world", "there");
  EXPECT_EQ(s, "hello there");
  const char* const items[] = {"Alpha", "Beta"};
  // The number is the last index and not the count: with 1, "Beta" is still searched.
  EXPECT_TRUE(StrInList("beta", items, 1));
  EXPECT_FALSE(StrInList("gamma", items, 1));
  Integer ints[] = {3, 9, -2};
  EXPECT_EQ(MaxOfInts(ints, 2), 9);

  const char bytes[] = "\003abcX\005ab";
  const char* p = bytes;
  AnsiString t;
  // A length byte comes first and p moves past what was read, here to the "X". The end pointer
  // leaves out the literal's closing zero.
  ReadShortStr(p, bytes + sizeof bytes - 1, t);
  EXPECT_EQ(t, "abc");
  p += 1;
  // The length byte promises 5 characters but only 2 are left before the end, so the read throws.
  EXPECT_THROW(ReadShortStr(p, bytes + sizeof bytes - 1, t), EReadError);

  TMemoryStream m;
  WriteShortStr(&m, "xy");
  WriteInt32(&m, 0x01020304);
  WriteInt16(&m, -2);
  // Integers are written low byte first: 0x01020304 becomes 4, 3, 2, 1, and -2 becomes 0xFE, 0xFF.
  EXPECT_EQ(m.Bytes(), std::string("\002xy\004\003\002\001\376\377", 9));

  TMemoryStream r;
  const uint8_t header[] = {0xFF, 10, 0, 'N', 'M', 0, 0x30, 0x10, 4, 0, 0, 0, 'd'};
  r.WriteBuffer(header, sizeof header);
  r.SetPosition(0);
  // With true the header is only tested and the position restored. With false the stream moves
  // past its 12 bytes, and a third call, finding no header at the data, leaves the position alone.
  EXPECT_TRUE(SkipResHeader(&r, true));
  EXPECT_EQ(r.GetPosition(), 0);
  EXPECT_TRUE(SkipResHeader(&r, false));
  EXPECT_EQ(r.GetPosition(), 12);
  EXPECT_FALSE(SkipResHeader(&r, false));
  EXPECT_EQ(r.GetPosition(), 12);

  EXPECT_NE(ModuleBaseOf(reinterpret_cast<const void*>(&BackupFileName)), nullptr);
  int local = 0;
  // A stack variable lies in no loaded module, hence null.
  EXPECT_EQ(ModuleBaseOf(&local), nullptr);
}
