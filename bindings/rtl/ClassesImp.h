// The parts of the Classes import unit that live in their own files.
#pragma once

#include "QuillBind.h"

namespace terrova::imports {
// TThread's members, and the thread class scripts make.
void RegisterClassesThread(bind::Unit& u);
// Frees the script threads that are done and asked for it (main thread).
void FreeRetiredScriptThreads();
}  // namespace terrova::imports
