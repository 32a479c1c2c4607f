// QuillPascal: the Pascal runner's run-time library. Folders, mathematics,
// memory blocks, strings, ordinals, small sets, text and untyped files, all
// registered for TDelphiRunner only.
#pragma once

#include "ComBase.h"
#include "QuillBind.h"

// Registers the Pascal runner and its run-time library (once however often
// it is called; DoneQuillPascal undoes the matching call).
void InitQuillPascal();
void DoneQuillPascal();

void RegisterPascalRtl();           // the routines of the library, then the file routines
void RegisterPascalFileRoutines();

// ---- script file variables ---------------------------------------------------------------
struct TPascalFileRec;  // an untyped file
struct TPascalTextRec;  // a text file

// The reference-counted file object that AssignFile stores in a script variable.
class IScriptFile : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x3C51A7E2, 0x6D0B, 0x4E1F, {0x9A, 0x21, 0x5E, 0x77, 0x0C, 0x4B, 0xD2, 0x13}};
  virtual TPascalFileRec& FileRec() = 0;
  virtual TPascalTextRec& TextRec() = 0;
  virtual bool GetIsText() = 0;
  virtual void SetIsText(bool value) = 0;

 protected:
  ~IScriptFile() = default;
};

// The file object a script value holds (directly or by reference), else nil.
IScriptFile* ScriptFileOf(const Variant& v);

namespace terrova::pascal {
// Enters m (filled by the caller) among the routines of TDelphiRunner.
TMethodInfo* RegisterPascalMethod(const char* name, TMethodInfo* m);

// The I/O error of the platform for an error code ("I/O error %d").
// EInOutError with the platform's text for the code ("I/O error N" for codes without one).
[[noreturn]] void RaiseInOutError(Integer code);
AnsiString InOutErrorText(Integer code);
Integer InOutCodeOfErrno(int err);
// The I/O error of a failed system call's err; the system's own text feeds SystemErrorPrefix.
[[noreturn]] void RaiseInOutErrno(int err);
void InOutCheck(bool ok);  // the I/O error of errno when ok is false
// An integer result: Integer when it fits, else Int64.
Variant WholeNumber(Int64 n);

// Memory blocks that scripts hold as integer addresses. An address names a
// byte inside a live block; anything else raises EInvalidPointer.
Integer ScriptGetMem(Integer size);          // 0 for a size of 0 or less
void ScriptFreeMem(Integer address);         // the start of a live block; 0 does nothing
Integer ScriptReallocMem(Integer address, Integer size);
// count bytes from address, all inside one block (nil for a count of 0 or less).
Byte* ScriptMemory(Integer address, Int64 count);
Integer ScriptBlockCount();                  // live blocks

// The generator behind Random and Randomize.
void SetRandomSeed(Cardinal seed);
Cardinal RandomSeed();
}  // namespace terrova::pascal

// ---- registration ---------------------------------------------------------------------------
// A routine only the scripts of the Pascal runner see: a function pointer or a
// callable as bind::Unit::routine takes them; a callable of the form
// (Integer argc, Variant* args, Variant& result) is a count routine.
template <class F> TMethodInfo* RegisterPascalProc(const char* name, F fn, std::initializer_list<const char*> names = {}) {
  return terrova::pascal::RegisterPascalMethod(name, bind::detail::RoutineInfo(std::move(fn), names));
}
