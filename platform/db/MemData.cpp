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

// Closes here because InternalClose of this class can no longer be reached from the base
// destructor. Errors are swallowed, as one leaving a destructor would end the program.
TMemDataSet::~TMemDataSet() {
  if (Active()) {
    try {
      Close();
    } catch (...) {}
  }
}

// Definitions come first, then the fields made from them, then the binding of fields to columns.
// Rows kept from an earlier opening survive if the number of columns is the same.
void TMemDataSet::InternalOpen() {
  if (FieldDefs()->Count() == 0) InternalInitFieldDefs();
  if (Fields().Count() == 0) CreateFields();
  BindFields(true);
  // A bookmark is the row's ID, not its position, so it stays right when rows are inserted or
  // deleted before it.
  BookmarkSize = sizeof(Integer);
  size_t columns = size_t(FieldDefs()->Count());
  if (fStore.Width() != columns) {
    // Runs while the store still has the old width; rows encoded for another width cannot be read
    // with the new one.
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

// Drops the rows but does not reuse their IDs. If the next ID is 11, fFirstID becomes 11, and an
// old bookmark for 7 falls below the range and finds nothing. The new version number makes the
// index used by Locate stale.
void TMemDataSet::ClearRows() {
  ++fVersion;
  decltype(fRows)().swap(fRows);
  fByID.Clear();
  fFirstID = fNextID;
  fStore.Reset(fStore.Width());
  fAllFetched = false;
  fCursor = -1;
}

void TMemDataSet::EmptyDataSet() {
  if (Active()) CheckBrowseMode();
  ClearRows();
  // Must follow ClearRows, which resets the flag; otherwise the Resync below could fetch the rows
  // again.
  fAllFetched = true;
  if (Active()) Resync();
}

// ---- the value store ---------------------------------------------------------------------
namespace detail {
namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}  // namespace

// Blocks from 2 MiB up are rounded to whole huge pages, as the aligned allocation wants a multiple
// of its alignment: 3 MiB becomes 4 MiB.
void* AllocBlock(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  size_t n = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, n);
  if (!p) throw std::bad_alloc();
  madvise(p, n, MADV_HUGEPAGE);  // advice only: the block is the same without
  return p;
}

// bytes must be the size asked for at allocation, not the rounded one, because it decides which of
// the two allocators gets the block back.
void FreeBlock(void* p, size_t bytes) noexcept {
  if (bytes < kHugePage) ::operator delete(p);
  else std::free(p);
}
}  // namespace detail

