// A small Earth for the model tests: counts notifications, hands out MRU
// stamps and keeps the cache accounting of the view.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "ClassesStreams.h"
#include "GIS_EarthObjects.h"

// Stores announce themselves through Notify, which keeps sources current; the memory methods then
// add up and trim what those stores hold.
class TTestEarth : public TEarthHost {
 public:
  std::vector<TEarthNotification> notes;
  // Not owned. A store must send gnObjectSourceFree before it goes, or the next memory count would
  // use a dead pointer.
  std::vector<TEarthObjectStore*> sources;
  TSaveMetaDataLocation location = smdWithDataFile;
  Integer reductions = 0;

  // Zero means no limit: CacheUsedDelta then only counts and never unloads.
  TTestEarth() { fCacheCapacity = 0; }
  Integer NextMRU() override { return ++fMRU; }
  void SetDataDirectory(const AnsiString& dir) override { fDataDirectory = dir; }
  void Notify(TEarthNotification n, TObject* sender) override {
    notes.push_back(n);
    if (n == gnObjectSourceCreate) sources.push_back(static_cast<TEarthObjectStore*>(sender));
    if (n == gnObjectSourceFree) sources.erase(std::remove(sources.begin(), sources.end(), sender), sources.end());
  }
  void RedrawLayers() override {}
  bool ProgressMessage(TGISProgressMessage, const AnsiString&) override { return false; }
  void UpdateTotalMemoryInUse() override {
    // Counts afresh from the stores; the zero delta afterwards only applies the limit to the new
    // total.
    fCacheMemoryUsed = 0;
    for (auto* s : sources) fCacheMemoryUsed += s->ObjectInstanceSize();
    CacheUsedDelta(0);
  }
  Integer CacheUsedDelta(Integer delta) override {
    fCacheMemoryUsed += delta;
    // The capacity is in units of 1024 bytes. Going over it trims to a quarter below: capacity 4
    // gives a limit of 4096 and a target of 3072.
    Integer limit = fCacheCapacity * 1024;
    if (fCacheCapacity > 0 && fCacheMemoryUsed > limit) fCacheMemoryUsed = ReduceCacheMemory(limit - limit * 25 / 100);
    return fCacheMemoryUsed;
  }
  // Unloads the least recently used objects until the total falls below target.
  Integer ReduceCacheMemory(Integer target) override {
    ++reductions;
    Integer total = 0;
    TList active;
    for (auto* s : sources) {
      total += s->ObjectInstanceSize();
      s->ListActiveObjects(&active);
    }
    std::vector<TEarthObject*> objs;
    for (Integer i = 0; i < active.Count(); ++i) objs.push_back(static_cast<TEarthObject*>(active.Get(i)));
    // Stamps from NextMRU only grow, so the smallest one marks the object unused for longest.
    std::sort(objs.begin(), objs.end(), [](TEarthObject* a, TEarthObject* b) { return a->MRU() < b->MRU(); });
    for (TEarthObject* o : objs) {
      // With a total of 5000, a target of 3072 and objects of 1000 each, two are unloaded and the
      // loop stops at 3000.
      if (total < target) break;
      // The size is taken before SetObjectData puts the plain data record in the object's place.
      total -= o->ObjectInstanceSize();
      auto* rec = new TEarthObjectData();
      rec->Assign(o);
      o->Parent()->SetObjectData(o->Index(), rec);
    }
    return total;
  }
  TSaveMetaDataLocation SaveMetaDataLocation() override { return location; }
};

// A store that makes its objects on first use, as file-backed stores do.
class TLazyStore : public TEarthObjectStore {
 public:
  using TEarthObjectStore::TEarthObjectStore;
  Integer loads = 0;
  TEarthObject* LoadObject(Integer i, bool isNew) override {
    ++loads;
    auto* o = new TGeoDataObject(this);
    TPointStore* g = o->PointsGroups()->AddNew();
    // The remainder keeps the starting longitude below 180 degrees for any index: object 200
    // starts at 20.
    for (Integer k = 0; k < 50; ++k) g->Add(PointLL((i % 180) * GU_DEGREE + k, k));
    o->SetTitle("lazy" + IntToStr(i));
    return o;
  }
};

// A store with no layer, on the test Earth.
inline TEarthObjectStore* NewStore(TTestEarth& earth) { return new TEarthObjectStore(nullptr, &earth); }

inline std::string BytesOf(TMemoryStream& m) { return std::string(m.Bytes()); }
