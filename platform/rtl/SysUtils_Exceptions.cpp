/*
 * Supplies the bodies of the exception classes and the routines that create, copy, show and throw
 * exception objects. The terrova::NewException functions build a heap object from a class
 * reference, and all of them end in NewException, which checks the class. AcquireExceptionObject
 * goes the other way and turns a caught C++ exception into such an object; in both cases the
 * caller receives the pointer. Apart from that, a lock-guarded list of procedures can be run until
 * one refuses, and the package calls do nothing but throw.
 */
#include <new>
#include <vector>

#include "DialogService.h"
#include "RtlConsts.h"
#include "SysUtils.h"
#include "TypInfo.h"

TR_CLASS_IMPL(Exception) {}
// A throw copies by static type, so this body throws a plain Exception; a derived class keeps its
// type only through a Raise of its own. The same holds for Clone.
void Exception::Raise() const { throw *this; }
Exception* Exception::Clone() const { return new Exception(*this); }

TR_CLASS_IMPL(EAbort) {}
TR_CLASS_IMPL(EHeapException) {}
TR_CLASS_IMPL(EOutOfMemory) {}
TR_CLASS_IMPL(EInvalidPointer) {}
TR_CLASS_IMPL(EExternal) {}
TR_CLASS_IMPL(EIntError) {}
TR_CLASS_IMPL(EDivByZero) {}
TR_CLASS_IMPL(ERangeError) {}
TR_CLASS_IMPL(EIntOverflow) {}
TR_CLASS_IMPL(EMathError) {}
TR_CLASS_IMPL(EInvalidOp) {}
TR_CLASS_IMPL(EZeroDivide) {}
TR_CLASS_IMPL(EOverflow) {}
TR_CLASS_IMPL(EUnderflow) {}
TR_CLASS_IMPL(EAccessViolation) {}
TR_CLASS_IMPL(EStackOverflow) {}
TR_CLASS_IMPL(EInvalidCast) {}
TR_CLASS_IMPL(EConvertError) {}
TR_CLASS_IMPL(EAssertionFailed) {}
TR_CLASS_IMPL(EAbstractError) {}
TR_CLASS_IMPL(EIntfCastError) {}
TR_CLASS_IMPL(EPropReadOnly) {}
TR_CLASS_IMPL(EPropWriteOnly) {}
TR_CLASS_IMPL(ESafecallException) {}
TR_CLASS_IMPL(EControlC) {}
TR_CLASS_IMPL(EExternalException) {}
TR_CLASS_IMPL(EPrivilege) {}
TR_CLASS_IMPL(EInvalidContainer) {}
TR_CLASS_IMPL(EInvalidInsert) {}
TR_CLASS_IMPL(EPackageError) {}
TR_CLASS_IMPL(EInOutError) {}
TR_CLASS_IMPL(EOSError) {}
TR_CLASS_IMPL(EWin32Error) {}

Exception* terrova::NewException(TClass cls, AnsiString message, Integer helpContext) {
  if (!cls || !cls->InheritsFrom(Exception::StaticClass())) RaiseInvalidCast();
  TObject* o = cls->CreateInstance(nullptr);
  auto* e = dynamic_cast<Exception*>(o);
  if (!e) {
    // The new object is freed before the throw, as nobody else holds it yet.
    delete o;
    RaiseInvalidCast();
  }
  e->Message = std::move(message);
  e->HelpContext = helpContext;
  return e;
}
Exception* terrova::NewExceptionFmt(TClass cls, const AnsiString& fmt, const TVarRec* args, int count,
                                    Integer helpContext) {
  // The message is formatted before NewException sees cls, so a malformed format raises
  // EConvertError first.
  return NewException(cls, FormatV(fmt, args, count, GlobalFormatSettings()), helpContext);
}
Exception* terrova::NewExceptionRes(TClass cls, Integer ident, Integer helpContext) {
  return NewException(cls, LoadStr(ident), helpContext);
}
Exception* terrova::NewExceptionResFmt(TClass cls, Integer ident, const TVarRec* args, int count, Integer helpContext) {
  return NewExceptionFmt(cls, LoadStr(ident), args, count, helpContext);
}

// The handlers go from specific to general: bad_alloc is itself a std::exception and would lose
// its own class if the two were swapped. e must not be null.
Exception* AcquireExceptionObject(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const Exception& x) {
    return x.Clone();
  } catch (const std::bad_alloc&) {
    return new EOutOfMemory(RtlConsts::SOutOfMemory);
  } catch (const std::exception& x) {
    return new Exception(x.what());
  } catch (...) {
    return new Exception("Unknown exception");
  }
}

void Abort() { throw EAbort(RtlConsts::SOperationAborted); }
void OutOfMemoryError() { throw EOutOfMemory(RtlConsts::SOutOfMemory); }

void ShowException(TObject* exceptObject, const void*) {
  auto* e = dynamic_cast<Exception*>(exceptObject);
  // An object that is no Exception shows its class name, and a null pointer an empty text.
  AnsiString text = e ? e->Message : exceptObject ? AnsiString(exceptObject->ClassType()->Name) : AnsiString();
  MessageDlg(ApplicationTitle(), text, mtError, TMsgDlgButtons{mbOK}, mbOK);
}

namespace {
std::mutex gTerminateLock;
// Built on first use, so procedures may be added while other files' static objects are still being
// set up.
std::vector<TTerminateProc>& TerminateProcs() {
  static std::vector<TTerminateProc> procs;
  return procs;
}
}  // namespace
void AddTerminateProc(TTerminateProc proc) {
  std::lock_guard<std::mutex> lock(gTerminateLock);
  TerminateProcs().push_back(proc);
}
bool CallTerminateProcs() {
  std::vector<TTerminateProc> procs;
  {
    std::lock_guard<std::mutex> lock(gTerminateLock);
    // The procedures run on a copy, outside the lock, so one of them may call AddTerminateProc
    // without deadlock; what it adds waits for the next run.
    procs = TerminateProcs();
  }
  for (TTerminateProc p : procs)
    if (!p()) return false;
  return true;
}

namespace {
constexpr const char* SErrorLoadingPackage = "Can't load package %s.\r\n%s";
constexpr const char* SPackagesNotSupported = "This program loads no packages";
constexpr const char* SInvalidPackageHandle = "Invalid package handle";
}  // namespace

Cardinal LoadPackage(const AnsiString& name) {
  throw EPackageError(Format(SErrorLoadingPackage, name, SPackagesNotSupported));
}
void UnloadPackage(Cardinal) { throw EPackageError(SInvalidPackageHandle); }
void InitializePackage(Cardinal) { throw EPackageError(SInvalidPackageHandle); }
void FinalizePackage(Cardinal) { throw EPackageError(SInvalidPackageHandle); }

void RaiseInvalidCast() { throw EInvalidCast(RtlConsts::SInvalidCast); }
