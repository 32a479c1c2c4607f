// What the kernel's tests share: the start-up of the units, a message sink,
// a main-thread pump and a sleep that hands out timer ticks one by one.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ClassesStreams.h"
#include "ClassesThreads.h"
#include "SThreadsObjectsTimers.h"

namespace kt {

struct Message {
  TObject* Sender;
  AnsiString Text;
  Integer Kind;
};

// Collects kernel messages while it lives.
class MessageSink {
 public:
  MessageSink() { KernelMessageHandler = MakeMethod<&MessageSink::Msg>(this); }
  ~MessageSink() { KernelMessageHandler.Clear(); }
  std::vector<Message> Messages;
  void Msg(TObject* sender, const AnsiString& text, Integer kind) { Messages.push_back({sender, text, kind}); }
};

// Runs synchronized calls until pred holds (false after a few seconds).
template <class Pred> bool PumpUntil(Pred pred) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    CheckSynchronize(5);
  }
  return true;
}

// A virtual clock: workers sleep until the test advances it.
class ManualSleep : public terrova::TTimerSleep {
 public:
  ManualSleep() { terrova::SetTimerSleep(this); }
  ~ManualSleep() override { terrova::SetTimerSleep(nullptr); }

  void Sleep(Integer ms, terrova::TWorkerWake& wake) override {
    Int64 until;
    {
      std::lock_guard<std::mutex> g(fLock);
      until = fNow + ms;
      fWakes.push_back(&wake);
    }
    fChanged.notify_all();
    wake.Wait(-1, [&] { return Now() >= until; });
    {
      std::lock_guard<std::mutex> g(fLock);
      std::erase(fWakes, &wake);
    }
    fChanged.notify_all();
  }
  Int64 Now() {
    std::lock_guard<std::mutex> g(fLock);
    return fNow;
  }
  void Advance(Int64 ms) {
    std::vector<terrova::TWorkerWake*> wakes;
    {
      std::lock_guard<std::mutex> g(fLock);
      fNow += ms;
      wakes = fWakes;
    }
    for (auto* w : wakes) w->Notify();
  }
  // Waits until n workers sleep (pumping the main thread meanwhile).
  bool WaitSleeping(size_t n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(fLock);
        if (fChanged.wait_for(lk, std::chrono::milliseconds(2), [&] { return fWakes.size() >= n; })) return true;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      CheckSynchronize(0);
    }
  }
  size_t Sleeping() {
    std::lock_guard<std::mutex> g(fLock);
    return fWakes.size();
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  Int64 fNow = 0;
  std::vector<terrova::TWorkerWake*> fWakes;
};

inline AnsiString Bytes(TMemoryStream& s) { return AnsiString(s.Bytes()); }

}  // namespace kt
