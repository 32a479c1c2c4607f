// The time-event kinds that drive the scenario engine (category "Scenario
// Engine"): run a scenario, stop it, and delete the scripter's event links.
#pragma once

#include "OleTypes.h"
#include "STETimeEngine.h"

class TQuillScripter;
class TScripterErrorLink;

// Runs its Scenario text through the scenario engine; a script error stops
// and rewinds the timeline and is shown. The error handler it installs on
// the scripter stays there after the run and is withdrawn when the event goes.
class TTERunScenario : public TTimeEventWithString {
  TR_CLASS(TTERunScenario, TTimeEventWithString)
  explicit TTERunScenario(TTimeEventsCollection* ACollection);
  ~TTERunScenario() override;
  Integer Execute() override;

 private:
  void ScenarioError(TObject* Sender, const EXCEPINFO& info, Integer CharNo, Integer LineNo, bool& Handled);
  TScripterErrorLink* fLink;
};

TR_TIME_EVENT_KIND(TTEScenarioStop, TProjectTimeEvent)                    // Stop of the scenario engine
TR_TIME_EVENT_KIND(TTEScenarioEngineEventsDeleteAll, TProjectTimeEvent)   // EventsDeleteAll
TR_TIME_EVENT_KIND(TTEScenarioEngineEventDelete, TTimeEventWithString)    // EventDelete (Event)

void InitSTEScenarioEngine();
