// Classes: TThreadList, a pointer list behind a lock.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "ClassesLists.h"

// Duplicates: dupIgnore skips an item already present, dupError raises
// EListError, dupAccept adds it again.
class TThreadList : public TObject {
  TR_CLASS(TThreadList, TObject)
  TThreadList() = default;
  void Add(Pointer item);
  void Clear();
  void Remove(Pointer item);
  // The list, locked until the matching UnlockList (the same thread may lock
  // again); unlocking a list this thread has not locked raises EListError.
  TList* LockList();
  void UnlockList();
  TDuplicates Duplicates = dupIgnore;

 private:
  std::recursive_mutex fLock;
  std::atomic<std::thread::id> fOwner{};  // the thread that holds LockList
  Integer fDepth = 0;                     // its LockList calls not yet unlocked
  TList fList;
};
