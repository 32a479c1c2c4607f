// Lists of files by name: entries naming a file (file name, the filer id of
// the file system that holds it, a class name). The scripter maps unit names
// to files through one; the IDE's document lists derive from it.
#pragma once

#include "QuillSystemComponents.h"

class TIDEObjectListItem : public TZJNamedItem {
  TR_CLASS(TIDEObjectListItem, TZJNamedItem)
  explicit TIDEObjectListItem(TCollection* Collection) : TZJNamedItem(Collection) {}

  const AnsiString& FileName() const { return fFileName; }
  void SetFileName(const AnsiString& value);
  const AnsiString& FilerID() const { return fFilerID; }
  void SetFilerID(const AnsiString& value);
  const AnsiString& ObjectClassName() const { return fObjectClassName; }
  void SetObjectClassName(const AnsiString& value);

 private:
  AnsiString fFileName;
  AnsiString fFilerID;  // empty: the disk
  AnsiString fObjectClassName;
};

class TFileItemList : public TZJNamedItems {
  TR_CLASS(TFileItemList, TZJNamedItems)
  explicit TFileItemList(TComponent* AOwner, TClass ItemClass = TIDEObjectListItem::StaticClass())
      : TZJNamedItems(AOwner, ItemClass) {}

  TIDEObjectListItem* GetItem(Integer index) const { return static_cast<TIDEObjectListItem*>(Items(index)); }
  // The file name without folder and extension.
  static AnsiString ItemShortName(const TIDEObjectListItem* item);

  // By names: the last entry of that file (name in any case) and filer id moves to the end.
  TIDEObjectListItem* AddFile(const AnsiString& fileName, const AnsiString& filerID, const AnsiString& className);
  void RemoveFile(const AnsiString& fileName, const AnsiString& filerID);
  // The last entry of that file and filer id; -1 when none.
  Integer IndexOfFile(const AnsiString& fileName, const AnsiString& filerID) const;
  // A unit name resolved: the first entry whose short name equals it in any case.
  bool FindUnit(const AnsiString& unitName, AnsiString& filerID, AnsiString& fileName) const;
};
