// The objects of one layer of an Earth as a data set of six fields, for the
// platform's data-aware controls: records read straight from the layer's
// object store, edits written back to the objects, no inserting.
#pragma once

#include "DB.h"

class TEarth;
class TEarthLayer;

TR_ENUM(TEarthLayerSort, lsIndex, lsTitle)

class TEarthLayerDS : public TDataSet {
  TR_CLASS(TEarthLayerDS, TDataSet)
  explicit TEarthLayerDS(TComponent* AOwner);
  ~TEarthLayerDS() override;

  TEarth* Earth() const { return fEarth; }
  void SetEarth(TEarth* value);
  const AnsiString& LayerName() const { return fLayerName; }
  void SetLayerName(const AnsiString& value);
  TEarthLayerSort SortColumn() const { return fSortColumn; }
  void SetSortColumn(TEarthLayerSort value);
  TEarthLayer* Layer() const { return fLayer; }

  Integer RecordCount() override;  // the layer's object count (0 without a layer)
  Integer RecNo() override;
  void SetRecNo(Integer n) override;

  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Record layout: the title as a short string, PresenterID, ID, index,
  // Selected, Hidden; the bookmark (cursor) and its flag after the data.
  static constexpr Integer kRecordSize = 272;
  static constexpr Integer kBookmarkOffset = 272;
  static constexpr Integer kBookmarkFlagOffset = 276;
  static constexpr Integer kBufferSize = 280;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return fLayer != nullptr; }
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  void InternalFirst() override { fCursor = -1; }
  void InternalLast() override;
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalDelete() override;
  void InternalGotoBookmark(const Byte* Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void GetBookmarkData(TRecordBuffer Buffer, Byte* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  Integer GetRecordSize() override { return kRecordSize; }
  Integer RecordBufferSize() override { return kBufferSize; }
  bool BookmarkValid(const TBookmark& b) override;

 private:
  void AttachLayer(TEarthLayer* layer);
  void Rebuild();
  bool LayerAlive();
  Integer Count();
  class TEarthObject* ObjectAt(Integer cursor);

  Integer fCursor = -1;
  TEarth* fEarth = nullptr;
  TEarthLayer* fLayer = nullptr;  // not owned
  AnsiString fLayerName;
  TEarthLayerSort fSortColumn = lsIndex;
  // For lsTitle: the store indices of the objects, by title without regard to case.
  std::vector<Integer> fSorted;
};
