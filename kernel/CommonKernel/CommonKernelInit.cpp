#include "CommonKernelInit.h"

#include <iterator>

#include "CommonWinFunctions.h"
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
struct TUnitInit {
  void (*Init)();
  void (*Done)();
};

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
    {&InitCommonWinFunctions, &Nothing},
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

int gInitCount = 0;
}  // namespace

void InitCommonKernel() {
  if (gInitCount++ > 0) return;
  for (const auto& u : kUnits) u.Init();
}

void DoneCommonKernel() {
  if (gInitCount == 0 || --gInitCount > 0) return;
  for (size_t i = std::size(kUnits); i-- > 0;) kUnits[i].Done();
}
