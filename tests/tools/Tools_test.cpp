#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "StartOrder.h"

namespace {
namespace fs = std::filesystem;

struct TRun {
  int status = -1;  // the exit code; -1 when the program did not exit by itself
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of the test's own under the test output.
fs::path Folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / "tools" / (std::string(info->name()) + "." + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs bin/TOOL with the arguments (shell words) in dir, its output caught there.
TRun RunTool(const fs::path& dir, const std::string& tool, const std::string& args) {
  std::string cmd = "cd '" + dir.string() + "' && " + (fs::path(TERROVA_BINARY_DIR) / "bin" / tool).string() + " " +
                    args + " </dev/null >out.txt 2>err.txt";
  int raw = std::system(cmd.c_str());
  TRun r;
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = Slurp(dir / "out.txt");
  r.err = Slurp(dir / "err.txt");
  return r;
}

// Each tool and a command line that names a file it cannot read or write: @
// stands for a file in a folder that does not exist (nullptr: it takes no file).
struct TToolCase {
  const char* Tool;
  const char* Missing;
};
// clang-format off
const TToolCase kTools[] = {
    {"demo-project",  "@ @.jpj"},
    {"form-view",     "@"},
    {"gis-dump",      "@"},
    {"gis-render",    "--layer @ --out @.png"},
    {"gis-view",      "@"},
    {"midi-make",     "'C D E' --mid @"},
    {"player-shot",   "@.jpj @.png"},
    {"quill-tokens",  "@"},
    {"quill-run",     "@"},
    {"quillc",        "@"},
    {"registry-dump", nullptr},
    {"speak-text",    "hello --wav @"},
    {"zpack",         "@ @.z"},
};
// clang-format on

std::string WithMissing(const std::string& args, const std::string& missing) {
  std::string r;
  for (char c : args) r += c == '@' ? "'" + missing + "'" : std::string(1, c);
  return r;
}

const fs::path kWorld = fs::path(TERROVA_SOURCE_DIR) / "data" / "demo" / "world";
}  // namespace

// --help gives the usage on standard output and exit code 0; a file that is
// not there gives an error naming it on standard error and a failing exit code.
TEST(Tools, HelpAndMissingFiles) {
  fs::path dir = Folder();
  std::string missing = (dir / "no-such-folder" / "no-such-file").string();
  for (const TToolCase& c : kTools) {
    SCOPED_TRACE(c.Tool);
    TRun help = RunTool(dir, c.Tool, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + c.Tool + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    if (!c.Missing) continue;
    TRun bad = RunTool(dir, c.Tool, WithMissing(c.Missing, missing));
    EXPECT_GT(bad.status, 0) << bad.err;
    EXPECT_NE(bad.err.find(missing), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("usage:"), std::string::npos) << bad.err;
  }
}

// A shape file's objects are titled by the field named on the command line,
// each shown with its attribute row; without one they keep the reader's
// default title. Nobody is asked on the terminal either way.
TEST(Tools, GisDumpTitleField) {
  fs::path dir = Folder();
  std::string cities = "'" + (kWorld / "naturalearth_cities.shp").string() + "'";
  TRun plain = RunTool(dir, "gis-dump", cities);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_NE(plain.out.find("title \"New Object\""), std::string::npos);
  EXPECT_NE(plain.out.find("\n  name (C) = Tokyo\n"), std::string::npos);
  TRun titled = RunTool(dir, "gis-dump", "--title name " + cities);
  EXPECT_EQ(titled.status, 0) << titled.err;
  EXPECT_EQ(titled.err, "");
  EXPECT_EQ(titled.out.find("title \"New Object\""), std::string::npos);
  EXPECT_NE(titled.out.find("title \"Tokyo\""), std::string::npos);
  TRun wrong = RunTool(dir, "gis-dump", "--title town " + cities);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("naturalearth_cities.shp has no field \"town\""), std::string::npos) << wrong.err;
}

// The demo project is built from the demo world without a question on the
// terminal, and what it builds is the demo project of the source tree.
TEST(Tools, DemoProjectMakesTheDemo) {
  fs::path dir = Folder();
  TRun made = RunTool(dir, "demo-project", "'" + kWorld.string() + "' '" + (dir / "demo.jpj").string() + "'");
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err.find("Select Database Field"), std::string::npos) << made.err;
  EXPECT_TRUE(Slurp(dir / "demo.jpj") == Slurp(fs::path(TERROVA_SOURCE_DIR) / "data" / "demo" / "demo.jpj"));
}

// A layer file that brings its own styles keeps them in the picture: the lake's
// blue stays over the land's green.
TEST(Tools, GisRenderKeepsTheStylesOfAMifFile) {
  fs::path dir = Folder();
  auto region = [](int w, int h, int colour) {
    std::string r = "Region 1\n  5\n";
    const int corners[5][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}, {-w, -h}};
    for (const auto& c : corners) r += std::to_string(c[0]) + " " + std::to_string(c[1]) + "\n";
    return r + "    Pen (1,2,0)\n    Brush (2," + std::to_string(colour) + ")\n";
  };
  std::ofstream(dir / "lake.mif") << "Version 300\nDelimiter \",\"\nCoordSys Earth Projection 1, 104\nColumns 1\n"
                                     "  name Char(20)\nData\n\n"
                                  << region(60, 40, 0x00FF00) << region(20, 10, 0x0000FF);
  std::ofstream(dir / "lake.mid") << "\"Land\"\n\"Lake\"\n";
  TRun r = RunTool(dir, "gis-render", "--layer lake.mif --projection flat --size 400x300 --out lake.png");
  ASSERT_EQ(r.status, 0) << r.err;
  QImage image(QString::fromStdString((dir / "lake.png").string()));
  ASSERT_FALSE(image.isNull());
  int land = 0, lake = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QRgb p = image.pixel(x, y) | 0xFF000000u;
      land += p == qRgb(0, 0xFF, 0);
      lake += p == qRgb(0, 0, 0xFF);
    }
  EXPECT_GT(land, 1000);
  EXPECT_GT(lake, 200);
}

