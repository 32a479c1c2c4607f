// Inside the control layer: drawing helpers of the controls' painting.
#pragma once

#include "Graphics.h"

namespace terrova::vcl {
// DrawText on a canvas with its font, font colour and brush (a clear brush
// draws no text background).
Integer DrawTextOn(TCanvas* canvas, const AnsiString& text, TRect& r, Cardinal flags);
// Gives the canvas the font unless it has an equal one already (a new font
// handle is made only when the font really changes).
void SetCanvasFont(TCanvas* canvas, TFont* font);
// Fills r with a solid brush of the colour (the canvas keeps that brush).
void FillSolid(TCanvas* canvas, const TRect& r, TColor color);
// A canvas without a surface for measuring text (one for the whole run, main thread).
TCanvas* MeasureCanvas();
}  // namespace terrova::vcl
