#include "GIS_UTM.h"
#include "ImportUnit.h"
#include "KernelImports.h"

// The kernel's routines as they are: the zone first, then the outputs.
TR_IMPORT_UNIT(GIS_UTM_imp) {
  u.routine("ChangeZoneWidth", &ChangeZoneWidth);
  u.routine("GetNearestZone", &GetNearestZone);
  u.routine("UTMToLatitude", &UTMToLatitude);
  u.routine("UTMToLongitude", &UTMToLongitude);
  u.routine("GeoToEasting", &GeoToEasting);
  u.routine("GeoToNorthing", &GeoToNorthing);
  u.routine("UTMToGeo", &UTMToGeo);
  u.routine("GeoToUTM", &GeoToUTM);
}
