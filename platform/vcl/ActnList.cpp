/*
 * Implements actions, the lists that hold them, and the refresh of the actions a form uses. An
 * action offers Execute and Update to its list first and falls back to its base class when the
 * list does not handle them. Property setters call Change only on a real change, and the installed
 * hooks pass changes on to controls and menu items. List membership is stored on both sides, the
 * action's list pointer and the list's fActions, and SetActionList keeps the two in step.
 */
#include "ActnList.h"

#include <algorithm>

#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "VclBridge.h"
#include "VclPublish.h"

// ---- actions ------------------------------------------------------------------------------------

void terrova::vcl::InstallActionClientHooks() {
  // The static initialiser runs once, so calling this repeatedly installs the hooks a single time.
  // Clients are told apart by run-time type; one that is neither a control nor a menu item is
  // ignored.
  static const bool installed = [] {
    TActionClientHooks h;
    h.Changed = [](TBasicAction* a, TObject* c) {
      if (auto* ctl = Cast<TControl>(c)) ctl->ActionChange(a, false);
      else if (auto* m = Cast<TMenuItem>(c)) m->ActionChange(a, false);
    };
    h.Released = [](TBasicAction*, TObject* c) {
      if (auto* ctl = Cast<TControl>(c)) ctl->SetAction(nullptr);
      else if (auto* m = Cast<TMenuItem>(c)) m->SetAction(nullptr);
    };
    SetActionClientHooks(h);
    return true;
  }();
  (void)installed;
}

TR_CLASS_IMPL(TContainedAction) {}

// Leaves the list first, so fActions does not keep a pointer to a destroyed action.
TContainedAction::~TContainedAction() { SetActionList(nullptr); }

// The action joins at the end of the new list, whatever its index was in the old one. Null just
// detaches it.
void TContainedAction::SetActionList(TActionList* v) {
  if (fActionList == v) return;
  if (fActionList) std::erase(fActionList->fActions, this);
  fActionList = v;
  if (v) v->fActions.push_back(this);
}

Integer TContainedAction::Index() const {
  if (!fActionList) return -1;
  auto& a = fActionList->fActions;
  return Integer(std::find(a.begin(), a.end(), this) - a.begin());
}

// Out-of-range values are clamped to the ends. The index counts positions after the action is
// taken out: in A, B, C, moving A to 2 first leaves B, C and then gives B, C, A.
void TContainedAction::SetIndex(Integer v) {
  if (!fActionList) return;
  auto& a = fActionList->fActions;
  Integer cur = Index();
  v = std::clamp(v, 0, Integer(a.size()) - 1);
  if (cur == v) return;
  a.erase(a.begin() + cur);
  a.insert(a.begin() + v, this);
}

// A true result from the list ends the matter, even when it comes from a suspended list that ran
// nothing; the action's own handling then does not run.
bool TContainedAction::Execute() {
  if (fActionList && fActionList->ExecuteAction(this)) return true;
  return TBasicAction::Execute();
}

bool TContainedAction::Update() {
  if (fActionList && fActionList->UpdateAction(this)) return true;
  return TBasicAction::Update();
}

TComponent* TContainedAction::GetParentComponent() { return fActionList; }

// A parent that is not an action list, or is null, is ignored and the action stays where it is.
void TContainedAction::SetParentComponent(TComponent* Value) {
  if (auto* l = Cast<TActionList>(Value)) SetActionList(l);
}

TR_CLASS_IMPL(TCustomAction) {}

// Returns from the enclosing setter when the value is unchanged, so it must be the last thing a
// setter does. The do-while makes it act as a single statement.
#define TR_ACTION_SET(field, v) \
  do {                          \
    if (field == (v)) return;   \
    field = (v);                \
    Change();                   \
  } while (0)

void TCustomAction::SetCaption(const AnsiString& v) { TR_ACTION_SET(fCaption, v); }
void TCustomAction::SetEnabled(bool v) { TR_ACTION_SET(fEnabled, v); }
void TCustomAction::SetVisible(bool v) { TR_ACTION_SET(fVisible, v); }
void TCustomAction::SetHelpContext(Integer v) { TR_ACTION_SET(fHelpContext, v); }
void TCustomAction::SetHint(const AnsiString& v) { TR_ACTION_SET(fHint, v); }
void TCustomAction::SetImageIndex(Integer v) { TR_ACTION_SET(fImageIndex, v); }
void TCustomAction::SetShortCut(Word v) { TR_ACTION_SET(fShortCut, v); }

void TCustomAction::SetChecked(bool v) {
  // The new state is stored before the others are switched off. With A checked in group 1,
  // checking B stores B, unchecks A and notifies A's clients, then notifies B's. The nested calls
  // pass false, so they do not go through the group again. Group 0 means no group.
  if (!terrova::StoreIfChanged(fChecked, v)) return;
  // Actions of one group and list are checked one at a time.
  if (v && fGroupIndex > 0 && ActionList())
    for (Integer i = 0; i < ActionList()->ActionCount(); ++i)
      if (auto* a = Cast<TCustomAction>(ActionList()->Actions(i)); a && a != this && a->fGroupIndex == fGroupIndex)
        a->SetChecked(false);
  Change();
}

bool TCustomAction::Execute() {
  // Lets the update handlers set Enabled for the current state before it is tested.
  Update();
  if (!fEnabled) return false;
  // Toggled before the handlers run, so they see the new checked state.
  if (fAutoCheck) SetChecked(!fChecked);
  return TContainedAction::Execute();
}