namespace {
constexpr size_t kFirstBlock = 4096;            // bytes of the first block
constexpr size_t kMostBytes = size_t(8) << 20;  // of a block, but for a larger piece
constexpr size_t kCell = 9;                     // a cell: its kind, then 8 bytes
// Kinds of cells besides the plain Variant kinds (whose cells hold the VType and the payload).
constexpr Byte kText = 0xFE;   // offset in the piece and length of its bytes
constexpr Byte kAside = 0xFF;  // index of a value kept aside

// The kinds whose cells hold the VType and the 8-byte payload.
constexpr uint32_t kPlainKinds = 1u << varEmpty | 1u << varNull | 1u << varSmallint | 1u << varInteger |
                                 1u << varSingle | 1u << varDouble | 1u << varCurrency | 1u << varDate |
                                 1u << varError | 1u << varBoolean | 1u << varShortInt | 1u << varByte | 1u << varWord |
                                 1u << varLongWord | 1u << varInt64;
// The range test comes first, since shifting a 32-bit number by 32 or more is undefined and string
// kinds lie far above that.
bool PlainKind(TVarType t) { return t < 32 && (kPlainKinds >> t & 1) != 0; }

// Rebuilds a value from the 8 stored bytes by taking the low part its kind needs: a raw 0xFFFF
// read as varSmallint gives -1. Floating-point kinds take the bits unchanged instead of converting
// the number. varEmpty falls to the default.
Variant PlainValue(Byte kind, uint64_t raw) {
  switch (kind) {
    case varNull: return Null();
    case varSmallint: return Variant(SmallInt(raw));
    case varInteger: return Variant(Integer(uint32_t(raw)));
    case varSingle: return Variant(std::bit_cast<Single>(uint32_t(raw)));
    case varDouble: return Variant(std::bit_cast<Double>(raw));
    case varCurrency: return Variant(Currency::FromScaled(Int64(raw)));
    case varDate: return Variant::FromDate(std::bit_cast<Double>(raw));
    case varError: return Variant::FromError(int32_t(uint32_t(raw)));
    case varBoolean: return Variant(raw != 0);
    case varShortInt: return Variant(ShortInt(raw));
    case varByte: return Variant(Byte(raw));
    case varWord: return Variant(Word(raw));
    case varLongWord: return Variant(LongWord(raw));
    case varInt64: return Variant(Int64(raw));
    default: return Variant();
  }
}

// The text of a text value (a plain one, or a reference to an AnsiString); false for other kinds.
bool TextOf(const Variant& v, std::string_view& text) {
  // The view borrows the characters of v, so it may be used only while v stays unchanged.
  if (v.VType() == varString) {
    text = v.RawAnsi();
    return true;
  }
  if (v.VType() == (varByRef | varString)) {
    text = *static_cast<const AnsiString*>(v.RawRef());
    return true;
  }
  return false;
}

// Cells are 9 bytes long, so most payloads are not aligned for a 64-bit access; copying the bytes
// avoids one.
void PutCell(Byte* cell, Byte kind, uint64_t payload) {
  cell[0] = kind;
  std::memcpy(cell + 1, &payload, 8);
}
uint64_t PayloadOf(const Byte* cell) {
  uint64_t p;
  std::memcpy(&p, cell + 1, 8);
  return p;
}
}  // namespace

// Frees all blocks at once, which ends the life of every piece handed out. ClearRows therefore
// empties the table of pieces before calling it.
void TMemDataSet::TRowStore::Reset(size_t width) {
  for (TBlock& b : fBlocks) detail::FreeBlock(b.Data, b.Bytes);
  fBlocks.clear();
  std::vector<Variant>().swap(fAside);
  fWidth = width;
}

// Cuts space from the end of the last block and does not move earlier pieces, so their pointers
// hold until Reset. Block sizes double from 4096 bytes up to 8 MiB, and a larger piece gets a
// block of its own size. The rest of a block that is too full is left unused.
Byte* TMemDataSet::TRowStore::Space(size_t bytes) {
  if (fBlocks.empty() || fBlocks.back().Used + bytes > fBlocks.back().Bytes) {
    size_t size = fBlocks.empty() ? kFirstBlock : std::min(fBlocks.back().Bytes * 2, kMostBytes);
    size = std::max(size, bytes);
    // Makes room in the list first, so that adding the entry cannot throw and lose the block just
    // allocated.
    fBlocks.reserve(fBlocks.size() + 1);
    fBlocks.push_back(TBlock{static_cast<Byte*>(detail::AllocBlock(size)), size, 0});
  }
  TBlock& b = fBlocks.back();
  Byte* p = b.Data + b.Used;
  b.Used += bytes;
  return p;
}

