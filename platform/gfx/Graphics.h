// Graphics: colours and their names, pens, brushes, fonts, the canvas over the
// device-context layer, and the picture classes (TGraphic, TBitmap, TPicture, TIcon).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ClassesCore.h"
#include "Gdi.h"
#include "GraphicsTypes.h"

class TBitmap32;

// ---- colours ----------------------------------------------------------------------
inline constexpr TColor clSystemColor = TColor(0xFF000000);
inline constexpr TColor clScrollBar = clSystemColor | COLOR_SCROLLBAR;
inline constexpr TColor clBackground = clSystemColor | COLOR_BACKGROUND;
inline constexpr TColor clActiveCaption = clSystemColor | COLOR_ACTIVECAPTION;
inline constexpr TColor clInactiveCaption = clSystemColor | COLOR_INACTIVECAPTION;
inline constexpr TColor clMenu = clSystemColor | COLOR_MENU;
inline constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
inline constexpr TColor clWindowFrame = clSystemColor | COLOR_WINDOWFRAME;
inline constexpr TColor clMenuText = clSystemColor | COLOR_MENUTEXT;
inline constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
inline constexpr TColor clCaptionText = clSystemColor | COLOR_CAPTIONTEXT;
inline constexpr TColor clActiveBorder = clSystemColor | COLOR_ACTIVEBORDER;
inline constexpr TColor clInactiveBorder = clSystemColor | COLOR_INACTIVEBORDER;
inline constexpr TColor clAppWorkSpace = clSystemColor | COLOR_APPWORKSPACE;
inline constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;
inline constexpr TColor clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT;
inline constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
inline constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
inline constexpr TColor clGrayText = clSystemColor | COLOR_GRAYTEXT;
inline constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
inline constexpr TColor clInactiveCaptionText = clSystemColor | COLOR_INACTIVECAPTIONTEXT;
inline constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;
inline constexpr TColor cl3DDkShadow = clSystemColor | COLOR_3DDKSHADOW;
inline constexpr TColor cl3DLight = clSystemColor | COLOR_3DLIGHT;
inline constexpr TColor clInfoText = clSystemColor | COLOR_INFOTEXT;
inline constexpr TColor clInfoBk = clSystemColor | COLOR_INFOBK;
inline constexpr TColor clHotLight = clSystemColor | COLOR_HOTLIGHT;
inline constexpr TColor clGradientActiveCaption = clSystemColor | COLOR_GRADIENTACTIVECAPTION;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | COLOR_GRADIENTINACTIVECAPTION;
inline constexpr TColor clMenuHighlight = clSystemColor | COLOR_MENUHILIGHT;
inline constexpr TColor clMenuBar = clSystemColor | COLOR_MENUBAR;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clLtGray = 0xC0C0C0;
inline constexpr TColor clDkGray = 0x808080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// System colours resolve through the default table (the classic desktop scheme);
// other values are returned unchanged.
TColor ColorToRGB(TColor color);
// The colour of one system colour index (COLOR_...); 0 for an unknown index.
TColor GetSysColor(Integer index);

bool ColorToIdent(Integer color, AnsiString& ident);
bool IdentToColor(const AnsiString& ident, Integer& color);  // names case-insensitive
AnsiString ColorToString(TColor color);  // the name, else "$" and eight hex digits
TColor StringToColor(const AnsiString& s);  // a name, "$hex" or decimal; EConvertError otherwise
// Every named colour in table order (the callback gets each name).
using TGetStrProc = void (*)(const AnsiString& s, void* data);
void GetColorValues(TGetStrProc proc, void* data);
const std::vector<std::pair<const char*, TColor>>& ColorNameTable();

// ---- drawing objects ------------------------------------------------------------
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = Byte;  // bit (1 << TFontStyle)
inline constexpr TFontStyles FontStyleBit(TFontStyle s) { return TFontStyles(1u << s); }
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = Byte;
using TFontName = AnsiString;

