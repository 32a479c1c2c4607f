/*
 * Passes timer ticks on only while both pointers are set; destruction disables and clears the
 * engine before dropping them.
 */
#include "SGTimeEventsEngine.h"

TR_CLASS_IMPL(TGTimeEventsEngine) {}

TGTimeEventsEngine::~TGTimeEventsEngine() {
  SetEnabled(false);
  Clear();
  fGISEngine = nullptr;
  fEarth = nullptr;
}

void TGTimeEventsEngine::DoTimer(TObject* Sender) {
  if (fGISEngine && fEarth) TBaseTimeEventsEngine::DoTimer(Sender);
}

void InitSGTimeEventsEngine() { RegisterClass(TGTimeEventsEngine::StaticClass()); }
