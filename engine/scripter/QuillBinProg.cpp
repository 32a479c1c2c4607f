#include "QuillBinProg.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "ClassesStreams.h"
#include "QuillCompiler.h"
#include "QuillDebug.h"
#include "QuillRunner.h"
#include "ScopeGuard.h"
#include "QuillScripter.h"
#include "RtlConsts.h"
#include "TextCodec.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TBinProg) {}
TR_CLASS_IMPL(TBinProgThreadVars) {}

namespace {
constexpr const char* kStackEmpty = "Stack is empty";

// The compiler's identifier table (once the compiler offers it).
template <class C> const TIdentList* IdentifiersOf(C* compiler) {
  if constexpr (requires { compiler->Tables().Identifiers; })
    return &compiler->Tables().Identifiers;
  else
    return nullptr;
}

Cardinal CallingThread() {
  thread_local const Cardinal id = Cardinal(syscall(SYS_gettid));
  return id;
}

// The thread that started the process has the process's id.
const Cardinal kMainThread = Cardinal(getpid());
}  // namespace

// ---- value stack ------------------------------------------------------------------------

namespace {
constexpr size_t kStackBytes = size_t(TBinProgValueStack::Capacity) * sizeof(Variant);
// The pages a kept stack keeps; a stack that grew past them gives the rest back.
constexpr size_t kKeptBytes = 64 * 1024;
constexpr Integer kKeptPlaces = Integer(kKeptBytes / sizeof(Variant));
static_assert(kKeptBytes % 4096 == 0 && kKeptBytes < kStackBytes);

// The reserved stacks a thread keeps for its next runs; every place of a kept
// stack is Empty. Plain data, so it stays usable while the thread ends.
struct TStackPool {
  static constexpr int Size = 4;
  Variant* Bases[Size];
  int Count;
  bool Closed;  // the thread is ending: freed stacks are unmapped
};
thread_local constinit TStackPool gStackPool{};

struct TStackPoolCloser {
  ~TStackPoolCloser() {
    gStackPool.Closed = true;
    while (gStackPool.Count > 0) munmap(gStackPool.Bases[--gStackPool.Count], kStackBytes);
  }
};
thread_local TStackPoolCloser gStackPoolCloser;

void ReleaseStack(Variant* base, bool grown) {
  TStackPool& pool = gStackPool;
  if (!pool.Closed && pool.Count < TStackPool::Size) {
    (void)&gStackPoolCloser;  // made by the thread's first use, it unmaps the kept stacks at the thread's end
    // Dropped pages read as zero again, and a zero Variant is Empty.
    if (!grown || madvise(reinterpret_cast<char*>(base) + kKeptBytes, kStackBytes - kKeptBytes, MADV_DONTNEED) == 0) {
      pool.Bases[pool.Count++] = base;
      return;
    }
  }
  munmap(base, kStackBytes);
}
}  // namespace

TBinProgValueStack::TBinProgValueStack() = default;

TBinProgValueStack::~TBinProgValueStack() {
  if (!fBase) return;
  for (Integer i = fSize; i-- > 0;) fBase[i].Clear();  // every place above is Empty
  ReleaseStack(fBase, fLimit > kKeptPlaces);
}

void TBinProgValueStack::Reserve() {
  TStackPool& pool = gStackPool;
  if (pool.Count > 0) {
    fBase = pool.Bases[--pool.Count];
  } else {
    // Untouched pages are zero, and a zero Variant is Empty.
    void* p = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw EOutOfMemory(RtlConsts::SOutOfMemory);
    fBase = static_cast<Variant*>(p);
  }
  fLimit = kKeptPlaces;
}

void TBinProgValueStack::GrowSlow(Integer n) {
  if (n <= 0) return;
  if (n > Capacity - fSize) throw EStackOverflow("Stack overflow");
  if (!fBase) Reserve();
  if (n > fLimit - fSize) fLimit = Capacity;
  fSize += n;
}

void TBinProgValueStack::Empty() { throw Exception(kStackEmpty); }

void TBinProgValueStack::CutTo(Integer size) {
  if (size >= 0 && size < fSize) DropN(fSize - size);
}

// ---- execution state ----------------------------------------------------------------------