class TBitmap;
class TCanvas;

// A pen, brush or font: changes notify OnChange.
class TGraphicsObject : public TPersistent {
  TR_CLASS(TGraphicsObject, TPersistent)
  TNotifyEvent OnChange;

 protected:
  virtual void Changed();
};

class TPen : public TGraphicsObject {
  TR_CLASS(TPen, TGraphicsObject)
  TColor Color() const { return fColor; }
  void SetColor(TColor c);
  Integer Width() const { return fWidth; }
  void SetWidth(Integer w);  // below 1 is ignored... as the platform: stored as given, 0 draws 1 pixel
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle s);
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode m);
  void Assign(TPersistent* source) override;
  // A new pen handle of the layer for these settings (the caller deletes it).
  HPEN CreateHandle() const;

 private:
  TColor fColor = clBlack;
  Integer fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
};

class TBrush : public TGraphicsObject {
  TR_CLASS(TBrush, TGraphicsObject)
  TColor Color() const { return fColor; }
  void SetColor(TColor c);
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle s);
  // A pattern (an 8 x 8 bitmap or larger, only its top left 8 x 8 pixels count);
  // not owned: the brush keeps a copy of its pixels.
  TBitmap* Bitmap() const { return fBitmap; }
  void SetBitmap(TBitmap* b);
  void Assign(TPersistent* source) override;
  HBRUSH CreateHandle() const;

 private:
  TColor fColor = clWhite;
  TBrushStyle fStyle = bsSolid;
  TBitmap* fBitmap = nullptr;
};

class TFont : public TGraphicsObject {
  TR_CLASS(TFont, TGraphicsObject)
  TFont();
  const AnsiString& Name() const { return fName; }
  void SetName(const AnsiString& n);
  Integer Size() const;  // points: -Height x 72 / PixelsPerInch
  void SetSize(Integer s);
  Integer Height() const { return fHeight; }  // pixels; negative is the character height
  void SetHeight(Integer h);
  TColor Color() const { return fColor; }
  void SetColor(TColor c);
  TFontStyles Style() const { return fStyle; }
  void SetStyle(TFontStyles s);
  TFontPitch Pitch() const { return fPitch; }
  void SetPitch(TFontPitch p);
  TFontCharset Charset() const { return fCharset; }
  void SetCharset(TFontCharset c);
  Integer PixelsPerInch() const { return fPixelsPerInch; }
  void SetPixelsPerInch(Integer ppi) { fPixelsPerInch = ppi; }
  Integer Orientation() const { return fOrientation; }  // tenths of a degree
  void SetOrientation(Integer o);
  void Assign(TPersistent* source) override;
  HFONT CreateHandle() const;

 private:
  AnsiString fName = "Arial";
  Integer fHeight = 0;
  TColor fColor = clWindowText;
  TFontStyles fStyle = 0;
  TFontPitch fPitch = fpDefault;
  TFontCharset fCharset = DEFAULT_CHARSET;
  Integer fPixelsPerInch = 96;
  Integer fOrientation = 0;
};

// ---- the canvas -------------------------------------------------------------------
using TCopyMode = LongInt;
inline constexpr TCopyMode cmBlackness = BLACKNESS;
inline constexpr TCopyMode cmDstInvert = DSTINVERT;
inline constexpr TCopyMode cmMergeCopy = MERGECOPY;
inline constexpr TCopyMode cmMergePaint = MERGEPAINT;
inline constexpr TCopyMode cmNotSrcCopy = NOTSRCCOPY;
inline constexpr TCopyMode cmNotSrcErase = NOTSRCERASE;
inline constexpr TCopyMode cmPatCopy = PATCOPY;
inline constexpr TCopyMode cmPatInvert = PATINVERT;
inline constexpr TCopyMode cmPatPaint = PATPAINT;
inline constexpr TCopyMode cmSrcAnd = SRCAND;
inline constexpr TCopyMode cmSrcCopy = SRCCOPY;
inline constexpr TCopyMode cmSrcErase = SRCERASE;
inline constexpr TCopyMode cmSrcInvert = SRCINVERT;
inline constexpr TCopyMode cmSrcPaint = SRCPAINT;
inline constexpr TCopyMode cmWhiteness = WHITENESS;

