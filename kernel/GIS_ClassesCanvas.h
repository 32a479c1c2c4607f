// GIS_Classes, the Earth canvas: the canvas of one Earth view. It draws
// geographic geometry into the view's picture through the projection: point
// groups with clipping and splitting at the seam, straight and great-circle
// lines, circles, boxes, texts at a point, texture maps and the day and night
// shadow.
#pragma once

#include <vector>

#include "GIS_ClassesProjection.h"
#include "GIS_CustomEarthCanvas.h"

class TEarthPen;
class TEarthBrush;
class TEarthFont;

enum TGreatCircle { gcShortest, gcLongest, gcCircle };

// Flags of a closed outline and of an open line clipped at all four edges.
inline constexpr Integer RENDER_CLOSED_FLAGS = 0x3C02;
inline constexpr Integer RENDER_OPEN_FLAGS = 0x3C00;
inline constexpr Integer CLIP_ALL_EDGES = 0x3C00;

class TEarthCanvas : public TCustomEarthCanvas, public TProjectionCanvas {
  TR_CLASS(TEarthCanvas, TCustomEarthCanvas)
  using CtorArg = TEarthHost*;
  explicit TEarthCanvas(TEarthHost* earth);
  ~TEarthCanvas() override;

  TEarthHost* Earth() const { return fEarth; }
  TEarthProjection* Projection() const { return fEarth->Projection(); }
  TEarthPen* DefPen() const { return fDefPen; }
  TEarthBrush* DefBrush() const { return fDefBrush; }
  TEarthFont* DefFont() const { return fDefFont; }
  void SetDefFont(TEarthFont* f);
  TEarthFont* DefTitleFont() const { return fDefTitleFont; }
  void SetDefTitleFont(TEarthFont* f);
  // The font of texts drawn at a geographic point (the view's TextFont).
  TEarthFont* TextFont() const { return fTextFont; }
  Extended ScaleFactor() const;
  void Assign(TPersistent* source) override;
  TEarthCanvas* Clone();

  // What the view selects while the far side of a transparent Earth is
  // drawn (not owned; nil draws the far side with the current attributes).
  TPen* BackFacePen = nullptr;
  TBrush* BackFaceBrush = nullptr;
  // The view's resize options: keep the scale, keep the origins.
  bool ConstantScaleOnResize = false;
  bool FixedCenterXYOnResize = false;

  // ---- units
  Integer EarthUnitsFrom(Extended value, TEarthUnitTypes units) const;
  Integer HeightUnitsFrom(Extended value, THeightUnitTypes units) const;
  Integer ScaleUnitsToDevice(Integer value, TEarthUnitTypes units) const;
  Integer FontRenderHeight(Integer size, TEarthUnitTypes units) const;

  // ---- sizing. ResizeProjection keeps the point under the centre in the
  // centre and the scale by the diagonal; False for a size that is not positive.
  void SizeBMP(Integer width, Integer height, Integer pixelsPerInch);
  bool ResizeProjection(Integer newWidth, Integer newHeight);

  // ---- point groups. Flags are object states: osClosed makes polygons, the
  // clip bits ask for clipping at those canvas edges. Mode 0 draws with the
  // context's pen and brush, 1 antialiased in 32 bits, others project only.
  virtual void RenderChainStore(TGroupsStore* store, TEarthObjectStateSet flags, Integer mode, Integer margin);
  // Clips buffer A at the canvas edges named by the flags; the new count.
  virtual Integer ClipPoly(Integer count, Integer flags, Integer margin);
  void DrawClippedPoly32(Integer count, Integer flags, Integer margin);
  void RenderPolygon(const std::vector<TPointLL>& points);
  void RenderPolyLine(const std::vector<TPointLL>& points);
  void RenderMER(const TMER& mer);
  void RenderProjectedMER(const TMER& mer);
  void RenderLine(const TPointLL& ll1, const TPointLL& ll2, Integer steps);
  void RenderGreatCircleLine(const TPointLL& ll1, const TPointLL& ll2, TGreatCircle mode);
  void RenderCircle(const TPointLL& centre, Integer radius, Integer steps);
  void DrawVectorMatrixLine(TV3D v, const TGMatrix& m, Integer steps, Integer height);
  // A closed polyline one pixel outside the box of half sizes w, h about p.
  void RenderBox(const TPoint& p, Integer w, Integer h);
  void RenderBoxLL(const TPointLL& p, Integer w, Integer h);
  void RenderTextOut(Integer longX, Integer latY, TEarthUnitTypes units, const AnsiString& text);

  // ---- day and night for the sun at `when` (universal time); SunPoint gets
  // the point under the sun. RenderShadow paints the shaded pixels, the DIB
  // form moves them toward the colours (half way at night, a quarter in twilight).
  void RenderShadow(TColor nightColor, TColor twilightColor, TPointLL& sunPoint, Integer step, TDateTime when);
  void RenderDIBShadow(TColor nightColor, TColor twilightColor, TPointLL& sunPoint, Integer step, TDateTime when);
  static TPointLL SunPointAt(TDateTime when);

  // ---- TProjectionCanvas
  using TCustomEarthCanvas::CanvasHeight;
  using TCustomEarthCanvas::CanvasWidth;
  using TCustomEarthCanvas::ScreenPixelsPerInch;
  TPoint* PointBuffer(Integer count) override;
  Integer CanvasWidth() override { return TCustomEarthCanvas::CanvasWidth(); }
  Integer CanvasHeight() override { return TCustomEarthCanvas::CanvasHeight(); }
  Integer ScreenPixelsPerInch() override { return TCustomEarthCanvas::ScreenPixelsPerInch(); }
  void DrawClippedPoly(Integer count, Integer flags, Integer margin) override;
  void RenderTextureMap(TTextureData* texture) override;
  void RenderTextureTriangle(const TPointLL& a, const TPointLL& b, const TPointLL& c, TTextureData* texture) override;

 private:
  enum TShadeKind { skPaint, skDIB };
  void Shadow(TColor nightColor, TColor twilightColor, TPointLL& sunPoint, Integer step, TDateTime when, TShadeKind kind);
  Integer CurrentPenWidth();
  // The points as one chain of the line groups, drawn with those flags.
  void RenderPointChain(const std::vector<TPointLL>& points, Integer flags);
  void RenderTextureCell(TTextureData* texture, Integer west, Integer north, Integer east, Integer south, Integer hn,
                         Integer hs);
  // A point group of the work pool, emptied.
  TPointStore* WorkGroup(size_t i);
  void DrawPieces(TCustomProjectionModel* model, size_t pieces, TEarthObjectStateSet flags, Integer mode, Integer margin);
  void DrawRuns(TCustomProjectionModel* model, TPointStore* s, TEarthObjectStateSet flags, Integer mode, Integer margin);
  void DrawProjected(Integer count, Integer flags, Integer mode, Integer margin);
  // Clips buffer A and draws it as a polygon or a polyline, antialiased or with the context's pen.
  void DrawClipped(Integer count, Integer flags, Integer margin, bool antialiased);

  TEarthHost* fEarth;
  TEarthPen* fDefPen;
  TEarthBrush* fDefBrush;
  TEarthFont* fDefFont;
  TEarthFont* fDefTitleFont;
  TEarthFont* fTextFont;
  std::vector<TPointStore*> fWork;  // pieces of a chain split at the seam
  std::vector<Integer> fSeamSides;  // the side each piece left the seam from
  TGroupsStore* fLineGroups;        // the one group of lines and circles
};
