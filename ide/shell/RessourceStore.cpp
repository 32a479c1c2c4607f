/*
 * Keeps a component's packed items in a collection that the component creates and deletes itself,
 * refuses item names already taken and totals the stored bytes.
 */
#include "RessourceStore.h"

#include <algorithm>

TR_CLASS_IMPL(TPackedItem) {
  c.prop("StoreMode", &T::StoreMode, &T::SetStoreMode).Default(smZipMax);
  c.prop("Size", &T::Size, &T::SetSize);
  c.prop("Name", &T::Name, &T::SetName);
}
TR_CLASS_IMPL(TPackedRessources) {}
TR_CLASS_IMPL(ERessourceStoreError) {}
TR_CLASS_IMPL(TRessourceStore) {
  c.prop("Items", &T::Items, &T::SetItems);
  c.prop("Size", &T::Size, &T::SetSize);
}

// ---- TPackedItem -------------------------------------------------------------------------------
void TPackedItem::SetName(const AnsiString& value) {
  // The check comes before the assignment, so a refused name raises and leaves the old one in
  // place.
  if (NameTaken(value)) throw ERessourceStoreError(Format("Item name \"%s\" already exists !", value));
  fName = value;
}

// ---- TPackedRessources, TRessourceStore ---------------------------------------------------------
TPackedRessources::TPackedRessources(TRessourceStore* store) : TOwnedCollection(store, TPackedItem::StaticClass()) {}

TRessourceStore::TRessourceStore(TComponent* AOwner) : TComponent(AOwner), fItems(new TPackedRessources(this)) {}

TRessourceStore::~TRessourceStore() { delete fItems; }

// Sums in 64 bits and caps the result: two items of 1,500,000,000 bytes give 2,147,483,647 instead
// of wrapping to a negative number.
Integer TRessourceStore::Size() const {
  Int64 total = 0;
  for (Integer i = 0; i < fItems->Count(); ++i) total += fItems->Items(i)->Size();
  return Integer(std::min<Int64>(total, INT32_MAX));
}

void InitRessourceStore() { RegisterClass(TRessourceStore::StaticClass()); }
