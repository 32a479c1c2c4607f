/*
 * Lists the kernel's units in one table, each row pairing an initialization with its finalization,
 * and builds the two entry points programs call from it. The order of the rows is the order of
 * initialization, so moving a row changes what a unit finds ready when it starts. Only the time
 * events collection has something to finalize.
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

using terrova::NoFinalization;

// Kernel units in initialization order.
constexpr terrova::TUnitInit kUnits[] = {
    {&InitSThreadsObjectsTimers, &NoFinalization},
    {&InitSTimeEventsCollection, &DoneSTimeEventsCollection},
    {&InitSBaseTimeEventsEngine, &NoFinalization},
    {&InitSGTimeEventsEngine, &NoFinalization},
    {&InitSTEScenarioEngine, &NoFinalization},
    {&InitSTETimeEngine, &NoFinalization},
    {&InitSTEEarth, &NoFinalization},
    {&InitSGISProject, &NoFinalization},
    {&InitSBaseStreamComponent, &NoFinalization},
    {&InitSBaseFilesLibrary, &NoFinalization},
    {&InitSGISFilesLibrary, &NoFinalization},
    {&InitSTVclsLibraryStore, &NoFinalization},
    {&InitSGISModule, &NoFinalization},
    {&InitSBaseMidiMakeEngine, &NoFinalization},
    {&InitSGISEngine, &NoFinalization},
    {&InitSScenarioEngine, &NoFinalization},
    {&InitSGISProjectFile, &NoFinalization},
};

// Both functions come from the same table, so a new unit needs just one row, with NoFinalization
// where it has nothing to undo.
TR_UNIT_LIST(kUnits, InitCommonKernel, DoneCommonKernel)
