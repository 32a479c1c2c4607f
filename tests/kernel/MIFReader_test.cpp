/*
 * Feeds small MIF and MID files, written on the spot, to the reader and checks the geometry,
 * styles and titles it makes of them. The helper struct sets up an Earth with one layer whose
 * object store is the reader, and the test then calls Open itself, so that it can also watch a
 * failure. Further tests open a file twice to compare a fresh scan with the metadata cache, read a
 * file produced by GDAL, and make sure that damaged or unsupported files leave the reader
 * inactive.
 */
#include <gtest/gtest.h>

#include "GIS_ClassesAttributes.h"
#include "GIS_MIFReader.h"
#include "GIS_Presenters.h"
#include "ReaderTestSupport.h"

using namespace readers_test;

namespace {

// Prepares everything for opening but does not open. The location for the metadata is set on the
// Earth, and the reader is attached to the layer and given its file, before a test can call Open.
struct Opened {
  TReaderEarth earth;
  TEarthLayer* layer;
  TEarthMIFReader* reader;
  explicit Opened(const fs::path& file, TSaveMetaDataLocation where = smdDiscard) {
    earth.location = where;
    layer = earth.Layers()->AddNew();
    reader = new TEarthMIFReader(layer);
    layer->SetObjects(reader);
    reader->SetFileName(file.string());
  }
};

// Ends after the Data line, so a test only appends objects. The MID rows have to match the two
// columns, and the first of them, name, supplies the titles.
const char* kHeader = "Version 300\nCharset \"Neutral\"\nDelimiter \",\"\nCoordSys Earth Projection 1, 104\n"
                      "Columns 2\n  name Char(20)\n  pop Integer\nData\n\n";
}  // namespace

