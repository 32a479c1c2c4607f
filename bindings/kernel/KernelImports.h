// The import units of the kernels' models, in registration order (the
// program's link order): adding a unit is one line here. InitKernelImports
// starts the script engine first; where two units register one name, the unit
// earlier in the list keeps it (programs start the run-time library's units
// before these: ProgramUnits.h).
#pragma once

#include "RtlInit.h"

void InitKernelImports();
void DoneKernelImports();

// clang-format off
#define TR_KERNEL_IMPORT_UNITS(X) \
  X(GIS_SysUtils_imp)             \
  X(GIS_UTM_imp)                  \
  X(GIS_EarthStreams_imp)         \
  X(MathForVectors_imp)           \
  X(GIS_EarthUtils_imp)           \
  X(GIS_EarthObjectData_imp)      \
  X(GIS_EarthObjects_imp)         \
  X(GIS_EarthObjectsForMaps_imp)  \
  X(SBaseMidiMakeEngine_imp)      \
  X(SBaseTextToSpeechEngine_imp)  \
  X(SThreadsObjectsTimers_imp)    \
  X(CommonWinFunctions_imp)       \
  X(SBaseZIP_imp)                 \
  X(SBaseFilesLibrary_imp)        \
  X(SGISFilesLibrary_imp)         \
  X(STVclsLibraryStore_imp)       \
  X(SGISProject_imp)              \
  X(SGISEngine_imp)               \
  X(SBaseScenarioEngine_imp)      \
  X(SGScenarioEngine_imp)         \
  X(GIS_PresentersShapes_imp)     \
  X(GIS_PresenterImage_imp)       \
  X(GIS_PresenterThematic_imp)    \
  X(GIS_Projections_imp)          \
  X(GIS_ProjectionsMore_imp)
// clang-format on
TR_KERNEL_IMPORT_UNITS(TR_UNIT_DECLARE)
