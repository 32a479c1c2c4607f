// Classes: walkers over lists, collections and owned components: MoveNext,
// then Current. A walker does not own what it walks.
#pragma once

#include "ClassesComponents.h"
#include "ClassesLists.h"

namespace terrova {
// Steps an index over 0 .. count - 1 of a container.
template <class C> class TIndexWalk {
 public:
  explicit TIndexWalk(C* c) : fOwner(c) {}
  template <class N> bool MoveNext(N count) {
    // Testing before stepping leaves the index on the last element when the walk ends: with a
    // count of 2 it goes -1, 0, 1 and then stays at 1. The count is asked anew on each call, so
    // adding or removing items during a walk changes where it ends. An empty container gives false
    // at once.
    if (fIndex + 1 >= count(fOwner)) return false;
    ++fIndex;
    return true;
  }
  C* Owner() const { return fOwner; }
  Integer Index() const { return fIndex; }

 private:
  // Kept as a bare pointer, so the container must outlive the walk.
  C* fOwner;
  // Stands before the first element; MoveNext must have returned true once before Index is usable.
  Integer fIndex = -1;
};
}  // namespace terrova

class TListEnumerator : public TObject {
  TR_CLASS(TListEnumerator, TObject)
  explicit TListEnumerator(TList* list) : fWalk(list) {}
  // Called before the first MoveNext, this would ask the list for index -1.
  Pointer GetCurrent() const { return fWalk.Owner()->Get(fWalk.Index()); }
  Pointer Current() const { return GetCurrent(); }
  bool MoveNext() { return fWalk.MoveNext([](TList* l) { return l->Count(); }); }

 private:
  terrova::TIndexWalk<TList> fWalk;
};

class TCollectionEnumerator : public TObject {
  TR_CLASS(TCollectionEnumerator, TObject)
  explicit TCollectionEnumerator(TCollection* collection) : fWalk(collection) {}
  TCollectionItem* GetCurrent() const { return fWalk.Owner()->Items(fWalk.Index()); }
  TCollectionItem* Current() const { return GetCurrent(); }
  bool MoveNext() { return fWalk.MoveNext([](TCollection* c) { return c->Count(); }); }

 private:
  terrova::TIndexWalk<TCollection> fWalk;
};

class TComponentEnumerator : public TObject {
  TR_CLASS(TComponentEnumerator, TObject)
  explicit TComponentEnumerator(TComponent* component) : fWalk(component) {}
  TComponent* GetCurrent() const { return fWalk.Owner()->Components(fWalk.Index()); }
  TComponent* Current() const { return GetCurrent(); }
  bool MoveNext() { return fWalk.MoveNext([](TComponent* c) { return c->ComponentCount(); }); }

 private:
  terrova::TIndexWalk<TComponent> fWalk;
};
