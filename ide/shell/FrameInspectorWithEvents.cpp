/*
 * Shows one object in two inspectors, plain properties on one page and events on the other, and
 * ties each event to a scenario method. Inspect hands the same object to both inspectors and
 * registers the properties one as the current inspector, which the destructor undoes. The events
 * inspector asks Inspector2GetEditorClass for an editor and gets TsGLEventProperty for
 * method-typed properties. That editor finds its value among the event items of the open project's
 * scripter, and its Edit goes through the scenario editor window. With no project open, events
 * show an empty value and editing does nothing.
 */
#include "FrameInspectorWithEvents.h"

#include "IDEForms.h"
#include "ProgramSettings.h"
#include "QuillEvents.h"
#include "QuillScripter.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"

TR_CLASS_IMPL(TFrameInspectorWithEvents) {}
TR_CLASS_IMPL(TsGLEventProperty) {}

TBaseScenarioEngine* InspectorScenarioEngine() {
  TGISProject* project = CurrentGISProject();
  return project ? project->ScenarioEngine() : nullptr;
}

TFrameInspectorWithEvents::TFrameInspectorWithEvents(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 250, 400);
  PageControl1 = new TPageControl(this);
  PageControl1->SetName("PageControl1");
  PageControl1->SetParent(this);
  PageControl1->SetAlign(alClient);
  TabSheet1 = new TTabSheet(this);
  TabSheet1->SetName("TabSheet1");
  TabSheet1->SetCaption("Properties");
  TabSheet1->SetPageControl(PageControl1);
  TabSheet2 = new TTabSheet(this);
  TabSheet2->SetName("TabSheet2");
  TabSheet2->SetCaption("Events");
  TabSheet2->SetPageControl(PageControl1);
  PageControl1->SetActivePage(TabSheet1);

  Inspector1 = new TELPropertyInspector(this);
  Inspector1->SetName("Inspector1");
  Inspector1->SetParent(TabSheet1);
  Inspector1->SetAlign(alClient);
  Inspector1->SetPropKinds({pkProperties, pkReadOnly});
  Inspector1->SetSelectionStyle(selFlat);
  Inspector1->SetSplitter(120);
  Inspector1->SetHighlightNonDefault(false);

  Inspector2 = new TELPropertyInspector(this);
  Inspector2->SetName("Inspector2");
  Inspector2->SetParent(TabSheet2);
  Inspector2->SetAlign(alClient);
  Inspector2->SetPropKinds({pkEvents});
  Inspector2->SetGutterColor(TColor(0xC4E1FF));
  Inspector2->SetSelectionStyle(selFlat);
  Inspector2->SetSplitter(120);
  Inspector2->SetHint("Click On Event to Insert Code to Scenario Editor..");
  Inspector2->SetShowHint(true);
  Inspector2->OnFilterProp = MakeMethod<&TFrameInspectorWithEvents::Inspector2FilterProp>(this);
  Inspector2->OnGetEditorClass = MakeMethod<&TFrameInspectorWithEvents::Inspector2GetEditorClass>(this);

  // Runs after the fixed values above, so the gutter colour and selection style set there last
  // only when no program settings exist.
  ApplySettings(Inspector1);
  ApplySettings(Inspector2);
}

TFrameInspectorWithEvents::~TFrameInspectorWithEvents() {
  // The IDE must not refresh an inspector that is going.
  if (CurrentInspector() == Inspector1) SetCurrentInspector(nullptr, nullptr);
}

void TFrameInspectorWithEvents::ApplySettings(TELPropertyInspector* inspector) {
  if (!ProgramSettingsExist()) return;
  TProgramSettings* s = GetProgramSettings();
  inspector->SetColor(s->OIBackgroundColor);
  inspector->SetFontColor(s->OIPropertiesColor);
  inspector->SetValuesColor(s->OIValuesColor);
  inspector->SetCompRefColor(s->OICompRefColor);
  inspector->SetCompRefChildColor(s->OICompRefChildColor);
  inspector->SetCategoryBackgroundColor(s->OICategoryBackgroundColor);
  inspector->SetGridColor(s->OIGridColor);
  inspector->SetGutterColor(s->OIGutterColor);
  inspector->SetGutterLineColor(s->OIGutterLineColor);
  inspector->SetFlatSelectionBackgroundColor(s->OISelectionBackgroundColor);
  inspector->SetFlatSelectionColor(s->OISelectionColor);
  inspector->SetGridVisible(s->OIGridVisible);
  inspector->SetGutterVisible(s->OIGutterVisible);
  inspector->SetExpandedCategories(s->OIExpandedCategories);
  inspector->SetPropsArrange(s->OIShowCategories ? paByCategory : paByName);
  inspector->SetSelectionStyle(s->OISelectionStyleFlat ? selFlat : sel3D);
}

