/*
 * Draws a horizontal bar one inch long with a tick at each end, labelled 0 and the distance that
 * inch covers under the host's current projection. Property setters, and font and pen edits
 * through PartChanged, end in Changed, which hands them on to OnChange. Render takes canvas and
 * projection from the host anew on each call and changes none of the stored settings, which
 * SaveEnvironment and LoadEnvironment carry as XML attributes.
 */
#include "GIS_EarthScaleShower.h"

#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "GIS_EarthGrid.h"
#include "GIS_EarthStreams.h"
#include "SysUtils.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TEarthScaleShower) {
  c.prop("PositionX", &T::PositionX, &T::SetPositionX).Default(150);
  c.prop("PositionY", &T::PositionY, &T::SetPositionY).Default(50);
  c.prop("Visible", &T::Visible, &T::SetVisible);
}

TEarthScaleShower::TEarthScaleShower(TEarthHost* earth) : fEarth(earth), fFont(new TFont()), fPen(new TPen()) {
  // Runs before the two handlers are attached, so setting the defaults raises no notifications
  // from the font or pen.
  Clear();
  fFont->OnChange = MakeMethod<&TEarthScaleShower::PartChanged>(this);
  fPen->OnChange = MakeMethod<&TEarthScaleShower::PartChanged>(this);
}

TEarthScaleShower::~TEarthScaleShower() {
  // Detached first, so that nothing the font or pen does while being deleted can call back into
  // this half-destroyed object.
  fFont->OnChange = {};
  fPen->OnChange = {};
  delete fFont;
  delete fPen;
}

void TEarthScaleShower::Changed() {
  if (OnChange) OnChange(this);
}

void TEarthScaleShower::Clear() {
  fFont->SetSize(8);
  fPen->SetColor(clRed);
  fPositionX = 130;
  fPositionY = 10;
  fUnits = euNauticalMile;
  fVisible = true;
  Changed();
}

void TEarthScaleShower::SetFont(TFont* f) {
  if (f) fFont->Assign(f);
}
void TEarthScaleShower::SetPen(TPen* p) {
  if (p) fPen->Assign(p);
}
void TEarthScaleShower::SetVisible(bool v) { fVisible = v, Changed(); }
void TEarthScaleShower::SetUnits(TEarthUnitTypes u) { fUnits = u, Changed(); }
void TEarthScaleShower::SetPositionX(Integer v) { fPositionX = v, Changed(); }
void TEarthScaleShower::SetPositionY(Integer v) { fPositionY = v, Changed(); }

// From 10 upward the value is rounded to a whole number, so 12.6 gives "13" and the unit; below 10
// it keeps four decimals, so 2.5 gives 2.5000.
AnsiString TEarthScaleShower::LabelFor(Extended v, TEarthUnitTypes units) {
  if (v >= 10) return Format("%d %s", Integer(Round(v)), UnitsToStr(units));
  return FloatToStrF(v, ffNumber, 10, 4) + UnitsToStr(units);
}

void TEarthScaleShower::Render() {
  if (!fVisible || !fEarth) return;
  TEarthCanvas* ec = fEarth->EarthCanvas();
  TCanvas* canvas = ec ? ec->Canvas() : nullptr;
  TEarthProjection* p = fEarth->Projection();
  if (!canvas || !p) return;
  Integer x = ec->CanvasWidth() - fPositionX, y = ec->CanvasHeight() - fPositionY;
  // An offset reaching past the left edge falls back to 150 pixels from the right: width 800 with
  // PositionX 900 gives -100, so x becomes 650.
  if (x < 1) x = ec->CanvasWidth() - 150;
  if (y <= 1) y = ec->CanvasHeight() - 50;
  // The negated, reduced font height is passed as a pixel size: a Height of -11 becomes 8.
  ec->DefFont()->Define(fFont->Name(), fFont->Color(), Integer(Round(-(fFont->Height() / 1.4))), euPixel, 0, fFont->Style());
  ec->DefFont()->RenderAttribute(ec, false);
  HDC dc = ec->CanvasDC();
  Integer oldMode = GetBkMode(dc);
  UINT oldAlign = GetTextAlign(dc);
  ec->gSetBkMode(TRANSPARENT);
  ec->gSetTextAlign(TA_CENTER);
  TSize size{};
  ec->gGetTextExtentPoint("W", 1, size);
  // The extra 4 pixels keep the text clear of the ticks, which rise 3 above the bar.
  Integer h = size.cy + 4;
  ec->gDrawTextOut(x, y - h, "0");
  Integer l = ec->CanvasPixelsPerInch;
  ec->gDrawTextOut(x + l, y - h, LabelFor(EarthUnitsTo(p->UnitsPerInch(), fUnits), fUnits));
  HPEN pen = fPen->CreateHandle();
  HGDIOBJ old = SelectObject(dc, pen);
  const TPoint bar[2] = {{x, y}, {x + l, y}}, left[2] = {{x, y - 3}, {x, y + 3}}, right[2] = {{x + l, y - 3}, {x + l, y + 3}};
  ec->gDrawPolyline(bar, 2);
  ec->gDrawPolyline(left, 2);
  ec->gDrawPolyline(right, 2);
  // The pen must leave the device context before DeleteObject, since GDI does not delete a
  // selected pen.
  SelectObject(dc, old);
  DeleteObject(pen);
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
}

TGXML_Element* TEarthScaleShower::SaveEnvironment() {
  auto* e = new TGXML_Element();
  e->AddIntegerAttribute("PositionX", fPositionX);
  e->AddIntegerAttribute("PositionY", fPositionY);
  e->AddIntegerAttribute("Units", Integer(fUnits));
  e->AddBoolAttribute("Visible", fVisible);
  terrova::SavePenAttributes(e, fPen);
  e->AddAttribute("FontName", fFont->Name());
  e->AddIntegerAttribute("FontSize", fFont->Size());
  e->AddAttribute("FontColor", EarthColorToString(fFont->Color()));
  return e;
}

void TEarthScaleShower::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  // Current values serve as defaults, so absent attributes change nothing.
  SetPositionX(XMLReadInteger(e, "PositionX", fPositionX));
  SetPositionY(XMLReadInteger(e, "PositionY", fPositionY));
  Integer u = XMLReadInteger(e, "Units", Integer(fUnits));
  // A number outside the enumeration is ignored and the present unit stays.
  if (u >= euDegree && u <= euPixel) SetUnits(TEarthUnitTypes(u));
  SetVisible(XMLReadBool(e, "Visible", fVisible));
  terrova::LoadPenAttributes(e, fPen);
  fFont->SetName(XMLReadString(e, "FontName", fFont->Name()));
  fFont->SetSize(XMLReadInteger(e, "FontSize", fFont->Size()));
  fFont->SetColor(EarthStringToColor(XMLReadString(e, "FontColor", EarthColorToString(fFont->Color()))));
}
