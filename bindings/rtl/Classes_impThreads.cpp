// Threads made by scripts.
//
// Script code runs on the main thread only (the engine's rule; the kernel's
// thread components follow it too): a script thread is a real thread whose
// Execute hands its script routine (OnExecute) to the main thread and waits,
// so the main thread's script runs it while it pumps (CheckSynchronize,
// WaitFor). What the routine raises is kept as the thread's FatalException,
// never the run's error. Synchronize runs a routine of the running script on
// the main thread; from a script thread's routine it runs at once.
#include <algorithm>
#include <mutex>
#include <vector>

#include "Classes.h"
#include "ClassesImp.h"
#include "QuillEvents.h"
#include "QuillRunner.h"
#include "QuillScripter.h"
#include "RtlBind.h"

namespace {
using terrova::imports::CtorThrough;
using terrova::imports::MarkVirtual;
using terrova::imports::PropThrough;
using terrova::marshal::Value;

class TScriptThread;

// Script threads that asked to be freed once done: the main thread frees them
// (a script may still hold them; their wrappers are told).
std::mutex gRetiredLock;
std::vector<TScriptThread*> gRetired;

class TScriptThread : public TThread {
  TR_CLASS(TScriptThread, TThread)
  explicit TScriptThread(bool suspended) : TThread(suspended), fStartPending(!suspended) {}
  ~TScriptThread() override {
    // Deleted without Free too (by its wrapper): the thread stops before any part of it goes.
    fDestroying = true;
    Stop();
    TThread::BeforeDestruction();
    std::lock_guard<std::mutex> g(gRetiredLock);
    std::erase(gRetired, this);
  }
  void BeforeDestruction() override {
    fDestroying = true;
    Stop();
    TThread::BeforeDestruction();
  }

  TNotifyEvent OnExecute;
  bool FreeWhenDone = false;

  void Stop() {
    fStop = true;
    Terminate();
  }
  void Suspending() {
    if (ThreadID() == 0) fStartPending = false;
    Suspend();
  }
  // While a call on the main thread still uses the thread, it is not freed as retired.
  Integer Busy = 0;
  // Waiting cannot end: a thread held suspended, or the thread's own routine waiting for itself.
  bool CannotEnd() const {
    if (fInScript) return true;
    return !Finished() && Suspended() && !(ThreadID() == 0 && fStartPending);
  }

 protected:
  void Execute() override {
    TThread::Synchronize(nullptr, [this] {
      if (!fStop) RunScript(OnExecute);
    });
  }
  void DoTerminate() override {
    if (OnTerminate && !fDestroying) TThread::Synchronize(nullptr, [this] { RunScript(OnTerminate); });
    if (FreeWhenDone && !fDestroying && GetCurrentThreadID() == ThreadID()) {
      std::lock_guard<std::mutex> g(gRetiredLock);
      gRetired.push_back(this);
    }
  }

 private:
  // On the main thread: a script routine's errors become exceptions here,
  // and the last-error record stays as it was.
  void RunScript(const TNotifyEvent& event) {
    if (!event) return;
    TQuillScripter* scripter = nullptr;
    if (const std::shared_ptr<TEventLink> link = terrova::events::EnterLink(event.Target())) {
      auto* runner = static_cast<TScriptRunner*>(link->Handler.Target());
      if (runner && link->Handler == RunnerHandler(runner)) scripter = runner->Scripter;
    }
    const bool useExceptions = scripter && scripter->UseExceptions();
    if (scripter) scripter->SetUseExceptions(true);
    terrova::TScopeGuard restore([this, scripter, useExceptions, code = TQuillScripter::GetErrorCode(),
                                  message = TQuillScripter::GetErrorMessage(), line = TQuillScripter::GetErrorLine(),
                                  charNo = TQuillScripter::GetErrorChar()] {
      fInScript = false;
      --Busy;
      if (scripter) scripter->SetUseExceptions(useExceptions);
      TQuillScripter::SetErrorInfo(code, message, line, charNo);
    });
    fInScript = true;
    ++Busy;
    event(this);
  }

