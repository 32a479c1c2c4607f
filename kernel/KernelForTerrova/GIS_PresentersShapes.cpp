/*
 * Draws the fixed point symbols, one presenter class per shape, in a GDI and an antialiased 32-bit
 * form; the dot exists in GDI form only. The base presenter sets the centre and half sizes, then
 * calls DrawShape, which copies them into a TShape and makes one canvas call. Shapes with corners
 * of their own build a point list and share the Polygon helper, so both forms have the same
 * outline. The initialiser registers the classes, and each new shape needs a published size group,
 * a DrawShape and an entry there.
 */
#include "GIS_PresentersShapes.h"

#include <initializer_list>

#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "TypInfo.h"

// The size group each class publishes: square symbols one size, rectangular ones both.
#define SQUARE_SIZES                                                                \
  c.prop("ShapeSize", &T::ShapeSize, &T::SetShapeSize);                             \
  c.prop("MaxPixelsSize", &T::MaxPixelsSize, &T::SetMaxPixelsSize);
// Relies on the names c and T, which the TR_CLASS_IMPL body around it must supply.
#define RECT_SIZES                                                                  \
  c.prop("ShapeSizeX", &T::ShapeSizeX, &T::SetShapeSizeX);                          \
  c.prop("ShapeSizeY", &T::ShapeSizeY, &T::SetShapeSizeY);                          \
  c.prop("MaxPixelsSizeX", &T::MaxPixelsSizeX, &T::SetMaxPixelsSizeX);              \
  c.prop("MaxPixelsSizeY", &T::MaxPixelsSizeY, &T::SetMaxPixelsSizeY);

// Publishes no size, since a dot is one pixel whatever its size fields hold.
TR_CLASS_IMPL(TDotPresenter) {}
TR_CLASS_IMPL(TCirclePresenter) { SQUARE_SIZES }
TR_CLASS_IMPL(TSquarePresenter) { SQUARE_SIZES }
TR_CLASS_IMPL(TRoundSquarePresenter) { SQUARE_SIZES }
TR_CLASS_IMPL(TOvalPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TRectPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TRoundRectPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TDiamondPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TExagonPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TTriangleUpPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TTriangleDownPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TTriangleRightPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TTriangleLeftPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TCircleTPresenter) { SQUARE_SIZES }
TR_CLASS_IMPL(TSquareTPresenter) { SQUARE_SIZES }
TR_CLASS_IMPL(TRoundSquareTPresenter) { SQUARE_SIZES }
TR_CLASS_IMPL(TOvalTPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TRectTPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TRoundRectTPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TDiamondTPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TExagonTPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TTriangleUpTPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TTriangleDownTPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TTriangleRightTPresenter) { RECT_SIZES }
TR_CLASS_IMPL(TTriangleLeftTPresenter) { RECT_SIZES }