using TTextFormat = Cardinal;  // DT_... flags of the layer
struct TTextRectOptions {};

class TGraphic;

// Draws through a device context of the layer: the canvas selects its pen, brush
// and font into the context when they changed or were never selected.
class TCanvas : public TPersistent {
  TR_CLASS(TCanvas, TPersistent)
  TCanvas();  // no surface: drawing does nothing, text can be measured
  // A canvas over a surface of the layer.
  explicit TCanvas(std::shared_ptr<terrova::TGdiSurface> surface);
  ~TCanvas() override;

  TPen* Pen() { return &fPen; }
  TBrush* Brush() { return &fBrush; }
  TFont* Font() { return &fFont; }
  void SetPen(TPen* p) { fPen.Assign(p); }
  void SetBrush(TBrush* b) { fBrush.Assign(b); }
  void SetFont(TFont* f) { fFont.Assign(f); }
  TPoint PenPos() const;
  void SetPenPos(const TPoint& p) { MoveTo(p.X, p.Y); }
  TCopyMode CopyMode() const { return fCopyMode; }
  void SetCopyMode(TCopyMode m) { fCopyMode = m; }
  // The device context; pen, brush and font are selected on the next drawing call.
  HDC Handle();
  bool HandleAllocated() const { return fDC != 0; }

  void MoveTo(Integer x, Integer y);
  void LineTo(Integer x, Integer y);
  void Polyline(const TPoint* points, Integer count);
  void Polyline(const std::vector<TPoint>& points) { Polyline(points.data(), Integer(points.size())); }
  void Polygon(const TPoint* points, Integer count);
  void Polygon(const std::vector<TPoint>& points) { Polygon(points.data(), Integer(points.size())); }
  void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3);
  void Ellipse(Integer x1, Integer y1, Integer x2, Integer y2);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void Arc(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3, Integer x4, Integer y4);
  void TextOut(Integer x, Integer y, const AnsiString& text);
  void TextRect(const TRect& r, Integer x, Integer y, const AnsiString& text);
  TSize TextExtent(const AnsiString& text);
  Integer TextWidth(const AnsiString& text) { return TextExtent(text).cx; }
  Integer TextHeight(const AnsiString& text) { return TextExtent(text).cy; }
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void DrawFocusRect(const TRect& r);
  void Draw(Integer x, Integer y, TGraphic* graphic);
  void StretchDraw(const TRect& r, TGraphic* graphic);
  void CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect);
  TColor Pixel(Integer x, Integer y);  // the platform's Pixels[x, y]; -1 outside
  void SetPixel(Integer x, Integer y, TColor c);

  void Lock();
  void Unlock();
  bool TryLock();
  Integer LockCount() const { return fLockCount; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;
  virtual void Changing();
  virtual void Changed();

 private:
  void RequirePen();
  void RequireBrush();
  void RequireFont();
  enum : int { kNeedPen = 1, kNeedBrush = 2, kNeedFont = 4 };
  // Draws between Changing and Changed with the tools `needs` names selected.
  template <class F> void Paint(int needs, F draw);
  void PenChanged(TObject*);
  void BrushChanged(TObject*);
  void FontChanged(TObject*);

  TPen fPen;
  TBrush fBrush;
  TFont fFont;
  TCopyMode fCopyMode = cmSrcCopy;
  HDC fDC = 0;
  HPEN fPenHandle = 0;
  HBRUSH fBrushHandle = 0;
  HFONT fFontHandle = 0;
  bool fPenValid = false;
  bool fBrushValid = false;
  bool fFontValid = false;
  Integer fLockCount = 0;
  std::recursive_mutex fMutex;
};