// Lays a record out as one cell per column followed by the bytes of its texts. With three columns
// holding 7, "abc" and "de", the cells take 27 bytes, the texts start at 27 and 30, and the piece
// is 32 bytes long. Other kinds of values go to fAside and the cell holds their index. A non-null
// piece is overwritten if the record fits, else a new one is made, and piece is set to the result.
Byte* TMemDataSet::TRowStore::Encode(const Variant* values, size_t count, Byte*& piece) {
  // Values beyond the width are ignored; missing ones are written as Null below.
  count = std::min(count, fWidth);
  size_t bytes = fWidth * kCell, need = 0;
  std::string_view text;
  for (size_t i = 0; i < count; ++i) {
    if (PlainKind(values[i].VType())) continue;
    if (TextOf(values[i], text)) bytes += text.size();
    else ++need;
  }
  // Offset and length of a text get 32 bits each in its cell.
  if (bytes > UINT32_MAX) DatabaseError("The record is too large");
  // Places of values aside: the piece's own (when it is written again), then new ones.
  std::vector<uint32_t> aside;
  size_t room = 0;
  if (piece) {
    // The length of a piece is not stored, so it is worked out from the text that ends last. Two
    // columns and a text of 5 bytes give 18 + 5 = 23; after "hi" replaces that text, the next
    // rewrite counts on only 20.
    room = fWidth * kCell;
    for (size_t i = 0; i < fWidth; ++i) {
      const Byte* cell = piece + i * kCell;
      uint64_t p = PayloadOf(cell);
      if (cell[0] == kAside) aside.push_back(uint32_t(p));
      if (cell[0] == kText) room = std::max(room, size_t(uint32_t(p)) + size_t(p >> 32));
    }
  }
  while (aside.size() < need) {
    fAside.emplace_back();
    aside.push_back(uint32_t(fAside.size() - 1));
  }
  Byte* out = piece && bytes <= room ? piece : Space(bytes);
  size_t at = fWidth * kCell;
  size_t next = 0;  // of aside, in the order taken
  for (size_t i = 0; i < fWidth; ++i) {
    Byte* cell = out + i * kCell;
    if (i >= count) {
      PutCell(cell, varNull, 0);
      continue;
    }
    const Variant& v = values[i];
    if (PlainKind(v.VType())) {
      PutCell(cell, Byte(v.VType()), uint64_t(v.RawInt64()));
    } else if (TextOf(v, text)) {
      if (!text.empty()) std::memcpy(out + at, text.data(), text.size());
      // The low half holds the offset from the start of the piece, the high half the length. Cell
      // takes them apart the same way.
      PutCell(cell, kText, uint64_t(at) | uint64_t(text.size()) << 32);
      at += text.size();
    } else {
      uint32_t k = aside[next++];
      fAside[k] = v;
      PutCell(cell, kAside, k);
    }
  }
  // Values aside that the piece no longer uses are let go.
  for (; next < aside.size(); ++next) fAside[aside[next]] = Variant();
  piece = out;
  return out;
}

Variant TMemDataSet::TRowStore::Cell(const Byte* piece, size_t column) const {
  const Byte* cell = piece + column * kCell;
  uint64_t p = PayloadOf(cell);
  switch (cell[0]) {
    case kText: return Variant(std::string_view(reinterpret_cast<const char*>(piece) + uint32_t(p), size_t(p >> 32)));
    case kAside: return fAside[size_t(p)];
    default: return PlainValue(cell[0], p);
  }
}

// Lets go of the values kept aside. The piece's own bytes stay in their block until Reset.
void TMemDataSet::TRowStore::Release(Byte* piece) {
  for (size_t i = 0; i < fWidth; ++i)
    if (piece[i * kCell] == kAside) fAside[size_t(PayloadOf(piece + i * kCell))] = Variant();
}

void TMemDataSet::TPieceTable::push_back(Byte* p) {
  if (fSize == fRoom) {
    // Chunk k holds kFirst << k entries, so the table grows by adding a chunk and existing entries
    // stay where they are.
    size_t entries = kFirst << fChunks.size();
    fChunks.reserve(fChunks.size() + 1);
    fChunks.push_back(static_cast<Byte**>(detail::AllocBlock(entries * sizeof(Byte*))));
    fRoom += entries;
  }
  (*this)[fSize++] = p;
}

void TMemDataSet::TPieceTable::Clear() {
  // Sizes are not stored but follow from the chunk's number, by the same formula as in push_back.
  for (size_t k = 0; k < fChunks.size(); ++k) detail::FreeBlock(fChunks[k], (kFirst << k) * sizeof(Byte*));
  fChunks.clear();
  fSize = fRoom = 0;
}

