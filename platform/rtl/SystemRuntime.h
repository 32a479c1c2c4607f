// The System unit's records, memory and variant managers, heap state, the
// exception in flight, the text forms of UTF-8 and UCS-4, Comp conversions,
// module handles, the start-up variables and the members of TObject that
// reach the override of an object's class.
//
// Code-pointer variables and installed managers keep the value written and
// are never called through. Raw memory of scripts lives in MemHandles().
#pragma once

#include <atomic>
#include <vector>

#include "ComBase.h"
#include "SysUtils.h"

// ---- records ---------------------------------------------------------------------------------
struct TCallDesc {
  Byte CallType = 0;
  Byte ArgCount = 0;
  Byte NamedArgCount = 0;
  Byte ArgTypes[255] = {};
};
struct TCVModInfo {
  void* ModName = nullptr;
  void* LibName = nullptr;
  void* UserData = nullptr;
};
struct TDispatchMessage {
  Word MsgID = 0;
};
struct TDispDesc {
  Integer DispID = 0;
  Byte ResType = 0;
  TCallDesc CallDesc;
};
struct TDynArrayTypeInfo {
  Byte kind = 0;
  Byte name = 0;
  Integer elSize = 0;
  void** elType = nullptr;
  Integer VarType = 0;
};
struct TFileRec {
  Integer Handle = 0;
  Word Mode = 0;
  Word Flags = 0;
  Cardinal RecSize = 0;
  Cardinal BufSize = 0;
  Cardinal BufPos = 0;
  Cardinal BufEnd = 0;
  void* BufPtr = nullptr;
  void* OpenFunc = nullptr;
  void* InOutFunc = nullptr;
  void* FlushFunc = nullptr;
  void* CloseFunc = nullptr;
  Byte UserData[32] = {};
  char Name[260] = {};
};
struct TTextRec {
  Integer Handle = 0;
  Word Mode = 0;
  Word Flags = 0;
  Cardinal BufSize = 0;
  Cardinal BufPos = 0;
  Cardinal BufEnd = 0;
  void* BufPtr = nullptr;
  void* OpenFunc = nullptr;
  void* InOutFunc = nullptr;
  void* FlushFunc = nullptr;
  void* CloseFunc = nullptr;
  Byte UserData[32] = {};
  char Name[260] = {};
  char Buffer[128] = {};
};
struct THeapStatus {
  Cardinal TotalAddrSpace = 0;
  Cardinal TotalUncommitted = 0;
  Cardinal TotalCommitted = 0;
  Cardinal TotalAllocated = 0;
  Cardinal TotalFree = 0;
  Cardinal FreeSmall = 0;
  Cardinal FreeBig = 0;
  Cardinal Unused = 0;
  Cardinal Overhead = 0;
  Cardinal HeapErrorCode = 0;
};
struct TInitContext {
  void* OuterContext = nullptr;
  void* ExcFrame = nullptr;
  void* InitTable = nullptr;
  Integer InitCount = 0;
  void* Module = nullptr;
  void* DLLSaveEBP = nullptr;
  void* DLLSaveEBX = nullptr;
  void* DLLSaveESI = nullptr;
  void* DLLSaveEDI = nullptr;
  void* ExitProcessTLS = nullptr;
  Byte DLLInitState = 0;
};
// An interface of a class's interface table (TypInfo's TInterfaceEntry is the
// form the platform's classes use).
struct TSysInterfaceEntry {
  TGUID IID;
  void* VTable = nullptr;
  Integer IOffset = 0;
  Integer ImplGetter = 0;
};
struct TInterfaceTable {
  Integer EntryCount = 0;
  TSysInterfaceEntry Entries[1];
};
struct TLibModule {
  TLibModule* Next = nullptr;
  Cardinal Instance = 0;
  Cardinal CodeInstance = 0;
  Cardinal DataInstance = 0;
  Cardinal ResInstance = 0;
  Integer Reserved = 0;
};
struct TMemoryManager {
  void* GetMem = nullptr;
  void* FreeMem = nullptr;
  void* ReallocMem = nullptr;
  friend bool operator==(const TMemoryManager&, const TMemoryManager&) = default;
};
struct TMemoryManagerEx {
  void* GetMem = nullptr;
  void* FreeMem = nullptr;
  void* ReallocMem = nullptr;
  void* AllocMem = nullptr;
  void* RegisterExpectedMemoryLeak = nullptr;
  void* UnregisterExpectedMemoryLeak = nullptr;
};
inline constexpr Integer NumSmallBlockTypes = 55;
struct TSmallBlockTypeState {
  Cardinal InternalBlockSize = 0;
  Cardinal UseableBlockSize = 0;
  Cardinal AllocatedBlockCount = 0;
  Cardinal ReservedAddressSpace = 0;
};
struct TMemoryManagerState {
  Cardinal AllocatedMediumBlockCount = 0;
  Cardinal TotalAllocatedMediumBlockSize = 0;
  Cardinal ReservedMediumBlockAddressSpace = 0;
  Cardinal AllocatedLargeBlockCount = 0;
  Cardinal TotalAllocatedLargeBlockSize = 0;
  Cardinal ReservedLargeBlockAddressSpace = 0;
  TSmallBlockTypeState SmallBlockTypeStates[NumSmallBlockTypes];
};
struct TModuleUnloadRec {
  TModuleUnloadRec* Next = nullptr;
  void* Proc = nullptr;
};
struct TResStringRec {
  void* Module = nullptr;
  Integer Identifier = 0;
};
struct TVarArrayBound {
  Integer ElementCount = 0;
  Integer LowBound = 0;
};
struct TVarArray {
  Word DimCount = 0;
  Word Flags = 0;
  Integer ElementSize = 0;
  Integer LockCount = 0;
  void* Data = nullptr;
  TVarArrayBound Bounds[1];
};
using WordBool = Word;  // a Boolean of 16 bits: 0 false, anything else true
// A variant's storage: the value fields share the 8 bytes after the type.
struct TVarData {
  Word VType = 0;
  Word Reserved1 = 0;
  Word Reserved2 = 0;
  Word Reserved3 = 0;
  union {
    SmallInt VSmallInt;
    Integer VInteger;
    Single VSingle;
    Double VDouble;
    Currency VCurrency;
    Double VDate;
    WordBool VBoolean;
    ShortInt VShortInt;
    Byte VByte;
    Word VWord;
    LongWord VLongWord;
    Int64 VInt64;
    void* VPointer;
  };
  TVarData() : VInt64(0) {}
};
struct TVariantManager {
  void* VarClear = nullptr;
  void* VarCopy = nullptr;
  void* VarCopyNoInd = nullptr;
  void* VarCast = nullptr;
  void* VarCastOle = nullptr;
  void* VarToInt = nullptr;
  void* VarToInt64 = nullptr;
  void* VarToBool = nullptr;
  void* VarToReal = nullptr;
  void* VarToCurr = nullptr;
  void* VarToPStr = nullptr;
  void* VarToLStr = nullptr;
  void* VarToWStr = nullptr;
  void* VarToIntf = nullptr;
  void* VarToDisp = nullptr;
  void* VarToDynArray = nullptr;
  void* VarFromInt = nullptr;
  void* VarFromInt64 = nullptr;
  void* VarFromBool = nullptr;
  void* VarFromReal = nullptr;
  void* VarFromTDateTime = nullptr;
  void* VarFromCurr = nullptr;
  void* VarFromPStr = nullptr;
  void* VarFromLStr = nullptr;
  void* VarFromWStr = nullptr;
  void* VarFromIntf = nullptr;
  void* VarFromDisp = nullptr;
  void* VarFromDynArray = nullptr;
  void* VarOpCmp = nullptr;
  void* VarOp = nullptr;
  void* VarNeg = nullptr;
  void* VarNot = nullptr;
  void* DispInvoke = nullptr;
  void* VarAddRef = nullptr;
  void* VarArrayRedim = nullptr;
  void* VarArrayGet = nullptr;
  void* VarArrayPut = nullptr;
  void* WriteOLEString = nullptr;
  friend bool operator==(const TVariantManager&, const TVariantManager&) = default;
};

