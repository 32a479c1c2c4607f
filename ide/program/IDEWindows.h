// The IDE's windows as the form registry knows them, each registered once, in
// registration order: those the IDE's units register at start-up, and the
// fixed windows that the main block makes and the main window registers when
// it is first shown. Adding a window is one line of IDEWindows.cpp.
#pragma once

// The start-up registrations (an entry of the IDE's unit list).
void InitIDEWindows();
// The fixed windows, with the instances the main block made.
void RegisterFixedIDEWindows();
