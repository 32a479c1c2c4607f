/*
 * Keeps a list in which a file is identified by its name, in any case, plus its filer id, and
 * resolves unit names against it. AddFile puts a file at the end, dropping its previous entry
 * first, and the search for a file runs from the end, while the search for a unit runs from the
 * start. The item setters report real changes to the collection, which passes them to its change
 * events.
 */
#include "QuillFileLists.h"

#include "QuillSystem.h"
#include "ScopeGuard.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TIDEObjectListItem) {
  c.prop("FileName", &T::FileName, &T::SetFileName);
  c.prop("FilerID", &T::FilerID, &T::SetFilerID);
  c.prop("ObjectClassName", &T::ObjectClassName, &T::SetObjectClassName);
}
TR_CLASS_IMPL(TFileItemList) {}

// Storing an equal value reports nothing; the other two setters work alike.
void TIDEObjectListItem::SetFileName(const AnsiString& value) {
  if (terrova::StoreIfChanged(fFileName, value)) Change();
}

void TIDEObjectListItem::SetFilerID(const AnsiString& value) {
  if (terrova::StoreIfChanged(fFilerID, value)) Change();
}

void TIDEObjectListItem::SetObjectClassName(const AnsiString& value) {
  if (terrova::StoreIfChanged(fObjectClassName, value)) Change();
}

AnsiString TFileItemList::ItemShortName(const TIDEObjectListItem* item) {
  return item ? FileNameNoExt(item->FileName()) : AnsiString();
}

Integer TFileItemList::IndexOfFile(const AnsiString& fileName, const AnsiString& filerID) const {
  for (Integer i = Count(); i-- > 0;) {
    const TIDEObjectListItem* item = GetItem(i);
    if (item->FilerID() == filerID && AnsiSameText(item->FileName(), fileName)) return i;
  }
  return -1;
}

TIDEObjectListItem* TFileItemList::AddFile(const AnsiString& fileName, const AnsiString& filerID,
                                           const AnsiString& className) {
  // The removal, the new item and its three setters are bracketed as one update; the guard closes
  // the bracket even when a step throws.
  BeginUpdate();
  terrova::TScopeGuard end([this] { EndUpdate(); });
  RemoveFile(fileName, filerID);
  auto* item = static_cast<TIDEObjectListItem*>(TCollection::Add());
  item->SetFileName(fileName);
  item->SetFilerID(filerID);
  item->SetObjectClassName(className);
  return item;
}

void TFileItemList::RemoveFile(const AnsiString& fileName, const AnsiString& filerID) {
  Integer i = IndexOfFile(fileName, filerID);
  if (i >= 0) Delete(i);
}

// The filer id takes no part in the match, so "Main" finds "src/main.pas" on whichever filer comes
// first. Both results stay untouched when nothing matches.
bool TFileItemList::FindUnit(const AnsiString& unitName, AnsiString& filerID, AnsiString& fileName) const {
  for (Integer i = 0; i < Count(); ++i) {
    const TIDEObjectListItem* item = GetItem(i);
    if (!AnsiSameText(ItemShortName(item), unitName)) continue;
    filerID = item->FilerID();
    fileName = item->FileName();
    return true;
  }
  return false;
}
