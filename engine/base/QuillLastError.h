// The outcome of the last compile or run error, kept for whoever gave the order.
#pragma once

#include "System.h"

struct TLastScriptError {
  Integer ErrorCode = 0;   // -1 no error, 1 every recorded compile or run error
  AnsiString ErrorMessage;
  Integer ErrorLine = 0;   // -1 when unset
  Integer ErrorChar = 0;   // -1 when unset
};

// The process-wide record (written only on the thread that runs the order).
const TLastScriptError& LastScriptError();
void SetLastScriptError(Integer code, const AnsiString& message, Integer line, Integer ch);
// Code -1, empty message, line and character -1; also forgets the recorded
// operating-system error of the calling thread.
void ClearLastScriptError();

// "Sys_ " + the text of the last operating-system error that our own OS layer
// recorded on this thread since the last clear, + " "; empty when none.
void SystemErrorPrefix(AnsiString& s);

namespace terrova {
// Called by the OS layer when a system call it made failed (code above 0).
void RecordSystemError(Integer code, const AnsiString& text);
}  // namespace terrova

void InitQuillLastError();
void DoneQuillLastError();
