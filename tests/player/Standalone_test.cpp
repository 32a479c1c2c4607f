// The program as a user starts it: a copy with a project image appended runs
// that project as a standalone player, and stays open until it is ended.
#include "GIS_Earth.h"
#include "PlayerTest.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"

namespace {

TEST(StandalonePlayer, ACopyWithAProjectAppendedRunsItsFirstScenarioAndStaysOpen) {
  pt::StartUp();
  std::string dir = pt::TestFolder();
  std::string marker = dir + "/scenario-ran.txt";
  // A project whose first scenario writes a file.
  AnsiString image;
  {
    TEarth earth;
    earth.SetName("Earth");
    TGISProject project(nullptr, &earth, XTerrova);
    project.Project()->SetaTitle("Standalone");
    project.ScenarioEngine()->SetFirstScenario(
        "var f: TextFile;\r\nbegin\r\n  AssignFile(f, '" + marker +
        "');\r\n  Rewrite(f);\r\n  Writeln(f, 'ran');\r\n  CloseFile(f);\r\nend.\r\n");
    project.SetTargetPlayer();
    image = pt::ImageOf(project);
  }
  std::string copy = pt::WriteProgramCopy(dir + "/standalone-player", image);
  EXPECT_EQ(terrova::player::RunModeOf(copy), TargetPlayer);

  pt::TChild player(copy, {});
  ASSERT_TRUE(pt::AppearsSoon(marker, &player));
  EXPECT_EQ(pt::ReadFile(marker).substr(0, 3), "ran");
  EXPECT_EQ(player.WaitExit(300), -1);  // it does not end by itself
}

TEST(StandalonePlayer, ThePlainProgramStaysOpenWithoutAProject) {
  pt::TChild player(pt::ProgramPath("TerrovaPlayer"), {"no-such-file.jpj"});
  EXPECT_EQ(player.WaitExit(500), -1);  // it does not end by itself
}

}  // namespace
