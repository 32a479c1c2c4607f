/*
 * Fills polygons by comparing each object's Value with a list of upper bounds and taking the brush
 * of the first bound that holds it. RenderObject gets that brush from GetBrush, applies it with
 * the one shared pen, and draws the chains. Bounds are set by the caller, read from a stream or
 * element, or placed by CalcBreakValues, which runs CalcStatistics first and works from the Stat
 * fields it leaves. Nothing here sorts the list, so bounds set by hand need to ascend. The
 * presenter owns its breaks and each break owns its brush.
 */
#include "GIS_PresenterThematic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesCanvas.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjects.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TThematicBreak) {
  c.prop("BreakBrush", &T::BreakBrush, &T::SetBreakBrush);
  c.prop("BreakValue", &T::BreakValue, &T::SetBreakValue);
}
TR_CLASS_IMPL(TPolygonThematicPresenter) {
  c.prop("BreakCount", &T::BreakCount, &T::SetBreakCount);
  c.prop("NoDataValue", &T::NoDataValue, &T::SetNoDataValue);
  c.prop("NoDataBrush", &T::NoDataBrush, &T::SetNoDataBrush);
  c.prop("PolygonPen", &T::PolygonPen, &T::SetPolygonPen);
}

namespace {
// A break, brush and value after the presenter body: at least a double and a brush.
constexpr Integer kMinBreakBytes = 9;
}  // namespace

// ---- TThematicBreak ---------------------------------------------------------------------------------------
TThematicBreak::TThematicBreak() : fBreakBrush(new TEarthBrush(this)) {}
TThematicBreak::~TThematicBreak() { delete fBreakBrush; }

void TThematicBreak::SetBreakBrush(TEarthBrush* b) {
  // The brush is copied into the owned one, so the caller keeps b; null leaves the present brush
  // as it is.
  if (b) fBreakBrush->Assign(b);
}

void TThematicBreak::LoadEnvironment(TGXML_Element* e) {
  if (!e) return;
  fBreakValue = Double(XMLReadFloat(e, "BreakValue", fBreakValue));
  if (TGXML_Element* b = XMLFindElement(e, "BreakBrush", 0)) fBreakBrush->LoadEnvironment(b);
}

TGXML_Element* TThematicBreak::SaveEnvironment() {
  auto* e = new TGXML_Element();
  e->AddFloatAttribute("BreakValue", fBreakValue);
  e->AddElement("BreakBrush", fBreakBrush->SaveEnvironment());
  return e;
}

// ---- TPolygonThematicPresenter ------------------------------------------------------------------------------
TPolygonThematicPresenter::TPolygonThematicPresenter(TEarthPresenterStore* store, Integer id)
    : TEarthPresenter(store, id), fPolygonPen(new TEarthPen(this)), fNoDataBrush(new TEarthBrush(this)) {
  fName = ClassName();
}

TPolygonThematicPresenter::~TPolygonThematicPresenter() {
  SetBreakCount(0);
  delete fNoDataBrush;
  delete fPolygonPen;
}

void TPolygonThematicPresenter::SetBreakCount(Integer n) {
  // A negative count means none. Shrinking frees breaks from the end, so the first n keep their
  // bounds and brushes; growing adds breaks whose bound is 0.
  n = std::max(n, 0);
  while (BreakCount() > n) {
    delete fBreaks.back();
    fBreaks.pop_back();
  }
  while (BreakCount() < n) fBreaks.push_back(new TThematicBreak());
}

TThematicBreak* TPolygonThematicPresenter::Breaks(Integer index) {
  if (index < 0 || index >= BreakCount())
    throw EEarthException(Format("TPolygonThematicPresenter.Breaks: Bad break index %d", index));
  return fBreaks[size_t(index)];
}

void TPolygonThematicPresenter::SetNoDataBrush(TEarthBrush* b) {
  if (b) fNoDataBrush->Assign(b);
}
void TPolygonThematicPresenter::SetPolygonPen(TEarthPen* p) {
  if (p) fPolygonPen->Assign(p);
}

TEarthBrush* TPolygonThematicPresenter::GetBrush(Double value) {
  if (value == fNoDataValue) return fNoDataBrush;
  // With bounds 10, 20 and 30, a value of 10 takes the first brush, 10.5 the second, and 31 falls
  // through to fNoDataBrush. A NaN fails each comparison and ends there too.
  for (TThematicBreak* b : fBreaks)
    if (value <= b->BreakValue()) return b->BreakBrush();
  return fNoDataBrush;
}

