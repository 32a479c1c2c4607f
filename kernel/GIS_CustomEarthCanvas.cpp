/*
 * Draws on a 32-bit bitmap that is attached from elsewhere and not owned here. Two routes lead to
 * the same pixels: the GDI wrappers fetch the bitmap's device context at call time and use the
 * objects selected into it, while the 32-bit shapes pass the bitmap itself along with the canvas's
 * own pen and brush fields. The 32-bit rectangle, ellipse and rounded rectangle build their
 * outlines in point buffer A, overwriting whatever points it held. Colour adjustment is a separate
 * calculation that the drawing calls here do not apply themselves.
 */
#include "GIS_CustomEarthCanvas.h"

#include <algorithm>
#include <cmath>

#include "GIS_Draw32.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TCustomEarthCanvas) {}

TCustomEarthCanvas::TCustomEarthCanvas()
    : fPointsA(size_t(InitialPointBufferSize)), fPointsB(size_t(InitialPointBufferSize)) {
  terrova::InitializeGraphicsUnit();
  // A memory context compatible with the screen is enough to read the vertical DPI; it must be
  // deleted here because nothing else holds its handle.
  HDC screen = CreateCompatibleDC(0);
  fScreenPixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
  DeleteDC(screen);
  CanvasPixelsPerInch = fScreenPixelsPerInch;
}

TCustomEarthCanvas::~TCustomEarthCanvas() = default;  // the bitmap is not ours

void TCustomEarthCanvas::SetColorAdjustPercent(Integer p) {
  // Setting the same value again leaves the version alone, so the counter moves only on a real
  // change.
  if (p == fColorAdjustPercent) return;
  fColorAdjustPercent = p;
  ++fCanvasVersion;
}

void TCustomEarthCanvas::SetColorAdjustTarget(TColor c) {
  if (c == fColorAdjustTarget) return;
  fColorAdjustTarget = c;
  ++fCanvasVersion;
}

void TCustomEarthCanvas::EnsurePointCapacity(Integer count) {
  if (count <= PointBufferCapacity()) return;
  // At least doubling keeps repeated small requests from reallocating each time: with 1000 slots,
  // a request for 1001 gives 2000. Existing points are kept, but the storage may move, so pointers
  // taken into either buffer before the call must be fetched again.
  size_t n = std::max(size_t(count), fPointsA.size() * 2);
  fPointsA.resize(n);
  fPointsB.resize(n);
}

void TCustomEarthCanvas::SetCanvasSize(Integer width, Integer height) {
  // Negative sizes become zero; without a bitmap the request is dropped, not remembered.
  if (fBitmap) fBitmap->SetSize(std::max(0, width), std::max(0, height));
}

TCanvas* TCustomEarthCanvas::Canvas() const { return fBitmap ? Cast<TCanvas>(fBitmap->CanvasObject()) : nullptr; }

HDC TCustomEarthCanvas::CanvasDC() const {
  TCanvas* c = Canvas();
  // Zero without a canvas; the GDI wrappers pass it on unchecked.
  return c ? c->Handle() : 0;
}

Byte* TCustomEarthCanvas::RGBStart() const {
  return fBitmap && !fBitmap->Empty() ? reinterpret_cast<Byte*>(fBitmap->Bits()) : nullptr;
}

TEarthBitmapInfo TCustomEarthCanvas::BitmapInfo() const {
  TEarthBitmapInfo bi;
  bi.biWidth = CanvasWidth();
  // A negative height marks a top-down DIB, whose first row in memory is the top one.
  bi.biHeight = -CanvasHeight();
  bi.biSizeImage = Cardinal(RGBLineWidth()) * Cardinal(CanvasHeight());
  return bi;
}

// Bytes per row, rounded up to whole 32-bit words; at 32 bits per pixel that is four times the
// width, so width 5 gives 191 / 32 * 4 = 20.
Integer TCustomEarthCanvas::RGBLineWidth() const { return (32 * CanvasWidth() + 31) / 32 * 4; }

