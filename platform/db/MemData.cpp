// MemData: records in memory.
#include "MemData.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ScopeGuard.h"

using namespace terrova::dbconsts;

namespace terrova {

TR_CLASS_IMPL(TMemDataSet) {}

TMemDataSet::TMemDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TMemDataSet::~TMemDataSet() {
  if (Active()) {
    try {
      Close();
    } catch (...) {}
  }
}

void TMemDataSet::InternalOpen() {
  if (FieldDefs()->Count() == 0) InternalInitFieldDefs();
  if (Fields().Count() == 0) CreateFields();
  BindFields(true);
  BookmarkSize = sizeof(Integer);
  size_t columns = size_t(FieldDefs()->Count());
  if (fStore.Width() != columns) {
    if (!fRows.empty()) ClearRows();
    fStore.Reset(columns);
  }
  fCursor = -1;
  fEditing = false;
  fOpen = true;
}

void TMemDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  fOpen = false;
  fEditing = false;
  fCursor = -1;
  if (!KeepRecords) ClearRows();
}

void TMemDataSet::ClearRows() {
  ++fVersion;
  decltype(fRows)().swap(fRows);
  decltype(fByID)().swap(fByID);
  fFirstID = fNextID;
  fStore.Reset(fStore.Width());
  fAllFetched = false;
  fCursor = -1;
}

void TMemDataSet::EmptyDataSet() {
  if (Active()) CheckBrowseMode();
  ClearRows();
  fAllFetched = true;
  if (Active()) Resync();
}

// ---- the value store ---------------------------------------------------------------------
namespace detail {
namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

void* AllocBlock(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  size_t n = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, n);
  if (!p) throw std::bad_alloc();
  madvise(p, n, MADV_HUGEPAGE);  // advice only: the block is the same without
  return p;
}

void FreeBlock(void* p, size_t bytes) noexcept {
  if (bytes < kHugePage) ::operator delete(p);
  else std::free(p);
}
}  // namespace detail

namespace {
constexpr size_t kFirstItems = 64;              // in the first block
constexpr size_t kMostBytes = size_t(8) << 20;  // in one block
}  // namespace

template <class T> T* TMemDataSet::TValueStore::Next(std::vector<TBlock>& blocks, size_t each) {
  if (blocks.empty() || blocks.back().Used + each > blocks.back().Count) {
    size_t most = std::max(kMostBytes / sizeof(T) / each, size_t(1)) * each;
    size_t count = blocks.empty() ? kFirstItems * each : std::min(blocks.back().Count * 2, most);
    blocks.reserve(blocks.size() + 1);
    blocks.push_back(TBlock{detail::AllocBlock(count * sizeof(T)), count, 0});
  }
  TBlock& b = blocks.back();
  T* p = static_cast<T*>(b.Data) + b.Used;
  for (size_t i = 0; i < each; ++i) new (p + i) T();
  b.Used += each;
  return p;
}

void TMemDataSet::TValueStore::Reset(size_t width) {
  for (TBlock& b : fBlocks) {
    auto* v = static_cast<Variant*>(b.Data);
    for (size_t i = 0; i < b.Used; ++i) v[i].~Variant();
    detail::FreeBlock(b.Data, b.Count * sizeof(Variant));
  }
  for (TBlock& b : fTexts) {
    auto* t = static_cast<AnsiString*>(b.Data);
    for (size_t i = 0; i < b.Used; ++i) t[i].~AnsiString();
    detail::FreeBlock(b.Data, b.Count * sizeof(AnsiString));
  }
  fBlocks.clear();
  fTexts.clear();
  fFree.clear();
  fWidth = width;
}

Variant* TMemDataSet::TValueStore::Take() {
  if (!fFree.empty()) {
    Variant* v = fFree.back();
    fFree.pop_back();
    return v;
  }
  // A record without columns still has a slot of its own (its pointer tells it from none).
  return Next<Variant>(fBlocks, std::max<size_t>(fWidth, 1));
}

void TMemDataSet::TValueStore::Give(Variant* values) {
  for (size_t i = 0; i < fWidth; ++i) values[i].Clear();
  try {
    fFree.push_back(values);
  } catch (...) {
    // Not used again; it goes with its block.
  }
}

