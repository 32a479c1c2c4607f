/*
 * Turns stored colours, widths, styles and font settings into what a canvas draws with.
 * RenderAttribute drives it: the GDI pen, brush and font make a handle through CreateHandle when
 * they have none, remake it when it no longer fits the canvas, and select it, while the 32-bit pen
 * and brush only set values on the canvas. A handle depends on the canvas it was made for, so
 * fCanvas must be set before CreateHandle and must still name the old canvas while DestroyHandle
 * runs. Setters go through Changed and RedrawObject to ask the owner for a repaint; Define and the
 * loaders mostly write the fields directly and leave the handle to the next render. Each class
 * also has a versioned binary form and an XML form of its settings.
 */
#include "GIS_ClassesAttributes.h"

#include <algorithm>

#include "GIS_ClassesCanvas.h"
#include "GIS_EarthStreams.h"
#include "RtlConsts.h"
#include "TypInfo.h"

namespace {
// What the GDI pen and the 32-bit pen publish alike.
template <class T> void PublishPen(terrova::TClassBuilder<T>& c) {
  c.prop("PenColor", &T::PenColor, &T::SetPenColor);
  c.prop("PenWidth", &T::PenWidth, &T::SetPenWidth);
  // Published without a setter because the device width is derived from PenWidth and the unit in
  // CreateHandle.
  c.prop("DrawPenWidth", &T::DrawPenWidth);
}
}  // namespace

TR_CLASS_IMPL(TEarthAttribute) {}
TR_CLASS_IMPL(TEarthPen) { PublishPen(c); }
TR_CLASS_IMPL(TEarthPen32) { PublishPen(c); }
TR_CLASS_IMPL(TEarthBrush) {
  c.prop("BrushBkColor", &T::BrushBkColor, &T::SetBrushBkColor);
  c.prop("BrushColor", &T::BrushColor, &T::SetBrushColor);
  c.prop("BrushStyle", &T::BrushStyle, &T::SetBrushStyle);
}
TR_CLASS_IMPL(TEarthBrush32) {
  c.prop("BrushColor", &T::BrushColor, &T::SetBrushColor);
  c.prop("BrushPattern", &T::BrushPattern, &T::SetBrushPattern);
}
TR_CLASS_IMPL(TEarthFont) {
  c.prop("FontAngle", &T::FontAngle, &T::SetFontAngle);
  c.prop("FontColor", &T::FontColor, &T::SetFontColor);
  c.prop("FontName", &T::FontName, &T::SetFontName);
  c.prop("FontSize", &T::FontSize, &T::SetFontSize);
}

namespace {

// The brush patterns "BRUSH_8" .. "BRUSH_59".
constexpr Byte kBrushPatterns[52][8] = {
    {0x7F, 0xFF, 0xF7, 0xFF, 0x7F, 0xFF, 0xF7, 0xFF}, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF},
    {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}, {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF},
    {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},
    {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}, {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33},
    {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}, {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},
    {0xFC, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3F, 0x7E}, {0xEE, 0xDD, 0xBB, 0x77, 0xEE, 0xDD, 0xBB, 0x77},
    {0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99, 0x33, 0x66}, {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88},
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE}, {0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC, 0x7E},
    {0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE}, {0x33, 0x99, 0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66},
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11}, {0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
    {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}, {0x00, 0x77, 0x77, 0x77, 0x00, 0x77, 0x77, 0x77},
    {0x00, 0x00, 0x33, 0x33, 0x00, 0x00, 0x33, 0x33}, {0x00, 0x55, 0x00, 0x55, 0x00, 0x55, 0x00, 0x55},
    {0x7D, 0xBB, 0xD7, 0xEF, 0xD7, 0xBB, 0x7D, 0xFE}, {0x3C, 0x99, 0xC3, 0xE7, 0xC3, 0x99, 0x3C, 0x7E},
    {0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55, 0xEE}, {0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC},
    {0x4E, 0xCF, 0xFC, 0xE4, 0x27, 0x3F, 0xF3, 0x72}, {0x7F, 0xEF, 0xFD, 0xDF, 0xFE, 0xF7, 0xBF, 0xFB},
    {0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF}, {0x7F, 0xBF, 0xDF, 0xFF, 0xFD, 0xFB, 0xF7, 0xFF},
    {0x7F, 0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF}, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x7D, 0xBB, 0xC6, 0xBB, 0x7D, 0xFE, 0xFE, 0xFE}, {0x07, 0x8B, 0xDD, 0xB8, 0x70, 0xE8, 0xDD, 0x8E},
    {0xAA, 0x5F, 0xBF, 0xBF, 0xAA, 0xF5, 0xFB, 0xFB}, {0xDF, 0xAF, 0x77, 0x77, 0x77, 0x77, 0xFA, 0xFD},
    {0x40, 0xFF, 0x40, 0x40, 0x4F, 0x4F, 0x4F, 0x4F}, {0x00, 0x7F, 0x7F, 0x7F, 0x00, 0xF7, 0xF7, 0xF7},
    {0x55, 0xFF, 0x7F, 0xFF, 0x77, 0xFF, 0x7F, 0xFF}, {0xF7, 0xE3, 0xDD, 0x3E, 0x7F, 0xFE, 0xFD, 0xFB},
    {0x77, 0xEB, 0xDD, 0xBE, 0x77, 0xFF, 0x55, 0xFF}, {0xBF, 0x5F, 0xFF, 0xFF, 0xFB, 0xF5, 0xFF, 0xFF},
    {0xFC, 0x7B, 0xB7, 0xCF, 0xF3, 0xFD, 0xFE, 0xFE}, {0x7F, 0x7F, 0xBE, 0xC1, 0xF7, 0xF7, 0xEB, 0x1C},
    {0xEF, 0xDF, 0xAB, 0x55, 0x00, 0xFD, 0xFB, 0xF7}, {0x88, 0x76, 0x70, 0x70, 0x88, 0x67, 0x07, 0x07},
    {0xFF, 0xF7, 0xEB, 0xD5, 0xAA, 0xD5, 0xEB, 0xF7}, {0xD7, 0xEB, 0xDD, 0xB6, 0x63, 0xC6, 0x6D, 0xBB},
};


