/*
 * Spreads an action's changes to its followers and runs it on their behalf. A link and its action
 * point at each other, and RegisterChanges and UnRegisterChanges update both sides together; plain
 * clients sit in a separate list and are reached through the global hooks. Execution goes from a
 * link to the action's OnExecute, with the action component set for the duration.
 */
#include "ClassesActions.h"

#include <algorithm>

namespace {
terrova::TActionClientHooks gHooks;
}  // namespace

void terrova::SetActionClientHooks(const TActionClientHooks& hooks) { gHooks = hooks; }

// ---- TBasicAction ----------------------------------------------------------------------------
TR_CLASS_IMPL(TBasicAction) {}

// Each SetAction(nullptr) comes back through UnRegisterChanges, which erases the link from fLinks.
// That is what ends the loop, so an override of SetAction must still reach the base.
TBasicAction::~TBasicAction() {
  while (!fLinks.empty()) fLinks.back()->SetAction(nullptr);
  std::vector<TObject*> clients = fClients;
  for (TObject* c : clients)
    if (gHooks.Released) gHooks.Released(this, c);
  fClients.clear();
  SetActionComponent(nullptr);
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

void TBasicAction::SetActionComponent(TComponent* Value) {
  if (fActionComponent == Value) return;
  if (fActionComponent) fActionComponent->RemoveFreeNotification(this);
  fActionComponent = Value;
  if (Value) Value->FreeNotification(this);
}

void TBasicAction::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fActionComponent) fActionComponent = nullptr;
}

void TBasicAction::RegisterChanges(TBasicActionLink* Value) {
  if (!Value || Value->fAction == this) return;
  // Leaving the old action first keeps a link in at most one action's list.
  if (Value->fAction) Value->fAction->UnRegisterChanges(Value);
  Value->fAction = this;
  fLinks.push_back(Value);
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* Value) {
  if (!Value || Value->fAction != this) return;
  std::erase(fLinks, Value);
  Value->fAction = nullptr;
}

void TBasicAction::RegisterClient(TObject* Client) {
  // A repeated registration is ignored, so a client is told once per change.
  if (std::find(fClients.begin(), fClients.end(), Client) == fClients.end()) fClients.push_back(Client);
}

void TBasicAction::UnRegisterClient(TObject* Client) { std::erase(fClients, Client); }

void TBasicAction::Change() {
  // Copies: a link or client may let go of the action meanwhile.
  const std::vector<TBasicActionLink*> links = fLinks;
  // Each link is looked up in the live list before its call: if the first of three links
  // unregisters the second, the second is skipped. A link added meanwhile is not in the copy and
  // hears nothing of this change.
  for (TBasicActionLink* l : links)
    if (std::find(fLinks.begin(), fLinks.end(), l) != fLinks.end()) l->Change();
  const std::vector<TObject*> clients = fClients;
  for (TObject* c : clients)
    if (gHooks.Changed && std::find(fClients.begin(), fClients.end(), c) != fClients.end()) gHooks.Changed(this, c);
}

// ---- TBasicActionLink ---------------------------------------------------------------------------
TR_CLASS_IMPL(TBasicActionLink) {}

TBasicActionLink::TBasicActionLink(TObject* AClient) { AssignClient(AClient); }

TBasicActionLink::~TBasicActionLink() { SetAction(nullptr); }

void TBasicActionLink::SetAction(TBasicAction* Value) {
  if (Value == fAction) return;
  if (fAction) fAction->UnRegisterChanges(this);
  if (Value) Value->RegisterChanges(this);
}

bool TBasicActionLink::Execute(TComponent* AComponent) {
  if (!fAction) return false;
  TBasicAction* a = fAction;
  a->SetActionComponent(AComponent);
  // A destructor does the clearing so that it also happens when OnExecute throws.
  struct TClear {
    TBasicAction* A;
    TBasicActionLink* L;
    // The action may have gone while it ran; then the link let go of it.
    ~TClear() {
      if (L->fAction == A) A->SetActionComponent(nullptr);
    }
  } clear{a, this};
  return a->Execute();
}

bool TBasicActionLink::Update() { return fAction && fAction->Update(); }

void TBasicActionLink::Change() {
  if (OnChange) OnChange(this);
}

// ---- TComponent's part -------------------------------------------------------------------------
bool TComponent::ExecuteAction(TBasicAction* Action) {
  // The base HandlesTarget refuses every target, so ExecuteTarget is reached only for an action
  // class that overrides it and accepts this component.
  if (!Action || !Action->HandlesTarget(this)) return false;
  Action->ExecuteTarget(this);
  return true;
}

bool TComponent::UpdateAction(TBasicAction* Action) {
  if (!Action || !Action->HandlesTarget(this)) return false;
  Action->UpdateTarget(this);
  return true;
}
