// A loaded program: the p-code image, checked once and decoded into a compact
// form that an interpreter loop runs on the caller's thread, with one
// execution state per thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuillProgram.h"
#include "QuillWrapper.h"
#include "SysUtils.h"
#include "Variants.h"

namespace quillexec {
enum TXOp : uint16_t;  // the decoded operations (QuillBinProgOps.h)
}

class TStream;
class TDelphiRunner;
class TQuillScripter;
class IDispatch;

// The value stack of one execution state. Its address space is reserved
// once, so a Variant never moves while it is on the stack (by-reference
// arguments point at stack slots); every place at or above Count is Empty.
// A freed stack is kept for the thread's next one, its first pages in place.
class TBinProgValueStack {
 public:
  static constexpr Integer Capacity = 1 << 22;  // Variants; beyond raises "Stack overflow"

  TBinProgValueStack();
  ~TBinProgValueStack();
  TBinProgValueStack(const TBinProgValueStack&) = delete;
  TBinProgValueStack& operator=(const TBinProgValueStack&) = delete;

  Integer Count() const { return fSize; }
  Variant* GetItem(Integer i) const { return i >= 0 && i < fSize ? fBase + i : nullptr; }
  Variant* Data() const { return fBase; }
  void Push(const Variant& v) {
    Grow(1);
    new (fBase + fSize - 1) Variant(v);  // the place is Empty
  }
  void PushEmpty() { Grow(1); }
  void Pop(Variant* target = nullptr) {  // raises "Stack is empty"
    if (fSize == 0) Empty();
    Variant& top = fBase[--fSize];
    if (target) *target = std::move(top);
    top.Clear();
  }
  void DropN(Integer n) {  // raises "Stack is empty" for more than Count
    if (n <= 0) return;
    if (n > fSize) Empty();
    Variant* p = fBase + fSize;
    Variant* const stop = p - n;
    fSize -= n;
    // Four, then two places at a time: their type codes' union is a small
    // code (Empty to Date) only when none holds a managed payload; then all
    // become zero, which is Empty.
    static_assert(varEmpty == 0 && varDate == 7);
    while (p - stop >= 4) {
      p -= 4;
      if ((p[0].VType() | p[1].VType() | p[2].VType() | p[3].VType()) <= varDate) {
        std::memset(static_cast<void*>(p), 0, 4 * sizeof(Variant));
      } else {
        for (Integer i = 4; i-- > 0;) ClearPlace(p + i);
      }
    }
    if (p - stop >= 2) {
      p -= 2;
      if ((p[0].VType() | p[1].VType()) <= varDate) {
        std::memset(static_cast<void*>(p), 0, 2 * sizeof(Variant));
      } else {
        ClearPlace(p + 1);
        ClearPlace(p);
      }
    }
    if (p != stop) ClearPlace(p - 1);
  }
  // Moves the top into *target (a place below it) and pops it; raises "Stack
  // is empty" when there is none. A reference is followed: *target gets its value.
  void PopInto(Variant* target) {
    if (fSize == 0) Empty();
    Variant& top = fBase[--fSize];
    // Neither holds a managed payload (nor is a reference): the 16 bytes move.
    if (__builtin_expect((top.VType() | target->VType()) <= varDate, 1)) {
      std::memcpy(static_cast<void*>(target), static_cast<const void*>(&top), sizeof(Variant));
      std::memset(static_cast<void*>(&top), 0, sizeof(Variant));
      return;
    }
    if (top.VType() == (varByRef | varVariant))
      *target = top.Deref();
    else
      *target = std::move(top);
    top.Clear();
  }
  void Grow(Integer n) {  // n Empty Variants on top
    if (n > 0 && n <= fLimit - fSize)
      fSize += n;
    else
      GrowSlow(n);
  }
  // Grow for n > 0 on a reserved stack (the interpreter loop's).
  void GrowReserved(Integer n) {
    if (__builtin_expect(n <= fLimit - fSize, 1))
      fSize += n;
    else
      GrowSlow(n);
  }
  void CutTo(Integer size);  // drops everything above size
  // Count becomes size: what is above it is dropped, missing places are Empty.
  void SetCount(Integer size) {
    if (size < fSize) CutTo(size);
    else Grow(size - fSize);
  }

 private:
  friend class TBinProg;
  void Reserve();
  void GrowSlow(Integer n);
  [[noreturn]] static void Empty();
  static void ClearPlace(Variant* p) {
    if (p->VType() <= varDate)  // no managed payload (the common small codes)
      new (p) Variant();
    else
      p->Clear();
  }
  Variant* fBase = nullptr;
  Integer fSize = 0;
  // Count may reach this without the slow path: the first pages' worth
  // until the stack grows past them, then Capacity (0 before Reserve).
  Integer fLimit = 0;
};