// An enumeration byte that must not pass max.
template <class E> E ReadEnum(TEarthStreamReader* r, Integer max) {
  // max is inclusive, so a byte equal to it passes and max + 1 raises EReadError. The byte is
  // unsigned, so no lower check is needed. The XML loaders differ: they clamp an out-of-range
  // style instead of raising.
  Byte b = r->ReadByte();
  if (b > max) throw EReadError(RtlConsts::SReadError);
  return E(b);
}

// RenderColor applies the canvas's colour adjustment, so a handle made with this colour holds only
// for the CanvasVersion it was made under. RenderAttribute compares that version for this reason.
COLORREF RGBOf(TEarthCanvas* c, TColor color) { return COLORREF(ColorToRGB(c->RenderColor(color))); }

TColor ReadXMLColor(TGXML_Element* e, const char* name, TColor def) {
  // The default goes through text and back, so callers can pass the current colour as the value to
  // keep when the element has none.
  return EarthStringToColor(XMLReadString(e, name, EarthColorToString(def)));
}
TEarthUnitTypes ReadXMLUnit(TGXML_Element* e, TEarthUnitTypes def) { return StrToUnits(XMLReadString(e, "Unit", UnitsToStr(def))); }

using TUpdate = terrova::TUpdateScope;

}  // namespace

namespace terrova {
// Style 8 gives entry 0 and style 59 gives entry 51, the last of the 52. The result points into
// the static table and must not be freed.
const Byte* EarthBrushPattern(Integer style) { return style >= 8 && style <= 59 ? kBrushPatterns[style - 8] : nullptr; }
}  // namespace terrova

// ---- the base -------------------------------------------------------------------------------------
TEarthAttribute::~TEarthAttribute() { DestroyHandle(0); }

Integer TEarthAttribute::CanvasAltitude() const {
  // A canvas may have no projection, so both pointers are tested. Pens and fonts store this value
  // when they make a handle and compare it later to see whether a geographic size has gone stale.
  TEarthProjection* p = fCanvas ? fCanvas->Projection() : nullptr;
  return p ? p->Altitude() : 0;
}

void TEarthAttribute::DestroyHandle(Integer stockObject) {
  // Without a handle nothing is selected either, so repeated calls cost nothing and the canvas
  // keeps its current objects.
  if (!fHandle) return;
  // GDI does not delete an object while it is selected into a device context, so a stock object
  // has to replace it first. With 0 the kind of the handle is not known here, so pen, brush and
  // font are all replaced.
  if (fCanvas) {
    if (stockObject == 0) {
      fCanvas->gSelectObject(GetStockObject(BLACK_PEN));
      fCanvas->gSelectObject(GetStockObject(WHITE_BRUSH));
      fCanvas->gSelectObject(GetStockObject(SYSTEM_FONT));
    } else {
      fCanvas->gSelectObject(GetStockObject(stockObject));
    }
  }
  DeleteObject(fHandle);
  fHandle = 0;
}

