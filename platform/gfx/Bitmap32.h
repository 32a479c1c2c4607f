// Bitmap32: the 32-bit ARGB colour, its blending routines and TBitmap32, a
// pixel buffer with direct access, clipping, blended drawing and BMP streaming.
// Polygons and their fillers are in Bitmap32Polygons.h.
#pragma once

#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "ClassesCore.h"
#include "GraphicsTypes.h"
#include "HeapPolicy.h"

class QImage;
class TBitmap32;

// ---- colours --------------------------------------------------------------------
// $AARRGGBB: alpha bits 24-31, red 16-23, green 8-15, blue 0-7; not premultiplied.
using TColor32 = Cardinal;
using PColor32 = TColor32*;

constexpr TColor32 Color32(Byte r, Byte g, Byte b, Byte a = 0xFF) {
  return (TColor32(a) << 24) | (TColor32(r) << 16) | (TColor32(g) << 8) | TColor32(b);
}
// An opaque colour from a platform colour; system colours go through the
// resolver that Graphics installs (mid grey without one).
TColor32 Color32(TColor c);
constexpr TColor32 Gray32(Byte intensity, Byte a = 0xFF) { return Color32(intensity, intensity, intensity, a); }
constexpr Integer RedComponent(TColor32 c) { return (c >> 16) & 0xFF; }
constexpr Integer GreenComponent(TColor32 c) { return (c >> 8) & 0xFF; }
constexpr Integer BlueComponent(TColor32 c) { return c & 0xFF; }
constexpr Integer AlphaComponent(TColor32 c) { return c >> 24; }
constexpr Integer Intensity(TColor32 c) {  // 0.30 R + 0.59 G + 0.11 B
  return (RedComponent(c) * 61 + GreenComponent(c) * 151 + BlueComponent(c) * 44) >> 8;
}
constexpr TColor32 SetAlpha(TColor32 c, Integer a) { return (c & 0x00FFFFFF) | (TColor32(a & 0xFF) << 24); }
// The platform colour ($00BBGGRR) of a 32-bit colour; alpha is dropped.
constexpr TColor WinColor(TColor32 c) {
  return TColor(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16));
}

inline constexpr TColor32 clBlack32 = 0xFF000000;

namespace terrova {
// Pixel storage from calloc: a buffer made at its size is already zero, and its
// pages are not faulted in until drawn on.
using TPixelBuffer = std::vector<TColor32, TZeroedAllocator<TColor32>>;
}  // namespace terrova
inline constexpr TColor32 clDimGray32 = 0xFF3F3F3F;
inline constexpr TColor32 clGray32 = 0xFF7F7F7F;
inline constexpr TColor32 clLightGray32 = 0xFFBFBFBF;
inline constexpr TColor32 clWhite32 = 0xFFFFFFFF;
inline constexpr TColor32 clMaroon32 = 0xFF7F0000;
inline constexpr TColor32 clGreen32 = 0xFF007F00;
inline constexpr TColor32 clOlive32 = 0xFF7F7F00;
inline constexpr TColor32 clNavy32 = 0xFF00007F;
inline constexpr TColor32 clPurple32 = 0xFF7F007F;
inline constexpr TColor32 clTeal32 = 0xFF007F7F;
inline constexpr TColor32 clRed32 = 0xFFFF0000;
inline constexpr TColor32 clLime32 = 0xFF00FF00;
inline constexpr TColor32 clYellow32 = 0xFFFFFF00;
inline constexpr TColor32 clBlue32 = 0xFF0000FF;
inline constexpr TColor32 clFuchsia32 = 0xFFFF00FF;
inline constexpr TColor32 clAqua32 = 0xFF00FFFF;
inline constexpr TColor32 clTrWhite32 = 0x7FFFFFFF;
inline constexpr TColor32 clTrBlack32 = 0x7F000000;
inline constexpr TColor32 clTrRed32 = 0x7FFF0000;
inline constexpr TColor32 clTrGreen32 = 0x7F00FF00;
inline constexpr TColor32 clTrBlue32 = 0x7F0000FF;
inline constexpr TColor32 clTransparent32 = 0x00000000;

