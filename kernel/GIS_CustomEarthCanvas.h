// GIS_CustomEarthCanvas: the drawing surface of the Earth view. It wraps one
// 32-bit picture and offers GDI primitives on its canvas's device context and
// antialiased 32-bit primitives on its pixels, the colour adjustment layers
// tint with, the output resolution and two growable point buffers.
#pragma once

#include <vector>

#include "Bitmap32.h"
#include "Graphics.h"
#include "HeapPolicy.h"

// The picture's device-independent header: 40 bytes and one colour entry.
struct TEarthBitmapInfo {
  Cardinal biSize = 40;
  Integer biWidth = 0;
  Integer biHeight = 0;  // negative: rows top-down
  Word biPlanes = 1;
  Word biBitCount = 32;
  Cardinal biCompression = 0;
  Cardinal biSizeImage = 0;
  Integer biXPelsPerMeter = 0;
  Integer biYPelsPerMeter = 0;
  Cardinal biClrUsed = 0;
  Cardinal biClrImportant = 0;
  Byte bmiColors[4] = {0, 0, 0, 0};
};
static_assert(sizeof(TEarthBitmapInfo) == 44);

class TCustomEarthCanvas : public TPersistent {
  TR_CLASS(TCustomEarthCanvas, TPersistent)
  static constexpr Integer InitialPointBufferSize = 131073;  // the largest object and its closing point

  TCustomEarthCanvas();
  // The g-primitives are virtual so that a canvas can record or redirect them.
  ~TCustomEarthCanvas() override;

  // ---- state
  Integer CanvasPixelsPerInch = 96;
  Integer ScreenPixelsPerInch() const { return fScreenPixelsPerInch; }
  Integer ColorAdjustPercent() const { return fColorAdjustPercent; }
  void SetColorAdjustPercent(Integer p);  // counts a version when the value changes
  TColor ColorAdjustTarget() const { return fColorAdjustTarget; }
  void SetColorAdjustTarget(TColor c);
  Integer CanvasVersion() const { return fCanvasVersion; }
  TColor32 PenColor32 = 0x7F000000;
  Integer PenWidth32 = 1;
  TColor32 BrushColor32 = 0x7FFFFFFF;
  TBitmap32* BrushPattern32 = nullptr;  // not owned; nil or empty fills with BrushColor32

  // The two point buffers. They start at InitialPointBufferSize points and grow
  // (keeping their points) when asked for more.
  TPoint* PointsA() { return fPointsA.data(); }
  TPoint* PointsB() { return fPointsB.data(); }
  Integer PointBufferCapacity() const { return Integer(fPointsA.size()); }
  void EnsurePointCapacity(Integer count);

  // The picture drawn on; not owned.
  TBitmap32* Bitmap() const { return fBitmap; }
  void SetBitmap(TBitmap32* b) { fBitmap = b; }

  // ---- derived
  Integer CanvasWidth() const { return fBitmap ? fBitmap->Width() : 0; }
  void SetCanvasWidth(Integer w) { SetCanvasSize(w, CanvasHeight()); }
  Integer CanvasHeight() const { return fBitmap ? fBitmap->Height() : 0; }
  void SetCanvasHeight(Integer h) { SetCanvasSize(CanvasWidth(), h); }
  void SetCanvasSize(Integer width, Integer height);
  TCanvas* Canvas() const;
  HDC CanvasDC() const;
  Byte* RGBStart() const;
  TEarthBitmapInfo BitmapInfo() const;
  Integer RGBLineWidth() const;

  // ---- colour
  TColor RenderColor(TColor color) const;

  // ---- GDI state, on CanvasDC
  virtual HGDIOBJ gSelectObject(HGDIOBJ handle);  // the object it replaces
  virtual Integer gSetBkMode(Integer mode);  // the previous mode
  virtual void gSetBkColor(TColor color);
  virtual Integer gSetTextAlign(Integer flags);  // the previous alignment
  virtual void gSetTextColor(TColor color);
  virtual bool gGetTextExtentPoint(const AnsiString& text, Integer count, TSize& size);

  // ---- GDI shapes with the context's pen and brush
  virtual void gDrawCircle(Integer x, Integer y, Integer radius);
  virtual void gDrawEllipse(Integer left, Integer top, Integer right, Integer bottom);
  virtual bool gDrawRectangle(Integer left, Integer top, Integer right, Integer bottom);
  virtual bool gDrawRoundRect(Integer left, Integer top, Integer right, Integer bottom, Integer cornerWidth, Integer cornerHeight);
  virtual bool gDrawFocusRect(const TRect& r);
  virtual void gDrawPolyline(const TPoint* points, Integer count);
  virtual void gDrawPolygon(const TPoint* points, Integer count);
  virtual void gDrawTextOut(Integer x, Integer y, const AnsiString& text);
  virtual void gDrawTextOutLen(Integer x, Integer y, Integer count, const AnsiString& text);
  virtual Integer gDrawText(const AnsiString& text, Integer count, UINT format, TRect& r);  // the text's height

  // ---- pictures; nil arguments are ignored
  virtual void gDrawPicture(TPicture* picture, const TRect& r);
  virtual void gDrawBitMap32(Integer x, Integer y, TBitmap32* bitmap);
  virtual void gStretchDrawBitMap32(TBitmap32* bitmap, const TRect& r);

  // ---- pixels, blended by the picture's combine mode, inside its clip rectangle
  virtual void gDrawPixel(Integer x, Integer y, TColor color);
  virtual void gDrawPixel32(Integer x, Integer y, TColor32 color);

  // ---- antialiased 32-bit shapes with PenColor32, PenWidth32, BrushColor32, BrushPattern32
  virtual void gDrawPolygon32(const TPoint* points, Integer count);
  virtual void gDrawPolyLine32(const TPoint* points, Integer count);
  virtual void gDrawRectangle32(Integer left, Integer top, Integer right, Integer bottom);
  virtual void gDrawEllipse32(Integer left, Integer top, Integer right, Integer bottom);
  virtual void gDrawCircle32(Integer x, Integer y, Integer radius);
  virtual void gDrawRoundRect32(Integer left, Integer top, Integer right, Integer bottom);

 private:
  Integer fScreenPixelsPerInch = 96;
  Integer fColorAdjustPercent = 0;
  TColor fColorAdjustTarget = 0xC0C0C0;
  Integer fCanvasVersion = 0;
  std::vector<TPoint, terrova::TZeroedPagesAllocator<TPoint>> fPointsA, fPointsB;  // untouched pages stay unmapped
  TBitmap32* fBitmap = nullptr;
};
