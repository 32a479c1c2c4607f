#include "SThreadsObjectsTimers.h"

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "ClassesThreadsEnd.h"

TR_CLASS_IMPL(TCDEThreadTimerclass) {}
TR_CLASS_IMPL(TCDEThreadclass) {}
TR_CLASS_IMPL(TCDEThreadTimer) {
  c.prop("Active", &T::Active, &T::SetActive).Default(false);
  c.prop("Delay", &T::Delay, &T::SetDelay).Default(100);
  c.prop("OnTimer", &T::OnTimer, &T::SetOnTimer);
}
TR_CLASS_IMPL(TCDEThread) {
  c.prop("Active", &T::Active, &T::SetActive).Default(false);
  c.prop("OnExecute", &T::OnExecute, &T::SetOnExecute);
}

TKernelMessageEvent KernelMessageHandler;

namespace terrova {

namespace {

struct THookForwarder {
  void Msg(TObject* sender, const AnsiString& text, Integer kind) {
    if (KernelMessageHandler) KernelMessageHandler(sender, text, kind);
  }
};
THookForwarder gForwarder;

class TClockSleep final : public TTimerSleep {
 public:
  void Sleep(Integer ms, TWorkerWake& wake) override {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!wake.Stopped() && std::chrono::steady_clock::now() < until)
      wake.Wait(ms, [&] { return std::chrono::steady_clock::now() >= until; });
  }
};
TClockSleep gClockSleep;
std::atomic<TTimerSleep*> gSleep{nullptr};

TTimerSleep& CurrentSleep() {
  TTimerSleep* s = gSleep.load();
  return s ? *s : gClockSleep;
}

AnsiString CurrentExceptionText() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.ClassName() + ": " + e.Message;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Stops the workers not yet retired and waits until they end; their
// components are left as they are. Runs at exit, before static destruction.
void StopLinkedWorkers();

struct TWorkerList {
  std::mutex Lock;
  std::map<TThread*, std::shared_ptr<TWorkerLink>> Workers;
};
// Never destroyed: a worker may still wait while the program ends.
TWorkerList& Workers() {
  static TWorkerList* list = [] {
    std::atexit(StopLinkedWorkers);
    return new TWorkerList;
  }();
  return *list;
}

void Enlist(TThread* w, const std::shared_ptr<TWorkerLink>& link) {
  TWorkerList& list = Workers();
  std::lock_guard<std::mutex> g(list.Lock);
  list.Workers[w] = link;
}

// Lets a worker go. When the main thread is inside one of its calls the
// worker frees itself once that call returns; otherwise it is waited for here
// (a call it has queued meanwhile runs and finds nobody).
void Retire(TThread* w, const std::shared_ptr<TWorkerLink>& link) {
  if (!w) return;
  {
    TWorkerList& list = Workers();
    std::lock_guard<std::mutex> g(list.Lock);
    list.Workers.erase(w);
  }
  link->Owner = nullptr;
  link->Wake.Stop();
  w->Terminate();
  if (link->InCall) w->FreeOnTerminate = true;
  else w->Free();
}

// Runs one call of a worker on the main thread while the worker waits. What
// the call raises is reported here and ends the worker; failed runs only
// when the component still exists (its handler may have freed it).
template <class Component, class Call, class Failed>
void CallOnMain(TThread* worker, const std::shared_ptr<TWorkerLink>& link, Call call, Failed failed) {
  worker->Synchronize([link, call, failed] {
    link->InCall = true;
    if (auto* c = static_cast<Component*>(link->Owner)) {
      try {
        call(c);
      } catch (...) {
        link->Failed = true;
        if (link->Owner) failed(c);
        MsgToIDE(link->Owner, Component::StaticClassName + AnsiString(" stopped: ") + CurrentExceptionText(),
                 MSG_KIND_ERROR);
      }
    }
    link->InCall = false;
  });
}

void StopLinkedWorkers() {
  CloseMainThreadDispatcher();
  std::vector<TThread*> stop;
  {
    TWorkerList& list = Workers();
    std::lock_guard<std::mutex> g(list.Lock);
    for (auto& [w, link] : list.Workers) {
      // One whose call runs (the program ends inside it) cannot end before the call returns.
      if (link->InCall || w->ThreadID() == GetCurrentThreadID()) continue;
      link->Wake.Stop();
      w->Terminate();
      stop.push_back(w);
    }
  }
  for (TThread* w : stop) {
    w->Resume();  // a worker never started ends at once
    w->WaitFor();
  }
}

}  // namespace