void TPolygonThematicPresenter::RenderObject(TEarthHost*, TEarthObject* obj, TEarthObjectStateSet state) {
  auto* g = Cast<TGeoDataObject>(obj);
  TEarthCanvas* c = fEarth->EarthCanvas();
  if (Updating() || !g || !c) return;
  bool selected = HasState(state, osSelected);
  GetBrush(g->Value)->RenderAttribute(c, selected);
  fPolygonPen->RenderAttribute(c, selected);
  // This changes the object itself, which stays closed after drawing; the osClosed bit below tells
  // the canvas the same for this call.
  g->SetClosed(true);
  c->RenderChainStore(g->PointsGroups(), TEarthObjectStateSet(state | OSS(osClosed)), 0, 1);
}

void TPolygonThematicPresenter::Assign(TPersistent* source) {
  auto* s = Cast<TPolygonThematicPresenter>(source);
  if (!s) return TEarthPresenter::Assign(source);
  if (s == this) return;
  // Matching the count first gives each index in the loop below a break on both sides.
  SetBreakCount(s->BreakCount());
  fNoDataValue = s->fNoDataValue;
  fNoDataBrush->Assign(s->fNoDataBrush);
  for (Integer i = 0; i < BreakCount(); ++i) {
    fBreaks[size_t(i)]->SetBreakValue(s->fBreaks[size_t(i)]->BreakValue());
    fBreaks[size_t(i)]->BreakBrush()->Assign(s->fBreaks[size_t(i)]->BreakBrush());
  }
}

std::vector<Double> TPolygonThematicPresenter::Values(TEarthLayer* layer, Integer presenterID) {
  std::vector<Double> r;
  // A null layer, or one without an object store, gives an empty list. CalcStatistics and the
  // percentile case both use this filter, so they see the same values.
  TEarthObjectStore* s = layer ? layer->ObjectsOrNil() : nullptr;
  if (!s) return r;
  for (Integer j = 0; j < s->Count(); ++j) {
    if (s->GetPresenterID(j) != presenterID) continue;
    Double v = s->GetValue(j);
    if (v != fNoDataValue) r.push_back(v);
  }
  return r;
}

void TPolygonThematicPresenter::CalcStatistics(TEarthLayer* layer, Integer presenterID) {
  // Starting from opposite infinities lets the first value replace both bounds. With no values
  // StatMin stays above StatMax, which is what CalcBreakValues tests for.
  StatMax = -std::numeric_limits<Double>::infinity();
  StatMin = std::numeric_limits<Double>::infinity();
  StatSum = 0;
  std::vector<Double> values = Values(layer, presenterID);
  for (Double v : values) {
    StatMin = std::min(StatMin, v);
    StatMax = std::max(StatMax, v);
    StatSum += v;
  }
  if (values.empty()) return;
  Extended n = Extended(values.size());
  StatMean = Double(StatSum / n);
  Extended squares = 0;
  // The deviations need the finished mean, hence a second pass. The divisor is n, not n - 1: for
  // 2, 4 and 6 the mean is 4, the squares add up to 8, and the deviation is the root of 8 / 3,
  // about 1.63.
  for (Double v : values) squares += (Extended(v) - StatMean) * (Extended(v) - StatMean);
  StatStdDev = Double(std::sqrt(squares / n));
}

void TPolygonThematicPresenter::CalcBreakValues(TThematicBreakType breakType, TEarthLayer* layer) {
  CalcStatistics(layer, fPresenterID);
  for (TThematicBreak* b : fBreaks) b->SetBreakValue(0);
  Integer n = BreakCount(), a = n - 1;
  // Without breaks or values there is nothing to place (infinite bounds are no bounds).
  if (n == 0 || !(StatMin <= StatMax)) return;
  switch (breakType) {
    case btRange:
      // Values from 0 to 100 with five breaks give the bounds 0, 25, 50, 75 and 100, so the first
      // holds just the minimum. A single break takes the maximum, which also avoids dividing by a
      // = 0.
      for (Integer d = 0; d < n; ++d) fBreaks[size_t(d)]->SetBreakValue(a == 0 ? StatMax : (StatMax - StatMin) / a * d + StatMin);
      break;
    case btStdDev:
      // The integer a / 2 puts a bound on the mean: five breaks run from two deviations below to
      // two above, four breaks from one below to two above.
      for (Integer d = 0; d < n; ++d) fBreaks[size_t(d)]->SetBreakValue(StatMean - StatStdDev * (a / 2) + StatStdDev * d);
      break;
    case btPercentile: {
      std::vector<Double> v = Values(layer, fPresenterID);
      std::sort(v.begin(), v.end());
      // Duplicates go first, so the bounds are spaced over distinct values and not over objects.
      v.erase(std::unique(v.begin(), v.end()), v.end());
      Integer p = Integer(v.size());
      if (p == 0) break;
      // The step is a whole number: ten distinct values and four breaks give (10 - 1) / 3 = 3, so
      // the bounds are v[3] and v[6] here, then v[9] twice, the second time from the line after
      // the loop. With fewer distinct values than breaks the step is 0 and the earlier bounds all
      // equal the smallest value. With one break the loop, and so the division, is skipped.
      for (Integer c = 1; c <= a; ++c) fBreaks[size_t(c - 1)]->SetBreakValue(v[size_t(c * ((p - 1) / a))]);
      fBreaks[size_t(a)]->SetBreakValue(v[size_t(p - 1)]);
      break;
    }
  }
}

