// The binding DSL: event properties, class references, typed pointers, names
// written once, overloads, enumeration constants, records declared beside
// their type, and names that published properties already have.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "ClassesLists.h"
#include "DialogService.h"
#include "EventsTestTypes.h"
#include "FakeUnit.h"
#include "QuillScripter.h"

namespace {
struct IBindProbe {
  virtual ~IBindProbe() = default;
  virtual Integer Probe() = 0;
};

struct TBindRec {
  Integer Count = 0;
  Double Ratio = 0;
  AnsiString Label;
  bool On = false;
};
}  // namespace
QB_RECORD(TBindRec, Count, Ratio, Label, On)
namespace {
struct TLoneRec {  // declared for scripts, its creator never registered
  Integer A = 0;
};
}  // namespace
QB_RECORD(TLoneRec, A)

namespace {
// A host class that scripts see only through the DSL.
class TBindHost : public TComponent, public IBindProbe {
  TR_CLASS(TBindHost, TComponent)
  explicit TBindHost(TComponent* AOwner) : TComponent(AOwner) {}
  TCountEvent FOnCount;
  TCloseQueryEvent GetOnQuery() const { return fOnQuery; }
  void SetOnQuery(TCloseQueryEvent e) { fOnQuery = e; }
  Integer FireCount(Integer n) { return FOnCount ? FOnCount(this, n, "fired") : -1; }
  bool FireQuery() {
    bool can = true;
    if (fOnQuery) fOnQuery(this, can);
    return can;
  }
  Integer Add(Integer a) { return a + 1; }
  Integer Add(Integer a, Integer b) { return a + b; }
  Integer Add(Integer a, Integer b, Integer c) const { return a + b + c; }
  TClass KindOf(TObject* o) { return o ? o->ClassType() : nullptr; }
  AnsiString NameOf(TClass c) { return c ? AnsiString(c->Name) : AnsiString("nil"); }
  TBindRec* RecAddr() { return &fRec; }
  Integer ReadRec(const TBindRec* r) { return r ? r->Count : -1; }
  Integer Probe() override { return 7; }
  Integer AskProbe(IBindProbe* p) { return p ? p->Probe() : -1; }
  Integer Native(TObject*, Integer n, const AnsiString&) { return 1000 + n; }
  Integer Fail(const AnsiString& why) { throw EConvertError(why); }
  TLoneRec Lone() { return {3}; }
  AnsiString Text;
  Integer Last = 0;

 private:
  TCloseQueryEvent fOnQuery;
  TBindRec fRec{5, 0.5, "five", true};
};

void RegisterBindUnit() {
  RegisterTestEvents();
  static bool done = false;
  if (done) return;
  done = true;
  bind::Unit u("BindTests");
  EXPECT_NE(u.record<TBindRec>(), nullptr);
  EXPECT_EQ(u.record<TBindRec>(), nullptr);  // once per type
  u.enumConsts<TShapeKind>();
  auto c = u.cls<TBindHost>();
  c.prop<&TBindHost::FOnCount, &TBindHost::FOnCount>("OnCount");
  c.prop<&TBindHost::GetOnQuery, &TBindHost::SetOnQuery>("OnQuery");
  c.prop<&TBindHost::GetOnQuery>("ReadOnlyQuery");
  c.prop<&TBindHost::Text, &TBindHost::Text>("Text");
  c.prop<&TBindHost::Last, &TBindHost::Last>("Last");
  QB_METHOD(c, FireCount);
  QB_METHOD(c, FireQuery);
  QB_METHOD(c, KindOf);
  QB_METHOD(c, NameOf);
  QB_METHOD(c, RecAddr);
  QB_METHOD(c, ReadRec);
  QB_METHOD(c, AskProbe);
  QB_METHOD(c, Fail);
  QB_METHOD(c, Lone);
  c.method<bind::overload<Integer>(&TBindHost::Add)>("Inc");
  QB_OVERLOAD(c, Add, Integer, Integer);
  c.method<bind::overload<Integer, Integer, Integer>(&TBindHost::Add)>("Add3");
}

Variant Dispatched(TObject* o) { return ObjectToVariant(o); }
}  // namespace
TR_CLASS_IMPL(TBindHost) {}

