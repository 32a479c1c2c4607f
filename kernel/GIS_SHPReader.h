// GIS_SHPReader: shape files as file-backed object stores, with the dBase
// table beside them giving the objects' titles.
#pragma once

#include <vector>

#include "GIS_FileReader.h"

TR_EXCEPTION(EDBFException, Exception)

// A dBase III table, read one record at a time.
class TEarthDBFReader : public TObject {
  TR_CLASS(TEarthDBFReader, TObject)
  // Raises EDBFException "Unsupported DBase III version in Stream" for another
  // version, and for a header that does not fit the file.
  explicit TEarthDBFReader(const AnsiString& fileName);
  ~TEarthDBFReader() override;

  AnsiString GetFieldName(Integer index);
  AnsiChar GetFieldType(Integer index);
  // The field's bytes in the current record without surrounding blanks;
  // empty outside the fields.
  AnsiString GetFieldValue(Integer index);
  void GotoRecord(Integer number);  // 1-based; a record past the file reads blank
  void First();

  const AnsiString& FileName() const { return fFileName; }
  Integer RecordCount() const { return fRecordCount; }
  Integer FieldCount() const { return fFieldCount; }
  Integer CurrentRecord() const { return fCurrentRecord; }

 private:
  struct Field {
    char Descriptor[32];
    Integer Position;  // in the record buffer
    Integer Length;    // clamped to the record
  };
  Integer fCurrentRecord = 0;
  Word fHeaderLength = 0;
  Word fRecordLength = 0;
  TFileStream* fStream = nullptr;
  std::vector<char> fRecord;
  Integer fRecordCount = 0;
  Integer fFieldCount = 0;
  std::vector<Field> fFields;
  AnsiString fFileName;
};

class TEarthSHPReader : public TEarthFileReader {
  TR_CLASS(TEarthSHPReader, TEarthFileReader)
  using TEarthFileReader::TEarthFileReader;
  ~TEarthSHPReader() override;

  TR_FILE_READER_OVERRIDES
  void MapDataRecord(TStream* stream, Integer index) override;
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;

  Double LongXDivisor = 1.0;
  Double LatYDivisor = 1.0;
  Double LongXShift = 0.0;
  Double LatYShift = 0.0;
  Integer TitleColumn() const { return fTitleColumn; }
  void SetTitleColumn(Integer value);
  TEarthDBFReader* Table() const { return fDBF; }

 protected:
  // The shape file's bytes; a derived reader may read them through a stream of its own.
  virtual TGMemoryMapStream* MapShapeFile(const AnsiString& fileName) { return new TGMemoryMapStream(fileName); }

 private:
  void FreeFiles();
  // What the record at `at` holds besides its groups, which go into `groups`.
  // Loading and mapping read a record alike and report alike. With `mer` the
  // MER of the groups goes there instead where it can be found without them.
  struct TShapeRead {
    bool point = false;  // a point: the centre, no groups without heights
    bool poly = false;   // a polyline or polygon
    bool closed = false;
    bool scanned = false;  // the MER is in `mer`, the groups are not read
    TPointLL centre{};
    Int64 next = 0;  // the offset of the next record
  };
  TShapeRead ReadShape(Integer i, Int64 at, TGroupsStore* groups, TMER* mer = nullptr);
  // Reports through MsgToIDE (kind 1), once per opening for each kind.
  void ReportOnce(Byte what, const AnsiString& text);
  // Reports coordinates (a box, before the linear correction) that cannot be degrees.
  void CheckGeographic(double x0, double y0, double x1, double y1);
  // The .prj beside the file and the header's box.
  void CheckCoordinateSystem();
  static constexpr Byte kReportedType = 1, kReportedLength = 2, kReportedNotGeographic = 4;
  Byte fReported = 0;
  Integer fTitleColumn = -1;
  terrova::TRecordIndex fIndex;  // per object: file offset, DBF record number
  TEarthDBFReader* fDBF = nullptr;
  TGMemoryMapStream* fShape = nullptr;
  TGroupsStore fMapped;  // the groups of the record being mapped, reused
};

void GIS_SHPReader_Initialize();
