/*
 * Exercises the thread timer and the one-shot thread under a clock that the test moves by hand, so
 * timing does not hang on the machine's speed. A worker sleeps on that clock and then has its
 * handler called in the main thread, which happens while the test pumps with PumpUntil or
 * CheckSynchronize. A tick therefore needs three steps in order: WaitSleeping until the worker is
 * asleep, Advance past its delay, then a pump. The handlers write into plain log structs that the
 * assertions read. Program exit cannot be tested from inside the test process, so a child program
 * is run for that.
 */
#include <atomic>
#include <memory>
#include <thread>

#include "ChildProgram.h"
#include "KernelTest.h"
#include "SThreadsObjectsTimers.h"

namespace {

using kt::ManualSleep;
using kt::PumpUntil;

// Handler target for the timer tests. It must outlive the timer that calls it, so tests declare it
// first. BusyMs needs Clock to be set, while without a Clock the tick is logged with time 0.
struct TickLog {
  std::vector<Int64> Times;
  std::vector<Cardinal> Threads;
  ManualSleep* Clock = nullptr;
  Int64 BusyMs = 0;
  bool Raise = false;
  TCDEThreadTimer* FreeMe = nullptr;
  void OnTimer(TObject* sender) {
    // Logged before the steps below, so a tick that frees its timer or throws is still counted.
    Times.push_back(Clock ? Clock->Now() : 0);
    Threads.push_back(GetCurrentThreadID());
    if (BusyMs) Clock->Advance(BusyMs);  // the main thread is busy this long
    if (FreeMe) FreeAndNil(FreeMe);
    if (Raise) throw Exception("boom");
  }
};

TEST(ThreadTimer, TicksOnlyWhileActiveOnTheMainThread) {
  ManualSleep clock;
  TickLog log;
  log.Clock = &clock;
  std::unique_ptr<TCDEThreadTimer> t(new TCDEThreadTimer(nullptr));
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(t->Delay(), 100);
  t->SetOnTimer(MakeMethod<&TickLog::OnTimer>(&log));
  clock.Advance(1000);
  EXPECT_EQ(clock.Sleeping(), 0u);  // a new timer's worker does not run
  EXPECT_FALSE(CheckSynchronize(0));

  // The second call finds the timer already active and must not add a tick of its own.
  t->SetActive(true);
  t->SetActive(true);
  ASSERT_TRUE(clock.WaitSleeping(1));
  clock.Advance(100);
  ASSERT_TRUE(PumpUntil([&] { return log.Times.size() == 1; }));
  EXPECT_EQ(log.Threads[0], MainThreadID);

  // The worker has to be asleep again here, so that the timer is switched off in the middle of a
  // delay.
  ASSERT_TRUE(clock.WaitSleeping(1));
  t->SetActive(false);
  clock.Advance(500);
  for (int i = 0; i < 5; ++i) CheckSynchronize(1);
  EXPECT_EQ(log.Times.size(), 1u);  // inactive: no tick

  // No Advance follows: the delay ran out while the timer was inactive, so the tick is due at
  // once.
  t->SetActive(true);
  ASSERT_TRUE(PumpUntil([&] { return log.Times.size() == 2; }));
}

TEST(ThreadTimer, BusyMainThreadStretchesThePeriodAndNoTickIsMadeUp) {
  ManualSleep clock;
  TickLog log;
  log.Clock = &clock;
  log.BusyMs = 50;
  std::unique_ptr<TCDEThreadTimer> t(new TCDEThreadTimer(nullptr));
  t->SetDelay(10);
  t->SetOnTimer(MakeMethod<&TickLog::OnTimer>(&log));
  t->SetActive(true);
  // The delay starts again only after the handler returns. The first tick comes at 10 and keeps
  // the main thread until 60, the next sleep ends at 70, that tick lasts until 120, and the third
  // comes at 130.
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(clock.WaitSleeping(1));
    clock.Advance(10);
    ASSERT_TRUE(PumpUntil([&] { return log.Times.size() == n; }));
  }
  EXPECT_EQ(log.Times, (std::vector<Int64>{10, 70, 130}));  // delay + busy time apart

  log.BusyMs = 0;
  ASSERT_TRUE(clock.WaitSleeping(1));
  clock.Advance(50);  // five delays pass during one sleep: one tick
  ASSERT_TRUE(PumpUntil([&] { return log.Times.size() == 4; }));
  // Once the worker sleeps again it is done with the last tick, so an empty queue now proves that
  // no second tick was waiting.
  ASSERT_TRUE(clock.WaitSleeping(1));
  EXPECT_FALSE(CheckSynchronize(0));
  EXPECT_EQ(log.Times.size(), 4u);
}

