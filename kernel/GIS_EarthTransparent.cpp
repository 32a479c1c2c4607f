/*
 * Gives an option object an owned pen and brush and passes a change of either on as one OnChange
 * event. Setting, loading and clearing all work on those same two objects.
 */
#include "GIS_EarthTransparent.h"

#include "GIS_EarthGrid.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TEarthPenBrushOptions) {}
TR_CLASS_IMPL(TEarthTransparent) {}

TEarthPenBrushOptions::TEarthPenBrushOptions() : fPen(new TPen()), fBrush(new TBrush()) {
  fPen->OnChange = MakeMethod<&TEarthPenBrushOptions::PartChanged>(this);
  fBrush->OnChange = MakeMethod<&TEarthPenBrushOptions::PartChanged>(this);
}

// Both handlers are unhooked before the deletes, so neither part can call back into an object that
// is being destroyed.
TEarthPenBrushOptions::~TEarthPenBrushOptions() {
  fPen->OnChange = {};
  fBrush->OnChange = {};
  delete fPen;
  delete fBrush;
}

void TEarthPenBrushOptions::Changed() {
  if (OnChange) OnChange(this);
}

// Copies the settings into the owned pen; the caller keeps its own, and nil is ignored.
void TEarthPenBrushOptions::SetPen(TPen* p) {
  if (p) fPen->Assign(p);
}
void TEarthPenBrushOptions::SetBrush(TBrush* b) {
  if (b) fBrush->Assign(b);
}

TGXML_Element* TEarthPenBrushOptions::SaveEnvironment() {
  auto* e = new TGXML_Element();
  terrova::SavePenAttributes(e, fPen);
  terrova::SaveBrushAttributes(e, fBrush);
  return e;
}

void TEarthPenBrushOptions::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  terrova::LoadPenAttributes(e, fPen);
  terrova::LoadBrushAttributes(e, fBrush);
}

void TEarthTransparent::Clear() {
  Pen()->SetColor(TColor(0x808080));
  Brush()->SetColor(TColor(0xC0C0C0));
}
