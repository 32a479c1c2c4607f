// GIS_Draw32: antialiased polylines and polygons of a given width with solid or
// pattern fills, rectangles, ellipses from Bezier arcs and the soft round brush
// stamp, all drawn into 32-bit bitmaps.
#pragma once

#include <vector>

#include "Bitmap32Polygons.h"

// Nothing for a nil bitmap, fewer than two points or points that all coincide. Points are pixels.
void DrawPolyLine32(TBitmap32* Bitmap, const TPoint* Points, Integer Count, TColor32 Color, Integer Width);
// Filled with the pattern when it has pixels, else with FillColor; then the
// outline of the given width in LineColor on top.
void DrawPolygon32(TBitmap32* Bitmap, const TPoint* Points, Integer Count, TColor32 FillColor, TColor32 LineColor,
                   Integer Width, TBitmap32* Pattern);
// Antialiased is accepted and not used: the rectangle is filled or framed (one
// pixel) with the colour as it is (not blended), clipped to the bitmap.
void DrawRectangle32(TBitmap32* Bitmap, const TRect& Rect, bool Antialiased, bool Filled, TColor32 Color);
// The ellipse inscribed in Rect, filled or as an outline.
void DrawEllipse32(TBitmap32* Bitmap, const TRect& Rect, bool Antialiased, bool Filled, TColor32 Color);

// The shared brush stamp (blend draw mode), made on first use.
TBitmap32* GetBrushStamp32();
// A round soft alpha mask over the stamp's colours; stamps narrower than 6 pixels stay.
void SetStampSoftness32(TBitmap32* Stamp, Integer Hardness);
// Stamps the brush along the line from (X1, Y1) to (X2, Y2) every Step pixels of
// walking, centred by Size.
void DrawStampLine32(TBitmap32* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2, Integer Size, Integer Step);

// The unit's start and end: the flattening work array, and the shared stamp freed.
void GIS_Draw32_Initialization();
void GIS_Draw32_Finalization();

namespace terrova {
// Flattens 1 + 3k fixed-point control points (k cubic arcs) into a polyline
// within tolerance (sum of |dx| + |dy| of a control polygon's legs); clip
// limits subdivision of arcs wholly outside it. Empty when nothing is to be drawn.
std::vector<TFixedPoint> FlattenBeziers32(const TFixedPoint* Points, Integer Count, TFixed Tolerance, const TFixedRect& Clip);
// Draws a flattened Bezier path by the option bits: 1 antialiased, 4 filled,
// 2 (with 1) the outline routine; 15 fills plainly and draws that outline.
void DrawBeziers32(TBitmap32* Bitmap, const TFixedPoint* Points, Integer Count, TColor32 Color, Integer Options);
}  // namespace terrova