// ---- blending -------------------------------------------------------------------
// Every x / 255 below is rounded to the nearest integer, exactly (Div255).
//   Combine (X, Y, W): each of the four channels X*W/255 + Y*(255-W)/255 as
//     round((X*W + Y*(255-W)) / 255): W = 255 gives X, W = 0 gives Y.
//   Blend (F over B): colour channels Combine(F, B, a) with a = F's alpha;
//     alpha a + Ba*(255-a)/255. An opaque background stays opaque; a = 255 gives
//     F (alpha 255), a = 0 gives B unchanged.
//   BlendEx (F, B, M): Blend with F's alpha scaled by the master alpha M first
//     (a = round(Fa*M/255)).
//   Merge (F over B, both with alpha): the result alpha Ra = Fa + Ba*(255-Fa)/255
//     and each colour (Fc*Fa*255 + Bc*Ba*(255-Fa)) / (Ra*255), so a transparent
//     background takes F as it is.
namespace terrova {
constexpr Cardinal Div255(Cardinal x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }  // exact for x <= 65535
}  // namespace terrova

constexpr TColor32 CombineReg(TColor32 X, TColor32 Y, Cardinal W) {
  Cardinal w = W & 0xFF, iw = 255 - w;
  Cardinal a = terrova::Div255((X >> 24) * w + (Y >> 24) * iw);
  Cardinal r = terrova::Div255(((X >> 16) & 0xFF) * w + ((Y >> 16) & 0xFF) * iw);
  Cardinal g = terrova::Div255(((X >> 8) & 0xFF) * w + ((Y >> 8) & 0xFF) * iw);
  Cardinal b = terrova::Div255((X & 0xFF) * w + (Y & 0xFF) * iw);
  return (a << 24) | (r << 16) | (g << 8) | b;
}
inline void CombineMem(TColor32 F, TColor32& B, Cardinal W) { B = CombineReg(F, B, W); }

constexpr TColor32 BlendRegA(TColor32 F, TColor32 B, Cardinal a) {  // F over B with coverage a
  if (a == 0) return B;
  if (a >= 255) return F | 0xFF000000;
  Cardinal ia = 255 - a;
  Cardinal ra = a + terrova::Div255((B >> 24) * ia);
  Cardinal r = terrova::Div255(((F >> 16) & 0xFF) * a + ((B >> 16) & 0xFF) * ia);
  Cardinal g = terrova::Div255(((F >> 8) & 0xFF) * a + ((B >> 8) & 0xFF) * ia);
  Cardinal b = terrova::Div255((F & 0xFF) * a + (B & 0xFF) * ia);
  return (ra << 24) | (r << 16) | (g << 8) | b;
}
constexpr TColor32 BlendReg(TColor32 F, TColor32 B) { return BlendRegA(F, B, F >> 24); }
inline void BlendMem(TColor32 F, TColor32& B) { B = BlendReg(F, B); }
constexpr TColor32 BlendRegEx(TColor32 F, TColor32 B, Cardinal M) {
  return BlendRegA(F, B, terrova::Div255((F >> 24) * (M & 0xFF)));
}
inline void BlendMemEx(TColor32 F, TColor32& B, Cardinal M) { B = BlendRegEx(F, B, M); }

TColor32 MergeRegA(TColor32 F, TColor32 B, Cardinal a);  // F with alpha a merged over B
inline TColor32 MergeReg(TColor32 F, TColor32 B) { return MergeRegA(F, B, F >> 24); }
inline void MergeMem(TColor32 F, TColor32& B) { B = MergeReg(F, B); }
inline TColor32 MergeRegEx(TColor32 F, TColor32 B, Cardinal M) {
  return MergeRegA(F, B, terrova::Div255((F >> 24) * (M & 0xFF)));
}
inline void MergeMemEx(TColor32 F, TColor32& B, Cardinal M) { B = MergeRegEx(F, B, M); }

