// The device-context layer's own objects, shared by its .cpp files.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "Gdi.h"

namespace terrova::gdi {

enum class Kind { Pen, Brush, Font, Bitmap, DC };

struct PenObj {
  Integer Style = PS_SOLID;  // PS_SOLID .. PS_INSIDEFRAME
  Integer Width = 1;         // 0 counts as 1
  COLORREF Color = 0;
  bool Geometric = false;
  DWORD EndCap = PS_ENDCAP_ROUND;
  DWORD Join = PS_JOIN_ROUND;
};

struct BrushObj {
  UINT Style = BS_SOLID;
  COLORREF Color = 0;
  Integer Hatch = 0;
  bool Mono = true;          // a 1-bit pattern: text and background colours
  Byte Rows[8] = {};         // the 8 x 8 bits, most significant bit leftmost
  uint32_t Colors[64] = {};  // a colour pattern, $00RRGGBB
};

struct FontObj {
  LOGFONT Lf;
  QFont Font;
  std::optional<QFontMetricsF> Metrics;
  double Ascent = 0, Descent = 0;
  std::optional<QFontMetrics> Cell;  // whole pixels, as text is laid out
  Integer CellAscent = 0, CellDescent = 0;
};

struct BitmapObj {
  Integer Width = 0, Height = 0, Bpp = 32;
  std::vector<uint32_t> Pixels;  // $00RRGGBB, or 0 / $FFFFFF for 1 bit
  Integer SelectedIn = 0;        // device contexts that hold it
};

struct DCState {
  HPEN Pen = 0;
  HBRUSH Brush = 0;
  HFONT Font = 0;
  HBITMAP Bitmap = 0;
  Integer BkMode = OPAQUE;
  COLORREF BkColor = 0xFFFFFF;
  COLORREF TextColor = 0;
  UINT Align = TA_LEFT | TA_TOP;
  Integer Rop2 = R2_COPYPEN;
  Integer PolyFill = ALTERNATE;
  TPoint Pos;
  TPoint BrushOrg;
  bool HasClip = false;
  TRect Clip;
};

struct DCObj {
  std::shared_ptr<TGdiSurface> Surface;
  DCState S;
  std::vector<DCState> Saved;
  bool Memory = false;
};

struct Obj {
  Kind K;
  bool Stock = false;
  PenObj Pen;
  BrushObj Brush;
  std::unique_ptr<FontObj> Font;
  BitmapObj Bitmap;
  std::unique_ptr<DCObj> DC;
};

Obj* Find(uintptr_t h, Kind k);
DCObj* FindDC(HDC dc);
PenObj* CurrentPen(DCObj& dc);
BrushObj* CurrentBrush(DCObj& dc);
FontObj* CurrentFont(DCObj& dc);
void SetSurfaceOfBitmap(DCObj& dc, HBITMAP bmp);

// A coverage mask over a rectangle of the device: 0 (nothing) to 255 (full).
struct Mask {
  TRect Bounds;
  std::vector<Byte> A;
  bool Empty() const { return IsRectEmpty(Bounds); }
  Byte At(Integer x, Integer y) const { return A[size_t(y - Bounds.Top) * size_t(Bounds.Width()) + size_t(x - Bounds.Left)]; }
  Byte& At(Integer x, Integer y) { return A[size_t(y - Bounds.Top) * size_t(Bounds.Width()) + size_t(x - Bounds.Left)]; }
  void Reset(const TRect& r) {
    Bounds = r;
    A.assign(IsRectEmpty(r) ? 0 : size_t(r.Width()) * size_t(r.Height()), 0);
  }
};

// A painter that rasterises a mask over b (translated so that b's top left is
// at its origin); the mask is filled when it ends. One scratch picture per
// thread serves every mask, so its paint engine is made once.
class MaskPainter {
 public:
  // Glyphs blend fast only into 32-bit pixels: a text mask is painted there and
  // takes the alpha channel.
  MaskPainter(Mask& m, const TRect& b, bool text = false);
  ~MaskPainter();
  MaskPainter(const MaskPainter&) = delete;
  MaskPainter& operator=(const MaskPainter&) = delete;
  QPainter& operator*() { return fPainter; }
  QPainter* operator->() { return &fPainter; }

