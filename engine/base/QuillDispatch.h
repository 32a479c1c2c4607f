// What the engine's IDispatch objects share: no type information, one
// QueryInterface, and (for those that count their own references) one
// reference count that frees the object at its last Release.
#pragma once

#include <atomic>

#include "ComBase.h"
#include "OleTypes.h"

// Answers IUnknown and IDispatch, and what OtherInterface gives; a new
// reference for every interface answered. Descendants give AddRef, Release,
// GetIDsOfNames and Invoke.
class TQuillDispatch : public IDispatch {
 public:
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch) *obj = static_cast<IDispatch*>(this);
    else if (void* other = OtherInterface(iid)) *obj = other;
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }

 protected:
  ~TQuillDispatch() = default;
  // A further interface of the object for iid (the pointer to that
  // interface, as QueryInterface hands it out), nil for none.
  virtual void* OtherInterface(const TGUID&) { return nullptr; }
};

// A dispatch object that counts its own references (0 after creation) and
// deletes itself when the last one goes.
class TQuillCountedDispatch : public TQuillDispatch {
 public:
  ULONG AddRef() override { return ULONG(fRefCount.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() override {
    Integer n = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return ULONG(n);
  }
  Integer RefCount() const { return fRefCount.load(std::memory_order_relaxed); }

 protected:
  TQuillCountedDispatch() = default;
  virtual ~TQuillCountedDispatch() = default;
  TQuillCountedDispatch(const TQuillCountedDispatch&) = delete;
  TQuillCountedDispatch& operator=(const TQuillCountedDispatch&) = delete;

  std::atomic<Integer> fRefCount{0};
};
