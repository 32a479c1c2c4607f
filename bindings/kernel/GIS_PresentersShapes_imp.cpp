/*
 * Makes the shape presenter classes known to scripts by class alone, with no members added here.
 * Each shape comes as a plain class and a T variant, except TDotPresenter, which stands alone; a
 * new shape needs its own line in the list.
 */
#include "GIS_PresentersShapes.h"
#include "ImportUnit.h"
#include "KernelImports.h"

TR_IMPORT_UNIT(GIS_PresentersShapes_imp) {
  u.cls<TCirclePresenter>();
  u.cls<TCircleTPresenter>();
  u.cls<TDiamondPresenter>();
  u.cls<TDiamondTPresenter>();
  u.cls<TDotPresenter>();
  u.cls<TExagonPresenter>();
  u.cls<TExagonTPresenter>();
  u.cls<TOvalPresenter>();
  u.cls<TOvalTPresenter>();
  u.cls<TRectPresenter>();
  u.cls<TRectTPresenter>();
  u.cls<TRoundRectPresenter>();
  u.cls<TRoundRectTPresenter>();
  u.cls<TRoundSquarePresenter>();
  u.cls<TRoundSquareTPresenter>();
  u.cls<TSquarePresenter>();
  u.cls<TSquareTPresenter>();
  u.cls<TTriangleDownPresenter>();
  u.cls<TTriangleDownTPresenter>();
  u.cls<TTriangleLeftPresenter>();
  u.cls<TTriangleLeftTPresenter>();
  u.cls<TTriangleRightPresenter>();
  u.cls<TTriangleRightTPresenter>();
  u.cls<TTriangleUpPresenter>();
  u.cls<TTriangleUpTPresenter>();
}