class Bind : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBindUnit();
    host = new TBindHost(nullptr);
    d = DispOf(hostVar = Dispatched(host));
  }
  void TearDown() override {
    hostVar.Clear();
    delete host;
  }
  TBindHost* host = nullptr;
  Variant hostVar;
  IDispatch* d = nullptr;
};

// A script assigns routines to the events of a host object registered only
// through the DSL; the host fires them, during the run and after it.
TEST_F(Bind, ScriptsAssignAndReadEventProperties) {
  host->FOnCount = MakeMethod<&TBindHost::Native>(host);
  auto* s = new TQuillDelphiScripter(nullptr);
  s->AddObject(host, "Host", false);
  s->Script()->SetText(
      "var hits: Integer;\n"
      "function Counted(Sender: TObject; N: Integer; Text: string): Integer;\n"
      "begin\n"
      "  hits := hits + 1;\n"
      "  Result := N * 2 + hits;\n"
      "end;\n"
      "procedure Query(Sender: TObject; var CanClose: Boolean);\n"
      "begin\n"
      "  CanClose := False;\n"
      "end;\n"
      "begin\n"
      "  Host.Text := Host.OnCount;\n"
      "  Host.OnCount := 'Counted';\n"
      "  Host.OnCount := 'Counted';\n"  // a second assignment replaces the first
      "  Host.Last := Host.FireCount(20);\n"
      "  Host.Text := Host.Text + '|' + Host.OnCount;\n"
      "  Host.OnQuery := 'Query';\n"
      "end.");
  Variant result;
  s->Run(result);
  EXPECT_EQ(TQuillScripter::GetErrorMessage(), "");
  EXPECT_EQ(host->Text, "|Counted");
  EXPECT_EQ(host->Last, 41);
  EXPECT_EQ(host->FireCount(5), 12);  // the link outlives the main block
  EXPECT_FALSE(host->FireQuery());
  EXPECT_EQ(Call(d, "ReadOnlyQuery", DISPATCH_PROPERTYGET).AsString(), "Query");

  // An empty value takes the script's routine away: the host's own comes back.
  s->Script()->SetText("begin Host.OnCount := ''; end.");
  s->Run(result);
  EXPECT_EQ(host->FireCount(5), 1005);
  EXPECT_TRUE(Call(d, "OnCount", DISPATCH_PROPERTYGET).IsEmpty());
  delete s;  // its runner's links go with it
  EXPECT_TRUE(host->FireQuery());
  EXPECT_EQ(host->FireCount(1), 1001);
}

