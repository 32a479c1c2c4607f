// TCanvas: pen, brush and font selected into a device context of the layer.
#include <algorithm>

#include "Graphics.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TCanvas) {}

namespace {
constexpr Integer kRop2OfMode[16] = {R2_BLACK,       R2_WHITE,       R2_NOP,        R2_NOT,
                                     R2_COPYPEN,     R2_NOTCOPYPEN,  R2_MERGEPENNOT, R2_MASKPENNOT,
                                     R2_MERGENOTPEN, R2_MASKNOTPEN,  R2_MERGEPEN,   R2_NOTMERGEPEN,
                                     R2_MASKPEN,     R2_NOTMASKPEN,  R2_XORPEN,     R2_NOTXORPEN};
}

TCanvas::TCanvas() : TCanvas(nullptr) {}

TCanvas::TCanvas(std::shared_ptr<terrova::TGdiSurface> surface) {
  fDC = terrova::CreateSurfaceDC(std::move(surface));
  fPen.OnChange = MakeMethod<&TCanvas::PenChanged>(this);
  fBrush.OnChange = MakeMethod<&TCanvas::BrushChanged>(this);
  fFont.OnChange = MakeMethod<&TCanvas::FontChanged>(this);
}

TCanvas::~TCanvas() {
  DeleteDC(fDC);  // deselects everything, so the handles can go
  DeleteObject(fPenHandle);
  DeleteObject(fBrushHandle);
  DeleteObject(fFontHandle);
}

void TCanvas::PenChanged(TObject*) { fPenValid = false; }
void TCanvas::BrushChanged(TObject*) { fBrushValid = false; }
void TCanvas::FontChanged(TObject*) { fFontValid = false; }

HDC TCanvas::Handle() { return fDC; }

TPoint TCanvas::PenPos() const {
  TPoint p;
  GetCurrentPositionEx(fDC, &p);
  return p;
}

namespace {
template <class H> void Replace(HDC dc, H& current, H fresh) {
  SelectObject(dc, fresh);
  if (current && current != fresh) DeleteObject(current);
  current = fresh;
}
}  // namespace

void TCanvas::RequirePen() {
  if (fPenValid && GetCurrentObject(fDC, OBJ_PEN) == fPenHandle) return;
  if (!fPenValid) Replace(fDC, fPenHandle, fPen.CreateHandle());
  else SelectObject(fDC, fPenHandle);
  SetROP2(fDC, kRop2OfMode[fPen.Mode()]);
  fPenValid = true;
}

void TCanvas::RequireBrush() {
  if (!fBrushValid || GetCurrentObject(fDC, OBJ_BRUSH) != fBrushHandle) {
    if (!fBrushValid) Replace(fDC, fBrushHandle, fBrush.CreateHandle());
    else SelectObject(fDC, fBrushHandle);
    fBrushValid = true;
  }
  SetBkColor(fDC, COLORREF(ColorToRGB(fBrush.Color())));
  SetBkMode(fDC, fBrush.Style() == bsSolid ? OPAQUE : TRANSPARENT);
}

void TCanvas::RequireFont() {
  if (!fFontValid || GetCurrentObject(fDC, OBJ_FONT) != fFontHandle) {
    if (!fFontValid) Replace(fDC, fFontHandle, fFont.CreateHandle());
    else SelectObject(fDC, fFontHandle);
    fFontValid = true;
  }
  SetTextColor(fDC, COLORREF(ColorToRGB(fFont.Color())));
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

void TCanvas::MoveTo(Integer x, Integer y) { MoveToEx(fDC, x, y, nullptr); }

void TCanvas::LineTo(Integer x, Integer y) {
  Changing();
  RequirePen();
  ::LineTo(fDC, x, y);
  Changed();
}

void TCanvas::Polyline(const TPoint* points, Integer count) {
  Changing();
  RequirePen();
  ::Polyline(fDC, points, count);
  Changed();
}

void TCanvas::Polygon(const TPoint* points, Integer count) {
  Changing();
  RequirePen();
  RequireBrush();
  ::Polygon(fDC, points, count);
  Changed();
}

void TCanvas::Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) {
  Changing();
  RequirePen();
  RequireBrush();
  ::Rectangle(fDC, x1, y1, x2, y2);
  Changed();
}

void TCanvas::RoundRect(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3) {
  Changing();
  RequirePen();
  RequireBrush();
  ::RoundRect(fDC, x1, y1, x2, y2, x3, y3);
  Changed();
}

void TCanvas::Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) {
  Changing();
  RequirePen();
  RequireBrush();
  ::Ellipse(fDC, x1, y1, x2, y2);
  Changed();
}

void TCanvas::Arc(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3, Integer x4, Integer y4) {
  Changing();
  RequirePen();
  ::Arc(fDC, x1, y1, x2, y2, x3, y3, x4, y4);
  Changed();
}

void TCanvas::TextOut(Integer x, Integer y, const AnsiString& text) {
  Changing();
  RequireFont();
  RequireBrush();
  ::TextOut(fDC, x, y, text.data(), Integer(text.size()));
  MoveTo(x + TextWidth(text), y);
  Changed();
}

void TCanvas::TextRect(const TRect& r, Integer x, Integer y, const AnsiString& text) {
  Changing();
  RequireFont();
  RequireBrush();
  UINT options = ETO_CLIPPED | (fBrush.Style() != bsClear ? UINT(ETO_OPAQUE) : 0u);
  ExtTextOut(fDC, x, y, options, &r, text.data(), UINT(text.size()), nullptr);
  Changed();
}

TSize TCanvas::TextExtent(const AnsiString& text) {
  RequireFont();
  TSize s;
  GetTextExtentPoint32(fDC, text.data(), Integer(text.size()), &s);
  return s;
}

void TCanvas::FillRect(const TRect& r) {
  Changing();
  RequireBrush();
  ::FillRect(fDC, r, fBrushHandle);
  Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  Changing();
  RequireBrush();
  ::FrameRect(fDC, r, fBrushHandle);
  Changed();
}

void TCanvas::DrawFocusRect(const TRect& r) {
  Changing();
  ::DrawFocusRect(fDC, r);
  Changed();
}

void TCanvas::Draw(Integer x, Integer y, TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  graphic->Draw(this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  graphic->Draw(this, r);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect) {
  if (!source) return;
  Changing();
  RequireBrush();
  StretchBlt(fDC, dest.Left, dest.Top, dest.Width(), dest.Height(), source->Handle(), sourceRect.Left, sourceRect.Top,
             sourceRect.Width(), sourceRect.Height(), DWORD(fCopyMode));
  Changed();
}

TColor TCanvas::Pixel(Integer x, Integer y) {
  COLORREF c = GetPixel(fDC, x, y);
  return c == CLR_INVALID ? TColor(-1) : TColor(c);
}

void TCanvas::SetPixel(Integer x, Integer y, TColor c) {
  Changing();
  ::SetPixel(fDC, x, y, COLORREF(ColorToRGB(c)));
  Changed();
}

void TCanvas::Lock() {
  fMutex.lock();
  ++fLockCount;
}

void TCanvas::Unlock() {
  --fLockCount;
  fMutex.unlock();
}

bool TCanvas::TryLock() {
  if (!fMutex.try_lock()) return false;
  ++fLockCount;
  return true;
}
