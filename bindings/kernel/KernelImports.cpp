#include "KernelImports.h"

#include "QuillInit.h"
#include "RtlInit.h"

// The engine first, then the units.
constexpr terrova::TUnitInit kUnits[] = {{&InitScriptEngine, &DoneScriptEngine}, TR_KERNEL_IMPORT_UNITS(TR_UNIT_ENTRY)};

TR_UNIT_LIST(kUnits, InitKernelImports, DoneKernelImports)
