// GIS_EarthGrid: the graticule of an Earth view, drawn behind or in front of
// the layers with the canvas's pen.
#pragma once

#include "GIS_ENVPersistent.h"
#include "Graphics.h"

class TEarthHost;

TR_ENUM(TGridDraw, gdNone, gdBehind, gdInFront)

class TEarthGrid : public TEarthENVPersistent {
  TR_CLASS(TEarthGrid, TEarthENVPersistent)
  using CtorArg = TEarthHost*;
  explicit TEarthGrid(TEarthHost* earth);
  ~TEarthGrid() override;

  void Clear();
  void Render();
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;

  TEarthHost* Earth() const { return fEarth; }
  TPen* Pen() const { return fPen; }
  void SetPen(TPen* p);
  TGridDraw DrawMode() const { return fDrawMode; }
  void SetDrawMode(TGridDraw m);
  bool Visible() const { return fVisible; }
  void SetVisible(bool v);
  Integer LatitudeStep() const { return fLatitudeStep; }
  void SetLatitudeStep(Integer degrees);  // 0..89, others ignored
  Integer LongitudeStep() const { return fLongitudeStep; }
  void SetLongitudeStep(Integer degrees);  // 0..179, others ignored
  TNotifyEvent OnChange;

 private:
  void Changed();
  void PenChanged(TObject*) { Changed(); }
  TEarthHost* fEarth;
  TPen* fPen;
  TGridDraw fDrawMode = gdInFront;
  Integer fLatitudeStep = 15;
  Integer fLongitudeStep = 15;
  bool fVisible = true;
};

namespace terrova {
// The view-file attributes of a pen and a brush, shared by the option objects.
void SavePenAttributes(TGXML_Element* e, TPen* pen);
void LoadPenAttributes(TGXML_Element* e, TPen* pen);
void SaveBrushAttributes(TGXML_Element* e, TBrush* brush);
void LoadBrushAttributes(TGXML_Element* e, TBrush* brush);
}  // namespace terrova
