// The project explorer: the whole project as one lazy tree (engines,
// libraries, managers, the Earth's options and data), a page beside it that
// shows the selected node (the inspector or a store page), the commands on
// the selected node, drag and drop between nodes, and the routines through
// which the other IDE windows ask it to show an object or refresh a branch.
#pragma once

#include <functional>
#include <memory>

#include "ActnList.h"
#include "ExtCtrls.h"
#include "IDEForms.h"
#include "Menus.h"
#include "VirtualTree.h"

class TGISProject;
class TIDEEngine;
class TEarth;
class TImageList;
class TToolBar;
class TToolButton;
class TFrameForObjectsStore;
class TFrameForLayersStore;
class TFrameForPresentersStore;
class TFrameForGroupsStore;
class TFrameForPointStore;
class TFrameForDataReport;
class TFrameInspectorWithEvents;
class TEatrhWapper;

// The node kinds.
enum : Integer {
  nkProject = 5,
  nkEarthOptions = 9,
  nkEarthData = 10,
  nkProjection = 202,
  nkScaleShower = 203,
  nkGrid = 204,
  nkSelectedOptions = 205,
  nkTransparent = 206,
  nkLayerStore = 300,
  nkLayer = 350,
  nkLayerPresenters = 410,
  nkObjectsPresenters = 420,
  nkPresenter = 450,
  nkObjectStore = 470,
  nkObject = 500,
  nkGeoData = 510,
  nkBitmapStored = 520,
  nkBitmap = 530,
  nkMapStored = 540,
  nkMap = 550,
  nkGroups = 600,
  nkGroup = 800,
  nkManagers = 2000,
  nkManager = 2020,
  nkEngines = 3000,
  nkGISEngine = 3020,
  nkScenarioEngine = 3030,
  nkTimeEventsEngine = 3040,
  nkLibraries = 4000,
  nkViewsLibrary = 4020,
  nkLayersLibrary = 4030,
  nkFilesLibrary = 4040,
  nkViewItem = 4120,
  nkLayerItem = 4130,
  nkFileItem = 4140,
};
inline bool IsObjectKind(Integer k) { return k >= nkObject && k <= nkMap; }
inline bool IsLibraryItemKind(Integer k) { return k == nkViewItem || k == nkLayerItem || k == nkFileItem; }

class TProjectExplorer : public TCommonIDEForm {
  TR_CLASS(TProjectExplorer, TCommonIDEForm)
  explicit TProjectExplorer(TComponent* AOwner);
  ~TProjectExplorer() override;

  Integer EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) override;
  void SaveLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) override;
  void LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) override;

  // Takes the project and the engine it shows (EditObject takes the current ones).
  void SetProject(TGISProject* Project, TIDEEngine* Engine);
  void RebuildTree();
  TVirtualNode* FindNodeOfObject(TObject* Object, bool Select);
  TVirtualNode* FindNodeOfKind(Integer Kind, bool Select);
  void RefreshObjectNode(TObject* Object, bool Reselect);
  void RefreshKindNode(Integer Kind, bool Reselect);
  void RefreshObject(TObject* Object) { RefreshObjectNode(Object, false); }
  void ExploreItem(TObject* Object);
  void ExploreEarthData();
  void ExploreLayers();
  void ExploreObjectsOfWorkingLayer();
  // Page 0 with the object in the inspector (nil: nothing).
  void InspectObject(TObject* Object);
  TPersistent* InspectedObject() const { return fInspected; }
  void ShowPage(Integer Page);
  Integer CurrentPage() const { return fPage; }
  void SetLeftRightStyle(bool Value);
  bool LeftRightStyle() const { return fLeftRight; }

  // The reaction to a new selection (also run by the commands that change it).
  void SelectionChanged();
  void UpdateActions();
  void SelectNode(TVirtualNode* Node);
  TVirtualNode* SelectedNode() const { return Tree->FocusedNode(); }
  // Drag and drop by the table of pairs: whether Source may be dropped on
  // Target, and the drop (a refused pair says why and changes nothing).
  bool CanDrop(TVirtualNode* Source, TVirtualNode* Target);
  bool DropNode(TVirtualNode* Source, TVirtualNode* Target);
  // The node's picture (the presenters' and managers' pictures after the tree's own).
  Integer NodeImage(TVirtualNode* Node);

  // The Earth options wrapper the "Earth Options" node shows (the window's own).
  TPersistent* EarthOptions = nullptr;
  TEarth* Earth() const { return fEarth; }

  TVirtualTree* Tree;
  TPanel* PanelTree;
  TSplitter* Splitter;
  TPanel* PanelPages;
  TPanel* PageInspector;  // "Inspector": the inspector frame's place
  TPanel* PageObjects;
  TPanel* PageLayers;
  TPanel* PageDataReport;
  TPanel* PagePresenters;
  TPanel* PageGroups;
  TPanel* PagePoints;
  TFrameInspectorWithEvents* FrameInspector;
  TFrameForObjectsStore* FrameObjects;
  TFrameForLayersStore* FrameLayers;
  TFrameForDataReport* FrameDataReport;
  TFrameForPresentersStore* FramePresenters;
  TFrameForGroupsStore* FrameGroups;
  TFrameForPointStore* FramePoints;
  TImageList* TreeImages;
  TImageList* ActionImages;
  TToolBar* ToolBar1;
  TToolButton* ButtonManagers;  // its menu adds a manager
  TActionList* ActionList1;
  TPopupMenu* PopupMenuTree;
  TMainMenu* MainMenu1;
  TMenuItem* ItemLeftToRight;

