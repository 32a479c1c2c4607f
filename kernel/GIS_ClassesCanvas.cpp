/*
 * Draws lines, polygons, text, textures and day-night shading given in longitude and latitude, and
 * converts between earth units and pixels. Line work is gathered in a point store, cut where the
 * map is split, projected into the shared buffer PointsA, clipped there against the canvas edges
 * and then drawn. That buffer, fLineGroups and the fWork stores are scratch space that later calls
 * overwrite, so a projected point has to be used or copied before the next projection. Resizing
 * works on the same projection and moves its scale and origin so that the picture keeps its
 * centre.
 */
#include "GIS_ClassesCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GIS_ClassesAttributes.h"
#include "SysUtils.h"
#include "System.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TEarthCanvas) {}

namespace {
// round(v), held to the Integer range (a non-finite value is 0).
Integer ClampRound(Extended v) {
  // Only a NaN differs from itself. An infinity passes this test and ends at one of the two limits
  // below.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0L) return 2147483647;
  // Written as a subtraction because the literal 2147483648 does not fit an int, so its negation
  // would not be an int constant.
  if (v <= -2147483648.0L) return -2147483647 - 1;
  return Integer(Round(v));
}

// a * b / c with the product in 64 bits, halves away from zero, held to the Integer range.
Integer MulDiv64(Int64 a, Int64 b, Int64 c) {
  if (c == 0) return 0;
  long double q = (long double)a * (long double)b / (long double)c;
  // Rounds on the magnitude so that both signs behave alike: 5 * 1 / 2 gives 3 and -5 * 1 / 2
  // gives -3, where a plain floor(q + 0.5) would give -2.
  q = q < 0 ? -floorl(-q + 0.5L) : floorl(q + 0.5L);
  if (q > 2147483647.0L) return 2147483647;
  if (q < -2147483648.0L) return -2147483647 - 1;
  return Integer(q);
}

constexpr Integer kSouthmost = -(GU_90_DEGREE - 1);  // the ring round a pole stays just off it

// Selects a pen and a brush made from the given objects for a scope and
// restores what was selected before.
struct TSelectScope {
  HDC dc;
  HGDIOBJ pen = 0, brush = 0, oldPen = 0, oldBrush = 0;
  TSelectScope(HDC d, TPen* p, TBrush* b) : dc(d) {
    // With no device context nothing is created, pen and brush stay 0 and the destructor has
    // nothing to undo. RenderChainStore relies on this to switch the scope off by passing 0.
    if (!dc) return;
    if (p) oldPen = SelectObject(dc, pen = p->CreateHandle());
    if (b) oldBrush = SelectObject(dc, brush = b->CreateHandle());
  }
  ~TSelectScope() {
    // The old object goes back first, because GDI does not delete a pen or brush that is still
    // selected into a device context.
    if (pen) SelectObject(dc, oldPen), DeleteObject(pen);
    if (brush) SelectObject(dc, oldBrush), DeleteObject(brush);
  }
};
}  // namespace

// Creates the attribute objects and the scratch group store that the destructor deletes. The earth
// pointer is kept but not owned, and it must not be null.
TEarthCanvas::TEarthCanvas(TEarthHost* earth) : fEarth(earth) {
  terrova::GisAssert(earth != nullptr, "TEarthCanvas.Create passed nil Parent");
  fDefPen = new TEarthPen(this);
  fDefBrush = new TEarthBrush(this);
  fDefBrush->Define(clWhite, gbsSolid);
  fDefFont = new TEarthFont(this);
  fDefFont->Define("WingDings", clBlack, 9, euPixel, 0, 0);
  fDefTitleFont = new TEarthFont(this);
  fTextFont = new TEarthFont(this);
  fLineGroups = new TGroupsStore();
}

TEarthCanvas::~TEarthCanvas() {
  // The work stores are created on demand by WorkGroup and belong to this canvas.
  for (TPointStore* s : fWork) delete s;
  delete fLineGroups;
  delete fTextFont;
  delete fDefTitleFont;
  delete fDefFont;
  delete fDefBrush;
  delete fDefPen;
}

void TEarthCanvas::SetDefFont(TEarthFont* f) {
  // Takes over the settings of the passed font and does not keep the pointer, so the caller still
  // owns it. A null leaves the current font as it is.
  if (f) fDefFont->Assign(f);
}
void TEarthCanvas::SetDefTitleFont(TEarthFont* f) {
  if (f) fDefTitleFont->Assign(f);
}

// Copies the drawing defaults and the canvas size, but not the text font or the scratch stores,
// which are filled anew when used. A source of another type is left to the base class.
void TEarthCanvas::Assign(TPersistent* source) {
  auto* c = Cast<TEarthCanvas>(source);
  if (!c) return TCustomEarthCanvas::Assign(source);
  if (c == this) return;
  fDefPen->Assign(c->fDefPen);
  fDefBrush->Assign(c->fDefBrush);
  fDefFont->Assign(c->fDefFont);
  fDefTitleFont->Assign(c->fDefTitleFont);
  CanvasPixelsPerInch = c->CanvasPixelsPerInch;
  SizeBMP(c->CanvasWidth(), c->CanvasHeight(), c->ScreenPixelsPerInch());
}

TEarthCanvas* TEarthCanvas::Clone() {
  TEarthCanvas* c = terrova::NewOnEarth(this, fEarth);
  c->Assign(this);
  return c;
}

Extended TEarthCanvas::ScaleFactor() const {
  TEarthProjection* p = Projection();
  return p ? p->ScaleFactor() : 1;
}

// ---- units -------------------------------------------------------------------------------
Integer TEarthCanvas::EarthUnitsFrom(Extended value, TEarthUnitTypes units) const {
  if (units != euPixel) {
    // EarthUnitsTo(1, units) tells how many such units one earth unit makes, so v estimates the
    // result before the global function rounds it to an Integer. Values near or past the Integer
    // limits take the clamped estimate instead, and a NaN fails both comparisons and becomes 0.
    Extended v = value / EarthUnitsTo(1, units);
    return v > -2147483000.0L && v < 2147483000.0L ? ::EarthUnitsFrom(value, units) : ClampRound(v);
  }
  // The scale factor is pixels per earth unit: at 0.5, a length of 10 pixels covers 20 units. A
  // zero scale cannot be divided by, so the value passes through unchanged.
  Extended sf = ScaleFactor();
  return sf != 0 ? ClampRound(value / sf) : ClampRound(value);
}

