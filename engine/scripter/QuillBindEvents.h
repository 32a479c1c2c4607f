// Event properties of the binding DSL as script links: installs the DSL's
// handler hooks (a script routine's name read and assigned through the links).
#pragma once

void InitQuillBindEvents();
void DoneQuillBindEvents();
