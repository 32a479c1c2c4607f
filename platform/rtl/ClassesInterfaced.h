// Classes: TInterfacedPersistent, a persistent object that answers IUnknown
// without being reference counted itself: AddRef and Release go to its owner's
// interface when the owner has one, else do nothing.
#pragma once

#include "ClassesCore.h"
#include "ComBase.h"

class TInterfacedPersistent : public TPersistent, public IUnknown {
  TR_CLASS(TInterfacedPersistent, TPersistent)
  TInterfacedPersistent() = default;
  // IUnknown only: S_OK with this object's interface, else E_NOINTERFACE and nil.
  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  ULONG AddRef() override;
  ULONG Release() override;
  void AfterConstruction() override;

 private:
  IUnknown* fOwnerInterface = nullptr;
};
