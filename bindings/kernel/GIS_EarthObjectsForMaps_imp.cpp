/*
 * Makes five map object classes and their five stored counterparts known to the import unit by
 * class reference; no methods or properties are bound for them here.
 */
#include "GIS_EarthObjectsForMaps.h"
#include "ImportUnit.h"
#include "KernelImports.h"

// The map formats: their loaders are the overrides of LoadMAPFile.
TR_IMPORT_UNIT(GIS_EarthObjectsForMaps_imp) {
  u.classes({TADRGMapObject::StaticClass(), TADRGMapStoredObject::StaticClass(), TADRIMapObject::StaticClass(),
             TADRIMapStoredObject::StaticClass(), TDTED1MapObject::StaticClass(), TDTED1MapStoredObject::StaticClass(),
             TTerrovaMapObject::StaticClass(), TTerrovaMapStoredObject::StaticClass(), TKelvornMapObject::StaticClass(),
             TKelvornMapStoredObject::StaticClass()});
}