// ---- pictures ---------------------------------------------------------------------
namespace GraphicsConsts {
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SInvalidIcon = "Icon image is not valid";
inline constexpr const char* SInvalidImage = "Invalid image";
inline constexpr const char* SUnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* SScanLine = "Scan line index out of range";
inline constexpr const char* SInvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* SChangeIconSize = "Cannot change the size of an icon";
inline constexpr const char* SNoCanvasHandle = "Canvas does not allow drawing";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SVBitmaps = "Bitmaps";
inline constexpr const char* SVIcons = "Icons";
}  // namespace GraphicsConsts

// An abstract picture: size, transparency, streaming and drawing on a canvas.
class TGraphic : public TPersistent {
  TR_CLASS(TGraphic, TPersistent)
  virtual Integer Width() const = 0;
  virtual Integer Height() const = 0;
  virtual void SetWidth(Integer w);
  virtual void SetHeight(Integer h);
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  bool Transparent() const { return fTransparent; }
  virtual void SetTransparent(bool t);
  bool Modified() const { return fModified; }
  void SetModified(bool m) { fModified = m; }

  virtual void LoadFromStream(TStream* stream) = 0;
  virtual void SaveToStream(TStream* stream) = 0;
  virtual void LoadFromFile(const AnsiString& fileName);
  virtual void SaveToFile(const AnsiString& fileName);
  // Loads from bytes held in memory (the file readers' common entry).
  virtual void LoadFromBytes(const Byte* data, size_t size);

  // Draws the picture stretched into r on the canvas.
  virtual void Draw(TCanvas* canvas, const TRect& r) = 0;
  // The pixels as a 32-bit bitmap ($AARRGGBB words), the common form that every
  // format converts to; empty for an empty picture.
  virtual void ToBitmap(TBitmap* dest);

  TNotifyEvent OnChange;

 protected:
  virtual void Changed();

 private:
  bool fTransparent = false;
  bool fModified = false;
};
using TGraphicClass = TClass;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
// Whether the fourth byte of pf32bit pixels is alpha (not premultiplied).
enum TAlphaFormat { afIgnored, afDefined };

// A device-independent bitmap kept in its own pixel format, rows top-down and
// each row padded to 4 bytes; ScanLine(y) is row y from the top.
class TBitmap : public TGraphic {
  TR_CLASS(TBitmap, TGraphic)
  TBitmap();
  ~TBitmap() override;

  Integer Width() const override { return fWidth; }
  Integer Height() const override { return fHeight; }
  void SetWidth(Integer w) override { SetSize(w, fHeight); }
  void SetHeight(Integer h) override { SetSize(fWidth, h); }
  // Keeps the pixels that stay; new pixels are 0 (white for the canvas's first
  // fill is the caller's business). Raises EInvalidGraphicOperation when too large.
  void SetSize(Integer w, Integer h);
  TPixelFormat PixelFormat() const { return fPixelFormat; }
  void SetPixelFormat(TPixelFormat pf);  // converts the pixels
  Integer BitsPerPixel() const;
  Integer RowBytes() const;  // bytes per row, a multiple of 4
  Byte* ScanLine(Integer y);  // raises EInvalidGraphicOperation "Scan line index out of range"
  const Byte* ScanLine(Integer y) const;
  // The palette of pf1bit/pf4bit/pf8bit, $00BBGGRR entries.
  const std::vector<TColor>& Palette() const { return fPalette; }
  void SetPalette(const std::vector<TColor>& p);

  TAlphaFormat AlphaFormat() const { return fAlphaFormat; }
  void SetAlphaFormat(TAlphaFormat a) { fAlphaFormat = a; }

  TColor PixelColor(Integer x, Integer y) const;  // $00BBGGRR, unchecked
  void SetPixelColor(Integer x, Integer y, TColor c);  // nearest palette entry for indexed formats

