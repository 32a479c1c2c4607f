// GIS_EarthTransparent: the pen and brush of the far side of a transparent Earth,
// on the base shared by the option objects that are a pen and a brush.
#pragma once

#include "GIS_ENVPersistent.h"
#include "Graphics.h"

// An owned pen and brush whose changes notify OnChange.
class TEarthPenBrushOptions : public TEarthENVPersistent {
  TR_CLASS(TEarthPenBrushOptions, TEarthENVPersistent)
  TEarthPenBrushOptions();
  ~TEarthPenBrushOptions() override;

  void LoadEnvironment(TGXML_Element* element) override;  // the pen's and brush's attributes
  TGXML_Element* SaveEnvironment() override;

  TPen* Pen() const { return fPen; }
  void SetPen(TPen* p);
  TBrush* Brush() const { return fBrush; }
  void SetBrush(TBrush* b);
  TNotifyEvent OnChange;

 protected:
  void Changed();

 private:
  void PartChanged(TObject*) { Changed(); }
  TPen* fPen;
  TBrush* fBrush;
};

class TEarthTransparent : public TEarthPenBrushOptions {
  TR_CLASS(TEarthTransparent, TEarthPenBrushOptions)
  TEarthTransparent() { Clear(); }
  void Clear();
};