Variant TMemDataSet::TValueStore::KeepText(std::string_view text) {
  AnsiString* s = Next<AnsiString>(fTexts, 1);
  s->assign(text);
  return Variant::ByRef(s);
}

// ---- records -----------------------------------------------------------------------------
Integer TMemDataSet::AddRow(Integer pos, std::vector<Variant>& values) {
  Variant* slot = fStore.Take();
  Integer id = fNextID;
  try {
    fByID.push_back(slot);
    try {
      fRows.insert(fRows.begin() + pos, TRowRef{id, slot});
    } catch (...) {
      fByID.pop_back();
      throw;
    }
  } catch (...) {
    fStore.Give(slot);
    throw;
  }
  ++fNextID;
  for (size_t i = 0; i < fStore.Width(); ++i) slot[i] = i < values.size() ? std::move(values[i]) : Null();
  ++fVersion;
  return id;
}

TMemDataSet::TRow TMemDataSet::RowCopy(const TRowRef& r) const {
  TRow row{{}, r.ID};
  row.Values.reserve(fStore.Width());
  for (size_t i = 0; i < fStore.Width(); ++i) row.Values.push_back(CellValue(r.Values[i]));
  return row;
}

void TMemDataSet::AddFetchedRow(std::vector<Variant>& values) { AddRow(Integer(fRows.size()), values); }

void TMemDataSet::FetchAll() {
  while (!fAllFetched)
    if (!FetchRows()) fAllFetched = true;
}

Variant* TMemDataSet::RowOf(TRecordBuffer Buffer) const {
  Variant* r;
  std::memcpy(&r, Buffer, sizeof r);
  return r;
}

Integer TMemDataSet::IDOf(TRecordBuffer Buffer) const {
  Integer id;
  std::memcpy(&id, Buffer + 8, sizeof id);
  return id;
}

Variant* TMemDataSet::FindID(Integer id) const {
  if (id < fFirstID || size_t(id - fFirstID) >= fByID.size()) return nullptr;
  return fByID[size_t(id - fFirstID)];
}

void TMemDataSet::Fill(TRecordBuffer Buffer, Integer index) {
  const TRowRef& r = fRows[size_t(index)];
  std::memcpy(Buffer, &r.Values, sizeof r.Values);
  std::memcpy(Buffer + 8, &r.ID, sizeof r.ID);
  Buffer[12] = bfCurrent;
}

Integer TMemDataSet::IndexOfID(Integer id) {
  Integer n = Integer(fRows.size());
  for (Integer d : {0, 1, -1})
    if (Integer i = fCursor + d; i >= 0 && i < n && fRows[size_t(i)].ID == id) return i;
  if (!FindID(id)) return -1;
  for (Integer i = 0; i < n; ++i)
    if (fRows[size_t(i)].ID == id) return i;
  return -1;
}

TGetResult TMemDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  Integer n = Integer(fRows.size());
  switch (GetMode) {
    case gmCurrent:
      if (fCursor < 0 || fCursor >= n) {
        if (DoCheck) DatabaseError(SNoRecords, this);
        return grError;
      }
      break;
    case gmNext:
      while (fCursor + 1 >= Integer(fRows.size()) && !fAllFetched)
        if (!FetchRows()) fAllFetched = true;
      n = Integer(fRows.size());
      if (fCursor + 1 >= n) {
        fCursor = n;
        return grEOF;
      }
      ++fCursor;
      break;
    case gmPrior:
      if (fCursor > n) fCursor = n;
      if (fCursor <= 0) {
        fCursor = -1;
        return grBOF;
      }
      --fCursor;
      break;
  }
  Fill(Buffer, fCursor);
  return grOK;
}

void TMemDataSet::InternalLast() {
  FetchAll();
  fCursor = Integer(fRows.size());
}

void TMemDataSet::InternalInitRecord(TRecordBuffer Buffer) { std::memset(Buffer, 0, kBufferSize); }