// A bound routine that raises stops the script at that statement, with the
// host's message and the statement's line recorded; a handler that says the
// error is handled lets it go on.
TEST_F(Bind, FailedHostCallStopsTheScript) {
  struct Handled {
    bool Value = false;
    Integer Calls = 0;
    void OnError(TObject*, const EXCEPINFO&, Integer, Integer, bool& handled) {
      ++Calls;
      handled = Value;
    }
  };
  const char* const kScript =
      "begin\n"
      "  Host.Last := 1;\n"
      "  Host.Last := Host.Fail('no good');\n"
      "  Host.Last := 3;\n"
      "  Host.Text := 'after';\n"
      "end.";
  // Without a handler the person answers "Continue execution?": OK goes on, Cancel stops.
  struct Case {
    bool WithHandler, HandledValue, UseExceptions;
    TModalResult Answer;
    Integer Last;
  };
  for (const Case& c : {Case{false, false, false, mrCancel, 1}, Case{false, false, false, mrOk, 3},
                        Case{false, false, true, mrOk, 1}, Case{true, false, false, mrOk, 1},
                        Case{true, true, false, mrOk, 3}}) {
    SCOPED_TRACE(testing::Message() << c.WithHandler << c.HandledValue << c.UseExceptions << c.Answer);
    TScriptedDialogs dialogs({c.Answer});
    host->Last = 0;
    host->Text = "";
    Handled handled{c.HandledValue};
    auto s = std::make_unique<TQuillDelphiScripter>(nullptr);
    s->AddObject(host, "Host", false);
    s->SetUseExceptions(c.UseExceptions);
    if (c.WithHandler) s->OnError = MakeMethod<&Handled::OnError>(&handled);
    s->Script()->SetText(kScript);
    Variant result;
    bool raised = false;
    try {
      s->Run(result);
    } catch (const Exception& e) {
      raised = true;
      EXPECT_NE(e.Message.find("no good"), AnsiString::npos) << e.Message;
    }
    EXPECT_EQ(raised, c.UseExceptions);
    EXPECT_EQ(host->Last, c.Last);
    EXPECT_EQ(host->Text, c.Last == 3 ? "after" : "");
    EXPECT_EQ(handled.Calls, c.WithHandler ? 1 : 0);
    EXPECT_NE(TQuillScripter::GetErrorMessage().find("no good"), AnsiString::npos) << TQuillScripter::GetErrorMessage();
    if (!c.UseExceptions) {
      EXPECT_EQ(TQuillScripter::GetErrorLine(), 3);  // the scripter's handling counts from 1
    }
    TQuillScripter::ClearErrorInfo();
  }
  // Inside try ... except the script handles it itself and goes on after the block.
  auto s = std::make_unique<TQuillDelphiScripter>(nullptr);
  s->AddObject(host, "Host", false);
  s->Script()->SetText(
      "begin\n"
      "  try Host.Fail('caught'); Host.Last := 5; except Host.Text := ExceptionMessage; end;\n"
      "  Host.Last := 7;\n"
      "end.");
  Variant result;
  s->Run(result);
  EXPECT_EQ(host->Last, 7);
  EXPECT_NE(host->Text.find("caught"), AnsiString::npos) << host->Text;
}

// A record whose type no unit registered cannot reach a script: the error names the type and the member.
TEST_F(Bind, UnregisteredRecordTypeIsNamed) {
  auto s = std::make_unique<TQuillDelphiScripter>(nullptr);
  s->AddObject(host, "Host", false);
  s->Script()->SetText("var r; begin r := Host.Lone; Host.Last := 9; end.");
  Variant result;
  s->Run(result);
  EXPECT_NE(TQuillScripter::GetErrorMessage().find("Record type TLoneRec is not registered: 'Lone'"), AnsiString::npos)
      << TQuillScripter::GetErrorMessage();
}

// Indexes after a named object reach its default property, as after a global
// or a local variable holding it: reads and writes.
TEST(BindDefaultProperty, NamedObjectsAndVariablesReachIt) {
  static const bool registered = [] {
    bind::Unit u("BindDefaults");
    u.cls<TStringList>().indexed<&TStringList::Get, &TStringList::Put>("Strings", {"Index"}).isDefault();
    return true;
  }();
  ASSERT_TRUE(registered);
  TStringList list;
  for (const char* t : {"a", "b", "c", "d", "e"}) list.Add(t);
  Variant v = ObjectToVariant(&list);
  auto s = std::make_unique<TQuillDelphiScripter>(nullptr);
  s->AddNamedItem("List", false, DispOf(v));
  s->Script()->SetText(
      "var G;\n"
      "procedure P;\n"
      "var L;\n"
      "begin\n"
      "  L := List;\n"
      "  L[3] := L[0] + '3';\n"
      "end;\n"
      "begin\n"
      "  List[1] := List[0] + '1';\n"
      "  G := List;\n"
      "  G[2] := G[1] + '2';\n"
      "  P;\n"
      "  List[4] := List[3] + List[2];\n"
      "end.");
  Variant result;
  s->Run(result);
  EXPECT_EQ(TQuillScripter::GetErrorMessage(), "");
  EXPECT_EQ(list.CommaText(), "a,a1,a12,a3,a3a12");
  // An index the property refuses is the script's error, named after the object.
  s->Script()->SetText("begin List[9] := 'x'; end.");
  s->Run(result);
  EXPECT_NE(TQuillScripter::GetErrorMessage().find("List index out of bounds"), AnsiString::npos)
      << TQuillScripter::GetErrorMessage();
  TQuillScripter::ClearErrorInfo();
}

