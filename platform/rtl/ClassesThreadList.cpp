/*
 * Wraps plain pointer lists in a re-entrant lock, so single calls are atomic and a thread can hold
 * the lock across several. The interface list adds reference counting: it takes a reference when
 * an item enters and releases it when the item leaves. Methods lock again when they call each
 * other, which the owner and depth bookkeeping allows.
 */
#include "ClassesThreadList.h"

#include "RtlConsts.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TThreadList) {}
TR_CLASS_IMPL(TInterfaceList) {}
TR_CLASS_IMPL(TInterfaceListEnumerator) {}

void TThreadList::Add(Pointer item) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  if (Duplicates == dupAccept || fList.IndexOf(item) < 0) {
    fList.Add(item);
    return;
  }
  if (Duplicates == dupError) throw EListError(Format(RtlConsts::SDuplicateItem, Integer(uintptr_t(item))));
}

void TThreadList::Clear() {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  fList.Clear();
}

void TThreadList::Remove(Pointer item) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  fList.Remove(item);
}

// Returns with the lock held. The same thread may still call the other methods, while other
// threads wait in them until UnlockList.
TList* TThreadList::LockList() {
  fLock.Lock();
  return &fList;
}

void TThreadList::UnlockList() { fLock.Unlock(); }

void terrova::TOwnedLock::Lock() {
  fLock.lock();
  // Owner and depth are written only while the mutex is held. The owner is atomic because Unlock
  // reads it before knowing whether its thread holds the lock.
  fOwner = std::this_thread::get_id();
  ++fDepth;
}

void terrova::TOwnedLock::Unlock() {
  if (fOwner != std::this_thread::get_id()) throw EListError("List is not locked");
  // Cleared before the mutex is released, or it could wipe out the next holder's id. After two
  // Locks, the first Unlock leaves depth 1 and the owner in place.
  if (--fDepth == 0) fOwner = std::thread::id();
  fLock.unlock();
}

// ---- TInterfaceList ------------------------------------------------------------------
namespace {
// Takes the list's reference and passes the pointer through; nil items are allowed and carry none.
IUnknown* Held(IUnknown* item) {
  if (item) item->AddRef();
  return item;
}
void Drop(Pointer item) {
  if (item) static_cast<IUnknown*>(item)->Release();
}
}  // namespace

TInterfaceList::~TInterfaceList() { Clear(); }

Integer TInterfaceList::Add(IUnknown* item) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  return fList.Add(Held(item));
}

void TInterfaceList::Clear() {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  for (Integer i = 0; i < fList.Count(); ++i) Drop(fList.Get(i));
  fList.Clear();
}

void TInterfaceList::Delete(Integer index) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  // The item leaves the list before its reference is dropped, because Release may destroy the
  // object and run code that uses this list again on the same thread.
  Pointer item = fList.Get(index);
  fList.Delete(index);
  Drop(item);
}

void TInterfaceList::Exchange(Integer index1, Integer index2) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  fList.Exchange(index1, index2);
}

TInterfaceList* TInterfaceList::Expand() {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  fList.Expand();
  return this;
}

// The pointer comes without a reference of its own; a caller that keeps it beyond the list's hold
// must add one.
IUnknown* TInterfaceList::Get(Integer index) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  return static_cast<IUnknown*>(fList.Get(index));
}

Integer TInterfaceList::IndexOf(IUnknown* item) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  return fList.IndexOf(item);
}

void TInterfaceList::Insert(Integer index, IUnknown* item) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  fList.Insert(index, item);  // raises before the reference is taken
  Held(item);
}

Integer TInterfaceList::Remove(IUnknown* item) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  // One lock spans the search and the deletion, so the index cannot shift in between. A negative
  // result means the item was not found.
  const Integer i = fList.IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

Integer TInterfaceList::Count() {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  return fList.Count();
}

void TInterfaceList::SetCount(Integer count) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  if (count < 0) throw EListError(Format(RtlConsts::SListCountError, count));
  // Surplus items go through Delete so their references are released, last first: shrinking from 5
  // to 3 deletes index 4, then 3. SetCount then only has to add nil items.
  for (Integer i = fList.Count() - 1; i >= count; --i) Delete(i);
  fList.SetCount(count);
}

void TInterfaceList::SetCapacity(Integer capacity) {
  std::lock_guard<terrova::TOwnedLock> g(fLock);
  fList.SetCapacity(capacity);
}

bool TInterfaceListEnumerator::MoveNext() {
  // The index starts at -1, so MoveNext must succeed before GetCurrent is used. At the end the
  // index stays on the last item. The lock is taken per call, so a loop that needs a stable list
  // must hold Lock around it.
  if (fIndex + 1 >= fList->Count()) return false;
  ++fIndex;
  return true;
}