// ---- records -----------------------------------------------------------------------------
Integer TMemDataSet::AddRow(Integer pos, const std::vector<Variant>& values) {
  Byte* piece = nullptr;
  fStore.Encode(values.data(), values.size(), piece);
  Integer id = fNextID;
  try {
    // The piece for an ID sits at index id - fFirstID, so fByID must grow by one entry for each ID
    // used. If the insertion into fRows throws, the entry is taken back and the piece released.
    // fNextID moves on only after both have succeeded, which keeps numbers and entries in step.
    fByID.push_back(piece);
    try {
      fRows.insert(fRows.begin() + pos, id);
    } catch (...) {
      fByID.pop_back();
      throw;
    }
  } catch (...) {
    fStore.Release(piece);
    throw;
  }
  ++fNextID;
  ++fVersion;
  return id;
}

// An ID that is unknown or deleted gives a row of Nulls, not an error.
TMemDataSet::TRow TMemDataSet::RowCopy(Integer id) const {
  TRow row{{}, id};
  const Byte* r = FindID(id);
  row.Values.reserve(fStore.Width());
  for (size_t i = 0; i < fStore.Width(); ++i) row.Values.push_back(r ? fStore.Cell(r, i) : Null());
  return row;
}

void TMemDataSet::AddFetchedRow(const std::vector<Variant>& values) { AddRow(Integer(fRows.size()), values); }

void TMemDataSet::FetchAll() {
  // FetchRows returning false means the source has no more rows, and that is remembered.
  while (!fAllFetched)
    if (!FetchRows()) fAllFetched = true;
}

Integer TMemDataSet::IDOf(TRecordBuffer Buffer) const {
  Integer id;
  // A record buffer carries no field values, only the row's ID in bytes 8 to 11 and the bookmark
  // flag in byte 12.
  std::memcpy(&id, Buffer + 8, sizeof id);
  return id;
}

// The values of the buffer's record; none for an inserted one, which has no row yet.
const Byte* TMemDataSet::RowOf(TRecordBuffer Buffer) const {
  if (Buffer[12] != bfCurrent) return nullptr;
  return FindID(IDOf(Buffer));
}

Byte* TMemDataSet::FindID(Integer id) const {
  // IDs below fFirstID belong to rows cleared earlier. A deleted row keeps its entry as null, so
  // null covers both cases.
  if (id < fFirstID || size_t(id - fFirstID) >= fByID.size()) return nullptr;
  return fByID[size_t(id - fFirstID)];
}

// index must be a valid position in fRows; it is not checked here.
void TMemDataSet::Fill(TRecordBuffer Buffer, Integer index) {
  std::memcpy(Buffer + 8, &fRows[size_t(index)], sizeof(Integer));
  Buffer[12] = bfCurrent;
}

// Tries the cursor's row and its two neighbours first, which suits stepwise movement. The search
// through all rows starts only for an ID that still has a piece, so a deleted one costs no full
// pass.
Integer TMemDataSet::IndexOfID(Integer id) {
  Integer n = Integer(fRows.size());
  for (Integer d : {0, 1, -1})
    if (Integer i = fCursor + d; i >= 0 && i < n && fRows[size_t(i)] == id) return i;
  if (!FindID(id)) return -1;
  for (Integer i = 0; i < n; ++i)
    if (fRows[size_t(i)] == id) return i;
  return -1;
}

// Moves fCursor between -1, before the first row, and the row count, after the last. With 3 rows,
// gmNext from 2 parks it at 3 and reports the end, and gmPrior from there returns row 2.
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
      // Rows are fetched only when the next one is not in memory yet. The loop repeats because a
      // successful fetch may still have added none.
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
      // Rows may have been removed since the cursor was parked at the end.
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
  // Parks after the last row, so that a following gmPrior delivers it.
  fCursor = Integer(fRows.size());
}

void TMemDataSet::InternalInitRecord(TRecordBuffer Buffer) { std::memset(Buffer, 0, kBufferSize); }

// Copies the row into fEdit, where changes collect until InternalPost; the stored row stays
// untouched. A record without a row starts with Nulls.
void TMemDataSet::InternalEdit() {
  const Byte* r = RowOf(ActiveBuffer());
  if (r) {
    fEdit.clear();
    for (size_t i = 0; i < fStore.Width(); ++i) fEdit.push_back(fStore.Cell(r, i));
  } else {
    fEdit.assign(size_t(FieldDefs()->Count()), Null());
  }
  fEditing = true;
}

