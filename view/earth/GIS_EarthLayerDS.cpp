// The layer data set.
#include "GIS_EarthLayerDS.h"

#include <algorithm>
#include <cstring>

#include "GIS_Classes.h"
#include "GIS_ClassesLayers.h"
#include "GIS_Earth.h"

// Presents the objects of one Earth layer as records that can be browsed and edited. fCursor is a
// position among those objects, with -1 before the first; GetRecord moves it and packs the object
// found there into a byte buffer. The field methods read and write that buffer, and InternalPost
// carries it back to the object. In title order ObjectAt maps the position through fSorted to a
// store index. The layer is not owned, so Count asks LayerAlive first, and Notification lets go of
// an Earth that is being removed.
TR_CLASS_IMPL(TEarthLayerDS) {
  c.prop("Earth", &T::Earth, &T::SetEarth);
  // A change of Earth clears the layer name, so LayerName has to be set after Earth.
  c.prop("LayerName", &T::LayerName, &T::SetLayerName);
  c.prop("SortColumn", &T::SortColumn, &T::SetSortColumn).Default(lsIndex);
}

namespace {
constexpr const char* SMissingLayerName = "Missing LayerName property";
constexpr const char* SNoInsert = "Insert or Append not supported in TEarthLayerDS";
// Record offsets.
constexpr Integer kTitle = 0, kPresenterID = 256, kID = 260, kIndex = 264, kSelected = 268, kHidden = 269;
// Field numbers.
enum { fnIndex = 1, fnTitle, fnPresenterID, fnID, fnHidden, fnSelected };

// A byte buffer gives no promise of Integer alignment, so memcpy reads the value instead of a
// pointer cast.
Integer ReadInt(const Byte* p) {
  Integer v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void WriteInt(Byte* p, Integer v) { std::memcpy(p, &v, sizeof v); }
}  // namespace

TEarthLayerDS::TEarthLayerDS(TComponent* AOwner) : TDataSet(AOwner) {}

TEarthLayerDS::~TEarthLayerDS() {
  // Closing has to happen here, while this class's overrides still answer virtual calls; an
  // exception leaving a destructor would end the program, so it is swallowed.
  if (Active()) {
    try {
      Close();
    } catch (...) {}
  }
  if (fEarth) fEarth->RemoveFreeNotification(this);
}

void TEarthLayerDS::Notification(TComponent* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fEarth) {
    // The pointers go before Close, so whatever asks for the count while closing gets 0 instead of
    // reaching into the departing Earth.
    fLayer = nullptr;
    fSorted.clear();
    fEarth = nullptr;
    if (Active()) Close();
  }
}

void TEarthLayerDS::SetEarth(TEarth* value) {
  if (value == fEarth) return;
  Close();
  if (fEarth) fEarth->RemoveFreeNotification(this);
  if (value) value->FreeNotification(this);
  fEarth = value;
  // Close has already dropped the layer of an open data set; this drops one that was attached
  // while it was closed.
  AttachLayer(nullptr);
  fLayerName.clear();
}

void TEarthLayerDS::SetLayerName(const AnsiString& value) {
  fLayerName = value;
  // Without an Earth the name is only remembered, and InternalOpen looks it up later.
  if (!fEarth || !fEarth->Layers()) return;
  Integer i = fEarth->Layers()->IndexByName(value);
  // A name that no layer has detaches the current one, which closes an open data set; the name
  // itself stays stored.
  AttachLayer(i >= 0 ? fEarth->Layers()->GetLayer(i) : nullptr);
}

void TEarthLayerDS::SetSortColumn(TEarthLayerSort value) {
  if (value == fSortColumn) return;
  fSorted.clear();
  fSortColumn = value;
  Rebuild();
}