  bool fStartPending;
  bool fInScript = false;  // its routine runs (on the main thread)
  std::atomic<bool> fStop{false};
  std::atomic<bool> fDestroying{false};
};

TScriptThread* ScriptThread(TThread* t) { return dynamic_cast<TScriptThread*>(t); }

// On the main thread: frees the script threads that are done and asked for
// it, one at a time (freeing one may free others), none that a call still uses.
void FreeRetired() {
  for (;;) {
    TScriptThread* t = nullptr;
    {
      std::lock_guard<std::mutex> g(gRetiredLock);
      auto it = std::find_if(gRetired.begin(), gRetired.end(), [](TScriptThread* r) { return r->Busy == 0; });
      if (it == gRetired.end()) return;
      t = *it;
      gRetired.erase(it);
    }
    t->Free();
  }
}

struct TThreadAccess : TThread {
  using TThread::DoTerminate;
  using TThread::Execute;
};

TThread* MakeThread(TClass k, bool createSuspended) {
  if (!k->InheritsFrom(TScriptThread::StaticClass()) && k != TThread::StaticClass())
    throw EThread(AnsiString("Cannot create an instance of the abstract class ") + k->Name);
  FreeRetired();
  return new TScriptThread(createSuspended);
}
void ThreadTerminate(TThread* t) {
  if (TScriptThread* s = ScriptThread(t)) s->Stop();
  else t->Terminate();
}
void ThreadSuspend(TThread* t) {
  if (TScriptThread* s = ScriptThread(t)) s->Suspending();
  else t->Suspend();
}
Integer ThreadWaitFor(TThread* t) {
  TScriptThread* s = ScriptThread(t);
  if (s && s->CannotEnd()) throw EThread("Thread cannot end: it is suspended or waits for itself");
  Integer r;
  {
    if (s) ++s->Busy;
    terrova::TScopeGuard done([s] {
      if (s) --s->Busy;
    });
    r = t->WaitFor();
  }
  FreeRetired();  // t may be gone from here on
  return r;
}
void ThreadSynchronize(TThread* t, const AnsiString& routine) {
  if (t->Finished()) throw EThread("Cannot synchronize: the thread has ended");
  TScriptRunner* runner = RunningScriptRunner();
  if (!runner) throw EThread("Synchronize takes a script routine only while a script runs");
  if (runner->GetDispID(routine) == -1) throw EThread(Format("Undeclared identifier: '%s'", routine));
  TThread::Synchronize(nullptr, [runner, &routine] {
    Variant result;
    runner->CallProc(routine, 0, nullptr, result);
  });
}
bool ThreadFreeOnTerminate(TThread* t) {
  const TScriptThread* s = ScriptThread(t);
  return s ? s->FreeWhenDone : t->FreeOnTerminate;
}
// A script thread is freed on the main thread once done; other threads free themselves.
void SetThreadFreeOnTerminate(TThread* t, const Variant& v) {
  if (TScriptThread* s = ScriptThread(t)) s->FreeWhenDone = Value<bool>::From(v);
  else t->FreeOnTerminate = Value<bool>::From(v);
}
Int64 ThreadID(TThread* t) { return Int64(t->ThreadID()); }
bool ThreadSuspended(TThread* t) { return t->Suspended(); }
void SetThreadSuspended(TThread* t, const Variant& v) {
  if (Value<bool>::From(v)) ThreadSuspend(t);
  else t->Resume();
}
}  // namespace

TR_CLASS_IMPL(TScriptThread) {}

void terrova::imports::RegisterClassesThread(bind::Unit& u) {
  auto k = u.cls<TThread>();
  CtorThrough<TThread, &MakeThread>("Create", {"p0"});
  MarkVirtual({k.method<&TThreadAccess::DoTerminate>("DoTerminate"), k.method<&TThreadAccess::Execute>("Execute")});
  QB_METHOD(k, Resume);
  k.methodOf<&ThreadSuspend>("Suspend");
  k.methodOf<&ThreadTerminate>("Terminate");
  k.methodOf<&ThreadWaitFor>("WaitFor");
  k.methodOf<&ThreadSynchronize>("Synchronize", {"p0"});
  k.prop<&TThread::FatalException>("FatalException");
  PropThrough<TThread, &ThreadFreeOnTerminate, &SetThreadFreeOnTerminate>("FreeOnTerminate");
  PropThrough<TThread, &ThreadID>("Handle", "Cardinal");
  k.prop<&TThread::Priority, &TThread::Priority>("Priority");
  PropThrough<TThread, &ThreadSuspended, &SetThreadSuspended>("Suspended");
  PropThrough<TThread, &ThreadID>("ThreadID", "Cardinal");
  k.prop<&TThread::OnTerminate, &TThread::OnTerminate>("OnTerminate");
  u.cls<TScriptThread>().prop<&TScriptThread::OnExecute, &TScriptThread::OnExecute>("OnExecute");
}

void terrova::imports::FreeRetiredScriptThreads() { FreeRetired(); }
