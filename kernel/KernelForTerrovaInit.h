// The GIS kernel's unit initializations in their order. Programs call
// InitKernelForTerrova once, after the run-time library's (InitRtl), and
// DoneKernelForTerrova at the end; further calls only count.
#pragma once

void InitKernelForTerrova();
void DoneKernelForTerrova();