Integer TEarthCanvas::HeightUnitsFrom(Extended value, THeightUnitTypes units) const { return ::HeightUnitsFrom(value, units); }

Integer TEarthCanvas::ScaleUnitsToDevice(Integer value, TEarthUnitTypes units) const {
  // Pixel sizes are meant for the screen and grow with the resolution of the canvas: 10 pixels at
  // 96 per inch become 31 at 300.
  if (units == euPixel) return MulDiv(value, CanvasPixelsPerInch, TCustomEarthCanvas::ScreenPixelsPerInch());
  return ClampRound(Extended(EarthUnitsFrom(value, units)) * ScaleFactor());
}

Integer TEarthCanvas::FontRenderHeight(Integer size, TEarthUnitTypes units) const {
  if (units == euPixel) return MulDiv(size, CanvasPixelsPerInch, TCustomEarthCanvas::ScreenPixelsPerInch());
  // Converts one unit to whole earth units and multiplies afterwards, whereas ScaleUnitsToDevice
  // converts the whole value at once, so rounding can make the two differ. The product is formed
  // in Extended, where it cannot overflow an Integer.
  return ClampRound(Extended(size) * EarthUnitsFrom(1, units) * ScaleFactor());
}

TPoint* TEarthCanvas::PointBuffer(Integer count) {
  // Grow first and fetch the pointer second, so that the caller gets the buffer that has the room.
  EnsurePointCapacity(count);
  return PointsA();
}

Integer TEarthCanvas::CurrentPenWidth() {
  TCanvas* c = Canvas();
  return c ? c->Pen()->Width() : 1;
}

// ---- sizing ------------------------------------------------------------------------------
void TEarthCanvas::SizeBMP(Integer width, Integer height, Integer pixelsPerInch) {
  // A width or height of zero or less is refused, and the resolution then keeps its old value too.
  if (!ResizeProjection(width, height)) return;
  CanvasPixelsPerInch = pixelsPerInch;
}

// Computes the new scale and origin from the old canvas size, stores them in the projection and
// changes the canvas size last. The old size must stay in force until the old centre has been read
// back from the projection.
bool TEarthCanvas::ResizeProjection(Integer newWidth, Integer newHeight) {
  if (newWidth <= 0 || newHeight <= 0) return false;
  TEarthProjection* p = Projection();
  Integer oldWidth = CanvasWidth(), oldHeight = CanvasHeight();
  if (!p || oldWidth <= 0 || oldHeight <= 0) {
    // Nothing shown yet: the new picture shows the whole map about its centre.
    SetCanvasSize(newWidth, newHeight);
    if (p) {
      p->SetCenterXY(TPoint{newWidth / 2, newHeight / 2});
      p->SetScaleFactor(0);
    }
    return true;
  }
  TPointLL centre;
  // Has to run before the scale or origin changes, since it asks which place lies under the middle
  // of the old picture. It fails when that pixel is off the map.
  bool haveCentre = p->DeviceXYToLL(oldWidth / 2, oldHeight / 2, centre);
  Extended oldDiag = hypotl(oldHeight, oldWidth), newDiag = hypotl(newHeight, newWidth);
  // Origins moved in proportion to the size, used further down only when the old middle showed no
  // place on the map.
  Integer xo = MulDiv(p->XOrigin(), newWidth, oldWidth), yo = MulDiv(p->YOrigin(), newHeight, oldHeight);
  Integer xs = p->XOrigin(), ys = p->YOrigin();
  if (!ConstantScaleOnResize) {
    Extended sf = p->ScaleFactor();
    // The scale follows the diagonal: 300 x 400 to 600 x 800 takes it from 500 to 1000, so the
    // scale doubles. It is capped at 3.
    Extended s = std::min<Extended>(sf * newDiag / oldDiag, 3);
    // Lower bound that keeps the longer side divided by s within the Integer range, as the view
    // rectangle below stores just that.
    s = std::max<Extended>(s, Extended(std::max(newWidth, newHeight)) / 2147483647.0L);
    // Takes the origin's distance from the old middle, rescales it and adds it to the new middle.
    // With width 400 growing to 800, origin 250 and scale going from 1 to 2, the offset 50 becomes
    // 100 and the new origin 500.
    xs = ClampRound(s * ((p->XOrigin() - oldWidth / 2.0L) / sf) + newWidth / 2.0L);
    ys = ClampRound(s * ((p->YOrigin() - oldHeight / 2.0L) / sf) + newHeight / 2.0L);
    if (TEarthProjectionView* v = p->View())
      v->StoreViewRect(TRect{0, 0, ClampRound(newWidth / s), ClampRound(newHeight / s)});
    p->StoreScale(s);
  }
  if (!FixedCenterXYOnResize) {
    if (haveCentre) {
      // The origin is set on trial so that the old centre can be projected with it; the amount by
      // which it misses the new middle then corrects the origin. With trial origin 500, middle 400
      // and the centre landing at 390, the final origin is 510. If the centre cannot be projected,
      // the trial value stays.
      p->SetIntegerProp(ppXOrigin, xs);
      p->SetIntegerProp(ppYOrigin, ys);
      TPoint at;
      if (p->PointLLToXY(centre, at)) {
        xs = ClampRound(newWidth / 2 + Extended(xs) - at.X);
        ys = ClampRound(newHeight / 2 + Extended(ys) - at.Y);
      }
    } else {
      xs = xo, ys = yo;
    }
  }
  p->SetIntegerProp(ppXOrigin, xs);
  p->SetIntegerProp(ppYOrigin, ys);
  SetCanvasSize(newWidth, newHeight);
  return true;
}

