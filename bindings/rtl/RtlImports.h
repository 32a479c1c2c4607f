// The import units of the run-time library, in registration order. Programs
// call InitRtlImports once the script engine may start (it starts it), before
// InitKernelImports and before any script is compiled; where two units
// register one name, the unit earlier in the list keeps it.
#pragma once

void InitRtlImports();
void DoneRtlImports();

void InitAA_ExtraWin_imp();
void DoneAA_ExtraWin_imp();
void InitClasses_imp();
void DoneClasses_imp();
void InitMath_imp();
void DoneMath_imp();
void InitComObj_imp();
void DoneComObj_imp();
void InitIniFiles_imp();
void DoneIniFiles_imp();
void InitRegistry_imp();
void DoneRegistry_imp();
void InitSystem_imp();
void DoneSystem_imp();
void InitSysUtils_imp();
void DoneSysUtils_imp();
void InitTypes_imp();
void DoneTypes_imp();
void InitVariants_imp();
void DoneVariants_imp();
void InitMessages_imp();
void DoneMessages_imp();
