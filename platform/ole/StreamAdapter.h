// StreamAdapter: a stream seen through the COM stream interface.
#pragma once

#include "ClassesCore.h"
#include "OleTypes.h"

enum TStreamOwnership { soReference, soOwned };

inline constexpr HRESULT STG_E_INVALIDFUNCTION = HRESULT(0x80030001u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = HRESULT(0x80030009u);
inline constexpr HRESULT STG_E_REVERTED = HRESULT(0x80030102u);
inline constexpr HRESULT STG_E_CANTSAVE = HRESULT(0x80030103u);
inline constexpr uint32_t STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2;

// The part of the COM stream interface that the adapter gives.
class IStream : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
  virtual HRESULT Seek(Int64 dlibMove, uint32_t dwOrigin, UInt64* libNewPosition) = 0;
  virtual HRESULT SetSize(UInt64 libNewSize) = 0;
  virtual HRESULT Commit(uint32_t grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(UInt64 libOffset, UInt64 cb, uint32_t dwLockType) = 0;
  virtual HRESULT UnlockRegion(UInt64 libOffset, UInt64 cb, uint32_t dwLockType) = 0;

 protected:
  ~IStream() = default;
};

// Errors of the stream become the interface's error codes; an owned stream
// goes with the adapter. Commit does nothing, there is nothing to revert, and
// regions cannot be locked.
class TStreamAdapter : public TInterfacedObject, public IStream {
  TR_CLASS(TStreamAdapter, TInterfacedObject)
  explicit TStreamAdapter(TStream* Stream, TStreamOwnership Ownership = soReference)
      : fStream(Stream), fOwnership(Ownership) {}
  ~TStreamAdapter() override;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  ULONG AddRef() override { return TInterfacedObject::AddRef(); }
  ULONG Release() override { return TInterfacedObject::Release(); }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Seek(Int64 dlibMove, uint32_t dwOrigin, UInt64* libNewPosition) override;
  HRESULT SetSize(UInt64 libNewSize) override;
  HRESULT Commit(uint32_t) override { return S_OK; }
  HRESULT Revert() override { return STG_E_REVERTED; }
  HRESULT LockRegion(UInt64, UInt64, uint32_t) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(UInt64, UInt64, uint32_t) override { return STG_E_INVALIDFUNCTION; }

  TStream* Stream() const { return fStream; }
  TStreamOwnership StreamOwnership() const { return fOwnership; }
  void SetStreamOwnership(TStreamOwnership v) { fOwnership = v; }

 protected:
  TStream* fStream;  // nil: every call fails
  TStreamOwnership fOwnership;
};