// ---- clipping ------------------------------------------------------------------------------
// One pass per edge asked for (top, right, bottom, left). A point counts as
// outside beyond the line Margin pixels past the edge, and crossings are cut
// on that line, so wide pens never show the cut.
Integer TEarthCanvas::ClipPoly(Integer count, Integer flags, Integer margin) {
  // Works in place: the points are read from PointsA, the result is left there, and the return
  // value is the new count, which can be larger or smaller than the old one. Edges whose bit is
  // not in flags are not cut.
  if (!(flags & CLIP_ALL_EDGES)) return count;
  const bool closed = flags & OSS(osClosed);
  const Int64 w = CanvasWidth(), h = CanvasHeight(), m = margin;
  struct TEdge {
    TEarthObjectState bit;
    bool vertical;  // a line x = limit
    Int64 limit;
    bool below;  // inside is below (less than) the limit
  };
  const TEdge edges[] = {{osClipTop, false, -m, false},
                         {osClipRight, true, w + m, true},
                         {osClipBottom, false, h + m, true},
                         {osClipLeft, true, -m, false}};
  for (const TEdge& e : edges) {
    if (!(flags & OSS(e.bit)) || count <= 1) continue;
    // Each segment yields at most two points, its start and a crossing, so twice the count is
    // enough, with room for the extra point set below. Both pointers are fetched again for each
    // edge because the growth comes first.
    EnsurePointCapacity(2 * count + 2);
    TPoint* a = PointsA();
    TPoint* b = PointsB();
    // Extra point that ends the last segment. A closed shape returns to its start; an open one
    // repeats its last point, and a segment of no length never crosses an edge.
    a[count] = closed ? a[0] : a[count - 1];
    auto coord = [&](const TPoint& p) { return Int64(e.vertical ? p.X : p.Y); };
    auto inside = [&](const TPoint& p) { return e.below ? coord(p) <= e.limit : coord(p) >= e.limit; };
    Integer out = 0;
    for (Integer i = 0; i < count; ++i) {
      const TPoint &p = a[i], &q = a[i + 1];
      bool pin = inside(p), qin = inside(q);
      if (pin) b[out++] = p;
      if (pin != qin) {
        // The ends lie on different sides of the limit, so d is never 0. With limit 100, p at (80,
        // 0) and q at (120, 10), t is 20 and d is 40, which puts the cut at y = 5.
        Int64 d = coord(q) - coord(p), t = e.limit - coord(p);
        // Canvas size plus margin is summed in 64 bits and can exceed what a TPoint coordinate
        // holds.
        Integer lim = Integer(std::clamp<Int64>(e.limit, INT32_MIN, INT32_MAX));
        if (e.vertical) b[out++] = TPoint{lim, Integer(p.Y + Int64(MulDiv64(Int64(q.Y) - p.Y, t, d)))};
        else b[out++] = TPoint{Integer(p.X + Int64(MulDiv64(Int64(q.X) - p.X, t, d))), lim};
      }
    }
    // The next edge reads PointsA again, so the result of this pass has to go back there.
    std::memcpy(a, b, sizeof(TPoint) * size_t(out));
    count = out;
  }
  return count;
}

void TEarthCanvas::DrawClipped(Integer count, Integer flags, Integer margin, bool antialiased) {
  if (count <= 1) return;
  count = ClipPoly(count, flags, margin);
  // Clipping can leave nothing or a single point, so the count is tested again.
  if (count <= 1) return;
  bool closed = flags & OSS(osClosed);
  if (antialiased && closed) gDrawPolygon32(PointsA(), count);
  else if (antialiased) gDrawPolyLine32(PointsA(), count);
  else if (closed) gDrawPolygon(PointsA(), count);
  else gDrawPolyline(PointsA(), count);
}
void TEarthCanvas::DrawClippedPoly(Integer count, Integer flags, Integer margin) { DrawClipped(count, flags, margin, false); }
void TEarthCanvas::DrawClippedPoly32(Integer count, Integer flags, Integer margin) { DrawClipped(count, flags, margin, true); }

void TEarthCanvas::DrawProjected(Integer count, Integer flags, Integer mode, Integer margin) {
  // Mode 0 draws plain and mode 1 antialiased; any other mode draws nothing.
  if (mode == 0) DrawClippedPoly(count, flags, margin);
  else if (mode == 1) DrawClippedPoly32(count, flags, margin);
}

// ---- point groups ------------------------------------------------------------------------------
TPointStore* TEarthCanvas::WorkGroup(size_t i) {
  while (fWork.size() <= i) fWork.push_back(new TPointStore());
  // Handing out a store empties it, so an index still in use must not be requested again. Pointers
  // handed out earlier stay valid while the list grows, as the list holds pointers to separate
  // objects.
  fWork[i]->Clear();
  return fWork[i];
}