TEST_F(Bind, EventAssignmentsThatCannotLink) {
  // No script runs: a routine name has nothing to name.
  try {
    Call(d, "OnCount", DISPATCH_PROPERTYPUT, {Variant("Counted")});
    ADD_FAILURE() << "assigned without a script";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find("OnCount takes a script routine only while a script runs"), AnsiString::npos) << e.Message;
  }
  EXPECT_FALSE(host->FOnCount);
  auto* s = new TQuillDelphiScripter(nullptr);
  s->AddObject(host, "Host", false);
  s->Script()->SetText("begin Host.OnCount := 'NoSuchRoutine'; end.");
  Variant result;
  try {
    s->Run(result);
  } catch (const Exception&) {}
  EXPECT_NE(TQuillScripter::GetErrorMessage().find("Undeclared identifier: 'NoSuchRoutine'"), AnsiString::npos)
      << TQuillScripter::GetErrorMessage();
  EXPECT_FALSE(host->FOnCount);
  delete s;
  // A read-only event property takes no write.
  Variant v("x");
  EXPECT_EQ(CallRaw(d, "ReadOnlyQuery", DISPATCH_PROPERTYPUT, {v}, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(Bind, ClassReferencesAndTypedPointers) {
  Variant cls = Call(d, "KindOf", DISPATCH_METHOD, {hostVar});
  auto* w = dynamic_cast<TZJCompWrapper*>(DispOf(cls));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->ClassRef(), TBindHost::StaticClass());
  EXPECT_TRUE(Call(d, "KindOf", DISPATCH_METHOD, {Null()}).IsNull());
  struct Case {
    Variant Arg;
    const char* Name;
  };
  for (const Case& c : {Case{cls, "TBindHost"}, Case{terrova::marshal::ClassToVariant(TShape::StaticClass()), "TShape"},
                        Case{Null(), "nil"}, Case{Variant(), "nil"}})
    EXPECT_EQ(Call(d, "NameOf", DISPATCH_METHOD, {c.Arg}).AsString(), c.Name);
  // An object is no class.
  EXPECT_THROW(Call(d, "NameOf", DISPATCH_METHOD, {hostVar}), Exception);
  EXPECT_THROW(Call(d, "NameOf", DISPATCH_METHOD, {Variant(Integer(3))}), Exception);

  // A typed pointer goes out as the untyped pointer value; one comes back only
  // as nil or as a live wrapped object of its type.
  Variant p = Call(d, "RecAddr", DISPATCH_METHOD);
  EXPECT_EQ(p.AsInt64(), Int64(reinterpret_cast<uintptr_t>(host->RecAddr())));
  EXPECT_EQ(Call(d, "ReadRec", DISPATCH_METHOD, {Null()}).AsInteger(), -1);
  EXPECT_THROW(Call(d, "ReadRec", DISPATCH_METHOD, {p}), Exception);
  EXPECT_THROW(Call(d, "ReadRec", DISPATCH_METHOD, {hostVar}), Exception);
  EXPECT_EQ(Call(d, "AskProbe", DISPATCH_METHOD, {hostVar}).AsInteger(), 7);
  TShape shape(nullptr);
  EXPECT_THROW(Call(d, "AskProbe", DISPATCH_METHOD, {Dispatched(&shape)}), Exception);
}

TEST_F(Bind, OverloadsEnumerationsAndRecords) {
  EXPECT_EQ(Call(d, "Inc", DISPATCH_METHOD, {Variant(Integer(4))}).AsInteger(), 5);
  EXPECT_EQ(Call(d, "Add", DISPATCH_METHOD, {Variant(Integer(4)), Variant(Integer(3))}).AsInteger(), 7);
  EXPECT_EQ(
      Call(d, "Add3", DISPATCH_METHOD, {Variant(Integer(1)), Variant(Integer(2)), Variant(Integer(3))}).AsInteger(), 6);
  EXPECT_EQ(FindRegisteredMethod(TBindHost::StaticClass(), "FireCount")->Signature(),
            "function FireCount(p0: Integer): Integer");

  for (Integer i = 0; i < 3; ++i) {
    TRegisteredConstInfo* k = FindRegisteredConst(terrova::TypeInfoOf<TShapeKind>()->Data.NameList[size_t(i)]);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Value.AsInteger(), i);
  }

  {
    Variant rec = CallGlobal("TBindRec");
    IDispatch* r = DispOf(rec);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Call(r, "Count", DISPATCH_PROPERTYGET).AsInteger(), 0);
    Call(r, "Count", DISPATCH_PROPERTYPUT, {Variant(Integer(9))});
    Call(r, "Label", DISPATCH_PROPERTYPUT, {Variant("nine")});
    Call(r, "Ratio", DISPATCH_PROPERTYPUT, {Variant(Double(2.5))});
    Call(r, "On", DISPATCH_PROPERTYPUT, {Variant(true)});
    auto* w = dynamic_cast<TZJRecordWrapper*>(r);
    ASSERT_NE(w, nullptr);
    const auto* value = static_cast<const TBindRec*>(w->GetRecordData());
    EXPECT_EQ(value->Count, 9);
    EXPECT_EQ(value->Label, "nine");
    EXPECT_EQ(value->Ratio, 2.5);
    EXPECT_TRUE(value->On);
  }
  TRecordTypeInfo* t = FindRecordType(typeid(TBindRec));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Fields.size(), 4u);
  EXPECT_EQ(t->Fields[2].Name, "Label");
  EXPECT_EQ(t->Fields[2].TypeName, "string");
}