#define EXPLORER_ACTIONS(X)                                            \
  X(ActionCloseDataExplorer, "Close...")                               \
  X(ActionViewDataReport, "View Data Report")                          \
  X(ActionViewLayers, "Explore Earth Layers")                          \
  X(ActionExplorerObjOfSelLayer, "Explorer Objects of Selected Layer") \
  X(ActionRefreshExplorer, "Refresh Explorer")                         \
  X(ActionGotoManagers, "Go to Managers")                              \
  X(ActionGotoEngines, "Go to Engines")                                \
  X(ActionGotoLibraries, "Go to Libraries")                            \
  X(ActionObjGetHelp, "Get Help for Selected Item")                    \
  X(ActionObjLoad, "Load a Child Item from File")                      \
  X(ActionObjSave, "Save item to File")                                \
  X(ActionObjDelete, "Delete Selected item")                           \
  X(ActionObjCopy, "Copy  item")                                       \
  X(ActionObjPaste, "Paste")                                           \
  X(ActionObjClear, "Clear")                                           \
  X(ActionObjEdit, "Edit")                                             \
  X(ActionLoadItemToEarth, "Load to Earth")                            \
  X(ActionObjLocateToEarth, "Locate to Earth")                         \
  X(ActionLayerSetAsWorking, "Set Layer As Working Layer")
#define EXPLORER_ACTION_FIELD(Name, Caption) \
  TAction* Name;                             \
  void Name##Execute(TObject* Sender);
  EXPLORER_ACTIONS(EXPLORER_ACTION_FIELD)
#undef EXPLORER_ACTION_FIELD

  void TreeDblClick(TObject* Sender);
  void TreeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void TreeMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y);
  void TreeMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void LeftToRightClick(TObject* Sender);

 private:
  void InitNode(TObject*, TVirtualNode* Parent, TVirtualNode* Node);
  void InitChildren(TObject*, TVirtualNode* Node, Integer& Count);
  void GetNodeText(TObject*, TVirtualNode* Node, Integer Column, AnsiString& Text);
  void GetImage(TObject*, TVirtualNode* Node, Integer& Index);
  void FocusChanged(TObject*, TVirtualNode* Node);
  void RefreshNode(TVirtualNode* Node, bool Reselect);
  void RepaintWorkingLayers(TObject* OldLayer);
  void MakeWorkingLayer(TObject* Layer);
  bool RefuseIfEdited(TObject* Object);
  void AppendClassPictures();
  TVirtualNode* ParentOfKind(TVirtualNode* Node, Integer Kind);
  bool IsCurrent() const;
  void ForgetHiddenPages(TObject* Keep = nullptr);  // except the current page and the one showing Keep
  void PageChanged(TObject* Store);                 // a store page changed its store
  TVirtualNode* CurrentFocus();                     // the focused node while it is current
  TVirtualNode* FindNode(const std::function<bool(TVirtualNode*)>& Match, bool Select);
  TGISProject* fProject = nullptr;
  TIDEEngine* fEngine = nullptr;
  TEarth* fEarth = nullptr;
  TPersistent* fInspected = nullptr;
  std::unique_ptr<TEatrhWapper> fEarthOptions;
  Integer fPage = 0;
  Integer fOwnPictures = 30;
  Integer fPresenterPictures = 0;
  bool fPicturesAppended = false;
  bool fLeftRight = true;
  bool fDragging = false;
  TPoint fMouseDown{0, 0};
  bool fMouseHeld = false;
  TVirtualNode* fDragNode = nullptr;
};

// The explorer of the run (nil until first opened on the engine).
TProjectExplorer* ProjectExplorer();

// The entry routines the other IDE windows call.
void ExploreObject(TObject* Object, bool Open);
void NotifyProjectExplorer(Integer Code);
TVirtualNode* ExploreEarthOption(Integer Kind, bool Select, bool Open);
void ExplorerObjectsChanged(TObject* Object, bool Reselect);

void InitProjectExplorer();
