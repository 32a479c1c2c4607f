// The time-event kinds that move the Earth view of the project's time-events
// engine (category "Earth").
#pragma once

#include "STETimeEngine.h"

TR_TIME_EVENT_KIND(TTEEarthClear, TProjectTimeEvent)           // Clear
TR_TIME_EVENT_KIND(TTEEarthZoom, TTimeEventWithSingle)         // Zoom (DeltaZ)
TR_TIME_EVENT_KIND(TTEEarthRotateHor, TTimeEventWithSingle)    // YRotation grows by DeltaX
TR_TIME_EVENT_KIND(TTEEarthRotateVer, TTimeEventWithSingle)    // XRotation grows by DeltaY
TR_TIME_EVENT_KIND(TTEEarthSetAltitude, TTimeEventWithInteger)  // SetAltitude (NewAltitude)

void InitSTEEarth();
