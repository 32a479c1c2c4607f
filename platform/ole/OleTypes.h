// OleTypes: result codes, GUIDs, the dispatch records, TInterfacedObject and ComPtr.
#pragma once

#include <atomic>
#include <utility>

#include "ComBase.h"
#include "Variants.h"

// ---- result codes ---------------------------------------------------------------------
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HRESULT(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = HRESULT(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = HRESULT(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = HRESULT(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = HRESULT(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = HRESULT(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = HRESULT(0x8002000Bu);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = HRESULT(0x8002000Cu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = HRESULT(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = HRESULT(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HRESULT(0x8002000Fu);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = HRESULT(0x80020011u);

// ---- GUIDs ------------------------------------------------------------------------------
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
AnsiString GUIDToString(const TGUID& g);
// The braced form in either case; anything else raises EConvertError
// "'%s' is not a valid GUID value".
TGUID StringToGUID(const AnsiString& s);
HRESULT CreateGUID(TGUID& g);  // a random (version 4) GUID
inline bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

// ---- dispatch records ---------------------------------------------------------------------
inline constexpr Word DISPATCH_METHOD = 1;
inline constexpr Word DISPATCH_PROPERTYGET = 2;
inline constexpr Word DISPATCH_PROPERTYPUT = 4;
inline constexpr Word DISPATCH_PROPERTYPUTREF = 8;

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

// The arguments of Invoke: rgvarg holds them last first; the named ones
// (rgdispidNamedArgs, cNamedArgs of them) come first in rgvarg.
struct DISPPARAMS {
  Variant* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  UINT cArgs = 0;
  UINT cNamedArgs = 0;
};

// What Invoke reports with DISP_E_EXCEPTION.
struct EXCEPINFO {
  Word wCode = 0;
  WideString bstrSource;
  WideString bstrDescription;
  WideString bstrHelpFile;
  uint32_t dwHelpContext = 0;
  HRESULT scode = 0;
};

// ---- objects with interfaces -------------------------------------------------------------------
// An object whose interfaces share one reference count; it frees itself when
// the last reference goes. Descendants answer their own interfaces in
// QueryInterface and pass the others on.
class TInterfacedObject : public TObject, public virtual IUnknown {
  TR_CLASS(TInterfacedObject, TObject)
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  ULONG AddRef() override;
  ULONG Release() override;
  Integer RefCount() const { return fRefCount.load(std::memory_order_relaxed); }

 protected:
  // Stores itf in *obj with a new reference: the answer for an interface found.
  HRESULT Provide(void* itf, void** obj) {
    *obj = itf;
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<Integer> fRefCount{0};
};

namespace terrova {

template <class I> constexpr const TGUID& IIDOf();
template <> constexpr const TGUID& IIDOf<IUnknown>() { return IID_IUnknown; }
template <> constexpr const TGUID& IIDOf<IDispatch>() { return IID_IDispatch; }
// Interfaces of our own declare `static constexpr TGUID IID`.
template <class I> constexpr const TGUID& IIDOf() { return I::IID; }

// Holds one reference to an interface.
template <class I> class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  explicit ComPtr(I* p) : fPtr(p) {  // takes a new reference
    if (fPtr) fPtr->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.fPtr) {}
  ComPtr(ComPtr&& o) noexcept : fPtr(std::exchange(o.fPtr, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(const ComPtr& o) {
    ComPtr(o).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  // Adopts a reference that the caller already holds.
  static ComPtr Attach(I* p) {
    ComPtr c;
    c.fPtr = p;
    return c;
  }
  I* Detach() { return std::exchange(fPtr, nullptr); }
  void Reset() {
    if (I* p = std::exchange(fPtr, nullptr)) p->Release();
  }
  // For out parameters: drops the current reference and lends the slot.
  I** Put() {
    Reset();
    return &fPtr;
  }
  void Swap(ComPtr& o) noexcept { std::swap(fPtr, o.fPtr); }

  I* Get() const { return fPtr; }
  I* operator->() const { return fPtr; }
  I& operator*() const { return *fPtr; }
  explicit operator bool() const { return fPtr != nullptr; }
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.fPtr == b.fPtr; }

  // QueryInterface for J; empty when the object does not implement it.
  template <class J> ComPtr<J> As() const {
    void* p = nullptr;
    if (!fPtr || fPtr->QueryInterface(IIDOf<J>(), &p) != S_OK || !p) return {};
    return ComPtr<J>::Attach(static_cast<J*>(p));
  }

 private:
  I* fPtr = nullptr;
};

}  // namespace terrova