// Entries of the return, frame, try, object and with stacks of one thread;
// one more raises "Stack overflow".
constexpr Integer kBinProgMaxDepth = 1 << 20;

// A stack of plain entries for the calls of a run: its capacity never exceeds
// kBinProgMaxDepth, so a push makes one test (the full-stack test of the growth).
template <class T> class TBinProgStack {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  TBinProgStack() = default;
  ~TBinProgStack() { std::free(fBase); }
  TBinProgStack(TBinProgStack&& o) noexcept
      : fBase(std::exchange(o.fBase, nullptr)), fTop(std::exchange(o.fTop, nullptr)),
        fLimit(std::exchange(o.fLimit, nullptr)) {}
  TBinProgStack& operator=(TBinProgStack&& o) noexcept {
    if (this != &o) {
      std::free(fBase);
      fBase = std::exchange(o.fBase, nullptr);
      fTop = std::exchange(o.fTop, nullptr);
      fLimit = std::exchange(o.fLimit, nullptr);
    }
    return *this;
  }
  TBinProgStack(const TBinProgStack&) = delete;
  TBinProgStack& operator=(const TBinProgStack&) = delete;

  bool empty() const { return fTop == fBase; }
  size_t size() const { return size_t(fTop - fBase); }
  const T* begin() const { return fBase; }
  const T* end() const { return fTop; }
  T& back() { return fTop[-1]; }
  const T& back() const { return fTop[-1]; }
  void push_back(const T& v) {  // raises "Stack overflow" on a full stack
    if (__builtin_expect(fTop == fLimit, 0)) Grow();
    *fTop++ = v;
  }
  void pop_back() { --fTop; }
  void clear() { fTop = fBase; }
  void CutTo(size_t n) {  // drops the entries above n
    if (n < size()) fTop = fBase + n;
  }

 private:
  [[gnu::noinline]] void Grow();
  T* fBase = nullptr;
  T* fTop = nullptr;
  T* fLimit = nullptr;
};

template <class T> void TBinProgStack<T>::Grow() {
  const size_t n = size();
  if (n >= size_t(kBinProgMaxDepth)) throw EStackOverflow("Stack overflow");
  const size_t capacity = std::min(std::max<size_t>(16, 2 * n), size_t(kBinProgMaxDepth));
  T* p = static_cast<T*>(std::realloc(static_cast<void*>(fBase), capacity * sizeof(T)));
  if (!p) throw std::bad_alloc();
  fBase = p;
  fTop = p + n;
  fLimit = p + capacity;
}

// One frame: the caller's frame base, the count of Variants the frame drops
// when it is left (its parameters and locals), and the routine's identifier
// (-1 for the main and initialization blocks), whose name the call-stack
// listing looks up.
struct TBinProgFrame {
  Integer SavedBase = 0;
  Integer Drop = 0;
  Integer Routine = -1;
};

// What a finally part does when it ends: go on, or complete the jump, return
// or exception that entered it.
enum TPendingState : Byte { psNone = 0, psJump = 1, psReturn = 2, psException = 3 };

// The depths of a thread's stacks at the entry of a run or of a try block.
struct TBinProgDepths {
  Integer Value = 0;
  Integer Frames = 0;
  Integer FrameBase = 0;
  Integer Dispatch = 0;
  Integer With = 0;
};

// One active try block.
struct TFinalInfo {
  Integer StartItem = 0;    // the item after its opTry
  Integer HandlerItem = 0;
  Integer ReturnDepth = 0;
  TBinProgDepths Depths;  // at its opTry: where an exception it takes cuts the stacks back to
  bool IsFinally = false;
  std::exception_ptr Handled;  // of a handler block: the exception its except part handles
};

// What one thread remembers of a late-bound call site (see TMemberMemory).
struct TCallSite {
  TMemberMemory Member;
  Integer Global = -1;    // a named call: the global item that answered
  uint32_t Items = 0;     // at this version of the runner's items
  bool FrameSlots = false;  // the call's result and arguments are unchecked frame slots
};

// The execution state of one thread.
class TBinProgThreadVars : public TObject {
  TR_CLASS(TBinProgThreadVars, TObject)
  TBinProgThreadVars() = default;
  ~TBinProgThreadVars() override;

