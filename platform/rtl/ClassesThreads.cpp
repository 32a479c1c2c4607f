/*
 * Lets worker threads run code on the main thread, and builds threads, events and a many-readers
 * lock from mutexes and condition variables. A worker posts a request that lives on its own stack
 * and sleeps until CheckSynchronize, called on the main thread, has run it and marked it done. The
 * same queue carries requests to start a thread once its construction is over. The main thread
 * must keep pumping this queue while it waits for a thread, as TThread::WaitFor does. Closing the
 * dispatcher fails the queued calls and refuses new ones.
 */
#include "ClassesThreads.h"

#include "ClassesThreadsEnd.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>

TR_CLASS_IMPL(TThread) {}
TR_CLASS_IMPL(TSynchroObject) {}
TR_CLASS_IMPL(TCriticalSection) {}
TR_CLASS_IMPL(TEvent) {}
TR_CLASS_IMPL(TSimpleEvent) {}
TR_CLASS_IMPL(TMultiReadExclusiveWriteSynchronizer) {}

Cardinal GetCurrentThreadID() { return Cardinal(syscall(SYS_gettid)); }
// Set during static initialization, so it is the id of the thread that runs the program's
// initializers.
const Cardinal MainThreadID = GetCurrentThreadID();

// ---- the main-thread dispatcher -------------------------------------------------------
namespace {

// A call (fn) belongs to the thread waiting for it and is never deleted here. A start request
// comes from new, and whoever takes it off the queue deletes it.
struct SyncRequest {
  std::function<void()> fn;
  TThread* start = nullptr;  // a thread waiting to be started, instead of fn
  bool done = false;
  Exception* error = nullptr;
};

struct Dispatcher {
  std::mutex lock;
  std::condition_variable work;  // the main thread waits for requests
  std::condition_variable done;  // threads wait for their requests
  std::deque<SyncRequest*> queue;
  unsigned pulse = 0;  // bumped when a thread finishes
  std::function<void()> wake;
  bool closed = false;  // the program is ending: requests are refused
};

const char* const kRefused = "Synchronize refused: the program is ending";

// Never destroyed: threads may still wait on it while the program ends.
Dispatcher& TheDispatcher() {
  // The initializer runs once even when threads race to it, so the exit handler is registered
  // once.
  static Dispatcher* d = [] {
    std::atexit(terrova::CloseMainThreadDispatcher);
    return new Dispatcher;
  }();
  return *d;
}

// Queues a request; false (and nothing queued) once the dispatcher is closed.
bool Post(SyncRequest* r) {
  Dispatcher& d = TheDispatcher();
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> g(d.lock);
    if (d.closed) return false;
    d.queue.push_back(r);
    // Copied under the lock but called after it is released, so the callback may itself use the
    // dispatcher without deadlock.
    wake = d.wake;
  }
  d.work.notify_all();
  if (wake) wake();
  return true;
}

void Pulse() {
  Dispatcher& d = TheDispatcher();
  {
    std::lock_guard<std::mutex> g(d.lock);
    ++d.pulse;
  }
  d.work.notify_all();
}

// Call only inside a catch block: the bare throw raises the current exception again to sort it by
// type. The caller owns the result.
Exception* CaughtCopy() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.Clone();
  } catch (...) {
    return AcquireExceptionObject(std::current_exception());
  }
}

bool OnMainThread() { return GetCurrentThreadID() == MainThreadID; }

// Runs fn on the main thread and waits; raises a copy of what it raised.
void RunOnMain(const std::function<void()>& fn) {
  // Queueing here would make the main thread wait for itself.
  if (OnMainThread()) {
    fn();
    return;
  }
  SyncRequest r;
  r.fn = fn;
  if (!Post(&r)) throw EThread(kRefused);
  Dispatcher& d = TheDispatcher();
  {
    std::unique_lock<std::mutex> lk(d.lock);
    // The main thread holds a pointer to r on this stack, so the wait may not end before done is
    // set.
    d.done.wait(lk, [&] { return r.done; });
  }
  if (r.error) {
    std::unique_ptr<Exception> e(r.error);
    e->Raise();
  }
}

}  // namespace

void terrova::SetWakeMainThread(std::function<void()> wake) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard<std::mutex> g(d.lock);
  d.wake = std::move(wake);
}

void terrova::CloseMainThreadDispatcher() {
  Dispatcher& d = TheDispatcher();
  {
    std::lock_guard<std::mutex> g(d.lock);
    d.closed = true;
    // Nobody waits for a start request, so it is deleted; a call is only marked, and its waiting
    // thread raises the error. Requests CheckSynchronize has already taken are no longer in the
    // queue and run as usual.
    for (SyncRequest* r : d.queue) {
      if (r->start) {
        delete r;
        continue;
      }
      r->error = new EThread(kRefused);
      r->done = true;
    }
    d.queue.clear();
  }
  d.done.notify_all();
  d.work.notify_all();
}

