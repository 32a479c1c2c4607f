// Start-up of the control layer: one entry of each program's ordered list of
// unit initializations (after the run-time library and the graphics).
#pragma once

// Makes the Qt application when the program has none, the application,
// screen and mouse objects, registers the control classes for streaming by
// name and the names of colours, cursors and character sets. Calling it
// again does nothing.
void InitVcl();
// The objects live for the whole run: nothing to undo.
void DoneVcl();
