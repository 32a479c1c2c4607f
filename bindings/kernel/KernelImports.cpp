#include "KernelImports.h"

#include "QuillInit.h"
#include "RtlInit.h"

// The engine first, then the units in the program's link order.
constexpr terrova::TUnitInit kUnits[] = {
    {&InitScriptEngine, &DoneScriptEngine},
    {&InitGIS_SysUtils_imp, &DoneGIS_SysUtils_imp},
    {&InitGIS_UTM_imp, &DoneGIS_UTM_imp},
    {&InitGIS_EarthStreams_imp, &DoneGIS_EarthStreams_imp},
    {&InitMathForVectors_imp, &DoneMathForVectors_imp},
    {&InitGIS_EarthUtils_imp, &DoneGIS_EarthUtils_imp},
    {&InitGIS_EarthObjectData_imp, &DoneGIS_EarthObjectData_imp},
    {&InitGIS_EarthObjects_imp, &DoneGIS_EarthObjects_imp},
    {&InitGIS_EarthObjectsForMaps_imp, &DoneGIS_EarthObjectsForMaps_imp},
    {&InitSBaseMidiMakeEngine_imp, &DoneSBaseMidiMakeEngine_imp},
    {&InitSBaseTextToSpeechEngine_imp, &DoneSBaseTextToSpeechEngine_imp},
    {&InitSThreadsObjectsTimers_imp, &DoneSThreadsObjectsTimers_imp},
    {&InitCommonWinFunctions_imp, &DoneCommonWinFunctions_imp},
    {&InitSBaseZIP_imp, &DoneSBaseZIP_imp},
    {&InitSBaseFilesLibrary_imp, &DoneSBaseFilesLibrary_imp},
    {&InitSGISFilesLibrary_imp, &DoneSGISFilesLibrary_imp},
    {&InitSTVclsLibraryStore_imp, &DoneSTVclsLibraryStore_imp},
    {&InitSGISProject_imp, &DoneSGISProject_imp},
    {&InitSGISEngine_imp, &DoneSGISEngine_imp},
    {&InitSBaseScenarioEngine_imp, &DoneSBaseScenarioEngine_imp},
    {&InitSGScenarioEngine_imp, &DoneSGScenarioEngine_imp},
    {&InitGIS_PresentersShapes_imp, &DoneGIS_PresentersShapes_imp},
    {&InitGIS_PresenterImage_imp, &DoneGIS_PresenterImage_imp},
    {&InitGIS_PresenterThematic_imp, &DoneGIS_PresenterThematic_imp},
    {&InitGIS_Projections_imp, &DoneGIS_Projections_imp},
    {&InitGIS_ProjectionsMore_imp, &DoneGIS_ProjectionsMore_imp},
};

TR_UNIT_LIST(kUnits, InitKernelImports, DoneKernelImports)
