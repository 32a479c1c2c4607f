// The System unit's process state that programs and scripts read and set:
// the command line, the exit code, the input-output result, the file mode,
// the floating-point control word, the last error of the calling thread, the
// run-time error codes and the platform's random generator.
#pragma once

#include <atomic>

#include "System.h"

// The program's command line: SetCommandLine at start-up (main's arguments);
// without it the process's own arguments are read once.
void SetCommandLine(int argc, const char* const* argv);
// The number of arguments after the program's name; ParamStr(0) is the
// program's path, an index outside the arguments gives ''.
Integer ParamCount();
AnsiString ParamStr(Integer index);
// The arguments as one text, separated by blanks; SetCmdLine replaces it.
AnsiString CmdLine();
void SetCmdLine(const AnsiString& text);

inline Integer ExitCode = 0;
// The mode Reset opens untyped and typed files in (2: read and write).
inline Byte FileMode = 2;
inline bool IsConsole = true;
inline std::atomic<bool> IsMultiThread{false};

// The result of the last input-output operation of the calling thread; reading
// it with IOResult clears it.
Integer IOResult();
void SetInOutRes(Integer code);

// The calling thread's last operating-system error code.
Integer GetLastError();
void SetLastError(Integer code);

// The x87 control word (Default8087CW at start: all exceptions masked,
// extended precision, rounding to nearest). Precision and rounding go to the
// unit; the other bits read back as set, and the exception masks stay on in the unit.
inline constexpr Word kDefault8087CW = 0x1332;
Word Get8087CW();
void Set8087CW(Word cw);

// The run-time error codes; Error raises the platform's exception of the code.
enum TRuntimeError : Byte {
  reNone,
  reOutOfMemory,
  reInvalidPtr,
  reDivByZero,
  reRangeError,
  reIntOverflow,
  reInvalidOp,
  reZeroDivide,
  reOverflow,
  reUnderflow,
  reInvalidCast,
  reAccessViolation,
  rePrivInstruction,
  reControlBreak,
  reStackOverflow,
  reVarTypeCast,
  reVarInvalidOp,
  reVarDispatch,
  reVarArrayCreate,
  reVarNotArray,
  reVarArrayBounds,
  reAssertionFailed,
  reExternalException,
  reIntfCastError,
  reSafeCallError
};
[[noreturn]] void Error(TRuntimeError code);

// The platform's linear congruential generator: RandSeed steps as
// RandSeed * $08088405 + 1; Random(Range) is the high 32 bits of the step
// times Range (0 for a range that is not positive).
Cardinal NextRandSeed(Cardinal seed);
Integer RandomFromSeed(Cardinal seed, Integer range);