TBinProgThreadVars::~TBinProgThreadVars() {
  ReleaseObjects(DispatchStack, 0);
  ReleaseObjects(WithStack, 0);
}

void TBinProgThreadVars::ReleaseObjects(std::vector<IDispatch*>& stack, size_t depth) {
  while (stack.size() > depth) {
    IDispatch* d = stack.back();
    stack.pop_back();
    if (d) d->Release();
  }
}

// ---- loading -------------------------------------------------------------------------------

TBinProg::TBinProg(TStream& image, TDelphiRunner* runner) : fRunner(runner) {
  Load(image, runner && runner->Compiler ? IdentifiersOf(runner->Compiler.get()) : nullptr);
}

TBinProg::TBinProg(TStream& image, TDelphiRunner* runner, const TIdentList* identifiers) : fRunner(runner) {
  Load(image, identifiers);
}

TBinProg::~TBinProg() {
  fDestroying = true;
  StopRequested = true;
}

void TBinProg::Load(TStream& image, const TIdentList* identifiers) {
  fDefault.ThreadId = kMainThread;
  image.SetPosition(0);
  const Int64 size = image.Size();
  if (size < 0 || size > 0x7FFFFFFF) throw EReadError(SInvalidStreamFormat);
  fImageBytes.resize(size_t(size));
  if (size > 0) image.ReadBuffer(fImageBytes.data(), LongInt(size));
  TStringStream bytes(fImageBytes);
  fImage = ReadProgramImage(bytes, size);
  fGlobals.resize(size_t(fImage.GlobalCount));
  fConsts = fImage.Constants;
  fWideNames.reserve(fImage.Names.size());
  for (const AnsiString& n : fImage.Names) fWideNames.push_back(terrova::WideFromAnsi(n));
  if (identifiers) {
    fRoutines.resize(size_t(identifiers->Count()));
    for (Integer i = 0; i < identifiers->Count(); ++i) {
      const TIdentListItem& it = identifiers->Item(i);
      fRoutines[size_t(i)] = {Integer(it.Params.size()), it.Name};
    }
  }
  Decode(identifiers);
}

void TBinProg::WriteImage(TStream& stream) const {
  if (!fImageBytes.empty()) stream.WriteBuffer(fImageBytes.data(), LongInt(fImageBytes.size()));
}

// ---- execution states ----------------------------------------------------------------------

namespace {
auto FindState(std::vector<std::unique_ptr<TBinProgThreadVars>>& list, Cardinal id) {
  return std::lower_bound(list.begin(), list.end(), id,
                          [](const std::unique_ptr<TBinProgThreadVars>& s, Cardinal k) { return s->ThreadId < k; });
}
}  // namespace

TBinProgThreadVars& TBinProg::GetThreadVars() {
  const Cardinal id = CallingThread();
  if (id == kMainThread) return fDefault;
  std::lock_guard<std::mutex> lock(fLock);
  auto it = FindState(fThreads, id);
  return it != fThreads.end() && (*it)->ThreadId == id ? **it : fDefault;
}

TBinProgThreadVars& TBinProg::EnterThread() {
  const Cardinal id = CallingThread();
  if (id == kMainThread) return fDefault;
  std::lock_guard<std::mutex> lock(fLock);
  auto it = FindState(fThreads, id);
  if (it != fThreads.end() && (*it)->ThreadId == id) {
    ++(*it)->UseCount;
    return **it;
  }
  auto state = std::make_unique<TBinProgThreadVars>();
  state->ThreadId = id;
  state->UseCount = 1;
  return **fThreads.insert(it, std::move(state));
}

void TBinProg::LeaveThread() {
  const Cardinal id = CallingThread();
  if (id == kMainThread) return;
  std::lock_guard<std::mutex> lock(fLock);
  auto it = FindState(fThreads, id);
  if (it == fThreads.end() || (*it)->ThreadId != id) return;
  if (--(*it)->UseCount <= 0) fThreads.erase(it);
}

Integer TBinProg::ThreadStateCount() {
  std::lock_guard<std::mutex> lock(fLock);
  return Integer(fThreads.size());
}

