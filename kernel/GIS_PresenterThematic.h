// GIS_PresenterThematic: polygons coloured by a numeric value of each object
// (its Value) through an ordered list of breaks, with statistics of the
// objects that use the presenter to place the breaks.
#pragma once

#include <vector>

#include "GIS_ClassesPresenters.h"

class TEarthPen;
class TEarthBrush;

TR_ENUM(TThematicBreakType, btRange, btStdDev, btPercentile)

// One break: its inclusive upper bound and the brush of the values up to it.
class TThematicBreak : public TEarthRoot {
  TR_CLASS(TThematicBreak, TEarthRoot)
  TThematicBreak();
  ~TThematicBreak() override;

  virtual void LoadEnvironment(TGXML_Element* element);
  virtual TGXML_Element* SaveEnvironment();

  Double BreakValue() const { return fBreakValue; }
  void SetBreakValue(Double v) { fBreakValue = v; }
  TEarthBrush* BreakBrush() const { return fBreakBrush; }
  void SetBreakBrush(TEarthBrush* b);

 private:
  Double fBreakValue = 0;
  TEarthBrush* fBreakBrush;
};

class TPolygonThematicPresenter : public TEarthPresenter {
  TR_CLASS(TPolygonThematicPresenter, TEarthPresenter)
  explicit TPolygonThematicPresenter(TEarthPresenterStore* store, Integer id = 0);
  ~TPolygonThematicPresenter() override;

  void RenderObject(TEarthHost* earth, TEarthObject* obj, TEarthObjectStateSet state) override;
  // After the presenter body (record version 2): the polygon pen, the no-data
  // brush and value, and the breaks. Bodies of version 1 hold none of them.
  void WriteProperties(TEarthStreamWriter* writer) override;
  void ReadProperties(TEarthStreamReader* reader) override;
  GIS_VIEW_FILE_OVERRIDES

  // The statistics of the values of layer's objects whose presenter id is
  // presenterID (NoDataValue left out); unchanged when there is none.
  void CalcStatistics(TEarthLayer* layer, Integer presenterID);
  // Places the breaks from the statistics of this presenter's objects; they
  // stay 0 when the objects have no value.
  void CalcBreakValues(TThematicBreakType breakType, TEarthLayer* layer);
  // Break colours graded from color1 to color2 (one break: color1).
  void GradientBreakColors(TColor color1, TColor color2);
  // NoDataBrush for NoDataValue or a value above every bound, else the first
  // break whose bound is not below value.
  TEarthBrush* GetBrush(Double value);

  Integer BreakCount() const { return Integer(fBreaks.size()); }
  void SetBreakCount(Integer n);
  TThematicBreak* Breaks(Integer index);  // raises EEarthException outside 0..BreakCount-1
  Double NoDataValue() const { return fNoDataValue; }
  void SetNoDataValue(Double v) { fNoDataValue = v; }
  TEarthBrush* NoDataBrush() const { return fNoDataBrush; }
  void SetNoDataBrush(TEarthBrush* b);
  TEarthPen* PolygonPen() const { return fPolygonPen; }
  void SetPolygonPen(TEarthPen* p);

  Double StatMax = 0, StatMin = 0;
  Extended StatSum = 0;
  Double StatMean = 0, StatStdDev = 0;

 protected:
  Integer BodyVersion() override { return 2; }

 private:
  // The values of layer's objects with presenterID, NoDataValue left out.
  std::vector<Double> Values(TEarthLayer* layer, Integer presenterID);
  TEarthPen* fPolygonPen;
  TEarthBrush* fNoDataBrush;
  Double fNoDataValue = -1.0;
  std::vector<TThematicBreak*> fBreaks;
};

// Registers the presenter class of this unit (an entry of InitKernelForTerrova).
void GIS_PresenterThematic_Initialize();
