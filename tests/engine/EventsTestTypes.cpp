/*
 * Publishes the button's events and the form's handlers by name, so that links can find them, and
 * registers the event types the script engine needs to link them.
 */
#include "EventsTestTypes.h"

#include "FakeUnit.h"
#include "QuillEvents.h"

TR_CLASS_IMPL(TEvButton) {
  c.prop("OnClick", &T::FOnClick);
  c.prop("OnKeyPress", &T::FOnKeyPress);
  c.prop("OnCloseQuery", &T::FOnCloseQuery);
  c.prop("OnCount", &T::FOnCount);
  c.prop("OnOdd", &T::FOnOdd);
  c.prop("Tag", &T::FTag);
}

TR_CLASS_IMPL(TEvForm) {
  TR_METHOD(ButtonClick);
  TR_METHOD(ButtonKeyPress);
}

// Built on first use, so a namespace-scope reference in another source file can bind to it during
// start-up in whatever order.
std::vector<std::string>& EventLog() {
  static std::vector<std::string> log;
  return log;
}

void TEvForm::ButtonClick(TObject* Sender) {
  auto* b = Cast<TEvButton>(Sender);
  // A Tag of 0 adds nothing; a Tag of 3 logs native TEvButton 3.
  EventLog().push_back("native " + Sender->ClassName() + (b && b->FTag ? " " + std::to_string(b->FTag) : ""));
}

void TEvForm::ButtonKeyPress(TObject*, char& Key) { EventLog().push_back(std::string("native key ") + Key); }

void RegisterTestEvents() {
  RegisterFakeUnit();
  // Repeated calls, such as one from each fixture's SetUp, must not register the types twice.
  static bool done = false;
  if (done) return;
  done = true;
  bind::Unit u("EventsTest");
  u.event<TKeyPressEvent>("TKeyPressEvent", {"Sender", "Key"});
  u.event<TCloseQueryEvent>("TCloseQueryEvent", {"Sender", "CanClose"});
  u.event<TCountEvent>("TCountEvent", {"Sender", "N", "Text"});
  RegisterEventAdapter<TKeyPressEvent>();
  RegisterEventAdapter<TCloseQueryEvent>();
  RegisterEventAdapter<TCountEvent>();
  RegisterEventAdapter<TOddEvent>();  // an adapter alone does not make it linkable
}
