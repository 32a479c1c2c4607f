/*
 * Time events that let the timeline run a scenario, stop it or delete event links. Each one
 * reaches the scenario engine through its own time engine and returns -1 if there is none. Running
 * a scenario replaces the engine's script text and puts the event's own error handler on the
 * scripter. That handler outlasts the run, so a link object watches the scripter and the event can
 * withdraw the handler when it is destroyed.
 */
#include "STEScenarioEngine.h"

#include "DialogService.h"
#include "QuillScripter.h"
#include "SScenarioEngine.h"
#include "SysUtils.h"
#include "TextCodec.h"

// The scripter on which an event installed its handler, forgotten when the
// scripter is freed.
class TScripterErrorLink : public TComponent {
  TR_CLASS(TScripterErrorLink, TComponent)
  explicit TScripterErrorLink(TComponent* AOwner) : TComponent(AOwner) {}
  ~TScripterErrorLink() override { Watch(nullptr); }

  TQuillScripter* Scripter() const { return fScripter; }
  void Watch(TQuillScripter* scripter) {
    // Watching the same scripter again, as repeated runs do, must not register for its
    // notification twice.
    if (fScripter == scripter) return;
    if (fScripter) fScripter->RemoveFreeNotification(this);
    fScripter = scripter;
    if (fScripter) fScripter->FreeNotification(this);
  }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    // The scripter is being freed, so the pointer is dropped before the event's destructor could
    // follow it.
    if (Operation == opRemove && AComponent == fScripter) fScripter = nullptr;
  }

 private:
  TQuillScripter* fScripter = nullptr;
};

TR_CLASS_IMPL(TScripterErrorLink) {}
TR_CLASS_IMPL(TTERunScenario) { c.prop("Scenario", &T::Value, &T::SetValue); }
TR_CLASS_IMPL(TTEScenarioStop) {}
TR_CLASS_IMPL(TTEScenarioEngineEventsDeleteAll) {}
TR_CLASS_IMPL(TTEScenarioEngineEventDelete) { c.prop("Event", &T::Value, &T::SetValue); }

TTERunScenario::TTERunScenario(TTimeEventsCollection* ACollection)
    : TTimeEventWithString(ACollection), fLink(new TScripterErrorLink(nullptr)) {}

TTERunScenario::~TTERunScenario() {
  // Clears the handler only if it is still this event's: another Run Scenario event may have put
  // its own on the same scripter since.
  if (TQuillScripter* s = fLink->Scripter(); s && s->OnError == MakeMethod<&TTERunScenario::ScenarioError>(this))
    s->OnError.Clear();
  delete fLink;
}

Integer TTERunScenario::Execute() {
  TBaseScenarioEngine* se = Engine() ? Engine()->ScenarioEngine() : nullptr;
  // Refuses while a script runs, for example when a script's own action leads here, because the
  // running text would be replaced.
  if (Value().empty() || !se || se->Scripter()->IsRunning()) return -1;
  // Done at each run because the engine's Clear makes a new scripter; the link then moves to the
  // current one.
  fLink->Watch(se->Scripter());
  se->Scripter()->OnError = MakeMethod<&TTERunScenario::ScenarioError>(this);
  se->SetScriptText(Value());
  se->Run();
  // Run returns nothing, so success is read from the static error code.
  return TQuillScripter::GetErrorCode() == -1 ? 0 : -1;
}

void TTERunScenario::ScenarioError(TObject*, const EXCEPINFO& info, Integer CharNo, Integer LineNo, bool& Handled) {
  if (Engine()) {
    // The timeline is halted and rewound before the dialog opens, so it does not play on while the
    // message waits for an answer.
    Engine()->SetEnabled(false);
    Engine()->GotoBegin();
  }
  Handled = true;
  MessageDlg(ApplicationTitle(),
             "TimeEvent \"Run Scenario\" Problem!\r\n\r\nDuring the execution of TimeEvent with name: " + Name() +
                 "\r\nthe Scenario Engine Reports\r\nan Error: " + terrova::Utf8FromWide(info.bstrDescription) +
                 "\r\nAt Line:" + IntToStr(LineNo) + " Pos:" + IntToStr(CharNo) +
                 "\r\nPlease Edit this TimeEvent \"Scenario\" property\r\nto correct this error.",
             mtError, {mbOK}, mbOK);
}

Integer TTEScenarioStop::Execute() {
  TBaseScenarioEngine* se = Engine() ? Engine()->ScenarioEngine() : nullptr;
  if (!se) return -1;
  se->Stop();
  return 0;
}

Integer TTEScenarioEngineEventsDeleteAll::Execute() {
  TBaseScenarioEngine* se = Engine() ? Engine()->ScenarioEngine() : nullptr;
  if (!se) return -1;
  se->EventsDeleteAll();
  return 0;
}

Integer TTEScenarioEngineEventDelete::Execute() {
  TBaseScenarioEngine* se = Engine() ? Engine()->ScenarioEngine() : nullptr;
  if (!se) return -1;
  // The Event property holds the name of the script method, by which the engine finds the link,
  // not the name of the component's event.
  se->EventDelete(Value());
  return 0;
}

void InitSTEScenarioEngine() {
  RegisterTimeEventClasses("Scenario Engine",
                           {{"Run Scenario", TTERunScenario::StaticClass()},
                            {"Stop Scenario", TTEScenarioStop::StaticClass()},
                            {"Delete All Scenario Events", TTEScenarioEngineEventsDeleteAll::StaticClass()},
                            {"Delete Scenario Event", TTEScenarioEngineEventDelete::StaticClass()}});
}
