/*
 * Turns a foreign data file into plain text by loading it as a layer of a windowless Earth and
 * walking its objects. A table object pairs each object index with its attribute row, taken live
 * from the dBase reader for shapes or from MID lines held in memory for MIF. The same table turns
 * a title field's name into a column number, which is set on the store before the objects are
 * printed.
 */
#include "GIS_ForeignDump.h"

#include <cstdio>

#include "ClassesStreams.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjects.h"
#include "GIS_LayerUtils.h"
#include "GIS_MIFReader.h"
#include "GIS_SHPReader.h"
#include "LineReader.h"
#include "SysUtilsOS.h"
#include "TextCodec.h"

namespace {
// A windowless Earth that keeps count of its cache memory; nobody answers
// the readers' questions.
class TDumpEarth : public terrova::TWindowless<TEarthHost> {
 public:
  // Returns the new total, not the change.
  Integer CacheUsedDelta(Integer delta) override { return fCacheMemoryUsed += delta; }
  // Frees nothing and reports the total as it stands.
  Integer ReduceCacheMemory(Integer) override { return fCacheMemoryUsed; }
};

// Longitude comes first, then latitude, each with seven decimals.
AnsiString Degrees(const TPointLL& p) {
  char b[64];
  std::snprintf(b, sizeof b, "%.7f %.7f", double(p.iLongX) / GU_DEGREE, double(p.iLatY) / GU_DEGREE);
  return b;
}

AnsiString StoreFileName(TEarthObjectStore* store) {
  auto* reader = dynamic_cast<TEarthFileReader*>(store);
  return reader ? reader->FileName() : store->Name;
}
}  // namespace