void BlendLine(const TColor32* src, TColor32* dst, Integer count);
void BlendLineEx(const TColor32* src, TColor32* dst, Integer count, Cardinal M);
void MergeLine(const TColor32* src, TColor32* dst, Integer count);
void MergeLineEx(const TColor32* src, TColor32* dst, Integer count, Cardinal M);

// Per channel, alpha included: saturated sum and difference, product / 255, max, min.
TColor32 ColorAdd(TColor32 c1, TColor32 c2);
TColor32 ColorSub(TColor32 c1, TColor32 c2);
TColor32 ColorModulate(TColor32 c1, TColor32 c2);
TColor32 ColorMax(TColor32 c1, TColor32 c2);
TColor32 ColorMin(TColor32 c1, TColor32 c2);

// ---- the bitmap -------------------------------------------------------------------
enum TDrawMode { dmOpaque, dmBlend, dmCustom };
enum TCombineMode { cmBlend, cmMerge };
enum TStretchFilter { sfNearest, sfLinear };

using TAreaChangedEvent = terrova::Delegate<void(TObject* Sender, const TRect& Area, Cardinal Info)>;

namespace terrova {
// Graphics resolves system colours for Color32 through this hook.
using TSysColorResolver = TColor (*)(TColor);
void SetColor32SysColorResolver(TSysColorResolver resolver);

// Assign between TBitmap32 and other picture classes: a converter returns true
// when it handled the pair. Graphics registers its TBitmap and TPicture ones.
using TBitmap32AssignConverter = bool (*)(TPersistent* source, TPersistent* dest);
void RegisterBitmap32AssignConverter(TBitmap32AssignConverter converter);

// The bitmap's canvas is made by Graphics through this factory, on first use;
// the bitmap owns and frees it. Returns the factory it replaces.
using TBitmap32CanvasFactory = TObject* (*)(TBitmap32* bitmap);
TBitmap32CanvasFactory SetBitmap32CanvasFactory(TBitmap32CanvasFactory factory);
}  // namespace terrova

namespace terrova {
// Bresenham's walk from (x1, y1) toward (x2, y2): the longer axis advances every
// step, the shorter when the error term (start 2 minor - major) is not negative.
// visit(x, y, diagonal) runs before each of the steps; diagonal tells whether
// that step moves the shorter axis too.
template <class Visit> void WalkLine(Integer x1, Integer y1, Integer x2, Integer y2, Integer steps, Visit visit) {
  const Integer dx = x2 >= x1 ? x2 - x1 : x1 - x2, dy = y2 >= y1 ? y2 - y1 : y1 - y2;
  const Integer sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
  const bool xMajor = dx >= dy;
  const Integer major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  Integer err = 2 * minor - major;
  Integer x = x1, y = y1;
  for (Integer i = 0; i < steps; ++i) {
    const bool diagonal = err >= 0;
    visit(x, y, diagonal);
    if (diagonal) {
      if (xMajor) y += sy;
      else x += sx;
      err -= 2 * major;
    }
    err += 2 * minor;
    if (xMajor) x += sx;
    else y += sy;
  }
}
}  // namespace terrova

class TBitmap32 : public TPersistent {
  TR_CLASS(TBitmap32, TPersistent)
  TBitmap32();
  TBitmap32(const TBitmap32&) = delete;
  TBitmap32& operator=(const TBitmap32&) = delete;
  ~TBitmap32() override;

