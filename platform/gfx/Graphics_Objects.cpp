// Pens, brushes and fonts, and the layer's handles made from them.
#include <algorithm>

#include "Graphics.h"
#include "TypInfo.h"

// Holds the settings of pens, brushes and fonts and turns them into handles of the drawing layer.
// Most setters call Changed when the value differs, and Changed fires OnChange so that an owner
// such as a canvas can drop its stale handle. CreateHandle builds a handle from the current
// settings and keeps no record of it, so releasing it is up to the caller. Assign copies the
// fields directly instead of using the setters, so one assignment gives at most one notification.
TR_CLASS_IMPL(TGraphicsObject) {}
TR_CLASS_IMPL(TPen) {}
TR_CLASS_IMPL(TBrush) {}
TR_CLASS_IMPL(TFont) {}

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}


// ---- TPen -----------------------------------------------------------------------
void TPen::SetColor(TColor c) { if (terrova::StoreIfChanged(fColor, c)) Changed(); }
void TPen::SetWidth(Integer w) {
  if (w < 0) return;
  if (terrova::StoreIfChanged(fWidth, w)) Changed();
}
void TPen::SetStyle(TPenStyle s) { if (terrova::StoreIfChanged(fStyle, s)) Changed(); }
void TPen::SetMode(TPenMode m) { if (terrova::StoreIfChanged(fMode, m)) Changed(); }

void TPen::Assign(TPersistent* source) {
  if (auto* p = Cast<TPen>(source)) {
    // Compared before copying, since afterwards the two are equal; an equal pen gives no
    // notification and costs no new handle.
    bool diff = fColor != p->fColor || fWidth != p->fWidth || fStyle != p->fStyle || fMode != p->fMode;
    fColor = p->fColor;
    fWidth = p->fWidth;
    fStyle = p->fStyle;
    fMode = p->fMode;
    if (diff) Changed();
    return;
  }
  TGraphicsObject::Assign(source);
}

HPEN TPen::CreateHandle() const {
  // Indexed by fStyle, so the order must follow the TPenStyle enumerators.
  static const Integer styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
  return CreatePen(styles[fStyle], fWidth, COLORREF(ColorToRGB(fColor)));
}

// ---- TBrush ---------------------------------------------------------------------
void TBrush::SetColor(TColor c) {
  // The same colour still counts as a change on a clear brush, which turns solid below.
  if (fColor == c && fStyle != bsClear) return;
  fColor = c;
  if (fStyle == bsClear) fStyle = bsSolid;  // a colour makes a clear brush solid, as the platform
  Changed();
}
void TBrush::SetStyle(TBrushStyle s) { if (terrova::StoreIfChanged(fStyle, s)) Changed(); }
void TBrush::SetBitmap(TBitmap* b) {
  fBitmap = b;
  // Notifies even for the same pointer, so a bitmap set again after its pixels changed gets a new
  // pattern.
  Changed();
}

void TBrush::Assign(TPersistent* source) {
  if (auto* b = Cast<TBrush>(source)) {
    fColor = b->fColor;
    fStyle = b->fStyle;
    fBitmap = b->fBitmap;
    Changed();
    return;
  }
  TGraphicsObject::Assign(source);
}

