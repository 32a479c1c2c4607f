// Polygons on TBitmap32: contours in 16.16 fixed point, filled with exact-area
// antialiasing or by pixel centres, by the alternate or the winding rule;
// outlines grown by a distance; colour and bitmap-pattern fillers; polylines.
#pragma once

#include <memory>
#include <vector>

#include "Bitmap32.h"

enum TPolyFillMode { pfAlternate, pfWinding };
// Accepted for compatibility: antialiased coverage is exact at every level.
enum TAntialiasMode { am32times, am16times, am8times, am4times, am2times, amNone };

using TArrayOfFixedPoint = std::vector<TFixedPoint>;
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;

struct TFixedRect {
  TFixed Left = 0;
  TFixed Top = 0;
  TFixed Right = 0;
  TFixed Bottom = 0;
  friend bool operator==(const TFixedRect&, const TFixedRect&) = default;
};

// Paints the covered pixels of a polygon, one run of a row at a time.
class TCustomPolygonFiller : public TObject {
  TR_CLASS(TCustomPolygonFiller, TObject)
  // Row y from x, length pixels; coverage[i] (0..255) scales the paint's alpha.
  virtual void FillLine(TBitmap32& dst, Integer x, Integer y, Integer length, const Byte* coverage) = 0;
};

class TColorPolygonFiller : public TCustomPolygonFiller {
  TR_CLASS(TColorPolygonFiller, TCustomPolygonFiller)
  explicit TColorPolygonFiller(TColor32 c = clBlack32) : Color(c) {}
  TColor32 Color;
  void FillLine(TBitmap32& dst, Integer x, Integer y, Integer length, const Byte* coverage) override;
};

// The pattern tiled from the destination's origin moved by (OffsetX, OffsetY);
// its pixels are blended by their own alpha. No or an empty pattern paints nothing.
class TBitmapPolygonFiller : public TCustomPolygonFiller {
  TR_CLASS(TBitmapPolygonFiller, TCustomPolygonFiller)
  TBitmap32* Pattern = nullptr;  // not owned
  Integer OffsetX = 0;
  Integer OffsetY = 0;
  void FillLine(TBitmap32& dst, Integer x, Integer y, Integer length, const Byte* coverage) override;
};

class TPolygon32 : public TObject {
  TR_CLASS(TPolygon32, TObject)
  TPolygon32();

  bool Antialiased() const { return fAntialiased; }
  void SetAntialiased(bool v) { fAntialiased = v; }
  TAntialiasMode AntialiasMode() const { return fAntialiasMode; }
  void SetAntialiasMode(TAntialiasMode m) { fAntialiasMode = m; }
  bool Closed() const { return fClosed; }
  void SetClosed(bool v) { fClosed = v; }
  TPolyFillMode FillMode() const { return fFillMode; }
  void SetFillMode(TPolyFillMode m) { fFillMode = m; }

  // Contours; the last one receives Add.
  const TArrayOfArrayOfFixedPoint& Points() const { return fPoints; }
  void Add(const TFixedPoint& p) { fPoints.back().push_back(p); }
  void AddPoints(const TFixedPoint* pts, Integer count);
  void AddPoints(const TArrayOfFixedPoint& pts) { AddPoints(pts.data(), Integer(pts.size())); }
  void NewLine();  // starts a new contour (an empty last one is kept)
  void Clear();
  void Offset(TFixed dx, TFixed dy);
  TFixedRect GetBoundingRect() const;

  // The edges as contours to grow: a closed contour gives itself and its
  // reverse, an open one runs forward and back.
  std::unique_ptr<TPolygon32> Outline() const;
  // Each contour offset by delta to its left in screen order (outward for a
  // clockwise contour on a y-down bitmap). Outer corners are mitred while the
  // mitre is at most 1 / (1 - edgeSharpness) times delta (at most 4), else
  // rounded; sharpness 0 rounds every corner. Fill the result with pfWinding.
  std::unique_ptr<TPolygon32> Grow(TFixed delta, Single edgeSharpness = 0) const;

  void Draw(TBitmap32* bitmap, TColor32 outlineColor, TColor32 fillColor) const;
  void Draw(TBitmap32* bitmap, TColor32 outlineColor, TCustomPolygonFiller* filler) const;
  void DrawEdge(TBitmap32* bitmap, TColor32 color) const;
  void DrawFill(TBitmap32* bitmap, TColor32 color) const;
  void DrawFill(TBitmap32* bitmap, TCustomPolygonFiller* filler) const;

 private:
  std::unique_ptr<TPolygon32> EmptyLike() const;
  bool fAntialiased = false;
  TAntialiasMode fAntialiasMode = am16times;
  bool fClosed = true;
  TPolyFillMode fFillMode = pfAlternate;
  TArrayOfArrayOfFixedPoint fPoints;
};

namespace terrova {
// Fills count contours (each closed by itself) into the bitmap's clip
// rectangle with the colour, or with the filler when one is given.
void FillContours(TBitmap32& bitmap, const TArrayOfFixedPoint* contours, size_t count, TPolyFillMode mode,
                  bool antialiased, TColor32 color, TCustomPolygonFiller* filler = nullptr);
inline void FillContours(TBitmap32& bitmap, const TArrayOfArrayOfFixedPoint& contours, TPolyFillMode mode,
                         bool antialiased, TColor32 color, TCustomPolygonFiller* filler = nullptr) {
  FillContours(bitmap, contours.data(), contours.size(), mode, antialiased, color, filler);
}
}  // namespace terrova

// Polylines one pixel wide through fixed-point points; an integer coordinate
// runs through the middle of its pixel. TS: plain, blended; XS: antialiased.
void PolylineTS(TBitmap32* bitmap, const TFixedPoint* points, Integer count, TColor32 color, bool closed = false);
void PolylineXS(TBitmap32* bitmap, const TFixedPoint* points, Integer count, TColor32 color, bool closed = false);
void PolylineXSP(TBitmap32* bitmap, const TFixedPoint* points, Integer count, TColor32 color, bool closed = false);
void PolylineTS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed = false);
void PolylineXS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed = false);
// Filled polygons: TS by pixel centres, XS antialiased.
void PolygonTS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TColor32 color, TPolyFillMode mode = pfAlternate);
void PolygonXS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TColor32 color, TPolyFillMode mode = pfAlternate);
void PolygonTS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TCustomPolygonFiller* filler, TPolyFillMode mode = pfAlternate);
void PolygonXS(TBitmap32* bitmap, const TArrayOfFixedPoint& points, TCustomPolygonFiller* filler, TPolyFillMode mode = pfAlternate);
void PolyPolygonTS(TBitmap32* bitmap, const TArrayOfArrayOfFixedPoint& points, TColor32 color, TPolyFillMode mode = pfAlternate);
void PolyPolygonXS(TBitmap32* bitmap, const TArrayOfArrayOfFixedPoint& points, TColor32 color, TPolyFillMode mode = pfAlternate);
