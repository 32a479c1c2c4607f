/*
 * Passes COM stream calls on to a TStream and turns the exceptions it raises into result codes.
 * Pointer and origin arguments are checked first, then the presence of the stream, and only then
 * is the call made, inside a try block.
 */
#include "StreamAdapter.h"

#include "TypInfo.h"

TR_CLASS_IMPL(TStreamAdapter) {}

TStreamAdapter::~TStreamAdapter() {
  // Ownership is read here, not at construction, so a later SetStreamOwnership still decides
  // whether the stream is deleted.
  if (fOwnership == soOwned) delete fStream;
}

HRESULT TStreamAdapter::QueryInterface(const TGUID& iid, void** obj) {
  if (iid == IStream::IID) return Provide(static_cast<IStream*>(this), obj);
  return TInterfacedObject::QueryInterface(iid, obj);
}

HRESULT TStreamAdapter::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (!pv) return STG_E_INVALIDPOINTER;
  if (!fStream) return E_UNEXPECTED;
  try {
    // LongInt is signed, so larger requests are cut to 0x7FFFFFFF; the caller learns the real
    // count from *pcbRead.
    const LongInt n = fStream->Read(pv, LongInt(std::min<ULONG>(cb, 0x7FFFFFFF)));
    if (pcbRead) *pcbRead = ULONG(n);
    return S_OK;
  } catch (const Exception&) {
    return S_FALSE;
  }
}

HRESULT TStreamAdapter::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (!pv) return STG_E_INVALIDPOINTER;
  if (!fStream) return E_UNEXPECTED;
  try {
    const LongInt n = fStream->Write(pv, LongInt(std::min<ULONG>(cb, 0x7FFFFFFF)));
    if (pcbWritten) *pcbWritten = ULONG(n);
    return S_OK;
  } catch (const Exception&) {
    return STG_E_CANTSAVE;
  }
}

HRESULT TStreamAdapter::Seek(Int64 dlibMove, uint32_t dwOrigin, UInt64* libNewPosition) {
  if (dwOrigin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  if (!fStream) return E_UNEXPECTED;
  try {
    const Int64 pos = fStream->Seek(dlibMove, TSeekOrigin(dwOrigin));
    if (libNewPosition) *libNewPosition = UInt64(pos);
    return S_OK;
  } catch (const Exception&) {
    return STG_E_INVALIDPOINTER;
  }
}

HRESULT TStreamAdapter::SetSize(UInt64 libNewSize) {
  if (!fStream) return E_UNEXPECTED;
  try {
    fStream->SetSize(Int64(libNewSize));
    // The size is read back to catch a stream that ends up with another size without raising.
    return UInt64(fStream->Size()) == libNewSize ? S_OK : E_FAIL;
  } catch (const Exception&) {
    return E_UNEXPECTED;
  }
}
