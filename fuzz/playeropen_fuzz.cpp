// A project image as the player opens it: named on the command line of the
// plain player, and appended to the program of a standalone player. The
// window loads it as when it is shown and renders a frame of what it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DialogService.h"
#include "Forms.h"
#include "GIS_Earth.h"
#include "PlayerForms.h"
#include "PlayerShared.h"
#include "PlayerStart.h"
#include "SThreadsObjectsTimers.h"

namespace {
// Every question answered with its default button, and nothing kept.
struct QuietDialogs : TDialogService {
  TModalResult MessageDlg(const TDialogQuestion& q) override { return ModalResultOf(q.DefaultButton); }
};

std::string gFolder;

// The run's folder goes at the end.
struct TFolderRemover {
  ~TFolderRemover() {
    std::error_code e;
    if (!gFolder.empty()) std::filesystem::remove_all(gFolder, e);
  }
};

void Setup() {
  static bool ready = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    terrova::player::InitProgramUnits();
    static terrova::TEndlessTimerSleep noTicks;
    terrova::SetTimerSleep(&noTicks);
    static QuietDialogs quiet;
    SetDialogService(&quiet);
    std::string folder = (std::filesystem::temp_directory_path() / "playeropen-XXXXXX").string();
    if (mkdtemp(folder.data())) gFolder = folder;
    static TFolderRemover remover;
    return true;
  }();
  (void)ready;
}

void Write(const std::string& file, const char* prefix, size_t prefixSize, const uint8_t* data, size_t size) {
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f.write(prefix, std::streamsize(prefixSize));
  f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void Open(bool inProgram, const std::string& file) {
  terrova::player::SetProjectInExe(inProgram);
  terrova::player::SetProgramFile(inProgram ? file : gFolder + "/none");
  terrova::player::SetProgramArguments({file});
  TTerrovaFormForPlayer window(nullptr);
  window.FormShow(&window);
  window.Earth->SetSize(96, 64);
  window.Earth->RenderFrame();
  TCloseAction action = caHide;
  window.FormClose(&window, action);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (gFolder.empty()) return 0;
  const std::string project = gFolder + "/project.jpj", program = gFolder + "/program";
  Write(project, "", 0, data, size);
  Open(false, project);
  static const char kProgram[512] = {'\x7f', 'E', 'L', 'F'};
  Write(program, kProgram, sizeof kProgram, data, size);
  Open(true, program);
  return 0;
}
