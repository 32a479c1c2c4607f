/*
 * Makes the basic projection classes and TProjectionModel known to scripts, without members.
 */
#include "GIS_Projections.h"
#include "ImportUnit.h"
#include "KernelImports.h"

TR_IMPORT_UNIT(GIS_Projections_imp) {
  u.cls<TCartesianPrj>();
  u.cls<TFlatCartesianPrj>();
  u.cls<TMercatorPrj>();
  u.cls<TProjectionModel>();
  u.cls<TSphericalPrj>();
}