// quill-run's scripts see the kernel's import units and the objects of a
// project without a view, as a project's scenario does; a bad call of a
// kernel member is a script error naming it.
TEST(Tools, QuillRunSeesTheKernelsUnits) {
  fs::path dir = Folder();
  std::ofstream(dir / "kernel.pas") << "begin\n"
                                       "  WriteLn(Project.aTitle);\n"
                                       "  WriteLn(GISEngine.IsLayerFile('world.jlf'));\n"
                                       "  WriteLn(GISEngine.IsLayerFile('world.shp'));\n"
                                       "  WriteLn(GISEngine.GetAltitudeAsText = '');\n"
                                       "  WriteLn(FilesLibrary.ItemIndex('none'));\n"
                                       "  WriteLn(ScenarioEngineVersion);\n"
                                       "  WriteLn(ScenarioEngine.Status = ssEmpty);\n"
                                       "  WriteLn(UniColorToString(255));\n"
                                       "end.\n";
  TRun r = RunTool(dir, "quill-run", "kernel.pas");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "--None--\nTrue\nFalse\nTrue\n-1\n1600\nTrue\n$000000FF\n");

  // Too few arguments, and an Earth that is no Earth control (there is none here).
  const std::pair<const char*, const char*> kBad[] = {{"WriteLn(GISEngine.IsLayerFile)", "IsLayerFile"},
                                                      {"GISEngine.Earth := Project", "'Earth'"}};
  for (const auto& [call, member] : kBad) {
    SCOPED_TRACE(call);
    std::ofstream(dir / "bad.pas") << "begin\n  " << call << ";\nend.\n";
    TRun bad = RunTool(dir, "quill-run", "bad.pas");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("bad.pas:2:"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find(member), std::string::npos) << bad.err;
  }
}

// The tools start the programs' units in the programs' order: the run-time
// library's registrations of the names the kernel's units register again stand.
TEST(Tools, TheProgramsStartUpOrderDecidesTheContestedNames) {
  fs::path dir = Folder();
  std::ofstream(dir / "order.pas") << "var s: string;\nbegin\n"
                                   << terrova::test::StartOrderStatements() << "  WriteLn(s);\nend.\n";
  TRun r = RunTool(dir, "quill-run", "order.pas");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(terrova::test::kStartOrderSeen) + "\n");

  TRun dump = RunTool(dir, "registry-dump", "");
  ASSERT_EQ(dump.status, 0) << dump.err;
  for (const char* line : {"routine function Sign(p0: Integer): ShortInt  {kind 0 register} unit Math_imp\n",
                           "routine function ArcSin(p0: Extended): Extended  {kind 0 register} unit Math_imp\n",
                           "const taCenter = 2  {VarType 17 Byte} unit Classes_imp\n"})
    EXPECT_NE(dump.out.find(line), std::string::npos) << line;
  for (const char* unit : {"GIS_SysUtils_imp", "GIS_Classes_imp"}) {
    TRun mine = RunTool(dir, "registry-dump", std::string("--unit ") + unit);
    EXPECT_EQ(mine.out.find(" Sign("), std::string::npos) << unit;
    EXPECT_EQ(mine.out.find("const taCenter "), std::string::npos) << unit;
  }
}
