// The import units that bind the Earth view control (the layers' and the
// presenters' units take it as their host) and its option objects, in
// registration order, after the kernel's. Programs with windows call
// InitEarthViewImports where they call InitKernelImports (it starts those
// first).
#pragma once

void InitEarthViewImports();
void DoneEarthViewImports();

void InitGIS_Classes_imp();
void DoneGIS_Classes_imp();
void InitGIS_Presenters_imp();
void DoneGIS_Presenters_imp();
void InitGIS_CustomEarthBase_imp();
void DoneGIS_CustomEarthBase_imp();
void InitGIS_CustomEarthCanvas_imp();
void DoneGIS_CustomEarthCanvas_imp();
void InitGIS_Earth_imp();
void DoneGIS_Earth_imp();
void InitGIS_EarthScaleShower_imp();
void DoneGIS_EarthScaleShower_imp();
void InitGIS_EarthTransparent_imp();
void DoneGIS_EarthTransparent_imp();
void InitGIS_EarthSelOjectOptions_imp();
void DoneGIS_EarthSelOjectOptions_imp();
