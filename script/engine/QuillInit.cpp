/*
 * Starts and stops the engine's units as one ordered list. Both entry points act on the same
 * gUnits, which is built over the table of paired start and stop routines, so a unit's place in
 * that table decides when it starts.
 */
#include "QuillInit.h"

#include "QuillApp.h"
#include "QuillCodeDesigners.h"
#include "QuillHook.h"
#include "QuillLastError.h"
#include "QuillLib.h"
#include "QuillParser.h"
#include "QuillPascal.h"
#include "QuillScript.h"
#include "QuillScriptUnits.h"
#include "QuillSystem.h"
#include "QuillSystemFiles.h"
#include "RtlInit.h"

namespace {
// Engine units in initialization order.
constexpr terrova::TUnitInit kUnits[] = {
    {&InitQuillHook, &DoneQuillHook},
    {&InitQuillLib, &DoneQuillLib},
    {&InitQuillSystem, &DoneQuillSystem},
    {&InitQuillSystemFiles, &DoneQuillSystemFiles},
    {&InitQuillApp, &DoneQuillApp},
    {&InitQuillLastError, &DoneQuillLastError},
    {&InitQuillParser, &DoneQuillParser},
    {&InitQuillCodeDesigners, &DoneQuillCodeDesigners},
    {&InitQuillScript, &DoneQuillScript},
    {&InitQuillPascal, &DoneQuillPascal},
    {&InitQuillScriptUnits, &DoneQuillScriptUnits},
};

// constinit requires constant initialization, so the list is ready before dynamic initializers in
// other files run.
constinit terrova::TUnitList gUnits(kUnits);
}  // namespace

void InitScriptEngine() { gUnits.Start(); }

void DoneScriptEngine() { gUnits.Stop(); }