TBinProgState TBinProg::SaveState(TBinProgThreadVars& tv) {
  TBinProgState s;
  s.CurrentItem = tv.CurrentItem;
  s.PendingTarget = tv.PendingTarget;
  s.PendingState = tv.PendingState;
  s.TryStack = std::move(tv.TryStack);
  s.ReturnStack = std::move(tv.ReturnStack);
  s.Lent = std::exchange(tv.Lent, nullptr);
  tv.TryStack.clear();
  tv.ReturnStack.clear();
  return s;
}

void TBinProg::RestoreState(TBinProgThreadVars& tv, TBinProgState&& s) {
  tv.CurrentItem = s.CurrentItem;
  tv.PendingTarget = s.PendingTarget;
  tv.PendingState = s.PendingState;
  tv.TryStack = std::move(s.TryStack);
  tv.ReturnStack = std::move(s.ReturnStack);
  tv.Lent = s.Lent;
}

void TBinProg::Discard(TBinProgThreadVars& tv, const TBinProgDepths& d) {
  tv.ValueStack.SetCount(d.Value);  // a run that popped below its entry gives the places back Empty
  tv.FrameStack.CutTo(size_t(d.Frames));
  tv.FrameBase = d.FrameBase;
  tv.ReleaseObjects(tv.DispatchStack, size_t(d.Dispatch));
  tv.ReleaseObjects(tv.WithStack, size_t(d.With));
}

// ---- runs ----------------------------------------------------------------------------------

namespace {
// Leaves the thread on every way out of a call.
struct TThreadLease {
  TBinProg& Prog;
  TBinProgThreadVars& State;
  explicit TThreadLease(TBinProg& p) : Prog(p), State(p.EnterThread()) {}
  ~TThreadLease() { Prog.LeaveThread(); }
};

void Unpark(TBinProgThreadVars& tv, bool defaultState) {
  tv.Parked = false;
  tv.TryStack.clear();
  tv.ReturnStack.clear();
  tv.PendingState = psNone;
  if (!defaultState) --tv.UseCount;
}
}  // namespace

namespace {
// Runs nested on one thread (through host calls, events and evaluations), over
// every program: each holds C++ stack, so their depth is bounded.
constexpr Integer kMaxNestedRuns = 200;
thread_local Integer tNestedRuns = 0;
}  // namespace

void TBinProg::CallRoutine(Integer entry, Integer argc, Variant* args, const TIdentListItem* ident, Variant* result) {
  if (tNestedRuns >= kMaxNestedRuns) throw EStackOverflow("Stack overflow");
  ++tNestedRuns;
  terrova::TScopeGuard nested([] { --tNestedRuns; });
  TThreadLease lease(*this);
  TBinProgThreadVars& tv = lease.State;
  if (fDestroying) return;
  if (tv.RunDepth == 0) {
    tv.ErrorItem = -1;
    if (fDiscard.exchange(false) && tv.Parked) {
      Discard(tv, tv.ParkedDepths);
      Unpark(tv, &tv == &fDefault);
    }
  }
  if (!IsEntryItem(entry)) throw EReadError(SInvalidStreamFormat);
  if (entry != 0 && !IsFrameEntry(entry)) fPlainMoves = true;  // code that runs in the caller's frame
  TBinProgState saved = SaveState(tv);
  const TBinProgDepths depths = Depths(tv);
  // The statement the interrupted (or paused) run stands on stays its last one.
  terrova::TScopeGuard keepStatement([&tv, line = tv.LastLine, item = tv.LastItem] {
    tv.LastLine = line;
    tv.LastItem = item;
  });
  StopRequested = false;
  const bool isFunction = ident && ident->Kind == ikFunction;
  auto takeResult = [&] {
    if (isFunction && result) {
      Variant* r = tv.ValueStack.GetItem(depths.Value);
      *result = r ? r->Deref() : Variant();
    }
  };
  ++tv.RunDepth;
  bool park = false;
  // However the run ends, unless it parks: the result out, the stacks as they were.
  terrova::TScopeGuard finish([&] {
    takeResult();
    Discard(tv, depths);
    RestoreState(tv, std::move(saved));
  });
  {
    terrova::TScopeGuard leave([&tv] { --tv.RunDepth; });
    if (isFunction) tv.ValueStack.PushEmpty();
    if (ident) {
      const Integer n = Integer(ident->Params.size());
      const Integer given = std::max(0, std::min(argc, n));
      const Integer firstDefault = n - Integer(ident->Defaults.size());
      for (Integer j = 0; j < n; ++j) {
        Variant* arg = nullptr;
        Variant fallback;
        if (j < given) {
          arg = &args[argc - 1 - j].Deref();
        } else if (j >= firstDefault) {
          Integer c = ident->Defaults[size_t(j - firstDefault)];
          if (c >= 0 && size_t(c) < fConsts.size()) fallback = fConsts[size_t(c)];
        }
        if (ident->Params[size_t(j)].second == ppVar)
          tv.ValueStack.Push(Variant::ByRef(arg ? arg : &MissingRefSink()));
        else
          tv.ValueStack.Push(arg ? *arg : fallback);
      }
    }
    bool stopped = false;
    if (!fInitialized) {
      // The initialization block runs without statement checks.
      fInitialized = true;
      terrova::TScopeGuard restoreChecks([this, checks = std::exchange(StatementChecks, false)] {
        StatementChecks = checks;
      });
      tv.CurrentItem = fImage.InitEntry;
      CheckFrameAt(tv, tv.CurrentItem);
      stopped = Run(tv) == TRunEnd::Stop;
    }
    if (!stopped) {
      tv.CurrentItem = entry;
      CheckFrameAt(tv, entry);
      stopped = Run(tv) == TRunEnd::Stop;
      park = stopped && tv.RunDepth == 1 && !tv.Parked && !fDiscard.load();
    }
    if (stopped && !park && tv.RunDepth == 1) fDiscard = false;
  }
  if (park) {
    finish.Dismiss();
    keepStatement.Dismiss();
    tv.Parked = true;
    tv.ParkedDepths = depths;
    if (&tv != &fDefault) ++tv.UseCount;
  }
}

