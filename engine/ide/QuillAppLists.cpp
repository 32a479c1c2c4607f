/*
 * Maps a document to the names the inherited file list stores; nil documents are ignored.
 */
#include "QuillAppLists.h"

#include "QuillApp.h"

TR_CLASS_IMPL(TIDEObjectList) {}

TIDEObjectListItem* TIDEObjectList::Add(TIDEObject* obj) {
  return obj ? AddFile(obj->FileName(), obj->FilerID(), obj->ClassName()) : nullptr;
}

void TIDEObjectList::Remove(TIDEObject* obj) {
  if (obj) RemoveFile(obj->FileName(), obj->FilerID());
}
