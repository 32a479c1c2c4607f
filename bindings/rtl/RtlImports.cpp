/*
 * Fixes the start order of the script engine and the run-time import units in one table of init
 * and done pairs. A unit that the header's list declares takes part only once it also has a row
 * here.
 */
#include "RtlImports.h"

#include "QuillInit.h"
#include "RtlInit.h"

// The engine first, then the units in the program's link order.
constexpr terrova::TUnitInit kUnits[] = {
    {&InitScriptEngine, &DoneScriptEngine},
    {&InitAA_ExtraWin_imp, &DoneAA_ExtraWin_imp},
    {&InitClasses_imp, &DoneClasses_imp},
    {&InitMath_imp, &DoneMath_imp},
    {&InitComObj_imp, &DoneComObj_imp},
    {&InitIniFiles_imp, &DoneIniFiles_imp},
    {&InitRegistry_imp, &DoneRegistry_imp},
    {&InitSystem_imp, &DoneSystem_imp},
    {&InitSysUtils_imp, &DoneSysUtils_imp},
    {&InitTypes_imp, &DoneTypes_imp},
    {&InitVariants_imp, &DoneVariants_imp},
    {&InitMessages_imp, &DoneMessages_imp},
};

TR_UNIT_LIST(kUnits, InitRtlImports, DoneRtlImports)
