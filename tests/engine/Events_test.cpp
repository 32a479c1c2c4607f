// Event links: script methods as handlers of component events, event items.
#include <gtest/gtest.h>

#include <functional>

#include "DialogService.h"
#include "EventsTestTypes.h"
#include "FakeUnit.h"
#include "QuillEvents.h"
#include "QuillRunner.h"

namespace {
// Native handlers and the fake script write to one log, so it shows the order in which they ran.
std::vector<std::string>& gLog = EventLog();
}

// Stands in for the scripter: records calls and plays the script's part.
struct TFakeScript {
  // One call as it came in: the arguments are copied before body runs, so they do not show what
  // the script writes back, and sender is what GetEventSender gives during the call.
  struct Call {
    AnsiString name;
    std::vector<Variant> args;  // last first, dereferenced
    TObject* sender = nullptr;
  };
  std::vector<Call> calls;
  std::function<void(Integer argc, Variant* args, Variant& result)> body;
  void CallProc(const AnsiString& name, Integer argc, Variant* args, Variant& result) {
    Call c{name, {}, GetEventSender()};
    for (Integer i = 0; i < argc; ++i) c.args.push_back(args[i].Deref());
    calls.push_back(c);
    // Logged ahead of body, so a call that throws is recorded as well.
    gLog.push_back("script " + name);
    if (body) body(argc, args, result);
  }
  TEventHandler Handler() { return MakeMethod<&TFakeScript::CallProc>(this); }
};

// Passes the calls of runner links to the fake script. Script is not owned and has to be set
// before an event fires.
class TEvRunner : public TScriptRunner {
  TR_CLASS(TEvRunner, TScriptRunner)
  TEvRunner() = default;
  TFakeScript* Script = nullptr;
  void CallProc(const AnsiString& name, Integer argCount, Variant* args, Variant& result) override {
    Script->CallProc(name, argCount, args, result);
  }
  bool Compile(const AnsiString&) override { return true; }
  void GetIdentifiers(TStrings&) override {}
};
TR_CLASS_IMPL(TEvRunner) {}

