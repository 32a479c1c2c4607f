// The screen saver's window: the project's Earth view filling the screen,
// closed on input by its screen-saver component.
#pragma once

#include "PlayerForms.h"

class TQJScreenSaver;

class TTerrovaFormForScr : public TPlayerMainWindow {
  TR_CLASS(TTerrovaFormForScr, TPlayerMainWindow)
  // Reads the command line's switch before it returns.
  explicit TTerrovaFormForScr(TComponent* AOwner);
  ~TTerrovaFormForScr() override;

  // Loads the project, then keeps only the update hook.
  void ScrFormShow(TObject* Sender);
  void ScrFormClose(TObject* Sender, TCloseAction& Action);
  void ScreenSaver1CloseQuery(TObject* Sender, bool& CanClose);
  void ScreenSaver1PropertiesRequested(TObject* Sender);
  // Whether the GIS engine's update hook is this window's.
  bool UpdateHookInstalled() const;

  TQJScreenSaver* ScreenSaver1;

 protected:
  TApplicationType AppType() const override { return XSreenSaver; }
  void LoadProject() override;

 private:
  void EngineUpdate(TObject* Sender);
  void RemoveUpdateHook();
};

void InitScreenSaverForm();
