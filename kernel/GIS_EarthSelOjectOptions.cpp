/*
 * Holds two switches on top of the pen and brush options it inherits, and saves and loads them
 * with the base settings in one XML element. Both setters finish with Changed.
 */
#include "GIS_EarthSelOjectOptions.h"

#include "TypInfo.h"

TR_CLASS_IMPL(TSelectedOjectOptions) {
  c.prop("BrushSameWithNormal", &T::BrushSameWithNormal, &T::SetBrushSameWithNormal);
  c.prop("PenWidthSameWithNormal", &T::PenWidthSameWithNormal, &T::SetPenWidthSameWithNormal);
}

void TSelectedOjectOptions::Clear() {
  // TColor keeps red in its low byte, so this is pure red and the brush below is a pale yellow.
  Pen()->SetColor(TColor(0x0000FF));
  Brush()->SetColor(TColor(0xBFFFFF));
  fBrushSame = false;
  fPenWidthSame = false;
  Changed();
}

void TSelectedOjectOptions::SetBrushSameWithNormal(bool v) { fBrushSame = v, Changed(); }
void TSelectedOjectOptions::SetPenWidthSameWithNormal(bool v) { fPenWidthSame = v, Changed(); }

TGXML_Element* TSelectedOjectOptions::SaveEnvironment() {
  TGXML_Element* e = TEarthPenBrushOptions::SaveEnvironment();
  e->AddBoolAttribute("BrushSameWithNormal", fBrushSame);
  e->AddBoolAttribute("PenWidthSameWithNormal", fPenWidthSame);
  return e;
}

void TSelectedOjectOptions::LoadEnvironment(TGXML_Element* e) {
  // The base part is loaded first; a missing switch keeps its current value.
  if (!e) return;
  TEarthPenBrushOptions::LoadEnvironment(e);
  SetBrushSameWithNormal(XMLReadBool(e, "BrushSameWithNormal", fBrushSame));
  SetPenWidthSameWithNormal(XMLReadBool(e, "PenWidthSameWithNormal", fPenWidthSame));
}