void TEarthAttribute::RenderAttribute(TEarthCanvas* canvas, bool) {
  if (!canvas) return;
  if (canvas != fCanvas) {
    // Must run before fCanvas changes: the old handle may still be selected in the old canvas, and
    // DestroyHandle puts the stock objects into whatever fCanvas names.
    DestroyHandle(0);
    fCanvas = canvas;
  }
  // Colours are baked into the handle, so a new canvas version makes it obsolete. With
  // fAdjustCount 4 and CanvasVersion 5 the handle is dropped, made again below, and 5 is stored.
  if (fHandle && fAdjustCount != canvas->CanvasVersion()) DestroyHandle(0);
  // CreateHandle may leave fHandle at 0, for instance for a font that is too small. It is then
  // tried again on the next render, and derived classes must test fHandle before selecting it.
  if (!fHandle) CreateHandle();
  fAdjustCount = canvas->CanvasVersion();
}

TEarthAttribute* TEarthAttribute::Clone(TPersistent* owner) {
  // Creates through the run-time class, so a clone of a derived attribute has the same class.
  // Assign copies settings and not the handle; the clone makes its own when it is first rendered.
  auto* a = static_cast<TEarthAttribute*>(ClassType()->Create(owner));
  if (a) a->Assign(this);
  return a;
}

void TEarthAttribute::RedrawObject() {
  // Setters called during an update end here, so a group of changes does not ask for a repaint
  // each time. An owner that is not a TEarthRoot gets no request at all.
  if (Updating()) return;
  if (auto* r = Cast<TEarthRoot>(fOwner)) r->RedrawObject();
}

// ---- TEarthPen -------------------------------------------------------------------------------------
void TEarthPen::Changed() {
  // Replaces an existing pen at once, but makes none before the first render, when there may be no
  // canvas yet.
  if (fHandle) CreateHandle();
  RedrawObject();
}
void TEarthPen::SetPenStyle(TPenStyle s) { fStyle = s, Changed(); }

void TEarthPen::Define(TColor color, TPenStyle style, Integer width, TEarthUnitTypes unit) {
  fColor = color, fStyle = style, fWidth = width, fUnit = unit;
  // Unlike the setters, this asks for no redraw. Dropping the handle is enough for the next
  // RenderAttribute to build a pen from the new values.
  DestroyHandle(BLACK_PEN);
}

bool TEarthPen::Equals(TEarthAttribute* attr) {
  auto* p = Cast<TEarthPen>(attr);
  // The exact class is compared as well, so a pen of a derived class is not equal to a plain one
  // with the same settings.
  return p && p->ClassType() == ClassType() && p->fColor == fColor && p->fStyle == fStyle && p->fWidth == fWidth &&
         p->fUnit == fUnit;
}

void TEarthPen::Assign(TPersistent* source) {
  auto* s = Cast<TEarthPen>(source);
  if (!s) return TEarthAttribute::Assign(source);
  // Each of the four setters below ends in RedrawObject, which returns early while an update is
  // running, so the scope has to span them all.
  TUpdate u(this);
  SetPenColor(s->fColor);
  SetPenStyle(s->fStyle);
  SetPenWidth(s->fWidth);
  SetPenUnit(s->fUnit);
}

void TEarthPen::DestroyHandle(Integer stockObject) {
  // The selection pen is a second GDI object that the base knows nothing about, so it is released
  // here, again after a stock pen has taken its place. The pen's own destructor calls this method
  // because the base destructor can reach only the base version.
  if (fSelectedHandle) {
    if (fCanvas) fCanvas->gSelectObject(GetStockObject(BLACK_PEN));
    DeleteObject(fSelectedHandle);
    fSelectedHandle = 0;
  }
  TEarthAttribute::DestroyHandle(stockObject);
}

void TEarthPen::CreateHandle() {
  // Tests both handles because the selection pen shares this pen's style and device width and must
  // go whenever either is remade.
  if (fHandle || fSelectedHandle) DestroyHandle(BLACK_PEN);
  if (!fCanvas) return;
  fDrawPenWidth = fCanvas->ScaleUnitsToDevice(fWidth, fUnit);
  // Recorded together with the width so that WidthStale can tell when the projection has moved to
  // another altitude.
  fHandleAltitude = CanvasAltitude();
  // The style is passed as a number, so TPenStyle must keep the order of the GDI PS_ constants,
  // with psSolid as 0.
  fHandle = CreatePen(Integer(fStyle), fDrawPenWidth, RGBOf(fCanvas, fColor));
}

