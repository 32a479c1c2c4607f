// The program as a user starts it: a copy with a project image appended runs
// that project as a standalone player, and stays open until it is ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "GIS_Earth.h"
#include "PlayerTest.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"

namespace {

// Starts a program without a screen; ends it (when it still runs) when it goes.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args) {
    fPid = fork();
    if (fPid == 0) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Child() {
    if (!Running()) return;
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
  }
  bool Running() {
    if (fEnded || fPid <= 0) return false;
    if (waitpid(fPid, nullptr, WNOHANG) == 0) return true;
    fEnded = true;
    return false;
  }

 private:
  pid_t fPid = -1;
  bool fEnded = false;
};

// Waits (a bounded time) until the file exists.
bool AppearsSoon(const std::string& file) {
  for (int i = 0; i < 600; ++i) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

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
