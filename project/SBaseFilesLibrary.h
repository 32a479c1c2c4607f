// The files library: whole files kept inside the project, each a named
// memory block stored plain or as one zlib stream at one of three levels.
#pragma once

#include "ClassesComponents.h"
#include "ClassesStreams.h"

TR_ENUM(TStoreMode, smStore, smZipLow, smZipMed, smZipMax)

class TBaseFilesLibrary;

// A named item of a collection holding one file's bytes: the content itself
// (smStore) or one zlib stream at the mode's level whose inflated form is an
// Int32 content length followed by the content. Its classes name
// TCollectionItem as their parent: scripts and streams never see this one.
class TStoredItem : public TCollectionItem {
 public:
  explicit TStoredItem(TCollection* Collection) : TCollectionItem(Collection) {}

  const AnsiString& Name() const { return fName; }
  virtual void SetName(const AnsiString& value) { fName = value; }
  TStoreMode StoreMode() const { return fStoreMode; }
  void SetStoreMode(TStoreMode value);                            // stores the content again in the new form
  Integer Size() const { return Integer(fData.Bytes().size()); }  // the stored byte count
  void SetSize(Integer) {}                                        // published for the inspector; writing does nothing
  TMemoryStream& Data() { return fData; }                         // the stored bytes

  void SaveToStream(TStream* dest);      // appends the content
  void LoadFromStream(TStream* source);  // all of source, stored in the item's mode
  // The content in plain form (the item switches to smStore), rewound; the item keeps it.
  TMemoryStream* GetAsStream();

  AnsiString GetDisplayName() override;       // the name when there are bytes, else the class name
  void Assign(TPersistent* source) override;  // name, mode and stored bytes of another item
  void DefineProperties(TFiler* filer) override;

 protected:
  bool NameTaken(const AnsiString& name);  // by another item of the collection, ignoring case
  bool OwnerLoading();                     // the owning component is being read
  virtual AnsiString Describe() { return "stored file \"" + fName + "\""; }
  AnsiString fName;
  TStoreMode fStoreMode = smStore;

 private:
  void ReadData(TStream* s);
  void WriteData(TStream* s);
  TMemoryStream fData;
};

class TxFile : public TStoredItem {
  TR_CLASS(TxFile, TCollectionItem)
  explicit TxFile(TCollection* Collection) : TStoredItem(Collection) {}

  // A name another file of the collection bears (ignoring case) is refused:
  // the file keeps its name and is marked; a library being read drops its
  // marked files once the read is over.
  void SetName(const AnsiString& value) override;
  bool Refused() const { return fRefused; }

  void SaveToFile(const AnsiString& fileName);
  // Takes the file's name (without folder) and content; raises EFilerError,
  // changing nothing, when another file of the collection bears that name.
  void LoadFromFile(const AnsiString& fileName);
  TMemoryStream* AsStream() { return GetAsStream(); }  // the scripts' property

 private:
  bool fRefused = false;
};

class TxFiles : public TOwnedCollection {
  TR_CLASS(TxFiles, TOwnedCollection)
  explicit TxFiles(TBaseFilesLibrary* library);
  TxFile* Items(Integer index) const { return static_cast<TxFile*>(TCollection::Items(index)); }
  void SetItems(Integer index, TxFile* value) { Items(index)->Assign(value); }
  TxFile* Add() { return static_cast<TxFile*>(TCollection::Add()); }
};

class TBaseFilesLibrary : public TComponent {
  TR_CLASS(TBaseFilesLibrary, TComponent)
  explicit TBaseFilesLibrary(TComponent* AOwner);
  ~TBaseFilesLibrary() override;

  TxFiles* Files() const { return fFiles; }
  void SetFiles(TxFiles* value) { fFiles->Assign(value); }
  Integer Size() const;     // the stored bytes of all files
  void SetSize(Integer) {}  // published for the inspector; writing does nothing

  void Clear();
  Integer ItemIndex(const AnsiString& name) const;  // ignoring case; -1 when none
  TxFile* GetResByName(const AnsiString& name) const;
  TxFile* GetResByIndex(Integer index) const { return fFiles->Items(index); }
  TMemoryStream* GetFileAsStream(const AnsiString& name) const;
  // Writes every file into the folder under its own name. A name that is no
  // plain file name (a separator, a drive, "..", NUL or nothing) is skipped
  // with a kernel message (kind 1).
  void SaveToPath(const AnsiString& folder);

  void Loaded() override;

 private:
  TxFiles* fFiles;
};

void InitSBaseFilesLibrary();