// Draws each group of the store, cutting it where the flat map is torn apart. Closed shapes on a
// continuous projection skip the cutting, and open lines without a crossing go straight to
// DrawRuns. Otherwise the pieces are collected in fWork and handed to DrawPieces.
void TEarthCanvas::RenderChainStore(TGroupsStore* store, TEarthObjectStateSet flags, Integer mode, Integer margin) {
  TEarthProjection* p = Projection();
  TCustomProjectionModel* model = p ? p->ProjectionModel() : nullptr;
  if (!store || !model) return;
  // Stays in force until the method returns, so all groups are drawn with the back face pen and
  // brush. When RenderBackFace is off, the handle is 0 and the canvas keeps its own.
  TSelectScope backFace(p->RenderBackFace ? CanvasDC() : 0, BackFacePen, BackFaceBrush);
  const bool closed = flags & OSS(osClosed);
  if ((p->Flags & PF(pfContinuous)) && closed) {
    for (Integer g = 0; g < store->Count(); ++g) {
      TPointStore* points = store->GroupOrNil(g);
      if (!points || points->Count() < 2) continue;
      DrawProjected(model->PointStoreToXY(points, 0, true), flags | CLIP_ALL_EDGES, mode, margin);
    }
    return;
  }
  // Split at the seam, the meridian opposite the central one.
  const Integer cm = ClampRound(p->CentralMeridian() * GU_DEGREE);
  // With a central meridian of 10 degrees the seam is at -170.
  const Integer seam = Mod180(WrapAdd(cm, GU_180_DEGREE));
  // The division truncates toward zero: 0 within 90 degrees of the central meridian, positive in
  // the outer quarter on one side, negative on the other.
  auto sideOf = [cm](Integer longX) { return Mod180(WrapSub(longX, cm)) / GU_90_DEGREE; };
  // Only a jump between the two outer quarters counts. Around meridian 0, going from 170 to -170
  // degrees crosses the seam, while 10 to -10 gives side 0 twice and does not.
  auto crosses = [](Integer prevSide, Integer side) { return (side < 0 && prevSide > 0) || (side > 0 && prevSide < 0); };
  for (Integer g = 0; g < store->Count(); ++g) {
    TPointStore* points = store->GroupOrNil(g);
    Integer n = points ? points->Count() : 0;
    if (n < 2) continue;
    const bool heights = points->StoreHeight();
    if (!closed) {
      // An open line that stays on one side of the seam is drawn as it is.
      const Integer* raw = points->RawPoints();
      const Integer stride = points->Stride();
      Integer i = 1;
      for (Integer prevSide = sideOf(raw[0]); i < n; ++i) {
        Integer side = sideOf(raw[size_t(i) * stride]);
        if (crosses(prevSide, side)) break;
        prevSide = side;
      }
      if (i == n) {
        DrawRuns(model, points, flags, mode, margin);
        continue;
      }
    }
    size_t piece = 0;
    TPointStore* current = WorkGroup(0);
    current->SetStoreHeight(heights);
    // Gets one entry per cut, so entry k tells in which direction the shape left piece k.
    // DrawPieces needs this when it builds the ring.
    fSeamSides.clear();
    // A closed shape starts from its last point, so the closing segment is tested like the others.
    // An open line starts from its own first point, which cannot cross.
    TPointLL prev = points->AsLL(closed ? n - 1 : 0);
    Integer prevSide = sideOf(prev.iLongX);
    for (Integer i = 0; i < n; ++i) {
      TPointLL pt = points->AsLL(i);
      Integer side = sideOf(pt.iLongX);
      if (crosses(prevSide, side)) {
        // Interpolates back from the new point toward the previous one. With the seam at 180
        // degrees, a step from longitude 170 to -170 meets it 10 degrees out of 20 back, so
        // latitudes 0 and 10 give a cut at 5.
        Integer toSeam = LongDiff(seam, pt.iLongX), span = LongDiff(prev.iLongX, pt.iLongX);
        Integer lat = Integer(std::clamp<Int64>(Int64(pt.iLatY) + MulDiv64(Int64(prev.iLatY) - pt.iLatY, toSeam, span),
                                                -GU_90_DEGREE, GU_90_DEGREE));
        Integer dir = prevSide > 0 ? 1 : -1;
        // The piece ends two units short of the seam on the side it came from, and the next one
        // starts two units past it. A point exactly on the seam could be projected to either
        // border of the map.
        current->Add(PointLLH(Mod180(WrapSub(seam, 2 * dir)), lat, pt.iHeightZ));
        fSeamSides.push_back(dir);
        current = WorkGroup(++piece);
        current->SetStoreHeight(heights);
        current->Add(PointLLH(Mod180(WrapAdd(seam, 2 * dir)), lat, pt.iHeightZ));
      }
      current->Add(pt);
      prev = pt;
      prevSide = side;
    }
    DrawPieces(model, piece + 1, flags, mode, margin);
  }
}

// Open shapes: runs of visible points.
void TEarthCanvas::DrawRuns(TCustomProjectionModel* model, TPointStore* s, TEarthObjectStateSet flags, Integer mode,
                            Integer margin) {
  // Doubles as the write position in the point buffer and the length of the run. A hidden point
  // ends the run, and the next one overwrites the buffer from the start, so the run has to be
  // drawn before that.
  Integer run = 0;
  for (Integer i = 0; i < s->Count(); ++i) {
    if (model->PointLLToXY(s->AsLL(i), run)) {
      ++run;
      continue;
    }
    if (run > 1) DrawProjected(run, flags, mode, margin);
    run = 0;
  }
  if (run > 1) DrawProjected(run, flags, mode, margin);
}