void TFrameInspectorWithEvents::Inspect(TPersistent* obj) {
  if (!obj) {
    fObject = nullptr;
    Inspector1->Clear();
    Inspector2->Clear();
    return;
  }
  // (An inspected component that was freed has left the inspectors: the same address is a new object.)
  if (obj == fObject && Inspector1->ObjectCount() > 0) {
    // The same object again: its items are refreshed in place instead of both inspectors being
    // emptied and refilled.
    Inspector1->UpdateItems();
    Inspector2->UpdateItems();
  } else {
    fObject = obj;
    Inspector1->Clear();
    Inspector2->Clear();
    Inspector1->Add(obj);
    Inspector2->Add(obj);
  }
  // The callback captures this local pointer, not the frame. It must not outlive Inspector1, which
  // is why the destructor withdraws the registration.
  TELPropertyInspector* current = Inspector1;
  SetCurrentInspector(current, [current] { current->UpdateItems(); });
}

void TFrameInspectorWithEvents::Inspector2FilterProp(TObject*, TObject*, PPropInfo APropInfo, bool& AIncludeProp) {
  AIncludeProp = APropInfo && APropInfo->PropType && APropInfo->PropType->Kind == tkMethod;
}

// Repeats the filter's test, so only method-typed properties that the inspector shows get the
// event editor. Otherwise AEditorClass is left as the caller passed it.
void TFrameInspectorWithEvents::Inspector2GetEditorClass(TObject*, TObject* AInstance, PPropInfo APropInfo,
                                                         TClass& AEditorClass) {
  bool include = true;
  Inspector2FilterProp(Inspector2, AInstance, APropInfo, include);
  if (include && Inspector2->ShowsProperty(AInstance, APropInfo)) AEditorClass = TsGLEventProperty::StaticClass();
}

// ---- the event property -------------------------------------------------------------------------
TELPropAttributes TsGLEventProperty::GetAttrs() {
  return TELPropEditor::GetAttrs() + TELPropAttributes{praDialog, praReadOnly};
}

// Searches the event items in order and returns the method of the first one that matches. The
// component must be the same object, while the event name is compared without regard to case. Only
// the first instance of the selection is looked at.
AnsiString TsGLEventProperty::GetValue() {
  fChanged = false;
  TBaseScenarioEngine* engine = InspectorScenarioEngine();
  TEventItems* events = engine && engine->Scripter() ? engine->Scripter()->Events() : nullptr;
  if (!events || PropCount() == 0) return "";
  for (Integer i = 0; i < events->Count(); ++i) {
    TEventItem* item = events->GetItem(i);
    if (item->GetComponent() == GetInstance(0) && SameText(item->GetEvent(), PropInfo()->Name))
      return item->GetScriptMethod();
  }
  return "";
}

void TsGLEventProperty::Edit() {
  auto* component = Cast<TComponent>(GetInstance(0));
  TBaseScenarioEngine* engine = InspectorScenarioEngine();
  if (!component || !engine) return;
  // Read before the scenario editor opens, so the binding step knows which method is linked
  // already. The call also resets fChanged, so it has to come before the flag is set below.
  AnsiString linked = GetValue();
  if (OpenIDEForm("ScenarioEditor", engine, nullptr, "", -1) == -1) return;
  // Gives nil when the form is not found or is no code host. A host with no active tab also ends
  // the edit here.
  auto* host = dynamic_cast<TScenarioCodeHost*>(FindIDEForm("ScenarioEditor", engine));
  terrova::TScenarioCodeEditor* editor = host ? host->ActiveCodeEditor() : nullptr;
  if (!editor) return;
  terrova::TScenarioCodeDesigner designer(editor);
  // Only an edit that reports success marks the property as modified; otherwise fChanged stays
  // false from the GetValue call above.
  if (terrova::EditEventBinding(designer, component, PropInfo()->Name, linked)) {
    fChanged = true;
    Modified();
  }
}
