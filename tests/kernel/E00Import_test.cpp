/*
 * Checks the import of E00 coverages by writing small files to a test folder, importing them into
 * a layer of a test Earth and comparing points, titles, progress messages and errors. The sound
 * files come from the square fixture, and the broken ones are made by overwriting fixed-width
 * fields in its text. Where the ogrinfo tool is present, the same file is also read by GDAL and
 * its geometries must match the imported ones. Questions the import would put to a user are
 * answered by callbacks on the test Earth, which also records how busy it was at each progress
 * message.
 */
#include <gtest/gtest.h>

#include <regex>

#include "E00Fixtures.h"
#include "GIS_E00Import.h"
#include "GIS_KernelServices.h"
#include "GIS_LayerUtils.h"
#include "ReaderTestSupport.h"

using namespace readers_test;

namespace {

// The points of a group without repeats of the point before.
std::vector<std::pair<double, double>> Points(TPointStore* g) {
  std::vector<std::pair<double, double>> r;
  for (Integer i = 0; i < g->Count(); ++i) {
    std::pair<double, double> p{Deg(g->AsLL(i).iLongX), Deg(g->AsLL(i).iLatY)};
    // The comparison is with the last kept point alone, so the vertex shared by two joined arcs is
    // folded into one while the closing point of a ring, equal to its first, stays.
    if (r.empty() || r.back() != p) r.push_back(p);
  }
  return r;
}

// The coordinates of the WKT geometries ogrinfo prints for a layer, one list each.
std::vector<std::vector<std::pair<double, double>>> OgrGeometries(const std::string& info, const std::string& layer) {
  std::vector<std::vector<std::pair<double, double>>> out;
  // Matches one feature: its heading line, then as few indented attribute lines as possible, then
  // the geometry line. A polygon's inner brackets remain in the captured text, and the number
  // pattern below skips them.
  std::regex feature("OGRFeature\\(" + layer + "\\)[^\\n]*\\n(?:  [^\\n]*\\n)*?  (LINESTRING|POLYGON) \\(([^\\n]*)\\)\\n");
  for (std::sregex_iterator it(info.begin(), info.end(), feature), end; it != end; ++it) {
    std::vector<std::pair<double, double>> pts;
    std::string body = (*it)[2];
    std::regex pair("(-?[0-9.eE+-]+) (-?[0-9.eE+-]+)");
    for (std::sregex_iterator p(body.begin(), body.end(), pair), e; p != e; ++p)
      pts.emplace_back(std::stod((*p)[1]), std::stod((*p)[2]));
    out.push_back(pts);
  }
  return out;
}

// A layer in the store of its own Earth, so each import starts empty and with fresh progress and
// question records.
struct Imported {
  TReaderEarth earth;
  TEarthLayer* layer;
  Imported() { layer = earth.Layers()->AddNew(); }
  TEarthObjectStore* Objects() { return layer->Objects(); }
};
}  // namespace

