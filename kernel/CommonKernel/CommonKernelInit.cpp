/*
 * Starts and stops the kernel's units from one ordered table. InitCommonKernel and
 * DoneCommonKernel hand the work to a shared unit list built over that table, so a unit joins the
 * kernel through its row there, and the row's place matters.
 */
#include "CommonKernelInit.h"

#include "CommonWinFunctions.h"
#include "RtlInit.h"
#include "SBaseFilesLibrary.h"
#include "SBaseMidiMakeEngine.h"
#include "SBaseStreamComponent.h"
#include "SBaseTimeEventsEngine.h"
#include "SGISFilesLibrary.h"
#include "SGISEngine.h"
#include "SGISModule.h"
#include "SGISProjectFile.h"
#include "SGISProject.h"
#include "SGTimeEventsEngine.h"
#include "SScenarioEngine.h"
#include "STEEarth.h"
#include "STEScenarioEngine.h"
#include "STETimeEngine.h"
#include "SThreadsObjectsTimers.h"
#include "STVclsLibraryStore.h"
#include "STimeEventsCollection.h"

namespace {
using terrova::TUnitInit;

// Fills the second slot of a unit that has nothing to undo.
void Nothing() {}

// Kernel units in initialization order.
constexpr TUnitInit kUnits[] = {
    {&InitSThreadsObjectsTimers, &Nothing},
    {&InitSTimeEventsCollection, &DoneSTimeEventsCollection},
    {&InitSBaseTimeEventsEngine, &Nothing},
    {&InitSGTimeEventsEngine, &Nothing},
    {&InitSTEScenarioEngine, &Nothing},
    {&InitSTETimeEngine, &Nothing},
    {&InitSTEEarth, &Nothing},
    {&InitSGISProject, &Nothing},
    {&InitSBaseStreamComponent, &Nothing},
    {&InitSBaseFilesLibrary, &Nothing},
    {&InitSGISFilesLibrary, &Nothing},
    {&InitSTVclsLibraryStore, &Nothing},
    {&InitSGISModule, &Nothing},
    {&InitSBaseMidiMakeEngine, &Nothing},
    {&InitSGISEngine, &Nothing},
    {&InitSScenarioEngine, &Nothing},
    {&InitSGISProjectFile, &Nothing},
};

// Constant initialization keeps the list independent of the order in which source files run their
// static initializers.
constinit terrova::TUnitList gUnits(kUnits);
}  // namespace

void InitCommonKernel() { gUnits.Start(); }

void DoneCommonKernel() { gUnits.Stop(); }
