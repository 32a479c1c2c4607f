#include "ComObj.h"

#include <vector>

#include "TextCodec.h"
#include "TypInfo.h"

TR_CLASS_IMPL(EOleError) {}
TR_CLASS_IMPL(EOleSysError) {}
TR_CLASS_IMPL(EOleException) {}

namespace {
AnsiString OleErrorText(HRESULT code) { return Format("OLE error %.8X", Integer(code)); }
AnsiString Narrow(const WideString& w) { return terrova::Utf8FromWide(w); }
WideString Widen(const AnsiString& s) { return terrova::WideFromText(s); }
}  // namespace

EOleSysError::EOleSysError(AnsiString msg, HRESULT code, Integer helpContext)
    : EOleError(msg.empty() ? OleErrorText(code) : std::move(msg), helpContext), ErrorCode(code) {}

EOleException::EOleException(AnsiString msg, HRESULT code, AnsiString source, AnsiString helpFile,
                             Integer helpContext)
    : EOleSysError(std::move(msg), code, helpContext), Source(std::move(source)), HelpFile(std::move(helpFile)) {}

void OleError(HRESULT code) { throw EOleSysError("", code); }

void DispatchInvokeError(HRESULT status, const EXCEPINFO& info) {
  if (status != DISP_E_EXCEPTION) OleError(status);
  HRESULT code = info.scode ? info.scode : DISP_E_EXCEPTION;
  throw EOleException(Narrow(info.bstrDescription), code, Narrow(info.bstrSource), Narrow(info.bstrHelpFile),
                      Integer(info.dwHelpContext));
}

namespace terrova {

IDispatch* VarToDispatch(const Variant& v) {
  const Variant& d = v.Deref();
  if (d.VType() == varDispatch) return d.RawDispatch();
  if (d.VType() == (varByRef | varDispatch) && d.RawRef()) return *static_cast<IDispatch**>(d.RawRef());
  return nullptr;
}

Variant DispatchInvoke(IDispatch* disp, const AnsiString& name, Word flags, std::span<const Variant> args) {
  if (!disp) throw EVariantDispatchError("Variant does not reference an automation object");
  WideString wide = Widen(name);
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = disp->GetIDsOfNames(&wide, 1, 0, &id);
  if (FAILED(hr)) OleError(hr);
  std::vector<Variant> packed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = packed.data();
  params.cArgs = UINT(packed.size());
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  Variant result;
  EXCEPINFO info;
  UINT argErr = 0;
  hr = disp->Invoke(id, flags, &params, &result, &info, &argErr);
  if (FAILED(hr)) DispatchInvokeError(hr, info);
  return result;
}

Variant DispatchInvoke(const Variant& v, const AnsiString& name, Word flags, std::span<const Variant> args) {
  return DispatchInvoke(VarToDispatch(v), name, flags, args);
}

}  // namespace terrova
