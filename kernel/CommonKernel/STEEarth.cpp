/*
 * Supplies the timed project events that act on the Earth view. An Execute method finds the view
 * through EarthOf, makes one call on it, with the event's value where one is needed, and returns
 * 0, or -1 when there is no view. InitSTEEarth registers the classes with their display names
 * under one group.
 */
#include "STEEarth.h"

#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "SGTimeEventsEngine.h"

TR_CLASS_IMPL(TTEEarthClear) {}
// This class and the next three publish the same Value under different property names.
TR_CLASS_IMPL(TTEEarthZoom) { c.prop("DeltaZ", &T::Value, &T::SetValue); }
TR_CLASS_IMPL(TTEEarthRotateHor) { c.prop("DeltaX", &T::Value, &T::SetValue); }
TR_CLASS_IMPL(TTEEarthRotateVer) { c.prop("DeltaY", &T::Value, &T::SetValue); }
TR_CLASS_IMPL(TTEEarthSetAltitude) { c.prop("NewAltitude", &T::Value, &T::SetValue); }

namespace {
// The Earth view of the event's project engine, or nil.
TEarth* EarthOf(const TProjectTimeEvent* e) {
  // Both casts can fail: the engine may be of another kind, and its Earth may be a model without
  // the view control. Either case ends in null.
  auto* engine = Cast<TGTimeEventsEngine>(e->Engine());
  return engine ? Cast<TEarth>(engine->Earth()) : nullptr;
}
}  // namespace

Integer TTEEarthClear::Execute() {
  TEarth* earth = EarthOf(this);
  if (!earth) return -1;
  earth->Clear();
  return 0;
}

Integer TTEEarthZoom::Execute() {
  TEarth* earth = EarthOf(this);
  if (!earth) return -1;
  earth->Zoom(Value());
  return 0;
}

// The view's Rotate turns XRotation by its first delta, YRotation by its second.
Integer TTEEarthRotateHor::Execute() {
  TEarth* earth = EarthOf(this);
  if (!earth) return -1;
  earth->Rotate(0, Value());
  return 0;
}

Integer TTEEarthRotateVer::Execute() {
  TEarth* earth = EarthOf(this);
  if (!earth) return -1;
  earth->Rotate(Value(), 0);
  return 0;
}

Integer TTEEarthSetAltitude::Execute() {
  TEarth* earth = EarthOf(this);
  if (!earth) return -1;
  earth->Projection()->SetAltitude(Value());
  return 0;
}

void InitSTEEarth() {
  RegisterTimeEventClasses("Earth", {{"Earth Clear", TTEEarthClear::StaticClass()},
                                     {"Earth Zoom", TTEEarthZoom::StaticClass()},
                                     {"Earth Rotate Horizontal", TTEEarthRotateHor::StaticClass()},
                                     {"Earth Rotate Vertical", TTEEarthRotateVer::StaticClass()},
                                     {"Earth Set Altitude", TTEEarthSetAltitude::StaticClass()}});
}
