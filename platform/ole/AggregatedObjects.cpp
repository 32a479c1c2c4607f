/*
 * Forwards identity and reference counting to a controller; TContainedObject answers queries
 * itself, yet references it hands out still count on the controller, which must therefore outlive
 * its parts.
 */
#include "AggregatedObjects.h"

#include "TypInfo.h"

TR_CLASS_IMPL(TAggregatedObject) {}
TR_CLASS_IMPL(TContainedObject) {}
TR_CLASS_IMPL(TClassHelperBase) {}

HRESULT TAggregatedObject::QueryInterface(const TGUID& iid, void** obj) { return fController->QueryInterface(iid, obj); }
ULONG TAggregatedObject::AddRef() { return fController->AddRef(); }
ULONG TAggregatedObject::Release() { return fController->Release(); }

HRESULT TContainedObject::QueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  if (iid == IID_IUnknown) {
    *obj = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  return GetInterface(iid, obj) ? S_OK : E_NOINTERFACE;
}
