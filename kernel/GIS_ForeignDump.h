// GIS_ForeignDump: the text that gis-dump prints for a foreign file (SHP, MIF,
// E00, LYR, DAT): each object's class, title and id, its attribute row, then
// its points in decimal degrees. Also the attribute tables of the shape and
// MIF readers, and the dialog service of programs without a person.
#pragma once

#include <vector>

#include "DialogService.h"
#include "SysUtils.h"

class TEarthObjectStore;

namespace terrova {
// A field of a foreign file's attribute table: the type is the file's own
// (a dBase type letter, a MIF column type).
struct TForeignField {
  AnsiString Name;
  AnsiString Type;
};

// The attribute table of an open store: the dBase table beside a shape file or
// the MID file beside a MIF file; no fields for other stores.
class TForeignTable {
 public:
  explicit TForeignTable(TEarthObjectStore* store);
  const std::vector<TForeignField>& Fields() const { return fFields; }
  // The index of the field named so (case-insensitively); -1 when none.
  Integer FieldIndex(const AnsiString& name) const;
  // The values of object `index`, one a field (blank past the table's end).
  std::vector<AnsiString> Row(Integer index);
  // "a, b, c", or "none".
  AnsiString FieldList() const;

 private:
  TEarthObjectStore* fStore;
  std::vector<TForeignField> fFields;
  std::vector<AnsiString> fLines;  // MID lines, one an object
  char fDelimiter = '\t';
};

// Titles the objects of an open shape or MIF store with the named field.
// Raises EEarthException naming the file when it has no such field.
void SetTitleField(TEarthObjectStore* store, const AnsiString& field);

// Reads the file into a layer of an Earth without a window, titled by the named
// field (none: the readers' default). Errors of the readers propagate.
AnsiString DumpForeignFile(const AnsiString& fileName, const AnsiString& titleField = AnsiString());

// The dialog service of a program without a person to ask, installed while it
// lives: message boxes as the base service answers them.
class TUnattendedDialogs : public TDialogService {
 public:
  TUnattendedDialogs() : fPrevious(SetDialogService(this)) {}
  ~TUnattendedDialogs() override;
  TUnattendedDialogs(const TUnattendedDialogs&) = delete;
  TUnattendedDialogs& operator=(const TUnattendedDialogs&) = delete;

 private:
  TDialogService* fPrevious;
};
}  // namespace terrova
