// The player's main windows: the player window (plain and standalone
// player) and the presentation window (full screen). Each shows the
// project in an Earth view above a status bar of two panels.
#pragma once

#include "ComCtrls.h"
#include "Forms.h"
#include "GIS_Earth.h"
#include "Menus.h"
#include "SGISProject.h"

class TGISProject;
class TQJFullScreenMaker;

// What both main windows are made of and do.
class TPlayerMainWindow : public TForm {
  TR_CLASS(TPlayerMainWindow, TForm)
  explicit TPlayerMainWindow(TComponent* AOwner);
  ~TPlayerMainWindow() override;

  // Creates the project, loads it and installs the view's status hooks and
  // the GIS engine's update hook.
  void FormShow(TObject* Sender);
  // Removes the hooks.
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void FormKeyPress(TObject* Sender, char& Key);
  void FormMouseWheel(TObject* Sender, TShiftState Shift, Integer WheelDelta, TPoint MousePos, bool& Handled);
  void Close1Click(TObject* Sender);

  TGISProject* Project() const { return fProject; }
  // Whether the hooks are this window's.
  bool HooksInstalled() const;

  TStatusBar* StatusBar1;
  TEarth* Earth;
  TPopupMenu* PopupMenu1;
  TMenuItem* About1;
  TMenuItem* ProjectInfo1;
  TMenuItem* N1;
  TMenuItem* Close1;

 protected:
  virtual TApplicationType AppType() const = 0;
  // Loads the project as the window's kind does (the project exists).
  virtual void LoadProject() = 0;
  // Loads the image appended to the program's own file; true when one was loaded.
  bool LoadFromProgram();
  bool HasProject() const;
  virtual bool ClosesOnEscape() const { return false; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void EarthRendered(TObject* Sender);
  void EarthMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer);
  void EngineUpdate(TObject* Sender);
  void RemoveHooks();
  TGISProject* fProject = nullptr;
};

class TTerrovaFormForPlayer : public TPlayerMainWindow {
  TR_CLASS(TTerrovaFormForPlayer, TPlayerMainWindow)
  explicit TTerrovaFormForPlayer(TComponent* AOwner);

 protected:
  TApplicationType AppType() const override { return XPlayer; }
  void LoadProject() override;
};

class TTerrovaFormForPres : public TPlayerMainWindow {
  TR_CLASS(TTerrovaFormForPres, TPlayerMainWindow)
  explicit TTerrovaFormForPres(TComponent* AOwner);

  TQJFullScreenMaker* QJFullScreenMaker1;

 protected:
  TApplicationType AppType() const override { return XPresentation; }
  void LoadProject() override;
  bool ClosesOnEscape() const override { return true; }
};

void InitPlayerForms();
