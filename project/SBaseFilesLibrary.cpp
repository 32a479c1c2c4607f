/*
 * Keeps files as named blocks of bytes in a collection and converts them on the way in and out.
 * PackStored turns content into the stored form and UnpackStored turns it back; both depend on the
 * item's store mode, so mode and bytes must change together. Project streaming carries the bytes
 * in their stored form as "ResData", without packing them again. While the library is being read,
 * a clashing name only marks its file, and Loaded deletes the marked ones afterwards.
 */
#include "SBaseFilesLibrary.h"

#include <algorithm>

#include "ClassesFiler.h"
#include "SBaseStreamComponent.h"
#include "SThreadsObjectsTimers.h"
#include "ZLib.h"

// The bytes are not among the published properties; DefineProperties adds them.
TR_CLASS_IMPL(TxFile) {
  c.prop("Name", &T::Name, &T::SetName);
  c.prop("StoreMode", &T::StoreMode, &T::SetStoreMode).Default(smStore);
  c.prop("Size", &T::Size, &T::SetSize);
}
TR_CLASS_IMPL(TxFiles) {}
TR_CLASS_IMPL(TBaseFilesLibrary) {
  c.prop("Files", &T::Files, &T::SetFiles);
  c.prop("Size", &T::Size, &T::SetSize);
}

namespace {

// smZipMed falls to the default branch. smStore doesn't get here, since PackStored asks for a
// level only when it compresses.
Integer LevelOf(TStoreMode mode) {
  switch (mode) {
    case smZipLow: return 1;
    case smZipMax: return 9;
    default: return -1;  // zlib's default level
  }
}

// Writes from dest's current position on. The mode must be the one the bytes were packed with, as
// nothing in the bytes tells it.
void UnpackStored(TMemoryStream& stored, TStoreMode mode, TStream* dest, const AnsiString& what) {
  stored.SetPosition(0);
  // Empty content is kept as no bytes in every mode, so there is no length to inflate.
  if (mode == smStore || stored.GetSize() == 0) {
    if (stored.GetSize() > 0) dest->WriteBuffer(stored.Memory(), LongInt(stored.GetSize()));
    return;
  }
  const AnsiString damaged = "The " + what + " is damaged: ";
  TZDecompressionStream z(&stored);
  Integer length = 0;
  char piece[65536];
  try {
    // The length comes from stored data, so a negative one is refused before it can steer the
    // loop.
    if (z.Read(&length, 4) != 4 || length < 0) throw EZDecompressionError(damaged + "no content length");
    for (Integer left = length; left > 0;) {
      // Inflates in pieces of at most 64 KB: a content of 100000 bytes comes as 65536 and then
      // 34464.
      LongInt n = z.Read(piece, std::min<Integer>(left, sizeof piece));
      if (n <= 0) throw EZDecompressionError("The " + what + " is shorter than its content length");
      dest->WriteBuffer(piece, n);
      left -= n;
    }
  } catch (const EZDecompressionError& e) {
    // The zlib layer's reason, named after the stored item.
    if (AnsiString(e.what()).rfind("The " + what, 0) == 0) throw;
    // Only the zlib layer's own errors get here; the two raised above begin with the item's name
    // and were passed on unchanged.
    throw EZDecompressionError(damaged + e.what());
  }
}

void PackStored(TMemoryStream& stored, TStoreMode mode, TStream* source) {
  // GetAsStream hands out fData itself, so a caller can pass it back as the source. Without the
  // copy, Clear would erase the bytes before they were read.
  if (source == &stored) {  // its own bytes (a raw stream handed out): copy them first
    TMemoryStream copy;
    copy.CopyFrom(source, 0);
    PackStored(stored, mode, &copy);
    return;
  }
  source->SetPosition(0);
  stored.Clear();
  Int64 size = source->GetSize();
  if (size == 0) return;
  // The length prefix is an Int32; the limit holds for plain storage as well.
  if (size > Int64(INT32_MAX)) throw EStreamError("A packed file holds at most 2 GB");
  if (mode == smStore) {
    stored.CopyFrom(source, 0);
  } else {
    TZCompressionStream z(&stored, LevelOf(mode));
    Integer length = Integer(size);
    // The length goes inside the zlib stream, ahead of the content, where UnpackStored expects it:
    // 3 bytes of content make 7 bytes before compression.
    z.WriteBuffer(&length, 4);
    z.CopyFrom(source, 0);
    z.Finish();
  }
  stored.SetPosition(0);
}

}  // namespace