// Puts together the pieces cut by RenderChainStore. Each cut changes sides, so even pieces lie on
// one side of the seam and odd ones on the other. A closed shape cut twice gives pieces 0, 1 and
// 2, of which 0 and 2 form one polygon and 1 the other. An even number of pieces means an odd
// number of cuts, so the shape goes right round the globe.
void TEarthCanvas::DrawPieces(TCustomProjectionModel* model, size_t pieces, TEarthObjectStateSet flags, Integer mode,
                              Integer margin) {
  if (!(flags & OSS(osClosed))) {
    for (size_t k = 0; k < pieces; ++k) DrawRuns(model, fWork[k], flags, mode, margin);
    return;
  }
  // Pieces on one side of the seam join along it in 1-degree steps: the seam
  // need not be a straight line of the map.
  TPointStore* path = WorkGroup(pieces);
  auto along = [&](Integer n, const TPointLL& from, const TPointLL& to) {
    path->Clear();
    Integer step = to.iLatY > from.iLatY ? GU_DEGREE : -GU_DEGREE;
    // Adds only the points strictly between the two latitudes: from 10 to 13 degrees these are 11
    // and 12. The ends already belong to the pieces.
    for (Int64 lat = Int64(from.iLatY) + step; step > 0 ? lat < to.iLatY : lat > to.iLatY; lat += step)
      path->Add(PointLL(to.iLongX, Integer(lat)));
    return model->PointStoreToXY(path, n, false);
  };
  auto join = [&](Integer n, const TPointLL& from, TPointStore* to) {
    // The seam path is projected first and the piece is appended behind it; n carries the number
    // of points in the buffer from one call to the next.
    return model->PointStoreToXY(to, along(n, from, to->AsLL(0)), false);
  };
  auto last = [&](size_t k) { return fWork[k]->AsLL(fWork[k]->Count() - 1); };
  Integer n = model->PointStoreToXY(fWork[0], 0, false);
  for (size_t k = 2; k < pieces; k += 2) n = join(n, last(k - 2), fWork[k]);
  if (pieces % 2 == 0) {
    // The shape wraps round a pole: close it with a ring down the seam, along
    // the pole's latitude the way round through the central meridian (the pole
    // need not be a point of the map), and back up the seam's other side.
    const TPointLL end = last(pieces - 2);
    // The cut that ended the last even piece. It sets the direction round the globe, so that the
    // ring heads away from the seam and not across it.
    const Integer side = fSeamSides[pieces - 2];
    TPointStore* ring = WorkGroup(pieces + 1);
    for (Integer lat = end.iLatY - GU_DEGREE; lat >= kSouthmost; lat -= GU_DEGREE) ring->Add(PointLL(end.iLongX, lat));
    ring->Add(PointLL(end.iLongX, kSouthmost));
    // Goes from 1 to 359 degrees away from the starting border, which ends just before the
    // opposite one.
    for (Integer k = 1; k < 360; ++k) ring->Add(PointLL(Mod180(WrapSub(end.iLongX, side * k * GU_DEGREE)), kSouthmost));
    // The piece ended at seam - 2 * side, so adding 4 * side gives seam + 2 * side, the place
    // where pieces on the other side begin.
    Integer back = Mod180(WrapAdd(WrapAdd(end.iLongX, 2 * side), 2 * side));
    for (Integer lat = kSouthmost; lat < end.iLatY; lat += GU_DEGREE) ring->Add(PointLL(back, lat));
    ring->Add(PointLL(back, end.iLatY));
    n = model->PointStoreToXY(ring, n, false);
    n = join(n, ring->AsLL(ring->Count() - 1), fWork[1]);
  } else {
    // Without a pole the two sides are separate polygons. The even one needs no seam path to
    // close, as piece 0 starts at the first point of the shape and the last even piece ends at its
    // last. With a single piece n becomes 0 and the final draw does nothing.
    DrawProjected(n, flags, mode, margin);
    n = pieces > 1 ? model->PointStoreToXY(fWork[1], 0, false) : 0;
  }
  for (size_t k = 3; k < pieces; k += 2) n = join(n, last(k - 2), fWork[k]);
  // Without the ring the odd pieces close along the seam as well.
  if (pieces % 2 == 1 && pieces > 1) n = along(n, last(pieces - 2), fWork[1]->AsLL(0));
  DrawProjected(n, flags, mode, margin);
}

void TEarthCanvas::RenderPointChain(const std::vector<TPointLL>& points, Integer flags) {
  // The group store is shared with RenderLine and DrawVectorMatrixLine, so it is emptied before
  // each use.
  fLineGroups->Clear();
  TPointStore* g = fLineGroups->AddNew();
  // Heights are stored as soon as one point has one, since the setting applies to the whole group.
  g->SetStoreHeight(std::any_of(points.begin(), points.end(), [](const TPointLL& p) { return p.iHeightZ != 0; }));
  for (const TPointLL& p : points) g->Add(p);
  RenderChainStore(fLineGroups, flags, 0, CurrentPenWidth());
}
void TEarthCanvas::RenderPolygon(const std::vector<TPointLL>& points) { RenderPointChain(points, RENDER_CLOSED_FLAGS); }
void TEarthCanvas::RenderPolyLine(const std::vector<TPointLL>& points) { RenderPointChain(points, RENDER_OPEN_FLAGS); }

void TEarthCanvas::RenderMER(const TMER& m) {
  Integer l = m.iLongX, t = m.iLatY, r = WrapAdd(l, m.iWidthX), b = WrapAdd(t, m.iHeightY);
  // The first corner is repeated because the outline is drawn as an open line. The sides run
  // straight between the projected corners, unlike those of RenderProjectedMER.
  RenderPolyLine({PointLL(l, t), PointLL(r, t), PointLL(r, b), PointLL(l, b), PointLL(l, t)});
}

// Draws each side in 32 steps, so that the rectangle follows the curved meridians and parallels of
// the projection.
void TEarthCanvas::RenderProjectedMER(const TMER& m) {
  Integer l = m.iLongX, t = m.iLatY, r = WrapAdd(l, m.iWidthX), b = WrapAdd(t, m.iHeightY);
  RenderLine(PointLL(l, t), PointLL(r, t), 32);
  RenderLine(PointLL(r, t), PointLL(r, b), 32);
  RenderLine(PointLL(r, b), PointLL(l, b), 32);
  RenderLine(PointLL(l, b), PointLL(l, t), 32);
}

// Divides the line evenly in longitude, latitude and height, and draws the resulting points as one
// chain. The steps are limited so that steps + 1 points do not exceed GMAXPOINTS.
void TEarthCanvas::RenderLine(const TPointLL& ll1, const TPointLL& ll2, Integer steps) {
  TEarthProjection* p = Projection();
  TCustomProjectionModel* model = p ? p->ProjectionModel() : nullptr;
  if (!model) return;
  steps = std::clamp<Integer>(steps, 1, GMAXPOINTS - 1);
  Int64 dLat = Int64(ll2.iLatY) - ll1.iLatY, dLong = Int64(ll2.iLongX) - ll1.iLongX;
  Integer q1 = ll1.iLongX / GU_90_DEGREE, q2 = ll2.iLongX / GU_90_DEGREE;
  // Ends in opposite outer quarters are joined the short way over the 180 degree meridian. From
  // 170 to -170 the plain difference is -340, which becomes 360 - 340 = 20, and Mod180 wraps the
  // points that pass 180.
  if (q1 != 0 && q2 == -q1) dLong = (Int64(GU_360_DEGREE) - (dLong < 0 ? -dLong : dLong)) * (q1 > 0 ? 1 : -1);
  Int64 dH = Int64(ll2.iHeightZ) - ll1.iHeightZ;
  fLineGroups->Clear();
  TPointStore* g = fLineGroups->AddNew();
  g->SetStoreHeight(ll1.iHeightZ != 0 || ll2.iHeightZ != 0);
  // Read after SetStoreHeight, because the stride depends on whether heights are stored.
  const Integer stride = g->Stride();
  // The points are written straight into the store's memory, so the loop below has to fill all
  // steps + 1 of them.
  Integer* q = g->SetCountForOverwrite(steps + 1);
  auto part = [steps](Int64 d, Integer i) { return d == 0 ? 0 : Int64(MulDiv64(d, i, steps)); };
  for (Integer i = 0; i <= steps; ++i, q += stride) {
    TPointLL pt = PointLLH(Mod180(Integer(ll1.iLongX + part(dLong, i))), Integer(ll1.iLatY + part(dLat, i)),
                           Integer(ll1.iHeightZ + part(dH, i)));
    q[0] = pt.iLongX, q[1] = pt.iLatY;
    if (stride == 3) q[2] = pt.iHeightZ;
  }
  TEarthObjectStateSet state = 0x30;
  // The bounding rectangle is tested first, so a line that the model rules out is never projected.
  if (model->VisibleMER(g->PointStoreMER(), state)) RenderChainStore(fLineGroups, state, 0, CurrentPenWidth());
}

