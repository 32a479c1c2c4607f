#include "EarthViewImports.h"

#include "KernelImports.h"
#include "RtlInit.h"

// The kernel's units first, then the view's.
constexpr terrova::TUnitInit kUnits[] = {{&InitKernelImports, &DoneKernelImports},
                                         TR_EARTHVIEW_IMPORT_UNITS(TR_UNIT_ENTRY)};

TR_UNIT_LIST(kUnits, InitEarthViewImports, DoneEarthViewImports)
