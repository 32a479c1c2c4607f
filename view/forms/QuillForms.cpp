/*
 * Connects the script engine to the forms of the controls layer and offers helpers for owners and
 * menus. InstallFormLayer fills the engine's table with form classes and functions, through which
 * the engine can create a unit's form, find one on the Screen or pass on an exception;
 * RemoveFormLayer resets that table. Each TScriptUnitForm registers with its script class when
 * built and reports its end when destroyed.
 */
#include "QuillForms.h"

#include "Controls.h"
#include "Menus.h"
#include "QuillCompFiler.h"
#include "QuillInit.h"
#include "RtlInit.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TScriptUnitForm) {}

TScriptUnitForm::TScriptUnitForm(TComponent* AOwner, TScriptModuleClass* Class) : TForm(AOwner), fClass(Class) {
  AddRefModuleClass(fClass);
}
TScriptUnitForm::~TScriptUnitForm() { terrova::ModuleInstanceGone(this, fClass); }
TClass TScriptUnitForm::ClassType() const { return terrova::RuntimeClassOr(fClass, StaticClass()); }
TQuillScripter* TScriptUnitForm::GetScripter() const { return fClass ? fClass->Scripter : nullptr; }

namespace {
TComponent* NewUnitForm(TComponent* owner, TScriptModuleClass* cls) { return new TScriptUnitForm(owner, cls); }

// Names match without regard to case and the first hit wins; forms open in a designer are passed
// over, so one cannot stand in for a running form.
TComponent* FindScreenForm(const AnsiString& name) {
  if (!Screen) return nullptr;
  for (Integer i = 0; i < Screen->FormCount(); ++i) {
    TForm* f = Screen->Forms(i);
    if (SameText(f->Name(), name) && !f->ComponentState().Contains(csDesigning)) return f;
  }
  return nullptr;
}

// False tells the caller that there was no Application to take the exception.
bool HandleByApplication(TComponent* sender) {
  if (!Application) return false;
  Application->HandleException(sender);
  return true;
}

void InstallFormLayer() {
  // The reference matters: a copy would be filled and lost, leaving the engine's table unchanged.
  TQuillFormLayer& layer = QuillFormLayer();
  layer.FormClass = TForm::StaticClass();
  layer.FormBase = TCustomForm::StaticClass();
  layer.UnitFormClass = TScriptUnitForm::StaticClass();
  layer.NewUnitForm = &NewUnitForm;
  layer.FindForm = &FindScreenForm;
  layer.HandleException = &HandleByApplication;
  terrova::RegisterModuleConstructor(TScriptUnitForm::StaticClass());
}

void RemoveFormLayer() { QuillFormLayer() = TQuillFormLayer(); }

bool IsComponentOf(const TComponent* c, TClass cls) { return c && c->ClassType()->InheritsFrom(cls); }

// The engine first; the form layer goes before it.
constexpr terrova::TUnitInit kFormUnits[] = {{&InitScriptEngine, &DoneScriptEngine},
                                             {&InstallFormLayer, &RemoveFormLayer}};
}  // namespace

TR_UNIT_LIST(kFormUnits, InitQuillForms, DoneQuillForms)

// ---- owners -------------------------------------------------------------------------------

TCustomForm* GetOwnerForm(TComponent* Component) {
  // For a control the form it sits on comes first, since its owner can be something else. The
  // owner walk starts at the component itself, so a form can be its own answer.
  if (auto* control = Cast<TControl>(Component))
    if (TCustomForm* f = GetParentForm(control)) return f;
  for (TComponent* c = Component; c; c = c->Owner())
    if (auto* f = Cast<TCustomForm>(c)) return f;
  return nullptr;
}

TComponent* GetOwnerModule(TComponent* Component) {
  // The whole chain is searched for a data module before forms are considered, so a module further
  // up wins over a nearer form.
  for (TComponent* c = Component; c; c = c->Owner())
    if (IsComponentOf(c, TDataModule::StaticClass())) return c;
  return GetOwnerForm(Component);
}

TComponent* FindModuleComponent(const AnsiString& Name) {
  if (!Screen || Name.empty()) return nullptr;
  // "Form1.Table1" splits at the last dot into ".Table1" and "Form1"; substr(1) later removes the
  // dot.
  const AnsiString ext = ExtractFileExt(Name);
  const AnsiString module = ext.empty() ? Name : Name.substr(0, Name.size() - ext.size());
  for (Integer i = 0; i < Screen->FormCount(); ++i) {
    TForm* f = Screen->Forms(i);
    if (SameText(f->Name(), Name)) return f;
    // The first form with the module's name settles the search, even if it has no such component.
    if (!ext.empty() && SameText(f->Name(), module)) return f->FindComponent(ext.substr(1));
  }
  return nullptr;
}

// ---- menus --------------------------------------------------------------------------------

void TidySeparators(TMenuItem* MenuItem) {
  if (!MenuItem) return;
  // Deleting an item also takes it out of its parent, so Count shrinks and the loops below come to
  // an end.
  auto drop = [&](Integer i) { delete MenuItem->Items(i); };
  while (MenuItem->Count() > 0 && MenuItem->Items(0)->IsLine()) drop(0);
  while (MenuItem->Count() > 0 && MenuItem->Items(MenuItem->Count() - 1)->IsLine()) drop(MenuItem->Count() - 1);
  // Going down keeps the positions still to be visited unshifted. For A, line, line, B the line at
  // 1 goes and A, line, B remain; with fewer than two items the loop does not run.
  for (Integer i = MenuItem->Count() - 2; i >= 0; --i)
    if (MenuItem->Items(i)->IsLine() && MenuItem->Items(i + 1)->IsLine()) drop(i);
}

void ClearMenu(TMenuItem* MenuItem, bool Disable) {
  if (!MenuItem) return;
  MenuItem->Clear();
  // A true Disable leaves the enabled state as it was.
  if (!Disable) MenuItem->SetEnabled(true);
}