namespace {
// A filer's names for the method indexes it stored.
struct TStoredNames {
  // Takes the code pointer as a plain number; an index other than 7 has no name.
  AnsiString Name(const TMethod& m) { return reinterpret_cast<uintptr_t>(m.Code) == 7 ? "Stored7" : ""; }
};
// Points at the test's flag instead of copying it, so that the test can open the gate after
// handing it to CanLink.
struct TGate {
  bool* allowed;
  bool Can() { return *allowed; }
};


// The link count is shared by the whole program, so SetUp remembers it and tests compare with
// links plus their own. The form owns the button: deleting the form in TearDown frees both, and
// the count has to fall back to its start.
struct EventsTest : ::testing::Test {
  void SetUp() override {
    RegisterTestEvents();
    gLog.clear();
    form = new TEvForm(nullptr);
    button = new TEvButton(form);
    links = EventLinkCount();
  }
  void TearDown() override {
    delete form;
    EXPECT_EQ(EventLinkCount(), links);  // every link went with its component
  }
  PPropInfo Prop(const char* name) { return GetPropInfo(button, name); }
  TEvForm* form = nullptr;
  TEvButton* button = nullptr;
  TFakeScript script;
  Integer links = 0;
};

TEST_F(EventsTest, OnClickReachesTheScriptWithTheSender) {
  // The property receives a thunk, not the script's method itself; firing it wraps the sender as a
  // dispatch object that leads back to the same button.
  TEventLink* link = LinkEvent(button, "OnClick", false, "Button1Click", script.Handler());
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(IsEventThunk(GetMethodProp(button, "OnClick")));
  EXPECT_EQ(EventLinkCount(), links + 1);
  button->Click();
  ASSERT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(script.calls[0].name, "Button1Click");
  ASSERT_EQ(script.calls[0].args.size(), 1u);
  EXPECT_EQ(script.calls[0].args[0].VType(), varDispatch);
  EXPECT_EQ(VariantToObject(script.calls[0].args[0]), button);
  EXPECT_EQ(script.calls[0].sender, nullptr);  // no previous handler: no target
  // A delegate whose link was dropped calls nothing.
  FreeEventThunk(GetMethodProp(button, "OnClick"));
  EXPECT_FALSE(IsEventThunk(GetMethodProp(button, "OnClick")));
  button->Click();
  EXPECT_EQ(script.calls.size(), 1u);
  button->FOnClick = nullptr;
  // Names that are not method properties link nothing.
  EXPECT_EQ(LinkEvent(button, "Tag", false, "X", script.Handler()), nullptr);
  EXPECT_EQ(LinkEvent(button, "OnNothing", false, "X", script.Handler()), nullptr);
}

TEST_F(EventsTest, VarArgumentsWriteBack) {
  struct Case {
    Variant assigned;  // what the script puts into the var argument
    char key;          // the caller's Key afterwards (starting from 'q')
  };
  // A string gives its first character, a number the character with that code (65 is A), and an
  // empty string leaves the caller's key alone.
  const Case keys[] = {
      {Variant("x"), 'x'}, {Variant(WideString(u"yz")), 'y'}, {Variant(Integer(65)), 'A'}, {Variant(""), 'q'}};
  LinkEvent(button, "OnKeyPress", false, "KeyPress", script.Handler());
  for (const Case& c : keys) {
    // Replaced for each case while the one link stays, as the fake script reads body at each call.
    // A failed ASSERT leaves just this lambda, not the test.
    script.body = [&](Integer argc, Variant* args, Variant&) {
      ASSERT_EQ(argc, 2);
      ASSERT_EQ(args[0].VType(), varByRef | varVariant);  // Key, the last parameter, first
      EXPECT_EQ(args[0].Deref().AsInteger(), 'q');
      args[0].Deref() = c.assigned;
    };
    char key = 'q';
    button->FOnKeyPress(button, key);
    EXPECT_EQ(key, c.key) << VarToStr(c.assigned);
  }
  const std::pair<Variant, bool> bools[] = {
      {Variant(false), false}, {Variant(true), true}, {Variant(Integer(0)), false}, {Variant("True"), true}};
  LinkEvent(button, "OnCloseQuery", false, "CloseQuery", script.Handler());
  for (const auto& entry : bools) {
    const Variant& assigned = entry.first;  // a named reference: lambdas cannot capture bindings
    const bool expected = entry.second;
    script.body = [&](Integer, Variant* args, Variant&) {
      EXPECT_EQ(args[0].Deref().VType(), varBoolean);
      args[0].Deref() = assigned;
    };
    // Starts at the opposite of the expected result, so a value that is not written back fails.
    bool canClose = !expected;
    button->FOnCloseQuery(button, canClose);
    EXPECT_EQ(canClose, expected) << VarToStr(assigned);
  }
}

TEST_F(EventsTest, FunctionEventsTakeTheScriptResult) {
  LinkEvent(button, "OnCount", false, "Count", script.Handler());
  script.body = [](Integer argc, Variant* args, Variant& result) {
    ASSERT_EQ(argc, 3);
    // Arguments come last first: args[0] is Text with length 3 and args[1] is N, so 20 * 2 + 3 =
    // 43.
    result = Variant(args[1].AsInteger() * 2 + Integer(args[0].AsString().size()));  // N * 2 + Length(Text)
  };
  EXPECT_EQ(button->FOnCount(button, 20, "abc"), 43);
  script.body = nullptr;  // a script that sets no result
  EXPECT_EQ(button->FOnCount(button, 20, "abc"), 0);
}

TEST_F(EventsTest, CallExistingRunsThePreviousHandlerAfterwards) {
  button->FOnClick = MakeMethod<&TEvForm::ButtonClick>(form);
  button->FOnKeyPress = MakeMethod<&TEvForm::ButtonKeyPress>(form);
  LinkEvent(button, "OnClick", true, "Click", script.Handler());
  LinkEvent(button, "OnKeyPress", true, "Key", script.Handler());
  script.body = [](Integer argc, Variant* args, Variant&) {
    // OnClick passes one argument, the sender, which must not be overwritten; with two, args[0] is
    // Key.
    if (argc == 2) args[0].Deref() = Variant("k");
  };
  button->Click();
  char key = 'a';
  button->FOnKeyPress(button, key);
  // The entry native key k, not a, shows that the previous handler gets the value the script has
  // just written.
  EXPECT_EQ(gLog, (std::vector<std::string>{"script Click", "native TEvButton", "script Key", "native key k"}));
  EXPECT_EQ(script.calls[0].sender, form);  // the previous handler's target
  // Without call-existing the previous handler stays silent.
  UnlinkEventPropAlways(button, Prop("OnClick"));
  LinkEvent(button, "OnClick", false, "Click", script.Handler());
  gLog.clear();
  button->Click();
  EXPECT_EQ(gLog, (std::vector<std::string>{"script Click"}));
}

TEST_F(EventsTest, UnlinkingRestoresThePreviousHandlerExactly) {
  button->FOnClick = MakeMethod<&TEvForm::ButtonClick>(form);
  const TMethod before = GetMethodProp(button, "OnClick");
  EXPECT_FALSE(UnlinkEventPropAlways(button, Prop("OnClick")));  // holds no link: unchanged
  EXPECT_EQ(GetMethodProp(button, "OnClick"), before);
  // The second link treats the first as its previous handler, so a click runs B, then A, then the
  // native handler.
  TEventLink* a = LinkEvent(button, "OnClick", true, "A", script.Handler());
  TEventLink* b = LinkEvent(button, "OnClick", true, "B", script.Handler());
  ASSERT_TRUE(a && b);
  // Does not hold the link in place here: UnlinkEventLink removes it all the same. The flag counts
  // for UnlinkEventPropIfFree.
  a->ItemLinked = true;
  button->Click();
  EXPECT_EQ(gLog, (std::vector<std::string>{"script B", "script A", "native TEvButton"}));
  // The one below goes: the one above now calls the native handler.
  EXPECT_TRUE(UnlinkEventLink(a));
  EXPECT_FALSE(UnlinkEventLink(a));
  gLog.clear();
  button->Click();
  EXPECT_EQ(gLog, (std::vector<std::string>{"script B", "native TEvButton"}));
  EXPECT_TRUE(UnlinkEventPropIfFree(button, Prop("OnClick")));
  EXPECT_EQ(GetMethodProp(button, "OnClick"), before);
  // A link made for an event item is only removed with always.
  TEventLink* c = LinkEvent(button, "OnClick", true, "C", script.Handler());
  c->ItemLinked = true;
  EXPECT_FALSE(UnlinkEventPropIfFree(button, Prop("OnClick")));
  EXPECT_TRUE(UnlinkEventPropAlways(button, Prop("OnClick")));
  EXPECT_EQ(GetMethodProp(button, "OnClick"), before);
}

TEST_F(EventsTest, UnregisteredEventTypesAreNotLinked) {
  // Records the message LinkEvent shows, so it has to exist before the call. The second attempt
  // proves that the message comes up again, not just the first time.
  TScriptedDialogs dialogs;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(LinkEvent(button, "OnOdd", false, "Odd", script.Handler()), nullptr);
    EXPECT_EQ(dialogs.Questions().size(), size_t(attempt));
  }
  EXPECT_EQ(dialogs.Questions()[0].Text, "Event TOddEvent is not registered with RegisterEvent");
  EXPECT_EQ(dialogs.Questions()[0].Type, mtInformation);
  EXPECT_FALSE(GetMethodProp(button, "OnOdd").Assigned());
}

