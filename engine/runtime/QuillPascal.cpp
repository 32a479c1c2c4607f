// The Pascal run-time library: folders, mathematics, memory blocks, strings,
// ordinals and small sets, and the registration of the whole library.
#include "QuillPascal.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "MemHandles.h"
#include "QuillExternal.h"
#include "QuillLastError.h"
#include "QuillRights.h"
#include "QuillRunner.h"
#include "RtlConsts.h"
#include "RtlInit.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"

namespace terrova::pascal {

// Supplies the routines that Pascal scripts call, together with the helpers behind them.
// RegisterPascalRtl enters them through RegisterPascalProc, which ends in this function, so they
// belong to the TDelphiRunner class. Memory blocks reach scripts as integer addresses that the
// shared MemHandles table resolves, and the random generator keeps its one state in gSeed for all
// scripts. When a folder or file call fails, InOutCheck turns errno into an EInOutError.
// InitQuillPascal brings up the script registries before the runner class and these routines.
TMethodInfo* RegisterPascalMethod(const char* name, TMethodInfo* m) {
  return RegisterRunnerProc(TDelphiRunner::StaticClass(), name, m);
}

// ---- I/O errors ---------------------------------------------------------------------------
AnsiString InOutErrorText(Integer code) {
  static constexpr std::pair<Integer, const char*> kTexts[] = {
      {2, "File not found"},  {3, "Invalid filename"},         {4, "Too many open files"}, {5, "Access denied"},
      {100, "Read beyond end of file"}, {101, "Disk full"}, {106, "Invalid numeric input"}};
  for (const auto& [c, text] : kTexts)
    if (c == code) return text;
  return Format(RtlConsts::SInOutError, code);
}

void RaiseInOutError(Integer code) { throw EInOutError(InOutErrorText(code), code); }

// The system's message is recorded before the throw, as nothing after RaiseInOutError runs. An err
// of 0 records nothing and still raises, with code 5.
void RaiseInOutErrno(int err) {
  if (err > 0) terrova::RecordSystemError(err, SysErrorMessage(err));
  RaiseInOutError(InOutCodeOfErrno(err));
}

// Folds several errno values into one Pascal code: a folder that already exists (EEXIST) and one
// that is not empty (ENOTEMPTY) both give 5. A value without a case passes through as its own
// number, and 0 becomes 5, so the result is not 0 even when errno was not set.
Integer InOutCodeOfErrno(int err) {
  switch (err) {
    case ENOENT: return 2;    // file not found
    case ENOTDIR: return 3;   // path not found
    case EMFILE:
    case ENFILE: return 4;    // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case EWOULDBLOCK: return 5;  // access denied
    case EBADF: return 6;     // invalid handle
    case EINVAL: return 87;   // invalid parameter
    case ENOSPC:
    case EFBIG: return 101;   // disk write error
    default: return err ? Integer(err) : 5;
  }
}

// Reads errno, so nothing that could change it may run between the failed call and this check.
void InOutCheck(bool ok) {
  if (!ok) RaiseInOutErrno(errno);
}

// The round trip through Integer shows whether n fits: 2147483648 comes back as -2147483648,
// differs, and is therefore stored as Int64.
Variant WholeNumber(Int64 n) { return n == Int64(Integer(n)) ? Variant(Integer(n)) : Variant(n); }

namespace {

// ---- memory blocks ------------------------------------------------------------------------
// The process's handle table, which the run-time library's raw memory routines share.

// A pointer value of a script: nil (Empty, Null, 0) or an integer address.
Integer AddressOf(const Variant& src) {
  // Objects are refused rather than converted, so an interface cannot pass for an address.
  const Variant& v = src.Deref();
  switch (v.VType()) {
    case varEmpty:
    case varNull: return 0;
    case varDispatch:
    case varUnknown: throw EInvalidPointer(RtlConsts::SInvalidPointer);
    default: return terrova::marshal::IntOf(v);
  }
}

// ---- random numbers -------------------------------------------------------------------------
std::atomic<Cardinal> gSeed{0};

// Advances the shared seed by one step modulo 2^32. If another thread changed gSeed in between,
// the exchange fails, loads the new value into s and the step is worked out again, so two threads
// do not take the same step. From seed 0 the first results are 1 and 134775814.
Cardinal NextRandom() {
  Cardinal s = gSeed.load(std::memory_order_relaxed);
  Cardinal n;
  do n = s * 134775813u + 1u;
  while (!gSeed.compare_exchange_weak(s, n, std::memory_order_relaxed));
  return n;
}

void RandomRoutine(Integer argc, Variant* args, Variant& result) {
  if (argc > 1) throw EBadParamCount{};
  if (argc == 0) {
    // The divisor is 2^32, one more than the largest Cardinal, so the result can be 0 but stays
    // below 1.
    result = Variant(Double(NextRandom()) / 4294967296.0);
    return;
  }
  Integer range = terrova::marshal::IntOf(args[0].Deref());
  // Takes the high half of a 64-bit product, which scales the number to 0..range-1 without a
  // division. With seed 1 the next number is 134775814, and Random(100) gives 13477581400 >> 32 =
  // 3. A range of 0 or less gives 0 and leaves the seed alone.
  result = Variant(range <= 0 ? 0 : Integer((UInt64(NextRandom()) * Cardinal(range)) >> 32));
}

// SetLength works on the script's variable itself (args last first: the length,
// then the string by reference), so a long text is resized in its own buffer;
// a value that is no reference changes nothing.
void SetLengthInPlace(const TMethodInfo&, TObject*, TClass, Integer, Variant* args, Variant& result) {
  const Integer length = terrova::marshal::IntOf(args[0].Deref());
  // Stands in for an argument that is not a Variant reference: it is resized and then dropped. It
  // is declared outside the expression so that s can refer to it.
  Variant copy;
  Variant& s = args[1].VType() == (varByRef | varVariant) ? args[1].Deref() : (copy = args[1].Value());
  // A negative length counts as 0; without the max it would turn into a huge size_t.
  s.SetStringLength(size_t(std::max(length, 0)));
  result.Clear();
}

// ---- numbers ---------------------------------------------------------------------------------
// The platform's float errors for what the hardware would trap.
Double Checked(Double x, Double r) {
  // The input is tested too, so that a NaN passed in comes out as NaN without an error. Cos of
  // infinity is NaN from a number that was not, and raises EInvalidOp; Exp(1000) is infinite from
  // a finite input and raises EOverflow, while Exp of infinity passes.
  if (std::isnan(r) && !std::isnan(x)) throw EInvalidOp(RtlConsts::SInvalidOp);
  if (std::isinf(r) && std::isfinite(x)) throw EOverflow(RtlConsts::SOverflow);
  return r;
}

// A string answers its first character, so 'A' gives 65 and an empty string 0. Int64 values keep
// their low 32 bits, True is 1, and types without a case, such as floating-point numbers, give 0.
Integer OrdOf(const Variant& src) {
  const Variant& v = src.Deref();
  switch (v.VType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return Integer(v.AsInt64());
    case varBoolean: return v.AsBoolean() ? 1 : 0;
    case varString: return v.RawAnsi().empty() ? 0 : Byte(v.RawAnsi()[0]);
    case varOleStr: return v.RawWide().empty() ? 0 : Integer(v.RawWide()[0]);
    default: return 0;
  }
}

// Interface values are judged by their pointer, since a variant can have an object type and still
// hold nil. Anything else counts as assigned when its number is not 0.
bool IsAssigned(const Variant& src) {
  const Variant& v = src.Deref();
  switch (v.VType()) {
    case varEmpty:
    case varNull: return false;
    case varDispatch: return v.RawDispatch() != nullptr;
    case varUnknown: return v.RawUnknown() != nullptr;
    default: return v.AsInt64() != 0;
  }
}
}  // namespace

Integer ScriptGetMem(Integer size) { return terrova::MemHandles().Alloc(size); }
void ScriptFreeMem(Integer address) { terrova::MemHandles().Free(address); }
Integer ScriptReallocMem(Integer address, Integer size) { return terrova::MemHandles().Realloc(address, size); }
Byte* ScriptMemory(Integer address, Int64 count) {
  return terrova::MemHandles().With(address, count, [](Byte* p) { return p; });
}
Integer ScriptBlockCount() { return terrova::MemHandles().Count(); }
void SetRandomSeed(Cardinal seed) { gSeed.store(seed); }
Cardinal RandomSeed() { return gSeed.load(); }


}  // namespace terrova::pascal