TEST(MIFReader, ObjectsStylesAndTitles) {
  fs::path dir = TestFolder();
  // Seven objects against six MID rows: the text object comes last and has no row, as it takes its
  // title from its own string. Keywords in capitals and objects without style clauses are mixed in
  // on purpose to cover both forms.
  WriteFile(dir / "a.mif", std::string(kHeader) +
                               "Region 2\n  3\n0 0\n1 0\n1 1\n  3\n5 5\n6 5\n6 6\n    Pen (2,2,16711680)\n"
                               "    Brush (2,65280)\n    Center 0.5 0.5\n"
                               "Pline 3\n0 0\n1 0.5\n2 0.25\n    Pen (1,5,0)\n    Smooth\n"
                               "PLINE MULTIPLE 2\n  2\n0 0\n1 1\n  2\n2 2\n3 3\n"
                               "Line 1 2 3 4\n    Pen (3,1,255)\n"
                               "Point -78.5 -0.25\n    Symbol (35,0,12)\n"
                               "Point 7 8\n"
                               "Text\n    \"Two\\nLines\"\n    10 20 11 20.5\n    Font (\"Arial\",0,0,16711680)\n"
                               "    Angle 45\n    Justify Center\n");
  WriteFile(dir / "a.mid", "\"Lake\",7\n\"Road\",3\n\"Two, parts\",1\n\"Seg\",0\n\"Quito\",2\n\"Spot\",9\n");
  Opened o(dir / "a.mif");
  o.reader->Open();
  ASSERT_TRUE(o.reader->Active());
  EXPECT_EQ(o.reader->Version(), 300);
  EXPECT_EQ(o.reader->MIDDelimiter, ",");
  EXPECT_EQ(o.reader->MIFCoordSys, "CoordSys Earth Projection 1, 104");
  // Each column is kept as a name=type pair in one string.
  EXPECT_EQ(o.reader->MIDColumnNames()->Strings(0), "name=Char(20)");
  ASSERT_EQ(o.reader->Count(), 7);

  TGeoDataObject* region = Geo(o.reader, 0);
  EXPECT_TRUE(region->Closed());
  EXPECT_EQ(region->PointsGroups()->Count(), 2);
  EXPECT_EQ(region->Title(), "Lake");
  // An object holds only the id of its style; the pen and brush are found by looking that id up
  // among the reader's presenters.
  auto* poly = dynamic_cast<TPolygonPresenter*>(o.reader->Presenters()->ByID(region->PresenterID(), false));
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->PolyPen()->PenColor(), TColor(0x0000FF));  // MIF red is $0000FF
  EXPECT_EQ(poly->PolyPen()->PenWidth(), 2);
  EXPECT_EQ(poly->PolyPen()->PenStyle(), psSolid);
  EXPECT_EQ(poly->PolyBrush()->BrushStyle(), gbsSolid);  // pattern 2
  EXPECT_EQ(poly->PolyBrush()->BrushColor(), TColor(0x00FF00));

  TGeoDataObject* pline = Geo(o.reader, 1);
  EXPECT_FALSE(pline->Closed());
  EXPECT_EQ(pline->PointsGroups()->Group(0)->Count(), 3);
  EXPECT_EQ(pline->Title(), "Road");
  auto* line = dynamic_cast<TPolylinePresenter*>(o.reader->Presenters()->ByID(pline->PresenterID(), false));
  ASSERT_NE(line, nullptr);
  // The second number of the Pen clause is the pattern: 2 gives a solid line, 5 a dashed one and
  // 1, used by the Line object below, none at all.
  EXPECT_EQ(line->PolyPen()->PenStyle(), psDash);

  TGeoDataObject* multi = Geo(o.reader, 2);
  EXPECT_EQ(multi->PointsGroups()->Count(), 2);
  EXPECT_EQ(multi->Title(), "Two, parts");  // the delimiter inside quotes stays
  EXPECT_EQ(multi->PointsGroups()->Group(1)->AsLL(1), DecimalToPointLL(3, 3));

  TGeoDataObject* seg = Geo(o.reader, 3);
  EXPECT_EQ(seg->PointsGroups()->Group(0)->AsLL(1), DecimalToPointLL(3, 4));
  auto* segPresenter = dynamic_cast<TBasePolyPresenter*>(o.reader->Presenters()->ByID(seg->PresenterID(), false));
  ASSERT_NE(segPresenter, nullptr);
  EXPECT_EQ(segPresenter->PolyPen()->PenStyle(), psClear);

  EXPECT_EQ(o.reader->GetObject(4)->GetCentroid(), DecimalToPointLL(-78.5, -0.25));
  EXPECT_EQ(o.reader->GetObject(4)->Title(), "Quito");
  // A point without a symbol clause does not swallow the next object.
  EXPECT_EQ(o.reader->GetObject(5)->GetCentroid(), DecimalToPointLL(7, 8));
  EXPECT_EQ(o.reader->GetObject(5)->Title(), "Spot");

  TEarthObject* text = o.reader->GetObject(6);
  // The \n inside the quoted text is a backslash and a letter, and becomes a blank in the title.
  EXPECT_EQ(text->Title(), "Two Lines");
  EXPECT_EQ(text->GetCentroid(), DecimalToPointLL(10, 20));
  auto* tp = dynamic_cast<TPointPresenter*>(o.reader->Presenters()->ByID(text->PresenterID(), false));
  ASSERT_NE(tp, nullptr);
  // The angle is held in tenths of a degree, so 45 becomes 450.
  EXPECT_EQ(tp->TitleFont()->FontAngle(), 450);
  EXPECT_EQ(tp->TitleFont()->FontUnit(), euMeter);
  // The size comes from the height of the text's box, 20.5 - 20 = 0.5 degrees of latitude,
  // converted to metres and rounded.
  EXPECT_EQ(tp->TitleFont()->FontSize(), Integer(Round(EarthUnitsTo(DecimalToEarthUnits(0.5), euMeter))));
}

