// The project's time-events engine: it ticks only when it knows the GIS
// engine and the Earth view of the project.
#pragma once

#include "GIS_Classes.h"
#include "SBaseTimeEventsEngine.h"

class TGISEngine;

class TGTimeEventsEngine : public TBaseTimeEventsEngine {
  TR_CLASS(TGTimeEventsEngine, TBaseTimeEventsEngine)
  explicit TGTimeEventsEngine(TComponent* AOwner) : TBaseTimeEventsEngine(AOwner) {}
  ~TGTimeEventsEngine() override;

  TGISEngine* GISEngine() const { return fGISEngine; }
  void SetGISEngine(TGISEngine* v) { fGISEngine = v; }
  TCustomEarth* Earth() const { return fEarth; }
  void SetEarth(TCustomEarth* v) { fEarth = v; }

  void DoTimer(TObject* Sender) override;

 private:
  TGISEngine* fGISEngine = nullptr;
  TCustomEarth* fEarth = nullptr;
};

void InitSGTimeEventsEngine();
