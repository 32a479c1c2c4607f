// The full-screen maker: at every paint of its form it makes the form fill
// the screen, on top and without a frame (or maximized and sizeable), and
// may hide the desktop's task bar while it lives.
#pragma once

#include <memory>

#include "ClassesComponents.h"

class QObject;
class TCustomForm;

class TQJFullScreenMaker : public TComponent {
  TR_CLASS(TQJFullScreenMaker, TComponent)
  explicit TQJFullScreenMaker(TComponent* AOwner);
  ~TQJFullScreenMaker() override;

  bool StayOnTop() const { return fStayOnTop; }
  void SetStayOnTop(bool v) { fStayOnTop = v; }
  bool HideTaskBar() const { return fHideTaskBar; }
  void SetHideTaskBar(bool v) { fHideTaskBar = v; }
  TCustomForm* Form() const { return fForm; }
  // Unhooks the paint event of the form served before and hooks this one's.
  void SetForm(TCustomForm* form);
  // Whether the maker hid the task bar (and shows it again when it goes).
  bool TaskBarHidden() const { return fTaskBarHidden; }

  // Runs at every paint of the form; the window changes follow as soon as
  // the paint is done (a window changes its frame outside of a paint).
  void FormPaint(TObject* Sender);
  // What a paint makes of the form.
  void ApplyToForm();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TCustomForm* fForm = nullptr;
  bool fStayOnTop = true;
  bool fHideTaskBar = false;
  bool fTaskBarHidden = false;
  bool fApplyPending = false;
  std::unique_ptr<QObject> fPending;  // the queued changes go with the maker
};

namespace terrova::player {
// The desktop's task bar, the top-level window of class "Shell_TrayWnd": a
// desktop may offer one to hide and show. Linux desktops have none, so by
// default nothing is found and nothing hidden.
class TTaskBar {
 public:
  virtual ~TTaskBar() = default;
  virtual bool Find() { return false; }
  virtual void Hide() {}
  virtual void ShowNoActivate() {}
};
// The process's task bar; SetTaskBar puts another in its place (nil: the
// default) and answers the one before.
TTaskBar& TaskBar();
TTaskBar* SetTaskBar(TTaskBar* bar);
}  // namespace terrova::player

void InitQJFullScreenMaker();