 private:
  Mask& fMask;
  QPainter fPainter;
  bool fText;
};

// What paints a mask: the pen's colour, or a brush with the context's colours.
struct Paint {
  const BrushObj* Brush = nullptr;  // nullptr: Solid
  uint32_t Solid = 0;               // $00RRGGBB
  bool Transparent = false;         // background pixels of hatches and mono patterns are left
  uint32_t Fore = 0, Back = 0;      // hatch or 0 bits / background or 1 bits
  TPoint Org;
};

// Applies the mask with the context's raster operation (rop2) to its surface.
void ApplyMask(DCObj& dc, const Mask& m, const Paint& p, Integer rop2);
Paint BrushPaint(DCObj& dc, const BrushObj& b);
Paint SolidPaint(COLORREF c);
// src over dst with coverage a (0 to 255), opaque: each channel (s a + d (255 - a)) / 255,
// rounded; red and blue side by side in one word, their sums never carrying over.
inline uint32_t BlendPixel(uint32_t src, uint32_t dst, uint32_t a) {
  const uint32_t ia = 255 - a;
  auto div255 = [](uint32_t v) {
    v += 0x00800080u;
    return ((v + ((v >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  };
  const uint32_t rb = div255((src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * ia);
  const uint32_t g = div255(((src >> 8) & 0xFFu) * a + ((dst >> 8) & 0xFFu) * ia);
  return 0xFF000000u | rb | (g << 8);
}
uint32_t ToPixel(COLORREF c);   // $00BBGGRR -> $FFRRGGBB
COLORREF FromPixel(uint32_t p);
// The device rectangle that drawing may touch (surface bounds and clip); empty without a surface.
TRect DrawBounds(DCObj& dc);

// Runs of fully covered pixels, row by row, as our own scan lines make them. No two
// runs share a pixel, so a raster operation meets each pixel once.
struct Spans {
  struct Run {
    Integer Y, Left, Right;  // pixels [Left, Right) of row Y
  };
  std::vector<Run> Runs;
  void Add(Integer y, Int64 left, Int64 right, const TRect& clip) {  // the part within clip's columns
    left = std::max<Int64>(left, clip.Left);
    right = std::min<Int64>(right, clip.Right);
    if (left < right) Runs.push_back({y, Integer(left), Integer(right)});
  }
};
// What ApplyMask does with a mask that is full on the runs and empty elsewhere.
void ApplySpans(DCObj& dc, const Spans& s, const Paint& p, Integer rop2);

// The fill of polygons with integer vertices (counts[k] points each) within clip;
// false when nothing of them lies in it.
bool PolygonSpans(const TPoint* pts, const Integer* counts, Integer polys, bool winding, const TRect& clip, Spans& out);

// An axis-aligned ellipse in half pixels: pixel (x, y) has its centre at
// (2x + 1 - Cx, 2y + 1 - Cy); P and Q are the semi-axes. Only the clip's rows are made.
struct EllipseGeometry {
  Int64 Cx = 0, Cy = 0, P = 0, Q = 0;
};
// The pixels whose centres lie strictly inside.
void EllipseInterior(const EllipseGeometry& e, const TRect& clip, Spans& out);
// The one-pixel ring: the pixels whose horizontal or vertical centre line the
// ellipse crosses within the pixel (its edges included); with interior, also what
// EllipseInterior makes there.
void EllipseOutline(const EllipseGeometry& e, const TRect& clip, Spans& out, Spans* interior = nullptr);
// The pixels whose centres lie strictly inside outer and not strictly inside the
// ellipse of semi-axes (innerP, innerQ) about the same centre.
void EllipseRing(const EllipseGeometry& outer, Int64 innerP, Int64 innerQ, const TRect& clip, Spans& out);

// Text as Qt sees it: UTF-8 when valid, else Windows-1252.
QString TextToQString(const char* text, Integer count);
void EnsureGuiApplication();
FontObj& FontOf(DCObj& dc);
}  // namespace terrova::gdi