void TEarthPen::RenderAttribute(TEarthCanvas* canvas, bool selected) {
  TEarthAttribute::RenderAttribute(canvas, selected);
  if (!canvas) return;
  // The base checks canvas and version but not altitude. A width of 100 in a geographic unit
  // covers another number of pixels after a zoom, while a width in euPixel stays as it is.
  if (WidthStale()) CreateHandle();
  if (!fHandle) return;
  TEarthHost* earth = canvas->Earth();
  // There are three cases: a selected pen that keeps its own width uses fSelectedHandle, any other
  // selected pen uses the Earth's shared selection pen, and an unselected one uses fHandle.
  // fSelectedHandle is made on first need and kept until DestroyHandle. Its colour does not pass
  // through RenderColor, so the canvas adjustment leaves the selection colour alone.
  if (selected && earth->SelectionPenWidthSameWithNormal) {
    if (!fSelectedHandle)
      fSelectedHandle = CreatePen(Integer(fStyle), fDrawPenWidth, COLORREF(ColorToRGB(earth->SelectionPen()->Color())));
    canvas->gSelectObject(fSelectedHandle);
  } else {
    canvas->gSelectObject(selected ? earth->SelectionPenHandle() : fHandle);
  }
  // Keeps the gaps of dashed and dotted pens from being filled with the background colour.
  canvas->gSetBkMode(TRANSPARENT);
}

void TEarthPen::WriteProperties(TEarthStreamWriter* w) {
  w->WriteInteger(1);
  w->WriteInteger(Integer(fColor));
  w->WriteByte(Byte(fStyle));
  w->WriteInteger(fWidth);
  w->WriteByte(Byte(fUnit));
}

void TEarthPen::ReadProperties(TEarthStreamReader* r) {
  // Files above version 1001 have a leading integer, which is read only to move past it. Skipping
  // this read would shift every later field.
  if (giFileVersion > TG_FILEVERSION1001) r->ReadInteger();
  fColor = TColor(r->ReadInteger());
  fStyle = ReadEnum<TPenStyle>(r, psInsideFrame);
  // Before version 400 the width was one byte and had no unit, so it is taken as pixels. Later
  // files hold a four-byte width followed by a unit byte.
  if (giFileVersion < TG_FILEVERSION400) {
    fWidth = r->ReadByte();
    fUnit = euPixel;
  } else {
    fWidth = r->ReadInteger();
    fUnit = ReadEnum<TEarthUnitTypes>(r, euPixel);
  }
  // The fields were set without Changed, so the handle made from the old values is dropped here
  // and the next render makes a new one.
  DestroyHandle(BLACK_PEN);
}

void TEarthPen::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  fColor = ReadXMLColor(e, "Color", fColor);
  // A style outside the range is moved to the nearer end: -1 becomes psSolid and a number above
  // psInsideFrame becomes psInsideFrame.
  fStyle = TPenStyle(std::clamp<Integer>(XMLReadInteger(e, "Style", fStyle), psSolid, psInsideFrame));
  fWidth = XMLReadInteger(e, "Width", fWidth);
  fUnit = ReadXMLUnit(e, fUnit);
  DestroyHandle(BLACK_PEN);
}

TGXML_Element* TEarthPen::SaveEnvironment() {
  auto* e = new TGXML_Element();
  e->AddAttribute("Color", EarthColorToString(fColor));
  e->AddIntegerAttribute("Style", fStyle);
  e->AddIntegerAttribute("Width", fWidth);
  e->AddAttribute("Unit", UnitsToStr(fUnit));
  return e;
}

// ---- TEarthPen32 -------------------------------------------------------------------------------------
void TEarthPen32::Changed() {
  // This class makes no GDI handle, so the canvas is what shows that a device width can be
  // computed. Before the first render there is none and the work waits.
  if (fCanvas) CreateHandle();
  RedrawObject();
}
void TEarthPen32::Define(TColor32 color, Integer width, TEarthUnitTypes unit) { fColor = color, fWidth = width, fUnit = unit; }

bool TEarthPen32::Equals(TEarthAttribute* attr) {
  auto* p = Cast<TEarthPen32>(attr);
  return p && p->ClassType() == ClassType() && p->fColor == fColor && p->fWidth == fWidth && p->fUnit == fUnit;
}

void TEarthPen32::Assign(TPersistent* source) {
  auto* s = Cast<TEarthPen32>(source);
  if (!s) return TEarthAttribute::Assign(source);
  TUpdate u(this);
  SetPenColor(s->fColor);
  SetPenWidth(s->fWidth);
  SetPenUnit(s->fUnit);
}

void TEarthPen32::CreateHandle() {
  if (!fCanvas) return;
  fHandleAltitude = CanvasAltitude();
  // A thin geographic width may scale to 0 at high altitude; at least 1 keeps the line visible. It
  // also leaves 0 free to mean that the width has not been computed, which RenderAttribute tests
  // for.
  fDrawPenWidth = std::max<Integer>(1, fCanvas->ScaleUnitsToDevice(fWidth, fUnit));
}