TEST(ThreadTimer, NewDelayAppliesFromTheNextSleep) {
  ManualSleep clock;
  TickLog log;
  log.Clock = &clock;
  std::unique_ptr<TCDEThreadTimer> t(new TCDEThreadTimer(nullptr));
  t->SetDelay(10);
  t->SetOnTimer(MakeMethod<&TickLog::OnTimer>(&log));
  t->SetActive(true);
  ASSERT_TRUE(clock.WaitSleeping(1));
  t->SetDelay(-5);  // taken as given, sleeps 0
  EXPECT_EQ(t->Delay(), -5);
  // The sleep already begun keeps its old length of 10. Those after it last 0, so the second tick
  // carries the same clock time as the first.
  clock.Advance(10);
  // Uses >= because with a delay of 0 further ticks may arrive before the condition is looked at.
  ASSERT_TRUE(PumpUntil([&] { return log.Times.size() >= 2; }));
  EXPECT_EQ(log.Times[0], log.Times[1]);
}

TEST(ThreadTimer, RaisingTickIsReportedAndEndsTheWorker) {
  ManualSleep clock;
  kt::MessageSink sink;
  TickLog log;
  log.Clock = &clock;
  log.Raise = true;
  std::unique_ptr<TCDEThreadTimer> t(new TCDEThreadTimer(nullptr));
  t->SetOnTimer(MakeMethod<&TickLog::OnTimer>(&log));
  t->SetActive(true);
  ASSERT_TRUE(clock.WaitSleeping(1));
  clock.Advance(100);
  // The exception does not reach the pumping code; it comes out as an error message with the timer
  // as sender.
  ASSERT_TRUE(PumpUntil([&] { return !sink.Messages.empty(); }));
  EXPECT_EQ(sink.Messages[0].Kind, MSG_KIND_ERROR);
  EXPECT_EQ(sink.Messages[0].Sender, t.get());
  EXPECT_NE(sink.Messages[0].Text.find("boom"), AnsiString::npos) << sink.Messages[0].Text;
  EXPECT_FALSE(t->Active());

  log.Raise = false;
  t->SetActive(true);  // a new worker
  ASSERT_TRUE(clock.WaitSleeping(1));
  clock.Advance(100);
  // The tick that raised was logged too, so the new worker's first tick is the second entry.
  ASSERT_TRUE(PumpUntil([&] { return log.Times.size() == 2; }));
  EXPECT_TRUE(t->Active());
}

TEST(ThreadTimer, NoTickReachesAFreedTimer) {
  ManualSleep clock;
  TickLog log;
  auto* t = new TCDEThreadTimer(nullptr);
  t->SetOnTimer(MakeMethod<&TickLog::OnTimer>(&log));
  t->SetActive(true);
  ASSERT_TRUE(clock.WaitSleeping(1));
  clock.Advance(100);  // the worker may now be waiting for the main thread
  // Freeing must work whether the worker has already asked for the main thread or is still on its
  // way there. The pumping afterwards gives a leftover call its chance to show up.
  t->Free();
  for (int i = 0; i < 3; ++i) CheckSynchronize(1);
  EXPECT_TRUE(log.Times.empty());

  // Freed from inside its own tick: the worker lets itself go.
  log.Clock = &clock;
  t = new TCDEThreadTimer(nullptr);
  log.FreeMe = t;
  t->SetOnTimer(MakeMethod<&TickLog::OnTimer>(&log));
  t->SetActive(true);
  ASSERT_TRUE(clock.WaitSleeping(1));
  clock.Advance(100);
  ASSERT_TRUE(PumpUntil([&] { return log.Times.size() == 1; }));
  // FreeAndNil cleared the field, which shows that the timer was freed within the handler.
  EXPECT_EQ(log.FreeMe, nullptr);
  // A worker that went back to sleep would tick again during the Advance below.
  ASSERT_TRUE(PumpUntil([&] { return clock.Sleeping() == 0; }));
  clock.Advance(1000);
  for (int i = 0; i < 3; ++i) CheckSynchronize(1);
  EXPECT_EQ(log.Times.size(), 1u);
}

// Sender and Thread keep the values of the latest call, so they are checked before the next one.
struct ExecLog {
  int Calls = 0;
  TObject* Sender = nullptr;
  Cardinal Thread = 0;
  void OnExecute(TObject* s) {
    ++Calls;
    Sender = s;
    Thread = GetCurrentThreadID();
  }
};

