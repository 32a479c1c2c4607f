// The built program as a screen saver, started with each switch the way the
// desktop starts it: the program's bytes, a project image and its trailer
// written by the test, no screen.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "GIS_Earth.h"
#include "PlayerTest.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"

namespace {

class ScreenSaverProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    pt::StartUp();
    dir = pt::TestFolder();
    marker = dir + "/shown.txt";
    // The first scenario runs when the window is shown: it leaves a file.
    TEarth earth;
    earth.SetName("Earth");
    TGISProject project(nullptr, &earth, XTerrova);
    project.Project()->SetaTitle("Night sky");
    project.ScenarioEngine()->SetFirstScenario("var f: TextFile;\r\nbegin\r\n  AssignFile(f, '" + marker +
                                               "');\r\n  Rewrite(f);\r\n  Writeln(f, Project.AppType);\r\n"
                                               "  CloseFile(f);\r\nend.\r\n");
    project.SetTargetScreenSaver();
    program = pt::WriteProgramCopy(dir + "/saver", pt::ImageOf(project));
  }
  pt::TChild::TOptions Options(const std::string& errors) const {
    return {{{"XDG_RUNTIME_DIR", dir}, {"XDG_CONFIG_HOME", dir}}, dir + "/" + errors, ""};
  }
  std::string Errors(const std::string& errors) const { return pt::ReadFile(dir + "/" + errors); }
  // Whether a saver holds the running lock in the test's runtime folder.
  bool LockHeld() const {
    int fd = open((dir + "/Brightfold.ScreenSaver.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
  }
  std::string dir, marker, program;
};

TEST_F(ScreenSaverProgram, RunsFullScreenWithTheSSwitchAndHoldsTheLock) {
  EXPECT_EQ(terrova::player::RunModeOf(program), TargetScreenSaver);
  pt::TChild saver(program, {"/s"}, Options("s.txt"));
  ASSERT_TRUE(pt::AppearsSoon(marker, &saver)) << Errors("s.txt");
  EXPECT_TRUE(saver.Running());
  EXPECT_TRUE(LockHeld());
  EXPECT_EQ(pt::ReadFile(marker).substr(0, 1), "3");  // XSreenSaver
}

TEST_F(ScreenSaverProgram, ASecondSaverStartedMeanwhileShowsItsWindowToo) {
  pt::TChild first(program, {"/S"}, Options("first.txt"));
  ASSERT_TRUE(pt::AppearsSoon(marker, &first));
  ASSERT_TRUE(LockHeld());
  std::filesystem::remove(marker);
  pt::TChild second(program, {"/s"}, Options("second.txt"));
  ASSERT_TRUE(pt::AppearsSoon(marker, &second)) << Errors("second.txt");
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(second.Running());
  EXPECT_TRUE(LockHeld());
}

TEST_F(ScreenSaverProgram, ChangingThePasswordEndsAtOnceWithoutAService) {
  pt::TChild saver(program, {"/a", "4711"}, Options("a.txt"));
  EXPECT_EQ(saver.WaitExit(terrova::test::kHangMs), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));  // the window was never shown
  EXPECT_NE(Errors("a.txt").find("the password was not changed: no password service"), std::string::npos)
      << Errors("a.txt");
}

TEST_F(ScreenSaverProgram, APreviewWithoutAnX11DesktopIsRefusedAndTheWindowStaysUsable) {
  pt::TChild saver(program, {"/p", "4711"}, Options("p.txt"));
  ASSERT_TRUE(pt::AppearsSoon(marker, &saver));
  EXPECT_TRUE(saver.Running());
  EXPECT_FALSE(LockHeld());  // not running as a saver
  EXPECT_NE(Errors("p.txt").find("A preview inside another window needs the X11 desktop"), std::string::npos)
      << Errors("p.txt");
}

TEST_F(ScreenSaverProgram, APreviewWithoutAWindowArgumentRunsTheSaver) {
  pt::TChild saver(program, {"/p"}, Options("p.txt"));
  ASSERT_TRUE(pt::AppearsSoon(marker, &saver));
  EXPECT_TRUE(saver.Running());
  EXPECT_TRUE(LockHeld());
}

// ---- previews on an X11 desktop ------------------------------------------------------------------