void TMemDataSet::InternalInsert() {
  fEdit.assign(size_t(FieldDefs()->Count()), Null());
  fEditing = true;
}

bool TMemDataSet::GetFieldValue(TField* Field, Variant& Value) {
  if (Field->FieldKind() != fkData) return TDataSet::GetFieldValue(Field, Value);
  Integer c = ColumnOf(Field);
  TRecordBuffer buffer = ActiveBuffer();
  // While editing, the active record's values are the edited ones; a
  // candidate being filtered or calculated reads its own row.
  if (fEditing && (InEditOrInsert() || State() == dsCalcFields) && buffer == ActiveRecordBuffer()) {
    if (c < 0 || size_t(c) >= fEdit.size()) return false;
    Value = fEdit[size_t(c)];
  } else {
    const Byte* r = RowOf(buffer);
    if (!r || c < 0 || size_t(c) >= fStore.Width()) return false;
    Value = fStore.Cell(r, size_t(c));
  }
  // False tells the caller the field is null, even though Value has been set.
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
  // Sent after the value is stored, so that listeners read the new one.
  DataEvent(deFieldChange, Field);
}

void TMemDataSet::InternalPost() {
  TRecordBuffer buf = ActiveRecordBuffer();
  if (State() == dsEdit) {
    Integer i = IndexOfID(IDOf(buf));
    if (i < 0) DatabaseError(SRecordNotFound, this);
    Integer id = fRows[size_t(i)];
    TRow after{fEdit, id};
    // The hook gets the old and the new row before the store changes. If it throws, the stored row
    // is as before and editing stays on.
    WriteUpdate(RowCopy(id), after);
    // The hook may have fetched rows: the record is found again.
    if (!FindID(id)) DatabaseError(SRecordNotFound, this);
    // The table entry is passed by reference, so it follows when a longer record has to move to a
    // new piece.
    fStore.Encode(after.Values.data(), after.Values.size(), fByID[size_t(id - fFirstID)]);
    fCursor = i;
    Fill(buf, i);
  } else {
    TRow row{fEdit, fNextID};
    Integer pos;
    // An inserted record's buffer carries the ID of the row it was inserted at, and it takes that
    // row's position. Otherwise it is appended, after fetching everything, so that later rows do
    // not land behind it.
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
  Integer id = fRows[size_t(fCursor)];
  // Called before anything is removed, so a hook that throws leaves the row in place.
  WriteDelete(RowCopy(id));
  Byte* r = FindID(id);
  fRows.erase(fRows.begin() + fCursor);
  if (r) {
    fStore.Release(r);
    // The entry is emptied, not erased, because erasing would shift the index of every later ID.
    // The cursor keeps its number and now stands on the row that followed.
    fByID[size_t(id - fFirstID)] = nullptr;
  }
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
  // A row that is gone leaves the cursor where it is, while InternalGotoBookmark raises an error.
  if (i >= 0) fCursor = i;
}

// Bookmark data is the ID field of the buffer, the same bytes that IDOf reads.
void TMemDataSet::GetBookmarkData(TRecordBuffer Buffer, Byte* Data) { std::memcpy(Data, Buffer + 8, 4); }

void TMemDataSet::SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) { std::memcpy(Buffer + 8, Data, 4); }

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer Buffer) { return TBookmarkFlag(Buffer[12]); }

void TMemDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { Buffer[12] = Value; }

Integer TMemDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Bookmarks of another size, such as empty ones, are left to the base class. Equal IDs give 0,
  // which RecNo relies on.
  if (a.size() != sizeof(Integer) || b.size() != sizeof(Integer)) return TDataSet::CompareBookmarks(a, b);
  Integer x, y;
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool TMemDataSet::BookmarkValid(const TBookmark& b) {
  if (b.size() != sizeof(Integer)) return false;
  Integer id;
  std::memcpy(&id, b.data(), sizeof id);
  return FindID(id) != nullptr;
}