// ---- TStoredItem --------------------------------------------------------------------------------
bool TStoredItem::OwnerLoading() {
  // The item's owner is found through its collection. An item without a collection, or in one
  // whose owner is no component, counts as not loading.
  auto* owner = Collection() ? Cast<TComponent>(Collection()->Owner()) : nullptr;
  return owner && owner->ComponentState().Contains(csLoading);
}

bool TStoredItem::NameTaken(const AnsiString& name) {
  TCollection* c = Collection();
  if (!c) return false;
  // The item itself is skipped, so a file may change just the case of its own name. The cast
  // relies on the collection holding stored items only.
  for (Integer i = 0; i < c->Count(); ++i)
    if (c->Items(i) != this && SameText(static_cast<TStoredItem*>(c->Items(i))->fName, name)) return true;
  return false;
}

void TStoredItem::SetStoreMode(TStoreMode value) {
  // While the owner is read, "ResData" brings the bytes in the stored form.
  if (OwnerLoading()) {
    fStoreMode = value;
    return;
  }
  if (value == fStoreMode) return;
  TMemoryStream content;
  // Must run before the mode changes, because the old bytes can be unpacked only with the old
  // mode.
  SaveToStream(&content);
  fStoreMode = value;
  LoadFromStream(&content);
}

void TStoredItem::SaveToStream(TStream* dest) { UnpackStored(fData, fStoreMode, dest, Describe()); }

void TStoredItem::LoadFromStream(TStream* source) { PackStored(fData, fStoreMode, source); }

// The pointer leads to the item's own buffer: the caller must not free it, and writing to it
// changes the stored file. A packed item is unpacked once and stays plain, so a later project save
// stores it plain.
TMemoryStream* TStoredItem::GetAsStream() {
  if (fStoreMode != smStore) {
    TMemoryStream content;
    SaveToStream(&content);
    fStoreMode = smStore;
    LoadFromStream(&content);
  }
  fData.SetPosition(0);
  return &fData;
}

void TxFile::SetName(const AnsiString& value) {
  if (NameTaken(value)) {
    // Marked instead of deleted, because the collection is still being filled.
    if (OwnerLoading()) fRefused = true;
    return;
  }
  fName = value;
}

void TxFile::SaveToFile(const AnsiString& fileName) {
  terrova::WriteReplacing(fileName, [this](TStream* s) { SaveToStream(s); });
}

void TxFile::LoadFromFile(const AnsiString& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
  AnsiString name = ExtractFileName(fileName);
  if (NameTaken(name)) throw EFilerError("The library already holds a file named \"" + name + "\"");
  // Set directly, as the name has just been tested; SetName would refuse silently instead of
  // raising.
  fName = name;
  LoadFromStream(&f);
}

AnsiString TStoredItem::GetDisplayName() { return fData.GetSize() > 0 ? fName : ClassName(); }

void TStoredItem::Assign(TPersistent* source) {
  if (auto* src = dynamic_cast<TStoredItem*>(source)) {
    if (src == this) return;
    // Goes through the virtual setter, so a TxFile keeps its own name when the source sits in the
    // same collection; mode and bytes are copied all the same.
    SetName(src->fName);
    // The field is set directly: SetStoreMode would repack the old bytes, which are about to be
    // replaced. The new bytes already have the source's form.
    fStoreMode = src->fStoreMode;
    fData.Clear();
    if (src->fData.GetSize() > 0) fData.WriteBuffer(src->fData.Memory(), LongInt(src->fData.GetSize()));
    fData.SetPosition(0);
    return;
  }
  TCollectionItem::Assign(source);
}

