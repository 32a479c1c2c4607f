// GIS_Classes, the Earth canvas: the canvas of one Earth view, with its
// default attributes, unit scaling, and the drawing of point groups through
// the projection that presenters use.
#pragma once

#include "GIS_ClassesProjection.h"
#include "GIS_CustomEarthCanvas.h"

class TEarthPen;
class TEarthBrush;
class TEarthFont;

class TEarthCanvas : public TCustomEarthCanvas, public TProjectionCanvas {
  TR_CLASS(TEarthCanvas, TCustomEarthCanvas)
  using CtorArg = TCustomEarth*;
  explicit TEarthCanvas(TCustomEarth* earth);
  ~TEarthCanvas() override;

  TCustomEarth* Earth() const { return fEarth; }
  TEarthProjection* Projection() const { return fEarth->Projection(); }
  TEarthPen* DefPen() const { return fDefPen; }
  TEarthBrush* DefBrush() const { return fDefBrush; }
  TEarthFont* DefFont() const { return fDefFont; }
  void SetDefFont(TEarthFont* f);
  TEarthFont* DefTitleFont() const { return fDefTitleFont; }
  void SetDefTitleFont(TEarthFont* f);
  Extended ScaleFactor() const;

  // ---- units
  Integer EarthUnitsFrom(Extended value, TEarthUnitTypes units) const;
  Integer HeightUnitsFrom(Extended value, THeightUnitTypes units) const;
  Integer ScaleUnitsToDevice(Integer value, TEarthUnitTypes units) const;
  Integer FontRenderHeight(Integer size, TEarthUnitTypes units) const;

  // ---- point groups. Flags are object states: osClosed makes polygons, the
  // clip bits ask for clipping at those canvas edges. Mode 0 draws with the
  // context's pen and brush, 1 antialiased in 32 bits, others project only.
  virtual void RenderChainStore(TGroupsStore* store, TEarthObjectStateSet flags, Integer mode, Integer margin);
  // Clips buffer A at the canvas edges named by the flags; the new count.
  virtual Integer ClipPoly(Integer count, Integer flags, Integer margin);
  void DrawClippedPoly32(Integer count, Integer flags, Integer margin);
  // A closed polyline one pixel outside the box of half sizes w, h about p.
  void RenderBox(const TPoint& p, Integer w, Integer h);
  void RenderBoxLL(const TPointLL& p, Integer w, Integer h);

  // ---- TProjectionCanvas
  using TCustomEarthCanvas::CanvasHeight;
  using TCustomEarthCanvas::CanvasWidth;
  using TCustomEarthCanvas::ScreenPixelsPerInch;
  TPoint* PointBuffer(Integer count) override;
  Integer CanvasWidth() override { return TCustomEarthCanvas::CanvasWidth(); }
  Integer CanvasHeight() override { return TCustomEarthCanvas::CanvasHeight(); }
  Integer ScreenPixelsPerInch() override { return TCustomEarthCanvas::ScreenPixelsPerInch(); }
  void DrawClippedPoly(Integer count, Integer flags, Integer margin) override;
  void RenderTextureMap(TTextureData* texture) override {}
  void RenderTextureTriangle(const TPointLL&, const TPointLL&, const TPointLL&, TTextureData*) override {}

 private:
  TCustomEarth* fEarth;
  TEarthPen* fDefPen;
  TEarthBrush* fDefBrush;
  TEarthFont* fDefFont;
  TEarthFont* fDefTitleFont;
};