// Turns a start vector round the axis perpendicular to both places, in steps of about one degree.
// The angle is the short arc, the rest of the circle or the full circle, depending on the mode.
void TEarthCanvas::RenderGreatCircleLine(const TPointLL& ll1, const TPointLL& ll2, TGreatCircle mode) {
  TV3D a = PointLLToV3D(ll1), b = PointLLToV3D(ll2);
  V3DNormalize(a);
  V3DNormalize(b);
  // Rounding can push the dot product of two unit vectors slightly past 1, where the arc cosine is
  // undefined.
  Extended angle = ArcCos(std::clamp<Extended>(V3DDot(a, b), -1, 1));
  if (mode == gcLongest) angle = 2 * LocalPI - angle;
  else if (mode == gcCircle) angle = 2 * LocalPI;
  Integer steps = ClampRound(angle * DEG_FROMRADIANS);
  TV3D axis = V3DCross(a, b);
  Extended len = sqrtl(V3DDot(axis, axis));
  // Places that coincide or lie opposite each other span no single plane, so there is no axis to
  // divide by len. RenderLine is used instead.
  if (steps <= 0 || len < 1e-12L) return RenderLine(ll1, ll2, steps <= 0 ? 1 : steps);
  axis = V3D(axis.X / len, axis.Y / len, axis.Z / len);
  TGMatrix m;
  QuatToMatrix(AxisAngleToQuat(axis, -angle / steps), m);
  // The long way starts at the second place and keeps turning in the same direction until it
  // reaches the first. For places 90 degrees apart this makes 270 steps.
  DrawVectorMatrixLine(mode == gcLongest ? b : a, m, steps, 0);
}

// Turns a point that lies radius away along the centre's meridian round the axis through the
// centre. Step counts outside 3 to 360 are replaced by 36, which makes 10 degrees each.
void TEarthCanvas::RenderCircle(const TPointLL& centre, Integer radius, Integer steps) {
  if (steps > 360 || steps < 3) steps = 36;
  TV3D axis = PointLLToV3D(centre);
  V3DNormalize(axis);
  Extended angle = Extended(360 * GU_DEGREE / steps) * (LocalPI / (180.0L * GU_DEGREE));
  TGMatrix m;
  QuatToMatrix(AxisAngleToQuat(axis, angle), m);
  TV3D start = PointLLToV3D(PointLL(centre.iLongX, WrapAdd(centre.iLatY, radius)));
  V3DNormalize(start);
  DrawVectorMatrixLine(start, m, steps, centre.iHeightZ);
}

void TEarthCanvas::DrawVectorMatrixLine(TV3D v, const TGMatrix& m, Integer steps, Integer height) {
  steps = std::clamp<Integer>(steps, 0, GMAXPOINTS - 1);
  fLineGroups->Clear();
  TPointStore* g = fLineGroups->AddNew();
  g->SetStoreHeight(height > 0);
  // Runs steps + 1 times, so a full turn ends on its starting point and the open line looks
  // closed.
  for (Integer i = 0; i <= steps; ++i) {
    TPointLL p = V3DtoPointLL(v);
    p.iHeightZ = height;
    g->Add(p);
    v = V3DMatrixMul(m, v);
  }
  RenderChainStore(fLineGroups, 0x3C30, 0, CurrentPenWidth());
}

void TEarthCanvas::RenderBox(const TPoint& p, Integer w, Integer h) {
  // The box reaches w + 1 and h + 1 pixels from p on each side: p.X = 10 with w = 3 gives edges at
  // 6 and 14.
  TPoint box[5] = {{p.X - w - 1, p.Y - h - 1}, {p.X + w + 1, p.Y - h - 1}, {p.X + w + 1, p.Y + h + 1}, {p.X - w - 1, p.Y + h + 1},
                   {p.X - w - 1, p.Y - h - 1}};
  gDrawPolyline(box, 5);
}

void TEarthCanvas::RenderBoxLL(const TPointLL& ll, Integer w, Integer h) {
  TPoint pt;
  if (Projection() && Projection()->PointLLToXY(ll, pt)) RenderBox(pt, w, h);
}

void TEarthCanvas::RenderTextOut(Integer longX, Integer latY, TEarthUnitTypes units, const AnsiString& text) {
  TEarthProjection* p = Projection();
  TCustomProjectionModel* model = p ? p->ProjectionModel() : nullptr;
  TCanvas* c = Canvas();
  if (!model || !c || !model->LLToXY(longX, latY, 0)) return;
  // LLToXY leaves its result in the shared buffer, so it is copied before anything else can
  // project.
  TPoint at = PointsA()[0];
  TFont* f = c->Font();
  fTextFont->Define(f->Name(), f->Color(), f->Size(), units, 0, 0);
  fTextFont->RenderAttribute(this, false);
  // Text that would come out lower than the host's minimum height is left out.
  if (FontRenderHeight(fTextFont->FontSize(), units) < fEarth->GetMinTextHeight()) return;
  gSetBkMode(TRANSPARENT);
  gDrawTextOut(at.X, at.Y, text);
}