  TCanvas* Canvas();
  bool Monochrome() const { return fPixelFormat == pf1bit; }

  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  void LoadFromBytes(const Byte* data, size_t size) override;
  std::vector<Byte> SaveToBytes() const;
  void Draw(TCanvas* canvas, const TRect& r) override;
  void ToBitmap(TBitmap* dest) override;
  void Assign(TPersistent* source) override;
  void Dormant() {}
  void FreeImage() {}
  // Calls OnChange (after drawing on the pixels directly).
  void Modify() { Changed(); }

  // The pixels as 32-bit $00RRGGBB words, and back (the surface of the canvas).
  void ReadRGB32(std::vector<uint32_t>& out) const;
  void WriteRGB32(const uint32_t* px);

 private:
  friend class TBitmapSurface;
  void Reallocate(Integer w, Integer h, TPixelFormat pf);
  void ReadBmp(const Byte* data, size_t size);
  Integer fWidth = 0;
  Integer fHeight = 0;
  TPixelFormat fPixelFormat = pf32bit;
  TAlphaFormat fAlphaFormat = afIgnored;
  std::vector<Byte> fBits;
  std::vector<TColor> fPalette;
  TCanvas* fCanvas = nullptr;
};

// An icon (.ico), read and drawn only; the largest image of the file is kept.
class TIcon : public TGraphic {
  TR_CLASS(TIcon, TGraphic)
  TIcon();
  ~TIcon() override;
  Integer Width() const override;
  Integer Height() const override;
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;  // raises EInvalidGraphicOperation: icons are read only
  void LoadFromBytes(const Byte* data, size_t size) override;
  void Draw(TCanvas* canvas, const TRect& r) override;
  void ToBitmap(TBitmap* dest) override;
  void Assign(TPersistent* source) override;

 private:
  std::unique_ptr<TBitmap> fImage;  // pf32bit with alpha
};

// Holds one graphic of any registered format.
class TPicture : public TPersistent {
  TR_CLASS(TPicture, TPersistent)
  TPicture();
  ~TPicture() override;
  TGraphic* Graphic() const { return fGraphic; }
  void SetGraphic(TGraphic* g);  // copies g into a new graphic of its class
  TBitmap* Bitmap();  // the graphic as a TBitmap (replaces a graphic of another class)
  void SetBitmap(TBitmap* b) { SetGraphic(b); }
  Integer Width() const { return fGraphic ? fGraphic->Width() : 0; }
  Integer Height() const { return fGraphic ? fGraphic->Height() : 0; }
  // By the file's extension; unknown extensions raise EInvalidGraphic "Unknown picture file extension (.%s)".
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName);
  void Assign(TPersistent* source) override;
  TNotifyEvent OnChange;

  // The registry of file formats.
  static void RegisterFileFormat(const AnsiString& extension, const AnsiString& description, TGraphicClass graphicClass);
  static void UnregisterGraphicClass(TGraphicClass graphicClass);
  static TGraphicClass FindGraphicClass(const AnsiString& extension);  // nullptr when unknown

 private:
  void GraphicChanged(TObject*);
  TGraphic* fGraphic = nullptr;
};

// "All (*.bmp;*.png...)|*.bmp;*.png...|Bitmaps (*.bmp)|*.bmp|..." of the registered
// formats whose graphic class inherits from graphicClass.
AnsiString GraphicFilter(TGraphicClass graphicClass);
AnsiString GraphicExtension(TGraphicClass graphicClass);  // the first registered extension
AnsiString GraphicFileMask(TGraphicClass graphicClass);

namespace terrova {
// Registers the picture formats and connects the 32-bit bitmap to these classes
// (its canvas, assignment to and from TBitmap and TPicture, system colours).
// Idempotent; every program calls it once at start-up.
void InitializeGraphicsUnit();
// Copies the pixels of any graphic into a 32-bit bitmap and back.
void GraphicToBitmap32(TGraphic* graphic, TBitmap32* dest);
void Bitmap32ToBitmap(const TBitmap32* src, TBitmap* dest);
}  // namespace terrova
