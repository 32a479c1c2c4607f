// ActnList: actions and action lists. A menu item or control linked to an
// action takes its caption, state and short cut, and its click executes it.
#pragma once

#include <vector>

#include "ClassesActions.h"
#include "TypInfo.h"
#include "VclClass.h"

class TActionList;
class TCustomImageList;
class TCustomForm;

using TActionEvent = terrova::Delegate<void(TBasicAction* Action, bool& Handled)>;
using THintEvent = terrova::Delegate<void(AnsiString& HintStr, bool& CanShow)>;
TR_METHOD_TYPE(TActionEvent, "Action", "Handled")
TR_METHOD_TYPE(THintEvent, "HintStr", "CanShow")
TR_ENUM(TActionListState, asNormal, asSuspended, asSuspendedEnabled)

class TContainedAction : public TBasicAction {
  TR_CLASS(TContainedAction, TBasicAction)
  explicit TContainedAction(TComponent* AOwner) : TBasicAction(AOwner) {}
  ~TContainedAction() override;
  TR_SETTER_PROPERTY(TActionList*, ActionList);
  TR_FIELD_PROPERTY(const AnsiString&, Category)
  Integer Index() const;
  void SetIndex(Integer v);
  bool Execute() override;
  bool Update() override;

  bool HasParent() override { return true; }
  TComponent* GetParentComponent() override;
  void SetParentComponent(TComponent* Value) override;

 private:
  TActionList* fActionList = nullptr;
  AnsiString fCategory;
};

class TCustomAction : public TContainedAction {
  TR_CLASS(TCustomAction, TContainedAction)
  explicit TCustomAction(TComponent* AOwner) : TContainedAction(AOwner) {}
  TR_SETTER_PROPERTY(const AnsiString&, Caption);
  TR_SETTER_PROPERTY(bool, Checked);
  TR_SETTER_PROPERTY(bool, Enabled);
  TR_SETTER_PROPERTY(bool, Visible);
  TR_FIELD_PROPERTY(bool, AutoCheck)
  TR_FIELD_PROPERTY(Integer, GroupIndex)
  TR_SETTER_PROPERTY(Integer, HelpContext);
  TR_SETTER_PROPERTY(const AnsiString&, Hint);
  TR_SETTER_PROPERTY(Integer, ImageIndex);
  TR_SETTER_PROPERTY(Word, ShortCut);
  // Executes when enabled (checking an AutoCheck action first).
  bool Execute() override;
  THintEvent OnHint;

 private:
  AnsiString fCaption, fHint;
  bool fChecked = false, fEnabled = true, fVisible = true, fAutoCheck = false;
  Integer fGroupIndex = 0, fHelpContext = 0, fImageIndex = -1;
  Word fShortCut = 0;
};

TR_PUBLISHED_CLASS(TAction, TCustomAction);

class TActionList : public TComponent {
  TR_CLASS(TActionList, TComponent)
  explicit TActionList(TComponent* AOwner) : TComponent(AOwner) {}
  ~TActionList() override;
  Integer ActionCount() const { return Integer(fActions.size()); }
  TContainedAction* Actions(Integer Index) const;
  TR_SETTER_PROPERTY(TCustomImageList*, Images);
  TR_FIELD_PROPERTY(TActionListState, State)
  // The list's own OnExecute / OnUpdate for an action (true when they handled it).
  bool ExecuteAction(TBasicAction* Action) override;
  bool UpdateAction(TBasicAction* Action) override;
  // Executes the enabled action with this short cut; false when none has it.
  bool IsShortCut(Word ShortCut);
  TActionEvent OnExecute;
  TActionEvent OnUpdate;
  TNotifyEvent OnChange;

  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void SetChildOrder(TComponent* Child, Integer Order) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DefineProperties(TFiler* Filer) override;

 private:
  friend class TContainedAction;
  std::vector<TContainedAction*> fActions;
  TCustomImageList* fImages = nullptr;
  TActionListState fState = asNormal;
};

namespace terrova::vcl {
// Links a client (a control, a menu item) to an action, or unlinks it: the
// client takes the action's state now and at each change.
// Makes actions tell controls and menu items of their changes and their end.
void InstallActionClientHooks();
template <class C> void LinkAction(C* client, TBasicAction*& field, TBasicAction* v) {
  if (field == v) return;
  InstallActionClientHooks();
  if (field) field->UnRegisterClient(client);
  field = v;
  if (v) {
    v->RegisterClient(client);
    client->ActionChange(v, client->ComponentState().Contains(csLoading));
  }
}
// A client's click: its own handler when it has one that is not the
// action's, else the action (answers false when the client has none).
template <class C> bool ClickAction(C* client, TBasicAction* action) {
  if (!action || (client->OnClick && !(client->OnClick == action->OnExecute))) return false;
  action->SetActionComponent(client);
  action->Execute();
  action->SetActionComponent(nullptr);
  return true;
}
// Updates the actions of the visible forms' controls and menu items (the
// application does it when idle).
void UpdateActionsOf(TCustomForm* form);
}  // namespace terrova::vcl