// An X server of the test's own (skipped where there is none) and what xwininfo tells of it.
class XDesktop {
 public:
  explicit XDesktop(const std::string& folder) : fServer(folder) {
    if (!std::filesystem::exists("/usr/bin/xwininfo")) fDisplay.clear();
    else fDisplay = fServer.Display();
  }
  const std::string& Display() const { return fDisplay; }
  std::string ServerErrors() const { return fServer.Errors(); }
  // The root window (with the tree of windows below it).
  std::string RootInfo(bool tree) const {
    std::string command = "DISPLAY=" + fDisplay + " /usr/bin/xwininfo -root" + (tree ? " -tree" : "") + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    return out;
  }
  // The tree once it holds text, or once the program has ended (or after kHangMs).
  std::string TreeWith(const std::string& text, pt::TChild& program) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(terrova::test::kHangMs);
    std::string tree = RootInfo(true);
    while (tree.find(text) == std::string::npos && program.Running() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      tree = RootInfo(true);
    }
    return tree;
  }
  // The id of the root window, which every X server has.
  std::string RootWindow() const {
    std::string info = RootInfo(false);
    size_t at = info.find("Window id: 0x");
    return at == std::string::npos ? std::string() : std::to_string(std::stoul(info.substr(at + 11), nullptr, 16));
  }
  // The options that start a program on this desktop, its errors to the file.
  pt::TChild::TOptions On(pt::TChild::TOptions options) const {
    options.Env.push_back({"QT_QPA_PLATFORM", "xcb"});
    options.Env.push_back({"DISPLAY", fDisplay});
    return options;
  }

 private:
  terrova::test::TXServer fServer;
  std::string fDisplay;
};

TEST_F(ScreenSaverProgram, ConfiguringShowsTheAboutWindowInsteadOfTheProject) {
  XDesktop x(dir);
  if (x.Display().empty()) GTEST_SKIP() << "no X server to start (packages xvfb, x11-utils)";
  const std::vector<std::vector<std::string>> commandLines = {{}, {"/c"}, {"/c:4711"}};
  for (const auto& args : commandLines) {
    SCOPED_TRACE(args.size());
    pt::TChild saver(program, args, x.On(Options("c.txt")));
    // The about window waits for its "Close.." button; the saver's window never came.
    const std::string about = "\"Sorry.. NO Screensaver Configuration\"";
    std::string tree = x.TreeWith(about, saver);
    EXPECT_NE(tree.find(about), std::string::npos) << tree << Errors("c.txt") << x.ServerErrors();
    EXPECT_EQ(tree.find("\"Night sky\""), std::string::npos) << tree;
    EXPECT_TRUE(saver.Running());
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(LockHeld());
  }
}

TEST_F(ScreenSaverProgram, OnAnX11DesktopThePreviewGoesIntoTheWindowGivenByItsId) {
  XDesktop x(dir);
  if (x.Display().empty()) GTEST_SKIP() << "no X server to start (packages xvfb, x11-utils)";
  const std::string root = x.RootWindow();
  ASSERT_FALSE(root.empty());
  {
    pt::TChild saver(program, {"/p", root}, x.On(Options("x.txt")));
    ASSERT_TRUE(pt::AppearsSoon(marker, &saver)) << Errors("x.txt");
    EXPECT_TRUE(saver.Running());
    EXPECT_EQ(Errors("x.txt").find("preview"), std::string::npos) << Errors("x.txt");
    // The saver's window, captioned by the project, fills the root window (the X server's screen).
    std::string tree = x.TreeWith("\"Night sky\"", saver);
    EXPECT_NE(tree.find("\"Night sky\": (\"saver\" \"saver\")  640x480+0+0"), std::string::npos)
        << tree << Errors("x.txt") << x.ServerErrors();
  }
  // A window id that names no window: a message box on the desktop says so (the
  // window goes on as an ordinary one once it is answered).
  std::filesystem::remove(marker);
  pt::TChild missing(program, {"/p", "123456789"}, x.On(Options("missing.txt")));
  std::string tree = x.TreeWith("\"saver\": (\"saver\" \"saver\")", missing);
  EXPECT_NE(tree.find("\"saver\": (\"saver\" \"saver\")"), std::string::npos)
      << tree << Errors("missing.txt") << x.ServerErrors();
  EXPECT_TRUE(missing.Running()) << missing.WaitExit(0) << " " << Errors("missing.txt");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