void TMemDataSet::InternalEdit() {
  const Variant* r = RowOf(ActiveBuffer());
  if (r) {
    fEdit.clear();
    for (size_t i = 0; i < fStore.Width(); ++i) fEdit.push_back(CellValue(r[i]));
  } else {
    fEdit.assign(size_t(FieldDefs()->Count()), Null());
  }
  fEditing = true;
}

void TMemDataSet::InternalInsert() {
  fEdit.assign(size_t(FieldDefs()->Count()), Null());
  fEditing = true;
}

std::span<const Variant> TMemDataSet::ValuesFor(TRecordBuffer Buffer) const {
  // While editing, the active record's values are the edited ones; a
  // candidate being filtered or calculated reads its own row.
  if (fEditing && InEditOrInsert() && Buffer == ActiveRecordBuffer()) return fEdit;
  if (fEditing && (State() == dsCalcFields) && Buffer == ActiveRecordBuffer()) return fEdit;
  const Variant* r = RowOf(Buffer);
  return r ? std::span<const Variant>(r, fStore.Width()) : std::span<const Variant>();
}

bool TMemDataSet::GetFieldValue(TField* Field, Variant& Value) {
  if (Field->FieldKind() != fkData) return TDataSet::GetFieldValue(Field, Value);
  Integer c = ColumnOf(Field);
  std::span<const Variant> values = ValuesFor(ActiveBuffer());
  if (c < 0 || size_t(c) >= values.size()) return false;
  Value = CellValue(values[size_t(c)]);
  return !(Value.IsNull() || Value.IsEmpty());
}

void TMemDataSet::SetFieldValue(TField* Field, const Variant& Value) {
  if (Field->FieldKind() != fkData) {
    TDataSet::SetFieldValue(Field, Value);
    return;
  }
  Integer c = ColumnOf(Field);
  if (!fEditing || c < 0 || size_t(c) >= fEdit.size()) DatabaseError(SNotEditing, this);
  fEdit[size_t(c)] = Value;
  DataEvent(deFieldChange, Field);
}

void TMemDataSet::InternalPost() {
  TRecordBuffer buf = ActiveRecordBuffer();
  if (State() == dsEdit) {
    Integer i = IndexOfID(IDOf(buf));
    if (i < 0) DatabaseError(SRecordNotFound, this);
    TRowRef r = fRows[size_t(i)];  // the hook may fetch rows: fRows may move, the values do not
    TRow after{fEdit, r.ID};
    WriteUpdate(RowCopy(r), after);
    for (size_t k = 0; k < fStore.Width(); ++k)
      r.Values[k] = k < after.Values.size() ? std::move(after.Values[k]) : Null();
    fCursor = i;
    Fill(buf, i);
  } else {
    TRow row{fEdit, fNextID};
    Integer pos;
    if (GetBookmarkFlag(buf) == bfInserted && (pos = IndexOfID(IDOf(buf))) >= 0) {
    } else {
      FetchAll();
      pos = Integer(fRows.size());
    }
    WriteInsert(row);
    AddRow(pos, row.Values);
    fCursor = pos;
    Fill(buf, pos);
  }
  fEditing = false;
  ++fVersion;
}

void TMemDataSet::InternalAddRecord(TRecordBuffer, bool Append) {
  // Records are added through Insert / Append and Post.
  DatabaseError(SNotEditing, this);
}

void TMemDataSet::InternalDelete() {
  if (fCursor < 0 || fCursor >= Integer(fRows.size())) DatabaseError(SRecordNotFound, this);
  TRowRef r = fRows[size_t(fCursor)];
  WriteDelete(RowCopy(r));
  fByID[size_t(r.ID - fFirstID)] = nullptr;
  fRows.erase(fRows.begin() + fCursor);
  fStore.Give(r.Values);
  ++fVersion;
}

void TMemDataSet::InternalGotoBookmark(const Byte* Bookmark) {
  Integer id;
  std::memcpy(&id, Bookmark, sizeof id);
  Integer i = IndexOfID(id);
  if (i < 0) DatabaseError(SBookmarkNotFound, this);
  fCursor = i;
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  Integer i = IndexOfID(IDOf(Buffer));
  if (i >= 0) fCursor = i;
}

void TMemDataSet::GetBookmarkData(TRecordBuffer Buffer, Byte* Data) { std::memcpy(Data, Buffer + 8, 4); }