void TStoredItem::ReadData(TStream* s) { terrova::ReadResData(s, fData); }
void TStoredItem::WriteData(TStream* s) { terrova::WriteResData(s, fData); }

void TStoredItem::DefineProperties(TFiler* filer) {
  TCollectionItem::DefineProperties(filer);
  // An item without bytes writes no "ResData".
  filer->DefineBinaryProperty("ResData", MakeMethod<&TStoredItem::ReadData>(this),
                              MakeMethod<&TStoredItem::WriteData>(this), fData.GetSize() > 0);
}

// ---- TxFiles, TBaseFilesLibrary ------------------------------------------------------------------------
TxFiles::TxFiles(TBaseFilesLibrary* library) : TOwnedCollection(library, TxFile::StaticClass()) {}

// The library owns the collection, and OwnerLoading relies on this link to see its loading state.
TBaseFilesLibrary::TBaseFilesLibrary(TComponent* AOwner) : TComponent(AOwner), fFiles(new TxFiles(this)) {}

TBaseFilesLibrary::~TBaseFilesLibrary() { delete fFiles; }

// Summed in 64 bits and capped: two files of 1.5 GB report 2147483647 instead of a negative
// number.
Integer TBaseFilesLibrary::Size() const {
  Int64 total = 0;
  for (Integer i = 0; i < fFiles->Count(); ++i) total += fFiles->Items(i)->Size();
  return Integer(std::min<Int64>(total, INT32_MAX));
}

void TBaseFilesLibrary::Clear() { fFiles->Clear(); }

Integer TBaseFilesLibrary::ItemIndex(const AnsiString& name) const {
  for (Integer i = 0; i < fFiles->Count(); ++i)
    if (SameText(fFiles->Items(i)->Name(), name)) return i;
  return -1;
}

TxFile* TBaseFilesLibrary::GetResByName(const AnsiString& name) const {
  Integer i = ItemIndex(name);
  return i < 0 ? nullptr : fFiles->Items(i);
}

// Const covers the library only: the file found switches to plain storage. An unknown name gives
// nil.
TMemoryStream* TBaseFilesLibrary::GetFileAsStream(const AnsiString& name) const {
  TxFile* f = GetResByName(name);
  return f ? f->GetAsStream() : nullptr;
}

void TBaseFilesLibrary::SaveToPath(const AnsiString& folder) {
  AnsiString dir = folder;
  // An empty folder stays empty, so the files then go to the current directory.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  for (Integer i = 0; i < fFiles->Count(); ++i) {
    TxFile* f = fFiles->Items(i);
    const AnsiString& name = f->Name();
    // The name is joined to the folder as it is, so one with a separator or ".." could lead
    // outside it. The length 4 makes the NUL part of the searched set.
    bool plain =
        !name.empty() && name != "." && name != ".." && name.find_first_of(AnsiString("\\/:\0", 4)) == AnsiString::npos;
    if (!plain) {
      MsgToIDE(this, "File \"" + name + "\" of the library not written: its name is no plain file name",
               MSG_KIND_ERROR);
      continue;
    }
    f->SaveToFile(dir + name);
  }
}

// Runs from the last index down, because a deletion shifts the items behind it.
void TBaseFilesLibrary::Loaded() {
  TComponent::Loaded();
  // Files that came with a name already taken.
  for (Integer i = fFiles->Count() - 1; i >= 0; --i)
    if (fFiles->Items(i)->Refused()) fFiles->Delete(i);
}

void InitSBaseFilesLibrary() { RegisterClass(TBaseFilesLibrary::StaticClass()); }
