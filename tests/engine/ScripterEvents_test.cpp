// The scripter's event items: Pascal methods as handlers of component events.
#include <gtest/gtest.h>

#include <functional>

#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "EventsTestTypes.h"
#include "QuillEvents.h"
#include "QuillInit.h"
#include "QuillScripter.h"
#include "QuillSystemComponents.h"
#include "TextCodec.h"

namespace {
// Checks the items that tie event properties of components to routines of a script, from linking
// and calling to renaming, streaming and freeing. A linked item puts an event thunk in the
// property, which runs the named routine, and unlinking puts the previous method back. The fixture
// makes a form that owns a button and a scripter loaded with this script. Tests add items, fire
// the button's events and read the results from its tag, the event log and the count of live
// links, which must be back at its starting value when the form is gone.
const char* const kScript =
    "var Clicks: Integer;\n"
    "procedure Clicked(Sender: TObject);\n"
    "begin\n"
    "  Clicks := Clicks + 1;\n"
    "  Sender.Tag := Sender.Tag + 10;\n"
    "end;\n"
    "function ClickCount: Integer;\n"
    "begin\n"
    "  Result := Clicks;\n"
    "end;\n"
    "procedure Pressed(Sender: TObject);\n"
    "begin\n"
    "  Sender.Tag := -1;\n"
    "end;\n"
    "procedure KeyPressed(Sender: TObject; var Key: Char);\n"
    "begin\n"
    "  Key := Chr(Ord(Key) + 1);\n"
    "end;\n"
    "procedure Closing(Sender: TObject; var CanClose: Boolean);\n"
    "begin\n"
    "  CanClose := Sender.Tag > 0;\n"
    "end;\n"
    "function Counted(Sender: TObject; N: Integer; Text: string): Integer;\n"
    "begin\n"
    "  Result := N * 2 + Length(Text);\n"
    "end;\n"
    "procedure ButtonClick(Sender: TObject);\n"
    "begin\n"
    "  Sender.Tag := 99;\n"
    "end;\n"
    "begin\n"
    "end.";

// Collects the error descriptions. TearDown fails the test if one is left, so a test that provokes
// an error has to clear Texts itself.
struct TErrors {
  std::vector<AnsiString> Texts;
  void OnError(TObject*, const EXCEPINFO& info, Integer, Integer, bool& handled) {
    Texts.push_back(terrova::AnsiFromWide(info.bstrDescription));
    handled = false;
  }
};
}  // namespace

class ScripterEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestEvents();
    EventLog().clear();
    // Taken before the test makes any link, so later checks compare against this number and not
    // against zero.
    links = EventLinkCount();
    // The form owns the button and the scripter, so deleting it frees both. A test that deletes
    // one of them earlier sets its pointer to null.
    form = new TEvForm(nullptr);
    button = new TEvButton(form);
    button->SetName("Button1");
    s = NewScripter(form);
  }
  void TearDown() override {
    delete form;  // the scripter with it
    EXPECT_EQ(EventLinkCount(), links) << "a link outlived its scripter or component";
    // The message is evaluated only when the check fails, so Texts[0] is not read from an empty
    // list.
    EXPECT_TRUE(errors.Texts.empty()) << errors.Texts[0];
  }
  // The owner frees the scripter; callers keep a plain pointer.
  TQuillDelphiScripter* NewScripter(TComponent* owner) {
    auto* scripter = new TQuillDelphiScripter(owner);
    scripter->Script()->SetText(kScript);
    scripter->OnError = MakeMethod<&TErrors::OnError>(&errors);
    return scripter;
  }
  // Reads the method through the published property, so tests can compare it as a whole with the
  // one held before linking.
  TMethod Held(const char* event) { return GetMethodProp(button, event); }
  // Sets the field directly, behind the scripter's back, to stand for a handler the host had
  // before any link.
  void SetNative() { button->FOnClick = MakeMethod<&TEvForm::ButtonClick>(form); }

  Integer links = 0;
  TEvForm* form = nullptr;
  TEvButton* button = nullptr;
  TQuillDelphiScripter* s = nullptr;
  TErrors errors;
};