TEST_F(EventsTest, FreeingTheComponentDropsItsLinks) {
  LinkEvent(button, "OnClick", false, "Click", script.Handler());
  LinkEvent(button, "OnKeyPress", false, "Key", script.Handler());
  EXPECT_EQ(EventLinkCount(), links + 2);
  // The form gives up its button here, so TearDown does not free it a second time.
  delete button;
  EXPECT_EQ(EventLinkCount(), links);
}

TEST_F(EventsTest, ScriptErrorsReachTheEventsCaller) {
  LinkEvent(button, "OnClick", true, "Click", script.Handler());
  script.body = [](Integer, Variant*, Variant&) { throw EConvertError("from the script"); };
  // The exception passes through the thunk with its type intact, and the link survives it: the
  // next click makes the second call.
  EXPECT_THROW(button->Click(), EConvertError);
  script.body = nullptr;
  button->Click();
  EXPECT_EQ(script.calls.size(), 2u);
}

TEST_F(EventsTest, ModuleLinksUseTheStoredMethodNames) {
  TEvRunner runner;
  runner.Script = &script;
  button->FOnClick = MakeMethod<&TEvForm::ButtonClick>(form);
  const TMethod before = GetMethodProp(button, "OnClick");
  TEventItems items(nullptr);
  items.Handler = script.Handler();
  // This link carries another handler than the runner's links, which is what keeps it apart when
  // they are removed.
  items.AddEvent(button, "OnKeyPress", false, "ItemKey");
  // Goes from the form to the button it owns and takes the script name ButtonClick from the native
  // method already assigned.
  LinkComponentEvents(form, &runner, true);
  EXPECT_TRUE(terrova::events::InRestorer(form));
  EXPECT_TRUE(terrova::events::InRestorer(button));
  button->Click();
  EXPECT_EQ(gLog, (std::vector<std::string>{"script ButtonClick", "native TEvButton"}));
  EXPECT_EQ(script.calls.back().sender, form);
  // The item's link stays when the runner's go.
  UnlinkComponentEvents(form, RunnerHandler(&runner));
  // False although the key link is still there: that one came from an item and not from the
  // runner.
  EXPECT_FALSE(terrova::events::InRestorer(button));
  EXPECT_EQ(GetMethodProp(button, "OnClick"), before);
  EXPECT_TRUE(IsEventThunk(GetMethodProp(button, "OnKeyPress")));
  // Names come from the lookup a filer gives.
  TStoredNames names;
  // A method index stands in the code field. 7 is no address, so it must be linked over before a
  // click, and the property is emptied again at the end.
  button->FOnClick = TNotifyEvent::FromMethod(TMethod{reinterpret_cast<void*>(uintptr_t(7)), form});
  LinkModuleEvents(form, &runner, true, MakeMethod<&TStoredNames::Name>(&names));
  button->Click();  // a stored index is no code: nothing more is called
  EXPECT_EQ(script.calls.back().name, "Stored7");
  RestoreAllMethodProps(button);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GetMethodProp(button, "OnClick").Code), 7u);
  button->FOnClick = nullptr;
}