void TEarthPen32::RenderAttribute(TEarthCanvas* canvas, bool selected) {
  if (!canvas) return;
  // Without a handle the base makes the device width on every call; only a
  // changed canvas or a geographic width at a new altitude needs it.
  if (canvas != fCanvas || WidthStale() || fAdjustCount != canvas->CanvasVersion() ||
      fDrawPenWidth == 0) {
    // CreateHandle reads fCanvas, so it must be set first.
    fCanvas = canvas;
    CreateHandle();
    fAdjustCount = canvas->CanvasVersion();
  }
  TEarthHost* earth = canvas->Earth();
  // A selected pen takes the selection colour in both cases; the flag decides only whether it
  // keeps its own scaled width or takes the selection pen's width as it stands.
  if (selected) {
    canvas->PenColor32 = Color32(ColorToRGB(earth->SelectionPen()->Color()));
    canvas->PenWidth32 = earth->SelectionPenWidthSameWithNormal ? fDrawPenWidth : earth->SelectionPen()->Width();
  } else {
    canvas->PenColor32 = fColor;
    canvas->PenWidth32 = fDrawPenWidth;
  }
}

void TEarthPen32::WriteProperties(TEarthStreamWriter* w) {
  w->WriteInteger(0);
  w->WriteInteger(Integer(fColor));
  w->WriteInteger(fWidth);
  w->WriteByte(Byte(fUnit));
}

void TEarthPen32::ReadProperties(TEarthStreamReader* r) {
  // The leading integer is read at every file version, unlike in TEarthPen, and its value is not
  // used.
  r->ReadInteger();
  fColor = TColor32(r->ReadInteger());
  fWidth = r->ReadInteger();
  fUnit = ReadEnum<TEarthUnitTypes>(r, euPixel);
  // Marks the device width as not computed, so the next RenderAttribute derives it from the new
  // width and unit.
  fDrawPenWidth = 0;
}

void TEarthPen32::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  fColor = TColor32(ReadXMLColor(e, "Color", TColor(fColor)));
  fWidth = XMLReadInteger(e, "Width", fWidth);
  fUnit = ReadXMLUnit(e, fUnit);
  fDrawPenWidth = 0;
}

TGXML_Element* TEarthPen32::SaveEnvironment() {
  auto* e = new TGXML_Element();
  e->AddAttribute("Color", EarthColorToString(TColor(fColor)));
  e->AddIntegerAttribute("Width", fWidth);
  e->AddAttribute("Unit", UnitsToStr(fUnit));
  return e;
}

// ---- TEarthBrush -------------------------------------------------------------------------------------
void TEarthBrush::Changed() {
  if (fHandle) CreateHandle();
  RedrawObject();
}
void TEarthBrush::SetBrushColor(TColor c) { fColor = c, Changed(); }
void TEarthBrush::SetBrushBkColor(TColor c) { fBkColor = c, Changed(); }
void TEarthBrush::SetBrushStyle(TEarthBrushStyle s) { fStyle = s, Changed(); }

void TEarthBrush::Define(TColor color, TEarthBrushStyle style) {
  // Giving both colours the same value selects the transparent background mode in RenderAttribute.
  fColor = fBkColor = color;
  fStyle = style;
  DestroyHandle(0);
}

bool TEarthBrush::Equals(TEarthAttribute* attr) {
  auto* b = Cast<TEarthBrush>(attr);
  return b && b->ClassType() == ClassType() && b->fColor == fColor && b->fBkColor == fBkColor && b->fStyle == fStyle;
}

void TEarthBrush::Assign(TPersistent* source) {
  auto* s = Cast<TEarthBrush>(source);
  if (!s) return TEarthAttribute::Assign(source);
  SetBrushColor(s->fColor);
  SetBrushBkColor(s->fBkColor);
  SetBrushStyle(s->fStyle);
}

void TEarthBrush::CreateHandle() {
  if (fHandle) DestroyHandle(0);
  if (!fCanvas) return;
  if (fStyle >= gbsPattern1) {
    const Byte* rows = terrova::EarthBrushPattern(fStyle);
    // No rows means no handle, and RenderAttribute then returns without selecting a brush.
    if (!rows) return;
    Byte bits[16] = {};
    // CreateBitmap expects each row of a one-bit bitmap to fill whole 16-bit words, so an 8-pixel
    // row takes two bytes. Row 1 goes to bits[2] and row 7 to bits[14]; the odd bytes are padding
    // and stay 0.
    for (Integer y = 0; y < 8; ++y) bits[2 * y] = rows[y];
    HBITMAP bmp = CreateBitmap(8, 8, 1, 1, bits);
    if (!bmp) return;
    fHandle = CreatePatternBrush(bmp);
    // The brush does not need the bitmap once it is made, so it is deleted here to avoid leaking
    // one on each remake.
    DeleteObject(bmp);
    return;
  }
  LOGBRUSH lb;
  lb.lbColor = RGBOf(fCanvas, fColor);
  if (fStyle == gbsSolid) {
    lb.lbStyle = BS_SOLID;
  } else if (fStyle == gbsClear) {
    lb.lbStyle = BS_NULL;
  } else {
    lb.lbStyle = BS_HATCHED;
    // Maps the hatch styles onto the GDI HS_ constants, which start with HS_HORIZONTAL as 0. The
    // styles from gbsHorizontal up to the first pattern must therefore keep the GDI order.
    lb.lbHatch = uintptr_t(fStyle - gbsHorizontal);
  }
  fHandle = CreateBrushIndirect(lb);
}

