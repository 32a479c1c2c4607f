// Gdi: the device-context layer. Handles name pens, brushes, fonts, bitmaps and
// device contexts in one table; a device context draws on a surface of 32-bit
// pixels (a TBitmap's or a TBitmap32's) with the GDI rules: exclusive right and
// bottom edges, binary raster operations, background modes, hatch and 8 x 8
// pattern brushes, text alignment and rotated fonts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "GraphicsTypes.h"

using HANDLE = uintptr_t;
using HGDIOBJ = uintptr_t;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HRGN = HGDIOBJ;
using HDC = uintptr_t;
using COLORREF = Cardinal;  // $00BBGGRR
using UINT = Cardinal;
using DWORD = Cardinal;
using BOOL = Integer;

inline constexpr COLORREF RGB(Byte r, Byte g, Byte b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
inline constexpr Byte GetRValue(COLORREF c) { return Byte(c); }
inline constexpr Byte GetGValue(COLORREF c) { return Byte(c >> 8); }
inline constexpr Byte GetBValue(COLORREF c) { return Byte(c >> 16); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// ---- system colour indexes -----------------------------------------------------------
enum : Integer {
  COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30
};

// ---- objects -------------------------------------------------------------------------
enum : Integer { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5, PS_INSIDEFRAME = 6 };
enum : DWORD {
  PS_STYLE_MASK = 0x0F, PS_ENDCAP_ROUND = 0, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200,
  PS_JOIN_ROUND = 0, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_COSMETIC = 0, PS_GEOMETRIC = 0x10000
};
enum : UINT { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3 };
enum : Integer { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5 };
enum : Integer {
  WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
  HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11,
  ANSI_VAR_FONT = 12, SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14, DEFAULT_PALETTE = 15,
  SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17, DC_BRUSH = 18, DC_PEN = 19
};

struct LOGPEN {
  UINT lopnStyle = PS_SOLID;
  TPoint lopnWidth;  // X is the width
  COLORREF lopnColor = 0;
};
struct LOGBRUSH {
  UINT lbStyle = BS_SOLID;
  COLORREF lbColor = 0;
  uintptr_t lbHatch = 0;  // hatch index, or the HBITMAP of a pattern
};

enum : Integer { FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500, FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900 };
enum : Byte { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255 };
enum : Byte { OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0, DEFAULT_QUALITY = 0, NONANTIALIASED_QUALITY = 3, ANTIALIASED_QUALITY = 4 };
enum : Byte { DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2 };
inline constexpr Integer LF_FACESIZE = 32;

struct LOGFONT {
  Integer lfHeight = 0;      // < 0: character height; > 0: cell height; 0: default
  Integer lfWidth = 0;
  Integer lfEscapement = 0;  // tenths of a degree, counter-clockwise
  Integer lfOrientation = 0;
  Integer lfWeight = FW_NORMAL;
  Byte lfItalic = 0;
  Byte lfUnderline = 0;
  Byte lfStrikeOut = 0;
  Byte lfCharSet = DEFAULT_CHARSET;
  Byte lfOutPrecision = OUT_DEFAULT_PRECIS;
  Byte lfClipPrecision = CLIP_DEFAULT_PRECIS;
  Byte lfQuality = DEFAULT_QUALITY;
  Byte lfPitchAndFamily = DEFAULT_PITCH;
  char lfFaceName[LF_FACESIZE] = {};
};
using LOGFONTA = LOGFONT;

struct TEXTMETRIC {
  Integer tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0;
  Integer tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0;
  Byte tmItalic = 0, tmUnderlined = 0, tmStruckOut = 0, tmPitchAndFamily = 0, tmCharSet = 0;
};

HPEN CreatePen(Integer style, Integer width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN& lp);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH& lb, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(Integer hatch, COLORREF color);
// An 8 x 8 pattern from a bitmap: a 1-bit bitmap paints its 0 bits in the text
// colour and its 1 bits in the background colour (none in TRANSPARENT mode); a
// colour bitmap paints its own colours.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH& lb);
HFONT CreateFontIndirect(const LOGFONT& lf);
HFONT CreateFont(Integer height, Integer width, Integer escapement, Integer orientation, Integer weight,
                 DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                 DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const char* face);
// A bitmap of 1 or 32 bits per pixel; 1-bit rows are padded to 16 bits, most
// significant bit leftmost; 32-bit pixels are $00RRGGBB words. bits may be nullptr (zeros).
HBITMAP CreateBitmap(Integer width, Integer height, UINT planes, UINT bitsPerPixel, const void* bits);
HGDIOBJ GetStockObject(Integer index);
BOOL DeleteObject(HGDIOBJ obj);  // stock objects and selected objects are kept
Integer GetObjectType(HGDIOBJ obj);  // OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_DC; 0 when unknown
enum : Integer { OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_MEMDC = 10 };
bool GetLogPen(HPEN pen, LOGPEN& out);
bool GetLogBrush(HBRUSH brush, LOGBRUSH& out);
bool GetLogFont(HFONT font, LOGFONT& out);

// ---- device contexts ---------------------------------------------------------------
namespace terrova {
// 32-bit pixels ($AARRGGBB words, top-down rows) that a device context draws on.
struct TGdiPixels {
  uint32_t* Bits = nullptr;
  Integer Width = 0;
  Integer Height = 0;
  ptrdiff_t Stride = 0;  // in pixels
};
// Where a device context draws. Begin hands out the pixels for one operation;
// End is told whether they changed (a converting surface writes them back then).
class TGdiSurface {
 public:
  virtual ~TGdiSurface();
  virtual TSize Extent() const = 0;        // the size, without handing out the pixels
  virtual bool Begin(TGdiPixels& px) = 0;  // false when there is nothing to draw on
  virtual void End(bool changed) {}
};
// A surface over pixels that the caller keeps alive.
std::shared_ptr<TGdiSurface> MakeMemorySurface(uint32_t* bits, Integer width, Integer height, ptrdiff_t stride);
// A device context on a surface (nullptr: nothing to draw on; text can still be measured).
HDC CreateSurfaceDC(std::shared_ptr<TGdiSurface> surface);
// The font family a face name maps to on this machine.
AnsiString MapFontFace(const AnsiString& face, Byte charSet = DEFAULT_CHARSET);
}  // namespace terrova

HDC CreateCompatibleDC(HDC dc);  // a memory context; select a bitmap into it to draw
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);  // the previously selected object of that kind; 0 on failure
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
Integer SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, Integer saved);  // saved < 0: relative to the latest

