#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

#include "GIS_ForeignDump.h"
#include "ReaderTestSupport.h"

using namespace readers_test;

namespace {
// Every "x y" pair of the text, in order.
std::vector<std::pair<double, double>> Pairs(const std::string& text) {
  std::vector<std::pair<double, double>> r;
  std::regex pair("(-?[0-9]+\\.?[0-9]*(?:e[-+]?[0-9]+)?) (-?[0-9]+\\.?[0-9]*(?:e[-+]?[0-9]+)?)");
  for (std::sregex_iterator it(text.begin(), text.end(), pair), end; it != end; ++it)
    r.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  return r;
}

// The attribute rows ("  NAME (TYPE) = VALUE") of each feature of a listing;
// a feature begins at a line that starts with `feature`.
using TRow = std::vector<std::pair<std::string, std::string>>;
std::vector<TRow> Rows(const std::string& text, const std::string& feature) {
  std::vector<TRow> rows;
  std::regex field("^  ([^ ]+) \\((.*)\\) = (.*)$");
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (line.rfind(feature, 0) == 0) rows.emplace_back();
    else if (!rows.empty() && std::regex_match(line, m, field)) rows.back().emplace_back(m[1], m[3]);
  }
  return rows;
}

bool IsNumber(const std::string& s, double& v) {
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == 0;
}

// The dump of a file GDAL wrote matches what ogrinfo reports of it: every
// coordinate within one earth unit, each object's attribute row (numbers as
// numbers) and its title, the value of the title field.
void CompareWithOgrInfo(const fs::path& file, const std::string& titleField) {
  std::string dump = terrova::DumpForeignFile(file.string(), titleField);
  std::string info = RunTool("ogrinfo -al '" + file.string() + "'");
  std::vector<std::pair<double, double>> ours, theirs;
  std::regex line("    (-?[0-9.]+ -?[0-9.]+)\\n|  centroid (-?[0-9.]+ -?[0-9.]+)\\n");
  for (std::sregex_iterator it(dump.begin(), dump.end(), line), end; it != end; ++it)
    for (auto& p : Pairs(it->str())) ours.push_back(p);
  std::regex wkt("\\n  (POINT|LINESTRING|POLYGON|MULTIPOLYGON|MULTILINESTRING) \\(([^\\n]*)\\)\\n");
  for (std::sregex_iterator it(info.begin(), info.end(), wkt), end; it != end; ++it)
    for (auto& p : Pairs((*it)[2])) theirs.push_back(p);
  ASSERT_EQ(ours.size(), theirs.size()) << dump;
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_NEAR(ours[i].first, theirs[i].first, 1.0 / GU_DEGREE) << i;
    EXPECT_NEAR(ours[i].second, theirs[i].second, 1.0 / GU_DEGREE) << i;
  }
  std::vector<TRow> rows = Rows(dump, "object "), expected = Rows(info, "OGRFeature(");
  std::vector<std::string> titles;
  std::regex title("^object [0-9]+ [^ ]+ title \"(.*)\" id .*$");
  std::istringstream lines(dump);
  for (std::string l; std::getline(lines, l);)
    if (std::smatch m; std::regex_match(l, m, title)) titles.push_back(m[1]);
  ASSERT_EQ(rows.size(), expected.size()) << dump << info;
  ASSERT_EQ(titles.size(), rows.size()) << dump;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), expected[i].size()) << file << " object " << i + 1 << "\n" << dump;
    std::string titleValue;
    for (size_t k = 0; k < rows[i].size(); ++k) {
      const auto& [name, value] = rows[i][k];
      EXPECT_EQ(name, expected[i][k].first) << file << " object " << i + 1;
      double a = 0, b = 0;
      if (IsNumber(value, a) && IsNumber(expected[i][k].second, b)) {
        EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::abs(b))) << file << " object " << i + 1 << " " << name;
      } else {
        EXPECT_EQ(value, expected[i][k].second) << file << " object " << i + 1 << " " << name;
      }
      if (name == titleField) titleValue = value;
    }
    EXPECT_EQ(titles[i], titleValue) << file << " object " << i + 1;
  }
}

