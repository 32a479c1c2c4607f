// A text listing of everything registered for scripts: classes with their
// members, routines, runner routines, variables, constants, event and record
// types, one line each, with kinds, parameters, flags and type names.
#pragma once

#include <string_view>

#include "System.h"

// Only what the unit of that name registered when unit is not empty.
AnsiString ListScriptRegistrations(std::string_view unit = {});