void TEarthBrush::RenderAttribute(TEarthCanvas* canvas, bool selected) {
  TEarthAttribute::RenderAttribute(canvas, selected);
  if (!canvas || !fHandle) return;
  TEarthHost* earth = canvas->Earth();
  if (selected && !earth->SelectionBrushSameWithNormal) {
    canvas->gSelectObject(earth->SelectionBrushHandle());
    return;
  }
  // Equal colours mean there is no separate background, so the mode is transparent and the
  // canvas's background colour is left alone.
  if (fBkColor == fColor) {
    canvas->gSetBkMode(TRANSPARENT);
  } else {
    canvas->gSetBkMode(OPAQUE);
    canvas->gSetBkColor(canvas->RenderColor(fBkColor));
  }
  // For solid, clear and hatched styles this overrides the mode set above, so hatch gaps show what
  // lies beneath whatever fBkColor is. A one-bit pattern brush has no colours of its own: GDI
  // paints its 0 bits in the text colour and its 1 bits in the background colour, which is why the
  // brush colour is set as text colour.
  if (fStyle < gbsPattern1) canvas->gSetBkMode(TRANSPARENT);
  else canvas->gSetTextColor(canvas->RenderColor(fColor));
  canvas->gSelectObject(fHandle);
}

void TEarthBrush::WriteProperties(TEarthStreamWriter* w) {
  w->WriteInteger(1);
  w->WriteInteger(Integer(fColor));
  w->WriteInteger(Integer(fBkColor));
  w->WriteByte(Byte(fStyle));
}

void TEarthBrush::ReadProperties(TEarthStreamReader* r) {
  if (giFileVersion > TG_FILEVERSION1001) r->ReadInteger();
  fColor = TColor(r->ReadInteger());
  // Files before version 405 hold one colour only. Using it for the background too gives the
  // transparent mode, as Define does.
  fBkColor = giFileVersion < TG_FILEVERSION405 ? fColor : TColor(r->ReadInteger());
  fStyle = ReadEnum<TEarthBrushStyle>(r, gbsPattern50);
  DestroyHandle(0);
}

void TEarthBrush::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  fColor = ReadXMLColor(e, "Color", fColor);
  // The default is the colour just read and not the old background, so an element with only Color
  // ends up with both colours equal. The two reads must stay in this order.
  fBkColor = ReadXMLColor(e, "BkColor", fColor);
  fStyle = TEarthBrushStyle(std::clamp<Integer>(XMLReadInteger(e, "Style", fStyle), gbsSolid, gbsPattern50));
  DestroyHandle(0);
}

TGXML_Element* TEarthBrush::SaveEnvironment() {
  auto* e = new TGXML_Element();
  e->AddAttribute("Color", EarthColorToString(fColor));
  e->AddAttribute("BkColor", EarthColorToString(fBkColor));
  e->AddIntegerAttribute("Style", fStyle);
  return e;
}

// ---- TEarthBrush32 -------------------------------------------------------------------------------------
TEarthBrush32::TEarthBrush32(TPersistent* owner) : TEarthAttribute(owner), fPattern(new TBitmap32()) {
  // The bitmap is handed out by BrushPattern and can be edited there, so its change event is what
  // leads to a redraw.
  fPattern->OnChange = TNotifyEvent::Bind<&TEarthBrush32::PatternChanged>(this);
}

TEarthBrush32::~TEarthBrush32() {
  // Cleared first so that the bitmap cannot call back into this brush while it is being destroyed.
  fPattern->OnChange = {};
  delete fPattern;
}

void TEarthBrush32::SetBrushColor(TColor32 c) {
  fColor = c;
  RedrawObject();
}

void TEarthBrush32::SetBrushPattern(TBitmap32* b) {
  if (!b) fPattern->SetSize(0, 0);
  else if (b != fPattern) fPattern->Assign(b);
}

