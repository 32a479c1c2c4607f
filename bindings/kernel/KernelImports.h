// The import units of the kernel's model, in registration order. Programs
// call InitKernelImports once the script engine may start (it starts it) and
// before any script is compiled; where two units register one name, the unit
// earlier in the list keeps it.
#pragma once

void InitKernelImports();
void DoneKernelImports();

void InitSBaseScenarioEngine_imp();
void DoneSBaseScenarioEngine_imp();
void InitSGScenarioEngine_imp();
void DoneSGScenarioEngine_imp();
void InitSThreadsObjectsTimers_imp();
void DoneSThreadsObjectsTimers_imp();
void InitSGISProject_imp();
void DoneSGISProject_imp();
void InitSGISEngine_imp();
void DoneSGISEngine_imp();
void InitSBaseFilesLibrary_imp();
void DoneSBaseFilesLibrary_imp();
void InitSGISFilesLibrary_imp();
void DoneSGISFilesLibrary_imp();
void InitSTVclsLibraryStore_imp();
void DoneSTVclsLibraryStore_imp();
void InitCommonWinFunctions_imp();
void DoneCommonWinFunctions_imp();
void InitSBaseZIP_imp();
void DoneSBaseZIP_imp();
void InitGIS_SysUtils_imp();
void DoneGIS_SysUtils_imp();
void InitGIS_UTM_imp();
void DoneGIS_UTM_imp();
void InitGIS_EarthStreams_imp();
void DoneGIS_EarthStreams_imp();
void InitMathForVectors_imp();
void DoneMathForVectors_imp();
void InitGIS_EarthUtils_imp();
void DoneGIS_EarthUtils_imp();
void InitGIS_EarthObjectData_imp();
void DoneGIS_EarthObjectData_imp();
void InitGIS_EarthObjects_imp();
void DoneGIS_EarthObjects_imp();
void InitGIS_EarthObjectsForMaps_imp();
void DoneGIS_EarthObjectsForMaps_imp();
void InitSBaseMidiMakeEngine_imp();
void DoneSBaseMidiMakeEngine_imp();
void InitSBaseTextToSpeechEngine_imp();
void DoneSBaseTextToSpeechEngine_imp();
void InitGIS_PresentersShapes_imp();
void DoneGIS_PresentersShapes_imp();
void InitGIS_PresenterImage_imp();
void DoneGIS_PresenterImage_imp();
void InitGIS_PresenterThematic_imp();
void DoneGIS_PresenterThematic_imp();
void InitGIS_Projections_imp();
void DoneGIS_Projections_imp();
void InitGIS_ProjectionsMore_imp();
void DoneGIS_ProjectionsMore_imp();
