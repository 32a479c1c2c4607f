// The time-event kinds that drive the time-events engine and other events
// of its timeline (category "Time Event Engine").
#pragma once

#include "SBaseTimeEventsEngine.h"

#define TR_TIME_EVENT_KIND(T, Base) \
  class T : public Base {           \
    TR_CLASS(T, Base)               \
    using Base::Base;               \
    Integer Execute() override;     \
  };

TR_TIME_EVENT_KIND(TTETimeEngineStart, TProjectTimeEvent)               // Enabled := True
TR_TIME_EVENT_KIND(TTETimeEnginePause, TProjectTimeEvent)               // Enabled := False
TR_TIME_EVENT_KIND(TTETimeEngineGotoBegin, TProjectTimeEvent)           // jump to 0 at the next tick
TR_TIME_EVENT_KIND(TTETimeEngineGotoTime, TTimeEventWithSingle)         // jump to GotoTime, unchecked
TR_TIME_EVENT_KIND(TTETimeEventGoToTimeEvent, TTETimeEventWithTimeEvent)  // run it now, jump to its end
TR_TIME_EVENT_KIND(TTETimeEventDelete, TTETimeEventWithTimeEvent)       // frees the named event
TR_TIME_EVENT_KIND(TTETimeEventDisableable, TTETimeEventWithTimeEvent)  // its Enabled := False
TR_TIME_EVENT_KIND(TTETimeEventEnable, TTETimeEventWithTimeEvent)       // its Enabled := True
TR_TIME_EVENT_KIND(TTETimeEventEnableorDisableable, TTETimeEventWithTimeEvent)  // inverts its Enabled

void InitSTETimeEngine();
