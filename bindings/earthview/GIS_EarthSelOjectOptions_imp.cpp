/*
 * Registers TSelectedOjectOptions for scripts entirely through the shared OptionsClass helper,
 * with nothing added.
 */
#include "EarthViewBind.h"
#include "EarthViewImports.h"
#include "GIS_EarthSelOjectOptions.h"
#include "GIS_XML.h"
#include "ImportUnit.h"

using namespace terrova::imports;

TR_IMPORT_UNIT(GIS_EarthSelOjectOptions_imp) { OptionsClass<TSelectedOjectOptions>(); }
