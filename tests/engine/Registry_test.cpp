/*
 * Checks the script registry by filling it from the fake unit and then looking names up, reading
 * their metadata and calling built-in routines. The registry belongs to the process and outlives
 * each test, so the fixture registers the same unit again before every one and relies on the first
 * registration of a name staying in force. Tests that add names of their own must choose ones
 * nobody else uses. The lookups take a class for members and null for globals.
 */
#include <gtest/gtest.h>

#include "FakeUnit.h"

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { RegisterFakeUnit(); }
};

TEST_F(Registry, FirstRegistrationWinsAndNamesIgnoreCase) {
  TMethodInfo* add = FindRegisteredMethod(TShape::StaticClass(), "ADD");
  ASSERT_NE(add, nullptr);
  // The search ignored case, but the entry keeps the spelling it was registered with.
  EXPECT_EQ(add->Name, "Add");
  EXPECT_EQ(add->ParamCount, 2);
  auto* again = new TMethodInfo();
  // A taken name is refused with null, in any letter case, and the first entry stays reachable.
  EXPECT_EQ(RegisterProc(TShape::StaticClass(), "add", again), nullptr);
  EXPECT_EQ(FindRegisteredMethod(TShape::StaticClass(), "Add"), add);
  Variant v;
  GetRegisteredConstValue("SHMAX", v);
  EXPECT_EQ(v.VType(), varInteger);
  EXPECT_EQ(v.AsInteger(), 99);
  GetRegisteredConstValue("shSmall", v);
  EXPECT_EQ(v.VType(), varByte);  // the exact kind is kept
  // An unknown constant overwrites v with empty, so the byte value read before does not linger.
  GetRegisteredConstValue("nothing", v);
  EXPECT_TRUE(v.IsEmpty());
}

TEST_F(Registry, AncestorLookupAndGlobalsStaySeparate) {
  // The same entry is returned for both classes: an inherited method is found by climbing to the
  // ancestor, not by a copy.
  EXPECT_EQ(FindRegisteredMethod(TCircle::StaticClass(), "Describe"),
            FindRegisteredMethod(TShape::StaticClass(), "Describe"));
  EXPECT_NE(FindRegisteredProperty(TCircle::StaticClass(), "Color"), nullptr);
  // The search climbs but never descends, so a property of TCircle is unknown to TShape.
  EXPECT_EQ(FindRegisteredProperty(TShape::StaticClass(), "Size"), nullptr);
  // A global routine is not a member of any class, and the other way round.
  EXPECT_EQ(FindRegisteredMethod(TShape::StaticClass(), "Scale"), nullptr);
  EXPECT_NE(FindRegisteredMethod(nullptr, "Scale"), nullptr);
  // One name may exist as a global and as a member; the two are separate entries.
  EXPECT_NE(FindRegisteredMethod(nullptr, "Twice"), FindRegisteredMethod(TShape::StaticClass(), "Twice"));
  // The number is how many indexes are used. Items takes one, so asking with two finds nothing.
  EXPECT_EQ(FindDefaultProperty(TCircle::StaticClass(), 1)->Name, "Items");
  EXPECT_EQ(FindDefaultProperty(TCircle::StaticClass(), 2), nullptr);
}

TEST_F(Registry, NameTests) {
  EXPECT_TRUE(IsRegisteredName("size"));  // a property name on any class
  EXPECT_TRUE(IsRegisteredClassName("TCIRCLE"));
  EXPECT_TRUE(IsRegisteredVarName("CounterVar"));
  EXPECT_TRUE(IsRegisteredProcName("PrintLn"));
  EXPECT_TRUE(IsRegisteredProcName("TPt"));  // a record's creator
  EXPECT_FALSE(IsRegisteredName("NoSuchThing"));
  EXPECT_EQ(FindRegisteredClass("tshape"), TShape::StaticClass());
}

TEST_F(Registry, ConstantIsACopy) {
  Variant v("abc");
  RegisterConst("RegCopy", v);
  // Changing the caller's variable after registering must not reach the stored constant.
  v = Variant("changed");
  Variant out;
  GetRegisteredConstValue("RegCopy", out);
  EXPECT_EQ(out.AsString(), "abc");
}

TEST_F(Registry, CounterMovesWithRegistrations) {
  // Static, so that a repeated run in the same process still gets a fresh name and really moves
  // the counter.
  static Integer probes = 0;  // a name taken already registers nothing
  Integer before = RegistrationCounter();
  RegisterConst("CounterProbe" + IntToStr(++probes), Variant(Integer(1)));
  EXPECT_GT(RegistrationCounter(), before);
}

