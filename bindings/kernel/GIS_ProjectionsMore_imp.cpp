/*
 * Makes ten further projection classes known to scripts by class alone, with no members or
 * constants added here.
 */
#include "GIS_ProjectionsMore.h"
#include "ImportUnit.h"
#include "KernelImports.h"

TR_IMPORT_UNIT(GIS_ProjectionsMore_imp) {
  u.cls<TAlbersEqualAreaConicPrj>();
  u.cls<TAzimuthal2EquidistantPrj>();
  u.cls<TAzimuthalEquidistantPrj>();
  u.cls<TBehrmannCylEqualAreaPrj>();
  u.cls<TBonnePrj>();
  u.cls<TCylEqualAreaPrj>();
  u.cls<TEquidistantPrj>();
  u.cls<TGnomonicPrj>();
  u.cls<TPetersPrj>();
  u.cls<TSinusoidalPrj>();
}
