// The kernel's worker threads (a one-shot thread and a thread timer whose
// calls run on the main thread) and the kernel message hook.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "ClassesComponents.h"
#include "ClassesThreads.h"
#include "GIS_KernelServices.h"

// ---- the kernel message hook ------------------------------------------------------
// MsgToIDE (declared with the GIS kernel's services) is the one routine both
// kernels call; once InitCommonKernel has run it hands every message to
// KernelMessageHandler. Kinds: MSG_KIND_INFORMATION 0, MSG_KIND_ERROR 1 and:
inline constexpr Integer MSG_KIND_TIMEEVENT = 2;

using TKernelMessageEvent = TMsgToIDEEvent;
// Set and cleared by the host program; nil drops messages. Main thread only.
extern TKernelMessageEvent KernelMessageHandler;

namespace terrova {
// Installs the hook into the GIS kernel's service (a step of InitCommonKernel).
void InstallKernelMessageHook();

// What wakes a worker that waits between its calls: Stop ends every wait for
// good, Notify wakes the waiter to test its condition again.
class TWorkerWake {
 public:
  void Stop();
  void Notify();
  bool Stopped() const;
  // Waits until pred() holds or Stop; timeoutMs < 0 waits without a limit.
  // Returns false once stopped.
  template <class Pred> bool Wait(Integer timeoutMs, Pred pred);

 private:
  mutable std::mutex fLock;
  std::condition_variable fCond;
  bool fStop = false;
};

// How thread-timer workers sleep their Delay. The default waits on the
// monotonic clock; tests install their own to hand out ticks one by one.
class TTimerSleep {
 public:
  virtual ~TTimerSleep() = default;
  // Called on the worker's thread; returns after ms milliseconds or early once wake is stopped.
  virtual void Sleep(Integer ms, TWorkerWake& wake) = 0;
};
// nullptr restores the default. The sleep object must outlive every worker that uses it.
void SetTimerSleep(TTimerSleep* sleep);
// A sleep that lasts until its worker is stopped: for programs that run the ticks themselves.
class TEndlessTimerSleep final : public TTimerSleep {
 public:
  void Sleep(Integer, TWorkerWake& wake) override { wake.Wait(-1, [] { return false; }); }
};

// What a component and its worker share. The component clears Owner when it
// goes, so a call that is already waiting for the main thread finds nobody.
struct TWorkerLink {
  TComponent* Owner = nullptr;      // main thread only
  std::atomic<Integer> Delay{100};  // read by the worker before each sleep
  TWorkerWake Wake;
  bool InCall = false;              // main thread: a call of this worker is running
  bool Failed = false;              // main thread: a call raised; the worker ends
};
}  // namespace terrova

template <class Pred> bool terrova::TWorkerWake::Wait(Integer timeoutMs, Pred pred) {
  std::unique_lock<std::mutex> lk(fLock);
  auto done = [&] { return fStop || pred(); };
  if (timeoutMs < 0) fCond.wait(lk, done);
  else fCond.wait_for(lk, std::chrono::milliseconds(timeoutMs), done);
  return !fStop;
}

// ---- workers ----------------------------------------------------------------------------
// Created suspended. They run the component's handler on the main thread only.
namespace terrova {
// A suspended worker thread and the link to its component.
class TLinkedWorker : public TThread {
 public:
  explicit TLinkedWorker(std::shared_ptr<TWorkerLink> link) : TThread(true), fLink(std::move(link)) {}

 protected:
  std::shared_ptr<TWorkerLink> fLink;
};
}  // namespace terrova

class TCDEThreadTimerclass : public terrova::TLinkedWorker {
  TR_CLASS(TCDEThreadTimerclass, TThread)
  using TLinkedWorker::TLinkedWorker;

 protected:
  void Execute() override;
};

class TCDEThreadclass : public terrova::TLinkedWorker {
  TR_CLASS(TCDEThreadclass, TThread)
  using TLinkedWorker::TLinkedWorker;

 protected:
  void Execute() override;
};

// ---- TCDEThreadTimer ----------------------------------------------------------------------
// While Active, its worker sleeps Delay milliseconds and then runs OnTimer on
// the main thread and waits for it, over and over: ticks never overlap and are
// never made up for. A tick that raises is reported through MsgToIDE (kind 1)
// and ends the worker; the timer turns inactive, and activating it again
// starts a new worker.
class TCDEThreadTimer : public TComponent {
  TR_CLASS(TCDEThreadTimer, TComponent)
  explicit TCDEThreadTimer(TComponent* AOwner);
  ~TCDEThreadTimer() override;

  bool Active() const { return fActive; }
  void SetActive(bool value);
  Integer Delay() const { return fDelay; }
  void SetDelay(Integer value);  // any value; a negative one sleeps 0
  const TNotifyEvent& OnTimer() const { return fOnTimer; }
  void SetOnTimer(const TNotifyEvent& value) { fOnTimer = value; }

 private:
  friend class TCDEThreadTimerclass;
  void NewWorker();
  void Tick();
  bool fActive = false;
  Integer fDelay = 100;
  TNotifyEvent fOnTimer;
  std::shared_ptr<terrova::TWorkerLink> fLink;
  TCDEThreadTimerclass* fWorker = nullptr;
};

// ---- TCDEThread ------------------------------------------------------------------------------
// Activated, its worker runs OnExecute once on the main thread and ends;
// Execute calls OnExecute at once in the calling thread.
class TCDEThread : public TComponent {
  TR_CLASS(TCDEThread, TComponent)
  explicit TCDEThread(TComponent* AOwner);
  ~TCDEThread() override;

  bool Active() const { return fActive; }
  void SetActive(bool value);
  const TNotifyEvent& OnExecute() const { return fOnExecute; }
  void SetOnExecute(const TNotifyEvent& value) { fOnExecute = value; }
  void Execute();

 private:
  bool fActive = false;
  TNotifyEvent fOnExecute;
  std::shared_ptr<terrova::TWorkerLink> fLink;
  TCDEThreadclass* fWorker = nullptr;
};

void InitSThreadsObjectsTimers();