// Arc 1 runs (0,0), (10,0), (10,10) and arc 2 runs (10,10), (0,10), (0,0). Joined in that order
// they give a closed ring of five points once the shared corner is folded.
TEST(E00Import, PolygonsFromArcsAsGdalReadsThem) {
  fs::path dir = TestFolder();
  WriteFile(dir / "square.e00", SquareE00());
  Imported im;
  ImportE00(im.layer, (dir / "square.e00").string());
  EXPECT_EQ(im.layer->Name(), (dir / "square").string());
  // The file holds two PAL records. The first is the outer polygon that surrounds the coverage,
  // and it gives no object.
  ASSERT_EQ(im.Objects()->Count(), 1);  // with polygons the arcs are no objects
  auto* polygon = Geo(im.Objects(), 0);
  EXPECT_EQ(polygon->Title(), "1");
  ASSERT_EQ(polygon->PointsGroups()->Count(), 1);
  auto ring = Points(polygon->PointsGroups()->Group(0));
  EXPECT_EQ(ring, (std::vector<std::pair<double, double>>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  EXPECT_EQ(im.earth.progress.back().second, "E00 Import Finished");
  if (HaveTool("ogrinfo")) {
    auto gdal = OgrGeometries(RunTool("ogrinfo -al '" + (dir / "square.e00").string() + "'"), "PAL");
    ASSERT_EQ(gdal.size(), 1u);
    EXPECT_EQ(gdal[0], ring);
  }
}

// Without a PAL section each arc is an object of its own, untitled, with its points in file order.
TEST(E00Import, ArcsBecomeObjectsWithoutPolygons) {
  fs::path dir = TestFolder();
  WriteFile(dir / "arcs.e00", SquareE00(false));
  Imported im;
  ImportE00(im.layer, (dir / "arcs.e00").string());
  ASSERT_EQ(im.Objects()->Count(), 2);
  EXPECT_EQ(im.Objects()->GetObject(0)->Title(), "");
  if (HaveTool("ogrinfo")) {
    auto gdal = OgrGeometries(RunTool("ogrinfo -al '" + (dir / "arcs.e00").string() + "'"), "ARC");
    ASSERT_EQ(gdal.size(), 2u);
    for (Integer i = 0; i < 2; ++i) EXPECT_EQ(Points(Geo(im.Objects(), i)->PointsGroups()->Group(0)), gdal[size_t(i)]);
  }
}

TEST(E00Import, TextsAndTheOptions) {
  fs::path dir = TestFolder();
  WriteFile(dir / "t.e00", SquareE00(true, true));
  {
    Imported im;  // nobody to ask: the default options, both ticked
    ImportE00(im.layer, (dir / "t.e00").string());
    ASSERT_EQ(im.Objects()->Count(), 2);
    TEarthObject* label = im.Objects()->GetObject(1);
    // The fixture writes the text with two blanks on either side, so this also checks that it is
    // trimmed.
    EXPECT_EQ(label->Title(), "Middle");
    EXPECT_EQ(label->GetCentroid(), DecimalToPointLL(5.5, 4.25));
    EXPECT_EQ(im.earth.questions.asked, std::vector<std::string>{"E00 options"});
  }
  {
    Imported im;
    // The callback sees the defaults and may change them before returning true to go on. With
    // texts off, just the polygon is left.
    im.earth.questions.e00 = [](terrova::TE00ImportOptions& o) {
      EXPECT_TRUE(o.Arcs);
      EXPECT_TRUE(o.Texts);
      o.Texts = false;
      return true;
    };
    ImportE00(im.layer, (dir / "t.e00").string());
    EXPECT_EQ(im.Objects()->Count(), 1);
  }
  Imported im;
  // Returning false cancels: no object is made, yet the finishing message is still sent.
  im.earth.questions.e00 = [](terrova::TE00ImportOptions&) { return false; };
  ImportE00(im.layer, (dir / "t.e00").string());
  EXPECT_EQ(im.Objects()->Count(), 0);
  EXPECT_EQ(im.earth.progress.back().second, "E00 Import Finished");
}

TEST(E00Import, ReversedAndUnknownArcsAndBadNumbers) {
  fs::path dir = TestFolder();
  // The replacement has the same six fields of ten characters, 60 in all, so the rest of the
  // record keeps its columns.
  std::string e = SquareE00();
  // The polygon's entries: arc -2 reversed, then arc 9 that does not exist.
  e.replace(e.find(I10({1, 1, 1, 2, 2, 1})), 60, I10({-2, 1, 1, 9, 2, 1}));
  WriteFile(dir / "r.e00", e);
  Imported im;
  ImportE00(im.layer, (dir / "r.e00").string());
  ASSERT_EQ(im.Objects()->Count(), 1);
  // Arc 2 backwards gives (0,0), (0,10), (10,10). The missing arc 9 adds nothing and does not stop
  // the import, and the ring is not closed for it.
  EXPECT_EQ(Points(Geo(im.Objects(), 0)->PointsGroups()->Group(0)),
            (std::vector<std::pair<double, double>>{{0, 0}, {0, 10}, {10, 10}}));

  WriteFile(dir / "bad.e00", BadNumberE00());
  Imported b;
  // The bad field is the first coordinate of the second arc, so the conversion fails after one
  // whole arc has become an object.
  EXPECT_THROW(ImportE00(b.layer, (dir / "bad.e00").string()), EConvertError);
  EXPECT_EQ(b.Objects()->Count(), 1);  // the first arc was read and stays
  EXPECT_EQ(b.earth.progress.back().second, "E00 Import Finished");
}

TEST(E00Import, BusyWhileItWorks) {
  fs::path dir = TestFolder();
  WriteFile(dir / "good.e00", SquareE00());
  WriteFile(dir / "bad.e00", BadNumberE00());
  // Both ways out are run, since the busy state must be released on an exception as well as on
  // success.
  const struct {
    const char* file;
    bool throws;
  } cases[] = {{"good.e00", false}, {"bad.e00", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TReaderEarth earth;
    TEarthLayer* layer = earth.Layers()->AddNew();
    if (c.throws) EXPECT_THROW(ImportE00(layer, (dir / c.file).string()), EConvertError);
    else ImportE00(layer, (dir / c.file).string());
    // Busy from the first message on; no longer before the last one.
    ASSERT_GE(earth.busyAtProgress.size(), 3u);
    // Written as i + 1 < size so that the last message is left out; its busy count is checked
    // separately and must be back to 0.
    for (size_t i = 0; i + 1 < earth.busyAtProgress.size(); ++i) EXPECT_EQ(earth.busyAtProgress[i], 1) << i;
    EXPECT_EQ(earth.busyAtProgress.back(), 0);
  }
  // Cancelled: nothing is read and the Earth is never busy.
  TReaderEarth earth;
  earth.questions.e00 = [](terrova::TE00ImportOptions&) { return false; };
  ImportE00(earth.Layers()->AddNew(), (dir / "good.e00").string());
  // One entry of 0 means a single message was sent, with the Earth idle.
  EXPECT_EQ(earth.busyAtProgress, std::vector<Integer>{0});
}

TEST(E00Import, ProjectionSection) {
  fs::path dir = TestFolder();
  // Geographic without units: decimal degrees.
  WriteFile(dir / "g.e00", SquareE00(false, false, "PRJ  2\nProjection    GEOGRAPHIC\nParameters\nEOP"));
  Imported g;
  ImportE00(g.layer, (dir / "g.e00").string());
  // Point 1 of the first arc is (10, 0) in the file, and it must come out as 10 degrees east
  // without any scaling.
  EXPECT_EQ(Geo(g.Objects(), 0)->PointsGroups()->Group(0)->AsLL(1), DecimalToPointLL(10, 0));
  // Polar stereographic in metres about the south pole: the origin is the pole.
  WriteFile(dir / "p.e00", SquareE00(false, false,
                                     "PRJ  2\nProjection    POLAR\nUnits         METERS\nSpheroid      WGS84\n"
                                     "Parameters\n  0  0  0.000\n-71  0  0.000\n0.0\n0.0\nEOP"));
  Imported p;
  ImportE00(p.layer, (dir / "p.e00").string());
  TPointLL pole = Geo(p.Objects(), 0)->PointsGroups()->Group(0)->AsLL(0);
  EXPECT_NEAR(Deg(pole.iLatY), -90, 1e-6);
  TPointLL near = Geo(p.Objects(), 0)->PointsGroups()->Group(0)->AsLL(1);  // 10 m from the pole
  // Ten metres are about 0.00009 degrees of latitude, so the point lies near -89.99991: close to
  // the pole but not on it. Read as degrees, or with the origin elsewhere, it would miss this
  // narrow band.
  EXPECT_LT(Deg(near.iLatY), -89.9999);
  EXPECT_GT(Deg(near.iLatY), -90);
}

TEST(E00Import, LayerFromAnyFile) {
  fs::path dir = TestFolder();
  WriteFile(dir / "any.E00", SquareE00());
  TReaderEarth earth;
  // The extension is in capitals here, so the choice of reader must not depend on case.
  EXPECT_TRUE(LayerNewFromAnyFile(earth.Layers(), (dir / "any.E00").string()));
  ASSERT_EQ(earth.Layers()->Count(), 1);
  EXPECT_EQ(earth.Layers()->Layer(0)->FullFileName(), (dir / "any.E00").string());
  EXPECT_TRUE(earth.Layers()->Layer(0)->Objects()->Active());
  EXPECT_EQ(earth.Layers()->Layer(0)->Objects()->Count(), 1);
}

// Double-precision sections: arcs with one point a line and polygons with
// their bounds on two lines read as GDAL reads them; text labels of double
// precision are reported and left out.
TEST(E00Import, DoublePrecision) {
  // Keeps the error messages and drops other kinds, so that the count below is not upset by
  // ordinary reports.
  struct Sink {
    std::vector<std::string> errors;
    void Msg(TObject*, const AnsiString& text, Integer kind) {
      if (kind == MSG_KIND_ERROR) errors.push_back(text);
    }
  } sink;
  // Declared after the sink and so destroyed before it: the handler is gone by the time the object
  // it points to ends.
  TMsgToIDEHandlerScope hook(TMsgToIDEEvent::Bind<&Sink::Msg>(&sink));
  fs::path dir = TestFolder();
  WriteFile(dir / "square.e00", SquareE00(true, true, "", true));
  WriteFile(dir / "arcs.e00", SquareE00(false, false, "", true));
  Imported im;
  ImportE00(im.layer, (dir / "square.e00").string());
  ASSERT_EQ(im.Objects()->Count(), 1);
  auto ring = Points(Geo(im.Objects(), 0)->PointsGroups()->Group(0));
  EXPECT_EQ(ring, (std::vector<std::pair<double, double>>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  // One error for the skipped text section, naming the file, while the polygon of the same file is
  // still imported.
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_NE(sink.errors[0].find((dir / "square.e00").string()), std::string::npos) << sink.errors[0];
  EXPECT_NE(sink.errors[0].find("double precision"), std::string::npos) << sink.errors[0];
  Imported arcs;
  ImportE00(arcs.layer, (dir / "arcs.e00").string());
  ASSERT_EQ(arcs.Objects()->Count(), 2);
  EXPECT_EQ(Points(Geo(arcs.Objects(), 1)->PointsGroups()->Group(0)),
            (std::vector<std::pair<double, double>>{{10, 10}, {0, 10}, {0, 0}}));
  if (HaveTool("ogrinfo")) {
    auto gdal = OgrGeometries(RunTool("ogrinfo -al '" + (dir / "square.e00").string() + "'"), "PAL");
    ASSERT_EQ(gdal.size(), 1u);
    EXPECT_EQ(gdal[0], ring);
    gdal = OgrGeometries(RunTool("ogrinfo -al '" + (dir / "arcs.e00").string() + "'"), "ARC");
    ASSERT_EQ(gdal.size(), 2u);
    for (Integer i = 0; i < 2; ++i)
      EXPECT_EQ(Points(Geo(arcs.Objects(), i)->PointsGroups()->Group(0)), gdal[size_t(i)]);
  }
}

// Counts beyond the lines left, and polygons taking more points than the
// arcs can give, are refused with the file's name.
TEST(E00Import, CountsAndPointsBoundedByTheFile) {
  fs::path dir = TestFolder();
  // This head, a count of 2 and the bounds, occurs twice: find reaches the surrounding polygon and
  // rfind the real one. Overwriting its first ten characters changes the count alone.
  const std::string square = SquareE00(true, true), header = I10({2}) + F14({0, 0, 10, 10});
  std::string universe = square, polygon = square, arc = square, text = square, reused = square;
  universe.replace(universe.find(header), 10, I10({2147483647}));
  polygon.replace(polygon.rfind(header), 10, I10({1000000}));
  // Two points fit on a line in single precision, so 2147483647 points need 1073741824 lines,
  // rounded up. Adding 1 before halving would overflow a 32-bit integer. PAL entries also go two
  // to a line, hence 500000 lines for 1000000 entries.
  arc.replace(arc.find(I10({1, 1, 1, 2, 1, 2, 3})), 70, I10({1, 1, 1, 2, 1, 2, 2147483647}));
  text.replace(text.find(I10({1, 0, 1, 0, 0, 0, 0})), 70, I10({1, 0, 2147483647, 0, 0, 0, 0}));
  // One polygon going round arc 1 six times: 18 points of 12 the arcs can give.
  std::string six = I10({1, 1, 1, 1, 1, 1}) + "\n";
  // Six entries take three lines. The 60 characters replaced below do not include the line's own
  // end, so the last of the three rows is added without one.
  reused.replace(reused.rfind(header), 10, I10({6}));
  reused.replace(reused.find(I10({1, 1, 1, 2, 2, 1})), 60, six + six + I10({1, 1, 1, 1, 1, 1}));
  const struct {
    const char* name;
    const std::string& bytes;
    const char* message;
  } cases[] = {{"universe", universe, "PAL record needs 1073741824 more lines"},
               {"polygon", polygon, "PAL record needs 500000 more lines"},
               {"arc", arc, "ARC record needs 1073741824 more lines"},
               {"text", text, "TX7 record needs"},
               {"reused", reused, "more than twice the points of the arcs"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / (std::string(c.name) + ".e00");
    WriteFile(file, c.bytes);
    Imported im;
    // Caught by hand instead of with EXPECT_THROW because the message must name both the cause and
    // the file. Another exception type would escape and fail the test.
    try {
      ImportE00(im.layer, file.string());
      ADD_FAILURE() << "imported " << im.Objects()->Count() << " objects";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
      EXPECT_NE(e.Message.find(file.string()), std::string::npos) << e.Message;
    }
    EXPECT_EQ(im.earth.progress.back().second, "E00 Import Finished");
  }
}
