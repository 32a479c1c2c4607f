// The explorer's pages that show and edit one store each: the objects of an
// object store, the layers of a layer store, the presenters of a presenter
// store, the point groups of a vector object, the points of one group, and
// the Earth's counts and memory. The list pages share one design: a
// multi-select column list (rows greyed by the filter stay selectable), a
// command per action, and OnListChanged after every change they make.
#pragma once

#include <vector>

#include "ActnList.h"
#include "ExtCtrls.h"
#include "GIS_SysUtils.h"
#include "StdCtrls.h"
#include "VirtualTree.h"

class TEarth;
class TIDEEngine;
class TEarthObjectStore;
class TEarthLayerStore;
class TEarthPresenterStore;
class TPopupMenu;
class TList;
class TTerrovaClipboard;

class TImageList;
class TToolBar;
class TToolButton;

namespace terrova::ide {
// Gives each action of the list a tile with the capitals of its caption, added to the images.
void GiveActionsTiles(TActionList* Actions, TImageList* Images);
}  // namespace terrova::ide

class TFrameForStoreList : public TPanel {
  TR_CLASS(TFrameForStoreList, TPanel)
  explicit TFrameForStoreList(TComponent* AOwner);

  TVirtualTree* List;
  TEdit* EditFilter = nullptr;  // the pages with names to filter
  TActionList* Actions;
  TToolBar* ToolBar = nullptr;     // a button for each command
  TPopupMenu* ListMenu = nullptr;  // the list's context menu: the same commands
  TNotifyEvent OnListChanged;

  void Reload();
  void UpdateCommands();
  // The selected rows' indexes, lowest first (none without a store).
  std::vector<Integer> SelectedIndexes();
  // Selects and focuses the row (nothing outside the list).
  void SelectRow(Integer Index);
  TAction* FindAction(const AnsiString& Caption);
  // Runs the command of that caption as its button does; false when disabled or missing.
  bool Run(const AnsiString& Caption);

  void DeleteSelected();
  void MoveUp();
  void MoveDown();
  void CopySelected();
  void Paste();
  void ClearAll();

 protected:
  // What a page is over its store (the store is set: Store() is not nil).
  virtual TObject* Store() const = 0;
  virtual Integer ItemCount() = 0;
  virtual AnsiString CellText(Integer Index, Integer Column) = 0;
  virtual AnsiString ItemName(Integer) { return {}; }  // filtered by
  virtual TObject* ItemObject(Integer) { return nullptr; }
  // The selected rows' items added to the list, which is answered.
  TList* SelectedItems(TList* List);
  // After a change of rows: reload, select the row (-1: the last), recompute the states and tell.
  void ChangedAt(Integer Row);
  // After a load from files: reload and tell, when it ran.
  void StoreLoaded(bool Done);
  virtual bool HasCheck() const { return false; }
  virtual bool ItemChecked(Integer) { return false; }
  virtual void SetItemChecked(Integer, bool) {}
  virtual bool CellEditable(Integer Column) const { return false; }
  virtual void SetCell(Integer Index, Integer Column, const AnsiString& Text) {}
  virtual void DeleteItem(Integer Index) = 0;
  virtual void MoveItem(Integer From, Integer To) = 0;
  virtual void ClearItems() = 0;
  virtual void CopyItems(const std::vector<Integer>& Indexes) = 0;
  virtual bool CanPaste() = 0;
  virtual void PasteItems() = 0;
  virtual void ExtraCommandStates(Integer Selected) {}
  virtual void BeforeReload() {}
  virtual void Changed();  // after a change: OnListChanged

  TAction* AddAction(const AnsiString& Caption, TNotifyEvent Execute);
  // Delete, the two moves, copy, paste and "Clear all".
  void AddListCommands(const char* Delete, bool MoveDownFirst, const char* Copy, const char* Paste);
  void AddFilter();
  // The tool bar and the list's menu, once the page's commands are made.
  void FinishCommands();
  // A drop-down button on the tool bar with the menu.
  TToolButton* DropDownButton(const AnsiString& Hint, TPopupMenu* Menu);
  void SetColumns(std::initializer_list<const char*> Columns);
  void ClearFilterQuietly();
  TEarth* fEarth = nullptr;
  bool fSuppress = false;

