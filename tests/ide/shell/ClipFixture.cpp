/*
 * Puts a small hand-built sample of a named kind on a clipboard, and turns what a paste of that
 * kind yields into one line of text that can be compared. The two halves share only the clipboard
 * and the kind string. Each makes its own earth and stores, and those of the copy are gone when it
 * returns, so a paste has nothing but the clipboard's content to work from.
 */
#include "ClipFixture.h"

#include <memory>

#include "ExtCtrls.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjects.h"
#include "GIS_Presenters.h"
#include "GIS_WindowlessEarth.h"
#include "TerrovaClipboard.h"

namespace st {
namespace {
std::string Points(TPointStore* g) {
  std::string s;
  for (Integer i = 0; i < g->Count(); ++i) {
    TPointLL p = g->AsLL(i);
    s += (i ? " " : "") + std::to_string(p.iLongX) + "," + std::to_string(p.iLatY);
  }
  return s;
}

// Writes the count first, so an empty store reads "0:" and differs from the "" of a missing kind.
// Only group 0 of an object is shown, and an object of another class becomes "?".
std::string Objects(TEarthObjectStore* store) {
  std::string s = std::to_string(store->Count()) + ":";
  for (Integer i = 0; i < store->Count(); ++i) {
    auto* o = dynamic_cast<TGeoDataObject*>(store->GetObject(i));
    s += " " + (o ? o->Title() + "[" + Points(o->PointsGroups()->Group(0)) + "]" : std::string("?"));
  }
  return s;
}

void Fill(TEarthLayer* layer) {
  for (Integer k = 0; k < 2; ++k) {
    auto* o = new TGeoDataObject(layer->Objects());
    o->SetTitle(k ? "second" : "first");
    TPointStore* g = o->PointsGroups()->AddNew();
    g->Add(PointLL(GU_DEGREE * (k + 1), -GU_DEGREE));
    // The extra 17 is no whole or half degree, so a paste that rounds coordinates changes the
    // text.
    g->Add(PointLL(GU_DEGREE * 3 + 17, GU_DEGREE / 2));
  }
  new TPointPresenter(layer->Presenters(), 3);
  new TPointPresenter(layer->Presenters(), 4);
}
}  // namespace

const std::vector<std::string>& ClipKinds() {
  // A kind added here needs a branch in both functions below: without one the copy does nothing
  // and the description is "unknown kind".
  static const std::vector<std::string> kinds{"objects", "presenters", "layers", "groups", "points", "component"};
  return kinds;
}

void CopyFixture(TTerrovaClipboard* clipboard, const std::string& kind) {
  TWindowlessEarth earth;
  TEarthLayer* layer = earth.Layers()->AddNew();
  layer->SetName("Rivers");
  Fill(layer);
  TList list;
  if (kind == "objects") {
    for (Integer i = 0; i < layer->Objects()->Count(); ++i) list.Add(layer->Objects()->GetObject(i));
    clipboard->CopyObjects(&list);
  } else if (kind == "presenters") {
    for (Integer i = 0; i < layer->Presenters()->Count(); ++i) list.Add(layer->Presenters()->Presenters(i));
    clipboard->CopyPresenters(&list);
  } else if (kind == "layers") {
    clipboard->CopyLayer(layer);
  } else if (kind == "groups") {
    TGroupsStore groups;
    groups.AddNew()->Add(PointLL(1, 2));
    TPointStore* g = groups.AddNew();
    g->SetStoreHeight(true);
    g->Add(TPointLL{-30, 40, 500});
    g->Add(TPointLL{-30, 40, 500});  // a repeat stays
    clipboard->CopyGroups(&groups);
  } else if (kind == "points") {
    TPointStore points;
    points.Add(PointLL(GU_DEGREE, 7));
    points.Add(PointLL(-GU_DEGREE * 179, GU_DEGREE * 89));
    clipboard->CopyPoints(&points);
  } else if (kind == "component") {
    // The timer has no owner and dies with this branch, so the copy must be complete when
    // CopyComponent returns.
    TTimer timer(nullptr);
    timer.SetName("Ticker");
    timer.SetInterval(250);
    clipboard->CopyComponent(&timer);
  }
}

std::string PasteDescription(TTerrovaClipboard* clipboard, const std::string& kind) {
  TWindowlessEarth earth;
  TEarthLayer* layer = earth.Layers()->AddNew();
  if (kind == "objects") {
    if (!clipboard->HasObjects()) return "";
    clipboard->PasteObjects(layer->Objects());
    return Objects(layer->Objects());
  }
  if (kind == "presenters") {
    if (!clipboard->HasPresenters()) return "";
    clipboard->PastePresenters(layer->Presenters());
    std::string s = std::to_string(layer->Presenters()->Count()) + ":";
    for (Integer i = 0; i < layer->Presenters()->Count(); ++i)
      s += std::string(" ") + layer->Presenters()->Presenters(i)->ClassName();
    return s;
  }
  if (kind == "layers") {
    if (!clipboard->HasLayers()) return "";
    // The earth already has the layer added above, so the pasted one is expected at index 1, the
    // count taken before the paste. Any other growth is reported as a number, such as "layers: 0".
    Integer before = earth.Layers()->Count();
    clipboard->PasteLayers(earth.Layers());
    if (earth.Layers()->Count() != before + 1) return "layers: " + std::to_string(earth.Layers()->Count() - before);
    TEarthLayer* pasted = earth.Layers()->GetLayer(before);
    return pasted->Name() + " " + Objects(pasted->Objects()) + " presenters " +
           std::to_string(pasted->Presenters()->Count());
  }
  if (kind == "groups") {
    if (!clipboard->HasGroups()) return "";
    TGroupsStore groups;
    clipboard->PasteGroups(&groups);
    std::string s = std::to_string(groups.Count()) + ":";
    for (Integer i = 0; i < groups.Count(); ++i) {
      TPointStore* g = groups.Group(i);
      // The height comes from the first point alone. The fixture's groups, pasted intact, read "2:
      // [1,2] [-30,40 -30,40 h500]".
      s += " [" + Points(g) + (g->StoreHeight() ? " h" + std::to_string(g->AsLL(0).iHeightZ) : "") + "]";
    }
    return s;
  }
  if (kind == "points") {
    if (!clipboard->HasPoints()) return "";
    TPointStore points;
    clipboard->PastePoints(&points);
    return Points(&points);
  }
  if (kind == "component") {
    // The pasted component belongs to the caller, so it is held here and deleted on return. The
    // interval is added only for a TTimer.
    std::unique_ptr<TComponent> c(clipboard->PasteComponent());
    if (!c) return "";
    auto* t = dynamic_cast<TTimer*>(c.get());
    return std::string(c->ClassName()) + " " + c->Name() + (t ? " " + std::to_string(t->Interval()) : "");
  }
  return "unknown kind";
}
}  // namespace st
