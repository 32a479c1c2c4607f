// The import units of the run-time library, in registration order (the
// program's link order): adding a unit is one line here. InitRtlImports starts
// the script engine first; where two units register one name, the unit
// earlier in the list keeps it.
#pragma once

#include "RtlInit.h"

void InitRtlImports();
void DoneRtlImports();

// clang-format off
#define TR_RTL_IMPORT_UNITS(X) \
  X(AA_ExtraWin_imp)           \
  X(Classes_imp)               \
  X(Math_imp)                  \
  X(ComObj_imp)                \
  X(IniFiles_imp)              \
  X(Registry_imp)              \
  X(System_imp)                \
  X(SysUtils_imp)              \
  X(Types_imp)                 \
  X(Variants_imp)              \
  X(Messages_imp)
// clang-format on
TR_RTL_IMPORT_UNITS(TR_UNIT_DECLARE)