TColor TCustomEarthCanvas::RenderColor(TColor color) const {
  // At zero percent the colour comes back as given, without the ColorToRGB conversion.
  if (fColorAdjustPercent == 0) return color;
  TColor c = ColorToRGB(color), t = ColorToRGB(fColorAdjustTarget);
  TColor out = 0;
  for (Integer shift : {0, 8, 16}) {
    Integer cc = (c >> shift) & 0xFF, tc = (t >> shift) & 0xFF;
    // Moves the channel linearly toward the target: 100 toward 200 at 25 percent gives 125.
    // Percentages outside 0 to 100 overshoot, hence the clamp below, which also stops a channel
    // spilling into its neighbour.
    Int64 v = Round(cc + (tc - cc) * double(fColorAdjustPercent) / 100.0);
    out |= TColor(std::clamp<Int64>(v, 0, 255)) << shift;
  }
  return out;
}

// ---- GDI ------------------------------------------------------------------------------
HGDIOBJ TCustomEarthCanvas::gSelectObject(HGDIOBJ handle) { return SelectObject(CanvasDC(), handle); }
Integer TCustomEarthCanvas::gSetBkMode(Integer mode) { return SetBkMode(CanvasDC(), mode); }
void TCustomEarthCanvas::gSetBkColor(TColor color) { SetBkColor(CanvasDC(), COLORREF(ColorToRGB(color))); }
Integer TCustomEarthCanvas::gSetTextAlign(Integer flags) { return Integer(SetTextAlign(CanvasDC(), UINT(flags))); }
void TCustomEarthCanvas::gSetTextColor(TColor color) { SetTextColor(CanvasDC(), COLORREF(ColorToRGB(color))); }

bool TCustomEarthCanvas::gGetTextExtentPoint(const AnsiString& text, Integer count, TSize& size) {
  // Keeps GDI from reading past the string; a negative count measures nothing, unlike in
  // gDrawText, where it means the whole text.
  count = std::clamp<Integer>(count, 0, Integer(text.size()));
  return GetTextExtentPoint32(CanvasDC(), text.data(), count, &size) != 0;
}

void TCustomEarthCanvas::gDrawCircle(Integer x, Integer y, Integer radius) {
  Ellipse(CanvasDC(), x - radius, y - radius, x + radius, y + radius);
}
void TCustomEarthCanvas::gDrawEllipse(Integer l, Integer t, Integer r, Integer b) { Ellipse(CanvasDC(), l, t, r, b); }
bool TCustomEarthCanvas::gDrawRectangle(Integer l, Integer t, Integer r, Integer b) {
  return Rectangle(CanvasDC(), l, t, r, b) != 0;
}
bool TCustomEarthCanvas::gDrawRoundRect(Integer l, Integer t, Integer r, Integer b, Integer cw, Integer ch) {
  return RoundRect(CanvasDC(), l, t, r, b, cw, ch) != 0;
}
bool TCustomEarthCanvas::gDrawFocusRect(const TRect& r) { return DrawFocusRect(CanvasDC(), r) != 0; }
void TCustomEarthCanvas::gDrawPolyline(const TPoint* points, Integer count) { Polyline(CanvasDC(), points, count); }
void TCustomEarthCanvas::gDrawPolygon(const TPoint* points, Integer count) { Polygon(CanvasDC(), points, count); }

void TCustomEarthCanvas::gDrawTextOut(Integer x, Integer y, const AnsiString& text) {
  TextOut(CanvasDC(), x, y, text.data(), Integer(text.size()));
}

void TCustomEarthCanvas::gDrawTextOutLen(Integer x, Integer y, Integer count, const AnsiString& text) {
  TextOut(CanvasDC(), x, y, text.data(), std::clamp<Integer>(count, 0, Integer(text.size())));
}

Integer TCustomEarthCanvas::gDrawText(const AnsiString& text, Integer count, UINT format, TRect& r) {
  Integer n = count < 0 ? Integer(text.size()) : std::min<Integer>(count, Integer(text.size()));
  // The rectangle is passed by address, so with DT_CALCRECT in the format GDI writes the measured
  // size back into the caller's r.
  return DrawText(CanvasDC(), text.data(), n, &r, format);
}

