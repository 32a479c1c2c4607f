// Sorted lists with overridable comparisons, and free notification: callbacks
// told when a watched object is destroyed.
#pragma once

#include <memory>

#include "ClassesComponents.h"
#include "ClassesLists.h"

// A list whose destruction releases its items without per-item notifications.
class TFastList : public TList {
  TR_CLASS(TFastList, TList)
  TFastList() = default;
};

enum : Byte { sdIgnore = 0, sdAccept = 1, sdError = 2 };

class TCustomSortedList : public TObject {
  TR_CLASS(TCustomSortedList, TObject)
  using TComparison = Integer (TCustomSortedList::*)(Pointer item, Pointer key);

  TCustomSortedList();
  ~TCustomSortedList() override;

  // Item against key, and item against item: addresses compared by default.
  virtual Integer CompareKey(Pointer item, Pointer key);
  virtual Integer Compare(Pointer item1, Pointer item2);
  virtual void Delete(Integer index);

  // Sorted: inserts in order (equal items as Duplicates says); unsorted: appends.
  Integer Add(Pointer item);
  Integer IndexOfKey(Pointer key);
  bool FindKey(Pointer key, Integer& index);
  bool FindItem(Pointer item, Integer& index);
  // Binary search; with sdAccept the index is the first equal item.
  bool Search(Pointer key, Integer& index, TComparison comparison);
  Integer IndexOf(Pointer item);
  Integer Remove(Pointer item);  // its former index, -1 when absent
  void RemoveAll(Pointer item);
  virtual void Clear();
  Integer Count() const { return fItems->Count(); }
  Pointer GetItem(Integer index) const { return fItems->Get(index); }
  TFastList* Items() const { return fItems; }
  // The item of list whose key matches, or nil (also for a nil or empty list).
  static Pointer FindByKey(TCustomSortedList* list, Pointer key);

  bool Sorted = true;
  Byte Duplicates = sdIgnore;

 private:
  TFastList* fItems;
};

// Free notification. The callback is called as code(data, instance) while the
// instance is being destroyed (from TObject's destructor: only the TObject
// part is left, so the instance serves as an identity, not as an object).
using TFreeNotifyCode = void (*)(void* data, TObject* instance);

struct TFreeNotifier {
  TFreeNotifyCode Code = nullptr;
  void* Data = nullptr;
};

class TFreeNotifierInfo : public TObject {
  TR_CLASS(TFreeNotifierInfo, TObject)
  TObject* Instance = nullptr;
  std::vector<TFreeNotifier> Notifiers;
  bool Destroying = false;
};

// The entries in no particular order: an index from instance to position
// finds them, and a deleted entry's place goes to the last one, so that
// watching and unwatching take constant time however many are watched.
class TFreeNotifiersList : public TCustomSortedList {
  TR_CLASS(TFreeNotifiersList, TCustomSortedList)
  TFreeNotifiersList();
  ~TFreeNotifiersList() override;
  Integer CompareKey(Pointer item, Pointer key) override;
  Integer Compare(Pointer item1, Pointer item2) override;
  void Delete(Integer index) override;
  void Clear() override;
  TFreeNotifierInfo* Find(TObject* instance);
  // Appends the callback; true when the entry for instance is new.
  bool Add(TObject* instance, TFreeNotifier notifier);
  // Removes the callbacks equal to notifier; true when the entry went away.
  bool Remove(TObject* instance, TFreeNotifier notifier);
  // Takes the entry of instance out of the list (nil when none).
  TFreeNotifierInfo* Extract(TObject* instance);

 private:
  struct Index;
  Integer Position(TObject* instance) const;  // -1 when not watched
  std::unique_ptr<Index> fIndex;
};

// The watched components: each entry asks its component for the platform's
// free notification, so callbacks run while the component is being destroyed,
// before its owned components go. One instance at most, freed when empty.
class TNotifierStorage : public TComponent {
  TR_CLASS(TNotifierStorage, TComponent)
  TNotifierStorage() : TComponent(nullptr) {}
  void Notification(TComponent* AComponent, TOperation Operation) override;
  TFreeNotifiersList& List() { return fList; }
  static TNotifierStorage* Instance();  // nil while no component is watched

 private:
  TFreeNotifiersList fList;
};

// Components go to the notifier storage, any other object to the list that
// TObject's destructor consults.
void AddFreeNotification(TObject* instance, TFreeNotifyCode code, void* data);
void RemoveFreeNotification(TObject* instance, TFreeNotifyCode code, void* data);
Integer FreeNotificationCount();  // watched objects, components included

// Writes size bytes of buffer at address in this process's memory; refuses
// (false) unless every byte lies in a writable mapping.
bool PatchMemory(void* address, const void* buffer, size_t size);

void InitQuillHook();
void DoneQuillHook();