namespace {
// The polygon through pts, from slot 0 of the canvas point buffer.
void Polygon(TEarthCanvas* c, std::initializer_list<TPoint> pts, bool antialiased) {
  // The canvas's own buffer is filled from the first slot, so its earlier contents are lost. The
  // lists in this unit have three, four or six points.
  TPoint* a = c->PointsA();
  Integer n = 0;
  for (const TPoint& p : pts) a[n++] = p;
  if (antialiased) c->gDrawPolygon32(a, n);
  else c->gDrawPolygon(a, n);
}

// The centre and half sizes of the symbol being drawn.
struct TShape {
  // Borrowed from the Earth for the length of one DrawShape call; nothing here frees it.
  TEarthCanvas* c;
  Integer cx, cy, ox, oy;
};
// A template, so that every presenter class can use it through the public getters. False means
// there is no canvas, and the caller must then draw nothing. Earth() is used without a test, so
// the presenter has to belong to an Earth.
template <class P> bool Begin(P* p, TShape& s) {
  s.c = p->Earth()->EarthCanvas();
  s.cx = p->DrawCenterXY().X, s.cy = p->DrawCenterXY().Y, s.ox = p->DrawOffectX(), s.oy = p->DrawOffectY();
  return s.c != nullptr;
}

// Runs top, right, bottom, left, with Y growing downward. A centre of 50,50 with half sizes 10 and
// 20 gives 50,30 then 60,50 then 50,70 then 40,50.
void Diamond(const TShape& s, bool aa) { Polygon(s.c, {{s.cx, s.cy - s.oy}, {s.cx + s.ox, s.cy}, {s.cx, s.cy + s.oy}, {s.cx - s.ox, s.cy}}, aa); }
void Exagon(const TShape& s, bool aa) {
  // Half of the half width places the ends of the flat top and bottom edges. Integer division
  // rounds down: 15 gives 7, so those edges run from cx - 7 to cx + 7.
  Integer h = s.ox / 2;
  Polygon(s.c, {{s.cx - s.ox, s.cy}, {s.cx - h, s.cy - s.oy}, {s.cx + h, s.cy - s.oy}, {s.cx + s.ox, s.cy}, {s.cx + h, s.cy + s.oy},
                {s.cx - h, s.cy + s.oy}},
          aa);
}
// The tip is at cy - oy and the base at cy + oy. The centre is therefore the middle of the
// bounding box, not the triangle's centre of gravity; the other three directions follow the same
// rule.
void TriangleUp(const TShape& s, bool aa) { Polygon(s.c, {{s.cx + s.ox, s.cy + s.oy}, {s.cx, s.cy - s.oy}, {s.cx - s.ox, s.cy + s.oy}}, aa); }
void TriangleDown(const TShape& s, bool aa) { Polygon(s.c, {{s.cx - s.ox, s.cy - s.oy}, {s.cx, s.cy + s.oy}, {s.cx + s.ox, s.cy - s.oy}}, aa); }
void TriangleRight(const TShape& s, bool aa) { Polygon(s.c, {{s.cx - s.ox, s.cy - s.oy}, {s.cx + s.ox, s.cy}, {s.cx - s.ox, s.cy + s.oy}}, aa); }
void TriangleLeft(const TShape& s, bool aa) { Polygon(s.c, {{s.cx + s.ox, s.cy + s.oy}, {s.cx - s.ox, s.cy}, {s.cx + s.ox, s.cy - s.oy}}, aa); }
}  // namespace

// Opens the method body and leaves it open, so each use must finish with END. The early return
// keeps the drawing call from using a null canvas.
#define SHAPE(T) void T::DrawShape() { TShape s; if (!Begin(this, s)) return;
#define END }

TDotPresenter::TDotPresenter(TEarthPresenterStore* store, Integer id) : TCustomDrawBrushPresenter(store, id) {
  // Assigned in the body because the fields belong to a base class and cannot stand in this
  // initialiser list. The base default of 30 has been set by then and is replaced.
  fShapeSizeX = fShapeSizeY = 10;
}