void TMemDataSet::SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) {
  std::memcpy(Buffer + 8, Data, 4);
  Variant* r = FindID(IDOf(Buffer));
  // An inserted record has no row of its own yet.
  if (GetBookmarkFlag(Buffer) != bfCurrent) r = nullptr;
  std::memcpy(Buffer, &r, sizeof r);
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer Buffer) { return TBookmarkFlag(Buffer[12]); }

void TMemDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[12] = Value;
  if (Value != bfCurrent) {
    Variant* none = nullptr;
    std::memcpy(Buffer, &none, sizeof none);
  }
}

bool TMemDataSet::BookmarkValid(const TBookmark& b) {
  if (b.size() != sizeof(Integer)) return false;
  Integer id;
  std::memcpy(&id, b.data(), sizeof id);
  return FindID(id) != nullptr;
}

bool TMemDataSet::Locate(const AnsiString& KeyFields, const std::vector<Variant>& KeyValues, TLocateOptions Options) {
  TField* f = KeyValues.size() == 1 && Options.Empty() && !Filtered() && !MasterSource() && Active()
                  ? FindField(Trim(KeyFields))
                  : nullptr;
  if (!f || f->FieldKind() != fkData || VarIsNull(KeyValues[0]) || VarIsEmpty(KeyValues[0]))
    return TDataSet::Locate(KeyFields, KeyValues, Options);
  CheckBrowseMode();
  AnsiString key;
  try {
    key = VarToStr(f->Coerce(KeyValues[0]));
  } catch (const EDatabaseError&) {
    return false;
  }
  FetchAll();
  Integer c = ColumnOf(f);
  if (fKeyIndex.column != c || fKeyIndex.version != fVersion) {
    fKeyIndex.ids.clear();
    fKeyIndex.ids.reserve(fRows.size());
    for (size_t i = 0; i < fRows.size(); ++i) {
      Variant v = CellValue(fRows[i].Values[size_t(c)]);
      if (!v.IsNull() && !v.IsEmpty()) fKeyIndex.ids.emplace(VarToStr(v), Integer(i));
    }
    fKeyIndex.column = c;
    fKeyIndex.version = fVersion;
  }
  // The first row in order among those with the value.
  Integer best = -1;
  auto [from, to] = fKeyIndex.ids.equal_range(key);
  Variant want = f->Coerce(KeyValues[0]);
  for (auto it = from; it != to; ++it)
    if (Integer i = it->second; (best < 0 || i < best) && VarSameValue(CellValue(fRows[size_t(i)].Values[size_t(c)]), want))
      best = i;
  if (best < 0) return false;
  TBookmark b(sizeof(Integer));
  std::memcpy(b.data(), &fRows[size_t(best)].ID, sizeof(Integer));
  GotoBookmark(b);
  return true;
}

Integer TMemDataSet::RecordCount() {
  CheckActive();
  if (Filtered() || MasterSource()) return TDataSet::RecordCount();
  FetchAll();
  return Integer(fRows.size());
}

Integer TMemDataSet::RecNo() {
  CheckActive();
  if (State() == dsInsert || IsEmpty()) return -1;
  if (Filtered() || MasterSource()) {
    TBookmark here = GetBookmark();
    Integer n = 0;
    DisableControls();
    auto back = terrova::TScopeGuard([&] {
      GotoBookmark(here);
      EnableControls();
    });
    for (First(); !Eof(); Next()) {
      ++n;
      if (CompareBookmarks(GetBookmark(), here) == 0) break;
    }
    return n;
  }
  Integer i = IndexOfID(IDOf(ActiveRecordBuffer()));
  return i < 0 ? -1 : i + 1;
}

void TMemDataSet::SetRecNo(Integer n) {
  CheckBrowseMode();
  while (n > Integer(fRows.size()) && !fAllFetched)
    if (!FetchRows()) fAllFetched = true;
  if (n < 1 || n > Integer(fRows.size())) return;
  TBookmark b(sizeof(Integer));
  std::memcpy(b.data(), &fRows[size_t(n - 1)].ID, sizeof(Integer));
  GotoBookmark(b);
}

}  // namespace terrova