  Cardinal ThreadId = 0;
  std::vector<IDispatch*> DispatchStack;  // one reference held per entry; nil entries allowed
  TBinProgStack<void*> ReturnStack;       // the decoded items (TBinProg::TDecoded) to return to
  TBinProgStack<TBinProgFrame> FrameStack;
  AnsiString ExceptionMessage;
  Integer ErrorItem = -1;                 // the item at which the current error arose
  std::vector<IDispatch*> WithStack;      // one reference held per entry
  std::vector<TFinalInfo> TryStack;
  Integer CurrentItem = 0;
  Integer PendingTarget = 0;
  TBinProgValueStack ValueStack;
  Integer FrameBase = 0;
  Integer UseCount = 0;
  TPendingState PendingState = psNone;
  Integer LastLine = -1;  // the statement hook's last line and item
  Integer LastItem = 0;

  // A stop at an item boundary of the outermost run parks the run here: all
  // frames and stacks stay, CurrentItem is where it goes on.
  bool Parked = false;
  TBinProgDepths ParkedDepths;  // the depths at the entry of the parked run
  Integer RunDepth = 0;         // nesting of runs on this thread
  std::exception_ptr CurrentException;  // the exception being handled, for a re-raise
  std::vector<Integer> ItemCache;       // by name index: its runner item, -1 for none, -2 not looked up
  uint32_t ItemCacheVersion = 0;        // the runner's items version ItemCache was made at
  std::vector<TCallSite> CallSites;     // by the decoded item's Site
  // A runner item that an opCallNamedLent lent to the member call after it
  // (no reference held: the runner and the call's slot hold it, and only
  // local steps run until the call takes it); nil otherwise.
  IDispatch* Lent = nullptr;

  void ReleaseObjects(std::vector<IDispatch*>& stack, size_t depth);  // pops down to depth
};

// What a nested call moves out of the execution state and puts back.
struct TBinProgState {
  Integer CurrentItem = 0;
  Integer PendingTarget = 0;
  TPendingState PendingState = psNone;
  std::vector<TFinalInfo> TryStack;
  TBinProgStack<void*> ReturnStack;
  IDispatch* Lent = nullptr;
};

class TBinProg : public TObject {
  TR_CLASS(TBinProg, TObject)
 public:
  // Reads and checks the image (from position 0 to the end of the stream);
  // "Invalid stream format" for a bad one. The parameter counts and names of
  // routines come from the runner's compiler, or from `identifiers` when given.
  TBinProg(TStream& image, TDelphiRunner* runner);
  TBinProg(TStream& image, TDelphiRunner* runner, const TIdentList* identifiers);
  ~TBinProg() override;
  TBinProg(const TBinProg&) = delete;
  TBinProg& operator=(const TBinProg&) = delete;

  const TProgramImage& Image() const { return fImage; }
  void WriteImage(TStream& stream) const;  // the bytes the program was loaded from
  TDelphiRunner* Runner() const { return fRunner; }

  // Runs the main block (a parked run goes on instead).
  void RunMain();
  // Calls the routine at item `entry` with argc arguments (args last first,
  // as a dispatch interface delivers them); missing ones get the defaults of
  // `ident`. The function result goes to *result when both are given.
  void CallRoutine(Integer entry, Integer argc, Variant* args, const TIdentListItem* ident, Variant* result);
  // Goes on with the parked run (or starts the main block) in trace mode.
  void TraceInto();
  void StepOver() {}
  // A stop order: the run stops at the next item boundary and its state is
  // discarded (a parked run too). Setting StopRequested alone pauses: the
  // outermost run parks and TraceInto or RunMain go on from there.
  void Stop();
  void Reset();  // discards the calling thread's parked run
  bool IsParked();
  std::atomic<bool> StopRequested{false};
  // The most items an array the program builds (opNewArray, opCreateArray) may have;
  // a bigger one fails with its size. Array building waits for no stop request.
  static constexpr Integer kMaxArrayItems = 1 << 20;
  Integer MaxArrayItems = kMaxArrayItems;

  // Statement checks: the statement hook runs before every item.
  bool StatementChecks = false;
  bool TraceMode = false;  // trace into; once set it stays set
  bool Initialized() const { return fInitialized; }
  bool Destroying() const { return fDestroying; }

  // Execution states.
  TBinProgThreadVars& GetThreadVars();
  // The exception whose except part runs innermost, nil outside every except part.
  static std::exception_ptr HandledException(const TBinProgThreadVars& tv);
  TBinProgThreadVars& EnterThread();
  void LeaveThread();
  Integer ThreadStateCount();  // of threads other than the main thread
  TBinProgState SaveState(TBinProgThreadVars& tv);
  void RestoreState(TBinProgThreadVars& tv, TBinProgState&& state);

