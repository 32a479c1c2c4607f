/*
 * Gives scripts the polygon thematic presenter, its calculation methods and indexed breaks, and a
 * break class they can create.
 */
#include "GIS_ClassesLayers.h"
#include "GIS_PresenterThematic.h"
#include "GIS_XML.h"
#include "ImportUnit.h"
#include "KernelBind.h"
#include "KernelImports.h"

using namespace terrova::imports;

TR_IMPORT_UNIT(GIS_PresenterThematic_imp) {
  {
    using T = TPolygonThematicPresenter;
    auto c = u.cls<T>();
    QB_METHOD(c, GradientBreakColors);
    QB_METHOD(c, CalcStatistics);
    QB_METHOD(c, CalcBreakValues);
    c.indexed<&T::Breaks>("Breaks");
  }
  {
    using T = TThematicBreak;
    auto c = u.cls<T>();
    c.ctor<>("Create");
    Virtual({QB_METHOD(c, LoadEnvironment), QB_METHOD(c, SaveEnvironment)});
  }
  // Values follow position from 0, so btPercentile is 2; reordering the names changes them.
  EnumNames({"btRange", "btStdDev", "btPercentile"});
}