namespace terrova {
// A shape store without a table ends here with no fields.
TForeignTable::TForeignTable(TEarthObjectStore* store) : fStore(store) {
  if (auto* shp = dynamic_cast<TEarthSHPReader*>(store)) {
    if (TEarthDBFReader* t = shp->Table())
      for (Integer i = 0; i < t->FieldCount(); ++i)
        fFields.push_back({t->GetFieldName(i), AnsiString(1, t->GetFieldType(i))});
    return;
  }
  auto* mif = dynamic_cast<TEarthMIFReader*>(store);
  if (!mif || !mif->MIDColumnNames()) return;
  for (Integer i = 0; i < mif->MIDColumnNames()->Count(); ++i) {
    AnsiString column = mif->MIDColumnNames()->Strings(i);  // name=type
    size_t eq = column.find('=');
    // "NAME=Char(20)" gives the name "NAME" and the type "Char(20)"; without "=" the whole text is
    // the name and the type is empty.
    fFields.push_back({column.substr(0, eq), eq == AnsiString::npos ? AnsiString() : column.substr(eq + 1)});
  }
  if (!mif->MIDDelimiter.empty()) fDelimiter = mif->MIDDelimiter[0];
  AnsiString mid = CompanionFile(mif->FileName(), ".mid");
  // Without a MID file the fields remain but no lines are held, so Row gives blanks.
  if (!FileExists(mid)) return;
  TFileStream in(mid, fmOpenRead | fmShareDenyWrite);
  TTextLineReader lines(&in);
  for (AnsiString line; lines.ReadLine(line);) fLines.push_back(line);
}

Integer TForeignTable::FieldIndex(const AnsiString& name) const {
  for (size_t i = 0; i < fFields.size(); ++i)
    if (SameText(fFields[i].Name, name)) return Integer(i);
  return -1;
}

std::vector<AnsiString> TForeignTable::Row(Integer index) {
  std::vector<AnsiString> row;
  if (auto* shp = dynamic_cast<TEarthSHPReader*>(fStore)) {
    if (TEarthDBFReader* t = shp->Table()) {
      // Object indexes start at 0 and table records at 1, so object 0 reads record 1.
      t->GotoRecord(index + 1);  // the table's rows follow the shapes
      for (Integer i = 0; i < t->FieldCount(); ++i) row.push_back(t->GetFieldValue(i));
    }
    return row;
  }
  if (index >= 0 && size_t(index) < fLines.size()) row = SplitMIDLine(fLines[size_t(index)], fDelimiter);
  // Pads a short line and cuts a long one to the number of fields, so that value k always belongs
  // to field k; the dump indexes Fields() by the row's size.
  row.resize(fFields.size());
  return row;
}

AnsiString TForeignTable::FieldList() const {
  AnsiString list;
  for (const TForeignField& f : fFields) list += (list.empty() ? "" : ", ") + f.Name;
  return list.empty() ? AnsiString("none") : list;
}

// Needs an open store, since the field names come from its table. An unknown name raises before
// anything in the store changes.
void SetTitleField(TEarthObjectStore* store, const AnsiString& field) {
  TForeignTable table(store);
  Integer column = table.FieldIndex(field);
  if (column < 0)
    throw EEarthException(StoreFileName(store) + " has no field \"" + field +
                          "\" for the titles (its fields: " + table.FieldList() + ")");
  if (auto* shp = dynamic_cast<TEarthSHPReader*>(store)) {
    shp->SetTitleColumn(column);  // unloads the objects titled before
  } else if (auto* mif = dynamic_cast<TEarthMIFReader*>(store)) {
    mif->TitleColumn = column;
    // Objects already loaded still carry titles from the former column, so they are unloaded to be
    // read again with the new one.
    mif->UnloadObjects();
  }
}

AnsiString DumpForeignFile(const AnsiString& fileName, const AnsiString& titleField) {
  // Declared before the Earth so that it is installed first and, as locals are destroyed in
  // reverse order, outlives the Earth and its readers.
  TUnattendedDialogs answers;
  TDumpEarth earth;
  if (!LayerNewFromAnyFile(earth.Layers(), fileName))
    throw EEarthException("Not a layer file that can be read: " + fileName);
  TEarthLayer* layer = earth.Layers()->Layer(0);
  TEarthObjectStore* store = layer->Objects();
  // Comes before the loop that fetches objects, so the printed titles are those of the chosen
  // field.
  if (!titleField.empty()) SetTitleField(store, titleField);
  TForeignTable table(store);
  // Texts as a person reads them: a table's Windows-1252 bytes become UTF-8.
  AnsiString out = "layer \"" + DisplayText(layer->Name()) + "\" store " + store->ClassName() + " objects " +
                   IntToStr(store->Count()) + " presenters " + IntToStr(store->Presenters()->Count()) + "\n";
  for (const TForeignField& f : table.Fields()) out += "field " + f.Name + " (" + f.Type + ")\n";
  for (Integer i = 0; i < store->Count(); ++i) {
    TEarthObject* o = store->GetObject(i);
    out += "object " + IntToStr(i + 1) + " " + o->ClassName() + " title \"" + DisplayText(o->Title()) + "\" id " +
           IntToStr(o->ID()) + (o->Closed() ? " closed" : "") + " presenter " + IntToStr(o->PresenterID()) + "\n";
    std::vector<AnsiString> row = table.Row(i);
    for (size_t k = 0; k < row.size(); ++k)
      out += "  " + table.Fields()[k].Name + " (" + table.Fields()[k].Type + ") = " + DisplayText(row[k]) + "\n";
    auto* g = dynamic_cast<TGeoDataObject*>(o);
    // Objects without point groups have no vertices to list, so their centroid stands for their
    // position.
    if (!g || g->PointsGroups()->Count() == 0) {
      out += "  centroid " + Degrees(o->GetCentroid()) + "\n";
      continue;
    }
    for (Integer k = 0; k < g->PointsGroups()->Count(); ++k) {
      TPointStore* points = g->PointsGroups()->Group(k);
      out += "  group " + IntToStr(k + 1) + " points " + IntToStr(points->Count()) + "\n";
      for (Integer j = 0; j < points->Count(); ++j) out += "    " + Degrees(points->AsLL(j)) + "\n";
    }
  }
  return out;
}

TUnattendedDialogs::~TUnattendedDialogs() {
  // Puts the former service back only while this one is still installed; a service set later stays
  // in place.
  if (&DialogService() == this) SetDialogService(fPrevious);
}
}  // namespace terrova
