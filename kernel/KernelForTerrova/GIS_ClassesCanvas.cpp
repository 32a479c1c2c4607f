/*
 * Gives an Earth view its default drawing attributes, converts between earth units, pixels and
 * device units, and draws groups of points. RenderChainStore has the projection model turn each
 * group into canvas points, then passes the count to a DrawClippedPoly variant, which clips and
 * draws what lies in point buffer A. That buffer is shared, so its points must be used before the
 * next group is projected.
 */
#include "GIS_ClassesCanvas.h"

#include <algorithm>

#include "GIS_ClassesAttributes.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TEarthCanvas) {}

namespace {
// round(v), held to the Integer range (a non-finite value is 0).
Integer ClampRound(Extended v) {
  // Only NaN fails this test; infinities go on to the bounds below.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0L) return 2147483647;
  if (v <= -2147483648.0L) return -2147483647 - 1;
  return Integer(Round(v));
}
}  // namespace

TEarthCanvas::TEarthCanvas(TCustomEarth* earth) : fEarth(earth) {
  terrova::GisAssert(earth != nullptr, "TEarthCanvas.Create passed nil Parent");
  fDefPen = new TEarthPen(this);
  fDefBrush = new TEarthBrush(this);
  fDefBrush->Define(clWhite, gbsSolid);
  fDefFont = new TEarthFont(this);
  fDefFont->Define("WingDings", clBlack, 9, euPixel, 0, 0);
  fDefTitleFont = new TEarthFont(this);
}

TEarthCanvas::~TEarthCanvas() {
  delete fDefTitleFont;
  delete fDefFont;
  delete fDefBrush;
  delete fDefPen;
}

void TEarthCanvas::SetDefFont(TEarthFont* f) {
  // Copies the settings into the canvas's own font, so the caller keeps ownership of f.
  if (f) fDefFont->Assign(f);
}
void TEarthCanvas::SetDefTitleFont(TEarthFont* f) {
  if (f) fDefTitleFont->Assign(f);
}

Extended TEarthCanvas::ScaleFactor() const {
  TEarthProjection* p = Projection();
  return p ? p->ScaleFactor() : 1;
}

Integer TEarthCanvas::EarthUnitsFrom(Extended value, TEarthUnitTypes units) const {
  if (units != euPixel) {
    // Estimates the result in floating point first, so that a value beyond the Integer range is
    // held at its limit and does not reach the Integer conversion.
    Extended v = value / EarthUnitsTo(1, units);
    return v > -2147483000.0L && v < 2147483000.0L ? ::EarthUnitsFrom(value, units) : ClampRound(v);
  }
  Extended sf = ScaleFactor();
  // At a scale factor of 0.5, 10 pixels give 20 earth units; a factor of zero leaves the value
  // unscaled.
  return sf != 0 ? ClampRound(value / sf) : ClampRound(value);
}

Integer TEarthCanvas::HeightUnitsFrom(Extended value, THeightUnitTypes units) const { return ::HeightUnitsFrom(value, units); }

Integer TEarthCanvas::ScaleUnitsToDevice(Integer value, TEarthUnitTypes units) const {
  // Pixels are screen pixels, scaled by resolution: 10 at 96 per inch become 31 on a canvas of 300
  // per inch.
  if (units == euPixel) return MulDiv(value, CanvasPixelsPerInch, TCustomEarthCanvas::ScreenPixelsPerInch());
  return ClampRound(Extended(EarthUnitsFrom(value, units)) * ScaleFactor());
}

Integer TEarthCanvas::FontRenderHeight(Integer size, TEarthUnitTypes units) const {
  if (units == euPixel) return MulDiv(size, CanvasPixelsPerInch, TCustomEarthCanvas::ScreenPixelsPerInch());
  // The product is formed in Extended, so a large size cannot overflow before ClampRound limits
  // it.
  return ClampRound(Extended(size) * EarthUnitsFrom(1, units) * ScaleFactor());
}

TPoint* TEarthCanvas::PointBuffer(Integer count) {
  EnsurePointCapacity(count);
  return PointsA();
}

// Does no clipping here; an override may return a smaller count, which is why the callers check it
// again.
Integer TEarthCanvas::ClipPoly(Integer count, Integer, Integer) { return count; }

void TEarthCanvas::DrawClippedPoly(Integer count, Integer flags, Integer margin) {
  if (count <= 1) return;
  count = ClipPoly(count, flags, margin);
  if (count <= 1) return;
  if (flags & OSS(osClosed)) gDrawPolygon(PointsA(), count);
  else gDrawPolyline(PointsA(), count);
}

void TEarthCanvas::DrawClippedPoly32(Integer count, Integer flags, Integer margin) {
  if (count <= 1) return;
  count = ClipPoly(count, flags, margin);
  if (count <= 1) return;
  if (flags & OSS(osClosed)) gDrawPolygon32(PointsA(), count);
  else gDrawPolyLine32(PointsA(), count);
}

void TEarthCanvas::RenderChainStore(TGroupsStore* store, TEarthObjectStateSet flags, Integer mode, Integer margin) {
  TEarthProjection* p = Projection();
  TCustomProjectionModel* model = p ? p->ProjectionModel() : nullptr;
  if (!store || !model) return;
  bool closed = flags & OSS(osClosed);
  for (Integer g = 0; g < store->Count(); ++g) {
    TPointStore* points = store->GroupOrNil(g);
    // A group of fewer than two points has no line to draw.
    if (!points || points->Count() < 2) continue;
    Integer n = model->PointStoreToXY(points, 0, closed);
    if (mode == 0) DrawClippedPoly(n, flags, margin);
    else if (mode == 1) DrawClippedPoly32(n, flags, margin);
  }
}

void TEarthCanvas::RenderBox(const TPoint& p, Integer w, Integer h) {
  // The fifth point repeats the first to close the outline. For p = (10, 10) and w = h = 2 it runs
  // from 7 to 13 on both axes.
  TPoint box[5] = {{p.X - w - 1, p.Y - h - 1}, {p.X + w + 1, p.Y - h - 1}, {p.X + w + 1, p.Y + h + 1}, {p.X - w - 1, p.Y + h + 1},
                   {p.X - w - 1, p.Y - h - 1}};
  gDrawPolyline(box, 5);
}

void TEarthCanvas::RenderBoxLL(const TPointLL& ll, Integer w, Integer h) {
  TPoint pt;
  // Draws nothing without a projection or when the point cannot be projected.
  if (Projection() && Projection()->PointLLToXY(ll, pt)) RenderBox(pt, w, h);
}