  // Of the calling thread.
  Integer CurrentItem();
  Integer ErrorItem();            // -1 when none
  Integer FrameBase();            // of the innermost frame
  Integer StackSize();
  // Names of the routines on the frame stack, innermost last (blocks without
  // a name are left out).
  std::vector<AnsiString> CallStackNames();
  Variant* SlotAddress(Integer slotRef);  // nil for a slot outside the stack

  Integer ItemCount() const { return Integer(fImage.Items.size()); }
  Integer ItemLine(Integer item) const;  // 0 outside the items
  Integer ItemChar(Integer item) const;
  Integer GlobalCount() const { return fImage.GlobalCount; }
  Variant& Global(Integer index);  // raises ERangeError outside 0 .. GlobalCount - 1
  const AnsiString& Name(Integer index) const { return fImage.Names[size_t(index)]; }

  // A run-time error at the current item (line and column through CompileError).
  [[noreturn]] void RuntimeError(const AnsiString& message);

  // The decoded form (public for the interpreter's helpers).
  struct TOperand {
    Byte Kind = 0;  // TOperandKindCode
    Integer Value = 0;
  };
  struct TDecoded {
    quillexec::TXOp Op{};
    Byte KA = 0, KB = 0;
    Integer A = 0, B = 0;
    Integer C = 0;     // jump target, data index, or a count
    Integer Next = 1;  // items to the next instruction (past the inline data)
    // A late-bound call: its place in a thread's CallSites; an opEnter: the
    // lowest slot its routine names, checked at the entry; a jump: its target
    // without statement checks.
    Integer Site = 0;
  };
  // The frame slots the code of one routine names (Low > High: none), or
  // {0, kNoSlots} where they are checked at each use.
  struct TSlotRange {
    Integer Low = 0;
    Integer High = 0;
  };

 public:
  // The interpreter's dispatch form in this process, "goto" (computed goto) or "switch":
  // TERROVA_DISPATCH=goto|switch picks it (read once), else the build's default.
  static const char* DispatchForm();

 private:
  enum class TRunEnd { End, Stop, Switch };
  struct TRoutineInfo {
    Integer ParamCount = 0;
    AnsiString Name;
  };

  void Load(TStream& image, const TIdentList* identifiers);
  void Decode(const TIdentList* identifiers);
  void Specialize(const std::vector<Integer>& plainEntries, bool entriesKnown);
  void FuseIndexReads();
  // f(start, end, mentions, isTarget) for every routine [start, end) whose
  // frame slots nothing outside its own code can see: mentions[s] counts the
  // items that name its slot s, isTarget marks the items a jump lands on.
  void ForEachPrivateFrame(const std::function<void(Integer, Integer, const std::vector<Integer>&,
                                                    const std::vector<char>&)>& f) const;
  void FoldCopies(bool entriesKnown);
  void CheckFrames(const std::vector<Integer>& plainEntries);
  // Raises "Frame slot out of range" when the code at `item` names a slot
  // outside the current frame (code that runs unchecked).
  void CheckFrameAt(TBinProgThreadVars& tv, Integer item) const;
  void LendNamedItems();
  void FuseCallResults();
  bool IsEntryItem(Integer item) const;   // an instruction (or the end item)
  bool IsFrameEntry(Integer item) const;  // an opEnter
  TRunEnd Run(TBinProgThreadVars& tv);
  static bool SwitchDispatch();
  // The loop in its two dispatch forms (QuillBinProgLoop.inc).
  template <bool Checks> TRunEnd ExecuteGoto(TBinProgThreadVars& tv);
  template <bool Checks> TRunEnd ExecuteSwitch(TBinProgThreadVars& tv);
  void StatementHook(TBinProgThreadVars& tv);
  void Discard(TBinProgThreadVars& tv, const TBinProgDepths& d);
  void ContinueParked(TBinProgThreadVars& tv);
  bool ResumeParked();
  void PrepareMainRun();
  TQuillScripter* Scripter() const;
  static Variant& MissingRefSink();
  static TBinProgDepths Depths(const TBinProgThreadVars& tv) {
    return {tv.ValueStack.Count(), Integer(tv.FrameStack.size()), tv.FrameBase, Integer(tv.DispatchStack.size()),
            Integer(tv.WithStack.size())};
  }

