/*
 * Keeps one message queue for the process and delivers its messages to window methods on the main
 * thread. PostMessage takes messages from any thread and schedules a Qt call to Drain;
 * ProcessMessages drains the queue directly. SendMessage bypasses the queue and asks the installed
 * handler for an answer at once. One lock guards the queue and the window table, and it is
 * released before a window method runs.
 */
#include "Messages.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "ClassesThreads.h"

namespace {

struct Posted {
  HWND Wnd;
  TMessage Msg;
};

struct Queue {
  std::mutex Lock;
  std::condition_variable Arrived;
  std::deque<Posted> Items;
  std::map<HWND, TWndMethod> Windows;
  // Starts at 1, so that 0 can mean no window.
  HWND NextHandle = 1;
  bool DrainScheduled = false;  // a Qt call to Drain is on its way
};

Queue& TheQueue() {
  static Queue* q = new Queue();  // outlives every thread that may still post at exit
  return *q;
}

std::atomic<bool> gTerminated{false};

bool OnMainThread() { return GetCurrentThreadID() == MainThreadID; }

// Delivers the queued messages one at a time, so that a handler may pump again.
void Drain() {
  Queue& q = TheQueue();
  for (;;) {
    Posted p;
    TWndMethod method;
    {
      std::lock_guard<std::mutex> g(q.Lock);
      // Cleared before delivery, so a message posted by a handler schedules a new call and also
      // arrives if that handler runs an event loop of its own.
      q.DrainScheduled = false;
      if (q.Items.empty()) return;
      p = q.Items.front();
      q.Items.pop_front();
      auto it = q.Windows.find(p.Wnd);
      if (it == q.Windows.end()) continue;
      // The method is copied so it can run without the lock; it may then post messages or free its
      // own window.
      method = it->second;
    }
    if (method) method(p.Msg);
  }
}

}  // namespace

HWND AllocateHWnd(TWndMethod method) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> g(q.Lock);
  HWND h = q.NextHandle++;
  q.Windows[h] = method;
  return h;
}

void DeallocateHWnd(HWND wnd) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> g(q.Lock);
  q.Windows.erase(wnd);
  // Messages still waiting for the window go with it; one that Drain has already taken is still
  // delivered.
  std::erase_if(q.Items, [wnd](const Posted& p) { return p.Wnd == wnd; });
}

namespace {
std::atomic<TSentMessageHandler> gSentHandler{nullptr};
}  // namespace

void SetSentMessageHandler(TSentMessageHandler handler) { gSentHandler.store(handler); }

namespace {

LRESULT Send(HWND wnd, Cardinal msg, WPARAM wParam, LPARAM lParam, bool wide) {
  const TSentMessageHandler handler = gSentHandler.load();
  // Without a handler, without a window or off the main thread the answer is 0, the same as for a
  // message nobody handled.
  if (!handler || !wnd || !OnMainThread()) return 0;
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  return handler(wnd, m, wide) ? m.Result : 0;
}
}  // namespace

LRESULT SendMessage(HWND wnd, Cardinal msg, WPARAM wParam, LPARAM lParam) {
  return Send(wnd, msg, wParam, lParam, false);
}
LRESULT SendMessageW(HWND wnd, Cardinal msg, WPARAM wParam, LPARAM lParam) {
  return Send(wnd, msg, wParam, lParam, true);
}

bool PostMessage(HWND wnd, Cardinal msg, WPARAM wParam, LPARAM lParam) {
  Queue& q = TheQueue();
  bool schedule = false;
  {
    std::lock_guard<std::mutex> g(q.Lock);
    if (!q.Windows.count(wnd)) return false;
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    q.Items.push_back(Posted{wnd, m});
    // At most one Qt call is pending, however many messages arrive. Without an application object
    // they wait for ProcessMessages.
    if (!q.DrainScheduled && QCoreApplication::instance()) {
      q.DrainScheduled = true;
      schedule = true;
    }
  }
  // Wakes ProcessMessagesUntil, which may be waiting for a message.
  q.Arrived.notify_all();
  if (schedule)
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { Drain(); }, Qt::QueuedConnection);
  return true;
}

namespace terrova {

void ProcessMessages() {
  if (!OnMainThread()) return;
  Drain();
  CheckSynchronize(0);
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
  // Drains again for messages posted by the synchronized calls and the Qt events just run.
  Drain();
}

bool ProcessMessagesUntil(const std::function<bool()>& done, Cardinal timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Queue& q = TheQueue();
  for (;;) {
    // Tested before the deadline, so a timeout of 0 still succeeds when the condition already
    // holds.
    if (done()) return true;
    if (ApplicationTerminated() || Clock::now() >= deadline) return false;
    ProcessMessages();
    if (done()) return true;
    std::unique_lock<std::mutex> lk(q.Lock);
    // Waits at most 2 ms, because Qt events and changes to the condition do not signal Arrived.
    // The lock is free during the wait, so other threads can post.
    q.Arrived.wait_for(lk, std::chrono::milliseconds(2), [&] { return !q.Items.empty(); });
  }
}

bool ApplicationTerminated() {
  return gTerminated.load() || QCoreApplication::closingDown();
}

void SetApplicationTerminated(bool value) { gTerminated = value; }

// Counts only this queue, not Qt's own events.
Integer PendingMessageCount() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> g(q.Lock);
  return Integer(q.Items.size());
}

}  // namespace terrova
