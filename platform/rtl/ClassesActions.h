// Classes: basic actions and the links through which clients follow them.
#pragma once

#include <vector>

#include "ClassesComponents.h"

class TBasicActionLink;

// An action: something a client (a menu item, a button ...) executes; its
// clients hear of its changes through their links.
class TBasicAction : public TComponent {
  TR_CLASS(TBasicAction, TComponent)
  explicit TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}
  ~TBasicAction() override;  // its links and clients let go of it

  // OnExecute: true when there was one.
  virtual bool Execute();
  // OnUpdate: true when there was one.
  virtual bool Update();
  virtual bool HandlesTarget(TObject* Target) { return false; }
  virtual void ExecuteTarget(TObject* Target) {}
  virtual void UpdateTarget(TObject* Target) {}
  TComponent* ActionComponent() const { return fActionComponent; }
  void SetActionComponent(TComponent* Value);  // cleared when that component goes
  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

  // The links that hear of changes.
  void RegisterChanges(TBasicActionLink* Value);
  void UnRegisterChanges(TBasicActionLink* Value);
  // Clients linked without a link object (the user-interface library's
  // controls and menu items, told through its hooks below).
  void RegisterClient(TObject* Client);
  void UnRegisterClient(TObject* Client);
  Integer ClientCount() const { return Integer(fClients.size()); }

  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Tells every link and client the action's state changed.
  void Change();

 private:
  std::vector<TBasicActionLink*> fLinks;
  std::vector<TObject*> fClients;
  TComponent* fActionComponent = nullptr;
};

// A client's hold on an action.
class TBasicActionLink : public TObject {
  TR_CLASS(TBasicActionLink, TObject)
  using CtorArg = TObject*;
  explicit TBasicActionLink(TObject* AClient);
  ~TBasicActionLink() override;  // unregisters from its action

  TBasicAction* Action() const { return fAction; }
  virtual void SetAction(TBasicAction* Value);
  // Runs the action for AComponent (its ActionComponent meanwhile): true when it ran.
  virtual bool Execute(TComponent* AComponent = nullptr);
  virtual bool Update();
  // Whether the action has an OnExecute of its own.
  virtual bool IsOnExecuteLinked() { return true; }
  virtual void AssignClient(TObject* AClient) {}
  // The action changed: OnChange.
  virtual void Change();
  TNotifyEvent OnChange;

 private:
  friend class TBasicAction;
  TBasicAction* fAction = nullptr;
};

namespace terrova {
// How an action reaches the clients registered with RegisterClient; the
// user-interface library sets these.
struct TActionClientHooks {
  void (*Changed)(TBasicAction* Action, TObject* Client) = nullptr;  // the action's state changed
  void (*Released)(TBasicAction* Action, TObject* Client) = nullptr;  // the action goes
};
void SetActionClientHooks(const TActionClientHooks& hooks);
}  // namespace terrova
