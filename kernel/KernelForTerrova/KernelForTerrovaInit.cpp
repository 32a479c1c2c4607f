/*
 * Starts and stops the kernel's units from one ordered table of initialization and finalization
 * pairs. InitKernelForTerrova hands the work to the list's Start and DoneKernelForTerrova to its
 * Stop, both on the same list object. A new unit belongs after the units it uses.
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

namespace {
using terrova::TUnitInit;

// Fills the second slot of units that have nothing to undo, so each table entry has a callable
// pointer.
void Nothing() {}

// Kernel units in initialization order; the picture formats come first, as
// the drawing and the object data's pictures use them.
constexpr TUnitInit kUnits[] = {
    {&terrova::InitializeGraphicsUnit, &Nothing},
    {&GIS_Draw32_Initialization, &GIS_Draw32_Finalization},
    {&GIS_Classes_Initialize, &Nothing},
    {&GIS_EarthObjects_Initialize, &Nothing},
    {&GIS_ClassesProjection_Initialize, &Nothing},
    {&GIS_Presenters_Initialize, &Nothing},
    {&GIS_PresentersShapes_Initialize, &Nothing},
    {&GIS_LayerUtils_Initialize, &Nothing},
    {&GIS_EarthObjectsTexture_Initialize, &Nothing},
    {&GIS_EarthObjectsForMaps_Initialize, &Nothing},
    {&GIS_UTM_Initialize, &Nothing},
    {&GIS_PointsGenerators_Initialize, &Nothing},
    {&GIS_PresenterImage_Initialize, &Nothing},
    {&GIS_PresenterThematic_Initialize, &Nothing},
};

// constinit makes the compiler reject a list that needs run-time construction, so it is ready
// before any dynamic initializer runs.
constinit terrova::TUnitList gUnits(kUnits);
}  // namespace

void InitKernelForTerrova() { gUnits.Start(); }

void DoneKernelForTerrova() { gUnits.Stop(); }
