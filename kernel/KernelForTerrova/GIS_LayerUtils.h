// GIS_LayerUtils: layers from any supported file, geodesy, point-group
// utilities, zooms and visibility tests, and the finders of the layer tree.
#pragma once

#include "GIS_ClassesLayers.h"

// Registers the classes of the file readers (an entry of InitKernelForTerrova).
void GIS_LayerUtils_Initialize();