// One event of each shape, linked through the scripter, runs its Pascal method.
TEST_F(ScripterEvents, LinkedEventsRunTheScriptMethods) {
  struct Case {
    const char* Event;
    const char* Method;
    std::function<void(TEvButton*)> Check;
  };
  const Case cases[] = {
      {"OnClick", "Clicked",
       [](TEvButton* b) {
         b->FTag = 5;
         b->Click();  // Sender is the button
         b->Click();
         // Each click adds 10 to the tag of the Sender: 5 + 10 + 10 = 25.
         EXPECT_EQ(b->FTag, 25);
       }},
      {"OnKeyPress", "KeyPressed",
       [](TEvButton* b) {
         for (auto [in, out] : {std::pair{'a', 'b'}, {'Y', 'Z'}, {'0', '1'}}) {
           char key = in;
           b->FOnKeyPress(b, key);
           // Key is a var parameter, so the routine's new value has to travel back through the
           // thunk into the caller's variable.
           EXPECT_EQ(key, out) << in;
         }
       }},
      {"OnCloseQuery", "Closing",
       [](TEvButton* b) {
         for (Integer tag : {1, 0, 7, -3}) {
           b->FTag = tag;
           // Starts as the opposite of the expected answer, so the check fails if the routine's
           // value is not written back. For tag 1 it starts false and must come back true.
           bool canClose = tag <= 0;
           b->FOnCloseQuery(b, canClose);
           EXPECT_EQ(canClose, tag > 0) << tag;
         }
       }},
      {"OnCount", "Counted", [](TEvButton* b) { EXPECT_EQ(b->FOnCount(b, 20, "abc"), 43); }},
  };
  for (const Case& c : cases) {
    s->AddEvent(button, c.Event, false, c.Method);
    // AddEvent links at once when the scripter may link; no separate LinkAllEvents is needed.
    ASSERT_TRUE(IsEventThunk(Held(c.Event))) << c.Event;
    c.Check(button);
  }
  ASSERT_EQ(s->Events()->Count(), 4);
  Variant clicks;
  s->CallProcByName("ClickCount", clicks);
  // The script's global kept its value between separate event calls, and CallProcByName sees the
  // same one.
  EXPECT_EQ(clicks.AsInteger(), 2);
  // The same link again is not added.
  s->AddEvent(button, "onclick", true, "CLICKED");
  EXPECT_EQ(s->Events()->Count(), 4);
}

// A script statement assigns routines to published events of a host object
// (of several shapes); the host fires them after the run, an empty name takes
// a routine away and a reset unlinks them.
TEST_F(ScripterEvents, ScriptStatementsAssignPublishedEvents) {
  s->AddObject(button, "Button1", false);
  // Cuts off the empty main block at the end, so that each script below can add its own after the
  // same routines.
  const AnsiString routines = AnsiString(kScript).substr(0, AnsiString(kScript).rfind("begin\nend."));
  s->Script()->SetText(routines +
                       "begin\n"
                       "  Button1.OnClick := 'Clicked';\n"
                       "  Button1.OnKeyPress := 'KeyPressed';\n"
                       "  Button1.OnCount := 'Counted';\n"
                       "  Button1.OnCloseQuery := 'Closing';\n"
                       "  Button1.OnCloseQuery := '';\n"
                       "end.");
  Variant result;
  s->Run(result);
  ASSERT_TRUE(errors.Texts.empty()) << errors.Texts[0];
  EXPECT_TRUE(IsEventThunk(Held("OnClick")));
  button->Click();
  EXPECT_EQ(button->FTag, 10);
  char key = 'a';
  button->FOnKeyPress(button, key);
  EXPECT_EQ(key, 'b');
  EXPECT_EQ(button->FOnCount(button, 20, "abc"), 43);
  // The script assigned this one and then took it away with an empty name, leaving no thunk
  // behind.
  EXPECT_FALSE(button->FOnCloseQuery);
  s->Reset();
  EXPECT_FALSE(button->FOnClick);
  EXPECT_FALSE(button->FOnKeyPress);
  EXPECT_FALSE(button->FOnCount);

  // A name the script does not declare is a run-time error; nothing is linked.
  s->Script()->SetText(routines + "begin Button1.OnClick := 'NoSuchRoutine'; end.");
  s->Run(result);
  ASSERT_EQ(errors.Texts.size(), 1u);
  EXPECT_NE(errors.Texts[0].find("Undeclared identifier: 'NoSuchRoutine'"), AnsiString::npos) << errors.Texts[0];
  // The error was expected; left in place it would fail the test in TearDown.
  errors.Texts.clear();
  EXPECT_FALSE(button->FOnClick);
}

