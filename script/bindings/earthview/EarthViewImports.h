// The import units that reach the Earth view control, in registration order.
// Programs with windows call InitEarthViewImports after InitKernelImports;
// where two units register one name, the earlier unit keeps it.
#pragma once

void InitEarthViewImports();
void DoneEarthViewImports();

void InitGIS_Classes_imp();
void DoneGIS_Classes_imp();
void InitGIS_Presenters_imp();
void DoneGIS_Presenters_imp();