Variant& TBinProg::MissingRefSink() {
  // A by-reference parameter that got no argument points here.
  thread_local Variant sink;
  sink.Clear();
  return sink;
}

void TBinProg::ContinueParked(TBinProgThreadVars& tv) {
  StopRequested = false;
  ++tv.RunDepth;
  // However the run ends, unless it parks again: the parked state goes.
  terrova::TScopeGuard unpark([&] {
    Discard(tv, tv.ParkedDepths);
    Unpark(tv, &tv == &fDefault);
  });
  TRunEnd end;
  {
    terrova::TScopeGuard leave([&tv] { --tv.RunDepth; });
    end = Run(tv);
  }
  if (end == TRunEnd::Stop && !fDiscard.exchange(false)) unpark.Dismiss();
}

bool TBinProg::ResumeParked() {
  TThreadLease lease(*this);
  TBinProgThreadVars& tv = lease.State;
  if (fDestroying || !tv.Parked || tv.RunDepth > 0) return false;
  if (fDiscard.exchange(false)) {
    Discard(tv, tv.ParkedDepths);
    Unpark(tv, &tv == &fDefault);
    return false;
  }
  tv.ErrorItem = -1;
  ContinueParked(tv);
  return true;
}

void TBinProg::RunMain() {
  PrepareMainRun();
  if (ResumeParked()) return;
  CallRoutine(0, 0, nullptr, nullptr, nullptr);
}

void TBinProg::TraceInto() {
  TraceMode = true;
  StatementChecks = true;
  if (ResumeParked()) return;
  CallRoutine(0, 0, nullptr, nullptr, nullptr);
}

void TBinProg::Stop() {
  fDiscard = true;
  StopRequested = true;
  Reset();
}

void TBinProg::Reset() {
  TThreadLease lease(*this);
  TBinProgThreadVars& tv = lease.State;
  if (!tv.Parked || tv.RunDepth > 0) return;
  Discard(tv, tv.ParkedDepths);
  Unpark(tv, &tv == &fDefault);
  fDiscard = false;
}

bool TBinProg::IsParked() { return GetThreadVars().Parked; }

// ---- the calling thread's view -----------------------------------------------------------------