// Finds a single exact value through an index from the text of a value to row positions. Several
// keys, options, a filter, a master, a Null key or a field that is not stored go to the base
// class.
bool TMemDataSet::Locate(const AnsiString& KeyFields, const std::vector<Variant>& KeyValues, TLocateOptions Options) {
  TField* f = KeyValues.size() == 1 && Options.Empty() && !Filtered() && !MasterSource() && Active()
                  ? FindField(Trim(KeyFields))
                  : nullptr;
  if (!f || f->FieldKind() != fkData || VarIsNull(KeyValues[0]) || VarIsEmpty(KeyValues[0]))
    return TDataSet::Locate(KeyFields, KeyValues, Options);
  CheckBrowseMode();
  AnsiString key;
  try {
    // The key is first converted to the field's type, so that the text "5" and the number 5 look
    // for the same entry. A key that cannot be converted matches no row.
    key = VarToStr(f->Coerce(KeyValues[0]));
  } catch (const EDatabaseError&) {
    return false;
  }
  // Comes before the index test, because fetched rows raise fVersion and have to be in the index.
  FetchAll();
  Integer c = ColumnOf(f);
  // Positions in the index hold only for one state of the rows, so it is rebuilt when the version
  // or the column differs.
  if (fKeyIndex.column != c || fKeyIndex.version != fVersion) {
    fKeyIndex.ids.clear();
    fKeyIndex.ids.reserve(fRows.size());
    for (size_t i = 0; i < fRows.size(); ++i) {
      Variant v = fStore.Cell(fByID[size_t(fRows[i] - fFirstID)], size_t(c));
      if (!v.IsNull() && !v.IsEmpty()) fKeyIndex.ids.emplace(VarToStr(v), Integer(i));
    }
    fKeyIndex.column = c;
    fKeyIndex.version = fVersion;
  }
  // The first row in order among those with the value.
  Integer best = -1;
  auto [from, to] = fKeyIndex.ids.equal_range(key);
  Variant want = f->Coerce(KeyValues[0]);
  // Equal text is only a first sieve, so the stored value is compared as well. The smallest
  // position is picked by hand, not relying on the order in which equal keys come.
  for (auto it = from; it != to; ++it)
    if (Integer i = it->second; (best < 0 || i < best) &&
                                VarSameValue(fStore.Cell(fByID[size_t(fRows[size_t(i)] - fFirstID)], size_t(c)), want))
      best = i;
  if (best < 0) return false;
  TBookmark b(sizeof(Integer));
  std::memcpy(b.data(), &fRows[size_t(best)], sizeof(Integer));
  GotoBookmark(b);
  return true;
}

Integer TMemDataSet::RecordCount() {
  CheckActive();
  // With a filter or a master, not every row in memory is visible, so the base class does the
  // counting.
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
    // Returns to the starting record and enables the controls again, even if moving through the
    // records throws.
    auto back = terrova::TScopeGuard([&] {
      GotoBookmark(here);
      EnableControls();
    });
    // Under a filter the number is the place among visible records, found by counting from the
    // first until the bookmark matches.
    for (First(); !Eof(); Next()) {
      ++n;
      if (CompareBookmarks(GetBookmark(), here) == 0) break;
    }
    return n;
  }
  Integer i = IndexOfID(IDOf(ActiveRecordBuffer()));
  // Positions count from 0, record numbers from 1.
  return i < 0 ? -1 : i + 1;
}

void TMemDataSet::SetRecNo(Integer n) {
  CheckBrowseMode();
  // Fetches only until row n is there. A number outside the rows then leaves the position
  // unchanged, without an error.
  while (n > Integer(fRows.size()) && !fAllFetched)
    if (!FetchRows()) fAllFetched = true;
  if (n < 1 || n > Integer(fRows.size())) return;
  TBookmark b(sizeof(Integer));
  std::memcpy(b.data(), &fRows[size_t(n - 1)], sizeof(Integer));
  GotoBookmark(b);
}

}  // namespace terrova
