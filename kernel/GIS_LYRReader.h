// GIS_LYRReader: the older layer format (LYR and DAT files, layer streams of
// resources): a version, the layer's MER, presenter blocks, then object
// blocks, each a count and a class name followed by records of that class.
#pragma once

#include <utility>
#include <vector>

#include "GIS_FileReader.h"

class TEarthLYRStreamReader : public TEarthFileReader {
  TR_CLASS(TEarthLYRStreamReader, TEarthFileReader)
  explicit TEarthLYRStreamReader(TObject* layer);
  ~TEarthLYRStreamReader() override;

  TR_FILE_READER_OVERRIDES
  // The layer stream (not owned); frees the stream reader.
  void SetDataStream(TStream* stream);
  TStream* DataStream() const { return fDataStream; }
  Word FileVersion() const { return fVersion; }

 protected:
  // Opens over the data stream: cache or mapping, then the store.
  bool OpenDataStream();
  void CloseDataStream();
  Integer ClassIndex(const AnsiString& name);
  terrova::TRecordIndex fIndex;  // per object: class index, offset of its record
  TStream* fDataStream = nullptr;
  std::vector<std::pair<AnsiString, TClass>> fClasses;
  Integer fRemaining = 0;
  Integer fCurrentClass = -1;
  TEarthLayer* fGivenLayer;
  TEarthStreamReader* fReader = nullptr;
  Word fVersion = 0;
};

// A LYR or DAT file, read whole into memory when the store opens.
class TEarthLYRReader : public TEarthLYRStreamReader {
  TR_CLASS(TEarthLYRReader, TEarthLYRStreamReader)
  using TEarthLYRStreamReader::TEarthLYRStreamReader;
  ~TEarthLYRReader() override;
  bool InternalOpen() override;
  bool InternalClose() override;

 private:
  TMemoryStream* fOwnStream = nullptr;
};

class TEarthLYRWriter : public TEarthFileWriter {
  TR_CLASS(TEarthLYRWriter, TEarthFileWriter)
  explicit TEarthLYRWriter(TEarthLayer* layer) : TEarthFileWriter(layer) {}
  // Writes the layer's presenters and objects; 0 in every case (a failed
  // write raises and leaves any earlier file as it was).
  Integer SaveToFile(const AnsiString& fileName) override;
};

void GIS_LYRReader_Initialize();