TR_CLASS_IMPL(TAction) {
  c.prop("AutoCheck", &T::AutoCheck, &T::SetAutoCheck).Default(false);
  c.prop("Caption", &T::Caption, &T::SetCaption).Type(terrova::vcl::TypeInfo_TCaption());
  c.prop("Category", &T::Category, &T::SetCategory);
  c.prop("Checked", &T::Checked, &T::SetChecked).Default(false);
  c.prop("Enabled", &T::Enabled, &T::SetEnabled).Default(true);
  c.prop("GroupIndex", &T::GroupIndex, &T::SetGroupIndex).Default(0);
  c.prop("HelpContext", &T::HelpContext, &T::SetHelpContext).Default(0);
  c.prop("Hint", &T::Hint, &T::SetHint);
  c.prop("ImageIndex", &T::ImageIndex, &T::SetImageIndex).Default(-1);
  c.prop("ShortCut", &T::ShortCut, &T::SetShortCut).Type(terrova::vcl::TypeInfo_TShortCut()).Default(Word(0));
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  c.prop("OnExecute", &T::OnExecute);
  c.prop("OnHint", &T::OnHint);
  c.prop("OnUpdate", &T::OnUpdate);
}

// ---- action lists -------------------------------------------------------------------------------

TR_CLASS_IMPL(TActionList) {
  c.prop("Images", &T::Images, &T::SetImages);
  c.prop("State", &T::State, &T::SetState).Default(asNormal);
  c.prop("OnChange", &T::OnChange);
  c.prop("OnExecute", &T::OnExecute);
  c.prop("OnUpdate", &T::OnUpdate);
}

// Detaches the actions without freeing them. The loop walks a copy because each
// SetActionList(nullptr) erases an entry from fActions.
TActionList::~TActionList() {
  // The image list is not touched: it may have gone already with the owner
  // of both (the base class drops a link to one of another owner).
  for (TContainedAction* a : std::vector<TContainedAction*>(fActions)) a->SetActionList(nullptr);
}

TContainedAction* TActionList::Actions(Integer Index) const {
  // The negative test comes first, because a negative index cast to size_t would become a huge
  // number.
  if (Index < 0 || size_t(Index) >= fActions.size()) throw EListError(Format("List index out of bounds (%d)", Index));
  return fActions[size_t(Index)];
}

void TActionList::SetImages(TCustomImageList* v) { terrova::vcl::LinkComponent(this, fImages, v); }

void TActionList::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  terrova::vcl::DefineDesignPosition(this, Filer);
}

void TActionList::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Forgets the image list when it is being removed, so fImages does not point to a freed
  // component.
  if (Operation == opRemove && AComponent == fImages) fImages = nullptr;
}

bool TActionList::ExecuteAction(TBasicAction* Action) {
  // Outside asNormal, OnExecute is not called. asSuspended reports the action as handled, which
  // stops it; for any other state the false lets the action's own Execute go on.
  if (fState != asNormal) return fState == asSuspended;
  bool handled = false;
  if (OnExecute) OnExecute(Action, handled);
  return handled;
}

bool TActionList::UpdateAction(TBasicAction* Action) {
  // Unlike ExecuteAction, every state but asNormal counts as handled, so the actions' own update
  // does not run either.
  if (fState != asNormal) return true;
  bool handled = false;
  if (OnUpdate) OnUpdate(Action, handled);
  return handled;
}

// The first action with the shortcut decides: when it is disabled the result is false, and a later
// action with the same shortcut is not tried. 0 stands for no shortcut and matches nothing.
bool TActionList::IsShortCut(Word ShortCut) {
  if (!ShortCut || fState == asSuspended) return false;
  for (TContainedAction* a : fActions)
    if (auto* ca = Cast<TCustomAction>(a); ca && ca->ShortCut() == ShortCut) {
      // Enabled may be out of date until the update handlers have run.
      ca->Update();
      if (!ca->Enabled()) return false;
      return ca->Execute();
    }
  return false;
}

void TActionList::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  // Only actions owned by Root are reported, so those another component owns are left out.
  for (TContainedAction* a : fActions)
    if (a->Owner() == Root) Proc(a);
}

void TActionList::SetChildOrder(TComponent* Child, Integer Order) {
  // Applies only to actions already in this list; a child of another list or type is ignored.
  if (auto* a = Cast<TContainedAction>(Child); a && a->ActionList() == this) a->SetIndex(Order);
}

// ---- updating the actions of forms --------------------------------------------------------------

namespace {
// Walks the menu and its submenus depth first. done holds the actions already updated, so one
// shared by several items runs its update once.
void UpdateItems(TMenuItem* item, std::vector<TBasicAction*>& done) {
  for (Integer i = 0; i < item->Count(); ++i) {
    TMenuItem* s = item->Items(i);
    if (TBasicAction* a = s->Action(); a && std::find(done.begin(), done.end(), a) == done.end()) {
      done.push_back(a);
      a->Update();
    }
    UpdateItems(s, done);
  }
}

void UpdateControls(TWinControl* w, std::vector<TBasicAction*>& done) {
  for (Integer i = 0; i < w->ControlCount(); ++i) {
    TControl* c = w->Controls(i);
    // Skips a hidden control with everything inside it, so actions used only there are not
    // updated. Menu items are visited whether visible or not.
    if (!c->Visible()) continue;
    if (TBasicAction* a = c->Action(); a && std::find(done.begin(), done.end(), a) == done.end()) {
      done.push_back(a);
      a->Update();
    }
    if (auto* cw = Cast<TWinControl>(c)) UpdateControls(cw, done);
  }
}
}  // namespace

void terrova::vcl::UpdateActionsOf(TCustomForm* form) {
  // Shared by both walks, so an action on a menu item and a button is updated once, during the
  // menu pass. The walk covers the form's controls, not an action set on the form itself.
  std::vector<TBasicAction*> done;
  if (form->Menu()) UpdateItems(form->Menu()->Items(), done);
  UpdateControls(form, done);
}