TEST_F(ScripterEvents, CallExistingRunsThePreviousHandlerAfterwards) {
  for (bool callExisting : {true, false}) {
    SetNative();
    const TMethod before = Held("OnClick");
    EventLog().clear();
    button->FTag = 1;
    s->AddEvent(button, "OnClick", callExisting, "Clicked");
    button->Click();
    // 1 + 10 from the script in both passes; the flag decides only whether the native handler
    // follows.
    EXPECT_EQ(button->FTag, 11);
    // The native handler sees what the script did: it ran afterwards.
    EXPECT_EQ(EventLog(), callExisting ? std::vector<std::string>{"native TEvButton 11"} : std::vector<std::string>{});
    // An empty new name deletes the item, which unlinks it and restores the native handler, so the
    // next pass starts clean.
    s->RenameEventMethod("Clicked", "");
    EXPECT_EQ(Held("OnClick"), before);
  }
}

TEST_F(ScripterEvents, UnlinkEventsRestoresExactlyAndRelinkEventsLinksAgain) {
  SetNative();
  const TMethod before = Held("OnClick");
  s->AddEvent(button, "OnClick", true, "Clicked");
  s->AddEvent(button, "OnKeyPress", false, "KeyPressed");
  ASSERT_TRUE(IsEventThunk(Held("OnClick")));
  // The lock nests: each UnlinkEvents needs its RelinkEvents.
  s->UnlinkEvents();
  s->UnlinkEvents();
  // Unlinking gives back the very method held before, and an event that had none becomes
  // unassigned again.
  EXPECT_EQ(Held("OnClick"), before);
  EXPECT_FALSE(Held("OnKeyPress").Assigned());
  EXPECT_EQ(EventLinkCount(), links);
  s->AddEvent(button, "OnCloseQuery", false, "Closing");  // held back by the lock too
  // An explicit request does not get past the lock either: the item is kept but stays unlinked.
  s->LinkAllEvents();
  EXPECT_FALSE(Held("OnCloseQuery").Assigned());
  s->RelinkEvents();
  // One of the two locks is still held, so nothing is linked yet. The second RelinkEvents links
  // all three items, including the one added meanwhile.
  EXPECT_EQ(Held("OnClick"), before);
  s->RelinkEvents();
  EXPECT_TRUE(IsEventThunk(Held("OnClick")));
  EXPECT_TRUE(IsEventThunk(Held("OnKeyPress")));
  EXPECT_TRUE(IsEventThunk(Held("OnCloseQuery")));
  button->Click();
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"native TEvButton 10"}));
  s->UnlinkAllEvents();
  EXPECT_EQ(Held("OnClick"), before);
}

TEST_F(ScripterEvents, RenameAndRemoveUnassigned) {
  s->AddEvent(button, "OnClick", false, "Clicked");
  s->AddEvent(button, "OnCount", false, "clicked");  // the old name, in another case
  s->AddEvent(button, "OnKeyPress", false, "KeyPressed");
  s->RenameEventMethod("CLICKED", "Pressed");
  button->Click();
  // Pressed sets -1, while Clicked would have added 10, so the live link follows the rename and
  // not just the stored name.
  EXPECT_EQ(button->FTag, -1);
  EXPECT_EQ(GetStrProp(s->Events()->GetItem(1), "ScriptMethod"), "Pressed");
  s->RenameEventMethod("Pressed", "");  // deletes both
  ASSERT_EQ(s->Events()->Count(), 1);
  EXPECT_FALSE(Held("OnClick").Assigned());
  EXPECT_FALSE(Held("OnCount").Assigned());
  // Items whose property holds no method go; a linked one stays.
  s->AddEvent(button, "OnNothing", false, "Clicked");
  s->AddEvent(nullptr, "OnClick", false, "Clicked");
  s->AddEvent(button, "Tag", false, "Clicked");
  // The linked item plus three that cannot link: an unknown property, no component, and a property
  // that is no event. AddEvent keeps them all without an error.
  ASSERT_EQ(s->Events()->Count(), 4);
  s->RemoveUnassignedEvents();
  ASSERT_EQ(s->Events()->Count(), 1);
  EXPECT_EQ(s->Events()->GetItem(0)->GetEvent(), "OnKeyPress");
}