bool CheckSynchronize(Cardinal timeout) {
  if (!OnMainThread()) throw EThread("CheckSynchronize called from a thread other than the main thread");
  Dispatcher& d = TheDispatcher();
  std::deque<SyncRequest*> work;
  {
    std::unique_lock<std::mutex> lk(d.lock);
    // Comparing with this snapshot lets a finishing thread end the wait even though it queues
    // nothing.
    unsigned pulse = d.pulse;
    auto ready = [&] { return !d.queue.empty() || d.pulse != pulse; };
    if (!ready() && timeout != 0) {
      if (timeout == INFINITE) d.work.wait(lk, ready);
      else d.work.wait_for(lk, std::chrono::milliseconds(timeout), ready);
    }
    // Takes the whole queue at once, so the calls run without the lock; what they post meanwhile
    // is left for the next CheckSynchronize.
    work.swap(d.queue);
  }
  for (SyncRequest* r : work) {
    if (r->start) {
      TThread* t = r->start;
      delete r;
      bool pending;
      {
        std::lock_guard<std::mutex> g(t->fLock);
        // An earlier Resume or Suspend clears the flag, and the request then has nothing to do.
        pending = t->fStartPending;
      }
      if (pending) t->Resume();
      continue;
    }
    try {
      r->fn();
    } catch (...) {
      r->error = CaughtCopy();
    }
    {
      std::lock_guard<std::mutex> g(d.lock);
      // From here the waiting thread may return and end r's life, so r is not touched again.
      r->done = true;
    }
    d.done.notify_all();
  }
  return !work.empty();
}

// ---- TThread --------------------------------------------------------------------------
TThread::TThread(bool CreateSuspended) {
  // Starting the thread here could call Execute before the derived constructor has run, so the
  // start is queued instead.
  if (!CreateSuspended) {
    fStartPending = true;
    auto* r = new SyncRequest();
    r->start = this;
    if (!Post(r)) delete r;
  }
}

TThread::~TThread() {
  {
    Dispatcher& d = TheDispatcher();
    std::lock_guard<std::mutex> g(d.lock);
    // Withdraws a queued start, which would otherwise point at a destroyed thread.
    std::erase_if(d.queue, [this](SyncRequest* r) {
      if (r->start != this) return false;
      delete r;
      return true;
    });
  }
  if (!fStarted) return;
  if (fThread.get_id() == std::this_thread::get_id()) {
    fThread.detach();  // freeing itself on terminate
    return;
  }
  if (!Finished()) {
    Terminate();
    WaitFor();
  }
  fThread.join();
}

// Waits while the derived object is still whole: in ~TThread its fields are already gone, though
// Execute could be using them. A thread freeing itself is excepted, since it would wait for its
// own end.
void TThread::BeforeDestruction() {
  if (fStarted && fThread.get_id() != std::this_thread::get_id() && !Finished()) {
    Terminate();
    WaitFor();
  }
}

// Call with fLock held: Run then blocks on the lock until fThread is assigned.
void TThread::StartOsThread() {
  fStarted = true;
  fStartPending = false;
  fThread = std::thread([this] { Run(); });
}

void TThread::Resume() {
  std::unique_lock<std::mutex> lk(fLock);
  if (!fStarted) {
    StartOsThread();
    // The wait releases fLock, which Run needs to store its id; ThreadID is therefore valid once
    // Resume returns.
    fChanged.wait(lk, [this] { return fThreadID != 0; });
    return;
  }
  fSuspended = false;
  fChanged.notify_all();
}

// Before the start this cancels a pending one. A running thread suspending itself stops here, but
// only after fLock is released, because CheckSuspended locks it again.
void TThread::Suspend() {
  bool self;
  {
    std::lock_guard<std::mutex> g(fLock);
    if (!fStarted) {
      fStartPending = false;
      return;
    }
    fSuspended = true;
    self = fThreadID == GetCurrentThreadID();
  }
  if (self) CheckSuspended();
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> g(fLock);
  return fSuspended || !fStarted;
}

void TThread::CheckSuspended() const {
  std::unique_lock<std::mutex> lk(fLock);
  // Terminate also ends the wait; otherwise a suspended thread could never finish.
  fChanged.wait(lk, [this] { return !fSuspended || fTerminated; });
}

void TThread::Terminate() {
  {
    std::lock_guard<std::mutex> g(fLock);
    fTerminated = true;
  }
  fChanged.notify_all();
}

bool TThread::Terminated() const {
  CheckSuspended();
  std::lock_guard<std::mutex> g(fLock);
  return fTerminated;
}

bool TThread::Finished() const {
  std::lock_guard<std::mutex> g(fLock);
  return fFinished;
}

// On the main thread a plain wait would deadlock with a worker inside Synchronize or OnTerminate,
// so it pumps. A thread that finishes between the Finished test and the pulse snapshot is noticed
// after 50 ms at the latest.
Integer TThread::WaitFor() {
  if (OnMainThread()) {
    while (!Finished()) CheckSynchronize(50);
  } else {
    std::unique_lock<std::mutex> lk(fLock);
    fChanged.wait(lk, [this] { return fFinished; });
  }
  return fReturnValue;
}