TEST(MIFReader, WithoutMidAndCoordinateSystems) {
  fs::path dir = TestFolder();
  WriteFile(dir / "b.mif", std::string(kHeader) + "Region 1\n  3\n0 0\n1 0\n1 1\nPline 2\n0 0\n1 1\n");
  {
    Opened o(dir / "b.mif");
    o.reader->Open();
    ASSERT_EQ(o.reader->Count(), 2);
    // There is no b.mid, so the titles fall back to a default chosen by the kind of object.
    EXPECT_EQ(o.reader->GetObject(0)->Title(), "New Polygon");
    EXPECT_EQ(o.reader->GetObject(1)->Title(), "New Polyline");
  }
  WriteFile(dir / "c.mif", "Version 300\nCoordSys NonEarth Units \"m\"\nData\nPline 2\n0 0\n1 1\n");
  Opened o(dir / "c.mif");
  try {
    o.reader->Open();
    FAIL() << "a non-earth table opened";
  } catch (const EEarthException& e) {
    EXPECT_EQ(e.Message, "MIF Import only supports Lat/Long tables.");
  }
  EXPECT_FALSE(o.reader->Active());

  // The region announces 30 points and the file holds 2.
  WriteFile(dir / "d.mif", std::string(kHeader) + "Region 1\n  30\n0 0\n1 0\n");
  Opened t(dir / "d.mif");
  EXPECT_THROW(t.reader->Open(), EEarthException);  // the file ends inside the region
  // A coordinate that is no number surfaces as a conversion error, not as the reader's own
  // exception type.
  WriteFile(dir / "e.mif", std::string(kHeader) + "Pline 2\n0 zero\n1 1\n");
  Opened bad(dir / "e.mif");
  EXPECT_THROW(bad.reader->Open(), EConvertError);
}

TEST(MIFReader, HelpersAndColours) {
  EXPECT_EQ(TEarthMIFReader::MIFColor(16711680), TColor(0x0000FF));
  EXPECT_EQ(TEarthMIFReader::MIFColor(0x123456), TColor(0x563412));
  // The list starts as null and SplitString creates it through the reference; the caller deletes
  // it. The second call leaves only its own parts, so "abc" stands at index 0.
  TStringList* list = nullptr;
  // A delimiter at the end adds no empty part: "a,b," counts 2, not 3.
  EXPECT_EQ(TEarthMIFReader::SplitString("a,b,", ",", list), 2);
  EXPECT_EQ(TEarthMIFReader::SplitString("abc", ",", list), 1);
  EXPECT_EQ(list->Strings(0), "abc");
  delete list;
  EXPECT_EQ(TEarthMIFReader::ReplaceAll("a\\nb\\n", "\\n", " "), "a b ");
}

TEST(MIFReader, MetadataCache) {
  fs::path dir = TestFolder();
  // Both points have the same symbol and share one presenter, which the count of 1 at the end
  // confirms for the cached read as well.
  WriteFile(dir / "m.mif", std::string(kHeader) + "Point 1 2\n    Symbol (35,0,12)\nPoint 3 4\n    Symbol (35,0,12)\n");
  WriteFile(dir / "m.mid", "\"A\",1\n\"B\",2\n");
  {
    // The first open scans the file and leaves the cache beside it. The block then ends this Earth
    // and its reader, so the second open can only draw on what is on disk.
    Opened o(dir / "m.mif", smdWithDataFile);
    o.reader->Open();
    EXPECT_TRUE(o.earth.Mapped());
  }
  ASSERT_TRUE(fs::exists(dir / "m.mif.md"));
  Opened o(dir / "m.mif", smdWithDataFile);
  o.reader->Open();
  EXPECT_FALSE(o.earth.Mapped());
  ASSERT_EQ(o.reader->Count(), 2);
  EXPECT_EQ(o.reader->GetObject(1)->Title(), "B");
  EXPECT_EQ(o.reader->GetObject(1)->GetCentroid(), DecimalToPointLL(3, 4));
  // The header values must come back as well, although the second open does not map the file
  // again.
  EXPECT_EQ(o.reader->MIFCoordSys, "CoordSys Earth Projection 1, 104");
  EXPECT_EQ(o.reader->Presenters()->Count(), 1);
}

