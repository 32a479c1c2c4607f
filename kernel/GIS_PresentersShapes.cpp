/*
 * Draws the fixed symbols a point presenter can show: a one-pixel dot, and circles, boxes, ovals,
 * diamonds, hexagons and triangles in a GDI and an antialiased form. DrawShape of a class goes
 * through DrawSymbol, which copies the centre and half sizes into a TShape and hands it to one of
 * the free drawing functions with a flag choosing the canvas call. The dot skips that dispatch and
 * draws its pixel directly. Centre and half sizes must be set on the presenter before DrawShape
 * runs, since nothing here computes them. The class bodies publish the size properties, and the
 * initialize function registers the classes.
 */
#include "GIS_PresentersShapes.h"

#include <initializer_list>

#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "TypInfo.h"

using terrova::PublishRectSizes;
using terrova::PublishSquareSizes;

// The dot publishes no size group, as its drawing ignores the half sizes.
TR_CLASS_IMPL(TDotPresenter) {}
// ShapeSize reads the X size, which suits symbols drawn from ox alone; symbols that use both ox
// and oy publish the X and Y sizes separately.
TR_CLASS_IMPL(TCirclePresenter) { PublishSquareSizes(c); }
TR_CLASS_IMPL(TSquarePresenter) { PublishSquareSizes(c); }
TR_CLASS_IMPL(TRoundSquarePresenter) { PublishSquareSizes(c); }
TR_CLASS_IMPL(TOvalPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TRectPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TRoundRectPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TDiamondPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TExagonPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TTriangleUpPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TTriangleDownPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TTriangleRightPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TTriangleLeftPresenter) { PublishRectSizes(c); }
// Each antialiased class publishes the same size group as its GDI twin, so the two must be changed
// together.
TR_CLASS_IMPL(TCircleTPresenter) { PublishSquareSizes(c); }
TR_CLASS_IMPL(TSquareTPresenter) { PublishSquareSizes(c); }
TR_CLASS_IMPL(TRoundSquareTPresenter) { PublishSquareSizes(c); }
TR_CLASS_IMPL(TOvalTPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TRectTPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TRoundRectTPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TDiamondTPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TExagonTPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TTriangleUpTPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TTriangleDownTPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TTriangleRightTPresenter) { PublishRectSizes(c); }
TR_CLASS_IMPL(TTriangleLeftTPresenter) { PublishRectSizes(c); }

