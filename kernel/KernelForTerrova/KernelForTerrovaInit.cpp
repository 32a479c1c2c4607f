#include "KernelForTerrovaInit.h"

#include <iterator>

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
#include "Graphics.h"

namespace {
struct TUnitInit {
  void (*Init)();
  void (*Done)();
};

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

int gInitCount = 0;
}  // namespace

void InitKernelForTerrova() {
  if (gInitCount++ > 0) return;
  for (const auto& u : kUnits) u.Init();
}

void DoneKernelForTerrova() {
  if (gInitCount == 0 || --gInitCount > 0) return;
  for (size_t i = std::size(kUnits); i-- > 0;) kUnits[i].Done();
}
