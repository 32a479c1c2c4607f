/*
 * Keeps lists ordered by a comparison that descendants can replace, tells callbacks when a watched
 * object is destroyed, and overwrites process memory after checking that it is writable. A watched
 * component is entered in the single notifier storage, which receives the component's opRemove
 * notification; another object is entered in gNotifiers and reaches ObjectFreed through the hook
 * called from TObject's destructor. Both paths take the entry out under gNotifiersLock and run its
 * callbacks after releasing the lock. InitQuillHook installs the hook, and DoneQuillHook removes
 * it before the lists go.
 */
#include "QuillHook.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "TypInfo.h"

TR_CLASS_IMPL(TFastList) {}
TR_CLASS_IMPL(TCustomSortedList) {}
TR_CLASS_IMPL(TFreeNotifierInfo) {}
TR_CLASS_IMPL(TFreeNotifiersList) {}
TR_CLASS_IMPL(TNotifierStorage) {}

namespace {
// Compares as uintptr_t because < on unrelated pointers has no specified result, and with tests
// instead of a subtraction, whose difference may not fit an Integer.
inline Integer CompareAddresses(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
}  // namespace

// ---- TCustomSortedList -------------------------------------------------------------

TCustomSortedList::TCustomSortedList() : fItems(new TFastList()) {}
TCustomSortedList::~TCustomSortedList() { delete fItems; }

Integer TCustomSortedList::CompareKey(Pointer item, Pointer key) { return CompareAddresses(item, key); }
Integer TCustomSortedList::Compare(Pointer item1, Pointer item2) { return CompareAddresses(item1, item2); }
void TCustomSortedList::Delete(Integer index) { fItems->Delete(index); }
void TCustomSortedList::Clear() { fItems->Clear(); }

// The comparison is called through a member pointer, which still dispatches virtually, so passing
// &TCustomSortedList::Compare reaches a descendant's override. On a miss, index is the place where
// Add inserts the item.
bool TCustomSortedList::Search(Pointer key, Integer& index, TComparison comparison) {
  return terrova::SortedFind(
      Count(), [&](Integer i) { return (this->*comparison)(fItems->Get(i), key); }, Duplicates == sdAccept, index);
}

// For a duplicate under sdIgnore the index of the present item is returned and the new one isn't
// stored, so it stays the caller's to free. Under sdAccept the item goes in before its equals,
// since Search gives the first of them.
Integer TCustomSortedList::Add(Pointer item) {
  if (!Sorted) return fItems->Add(item);
  Integer index;
  if (Search(item, index, &TCustomSortedList::Compare)) {
    if (Duplicates == sdIgnore) return index;
    if (Duplicates == sdError) throw EListError("Can't insert duplicate item");
  }
  fItems->Insert(index, item);
  return index;
}

// On a miss, index depends on Sorted: the insertion place from the binary search, or -1 after the
// linear one. The Boolean result tells a hit from a miss in both modes.
bool TCustomSortedList::FindKey(Pointer key, Integer& index) {
  if (Sorted) return Search(key, index, &TCustomSortedList::CompareKey);
  for (Integer i = 0; i < Count(); ++i)
    if (CompareKey(fItems->Get(i), key) == 0) {
      index = i;
      return true;
    }
  index = -1;
  return false;
}

Integer TCustomSortedList::IndexOfKey(Pointer key) {
  Integer i;
  return FindKey(key, i) ? i : -1;
}

bool TCustomSortedList::FindItem(Pointer item, Integer& index) {
  if (Sorted) return Search(item, index, &TCustomSortedList::Compare);
  index = fItems->IndexOf(item);
  return index >= 0;
}

Integer TCustomSortedList::IndexOf(Pointer item) {
  Integer i;
  if (!FindItem(item, i)) return -1;
  if (!Sorted) return i;
  // Equal items may be several: find this very one among them.
  for (Integer j = i; j >= 0 && Compare(fItems->Get(j), item) == 0; --j)
    if (fItems->Get(j) == item) return j;
  for (Integer j = i + 1; j < Count() && Compare(fItems->Get(j), item) == 0; ++j)
    if (fItems->Get(j) == item) return j;
  return -1;
}

Integer TCustomSortedList::Remove(Pointer item) {
  Integer i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

void TCustomSortedList::RemoveAll(Pointer item) {
  while (Remove(item) >= 0) {}
}

Pointer TCustomSortedList::FindByKey(TCustomSortedList* list, Pointer key) {
  if (!list || list->Count() == 0) return nullptr;
  Integer i = list->IndexOfKey(key);
  return i >= 0 ? list->GetItem(i) : nullptr;
}

// ---- TFreeNotifiersList ----------------------------------------------------------------

struct TFreeNotifiersList::Index {
  // For an entry at place i, position[entry->Instance] is i. Code that moves or drops entries has
  // to keep both sides in step, or Find would return another object's entry.
  std::unordered_map<TObject*, Integer> position;
};

// Sorted is switched off so that entries are appended; an insertion in the middle would shift
// places that the index has recorded.
TFreeNotifiersList::TFreeNotifiersList() : fIndex(std::make_unique<Index>()) { Sorted = false; }

TFreeNotifiersList::~TFreeNotifiersList() {
  for (Integer i = 0; i < Count(); ++i) delete static_cast<TFreeNotifierInfo*>(GetItem(i));
}

Integer TFreeNotifiersList::CompareKey(Pointer item, Pointer key) {
  return CompareAddresses(static_cast<TFreeNotifierInfo*>(item)->Instance, key);
}

Integer TFreeNotifiersList::Compare(Pointer item1, Pointer item2) {
  return CompareAddresses(static_cast<TFreeNotifierInfo*>(item1)->Instance,
                          static_cast<TFreeNotifierInfo*>(item2)->Instance);
}

// The last entry fills the gap, so one index record changes. With A, B, C, D, deleting place 1
// moves D there, records position[D] = 1 and drops place 3. The entry itself isn't freed here:
// Remove does that, or whoever called Extract.
void TFreeNotifiersList::Delete(Integer index) {
  auto* info = static_cast<TFreeNotifierInfo*>(GetItem(index));
  fIndex->position.erase(info->Instance);
  Integer last = Count() - 1;
  if (index != last) {
    auto* moved = static_cast<TFreeNotifierInfo*>(GetItem(last));
    Items()->Put(index, moved);
    fIndex->position[moved->Instance] = index;
  }
  TCustomSortedList::Delete(last);
}

void TFreeNotifiersList::Clear() {
  TCustomSortedList::Clear();
  fIndex->position.clear();
}

Integer TFreeNotifiersList::Position(TObject* instance) const {
  auto it = fIndex->position.find(instance);
  return it == fIndex->position.end() ? -1 : it->second;
}

TFreeNotifierInfo* TFreeNotifiersList::Find(TObject* instance) {
  Integer i = Position(instance);
  return i >= 0 ? static_cast<TFreeNotifierInfo*>(GetItem(i)) : nullptr;
}

bool TFreeNotifiersList::Add(TObject* instance, TFreeNotifier notifier) {
  TFreeNotifierInfo* info = Find(instance);
  bool isNew = !info;
  if (isNew) {
    info = new TFreeNotifierInfo();
    info->Instance = instance;
    fIndex->position.emplace(instance, TCustomSortedList::Add(info));
  }
  info->Notifiers.push_back(notifier);
  return isNew;
}

bool TFreeNotifiersList::Remove(TObject* instance, TFreeNotifier notifier) {
  Integer i = Position(instance);
  if (i < 0) return false;
  auto* info = static_cast<TFreeNotifierInfo*>(GetItem(i));
  if (info->Destroying) return false;
  // A callback counts as equal when both function and data match; one registered twice loses both
  // registrations here.
  std::erase_if(info->Notifiers,
                [&](const TFreeNotifier& n) { return n.Code == notifier.Code && n.Data == notifier.Data; });
  if (!info->Notifiers.empty()) return false;
  Delete(i);
  delete info;
  return true;
}

// Ownership of the entry passes to the caller; CallNotifiers deletes it after the last callback.
// Being out of the list by then, it isn't found when a callback unwatches the same instance.
TFreeNotifierInfo* TFreeNotifiersList::Extract(TObject* instance) {
  Integer i = Position(instance);
  if (i < 0) return nullptr;
  auto* info = static_cast<TFreeNotifierInfo*>(GetItem(i));
  Delete(i);
  info->Destroying = true;
  return info;
}

// ---- free notification -------------------------------------------------------------------

namespace {
std::mutex gNotifiersLock;
TFreeNotifiersList* gNotifiers = nullptr;
TNotifierStorage* gStorage = nullptr;

void CallNotifiers(TFreeNotifierInfo* info, TObject* instance) {
  for (const TFreeNotifier& n : info->Notifiers)
    if (n.Code) n.Code(n.Data, instance);
  delete info;
}

// Called from TObject's destructor for watched objects, on any thread.
void ObjectFreed(TObject* instance) {
  TFreeNotifierInfo* info;
  {
    std::lock_guard<std::mutex> lock(gNotifiersLock);
    info = gNotifiers ? gNotifiers->Extract(instance) : nullptr;
  }
  // Outside the lock: a callback may watch, unwatch or free other objects.
  if (info) CallNotifiers(info, instance);
}

// Under the lock: an empty storage leaves; the caller frees it outside the lock.
std::unique_ptr<TNotifierStorage> TakeEmptyStorage() {
  if (!gStorage || gStorage->List().Count() != 0) return nullptr;
  return std::unique_ptr<TNotifierStorage>(std::exchange(gStorage, nullptr));
}
}  // namespace

// ---- the notifier storage ----------------------------------------------------------------------

TNotifierStorage* TNotifierStorage::Instance() { return gStorage; }

void TNotifierStorage::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  TFreeNotifierInfo* info;
  {
    std::lock_guard<std::mutex> lock(gNotifiersLock);
    info = fList.Extract(AComponent);
  }
  if (info) CallNotifiers(info, AComponent);
  std::unique_ptr<TNotifierStorage> empty;
  {
    std::lock_guard<std::mutex> lock(gNotifiersLock);
    if (gStorage == this) empty = TakeEmptyStorage();
  }
  // this goes with empty: nothing may follow
}

// ---- free notification -------------------------------------------------------------------

void AddFreeNotification(TObject* instance, TFreeNotifyCode code, void* data) {
  if (!instance) return;
  std::lock_guard<std::mutex> lock(gNotifiersLock);
  if (auto* c = Cast<TComponent>(instance)) {
    if (!gStorage) gStorage = new TNotifierStorage();
    if (gStorage->List().Add(instance, TFreeNotifier{code, data})) c->FreeNotification(gStorage);
    return;
  }
  // List and hook are set up here as well, so watching works before InitQuillHook has run.
  if (!gNotifiers) gNotifiers = new TFreeNotifiersList();
  gNotifiers->Add(instance, TFreeNotifier{code, data});
  instance->SetWatched(true);
  terrova::SetFreeNotifyHook(&ObjectFreed);
}

void RemoveFreeNotification(TObject* instance, TFreeNotifyCode code, void* data) {
  if (!instance) return;
  std::unique_ptr<TNotifierStorage> empty;
  std::lock_guard<std::mutex> lock(gNotifiersLock);
  if (gStorage && gStorage->List().Find(instance)) {
    if (gStorage->List().Remove(instance, TFreeNotifier{code, data})) {
      gStorage->TComponent::RemoveFreeNotification(static_cast<TComponent*>(instance));
      empty = TakeEmptyStorage();  // freed after the lock (declared before it)
    }
    return;
  }
  if (gNotifiers && gNotifiers->Remove(instance, TFreeNotifier{code, data})) instance->SetWatched(false);
}

Integer FreeNotificationCount() {
  std::lock_guard<std::mutex> lock(gNotifiersLock);
  return (gNotifiers ? gNotifiers->Count() : 0) + (gStorage ? gStorage->List().Count() : 0);
}

bool PatchMemory(void* address, const void* buffer, size_t size) {
  if (size == 0) return true;
  uintptr_t from = reinterpret_cast<uintptr_t>(address), to = from + size;
  // A sum that wrapped past the top of the address space would make the range look reversed and
  // pass the loop below unchecked.
  if (to < from) return false;
  // Every byte must lie in a writable mapping of this process.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // covered is the first address not yet proven writable. The maps file lists mappings in
  // ascending order, so one pass is enough: for 0x1ff0 to 0x2010 with writable mappings
  // 0x1000-0x2000 and 0x2000-0x3000, it goes to 0x2000, then 0x3000. A gap or an unreadable file
  // leaves it below to, and nothing is written.
  uintptr_t covered = from;
  while (covered < to && std::getline(maps, line)) {
    unsigned long long lo = 0, hi = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %7s", &lo, &hi, perms) != 3) continue;
    if (covered >= lo && covered < hi) {
      if (perms[1] != 'w') return false;
      covered = uintptr_t(hi);
    }
  }
  if (covered < to) return false;
  std::memmove(address, buffer, size);
  return true;
}

void InitQuillHook() {
  {
    std::lock_guard<std::mutex> lock(gNotifiersLock);
    if (!gNotifiers) gNotifiers = new TFreeNotifiersList();
  }
  terrova::SetFreeNotifyHook(&ObjectFreed);
}

void DoneQuillHook() {
  // The hook goes first, so objects destroyed from here on no longer reach ObjectFreed. Entries
  // still in gNotifiers are freed without running their callbacks.
  terrova::SetFreeNotifyHook(nullptr);
  std::unique_ptr<TNotifierStorage> storage;  // its destruction unlinks its components, outside the lock
  std::lock_guard<std::mutex> lock(gNotifiersLock);
  delete gNotifiers;
  gNotifiers = nullptr;
  storage.reset(std::exchange(gStorage, nullptr));
}