// The dot takes its colour from fPen, not from the shape pen. In the list that follows, circles
// and squares use ox in both directions, so ShapeSizeY has no effect on them; ovals and rectangles
// use ox and oy. The GDI round shapes pass the half sizes as corner arguments too, which the
// 32-bit calls do not take.
SHAPE(TDotPresenter) s.c->gDrawPixel(s.cx, s.cy, fPen->PenColor()); END
SHAPE(TCirclePresenter) s.c->gDrawCircle(s.cx, s.cy, s.ox); END
SHAPE(TSquarePresenter) s.c->gDrawRectangle(s.cx - s.ox, s.cy - s.ox, s.cx + s.ox, s.cy + s.ox); END
SHAPE(TRoundSquarePresenter) s.c->gDrawRoundRect(s.cx - s.ox, s.cy - s.ox, s.cx + s.ox, s.cy + s.ox, s.ox, s.ox); END
SHAPE(TOvalPresenter) s.c->gDrawEllipse(s.cx - s.ox, s.cy - s.oy, s.cx + s.ox, s.cy + s.oy); END
SHAPE(TRectPresenter) s.c->gDrawRectangle(s.cx - s.ox, s.cy - s.oy, s.cx + s.ox, s.cy + s.oy); END
SHAPE(TRoundRectPresenter) s.c->gDrawRoundRect(s.cx - s.ox, s.cy - s.oy, s.cx + s.ox, s.cy + s.oy, s.ox, s.oy); END
SHAPE(TDiamondPresenter) Diamond(s, false); END
SHAPE(TExagonPresenter) Exagon(s, false); END
SHAPE(TTriangleUpPresenter) TriangleUp(s, false); END
SHAPE(TTriangleDownPresenter) TriangleDown(s, false); END
SHAPE(TTriangleRightPresenter) TriangleRight(s, false); END
SHAPE(TTriangleLeftPresenter) TriangleLeft(s, false); END

SHAPE(TCircleTPresenter) s.c->gDrawCircle32(s.cx, s.cy, s.ox); END
SHAPE(TSquareTPresenter) s.c->gDrawRectangle32(s.cx - s.ox, s.cy - s.ox, s.cx + s.ox, s.cy + s.ox); END
SHAPE(TRoundSquareTPresenter) s.c->gDrawRoundRect32(s.cx - s.ox, s.cy - s.ox, s.cx + s.ox, s.cy + s.ox); END
SHAPE(TOvalTPresenter) s.c->gDrawEllipse32(s.cx - s.ox, s.cy - s.oy, s.cx + s.ox, s.cy + s.oy); END
SHAPE(TRectTPresenter) s.c->gDrawRectangle32(s.cx - s.ox, s.cy - s.oy, s.cx + s.ox, s.cy + s.oy); END
SHAPE(TRoundRectTPresenter) s.c->gDrawRoundRect32(s.cx - s.ox, s.cy - s.oy, s.cx + s.ox, s.cy + s.oy); END
SHAPE(TDiamondTPresenter) Diamond(s, true); END
SHAPE(TExagonTPresenter) Exagon(s, true); END
SHAPE(TTriangleUpTPresenter) TriangleUp(s, true); END
SHAPE(TTriangleDownTPresenter) TriangleDown(s, true); END
SHAPE(TTriangleRightTPresenter) TriangleRight(s, true); END
SHAPE(TTriangleLeftTPresenter) TriangleLeft(s, true); END

void GIS_PresentersShapes_Initialize() {
  // The classes are named one by one, so a shape left out of this list is not registered here even
  // if its DrawShape exists.
  for (TClass c :
       {TDotPresenter::StaticClass(), TCirclePresenter::StaticClass(), TSquarePresenter::StaticClass(),
        TRoundSquarePresenter::StaticClass(), TOvalPresenter::StaticClass(), TRectPresenter::StaticClass(),
        TRoundRectPresenter::StaticClass(), TDiamondPresenter::StaticClass(), TExagonPresenter::StaticClass(),
        TTriangleUpPresenter::StaticClass(), TTriangleDownPresenter::StaticClass(), TTriangleRightPresenter::StaticClass(),
        TTriangleLeftPresenter::StaticClass(), TCircleTPresenter::StaticClass(), TSquareTPresenter::StaticClass(),
        TRoundSquareTPresenter::StaticClass(), TOvalTPresenter::StaticClass(), TRectTPresenter::StaticClass(),
        TRoundRectTPresenter::StaticClass(), TDiamondTPresenter::StaticClass(), TExagonTPresenter::StaticClass(),
        TTriangleUpTPresenter::StaticClass(), TTriangleDownTPresenter::StaticClass(),
        TTriangleRightTPresenter::StaticClass(), TTriangleLeftTPresenter::StaticClass()})
    terrova::GisRegisterClass(c);
}
