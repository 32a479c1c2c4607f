// ComObj: OLE errors and late-bound calls through IDispatch.
#pragma once

#include <span>

#include "OleTypes.h"

TR_EXCEPTION(EOleError, Exception)

// A failed call: the HRESULT, and "OLE error %.8X" when no message is given.
class EOleSysError : public EOleError {
  TR_CLASS(EOleSysError, EOleError)
  HRESULT ErrorCode = 0;
  EOleSysError() = default;
  EOleSysError(AnsiString msg, HRESULT code, Integer helpContext = 0);
  TR_EXCEPTION_COPIES(EOleSysError)
};

// An exception that the called object described in its EXCEPINFO.
class EOleException : public EOleSysError {
  TR_CLASS(EOleException, EOleSysError)
  AnsiString Source;
  AnsiString HelpFile;
  EOleException() = default;
  EOleException(AnsiString msg, HRESULT code, AnsiString source, AnsiString helpFile, Integer helpContext);
  TR_EXCEPTION_COPIES(EOleException)
};

[[noreturn]] void OleError(HRESULT code);  // raises EOleSysError
inline void OleCheck(HRESULT code) {
  if (FAILED(code)) OleError(code);
}
// Raises what Invoke reported: EOleException for DISP_E_EXCEPTION, EOleSysError otherwise.
[[noreturn]] void DispatchInvokeError(HRESULT status, const EXCEPINFO& info);

namespace terrova {
// Resolves name with GetIDsOfNames and calls it with Invoke; args are in
// call order (first first) and go to Invoke last first. Property puts pass
// the value as the last argument, named DISPID_PROPERTYPUT.
Variant DispatchInvoke(IDispatch* disp, const AnsiString& name, Word flags, std::span<const Variant> args = {});
// The same for a Variant holding a dispatch interface (references followed);
// any other Variant raises EVariantDispatchError.
Variant DispatchInvoke(const Variant& v, const AnsiString& name, Word flags, std::span<const Variant> args = {});
// The dispatch interface a Variant holds (references followed), or nil.
IDispatch* VarToDispatch(const Variant& v);
}  // namespace terrova
