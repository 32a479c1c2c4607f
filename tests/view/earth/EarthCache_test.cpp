// The view's cache: frames and mapping under a small cache on the Earth control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GIS_Earth.h"
#include "GIS_Presenters.h"
#include "GisTestEarth.h"

namespace {

// A store of rings on a grid over the world, made on first use and counted.
class TRingStore : public TEarthObjectStore {
 public:
  using TEarthObjectStore::TEarthObjectStore;
  Integer reads = 0;
  TEarthObject* LoadObject(Integer i, bool) override {
    ++reads;
    auto* o = new TGeoDataObject(this);
    TPointStore* g = o->PointsGroups()->AddNew();
    Integer x = (i % 20) * 18 - 171, y = (i / 20) * 15 - 70;
    for (Integer k = 0; k < 20; ++k)
      g->Add(PointLL((x + 4 * std::cos(k * M_PI / 10)) * GU_DEGREE, (y + 4 * std::sin(k * M_PI / 10)) * GU_DEGREE));
    o->SetClosed(true);
    o->SetPresenterID(1);
    o->SetTitle("ring" + IntToStr(i));
    return o;
  }
};

// A layer larger than the cache: a frame reads each object it draws once (its
// titles find it loaded), and the cache is back under its limit afterwards.
TEST(LayerFrames, AFrameOverALargeLayerReadsEachObjectOnce) {
  TEarth e;
  e.SetSize(400, 200);
  e.Projection()->SetProjectionClass("TMercatorPrj");
  e.Projection()->SetScaleFactor(0);
  e.SetCacheCapacity(16);
  TEarthLayer* l = e.Layers()->AddNew();
  new TPolygonPresenter(l->Presenters(), 1);
  auto* s = new TRingStore(l, &e);
  l->SetObjects(s);
  const Integer n = 200;
  s->SetCount(n);
  for (Integer i = 0; i < n; ++i) s->GetObject(i);  // mapped: the records keep the MERs
  Integer kept = 0;
  for (Integer i = 0; i < n; ++i) kept += Cast<TEarthObject>(s->GetObjectData(i)) != nullptr;
  ASSERT_LT(kept, n / 2);
  for (Integer frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    s->reads = 0;
    e.RenderFrame();
    EXPECT_GT(s->reads, n / 2);
    EXPECT_LE(s->reads, n);
    EXPECT_LE(e.CacheMemoryUsed(), 16 * 1024);
  }
}

// Mapping records under a small cache: the view reduces once per batch of
// released memory, whatever it cannot release (the records that stand for
// unloaded objects, objects added to a store, a large selection), and every
// reduction reaches its target.
TEST(ObjectStore, MappingUnderASmallCacheReducesOncePerBatch) {
  enum TBeside { bRecords, bAddedObjects, bSelection };
  const struct {
    TBeside beside;
    Integer records;
  } cases[] = {{bRecords, 4000}, {bAddedObjects, 300}, {bSelection, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beside);
    TEarth e;
    e.SetCacheCapacity(32);
    const Integer limit = 32 * 1024, n = c.records;
    TEarthLayer* l = e.Layers()->AddNew();
    auto* s = new TLazyStore(l, &e);
    l->SetObjects(s);
    s->SetCount(n);
    if (c.beside == bAddedObjects) {
      TEarthObjectStore* other = e.Layers()->AddNew()->Objects();
      for (Integer i = 0; i < 400; ++i) new TGeoDataObject(other);
    }
    std::vector<TEarthObject*> selected;
    Integer first = 0;
    if (c.beside == bSelection)
      for (; first < 40; ++first) {
        selected.push_back(s->GetObject(first));
        selected.back()->SetSelected(true);
      }
    Integer reductions = 0;
    struct Counter {
      Integer* n;
      void Reduce(TObject*) { ++*n; }
    } counter{&reductions};
    e.OnReduceCacheMemory = MakeMethod<&Counter::Reduce>(&counter);
    Integer one = 0, most = 0;
    for (Integer i = first; i < n; ++i) {
      one = std::max(one, s->GetObject(i)->ObjectInstanceSize());
      most = std::max(most, e.CacheMemoryUsed());
    }
    EXPECT_LE(most, limit);
    // A quarter of the limit, less one object, is loaded between two reductions.
    EXPECT_GT(reductions, 0);
    EXPECT_LE(reductions, (n - first) * one / (limit / 4 - one) + 1);
    for (TEarthObject* o : selected) EXPECT_EQ(static_cast<TEarthObjectData*>(o), s->GetObjectData(o->Index()));
    EXPECT_NE(Cast<TEarthObject>(s->GetObjectData(n - 1)), nullptr);
  }
}

// A frame holds the cache: what it loads stays loaded until it ends, up to a
// bound of some capacities; past it the cache is reduced as the frame reads on.
TEST(ObjectStore, AFrameHoldsTheCacheUpToABound) {
  constexpr Integer kKiB = 16;
  const Integer bound = kKiB * 1024 * TCustomEarth::HeldCapacities;
  for (Integer n : {60, 3000}) {
    SCOPED_TRACE(n);
    TEarth e;
    e.SetCacheCapacity(kKiB);
    TEarthLayer* l = e.Layers()->AddNew();
    auto* s = new TLazyStore(l, &e);
    l->SetObjects(s);
    s->SetCount(n);
    Integer one = 0, most = 0;
    e.HoldCache();
    for (Integer i = 0; i < n; ++i) {
      one = std::max(one, s->GetObject(i)->ObjectInstanceSize());
      most = std::max(most, s->ObjectInstanceSize());
    }
    EXPECT_EQ(s->loads, n);
    if (Int64(n) * one < bound) {
      // A frame within the bound keeps all it read.
      for (Integer i = 0; i < n; ++i) EXPECT_NE(Cast<TEarthObject>(s->GetObjectData(i)), nullptr) << i;
    } else {
      EXPECT_LE(most, bound + one);
    }
    e.ReleaseCache();
    EXPECT_LE(e.CacheMemoryUsed(), kKiB * 1024);
    EXPECT_LE(s->ObjectInstanceSize(), kKiB * 1024);
  }
}

}  // namespace
