/*
 * Decides from the program's own file which kind of player to run, then prepares the application
 * and enters its message loop. StartPlayer reads the mode, StartRoutineOf maps it to a table
 * entry, and that entry's routine hands the same entry to PrepareStart. The form classes are found
 * by name, so InitProgramUnits has to register them before a start.
 */
#include "PlayerStart.h"

#include "Forms.h"
#include "OrvoForm.h"
#include "PlayerAbout.h"
#include "PlayerForms.h"
#include "PlayerModule.h"
#include "PlayerShared.h"
#include "ProgramUnits.h"
#include "ProjectInfo.h"
#include "QJFullScreenMaker.h"
#include "QJScreenSaver.h"
#include "RtlInit.h"
#include "SGISModule.h"
#include "SGISProjectFile.h"
#include "ScreenSaverForm.h"
#include "SysUtilsOS.h"

using terrova::player::TStartRoutine;

namespace {
// clang-format off
const TStartRoutine kPlainPlayer{RunPlainPlayer, TStartRoutine::Clear, false,
    {"TTerrovaFormForPlayer", "TGISModule", "TPlayerAbout", "TProjectInfo", "TPlayerModule"}};
// Same windows as the plain player; what differs is the flag, set here, and the title.
const TStartRoutine kEmbeddedPlayer{RunEmbeddedPlayer, TStartRoutine::Set, true,
    {"TTerrovaFormForPlayer", "TGISModule", "TPlayerAbout", "TProjectInfo", "TPlayerModule"}};
// Creates no about window, unlike the player and presentation entries.
const TStartRoutine kOrvo{RunOrvo, TStartRoutine::Set, true,
    {"TTerrovaFormForORVO", "TGISModule", "TProjectInfo", "TPlayerModule"}};
// Leaves the project-in-program flag as it was and creates neither information window.
const TStartRoutine kScreenSaver{RunScreenSaver, TStartRoutine::Untouched, true,
    {"TTerrovaFormForScr", "TGISModule", "TPlayerModule"}};
const TStartRoutine kPresentation{RunPresentation, TStartRoutine::Set, true,
    {"TTerrovaFormForPres", "TGISModule", "TPlayerAbout", "TProjectInfo", "TPlayerModule"}};
// clang-format on

void Start(const TStartRoutine& start) {
  // The forms must exist before the loop starts, since the first one created is the main window.
  terrova::player::PrepareStart(start);
  Application->Run();
}
}  // namespace

bool IsPlayerFile(const AnsiString& fileName) { return SameText(ExtractFileExt(fileName), PlayerFileExt); }

namespace terrova::player {

Integer RunModeOf(const AnsiString& fileName) {
  if (!FileExists(fileName)) return TargetNone;
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  // Without this test a short file would give a negative position below: 50 bytes less the 72 of
  // the trailer is -22.
  if (f.GetSize() < ProjectTrailerSize) return TargetNone;
  TProjectTrailer t{};
  // The trailer is the last thing in the file, so a file of 1000 bytes is read from offset 928.
  f.SetPosition(f.GetSize() - ProjectTrailerSize);
  f.ReadBuffer(&t, ProjectTrailerSize);
  // The kind counts only beside the right marker, as the last bytes of an ordinary program could
  // hold any number.
  return t.Marker == ProjectFileMagic ? t.TargetKind : TargetNone;
}

const TStartRoutine& StartRoutineOf(Integer runMode) {
  switch (runMode) {
    case TargetPlayer: return kEmbeddedPlayer;
    case TargetOrvo: return kOrvo;
    case TargetScreenSaver: return kScreenSaver;
    case TargetPresentation: return kPresentation;
    // An unknown kind in a valid trailer also ends up here, as the plain player.
    default: return kPlainPlayer;
  }
}

void PrepareStart(const TStartRoutine& start) {
  // Done before the forms are created, so that their code already finds the flag settled.
  if (start.Flag != TStartRoutine::Untouched) SetProjectInExe(start.Flag == TStartRoutine::Set);
  // The header has not been read yet: a standalone program's title is the empty project title.
  Application->SetTitle(start.ProjectTitle ? terrova::GetShortString(ProjectFileHeader.ProjectTitle,
                                                                     sizeof ProjectFileHeader.ProjectTitle)
                                           : AnsiString("Terrova Player"));
  Application->Initialize();
  // GetClass answers nil for a name that was not registered, and the loop moves on to the next
  // one.
  for (const char* name : start.Forms)
    if (TClass c = GetClass(name)) Application->CreateForm(c);
}

}  // namespace terrova::player

void ReadRunMode() {
  // Should reading the file raise an exception, the mode is left at the plain player and not at an
  // earlier value.
  terrova::player::SetRunMode(TargetNone);
  terrova::player::SetRunMode(terrova::player::RunModeOf(terrova::player::ProgramFile()));
}

void StartPlayer() {
  ReadRunMode();
  terrova::player::StartRoutineOf(terrova::player::RunMode()).Routine();
}

void RunPlainPlayer() { Start(kPlainPlayer); }
void RunEmbeddedPlayer() { Start(kEmbeddedPlayer); }
void RunOrvo() { Start(kOrvo); }
void RunScreenSaver() { Start(kScreenSaver); }
void RunPresentation() { Start(kPresentation); }

namespace {
// Registers the classes that the tables name and that have no init routine of their own in the
// list below.
void InitPlayerClasses() {
  RegisterClasses({TPlayerModule::StaticClass(), TPlayerAbout::StaticClass(), TProjectInfo::StaticClass(),
                   TGISModule::StaticClass()});
}
constexpr terrova::TUnitInit kUnits[] = {
    {InitQJFullScreenMaker, terrova::NoFinalization}, {InitPlayerForms, terrova::NoFinalization},
    {InitQJScreenSaver, terrova::NoFinalization},     {InitScreenSaverForm, terrova::NoFinalization},
    {InitOrvoForm, terrova::NoFinalization},          {InitPlayerClasses, terrova::NoFinalization},
};
}  // namespace
TR_UNIT_LIST(kUnits, InitPlayer, DonePlayer)

void terrova::player::InitProgramUnits() {
  // The program's units come first because the player's classes build on them.
  terrova::PlayerUnits().Start();
  InitPlayer();
}
