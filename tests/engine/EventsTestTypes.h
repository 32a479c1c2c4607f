// Components with events of several shapes, for the event-link tests.
#pragma once

#include <string>
#include <vector>

#include "ClassesComponents.h"

using TKeyPressEvent = terrova::Delegate<void(TObject* Sender, char& Key)>;
TR_METHOD_TYPE(TKeyPressEvent, "Sender", "Key")
using TCloseQueryEvent = terrova::Delegate<void(TObject* Sender, bool& CanClose)>;
TR_METHOD_TYPE(TCloseQueryEvent, "Sender", "CanClose")
using TCountEvent = terrova::Delegate<Integer(TObject* Sender, Integer N, const AnsiString& Text)>;
TR_METHOD_TYPE(TCountEvent, "Sender", "N", "Text")
using TOddEvent = terrova::Delegate<void(TObject* Sender, Double X)>;  // never registered
TR_METHOD_TYPE(TOddEvent, "Sender", "X")

// What the native handlers did, in order.
std::vector<std::string>& EventLog();

class TEvButton : public TComponent {
  TR_CLASS(TEvButton, TComponent)
  explicit TEvButton(TComponent* AOwner) : TComponent(AOwner) {}
  TNotifyEvent FOnClick;
  TKeyPressEvent FOnKeyPress;
  TCloseQueryEvent FOnCloseQuery;
  TCountEvent FOnCount;
  TOddEvent FOnOdd;
  Integer FTag = 0;
  void Click() {
    if (FOnClick) FOnClick(this);
  }
};

class TEvForm : public TComponent {
  TR_CLASS(TEvForm, TComponent)
  explicit TEvForm(TComponent* AOwner) : TComponent(AOwner) {}
  void ButtonClick(TObject* Sender);
  void ButtonKeyPress(TObject* Sender, char& Key);
};

// The fake unit, and the event types above (except TOddEvent) as linkable events.
void RegisterTestEvents();
