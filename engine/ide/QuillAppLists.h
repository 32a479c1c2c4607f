// Document lists: file lists whose entries name documents (their file name,
// filer id and class name). Projects and recent lists derive from them.
#pragma once

#include "QuillFileLists.h"

class TIDEObject;

class TIDEObjectList : public TFileItemList {
  TR_CLASS(TIDEObjectList, TFileItemList)
  explicit TIDEObjectList(TComponent* AOwner, TClass ItemClass = TIDEObjectListItem::StaticClass())
      : TFileItemList(AOwner, ItemClass) {}

  // Nothing for nil; otherwise the document's entry moves to the end with
  // its current names and class name. Answers the new entry (nil when none).
  virtual TIDEObjectListItem* Add(TIDEObject* obj);
  void Remove(TIDEObject* obj);
};
