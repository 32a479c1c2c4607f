// The import units that bind the Earth view control (the layers' and the
// presenters' units take it as their host) and its option objects, in
// registration order, after the kernel's: adding a unit is one line here.
// InitEarthViewImports starts the kernel's units first.
#pragma once

#include "RtlInit.h"

void InitEarthViewImports();
void DoneEarthViewImports();

// clang-format off
#define TR_EARTHVIEW_IMPORT_UNITS(X) \
  X(GIS_Classes_imp)                 \
  X(GIS_Presenters_imp)              \
  X(GIS_CustomEarthBase_imp)         \
  X(GIS_CustomEarthCanvas_imp)       \
  X(GIS_Earth_imp)                   \
  X(GIS_EarthScaleShower_imp)        \
  X(GIS_EarthTransparent_imp)        \
  X(GIS_EarthSelOjectOptions_imp)
// clang-format on
TR_EARTHVIEW_IMPORT_UNITS(TR_UNIT_DECLARE)