// LinkEvents off, a designing or loading scripter: items are kept, properties are not touched.
TEST_F(ScripterEvents, ItemsDoNotLinkWhileTheScripterMayNot) {
  struct Case {
    const char* Name;
    std::function<void(TQuillScripter*, bool on)> Set;
  };
  // Each Set puts the scripter into a state that forbids linking when on is true and takes it out
  // again when false.
  const Case cases[] = {
      {"LinkEvents False", [](TQuillScripter* x, bool on) { x->SetLinkEvents(!on); }},
      {"designing", [](TQuillScripter* x, bool on) { x->SetDesigning(on, false); }},
      {"loading",
       [](TQuillScripter* x, bool on) {
         // Loading is left through Loaded, not by clearing the flag directly.
         if (on) x->IncludeState(csLoading);
         else x->Loaded();
       }},
  };
  SetNative();
  const TMethod before = Held("OnClick");
  for (const Case& c : cases) {
    c.Set(s, true);
    s->AddEvent(button, "OnClick", true, "Clicked");
    s->LinkAllEvents();
    EXPECT_EQ(Held("OnClick"), before) << c.Name;
    EXPECT_EQ(EventLinkCount(), links) << c.Name;
    c.Set(s, false);
    // Leaving the state is followed by an explicit link request, so the test does not depend on
    // whether the state change links by itself.
    s->LinkAllEvents();
    EXPECT_TRUE(IsEventThunk(Held("OnClick"))) << c.Name;
    s->SetLinkEvents(false);
    // Switching LinkEvents off also undoes links that exist already, not just future ones.
    EXPECT_EQ(Held("OnClick"), before) << c.Name;
    s->SetLinkEvents(true);
    // Deletes the item, so the next case starts with the native handler alone.
    s->RenameEventMethod("Clicked", "");
  }
}

// A freed component drops its link; a freed scripter restores what it linked.
TEST_F(ScripterEvents, NothingDanglesAfterFreeing) {
  SetNative();
  const TMethod before = Held("OnClick");
  auto* other = new TEvButton(form);
  s->AddEvent(other, "OnClick", false, "Clicked");
  s->AddEvent(button, "OnClick", true, "Clicked");
  EXPECT_EQ(EventLinkCount(), links + 2);
  delete other;
  EXPECT_EQ(EventLinkCount(), links + 1);
  // The item outlives its component with a null reference, so the list still has two entries until
  // RemoveUnassignedEvents drops this one.
  EXPECT_EQ(s->Events()->GetItem(0)->GetComponent(), nullptr);
  EXPECT_FALSE(s->Events()->GetItem(0)->Linked());
  s->LinkAllEvents();  // without a component: nothing
  s->RemoveUnassignedEvents();
  EXPECT_EQ(s->Events()->Count(), 1);

  button->FTag = 1;
  button->Click();
  EXPECT_EQ(button->FTag, 11);
  // The form owns the scripter, but a freed component leaves its owner's list, so TearDown can
  // still delete the form.
  delete s;
  s = nullptr;
  EXPECT_EQ(Held("OnClick"), before);
  EXPECT_EQ(EventLinkCount(), links);
  EventLog().clear();
  button->Click();
  // Still 11: the native handler runs and logs, but the script's 10 is no longer added.
  EXPECT_EQ(button->FTag, 11);
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"native TEvButton 11"}));
}

// SetEvents copies the items, linked through the receiving scripter.
TEST_F(ScripterEvents, SetEventsCopiesTheItems) {
  s->AddEvent(button, "OnClick", false, "Clicked");
  // Locks the source scripter, so its own link is out of the way and the click below can reach the
  // copy's script alone.
  s->UnlinkEvents();
  TQuillDelphiScripter* copy = NewScripter(form);
  copy->Script()->SetText(
      "procedure Clicked(Sender: TObject);\n"
      "begin\n"
      "  Sender.Tag := 1000;\n"
      "end;\n"
      "begin\n"
      "end.");
  copy->SetEvents(s->Events());
  ASSERT_EQ(copy->Events()->Count(), 1);
  EXPECT_TRUE(copy->Events()->GetItem(0)->Linked());
  button->Click();
  // 1000 comes from the copy's routine of the same name; the source's would have given 10.
  EXPECT_EQ(button->FTag, 1000);
  // A null source empties the list, and the items unlink as they go.
  copy->SetEvents(nullptr);
  EXPECT_EQ(copy->Events()->Count(), 0);
  EXPECT_FALSE(Held("OnClick").Assigned());
}

