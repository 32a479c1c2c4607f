/*
 * Exercises window messages from the posting thread to the window procedure that receives them.
 * The tests allocate a window on a recording receiver, post to it, then pump with ProcessMessages,
 * ProcessMessagesUntil or Qt's own loop and compare what was recorded. Delivery happens only while
 * the main thread pumps, so the order of post, join, pump and check matters.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ClassesThreads.h"
#include "Messages.h"
#include "TestWaits.h"

namespace {

// Msgs and Threads grow together, one entry per message. They need no lock because other threads
// only post, while the procedure runs on the thread that pumps.
struct TReceiver {
  std::vector<Cardinal> Msgs;
  std::vector<Cardinal> Threads;
  std::function<void(TMessage&)> Also;
  void WndProc(TMessage& m) {
    Msgs.push_back(m.Msg);
    Threads.push_back(GetCurrentThreadID());
    // Runs after the message is recorded, so messages delivered by a nested pump are listed behind
    // the one that caused them.
    if (Also) Also(m);
  }
};

}  // namespace

TEST(Messages, PostedFromAnyThreadArriveInOrderOnTheMainThread) {
  TReceiver r;
  HWND w = AllocateHWnd(MakeMethod<&TReceiver::WndProc>(&r));
  std::thread t([w] {
    for (Cardinal i = 1; i <= 3; ++i) PostMessage(w, WM_USER + i, i, -LPARAM(i));
  });
  // Joining before any check makes sure all three posts are queued, so the count of 3 is exact.
  t.join();
  EXPECT_TRUE(r.Msgs.empty());  // nothing runs until the main thread pumps
  EXPECT_EQ(terrova::PendingMessageCount(), 3);
  EXPECT_TRUE(terrova::ProcessMessagesUntil([&] { return r.Msgs.size() == 3; }, terrova::test::kHangMs));
  EXPECT_EQ(r.Msgs, (std::vector<Cardinal>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  EXPECT_EQ(r.Threads, std::vector<Cardinal>(3, MainThreadID));
  DeallocateHWnd(w);
}

TEST(Messages, AFreedWindowGetsNothingMore) {
  TReceiver r;
  HWND w = AllocateHWnd(MakeMethod<&TReceiver::WndProc>(&r));
  // Left unpumped on purpose: freeing the window must drop it from the queue, which the count of 0
  // shows.
  EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0));
  DeallocateHWnd(w);
  EXPECT_EQ(terrova::PendingMessageCount(), 0);
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  terrova::ProcessMessages();
  EXPECT_TRUE(r.Msgs.empty());
  HWND next = AllocateHWnd(MakeMethod<&TReceiver::WndProc>(&r));
  EXPECT_NE(next, w);  // handles are never reused
  DeallocateHWnd(next);
}

TEST(Messages, AHandlerMayPumpAgain) {
  TReceiver r;
  HWND w = AllocateHWnd(MakeMethod<&TReceiver::WndProc>(&r));
  // The handler of the first message delivers the second from inside itself; the outer pump must
  // then neither repeat nor lose it.
  r.Also = [&](TMessage& m) {
    if (m.Msg == WM_USER + 1) terrova::ProcessMessages();
  };
  PostMessage(w, WM_USER + 1, 0, 0);
  PostMessage(w, WM_USER + 2, 0, 0);
  terrova::ProcessMessages();
  EXPECT_EQ(r.Msgs, (std::vector<Cardinal>{WM_USER + 1, WM_USER + 2}));
  DeallocateHWnd(w);
}

TEST(Messages, WaitsEndWhenTheTimeIsUpOrTheApplicationCloses) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(terrova::ProcessMessagesUntil([] { return false; }, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  // With no time at all the result is still true, so the condition counts before the time limit
  // does.
  EXPECT_TRUE(terrova::ProcessMessagesUntil([] { return true; }, 0));

  terrova::SetApplicationTerminated(true);
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(terrova::ProcessMessagesUntil([] { return false; }, 60000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  // The flag is global and would cut short the waits of later tests.
  terrova::SetApplicationTerminated(false);
}

TEST(Messages, PumpingAlsoRunsThreadSynchronizeRequests) {
  std::atomic<bool> ran{false};
  std::thread t([&] { TThread::Synchronize(nullptr, [&] { ran = true; }); });
  // Synchronize holds the worker until the main thread has run its request, so the pump must come
  // before the join; the other way round both threads would wait for ever.
  EXPECT_TRUE(terrova::ProcessMessagesUntil([&] { return ran.load(); }, terrova::test::kHangMs));
  t.join();
}

namespace {
// The program's one Qt application, made on first use and kept to the end: an
// application that goes leaves Qt closing down, which ends every later wait.
void NeedQtApplication() {
  if (QCoreApplication::instance()) return;
  // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}
}  // namespace

TEST(Messages, TheQtEventLoopDeliversThemToo) {
  NeedQtApplication();
  TReceiver r;
  HWND w = AllocateHWnd(MakeMethod<&TReceiver::WndProc>(&r));
  std::thread t([w] { PostMessage(w, WM_USER + 7, 0, 0); });
  t.join();
  auto t0 = std::chrono::steady_clock::now();
  while (r.Msgs.empty() && std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(terrova::test::kHangMs))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);  // Qt's own loop, not ours
  EXPECT_EQ(r.Msgs, std::vector<Cardinal>{WM_USER + 7});
  EXPECT_EQ(r.Threads, std::vector<Cardinal>{MainThreadID});
  DeallocateHWnd(w);
}
