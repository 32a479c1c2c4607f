// player-shot: the player's window on a project, grabbed without a screen.
//   player-shot PROJECT.jpj OUT.png
// The plain player's start-up with the project on its command line: the
// window is shown (the project loads, its first scenario runs), painted and
// its picture written; then the program ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Controls.h"
#include "Forms.h"
#include "GisTool.h"
#include "PlayerShared.h"
#include "PlayerStart.h"
#include "SGISProjectFile.h"
#include "SysUtils.h"
#include "ToolUsage.h"

namespace {
const terrova::tool::TUsage kUsage(
    "usage: player-shot PROJECT.jpj OUT.png\n"
    "Shows the player's window on the project without a screen and writes its picture to OUT.png.\n");
}  // namespace

int main(int argc, char** argv) {
  if (terrova::tool::AskedForHelp(argc, argv)) return kUsage.Help();
  if (argc != 3 || !argv[1][0] || !argv[2][0]) return kUsage.Wrong();
  const std::string project = argv[1], out = argv[2];
  if (!FileExists(project)) return terrova::tool::FileError("player-shot", project, "no such file");
  if (!IsPlayerFile(project)) return terrova::tool::FileError("player-shot", project, "not a project file (.jpj)");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  terrova::player::InitProgramUnits();
  terrova::player::SetProgramArguments({project});
  terrova::player::PrepareStart(terrova::player::StartRoutineOf(TargetNone));
  TForm* window = Application->MainForm();
  window->Show();
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  if (!terrova::gistool::WritePng(terrova::GrabControl(window), out, "player-shot")) return 1;
  std::printf("player-shot: wrote %s\n", out.c_str());
  return 0;
}