void TEarthLayerDS::AttachLayer(TEarthLayer* layer) {
  if (layer == fLayer) return;
  fCursor = -1;
  fLayer = layer;
  fSorted.clear();
  if (layer) {
    fLayerName = layer->Name();
    if (TEarthHost* host = layer->Earth())
      if (auto* e = Cast<TEarth>(host->EarthControl()); e && e != fEarth) {
        // The data set follows the layer to the Earth that holds it. The free notification moves
        // along, or the removal of the new Earth would go unnoticed.
        if (fEarth) fEarth->RemoveFreeNotification(this);
        e->FreeNotification(this);
        fEarth = e;
      }
    Rebuild();
  } else if (Active()) {
    Close();
  }
}

// A layer freed while the data set shows it is no longer in its Earth's list:
// the data set then shows no records.
bool TEarthLayerDS::LayerAlive() {
  // Without an Earth a layer counts as gone. Once dropped here, fLayer stays null until
  // AttachLayer sets one again.
  if (!fLayer) return false;
  if (fEarth && fEarth->Layers() && fEarth->Layers()->IndexOf(fLayer) >= 0) return true;
  fLayer = nullptr;
  fSorted.clear();
  return false;
}

Integer TEarthLayerDS::Count() {
  if (!LayerAlive()) return 0;
  TEarthObjectStore* store = fLayer->ObjectsOrNil();
  return store ? store->Count() : 0;
}

void TEarthLayerDS::Rebuild() {
  if (!fLayer) return;
  fSorted.clear();
  if (fSortColumn == lsTitle) {
    Integer n = Count();
    std::vector<std::pair<AnsiString, Integer>> titles;
    titles.reserve(size_t(n));
    for (Integer i = 0; i < n; ++i) titles.emplace_back(fLayer->ObjectsOrNil()->GetObject(i)->Title(), i);
    std::stable_sort(titles.begin(), titles.end(),
                     [](const auto& a, const auto& b) { return AnsiCompareText(a.first, b.first) < 0; });
    // Only the store indices are kept: titles "b", "A", "a" give 1, 2, 0, as equal titles stay in
    // store order.
    for (auto& t : titles) fSorted.push_back(t.second);
  }
  if (Active() && !IsEmpty()) Resync();
}

TEarthObject* TEarthLayerDS::ObjectAt(Integer cursor) {
  Integer n = Count();
  if (cursor < 0 || cursor >= n) return nullptr;
  TEarthObjectStore* store = fLayer->ObjectsOrNil();
  if (fSortColumn == lsTitle) {
    // A size that differs from the count means objects came or went since the sort, so the stored
    // indices no longer fit.
    if (Integer(fSorted.size()) != n) Rebuild();
    if (Integer(fSorted.size()) == n) return store->GetObject(fSorted[size_t(cursor)]);
  }
  return store->GetObject(cursor);
}

// ---- the platform's operations ---------------------------------------------------------------
void TEarthLayerDS::InternalOpen() {
  fCursor = -1;
  // InternalClose forgets the layer but keeps its name, so reopening finds the layer again by that
  // name.
  if (fEarth && !fLayer) SetLayerName(fLayerName);
  if (!LayerAlive()) throw Exception(SMissingLayerName);
  BookmarkSize = 8;
  // The order of the definitions gives the field numbers that fnIndex to fnSelected stand for;
  // keep both lists in step.
  FieldDefs()->Clear();
  FieldDefs()->Add("Index", ftInteger, 0, true);
  FieldDefs()->Add("Title", ftString, 32);
  FieldDefs()->Add("PresenterID", ftInteger);
  FieldDefs()->Add("ID", ftInteger);
  FieldDefs()->Add("Hidden", ftBoolean);
  FieldDefs()->Add("Selected", ftBoolean);
  if (Fields().Count() == 0) CreateFields();
  BindFields(true);
}

void TEarthLayerDS::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  fCursor = -1;
  fLayer = nullptr;
  // With fLayer null, IsCursorOpen reports false.
  fSorted.clear();
}