TEST_F(Registry, MetadataForListings) {
  EXPECT_EQ(FindRegisteredMethod(TShape::StaticClass(), "Add")->Signature(), "function Add(a: Integer; b: Integer): Integer");
  EXPECT_EQ(FindRegisteredMethod(TShape::StaticClass(), "Twice")->Signature(), "procedure Twice(var x: Integer)");
  EXPECT_EQ(FindRegisteredMethod(TShape::StaticClass(), "Create")->Signature(), "constructor Create(AOwner: TComponent)");
  EXPECT_EQ(FindRegisteredMethod(TShape::StaticClass(), "Setup")->Kind, mbMethodThunk);
  EXPECT_EQ(FindRegisteredMethod(nullptr, "Scale")->Signature(), "function Scale(v: Integer; by: Integer = 2): Integer");
  EXPECT_EQ(FindRegisteredProperty(TShape::StaticClass(), "Items")->Signature(), "property Items[Index: Integer]: Integer; default");
  EXPECT_EQ(FindRegisteredProperty(TShape::StaticClass(), "Pos")->TypeName, "TPt");
  // Event types are found by their C++ type, not by a name.
  TEventInfo* e = FindEventType(typeid(TNotifyEvent));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Method->Signature(), "procedure TNotifyEvent(Sender: TObject)");
  // Count routines list the signature they were registered with.
  EXPECT_EQ(FindRegisteredMethod(nullptr, "MkSet")->Signature(), "function MkSet(Elements: array of Integer): Integer");
  EXPECT_EQ(FindRegisteredMethod(nullptr, "CreateObject")->Signature(),
            "function CreateObject(AClass: TClass; AOwner: TComponent): TObject");
  EXPECT_EQ(FindRegisteredMethod(TObject::StaticClass(), "Free")->Signature(), "destructor Free");
  EXPECT_STREQ(FindRegisteredVar("CounterVar")->Unit, "Shapes");
  // A missing setter is what marks the variable read-only.
  EXPECT_EQ(FindRegisteredVar("Version")->Setter, nullptr);
}

TEST_F(Registry, Builtins) {
  // Sets are bit masks: 8 has bit 3 set, so 3 is in it.
  EXPECT_EQ(CallGlobal("InSet", {Variant(Integer(3)), Variant(Integer(8))}).AsBoolean(), true);
  // Every bit of -1 is set, yet 32 is outside the mask and must not wrap round to bit 0.
  EXPECT_EQ(CallGlobal("InSet", {Variant(Integer(32)), Variant(Integer(-1))}).AsBoolean(), false);
  // Bits 0 and 3 give 1 + 8 = 9.
  EXPECT_EQ(CallGlobal("MkSet", {Variant(Integer(0)), Variant(Integer(3))}).AsInteger(), 9);
  EXPECT_EQ(CallGlobal("MkSet").AsInteger(), 0);
  EXPECT_EQ(CallGlobal("Chr", {Variant(Integer(65))}).AsString(), "A");
  CallGlobal("PrintLn", {Variant("lost")});  // no hook: nothing happens
  struct Sink {
    AnsiString text;
    void Out(const AnsiString& s, Integer op) { text += std::to_string(op) + s; }
  } sink;
  // The previous hook is kept and put back below, because sink is a local and the hook would
  // otherwise point to a dead object.
  TPrintHook old = SetPrintHook(MakeMethod<&Sink::Out>(&sink));
  CallGlobal("Print", {Variant("a")});
  CallGlobal("PrintLn", {Variant("b")});
  CallGlobal("PrintClr");
  SetPrintHook(old);
  // Each call adds its operation number and text: 1 for Print, 2 for PrintLn, and 0 with no text
  // for PrintClr.
  EXPECT_EQ(sink.text, "1a2b0");
  AnsiString text;
  FindExprTemplate("delphiscript")("1+2", text);
  // The template wraps the expression in a function whose result is its value, with CRLF line
  // ends.
  EXPECT_EQ(text, "function Calculate : integer;\r\nbegin\r\nresult := 1+2;\r\nend;");
}

TEST_F(Registry, LibrariesUseSmallHandles) {
  Variant h = CallGlobal("LoadLibrary", {Variant("libm.so.6")});
  // Scripts get a small positive number; 0 is left to mean a failed load, as the last check shows.
  ASSERT_GT(h.AsInteger(), 0);
  EXPECT_LT(h.AsInteger(), 100);
  EXPECT_NE(CallGlobal("GetProcAddress", {h, Variant("cos")}).AsInt64(), 0);
  // A number that was not handed out gives address 0 instead of an error.
  EXPECT_EQ(CallGlobal("GetProcAddress", {Variant(Integer(77)), Variant("cos")}).AsInt64(), 0);
  EXPECT_TRUE(CallGlobal("FreeLibrary", {h}).AsBoolean());
  // The first call gave the handle up, so a second one reports false.
  EXPECT_FALSE(CallGlobal("FreeLibrary", {h}).AsBoolean());
  EXPECT_EQ(CallGlobal("LoadLibrary", {Variant("no-such-library.so")}).AsInteger(), 0);
}