TEST_F(EventsTest, EventItemsLinkAndFollowTheirComponent) {
  TEventItems items(form);
  items.Handler = script.Handler();
  bool allowed = false;
  TGate gate{&allowed};
  // Adding works while the gate is shut, but the item stays unlinked until LinkAll runs with
  // allowed set.
  items.CanLink = MakeMethod<&TGate::Can>(&gate);
  TEventItem* click = items.AddEvent(button, "OnClick", true, "Clicked");
  ASSERT_NE(click, nullptr);
  EXPECT_TRUE(click->GetCallExisting());
  // Property and method names compare without case, and a different call-existing flag does not
  // make a new item.
  EXPECT_EQ(items.AddEvent(button, "onclick", false, "CLICKED"), nullptr);  // the same link
  EXPECT_FALSE(click->Linked());                                            // the owner is locked
  allowed = true;
  items.LinkAll();
  EXPECT_TRUE(click->Linked());
  EXPECT_EQ(click->GetScripter(), form);
  button->Click();
  EXPECT_EQ(script.calls.back().name, "Clicked");
  // Renaming relinks; an empty new name deletes.
  items.RenameEventMethod("clicked", "Pressed");
  button->Click();
  EXPECT_EQ(script.calls.back().name, "Pressed");
  items.UnlinkAll();
  EXPECT_FALSE(GetMethodProp(button, "OnClick").Assigned());
  // The click item has to be linked again here, or RemoveUnassignedEvents would delete it along
  // with the close item.
  items.LinkAll();
  TEventItem* key = items.AddEvent(button, "OnKeyPress", false, "Key");
  TEventItem* close = items.AddEvent(button, "OnCloseQuery", false, "Close");
  close->Unlink();
  items.RemoveUnassignedEvents();  // the unlinked one holds no method
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items.GetItem(1), key);
  items.RenameEventMethod("Key", "");
  EXPECT_EQ(items.Count(), 1);
  // The published properties are what the project keeps.
  EXPECT_EQ(GetStrProp(click, "ScriptMethod"), "Pressed");
  EXPECT_EQ(GetObjectProp(click, "Component"), button);
  // The copy has no CanLink, which counts as permission, so its item links during Assign.
  TEventItems copy(form);
  copy.Handler = script.Handler();
  copy.Assign(&items);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.GetItem(0)->GetEvent(), "OnClick");
  EXPECT_TRUE(copy.GetItem(0)->Linked());
  copy.Clear();
  // The component goes: the item forgets it and its link.
  delete button;
  button = nullptr;
  EXPECT_EQ(click->GetComponent(), nullptr);
  EXPECT_FALSE(click->Linked());
  click->Link();  // without a component: nothing
  EXPECT_FALSE(click->Linked());
}

}  // namespace
