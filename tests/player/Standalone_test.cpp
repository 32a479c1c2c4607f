// The program as a user starts it: a copy with a project image appended runs
// that project as a standalone player, and stays open until it is ended.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "ChildProgram.h"
#include "GIS_Earth.h"
#include "PlayerTest.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"

namespace {

using terrova::test::AppearsSoon;
using Child = terrova::test::TChildProgram;

TEST(StandalonePlayer, ACopyWithAProjectAppendedRunsItsFirstScenarioAndStaysOpen) {
  pt::StartUp();
  std::string dir = pt::TestFolder();
  std::string marker = dir + "/scenario-ran.txt";
  // A project whose first scenario writes a file.
  TMemoryStream image;
  {
    TEarth earth;
    earth.SetName("Earth");
    TGISProject project(nullptr, &earth, XTerrova);
    project.Project()->SetaTitle("Standalone");
    project.ScenarioEngine()->SetFirstScenario(
        "var f: TextFile;\r\nbegin\r\n  AssignFile(f, '" + marker +
        "');\r\n  Rewrite(f);\r\n  Writeln(f, 'ran');\r\n  CloseFile(f);\r\nend.\r\n");
    project.SetTargetPlayer();
    project.SaveToStream(&image);
  }
  std::string copy = dir + "/standalone-player";
  AnsiString program = pt::ReadFile(pt::ProgramPath("TerrovaPlayer"));
  ASSERT_GT(program.size(), 0u);
  pt::WriteFile(copy, program + AnsiString(static_cast<const char*>(image.Memory()), size_t(image.GetSize())));
  chmod(copy.c_str(), 0755);
  EXPECT_EQ(terrova::player::RunModeOf(copy), TargetPlayer);

  Child player(copy, {});
  ASSERT_TRUE(AppearsSoon(marker));
  EXPECT_EQ(pt::ReadFile(marker).substr(0, 3), "ran");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(player.Running());
}

TEST(StandalonePlayer, ThePlainProgramStaysOpenWithoutAProject) {
  Child player(pt::ProgramPath("TerrovaPlayer"), {"no-such-file.jpj"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(player.Running());
}

}  // namespace
