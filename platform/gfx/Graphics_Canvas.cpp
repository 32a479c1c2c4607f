// TCanvas: pen, brush and font selected into a device context of the layer.
#include <algorithm>

#include "Graphics.h"
#include "TypInfo.h"

// Draws lines, shapes, text and pictures through one device context, which the canvas creates for
// its surface and deletes with itself. Pen, brush and font report a change through OnChange, which
// just clears a valid flag; the handle is made by the next operation that needs it. Most drawing
// runs through Paint, which announces the change, selects the tools, draws and announces the end.
// Code that uses the context directly, such as measuring text, must select its tool first. The
// drawing methods take no lock themselves, so threads that share a canvas bracket their work with
// Lock and Unlock.
TR_CLASS_IMPL(TCanvas) {}

namespace {
// Indexed by the pen mode, so the entries must keep the order of the mode's enumerators.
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
// Selects the tool's handle into dc, made anew when the tool changed since;
// false when it was selected already.
template <class Tool, class H> bool SelectTool(HDC dc, UINT kind, const Tool& tool, H& handle, bool& valid) {
  // The flag alone is not enough: the context may hold another object by now, and then the kept
  // handle is selected again.
  if (valid && GetCurrentObject(dc, kind) == handle) return false;
  if (valid) {
    SelectObject(dc, handle);
  } else {
    H fresh = tool.CreateHandle();
    SelectObject(dc, fresh);
    // The old handle goes after the new one is selected, because GDI does not delete a pen or
    // brush still in use. A clear brush can give the same stock handle again, which must be kept.
    if (handle && handle != fresh) DeleteObject(handle);
    handle = fresh;
    valid = true;
  }
  return true;
}
}  // namespace

void TCanvas::RequirePen() {
  // The mode is not part of the pen handle. SetMode clears the valid flag like other pen changes,
  // so the pen is reselected here and the new mode is set with it.
  if (SelectTool(fDC, OBJ_PEN, fPen, fPenHandle, fPenValid)) SetROP2(fDC, kRop2OfMode[fPen.Mode()]);
}

void TCanvas::RequireBrush() {
  SelectTool(fDC, OBJ_BRUSH, fBrush, fBrushHandle, fBrushValid);
  // Text and hatched brushes take their background from these two settings. With a brush that is
  // not solid, the gaps keep what was there.
  SetBkColor(fDC, COLORREF(ColorToRGB(fBrush.Color())));
  SetBkMode(fDC, fBrush.Style() == bsSolid ? OPAQUE : TRANSPARENT);
}

void TCanvas::RequireFont() {
  SelectTool(fDC, OBJ_FONT, fFont, fFontHandle, fFontValid);
  SetTextColor(fDC, COLORREF(ColorToRGB(fFont.Color())));
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

void TCanvas::MoveTo(Integer x, Integer y) { MoveToEx(fDC, x, y, nullptr); }

// The callback runs after the tools are selected, so it may use a handle such as fBrushHandle that
// was made a moment before.
template <class F> void TCanvas::Paint(int needs, F draw) {
  Changing();
  if (needs & kNeedFont) RequireFont();
  if (needs & kNeedPen) RequirePen();
  if (needs & kNeedBrush) RequireBrush();
  draw();
  Changed();
}

void TCanvas::LineTo(Integer x, Integer y) {
  Paint(kNeedPen, [&] { ::LineTo(fDC, x, y); });
}
void TCanvas::Polyline(const TPoint* points, Integer count) {
  Paint(kNeedPen, [&] { ::Polyline(fDC, points, count); });
}
void TCanvas::Polygon(const TPoint* points, Integer count) {
  Paint(kNeedPen | kNeedBrush, [&] { ::Polygon(fDC, points, count); });
}
void TCanvas::Rectangle(Integer x1, Integer y1, Integer x2, Integer y2) {
  Paint(kNeedPen | kNeedBrush, [&] { ::Rectangle(fDC, x1, y1, x2, y2); });
}
void TCanvas::RoundRect(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3) {
  Paint(kNeedPen | kNeedBrush, [&] { ::RoundRect(fDC, x1, y1, x2, y2, x3, y3); });
}
void TCanvas::Ellipse(Integer x1, Integer y1, Integer x2, Integer y2) {
  Paint(kNeedPen | kNeedBrush, [&] { ::Ellipse(fDC, x1, y1, x2, y2); });
}
void TCanvas::Arc(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3, Integer x4, Integer y4) {
  Paint(kNeedPen, [&] { ::Arc(fDC, x1, y1, x2, y2, x3, y3, x4, y4); });
}
void TCanvas::TextOut(Integer x, Integer y, const AnsiString& text) {
  Paint(kNeedFont | kNeedBrush, [&] {
    ::TextOut(fDC, x, y, text.data(), Integer(text.size()));
    // Leaves the pen position at the end of the text: text 35 wide at x 10 moves it to 45.
    MoveTo(x + TextWidth(text), y);
  });
}
void TCanvas::TextRect(const TRect& r, Integer x, Integer y, const AnsiString& text) {
  Paint(kNeedFont | kNeedBrush, [&] {
    // A clear brush leaves the background showing; other styles fill the whole rectangle first.
    UINT options = ETO_CLIPPED | (fBrush.Style() != bsClear ? UINT(ETO_OPAQUE) : 0u);
    ExtTextOut(fDC, x, y, options, &r, text.data(), UINT(text.size()), nullptr);
  });
}

TSize TCanvas::TextExtent(const AnsiString& text) {
  RequireFont();
  TSize s;
  GetTextExtentPoint32(fDC, text.data(), Integer(text.size()), &s);
  return s;
}

void TCanvas::FillRect(const TRect& r) {
  Paint(kNeedBrush, [&] { ::FillRect(fDC, r, fBrushHandle); });
}
void TCanvas::FrameRect(const TRect& r) {
  Paint(kNeedBrush, [&] { ::FrameRect(fDC, r, fBrushHandle); });
}
void TCanvas::DrawFocusRect(const TRect& r) {
  Paint(0, [&] { ::DrawFocusRect(fDC, r); });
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
  // The brush is selected because a copy mode can blend in the brush pattern, as PATCOPY does.
  Paint(kNeedBrush, [&] {
    StretchBlt(fDC, dest.Left, dest.Top, dest.Width(), dest.Height(), source->Handle(), sourceRect.Left,
               sourceRect.Top, sourceRect.Width(), sourceRect.Height(), DWORD(fCopyMode));
  });
}

TColor TCanvas::Pixel(Integer x, Integer y) {
  COLORREF c = GetPixel(fDC, x, y);
  return c == CLR_INVALID ? TColor(-1) : TColor(c);
}

void TCanvas::SetPixel(Integer x, Integer y, TColor c) {
  Paint(0, [&] { ::SetPixel(fDC, x, y, COLORREF(ColorToRGB(c))); });
}

void TCanvas::Lock() {
  fMutex.lock();
  // The count changes while the mutex is held, here as in Unlock and TryLock.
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