// Exceptions are kept as copies, because one leaving a std::thread function ends the process. An
// error from Execute takes precedence over one from DoTerminate.
void TThread::Run() {
  {
    std::lock_guard<std::mutex> g(fLock);
    fThreadID = GetCurrentThreadID();
  }
  fChanged.notify_all();
  try {
    if (!Terminated()) Execute();
  } catch (...) {
    fFatalException.reset(CaughtCopy());
  }
  try {
    DoTerminate();
  } catch (...) {
    if (!fFatalException) fFatalException.reset(CaughtCopy());
  }
  bool freeIt;
  {
    std::lock_guard<std::mutex> g(fLock);
    fFinished = true;
    freeIt = FreeOnTerminate;
  }
  fChanged.notify_all();
  Pulse();
  // Comes last, since the object is gone afterwards.
  if (freeIt) Free();
}

void TThread::DoTerminate() {
  if (OnTerminate) RunOnMain([this] { OnTerminate(this); });
}

void TThread::Synchronize(const TThreadMethod& Method) {
  Synchronize(std::function<void()>([&Method] { Method(); }));
}

void TThread::Synchronize(const std::function<void()>& Method) {
  CheckSuspended();
  RunOnMain(Method);
}

void TThread::Synchronize(TThread* AThread, const std::function<void()>& Method) {
  if (AThread) AThread->Synchronize(Method);
  else RunOnMain(Method);
}

// ---- events ----------------------------------------------------------------------------
void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> g(fLock);
    fSignaled = true;
  }
  fCond.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(fLock);
  fSignaled = false;
}

TWaitResult TEvent::WaitFor(Cardinal Timeout) {
  std::unique_lock<std::mutex> lk(fLock);
  auto signaled = [this] { return fSignaled; };
  if (Timeout == INFINITE) fCond.wait(lk, signaled);
  else if (!fCond.wait_for(lk, std::chrono::milliseconds(Timeout), signaled)) return wrTimeout;
  // An auto-reset event clears the signal under the same lock, so one SetEvent lets one waiter
  // through although it wakes them all.
  if (!fManualReset) fSignaled = false;
  return wrSignaled;
}

// ---- many readers, one writer ------------------------------------------------------------
struct TMultiReadExclusiveWriteSynchronizer::State {
  std::mutex lock;
  std::condition_variable changed;
  std::thread::id writer;
  int writeDepth = 0;
  unsigned writes = 0;
  std::map<std::thread::id, int> readers;

  bool OnlyReaderIs(std::thread::id me) const {
    return readers.empty() || (readers.size() == 1 && readers.begin()->first == me);
  }
};

TMultiReadExclusiveWriteSynchronizer::TMultiReadExclusiveWriteSynchronizer() : fState(std::make_unique<State>()) {}
TMultiReadExclusiveWriteSynchronizer::~TMultiReadExclusiveWriteSynchronizer() = default;

void TMultiReadExclusiveWriteSynchronizer::BeginRead() {
  State& s = *fState;
  auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(s.lock);
  // A thread already reading or writing enters at once, since waiting could block it on itself. A
  // writer that is still waiting does not hold up new readers.
  if (s.writer != me && !s.readers.count(me)) s.changed.wait(lk, [&] { return s.writeDepth == 0; });
  ++s.readers[me];
}

void TMultiReadExclusiveWriteSynchronizer::EndRead() {
  State& s = *fState;
  auto me = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.readers.find(me);
    if (it == s.readers.end()) return;
    if (--it->second == 0) s.readers.erase(it);
  }
  s.changed.notify_all();
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite() {
  State& s = *fState;
  auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(s.lock);
  if (s.writer == me) {
    ++s.writeDepth;
    return true;
  }
  unsigned seen = s.writes;
  s.changed.wait(lk, [&] { return s.writeDepth == 0 && s.OnlyReaderIs(me); });
  s.writer = me;
  s.writeDepth = 1;
  // If writes was 4 on asking and another thread wrote during the wait, it is now 5 and the answer
  // is false: what the caller read earlier may be stale.
  bool untouched = s.writes == seen;
  ++s.writes;
  return untouched;
}

Cardinal TMultiReadExclusiveWriteSynchronizer::RevisionLevel() const {
  std::lock_guard<std::mutex> g(fState->lock);
  return Cardinal(fState->writes);
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite() {
  State& s = *fState;
  {
    std::lock_guard<std::mutex> g(s.lock);
    // An unmatched EndWrite is ignored; only the outermost one gives up the lock.
    if (s.writeDepth == 0 || s.writer != std::this_thread::get_id()) return;
    if (--s.writeDepth == 0) s.writer = std::thread::id();
  }
  s.changed.notify_all();
}
