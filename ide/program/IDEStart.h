// The IDE's start-up: the program's units in link order, and the forms the
// main block creates before the message loop.
#pragma once

#include <vector>

#include "SysUtils.h"

namespace terrova::ide {
// The program's units in link order (ProgramUnits.h), then the IDE's own.
void InitProgramUnits();
// The application's help file and title, its initialization and the forms
// in their order (the first is the main window); a form class not built into
// this program is passed over.
void PrepareStart();
// The class names PrepareStart creates, in order.
const std::vector<const char*>& StartForms();
}  // namespace terrova::ide

// PrepareStart, the single-instance guard (a later start hands its command
// line to the running one and ends), then the message loop until the main
// window closes.
void StartIDE();

void InitIDE();
void DoneIDE();
