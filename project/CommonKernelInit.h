// The project and timeline kernel's unit initializations in their order.
// Programs call InitCommonKernel once, after the GIS kernel's and the script
// engine's initializations, and DoneCommonKernel at the end.
#pragma once

void InitCommonKernel();
void DoneCommonKernel();
