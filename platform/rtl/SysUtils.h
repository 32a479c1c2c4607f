// SysUtils: exceptions, strings, conversions, formatting, dates, files.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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

// Raise and Clone for an exception class E: each class throws and copies as itself.
#define TR_EXCEPTION_COPIES(E)                                \
  [[noreturn]] void Raise() const override { throw *this; } \
  Exception* Clone() const override { return new E(*this); }

#define TR_EXCEPTION(E, P)                                                                  \
  class E : public P {                                                                      \
    TR_CLASS(E, P)                                                                          \
    E() = default;                                                                          \
    explicit E(AnsiString msg, Integer helpContext = 0) : P(std::move(msg), helpContext) {} \
    TR_EXCEPTION_COPIES(E)                                                                  \
  };

// An exception that carries the error code C beside its message.
#define TR_CODED_EXCEPTION(E, P, C)                                                 \
  class E : public P {                                                              \
    TR_CLASS(E, P)                                                                  \
    C ErrorCode = 0;                                                                \
    E() = default;                                                                  \
    explicit E(AnsiString msg, C code = 0) : P(std::move(msg)), ErrorCode(code) {} \
    TR_EXCEPTION_COPIES(E)                                                          \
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

TR_EXCEPTION(EControlC, EExternal)
TR_EXCEPTION(EExternalException, EExternal)
TR_EXCEPTION(EPrivilege, EExternal)
TR_EXCEPTION(EInvalidContainer, Exception)
TR_EXCEPTION(EInvalidInsert, Exception)
TR_EXCEPTION(EPackageError, Exception)

TR_CODED_EXCEPTION(EInOutError, Exception, Integer)
TR_CODED_EXCEPTION(EOSError, Exception, Cardinal)
class EWin32Error : public EOSError {
  TR_CLASS(EWin32Error, EOSError)
  EWin32Error() = default;
  explicit EWin32Error(AnsiString msg, Cardinal code = 0) : EOSError(std::move(msg), code) {}
  TR_EXCEPTION_COPIES(EWin32Error)
};

struct TVarRec;
struct TFormatSettings;
namespace terrova {
// The platform's named constructors of Exception, on a new exception of class
// cls (Exception or a class derived from it; anything else raises
// EInvalidCast). The Fmt forms format with the global format settings; the
// Res forms take the text of a string resource (LoadStr).
Exception* NewException(TClass cls, AnsiString message, Integer helpContext = 0);
Exception* NewExceptionFmt(TClass cls, const AnsiString& fmt, const TVarRec* args, int count, Integer helpContext = 0);
Exception* NewExceptionRes(TClass cls, Integer ident, Integer helpContext = 0);
Exception* NewExceptionResFmt(TClass cls, Integer ident, const TVarRec* args, int count, Integer helpContext = 0);
}  // namespace terrova

// Turns whatever was caught into an Exception copy (std exceptions become
// EOutOfMemory or Exception with their text); never returns nullptr.
Exception* AcquireExceptionObject(std::exception_ptr e);

[[noreturn]] void Abort();  // raises EAbort "Operation aborted"
[[noreturn]] void OutOfMemoryError();  // raises EOutOfMemory "Out of memory"
// Shows the exception's message through the dialog service (standard error without a person).
void ShowException(TObject* exceptObject, const void* exceptAddr);

// Routines asked before the program ends: CallTerminateProcs is True when
// every one answers True (and when there are none).
using TTerminateProc = bool (*)();
void AddTerminateProc(TTerminateProc proc);
bool CallTerminateProcs();

// Packages: this program loads none. LoadPackage raises EPackageError "Can't
// load package %s." with the reason; the others, given no package's handle,
// raise EPackageError "Invalid package handle".
Cardinal LoadPackage(const AnsiString& name);
void UnloadPackage(Cardinal module);
void InitializePackage(Cardinal module);
void FinalizePackage(Cardinal module);

// ---- synchronizers ------------------------------------------------------------------
// One lock for reads and writes, taken again by the thread that holds it; an
// end that the calling thread did not begin does nothing.
class TSimpleRWSync : public TObject {
  TR_CLASS(TSimpleRWSync, TObject)
  TSimpleRWSync() = default;
  void BeginRead() { Enter(); }
  void EndRead() { Leave(); }
  bool BeginWrite() {
    Enter();
    return true;
  }
  void EndWrite() { Leave(); }

 private:
  void Enter();
  void Leave();
  std::mutex fLock;
  std::atomic<std::thread::id> fOwner{};
  Integer fDepth = 0;  // the owner's
};

// A thread's entry in a TThreadLocalCounter.
struct TThreadInfo {
  TThreadInfo* Next = nullptr;
  Cardinal ThreadID = 0;
  Integer Active = 0;
  Cardinal RecursionCount = 0;
};
// Entries of threads, one a thread: Open finds or makes the calling thread's
// (Active 1 while open), Close marks it unused, Delete gives it back.
class TThreadLocalCounter : public TObject {
  TR_CLASS(TThreadLocalCounter, TObject)
  TThreadLocalCounter() = default;
  ~TThreadLocalCounter() override;
  TThreadLocalCounter(const TThreadLocalCounter&) = delete;
  TThreadLocalCounter& operator=(const TThreadLocalCounter&) = delete;
  void Open(TThreadInfo*& thread);
  void Close(TThreadInfo*& thread);
  void Delete(TThreadInfo*& thread);

 private:
  std::mutex fLock;
  TThreadInfo* fFirst = nullptr;
};

// ---- short strings ---------------------------------------------------------------
// A length byte and at most 255 bytes, as stored in records and files.
struct ShortString {
  Byte Len = 0;
  char Chars[255] = {};

  ShortString() = default;
  ShortString(const AnsiString& s) { Assign(s); }  // longer text is cut at 255 bytes
  void Assign(const AnsiString& s);
  AnsiString Str() const { return AnsiString(Chars, Len); }
  // The 256 bytes as stored: the length byte first.
  void ToBytes(uint8_t out[256]) const;
  // Reads a stored ShortString from at most avail bytes; raises EConvertError when
  // the length byte claims more bytes than are present.
  static ShortString FromBytes(const uint8_t* p, size_t avail);
  friend bool operator==(const ShortString& a, const ShortString& b) { return a.Str() == b.Str(); }
};

// ---- records of the platform -------------------------------------------------------------
struct Int64Rec {
  Cardinal Lo = 0, Hi = 0;
};
struct LongRec {
  Word Lo = 0, Hi = 0;
};
// The operating system's description of a machine exception.
struct TExceptionRecord {
  Cardinal ExceptionCode = 0;
  Cardinal ExceptionFlags = 0;
  TExceptionRecord* ExceptionRecord = nullptr;
  void* ExceptionAddress = nullptr;
  Cardinal NumberParameters = 0;
  uintptr_t ExceptionInformation[15] = {};
};

// ---- strings ------------------------------------------------------------------------
inline AnsiString EmptyStr;
inline WideString EmptyWideStr;

// UpperCase/LowerCase/CompareText change ASCII letters only; the Ansi forms
// also map the Windows-1252 letters.
AnsiString UpperCase(const AnsiString& s);
AnsiString LowerCase(const AnsiString& s);
AnsiString AnsiUpperCase(const AnsiString& s);
AnsiString AnsiLowerCase(const AnsiString& s);
char AnsiUpCase(char c);
char AnsiLoCase(char c);
WideString WideUpperCase(const WideString& s);
WideString WideLowerCase(const WideString& s);
Integer CompareStr(const AnsiString& a, const AnsiString& b);   // byte order, <0, 0, >0
Integer CompareText(const AnsiString& a, const AnsiString& b);  // ASCII case-insensitive
bool SameStr(const AnsiString& a, const AnsiString& b);
bool SameText(const AnsiString& a, const AnsiString& b);
Integer AnsiCompareStr(const AnsiString& a, const AnsiString& b);
Integer AnsiCompareText(const AnsiString& a, const AnsiString& b);  // Windows-1252 case-insensitive
bool AnsiSameStr(const AnsiString& a, const AnsiString& b);
bool AnsiSameText(const AnsiString& a, const AnsiString& b);
AnsiString Trim(const AnsiString& s);        // drops characters <= ' ' at both ends
AnsiString TrimLeft(const AnsiString& s);
AnsiString TrimRight(const AnsiString& s);
WideString Trim(const WideString& s);
WideString TrimLeft(const WideString& s);
WideString TrimRight(const WideString& s);
Integer WideCompareStr(const WideString& a, const WideString& b);
Integer WideCompareText(const WideString& a, const WideString& b);
bool WideSameStr(const WideString& a, const WideString& b);
bool WideSameText(const WideString& a, const WideString& b);
const char* AnsiLastChar(const AnsiString& s);  // nullptr for an empty string
bool CompareMem(const void* a, const void* b, Integer length);

enum TReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
constexpr TReplaceFlags operator|(TReplaceFlags a, TReplaceFlags b) { return TReplaceFlags(unsigned(a) | unsigned(b)); }
AnsiString StringReplace(const AnsiString& s, const AnsiString& oldPattern, const AnsiString& newPattern,
                         TReplaceFlags flags = rfNone);

// 1-based positions as the platform: Pos gives 0 when missing (and for an empty
// pattern); Copy treats an index below 1 as 1 and clamps the count.
Integer Pos(const AnsiString& sub, const AnsiString& s);
Integer AnsiPos(const AnsiString& sub, const AnsiString& s);
AnsiString Copy(const AnsiString& s, Integer index, Integer count = 0x7FFFFFFF);
void Delete(AnsiString& s, Integer index, Integer count);
void Insert(const AnsiString& source, AnsiString& s, Integer index);
AnsiString StringOfChar(char c, Integer count);
Integer LastDelimiter(const AnsiString& delimiters, const AnsiString& s);
bool IsDelimiter(const AnsiString& delimiters, const AnsiString& s, Integer index);
bool IsValidIdent(const AnsiString& ident, bool allowDots = false);  // allowDots: "." anywhere after the first letter
AnsiString AdjustLineBreaks(const AnsiString& s);                    // every CR, LF, CR LF or LF CR becomes CR LF
// The same with the line-break style's code: 0 (LF) makes every break LF, 1 CR LF.
AnsiString AdjustLineBreaks(const AnsiString& s, Byte style);
// Inserts breakStr after the last of breakChars before a line passes maxCol;
// never inside a quoted ('' or "") part; breaks already in the text count.
AnsiString WrapText(const AnsiString& line, const AnsiString& breakStr = "\r\n", const AnsiString& breakChars = " -\t",
                    Integer maxCol = 45);

// Single-byte text (SysLocale.FarEast is False): every byte is a character.
enum TMbcsByteType : Byte { mbSingleByte, mbLeadByte, mbTrailByte };
TMbcsByteType ByteType(const AnsiString& s, Integer index);
Integer ByteToCharLen(const AnsiString& s, Integer maxLen);  // maxLen, at most the length
Integer CharToByteLen(const AnsiString& s, Integer maxLen);
Integer ByteToCharIndex(const AnsiString& s, Integer index);  // index, 0 outside 1..length
Integer CharToByteIndex(const AnsiString& s, Integer index);
Integer CharLength(const AnsiString& s, Integer index);     // 1
Integer NextCharIndex(const AnsiString& s, Integer index);  // index + 1

// chars: the switch characters ("-/"); a switch is an argument that starts
// with one of them followed by the switch's name.
bool FindCmdLineSwitch(const AnsiString& sw, const AnsiString& chars = "-/", bool ignoreCase = true);

AnsiString QuotedStr(const AnsiString& s);                 // 'it''s'
AnsiString AnsiQuotedStr(const AnsiString& s, char quote);
// Reads a quoted string at src (quote doubled inside) and moves src past it;
// returns "" and leaves src when src does not start with the quote.
AnsiString AnsiExtractQuotedStr(const char*& src, char quote);
AnsiString AnsiDequotedStr(const AnsiString& s, char quote);  // s itself when not quoted

// ---- integers and booleans ------------------------------------------------------
AnsiString IntToStr(Integer v);
AnsiString IntToStr(Int64 v);
AnsiString IntToStr(Cardinal v);
AnsiString IntToStr(UInt64 v);
inline AnsiString IntToStr(long long v) { return IntToStr(Int64(v)); }
inline AnsiString IntToStr(unsigned long long v) { return IntToStr(UInt64(v)); }
AnsiString IntToHex(Integer v, Integer digits);  // upper-case, two's complement of the width
AnsiString IntToHex(Int64 v, Integer digits);
AnsiString IntToHex(Cardinal v, Integer digits);
AnsiString IntToHex(UInt64 v, Integer digits);
// Decimal with an optional sign, or hexadecimal after "$" or "0x"; leading
// blanks are skipped. Hexadecimal covers the unsigned range of the width.
Integer StrToInt(const AnsiString& s);  // EConvertError "'%s' is not a valid integer value"
Integer StrToIntDef(const AnsiString& s, Integer def);
bool TryStrToInt(const AnsiString& s, Integer& v);
Int64 StrToInt64(const AnsiString& s);
Int64 StrToInt64Def(const AnsiString& s, Int64 def);
bool TryStrToInt64(const AnsiString& s, Int64& v);
// "True"/"False" with useBoolStrs, else "-1"/"0".
AnsiString BoolToStr(bool b, bool useBoolStrs = false);
bool StrToBool(const AnsiString& s);  // "True"/"False" or a number; EConvertError otherwise
bool StrToBoolDef(const AnsiString& s, bool def);
bool TryStrToBool(const AnsiString& s, bool& v);

// ---- format settings ---------------------------------------------------------------
// Passed explicitly; the overloads without one use DefaultFormatSettings(), a
// constant: "." decimal, "," thousands, US English dates and currency.
struct TFormatSettings {
  Byte CurrencyFormat = 0;   // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  Byte NegCurrFormat = 0;    // 0 "($1)" ... 15 "(1 $)"
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  Byte CurrencyDecimals = 2;
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  AnsiString CurrencyString = "$";
  AnsiString ShortDateFormat = "M/d/yyyy";
  AnsiString LongDateFormat = "dddd, MMMM d, yyyy";
  AnsiString TimeAMString = "AM";
  AnsiString TimePMString = "PM";
  AnsiString ShortTimeFormat = "h:nn AMPM";
  AnsiString LongTimeFormat = "h:nn:ss AMPM";
  AnsiString ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  AnsiString LongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
  AnsiString ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  AnsiString LongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  Word TwoDigitYearCenturyWindow = 50;
};
const TFormatSettings& DefaultFormatSettings();

// The global format settings: the platform's variables DecimalSeparator,
// ShortDateFormat ... as one record, which scripts read and write; en-US
// (DefaultFormatSettings) at start, whatever the machine's locale. The
// routines above without a settings argument keep to DefaultFormatSettings.
namespace terrova {
// The settings in force; the reference holds until this thread's next call
// after a change.
const TFormatSettings& GlobalFormatSettings();
// Changes them under a lock: edit(settings) on a copy that then takes their place.
void ChangeGlobalFormatSettings(void (*edit)(TFormatSettings& fs, const void* data), const void* data);
template <class F> void ChangeGlobalFormatSettings(F edit) {
  ChangeGlobalFormatSettings([](TFormatSettings& fs, const void* d) { (*static_cast<const F*>(d))(fs); }, &edit);
}
}  // namespace terrova

// ---- locales ------------------------------------------------------------------------
// A fixed table of locales stands in for the system's: the same answers on
// every machine. The user's locale is en-US (1033).
struct TSysLocale {
  Integer DefaultLCID = 1033;
  Integer PriLangID = 9;  // LANG_ENGLISH
  Integer SubLangID = 1;  // SUBLANG_ENGLISH_US
  bool FarEast = false;
  bool MiddleEast = false;
};
const TSysLocale& SysLocale();
// The locale's value of a LOCALE_* item (LOCALE_SDECIMAL, LOCALE_SSHORTDATE,
// LOCALE_SMONTHNAME1 ...), or def for an unknown locale or item.
AnsiString GetLocaleStr(Integer locale, Integer localeType, const AnsiString& def);
char GetLocaleChar(Integer locale, Integer localeType, char def);
// The locale's settings; an unknown locale gives the user's locale's.
void GetLocaleFormatSettings(Integer lcid, TFormatSettings& fs);
// The global format settings back to the user's locale's.
void GetFormatSettings();

struct TLangRec {
  AnsiString FName;  // "English (United States)"
  Cardinal FLCID = 0;
  AnsiString FExt;  // "ENU"
};
// The locales of the table, in their order. Indexes outside 0..Count-1 raise
// ERangeError; unknown locales give "".
class TLanguages : public TObject {
  TR_CLASS(TLanguages, TObject)
  TLanguages();
  Integer Count() const { return Integer(fLangs.size()); }
  Integer IndexOf(Cardinal lcid) const;  // -1 when missing
  AnsiString Name(Integer index) const;
  AnsiString NameFromLocaleID(Cardinal lcid) const;
  AnsiString NameFromLCID(const AnsiString& id) const;  // the ID text ("$00000409") or a number
  AnsiString ID(Integer index) const;                   // HexDisplayPrefix + eight hex digits
  Cardinal LocaleID(Integer index) const;
  AnsiString Ext(Integer index) const;

 private:
  const TLangRec& At(Integer index) const;
  std::vector<TLangRec> fLangs;
};
TLanguages& Languages();  // the program's one list
inline AnsiString HexDisplayPrefix = "$";

// ---- Format ------------------------------------------------------------------------
// One argument of an array of const. Scalars are held by value, strings and
// variants by pointer (they live for the call).
struct TVarRec {
  enum : Byte {
    vtInteger = 0, vtBoolean = 1, vtChar = 2, vtExtended = 3, vtString = 4, vtPointer = 5, vtPChar = 6,
    vtObject = 7, vtClass = 8, vtWideChar = 9, vtPWideChar = 10, vtAnsiString = 11, vtCurrency = 12,
    vtVariant = 13, vtInterface = 14, vtWideString = 15, vtInt64 = 16
  };
  Byte VType = vtInteger;
  union {
    Integer VInteger;
    Boolean VBoolean;
    char VChar;
    WideChar VWideChar;
    Extended VExtended;
    const ShortString* VString;
    const void* VPointer;
    const char* VPChar;
    TObject* VObject;
    TClass VClass;
    const WideChar* VPWideChar;
    const AnsiString* VAnsiString;
    Currency VCurrency;
    const void* VVariant;  // a Variant; read through the variant hook
    const WideString* VWideString;
    Int64 VInt64;
  };
  TVarRec() : VInteger(0) {}
};
inline constexpr Byte vtInteger = TVarRec::vtInteger, vtBoolean = TVarRec::vtBoolean, vtChar = TVarRec::vtChar,
                      vtExtended = TVarRec::vtExtended, vtString = TVarRec::vtString, vtPointer = TVarRec::vtPointer,
                      vtPChar = TVarRec::vtPChar, vtObject = TVarRec::vtObject, vtClass = TVarRec::vtClass,
                      vtWideChar = TVarRec::vtWideChar, vtPWideChar = TVarRec::vtPWideChar,
                      vtAnsiString = TVarRec::vtAnsiString, vtCurrency = TVarRec::vtCurrency,
                      vtVariant = TVarRec::vtVariant, vtInterface = TVarRec::vtInterface,
                      vtWideString = TVarRec::vtWideString, vtInt64 = TVarRec::vtInt64;

namespace terrova {
// Turns a vtVariant argument into a plain one (vtInt64, vtExtended, vtAnsiString
// held in *storage ...); returns false when the variant has no such value.
using TVariantArgHook = bool (*)(const void* variant, TVarRec& out, AnsiString& storage);
void SetVariantArgHook(TVariantArgHook hook);  // installed by the Variants unit

inline TVarRec VarRecOfPointer(const void* p, Byte kind) {
  TVarRec r;
  r.VType = kind;
  r.VPointer = p;
  return r;
}
}  // namespace terrova

// The argument conversions that Format applies; classes add their own
// VarRecOf overload (found by argument-dependent lookup).
inline TVarRec VarRecOf(const TVarRec& v) { return v; }
inline TVarRec VarRecOf(bool v) { TVarRec r; r.VType = vtBoolean; r.VBoolean = v; return r; }
inline TVarRec VarRecOf(char v) { TVarRec r; r.VType = vtChar; r.VChar = v; return r; }
inline TVarRec VarRecOf(WideChar v) { TVarRec r; r.VType = vtWideChar; r.VWideChar = v; return r; }
inline TVarRec VarRecOf(const AnsiString& v) { TVarRec r; r.VType = vtAnsiString; r.VAnsiString = &v; return r; }
inline TVarRec VarRecOf(const WideString& v) { TVarRec r; r.VType = vtWideString; r.VWideString = &v; return r; }
inline TVarRec VarRecOf(const ShortString& v) { TVarRec r; r.VType = vtString; r.VString = &v; return r; }
inline TVarRec VarRecOf(Currency v) { TVarRec r; r.VType = vtCurrency; r.VCurrency = v; return r; }
inline TVarRec VarRecOf(TClass v) { TVarRec r; r.VType = vtClass; r.VClass = v; return r; }
inline TVarRec VarRecOf(const char* v) { return terrova::VarRecOfPointer(v, vtPChar); }
inline TVarRec VarRecOf(char* v) { return terrova::VarRecOfPointer(v, vtPChar); }
inline TVarRec VarRecOf(const WideChar* v) { return terrova::VarRecOfPointer(v, vtPWideChar); }
inline TVarRec VarRecOf(std::nullptr_t) { return terrova::VarRecOfPointer(nullptr, vtPointer); }
// Integer and the smaller types are vtInteger; Cardinal and the 64-bit types vtInt64.
template <class T>
  requires(std::is_integral_v<T> || std::is_enum_v<T>)
TVarRec VarRecOf(T v) {
  TVarRec r;
  if constexpr (std::is_enum_v<T> || sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) {
    r.VType = vtInteger;
    r.VInteger = Integer(v);
  } else {
    r.VType = vtInt64;
    r.VInt64 = Int64(v);
  }
  return r;
}
template <class T>
  requires std::is_floating_point_v<T>
TVarRec VarRecOf(T v) {
  TVarRec r;
  r.VType = vtExtended;
  r.VExtended = Extended(v);
  return r;
}
template <class T>
TVarRec VarRecOf(T* p) {
  if constexpr (requires { static_cast<const TObject*>(p); }) {
    TVarRec r;
    r.VType = vtObject;
    r.VObject = const_cast<TObject*>(static_cast<const TObject*>(p));
    return r;
  } else {
    return terrova::VarRecOfPointer(p, vtPointer);
  }
}

// Format specifiers: "%" [index ":"] ["-"] [width] ["." precision] type, where
// index, width and precision may be "*" (taken from the next Integer argument)
// and type is one of d u x s f e g n m p (any case); "%%" is a percent sign.
// Raises EConvertError "Format '%s' invalid or incompatible with argument" or
// "No argument for format '%s'".
AnsiString FormatV(const AnsiString& fmt, const TVarRec* args, int count);
AnsiString FormatV(const AnsiString& fmt, const TVarRec* args, int count, const TFormatSettings& fs);
template <class... A> AnsiString Format(const AnsiString& fmt, const A&... args) {
  const TVarRec recs[sizeof...(A) + 1] = {VarRecOf(args)..., TVarRec()};
  return FormatV(fmt, recs, int(sizeof...(A)));
}
template <class... A> AnsiString Format(const AnsiString& fmt, const TFormatSettings& fs, const A&... args) {
  const TVarRec recs[sizeof...(A) + 1] = {VarRecOf(args)..., TVarRec()};
  return FormatV(fmt, recs, int(sizeof...(A)), fs);
}

template <class... A> void FmtStr(AnsiString& result, const AnsiString& fmt, const A&... args) {
  result = Format(fmt, args...);
}

// The wide forms: the format and the texts as characters (a precision counts bytes of their UTF-8).
WideString WideFormatV(const WideString& fmt, const TVarRec* args, int count, const TFormatSettings& fs);
// Formats the first fmtLen characters of fmt into buffer, at most bufLen of
// them; answers how many it wrote.
Cardinal FormatBufV(AnsiString& buffer, Cardinal bufLen, const AnsiString& fmt, Cardinal fmtLen, const TVarRec* args,
                    int count, const TFormatSettings& fs);
Cardinal WideFormatBufV(WideString& buffer, Cardinal bufLen, const WideString& fmt, Cardinal fmtLen,
                        const TVarRec* args, int count, const TFormatSettings& fs);

// String resources: the program has none, so every identifier gives "".
AnsiString LoadStr(Integer ident);
AnsiString FmtLoadStr(Integer ident, const TVarRec* args, int count);

// ---- floating point text -------------------------------------------------------------
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// The decimal digits of a value: Value = 0.Digits * 10^Exponent. Digits is
// empty for zero; Special is 1 for an infinity (Exponent 32767), 2 for NaN (-32768).
struct TFloatRec {
  SmallInt Exponent = 0;
  bool Negative = false;
  Byte Special = 0;
  char Digits[21] = {};  // '0'..'9', NUL-terminated
};
// Rounds half away from zero to at most precision significant digits (1..20)
// and at most decimals digits after the decimal point.
void FloatToDecimal(TFloatRec& r, Extended value, Integer precision, Integer decimals);
void FloatToDecimal(TFloatRec& r, Currency value, Integer decimals);

// The general form with 15 significant digits, for Double and Extended alike
// ("0.1", "3", "1E20", "1.5E-7", "1.23456789012346E17", "0" for either zero,
// "NAN", "INF", "-INF"). Files that must read back exactly use
// terrova::ShortestFloatText.
AnsiString FloatToStr(double v);
AnsiString FloatToStr(double v, const TFormatSettings& fs);
AnsiString FloatToStr(long double v);
AnsiString FloatToStr(long double v, const TFormatSettings& fs);
template <class T>
  requires std::is_integral_v<T>
AnsiString FloatToStr(T v) { return FloatToStr(double(v)); }
namespace terrova {
// The shortest text that reads back to the same value, in the general form
// with "." whatever the settings ("0.30000000000000004", "1E20", "NAN").
AnsiString ShortestFloatText(double v);
AnsiString ShortestFloatText(long double v);
}  // namespace terrova
// General uses the fixed form while -5 < exponent <= precision; fixed and number
// switch to the exponent form when there are more integer digits than precision.
AnsiString FloatToStrF(Extended v, TFloatFormat format, Integer precision, Integer digits);
AnsiString FloatToStrF(Extended v, TFloatFormat format, Integer precision, Integer digits, const TFormatSettings& fs);
AnsiString CurrToStrF(Currency v, TFloatFormat format, Integer digits);
AnsiString CurrToStrF(Currency v, TFloatFormat format, Integer digits, const TFormatSettings& fs);
// Sections "positive;negative;zero" of 0 # . , E+ E- e+ e- 'text' "text".
AnsiString FormatFloat(const AnsiString& fmt, Extended v);
AnsiString FormatFloat(const AnsiString& fmt, Extended v, const TFormatSettings& fs);
AnsiString FormatCurr(const AnsiString& fmt, Currency v);
AnsiString FormatCurr(const AnsiString& fmt, Currency v, const TFormatSettings& fs);
// [blanks] [sign] digits [. digits] [E [sign] digits] [blanks]
Extended StrToFloat(const AnsiString& s);  // EConvertError "'%s' is not a valid floating point value"
Extended StrToFloat(const AnsiString& s, const TFormatSettings& fs);
Extended StrToFloatDef(const AnsiString& s, Extended def);
Extended StrToFloatDef(const AnsiString& s, Extended def, const TFormatSettings& fs);
bool TryStrToFloat(const AnsiString& s, Extended& v);
bool TryStrToFloat(const AnsiString& s, Extended& v, const TFormatSettings& fs);
bool TryStrToFloat(const AnsiString& s, double& v);
bool TryStrToFloat(const AnsiString& s, double& v, const TFormatSettings& fs);
AnsiString CurrToStr(Currency v);  // up to four decimals, trailing zeros dropped
AnsiString CurrToStr(Currency v, const TFormatSettings& fs);
Currency StrToCurr(const AnsiString& s);  // exact decimal, halves to even at 1/10,000
Currency StrToCurr(const AnsiString& s, const TFormatSettings& fs);
Currency StrToCurrDef(const AnsiString& s, Currency def);
bool TryStrToCurr(const AnsiString& s, Currency& v);
bool TryStrToCurr(const AnsiString& s, Currency& v, const TFormatSettings& fs);
Currency FloatToCurr(Extended v);  // EConvertError when out of range
bool TryFloatToCurr(Extended v, Currency& c);

// ---- dates and times ------------------------------------------------------------------
// TDateTime counts days since 1899-12-30; for negative values the time of day
// is the absolute value of the fraction.
inline constexpr Integer HoursPerDay = 24, MinsPerDay = 24 * 60, SecsPerDay = MinsPerDay * 60,
                         MSecsPerDay = SecsPerDay * 1000;
inline constexpr Integer DateDelta = 693594;  // days from 0001-01-01 to 1899-12-31
struct TTimeStamp {
  Integer Time = 0;  // milliseconds since midnight
  Integer Date = 0;  // days since 0001-01-01 plus one
};
TTimeStamp DateTimeToTimeStamp(TDateTime dt);
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
// Milliseconds counted from the time stamp's day 0 (a whole number in a
// double, the Comp of the platform): rounded; EConvertError when its days do
// not fit an Integer.
TTimeStamp MSecsToTimeStamp(Double msecs);
Double TimeStampToMSecs(const TTimeStamp& ts);
// The operating system's time record.
struct TSystemTime {
  Word wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0, wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};
void DateTimeToSystemTime(TDateTime dt, TSystemTime& st);  // wDayOfWeek 0 = Sunday
TDateTime SystemTimeToDateTime(const TSystemTime& st);     // EConvertError for an invalid date or time
bool IsLeapYear(Word year);
Word DaysInAMonth(Word year, Word month);
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& dt);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& t);
TDateTime EncodeDate(Word year, Word month, Word day);           // EConvertError "Invalid argument to date encode"
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);  // EConvertError "Invalid argument to time encode"
void DecodeDate(TDateTime dt, Word& year, Word& month, Word& day);
bool DecodeDateFully(TDateTime dt, Word& year, Word& month, Word& day, Word& dow);  // true in a leap year
void DecodeTime(TDateTime dt, Word& hour, Word& min, Word& sec, Word& msec);
TDateTime ComposeDateTime(TDateTime date, TDateTime time);  // keeps the time positive for negative dates
Integer DayOfWeek(TDateTime dt);  // 1 = Sunday
TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime IncMonth(TDateTime dt, Integer months = 1);
TDateTime ReplaceDate(TDateTime dt, TDateTime newDate);
TDateTime ReplaceTime(TDateTime dt, TDateTime newTime);
Word CurrentYear();

