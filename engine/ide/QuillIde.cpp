/*
 * Builds InitQuillIde and DoneQuillIde from one table that pairs each unit's start-up routine with
 * its shutdown routine.
 */
#include "QuillIde.h"

#include "QuillApp.h"
#include "QuillCodeDesigners.h"
#include "QuillInit.h"
#include "RtlInit.h"

constexpr terrova::TUnitInit kIdeUnits[] = {
    {&InitScriptEngine, &DoneScriptEngine},
    {&InitQuillApp, &DoneQuillApp},
    {&InitQuillCodeDesigners, &DoneQuillCodeDesigners},
};

TR_UNIT_LIST(kIdeUnits, InitQuillIde, DoneQuillIde)