// ---- pictures and pixels ---------------------------------------------------------------
void TCustomEarthCanvas::gDrawPicture(TPicture* picture, const TRect& r) {
  if (!picture || !fBitmap) return;
  // The picture is first converted to a temporary 32-bit bitmap, then drawn from its full bounds
  // into r; an empty result draws nothing.
  TBitmap32 tmp;
  tmp.Assign(picture);
  if (!tmp.Empty()) fBitmap->Draw(r, tmp.BoundsRect(), &tmp);
}

void TCustomEarthCanvas::gDrawBitMap32(Integer x, Integer y, TBitmap32* bitmap) {
  if (bitmap && fBitmap) fBitmap->Draw(x, y, bitmap);
}

void TCustomEarthCanvas::gStretchDrawBitMap32(TBitmap32* bitmap, const TRect& r) {
  if (bitmap && fBitmap) fBitmap->Draw(r, bitmap->BoundsRect(), bitmap);
}

void TCustomEarthCanvas::gDrawPixel(Integer x, Integer y, TColor color) { gDrawPixel32(x, y, Color32(ColorToRGB(color))); }

void TCustomEarthCanvas::gDrawPixel32(Integer x, Integer y, TColor32 color) {
  if (fBitmap) fBitmap->SetPixelTS(x, y, color);
}

// ---- 32-bit shapes -----------------------------------------------------------------------
void TCustomEarthCanvas::gDrawPolygon32(const TPoint* points, Integer count) {
  DrawPolygon32(fBitmap, points, count, BrushColor32, PenColor32, PenWidth32, BrushPattern32);
}

void TCustomEarthCanvas::gDrawPolyLine32(const TPoint* points, Integer count) {
  DrawPolyLine32(fBitmap, points, count, PenColor32, PenWidth32);
}

void TCustomEarthCanvas::gDrawRectangle32(Integer l, Integer t, Integer r, Integer b) {
  TPoint* a = PointsA();
  a[0] = {l, t};
  a[1] = {r, t};
  a[2] = {r, b};
  a[3] = {l, b};
  gDrawPolygon32(a, 4);
}

namespace {
// The point at a whole degree on the ellipse with centre (cx, cy) and half-axes rx, ry.
TPoint EllipsePoint(Integer left, Integer top, Integer rx, Integer ry, Integer degree) {
  // Degree 0 is the bottom middle, because y grows downward, and angles run through the right side
  // (90) to the top (180). With left and top 0, rx 10 and ry 5, degree 0 gives (10, 10) and degree
  // 90 gives (20, 5).
  double a = degree * M_PI / 180.0;
  return {left + rx + Integer(Round(std::sin(a) * rx)), top + ry + Integer(Round(std::cos(a) * ry))};
}
}  // namespace

void TCustomEarthCanvas::gDrawEllipse32(Integer l, Integer t, Integer r, Integer b) {
  // Halving to whole pixels makes an odd extent lose one: a width of 11 gives rx 5, so the outline
  // ends at l + 10.
  Integer rx = IntDiv(r - l, 2), ry = IntDiv(b - t, 2);
  TPoint* a = PointsA();
  for (Integer i = 0; i <= 360; ++i) a[i] = EllipsePoint(l, t, rx, ry, i);
  gDrawPolygon32(a, 360);
}

void TCustomEarthCanvas::gDrawCircle32(Integer x, Integer y, Integer radius) {
  gDrawEllipse32(x - radius, y - radius, x + radius, y + radius);
}

void TCustomEarthCanvas::gDrawRoundRect32(Integer l, Integer t, Integer r, Integer b) {
  Integer rx = IntDiv(r - l, 2), ry = IntDiv(b - t, 2);
  TPoint* a = PointsA();
  Integer n = 0;
  // The arcs are centred on the diagonals at 45, 135, 225 and 315 degrees, and the polygon joins
  // them with straight sides. The points lie on the inscribed ellipse, so those sides run inside
  // the given box, and the rounding follows from the box size alone.
  for (Integer start : {33, 123, 213, 303})
    for (Integer d = start; d <= start + 24; ++d) a[n++] = EllipsePoint(l, t, rx, ry, d);
  gDrawPolygon32(a, 99);
}