HBRUSH TBrush::CreateHandle() const {
  // A bitmap with pixels takes precedence over style and colour.
  if (fBitmap && !fBitmap->Empty()) {
    // The pattern is the bitmap's top left 8 x 8 pixels (repeated when smaller).
    Integer w = std::min(8, fBitmap->Width()), h = std::min(8, fBitmap->Height());
    HBITMAP bm;
    if (fBitmap->PixelFormat() == pf1bit) {
      // CreateBitmap takes 1-bit rows padded to 16 bits, hence two bytes for each of eight rows
      // and the index y * 2.
      Byte rows[16] = {};
      for (Integer y = 0; y < h; ++y)
        for (Integer x = 0; x < w; ++x)
          if (fBitmap->ScanLine(y)[x / 8] & (0x80 >> (x % 8))) rows[y * 2] |= Byte(0x80 >> x);
      bm = CreateBitmap(w, h, 1, 1, rows);
    } else {
      uint32_t px[64];
      for (Integer y = 0; y < h; ++y)
        for (Integer x = 0; x < w; ++x) {
          TColor c = fBitmap->PixelColor(x, y);
          // Swaps red and blue, from TColor's $00BBGGRR to the bitmap's 00RRGGBB: $FF8040 becomes
          // 4080FF.
          px[y * w + x] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
      bm = CreateBitmap(w, h, 1, 32, px);
    }
    HBRUSH br = CreatePatternBrush(bm);
    // The pattern brush keeps its own copy of the pixels.
    DeleteObject(bm);
    return br;
  }
  COLORREF c = COLORREF(ColorToRGB(fColor));
  switch (fStyle) {
    case bsSolid: return CreateSolidBrush(c);
    case bsClear: return GetStockObject(NULL_BRUSH);
    // Relies on the hatch styles following bsHorizontal in the order of the platform's hatch
    // constants; bsHorizontal itself gives 0.
    default: return CreateHatchBrush(Integer(fStyle) - Integer(bsHorizontal), c);
  }
}

// ---- TFont ------------------------------------------------------------------------
TFont::TFont() { fHeight = -MulDiv(8, fPixelsPerInch, 72); }

void TFont::SetName(const AnsiString& n) {
  if (n.empty()) return;
  if (terrova::StoreIfChanged(fName, n)) Changed();
}
// A negative height means character height, hence the sign: at 96 pixels per inch 8 points become
// -11, and -11 reads back as 8. A positive height reads as a negative size.
Integer TFont::Size() const { return -MulDiv(fHeight, 72, fPixelsPerInch); }
void TFont::SetSize(Integer s) { SetHeight(-MulDiv(s, fPixelsPerInch, 72)); }
void TFont::SetHeight(Integer h) { if (terrova::StoreIfChanged(fHeight, h)) Changed(); }
void TFont::SetColor(TColor c) { if (terrova::StoreIfChanged(fColor, c)) Changed(); }
void TFont::SetStyle(TFontStyles s) { if (terrova::StoreIfChanged(fStyle, s)) Changed(); }
void TFont::SetPitch(TFontPitch p) { if (terrova::StoreIfChanged(fPitch, p)) Changed(); }
void TFont::SetCharset(TFontCharset c) { if (terrova::StoreIfChanged(fCharset, c)) Changed(); }
void TFont::SetOrientation(Integer o) { if (terrova::StoreIfChanged(fOrientation, o)) Changed(); }

void TFont::Assign(TPersistent* source) {
  if (auto* f = Cast<TFont>(source)) {
    fName = f->fName;
    // The size in points carries over between resolutions.
    fHeight = f->fPixelsPerInch == fPixelsPerInch ? f->fHeight : -MulDiv(f->Size(), fPixelsPerInch, 72);
    // fPixelsPerInch is not copied; this font keeps its own resolution. An 8 point font of height
    // -11 at 96 becomes -13 at 120.
    terrova::CopyFields(*this, *f, &TFont::fColor, &TFont::fStyle, &TFont::fPitch, &TFont::fCharset,
                        &TFont::fOrientation);
    Changed();
    return;
  }
  TGraphicsObject::Assign(source);
}

HFONT TFont::CreateHandle() const {
  LOGFONT lf;
  lf.lfHeight = fHeight;
  lf.lfEscapement = lf.lfOrientation = fOrientation;
  lf.lfWeight = (fStyle & FontStyleBit(fsBold)) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (fStyle & FontStyleBit(fsItalic)) ? 1 : 0;
  lf.lfUnderline = (fStyle & FontStyleBit(fsUnderline)) ? 1 : 0;
  lf.lfStrikeOut = (fStyle & FontStyleBit(fsStrikeOut)) ? 1 : 0;
  lf.lfCharSet = fCharset;
  lf.lfPitchAndFamily = fPitch == fpFixed ? FIXED_PITCH : fPitch == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
  std::strncpy(lf.lfFaceName, fName.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirect(lf);
}
