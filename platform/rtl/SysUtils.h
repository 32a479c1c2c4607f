// SysUtils: exceptions, strings, conversions, formatting, dates, files.
#pragma once

#include <exception>
#include <utility>

#include "System.h"

// ---- exceptions ---------------------------------------------------------------
// Every exception of the system derives from Exception. Thrown by value, caught
// by reference; Raise rethrows a copy of the most derived type, Clone copies one.
class Exception : public TObject, public std::exception {
  TR_CLASS(Exception, TObject)
  AnsiString Message;
  Integer HelpContext = 0;

  Exception() = default;
  explicit Exception(AnsiString msg, Integer helpContext = 0) : Message(std::move(msg)), HelpContext(helpContext) {}
  const char* what() const noexcept override { return Message.c_str(); }
  [[noreturn]] virtual void Raise() const;
  virtual Exception* Clone() const;
};

#define TR_EXCEPTION(E, P)                                                          \
  class E : public P {                                                              \
    TR_CLASS(E, P)                                                                  \
    E() = default;                                                                  \
    explicit E(AnsiString msg, Integer helpContext = 0) : P(std::move(msg), helpContext) {} \
    [[noreturn]] void Raise() const override { throw *this; }                       \
    Exception* Clone() const override { return new E(*this); }                      \
  };

TR_EXCEPTION(EAbort, Exception)
TR_EXCEPTION(EHeapException, Exception)
TR_EXCEPTION(EOutOfMemory, EHeapException)
TR_EXCEPTION(EInvalidPointer, EHeapException)
TR_EXCEPTION(EExternal, Exception)
TR_EXCEPTION(EIntError, EExternal)
TR_EXCEPTION(EDivByZero, EIntError)
TR_EXCEPTION(ERangeError, EIntError)
TR_EXCEPTION(EIntOverflow, EIntError)
TR_EXCEPTION(EMathError, EExternal)
TR_EXCEPTION(EInvalidOp, EMathError)
TR_EXCEPTION(EZeroDivide, EMathError)
TR_EXCEPTION(EOverflow, EMathError)
TR_EXCEPTION(EUnderflow, EMathError)
TR_EXCEPTION(EAccessViolation, EExternal)
TR_EXCEPTION(EStackOverflow, EExternal)
TR_EXCEPTION(EInvalidCast, Exception)
TR_EXCEPTION(EConvertError, Exception)
TR_EXCEPTION(EAssertionFailed, Exception)
TR_EXCEPTION(EAbstractError, Exception)
TR_EXCEPTION(EIntfCastError, Exception)
TR_EXCEPTION(EPropReadOnly, Exception)
TR_EXCEPTION(EPropWriteOnly, Exception)
TR_EXCEPTION(ESafecallException, Exception)

class EInOutError : public Exception {
  TR_CLASS(EInOutError, Exception)
  Integer ErrorCode = 0;
  EInOutError() = default;
  explicit EInOutError(AnsiString msg, Integer code = 0) : Exception(std::move(msg)), ErrorCode(code) {}
  [[noreturn]] void Raise() const override { throw *this; }
  Exception* Clone() const override { return new EInOutError(*this); }
};

class EOSError : public Exception {
  TR_CLASS(EOSError, Exception)
  Cardinal ErrorCode = 0;
  EOSError() = default;
  explicit EOSError(AnsiString msg, Cardinal code = 0) : Exception(std::move(msg)), ErrorCode(code) {}
  [[noreturn]] void Raise() const override { throw *this; }
  Exception* Clone() const override { return new EOSError(*this); }
};

// Turns whatever was caught into an Exception copy (std exceptions become
// EOutOfMemory or Exception with their text); never returns nullptr.
Exception* AcquireExceptionObject(std::exception_ptr e);

[[noreturn]] void Abort();  // raises EAbort "Operation aborted"
