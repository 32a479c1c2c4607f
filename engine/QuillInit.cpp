/*
 * Pairs the start-up function of each engine unit with its finishing function in one table, from
 * which InitScriptEngine and DoneScriptEngine are made; the order of the rows is what decides the
 * sequence, so a unit has to stand below those its start-up relies on.
 */
#include "QuillInit.h"

#include "QuillBindEvents.h"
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

// Engine units in initialization order.
constexpr terrova::TUnitInit kUnits[] = {
    {&InitQuillHook, &DoneQuillHook},
    {&InitQuillLib, &DoneQuillLib},
    {&InitQuillSystem, &DoneQuillSystem},
    {&InitQuillSystemFiles, &DoneQuillSystemFiles},
    {&InitQuillLastError, &DoneQuillLastError},
    {&InitQuillParser, &DoneQuillParser},
    {&InitQuillScript, &DoneQuillScript},
    {&InitQuillPascal, &DoneQuillPascal},
    {&InitQuillScriptUnits, &DoneQuillScriptUnits},
    {&InitQuillBindEvents, &DoneQuillBindEvents},
};

TR_UNIT_LIST(kUnits, InitScriptEngine, DoneScriptEngine)