// Three features whose names need the MID file's quotes and a non-ASCII letter.
const char* const kFeatures = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Lake \"Big\", Zürich","pop":0,"area":88.66},"geometry":{"type":"Polygon","coordinates":[[[10.5,20.25],[10.5,21.75],[11.5,20.25],[10.5,20.25]]]}},
{"type":"Feature","properties":{"name":"Road","pop":-12,"area":0.5},"geometry":{"type":"LineString","coordinates":[[0.1234567,-0.5],[1,0.5],[2,0.25]]}},
{"type":"Feature","properties":{"name":"Quito","pop":2011388,"area":372.39},"geometry":{"type":"Point","coordinates":[-78.4678,-0.1807]}}
]})";
}  // namespace

TEST(ForeignDump, MatchesOgrInfo) {
  if (!HaveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
  fs::path dir = TestFolder();
  WriteFile(dir / "in.geojson", kFeatures);
  fs::path mif = dir / "out.mif";
  ASSERT_EQ(std::system(("ogr2ogr -f 'MapInfo File' -dsco FORMAT=MIF '" + mif.string() + "' '" +
                         (dir / "in.geojson").string() + "' 2>/dev/null").c_str()), 0);
  CompareWithOgrInfo(mif, "name");
  CompareWithOgrInfo(mif, "pop");
  // A shape file holds one kind of shape: one file per kind.
  for (const char* type : {"POLYGON", "LINESTRING", "POINT"}) {
    fs::path out = dir / (std::string("t_") + type + ".shp");
    std::string cmd = "ogr2ogr -f 'ESRI Shapefile' '" + out.string() + "' '" + (dir / "in.geojson").string() +
                      "' -where \"OGR_GEOMETRY='" + type + "'\" 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    CompareWithOgrInfo(out, "name");
  }
}

// Without a title field named, a shape file's objects keep the reader's
// default title and nobody is asked on the terminal; a field the table lacks
// is an error that names the file and its fields.
TEST(ForeignDump, TitleFieldChoice) {
  if (!HaveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
  fs::path dir = TestFolder();
  WriteFile(dir / "in.geojson", kFeatures);
  fs::path shp = dir / "p.shp";
  ASSERT_EQ(std::system(("ogr2ogr -f 'ESRI Shapefile' '" + shp.string() + "' '" + (dir / "in.geojson").string() +
                         "' -where \"OGR_GEOMETRY='POINT'\" 2>/dev/null")
                            .c_str()),
            0);
  ::testing::internal::CaptureStderr();
  std::string plain = terrova::DumpForeignFile(shp.string());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(plain.find("title \"New Object\""), std::string::npos) << plain;
  EXPECT_NE(plain.find("  name (C) = Quito\n"), std::string::npos) << plain;
  try {
    terrova::DumpForeignFile(shp.string(), "town");
    ADD_FAILURE() << "no error";
  } catch (const EEarthException& e) {
    EXPECT_EQ(e.Message, shp.string() + " has no field \"town\" for the titles (its fields: name, pop, area)");
  }
}

// An empty data file is refused with its name and the reason.
TEST(ForeignDump, EmptyFileIsNamed) {
  fs::path dir = TestFolder();
  WriteFile(dir / "empty.shp", "");
  try {
    terrova::DumpForeignFile((dir / "empty.shp").string());
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find((dir / "empty.shp").string() + ": the file is empty"), std::string::npos) << e.Message;
  }
}

TEST(ForeignDump, UnknownFiles) {
  fs::path dir = TestFolder();
  WriteFile(dir / "x.txt", "x");
  EXPECT_THROW(terrova::DumpForeignFile((dir / "x.txt").string()), EEarthException);
}
