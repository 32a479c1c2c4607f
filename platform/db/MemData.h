// MemData: a data set whose records live in memory, each encoded in one piece. It is
// the in-memory table of its own and the cache under the SQL query data set,
// which fetches rows as the cursor reaches them and writes changes back
// through the hooks below before the cache changes.
#pragma once

#include <bit>
#include <unordered_map>

#include "DB.h"

namespace terrova {

namespace detail {
// Large blocks in huge pages where the system gives them (a fresh small page
// costs a fault); small ones from the heap.
void* AllocBlock(size_t bytes);
void FreeBlock(void* p, size_t bytes) noexcept;
template <class T> struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <class U> BlockAllocator(const BlockAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocBlock(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeBlock(p, n * sizeof(T)); }
  template <class U> bool operator==(const BlockAllocator<U>&) const noexcept { return true; }
};
}  // namespace detail

class TMemDataSet : public TDataSet {
  TR_CLASS(TMemDataSet, TDataSet)
  explicit TMemDataSet(TComponent* AOwner);
  ~TMemDataSet() override;

  Integer RecordCount() override;
  Integer RecNo() override;
  void SetRecNo(Integer n) override;
  // Bookmarks hold record IDs: they compare as numbers (in the order the records were made).
  Integer CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  // Frees every record (open or closed).
  void EmptyDataSet();
  // Keeps the records when the data set closes (an in-memory table does).
  bool KeepRecords = true;

  // One field, an exact value: found through a hash of the field's values
  // (made on the first search, again after a change).
  bool Locate(const AnsiString& KeyFields, const std::vector<Variant>& KeyValues, TLocateOptions Options) override;
  using TDataSet::Locate;

  bool GetFieldValue(TField* Field, Variant& Value) override;
  void SetFieldValue(TField* Field, const Variant& Value) override;

 protected:
  struct TRow {
    std::vector<Variant> Values;
    Integer ID = 0;
  };
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return fOpen; }
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalFirst() override { fCursor = -1; }
  void InternalLast() override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalCancel() override { fEditing = false; }
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalGotoBookmark(const Byte* Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void GetBookmarkData(TRecordBuffer Buffer, Byte* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  Integer GetRecordSize() override { return 0; }
  Integer RecordBufferSize() override { return kBufferSize; }
  bool BookmarkValid(const TBookmark& b) override;

  // Hooks for a data set that stores its records elsewhere. Fetch adds rows
  // from the source (false when there are no more); the write hooks run
  // before the cache changes, and an exception leaves it unchanged.
  virtual bool FetchRows() { return false; }
  virtual void WriteInsert(TRow& row) {}
  virtual void WriteUpdate(const TRow& before, TRow& after) {}
  virtual void WriteDelete(const TRow& row) {}

  // Appends a fetched row (values in field-definition order); a text may come
  // as a reference to an AnsiString of the caller's.
  void AddFetchedRow(const std::vector<Variant>& values);
  Integer ColumnOf(const TField* Field) const { return Field->FieldNo() - 1; }
  Integer LoadedCount() const { return Integer(fRows.size()); }
  void FetchAll();
  void ClearRows();

 private:
  // Buffer: the record's ID and the bookmark flag.
  static constexpr Integer kBufferSize = 16;
  // The records' values, each record encoded in one piece of a block that
  // never moves: Width cells (a kind and 8 bytes), then the bytes of its
  // texts. Values of kinds without an encoding are kept aside.
  class TRowStore {
   public:
    TRowStore() = default;
    TRowStore(const TRowStore&) = delete;
    TRowStore& operator=(const TRowStore&) = delete;
    ~TRowStore() { Reset(0); }
    void Reset(size_t width);
    size_t Width() const { return fWidth; }
    // Writes values (Width of them, Null past count) into piece, or into a
    // new piece that piece then points at when they do not fit or it is nullptr.
    Byte* Encode(const Variant* values, size_t count, Byte*& piece);
    Variant Cell(const Byte* piece, size_t column) const;
    void Release(Byte* piece);  // frees the values kept aside

   private:
    struct TBlock {
      Byte* Data;
      size_t Bytes, Used;
    };
    Byte* Space(size_t bytes);
    size_t fWidth = 0;
    std::vector<TBlock> fBlocks;
    std::vector<Variant> fAside;
  };
  const Byte* RowOf(TRecordBuffer Buffer) const;
  Integer IDOf(TRecordBuffer Buffer) const;
  Integer IndexOfID(Integer id);
  Byte* FindID(Integer id) const;  // the record's piece; nullptr when it is gone
  void Fill(TRecordBuffer Buffer, Integer index);
  Integer AddRow(Integer pos, const std::vector<Variant>& values);
  TRow RowCopy(Integer id) const;

  // The IDs of the records in order.
  std::vector<Integer, detail::BlockAllocator<Integer>> fRows;
  TRowStore fStore;
  // Pieces in chunks that double in size and never move, so growing copies nothing.
  class TPieceTable {
   public:
    TPieceTable() = default;
    TPieceTable(const TPieceTable&) = delete;
    TPieceTable& operator=(const TPieceTable&) = delete;
    ~TPieceTable() { Clear(); }
    size_t size() const { return fSize; }
    Byte*& operator[](size_t i) {
      size_t k = size_t(std::bit_width(i / kFirst + 1)) - 1;
      return fChunks[k][i - ((size_t(1) << k) - 1) * kFirst];
    }
    Byte* operator[](size_t i) const { return const_cast<TPieceTable&>(*this)[i]; }
    void push_back(Byte* p);
    void pop_back() { --fSize; }
    void Clear();

   private:
    static constexpr size_t kFirst = 1024;  // entries of the first chunk
    std::vector<Byte**> fChunks;
    size_t fSize = 0, fRoom = 0;
  };
  // The piece of each ID from fFirstID on (nullptr once deleted); IDs only
  // grow, so older ones are gone.
  TPieceTable fByID;
  Integer fFirstID = 1;
  Integer fNextID = 1;
  Integer fCursor = -1;
  bool fOpen = false, fEditing = false, fAllFetched = false;
  std::vector<Variant> fEdit;
  Int64 fVersion = 0;  // changes with every change of the rows
  struct KeyIndex {
    Integer column = -1;
    Int64 version = -1;
    std::unordered_multimap<AnsiString, Integer> ids;  // value text -> row position
  };
  KeyIndex fKeyIndex;
};

}  // namespace terrova
