/*
 * Registers the form's handlers by name, so that reading the fixture's text in LoadLayoutForm can
 * bind its events to them. The handlers here record keys and paints, draw the map and stop the
 * timer.
 */
#include "LayoutForm.h"

#include "VclTestUtil.h"

TR_CLASS_IMPL(TLayoutForm) {
  TR_METHOD(FormCreate);
  TR_METHOD(FormKeyDown);
  TR_METHOD(OkButtonClick);
  TR_METHOD(MapPaint);
  TR_METHOD(MapMouseDown);
  TR_METHOD(TickTimer);
}

void TLayoutForm::FormKeyDown(TObject*, Word& Key, TShiftState) {
  FormKeys.push_back(Key);
  if (Key == EatKey) Key = 0;
}

void TLayoutForm::MapPaint(TObject* Sender) {
  ++Paints;
  TCanvas* c = static_cast<TPaintBox*>(Sender)->Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(static_cast<TPaintBox*>(Sender)->ClientRect());
  c->Brush()->SetColor(clRed);
  c->FillRect(Rect(10, 10, 60, 40));
  c->Pen()->SetColor(clBlue);
  c->Brush()->SetColor(clBlue);
  c->Ellipse(100, 20, 160, 80);
}

void TLayoutForm::TickTimer(TObject* Sender) {
  // Only the third tick disables the timer; enabled again, it would count on from 4.
  if (++Ticks == 3) static_cast<TTimer*>(Sender)->SetEnabled(false);
}

TLayoutForm* LoadLayoutForm() {
  auto* f = new TLayoutForm(Application);
  terrova::ReadComponentText(f, vcltest::ReadFixture("layout.dfm"));
  return f;
}
