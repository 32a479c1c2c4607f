/*
 * Registers the drawing presenter classes for scripts, then two user drawing events and one
 * enumeration. Classes with no members to add are still entered, so that the unit knows them.
 */
#include "EarthViewImports.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesEarth.h"
#include "GIS_Presenters.h"
#include "ImportUnit.h"
#include "KernelBind.h"
#include "KernelRecords.h"

using namespace terrova::imports;

// The pens, brushes, sizes and offsets the kernel publishes are reached
// through the type information; the unit registers what is not published.
TR_IMPORT_UNIT(GIS_Presenters_imp) {
  {
    using T = TBasePolyPresenter;
    auto c = u.cls<T>();
    // FindMatch is bound as a class method, so a script calls it on the class and needs no
    // presenter first.
    QB_CLASS_METHOD(c, FindMatch);
  }
  u.cls<TCustomDrawBrush32Presenter>();
  u.cls<TCustomDrawBrushPresenter>();
  {
    using T = TCustomDrawPresenter;
    auto c = u.cls<T>();
    Virtual({QB_METHOD(c, RenderShape), QB_METHOD(c, DrawShape)});
    // One accessor only: scripts can read DrawCenterXY but not assign it, unlike the three
    // properties below.
    c.prop<&T::DrawCenterXY>("DrawCenterXY");
    c.prop<&T::ShapeUnit, &T::SetShapeUnit>("ShapeUnit");
    c.prop<&T::ShapeSize, &T::SetShapeSize>("ShapeSize");
    c.prop<&T::MaxPixelsSize, &T::SetMaxPixelsSize>("MaxPixelsSize");
  }
  {
    using T = TPointPresenter;
    auto c = u.cls<T>();
    QB_CLASS_METHOD(c, FindMatch);
    Virtual({QB_METHOD(c, GetFullImageName)});
  }
  {
    using T = TPoly32Presenter;
    auto c = u.cls<T>();
    QB_CLASS_METHOD(c, FindMatch);
  }
  u.cls<TPolygon32Presenter>();
  u.cls<TPolygonPresenter>();
  u.cls<TPolyline32Presenter>();
  u.cls<TPolylinePresenter>();
  {
    using T = TPolyPresenter;
    auto c = u.cls<T>();
    QB_CLASS_METHOD(c, FindMatch);
  }
  u.cls<TUserDrawBrush32Presenter>();
  u.cls<TUserDrawBrushPresenter>();

  u.event<TUserDrawShapeEvent>("TUserDrawShapeEvent", {"p0"});
  u.event<TUserRenderObjectEvent>("TUserRenderObjectEvent", {"p0", "p1", "p2"});

  // The order has to follow the enumeration, as no values are given with the names.
  EnumNames({"ppNone", "ppFontSymbol", "ppImage", "ppDot", "ppCircle", "ppSquare", "ppDiamond", "ppTriangleUp",
             "ppTriangleDown", "ppTriangleLeft", "ppTriangleRight"});
}
