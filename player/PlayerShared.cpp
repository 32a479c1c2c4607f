/*
 * Holds the run's mode, project source, program file and arguments in variables private to this
 * unit, reached through plain getters and setters without locking. The start-up writes the mode
 * and the project source before it creates the windows.
 */
#include "PlayerShared.h"

#include "SGISProjectFile.h"

namespace terrova::player {
namespace {
Integer gRunMode = TargetNone;
bool gProjectInExe = false;
AnsiString gProgramFile;
std::vector<AnsiString> gArguments;
}  // namespace

Integer RunMode() { return gRunMode; }
void SetRunMode(Integer mode) { gRunMode = mode; }
bool ProjectInExe() { return gProjectInExe; }
void SetProjectInExe(bool v) { gProjectInExe = v; }

TGISProject* PlayerProject() { return CurrentGISProject(); }

// An empty name means not set; without an application either, the result is empty.
AnsiString ProgramFile() { return gProgramFile.empty() && Application ? Application->ExeName() : gProgramFile; }
void SetProgramFile(const AnsiString& file) { gProgramFile = file; }
const std::vector<AnsiString>& ProgramArguments() { return gArguments; }
void SetProgramArguments(std::vector<AnsiString> args) { gArguments = std::move(args); }

}  // namespace terrova::player