// ---- texture maps --------------------------------------------------------------------------------
void TEarthCanvas::RenderTextureMap(TTextureData* texture) {
  if (!texture || !texture->IsTextureOK() || !Bitmap()) return;
  // The last pixel has index Width - 1 and Height - 1, and its position gives the opposite corner.
  TPointLL nw = texture->TextureXYToLL(0, 0), se = texture->TextureXYToLL(texture->Width() - 1, texture->Height() - 1);
  RenderTextureCell(texture, nw.iLongX, nw.iLatY, se.iLongX, se.iLatY, nw.iHeightZ, se.iHeightZ);
}

// Splits the cell into quarters until half its width or height is below one degree, then draws two
// triangles that share a diagonal. Small triangles keep the straight-edged mapping close to the
// curved projection. A cell without width or height is dropped.
void TEarthCanvas::RenderTextureCell(TTextureData* t, Integer west, Integer north, Integer east, Integer south, Integer hn,
                                     Integer hs) {
  // An east edge smaller than the west one means that the cell spans 180 degrees: west 170 and
  // east -170 give (-340 + 360) / 2 = 10.
  Int64 hw = east < west ? (Int64(east) - west + GU_360_DEGREE) / 2 : (Int64(east) - west) / 2;
  Int64 hh = (north > south ? Int64(north) - south : Int64(south) - north) / 2;
  if (hw <= 0 || hh <= 0) return;
  if (hw < GU_DEGREE || hh < GU_DEGREE) {
    RenderTextureTriangle(PointLLH(west, north, hn), PointLLH(east, north, hn), PointLLH(east, south, hs), t);
    RenderTextureTriangle(PointLLH(west, north, hn), PointLLH(west, south, hs), PointLLH(east, south, hs), t);
    return;
  }
  Integer mid = Mod180(Integer(west + hw)), midLat = Integer((Int64(north) + south) / 2);
  RenderTextureCell(t, west, north, mid, midLat, hn, hn);
  RenderTextureCell(t, mid, north, east, midLat, hn, hn);
  RenderTextureCell(t, west, midLat, mid, south, hs, hs);
  RenderTextureCell(t, mid, midLat, east, south, hs, hs);
}

void TEarthCanvas::RenderTextureTriangle(const TPointLL& a, const TPointLL& b, const TPointLL& c, TTextureData* t) {
  TEarthProjection* p = Projection();
  TCustomProjectionModel* model = p ? p->ProjectionModel() : nullptr;
  TBitmap32* dst = Bitmap();
  if (!model || !dst || !t || !t->IsTextureOK()) return;
  const TPointLL* ll[3] = {&a, &b, &c};
  if (!(p->Flags & PF(pfContinuous))) {
    Integer cm = ClampRound(p->CentralMeridian() * GU_DEGREE);
    bool east = false, west = false;
    for (const TPointLL* q : ll) {
      Integer side = Mod180(WrapSub(q->iLongX, cm)) / GU_90_DEGREE;
      east |= side > 0, west |= side < 0;
    }
    // Corners in both outer quarters mean that the triangle straddles the seam; filled as it is,
    // it would smear across the whole map.
    if (east && west) return;
  }
  struct TVertex {
    double x, y, u, v;
  } v[3];
  for (Integer i = 0; i < 3; ++i) {
    TPoint uv = t->LLToTextureXY(*ll[i]);
    // One hidden corner drops the whole triangle, because its position on the screen is unknown.
    if (!model->PointLLToXY(*ll[i], i)) return;
    TPoint s = PointsA()[i];
    v[i] = {double(s.X), double(s.Y), double(uv.X), double(uv.Y)};
  }
  const Integer w = dst->Width(), h = dst->Height();
  double minX = std::min({v[0].x, v[1].x, v[2].x}), maxX = std::max({v[0].x, v[1].x, v[2].x});
  double minY = std::min({v[0].y, v[1].y, v[2].y}), maxY = std::max({v[0].y, v[1].y, v[2].y});
  if (maxX < 0 || maxY < 0 || minX >= w || minY >= h) return;
  // Sorted from top to bottom, so v[0] to v[2] is the long edge that spans all rows, and v[1] is
  // where the short side changes edges.
  std::sort(v, v + 3, [](const TVertex& l, const TVertex& r) { return l.y < r.y; });
  TBitmap32* src = t->TextureStream();
  const Integer tw = src->Width(), th = src->Height();
  const TRect clip = src->ClipRect();
  const TColor32 outer = src->OuterColor();
  // The texture pixel of (u, v), v counted from the bottom row.
  auto texel = [&](double u, double vv) {
    // Row 0 of the bitmap is the top while vv counts upward, so with a height of 256 a vv of 0
    // reads row 255.
    Integer x = Integer(std::lround(u)), y = th - 1 - Integer(std::lround(vv));
    if (x < clip.Left || x >= clip.Right || y < clip.Top || y >= clip.Bottom) return outer;
    return src->Pixel(x, y);
  };
  (void)tw;
  terrova::InUpdate(dst, [&] {
    Integer y0 = std::max<Integer>(0, Integer(std::ceil(v[0].y))), y1 = std::min<Integer>(h - 1, Integer(std::floor(v[2].y)));
    auto along = [](const TVertex& p0, const TVertex& p1, double y) {
      // A level edge has no height to divide by, so its first end is used.
      double d = p1.y - p0.y, f = d != 0 ? (y - p0.y) / d : 0;
      return TVertex{p0.x + (p1.x - p0.x) * f, y, p0.u + (p1.u - p0.u) * f, p0.v + (p1.v - p0.v) * f};
    };
    for (Integer y = y0; y <= y1; ++y) {
      TVertex l = along(v[0], v[2], y);
      TVertex r = y < v[1].y ? along(v[0], v[1], y) : along(v[1], v[2], y);
      if (l.x > r.x) std::swap(l, r);
      Integer x0 = std::max<Integer>(0, Integer(std::ceil(l.x))), x1 = std::min<Integer>(w - 1, Integer(std::floor(r.x)));
      if (x0 > x1) continue;
      double span = r.x - l.x, du = span > 0 ? (r.u - l.u) / span : 0, dv = span > 0 ? (r.v - l.v) / span : 0;
      // Starts at the first pixel drawn, not at the edge itself. If the edge is at x = -4.5 and
      // drawing starts at 0, the texture position has to advance 4.5 steps first.
      double u = l.u + (x0 - l.x) * du, vv = l.v + (x0 - l.x) * dv;
      TColor32* row = dst->ScanLine(y);
      for (Integer x = x0; x <= x1; ++x, u += du, vv += dv) dst->BlendPixel(row[x], texel(u, vv), 255);
    }
  });
}

