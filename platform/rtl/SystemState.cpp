/*
 * Keeps the state that belongs to the process or to the calling thread and turns run-time error
 * codes into exceptions. The command line is one shared record behind a mutex, filled by
 * SetCommandLine or, failing that, from /proc on first use; the public functions lock it and then
 * go through KnownCommandLine. The input-output result and the control word as set are
 * thread-local, and the last error is the C library's errno. The random functions hold no seed, so
 * a caller passes and stores it.
 */
#include "SystemState.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "RtlConsts.h"
#include "SysUtils.h"
#include "Variants.h"

namespace {
// Lock guards the other fields. Known tells that Args and Text were filled, so an empty argument
// list is not taken for one still to be read.
struct TCommandLine {
  std::mutex Lock;
  bool Known = false;
  std::vector<AnsiString> Args;
  AnsiString Text;
};
// The local static is built at the first call, so callers that run during static initialisation
// find it ready.
TCommandLine& CommandLine() {
  static TCommandLine c;
  return c;
}

AnsiString JoinArgs(const std::vector<AnsiString>& args) {
  AnsiString text;
  for (const AnsiString& a : args) {
    if (!text.empty()) text += ' ';
    // An argument with a blank is put in quotes: /bin/x and my file give /bin/x "my file". Quotes
    // inside an argument are not escaped.
    text += a.find(' ') == AnsiString::npos ? a : '"' + a + '"';
  }
  return text;
}

void SetArgs(TCommandLine& c, std::vector<AnsiString> args) {
  c.Args = std::move(args);
  c.Text = JoinArgs(c.Args);
  c.Known = true;
}

// Without SetCommandLine: the process's own arguments.
TCommandLine& KnownCommandLine() {
  // The caller must already hold Lock. Taking it here too would deadlock, because std::mutex is
  // not recursive.
  TCommandLine& c = CommandLine();
  if (!c.Known) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<AnsiString> args;
    // Arguments are separated by zero bytes, and two zeros in a row give an empty argument. A last
    // argument without its zero runs to the end of the text.
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\0', at);
      if (end == std::string::npos) end = all.size();
      args.emplace_back(all, at, end - at);
      at = end + 1;
    }
    SetArgs(c, std::move(args));
  }
  return c;
}

thread_local Integer gInOutRes = 0;
#if !defined(__x86_64__) && !defined(__i386__)
Word gSoft8087CW = kDefault8087CW;  // where there is no x87 unit
#endif
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<AnsiString> args;
  // A null entry becomes an empty argument, since a string cannot be built from a null pointer.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  TCommandLine& c = CommandLine();
  std::lock_guard lock(c.Lock);
  SetArgs(c, std::move(args));
}

Integer ParamCount() {
  TCommandLine& c = CommandLine();
  std::lock_guard lock(c.Lock);
  const size_t n = KnownCommandLine().Args.size();
  // The test for an empty list keeps the unsigned n - 1 from wrapping round.
  return n > 0 ? Integer(n - 1) : 0;
}

AnsiString ParamStr(Integer index) {
  TCommandLine& c = CommandLine();
  std::lock_guard lock(c.Lock);
  const std::vector<AnsiString>& args = KnownCommandLine().Args;
  if (index == 0) {  // the program's own path
    std::error_code failed;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", failed);
    // When the link cannot be read, index 0 fails the test below and gives an empty text, not the
    // first argument.
    if (!failed) return exe.string();
  }
  return index > 0 && size_t(index) < args.size() ? args[size_t(index)] : AnsiString();
}

AnsiString CmdLine() {
  TCommandLine& c = CommandLine();
  std::lock_guard lock(c.Lock);
  return KnownCommandLine().Text;
}

void SetCmdLine(const AnsiString& text) {
  TCommandLine& c = CommandLine();
  std::lock_guard lock(c.Lock);
  // Going through KnownCommandLine first marks the record as known, so a later read cannot
  // overwrite this text. Args stays as it was: ParamCount and ParamStr do not follow the new text.
  KnownCommandLine().Text = text;
}