// A MIF file written by GDAL reads to what ogrinfo reports.
TEST(MIFReader, FilesWrittenByGdal) {
  if (!HaveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
  fs::path dir = TestFolder();
  // The polygon has a hole and the third feature has two lines, so each of them must arrive as one
  // object with two point groups.
  WriteFile(dir / "in.geojson", R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Lake","pop":7},"geometry":{"type":"Polygon","coordinates":[[[10.5,20.25],[11.5,20.25],[11.5,21.75],[10.5,20.25]],[[10.9,20.5],[11.1,20.5],[11.1,20.9],[10.9,20.5]]]}},
{"type":"Feature","properties":{"name":"Road","pop":3},"geometry":{"type":"LineString","coordinates":[[0,0],[1,0.5],[2,0.25]]}},
{"type":"Feature","properties":{"name":"Two","pop":1},"geometry":{"type":"MultiLineString","coordinates":[[[0,0],[1,1]],[[2,2],[3,3]]]}},
{"type":"Feature","properties":{"name":"Quito","pop":2},"geometry":{"type":"Point","coordinates":[-78.4678,-0.1807]}}
]})");
  ASSERT_EQ(std::system(("ogr2ogr -f 'MapInfo File' -dsco FORMAT=MIF '" + (dir / "out.mif").string() + "' '" +
                         (dir / "in.geojson").string() + "' 2>/dev/null").c_str()), 0);
  Opened o(dir / "out.mif");
  o.reader->Open();
  ASSERT_EQ(o.reader->Count(), 4);
  std::string info = RunTool("ogrinfo -al '" + (dir / "out.mif").string() + "'");
  // Compares with the attribute lines ogrinfo prints, so the titles are checked against a second,
  // independent reader.
  for (Integer i = 0; i < 4; ++i)
    EXPECT_NE(info.find("name (String) = " + o.reader->GetObject(i)->Title()), std::string::npos) << i;
  EXPECT_EQ(Geo(o.reader, 0)->PointsGroups()->Count(), 2);
  EXPECT_EQ(Geo(o.reader, 2)->PointsGroups()->Count(), 2);
  TPointLL q = o.reader->GetObject(3)->GetCentroid();
  // The tolerance is one coordinate unit expressed in degrees, the finest step the conversion can
  // be held to.
  EXPECT_NEAR(Deg(q.iLongX), -78.4678, 1.0 / GU_DEGREE);
  EXPECT_NEAR(Deg(q.iLatY), -0.1807, 1.0 / GU_DEGREE);
}