 private:
  void InitNode(TObject*, TVirtualNode* Parent, TVirtualNode* Node);
  void GetNodeText(TObject*, TVirtualNode* Node, Integer Column, AnsiString& Text);
  void NodeChecked(TObject*, TVirtualNode* Node);
  void Editing(TObject*, TVirtualNode* Node, Integer Column, bool& Allowed);
  void NewText(TObject*, TVirtualNode* Node, Integer Column, const AnsiString& Text);
  void ListSelectionChanged(TObject*);
  void FilterChanged(TObject*);
  void DoDelete(TObject*) { DeleteSelected(); }
  void DoMoveUp(TObject*) { MoveUp(); }
  void DoMoveDown(TObject*) { MoveDown(); }
  void DoCopy(TObject*) { CopySelected(); }
  void DoPaste(TObject*) { Paste(); }
  void DoClear(TObject*) { ClearAll(); }
  TAction *fDelete = nullptr, *fMoveUp = nullptr, *fMoveDown = nullptr, *fCopy = nullptr, *fPaste = nullptr,
          *fClear = nullptr;
  std::vector<TAction*> fSaveLike;  // enabled as Delete

 protected:
  void EnableAsDelete(TAction* Action) { fSaveLike.push_back(Action); }
};

// A list page over a store of type S: the store's count, moves, clearing and its slot on the IDE
// clipboard (Has, Paste), said once; a page says its rows and its own commands.
template <class S> class TStorePage : public TFrameForStoreList {
 protected:
  TStorePage(TComponent* AOwner, bool (TTerrovaClipboard::*Has)(), void (TTerrovaClipboard::*Paste)(S*));
  TObject* Store() const override { return fStore; }
  Integer ItemCount() override { return fStore->Count(); }
  void MoveItem(Integer From, Integer To) override { fStore->Move(From, To); }
  void ClearItems() override;
  bool CanPaste() override;
  void PasteItems() override;
  void Changed() override;
  // Sets the store and the Earth, reloads and clears the filter.
  void ShowStore(S* Store, TEarth* Earth);
  S* fStore = nullptr;
  bool fRedraws = false;  // a change redraws the Earth's layers

 private:
  bool (TTerrovaClipboard::*fHas)();
  void (TTerrovaClipboard::*fPasteInto)(S*);
};

// A page of whole items (objects, layers, presenters): a row's item, its name to filter by, its
// check box (shown or hidden), and lists of the selected items copied (Copy), saved and loaded.
template <class S> class TItemsPage : public TStorePage<S> {
 protected:
  TItemsPage(TComponent* AOwner, bool (TTerrovaClipboard::*Has)(), void (TTerrovaClipboard::*Paste)(S*),
             void (TTerrovaClipboard::*Copy)(TList*));
  TObject* ItemObject(Integer Index) override;
  AnsiString ItemName(Integer Index) override;
  bool HasCheck() const override { return true; }
  bool ItemChecked(Integer Index) override;
  void SetItemChecked(Integer Index, bool Value) override;
  void CopyItems(const std::vector<Integer>& Indexes) override;
  // The load command (the engine's Load(S*)) and the save command of the selected items (Save(TList*)).
  template <auto Load, auto Save> void AddLoadSave(const char* LoadCaption, const char* SaveCaption);
  virtual TIDEEngine* Engine() const;  // what loads and saves: the IDE's

 private:
  template <auto Load> void DoLoad(TObject*);
  template <auto Save> void DoSave(TObject*);
  void (TTerrovaClipboard::*fCopyList)(TList*);
};

// A page of items with a presenter (objects, presenters): the rows are the name, the presenter id and
// the class, the first two edited in place; a deleted item is unlinked and freed.
template <class S> class TPresentedPage : public TItemsPage<S> {
 protected:
  using TItemsPage<S>::TItemsPage;
  AnsiString CellText(Integer Index, Integer Column) override;
  bool CellEditable(Integer Column) const override { return Column == 1 || Column == 2; }
  void SetCell(Integer Index, Integer Column, const AnsiString& Text) override;
  void DeleteItem(Integer Index) override;
};

class TFrameForObjectsStore : public TPresentedPage<TEarthObjectStore> {
  TR_CLASS(TFrameForObjectsStore, TPresentedPage<TEarthObjectStore>)
  explicit TFrameForObjectsStore(TComponent* AOwner);
  void Show(TEarthObjectStore* Store, TEarth* Earth) { ShowStore(Store, Earth); }
  TEarthObjectStore* ObjectStore() const { return fStore; }
  void FocusAtSelected();

 private:
  void DoFocus(TObject*) { FocusAtSelected(); }
};

class TFrameForLayersStore : public TItemsPage<TEarthLayerStore> {
  TR_CLASS(TFrameForLayersStore, TItemsPage<TEarthLayerStore>)
  explicit TFrameForLayersStore(TComponent* AOwner);
  void Show(TEarthLayerStore* Store, TIDEEngine* Engine);
  TEarthLayerStore* LayerStore() const { return fStore; }
  void AddNewLayer();
  void SetWorkingLayer();

