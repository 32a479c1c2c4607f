// The inspector frame of the project explorer: the published properties of
// one object on the page "Properties", its events on the page "Events",
// where each event shows and edits its link to a scenario method.
#pragma once

#include "ComCtrls.h"
#include "ComCtrlsPages.h"
#include "PropertyInspector.h"
#include "ScenarioEventBinding.h"

class TBaseScenarioEngine;

// What the scenario editor window offers the event binding: its active
// tab's editor (nil while it has none).
class TScenarioCodeHost {
 public:
  virtual ~TScenarioCodeHost() = default;
  virtual terrova::TScenarioCodeEditor* ActiveCodeEditor() = 0;
};

// The scenario engine whose event links the "Events" page shows: the open
// project's (nil while there is none).
TBaseScenarioEngine* InspectorScenarioEngine();

class TFrameInspectorWithEvents : public TWinControl {
  TR_CLASS(TFrameInspectorWithEvents, TWinControl)
  explicit TFrameInspectorWithEvents(TComponent* AOwner);
  ~TFrameInspectorWithEvents() override;

  // Shows obj on both pages (nil: empties them; the object shown already: refreshes).
  void Inspect(TPersistent* obj);
  TPersistent* Inspected() const { return fObject; }

  TPageControl* PageControl1;
  TTabSheet* TabSheet1;  // "Properties"
  TTabSheet* TabSheet2;  // "Events"
  TELPropertyInspector* Inspector1;
  TELPropertyInspector* Inspector2;

  void Inspector2FilterProp(TObject* Sender, TObject* AInstance, PPropInfo APropInfo, bool& AIncludeProp);
  void Inspector2GetEditorClass(TObject* Sender, TObject* AInstance, PPropInfo APropInfo, TClass& AEditorClass);

 private:
  void ApplySettings(TELPropertyInspector* inspector);
  TPersistent* fObject = nullptr;
};

// An event of the "Events" page: the scenario method linked to it; editing
// opens the scenario editor and inserts the link and an empty event procedure.
class TsGLEventProperty : public TELPropEditor {
  TR_CLASS(TsGLEventProperty, TELPropEditor)
  TELPropAttributes GetAttrs() override;
  AnsiString GetValue() override;
  void Edit() override;

 private:
  bool fChanged = false;  // an edit inserted a binding; cleared by GetValue
};
