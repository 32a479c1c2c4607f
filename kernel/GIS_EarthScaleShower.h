// GIS_EarthScaleShower: the scale bar of an Earth view, one inch of the output
// near the bottom right corner labelled with the distance it stands for.
#pragma once

#include "GIS_ENVPersistent.h"
#include "Graphics.h"

class TEarthHost;

class TEarthScaleShower : public TEarthENVPersistent {
  TR_CLASS(TEarthScaleShower, TEarthENVPersistent)
  using CtorArg = TEarthHost*;
  explicit TEarthScaleShower(TEarthHost* earth);
  ~TEarthScaleShower() override;

  void Clear();
  void Render();
  void LoadEnvironment(TGXML_Element* element) override;
  TGXML_Element* SaveEnvironment() override;
  // The label for a bar that stands for v units.
  static AnsiString LabelFor(Extended v, TEarthUnitTypes units);

  TEarthHost* Earth() const { return fEarth; }
  TFont* Font() const { return fFont; }
  void SetFont(TFont* f);
  TPen* Pen() const { return fPen; }
  void SetPen(TPen* p);
  bool Visible() const { return fVisible; }
  void SetVisible(bool v);
  TEarthUnitTypes Units() const { return fUnits; }
  void SetUnits(TEarthUnitTypes u);
  Integer PositionX() const { return fPositionX; }  // the bar's left end from the right edge
  void SetPositionX(Integer v);
  Integer PositionY() const { return fPositionY; }  // the bar from the bottom edge
  void SetPositionY(Integer v);
  TNotifyEvent OnChange;

 private:
  void Changed();
  void PartChanged(TObject*) { Changed(); }
  TEarthHost* fEarth;
  bool fVisible = true;
  TEarthUnitTypes fUnits = euNauticalMile;
  TFont* fFont;
  TPen* fPen;
  Integer fPositionX = 130;
  Integer fPositionY = 10;
};
