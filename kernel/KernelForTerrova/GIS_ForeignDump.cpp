/*
 * Loads a foreign layer file into an Earth without a window and turns the first layer's store,
 * objects and points into text. The import may open dialogs, so a scoped dialog service answers
 * them in place of a user and is removed on exit. Objects with point groups list their points; the
 * others give one centroid line.
 */
#include "GIS_ForeignDump.h"

#include <cstdio>

#include "DialogService.h"
#include "GIS_ClassesLayers.h"
#include "GIS_DbFieldSelector.h"
#include "GIS_EarthObjects.h"
#include "GIS_LayerUtils.h"
#include "GIS_WindowlessEarth.h"

namespace {
// A windowless Earth that keeps count of its cache memory.
class TDumpEarth : public TWindowlessEarth {
 public:
  // The running total is the return value; ReduceCacheMemory below reports the same total and
  // frees nothing.
  Integer CacheUsedDelta(Integer delta) override { return fCacheMemoryUsed += delta; }
  Integer ReduceCacheMemory(Integer) override { return fCacheMemoryUsed; }
};

// Picks the title field in the field selector; the E00 options stay as they are.
class TDumpAnswers : public TDialogService, public terrova::TFormAnswers {
 public:
  // Installs itself and keeps the service it replaced for the destructor to put back, so such
  // objects must end in reverse order of creation.
  explicit TDumpAnswers(Integer column) : fColumn(column), fPrevious(SetDialogService(this)) {}
  ~TDumpAnswers() override { SetDialogService(fPrevious); }
  TModalResult MessageDlg(const TDialogQuestion& q) override { return ModalResultOf(q.DefaultButton); }
  TModalResult AnswerForm(TCustomForm* form) override {
    auto* selector = dynamic_cast<TGISDbFieldSelector*>(form);
    if (!selector) return mrOk;
    // A column outside the list, including the default -1, cancels the selector. Other forms were
    // already answered with mrOk.
    if (fColumn < 0 || fColumn >= selector->ListBox1->Count()) return mrCancel;
    selector->ListBox1->SetItemIndex(fColumn);
    // Runs the list's own double-click handler on the selected row; the modal result is read only
    // afterwards.
    selector->ListBox1DblClick(selector->ListBox1);
    return selector->ModalResult();
  }

 private:
  Integer fColumn;
  TDialogService* fPrevious;
};

AnsiString Degrees(const TPointLL& p) {
  char b[64];
  std::snprintf(b, sizeof b, "%.7f %.7f", double(p.iLongX) / GU_DEGREE, double(p.iLatY) / GU_DEGREE);
  return b;
}
}  // namespace

namespace terrova {
AnsiString DumpForeignFile(const AnsiString& fileName, Integer titleColumn) {
  // Must stand before the load so that the dialogs find it. Being declared first, it also outlives
  // the Earth.
  TDumpAnswers answers(titleColumn);
  TDumpEarth earth;
  if (!LayerNewFromAnyFile(earth.Layers(), fileName))
    throw EEarthException("Not a layer file that can be read: " + fileName);
  TEarthLayer* layer = earth.Layers()->Layer(0);
  TEarthObjectStore* store = layer->Objects();
  AnsiString out = "layer \"" + layer->Name() + "\" store " + store->ClassName() + " objects " +
                   IntToStr(store->Count()) + " presenters " + IntToStr(store->Presenters()->Count()) + "\n";
  for (Integer i = 0; i < store->Count(); ++i) {
    TEarthObject* o = store->GetObject(i);
    out += "object " + IntToStr(i + 1) + " " + o->ClassName() + " title \"" + o->Title() + "\" id " + IntToStr(o->ID()) +
           (o->Closed() ? " closed" : "") + " presenter " + IntToStr(o->PresenterID()) + "\n";
    auto* g = dynamic_cast<TGeoDataObject*>(o);
    // Covers both an object of another class and one whose groups are empty.
    if (!g || g->PointsGroups()->Count() == 0) {
      out += "  centroid " + Degrees(o->GetCentroid()) + "\n";
      continue;
    }
    for (Integer k = 0; k < g->PointsGroups()->Count(); ++k) {
      TPointStore* points = g->PointsGroups()->Group(k);
      out += "  group " + IntToStr(k + 1) + " points " + IntToStr(points->Count()) + "\n";
      for (Integer j = 0; j < points->Count(); ++j) out += "    " + Degrees(points->AsLL(j)) + "\n";
    }
  }
  return out;
}
}  // namespace terrova
