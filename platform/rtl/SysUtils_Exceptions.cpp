#include <new>

#include "RtlConsts.h"
#include "SysUtils.h"
#include "TypInfo.h"

TR_CLASS_IMPL(Exception) {}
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
TR_CLASS_IMPL(EInOutError) {}
TR_CLASS_IMPL(EOSError) {}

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

void RaiseInvalidCast() { throw EInvalidCast(RtlConsts::SInvalidCast); }