// ---- memory and variant managers ---------------------------------------------------------------
// The manager in force; an installed one is kept and reported, never called.
void GetMemoryManager(TMemoryManager& mm);
void SetMemoryManager(const TMemoryManager& mm);
bool IsMemoryManagerSet();  // another than the platform's own was installed
void GetVariantManager(TVariantManager& vm);
void SetVariantManager(const TVariantManager& vm);
bool IsVariantManagerSet();
THeapStatus GetHeapStatus();  // the process heap at the call
void GetMemoryManagerState(TMemoryManagerState& state);
enum TMinimumBlockAlignment : Byte { mba8Byte, mba16Byte };
TMinimumBlockAlignment GetMinimumBlockAlignment();
void SetMinimumBlockAlignment(TMinimumBlockAlignment a);
// Blocks that are not reported as leaks at shutdown. Register: true;
// unregister: true when the address was registered.
bool RegisterExpectedMemoryLeak(const void* p);
bool UnregisterExpectedMemoryLeak(const void* p);

// ---- the exception in flight ---------------------------------------------------------------------
// The exception the calling thread is handling (nil outside a handler).
TObject* ExceptObject();
// ExceptObject kept alive until the matching ReleaseExceptionObject.
TObject* AcquireExceptionObject();
void ReleaseExceptionObject();
// The thread's list of raised exceptions: kept as set, never walked.
void* RaiseList();
void* SetRaiseList(void* list);  // the previous one

