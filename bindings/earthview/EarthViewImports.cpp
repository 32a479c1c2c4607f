#include "EarthViewImports.h"

#include "KernelImports.h"
#include "RtlInit.h"

// The kernel's units first, then the view's in the program's link order.
constexpr terrova::TUnitInit kUnits[] = {
    {&InitKernelImports, &DoneKernelImports},
    {&InitGIS_Classes_imp, &DoneGIS_Classes_imp},
    {&InitGIS_Presenters_imp, &DoneGIS_Presenters_imp},
    {&InitGIS_CustomEarthBase_imp, &DoneGIS_CustomEarthBase_imp},
    {&InitGIS_CustomEarthCanvas_imp, &DoneGIS_CustomEarthCanvas_imp},
    {&InitGIS_Earth_imp, &DoneGIS_Earth_imp},
    {&InitGIS_EarthScaleShower_imp, &DoneGIS_EarthScaleShower_imp},
    {&InitGIS_EarthTransparent_imp, &DoneGIS_EarthTransparent_imp},
    {&InitGIS_EarthSelOjectOptions_imp, &DoneGIS_EarthSelOjectOptions_imp},
};

TR_UNIT_LIST(kUnits, InitEarthViewImports, DoneEarthViewImports)