  // ---- size and pixels
  Integer Width() const { return fWidth; }
  Integer Height() const { return fHeight; }
  bool Empty() const { return fWidth == 0 || fHeight == 0; }
  TRect BoundsRect() const { return {0, 0, fWidth, fHeight}; }
  // Resizes (contents undefined, then cleared to 0); false when the size stays.
  // Raises EInvalidGraphicOperation for a negative or too large size.
  bool SetSize(Integer width, Integer height);
  void SetWidth(Integer w) { SetSize(w, fHeight); }
  void SetHeight(Integer h) { SetSize(fWidth, h); }
  void Delete() { SetSize(0, 0); }
  TColor32* Bits() { return fBits.empty() ? nullptr : fBits.data(); }
  const TColor32* Bits() const { return fBits.empty() ? nullptr : fBits.data(); }
  TColor32* ScanLine(Integer y) { return fBits.data() + size_t(y) * size_t(fWidth); }  // unchecked, top-down rows
  const TColor32* ScanLine(Integer y) const { return fBits.data() + size_t(y) * size_t(fWidth); }
  TColor32* PixelPtr(Integer x, Integer y) { return ScanLine(y) + x; }

  TColor32 Pixel(Integer x, Integer y) const { return fBits[size_t(y) * size_t(fWidth) + size_t(x)]; }  // unchecked
  void SetPixel(Integer x, Integer y, TColor32 c) { fBits[size_t(y) * size_t(fWidth) + size_t(x)] = c; }
  TColor32 PixelS(Integer x, Integer y) const;  // OuterColor outside the bitmap
  void SetPixelS(Integer x, Integer y, TColor32 c);   // ignored outside the clip rectangle
  void SetPixelT(Integer x, Integer y, TColor32 c);   // blended by CombineMode, unchecked
  void SetPixelTS(Integer x, Integer y, TColor32 c);  // blended, ignored outside the clip rectangle
  // Blends c with coverage a (0..255, times c's own alpha) into one pixel by CombineMode.
  void BlendPixel(TColor32& dst, TColor32 c, Cardinal a) const;

  void Clear() { Clear(clBlack32); }
  void Clear(TColor32 c);
  void ResetAlpha(Byte a = 0xFF);

