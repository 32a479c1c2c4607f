// Classes: the lists behind a lock: TThreadList of pointers and
// TInterfaceList of interfaces.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "ClassesLists.h"
#include "ComBase.h"

namespace terrova {
// A lock the same thread may take again; releasing it on a thread that does
// not hold it raises EListError "List is not locked".
class TOwnedLock {
 public:
  void Lock();
  void Unlock();
  void lock() { Lock(); }  // for std::lock_guard
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex fLock;
  std::atomic<std::thread::id> fOwner{};  // the thread that holds it
  Integer fDepth = 0;                     // its Lock calls not yet undone
};
}  // namespace terrova

// Duplicates: dupIgnore skips an item already present, dupError raises
// EListError, dupAccept adds it again.
class TThreadList : public TObject {
  TR_CLASS(TThreadList, TObject)
  TThreadList() = default;
  void Add(Pointer item);
  void Clear();
  void Remove(Pointer item);
  // The list, locked until the matching UnlockList (see TOwnedLock).
  TList* LockList();
  void UnlockList();
  TDuplicates Duplicates = dupIgnore;

 private:
  terrova::TOwnedLock fLock;
  TList fList;
};

// Holds a reference to each interface it lists. Index errors raise EListError.
class TInterfaceList : public TObject {
  TR_CLASS(TInterfaceList, TObject)
  TInterfaceList() = default;
  ~TInterfaceList() override;
  Integer Add(IUnknown* item);
  void Clear();
  void Delete(Integer index);
  void Exchange(Integer index1, Integer index2);
  TInterfaceList* Expand();
  IUnknown* Get(Integer index);
  Integer IndexOf(IUnknown* item);
  void Insert(Integer index, IUnknown* item);
  Integer Remove(IUnknown* item);
  void Lock() { fLock.Lock(); }
  void Unlock() { fLock.Unlock(); }
  Integer Count();
  void SetCount(Integer count);  // new items are nil
  Integer Capacity() { return fList.Capacity(); }
  void SetCapacity(Integer capacity);

 private:
  terrova::TOwnedLock fLock;
  TList fList;
};

class TInterfaceListEnumerator : public TObject {
  TR_CLASS(TInterfaceListEnumerator, TObject)
  explicit TInterfaceListEnumerator(TInterfaceList* list) : fList(list) {}
  IUnknown* GetCurrent() { return fList->Get(fIndex); }
  bool MoveNext();

 private:
  TInterfaceList* fList;
  Integer fIndex = -1;
};
