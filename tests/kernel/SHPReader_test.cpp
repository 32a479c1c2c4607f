/*
 * Builds shape files and DBF tables mostly byte by byte, writes them to a test folder, and checks
 * what the reader makes of them. ShapeFile puts the file header and record headers around contents
 * from PolyContent, PointContent and ZMContent, and OpenedAs sets up an earth, a layer and a
 * reader on the written file. Constructing that fixture does not open the file, so a test first
 * sets its divisors, title question or data folder, then calls Open and looks at counts, objects,
 * MERs and messages. The seek fault classes make a record's reading raise and report freed objects
 * through the global gFreed. The last tests use files written by GDAL and the demo world instead
 * of bytes built here.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "GIS_SHPReader.h"
#include "MapFixtures.h"
#include "ReaderTestSupport.h"
#include "ScopeGuard.h"

using namespace readers_test;
using mapfix::TMessages;

namespace {

// A shape file from its records' contents (shape type first).
std::string ShapeFile(const std::vector<std::string>& contents, Integer type = 5) {
  // The builder mixes byte orders as the format does: be for record numbers, lengths and the file
  // code, le for the version, the shape types and the coordinates.
  Bytes body;
  Integer n = 1;
  // Record numbers start at 1 and lengths count 16-bit words without the 8-byte record header. A
  // point's content of 20 bytes is thus written with the length 10. Contents must have an even
  // size, because the division drops an odd byte.
  for (const auto& c : contents) body.be<Integer>(n++).be<Integer>(Integer(c.size() / 2)).raw(c);
  Bytes h;
  h.be<Integer>(9994);
  for (int i = 0; i < 5; ++i) h.le<Integer>(0);
  // The file length is in 16-bit words too and includes the header: one point record gives (100 +
  // 28) / 2 = 64. It stands at byte 24, the version at 28 and the type at 32, which are the
  // offsets the damaged files below rely on.
  h.be<Integer>(Integer((100 + body.b.size()) / 2)).le<Integer>(1000).le<Integer>(type);
  // Eight zero doubles stand for the file's bounding box and fill the header from byte 36 to byte
  // 100. The tests expect correct MERs all the same, so those have to come from the points.
  for (int i = 0; i < 8; ++i) h.le<double>(0);
  return h.b + body.b;
}

// Content of a polyline (3) or polygon (5) record. After the type and a zero box the part count
// stands at byte 36, the point count at 40 and the part starts from 44, followed by the points of
// all parts in one run. Tests that damage a count or a start write to these offsets.
std::string PolyContent(Integer type, std::vector<std::vector<std::pair<double, double>>> parts) {
  Bytes c;
  c.le<Integer>(type);
  for (int i = 0; i < 4; ++i) c.le<double>(0);
  Integer total = 0;
  for (auto& p : parts) total += Integer(p.size());
  c.le<Integer>(Integer(parts.size())).le<Integer>(total);
  Integer start = 0;
  // A part start is an index into the common run of points, not a byte offset. Parts of 4 and 4
  // points get the starts 0 and 4; a part ends where the next one starts, the last at the point
  // count.
  for (auto& p : parts) c.le<Integer>(start), start += Integer(p.size());
  for (auto& p : parts)
    for (auto& xy : p) c.le<double>(xy.first).le<double>(xy.second);
  return c.b;
}

// A point has no box and no counts, just the type and two doubles: 4 + 16 = 20 bytes.
std::string PointContent(double x, double y) { return Bytes().le<Integer>(1).le<double>(x).le<double>(y).b; }

// One vertex for ZMContent and for the expected values in the Z and M tests; z is in metres, since
// LLH converts it with huMeter.
struct Pt {
  double x, y, z;
};
using Parts = std::vector<std::vector<Pt>>;

// A record of a poly (or, with `multipoint`, of a multipoint) type: the box,
// the counts, the part starts (and with `patch` the part types), the points,
// then with `z` the z range and values, with `m` the m range and values.
std::string ZMContent(Integer type, const Parts& parts, bool z, bool m, bool multipoint = false, bool patch = false) {
  Bytes c;
  c.le<Integer>(type);
  for (int i = 0; i < 4; ++i) c.le<double>(0);
  // The parts are flattened first because the z and m values follow the points as separate runs
  // over the whole record, not part by part.
  std::vector<Pt> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  // A multipoint has no part count and no part starts, so its point count moves up to byte 36 and
  // its points follow at once. Several parts passed for a multipoint melt into one.
  if (!multipoint) c.le<Integer>(Integer(parts.size()));
  c.le<Integer>(Integer(all.size()));
  Integer start = 0;
  if (!multipoint)
    for (auto& p : parts) c.le<Integer>(start), start += Integer(p.size());
  if (patch)
    for (size_t k = 0; k < parts.size(); ++k) c.le<Integer>(5);  // rings
  for (auto& q : all) c.le<double>(q.x).le<double>(q.y);
  if (z) {
    c.le<double>(0).le<double>(0);
    for (auto& q : all) c.le<double>(q.z);
  }
  // The measure block comes last and can be left out by passing m as false, also for an M type.
  // The same filler is written for each point, as no test compares measures.
  if (m) {
    c.le<double>(0).le<double>(0);
    for (size_t k = 0; k < all.size(); ++k) c.le<double>(-1e38);
  }
  return c.b;
}

// The expected point for a vertex with a height: x and y in degrees, z in metres turned into the
// units of iHeightZ.
TPointLL LLH(double x, double y, double z) {
  TPointLL p = DecimalToPointLL(x, y);
  p.iHeightZ = HeightUnitsFrom(z, huMeter);
  return p;
}

// Earth, layer and reader wired together for one file, with Reader replaceable by a test subclass.
// It deletes neither pointer itself: the layer comes from the earth's list and the reader is
// handed to the layer. The default location leaves a metadata cache beside the data file, so tests
// that need a fresh mapping on each opening pass smdDiscard.
template <class Reader = TEarthSHPReader> struct OpenedAs {
  TReaderEarth earth;
  TEarthLayer* layer = nullptr;
  Reader* reader = nullptr;
  explicit OpenedAs(const fs::path& file, TSaveMetaDataLocation where = smdWithDataFile) {
    // The location is set before the reader gets its file and long before Open, which is when the
    // cache is looked for.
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
  // The counter is kept by reference, so a test can arm it on the reader long after the stream was
  // made. The owner of the counter has to outlive each seek.
  TSeekFaultStream(const AnsiString& fileName, Integer& seeksLeft) : TGMemoryMapStream(fileName), fSeeksLeft(seeksLeft) {}
  Int64 Seek(Int64 offset, TSeekOrigin origin) override {
    // With the counter at 1 the next seek raises, with 3 the third one. Raising leaves the counter
    // at 0, which disarms it, so a retry after the fault goes through without a reset.
    if (fSeeksLeft > 0 && --fSeeksLeft == 0) throw EReadError("seek fault");
    return TGMemoryMapStream::Seek(offset, origin);
  }

 private:
  Integer& fSeeksLeft;
};

// Objects reported by the free hook, in the order they were freed. The hook is a plain function
// with no context argument, hence a global. The pointers are dangling by then and may be compared
// but not followed.
std::vector<TObject*> gFreed;
void Freed(TObject* o) { gFreed.push_back(o); }

// Reads its shape file through TSeekFaultStream and watches every object it makes.
class TSeekFaultSHPReader : public TEarthSHPReader {
 public:
  using TEarthSHPReader::TEarthSHPReader;
  Integer seeksLeft = 0;  // 0: seeks never raise
  // Each object passed to Add since the test last cleared the list, in order. The list owns
  // nothing, and its pointers may outlive their objects.
  std::vector<TObject*> made;
  // Watching starts before the base class takes the object, so an object freed at any later point
  // of the read is already being watched. A null is passed on but not recorded.
  void Add(TEarthObject* o) override {
    if (o) {
      o->SetWatched(true);
      made.push_back(o);
    }
    TEarthSHPReader::Add(o);
  }

 protected:
  // Replaces the stream through which the shape file is read. It passes on this reader's own
  // counter, which is 0 while the file is opened, so that mapping succeeds and faults start when a
  // test arms it.
  TGMemoryMapStream* MapShapeFile(const AnsiString& fileName) override {
    return new TSeekFaultStream(fileName, seeksLeft);
  }
};

// Opens the file and returns the exception's message, or "opened" if nothing was raised, so that a
// caller's comparison fails with readable text. A failed Open must also leave the reader inactive.
// The cache is discarded to keep the test folder free of leftovers.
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

TEST(SHPReader, PartsPointsAndTitlesFromTheTable) {
  fs::path dir = TestFolder();
  // The header says polygon (5), while the records are a polygon, a polyline, a point and a null
  // shape. Each is expected to follow the type in its own record.
  WriteFile(dir / "a.shp", ShapeFile({PolyContent(5, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{2, 2}, {3, 2}, {2, 3}, {2, 2}}}),
                                      PolyContent(3, {{{-120.5, 45.25}, {-119.75, 46.0}}}), PointContent(2.5, -33.125),
                                      Bytes().le<Integer>(0).b}));
  WriteFile(dir / "a.dbf", DbfFile({{"NAME", 12}, {"CODE", 4}}, {{"Square", "SQ"}, {"Road", "RD"}, {"  Spot ", "PT"}, {"Gap", "GP"}}));

  Opened o(dir / "a.shp");
  // Stands in for the person choosing the title column: the column goes out through field, and
  // returning true accepts it. The table is already readable when the question is asked.
  o.earth.questions.titleField = [](TEarthDBFReader* table, const AnsiString&, Integer& field) {
    EXPECT_EQ(table->FieldCount(), 2);
    EXPECT_EQ(table->GetFieldName(0), "NAME");
    EXPECT_EQ(table->GetFieldName(1), "CODE");
    field = 0;
    return true;
  };
  o.reader->Open();
  ASSERT_TRUE(o.reader->Active());
  // Comparing the whole list also proves that the question was asked exactly once.
  EXPECT_EQ(o.earth.questions.asked,
            std::vector<std::string>{"title field: SHP Layer file: a.shp   DataBase file: a.dbf"});
  EXPECT_EQ(o.reader->Name, "a.shp");
  ASSERT_EQ(o.reader->Count(), 4);

  TGeoDataObject* poly = Geo(o.reader, 0);
  EXPECT_TRUE(poly->Closed());
  // Both rings of the polygon become point groups of one object, with the second ring as group 1,
  // and the closing point is kept: four points each, not three.
  ASSERT_EQ(poly->PointsGroups()->Count(), 2);
  EXPECT_EQ(poly->PointsGroups()->Group(0)->Count(), 4);
  EXPECT_EQ(poly->PointsGroups()->Group(1)->AsLL(2), DecimalToPointLL(2, 3));
  EXPECT_EQ(poly->Title(), "Square");
  // IDs are record numbers starting at 1, while GetObject and Geo count from 0.
  EXPECT_EQ(poly->ID(), 1);

  TGeoDataObject* line = Geo(o.reader, 1);
  EXPECT_FALSE(line->Closed());
  EXPECT_EQ(line->PointsGroups()->Group(0)->AsLL(0), DecimalToPointLL(-120.5, 45.25));
  EXPECT_EQ(line->Title(), "Road");

  TGeoDataObject* point = Geo(o.reader, 2);
  EXPECT_EQ(point->GetCentroid().iLongX, DecimalToEarthUnits(2.5));
  EXPECT_EQ(point->GetCentroid().iLatY, DecimalToEarthUnits(-33.125));
  // The table holds "  Spot ", so titles lose the blanks on both sides.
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

TEST(SHPReader, WithoutAFieldObjectsAreNewObjectsNumberedByRecord) {
  fs::path dir = TestFolder();
  WriteFile(dir / "b.shp", ShapeFile({PointContent(1, 1), PointContent(2, 2), PointContent(3, 3)}, 1));
  WriteFile(dir / "b.dbf", DbfFile({{"NAME", 8}}, {{"x"}, {"y"}, {"z"}}));
  {  // cancelled by a person
    Opened o(dir / "b.shp", smdDiscard);
    o.earth.questions.titleField = [](TEarthDBFReader*, const AnsiString&, Integer& field) {
      // The field is filled in although the answer is false, which shows that a refused question
      // leaves the column unused.
      field = 0;
      return false;
    };
    o.reader->Open();
    for (Integer i = 0; i < 3; ++i) {
      EXPECT_EQ(o.reader->GetObject(i)->Title(), "New Object");
      // The table still gives the objects their record numbers as IDs, even with no title column
      // chosen.
      EXPECT_EQ(o.reader->GetObject(i)->ID(), i + 1);
    }
  }
  {  // nobody to ask: no field
    Opened o(dir / "b.shp", smdDiscard);
    o.reader->Open();
    EXPECT_EQ(o.reader->TitleColumn(), -1);
    EXPECT_EQ(o.reader->GetObject(2)->Title(), "New Object");
  }
  // Without a table beside the shape file the result differs from having a table with no field:
  // the ID is 0 and the title starts with "NewObject" in one word. Only the first nine characters
  // are compared, because more may follow.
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
  // Correction values are set before Open, since opening already computes the MERs from corrected
  // coordinates.
  o.reader->LongXDivisor = 100000;
  o.reader->LatYDivisor = 100000;
  o.reader->LatYShift = 1.5;
  o.reader->Open();
  TPointLL c = o.reader->GetObject(0)->GetCentroid();
  EXPECT_EQ(c.iLongX, DecimalToEarthUnits(12.34567));
  // The division comes first and the shift is added in degrees: -7654321 / 100000 = -76.54321,
  // plus 1.5 gives -75.04321. Shifting first would move the result by just 0.000015 degrees.
  EXPECT_EQ(c.iLatY, DecimalToEarthUnits(-76.54321 + 1.5));
}

// Coordinates become earth units as decimal degrees do: rounded halves to even,
// whole turns dropped, longitudes wrapped beyond 180 degrees, what is not
// finite 0; also with a correction.
TEST(SHPReader, CoordinatesConvertAsDecimalDegrees) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double unit = 1.0 / GU_DEGREE, past180 = std::nextafter(180.0, 200);
  // Edge cases in degrees. In earth units 0.5 and 1.5 round to 0 and 2, and -2.5 rounds to -2, as
  // halves go to the even neighbour.
  std::vector<double> values = {0.0,  -0.0,    1e-30,        0.5 * unit, 1.5 * unit, -2.5 * unit, 90,    -90, 180,
                                -180, past180, -180.0000001, 359.99999,  360,        -725.25,     1e300, nan, inf};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> degrees(-400, 400);
  std::uniform_int_distribution<Integer> units(-GU_180_DEGREE, GU_180_DEGREE);
  for (int i = 0; i < 4000; ++i) {
    values.push_back(degrees(random));
    // A value exactly between two units, such as 10.5 units, has to round to 10, and 11.5 to 12.
    // The doubles just above and below it have to fall on their own sides, which catches a
    // conversion that loses the last bit.
    double half = (units(random) + 0.5) / GU_DEGREE;  // halves, and the doubles beside them
    values.insert(values.end(), {half, std::nextafter(half, 1e9), std::nextafter(half, -1e9)});
  }
  std::vector<std::pair<double, double>> line;
  // Pairing the list with its own reverse sends each value through both the longitude and the
  // latitude conversion in a single polyline.
  for (size_t i = 0; i < values.size(); ++i) line.emplace_back(values[i], values[values.size() - 1 - i]);
  fs::path dir = TestFolder();
  WriteFile(dir / "v.shp", ShapeFile({PolyContent(3, {line})}, 3));
  // Independent statement of the rule. Values from 360 degrees up lose their whole turns before
  // conversion, so -725.25 becomes -5.25 and 360 becomes 0. Smaller ones skip fmod.
  auto expected = [](double v) {
    if (!std::isfinite(v)) return 0;
    return DecimalToEarthUnits(std::fabs(v) < 360 ? v : std::fmod(v, 360.0));
  };
  for (bool corrected : {false, true}) {
    SCOPED_TRACE(corrected);
    Opened o(dir / "v.shp", smdDiscard);
    if (corrected) o.reader->LongXDivisor = 3, o.reader->LatYShift = 0.25;
    o.reader->Open();
    TPointStore* g = Geo(o.reader, 0)->PointsGroups()->Group(0);
    ASSERT_EQ(g->Count(), Integer(line.size()));
    for (Integer j = 0; j < g->Count(); ++j) {
      auto [x, y] = line[size_t(j)];
      // The correction is applied to the doubles before rounding, in the same way the reader must
      // do it; correcting already rounded units would differ in the last unit.
      if (corrected) x = x / 3, y = y + 0.25;
      // Mod180 is applied to the longitude alone: 359.99999 degrees wraps to just west of 0 as x
      // but stays as it is as y.
      ASSERT_EQ(g->AsLL(j), PointLL(Mod180(expected(x)), expected(y))) << j << ": " << x << ", " << y;
    }
  }
}

TEST(SHPReader, BadFilesGiveClearErrors) {
  fs::path dir = TestFolder();
  std::string good = ShapeFile({PointContent(1, 1), PointContent(2, 2)}, 1);
  std::string negative = good;
  // Byte 104 is 100 for the file header plus 4 for the record number, which is where the first
  // record's content length stands.
  terrova::StoreBE(negative.data() + 104, Integer(-3));
  // One damaged file with the two parts of its message. The magic case passes a length to
  // std::string because its bytes begin with zeros, which would end a C string; 0x270B is 9995. In
  // the truncated case record 2 starts at 100 + 28 = 128 and needs 156 bytes, but 151 are left.
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // the start of the message; the file's name and what is wrong follow
    const char* what;
  } cases[] = {
      {"empty", "", "Invalid SHP file ", ": the file is empty"},
      {"magic", std::string("\0\0\x27\x0b", 4) + good.substr(4), "Invalid SHP file ",
       ": the file code is 9995, not 9994"},
      {"version", good.substr(0, 28) + Bytes().le<Integer>(999).b + good.substr(32), "Invalid SHP file version ",
       ": the version is 999, not 1000"},
      {"short header", good.substr(0, 60), "Invalid SHP file ", ": the header needs 100 bytes, the file has 60"},
      {"truncated", good.substr(0, good.size() - 5), "Truncated SHP file ",
       ": record 2 at offset 128 goes past the end of the file"},
      {"negative length", negative, "Invalid SHP file ", ": record 1 at offset 100 has the negative length -3"},
  };
  for (const Case& c : cases) {
    fs::path f = dir / (std::string(c.name) + ".shp");
    WriteFile(f, c.bytes);
    std::string error = OpenError(f);
    // Finding the text at position 0 means the message starts with it. The second check ties the
    // file's full path directly to the reason, so that neither can be missing.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find(f.string() + c.what), std::string::npos) << c.name << ": " << error;
  }
  Opened missing(dir / "none.shp");
  // A missing file raises nothing, unlike a damaged one: Open returns and the reader stays
  // inactive.
  missing.reader->Open();
  EXPECT_FALSE(missing.reader->Active());
}

TEST(SHPReader, RecordsThatDisagreeWithTheirLengthGiveEmptyObjects) {
  fs::path dir = TestFolder();
  std::string tooMany = PolyContent(5, {{{0, 0}, {1, 0}, {1, 1}}});
  // A million points would need 16,000,000 bytes, while the whole content has 96. The reader must
  // compare the count with the record's length before it uses it.
  terrova::StoreLE(tooMany.data() + 40, Integer(1000000));  // point count past the record
  std::string badStart = PolyContent(3, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}});
  // Byte 48 is the second part start, so the starts become 0 and -7. Clamped to its predecessor
  // the second is 0, which leaves part 0 empty and gives all four points to part 1.
  terrova::StoreLE(badStart.data() + 48, Integer(-7));  // a part start before the first
  std::string shortPoint = Bytes().le<Integer>(1).le<double>(5).b;
  // The content is 4 + 36 = 40 bytes, but the point count of a multipatch ends at byte 44.
  std::string other = Bytes().le<Integer>(31).raw(std::string(36, 'x')).b;  // a multipatch without its counts
  WriteFile(dir / "d.shp", ShapeFile({tooMany, badStart, shortPoint, other, PointContent(4, 4)}));
  Opened o(dir / "d.shp", smdDiscard);
  o.reader->Open();
  ASSERT_EQ(o.reader->Count(), 5);
  EXPECT_EQ(Geo(o.reader, 0)->PointsGroups()->Count(), 0);
  TGroupsStore* g = Geo(o.reader, 1)->PointsGroups();
  ASSERT_EQ(g->Count(), 1);  // the bad start is clamped to the one before: an empty part, no store
  EXPECT_EQ(g->Group(0)->Count(), 4);
  EXPECT_EQ(Geo(o.reader, 2)->PointsGroups()->Count(), 0);
  EXPECT_EQ(Geo(o.reader, 3)->PointsGroups()->Count(), 0);
  // The sound record at the end shows that damaged contents do not disturb finding the records
  // after them.
  EXPECT_EQ(o.reader->GetObject(4)->GetCentroid().iLatY, DecimalToEarthUnits(4));
}

TEST(SHPReader, ZAndMShapesKeepTheirCoordinates) {
  fs::path dir = TestFolder();
  const Parts line = {{{-120.5, 45.25, 10}, {-119.75, 46, 20.5}}, {{1, 2, -3}, {4, 5, 6}, {7, 8, 9}}};
  const Parts ring = {{{0, 0, 100}, {10, 0, 200}, {10, 10, 300}, {0, 0, 100}}};
  const Parts cloud = {{{30, 40, 1}, {31, 41, 2}}};
  // One record type with what its object must show. heights tells whether z has to survive: for M
  // types the measure must not turn up as a height, so the expected height is 0 there.
  struct Case {
    const char* name;
    std::string content;
    bool heights, closed;
    Parts expected;  // for points: one part of one point
  };
  const Case cases[] = {
      {"PointZ",
       Bytes().le<Integer>(11).le<double>(10.5).le<double>(-20.25).le<double>(123).le<double>(0).b,
       true,
       false,
       {{{10.5, -20.25, 123}}}},
      {"PointM",
       Bytes().le<Integer>(21).le<double>(-70).le<double>(33.5).le<double>(7).b,
       false,
       false,
       {{{-70, 33.5, 0}}}},
      {"PolyLineZ", ZMContent(13, line, true, true), true, false, line},
      {"PolygonZ", ZMContent(15, ring, true, false), true, true, ring},
      {"MultiPointZ", ZMContent(18, cloud, true, true, true), true, false, cloud},
      {"PolyLineM", ZMContent(23, line, false, true), false, false, line},
      {"PolygonM without measures", ZMContent(25, ring, false, false), false, true, ring},
      {"MultiPointM", ZMContent(28, cloud, false, true, true), false, false, cloud},
      {"MultiPatch", ZMContent(31, ring, true, true, false, true), true, true, ring},
  };
  std::vector<std::string> contents;
  for (const Case& c : cases) contents.push_back(c.content);
  // An added tenth record that is not in cases, which is why the loop below runs over cases and
  // not over contents.
  contents.push_back(Bytes().le<Integer>(42).le<double>(1).le<double>(2).b);  // no such type
  WriteFile(dir / "z.shp", ShapeFile(contents, 15));

  // The collector exists before Open because complaints about records are made while the file is
  // opened.
  TMessages messages;
  Opened o(dir / "z.shp", smdDiscard);
  o.reader->Open();
  ASSERT_EQ(o.reader->Count(), Integer(contents.size()));
  for (Integer i = 0; i < Integer(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    TGeoDataObject* g = Geo(o.reader, i);
    EXPECT_EQ(g->Closed(), c.closed);
    const Pt& first = c.expected[0][0];
    // Single points are checked through their centroid and not through point groups.
    if (c.expected.size() == 1 && c.expected[0].size() == 1) {
      EXPECT_EQ(g->GetCentroid(), LLH(first.x, first.y, c.heights ? first.z : 0));
      continue;
    }
    ASSERT_EQ(g->PointsGroups()->Count(), Integer(c.expected.size()));
    for (Integer k = 0; k < g->PointsGroups()->Count(); ++k) {
      TPointStore* s = g->PointsGroups()->Group(k);
      // A store keeps heights only for types that have z, so M shapes must not reserve room for
      // them.
      EXPECT_EQ(s->StoreHeight(), c.heights);
      ASSERT_EQ(s->Count(), Integer(c.expected[size_t(k)].size()));
      for (Integer j = 0; j < s->Count(); ++j) {
        const Pt& q = c.expected[size_t(k)][size_t(j)];
        EXPECT_EQ(s->AsLL(j), LLH(q.x, q.y, c.heights ? q.z : 0)) << k << "/" << j;
      }
    }
  }
  // The unknown type is an empty object, and said so once.
  EXPECT_EQ(Geo(o.reader, Integer(std::size(cases)))->PointsGroups()->Count(), 0);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.kinds[0], MSG_KIND_ERROR);
  EXPECT_NE(messages.texts[0].find("z.shp: record 10 has the shape type 42"), std::string::npos) << messages.texts[0];
}

// Opening reads each record's bytes but makes no object: every record gets the
// MER and the closed state its object has, and what is wrong is said at once.
TEST(SHPReader, MappingLoadsNoObject) {
  fs::path dir = TestFolder();
  // Byte 40 of a polygon's content is its point count.
  std::string tooMany = PolyContent(5, {{{0, 0}, {1, 0}, {1, 1}}});
  terrova::StoreLE(tooMany.data() + 40, Integer(1000000));  // point count past the record
  const std::vector<std::string> contents = {
      PolyContent(5, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{20, 2}, {30, 2}, {20, 30}, {20, 2}}}),
      PolyContent(3, {{{-120.5, 45.25}, {-119.75, 46.0}}}),
      PointContent(2.5, -33.125),
      Bytes().le<Integer>(11).le<double>(10.5).le<double>(-20.25).le<double>(123).le<double>(0).b,
      ZMContent(18, {{{30, 40, 1}, {31, 41, 2}}}, true, true, true),
      Bytes().le<Integer>(0).b,
      PolyContent(5, {{{170, 10}, {-170, 10}, {-170, 20}, {170, 20}, {170, 10}}}),  // across the date line
      PolyContent(5, {{{100, 0}, {-100, 0}, {-100, 5}, {100, 0}}}),                 // around the pole
      ZMContent(31, {{{0, 0, 100}, {10, 0, 200}, {10, 10, 300}, {0, 0, 100}}}, true, true, false, true),
      PolyContent(3, {{{-181, 0}, {181, 1}}}),  // beyond the seam
      tooMany,
      Bytes().le<Integer>(42).le<double>(1).le<double>(2).b,
  };
  WriteFile(dir / "m.shp", ShapeFile(contents));
  // The table has one row for each record, so that the objects get their record numbers as IDs;
  // without a table the ID would be 0.
  WriteFile(dir / "m.dbf", DbfFile({{"NAME", 8}}, std::vector<std::vector<std::string>>(contents.size(), {"n"})));
  TMessages messages;
  Opened o(dir / "m.shp", smdDiscard);
  // Counts object creations through the earth's event. It has to be connected before Open, or
  // objects made during the mapping would go unnoticed.
  struct Counter {
    Integer n = 0;
    void Loaded(TCustomEarth*, TEarthObject*) { ++n; }
  } loads;
  o.earth.OnObjectCreate = MakeMethod<&Counter::Loaded>(&loads);
  o.reader->Open();
  EXPECT_EQ(loads.n, 0);
  ASSERT_EQ(o.reader->Count(), Integer(contents.size()));
  ASSERT_EQ(messages.texts.size(), 2u);
  EXPECT_NE(messages.texts[0].find("record 11 (shape type 5) does not fit its length"), std::string::npos)
      << messages.texts[0];
  EXPECT_NE(messages.texts[1].find("record 12 has the shape type 42"), std::string::npos) << messages.texts[1];
  std::vector<std::pair<TMER, bool>> mapped;
  // All MERs and states are collected before the first object is loaded. Taken one at a time
  // beside GetObject, they could come from a loaded object instead of the mapping.
  for (Integer i = 0; i < o.reader->Count(); ++i)
    mapped.emplace_back(o.reader->GetMER(i), HasState(o.reader->GetState(i), osClosed));
  EXPECT_EQ(loads.n, 0);
  for (Integer i = 0; i < o.reader->Count(); ++i) {
    SCOPED_TRACE(i);
    TEarthObject* obj = o.reader->GetObject(i);
    EXPECT_EQ(obj->Closed(), mapped[size_t(i)].second);
    // Clearing the flag forces the object to compute its MER anew. Otherwise it could just return
    // the mapped value, and the comparison would prove nothing.
    obj->Exclude(osValidMER);  // computed again from the object's points
    EXPECT_EQ(obj->GetObjectMER(), mapped[size_t(i)].first);
    EXPECT_EQ(obj->ID(), i + 1);
  }
  EXPECT_EQ(loads.n, o.reader->Count());
  EXPECT_EQ(messages.texts.size(), 2u);  // said once per opening
  EXPECT_TRUE(mapped[0].second);
  EXPECT_FALSE(mapped[1].second);
}

// Mapped MERs are the loaded objects' MERs also for random shapes: near 0,
// near ±90 and ±180 degrees, beyond them, across the date line, corrected.
TEST(SHPReader, MappedMERsAreTheObjectsMERs) {
  // The fixed seed makes a failing record number reproducible from run to run with the same
  // standard library.
  std::mt19937_64 random(11);
  auto pick = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  const double centres[] = {0, 0.005, 45, 89.9999, 90, 120, 179.99995, 180, 200};
  std::vector<std::string> contents;
  for (int r = 0; r < 600; ++r) {
    std::vector<std::vector<std::pair<double, double>>> parts(1 + r % 3);
    for (auto& part : parts) {
      double cx = centres[random() % std::size(centres)] * (random() % 2 ? 1 : -1);
      // Latitude centres are half the listed values, so 180 gives the pole at 90 and 200 gives
      // 100, which is beyond it. The signs are drawn separately for x and y.
      double cy = centres[random() % std::size(centres)] * (random() % 2 ? 0.5 : -0.5);
      // The spread is drawn on a logarithmic scale, from 1e-8 to about 32 degrees, so shapes
      // smaller than one rounding step turn up as well as ones that reach across the date line.
      double spread = std::pow(10.0, pick(-8, 1.5));
      for (int k = 0, n = 1 + int(random() % 12); k < n; ++k)
        part.emplace_back(cx + pick(-spread, spread), cy + pick(-spread, spread));
    }
    // Records go round in fours by r: polyline, polygon, polyline, multipoint. A multipoint uses
    // the first part alone.
    if (r % 4 == 3) {  // a multipoint
      Bytes c;
      c.le<Integer>(8);
      for (int i = 0; i < 4; ++i) c.le<double>(0);
      c.le<Integer>(Integer(parts[0].size()));
      for (auto& [x, y] : parts[0]) c.le<double>(x).le<double>(y);
      contents.push_back(c.b);
    } else {
      contents.push_back(PolyContent(r % 2 ? 5 : 3, parts));
    }
  }
  fs::path dir = TestFolder();
  WriteFile(dir / "r.shp", ShapeFile(contents));
  for (bool corrected : {false, true}) {
    SCOPED_TRACE(corrected);
    Opened o(dir / "r.shp", smdDiscard);
    // A negative divisor reverses the order of longitudes, so the west edge now comes from the
    // largest x. MERs taken from uncorrected extremes would have their sides swapped.
    if (corrected) o.reader->LongXDivisor = -2, o.reader->LatYDivisor = 3, o.reader->LongXShift = 0.5;
    o.reader->Open();
    ASSERT_EQ(o.reader->Count(), Integer(contents.size()));
    for (Integer i = 0; i < o.reader->Count(); ++i) {
      TMER mapped = o.reader->GetMER(i);
      TEarthObject* obj = o.reader->GetObject(i);
      obj->Exclude(osValidMER);
      ASSERT_EQ(obj->GetObjectMER(), mapped) << i;
    }
  }
}

TEST(SHPReader, EmptyPartsMakeNoPointStores) {
  fs::path dir = TestFolder();
  constexpr Integer kEmpty = 100000;
  Bytes c;
  c.le<Integer>(5);
  for (int i = 0; i < 4; ++i) c.le<double>(0);
  // One more part than kEmpty, but three points in all. The last part runs from 0 to the point
  // count and gets all of them; each other part starts and ends at 0.
  c.le<Integer>(kEmpty + 1).le<Integer>(3);
  for (Integer k = 0; k < kEmpty + 1; ++k) c.le<Integer>(0);  // every part starts at 0: all but the last are empty
  for (double v : {0.0, 0.0, 1.0, 0.0, 1.0, 1.0}) c.le<double>(v);
  std::string points = ZMContent(5, {{{0, 0, 0}, {1, 1, 0}}}, false, false);
  // At 16 bytes a point, this count times 16 is 34359738352, which wraps to -16 in 32 bits and
  // would seem to fit. The length check has to be done in a wider type or by division.
  terrova::StoreLE(points.data() + 40, Integer(0x7FFFFFFF));  // more points than the record holds
  WriteFile(dir / "p.shp", ShapeFile({c.b, points}));
  TMessages messages;
  Opened o(dir / "p.shp", smdDiscard);
  o.reader->Open();
  TGroupsStore* g = Geo(o.reader, 0)->PointsGroups();
  ASSERT_EQ(g->Count(), 1);
  EXPECT_EQ(g->Group(0)->Count(), 3);
  EXPECT_EQ(g->Group(0)->AsLL(2), DecimalToPointLL(1, 1));
  EXPECT_EQ(Geo(o.reader, 1)->PointsGroups()->Count(), 0);
  // One message for two records: the empty parts of record 1 are valid and are not reported.
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_NE(messages.texts[0].find("p.shp: record 2 (shape type 5) does not fit its length"), std::string::npos)
      << messages.texts[0];
}

TEST(SHPReader, CoordinatesThatAreNotDegreesAreReported) {
  fs::path dir = TestFolder();
  const std::string projected =
      R"(PROJCS["Some_Transverse_Mercator",GEOGCS["GCS",DATUM["D",SPHEROID["S",6378137,298.257223563]],)"
      R"(PRIMEM["Greenwich",0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],UNIT["Meter",1]])";
  const std::string geographic =
      R"(GEOGCS["GCS",DATUM["D",SPHEROID["S",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["Degree",0.0174532925199433]])";
  // One file and what must be said about it. In the first case the coordinates 30, 40 would pass
  // as degrees, so the message can come only from the .prj. A longitude of 350 is accepted, a
  // latitude of 203 is not.
  struct Case {
    const char* name;
    std::string prj;  // empty: none
    double x, y;
    const char* said;  // nullptr: nothing said
  } cases[] = {
      {"projected system", projected, 30, 40, ".prj names a projected coordinate system"},
      {"metres without a .prj", "", 500000, 4000000, "the coordinates are not geographic"},
      {"latitudes beyond the pole", geographic, 20, 203, "the coordinates are not geographic"},
      {"degrees", geographic, -179.5, 89.9, nullptr},
      {"longitudes from 0 to 360", "", 350, -10, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index names a folder of its own, because the files are all called u and a .prj
    // left by one case would be found by the next.
    fs::path sub = dir / std::to_string(&c - cases);
    fs::create_directories(sub);
    // Both points are equally wrong, yet one message is expected: the report is for the file, not
    // for each record.
    WriteFile(sub / "u.shp", ShapeFile({PointContent(c.x, c.y), PointContent(c.x, c.y)}, 1));
    if (!c.prj.empty()) WriteFile(sub / "u.prj", c.prj);
    TMessages messages;
    Opened o(sub / "u.shp", smdDiscard);
    o.reader->Open();
    ASSERT_EQ(o.reader->Count(), 2);
    // Read as degrees all the same.
    EXPECT_EQ(o.reader->GetObject(1)->GetCentroid().iLatY, DecimalToEarthUnits(c.y));
    if (!c.said) {
      // The text after the check is evaluated only when the expectation fails, and then texts has
      // an element to show.
      EXPECT_TRUE(messages.texts.empty()) << messages.texts[0];
      continue;
    }
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.kinds[0], MSG_KIND_ERROR);
    EXPECT_EQ(messages.texts[0].rfind("SHP file " + (sub / "u.shp").string() + ": ", 0), 0u) << messages.texts[0];
    EXPECT_NE(messages.texts[0].find(c.said), std::string::npos) << messages.texts[0];
  }
}

TEST(SHPReader, AnObjectWhoseRecordRaisesIsFreed) {
  fs::path dir = TestFolder();
  // Type 8, a multipoint with a zero box and two points. With the polygon, the point and the null
  // shape, four kinds of record go through the failing read.
  std::string multipoint = Bytes().le<Integer>(8).le<double>(0).le<double>(0).le<double>(0).le<double>(0).le<Integer>(2)
                               .le<double>(1).le<double>(2).le<double>(3).le<double>(4).b;
  WriteFile(dir / "f.shp", ShapeFile({PolyContent(5, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}), PointContent(-20, 30),
                                      multipoint, Bytes().le<Integer>(0).b}));
  terrova::SetFreeNotifyHook(&Freed);
  // The guard is declared before the reader and so runs after the reader is gone. Objects freed
  // while the fixture is torn down are still reported to a valid hook, and later tests find none
  // installed.
  terrova::TScopeGuard unhook([] { terrova::SetFreeNotifyHook(nullptr); });
  OpenedAs<TSeekFaultSHPReader> o(dir / "f.shp", smdDiscard);
  o.reader->Open();
  ASSERT_EQ(o.reader->Count(), 4);
  for (Integer i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    o.reader->UnloadObjects();  // mapping the file loaded them
    o.reader->made.clear();
    // Both lists are cleared after unloading, so that objects from the previous round do not count
    // as made or freed in this one.
    gFreed.clear();
    o.reader->seeksLeft = 1;  // the seek past the record
    EXPECT_THROW(o.reader->GetObject(i), EReadError);
    ASSERT_EQ(o.reader->made.size(), 1u);
    // Equality of the lists means that the one object made was freed, and exactly once.
    EXPECT_EQ(gFreed, o.reader->made);
    // The record stays unloaded and reads once the stream works.
    TGeoDataObject* again = Geo(o.reader, i);
    ASSERT_NE(again, nullptr);
    // A second call returns the same object, so the retry really stored it with its record.
    EXPECT_EQ(o.reader->GetObject(i), again);
  }
  EXPECT_EQ(Geo(o.reader, 1)->GetCentroid().iLatY, DecimalToEarthUnits(30));
  EXPECT_EQ(Geo(o.reader, 2)->PointsGroups()->Group(0)->Count(), 2);
}

TEST(SHPReader, MetadataCacheIsUsedAndRebuiltWhenStale) {
  fs::path dir = TestFolder();
  WriteFile(dir / "e.shp", ShapeFile({PolyContent(5, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}), PointContent(-20, 30)}));
  TMER first;
  {
    Opened o(dir / "e.shp");
    o.reader->Open();
    // Mapped tells whether the records were read from the shape file, as opposed to taking their
    // data from the cache. The tests use it to see which way an opening went.
    EXPECT_TRUE(o.earth.Mapped());
    first = o.reader->GetMER(0);
  }
  // The fixture's scope has ended by now, so the reader is gone before the cache is looked at or
  // changed.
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
  fs::last_write_time(cache, t - std::chrono::seconds(1));
  {
    Opened o(dir / "e.shp");
    o.reader->Open();
    EXPECT_TRUE(o.earth.Mapped());
  }
  // The rebuilt cache has been written again and is no longer older than the data, so the next
  // opening could use it.
  EXPECT_GE(fs::last_write_time(cache), t);
  // A cache that does not read is replaced by a mapping.
  std::string bytes = ReadFile(cache);
  // The first ten bytes remain, so the start still looks like a cache but the rest cannot be read.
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
  // The text must survive unchanged: a foreign file that happens to have the cache's name is not
  // overwritten.
  EXPECT_EQ(ReadFile(cache), "not a cache");
}

TEST(SHPReader, MetadataCacheBelongsToItsFile) {
  fs::path dir = TestFolder();
  const char* saved = std::getenv("XDG_CACHE_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards saved
  // only tells whether the variable was set at all, so that the guard can restore an unset
  // variable as unset.
  std::string before = saved ? saved : "";
  terrova::TScopeGuard restore([&] {
    if (saved) setenv("XDG_CACHE_HOME", before.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
  });
  setenv("XDG_CACHE_HOME", (dir / "user").string().c_str(), 1);
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "data");
  // Two files with the same name in different folders, with three and two records, so that a cache
  // taken from the wrong one shows in the count.
  const fs::path a = dir / "a" / "countries.shp", b = dir / "b" / "countries.shp";
  const std::string aBytes = ShapeFile({PointContent(1, 1), PointContent(2, 2), PointContent(3, 3)}, 1);
  WriteFile(a, aBytes);
  WriteFile(b, ShapeFile({PolyContent(5, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}), PointContent(-20, 30)}));
  // Opens one file with a given cache location and checks whether it was mapped. A failed ASSERT
  // leaves only this lambda, not the test.
  auto openAs = [&](const fs::path& file, TSaveMetaDataLocation where, const std::string& data, Integer count,
                    bool mapped) {
    Opened o(file, where);
    o.earth.SetDataDirectory(data);
    o.reader->Open();
    EXPECT_EQ(o.earth.Mapped(), mapped) << file;
    ASSERT_EQ(o.reader->Count(), count) << file;
    for (Integer i = 0; i < count; ++i) o.reader->GetObject(i);  // every record reads
  };
  struct Case {
    const char* name;
    TSaveMetaDataLocation where;
    std::string data;
  } cases[] = {
      {"in the data folder", smdInDataDirectory, (dir / "data").string() + "/"},
      {"in the data folder, none given", smdInDataDirectory, ""},
      {"in the user's cache folder", smdWithExeFile, ""},
      {"beside the file", smdWithDataFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "user");  // two of the cases share it
    // Both files are mapped first and then opened again in the same order. If they shared one
    // cache file, the entry for a would have replaced the one for b, and the third opening would
    // have to map.
    openAs(b, c.where, c.data, 2, true);
    openAs(a, c.where, c.data, 3, true);
    openAs(b, c.where, c.data, 2, false);
    openAs(a, c.where, c.data, 3, false);
  }
  // With no data folder given, the cache must not land in the working directory, and in a data
  // folder it must not carry the bare file name, which both files share.
  EXPECT_FALSE(fs::exists(fs::current_path() / "countries.shp.md"));
  EXPECT_FALSE(fs::exists(dir / "data" / "countries.shp.md"));

  // A file of another size with the same time, and a cache moved beside another file, are mapped again.
  auto time = fs::last_write_time(a);
  // Appends a fourth record with its own header: number 4 and 10 words for 20 bytes. The file
  // header still states the 184 bytes of three records while the file has 212, and four records
  // are expected all the same.
  WriteFile(a, aBytes + PointContent(4, 4).insert(0, Bytes().be<Integer>(4).be<Integer>(10).b));
  // Putting the old time back leaves the size as the only sign that the data changed.
  fs::last_write_time(a, time);
  openAs(a, smdWithDataFile, "", 4, true);
  // The cache of b now lies under the name that belongs to a. It must be rejected and replaced,
  // which the last opening shows by not mapping.
  fs::copy_file(dir / "b" / "countries.shp.md", dir / "a" / "countries.shp.md", fs::copy_options::overwrite_existing);
  openAs(a, smdWithDataFile, "", 4, true);
  openAs(a, smdWithDataFile, "", 4, false);
}

TEST(SHPReader, DbfTable) {
  fs::path dir = TestFolder();
  std::string dbf = DbfFile({{"NAME", 6}, {"LONGFIELD", 200}}, {{"abc", "tail"}});
  // The second field claims more bytes than the record holds.
  WriteFile(dir / "t.dbf", dbf);
  // The table is opened by itself here, without a shape file or a layer.
  TEarthDBFReader t((dir / "t.dbf").string());
  EXPECT_EQ(t.FieldCount(), 2);
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.GetFieldName(1), "LONGFIELD");
  EXPECT_EQ(t.GetFieldType(0), 'C');
  // Records count from 1, like the record numbers of a shape file, while fields count from 0.
  t.GotoRecord(1);
  EXPECT_EQ(t.GetFieldValue(0), "abc");
  EXPECT_EQ(t.GetFieldValue(1), "tail");
  // An index past the last field gives an empty string and raises nothing, and so does a record
  // past the end.
  EXPECT_EQ(t.GetFieldValue(2), "");  // the field count itself
  t.GotoRecord(5);                     // past the file
  EXPECT_EQ(t.GetFieldValue(0), "");

  std::string wrong = dbf;
  wrong[0] = 4;
  WriteFile(dir / "w.dbf", wrong);
  // The claimed header is 32 + 2 * 32 + 1 = 97 bytes and a record is 1 + 6 + 200 = 207 bytes,
  // which are the numbers in the expected message.
  WriteFile(dir / "x.dbf", dbf.substr(0, 40));  // the header is longer than the file
  WriteFile(dir / "y.dbf", dbf.substr(0, 20));
  const std::pair<const char*, const char*> bad[] = {
      {"w.dbf", " starts with the version byte 4, not 3 or 131"},
      {"x.dbf", " claims a header of 97 bytes and records of 207 bytes in 40 bytes"},
      {"y.dbf", " is shorter than its 32-byte header"},
  };
  for (auto [name, what] : bad) {
    // Stays "opened" if the constructor raises nothing, so that the comparison below fails and
    // shows it.
    std::string error = "opened";
    try {
      TEarthDBFReader w((dir / name).string());
    } catch (const EDBFException& e) {
      error = e.Message;
    }
    EXPECT_EQ(error, "Unsupported DBase III version in Stream: " + (dir / name).string() + what);
  }
}

TEST(SHPReader, ViewFileElement) {
  fs::path dir = TestFolder();
  TReaderEarth earth;
  // The data folder is set with its closing slash. File names below it are saved relative to it,
  // hence "sub/f.shp" below.
  earth.SetDataDirectory(dir.string() + "/");
  TEarthLayer* layer = earth.Layers()->AddNew();
  auto* r = new TEarthSHPReader(layer);
  layer->SetObjects(r);
  // No such file exists. Saving and loading the settings works without opening the reader.
  r->SetFileName((dir / "sub" / "f.shp").string());
  r->LongXDivisor = 2.5;
  r->SetTitleColumn(3);
  // The caller owns the returned element.
  std::unique_ptr<TGXML_Element> e(r->SaveEnvironment());
  EXPECT_EQ(XMLReadString(e.get(), "Class", ""), "TEarthSHPReader");
  // The defaults passed to these reads differ from the expected values, so a missing attribute
  // cannot pass unnoticed.
  EXPECT_EQ(XMLReadString(e.get(), "Filename", ""), "sub/f.shp");
  EXPECT_EQ(XMLReadFloat(e.get(), "LongXDivisor", 0), 2.5);
  EXPECT_EQ(XMLReadInteger(e.get(), "TitleColumn", 0), 3);

  TEarthLayer* other = earth.Layers()->AddNew();
  auto* back = new TEarthSHPReader(other);
  other->SetObjects(back);
  back->LoadEnvironment(e.get());
  EXPECT_EQ(back->LongXDivisor, 2.5);
  EXPECT_EQ(back->TitleColumn(), 3);
  // The loaded name stays relative, exactly as it was saved.
  EXPECT_EQ(back->FileName(), "sub/f.shp");
}

// Shape files written by GDAL from a GeoJSON of our own.
TEST(SHPReader, FilesWrittenByGdal) {
  // Without the tool the test is skipped and does not count as failed.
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
  // Accepts the first column, which holds the name property in both files.
  auto first = [](TEarthDBFReader*, const AnsiString&, Integer& field) {
    field = 0;
    return true;
  };
  {
    Opened o(dir / "poly.shp", smdDiscard);
    o.earth.questions.titleField = first;
    o.reader->Open();
    ASSERT_EQ(o.reader->Count(), 2);
    TGeoDataObject* lake = Geo(o.reader, 0);
    EXPECT_EQ(lake->Title(), "Lake");
    ASSERT_EQ(lake->PointsGroups()->Count(), 2);
    // GDAL writes the outer ring clockwise: the same points, in some order.
    std::vector<std::pair<double, double>> ring;
    TPointStore* outer = lake->PointsGroups()->Group(0);
    for (Integer i = 0; i < outer->Count(); ++i) ring.emplace_back(Deg(outer->AsLL(i).iLongX), Deg(outer->AsLL(i).iLatY));
    EXPECT_NE(std::find(ring.begin(), ring.end(), std::make_pair(11.5, 21.75)), ring.end());
    // The two polygons of the MultiPolygon share one record and come back as two groups of one
    // object.
    EXPECT_EQ(Geo(o.reader, 1)->PointsGroups()->Count(), 2);
    EXPECT_EQ(Geo(o.reader, 1)->Title(), "Isles");
  }
  Opened o(dir / "pts.shp", smdDiscard);
  o.earth.questions.titleField = first;
  o.reader->Open();
  ASSERT_EQ(o.reader->Count(), 2);
  TPointLL q = o.reader->GetObject(0)->GetCentroid();
  // Conversion rounds to whole earth units, so one unit is the allowed difference.
  EXPECT_NEAR(Deg(q.iLongX), -78.4678, 1.0 / GU_DEGREE);
  EXPECT_NEAR(Deg(q.iLatY), -0.1807, 1.0 / GU_DEGREE);
  // The feature without a geometry keeps its record and with it its title.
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
      // Height is added to the lower edge in 64 bits, so that a wrong, very large MER cannot wrap
      // and pass the check.
      EXPECT_LE(Int64(m.iLatY) + m.iHeightY, GU_90_DEGREE);
    }
    // On average there is at least one point to a record, which catches a reader that returns
    // mostly empty objects.
    EXPECT_GE(points, o.reader->Count()) << name;
    if (HaveTool("ogrinfo")) {
      std::string info = RunTool("ogrinfo -so -al '" + (world / name).string() + "'");
      auto at = info.find("Feature Count: ");
      // A missing label has to stop the test here, because npos + 15 would wrap to a small index
      // and read a number from the wrong place.
      ASSERT_NE(at, std::string::npos);
      // The label is 15 characters long, and stoi stops at the first character after the digits.
      EXPECT_EQ(std::stoi(info.substr(at + 15)), o.reader->Count()) << name;
    }
  }
}
