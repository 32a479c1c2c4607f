/*
 * Exercises sorted lists, free notifications, guarded memory writes and small library helpers. The
 * notification tests watch objects with a callback and a data pointer, delete the objects, then
 * compare what a Recorder collected with the expected order. The registry of watched objects is
 * shared, so tests that check its count take it first and look at differences. Numbers cast to
 * pointers serve as list items and keys and must not be dereferenced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "QuillHook.h"
#include "QuillInit.h"
#include "QuillLib.h"

namespace {
Pointer P(intptr_t v) { return reinterpret_cast<Pointer>(v); }

std::vector<intptr_t> Values(TCustomSortedList& l) {
  std::vector<intptr_t> r;
  for (Integer i = 0; i < l.Count(); ++i) r.push_back(reinterpret_cast<intptr_t>(l.GetItem(i)));
  return r;
}

// Items are small records with a key.
struct Rec {
  int key;
};
class TRecList : public TCustomSortedList {
 public:
  // The key travels as a number inside the pointer itself, while the item points to a real Rec.
  // The sign of the difference gives the order; the keys here are small, so it can't overflow.
  Integer CompareKey(Pointer item, Pointer key) override {
    return static_cast<Rec*>(item)->key - int(reinterpret_cast<intptr_t>(key));
  }
  Integer Compare(Pointer a, Pointer b) override { return static_cast<Rec*>(a)->key - static_cast<Rec*>(b)->key; }
};
}  // namespace

TEST(QuillSortedList, DuplicateModes) {
  struct Case {
    Byte mode;
    Integer addedAt;  // index answered for the second 20
    std::vector<intptr_t> items;
    bool raises;
  } cases[] = {
      {sdIgnore, 1, {10, 20, 30}, false},
      {sdAccept, 1, {10, 20, 20, 30}, false},
      {sdError, -1, {10, 20, 30}, true},
  };
  for (auto& c : cases) {
    TSortedList l;
    l.Duplicates = c.mode;
    // Add answers the index where the item lands: 30 goes to 0, 10 goes in front of it at 0, and
    // 20 fits between them at 1.
    EXPECT_EQ(l.Add(P(30)), 0);
    EXPECT_EQ(l.Add(P(10)), 0);
    EXPECT_EQ(l.Add(P(20)), 1);
    if (c.raises) {
      try {
        l.Add(P(20));
        ADD_FAILURE();
      } catch (const EListError& e) {
        EXPECT_EQ(e.Message, "Can't insert duplicate item");
      }
    } else {
      // Both modes answer 1, but sdIgnore keeps three items and sdAccept grows to four; the Values
      // check below tells them apart.
      EXPECT_EQ(l.Add(P(20)), c.addedAt) << int(c.mode);
    }
    EXPECT_EQ(Values(l), c.items) << int(c.mode);
    EXPECT_EQ(l.IndexOfKey(P(30)), Integer(c.items.size()) - 1);
    EXPECT_EQ(l.IndexOfKey(P(25)), -1);
    Integer at;
    // On a miss FindKey still sets the index to where the key would go. 25 belongs just before 30,
    // so both indexes agree.
    EXPECT_FALSE(l.FindKey(P(25), at));
    EXPECT_EQ(at, l.IndexOfKey(P(30)));
  }
  TSortedList l;
  l.Duplicates = sdAccept;
  for (intptr_t v : {5, 5, 5, 7}) l.Add(P(v));
  l.RemoveAll(P(5));
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{7}));
  EXPECT_EQ(l.Remove(P(9)), -1);
}

TEST(QuillSortedList, KeysSortedAndUnsorted) {
  Rec a{3}, b{1}, c{2};
  for (bool sorted : {true, false}) {
    TRecList l;
    // Set while the list is empty, so it governs the adds below. Sorted gives b, c, a by key and
    // unsorted keeps a, b, c, hence the different indexes.
    l.Sorted = sorted;
    for (Rec* r : {&a, &b, &c}) l.Add(r);
    EXPECT_EQ(TCustomSortedList::FindByKey(&l, P(2)), &c);
    EXPECT_EQ(TCustomSortedList::FindByKey(&l, P(9)), nullptr);
    EXPECT_EQ(l.IndexOf(&a), sorted ? 2 : 0);
    EXPECT_EQ(l.IndexOfKey(P(1)), sorted ? 0 : 1);
  }
  EXPECT_EQ(TCustomSortedList::FindByKey(nullptr, P(1)), nullptr);
  TRecList empty;
  EXPECT_EQ(TCustomSortedList::FindByKey(&empty, P(1)), nullptr);
}

namespace {
struct Recorder {
  std::vector<std::pair<int, TObject*>> calls;
  // Atomic because Count runs on several threads at once. The calls vector has no such protection,
  // so First and Second belong in single-threaded tests.
  std::atomic<int> count{0};
  static void First(void* data, TObject* o) { static_cast<Recorder*>(data)->calls.push_back({1, o}); }
  static void Second(void* data, TObject* o) { static_cast<Recorder*>(data)->calls.push_back({2, o}); }
  static void Count(void* data, TObject*) { static_cast<Recorder*>(data)->count++; }
};
}  // namespace

TEST(QuillFreeNotifier, FiresOncePerCallbackWhenTheObjectDies) {
  Recorder rec;
  const Integer before = FreeNotificationCount();
  auto* a = new TPersistent();
  auto* b = new TPersistent();
  auto* quiet = new TPersistent();
  AddFreeNotification(a, &Recorder::First, &rec);
  AddFreeNotification(a, &Recorder::Second, &rec);
  AddFreeNotification(b, &Recorder::First, &rec);
  AddFreeNotification(b, &Recorder::Second, &rec);
  AddFreeNotification(nullptr, &Recorder::First, &rec);
  RemoveFreeNotification(b, &Recorder::First, &rec);
  // Watched objects are counted, not callbacks: a has two and b has one left, which makes 2. The
  // null object added nothing.
  EXPECT_EQ(FreeNotificationCount(), before + 2);
  delete quiet;  // unwatched: nothing
  EXPECT_TRUE(rec.calls.empty());
  delete a;
  EXPECT_EQ(rec.calls, (std::vector<std::pair<int, TObject*>>{{1, a}, {2, a}}));
  delete b;
  EXPECT_EQ(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls.back(), (std::pair<int, TObject*>{2, b}));
  EXPECT_EQ(FreeNotificationCount(), before);

  // Removing every callback unwatches the object.
  auto* c = new TPersistent();
  AddFreeNotification(c, &Recorder::First, &rec);
  EXPECT_TRUE(c->Watched());
  RemoveFreeNotification(c, &Recorder::First, &rec);
  EXPECT_FALSE(c->Watched());
  delete c;
  EXPECT_EQ(rec.calls.size(), 3u);
}

namespace {
TObject* NewWatchable(bool component) {
  if (component) return new TComponent(nullptr);
  return new TPersistent();
}
}  // namespace

// Hundreds of objects, and of components, watched and freed in several
// orders: each callback runs once, in the order the objects die.
TEST(QuillFreeNotifier, ManyFreedInAnyOrder) {
  const Integer before = FreeNotificationCount();
  for (bool component : {false, true})
    for (int order : {0, 1, 2}) {  // oldest first, newest first, random
      Recorder rec;
      std::vector<TObject*> objects;
      for (int i = 0; i < 300; ++i) {
        objects.push_back(NewWatchable(component));
        AddFreeNotification(objects.back(), &Recorder::First, &rec);
        if (i % 3 == 0) AddFreeNotification(objects.back(), &Recorder::Second, &rec);
      }
      // Index 0 loses First but keeps Second, 1 has First only, 3 has both. A multiple of 6 is
      // also one of 3, so no object is left without a callback and all 300 stay watched.
      for (size_t i = 0; i < objects.size(); i += 6) RemoveFreeNotification(objects[i], &Recorder::First, &rec);
      EXPECT_EQ(FreeNotificationCount(), before + 300);
      std::vector<size_t> at(objects.size());
      for (size_t i = 0; i < at.size(); ++i) at[i] = i;
      if (order == 1) std::reverse(at.begin(), at.end());
      if (order == 2) std::shuffle(at.begin(), at.end(), std::mt19937(7));
      std::vector<std::pair<int, TObject*>> expected;
      for (size_t i : at) {
        // Follows the same rules as the registrations, in the order of deletion. All objects of a
        // round exist before the first delete, so no two share an address.
        if (i % 6) expected.push_back({1, objects[i]});
        if (i % 3 == 0) expected.push_back({2, objects[i]});
        delete objects[i];
      }
      EXPECT_EQ(rec.calls, expected) << component << order;
      EXPECT_EQ(FreeNotificationCount(), before);
    }
}

namespace {
// While told of its object's end: frees one watched object, unwatches
// another, watches a third and tries to drop its own object's next callback.
struct Reaction {
  Recorder* rec;
  TObject *victim, *unwatched, *fresh;
  static void React(void* data, TObject* o) {
    auto* r = static_cast<Reaction*>(data);
    r->rec->calls.push_back({3, o});
    // The nested delete fires the victim's callback before this one returns, which puts its record
    // between the two calls for the outer object.
    delete r->victim;
    RemoveFreeNotification(r->unwatched, &Recorder::First, r->rec);
    AddFreeNotification(r->fresh, &Recorder::First, r->rec);
    RemoveFreeNotification(o, &Recorder::Second, r->rec);  // being destroyed: unchanged
  }
};
}  // namespace

TEST(QuillFreeNotifier, CallbacksMayFreeAndWatchOthers) {
  const Integer before = FreeNotificationCount();
  for (bool component : {false, true}) {
    Recorder rec;
    TObject* a = NewWatchable(component);
    Reaction r{&rec, NewWatchable(component), NewWatchable(component), NewWatchable(component)};
    AddFreeNotification(a, &Reaction::React, &r);
    AddFreeNotification(a, &Recorder::Second, &rec);
    // fresh stays unwatched until React adds it. r and rec have to outlive a, since its callbacks
    // use their addresses.
    for (TObject* o : {r.victim, r.unwatched}) AddFreeNotification(o, &Recorder::First, &rec);
    delete a;
    using Calls = std::vector<std::pair<int, TObject*>>;
    EXPECT_EQ(rec.calls, (Calls{{3, a}, {1, r.victim}, {2, a}})) << component;
    EXPECT_EQ(FreeNotificationCount(), before + 1);
    delete r.unwatched;
    delete r.fresh;
    EXPECT_EQ(rec.calls, (Calls{{3, a}, {1, r.victim}, {2, a}, {1, r.fresh}})) << component;
    EXPECT_EQ(FreeNotificationCount(), before);
  }
}

TEST(QuillFreeNotifier, ObjectsFreedOnManyThreads) {
  Recorder rec;
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&rec] {
      for (int i = 0; i < kEach; ++i) {
        auto* o = new TPersistent();
        // Each object stays on one thread from creation to deletion; the threads meet only in the
        // registry and the atomic counter.
        AddFreeNotification(o, &Recorder::Count, &rec);
        delete o;
      }
    });
  // Joining first makes the total final, 4 * 500 = 2000, and keeps rec alive while callbacks can
  // still use it.
  for (auto& t : threads) t.join();
  EXPECT_EQ(rec.count.load(), kThreads * kEach);
}

TEST(QuillHookMemory, PatchMemoryWritesOnlyWritableMemory) {
  char target[8] = "abcdefg";
  EXPECT_TRUE(PatchMemory(target + 2, "XY", 2));
  EXPECT_STREQ(target, "abXYefg");
  // Static const data normally sits in read-only memory. The call has to answer false there
  // instead of faulting, as it does for the unmapped address 16 below.
  static const char readOnly[] = "constant";
  EXPECT_FALSE(PatchMemory(const_cast<char*>(readOnly), "no", 2));
  EXPECT_STREQ(readOnly, "constant");
  EXPECT_FALSE(PatchMemory(reinterpret_cast<void*>(uintptr_t(16)), "no", 2));
}

TEST(QuillLib, StacksAndRoutines) {
  TIntStack s;
  s.Push(7);
  s.Push(-3);
  EXPECT_EQ(s.Pop(), -3);
  EXPECT_EQ(s.Pop(), 7);
  EXPECT_TRUE(s.IsEmpty());
  try {
    s.Pop();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Stack is empty");
  }

  // LastPos finds the last match that lies fully in the first n characters and answers a 1-based
  // position. In xxabyyab, 8 characters give 7; 7 cut off the last b and give 3; 3 leave only xxa
  // and give 0. An n past the end, such as 99, acts as the full length.
  struct Case {
    const char *text, *s;
    Integer n, pos;
  } cases[] = {{"ab", "xxabyyab", 8, 7}, {"ab", "xxabyyab", 7, 3}, {"ab", "xxabyyab", 3, 0}, {"q", "abc", 3, 0},
               {"", "abc", 3, 0},       {"c", "abc", 99, 3}};
  for (auto& c : cases) EXPECT_EQ(LastPos(c.text, c.s, c.n), c.pos) << c.s << " " << c.n;

  TStringList names;
  for (const char* n : {"Alpha", "beta", "ALPHA"}) CountedAddName(&names, n);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(CountedNameCount(&names, 0), 2);
  RemoveString(&names, "BETA");
  RemoveString(&names, "none");
  EXPECT_EQ(names.Count(), 1);

  TList src, dst;
  src.Add(P(1));
  src.Add(P(2));
  dst.Add(P(9));
  CopyList(&src, &dst);
  // Two, not three: the copy replaces the 9 already in dst. Copying a list onto itself has to keep
  // its items.
  EXPECT_EQ(dst.Count(), 2);
  CopyList(&dst, &dst);
  EXPECT_EQ(dst.Count(), 2);

  auto* list = new TList();
  list->Add(new TPersistent());
  TList* ref = list;
  FreeObjectList(list, ref);
  EXPECT_EQ(ref, nullptr);

  quill::TMultiReadExclusiveWriteSynchronizer lock;
  lock.BeginRead();
  lock.BeginWrite();  // the holder may enter again
  lock.EndWrite();
  lock.EndRead();
  std::atomic<bool> entered{false};
  lock.BeginRead();
  std::thread other([&] {
    lock.BeginRead();  // readers exclude each other
    entered = true;
    lock.EndRead();
  });
  // Gives the other thread time to get in if the lock let it. A late start can't fail the check,
  // because entered is still false then.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());
  // Has to come before the join: the other thread waits for this lock, so joining first would
  // never return.
  lock.EndRead();
  other.join();
  EXPECT_TRUE(entered.load());
}
