// Spin edits: an edit that holds a whole number between two bounds.
#pragma once

#include "StdCtrls.h"

class TSpinEdit : public TCustomEdit {
  TR_CLASS(TSpinEdit, TCustomEdit)
  explicit TSpinEdit(TComponent* AOwner);
  TR_SETTER_PROPERTY(Integer, MinValue);
  TR_SETTER_PROPERTY(Integer, MaxValue);
  TR_FIELD_PROPERTY(Integer, Increment)
  // The text as a number within the bounds (both 0: no bounds); text that is
  // no number gives MinValue.
  Integer Value();
  void SetValue(Integer v);

 private:
  Integer Bounded(Integer v) const;
  Integer fMinValue = 0, fMaxValue = 0, fIncrement = 1;
};
