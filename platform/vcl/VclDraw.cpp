/*
 * Draws text and solid fills for the controls and changes the canvas's font only when it differs,
 * leaving the canvas with the font or brush last set.
 */
#include "VclDraw.h"

void terrova::vcl::SetCanvasFont(TCanvas* canvas, TFont* font) {
  TFont* f = canvas->Font();
  if (f->Name() == font->Name() && f->Height() == font->Height() && f->Style() == font->Style() &&
      f->Color() == font->Color() && f->Charset() == font->Charset() && f->Pitch() == font->Pitch() &&
      f->Orientation() == font->Orientation() && f->PixelsPerInch() == font->PixelsPerInch())
    return;
  canvas->SetFont(font);
}

void terrova::vcl::FillSolid(TCanvas* canvas, const TRect& r, TColor color) {
  canvas->Brush()->SetColor(color);
  canvas->Brush()->SetStyle(bsSolid);
  canvas->FillRect(r);
}

TCanvas* terrova::vcl::MeasureCanvas() {
  static TCanvas* c = new TCanvas();  // lives for the whole run
  return c;
}

Integer terrova::vcl::DrawTextOn(TCanvas* canvas, const AnsiString& text, TRect& r, Cardinal flags) {
  canvas->TextExtent("");  // selects the font
  HDC dc = canvas->Handle();
  SetTextColor(dc, COLORREF(ColorToRGB(canvas->Font()->Color())));
  SetBkColor(dc, COLORREF(ColorToRGB(canvas->Brush()->Color())));
  SetBkMode(dc, canvas->Brush()->Style() == bsSolid ? OPAQUE : TRANSPARENT);
  // DrawText goes past the canvas's own methods, so this pair announces the change around it.
  canvas->Changing();
  // r is passed by address: with DT_CALCRECT the call writes the measured rectangle there and
  // draws nothing.
  Integer h = ::DrawText(dc, text.data(), Integer(text.size()), &r, flags);
  canvas->Changed();
  return h;
}
