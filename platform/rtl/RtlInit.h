// Start-up of the run-time library: the first entry of every program's
// ordered list of unit initializations.
#pragma once

// Registers the library's own streamable classes. Calling it again does nothing.
void InitRtl();
