// Objects that are parts of another: their IUnknown is the controller's.
#pragma once

#include "OleTypes.h"

// Answers IUnknown through its controller (held without a reference: the
// controller owns this object).
class TAggregatedObject : public TObject, public virtual IUnknown {
  TR_CLASS(TAggregatedObject, TObject)
  explicit TAggregatedObject(IUnknown* controller) : fController(controller) {}
  TAggregatedObject(const TAggregatedObject&) = delete;
  TAggregatedObject& operator=(const TAggregatedObject&) = delete;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  ULONG AddRef() override;
  ULONG Release() override;
  IUnknown* Controller() const { return fController; }

 private:
  IUnknown* fController;
};

// Answers queries from its own interfaces; counts through the controller.
class TContainedObject : public TAggregatedObject {
  TR_CLASS(TContainedObject, TAggregatedObject)
  using TAggregatedObject::TAggregatedObject;
  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
};

// The base of class helpers: the instance the helper works on.
class TClassHelperBase : public TObject {
  TR_CLASS(TClassHelperBase, TObject)
  TClassHelperBase() = default;
  explicit TClassHelperBase(TObject* instance) : FInstance(instance) {}

 protected:
  TObject* FInstance = nullptr;
};
