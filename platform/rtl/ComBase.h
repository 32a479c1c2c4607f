// ComBase: the reference-counted interface base that Variant and the OLE layer share.
#pragma once

#include <cstdint>

#include "System.h"

using HRESULT = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using LCID = uint32_t;
using DISPID = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  friend bool operator==(const TGUID&, const TGUID&) = default;
};
using TIID = TGUID;
using TCLSID = TGUID;

inline constexpr TGUID GUID_NULL{};
inline constexpr TGUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr TGUID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Interfaces derive virtually from IUnknown, so that an object implementing
// several of them has one reference count and one identity.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct DISPPARAMS;  // OleTypes.h
struct EXCEPINFO;   // OleTypes.h
class ITypeInfo;    // not provided: GetTypeInfo answers nil
class Variant;      // Variants.h
using WideString = std::u16string;

// Late-bound calls: names resolve to dispatch ids, Invoke calls by id with the
// arguments last first.
class IDispatch : public virtual IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(const WideString* names, UINT count, LCID lcid, DISPID* dispIds) = 0;
  virtual HRESULT Invoke(DISPID dispId, Word flags, DISPPARAMS* params, Variant* result, EXCEPINFO* excepInfo,
                         UINT* argErr) = 0;

 protected:
  ~IDispatch() = default;
};
