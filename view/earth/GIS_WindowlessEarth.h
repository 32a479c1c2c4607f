// An Earth control without a window: the model and its stores, nothing drawn,
// no caches written. For tools and tests that read or build layers and give
// them to what takes an Earth control (a model alone uses
// terrova::TWindowless<TEarthHost>).
#pragma once

#include "GIS_ClassesEarth.h"
#include "GIS_ClassesLayers.h"

class TWindowlessEarth : public terrova::TWindowless<TCustomEarth> {};
