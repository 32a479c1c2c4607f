// GIS_MIFReader: MapInfo interchange files (MIF, with the MID attribute file
// beside them) as file-backed object stores; the style clauses become
// presenters of the store.
#pragma once

#include <vector>

#include "GIS_FileReader.h"

class TEarthPen;
class TEarthBrush;
class TEarthFont;

class TEarthMIFReader : public TEarthFileReader {
  TR_CLASS(TEarthMIFReader, TEarthFileReader)
  using TEarthFileReader::TEarthFileReader;
  ~TEarthMIFReader() override;

  TR_FILE_READER_OVERRIDES
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;

  Integer TitleColumn = 0;
  AnsiString MIFCoordSys;
  AnsiString MIDDelimiter = "\t";
  TStringList* MIDColumnNames() const { return fColumns; }
  Integer Version() const { return fVersion; }

  // The index-th token of the current line (blanks and tabs separate them).
  AnsiString GetToken(Integer index) const;
  static Integer SplitString(const AnsiString& text, const AnsiString& delimiter, TStringList*& list);
  static AnsiString ReplaceAll(const AnsiString& text, const AnsiString& pattern, const AnsiString& replacement);
  static TColor MIFColor(Integer value);

 private:
  bool NextLine();
  bool NextMIDLine();
  AnsiString MIDColumn(const AnsiString& line) const;
  void SetLine(const AnsiString& line);
  void RequireLine();  // NextLine, or a clear error at the end of the file
  void ReadPoint(TPointStore* group);
  // Sections groups of points, each after a line with its point count unless
  // count (0 or more) gives it.
  void ReadSections(TGroupsStore* groups, Integer sections, Integer count);
  // From the next line on: Pen (and Brush, withBrush) clauses, and lines of
  // the skipped keyword, up to another line.
  void ReadStyleClauses(bool withBrush, const char* skipped);
  void ReadPen();
  void ReadBrush();
  void ReadFont();
  AnsiString ClauseText() const;  // the text inside the clause's brackets
  Integer PointPresenter();
  Integer PolyPresenter(TClass newClass);
  void FreeReaders();
  // Objects that give no object still own their MID row and their lines.
  void SkipMIDRow();
  void SkipObject();
  void SkipPolyData();
  void SkipLines(Int64 n);
  Integer CountToken(Integer index) const;  // a count of 0 or more, or a clear error

  TEarthTextReader* fMIF = nullptr;
  TEarthTextReader* fMID = nullptr;
  terrova::TRecordIndex fIndex;  // per object: MID offset, MIF offset
  TStringList* fColumns = nullptr;
  Integer fVersion = 0;
  AnsiString fLine, fMIDLine;
  std::vector<AnsiString> fTokens;
  TEarthPen* fPen = nullptr;
  TEarthBrush* fBrush = nullptr;
  TEarthFont* fPointFont = nullptr;
  TEarthFont* fTitleFont = nullptr;
};

void GIS_MIFReader_Initialize();

namespace terrova {
// The pieces of a MID line between delimiters; double quotes enclose a piece,
// two of them inside stand for one.
std::vector<AnsiString> SplitMIDLine(const AnsiString& line, char delimiter);
}  // namespace terrova
