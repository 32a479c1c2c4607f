/*
 * Keeps a form in its full-screen state by hooking its paint event and putting the wanted settings
 * back after each paint. FormPaint only queues the work, and ApplyToForm does it from the event
 * loop, writing just the settings that differ. The task bar is reached through a replaceable
 * object whose default does nothing.
 */
#include "QJFullScreenMaker.h"

#include <QObject>
#include <QTimer>

#include "Forms.h"

TR_CLASS_IMPL(TQJFullScreenMaker) {
  c.prop("StayOnTop", &T::StayOnTop, &T::SetStayOnTop).Default(true);
  c.prop("HideTaskBar", &T::HideTaskBar, &T::SetHideTaskBar).Default(false);
}

namespace terrova::player {
namespace {
// Stands in when no bar is set, so TaskBar can return a reference without a null case.
TTaskBar gNoTaskBar;
TTaskBar* gTaskBar = &gNoTaskBar;
}  // namespace
TTaskBar& TaskBar() { return *gTaskBar; }
TTaskBar* SetTaskBar(TTaskBar* bar) {
  // The default is reported as nil, so handing the answer back to SetTaskBar restores the earlier
  // state.
  TTaskBar* before = gTaskBar == &gNoTaskBar ? nullptr : gTaskBar;
  gTaskBar = bar ? bar : &gNoTaskBar;
  return before;
}
}  // namespace terrova::player

TQJFullScreenMaker::TQJFullScreenMaker(TComponent* AOwner) : TComponent(AOwner), fPending(new QObject) {
  // Serves the nearest form up the chain of owners; without one, fForm stays nil until SetForm is
  // called.
  for (TComponent* o = AOwner; o; o = o->Owner())
    if (auto* form = dynamic_cast<TCustomForm*>(o)) {
      SetForm(form);
      break;
    }
}

TQJFullScreenMaker::~TQJFullScreenMaker() {
  SetForm(nullptr);
  // Shows the bar again only if this maker hid it.
  if (fTaskBarHidden) terrova::player::TaskBar().ShowNoActivate();
}

void TQJFullScreenMaker::SetForm(TCustomForm* form) {
  if (fForm == form) return;
  if (fForm) {
    // Clears the event only while it is still this maker's, so a handler installed later by
    // someone else survives.
    if (fForm->OnPaint == MakeMethod<&TQJFullScreenMaker::FormPaint>(this)) fForm->OnPaint.Clear();
    fForm->RemoveFreeNotification(this);
  }
  fForm = form;
  if (fForm) {
    // Asks the form to report its destruction, which Notification needs to drop the pointer in
    // time.
    fForm->FreeNotification(this);
    fForm->OnPaint = MakeMethod<&TQJFullScreenMaker::FormPaint>(this);
  }
}

void TQJFullScreenMaker::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fForm) fForm = nullptr;
}

namespace {
// Writes a setting of the form only when it differs: a form that changes its
// window flags is painted again.
template <class C, class R, class A, class V> void Put(TCustomForm* f, R (C::*get)() const, void (C::*set)(A), V v) {
  if (!((f->*get)() == v)) (f->*set)(v);
}
}  // namespace

void TQJFullScreenMaker::FormPaint(TObject*) {
  // Several paints before the queue runs lead to one change.
  if (fApplyPending) return;
  fApplyPending = true;
  // Bound to fPending, the call is dropped if the maker is destroyed first, so the captured
  // pointer can't outlive it.
  QTimer::singleShot(0, fPending.get(), [this] {
    // Cleared before the work, so a paint caused by these changes can queue another pass. That
    // pass finds nothing left to write and the cycle ends.
    fApplyPending = false;
    terrova::CallGuarded(this, [this] { ApplyToForm(); });
  });
}

void TQJFullScreenMaker::ApplyToForm() {
  TCustomForm* f = fForm;
  if (!f) return;
  Put(f, &TControl::Align, &TControl::SetAlign, alNone);
  if (fStayOnTop) {
    // The flag keeps later paints from hiding the bar again.
    if (fHideTaskBar && !fTaskBarHidden && terrova::player::TaskBar().Find()) {
      terrova::player::TaskBar().Hide();
      fTaskBarHidden = true;
    }
    Put(f, &TCustomForm::FormStyle, &TCustomForm::SetFormStyle, fsStayOnTop);
    Put(f, &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle, bsNone);  // neither caption nor frame
    Put(f, &TCustomForm::WindowState, &TCustomForm::SetWindowState, wsMaximized);
  } else {
    Put(f, &TCustomForm::FormStyle, &TCustomForm::SetFormStyle, fsNormal);
    Put(f, &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle, bsSizeable);
    Put(f, &TCustomForm::WindowState, &TCustomForm::SetWindowState, wsMaximized);
    Put(f, &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons, TBorderIcons{biSystemMenu});
  }
}

void InitQJFullScreenMaker() { RegisterClass(TQJFullScreenMaker::StaticClass()); }