  // Rectangles are [x1, x2) x [y1, y2). The plain forms are limited to the
  // bitmap, the S forms to the clip rectangle; the T forms blend.
  void FillRect(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c);
  void FillRectS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c);
  void FillRectT(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c);
  void FillRectTS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c);
  void FillRectS(const TRect& r, TColor32 c) { FillRectS(r.Left, r.Top, r.Right, r.Bottom, c); }
  void FillRectTS(const TRect& r, TColor32 c) { FillRectTS(r.Left, r.Top, r.Right, r.Bottom, c); }
  // A one-pixel frame just inside the rectangle.
  void FrameRectS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c);
  void FrameRectTS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c);
  void FrameRectS(const TRect& r, TColor32 c) { FrameRectS(r.Left, r.Top, r.Right, r.Bottom, c); }
  void FrameRectTS(const TRect& r, TColor32 c) { FrameRectTS(r.Left, r.Top, r.Right, r.Bottom, c); }

  // Lines: horizontal and vertical ones include both ends; LineS ... leave the
  // last point out unless drawLast. S forms clip, T forms blend.
  void HorzLineS(Integer x1, Integer y, Integer x2, TColor32 c);
  void HorzLineTS(Integer x1, Integer y, Integer x2, TColor32 c);
  void VertLineS(Integer x, Integer y1, Integer y2, TColor32 c);
  void VertLineTS(Integer x, Integer y1, Integer y2, TColor32 c);
  void LineS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c, bool drawLast = false);
  void LineTS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c, bool drawLast = false);
  // An antialiased line one pixel wide between fixed-point ends, clipped.
  void LineXS(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 c, bool drawLast = false);
  void LineAS(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c, bool drawLast = false);

  // ---- drawing bitmaps: by the source's DrawMode, CombineMode and MasterAlpha,
  // clipped to this bitmap's clip rectangle.
  void Draw(Integer dstX, Integer dstY, const TBitmap32* src);
  void Draw(Integer dstX, Integer dstY, const TRect& srcRect, const TBitmap32* src);
  // Stretched by the source's StretchFilter when the sizes differ.
  void Draw(const TRect& dstRect, const TRect& srcRect, const TBitmap32* src);
  void DrawTo(TBitmap32* dst) const { DrawTo(dst, 0, 0); }
  void DrawTo(TBitmap32* dst, Integer dstX, Integer dstY) const;
  void DrawTo(TBitmap32* dst, const TRect& dstRect) const;
  void DrawTo(TBitmap32* dst, const TRect& dstRect, const TRect& srcRect) const;

  TDrawMode DrawMode() const { return fDrawMode; }
  void SetDrawMode(TDrawMode m);
  TCombineMode CombineMode() const { return fCombineMode; }
  void SetCombineMode(TCombineMode m);
  Cardinal MasterAlpha() const { return fMasterAlpha; }
  void SetMasterAlpha(Cardinal a);
  TColor32 OuterColor() const { return fOuterColor; }
  void SetOuterColor(TColor32 c) { fOuterColor = c; }
  TStretchFilter StretchFilter() const { return fStretchFilter; }
  void SetStretchFilter(TStretchFilter f);
  // Always within the bitmap; setting it clamps.
  TRect ClipRect() const { return fClipRect; }
  void SetClipRect(const TRect& r);
  void ResetClipRect() { fClipRect = BoundsRect(); }

  // ---- change notification: OnChange and OnAreaChanged fire at once outside an
  // update; inside one, a change is noted and the outer EndUpdate fires OnChange once.
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate();  // raises EInvalidOperation "Unpaired EndUpdate call" without BeginUpdate
  Integer UpdateCount() const { return fUpdateCount; }
  void Changed();
  void Changed(const TRect& area, Cardinal info = 0);
  TNotifyEvent OnChange;
  TAreaChangedEvent OnAreaChanged;
  TNotifyEvent OnResize;

  // A recursive lock held while another painter copies the pixels.
  void Lock() { fLock.lock(); }
  void Unlock() { fLock.unlock(); }

  // ---- streaming: 32-bit BMP, bottom-up, alpha kept. Reading also takes
  // 24-bit and top-down files; anything else raises EInvalidGraphic.
  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream) const;
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName) const;
  // The bytes of the BMP file, and the bitmap from them.
  std::vector<Byte> SaveToBytes() const;
  void LoadFromBytes(const Byte* data, size_t size);

  void Assign(TPersistent* source) override;
  void AssignTo(TPersistent* dest) override;

  // The canvas made by the Graphics factory (nullptr without one).
  TObject* CanvasObject();

 private:
  void Resized();
  void FillSpan(Integer x1, Integer x2, Integer y, TColor32 c, bool blend);
  void FillRectBy(TRect r, TColor32 c, bool blend, bool clip);
  void FrameRectBy(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c, bool blend);
  void LineBy(Integer x1, Integer y1, Integer x2, Integer y2, TColor32 c, bool drawLast, bool blend);

  Integer fWidth = 0;
  Integer fHeight = 0;
  terrova::TPixelBuffer fBits;
  TDrawMode fDrawMode = dmOpaque;
  TCombineMode fCombineMode = cmBlend;
  Cardinal fMasterAlpha = 255;
  TColor32 fOuterColor = 0;
  TStretchFilter fStretchFilter = sfNearest;
  TRect fClipRect;
  Integer fUpdateCount = 0;
  bool fChangedInUpdate = false;
  std::recursive_mutex fLock;
  TObject* fCanvas = nullptr;
};

namespace terrova {
// A QImage (Format_ARGB32) over the bitmap's own pixels, no copy: valid while
// the bitmap keeps its size; an empty bitmap gives a null image.
QImage ToQImage(TBitmap32& bitmap);
// A copy of the pixels as a QImage that owns them.
QImage ToQImageCopy(const TBitmap32& bitmap);
// The bitmap takes the image's size and pixels (converted to ARGB32, not premultiplied).
void FromQImage(TBitmap32& bitmap, const QImage& image);
}  // namespace terrova
