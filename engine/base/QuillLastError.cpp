/*
 * Holds the last script error in one process-wide record and the last operating-system error in a
 * record per thread. ClearLastScriptError resets both, so SystemErrorPrefix reports just what the
 * calling thread recorded since then.
 */
#include "QuillLastError.h"

namespace {
TLastScriptError gLastError;

struct TSystemError {
  Integer Code = 0;
  AnsiString Text;
};
thread_local TSystemError tSystemError;
}  // namespace

const TLastScriptError& LastScriptError() { return gLastError; }

void SetLastScriptError(Integer code, const AnsiString& message, Integer line, Integer ch) {
  gLastError.ErrorCode = code;
  gLastError.ErrorMessage = message;
  gLastError.ErrorLine = line;
  gLastError.ErrorChar = ch;
}

void ClearLastScriptError() {
  SetLastScriptError(-1, AnsiString(), -1, -1);
  tSystemError = TSystemError();
}

void SystemErrorPrefix(AnsiString& s) {
  s.clear();
  // A recorded text of "File not found" gives "Sys_ File not found "; with code 0, s stays empty.
  if (tSystemError.Code > 0) s = "Sys_ " + tSystemError.Text + " ";
}

void terrova::RecordSystemError(Integer code, const AnsiString& text) {
  tSystemError.Code = code;
  tSystemError.Text = text;
}

void InitQuillLastError() {}

void DoneQuillLastError() {
  gLastError.ErrorMessage.clear();
  gLastError.ErrorMessage.shrink_to_fit();
}
