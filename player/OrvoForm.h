// The ORVO window, an object-inventory viewer: the Earth view with a memo,
// the list of the enabled layers, the tree of the selected layer's objects
// and the attributes of the chosen one; the project's scenario enables the
// attribute panel, a move tool and "Save all" through the GIS engine's
// UserInteger and hears them through its user events.
#pragma once

#include "ActnList.h"
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "PlayerForms.h"
#include "StdCtrls.h"

class TEarthLayer;
class TEarthObject;

class TTerrovaFormForORVO : public TPlayerMainWindow {
  TR_CLASS(TTerrovaFormForORVO, TPlayerMainWindow)
  explicit TTerrovaFormForORVO(TComponent* AOwner);
  ~TTerrovaFormForORVO() override;

  void OrvoFormShow(TObject* Sender);
  void OrvoFormClose(TObject* Sender, TCloseAction& Action);
  void ComboBox1CloseUp(TObject* Sender);
  void TreeView1Change(TObject* Sender, TTreeNode* Node);
  void ActionSaveExecute(TObject* Sender);
  void ActionSetMoveExecute(TObject* Sender);
  void ActionCloseExecute(TObject* Sender);

  // What the window shows, made again from the view.
  void RefillLayerList();
  void RefillObjectTree();
  void SetTools();
  void ShowAttributes(TEarthObject* obj);
  void ClearAttributes();
  // The layers left out of the list, and the window's modes.
  Integer LayersLeftOut() const { return fLeftOut; }
  bool MoveMode() const { return fMoveMode; }
  bool Dragging() const { return fDragging; }
  bool AttributePanelShown() const { return ScrollBox1->Visible(); }
  // Whether the window's hooks are installed.
  bool OrvoHooksInstalled() const;
  // The node's object while it is still one of the selected layer's, else nil.
  TEarthObject* NodeObject(TTreeNode* node) const;

  TToolBar* ToolBar1;
  TToolButton* ToolButtonClose;
  TToolButton* ToolButtonZoomIn;
  TToolButton* ToolButtonZoomOut;
  TToolButton* ToolButtonZoomDefault;
  TToolButton* ToolButtonLeft;
  TToolButton* ToolButtonRight;
  TToolButton* ToolButtonUp;
  TToolButton* ToolButtonDown;
  TToolButton* ToolButtonMove;
  TToolButton* ToolButtonSave;
  TPanel* Panel1;  // the view and the memo
  TSplitter* Splitter3;
  TMemo* Memo1;
  TSplitter* Splitter2;
  TPanel* Panel2;  // the layers, the objects and their attributes
  TToolBar* ToolBar2;
  TComboBox* ComboBox1;
  TTreeView* TreeView1;
  TSplitter* Splitter1;
  TScrollBox* ScrollBox1;
  TLabel* cSN;
  TLabel* cMat;
  TLabel* cSTAT;
  TLabel* cPOS;
  TLabel* cQTY;
  TActionList* ActionList1;
  TAction* ActionClose;
  TAction* ActionSetMove;
  TAction* ActionSave;
  TMainMenu* MainMenu1;
  TMenuItem* File1;
  TMenuItem* View1;

 protected:
  TApplicationType AppType() const override { return XORVO; }
  void LoadProject() override;

 private:
  void BuildToolBar();
  void BuildRightPanel();
  void BuildMenus();
  // The player module's actions, made after the window.
  void BindModuleActions();
  void EarthMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y,
                      TCustomLayer* Layer);
  void EarthMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer);
  void EarthMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TCustomLayer* Layer);
  void EarthLayersChange(TObject* Sender);
  void EarthSelectedLayerChange(TObject* Sender);
  void EarthObjectSelectChange(TCustomEarth* Sender, TEarthObject* Obj);
  void EngineUpdate(TObject* Sender);
  void RemoveOrvoHooks();
  // The layer an entry of the list was made from, while it is still one of the view's.
  TEarthLayer* EntryLayer(Integer index) const;

  Integer fLeftOut = 0;
  bool fMoveMode = false;
  bool fDragging = false;
  TPoint fPrevious{};
  bool fOwnSelection = false;
  bool fTreeSearch = false;
};

void InitOrvoForm();