bool TEarthBrush32::Equals(TEarthAttribute* attr) {
  auto* b = Cast<TEarthBrush32>(attr);
  return b && b->ClassType() == ClassType() && b->fColor == fColor;
}

void TEarthBrush32::Assign(TPersistent* source) {
  auto* s = Cast<TEarthBrush32>(source);
  if (!s) return TEarthAttribute::Assign(source);
  SetBrushColor(s->fColor);
}

void TEarthBrush32::RenderAttribute(TEarthCanvas* canvas, bool selected) {
  if (!canvas) return;
  fCanvas = canvas;
  TEarthHost* earth = canvas->Earth();
  if (selected && !earth->SelectionBrushSameWithNormal) {
    TBrush* b = earth->SelectionBrush();
    // A clear selection brush becomes a colour with zero alpha, which is fully transparent. The
    // pattern is removed as well, so the selection is drawn in one plain colour.
    canvas->BrushColor32 = b->Style() == bsClear ? 0x00FFFFFF : Color32(ColorToRGB(b->Color()));
    canvas->BrushPattern32 = nullptr;
  } else {
    canvas->BrushColor32 = fColor;
    // The canvas gets a pointer to the bitmap, which the brush goes on owning.
    canvas->BrushPattern32 = fPattern;
  }
}

void TEarthBrush32::WriteProperties(TEarthStreamWriter* w) {
  w->WriteInteger(1);
  w->WriteInteger(Integer(fColor));
  w->WriteBirmap32(fPattern);
}

void TEarthBrush32::ReadProperties(TEarthStreamReader* r) {
  Integer flag = r->ReadInteger();
  fColor = TColor32(r->ReadInteger());
  // With a zero flag no bitmap follows in the stream, and the current pattern stays.
  if (flag != 0) r->ReadBirmap32(fPattern);
}

void TEarthBrush32::LoadEnvironment(TGXML_Element* e) {
  if (e) fColor = TColor32(ReadXMLColor(e, "Color", TColor(fColor)));
}

TGXML_Element* TEarthBrush32::SaveEnvironment() {
  auto* e = new TGXML_Element();
  e->AddAttribute("Color", EarthColorToString(TColor(fColor)));
  return e;
}

// ---- TEarthFont -------------------------------------------------------------------------------------
void TEarthFont::Changed() {
  // Only drops the font, where the pen and brush rebuild theirs at once. The six setters run by
  // Assign therefore create no fonts in between; the next render makes one.
  DestroyHandle(SYSTEM_FONT);
  RedrawObject();
}
void TEarthFont::SetFontUnit(TEarthUnitTypes u) { fUnit = u, Changed(); }
void TEarthFont::SetFontColor(TColor c) { fColor = c, Changed(); }
void TEarthFont::SetFontSize(Integer s) { fSize = s, Changed(); }
void TEarthFont::SetFontAngle(Integer a) { fAngle = a, Changed(); }
void TEarthFont::SetFontStyle(TFontStyles s) { fStyle = s, Changed(); }
void TEarthFont::SetFontName(const AnsiString& n) { fName = n, Changed(); }

void TEarthFont::Define(const AnsiString& name, TColor color, Integer size, TEarthUnitTypes unit, Integer angle, TFontStyles style) {
  fName = name, fColor = color, fSize = size, fUnit = unit, fAngle = angle;
  // The only setter used here, and it comes after the other fields are written, so the redraw it
  // asks for sees all the new values.
  SetFontStyle(style);
  DestroyHandle(SYSTEM_FONT);
}

bool TEarthFont::Equals(TEarthAttribute* attr) {
  auto* f = Cast<TEarthFont>(attr);
  return f && f->ClassType() == ClassType() && SameText(f->fName, fName) && f->fColor == fColor && f->fStyle == fStyle &&
         f->fUnit == fUnit && f->fSize == fSize && f->fAngle == fAngle;
}

void TEarthFont::Assign(TPersistent* source) {
  auto* s = Cast<TEarthFont>(source);
  if (!s) return TEarthAttribute::Assign(source);
  TUpdate u(this);
  SetFontName(s->fName);
  SetFontColor(s->fColor);
  SetFontStyle(s->fStyle);
  SetFontUnit(s->fUnit);
  SetFontSize(s->fSize);
  SetFontAngle(s->fAngle);
}

