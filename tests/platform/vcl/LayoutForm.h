// The form of the layout fixture (tests/data/vcl/layout.dfm): its events are
// published methods, found by name when the form is read.
#pragma once

#include <vector>

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

struct MouseCall {
  TMouseButton Button;
  TShiftState Shift;
  Integer X, Y;
};

class TLayoutForm : public TForm {
  TR_CLASS(TLayoutForm, TForm)
  explicit TLayoutForm(TComponent* AOwner) : TForm(AOwner) {}

  void FormCreate(TObject*) { ++Created; }
  void FormKeyDown(TObject*, Word& Key, TShiftState Shift);
  void OkButtonClick(TObject*) { ++OkClicks; }
  void MapPaint(TObject* Sender);
  void MapMouseDown(TObject*, TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    Downs.push_back({Button, Shift, X, Y});
  }
  void TickTimer(TObject*);

  template <class C> C* Child(const char* name) { return Cast<C>(FindComponent(name)); }

  int Created = 0;
  int OkClicks = 0;
  int Paints = 0;
  int Ticks = 0;
  Word EatKey = 0;          // the form's OnKeyDown sets this key to 0
  std::vector<Word> FormKeys;
  std::vector<MouseCall> Downs;
};

// Reads the fixture into a new form owned by the application.
TLayoutForm* LoadLayoutForm();