TGetResult TEarthLayerDS::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  Integer n = Count();
  TGetResult r = grOK;
  if (n == 0) {
    r = grEOF;
  } else {
    // From -1 gmNext lands on 0, and from Count(), where InternalLast leaves the cursor, gmPrior
    // lands on the last record. At either end the cursor stays put and only the result tells.
    switch (GetMode) {
      case gmCurrent:
        if (fCursor < 0 || fCursor >= n) r = grError;
        break;
      case gmNext:
        if (fCursor < n - 1) ++fCursor;
        else r = grEOF;
        break;
      case gmPrior:
        if (fCursor > 0) --fCursor;
        else r = grBOF;
        break;
    }
  }
  if (r == grOK) {
    TEarthObject* o = ObjectAt(fCursor);
    if (!o) {
      r = grError;
    } else {
      std::memset(Buffer, 0, kRecordSize);
      WriteInt(Buffer + kIndex, o->Index());
      const AnsiString& title = o->Title();
      // The length has to fit the single byte in front of the text, and 1 + 255 bytes end just
      // before kPresenterID at 256.
      size_t len = std::min<size_t>(title.size(), 255);
      Buffer[kTitle] = Byte(len);
      std::memcpy(Buffer + kTitle + 1, title.data(), len);
      WriteInt(Buffer + kPresenterID, o->PresenterID());
      WriteInt(Buffer + kID, o->ID());
      Buffer[kSelected] = o->Selected() ? 1 : 0;
      Buffer[kHidden] = o->Hidden() ? 1 : 0;
      // The position travels with the record, so InternalSetToRecord can bring the cursor back to
      // it.
      WriteInt(Buffer + kBookmarkOffset, fCursor);
      Buffer[kBookmarkFlagOffset] = bfCurrent;
    }
  }
  if (r == grError && DoCheck) DatabaseError(terrova::dbconsts::SNoRecords, this);
  return r;
}

void TEarthLayerDS::InternalInitRecord(TRecordBuffer Buffer) { std::memset(Buffer, 0, kRecordSize); }

bool TEarthLayerDS::GetFieldData(TField* Field, void* Buffer) {
  const Byte* rec = ActiveBuffer();
  auto* out = static_cast<Byte*>(Buffer);
  switch (Field->FieldNo()) {
    case fnIndex: std::memcpy(out, rec + kIndex, 4); break;
    case fnTitle: {
      // The field's size limits the copy: with the 32 defined in InternalOpen, a title of 40 bytes
      // yields 32, and the closing zero needs one byte more.
      size_t len = std::min<size_t>(rec[kTitle], size_t(std::max(Field->Size(), 0)));
      std::memcpy(out, rec + kTitle + 1, len);
      out[len] = 0;
      break;
    }
    case fnPresenterID: std::memcpy(out, rec + kPresenterID, 4); break;
    case fnID: std::memcpy(out, rec + kID, 4); break;
    case fnHidden:
    case fnSelected:
      // Booleans pass as two bytes with the value in the first; SetFieldData takes either byte
      // being nonzero as true.
      out[0] = rec[Field->FieldNo() == fnHidden ? kHidden : kSelected];
      out[1] = 0;
      break;
    default: return false;
  }
  return Count() > 0;
}

void TEarthLayerDS::SetFieldData(TField* Field, const void* Buffer) {
  Byte* rec = ActiveBuffer();
  auto* in = static_cast<const Byte*>(Buffer);
  switch (Field->FieldNo()) {
    case fnIndex: WriteInt(rec + kIndex, in ? ReadInt(in) : 0); break;
    case fnTitle: {
      // A null Buffer empties the field: length 0 here, 0 for the numbers and false for the flags.
      size_t len = in ? strnlen(reinterpret_cast<const char*>(in), 255) : 0;
      rec[kTitle] = Byte(len);
      if (len) std::memcpy(rec + kTitle + 1, in, len);
      break;
    }
    case fnPresenterID: WriteInt(rec + kPresenterID, in ? ReadInt(in) : 0); break;
    case fnID: WriteInt(rec + kID, in ? ReadInt(in) : 0); break;
    case fnHidden:
    case fnSelected: rec[Field->FieldNo() == fnHidden ? kHidden : kSelected] = in && (in[0] || in[1]) ? 1 : 0; break;
    default: return;
  }
  DataEvent(deFieldChange, Field);
}