void TEarthFont::CreateHandle() {
  if (fHandle) DestroyHandle(SYSTEM_FONT);
  if (!fCanvas) return;
  // Stored before the size test below, so a font too small to draw still records the altitude it
  // was judged at.
  fHandleAltitude = CanvasAltitude();
  Integer a = fCanvas->FontRenderHeight(fSize, fUnit);
  TEarthHost* earth = fCanvas->Earth();
  if (a < earth->GetMinTextHeight()) return;  // too small to draw
  Integer maxH = earth->GetMaxTextHeight();
  // The limit applies before the 1.4 factor. With a maximum of 20, a height of 50 becomes 20 and
  // lfHeight becomes -28; 0 or a negative maximum means no limit.
  if (maxH > 0 && maxH < a) a = maxH;
  LOGFONT lf;
  // A negative lfHeight asks GDI for a character height instead of a cell height. A height of 10
  // gives -14.
  lf.lfHeight = Integer(Round(a * -1.4));
  // Both fields are in tenths of a degree, so 900 draws text upwards. They are set alike because
  // GDI's default graphics mode expects escapement and orientation to agree.
  lf.lfEscapement = lf.lfOrientation = fAngle;
  lf.lfWeight = fStyle & FontStyleBit(fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = fStyle & FontStyleBit(fsItalic) ? 1 : 0;
  lf.lfUnderline = fStyle & FontStyleBit(fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = fStyle & FontStyleBit(fsStrikeOut) ? 1 : 0;
  // Cuts a long name to LF_FACESIZE - 1 characters, which leaves room for the terminating zero.
  size_t n = std::min<size_t>(fName.size(), LF_FACESIZE - 1);
  std::copy_n(fName.data(), n, lf.lfFaceName);
  fHandle = CreateFontIndirect(lf);
}

void TEarthFont::RenderAttribute(TEarthCanvas* canvas, bool selected) {
  TEarthAttribute::RenderAttribute(canvas, selected);
  if (!canvas) return;
  // A size in pixels does not depend on the altitude, so only other units need a new font after a
  // zoom. The old one is destroyed first because the new size may fall below the minimum and yield
  // no font at all.
  if (fUnit != euPixel && CanvasAltitude() != fHandleAltitude) {
    DestroyHandle(SYSTEM_FONT);
    CreateHandle();
  }
  if (!fHandle) return;
  canvas->gSelectObject(fHandle);
  canvas->gSetTextAlign(TA_LEFT);
  // Text in a selected object takes the selection pen's colour, without the canvas's colour
  // adjustment.
  canvas->gSetTextColor(selected ? canvas->Earth()->SelectionPen()->Color() : canvas->RenderColor(fColor));
  canvas->gSetBkMode(TRANSPARENT);
}

void TEarthFont::WriteProperties(TEarthStreamWriter* w) {
  w->WriteInteger(1);
  w->WriteInteger(Integer(fColor));
  w->WriteByte(Byte(fUnit));
  w->WriteSmallInt(SmallInt(fSize));
  w->WriteSmallInt(SmallInt(fAngle));
  w->WriteByte(fStyle);
  w->WriteShortString(fName);
}

void TEarthFont::ReadProperties(TEarthStreamReader* r) {
  if (giFileVersion > TG_FILEVERSION1001) r->ReadInteger();
  fColor = TColor(r->ReadInteger());
  fUnit = ReadEnum<TEarthUnitTypes>(r, euPixel);
  SetFontSize(r->ReadSmallInt());
  SetFontAngle(r->ReadSmallInt());
  // Keeps the low four bits only, so 0x13 becomes 0x03. This field is written directly;
  // SetFontName below runs Changed and so drops a font made from the old values.
  fStyle = TFontStyles(r->ReadByte() & 0x0F);
  SetFontName(r->ReadShortString());
}

void TEarthFont::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  fName = XMLReadString(e, "Name", fName);
  fColor = ReadXMLColor(e, "Color", fColor);
  fStyle = TFontStyles(XMLReadInteger(e, "Style", fStyle) & 0x0F);
  fSize = XMLReadInteger(e, "Size", fSize);
  fAngle = XMLReadInteger(e, "Angle", fAngle);
  fUnit = ReadXMLUnit(e, fUnit);
  DestroyHandle(SYSTEM_FONT);
}

TGXML_Element* TEarthFont::SaveEnvironment() {
  auto* e = new TGXML_Element();
  e->AddAttribute("Name", fName);
  e->AddAttribute("Color", EarthColorToString(fColor));
  e->AddIntegerAttribute("Style", fStyle);
  e->AddIntegerAttribute("Size", fSize);
  e->AddIntegerAttribute("Angle", fAngle);
  e->AddAttribute("Unit", UnitsToStr(fUnit));
  return e;
}

void GIS_ClassesAttributes_Initialize() {
  // TEarthAttribute is left out because it is abstract and cannot be created from its class.
  for (TClass c : {TEarthPen::StaticClass(), TEarthPen32::StaticClass(), TEarthBrush::StaticClass(),
                   TEarthBrush32::StaticClass(), TEarthFont::StaticClass()})
    terrova::GisRegisterClass(c);
}
