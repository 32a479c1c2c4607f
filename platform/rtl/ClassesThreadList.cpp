#include "ClassesThreadList.h"

#include "RtlConsts.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TThreadList) {}

void TThreadList::Add(Pointer item) {
  std::lock_guard<std::recursive_mutex> g(fLock);
  if (Duplicates == dupAccept || fList.IndexOf(item) < 0) {
    fList.Add(item);
    return;
  }
  if (Duplicates == dupError) throw EListError(Format(RtlConsts::SDuplicateItem, Integer(uintptr_t(item))));
}

void TThreadList::Clear() {
  std::lock_guard<std::recursive_mutex> g(fLock);
  fList.Clear();
}

void TThreadList::Remove(Pointer item) {
  std::lock_guard<std::recursive_mutex> g(fLock);
  fList.Remove(item);
}

TList* TThreadList::LockList() {
  fLock.lock();
  fOwner = std::this_thread::get_id();
  ++fDepth;
  return &fList;
}

void TThreadList::UnlockList() {
  if (fOwner != std::this_thread::get_id()) throw EListError("List is not locked");
  if (--fDepth == 0) fOwner = std::thread::id();
  fLock.unlock();
}
