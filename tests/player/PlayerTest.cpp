#include "PlayerTest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <thread>

#include "SThreadsObjectsTimers.h"
#include "TestFiles.h"

namespace pt {

void StartUp() {
  static bool started = [] {
    terrova::player::InitProgramUnits();
    // A timeline enabled by an open never ticks by itself here.
    static terrova::TEndlessTimerSleep noTicks;
    terrova::SetTimerSleep(&noTicks);
    Application->Initialize();
    return true;
  }();
  (void)started;
}

std::string TestFolder() { return terrova::test::FreshTestFolder("player"); }

std::string DemoProject() { return std::filesystem::path(TERROVA_SOURCE_DIR) / "data/demo/demo.jpj"; }
std::string ProgramPath(const char* name) { return std::filesystem::path(TERROVA_BINARY_DIR) / "bin" / name; }

void WriteFile(const std::string& path, const AnsiString& bytes) { terrova::test::WriteTestFile(path, bytes); }

AnsiString ReadFile(const std::string& path) { return terrova::test::ReadTestFile(path); }

void Pump() {
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
}

std::string WriteProgramCopy(const std::string& path, const AnsiString& image) {
  AnsiString program = ReadFile(ProgramPath("TerrovaPlayer"));
  EXPECT_GT(program.size(), 0u);
  WriteFile(path, program + image);
  chmod(path.c_str(), 0755);
  return path;
}

AnsiString ImageOf(TGISProject& project) {
  TMemoryStream image;
  project.SaveToStream(&image);
  return AnsiString(static_cast<const char*>(image.Memory()), size_t(image.GetSize()));
}

TChild::TChild(const std::string& program, const std::vector<std::string>& args, const TOptions& options) {
  fPid = fork();
  if (fPid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const auto& [name, value] : options.Env) setenv(name.c_str(), value.c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    int err = options.Stderr.empty() ? null : open(options.Stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 1);
    dup2(err < 0 ? null : err, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

TChild::~TChild() {
  if (!Running()) return;
  kill(fPid, SIGKILL);
  waitpid(fPid, nullptr, 0);
}

bool TChild::Running() { return WaitExit(0) == -1; }

int TChild::WaitExit(int ms) {
  if (fPid <= 0) return 127;
  for (int waited = 0; fStatus == -1; waited += 20) {
    int status = 0;
    if (waitpid(fPid, &status, WNOHANG) == fPid)
      fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else if (waited >= ms) break;
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fStatus;
}

bool AppearsSoon(const std::string& file) {
  for (int i = 0; i < 600; ++i) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TStartedForms::TStartedForms(Integer runMode, std::vector<AnsiString> args, const AnsiString& programFile) {
  StartUp();
  terrova::player::SetProgramArguments(std::move(args));
  terrova::player::SetProgramFile(programFile);
  Integer before = Application->ComponentCount();
  terrova::player::PrepareStart(terrova::player::StartRoutineOf(runMode));
  for (Integer i = before; i < Application->ComponentCount(); ++i) fCreated.push_back(Application->Components(i));
}

TStartedForms::~TStartedForms() {
  for (auto it = fCreated.rbegin(); it != fCreated.rend(); ++it) delete *it;
  Pump();
  terrova::player::SetProgramArguments({});
  terrova::player::SetProgramFile("");
  terrova::player::SetProjectInExe(false);
}

std::vector<std::string> TStartedForms::ClassNames() const {
  std::vector<std::string> names;
  for (TComponent* c : fCreated) names.push_back(c->ClassName());
  return names;
}

}  // namespace pt