  // Run-time routines of the interpreter.
  Variant* RefSlot(TBinProgThreadVars& tv, Integer k);
  Variant* Operand(TBinProgThreadVars& tv, Byte kind, Integer v);
  Variant* OtherOperand(TBinProgThreadVars& tv, Byte kind, Integer v);
  // The n argument slots of a call into args, the last first.
  void CopyArgs(TBinProgThreadVars& tv, const TOperand* slots, Integer n, Variant* args);
  Integer FrameDrop(Integer n, Integer ident) const;
  void EnterFrame(TBinProgThreadVars& tv, const TDecoded& d);
  void LeaveFrame(TBinProgThreadVars& tv);
  bool HandleException(TBinProgThreadVars& tv);
  bool CatchIntoScript(TBinProgThreadVars& tv, const AnsiString& message, std::exception_ptr e);
  Integer ReturnTarget(TBinProgThreadVars& tv);
  Integer GotoTarget(TBinProgThreadVars& tv, Integer target);
  // A named call of a runner item: its object (false when the name is none),
  // pushed on the object stack or, with `lend`, lent to the next member call.
  bool NamedItemCall(TBinProgThreadVars& tv, Variant* fp, const TDecoded& d, bool lend);
  // A lent object the full call path takes from the object stack instead.
  void PushLent(TBinProgThreadVars& tv);
  // A late-bound call; with dropResult the result object is not pushed.
  void LateCall(TBinProgThreadVars& tv, const TDecoded& d, Integer item, bool dropResult);
  // A method call on the wrapper its site remembers, while the memory holds
  // (false: nothing was done, the full path runs); fp: the current frame's slot 0.
  bool RememberedCall(TBinProgThreadVars& tv, Variant* fp, const TDecoded& d, Integer item, bool dropResult);
  // Its form for a method that takes copies of the arguments.
  [[gnu::noinline]] void RememberedCallCopied(TBinProgThreadVars& tv, const TDecoded& d, Integer item, bool dropResult,
                                              TZJCompWrapper* w, IDispatch* target);
  // What both forms do around call(result): hold the object, store the result, report a failure.
  template <bool InSlot, class Call>
  void HeldCall(TBinProgThreadVars& tv, Variant* slot, const TDecoded& d, Integer item, bool dropResult, TZJCompWrapper* w,
                IDispatch* target, Call&& call);
  void StoreCallResult(TBinProgThreadVars& tv, const TDecoded& d, Variant& result, bool dropResult);
  // The run error of a call that failed (or found no member).
  void CallFailed(TBinProgThreadVars& tv, Integer item, Integer nameIndex, HRESULT status, EXCEPINFO& info);
  // The same for a call that raised `error`.
  [[gnu::noinline]] void CallRaised(TBinProgThreadVars& tv, Integer item, Integer nameIndex, const std::exception_ptr& error);
  Integer FindRunnerItem(TBinProgThreadVars& tv, Integer nameIndex);
  void CallExternal(TBinProgThreadVars& tv, const TDecoded& d);
  // One Integer index into an array (false, with nothing done, for anything else).
  bool ReadOneIndex(TBinProgThreadVars& tv, const TDecoded& d);
  bool WriteOneIndex(TBinProgThreadVars& tv, const TDecoded& d);
  void IndexRead(TBinProgThreadVars& tv, const TDecoded& d);
  void IndexWrite(TBinProgThreadVars& tv, const TDecoded& d);
  void CreateArray(TBinProgThreadVars& tv, const TDecoded& d);
  void NewArray(Variant& result, Integer count);
  // The error text of an array of count items above MaxArrayItems, else empty.
  AnsiString ArraySizeError(Int64 count) const;
  void Evaluate(Variant& a);
  void UseUnit(const Variant& a, bool load);

  TProgramImage fImage;
  std::vector<Variant> fGlobals;
  std::vector<Variant> fConsts;  // the image's constants, then those the decoder adds
  std::vector<WideString> fWideNames;
  std::vector<TDecoded> fCode;   // one per item, and an end item
  std::vector<TOperand> fData;   // operands of the inline data
  std::vector<TSlotRange> fFrameRanges;  // per item: the slots of its routine's unchecked code
  std::vector<TRoutineInfo> fRoutines;  // by identifier index
  Integer fSiteCount = 0;                // late-bound call sites
  AnsiString fImageBytes;
  TDelphiRunner* fRunner = nullptr;
  TBinProgThreadVars fDefault;
  std::mutex fLock;  // guards fThreads
  std::vector<std::unique_ptr<TBinProgThreadVars>> fThreads;  // ordered by thread id
  bool fInitialized = false;
  bool fDestroying = false;
  std::atomic<bool> fPlainMoves{false};  // set once a run enters a routine other than at its Enter item
  std::atomic<bool> fDiscard{false};
};
