// The IDE room's start-up: the engine, then the document model and the code
// designers (whose Pascal designer then reads the uses clauses of scripts).
// Programs with an IDE call InitQuillIde in place of InitScriptEngine, and
// DoneQuillIde at the end.
#pragma once

void InitQuillIde();
void DoneQuillIde();