// A DSL member named as a published property of the class (or of a base) is
// refused, and nothing is registered.
TEST_F(Bind, NamesOfPublishedPropertiesAreRefused) {
  bind::Unit u("BindRefusals");
  auto shape = u.cls<TShape>();
  auto circle = u.cls<TCircle>();
  struct Case {
    std::function<void()> Register;
    TClass Class;
    const char* Name;
  };
  const Case cases[] = {
      {[&] { shape.prop<&TShape::GetColor>("Caption"); }, TShape::StaticClass(), "Caption"},
      {[&] { circle.prop<&TShape::GetColor>("visible"); }, TCircle::StaticClass(), "visible"},
      {[&] { circle.method<&TShape::Describe>("Radius"); }, TCircle::StaticClass(), "Radius"},
      {[&] { circle.indexed<&TShape::GetItem>("Radius"); }, TCircle::StaticClass(), "Radius"},
      {[&] { circle.ctor<TComponent*>("Visible"); }, TCircle::StaticClass(), "Visible"},
  };
  for (const Case& c : cases) {
    const Integer before = RegistrationCounter();
    try {
      c.Register();
      ADD_FAILURE() << c.Name << " was registered";
    } catch (const EBindingError& e) {
      EXPECT_EQ(e.Message,
                Format("Cannot register %s.%s: the class publishes a property of that name", c.Class->Name, c.Name));
    }
    EXPECT_EQ(RegistrationCounter(), before) << c.Name;
    TRegisteredClassInfo* info = FindClassInfo(c.Class);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->Methods.contains(std::string_view(c.Name)));
    EXPECT_FALSE(info->Props.contains(std::string_view(c.Name)));
  }
}
