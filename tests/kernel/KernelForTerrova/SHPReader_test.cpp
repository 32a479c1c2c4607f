/*
 * Builds shape files and dBase tables byte by byte, opens them through the reader on a test earth
 * and checks the objects, titles, errors and metadata cache that result. A test writes its files
 * to a folder, wires up earth, layer and reader, adjusts the reader's settings if needed and then
 * opens it, because opening already loads the objects. The dialog that asks for a title field is
 * answered by a script that has to be alive while the reader opens. Damaged files and a stream
 * that raises on demand cover the failure paths. The last tests compare against files and counts
 * from GDAL and skip those steps when its tools are not installed.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <chrono>
#include <functional>

#include "Controls.h"
#include "GIS_SHPReader.h"
#include "ReaderTestSupport.h"
#include "ScopeGuard.h"

using namespace readers_test;

namespace {


// A shape file from its records' contents (shape type first).
std::string ShapeFile(const std::vector<std::string>& contents, Integer type = 5) {
  // The body is put together first because the file header states the total length.
  Bytes body;
  Integer n = 1;
  // Record headers are big-endian: a number counted from 1, then the content length in 16-bit
  // words. A point of 20 bytes is written as 10.
  for (const auto& c : contents) body.be<Integer>(n++).be<Integer>(Integer(c.size() / 2)).raw(c);
  Bytes h;
  h.be<Integer>(9994);
  for (int i = 0; i < 5; ++i) h.le<Integer>(0);
  // The file length is big-endian and also in words, header included: one point record gives (100
  // + 28) / 2 = 64. The version and type after it are little-endian.
  h.be<Integer>(Integer((100 + body.b.size()) / 2)).le<Integer>(1000).le<Integer>(type);
  // A bounding box of zeros fills the header up to its 100 bytes.
  for (int i = 0; i < 8; ++i) h.le<double>(0);
  return h.b + body.b;
}

// Content of a line or polygon record. The type takes 4 bytes and the box 32, so the part count is
// at offset 36, the point count at 40 and the part starts from 44. Tests that damage a record
// write at these offsets.
std::string PolyContent(Integer type, std::vector<std::vector<std::pair<double, double>>> parts) {
  Bytes c;
  c.le<Integer>(type);
  for (int i = 0; i < 4; ++i) c.le<double>(0);
  Integer total = 0;
  for (auto& p : parts) total += Integer(p.size());
  c.le<Integer>(Integer(parts.size())).le<Integer>(total);
  Integer start = 0;
  // Each start is the index of the part's first point in the common point list: two parts of 4
  // points start at 0 and 4.
  for (auto& p : parts) c.le<Integer>(start), start += Integer(p.size());
  for (auto& p : parts)
    for (auto& xy : p) c.le<double>(xy.first).le<double>(xy.second);
  return c.b;
}

std::string PointContent(double x, double y) { return Bytes().le<Integer>(1).le<double>(x).le<double>(y).b; }

// A dBase III table of character fields.
std::string DbfFile(const std::vector<std::pair<std::string, Integer>>& fields,
                    const std::vector<std::vector<std::string>>& rows) {
  // One byte for the deletion mark in front of the fields: widths of 12 and 4 make records of 17
  // bytes.
  Integer recLen = 1;
  for (auto& f : fields) recLen += f.second;
  Bytes h;
  h.le<Byte>(3).le<Byte>(124).le<Byte>(1).le<Byte>(1).le<Integer>(Integer(rows.size()));
  // The header length covers the fixed 32 bytes, 32 for each field and the closing carriage
  // return, so two fields give 97.
  h.le<Word>(Word(32 + 32 * fields.size() + 1)).le<Word>(Word(recLen));
  h.raw(std::string(20, '\0'));
  for (auto& f : fields) {
    // A field descriptor has the name at offset 0, the type at 11 and the width at 16. Names have
    // to stay within 10 characters, or they would run into the type byte.
    std::string d(32, '\0');
    d.replace(0, f.first.size(), f.first);
    d[11] = 'C';
    d[16] = char(f.second);
    h.raw(d);
  }
  h.raw("\r");
  for (auto& r : rows) {
    // A blank mark means that the record is not deleted.
    h.raw(" ");
    for (size_t i = 0; i < fields.size(); ++i) {
      // Values missing from a short row become blanks. The resize pads a short value and cuts a
      // long one, so each record keeps the stated length.
      std::string v = i < r.size() ? r[i] : "";
      v.resize(size_t(fields[i].second), ' ');
      h.raw(v);
    }
  }
  return h.b;
}

// Puts a reader on a layer of its own test earth and names the file, but doesn't open it, so a
// test can still change settings that must be in place before the objects load. The second
// argument decides what happens to the metadata; smdWithDataFile puts a cache next to the data.
template <class Reader = TEarthSHPReader> struct OpenedAs {
  TReaderEarth earth;
  TEarthLayer* layer = nullptr;
  Reader* reader = nullptr;
  explicit OpenedAs(const fs::path& file, TSaveMetaDataLocation where = smdWithDataFile) {
    earth.location = where;
    layer = earth.Layers()->AddNew();
    reader = new Reader(layer);
    layer->SetObjects(reader);
    reader->SetFileName(file.string());
  }
};

using Opened = OpenedAs<>;

// A mapped file whose seeks raise from the Nth on, counted from when it is armed.
class TSeekFaultStream : public TGMemoryMapStream {
 public:
  TSeekFaultStream(const AnsiString& fileName, Integer& seeksLeft) : TGMemoryMapStream(fileName), fSeeksLeft(seeksLeft) {}
  Int64 Seek(Int64 offset, TSeekOrigin origin) override {
    // With 1 left the next seek raises, with 2 the one after it. The count is then 0, which
    // switches the fault off, so a retry works without further action.
    if (fSeeksLeft > 0 && --fSeeksLeft == 0) throw EReadError("seek fault");
    return TGMemoryMapStream::Seek(offset, origin);
  }

 private:
  // A reference to the reader's counter, so a test can arm the fault long after the stream was
  // created.
  Integer& fSeeksLeft;
};

// Global because the free hook is a plain function and can't carry state. Tests clear the list
// before each measurement.
std::vector<TObject*> gFreed;
void Freed(TObject* o) { gFreed.push_back(o); }

// Reads its shape file through TSeekFaultStream and watches every object it makes.
class TSeekFaultSHPReader : public TEarthSHPReader {
 public:
  using TEarthSHPReader::TEarthSHPReader;
  Integer seeksLeft = 0;  // 0: seeks never raise
  std::vector<TObject*> made;
  // The object is marked as watched before the base class receives it, so that freeing it at any
  // later step of loading is reported.
  void Add(TEarthObject* o) override {
    if (o) {
      o->SetWatched(true);
      made.push_back(o);
    }
    TEarthSHPReader::Add(o);
  }

 protected:
  // The reader gets its file through this method, which is where the faulty stream takes the place
  // of the normal one.
  TGMemoryMapStream* MapShapeFile(const AnsiString& fileName) override {
    return new TSeekFaultStream(fileName, seeksLeft);
  }
};

// Opens a file that should fail and returns the message, checking on the way that the reader isn't
// left active. A file that opens after all gives "opened", which matches none of the expected
// errors.
std::string OpenError(const fs::path& file) {
  Opened o(file, smdDiscard);
  try {
    o.reader->Open();
  } catch (const Exception& e) {
    EXPECT_FALSE(o.reader->Active());
    return e.Message;
  }
  return "opened";
}

}  // namespace

// Four record types share one file whose header says polygon, so the reader has to go by the type
// in each record. Rows of the table belong to records by position.
TEST(SHPReader, PartsPointsAndTitlesFromTheTable) {
  fs::path dir = TestFolder();
  WriteFile(dir / "a.shp", ShapeFile({PolyContent(5, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{2, 2}, {3, 2}, {2, 3}, {2, 2}}}),
                                      PolyContent(3, {{{-120.5, 45.25}, {-119.75, 46.0}}}), PointContent(2.5, -33.125),
                                      Bytes().le<Integer>(0).b}));
  WriteFile(dir / "a.dbf", DbfFile({{"NAME", 12}, {"CODE", 4}}, {{"Square", "SQ"}, {"Road", "RD"}, {"  Spot ", "PT"}, {"Gap", "GP"}}));

  TFormScript dialogs;
  // Runs in place of a person when the dialog appears: it checks the field list, picks the first
  // field and presses OK.
  dialogs.answer = [](TCustomForm* f) {
    auto* s = static_cast<TGISDbFieldSelector*>(f);
    EXPECT_EQ(s->ListBox1->Items()->Strings(0), "NAME  (FieldType C)");
    EXPECT_EQ(s->ListBox1->Items()->Strings(1), "CODE  (FieldType C)");
    EXPECT_EQ(s->StatusBar1->SimpleText(), "SHP Layer file: a.shp   DataBase file: a.dbf");
    s->ListBox1->SetItemIndex(0);
    s->ListBox1Click(s->ListBox1);
    s->ToolOkClick(nullptr);
    return s->ModalResult();
  };
  Opened o(dir / "a.shp");
  o.reader->Open();
  ASSERT_TRUE(o.reader->Active());
  // The question is asked just once for the file, not once for each object.
  EXPECT_EQ(dialogs.captions, std::vector<std::string>{"Select Database Field "});
  EXPECT_EQ(o.reader->Name, "a.shp");
  ASSERT_EQ(o.reader->Count(), 4);

  TGeoDataObject* poly = Geo(o.reader, 0);
  EXPECT_TRUE(poly->Closed());
  ASSERT_EQ(poly->PointsGroups()->Count(), 2);
  EXPECT_EQ(poly->PointsGroups()->Group(0)->Count(), 4);
  EXPECT_EQ(poly->PointsGroups()->Group(1)->AsLL(2), DecimalToPointLL(2, 3));
  EXPECT_EQ(poly->Title(), "Square");
  // IDs are record numbers and count from 1, unlike the index passed to the reader.
  EXPECT_EQ(poly->ID(), 1);

  TGeoDataObject* line = Geo(o.reader, 1);
  EXPECT_FALSE(line->Closed());
  EXPECT_EQ(line->PointsGroups()->Group(0)->AsLL(0), DecimalToPointLL(-120.5, 45.25));
  EXPECT_EQ(line->Title(), "Road");

  TGeoDataObject* point = Geo(o.reader, 2);
  EXPECT_EQ(point->GetCentroid().iLongX, DecimalToEarthUnits(2.5));
  EXPECT_EQ(point->GetCentroid().iLatY, DecimalToEarthUnits(-33.125));
  // The table holds "  Spot " with blanks on both sides; the title is trimmed.
  EXPECT_EQ(point->Title(), "Spot");

  // The null shape keeps its place: record 4 is table row 4.
  TGeoDataObject* gap = Geo(o.reader, 3);
  EXPECT_EQ(gap->PointsGroups()->Count(), 0);
  EXPECT_EQ(gap->Title(), "Gap");
  EXPECT_EQ(gap->ID(), 4);

  // Another title column unloads the objects, which read their titles again.
  o.reader->SetTitleColumn(1);
  EXPECT_EQ(o.reader->GetObject(0)->Title(), "SQ");
  EXPECT_EQ(o.reader->GetObject(3)->Title(), "GP");
}

// Three ways to end up without a title field. With a table present the objects are still numbered
// by record, whether the dialog was cancelled or never shown. Without a table there are no record
// numbers to take, so the ID is 0 and the title is a generated one.
TEST(SHPReader, WithoutAFieldObjectsAreNewObjectsNumberedByRecord) {
  fs::path dir = TestFolder();
  WriteFile(dir / "b.shp", ShapeFile({PointContent(1, 1), PointContent(2, 2), PointContent(3, 3)}, 1));
  WriteFile(dir / "b.dbf", DbfFile({{"NAME", 8}}, {{"x"}, {"y"}, {"z"}}));
  {  // cancelled by a person
    TFormScript dialogs;
    dialogs.answer = [](TCustomForm*) { return TModalResult(mrCancel); };
    Opened o(dir / "b.shp", smdDiscard);
    o.reader->Open();
    for (Integer i = 0; i < 3; ++i) {
      EXPECT_EQ(o.reader->GetObject(i)->Title(), "New Object");
      EXPECT_EQ(o.reader->GetObject(i)->ID(), i + 1);
    }
  }
  {  // nobody to ask: no field
    Opened o(dir / "b.shp", smdDiscard);
    o.reader->Open();
    // No form script exists in this block, so no one answers and the column stays at -1, meaning
    // none.
    EXPECT_EQ(o.reader->TitleColumn(), -1);
    EXPECT_EQ(o.reader->GetObject(2)->Title(), "New Object");
  }
  fs::remove(dir / "b.dbf");
  Opened o(dir / "b.shp", smdDiscard);
  o.reader->Open();
  EXPECT_EQ(o.reader->Table(), nullptr);
  EXPECT_EQ(o.reader->GetObject(0)->ID(), 0);
  EXPECT_EQ(o.reader->GetObject(0)->Title().substr(0, 9), "NewObject");
}

TEST(SHPReader, DivisorsAndShifts) {
  fs::path dir = TestFolder();
  WriteFile(dir / "c.shp", ShapeFile({PointContent(1234567, -7654321)}, 1));
  Opened o(dir / "c.shp", smdDiscard);
  // The divisors have to be set before Open, which reads the objects.
  o.reader->LongXDivisor = 100000;
  o.reader->LatYDivisor = 100000;
  o.reader->LatYShift = 1.5;
  o.reader->Open();
  TPointLL c = o.reader->GetObject(0)->GetCentroid();
  EXPECT_EQ(c.iLongX, DecimalToEarthUnits(12.34567));
  // The shift is added after the division and is in degrees: -7654321 / 100000 + 1.5 = -75.04321.
  EXPECT_EQ(c.iLatY, DecimalToEarthUnits(-76.54321 + 1.5));
}

// Each case spoils one thing in a sound file: no bytes at all, a first number of 9995 instead of
// 9994, version 999 at offset 28, a header cut to 60 of its 100 bytes, and a last record 5 bytes
// short.
TEST(SHPReader, BadFilesGiveClearErrors) {
  fs::path dir = TestFolder();
  std::string good = ShapeFile({PointContent(1, 1), PointContent(2, 2)}, 1);
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", "Unable to create file mapping"},
      {"magic", std::string("\0\0\x27\x0b", 4) + good.substr(4), "Invalid SHP file "},
      {"version", good.substr(0, 28) + Bytes().le<Integer>(999).b + good.substr(32), "Invalid SHP file version "},
      {"short header", good.substr(0, 60), "Invalid SHP file "},
      {"truncated", good.substr(0, good.size() - 5), "Truncated SHP file"},
  };
  for (const Case& c : cases) {
    fs::path f = dir / (std::string(c.name) + ".shp");
    WriteFile(f, c.bytes);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix
    // and leaves room for the rest of the message.
    EXPECT_EQ(OpenError(f).rfind(c.error, 0), 0u) << c.name << ": " << OpenError(f);
  }
  // A file that doesn't exist isn't an error: Open returns and the reader stays inactive.
  Opened missing(dir / "none.shp");
  missing.reader->Open();
  EXPECT_FALSE(missing.reader->Active());
}

// Damage inside a record must not cost the records after it. Each one still yields an object, so
// the count and the order stay true to the file, and the sound point at the end reads correctly.
TEST(SHPReader, RecordsThatDisagreeWithTheirLengthGiveEmptyObjects) {
  fs::path dir = TestFolder();
  std::string tooMany = PolyContent(5, {{{0, 0}, {1, 0}, {1, 1}}});
  // Offset 40 is the point count, after the type, the box and the part count.
  terrova::StoreLE(tooMany.data() + 40, Integer(1000000));  // point count past the record
  std::string badStart = PolyContent(3, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}});
  // Offset 48 is the start of the second part. Clamped from -7 to 0, it leaves the first part with
  // points 0 to 0, which is none, and gives all 4 points to the second.
  terrova::StoreLE(badStart.data() + 48, Integer(-7));  // a part start before the first
  // 12 bytes hold the type and x, but y is missing.
  std::string shortPoint = Bytes().le<Integer>(1).le<double>(5).b;
  std::string other = Bytes().le<Integer>(31).raw(std::string(40, 'x')).b;  // a multipatch
  WriteFile(dir / "d.shp", ShapeFile({tooMany, badStart, shortPoint, other, PointContent(4, 4)}));
  Opened o(dir / "d.shp", smdDiscard);
  o.reader->Open();
  ASSERT_EQ(o.reader->Count(), 5);
  EXPECT_EQ(Geo(o.reader, 0)->PointsGroups()->Count(), 0);
  TGroupsStore* g = Geo(o.reader, 1)->PointsGroups();
  ASSERT_EQ(g->Count(), 2);
  EXPECT_EQ(g->Group(0)->Count(), 0);  // the bad start is clamped to the one before
  EXPECT_EQ(g->Group(1)->Count(), 4);
  EXPECT_EQ(Geo(o.reader, 2)->PointsGroups()->Count(), 0);
  EXPECT_EQ(Geo(o.reader, 3)->PointsGroups()->Count(), 0);
  EXPECT_EQ(o.reader->GetObject(4)->GetCentroid().iLatY, DecimalToEarthUnits(4));
}

// If reading fails after the object was created, that object must be freed exactly once and the
// record must remain loadable. The four records cover a polygon, a point, a multipoint and a null
// shape, which are read in different ways.
TEST(SHPReader, AnObjectWhoseRecordRaisesIsFreed) {
  fs::path dir = TestFolder();
  std::string multipoint = Bytes().le<Integer>(8).le<double>(0).le<double>(0).le<double>(0).le<double>(0).le<Integer>(2)
                               .le<double>(1).le<double>(2).le<double>(3).le<double>(4).b;
  WriteFile(dir / "f.shp", ShapeFile({PolyContent(5, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}), PointContent(-20, 30),
                                      multipoint, Bytes().le<Integer>(0).b}));
  terrova::SetFreeNotifyHook(&Freed);
  // Removes the hook even when an ASSERT leaves the test early; otherwise later tests would go on
  // filling gFreed.
  terrova::TScopeGuard unhook([] { terrova::SetFreeNotifyHook(nullptr); });
  OpenedAs<TSeekFaultSHPReader> o(dir / "f.shp", smdDiscard);
  o.reader->Open();
  ASSERT_EQ(o.reader->Count(), 4);
  for (Integer i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    o.reader->UnloadObjects();  // mapping the file loaded them
    o.reader->made.clear();
    gFreed.clear();
    o.reader->seeksLeft = 1;  // the seek past the record
    EXPECT_THROW(o.reader->GetObject(i), EReadError);
    ASSERT_EQ(o.reader->made.size(), 1u);
    // The list of freed objects must equal the list of made ones: an empty list would be a leak,
    // and a repeated entry a double free.
    EXPECT_EQ(gFreed, o.reader->made);
    // The record stays unloaded and reads once the stream works.
    TGeoDataObject* again = Geo(o.reader, i);
    ASSERT_NE(again, nullptr);
    // Once loaded, the object is kept, and a second request returns the same one.
    EXPECT_EQ(o.reader->GetObject(i), again);
  }
  EXPECT_EQ(Geo(o.reader, 1)->GetCentroid().iLatY, DecimalToEarthUnits(30));
  EXPECT_EQ(Geo(o.reader, 2)->PointsGroups()->Group(0)->Count(), 2);
}

// Goes through the life of a cache: written by the first opening, used by the second, rebuilt when
// older than the data or unreadable, and left alone when it isn't a cache. Every block makes a new
// earth, so Mapped tells about that opening alone.
TEST(SHPReader, MetadataCacheIsUsedAndRebuiltWhenStale) {
  fs::path dir = TestFolder();
  WriteFile(dir / "e.shp", ShapeFile({PolyContent(5, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}), PointContent(-20, 30)}));
  TMER first;
  {
    Opened o(dir / "e.shp");
    o.reader->Open();
    EXPECT_TRUE(o.earth.Mapped());
    first = o.reader->GetMER(0);
  }
  fs::path cache = dir / "e.shp.md";
  ASSERT_TRUE(fs::exists(cache));
  {
    Opened o(dir / "e.shp");
    o.reader->Open();
    EXPECT_FALSE(o.earth.Mapped());
    ASSERT_EQ(o.reader->Count(), 2);
    EXPECT_EQ(o.reader->GetMER(0), first);  // from the cache, nothing loaded
    EXPECT_EQ(o.reader->GetObject(1)->GetCentroid().iLongX, DecimalToEarthUnits(-20));
  }
  // One second older than the data: rebuilt.
  auto t = fs::last_write_time(dir / "e.shp");
  // The time is set back explicitly, since two files written in quick succession could carry the
  // same time.
  fs::last_write_time(cache, t - std::chrono::seconds(1));
  {
    Opened o(dir / "e.shp");
    o.reader->Open();
    EXPECT_TRUE(o.earth.Mapped());
  }
  EXPECT_GE(fs::last_write_time(cache), t);
  // A cache that does not read is replaced by a mapping.
  std::string bytes = ReadFile(cache);
  // The first 10 bytes are kept, so the file still starts like a cache but ends too soon. Having
  // just been written, it is also newer than the data, so its age isn't what causes the rebuild.
  WriteFile(cache, bytes.substr(0, 10));
  {
    Opened o(dir / "e.shp");
    o.reader->Open();
    EXPECT_TRUE(o.earth.Mapped());
    EXPECT_EQ(o.reader->Count(), 2);
  }
  // A file that is not a cache is neither read nor replaced.
  WriteFile(cache, "not a cache");
  {
    Opened o(dir / "e.shp");
    o.reader->Open();
    EXPECT_TRUE(o.earth.Mapped());
  }
  // The text is unchanged although the shape file was mapped again, so a user's own file of that
  // name is not overwritten.
  EXPECT_EQ(ReadFile(cache), "not a cache");
}

TEST(SHPReader, DbfTable) {
  fs::path dir = TestFolder();
  std::string dbf = DbfFile({{"NAME", 6}, {"LONGFIELD", 200}}, {{"abc", "tail"}});
  // The second field claims more bytes than the record holds.
  WriteFile(dir / "t.dbf", dbf);
  TEarthDBFReader t((dir / "t.dbf").string());
  EXPECT_EQ(t.FieldCount(), 2);
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.GetFieldName(1), "LONGFIELD");
  EXPECT_EQ(t.GetFieldType(0), 'C');
  // Records count from 1, fields from 0.
  t.GotoRecord(1);
  EXPECT_EQ(t.GetFieldValue(0), "abc");
  EXPECT_EQ(t.GetFieldValue(1), "tail");
  EXPECT_EQ(t.GetFieldValue(2), "");  // the field count itself
  t.GotoRecord(5);                     // past the file
  EXPECT_EQ(t.GetFieldValue(0), "");

  std::string wrong = dbf;
  // The first byte is the format version, and 3 is the one accepted here.
  wrong[0] = 4;
  WriteFile(dir / "w.dbf", wrong);
  EXPECT_THROW(
      {
        try {
          TEarthDBFReader w((dir / "w.dbf").string());
        } catch (const EDBFException& e) {
          EXPECT_EQ(e.Message, "Unsupported DBase III version in Stream");
          // Thrown again so that EXPECT_THROW still sees the exception after the message was
          // checked.
          throw;
        }
      },
      EDBFException);
  // The header claims 32 + 2 * 32 + 1 = 97 bytes and only 40 are there.
  WriteFile(dir / "x.dbf", dbf.substr(0, 40));  // the header is longer than the file
  EXPECT_THROW(TEarthDBFReader((dir / "x.dbf").string()), EDBFException);
}

TEST(SHPReader, FieldSelectorForm) {
  fs::path dir = TestFolder();
  WriteFile(dir / "t.dbf", DbfFile({{"NAME", 12}, {"CODE", 4}}, {{"Square", "SQ"}}));
  TEarthDBFReader table((dir / "t.dbf").string());
  TGISDbFieldSelector form(nullptr);
  // Without a table there is nothing to choose from, and Execute returns false.
  EXPECT_FALSE(form.Execute(nullptr));
  form.SetStatusText("SHP Layer file: t.shp   DataBase file: t.dbf");

  // The tool bar on top with its two buttons, the status bar at the bottom
  // under the explanation, the fields between them.
  ASSERT_EQ(form.ToolBar1->ButtonCount(), 2);
  EXPECT_EQ(form.ToolBar1->Buttons(0), form.ToolOk);
  EXPECT_EQ(form.ToolBar1->Buttons(1), form.ToolCancel);
  EXPECT_EQ(form.ToolOk->Hint(), "Close and Apply");
  EXPECT_EQ(form.ToolCancel->Hint(), "Close and Cancel");
  EXPECT_EQ(form.ToolBar1->Images(), form.ImageList1);
  EXPECT_EQ(form.ImageList1->Count(), 2);
  EXPECT_TRUE(form.StatusBar1->SimplePanel());
  EXPECT_EQ(form.ToolBar1->Top(), 0);
  EXPECT_EQ(form.StatusBar1->Top() + form.StatusBar1->Height(), form.ClientHeight());
  EXPECT_LT(form.Panel1->Top(), form.StatusBar1->Top());
  EXPECT_EQ(form.ListBox1->Top(), form.ToolBar1->Height());

  // One way of closing the dialog, with the result and field expected from it. A cancelled dialog
  // reports field -1.
  struct Case {
    const char* name;
    std::function<void(TGISDbFieldSelector*)> act;
    TModalResult result;
    Integer field;
  };
  const Case cases[] = {
      {"tool OK after a click on a field",
       [](TGISDbFieldSelector* s) {
         s->ListBox1->SetItemIndex(1);
         s->ListBox1->Click();
         s->ToolOk->Click();
       },
       mrOk, 1},
      {"tool Cancel", [](TGISDbFieldSelector* s) { s->ToolCancel->Click(); }, mrCancel, -1},
      {"double click on a field",
       [](TGISDbFieldSelector* s) {
         s->ListBox1->SetItemIndex(0);
         s->ListBox1->DblClick();
       },
       mrOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFormScript dialogs;
    QImage shot;
    dialogs.answer = [&](TCustomForm* f) {
      auto* s = static_cast<TGISDbFieldSelector*>(f);
      EXPECT_EQ(s->ListBox1->Items()->Count(), 2);
      // The picture is taken inside the answer, while the form is on show and before the action
      // closes it.
      if (shot.isNull()) shot = terrova::GrabControl(s);
      c.act(s);
      return s->ModalResult();
    };
    // One form serves all the cases, so the result of the previous one is cleared first. The
    // Cancel case also shows that the field chosen before it, 1, isn't carried over.
    form.SetModalResult(mrNone);
    EXPECT_EQ(form.Execute(&table), c.result == mrOk);
    EXPECT_EQ(form.SelectedField(), c.field);
    // The picture is from the first run, so its pixels are checked once.
    if (&c != &cases[0]) continue;
    // What a person sees: the tick and the cross on the bar, text in the list
    // and in the status bar.
    ASSERT_EQ(shot.width(), 320);
    ASSERT_EQ(shot.height(), 360);
    ASSERT_TRUE(shot.save(QString::fromStdString((dir / "field-selector.png").string())));
    auto count = [&](QRect r, auto pred) {
      Integer n = 0;
      // The edges of a QRect are inclusive: right is left + width - 1, hence the <= in both loops.
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += pred(QColor(shot.pixel(x, y)));
      return n;
    };
    // Wide colour bounds, because smoothed edges and scaling change the exact shades.
    auto green = [](QColor q) { return q.green() > 100 && q.red() < 80 && q.blue() < 80; };
    auto red = [](QColor q) { return q.red() > 150 && q.green() < 80 && q.blue() < 80; };
    auto dark = [](QColor q) { return q.lightness() < 80; };
    const Integer bar = form.ToolBar1->Height(), status = form.StatusBar1->Top();
    // The buttons are 23 pixels wide: the green tick has to be in the first and the red cross in
    // the second. Finding no red in the first shows that the two are not swapped.
    EXPECT_GT(count(QRect(0, 0, 23, bar), green), 8);
    EXPECT_EQ(count(QRect(0, 0, 23, bar), red), 0);
    EXPECT_GT(count(QRect(23, 0, 23, bar), red), 8);
    EXPECT_GT(count(QRect(0, bar, 320, 40), dark), 20);
    EXPECT_GT(count(QRect(0, status, 320, 360 - status), dark), 20);
  }
}

// Saves the settings of a reader that was never opened, so the shape file needn't exist, and loads
// them into a second reader. The path is stored relative to the data directory, which lets a view
// file move together with its data.
TEST(SHPReader, ViewFileElement) {
  fs::path dir = TestFolder();
  TReaderEarth earth;
  earth.SetDataDirectory(dir.string() + "/");
  TEarthLayer* layer = earth.Layers()->AddNew();
  auto* r = new TEarthSHPReader(layer);
  layer->SetObjects(r);
  r->SetFileName((dir / "sub" / "f.shp").string());
  r->LongXDivisor = 2.5;
  r->SetTitleColumn(3);
  // The caller owns the saved element; the smart pointer frees it at the end of the test.
  std::unique_ptr<TGXML_Element> e(r->SaveEnvironment());
  EXPECT_EQ(XMLReadString(e.get(), "Class", ""), "TEarthSHPReader");
  EXPECT_EQ(XMLReadString(e.get(), "Filename", ""), "sub/f.shp");
  // The fallback 0 differs from the saved value, so a missing attribute can't pass for a correct
  // one.
  EXPECT_EQ(XMLReadFloat(e.get(), "LongXDivisor", 0), 2.5);
  EXPECT_EQ(XMLReadInteger(e.get(), "TitleColumn", 0), 3);

  TEarthLayer* other = earth.Layers()->AddNew();
  auto* back = new TEarthSHPReader(other);
  other->SetObjects(back);
  back->LoadEnvironment(e.get());
  EXPECT_EQ(back->LongXDivisor, 2.5);
  EXPECT_EQ(back->TitleColumn(), 3);
  EXPECT_EQ(back->FileName(), "sub/f.shp");
}

// Shape files written by GDAL from a GeoJSON of our own.
TEST(SHPReader, FilesWrittenByGdal) {
  if (!HaveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
  fs::path dir = TestFolder();
  WriteFile(dir / "in.geojson", R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Lake","pop":7},"geometry":{"type":"Polygon","coordinates":[[[10.5,20.25],[11.5,20.25],[11.5,21.75],[10.5,20.25]],[[10.9,20.5],[11.1,20.5],[11.1,20.9],[10.9,20.5]]]}},
{"type":"Feature","properties":{"name":"Isles","pop":3},"geometry":{"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]],[[[5,5],[6,5],[6,6],[5,5]]]]}}
]})");
  WriteFile(dir / "pts.geojson", R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Quito"},"geometry":{"type":"Point","coordinates":[-78.4678,-0.1807]}},
{"type":"Feature","properties":{"name":"Nowhere"},"geometry":null}
]})");
  ASSERT_EQ(std::system(("ogr2ogr -f 'ESRI Shapefile' '" + (dir / "poly.shp").string() + "' '" +
                         (dir / "in.geojson").string() + "' 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("ogr2ogr -f 'ESRI Shapefile' '" + (dir / "pts.shp").string() + "' '" +
                         (dir / "pts.geojson").string() + "' 2>/dev/null").c_str()), 0);
  TFormScript dialogs;
  dialogs.answer = [](TCustomForm* f) {
    auto* s = static_cast<TGISDbFieldSelector*>(f);
    s->ListBox1->SetItemIndex(0);
    // A double click selects the field and closes the dialog in one step.
    s->ListBox1DblClick(s->ListBox1);
    return s->ModalResult();
  };
  {
    Opened o(dir / "poly.shp", smdDiscard);
    o.reader->Open();
    ASSERT_EQ(o.reader->Count(), 2);
    TGeoDataObject* lake = Geo(o.reader, 0);
    EXPECT_EQ(lake->Title(), "Lake");
    ASSERT_EQ(lake->PointsGroups()->Count(), 2);
    // GDAL writes the outer ring clockwise: the same points, in some order.
    std::vector<std::pair<double, double>> ring;
    TPointStore* outer = lake->PointsGroups()->Group(0);
    // In this file Deg turns earth units into degrees. The comparison below can be exact because
    // 11.5 and 21.75 degrees are whole numbers of units: 11.5 * 5400000 = 62100000.
    for (Integer i = 0; i < outer->Count(); ++i) ring.emplace_back(Deg(outer->AsLL(i).iLongX), Deg(outer->AsLL(i).iLatY));
    EXPECT_NE(std::find(ring.begin(), ring.end(), std::make_pair(11.5, 21.75)), ring.end());
    // Both polygons of the multipolygon belong to one feature, so they become two groups of one
    // object rather than two objects.
    EXPECT_EQ(Geo(o.reader, 1)->PointsGroups()->Count(), 2);
    EXPECT_EQ(Geo(o.reader, 1)->Title(), "Isles");
  }
  Opened o(dir / "pts.shp", smdDiscard);
  o.reader->Open();
  ASSERT_EQ(o.reader->Count(), 2);
  TPointLL q = o.reader->GetObject(0)->GetCentroid();
  // The tolerance is one earth unit, the finest step a stored position can have.
  EXPECT_NEAR(Deg(q.iLongX), -78.4678, 1.0 / GU_DEGREE);
  EXPECT_NEAR(Deg(q.iLatY), -0.1807, 1.0 / GU_DEGREE);
  // A feature without geometry keeps its record and its row, so its title still reads.
  EXPECT_EQ(o.reader->GetObject(1)->Title(), "Nowhere");
}

// The demo world must read, and agree with GDAL on its feature count.
TEST(SHPReader, DemoWorld) {
  fs::path world = fs::path(TERROVA_TEST_DATA) / ".." / ".." / "data" / "demo" / "world";
  for (const char* name : {"naturalearth_lowres.shp", "naturalearth_cities.shp"}) {
    Opened o(world / name, smdDiscard);
    o.reader->Open();
    ASSERT_TRUE(o.reader->Active()) << name;
    EXPECT_GT(o.reader->Count(), 100) << name;
    Int64 points = 0;
    for (Integer i = 0; i < o.reader->Count(); ++i) {
      TGeoDataObject* g = Geo(o.reader, i);
      for (Integer k = 0; k < g->PointsGroups()->Count(); ++k) points += g->PointsGroups()->Group(k)->Count();
      TMER m = g->GetObjectMER();
      EXPECT_GE(m.iLatY, -GU_90_DEGREE);
      // Added in 64 bits, so that a wrong height can't overflow and wrap round into the valid
      // range.
      EXPECT_LE(Int64(m.iLatY) + m.iHeightY, GU_90_DEGREE);
    }
    // A reader that returned empty objects would pass the checks above; this asks for at least one
    // point per object on average.
    EXPECT_GE(points, o.reader->Count()) << name;
    if (HaveTool("ogrinfo")) {
      std::string info = RunTool("ogrinfo -so -al '" + (world / name).string() + "'");
      auto at = info.find("Feature Count: ");
      ASSERT_NE(at, std::string::npos);
      // 15 is the length of "Feature Count: ", so the number starts right after it.
      EXPECT_EQ(std::stoi(info.substr(at + 15)), o.reader->Count()) << name;
    }
  }
}
