/*
 * Exercises threads, the calls they hand to the main thread, and the locks and events between
 * them. The thread running the tests plays the main thread: a worker's Synchronize waits until
 * that thread pumps, through WaitFor or CheckSynchronize, so a test that merely blocked would
 * hang. TFnThread lets each test pass the thread body as a lambda. Values shared with a running
 * worker are atomic, or are read after the worker has been waited for. Fixed sleeps serve to give
 * another thread time to reach a state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ClassesThreads.h"
#include "TestWaits.h"

namespace {

// Runs a function as its Execute.
class TFnThread : public TThread {
  TR_CLASS(TFnThread, TThread)
 public:
  // The base part is built before fFn is filled in, so a thread that ran at once would find an
  // empty function. One created without suspension starts at a later pump, when fFn is in place.
  TFnThread(bool suspended, std::function<void(TFnThread*)> fn) : TThread(suspended), fFn(std::move(fn)) {}
  using TThread::SetReturnValue;
  using TThread::Synchronize;
  using TThread::Terminated;

 protected:
  // Passes itself along so that the lambda can reach the members made public above.
  void Execute() override { fFn(this); }

 private:
  std::function<void(TFnThread*)> fFn;
};

}  // namespace

TR_CLASS_IMPL(TFnThread) {}

TEST(Threads, SynchronizeRunsOnTheMainThreadAndRethrows) {
  std::vector<Cardinal> ran;
  std::atomic<int> caught{0};
  std::string message;
  auto* t = new TFnThread(true, [&](TFnThread* self) {
    // The list needs no lock: it is written on the main thread while the worker waits, and read
    // after WaitFor.
    self->Synchronize([&] { ran.push_back(GetCurrentThreadID()); });
    try {
      // Thrown on the main thread, carried back and raised again in the worker, where the handler
      // below catches it.
      self->Synchronize([] { throw EConvertError("bad value"); });
    } catch (const EConvertError& e) {
      message = e.Message;
      ++caught;
    }
    self->SetReturnValue(7);
  });
  EXPECT_TRUE(t->Suspended());
  t->Resume();
  EXPECT_NE(t->ThreadID(), MainThreadID);
  EXPECT_EQ(t->WaitFor(), 7);  // pumps the dispatcher meanwhile
  EXPECT_EQ(ran, std::vector<Cardinal>{MainThreadID});
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(message, "bad value");
  // The error was handled inside the body, so none counts as having ended the thread.
  EXPECT_EQ(t->FatalException(), nullptr);
  t->Free();
}

TEST(Threads, StartsAfterConstructionAndKeepsItsException) {
  std::atomic<bool> ran{false};
  auto* t = new TFnThread(false, [&](TFnThread*) {
    ran = true;
    // Leaves the body unhandled. It does not end the process but is kept in the thread object, so
    // it must be read before Free.
    throw EAbort("stop");
  });
  // not suspended: starts at the next pump
  while (!t->Finished()) CheckSynchronize(10);
  EXPECT_TRUE(ran);
  ASSERT_NE(t->FatalException(), nullptr);
  EXPECT_EQ(t->FatalException()->Message, "stop");
  EXPECT_TRUE(t->FatalException()->Is<EAbort>());
  t->Free();
}

TEST(Threads, TerminateFreeOnTerminateAndOnTerminate) {
  struct Sink {
    std::vector<Cardinal> where;
    void Done(TObject*) { where.push_back(GetCurrentThreadID()); }
  } sink;
  std::atomic<int> loops{0};
  std::atomic<bool> gone{false};
  // Reports its own destruction through a flag that lives in the test, because the thread object
  // can't be asked once it is gone.
  struct TGoing : TFnThread {
    std::atomic<bool>* flag;
    TGoing(std::function<void(TFnThread*)> fn, std::atomic<bool>* f) : TFnThread(true, std::move(fn)), flag(f) {}
    ~TGoing() override { *flag = true; }
  };
  auto* t = new TGoing([&](TFnThread* self) {
    while (!self->Terminated()) {
      ++loops;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }, &gone);
  t->FreeOnTerminate = true;
  t->OnTerminate = MakeMethod<&Sink::Done>(&sink);
  t->Resume();
  while (loops == 0) std::this_thread::yield();
  // Last use of t: with FreeOnTerminate set it may be deleted during any later pump.
  t->Terminate();
  // The deadline turns a thread that is not freed into a failed check instead of an endless loop.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(terrova::test::kHangMs);
  while (!gone && std::chrono::steady_clock::now() < end) CheckSynchronize(10);
  EXPECT_TRUE(gone);
  EXPECT_EQ(sink.where, std::vector<Cardinal>{MainThreadID});
}

TEST(Threads, FreeStopsARunningThread) {
  auto* t = new TFnThread(true, [](TFnThread* self) {
    while (!self->Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  t->Resume();
  t->Free();  // terminates and waits
  // The body would fail the test if it ran, so freeing a thread that was not resumed must not
  // start it.
  auto* never = new TFnThread(true, [](TFnThread*) { FAIL(); });
  never->Free();  // never started: nothing runs
}

TEST(Threads, SuspendPausesAtTheNextCheck) {
  std::atomic<int> ticks{0};
  auto* t = new TFnThread(true, [&](TFnThread* self) {
    while (!self->Terminated()) {
      ++ticks;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  t->Resume();
  while (ticks < 3) std::this_thread::yield();
  t->Suspend();
  // Suspend takes hold when the worker next asks Terminated, so it gets time to arrive there
  // before the count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int frozen = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // One more tick is allowed for a worker that had not reached its check when the count was read.
  EXPECT_LE(ticks - frozen, 1);
  t->Resume();
  while (ticks < frozen + 3) std::this_thread::yield();
  t->Free();
}

TEST(Threads, CriticalSectionIsRecursiveAndExclusive) {
  TCriticalSection cs;
  cs.Enter();
  cs.Enter();  // the owner enters again
  std::atomic<bool> got{false};
  // Must be another thread, since the owner would simply be let in again.
  std::thread other([&] {
    got = cs.TryEnter();
    if (got) cs.Leave();
  });
  other.join();
  EXPECT_FALSE(got);
  // Two enters need two leaves before another thread can get in.
  cs.Leave();
  cs.Leave();
  std::thread again([&] {
    got = cs.TryEnter();
    if (got) cs.Leave();
  });
  again.join();
  EXPECT_TRUE(got);
}

TEST(Threads, EventsAndReadWriteLock) {
  TSimpleEvent ev;
  EXPECT_EQ(ev.WaitFor(1), wrTimeout);
  std::thread setter([&] { ev.SetEvent(); });
  EXPECT_EQ(ev.WaitFor(INFINITE), wrSignaled);
  setter.join();
  EXPECT_EQ(ev.WaitFor(0), wrSignaled);  // manual reset: stays signalled
  ev.ResetEvent();
  EXPECT_EQ(ev.WaitFor(0), wrTimeout);
  // Resets itself and starts signalled: the first wait succeeds and uses up the signal, the second
  // times out.
  TEvent autoReset(false, true);
  EXPECT_EQ(autoReset.WaitFor(0), wrSignaled);
  EXPECT_EQ(autoReset.WaitFor(0), wrTimeout);

  TMultiReadExclusiveWriteSynchronizer rw;
  rw.BeginRead();
  rw.BeginRead();  // nested
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    rw.BeginWrite();
    wrote = true;
    rw.EndWrite();
  });
  // Gives the writer time to ask for the lock. A slow start can't fail the check; only a writer
  // let in too early can.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(wrote);  // readers hold it
  rw.EndRead();
  rw.EndRead();
  writer.join();
  EXPECT_TRUE(wrote);
  rw.BeginRead();
  // Upgrades while its own read is still open, so the ends below close the inner read, the write
  // and then the outer read.
  EXPECT_TRUE(rw.BeginWrite());  // the only reader may write
  rw.BeginRead();                // and the writer may read
  rw.EndRead();
  rw.EndWrite();
  rw.EndRead();
}

TEST(Threads, WakeCallbackAndDispatcherOnlyOnMain) {
  std::atomic<int> wakes{0};
  terrova::SetWakeMainThread([&] { ++wakes; });
  auto* t = new TFnThread(true, [](TFnThread* self) { self->Synchronize([] {}); });
  t->Resume();
  t->WaitFor();
  t->Free();
  // The callback refers to a local counter and must be gone before the test returns.
  terrova::SetWakeMainThread(nullptr);
  // A lower bound, as the number of wakes per call is not fixed.
  EXPECT_GE(wakes, 1);
  std::atomic<bool> raised{false};
  std::thread other([&] {
    // Caught inside the thread function, because an exception leaving it would end the process.
    try {
      CheckSynchronize();
    } catch (const EThread&) {
      raised = true;
    }
  });
  other.join();
  EXPECT_TRUE(raised);
}