// One past the last record, so that the next gmPrior steps onto it.
void TEarthLayerDS::InternalLast() { fCursor = fLayer ? Count() : -1; }

void TEarthLayerDS::InternalPost() {
  // Only an edit of an existing object can be posted; in another state, or with no object at the
  // cursor, the exception refuses it.
  TEarthObject* o = State() == dsEdit ? ObjectAt(fCursor) : nullptr;
  if (!o) throw Exception(SNoInsert);
  const Byte* rec = ActiveRecordBuffer();
  o->SetTitle(AnsiString(reinterpret_cast<const char*>(rec + kTitle + 1), rec[kTitle]));
  o->SetPresenterID(ReadInt(rec + kPresenterID));
  o->SetID(ReadInt(rec + kID));
  o->SetHidden(rec[kHidden] != 0);
  o->SetSelected(rec[kSelected] != 0);
  // The index comes last, after the other values have reached the object, and the records are
  // fetched again only if it changed.
  if (Integer index = ReadInt(rec + kIndex); index != o->Index()) {
    o->SetIndex(index);
    Resync();
  }
}

void TEarthLayerDS::InternalAddRecord(TRecordBuffer, bool) { throw Exception(SNoInsert); }

void TEarthLayerDS::InternalDelete() {
  // The object stays in the layer.
  Resync();
}

// A bookmark holds a position, not an object: after a reordering it leads to whatever stands
// there.
void TEarthLayerDS::InternalGotoBookmark(const Byte* Bookmark) { fCursor = ReadInt(Bookmark); }

void TEarthLayerDS::InternalSetToRecord(TRecordBuffer Buffer) { fCursor = ReadInt(Buffer + kBookmarkOffset); }

void TEarthLayerDS::GetBookmarkData(TRecordBuffer Buffer, Byte* Data) {
  // Clearing all 8 bytes keeps the unused upper half equal, so bookmarks of one position match
  // byte for byte.
  std::memset(Data, 0, 8);
  std::memcpy(Data, Buffer + kBookmarkOffset, 4);
}

void TEarthLayerDS::SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) {
  std::memcpy(Buffer + kBookmarkOffset, Data, 4);
}

TBookmarkFlag TEarthLayerDS::GetBookmarkFlag(TRecordBuffer Buffer) {
  return TBookmarkFlag(Buffer[kBookmarkFlagOffset]);
}

void TEarthLayerDS::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { Buffer[kBookmarkFlagOffset] = Value; }

bool TEarthLayerDS::BookmarkValid(const TBookmark& b) {
  if (b.size() != 8) return false;
  Integer c = ReadInt(b.data());
  return c >= 0 && c < Count();
}

Integer TEarthLayerDS::RecordCount() { return Count(); }

Integer TEarthLayerDS::RecNo() {
  // Outside an edit the cursor is first set to the active record, so asking for the number can
  // move fCursor.
  if (Active() && !IsEmpty() && !InEditOrInsert()) InternalSetToRecord(ActiveRecordBuffer());
  if (fCursor == -1 && Count() > 0) return 1;
  return fCursor + 1;
}

void TEarthLayerDS::SetRecNo(Integer n) {
  if (n < 1 || n > Count()) return;
  // Pending edits are settled before the cursor moves, because InternalPost writes to the object
  // at fCursor. Record number 3 is then cursor 2.
  CheckBrowseMode();
  fCursor = n - 1;
  Resync();
}
