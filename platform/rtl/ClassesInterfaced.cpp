/*
 * Looks up the owner's IUnknown once, after construction, and forwards reference counting to it.
 */
#include "ClassesInterfaced.h"

#include "TypInfo.h"

TR_CLASS_IMPL(TInterfacedPersistent) {}

void TInterfacedPersistent::AfterConstruction() {
  TPersistent::AfterConstruction();
  if (TPersistent* owner = GetOwner()) fOwnerInterface = dynamic_cast<IUnknown*>(owner);
}

HRESULT TInterfacedPersistent::QueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return E_NOINTERFACE;
  if (iid == IID_IUnknown) {
    *obj = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}

// Without an owner's interface the result is the constant ULONG(-1), not a count, and nothing is
// released.
ULONG TInterfacedPersistent::AddRef() { return fOwnerInterface ? fOwnerInterface->AddRef() : ULONG(-1); }
ULONG TInterfacedPersistent::Release() { return fOwnerInterface ? fOwnerInterface->Release() : ULONG(-1); }