enum : Integer { TRANSPARENT = 1, OPAQUE = 2 };
Integer SetBkMode(HDC dc, Integer mode);  // the previous mode; 0 on failure
Integer GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
enum : UINT {
  TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
  TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24
};
UINT SetTextAlign(HDC dc, UINT align);  // the previous alignment; GDI_ERROR on failure
UINT GetTextAlign(HDC dc);
inline constexpr UINT GDI_ERROR = 0xFFFFFFFF;
enum : Integer {
  R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5, R2_NOT = 6,
  R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12,
  R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16
};
Integer SetROP2(HDC dc, Integer mode);
Integer GetROP2(HDC dc);
BOOL SetBrushOrgEx(HDC dc, Integer x, Integer y, TPoint* old);
enum : Integer { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, LOGPIXELSX = 88, LOGPIXELSY = 90 };
Integer GetDeviceCaps(HDC dc, Integer index);
// A clip rectangle in device pixels (an empty TRect removes it); drawing stays inside.
BOOL SetClipRect(HDC dc, const TRect* r);
BOOL IntersectClipRect(HDC dc, Integer left, Integer top, Integer right, Integer bottom);
enum : Integer { ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2 };
Integer GetClipBox(HDC dc, TRect& r);

BOOL MoveToEx(HDC dc, Integer x, Integer y, TPoint* old);
BOOL GetCurrentPositionEx(HDC dc, TPoint* p);
BOOL LineTo(HDC dc, Integer x, Integer y);
BOOL Polyline(HDC dc, const TPoint* points, Integer count);
BOOL Polygon(HDC dc, const TPoint* points, Integer count);
BOOL PolyPolygon(HDC dc, const TPoint* points, const Integer* counts, Integer polygons);
BOOL PolyPolyline(HDC dc, const TPoint* points, const DWORD* counts, DWORD polylines);
enum : Integer { ALTERNATE = 1, WINDING = 2 };
Integer SetPolyFillMode(HDC dc, Integer mode);
BOOL Rectangle(HDC dc, Integer left, Integer top, Integer right, Integer bottom);
BOOL RoundRect(HDC dc, Integer left, Integer top, Integer right, Integer bottom, Integer width, Integer height);
BOOL Ellipse(HDC dc, Integer left, Integer top, Integer right, Integer bottom);
BOOL Arc(HDC dc, Integer left, Integer top, Integer right, Integer bottom, Integer xs, Integer ys, Integer xe, Integer ye);
Integer FillRect(HDC dc, const TRect& r, HBRUSH brush);
Integer FrameRect(HDC dc, const TRect& r, HBRUSH brush);
BOOL DrawFocusRect(HDC dc, const TRect& r);
BOOL PatBlt(HDC dc, Integer x, Integer y, Integer w, Integer h, DWORD rop);
COLORREF SetPixel(HDC dc, Integer x, Integer y, COLORREF color);
COLORREF GetPixel(HDC dc, Integer x, Integer y);  // CLR_INVALID outside

enum : DWORD {
  SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
  SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA,
  MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
  DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062
};
// Raster operations by their index byte (bits 16-23), so every ternary code works.
BOOL BitBlt(HDC dst, Integer x, Integer y, Integer w, Integer h, HDC src, Integer sx, Integer sy, DWORD rop);
BOOL StretchBlt(HDC dst, Integer x, Integer y, Integer w, Integer h, HDC src, Integer sx, Integer sy, Integer sw,
                Integer sh, DWORD rop);

namespace terrova {
// Draws 32-bit pixels with straight alpha ($AARRGGBB) stretched into dstRect, blended over the context's pixels.
BOOL AlphaBlendPixels(HDC dst, const TRect& dstRect, const uint32_t* src, Integer w, Integer h, ptrdiff_t stride);
}  // namespace terrova

// ---- text ------------------------------------------------------------------------------
// Text is bytes: valid UTF-8 is drawn as UTF-8, anything else as Windows-1252.
BOOL TextOut(HDC dc, Integer x, Integer y, const char* text, Integer count);
enum : UINT { ETO_OPAQUE = 2, ETO_CLIPPED = 4 };
BOOL ExtTextOut(HDC dc, Integer x, Integer y, UINT options, const TRect* r, const char* text, UINT count, const Integer* dx);
BOOL GetTextExtentPoint32(HDC dc, const char* text, Integer count, TSize* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm);
enum : UINT {
  DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8, DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
  DT_END_ELLIPSIS = 0x8000
};
// The height of the drawn text; with DT_CALCRECT r gets the text's extent and nothing is drawn.
Integer DrawText(HDC dc, const char* text, Integer count, TRect* r, UINT format);

namespace terrova {
// Counts for tests and diagnostics: live handles of each kind.
Integer GdiObjectCount();
}  // namespace terrova