 protected:
  AnsiString CellText(Integer Index, Integer Column) override;
  bool CellEditable(Integer Column) const override { return Column == 1; }
  void SetCell(Integer Index, Integer Column, const AnsiString& Text) override;
  void DeleteItem(Integer Index) override;
  void ExtraCommandStates(Integer Selected) override;
  TIDEEngine* Engine() const override { return fEngine; }  // the one it was shown with

 private:
  void DoAdd(TObject*) { AddNewLayer(); }
  void DoWorking(TObject*) { SetWorkingLayer(); }
  TIDEEngine* fEngine = nullptr;
  TAction* fWorking = nullptr;
};

class TFrameForPresentersStore : public TPresentedPage<TEarthPresenterStore> {
  TR_CLASS(TFrameForPresentersStore, TPresentedPage<TEarthPresenterStore>)
  explicit TFrameForPresentersStore(TComponent* AOwner);
  void Show(TEarthPresenterStore* Store, TEarth* Earth);
  TEarthPresenterStore* PresenterStore() const { return fStore; }
  void SetPresenterToAllObjects();
  TToolButton* ButtonAddPresenter;  // its menu adds a presenter to the store the explorer selected

 protected:
  void ExtraCommandStates(Integer Selected) override;

 private:
  void DoSetAll(TObject*) { SetPresenterToAllObjects(); }
  TAction* fSetAll = nullptr;
};

class TFrameForGroupsStore : public TStorePage<TGroupsStore> {
  TR_CLASS(TFrameForGroupsStore, TStorePage<TGroupsStore>)
  explicit TFrameForGroupsStore(TComponent* AOwner);
  void Show(TGroupsStore* Store, TEarth* Earth);
  TGroupsStore* GroupsStore() const { return fStore; }
  void AddNewGroup();
  void InsertNewGroup();

 protected:
  AnsiString CellText(Integer Index, Integer Column) override;
  void DeleteItem(Integer Index) override { fStore->Delete(Index); }
  void CopyItems(const std::vector<Integer>& Indexes) override;
  void ExtraCommandStates(Integer Selected) override;

 private:
  void DoAdd(TObject*) { AddNewGroup(); }
  void DoInsert(TObject*) { InsertNewGroup(); }
  void ListDblClick(TObject*);
  TAction* fInsert = nullptr;
};

class TFrameForPointStore : public TStorePage<TPointStore> {
  TR_CLASS(TFrameForPointStore, TStorePage<TPointStore>)
  explicit TFrameForPointStore(TComponent* AOwner);
  void Show(TPointStore* Store, TEarth* Earth, TUnitsformat Format);
  TPointStore* PointStore() const { return fStore; }
  TUnitsformat Unitsformat() const { return fFormat; }
  void SetUnitsformat(TUnitsformat Format);
  void AddNewPoint();
  void InsertPointBefore();
  void InsertPointAfter();
  void UpdateFromEdits();

  TEdit* EditLongitude;
  TEdit* EditLatitude;
  TEdit* EditHeight;
  TLabel* LabelHeight;
  TButton* ButtonUpdate;
  // The edits' masks (kept for the edits; the platform's edit has no masks).
  AnsiString MaskLongitude, MaskLatitude, MaskHeight;

 protected:
  AnsiString CellText(Integer Index, Integer Column) override;
  bool CellEditable(Integer) const override { return true; }
  void SetCell(Integer Index, Integer Column, const AnsiString& Text) override;
  void DeleteItem(Integer Index) override { fStore->Delete(Index); }
  void CopyItems(const std::vector<Integer>& Indexes) override;
  void ExtraCommandStates(Integer Selected) override;
  void BeforeReload() override;

 private:
  TPointLL Midpoint(const TPointLL& a, const TPointLL& b);
  void DoAdd(TObject*) { AddNewPoint(); }
  void DoBefore(TObject*) { InsertPointBefore(); }
  void DoAfter(TObject*) { InsertPointAfter(); }
  void DoUpdate(TObject*) { UpdateFromEdits(); }
  void FormatClick(TObject* Sender);
  void ListDblClick(TObject*);
  TUnitsformat fFormat = UF_DDMMSS;
  std::vector<TAction*> fOneRow;  // the insert commands and the update
  TPopupMenu* fFormatMenu;
};

class TFrameForDataReport : public TPanel {
  TR_CLASS(TFrameForDataReport, TPanel)
  explicit TFrameForDataReport(TComponent* AOwner);
  void Show(TEarth* Earth);

  Integer Layers = 0, LayersPresenters = 0, ObjectsPresenters = 0, Objects = 0, Points = 0;
  Integer MemoryUsedKB = 0, CapacityKB = 0, GaugePercent = 0;
  // The report's lines as shown ("Layers :" ... "Memory Cache Capacity :").
  std::vector<TLabel*> Lines;
  TLabel* Gauge;
};

void InitExplorerStorePages();
