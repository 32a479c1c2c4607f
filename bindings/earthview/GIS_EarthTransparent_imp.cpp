/*
 * Registers TEarthTransparent for scripts through the shared OptionsClass helper, adding no
 * members.
 */
#include "EarthViewBind.h"
#include "EarthViewImports.h"
#include "GIS_EarthTransparent.h"
#include "GIS_XML.h"
#include "ImportUnit.h"

using namespace terrova::imports;

TR_IMPORT_UNIT(GIS_EarthTransparent_imp) { OptionsClass<TEarthTransparent>(); }