Integer IOResult() {
  const Integer r = gInOutRes;
  gInOutRes = 0;
  return r;
}
void SetInOutRes(Integer code) { gInOutRes = code; }

Integer GetLastError() { return errno; }
void SetLastError(Integer code) { errno = code; }

// The exception masks a caller set are kept apart: the unit itself always
// runs with every floating-point exception masked, since an unmasked one
// would stop the process instead of raising.
constexpr Word kExceptionMasks = 0x3F;
constexpr Word kApplied = 0x0F00;  // precision and rounding
thread_local Word gSetCW = kDefault8087CW;

Word Get8087CW() {
#if defined(__x86_64__) || defined(__i386__)
  Word cw = 0;
  asm volatile("fnstcw %0" : "=m"(cw));
#else
  Word cw = gSoft8087CW;
#endif
  // Precision and rounding come from the unit, the rest from the word the thread set. With the
  // default, 0x0300 and 0x1032 join to 0x1332.
  return Word((cw & kApplied) | (gSetCW & ~kApplied));
}

void Set8087CW(Word cw) {
  gSetCW = cw;
#if defined(__x86_64__) || defined(__i386__)
  // 0x1332 is loaded as 0x133F, with all six masks on; fnclex first drops exception flags left by
  // earlier operations.
  const Word applied = cw | kExceptionMasks;
  asm volatile("fnclex\n\tfldcw %0" : : "m"(applied));
#else
  gSoft8087CW = cw;
#endif
}

void Error(TRuntimeError code) {
  using namespace RtlConsts;
  // Each branch throws, as [[noreturn]] demands. Codes without a case, such as rePrivInstruction,
  // reach the default and give "Runtime error 12".
  switch (code) {
    case reOutOfMemory: throw EOutOfMemory(SOutOfMemory);
    case reInvalidPtr: throw EInvalidPointer(SInvalidPointer);
    case reDivByZero: throw EDivByZero(SDivByZero);
    case reRangeError: throw ERangeError(SRangeError);
    case reIntOverflow: throw EIntOverflow(SIntOverflow);
    case reInvalidOp: throw EInvalidOp(SInvalidOp);
    case reZeroDivide: throw EZeroDivide(SZeroDivide);
    case reOverflow: throw EOverflow(SOverflow);
    case reUnderflow: throw EUnderflow(SUnderflow);
    case reInvalidCast: throw EInvalidCast(SInvalidCast);
    case reAccessViolation: throw EAccessViolation("Access violation");
    case reStackOverflow: throw EStackOverflow("Stack overflow");
    case reVarTypeCast: throw EVariantTypeCastError("Invalid variant type conversion");
    case reVarInvalidOp: throw EVariantInvalidOpError("Invalid variant operation");
    case reVarDispatch: throw EVariantDispatchError("Variant method calls not supported");
    case reVarArrayCreate: throw EVariantArrayCreateError("Error creating variant or safe array");
    case reVarNotArray: throw EVariantNotAnArrayError("Variant is not an array");
    case reVarArrayBounds: throw EVariantBadIndexError("Variant or safe array index out of bounds");
    case reAssertionFailed: throw EAssertionFailed("Assertion failed");
    case reIntfCastError: throw EIntfCastError("Interface not supported");
    case reSafeCallError: throw ESafecallException("Exception in safecall method");
    default: throw Exception(Format("Runtime error %d", Integer(code)));
  }
}

// Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. A seed of 0 steps to 1.
Cardinal NextRandSeed(Cardinal seed) { return seed * 0x08088405u + 1u; }
Integer RandomFromSeed(Cardinal seed, Integer range) {
  // Scales the seed as a fraction of 2^32, so the result lies in 0..range-1: seed 0x80000000 with
  // range 10 gives 5. The seed is not stepped here; the caller does that with NextRandSeed.
  return range <= 0 ? 0 : Integer((UInt64(seed) * Cardinal(range)) >> 32);
}
