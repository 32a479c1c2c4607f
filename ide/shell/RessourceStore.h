// Packed files kept inside a form's stored data (the wizards' pictures):
// named items, each stored plain or as one zlib stream at one of three levels.
#pragma once

#include "ClassesComponents.h"
#include "ClassesStreams.h"
#include "SBaseFilesLibrary.h"  // the stored item and its modes

TR_EXCEPTION(ERessourceStoreError, Exception)

class TRessourceStore;

class TPackedItem : public TStoredItem {
  TR_CLASS(TPackedItem, TCollectionItem)
  explicit TPackedItem(TCollection* Collection) : TStoredItem(Collection) { fStoreMode = smZipMax; }

  // Raises ERessourceStoreError when another item bears the name (ignoring case).
  void SetName(const AnsiString& value) override;
  TMemoryStream* GetRawStream() { return GetAsStream(); }

 protected:
  AnsiString Describe() override { return "packed item \"" + fName + "\""; }
};

class TPackedRessources : public TOwnedCollection {
  TR_CLASS(TPackedRessources, TOwnedCollection)
  explicit TPackedRessources(TRessourceStore* store);
  TPackedItem* Items(Integer index) const { return static_cast<TPackedItem*>(TCollection::Items(index)); }
  TPackedItem* Add() { return static_cast<TPackedItem*>(TCollection::Add()); }
};

class TRessourceStore : public TComponent {
  TR_CLASS(TRessourceStore, TComponent)
  explicit TRessourceStore(TComponent* AOwner);
  ~TRessourceStore() override;

  TPackedRessources* Items() const { return fItems; }
  void SetItems(TPackedRessources* value) { fItems->Assign(value); }
  Integer Size() const;     // the stored bytes of all items
  void SetSize(Integer) {}  // published; writing does nothing

 private:
  TPackedRessources* fItems;
};

void InitRessourceStore();
