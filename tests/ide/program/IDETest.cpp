/*
 * Starts the IDE inside a test and puts the process back afterwards. The program's units are
 * initialised once per process, while each `TStartedIDE` has its own forms, arguments and settings
 * folder. The environment, settings and arguments are put in place before `PrepareStart` creates
 * the forms, and the destructor frees those forms before it resets the rest. Because this state is
 * global to the process, two started IDEs must not overlap.
 */
#include "IDETest.h"

#include <cstdlib>

#include "IDEStart.h"
#include "ProgramSettings.h"
#include "SThreadsObjectsTimers.h"
#include "TestFiles.h"

namespace it {

void StartUp() {
  // The initialiser of a local static runs once, so later calls do nothing.
  static bool started = [] {
    terrova::ide::InitProgramUnits();
    // A timeline enabled by an open never ticks by itself here.
    static terrova::TEndlessTimerSleep noTicks;
    terrova::SetTimerSleep(&noTicks);
    Application->Initialize();
    return true;
  }();
  (void)started;
}

std::string TestFolder() { return terrova::test::FreshTestFolder("ide-program") + "/"; }
std::string DemoProject() { return TERROVA_SOURCE_DIR "/data/demo/demo.jpj"; }
void WriteFile(const std::string& path, const AnsiString& bytes) { terrova::test::WriteTestFile(path, bytes); }
AnsiString ReadFile(const std::string& path) { return terrova::test::ReadTestFile(path); }

void Pump() {
  // Handling one event can queue another, so several passes are made.
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
}

TStartedIDE::TStartedIDE(std::vector<AnsiString> args, bool show, const std::string& folder) {
  StartUp();
  fFolder = folder.empty() ? TestFolder() : folder;
  // What the IDE keeps for the user (the scenario trust answers ...) stays in the run's folder.
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) fUserConfig = old;
  setenv("XDG_CONFIG_HOME", (fFolder + "config").c_str(), 1);
  FreeProgramSettings();
  terrova::SetSettingsProgramDir(fFolder);
  terrova::ide::SetProgramArguments(std::move(args));
  // Whatever the application owns beyond this count after `PrepareStart` was created by this start
  // and is freed by the destructor.
  Integer before = Application->ComponentCount();
  terrova::ide::PrepareStart();
  for (Integer i = before; i < Application->ComponentCount(); ++i) fCreated.push_back(Application->Components(i));
  for (TComponent* c : fCreated)
    if (auto* m = dynamic_cast<TTerrovaMainWin*>(c)) fMain = m;
  // `fMain` stays null if no main window was created, and then nothing is shown.
  if (show && fMain) {
    fMain->Show();
    Pump();
  }
}

TStartedIDE::~TStartedIDE() {
  // Last created goes first, so a form is freed before those made ahead of it.
  for (auto it = fCreated.rbegin(); it != fCreated.rend(); ++it) delete *it;
  Pump();
  terrova::ide::SetProgramArguments({});
  FreeProgramSettings();
  terrova::SetSettingsProgramDir("");
  ProjectModified = false;
  // The optional tells a variable that was unset from one that was empty, so each is restored as
  // it was.
  if (fUserConfig) setenv("XDG_CONFIG_HOME", fUserConfig->c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

std::vector<std::string> TStartedIDE::ClassNames() const {
  std::vector<std::string> names;
  for (TComponent* c : fCreated) names.push_back(c->ClassName());
  return names;
}

}  // namespace it
