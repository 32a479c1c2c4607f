/*
 * Time events that move the Earth view when the timeline executes them. Each Execute hands its
 * action, and its stored value where it has one, to ActOnEarth, which finds the Earth through the
 * event's engine and passes the action to the shared view link. The result is 0 when the link
 * accepted the action and -1 otherwise.
 */
#include "STEEarth.h"

#include "EarthViewLink.h"
#include "SGTimeEventsEngine.h"

TR_CLASS_IMPL(TTEEarthClear) {}
// The base class stores one Value; each kind publishes it under a name of its own.
TR_CLASS_IMPL(TTEEarthZoom) { c.prop("DeltaZ", &T::Value, &T::SetValue); }
TR_CLASS_IMPL(TTEEarthRotateHor) { c.prop("DeltaX", &T::Value, &T::SetValue); }
TR_CLASS_IMPL(TTEEarthRotateVer) { c.prop("DeltaY", &T::Value, &T::SetValue); }
TR_CLASS_IMPL(TTEEarthSetAltitude) { c.prop("NewAltitude", &T::Value, &T::SetValue); }

namespace {
// The action on the Earth view of the event's project engine: -1 without a view.
Integer ActOnEarth(const TProjectTimeEvent* e, terrova::TEarthViewAction action, Double value = 0) {
  // The cast gives null for an engine of another class, which has no Earth to offer, and the event
  // then fails with -1.
  auto* engine = Cast<TGTimeEventsEngine>(e->Engine());
  return engine && terrova::EarthViewLink().Act(engine->Earth(), action, value) ? 0 : -1;
}
}  // namespace

using Action = terrova::TEarthViewAction;

Integer TTEEarthClear::Execute() { return ActOnEarth(this, Action::Clear); }
Integer TTEEarthZoom::Execute() { return ActOnEarth(this, Action::Zoom, Value()); }
// The view's Rotate turns XRotation by its first delta, YRotation by its second.
Integer TTEEarthRotateHor::Execute() { return ActOnEarth(this, Action::RotateHorizontal, Value()); }
Integer TTEEarthRotateVer::Execute() { return ActOnEarth(this, Action::RotateVertical, Value()); }
Integer TTEEarthSetAltitude::Execute() { return ActOnEarth(this, Action::SetAltitude, Value()); }

void InitSTEEarth() {
  RegisterTimeEventClasses("Earth", {{"Earth Clear", TTEEarthClear::StaticClass()},
                                     {"Earth Zoom", TTEEarthZoom::StaticClass()},
                                     {"Earth Rotate Horizontal", TTEEarthRotateHor::StaticClass()},
                                     {"Earth Rotate Vertical", TTEEarthRotateVer::StaticClass()},
                                     {"Earth Set Altitude", TTEEarthSetAltitude::StaticClass()}});
}
