// What the player's windows and modules share: the run's mode, the project
// and where it comes from, and the program's own file and arguments.
#pragma once

#include <vector>

#include "Forms.h"

class TGISProject;

namespace terrova::player {

inline constexpr const char* PlayerVersion = "2.350";

// The run mode: 1000 (plain player) until ReadRunMode finds another.
Integer RunMode();
void SetRunMode(Integer mode);
// Set when the project comes from the program's own file (standalone player,
// ORVO, presentation).
bool ProjectInExe();
void SetProjectInExe(bool v);

// The player's project: the one project of the run (nil before the main
// window made it and once it is freed).
TGISProject* PlayerProject();

// The program's own file (the running executable unless set) and its
// command-line arguments (without the program).
AnsiString ProgramFile();
void SetProgramFile(const AnsiString& file);
const std::vector<AnsiString>& ProgramArguments();
void SetProgramArguments(std::vector<AnsiString> args);

// The first component of class T the application owns, nil when none.
template <class T> T* FindAppComponent() {
  if (!Application) return nullptr;
  for (Integer i = 0; i < Application->ComponentCount(); ++i)
    if (auto* c = dynamic_cast<T*>(Application->Components(i))) return c;
  return nullptr;
}

}  // namespace terrova::player
