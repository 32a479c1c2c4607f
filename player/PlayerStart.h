// The player's start-up: the run mode from the trailer at the end of the
// program's own file, and the windows each mode creates.
#pragma once

#include <vector>

#include "SysUtils.h"

// The project file's extension, compared ignoring case.
inline constexpr const char* PlayerFileExt = ".JPJ";

bool IsPlayerFile(const AnsiString& fileName);

// Sets the run mode: 1000, or the target kind of the trailer at the end of
// the program's own file when its marker is there.
void ReadRunMode();
// ReadRunMode, then the start routine of the mode; the message loop runs
// until the main window closes.
void StartPlayer();

void RunPlainPlayer();
void RunEmbeddedPlayer();
void RunOrvo();
void RunScreenSaver();
void RunPresentation();

namespace terrova::player {
// The run mode a file's last 72 bytes give: the Int32 at offset 60 when the
// first is 51165, else 1000 (also for a file shorter than that or missing).
Integer RunModeOf(const AnsiString& fileName);

// What a start routine does before the message loop: the flag, the
// application's title, its initialization and the forms in their order
// (the first is the main window). A form class not built into this program
// is passed over.
struct TStartRoutine {
  void (*Routine)();
  enum TFlag { Clear, Set, Untouched } Flag;
  bool ProjectTitle;  // the title is the header's project title, else "Terrova Player"
  std::vector<const char*> Forms;
};
const TStartRoutine& StartRoutineOf(Integer runMode);
void PrepareStart(const TStartRoutine& start);

// The program's units in link order (ProgramUnits.h), then the player's own.
void InitProgramUnits();
}  // namespace terrova::player

void InitPlayer();
void DonePlayer();
