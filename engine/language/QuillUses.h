// The units a script's text uses, read from its uses clause. Code designers
// live above the core: programs that start them install their reader
// (InitQuillIde); without one the plain Pascal reader here answers.
#pragma once

#include "ClassesLists.h"

// Clears names, then adds the names of the script's uses clause.
using TUsesReader = void (*)(TStrings* script, TStrings* names);

// nullptr puts the plain reader back; answers the reader before.
TUsesReader SetUsesReader(TUsesReader reader);
void ReadScriptUses(TStrings* script, TStrings* names);

// The names of the first uses clause when it stands after "interface" (if
// any) and before "implementation" (if any); the tokens up to its ";" other
// than "," (an "in" part gives its tokens too).
void ReadPascalUses(TStrings* script, TStrings* names);
