/*
 * Keeps a whole number as the edit's own text: each read parses and clamps the text, and each
 * write clamps before it formats, so no separate value is stored.
 */
#include "Spin.h"

#include "VclPublish.h"

using namespace terrova::vcl;

TR_CLASS_IMPL(TSpinEdit) {
  PublishAlign(c);
  c.prop("Increment", &T::Increment, &T::SetIncrement).Default(1);
  c.prop("MaxValue", &T::MaxValue, &T::SetMaxValue).Default(0);
  c.prop("MinValue", &T::MinValue, &T::SetMinValue).Default(0);
  PublishHints(c);
  PublishTab(c, true);
  c.prop("Value", &T::Value, &T::SetValue).Default(0);
  c.prop("Visible", &T::Visible, &T::SetVisible).Default(true);
  PublishEditEvents(c);
}

TSpinEdit::TSpinEdit(TComponent* AOwner) : TCustomEdit(AOwner) { SetText("0"); }

Integer TSpinEdit::Bounded(Integer v) const {
  if (fMinValue == 0 && fMaxValue == 0) return v;
  return v < fMinValue ? fMinValue : v > fMaxValue ? fMaxValue : v;
}

void TSpinEdit::SetMinValue(Integer v) {
  // Writing the value back fits the text to the new bound: with text 3 and a maximum of 10, a
  // minimum of 5 makes it 5.
  fMinValue = v;
  SetValue(Value());
}

void TSpinEdit::SetMaxValue(Integer v) {
  fMaxValue = v;
  SetValue(Value());
}

Integer TSpinEdit::Value() {
  Integer v = 0;
  if (!TryStrToInt(Trim(Text()), v)) return fMinValue;
  return Bounded(v);
}

void TSpinEdit::SetValue(Integer v) { SetText(IntToStr(Bounded(v))); }