void TPolygonThematicPresenter::GradientBreakColors(TColor color1, TColor color2) {
  Integer n = BreakCount();
  for (Integer i = 0; i < n; ++i) {
    TColor c = 0;
    for (Integer k = 0; k < 3; ++k) {
      Integer c1 = Integer((uint32_t(color1) >> (8 * k)) & 0xFF), c2 = Integer((uint32_t(color2) >> (8 * k)) & 0xFF);
      // Each colour byte is graded on its own, and the step may be negative. From 0 to 200 over
      // three breaks gives 0, 100 and 200; the last break lands exactly on color2.
      Integer step = n > 1 ? MulDiv(i, c2 - c1, n - 1) : 0;
      c |= TColor(uint32_t(c1 + step) & 0xFF) << (8 * k);
    }
    fBreaks[size_t(i)]->BreakBrush()->SetBrushColor(c);
  }
}

void TPolygonThematicPresenter::WriteProperties(TEarthStreamWriter* w) {
  TEarthPresenter::WriteProperties(w);
  fPolygonPen->WriteProperties(w);
  fNoDataBrush->WriteProperties(w);
  w->WriteDouble(fNoDataValue);
  w->WriteInteger(BreakCount());
  for (TThematicBreak* b : fBreaks) {
    w->WriteDouble(b->BreakValue());
    b->BreakBrush()->WriteProperties(w);
  }
}

void TPolygonThematicPresenter::ReadProperties(TEarthStreamReader* r) {
  TEarthPresenter::ReadProperties(r);
  if (fReadVersion < 2) return;  // the older form: the presenter body alone
  fPolygonPen->ReadProperties(r);
  fNoDataBrush->ReadProperties(r);
  fNoDataValue = r->ReadDouble();
  Integer count = r->ReadInteger();
  // The count is checked before SetBreakCount allocates that many breaks.
  r->CheckCount(count, kMinBreakBytes);
  SetBreakCount(count);
  for (TThematicBreak* b : fBreaks) {
    b->SetBreakValue(r->ReadDouble());
    b->BreakBrush()->ReadProperties(r);
  }
}

void TPolygonThematicPresenter::LoadEnvironment(TGXML_Element* e) {
  TEarthPresenter::LoadEnvironment(e);
  if (!e) return;
  // The breaks of the element replace the present ones; an element without a Break child leaves
  // the list empty.
  SetBreakCount(0);
  fNoDataValue = Double(XMLReadFloat(e, "NoDataValue", fNoDataValue));
  if (TGXML_Element* b = XMLFindElement(e, "NoDataBrush", 0)) fNoDataBrush->LoadEnvironment(b);
  for (Integer line = 0; line < e->Count(); ++line) {
    TGXML_Element* child = e->Child(line);
    if (!child || e->Get(line) != "Break") continue;
    fBreaks.push_back(new TThematicBreak());
    fBreaks.back()->LoadEnvironment(child);
  }
}

TGXML_Element* TPolygonThematicPresenter::SaveEnvironment() {
  TGXML_Element* e = TEarthPresenter::SaveEnvironment();
  e->AddFloatAttribute("NoDataValue", fNoDataValue);
  e->AddElement("NoDataBrush", fNoDataBrush->SaveEnvironment());
  for (TThematicBreak* b : fBreaks) e->AddElement("Break", b->SaveEnvironment());
  return e;
}

void GIS_PresenterThematic_Initialize() { terrova::GisRegisterClass(TPolygonThematicPresenter::StaticClass()); }
