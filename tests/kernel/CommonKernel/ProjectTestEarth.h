// An Earth without a window for the project's tests and benchmark: the model
// and its layer store.
#pragma once

#include "GIS_Classes.h"
#include "GIS_ClassesLayers.h"

class TProjectTestEarth : public TCustomEarth {
 public:
  TProjectTestEarth() { CreateModel(); }
  ~TProjectTestEarth() override { FreeModel(); }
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
