// An Earth without a window: the model and its stores, nothing drawn, no
// caches written. For tools and tests that read or build layers.
#pragma once

#include "GIS_Classes.h"
#include "GIS_ClassesLayers.h"

class TWindowlessEarth : public TCustomEarth {
 public:
  TWindowlessEarth() { CreateModel(); }
  ~TWindowlessEarth() override { FreeModel(); }
  Integer NextMRU() override { return ++fMRU; }
  void SetDataDirectory(const AnsiString& dir) override { fDataDirectory = dir; }
  void Notify(TEarthNotification, TObject*) override {}
  void RedrawLayers() override {}
  bool ProgressMessage(TGISProgressMessage, const AnsiString&) override { return false; }
  void UpdateTotalMemoryInUse() override {}
  Integer CacheUsedDelta(Integer d) override { return d; }
  Integer ReduceCacheMemory(Integer t) override { return t; }
  TSaveMetaDataLocation SaveMetaDataLocation() override { return smdDiscard; }
};