void InstallKernelMessageHook() { SetMsgToIDEHandler(MakeMethod<&THookForwarder::Msg>(&gForwarder)); }

void SetTimerSleep(TTimerSleep* sleep) { gSleep.store(sleep); }

void TWorkerWake::Stop() {
  {
    std::lock_guard<std::mutex> g(fLock);
    fStop = true;
  }
  fCond.notify_all();
}

void TWorkerWake::Notify() {
  { std::lock_guard<std::mutex> g(fLock); }
  fCond.notify_all();
}

bool TWorkerWake::Stopped() const {
  std::lock_guard<std::mutex> g(fLock);
  return fStop;
}

}  // namespace terrova

using terrova::TWorkerLink;

// ---- workers ------------------------------------------------------------------------------
void TCDEThreadTimerclass::Execute() {
  // Terminated() also parks the worker while its timer is inactive.
  while (!Terminated()) {
    terrova::CurrentSleep().Sleep(std::max<Integer>(fLink->Delay.load(), 0), fLink->Wake);
    if (Terminated() || fLink->Wake.Stopped()) break;
    terrova::CallOnMain<TCDEThreadTimer>(
        this, fLink, [](TCDEThreadTimer* t) { t->Tick(); }, [](TCDEThreadTimer* t) { t->fActive = false; });
    if (fLink->Failed) break;
  }
}

void TCDEThreadclass::Execute() {
  if (Terminated()) return;
  terrova::CallOnMain<TCDEThread>(
      this, fLink, [](TCDEThread* t) { t->Execute(); }, [](TCDEThread*) {});
}

// ---- TCDEThreadTimer ---------------------------------------------------------------------------
TCDEThreadTimer::TCDEThreadTimer(TComponent* AOwner) : TComponent(AOwner) { NewWorker(); }

TCDEThreadTimer::~TCDEThreadTimer() { terrova::Retire(std::exchange(fWorker, nullptr), fLink); }

void TCDEThreadTimer::NewWorker() {
  terrova::Retire(std::exchange(fWorker, nullptr), fLink);
  fLink = std::make_shared<TWorkerLink>();
  fLink->Owner = this;
  fLink->Delay = fDelay;
  fWorker = new TCDEThreadTimerclass(fLink);
  terrova::Enlist(fWorker, fLink);
}

void TCDEThreadTimer::SetActive(bool value) {
  if (value == fActive) return;
  fActive = value;
  if (value) {
    if (fLink->Failed) NewWorker();
    fWorker->Resume();
  } else {
    fWorker->Suspend();
  }
}

void TCDEThreadTimer::SetDelay(Integer value) {
  fDelay = value;
  fLink->Delay = value;
}

void TCDEThreadTimer::Tick() {
  if (fActive && fOnTimer) fOnTimer(this);
}

// ---- TCDEThread ------------------------------------------------------------------------------------
TCDEThread::TCDEThread(TComponent* AOwner) : TComponent(AOwner) {
  fLink = std::make_shared<TWorkerLink>();
  fLink->Owner = this;
  fWorker = new TCDEThreadclass(fLink);
  terrova::Enlist(fWorker, fLink);
}

TCDEThread::~TCDEThread() { terrova::Retire(std::exchange(fWorker, nullptr), fLink); }

void TCDEThread::SetActive(bool value) {
  if (value == fActive) return;
  fActive = value;
  if (value) fWorker->Resume();
  else fWorker->Suspend();
}

void TCDEThread::Execute() {
  if (fOnExecute) fOnExecute(this);
}

void InitSThreadsObjectsTimers() {
  RegisterClasses({TCDEThread::StaticClass(), TCDEThreadTimer::StaticClass()});
  terrova::InstallKernelMessageHook();
}
