#include "EarthViewImports.h"

#include "RtlInit.h"

// In the program's link order, after the kernel's model units.
constexpr terrova::TUnitInit kUnits[] = {
    {&InitGIS_Classes_imp, &DoneGIS_Classes_imp},
    {&InitGIS_Presenters_imp, &DoneGIS_Presenters_imp},
};

TR_UNIT_LIST(kUnits, InitEarthViewImports, DoneEarthViewImports)
