// The windows around the Earth view: the Earth window with its status bars
// (it can be docked into the main window), the tools window whose buttons
// switch the Earth-window mode, the find dialog that lists objects by
// title, and the dialog that shows and hides the main window's tool bars.
#pragma once

#include <vector>

#include "ActnList.h"
#include "ComCtrls.h"
#include "IDEForms.h"
#include "Menus.h"
#include "StdCtrls.h"

class TEarth;
class TPanel;
class TEarthObject;

class TEarthWin : public TCommonIDEForm {
  TR_CLASS(TEarthWin, TCommonIDEForm)
  explicit TEarthWin(TComponent* AOwner);
  ~TEarthWin() override;

  Integer EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) override;
  void SaveLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) override;
  void LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) override;

  // Docked, the window's content (the Earth and the status bars) is shown in
  // the main window and the window itself stays hidden.
  void SetDocking(bool Value);
  void TakeContentBack();
  // Whether the Earth and its status bars are on the screen, docked or not.
  bool ContentShown();
  void UpdateStatus();
  void ShowMousePosition(TShiftState Shift, Integer X, Integer Y);
  void ShowSelectedObject();
  void ShowWorkingLayer();
  // The menus of the status-bar buttons, rebuilt or marked as the buttons do, then popped up.
  void ButtonForProjectionClick(TObject* Sender);
  void ButtonForLayersClick(TObject* Sender);
  void ButtonForViewUnitsClick(TObject* Sender);
  void ButtonForSpheroidClick(TObject* Sender);
  void ButtonForHeightUnitsClick(TObject* Sender);
  void ProjectionItemClick(TObject* Sender);
  void LayerItemClick(TObject* Sender);
  void UnitsItemClick(TObject* Sender);
  void SpheroidItemClick(TObject* Sender);
  void HeightUnitsItemClick(TObject* Sender);
  void SceneSizeExecute(TObject* Sender);
  void EarthKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void EarthKeyPress(TObject* Sender, char& Key);
  void EarthMouseWheel(TObject* Sender, TShiftState Shift, Integer WheelDelta, TPoint MousePos, bool& Handled);

  bool IsDocking = true;
  // The Earth view: the main window's, which the window shows, or one of its own.
  TEarth* Earth = nullptr;
  TPanel* Content;
  TStatusBar* EarthStatusBar;
  TStatusBar* StatusBar1;
  TPopupMenu* PopupMenuProjection;
  TPopupMenu* PopupMenuLayers;
  TPopupMenu* PopupMenuViewUnits;
  TPopupMenu* PopupMenuSpheroid;
  TPopupMenu* PopupMenuHeightUnits;
  TToolButton* ButtonForProjection;
  TToolButton* ButtonForSpheroid;
  TToolButton* ButtonForHeightUnits;
  TToolButton* ButtonForLayers;
  TToolButton* ButtonForViewUnits;
  TAction* ActionSceneWinSetSize[6];

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TControl* fEarthHome = nullptr;  // where the borrowed Earth goes back to
};

class TToolsWin : public TCommonIDEForm {
  TR_CLASS(TToolsWin, TCommonIDEForm)
  explicit TToolsWin(TComponent* AOwner);
  Integer EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) override;
  void LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) override;
  void ButtonClick(TObject* Sender);
  // Presses the named button and releases the others (an empty name releases them all).
  void PushButton(const AnsiString& Name);
  TToolButton* Button(const AnsiString& Name);
  TToolBar* ToolBar1;
};

class TDlgFindObject : public TCommonIDEForm {
  TR_CLASS(TDlgFindObject, TCommonIDEForm)
  explicit TDlgFindObject(TComponent* AOwner);
  Integer EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) override;
  void ActionFindExecute(TObject* Sender);
  void ActionClearExecute(TObject* Sender);
  void ActionLocateExecute(TObject* Sender);
  void ActionExploreExecute(TObject* Sender);
  void ActionCloseExecute(TObject* Sender);
  void ListChanged(TObject* Sender);
  void UpdateEnabling();
  TEarthObject* SelectedObject();
  TEarth* Earth = nullptr;
  TLabel* Label1;
  TEdit* Edit1;
  TListBox* ListView;
  TLabel* StatusText;
  TToolBar* ToolBar1;
  TActionList* ActionList1;
  TAction *ActionFind, *ActionClear, *ActionLocate, *ActionExplore, *ActionExplorePresenter, *ActionExploreGroups,
      *ActionExplorePoints, *ActionClose;
};

class TIDEToolbars : public TCommonIDEForm {
  TR_CLASS(TIDEToolbars, TCommonIDEForm)
  explicit TIDEToolbars(TComponent* AOwner);
  Integer EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) override;
  void FillList();
  void TickClick(TObject* Sender);
  void Refill(TObject*) { FillList(); }
  void CloseClick(TObject*) { Close(); }
  // The main window's tool bars, in the dialog's order (missing ones left out).
  std::vector<TToolBar*> ToolBars();
  std::vector<TCheckBox*> Lines;
  TAction* ActionClose;

 private:
  bool fFilling = false;
};

void InitEarthWin();
