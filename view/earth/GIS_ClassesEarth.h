// GIS_Classes's Earth control: the abstract Earth view, a control that is the
// host of its model. Its questions are the readers' forms.
#pragma once

#include "GIS_Classes.h"
#include "GIS_CustomEarthBase.h"

class TCustomEarth : public TCustomEarthBase, public TEarthHost {
  TR_CLASS(TCustomEarth, TCustomEarthBase)
  explicit TCustomEarth(TComponent* AOwner = nullptr);

  // Both the control's and the model's invalidation.
  void Invalidate() override { TCustomEarthBase::Invalidate(); }
  TCustomEarth* EarthControl() override { return this; }
  terrova::TEarthQuestions& Questions() override;
  // Draws the current picture onto canvas, stretched into r (nothing without
  // a canvas, a picture or an area).
  virtual void RenderToCanvas(TCanvas* canvas, const TRect& r);

  // The model's layers, not the control's overlay layers.
  using TEarthHost::Layers;

 protected:
  using TEarthHost::fLayers;
};
