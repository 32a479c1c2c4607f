/*
 * Brings the IDE up in two stages. InitProgramUnits starts the shared units and then the IDE's
 * own, and StartIDE creates the forms and runs the message loop. The forms are found by class
 * name, so their classes must be registered before StartIDE is called.
 */
#include "IDEStart.h"

#include "EarthWin.h"
#include "ExecutablesEditor.h"
#include "Forms.h"
#include "IDEEngine.h"
#include "IDEWindows.h"
#include "KernelDebugger.h"
#include "MainWin.h"
#include "ProgramModule.h"
#include "ProgramUnits.h"
#include "ProjectExplorer.h"
#include "RessourceStore.h"
#include "RtlInit.h"
#include "SGISModule.h"

namespace terrova::ide {

const std::vector<const char*>& StartForms() {
  static const std::vector<const char*> forms{"TTerrovaMainWin", "TGISModule", "TProgramModule",
                                              "TEarthWin",       "TToolsWin",  "TVelaAbout"};
  return forms;
}

void PrepareStart() {
  Application->SetHelpFile("Terrova.chm");
  Application->SetTitle("Terrova");
  Application->Initialize();
  // The order counts, because the first form created becomes the application's main form.
  for (const char* name : StartForms())
    if (TClass c = GetClass(name)) Application->CreateForm(c);
}

}  // namespace terrova::ide

void StartIDE() {
  terrova::ide::PrepareStart();
  // The guard is a component of the main window, so it can start only after the forms exist, and
  // it must do so before Run blocks in the message loop. Without a main window it is passed over.
  if (TTerrovaMainWin* main = TerrovaMainWin()) main->SRunOnce1->Start();
  Application->Run();
}

namespace {
void InitIDEClasses() {
  RegisterClasses({TProgramModule::StaticClass(), TGISModule::StaticClass()});
  terrova::ide::RegisterClassPictures();
}
constexpr terrova::TUnitInit kUnits[] = {
    {InitMainWin, terrova::NoFinalization},        {InitEarthWin, terrova::NoFinalization},
    {InitRessourceStore, terrova::NoFinalization}, {InitExecutablesEditor, terrova::NoFinalization},
    {InitKernelDebugger, terrova::NoFinalization}, {InitProjectExplorer, terrova::NoFinalization},
    {InitIDEClasses, terrova::NoFinalization},     {InitIDEWindows, terrova::NoFinalization},
};
}  // namespace
TR_UNIT_LIST(kUnits, InitIDE, DoneIDE)

void terrova::ide::InitProgramUnits() {
  terrova::IDEUnits().Start();
  InitIDE();
}
