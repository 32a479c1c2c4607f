// GIS_EarthSelOjectOptions: the look of selected objects.
#pragma once

#include "GIS_EarthTransparent.h"

// Extends the pen and brush options with two flags, each telling whether a selected object keeps
// its normal brush or pen width; construction goes through Clear, so a new object starts with the
// defaults.
class TSelectedOjectOptions : public TEarthPenBrushOptions {
  TR_CLASS(TSelectedOjectOptions, TEarthPenBrushOptions)
  TSelectedOjectOptions() { Clear(); }

  void Clear();
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;

  bool BrushSameWithNormal() const { return fBrushSame; }
  void SetBrushSameWithNormal(bool v);
  bool PenWidthSameWithNormal() const { return fPenWidthSame; }
  void SetPenWidthSameWithNormal(bool v);

 private:
  bool fBrushSame = false;
  bool fPenWidthSame = false;
};