namespace {
// The polygon through pts, from slot 0 of the canvas point buffer.
void Polygon(TEarthCanvas* c, std::initializer_list<TPoint> pts, bool antialiased) {
  // The points overwrite the canvas's shared buffer from its start, so anything a caller left
  // there is lost. The longest list passed here is the hexagon's six points.
  TPoint* a = c->PointsA();
  Integer n = 0;
  for (const TPoint& p : pts) a[n++] = p;
  if (antialiased) c->gDrawPolygon32(a, n);
  else c->gDrawPolygon(a, n);
}

// The centre and half sizes of the symbol being drawn.
struct TShape {
  TEarthCanvas* c;
  Integer cx, cy, ox, oy;
};
// Fills s from the presenter and returns false when the Earth has no canvas, in which case s must
// not be drawn with. Earth() itself is dereferenced unchecked, so the presenter needs an Earth.
template <class P> bool Begin(P* p, TShape& s) {
  s.c = p->Earth()->EarthCanvas();
  s.cx = p->DrawCenterXY().X, s.cy = p->DrawCenterXY().Y, s.ox = p->DrawOffectX(), s.oy = p->DrawOffectY();
  return s.c != nullptr;
}

// Each symbol, drawn with the GDI primitives or antialiased (aa).
void Circle(const TShape& s, bool aa) {
  // ox is the radius; oy plays no part, so the circle stays round even if the two half sizes
  // differ.
  if (aa) s.c->gDrawCircle32(s.cx, s.cy, s.ox);
  else s.c->gDrawCircle(s.cx, s.cy, s.ox);
}
void Oval(const TShape& s, bool aa) {
  if (aa) s.c->gDrawEllipse32(s.cx - s.ox, s.cy - s.oy, s.cx + s.ox, s.cy + s.oy);
  else s.c->gDrawEllipse(s.cx - s.ox, s.cy - s.oy, s.cx + s.ox, s.cy + s.oy);
}
// The box of half sizes ox and oy about the centre, square or rounded by them.
void Box(const TShape& s, Integer ox, Integer oy, bool rounded, bool aa) {
  // With centre (100, 50), ox 15 and oy 10 the box runs from (85, 40) to (115, 60). Only the GDI
  // rounded call receives ox and oy as its rounding; the antialiased one gets just the corners.
  Integer l = s.cx - ox, t = s.cy - oy, r = s.cx + ox, b = s.cy + oy;
  if (rounded && aa) s.c->gDrawRoundRect32(l, t, r, b);
  else if (rounded) s.c->gDrawRoundRect(l, t, r, b, ox, oy);
  else if (aa) s.c->gDrawRectangle32(l, t, r, b);
  else s.c->gDrawRectangle(l, t, r, b);
}
// Passing ox for both half sizes keeps the sides equal whatever oy holds.
void Square(const TShape& s, bool aa) { Box(s, s.ox, s.ox, false, aa); }
void RoundSquare(const TShape& s, bool aa) { Box(s, s.ox, s.ox, true, aa); }
void Rect(const TShape& s, bool aa) { Box(s, s.ox, s.oy, false, aa); }
void RoundRect(const TShape& s, bool aa) { Box(s, s.ox, s.oy, true, aa); }
void Diamond(const TShape& s, bool aa) { Polygon(s.c, {{s.cx, s.cy - s.oy}, {s.cx + s.ox, s.cy}, {s.cx, s.cy + s.oy}, {s.cx - s.ox, s.cy}}, aa); }
void Exagon(const TShape& s, bool aa) {
  // Half of ox, truncated, places the ends of the flat top and bottom edges. With centre (100,
  // 50), ox 15 and oy 10, h is 7 and the points are (85, 50), (93, 40), (107, 40), (115, 50),
  // (107, 60), (93, 60). They follow the outline in order; another order would make edges cross.
  Integer h = s.ox / 2;
  Polygon(s.c, {{s.cx - s.ox, s.cy}, {s.cx - h, s.cy - s.oy}, {s.cx + h, s.cy - s.oy}, {s.cx + s.ox, s.cy}, {s.cx + h, s.cy + s.oy},
                {s.cx - h, s.cy + s.oy}},
          aa);
}
// The apex sits at cy - oy because y grows downwards on the canvas; the base lies at cy + oy.
void TriangleUp(const TShape& s, bool aa) { Polygon(s.c, {{s.cx + s.ox, s.cy + s.oy}, {s.cx, s.cy - s.oy}, {s.cx - s.ox, s.cy + s.oy}}, aa); }
void TriangleDown(const TShape& s, bool aa) { Polygon(s.c, {{s.cx - s.ox, s.cy - s.oy}, {s.cx, s.cy + s.oy}, {s.cx + s.ox, s.cy - s.oy}}, aa); }
void TriangleRight(const TShape& s, bool aa) { Polygon(s.c, {{s.cx - s.ox, s.cy - s.oy}, {s.cx + s.ox, s.cy}, {s.cx - s.ox, s.cy + s.oy}}, aa); }
void TriangleLeft(const TShape& s, bool aa) { Polygon(s.c, {{s.cx + s.ox, s.cy + s.oy}, {s.cx - s.ox, s.cy}, {s.cx + s.ox, s.cy - s.oy}}, aa); }

template <class P> void DrawSymbol(P* p, void (*draw)(const TShape&, bool), bool aa) {
  TShape s;
  // Without a canvas the symbol is skipped silently.
  if (Begin(p, s)) draw(s, aa);
}
}  // namespace

TDotPresenter::TDotPresenter(TEarthPresenterStore* store, Integer id) : TCustomDrawBrushPresenter(store, id) {
  // Replaces the default size of 30 set by the base's field initialisers.
  fShapeSizeX = fShapeSizeY = 10;
}

void TDotPresenter::DrawShape() {
  TShape s;
  // The colour is passed with the call, so the dot takes it from the pen and leaves the brush
  // unused.
  if (Begin(this, s)) s.c->gDrawPixel(s.cx, s.cy, fPen->PenColor());
}

// A GDI symbol class and its 32-bit twin draw one symbol.
#define SHAPE_TWINS(Gdi, Aa, draw)                          \
  void Gdi::DrawShape() { DrawSymbol(this, &draw, false); } \
  void Aa::DrawShape() { DrawSymbol(this, &draw, true); }
// Each line defines DrawShape for both classes of a pair, differing only in the aa flag. A new
// pair also needs its two class bodies above and its two entries in the registration list below.
SHAPE_TWINS(TCirclePresenter, TCircleTPresenter, Circle)
SHAPE_TWINS(TSquarePresenter, TSquareTPresenter, Square)
SHAPE_TWINS(TRoundSquarePresenter, TRoundSquareTPresenter, RoundSquare)
SHAPE_TWINS(TOvalPresenter, TOvalTPresenter, Oval)
SHAPE_TWINS(TRectPresenter, TRectTPresenter, Rect)
SHAPE_TWINS(TRoundRectPresenter, TRoundRectTPresenter, RoundRect)
SHAPE_TWINS(TDiamondPresenter, TDiamondTPresenter, Diamond)
SHAPE_TWINS(TExagonPresenter, TExagonTPresenter, Exagon)
SHAPE_TWINS(TTriangleUpPresenter, TTriangleUpTPresenter, TriangleUp)
SHAPE_TWINS(TTriangleDownPresenter, TTriangleDownTPresenter, TriangleDown)
SHAPE_TWINS(TTriangleRightPresenter, TTriangleRightTPresenter, TriangleRight)
SHAPE_TWINS(TTriangleLeftPresenter, TTriangleLeftTPresenter, TriangleLeft)
#undef SHAPE_TWINS

void GIS_PresentersShapes_Initialize() {
  // The dot is the only class listed without an antialiased twin.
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
