// GIS_FileReader: object stores whose objects live in a data file and are read
// on demand by record index, the writer base, a read-only memory-mapped file
// stream and a line reader over it.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "ClassesStreams.h"
#include "GIS_Classes.h"

// A read-only view of a whole file. An empty file cannot be mapped.
class TGMemoryMapStream : public TCustomMemoryStream {
  TR_CLASS(TGMemoryMapStream, TCustomMemoryStream)
  // Raises Exception "Unable to open file %s", "Unable to create file mapping
  // of %s: the file is empty" or "Unable to map view of file".
  explicit TGMemoryMapStream(const AnsiString& fileName);
  ~TGMemoryMapStream() override;
  LongInt Write(const void* buffer, LongInt count) override;  // raises ".Write: Not supported"
  void SetSize(Int64 newSize) override;                       // raises ".SetSize: Not supported"
  std::string_view Bytes() const { return {static_cast<const char*>(fMemory), size_t(fSize)}; }

 private:
  size_t fMapped = 0;
};

// Lines of a mapped text file. Lines end at LF, CR LF or a lone CR; a line
// longer than MaxLineLength raises EReadError.
class TEarthTextReader : public TEarthRoot {
  TR_CLASS(TEarthTextReader, TEarthRoot)
  static constexpr Integer MaxLineLength = 1 << 20;
  explicit TEarthTextReader(const AnsiString& fileName);
  ~TEarthTextReader() override;

  // The next line without its end. At the end of the data the line is empty
  // and EOF becomes True, so a file ending with a line end gives one last
  // empty line.
  void ReadLn(AnsiString& line);
  void Seek(Integer offset);  // clamped to the data
  void SetBufferSize(Integer size);
  Integer BufferSize() const { return fBufferSize; }
  bool Eof() const { return fEOF; }
  Integer Position() const { return fPosition; }
  Integer LineStart() const { return fLineStart; }
  TGMemoryMapStream* Stream() const { return fStream; }

 private:
  bool fEOF = false;
  Integer fBufferSize = 4096;
  TGMemoryMapStream* fStream;
  Integer fPosition = 0;
  Integer fLineStart = 0;
};

// The base of the file-backed stores. Descendants read their header in
// MapDataHeader and record where each object lies in MapDataObject.
class TEarthFileReader : public TEarthObjectStore {
  TR_CLASS(TEarthFileReader, TEarthObjectStore)
  explicit TEarthFileReader(TObject* layer) : TEarthObjectStore(layer) {}

  virtual void SetFileName(const AnsiString& name);  // the Earth's resolved name
  virtual bool MapDataHeader(TStream* stream) { return true; }
  virtual bool MapDataObject(TStream* stream, Integer index) { return false; }
  // Fills slot `index` once MapDataObject placed it and moves the stream past
  // its record. The base loads the object: formats without record lengths
  // find the next record only by reading this one.
  virtual void MapDataRecord(TStream* stream, Integer index) { GetObject(index); }
  // The one full pass: every record into the record index, with progress.
  virtual bool MapDataFile(TStream* stream);
  // MapDataFile, then the cache written unless the Earth discards it.
  void MapAndKeep(TStream* stream);

  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;

  const AnsiString& FileName() const { return fFileName; }

 protected:
  // The cache of this file when one may be read: it exists, is not older
  // than the data file and was made from the data file as it is now.
  AnsiString FreshMetaDataCache();
  // Writes the cache: the Word 259, the store's part, then the reader's own.
  void WriteCache(const std::function<void(TEarthStreamWriter&)>& own);
  // Reads a fresh cache: the store's part, then the reader's own. A cache
  // that does not read leaves no objects, calls `drop` and answers False.
  bool ReadCache(const std::function<void(TEarthStreamReader&)>& own, const std::function<void()>& drop);
  // Runs `open` (the reader's files, its cache or mapping), then opens the
  // store; when `open` raises, the store is emptied and `undo` frees what it made.
  bool OpenThrough(const std::function<void()>& open, const std::function<void()>& undo);
  AnsiString fFileName;

 private:
  AnsiString CacheNotOlderThanData();  // empty when missing or older
};

namespace terrova {
// The file beside fileName with the extension lowerExt ("." and lower case)
// in the case of fileName's own extension; when that does not exist, in the
// other case.
AnsiString CompanionFile(const AnsiString& fileName, const AnsiString& lowerExt);
}  // namespace terrova

// The store slots every file-backed reader implements, declared in one place.
#define TR_FILE_READER_OVERRIDES                            \
  TEarthObject* LoadObject(Integer i, bool isNew) override; \
  bool InternalOpen() override;                             \
  bool InternalClose() override;                            \
  void SaveMetaData() override;                             \
  void LoadMetaData() override;                             \
  bool MapDataHeader(TStream* stream) override;             \
  bool MapDataObject(TStream* stream, Integer index) override;

// The writer base: holds the layer that it writes.
class TEarthFileWriter : public TEarthRoot {
  TR_CLASS(TEarthFileWriter, TEarthRoot)
  explicit TEarthFileWriter(TEarthLayer* layer) : fLayer(layer) {}
  virtual Integer SaveToFile(const AnsiString& fileName) = 0;
  TEarthLayer* Layer() const { return fLayer; }

 protected:
  TEarthLayer* fLayer;
};

namespace terrova {
// Keeps giFileVersion for a scope and restores it after.
struct TFileVersionScope {
  Word saved;
  explicit TFileVersionScope(Word v);
  ~TFileVersionScope();
};
// Frees an object read for a store without telling the store, which never
// listed it.
struct TDropUnlisted {
  void operator()(TEarthObject* o) const {
    o->ClearParent();
    delete o;
  }
};
// An object being read: freed so unless released to the caller.
template <class O> using TReadingObject = std::unique_ptr<O, TDropUnlisted>;
// A record index: per entry two Int32 values (offsets, classes, record numbers).
struct TRecordIndex {
  PDynArrayRecord p = nullptr;
  ~TRecordIndex() { DynArrayFree(p); }
  void Start() {
    DynArrayFree(p);
    p = DynArrayCreate(8, 0);
  }
  void Free() { DynArrayFree(p); }
  bool Exists() const { return p != nullptr; }
  Integer Length() const { return DynArrayCount(p); }
  void SetLength(Integer n) {
    if (!p) p = DynArrayCreate(8, 0);
    DynArraySetLength(p, n);
  }
  Integer* Entry(Integer i) { return static_cast<Integer*>(DynArrayItem(p, i)); }
  // The entry of object i, or nil outside the index.
  Integer* Find(Integer i) { return p && i >= 0 && i < p->Count ? Entry(i) : nullptr; }
};
// The bytes of a file; raises EFOpenError when it cannot be read.
AnsiString ReadWholeFile(const AnsiString& fileName);
}  // namespace terrova

void GIS_FileReader_Initialize();