// Objects the reader makes nothing of still own their MID row and their
// lines: the titles after them stay on their own objects.
TEST(MIFReader, SkippedObjectsKeepTheirRows) {
  fs::path dir = TestFolder();
  // Eleven objects for the eleven rows below, of which three are kept: the two points and the last
  // Pline, in rows 1, 9 and 11. A collection uses one row however many parts it has, so the
  // Region, Pline and Multipoint in "Mixed" must not use up rows of their own.
  WriteFile(dir / "s.mif", std::string(kHeader) +
                               "Point 1 1\n    Symbol (35,0,12)\n"
                               "NONE\n"
                               "Multipoint 3\n1 1\n2 2\n3 3\n    Symbol (35,0,12)\n"
                               "Rect 0 0 1 1\n    Pen (1,2,0)\n    Brush (2,16777215,16777215)\n"
                               "Arc 0 0 1 1\n  0 90\n    Pen (1,2,0)\n"
                               "Ellipse 0 0 1 1\n"
                               "Roundrect 0 0 1 1\n  0.1\n    Pen (1,2,0)\n    Brush (2,16777215)\n"
                               "Collection 3\n  Region 1\n  3\n0 0\n1 0\n1 1\n    Pen (1,2,0)\n    Brush (2,16777215)\n"
                               "  Pline 2\n0 0\n5 5\n    Pen (1,2,0)\n  Multipoint 2\n7 7\n8 8\n    Symbol (35,0,12)\n"
                               "Point 2 2\n    Symbol (35,0,12)\n"
                               "Collection 1\n  Pline Multiple 1\n  2\n0 0\n1 1\n"
                               "Pline Multiple 1\n  2\n4 4\n5 5\n");
  WriteFile(dir / "s.mid",
            "\"A\",1\n\"None\",2\n\"Many\",3\n\"Rect\",4\n\"Arc\",5\n\"Ellipse\",6\n\"Round\",7\n"
            "\"Mixed\",8\n\"B\",9\n\"Parts\",10\n\"C\",11\n");
  for (int pass = 0; pass < 2; ++pass) {  // mapped, then from the cache
    Opened o(dir / "s.mif", smdWithDataFile);
    o.reader->Open();
    // The second pass must give the same titles, so the cache has to remember which row each kept
    // object belongs to and not just count the objects.
    EXPECT_EQ(o.earth.Mapped(), pass == 0);
    ASSERT_EQ(o.reader->Count(), 3);
    EXPECT_EQ(o.reader->GetObject(0)->Title(), "A");
    EXPECT_EQ(o.reader->GetObject(1)->Title(), "B");
    EXPECT_EQ(o.reader->GetObject(1)->GetCentroid(), DecimalToPointLL(2, 2));
    EXPECT_EQ(o.reader->GetObject(2)->Title(), "C");
    // The end at (5, 5) tells this line from the one inside the collection before it, which ends
    // at (1, 1).
    EXPECT_EQ(Geo(o.reader, 2)->PointsGroups()->Group(0)->AsLL(1), DecimalToPointLL(5, 5));
  }
  // A collection that ends inside a part, or a count that is no number.
  const struct {
    const char* body;
    const char* message;
  } bad[] = {{"Collection 2\n  Multipoint 1\n1 1\n", "Unexpected end"},
             {"Multipoint many\n1 1\n", "\"many\" is not a count"},
             {"Collection 1\n  Region -1\n", "\"-1\" is not a count"}};
  // The first body announces two parts and holds one. The other two have a count that is a word
  // and a count that is negative, and both are quoted in the message.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.body);
    WriteFile(dir / "bad.mif", std::string(kHeader) + c.body);
    Opened o(dir / "bad.mif");
    try {
      o.reader->Open();
      FAIL() << "opened";
    } catch (const EEarthException& e) {
      // The message must name both the cause and the file, so a user who loads many files can tell
      // which one failed.
      EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
      EXPECT_NE(e.Message.find((dir / "bad.mif").string()), std::string::npos) << e.Message;
    }
    EXPECT_FALSE(o.reader->Active());
  }
}

// Longitude/latitude tables: written so, or without a CoordSys line at all.
TEST(MIFReader, LongitudeLatitudeTables) {
  fs::path dir = TestFolder();
  // Case and the blank after the comma do not matter, but the projection number is compared whole:
  // 10 must not pass because it starts with 1. The datum may differ, as 104 and 0 both open.
  const struct {
    const char* coordSys;
    bool opens;
  } cases[] = {{"", true},
               {"CoordSys Earth Projection 1, 104\n", true},
               {"CoordSys Earth Projection 1,104\n", true},
               {"coordsys earth projection 1,0\n", true},
               {"CoordSys Earth Projection 10,104\n", false},
               {"CoordSys Earth Projection 8, 104, \"m\", -93, 0, 0.9996, 500000, 0\n", false},
               {"CoordSys NonEarth Units \"m\"\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coordSys);
    WriteFile(dir / "t.mif",
              std::string("Version 300\n") + c.coordSys + "Columns 1\n  name Char(20)\nData\nPoint 3 4\n");
    Opened o(dir / "t.mif");
    if (c.opens) {
      o.reader->Open();
      ASSERT_EQ(o.reader->Count(), 1);
      EXPECT_EQ(o.reader->GetObject(0)->GetCentroid(), DecimalToPointLL(3, 4));
    } else {
      // A refused table throws and leaves the reader inactive, so its coordinates are never taken
      // for degrees.
      EXPECT_THROW(o.reader->Open(), EEarthException);
      EXPECT_FALSE(o.reader->Active());
    }
  }
}
