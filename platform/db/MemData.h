// MemData: a data set whose records live in memory, one Variant a field. It is
// the in-memory table of its own and the cache under the SQL query data set,
// which fetches rows as the cursor reaches them and writes changes back
// through the hooks below before the cache changes.
#pragma once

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

  // Appends a fetched row: takes the values (in field-definition order) out
  // of values, which keeps its size.
  void AddFetchedRow(std::vector<Variant>& values);
  // A fetched text value, kept with the rows (for AddFetchedRow's values).
  Variant KeepText(std::string_view text) { return fStore.KeepText(text); }
  Integer ColumnOf(const TField* Field) const { return Field->FieldNo() - 1; }
  Integer LoadedCount() const { return Integer(fRows.size()); }
  void FetchAll();
  void ClearRows();

 private:
  // Buffer: the row's values (pointer), its ID and the bookmark flag.
  static constexpr Integer kBufferSize = 16;
  // A record in order: its ID and its values in the value store.
  struct TRowRef {
    Integer ID;
    Variant* Values;
  };
  // The values of the records, Width a record, in blocks that never move;
  // the slots of deleted records are used again. Texts of fetched rows are
  // kept here too, their cells referring to them.
  class TValueStore {
   public:
    TValueStore() = default;
    TValueStore(const TValueStore&) = delete;
    TValueStore& operator=(const TValueStore&) = delete;
    ~TValueStore() { Reset(0); }
    void Reset(size_t width);
    size_t Width() const { return fWidth; }
    Variant* Take();  // Width slots, for the caller to fill
    void Give(Variant* values);
    Variant KeepText(std::string_view text);  // a cell that refers to the text

   private:
    struct TBlock {
      void* Data;
      size_t Count, Used;
    };
    template <class T> T* Next(std::vector<TBlock>& blocks, size_t each);
    size_t fWidth = 0;
    std::vector<TBlock> fBlocks, fTexts;
    std::vector<Variant*> fFree;
  };
  // A cell's value (a kept text as a text of its own).
  static Variant CellValue(const Variant& cell) { return cell.VType() & varByRef ? cell.Value() : cell; }
  Variant* RowOf(TRecordBuffer Buffer) const;
  Integer IDOf(TRecordBuffer Buffer) const;
  Integer IndexOfID(Integer id);
  Variant* FindID(Integer id) const;
  void Fill(TRecordBuffer Buffer, Integer index);
  std::span<const Variant> ValuesFor(TRecordBuffer Buffer) const;
  Integer AddRow(Integer pos, std::vector<Variant>& values);
  TRow RowCopy(const TRowRef& r) const;

  std::vector<TRowRef, detail::BlockAllocator<TRowRef>> fRows;
  TValueStore fStore;
  // Values of each ID from fFirstID on (nullptr once deleted); IDs only grow,
  // so older ones are gone.
  std::vector<Variant*, detail::BlockAllocator<Variant*>> fByID;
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
