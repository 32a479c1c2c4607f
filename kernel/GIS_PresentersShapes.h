// GIS_PresentersShapes: presenters that draw one fixed symbol at every point
// of an object, thirteen with the canvas's GDI primitives and twelve
// antialiased 32-bit twins (names ending in "TPresenter").
#pragma once

#include "GIS_Presenters.h"

// Stamps out one presenter class per symbol, so a shape differs from the others on the same base
// only in its name and its DrawShape. The second argument picks that base and with it the way of
// drawing: canvas brush or 32-bit. Store and id pass straight to the base constructor, with 0 as
// the default id. GIS_PresentersShapes_Initialize registers the presenters.
#define GIS_SHAPE_PRESENTER(T, Base)                                                     \
  class T : public Base {                                                                \
    TR_CLASS(T, Base)                                                                    \
    explicit T(TEarthPresenterStore* store, Integer id = 0) : Base(store, id) {}         \
    void DrawShape() override;                                                           \
  };

// One pixel in ShapePen's colour; its constructor makes the size 10 x 10.
class TDotPresenter : public TCustomDrawBrushPresenter {
  // Written out by hand because the macro's inline constructor has an empty body, while this one
  // has a size to set.
  TR_CLASS(TDotPresenter, TCustomDrawBrushPresenter)
  explicit TDotPresenter(TEarthPresenterStore* store, Integer id = 0);
  void DrawShape() override;
};

// The macro only declares DrawShape, so each use needs its own definition of it. These twelve
// names return below in the same order with a T before Presenter; a shape added to one list needs
// an entry in the other to have a twin. The dot has none.
GIS_SHAPE_PRESENTER(TCirclePresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TSquarePresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TRoundSquarePresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TOvalPresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TRectPresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TRoundRectPresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TDiamondPresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TExagonPresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TTriangleUpPresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TTriangleDownPresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TTriangleRightPresenter, TCustomDrawBrushPresenter)
GIS_SHAPE_PRESENTER(TTriangleLeftPresenter, TCustomDrawBrushPresenter)

GIS_SHAPE_PRESENTER(TCircleTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TSquareTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TRoundSquareTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TOvalTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TRectTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TRoundRectTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TDiamondTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TExagonTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TTriangleUpTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TTriangleDownTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TTriangleRightTPresenter, TCustomDrawBrush32Presenter)
GIS_SHAPE_PRESENTER(TTriangleLeftTPresenter, TCustomDrawBrush32Presenter)

#undef GIS_SHAPE_PRESENTER

// Registers the shape presenters (an entry of InitKernelForTerrova).
void GIS_PresentersShapes_Initialize();