using namespace terrova::pascal;

void RegisterPascalRtl() {
  // Stays in scope until the function ends, so the file routines registered last are entered while
  // it is alive too.
  bind::Unit unit("QuillPascal");
  RegisterPascalProc("ChDir",
                     [](const AnsiString& s) {
                       // The return value is not looked at, so a refusal can stop the routine only
                       // by throwing. The check therefore has to come before the folder change.
                       terrova::CheckFileRight(s, "ChDir");
                       InOutCheck(SetCurrentDir(s));
                     },
                     {"S"});
  // The drive number is accepted but ignored: any value gives the current folder.
  RegisterPascalProc("GetDir", [](Byte, AnsiString& s) { s = GetCurrentDir(); }, {"Drive", "S"});
  RegisterPascalProc("MkDir",
                     [](const AnsiString& s) {
                       terrova::CheckFileRight(s, "MkDir");
                       InOutCheck(CreateDir(s));
                     },
                     {"S"});
  RegisterPascalProc("RmDir",
                     [](const AnsiString& s) {
                       terrova::CheckFileRight(s, "RmDir");
                       InOutCheck(RemoveDir(s));
                     },
                     {"S"});
  RegisterPascalProc("Cos", [](Double x) { return Checked(x, std::cos(x)); }, {"X"});
  RegisterPascalProc("Sin", [](Double x) { return Checked(x, std::sin(x)); }, {"X"});
  RegisterPascalProc("Exp", [](Double x) { return Checked(x, std::exp(x)); }, {"X"});
  RegisterPascalProc("Int", [](Double x) { return Int(x); }, {"X"});
  RegisterPascalProc("Frac", [](Double x) { return Frac(x); }, {"X"});
  // The result goes through WholeNumber, so Round(3e9) arrives as an Int64 instead of overflowing
  // an Integer. Trunc does the same.
  RegisterPascalProc("Round", [](Double x) { return WholeNumber(Round(x)); }, {"X"});
  RegisterPascalProc("Randomize", [] {
    // The time changes once a second; the tick count separates calls within that second.
    // Multiplying by an odd number keeps different ticks different in the low 32 bits and spreads
    // small differences to the upper ones.
    SetRandomSeed(Cardinal(std::time(nullptr)) ^ Cardinal(GetTickCount64() * 2654435761u));
  });
  // RandomRoutine takes a raw argument count, so its C++ type says nothing about parameters and
  // the signature is given here.
  bind::MemberReg(RegisterPascalProc("Random", &RandomRoutine)).signature({{"Range", "Integer"}}, "Variant");
  RegisterPascalProc("Trunc", [](Double x) { return WholeNumber(Trunc(x)); }, {"X"});
  RegisterPascalProc("FillChar", [](Integer address, Integer count, Byte value) {
    // ScriptMemory answers nil for a count of 0 or less, which skips the fill and keeps a negative
    // count from becoming a huge size_t.
    if (Byte* p = ScriptMemory(address, count)) std::memset(p, value, size_t(count));
  }, {"X", "Count", "Value"});
  // Shared by FreeMem and Dispose. The script's variable is not reset and still holds the old
  // address afterwards.
  auto freeMem = [](Variant& p) { ScriptFreeMem(AddressOf(p)); };
  RegisterPascalProc("FreeMem", freeMem, {"P"});
  RegisterPascalProc("GetMem", [](Variant& p, Integer size) { p = Variant(ScriptGetMem(size)); }, {"P", "Size"});
  // The new address is assigned after the call returns, so if the call raises, P keeps its old
  // one.
  RegisterPascalProc("ReallocMem", [](Variant& p, Integer size) { p = Variant(ScriptReallocMem(AddressOf(p), size)); },
                     {"P", "Size"});
  // Frees nothing; a block has to go through FreeMem or Dispose.
  RegisterPascalProc("Release", [](Variant&) {}, {"P"});
  RegisterPascalProc("Copy", [](const AnsiString& s, Integer index, Integer count) { return Copy(s, index, count); },
                     {"S", "Index", "Count"});
  RegisterPascalProc("Delete", [](AnsiString& s, Integer index, Integer count) { Delete(s, index, count); },
                     {"S", "Index", "Count"});
  RegisterPascalProc("Insert", [](const AnsiString& source, AnsiString& s, Integer index) { Insert(source, s, index); },
                     {"Source", "S", "Index"});
  RegisterPascalProc("Pos", [](const AnsiString& sub, const AnsiString& s) { return Pos(sub, s); }, {"Substr", "S"});
  // The empty lambda only supplies the parameter list. Call is then replaced, because
  // SetLengthInPlace needs the raw arguments to reach the script's own variable.
  if (TMethodInfo* m = RegisterPascalProc("SetLength", [](AnsiString&, Integer) {}, {"S", "NewLength"}))
    m->Call = &SetLengthInPlace;
  // Allocates nothing: P becomes 0, which Dispose accepts.
  RegisterPascalProc("New", [](Variant& p) { p = Variant(Integer(0)); }, {"P"});
  RegisterPascalProc("Dispose", freeMem, {"P"});
  RegisterPascalProc("Length", [](const AnsiString& s) { return Integer(s.size()); }, {"S"});
  RegisterPascalProc("Assigned", [](const Variant& p) { return IsAssigned(p); }, {"P"});
  RegisterPascalProc("Abs", [](Double x) { return Abs(x); }, {"X"});
  RegisterPascalProc("Ord", [](const Variant& x) { return OrdOf(x); }, {"X"});
  RegisterPascalProc("Pred", [](Integer x) { return WrapSub(x, 1); }, {"X"});
  RegisterPascalProc("Succ", [](Integer x) { return WrapAdd(x, 1); }, {"X"});
  // A set is the 32 bits of an Integer, and element & 31 keeps the shift in range, so element 33
  // lands on bit 1. Include(S, 1) turns 5 into 7 and Exclude turns it back. The work is done on
  // Cardinal because element 31 uses the sign bit.
  RegisterPascalProc("Include", [](Integer& set, Integer element) { set = Integer(Cardinal(set) | (1u << (element & 31))); },
                     {"S", "I"});
  RegisterPascalProc("Exclude", [](Integer& set, Integer element) { set = Integer(Cardinal(set) & ~(1u << (element & 31))); },
                     {"S", "I"});
  RegisterPascalProc("LoadExternalProc", [](Cardinal module, const AnsiString& name, const AnsiString& decl) {
    Variant launcher;
    LoadExternalProc(module, name, decl, launcher);
    return launcher;
  }, {"Module", "Name", "Decl"});
  RegisterPascalFileRoutines();
}

namespace {
void RegisterPascal() {
  // The runner comes first because the routines are registered for its class.
  RegisterDelphiRunner();
  RegisterPascalRtl();
}

// The registries first. The memory blocks are the process's: they outlive the engine.
constexpr terrova::TUnitInit kPascalUnits[] = {{&InitQuillScript, &DoneQuillScript},
                                               {&RegisterPascal, &terrova::NoFinalization}};
}  // namespace

// Builds the two public functions from the list above. RegisterPascal is paired with
// NoFinalization, so only the InitQuillScript entry has a step to undo.
TR_UNIT_LIST(kPascalUnits, InitQuillPascal, DoneQuillPascal)
