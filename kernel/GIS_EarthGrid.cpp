/*
 * Draws the meridians and parallels of an Earth view on its canvas and keeps their steps,
 * visibility and pen. The setters of steps, mode and visibility store a value and then call
 * Changed, which passes the news on through OnChange; an edit made straight on the pen arrives
 * there too, through PenChanged. Render takes canvas and projection afresh from the Earth host on
 * each call. The settings travel to and from a view file as attributes of one element, the pen's
 * among them.
 */
#include "GIS_EarthGrid.h"

#include "GIS_ClassesCanvas.h"
#include "GIS_EarthStreams.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TEarthGrid) {
  c.prop("DrawMode", &T::DrawMode, &T::SetDrawMode);
  c.prop("LatitudeStep", &T::LatitudeStep, &T::SetLatitudeStep).Default(15);
  c.prop("LongitudeStep", &T::LongitudeStep, &T::SetLongitudeStep).Default(15);
  c.prop("Visible", &T::Visible, &T::SetVisible);
}

namespace terrova {
void SavePenAttributes(TGXML_Element* e, TPen* pen) {
  e->AddAttribute("PenColor", EarthColorToString(pen->Color()));
  e->AddIntegerAttribute("PenWidth", pen->Width());
  e->AddIntegerAttribute("PenMode", Integer(pen->Mode()));
  e->AddIntegerAttribute("PenStyle", Integer(pen->Style()));
}

// A missing attribute reads as the pen's present value, so an element with few attributes changes
// just what it names.
void LoadPenAttributes(TGXML_Element* e, TPen* pen) {
  pen->SetColor(EarthStringToColor(XMLReadString(e, "PenColor", EarthColorToString(pen->Color()))));
  pen->SetWidth(XMLReadInteger(e, "PenWidth", pen->Width()));
  Integer mode = XMLReadInteger(e, "PenMode", Integer(pen->Mode()));
  // Tested before the cast, so a number outside the enumeration leaves the mode as it was.
  if (mode >= pmBlack && mode <= pmNotXor) pen->SetMode(TPenMode(mode));
  Integer style = XMLReadInteger(e, "PenStyle", Integer(pen->Style()));
  if (style >= psSolid && style <= psInsideFrame) pen->SetStyle(TPenStyle(style));
}

void SaveBrushAttributes(TGXML_Element* e, TBrush* brush) {
  e->AddAttribute("BrushColor", EarthColorToString(brush->Color()));
  e->AddIntegerAttribute("BrushStyle", Integer(brush->Style()));
}

void LoadBrushAttributes(TGXML_Element* e, TBrush* brush) {
  brush->SetColor(EarthStringToColor(XMLReadString(e, "BrushColor", EarthColorToString(brush->Color()))));
  Integer style = XMLReadInteger(e, "BrushStyle", Integer(brush->Style()));
  if (style >= bsSolid && style <= bsDiagCross) brush->SetStyle(TBrushStyle(style));
}
}  // namespace terrova

// Clear runs before the pen is hooked up, so setting its first colour does not come back through
// PenChanged.
TEarthGrid::TEarthGrid(TEarthHost* earth) : fEarth(earth), fPen(new TPen()) {
  Clear();
  fPen->OnChange = MakeMethod<&TEarthGrid::PenChanged>(this);
}

// The handler goes first, so nothing the pen does while it is deleted can call into a
// half-destroyed grid.
TEarthGrid::~TEarthGrid() {
  fPen->OnChange = {};
  delete fPen;
}

void TEarthGrid::Changed() {
  if (OnChange) OnChange(this);
}

void TEarthGrid::Clear() {
  fPen->SetColor(TColor(0xC0C0C0));
  fLatitudeStep = 15;
  fLongitudeStep = 15;
  fDrawMode = gdInFront;
  fVisible = true;
  Changed();
}

void TEarthGrid::SetPen(TPen* p) {
  if (p) fPen->Assign(p);
}

// Keeps fVisible in step: gdNone hides the grid, either other mode shows it.
void TEarthGrid::SetDrawMode(TGridDraw m) {
  fDrawMode = m;
  fVisible = m != gdNone;
  Changed();
}

void TEarthGrid::SetVisible(bool v) {
  fVisible = v;
  fDrawMode = v ? gdInFront : gdNone;
  Changed();
}

void TEarthGrid::SetLatitudeStep(Integer degrees) {
  // A step of 0 is valid and switches these lines off in Render; a refused value fires no
  // OnChange.
  if (degrees < 0 || degrees > 89) return;
  fLatitudeStep = degrees;
  Changed();
}

void TEarthGrid::SetLongitudeStep(Integer degrees) {
  if (degrees < 0 || degrees > 179) return;
  fLongitudeStep = degrees;
  Changed();
}

void TEarthGrid::Render() {
  TEarthCanvas* c = fEarth ? fEarth->EarthCanvas() : nullptr;
  TEarthProjection* p = fEarth ? fEarth->Projection() : nullptr;
  if (!c || !p) return;
  const Integer longSteps = std::max(2, p->GraticuleLongSteps), latSteps = std::max(2, p->GraticuleLatSteps);
  if (fLongitudeStep > 0) {
    const Int64 step = Int64(fLongitudeStep) * GU_DEGREE;
    // 180 degrees is left out because it is the same meridian as -180: a step of 15 gives 24
    // lines, from -180 to 165. The 64-bit counter keeps the last addition, which passes 180, from
    // wrapping.
    for (Int64 lon = -GU_180_DEGREE; lon < GU_180_DEGREE; lon += step)
      c->RenderLine(PointLL(Integer(lon), -89 * GU_DEGREE), PointLL(Integer(lon), 89 * GU_DEGREE), longSteps);
  }
  if (fLatitudeStep > 0) {
    const Int64 step = Int64(fLatitudeStep) * GU_DEGREE;
    for (Int64 lat = 0; lat < 85 * GU_DEGREE; lat += step)
      for (Integer sign : {1, -1}) {
        Integer y = Integer(sign * lat);
        // Each parallel is two halves from longitude 0, ending one unit short of 180 degrees, so
        // neither touches or crosses the date line.
        c->RenderLine(PointLL(0, y), PointLL(GU_180_DEGREE - 1, y), latSteps);
        c->RenderLine(PointLL(0, y), PointLL(-(GU_180_DEGREE - 1), y), latSteps);
      }
  }
}

TGXML_Element* TEarthGrid::SaveEnvironment() {
  auto* e = new TGXML_Element();
  e->AddIntegerAttribute("LatitudeStep", fLatitudeStep);
  e->AddIntegerAttribute("LongitudeStep", fLongitudeStep);
  e->AddIntegerAttribute("DrawMode", Integer(fDrawMode));
  e->AddBoolAttribute("Visible", fVisible);
  terrova::SavePenAttributes(e, fPen);
  return e;
}

void TEarthGrid::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  SetLatitudeStep(XMLReadInteger(e, "LatitudeStep", fLatitudeStep));
  SetLongitudeStep(XMLReadInteger(e, "LongitudeStep", fLongitudeStep));
  Integer mode = XMLReadInteger(e, "DrawMode", Integer(fDrawMode));
  if (mode >= gdNone && mode <= gdInFront) SetDrawMode(TGridDraw(mode));
  SetVisible(XMLReadBool(e, "Visible", fVisible));
  terrova::LoadPenAttributes(e, fPen);
}
