// Classes: threads, synchronization objects and the main-thread dispatcher.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ClassesCore.h"
#include "TypInfo.h"

TR_ENUM(TThreadPriority, tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical)
enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };
inline constexpr Cardinal INFINITE = 0xFFFFFFFFu;

using TThreadMethod = terrova::Delegate<void()>;

Cardinal GetCurrentThreadID();
extern const Cardinal MainThreadID;  // the thread that started the program

// Runs what worker threads queued with Synchronize; call it on the main
// thread. Waits up to timeout milliseconds for work when none is queued;
// answers whether anything ran.
bool CheckSynchronize(Cardinal timeout = 0);

namespace terrova {
// Called (from any thread) whenever work for CheckSynchronize is queued, so
// that an event loop can wake up and pump.
void SetWakeMainThread(std::function<void()> wake);
}  // namespace terrova

// A thread of execution. Execute runs in the new thread. A thread created
// running starts once its construction is over: at its first Resume/Start or
// at the main thread's next CheckSynchronize, whichever comes first.
// Suspend from another thread takes effect when the thread next calls
// Synchronize or Terminated.
class TThread : public TObject {
  TR_CLASS(TThread, TObject)
  explicit TThread(bool CreateSuspended);
  ~TThread() override;  // terminates and waits for a running thread
  // Free terminates and waits before any destructor runs: free threads with Free.
  void BeforeDestruction() override;

  void Resume();
  void Start() { Resume(); }
  void Suspend();
  bool Suspended() const;
  void Terminate();
  Integer WaitFor();  // the ReturnValue; pumps CheckSynchronize on the main thread
  bool Finished() const;
  Cardinal ThreadID() const { return fThreadID; }
  bool FreeOnTerminate = false;
  TNotifyEvent OnTerminate;  // runs on the main thread after Execute
  TThreadPriority Priority = tpNormal;
  Integer ReturnValue() const { return fReturnValue; }
  // What Execute raised, or nullptr; owned by the thread.
  Exception* FatalException() const { return fFatalException.get(); }

  // Runs the method on the main thread and waits; an exception raised there
  // is raised again here.
  void Synchronize(const TThreadMethod& Method);
  void Synchronize(const std::function<void()>& Method);
  static void Synchronize(TThread* AThread, const std::function<void()>& Method);

 protected:
  virtual void Execute() = 0;
  virtual void DoTerminate();
  bool Terminated() const;
  void SetReturnValue(Integer v) { fReturnValue = v; }

 private:
  friend bool CheckSynchronize(Cardinal);
  void Run();
  void CheckSuspended() const;
  void StartOsThread();

  mutable std::mutex fLock;
  mutable std::condition_variable fChanged;
  std::thread fThread;
  bool fStarted = false;
  bool fStartPending = false;
  mutable bool fSuspended = false;
  bool fTerminated = false;
  bool fFinished = false;
  Cardinal fThreadID = 0;
  Integer fReturnValue = 0;
  std::unique_ptr<Exception> fFatalException;
};

class TSynchroObject : public TObject {
  TR_CLASS(TSynchroObject, TObject)
  virtual void Acquire() {}
  virtual void Release() {}
};

// A recursive lock: the owning thread may enter it again.
class TCriticalSection : public TSynchroObject {
  TR_CLASS(TCriticalSection, TSynchroObject)
  void Acquire() override { fMutex.lock(); }
  void Release() override { fMutex.unlock(); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  bool TryEnter() { return fMutex.try_lock(); }

 private:
  std::recursive_mutex fMutex;
};

class TEvent : public TSynchroObject {
  TR_CLASS(TEvent, TSynchroObject)
  explicit TEvent(bool ManualReset = true, bool InitialState = false)
      : fManualReset(ManualReset), fSignaled(InitialState) {}
  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(Cardinal Timeout = INFINITE);
  void Acquire() override { WaitFor(INFINITE); }

 private:
  std::mutex fLock;
  std::condition_variable fCond;
  bool fManualReset;
  bool fSignaled;
};

class TSimpleEvent : public TEvent {
  TR_CLASS(TSimpleEvent, TEvent)
  TSimpleEvent() : TEvent(true, false) {}
};

// Many readers or one writer. Reads and writes nest; the writing thread may
// also read, and a reader may start writing once the other readers are gone.
class TMultiReadExclusiveWriteSynchronizer : public TObject {
  TR_CLASS(TMultiReadExclusiveWriteSynchronizer, TObject)
  TMultiReadExclusiveWriteSynchronizer();
  ~TMultiReadExclusiveWriteSynchronizer() override;
  void BeginRead();
  void EndRead();
  bool BeginWrite();  // true when no other thread wrote since this thread asked
  void EndWrite();
  Cardinal RevisionLevel() const;  // the number of writes begun

 private:
  struct State;
  std::unique_ptr<State> fState;
};