TEST(CDEThread, ExecuteCallsAtOnceActiveRunsOnceOnTheMainThread) {
  ExecLog log;
  std::unique_ptr<TCDEThread> t(new TCDEThread(nullptr));
  t->Execute();  // nothing assigned: nothing happens
  t->SetOnExecute(MakeMethod<&ExecLog::OnExecute>(&log));
  t->Execute();
  EXPECT_EQ(log.Calls, 1);
  EXPECT_EQ(log.Sender, t.get());

  std::atomic<Cardinal> otherThread{0};
  // Execute calls the handler directly, so the log is written from this second thread. It may be
  // read again only after join.
  std::thread other([&] {
    t->Execute();  // in the caller's thread, not synchronized
    otherThread = GetCurrentThreadID();
  });
  other.join();
  EXPECT_EQ(log.Calls, 2);
  EXPECT_EQ(log.Thread, otherThread.load());

  t->SetActive(true);
  ASSERT_TRUE(PumpUntil([&] { return log.Calls == 3; }));
  EXPECT_EQ(log.Thread, MainThreadID);
  // Switching off and on changes the Active flag but starts no new worker, while a direct Execute
  // still calls the handler.
  t->SetActive(false);
  t->SetActive(true);  // the worker has ended: no second run
  for (int i = 0; i < 3; ++i) CheckSynchronize(1);
  EXPECT_EQ(log.Calls, 3);
  EXPECT_TRUE(t->Active());
  t->Execute();
  EXPECT_EQ(log.Calls, 4);
}

TEST(CDEThread, NeverActivatedOrFreedBeforeItsCall) {
  ExecLog log;
  delete new TCDEThread(nullptr);
  auto* t = new TCDEThread(nullptr);
  t->SetOnExecute(MakeMethod<&ExecLog::OnExecute>(&log));
  // The worker may or may not have queued its call by the time of Free; in both cases the handler
  // must stay uncalled.
  t->SetActive(true);
  t->Free();  // its queued call, if any, finds nobody
  for (int i = 0; i < 3; ++i) CheckSynchronize(1);
  EXPECT_EQ(log.Calls, 0);
}

TEST(KernelMessages, HandlerGetsSenderTextAndKindUnchanged) {
  // Sent before the sink exists, so it must pass without a listener and is not among the three
  // messages counted below.
  MsgToIDE(nullptr, "nobody listens", 0);
  kt::MessageSink sink;
  TComponent c(nullptr);
  MsgToIDE(&c, "hello", MSG_KIND_INFORMATION);
  MsgToIDE(nullptr, "failed", MSG_KIND_ERROR);
  MsgToIDE(nullptr, "event", MSG_KIND_TIMEEVENT);
  ASSERT_EQ(sink.Messages.size(), 3u);
  EXPECT_EQ(sink.Messages[0].Sender, &c);
  EXPECT_EQ(sink.Messages[0].Text, "hello");
  // Compares with plain numbers to pin the values of the kind constants: 0 information, 1 error, 2
  // time event.
  EXPECT_EQ(sink.Messages[0].Kind, 0);
  EXPECT_EQ(sink.Messages[1].Sender, nullptr);
  EXPECT_EQ(sink.Messages[1].Kind, 1);
  EXPECT_EQ(sink.Messages[2].Kind, 2);
}

TEST(KernelMessages, StreamsByClassName) {
  // Lookup by name must give the very class object that the C++ type reports.
  EXPECT_EQ(GetClass("TCDEThreadTimer"), TCDEThreadTimer::StaticClass());
  EXPECT_EQ(GetClass("TCDEThread"), TCDEThread::StaticClass());
}

// Runs the exit program in a mode; its exit code (128 + a signal), or -1 when
// it hung (it is killed then).
int RunExitProgram(const char* mode) {
  terrova::test::TChildProgram program(TIMER_EXIT_PROGRAM, {mode});
  return program.WaitExit(terrova::test::kHangMs);
}

// Each mode gets a process of its own, so a hang or crash in one does not keep the others from
// running. A clean exit gives 0, and the mode is printed on failure.
TEST(ThreadTimer, AProgramEndsWhileItsWorkersWantTheMainThread) {
  // clang-format off
  const char* const modes[] = {
      "waiting",    // a tick waits in Synchronize
      "sleeping",   // the worker sleeps a long delay
      "inactive",   // the worker is parked
      "unstarted",  // a worker never started
      "in-tick",    // the program ends inside a tick
      "thread",     // a plain thread that synchronizes over and over
  };
  // clang-format on
  for (const char* mode : modes) EXPECT_EQ(RunExitProgram(mode), 0) << mode;
}

}  // namespace