Integer TBinProg::CurrentItem() { return GetThreadVars().CurrentItem; }
Integer TBinProg::ErrorItem() { return GetThreadVars().ErrorItem; }
Integer TBinProg::FrameBase() { return GetThreadVars().FrameBase; }
Integer TBinProg::StackSize() { return GetThreadVars().ValueStack.Count(); }
std::vector<AnsiString> TBinProg::CallStackNames() {
  std::vector<AnsiString> names;
  for (const TBinProgFrame& f : GetThreadVars().FrameStack)
    if (f.Routine >= 0 && size_t(f.Routine) < fRoutines.size() && !fRoutines[size_t(f.Routine)].Name.empty())
      names.push_back(fRoutines[size_t(f.Routine)].Name);
  return names;
}

Variant* TBinProg::SlotAddress(Integer slotRef) {
  TBinProgThreadVars& tv = GetThreadVars();
  if (slotRef >= kGlobalSlotBase) {
    Int64 g = Int64(slotRef) - kGlobalSlotBase;
    return g < Int64(fGlobals.size()) ? &fGlobals[size_t(g)] : nullptr;
  }
  if (slotRef > kRefSlotBase) {
    Variant* holder = tv.ValueStack.GetItem(tv.FrameBase - (slotRef - kRefSlotBase));
    if (!holder || holder->VType() != (varByRef | varVariant) || !holder->RawRef()) return nullptr;
    return static_cast<Variant*>(holder->RawRef());
  }
  if (slotRef <= -kRefSlotBase || slotRef == kRefSlotBase) return nullptr;
  return tv.ValueStack.GetItem(tv.FrameBase + slotRef);
}

Integer TBinProg::ItemLine(Integer item) const {
  return item >= 0 && item < ItemCount() ? fImage.Items[size_t(item)].Line : 0;
}

Integer TBinProg::ItemChar(Integer item) const {
  return item >= 0 && item < ItemCount() ? fImage.Items[size_t(item)].Char : 0;
}

Variant& TBinProg::Global(Integer index) {
  if (index < 0 || size_t(index) >= fGlobals.size()) throw ERangeError(RtlConsts::SRangeError);
  return fGlobals[size_t(index)];
}

// With a runner the error has gone to its handler here: what leaves is a
// silent abort, so that the run's own error path does not report it again.
void TBinProg::RuntimeError(const AnsiString& message) {
  Integer item = GetThreadVars().CurrentItem;
  try {
    CompileError(this, fRunner, message, ItemLine(item), ItemChar(item));
  } catch (const ECompilerError&) {
    if (!fRunner) throw;
  }
  throw EAbort(RtlConsts::SOperationAborted);
}

// ---- statement hook ---------------------------------------------------------------------------

TQuillScripter* TBinProg::Scripter() const { return fRunner ? fRunner->Scripter : nullptr; }

void TBinProg::PrepareMainRun() {
  TQuillScripter* s = Scripter();
  TDebugObject* dbg = s ? s->DebugObject : nullptr;
  StatementChecks = (dbg && dbg->BreakPointCount() > 0) || (s && (s->RunToLine() > 0 || s->OnStatement));
  if (!StatementChecks && dbg) dbg->StopLine = -1;
}

void TBinProg::StatementHook(TBinProgThreadVars& tv) {
  TQuillScripter* s = Scripter();
  TDebugObject* dbg = s ? s->DebugObject : nullptr;
  const Integer index = tv.CurrentItem;
  const Integer line = ItemLine(index);
  if (dbg) dbg->Scripter = s;
  if (s && s->LineHook) s->LineHook(fRunner, line);
  // A stop comes at the first item of a statement (a new line, or a jump back):
  // a run that goes on from a stop does not stop again on the rest of its line.
  const bool statement = line != tv.LastLine || index < tv.LastItem;
  if (statement && (TraceMode || (s && s->RunToLine() > 0 && line >= s->RunToLine()) ||
                    (dbg && dbg->IsBreakPoint(line))))
    StopRequested = true;
  tv.LastLine = line;
  tv.LastItem = index;
  if (StopRequested.load()) {
    if (s && s->PauseHook) s->PauseHook(fRunner, line, index);
    if (dbg && StopRequested.load()) {  // a hook that lets the run go on leaves no stop
      dbg->StopLine = line;
      dbg->StopItem = index;
    }
  }
}