// ---- texts ------------------------------------------------------------------------------------------
using UCS4Char = Cardinal;
using UCS4String = std::vector<UCS4Char>;
// Up to the first 0; a value that is no character becomes U+FFFD.
WideString UCS4StringToWideString(const UCS4String& s);
AnsiString UTF8Encode(const WideString& s);
WideString UTF8Decode(const AnsiString& s);
AnsiString AnsiToUtf8(const AnsiString& s);
AnsiString Utf8ToAnsi(const AnsiString& s);
inline Integer MultiByteConversionCodePage = 1252;
void SetMultiByteConversionCodePage(Integer codePage);

// ---- Comp: a 64-bit integer held as a float type ---------------------------------------------------
using Comp = Int64;
Double CompToDouble(Comp c);
void DoubleToComp(Double d, Comp& c);       // rounded half to even; EInvalidOp out of range
Currency CompToCurrency(Comp c);            // EOverflow out of range
void CurrencyToComp(Currency v, Comp& c);  // rounded half to even

// ---- modules ----------------------------------------------------------------------------------------
inline Cardinal HPrevInst = 0;
inline Cardinal MainInstance = 0x00400000;  // the program's module
Cardinal FindHInstance(const void* address);  // 0 outside every module
Cardinal FindResourceHInstance(Cardinal instance);

// ---- start-up and run-time variables ---------------------------------------------------------------
// Code pointers: kept, never called.
inline void* DispCallByIDProc = nullptr;
inline void* ExceptProc = nullptr;
inline void* ExceptClsProc = nullptr;
inline void* ExceptObjProc = nullptr;
inline void* RaiseExceptionProc = nullptr;
inline void* RTLUnwindProc = nullptr;
inline void* InitProc = nullptr;
inline void* ExitProc = nullptr;
inline void* ErrorAddr = nullptr;
inline bool IsLibrary = false;
inline Integer CmdShow = 10;
inline Byte Test8086 = 2;
inline Byte Test8087 = 3;
inline ShortInt TestFDIV = 1;
inline Word Default8087CW = 0x1332;
inline Word HeapAllocFlags = 2;
inline Byte DebugHook = 0;
inline Byte JITEnable = 0;
inline bool NoErrMsg = false;
enum TTextLineBreakStyle : Byte { tlbsLF, tlbsCRLF };
inline Byte DefaultTextLineBreakStyle = tlbsCRLF;
inline Integer AllocMemCount = 0;
inline Integer AllocMemSize = 0;
inline bool ReportMemoryLeaksOnShutdown = false;
inline bool NeverSleepOnMMThreadContention = false;

// ---- members of TObject that reach the override of an object's class -----------------------------
namespace terrova {
// What a class enters for these members; nil entries inherit.
struct TObjectOverrides {
  HRESULT (*SafeCallException)(TObject* self, TObject* exceptObject, void* exceptAddr) = nullptr;
  void (*Dispatch)(TObject* self, void* message) = nullptr;
  void (*DefaultHandler)(TObject* self, void* message) = nullptr;
  TObject* (*NewInstance)(TClass cls) = nullptr;
  void (*FreeInstance)(TObject* self) = nullptr;
};
void SetClassOverrides(TClass cls, const TObjectOverrides& overrides);
// The nearest entry of cls or an ancestor for the member at field, or nil.
const TObjectOverrides* FindClassOverrides(TClass cls, bool (*has)(const TObjectOverrides&));

// TObject: E_UNEXPECTED.
HRESULT SafeCallException(TObject* self, TObject* exceptObject, void* exceptAddr);
// TObject: the message (its first Word the identifier) goes to DefaultHandler, which ignores it.
void Dispatch(TObject* self, void* message);
void DefaultHandler(TObject* self, void* message);
// TObject: a new instance of cls by its virtual constructor, without
// AfterConstruction (EAbstractError when it has none).
TObject* NewInstance(TClass cls);
// TObject: ends the instance (its destructor runs: members live inside the object).
void FreeInstance(TObject* self);
}  // namespace terrova
