// SysUtils: the simple read-write lock and the per-thread counter entries.
#include "ClassesThreads.h"
#include "SysUtils.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TSimpleRWSync) {}
TR_CLASS_IMPL(TThreadLocalCounter) {}

// Only the calling thread can have stored its own id in fOwner, so a match means it already holds
// fLock. fDepth needs no atomic because the holder alone touches it; two nested Enters need two
// Leaves.
void TSimpleRWSync::Enter() {
  const auto me = std::this_thread::get_id();
  if (fOwner.load(std::memory_order_acquire) == me) {
    ++fDepth;
    return;
  }
  fLock.lock();
  fOwner.store(me, std::memory_order_release);
  fDepth = 1;
}

void TSimpleRWSync::Leave() {
  if (fOwner.load(std::memory_order_acquire) != std::this_thread::get_id()) return;
  if (--fDepth > 0) return;
  // The owner is cleared before unlocking; done afterwards, it could wipe the id that the next
  // thread has just stored.
  fOwner.store(std::thread::id(), std::memory_order_release);
  fLock.unlock();
}

TThreadLocalCounter::~TThreadLocalCounter() {
  for (TThreadInfo* p = fFirst; p;) {
    TThreadInfo* next = p->Next;
    delete p;
    p = next;
  }
}

void TThreadLocalCounter::Open(TThreadInfo*& thread) {
  const Cardinal me = GetCurrentThreadID();
  std::lock_guard<std::mutex> lock(fLock);
  TThreadInfo* unused = nullptr;
  for (TThreadInfo* p = fFirst; p; p = p->Next) {
    if (p->ThreadID == me) {
      thread = p;
      p->Active = 1;
      return;
    }
    // The scan goes on past a free entry, since the thread's own may stand further along.
    if (!p->Active && !unused) unused = p;
  }
  if (!unused) {
    unused = new TThreadInfo;
    unused->Next = fFirst;
    fFirst = unused;
  }
  unused->ThreadID = me;
  unused->Active = 1;
  unused->RecursionCount = 0;
  thread = unused;
}

void TThreadLocalCounter::Close(TThreadInfo*& thread) {
  std::lock_guard<std::mutex> lock(fLock);
  // The entry stays linked, so that Open can reuse it.
  if (thread) thread->Active = 0;
  thread = nullptr;
}

void TThreadLocalCounter::Delete(TThreadInfo*& thread) {
  std::lock_guard<std::mutex> lock(fLock);
  // Walking the links rather than the entries lets the first entry be unlinked like the others.
  for (TThreadInfo** p = &fFirst; *p; p = &(*p)->Next)
    if (*p == thread) {
      *p = thread->Next;
      delete thread;
      break;
    }
  thread = nullptr;
}