// The items are stored with the component and link again once it is loaded.
TEST_F(ScripterEvents, EventsStreamWithTheScripter) {
  // The reader creates components by their class name, so both classes must be registered before
  // reading.
  RegisterClassesOnce({TEvButton::StaticClass(), TQuillDelphiScripter::StaticClass()});
  TMemoryStream bin;
  TStringStream text("");
  {
    TDataModule module(nullptr);
    auto* b = new TEvButton(&module);
    // The item stores its component by name, so the button needs one to be found again.
    b->SetName("Button1");
    TQuillDelphiScripter* x = NewScripter(&module);
    x->SetName("Scripter1");
    x->AddEvent(b, "OnClick", false, "Clicked");
    x->AddEvent(b, "OnKeyPress", true, "KeyPressed");
    // The binary form is read back below; the text form is there just to look at what was written.
    WriteObject(&bin, &module);
    WriteObjectAsText(&text, &module);
  }
  EXPECT_NE(text.DataString().find("ScriptMethod = 'KeyPressed'"), std::string::npos) << text.DataString();
  EXPECT_NE(text.DataString().find("Component = Button1"), std::string::npos) << text.DataString();

  bin.SetPosition(0);
  TDataModule back(nullptr);
  ReadComponent(&bin, &back);
  auto* b2 = Cast<TEvButton>(back.FindComponent("Button1"));
  auto* s2 = Cast<TQuillDelphiScripter>(back.FindComponent("Scripter1"));
  ASSERT_TRUE(b2 && s2);
  // This scripter was made by the reader and not by NewScripter, so its error handler has to be
  // set here.
  s2->OnError = MakeMethod<&TErrors::OnError>(&errors);
  ASSERT_EQ(s2->Events()->Count(), 2);
  TEventItem* key = s2->Events()->GetItem(1);
  // The stored name resolved to the new button, since the module that was written is already
  // destroyed.
  EXPECT_EQ(key->GetComponent(), b2);
  EXPECT_TRUE(key->GetCallExisting());
  EXPECT_FALSE(s2->Events()->GetItem(0)->GetCallExisting());
  EXPECT_TRUE(key->Linked());
  b2->Click();
  // The script text was stored too: the click runs Clicked and adds 10 to a tag of 0.
  EXPECT_EQ(b2->FTag, 10);
}

// Events stored in a module call the runner; the runner's links go before it does.
TEST_F(ScripterEvents, ModuleEventsLinkToTheRunnerUntilItGoes) {
  SetNative();
  const TMethod before = Held("OnClick");
  s->SetModule(form);
  // No items are added here. Compiling links the module's own events to script routines named like
  // their native handlers, here ButtonClick.
  s->LinkModuleEvents = true;
  ASSERT_TRUE(s->EnsureCompiled());
  ASSERT_TRUE(IsEventThunk(Held("OnClick")));
  button->Click();  // the script's ButtonClick, then the native one
  // The native handler logs 99, the tag the script's routine had just set, so the script ran
  // first.
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"native TEvButton 99"}));
  s->Reset();
  EXPECT_EQ(Held("OnClick"), before);
  EXPECT_EQ(EventLinkCount(), links);
  // Freeing the scripter frees the runner: its links go too.
  ASSERT_TRUE(s->EnsureCompiled());
  EXPECT_TRUE(IsEventThunk(Held("OnClick")));
  delete s;
  s = nullptr;
  EXPECT_EQ(Held("OnClick"), before);
  button->FTag = 0;
  button->Click();
  // The script's ButtonClick would have set 99, so 0 shows that just the native handler is left.
  EXPECT_EQ(button->FTag, 0);
  // A linked component of the module goes first: its links go with it.
  s = NewScripter(form);
  s->SetModule(form);
  s->LinkModuleEvents = true;
  ASSERT_TRUE(s->EnsureCompiled());
  EXPECT_EQ(EventLinkCount(), links + 1);
  delete button;
  button = nullptr;
  EXPECT_EQ(EventLinkCount(), links);
  // The runner must not reach for the deleted button when it drops its links.
  s->Reset();
}