// A float as a date: EConvertError "'%s' is not a valid date and time" outside
// 0001-01-01 .. 9999-12-31 23:59:59.999.
TDateTime FloatToDateTime(Extended v);
bool TryFloatToDateTime(Extended v, TDateTime& dt);

AnsiString FormatDateTime(const AnsiString& fmt, TDateTime dt);
void DateTimeToString(AnsiString& result, const AnsiString& fmt, TDateTime dt);
AnsiString FormatDateTime(const AnsiString& fmt, TDateTime dt, const TFormatSettings& fs);
AnsiString DateToStr(TDateTime dt);
AnsiString DateToStr(TDateTime dt, const TFormatSettings& fs);
AnsiString TimeToStr(TDateTime dt);
AnsiString TimeToStr(TDateTime dt, const TFormatSettings& fs);
AnsiString DateTimeToStr(TDateTime dt);  // the time is left out at midnight
AnsiString DateTimeToStr(TDateTime dt, const TFormatSettings& fs);
// Dates in the order of ShortDateFormat with DateSeparator (the year may be
// left out; two-digit years use TwoDigitYearCenturyWindow); times
// h[:n[:s[.z]]] with an optional AM/PM.
TDateTime StrToDate(const AnsiString& s);  // EConvertError "'%s' is not a valid date"
TDateTime StrToDate(const AnsiString& s, const TFormatSettings& fs);
TDateTime StrToDateDef(const AnsiString& s, TDateTime def);
bool TryStrToDate(const AnsiString& s, TDateTime& dt);
bool TryStrToDate(const AnsiString& s, TDateTime& dt, const TFormatSettings& fs);
TDateTime StrToTime(const AnsiString& s);  // "'%s' is not a valid time"
TDateTime StrToTime(const AnsiString& s, const TFormatSettings& fs);
TDateTime StrToTimeDef(const AnsiString& s, TDateTime def);
bool TryStrToTime(const AnsiString& s, TDateTime& dt);
bool TryStrToTime(const AnsiString& s, TDateTime& dt, const TFormatSettings& fs);
TDateTime StrToDateTime(const AnsiString& s);  // "'%s' is not a valid date and time"
TDateTime StrToDateTime(const AnsiString& s, const TFormatSettings& fs);
TDateTime StrToDateTimeDef(const AnsiString& s, TDateTime def);
bool TryStrToDateTime(const AnsiString& s, TDateTime& dt);
bool TryStrToDateTime(const AnsiString& s, TDateTime& dt, const TFormatSettings& fs);

#include "SysUtilsOS.h"
