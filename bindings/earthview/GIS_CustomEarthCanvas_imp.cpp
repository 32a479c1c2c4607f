/*
 * Registers TCustomEarthCanvas and its bitmap information record for scripts. Many drawing methods
 * are bound directly, while handles, addresses and colours pass through small adapters that turn
 * them into integers, and a signature or listed type name keeps their original type visible. The
 * 32-bit pen and brush settings are plain data members, read and written in place without a setter
 * call.
 */
#include <cstdint>

#include "EarthViewBind.h"
#include "EarthViewImports.h"
#include "GIS_CustomEarthCanvas.h"
#include "Gdi.h"
#include "ImportUnit.h"
#include "KernelBind.h"
#include "KernelRecords.h"

// The bitmap information travels whole: its header and colour table are
// nested, so scripts see no fields of it.
template <> struct terrova::marshal::RecordFields<TEarthBitmapInfo> {
  using Record = TEarthBitmapInfo;
  // This is the name scripts see for the record, and the BitmapInfo property lists the same one,
  // so both have to agree.
  static constexpr const char* Name = "TBitmapInfo";
  template <class V> static void Each(V&&) {}
};

using namespace terrova::imports;

namespace {

// Handles travel as integers.
Int64 SelectHandle(TCustomEarthCanvas* c, Int64 handle) { return Int64(c->gSelectObject(HGDIOBJ(handle))); }
Integer DrawTextIn(TCustomEarthCanvas* c, const AnsiString& text, Integer count, const TRect& r, Integer format) {
  // gDrawText gets a local copy, so anything it writes into the rectangle is lost and the caller's
  // r stays as it was. Only the integer result comes back.
  TRect area = r;
  return c->gDrawText(text, count, UINT(format), area);
}

// The start of the pixel memory as an integer (0 without pixels).
Int64 RGBStart(TCustomEarthCanvas* c) { return Int64(reinterpret_cast<std::intptr_t>(c->RGBStart())); }
// Returned by value: the script holds a copy taken at the moment of the read.
TEarthBitmapInfo BitmapInfo(TCustomEarthCanvas* c) { return c->BitmapInfo(); }
// 32-bit colours read as unsigned values.
template <TColor32 TCustomEarthCanvas::*F> Int64 Color32Of(TCustomEarthCanvas* c) { return Int64(c->*F); }
// F is a pointer to a data member, so one pair of templates covers both PenColor32 and
// BrushColor32.
template <TColor32 TCustomEarthCanvas::*F> void SetColor32(TCustomEarthCanvas* c, TColor32 v) { c->*F = v; }
TCanvas* CanvasOf(TCustomEarthCanvas* c) { return c->Canvas(); }
TBitmap32* BitmapOf(TCustomEarthCanvas* c) { return c->Bitmap(); }

}  // namespace

TR_IMPORT_UNIT(GIS_CustomEarthCanvas_imp) {
  u.record<TEarthBitmapInfo>();
  using T = TCustomEarthCanvas;
  auto c = u.cls<T>();
  c.ctor<>("Create");
  QB_METHOD(c, RenderColor);
  QB_METHOD(c, gSetBkMode);
  QB_METHOD(c, gSetBkColor);
  QB_METHOD(c, gSetTextAlign);
  QB_METHOD(c, gSetTextColor);
  // The script-side type is HGDIOBJ although the adapter takes and returns Int64.
  c.methodOf<&SelectHandle>("gSelectObject").signature({{"p0", "HGDIOBJ"}}, "HGDIOBJ");
  QB_METHOD(c, gDrawPixel);
  QB_METHOD(c, gDrawEllipse);
  QB_METHOD(c, gDrawCircle);
  QB_METHOD(c, gDrawRectangle);
  QB_METHOD(c, gDrawRoundRect);
  QB_METHOD(c, gDrawTextOut);
  QB_METHOD(c, gDrawBitMap32);
  QB_METHOD(c, gDrawPixel32);
  QB_METHOD(c, gDrawCircle32);
  QB_METHOD(c, gDrawEllipse32);
  QB_METHOD(c, gDrawRectangle32);
  QB_METHOD(c, gDrawRoundRect32);
  // Record thunks: a nil rectangle or size draws nothing and answers False or 0.
  Listed(QB_METHOD(c, gGetTextExtentPoint), {{"p0", "string", pmConst}, {"p1", "Integer"}, {"p2", "TSize", pmVar}},
         "Boolean", false);
  Listed(QB_METHOD(c, gDrawFocusRect), {{"p0", "TRect", pmConst}}, "Boolean", false);
  Listed(c.methodOf<&DrawTextIn>("gDrawText"),
         {{"p0", "string", pmConst}, {"p1", "Integer"}, {"p2", "TRect", pmConst}, {"p3", "Integer"}}, "Integer", false);
  Listed(QB_METHOD(c, gDrawPicture), {{"p0", "TPicture"}, {"p1", "TRect", pmConst}}, "", false);

  c.prop<&T::ColorAdjustPercent, &T::SetColorAdjustPercent>("ColorAdjustPercent");
  c.prop<&T::ColorAdjustTarget, &T::SetColorAdjustTarget>("ColorAdjustTarget");
  // The same data member is given for reading and for writing; ScreenPixelsPerInch below has one
  // accessor and is read-only.
  c.prop<&T::CanvasPixelsPerInch, &T::CanvasPixelsPerInch>("CanvasPixelsPerInch");
  c.prop<&T::ScreenPixelsPerInch>("ScreenPixelsPerInch");
  c.prop<&T::CanvasWidth, &T::SetCanvasWidth>("CanvasWidth");
  c.prop<&T::CanvasHeight, &T::SetCanvasHeight>("CanvasHeight");
  c.prop<&T::CanvasVersion>("CanvasVersion");
  // The integer is only an address: holding it does not keep the pixel memory alive.
  ListedAs(PropOf<T, &RGBStart>("RGBStart"), "Pointer");
  c.prop<&T::RGBLineWidth>("RGBLineWidth");
  ListedAs(PropOf<T, &BitmapInfo>("BitmapInfo"), "TBitmapInfo");
  PropOf<T, &CanvasOf>("Canvas");
  PropOf<T, &BitmapOf>("Bitmap");
  c.prop<&T::PenWidth32, &T::PenWidth32>("PenWidth32");
  ListedAs(PropOf<T, &Color32Of<&T::PenColor32>, &SetColor32<&T::PenColor32>>("PenColor32"), "TColor32");
  ListedAs(PropOf<T, &Color32Of<&T::BrushColor32>, &SetColor32<&T::BrushColor32>>("BrushColor32"), "TColor32");
  c.prop<&T::BrushPattern32, &T::BrushPattern32>("BrushPattern32");
}
