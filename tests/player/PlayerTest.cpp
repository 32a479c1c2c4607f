/*
 * Brings the player's units up once, then lets a test create the forms of one run mode and take
 * them down again. TStartedForms sets the global arguments and program file, runs the start
 * routine and keeps the components it added to Application; its destructor frees them and resets
 * those globals. The other helpers prepare the files the program reads.
 */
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
  // The initialiser of a local static runs once, so calling this repeatedly is harmless.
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
  // One pass may post new events, such as a repaint after a resize, so a few passes are made.
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
}

std::string WriteProgramCopy(const std::string& path, const AnsiString& image) {
  AnsiString program = ReadFile(ProgramPath("TerrovaPlayer"));
  EXPECT_GT(program.size(), 0u);
  // The image goes last because the trailer is looked for at the end of the file.
  WriteFile(path, program + image);
  chmod(path.c_str(), 0755);
  return path;
}

AnsiString ImageOf(TGISProject& project) {
  TMemoryStream image;
  project.SaveToStream(&image);
  return AnsiString(static_cast<const char*>(image.Memory()), size_t(image.GetSize()));
}

TStartedForms::TStartedForms(Integer runMode, std::vector<AnsiString> args, const AnsiString& programFile) {
  StartUp();
  terrova::player::SetProgramArguments(std::move(args));
  terrova::player::SetProgramFile(programFile);
  // Arguments and file are set before this point since the forms may read them while being
  // created. Components from index `before` on are the ones the routine added.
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
