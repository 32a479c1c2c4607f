// The shift state, the mouse buttons, the mouse events and the record types
// that travel in event parameters, which controls and the models behind them
// share (a model relays its view's mouse events without knowing the control).
#pragma once

#include "TypInfo.h"
#include "Types.h"

TR_RECORD_INFO(TPoint)
TR_RECORD_INFO(TRect)

TR_ENUM(TShiftStateItem, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble)
TR_SET(TShiftState, TShiftStateItem)
TR_ENUM(TMouseButton, mbLeft, mbRight, mbMiddle)

using TMouseEvent =
    terrova::Delegate<void(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y)>;
using TMouseMoveEvent = terrova::Delegate<void(TObject* Sender, TShiftState Shift, Integer X, Integer Y)>;

TR_METHOD_TYPE(TMouseEvent, "Sender", "Button", "Shift", "X", "Y")
TR_METHOD_TYPE(TMouseMoveEvent, "Sender", "Shift", "X", "Y")
