/*
 * Registers TEarthScaleShower for scripts: a constructor that takes a TCustomEarth, plus
 * rendering, clearing and the saving and loading of its environment.
 */
#include "EarthViewImports.h"
#include "GIS_ClassesEarth.h"
#include "GIS_EarthScaleShower.h"
#include "GIS_XML.h"
#include "ImportUnit.h"
#include "KernelBind.h"

using namespace terrova::imports;

TR_IMPORT_UNIT(GIS_EarthScaleShower_imp) {
  using T = TEarthScaleShower;
  auto c = u.cls<T>();
  Virtual({c.ctor<TCustomEarth*>("Create")});
  QB_METHOD(c, Render);
  QB_METHOD(c, SaveEnvironment);
  QB_METHOD(c, LoadEnvironment);
  QB_METHOD(c, Clear);
}