// ---- day and night ---------------------------------------------------------------------------------
TPointLL TEarthCanvas::SunPointAt(TDateTime when) {
  Word year, month, day;
  DecodeDate(when, year, month, day);
  // Days since 21 December of the year before. At 0 the cosine is 1 and the declination is about
  // 23.4 degrees, which the return line negates to a southern latitude.
  Int64 d = Int64(std::floor(when)) - Int64(EncodeDate(Word(year - 1), 12, 21));
  Extended decl = atanl(cosl(2 * LocalPI * d / 365.24225L) * 0.4333823L) * DEG_FROMRADIANS;
  Int64 s = Round(Frac(when) * 86400);
  // A second of the day turns the globe by a quarter of an arc minute, and 86400 seconds make
  // 21600 minutes, a full turn. Noon gives 10800 minutes and so longitude 0; six in the morning
  // gives 5400 and so 90 degrees. Adding 21600 keeps m from going negative when the fraction of
  // the day is.
  Int64 m = ((Round(s * 0.25) % 21600) + 21600) % 21600;
  return PointLL(Integer(GU_180_DEGREE - m * GU_MINUTE), -ClampRound(decl * GU_DEGREE));
}

void TEarthCanvas::RenderShadow(TColor night, TColor twilight, TPointLL& sun, Integer step, TDateTime when) {
  Shadow(night, twilight, sun, step, when, skPaint);
}

void TEarthCanvas::RenderDIBShadow(TColor night, TColor twilight, TPointLL& sun, Integer step, TDateTime when) {
  Shadow(night, twilight, sun, step, when, skDIB);
}

void TEarthCanvas::Shadow(TColor night, TColor twilight, TPointLL& sun, Integer step, TDateTime when, TShadeKind kind) {
  // Set before the checks below, so the caller receives the sun's position even when there is
  // nothing to shade.
  sun = SunPointAt(when);
  TEarthProjection* p = Projection();
  TCustomProjectionModel* model = p ? p->ProjectionModel() : nullptr;
  TBitmap32* bmp = Bitmap();
  if (!model || !bmp || bmp->Empty()) return;
  TPoint3D s3 = Point3D(sun.iLongX, sun.iLatY, 0);
  const double k = 2.0 / 309397230.0;
  const double sx = s3.iWorldX * k, sy = s3.iWorldY * k, sz = s3.iWorldZ * k;
  enum { kOff, kDay, kNight, kTwilight };
  auto stateAt = [&](Integer x, Integer y) {
    if (!model->XYToLL(x, y, 0)) return Integer(kOff);
    // XYToLL leaves longitude and latitude in the X and Y of the shared buffer.
    TPoint ll = PointsA()[0];
    TPoint3D q = Point3D(ll.X, ll.Y, 0);
    // The sign is that of the cosine between the pixel's place and the sun: above 0 the sun is up,
    // a little below is twilight, and further down is night.
    double dot = q.iWorldX * sx + q.iWorldY * sy + q.iWorldZ * sz;
    if (dot > 0) return Integer(kDay);
    return Integer(dot >= -64800000.0 ? kTwilight : kNight);
  };
  TColor nightRGB = ColorToRGB(night), twilightRGB = ColorToRGB(twilight);
  auto moveToward = [](TColor32 px, TColor c, Integer k) {
    Integer r = RedComponent(px), g = GreenComponent(px), b = BlueComponent(px);
    // Moves the channel by 1/k of its distance to the target: 200 toward 0 becomes 100 for k = 2
    // and 150 for k = 4. Red sits in the low byte of a TColor but in bits 16 to 23 of the pixel;
    // the top byte of the pixel is kept.
    r += MulDiv(1, Integer(c & 0xFF) - r, k);
    g += MulDiv(1, Integer((c >> 8) & 0xFF) - g, k);
    b += MulDiv(1, Integer((c >> 16) & 0xFF) - b, k);
    return (px & 0xFF000000) | (TColor32(r) << 16) | (TColor32(g) << 8) | TColor32(b);
  };
  auto shade = [&](Integer x, Integer y, Integer st) {
    // Pixels off the map and pixels in daylight are left untouched.
    if (st != kNight && st != kTwilight) return;
    if (kind == skPaint) return gDrawPixel(x, y, st == kNight ? night : twilight);
    TColor32& px = *bmp->PixelPtr(x, y);
    px = moveToward(px, st == kNight ? nightRGB : twilightRGB, st == kNight ? 2 : 4);
  };
  if (step < 1) step = 1;
  const Integer w = bmp->Width(), h = bmp->Height();
  for (Integer y = 0, row = 0; y < h; y += step, ++row) {
    // Odd rows are shifted by half a step, which staggers the dots: with step 4 the rows start at
    // 0 and 2 in turn.
    Integer offset = row % 2 ? step / 2 : 0;
    if (offset >= w) continue;
    // Number of dots in the row, rounded up: width 10, offset 2 and step 4 give (8 + 3) / 4 = 2,
    // at x = 2 and 6.
    Integer count = (w - offset + step - 1) / step;
    auto xAt = [&](Integer j) { return offset + j * step; };
    Integer prev = stateAt(xAt(0), y);
    shade(xAt(0), y, prev);
    Integer j = 16;
    for (; j < count; j += 16) {
      Integer st = stateAt(xAt(j), y);
      // When two samples 16 dots apart agree, the 15 between them take the same state without a
      // projection each; only a stretch where the state changes is tested dot by dot.
      for (Integer i = j - 15; i < j; ++i) shade(xAt(i), y, st == prev ? st : stateAt(xAt(i), y));
      shade(xAt(j), y, st);
      prev = st;
    }
    // The dots after the last full stretch, each tested on its own. With 20 dots the loop ends
    // with j = 32, so this covers 17 to 19.
    for (Integer i = j - 15; i < count; ++i) shade(xAt(i), y, stateAt(xAt(i), y));
  }
}
