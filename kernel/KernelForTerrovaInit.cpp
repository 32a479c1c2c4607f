/*
 * Ties the kernel's units to one start and one stop function through an ordered table of
 * initialization and finalization pairs. Only the drawing unit brings a finalization of its own;
 * the others use the shared empty one. The order of the rows is the order of their dependencies,
 * so a new unit belongs after those it uses.
 */
#include "KernelForTerrovaInit.h"

#include "GIS_ClassesProjection.h"
#include "GIS_Draw32.h"
#include "GIS_EarthObjects.h"
#include "GIS_LayerUtils.h"
#include "GIS_EarthObjectsForMaps.h"
#include "GIS_EarthObjectsTexture.h"
#include "GIS_PointsGenerators.h"
#include "GIS_PresenterImage.h"
#include "GIS_PresenterThematic.h"
#include "GIS_Presenters.h"
#include "GIS_PresentersShapes.h"
#include "GIS_UTM.h"
#include "RtlInit.h"
#include "Graphics.h"

using terrova::NoFinalization;

// Kernel units in initialization order; the picture formats come first, as
// the drawing and the object data's pictures use them.
constexpr terrova::TUnitInit kUnits[] = {
    {&terrova::InitializeGraphicsUnit, &NoFinalization},
    {&GIS_Draw32_Initialization, &GIS_Draw32_Finalization},
    {&GIS_Classes_Initialize, &NoFinalization},
    {&GIS_EarthObjects_Initialize, &NoFinalization},
    {&GIS_ClassesProjection_Initialize, &NoFinalization},
    {&GIS_Presenters_Initialize, &NoFinalization},
    {&GIS_PresentersShapes_Initialize, &NoFinalization},
    {&GIS_LayerUtils_Initialize, &NoFinalization},
    {&GIS_EarthObjectsTexture_Initialize, &NoFinalization},
    {&GIS_EarthObjectsForMaps_Initialize, &NoFinalization},
    {&GIS_UTM_Initialize, &NoFinalization},
    {&GIS_PointsGenerators_Initialize, &NoFinalization},
    {&GIS_PresenterImage_Initialize, &NoFinalization},
    {&GIS_PresenterThematic_Initialize, &NoFinalization},
};

// The second and third arguments are the functions that the header declares, so renaming either
// there means renaming it here too.
TR_UNIT_LIST(kUnits, InitKernelForTerrova, DoneKernelForTerrova)
