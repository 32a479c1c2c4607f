/*
 * Compares the text dump of foreign map files with what GDAL's own tools report about the same
 * files. A small GeoJSON source is converted to MapInfo and shape files, each is dumped, and the
 * coordinates are pulled out of both texts with regular expressions and compared pair by pair in
 * file order. Titles are looked up in the ogrinfo text. The comparison therefore depends on the
 * line layout of both outputs as well as on the values.
 */
#include <gtest/gtest.h>

#include <regex>

#include "GIS_ForeignDump.h"
#include "ReaderTestSupport.h"

using namespace readers_test;

namespace {
// Every "x y" pair of the text, in order.
std::vector<std::pair<double, double>> Pairs(const std::string& text) {
  std::vector<std::pair<double, double>> r;
  // A number may have a fraction and an exponent. Matches do not overlap, and the comma between
  // points keeps a pair from crossing over: "10.5 20.25,10.5 21.75" gives two pairs.
  std::regex pair("(-?[0-9]+\\.?[0-9]*(?:e[-+]?[0-9]+)?) (-?[0-9]+\\.?[0-9]*(?:e[-+]?[0-9]+)?)");
  for (std::sregex_iterator it(text.begin(), text.end(), pair), end; it != end; ++it)
    r.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  return r;
}

// The dump of a file GDAL wrote matches what ogrinfo reports of it: the
// titles and every coordinate within one earth unit.
void CompareWithOgrInfo(const fs::path& file, Integer titleColumn) {
  std::string dump = terrova::DumpForeignFile(file.string(), titleColumn);
  std::string info = RunTool("ogrinfo -al '" + file.string() + "'");
  std::vector<std::pair<double, double>> ours, theirs;
  // Coordinates are taken only from lines indented by four spaces and from centroid lines, so
  // other numbers in the dump are not mistaken for points.
  std::regex line("    (-?[0-9.]+ -?[0-9.]+)\\n|  centroid (-?[0-9.]+ -?[0-9.]+)\\n");
  for (std::sregex_iterator it(dump.begin(), dump.end(), line), end; it != end; ++it)
    for (auto& p : Pairs(it->str())) ours.push_back(p);
  // The second group runs to the last closing bracket of the line, so the inner brackets of rings
  // and parts are included and Pairs finds the points of all of them.
  std::regex wkt("\\n  (POINT|LINESTRING|POLYGON|MULTIPOLYGON|MULTILINESTRING) \\(([^\\n]*)\\)\\n");
  for (std::sregex_iterator it(info.begin(), info.end(), wkt), end; it != end; ++it)
    for (auto& p : Pairs((*it)[2])) theirs.push_back(p);
  // Stops before the loop indexes both lists, and prints the dump to show what is missing or
  // extra.
  ASSERT_EQ(ours.size(), theirs.size()) << dump;
  for (size_t i = 0; i < ours.size(); ++i) {
    // One earth unit is 1 / GU_DEGREE degrees, the finest step that whole units can express.
    EXPECT_NEAR(ours[i].first, theirs[i].first, 1.0 / GU_DEGREE) << i;
    EXPECT_NEAR(ours[i].second, theirs[i].second, 1.0 / GU_DEGREE) << i;
  }
  std::regex title("title \"([^\"]*)\"");
  for (std::sregex_iterator it(dump.begin(), dump.end(), title), end; it != end; ++it)
    EXPECT_NE(info.find("name (String) = " + (*it)[1].str()), std::string::npos) << (*it)[1];
}
}  // namespace

TEST(ForeignDump, MatchesOgrInfo) {
  if (!HaveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
  fs::path dir = TestFolder();
  WriteFile(dir / "in.geojson", R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Lake"},"geometry":{"type":"Polygon","coordinates":[[[10.5,20.25],[10.5,21.75],[11.5,20.25],[10.5,20.25]]]}},
{"type":"Feature","properties":{"name":"Road"},"geometry":{"type":"LineString","coordinates":[[0.1234567,-0.5],[1,0.5],[2,0.25]]}},
{"type":"Feature","properties":{"name":"Quito"},"geometry":{"type":"Point","coordinates":[-78.4678,-0.1807]}}
]})");
  fs::path mif = dir / "out.mif";
  ASSERT_EQ(std::system(("ogr2ogr -f 'MapInfo File' -dsco FORMAT=MIF '" + mif.string() + "' '" +
                         (dir / "in.geojson").string() + "' 2>/dev/null").c_str()), 0);
  CompareWithOgrInfo(mif, 0);
  // A shape file holds one kind of shape: one file per kind.
  for (const char* type : {"POLYGON", "LINESTRING", "POINT"}) {
    fs::path out = dir / (std::string("t_") + type + ".shp");
    std::string cmd = "ogr2ogr -f 'ESRI Shapefile' '" + out.string() + "' '" + (dir / "in.geojson").string() +
                      "' -where \"OGR_GEOMETRY='" + type + "'\" 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    CompareWithOgrInfo(out, 0);
  }
}

TEST(ForeignDump, UnknownFiles) {
  fs::path dir = TestFolder();
  // The file really exists, so the exception is about its unknown kind and not about a missing
  // file.
  WriteFile(dir / "x.txt", "x");
  EXPECT_THROW(terrova::DumpForeignFile((dir / "x.txt").string()), EEarthException);
}
