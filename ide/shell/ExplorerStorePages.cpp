/*
 * Builds the list pages over an Earth's stores (objects, layers, presenters, point groups, points)
 * and a page of totals. The base page holds the tree, commands, toolbar, menu and filter; the
 * pages derived from it supply the cells and the work on their own store. A row's index in the
 * tree is the item's index in the store, so commands that add, remove or move items go through
 * Reload and then report through Changed. A page's constructor adds its actions first and calls
 * FinishCommands after them, since that turns the actions into buttons and menu items.
 */
#include "ExplorerStorePages.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QImage>
#include <QString>

#include "ClassesLists.h"
#include "ComCtrls.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "Graphics.h"
#include "IDEEngine.h"
#include "ImgList.h"
#include "Menus.h"
#include "ProgramSettings.h"
#include "SysUtils.h"
#include "TerrovaClipboard.h"

TR_CLASS_IMPL(TFrameForStoreList) {}
TR_CLASS_IMPL(TFrameForObjectsStore) {}
TR_CLASS_IMPL(TFrameForLayersStore) {}
TR_CLASS_IMPL(TFrameForPresentersStore) {}
TR_CLASS_IMPL(TFrameForGroupsStore) {}
TR_CLASS_IMPL(TFrameForPointStore) {}
TR_CLASS_IMPL(TFrameForDataReport) {}

namespace {
// The pages share the one clipboard of the program settings, so what one page copies, another page
// of the same kind can paste.
TTerrovaClipboard* IDEClipboard() { return GetProgramSettings()->Clipboard; }

// Whether the name begins with the filter, without regard to case (an empty filter: always).
bool PassesFilter(const AnsiString& name, const AnsiString& filter) {
  // Only the beginning is compared: "lak" lets "Lake" through, while the name "La" fails the
  // filter "Lake" because its cut piece is shorter than the filter.
  if (filter.empty()) return true;
  return SameText(name.substr(0, filter.size()), filter);
}

}  // namespace

namespace terrova::ide {
// Draws a small picture for each action from its caption, so the commands need no image files. The
// order of the actions fixes the colours, so an action added in between shifts the hues of those
// after it.
void GiveActionsTiles(TActionList* Actions, TImageList* Images) {
  for (Integer i = 0; i < Actions->ActionCount(); ++i) {
    auto* a = static_cast<TAction*>(Actions->Actions(i));
    // At most two capital letters A to Z are taken: "Move Down" gives "MD", "Clear all" gives just
    // "C".
    QString caps;
    for (char c : a->Caption())
      if (c >= 'A' && c <= 'Z' && caps.size() < 2) caps += QChar(c);
    TBitmap b;
    // The hue steps by 53 degrees per action and wraps at 360, which keeps neighbours apart:
    // action 1 gets 53, action 7 gets 371 % 360 = 11.
    MaskedBitmap(TilePicture(caps, QColor::fromHsv(int(i * 53 % 360), 140, 150), Qt::white), b);
    a->SetImageIndex(Images->Add(&b, nullptr));
  }
}
}  // namespace terrova::ide

// ---- the shared list design -------------------------------------------------------------------------

TFrameForStoreList::TFrameForStoreList(TComponent* AOwner) : TPanel(AOwner) {
  SetCaption("");
  SetBevelOuter(bvNone);
  Actions = new TActionList(this);
  List = new TVirtualTree(this);
  List->SetParent(this);
  List->SetAlign(alClient);
  List->MultiSelect = true;
  List->ShowHeader = true;
  // The tree asks for its content through these handlers, which pass the row index on to the
  // page's own methods. They stay bound to this page, which also owns the tree.
  List->OnInitNode = MakeMethod<&TFrameForStoreList::InitNode>(this);
  List->OnGetText = MakeMethod<&TFrameForStoreList::GetNodeText>(this);
  List->OnChecked = MakeMethod<&TFrameForStoreList::NodeChecked>(this);
  List->OnEditing = MakeMethod<&TFrameForStoreList::Editing>(this);
  List->OnNewText = MakeMethod<&TFrameForStoreList::NewText>(this);
  List->OnSelectionChanged = MakeMethod<&TFrameForStoreList::ListSelectionChanged>(this);
}

// The page owns the action, which is how FindAction finds it later, and the action list keeps it
// in order of creation. That order becomes the order of the buttons and menu items.
TAction* TFrameForStoreList::AddAction(const AnsiString& Caption, TNotifyEvent Execute) {
  auto* a = new TAction(this);
  a->SetCaption(Caption);
  a->SetActionList(Actions);
  a->OnExecute = Execute;
  return a;
}

// Adds the commands that the list pages have in common, with captions fitted to the page. The
// actions are kept in fields so that UpdateCommands can switch them; MoveDownFirst changes nothing
// but which of the two move buttons comes first.
void TFrameForStoreList::AddListCommands(const char* Delete, bool MoveDownFirst, const char* Copy, const char* Paste) {
  fDelete = AddAction(Delete, MakeMethod<&TFrameForStoreList::DoDelete>(this));
  const TNotifyEvent up = MakeMethod<&TFrameForStoreList::DoMoveUp>(this);
  const TNotifyEvent down = MakeMethod<&TFrameForStoreList::DoMoveDown>(this);
  if (MoveDownFirst) {
    fMoveDown = AddAction("Move Down", down);
    fMoveUp = AddAction("Move Up", up);
  } else {
    fMoveUp = AddAction("Move Up", up);
    fMoveDown = AddAction("Move Down", down);
  }
  fCopy = AddAction(Copy, MakeMethod<&TFrameForStoreList::DoCopy>(this));
  fPaste = AddAction(Paste, MakeMethod<&TFrameForStoreList::DoPaste>(this));
  fClear = AddAction("Clear all", MakeMethod<&TFrameForStoreList::DoClear>(this));
}

void TFrameForStoreList::AddFilter() {
  EditFilter = new TEdit(this);
  EditFilter->SetParent(this);
  EditFilter->SetAlign(alTop);
  // Typing in the box reloads the list at once through FilterChanged.
  EditFilter->OnChange = MakeMethod<&TFrameForStoreList::FilterChanged>(this);
}

// Call this once, after the last AddAction: it walks the actions present now, and one added later
// would get no picture, button or menu item. It also creates the toolbar that DropDownButton
// needs.
void TFrameForStoreList::FinishCommands() {
  auto* images = new TImageList(this);
  terrova::ide::GiveActionsTiles(Actions, images);
  ToolBar = new TToolBar(this);
  ToolBar->SetParent(this);
  ToolBar->SetAlign(alTop);
  ToolBar->SetImages(images);
  ListMenu = new TPopupMenu(this);
  for (Integer i = 0; i < Actions->ActionCount(); ++i) {
    auto* b = new TToolButton(this);
    // Button and menu item share the one action, so enabling or disabling it in UpdateCommands
    // shows in both places.
    b->SetAction(Actions->Actions(i));
    b->SetShowHint(true);
    b->SetParent(ToolBar);
    auto* item = new TMenuItem(this);
    item->SetAction(Actions->Actions(i));
    ListMenu->Items()->Add(item);
  }
  List->SetPopupMenu(ListMenu);
}

// ToolBar must exist already, so this is called after FinishCommands. The button has no action and
// is therefore not touched by UpdateCommands.
TToolButton* TFrameForStoreList::DropDownButton(const AnsiString& Hint, TPopupMenu* Menu) {
  auto* b = new TToolButton(this);
  b->SetHint(Hint);
  b->SetShowHint(true);
  b->SetStyle(tbsDropDown);
  b->SetDropdownMenu(Menu);
  b->SetParent(ToolBar);
  return b;
}

// The position of a name is the column number that CellText and SetCell work with. Column 0 is the
// row index, which GetNodeText fills in by itself, so a page's own columns start at 1.
void TFrameForStoreList::SetColumns(std::initializer_list<const char*> Columns) {
  for (const char* c : Columns) List->AddColumn(c, 90);
}

// Looks through the components owned by the page and compares the whole caption; with equal
// captions the first one created wins, and nil means there is none.
TAction* TFrameForStoreList::FindAction(const AnsiString& Caption) {
  for (Integer i = 0; i < ComponentCount(); ++i)
    if (auto* a = dynamic_cast<TAction*>(Components(i)); a && a->Caption() == Caption) return a;
  return nullptr;
}

// Runs a command by its caption as a click would: a disabled action is refused with false, so the
// conditions set in UpdateCommands hold here too.
bool TFrameForStoreList::Run(const AnsiString& Caption) {
  TAction* a = FindAction(Caption);
  if (!a || !a->Enabled()) return false;
  a->OnExecute(a);
  return true;
}

void TFrameForStoreList::ClearFilterQuietly() {
  if (!EditFilter) return;
  // Setting the text may fire OnChange, which leads to Reload; the flag makes that Reload return
  // at once. Callers that need fresh rows call Reload themselves.
  fSuppress = true;
  EditFilter->SetText("");
  fSuppress = false;
}

// Brings the tree in step with the store: the page prepares itself in BeforeReload, the row count
// is taken anew, and the commands are set last because they depend on the new row count and
// selection. Without a store the list is empty.
void TFrameForStoreList::Reload() {
  if (fSuppress) return;
  BeforeReload();
  List->BeginUpdate();
  List->SetRootNodeCount(Store() ? ItemCount() : 0);
  List->EndUpdate();
  UpdateCommands();
}

void TFrameForStoreList::InitNode(TObject*, TVirtualNode*, TVirtualNode* Node) {
  if (!Store()) return;
  const Integer i = Node->Index();
  Node->CheckBox = HasCheck();
  if (Node->CheckBox) Node->Checked = ItemChecked(i);
  // A row that fails the filter is disabled but stays in the tree. Removing it would shift the
  // rows below, and their indexes would no longer match those in the store.
  Node->Disabled = EditFilter && !PassesFilter(ItemName(i), EditFilter->Text());
}

void TFrameForStoreList::GetNodeText(TObject*, TVirtualNode* Node, Integer Column, AnsiString& Text) {
  if (!Store()) return;
  Text = Column == 0 ? IntToStr(Node->Index()) : CellText(Node->Index(), Column);
}

// Passes the tick to the item alone; unlike NewText, this does not call Changed.
void TFrameForStoreList::NodeChecked(TObject*, TVirtualNode* Node) {
  if (Store()) SetItemChecked(Node->Index(), Node->Checked);
}

void TFrameForStoreList::Editing(TObject*, TVirtualNode*, Integer Column, bool& Allowed) {
  // Without a store no cell can be edited; otherwise the page decides by column.
  Allowed = Store() && CellEditable(Column);
}

void TFrameForStoreList::NewText(TObject*, TVirtualNode* Node, Integer Column, const AnsiString& Text) {
  if (!Store()) return;
  // SetCell may raise on a text it cannot convert; Changed is then not reached, so no change is
  // reported.
  SetCell(Node->Index(), Column, Text);
  Changed();
}

void TFrameForStoreList::ListSelectionChanged(TObject*) { UpdateCommands(); }

void TFrameForStoreList::FilterChanged(TObject*) { Reload(); }

// Gives the selected rows as store indexes in ascending order, whatever order the tree hands them
// out in. The move and delete commands rely on that order. The result is empty without a store, so
// a caller that finds an index may use the store without testing it again.
std::vector<Integer> TFrameForStoreList::SelectedIndexes() {
  std::vector<Integer> out;
  if (!Store()) return out;
  for (TVirtualNode* n : List->SelectedNodes()) out.push_back(n->Index());
  std::sort(out.begin(), out.end());
  return out;
}

// The parameter List hides the page's tree of the same name: the items go into the caller's list,
// which is returned to allow a call in one expression. SelectedIndexes still reads the tree.
TList* TFrameForStoreList::SelectedItems(TList* List) {
  for (Integer i : SelectedIndexes()) List->Add(ItemObject(i));
  return List;
}

// Ends a load: with Done false nothing was tried, so neither the rows nor the listeners are
// touched.
void TFrameForStoreList::StoreLoaded(bool Done) {
  if (!Done) return;
  Reload();
  Changed();
}

// The common end of commands that add or move items. A negative Row stands for the last row, which
// suits items appended to the store: with 5 rows, -1 focuses row 4.
void TFrameForStoreList::ChangedAt(Integer Row) {
  Reload();
  SelectRow(Row < 0 ? List->RootNodeCount() - 1 : Row);
  // Reload has set the commands already, but before the focus moved to its new row, so they are
  // worked out again.
  UpdateCommands();
  Changed();
}

void TFrameForStoreList::SelectRow(Integer Index) {
  // An index for which the tree gives no node leaves the focus where it is.
  if (TVirtualNode* n = List->Child(nullptr, Index)) List->SetFocusedNode(n);
}

// Works out every command's state from the store, the clipboard and the selection. The fields are
// tested because a page need not have all of these commands; those particular to a page follow in
// ExtraCommandStates, which gets the number of selected rows.
void TFrameForStoreList::UpdateCommands() {
  const bool store = Store() != nullptr;
  std::vector<Integer> sel = SelectedIndexes();
  const Integer first = sel.empty() ? -1 : sel.front();
  const bool any = !sel.empty();
  if (fPaste) fPaste->SetEnabled(store && CanPaste());
  for (TAction* a : {fDelete, fCopy})
    if (a) a->SetEnabled(any);
  for (TAction* a : fSaveLike) a->SetEnabled(any);
  // The same conditions as in MoveUp and MoveDown: row 0 cannot go up. Down looks at the first
  // selected row, so with 5 rows it is on for row 3 and off for row 4.
  if (fMoveUp) fMoveUp->SetEnabled(first > 0);
  if (fMoveDown) fMoveDown->SetEnabled(first >= 0 && first + 1 < List->RootNodeCount());
  if (fClear) fClear->SetEnabled(store);
  ExtraCommandStates(Integer(sel.size()));
}

void TFrameForStoreList::Changed() {
  if (OnListChanged) OnListChanged(Store());
}

void TFrameForStoreList::DeleteSelected() {
  if (!Store()) return;
  std::vector<Integer> sel = SelectedIndexes();
  // Goes from the highest index down, so a deletion does not shift the rows still to be deleted.
  // With rows 1 and 3 selected, deleting 1 first would turn 3 into 2.
  for (auto it = sel.rbegin(); it != sel.rend(); ++it) DeleteItem(*it);
  Reload();
  Changed();
}

void TFrameForStoreList::MoveUp() {
  std::vector<Integer> sel = SelectedIndexes();
  // If row 0 is among the selected rows, nothing moves at all, so the selected rows keep their
  // distances.
  if (sel.empty() || sel.front() == 0) return;
  const Integer first = sel.front();
  // Ascending order matters: for rows 2 and 3, row 2 goes to 1 and then row 3 to 2. The other way
  // round, the first move would put the item of row 2 into row 3, and the second would move the
  // wrong one.
  for (Integer i : sel) MoveItem(i, i - 1);
  ChangedAt(first - 1);
}

void TFrameForStoreList::MoveDown() {
  std::vector<Integer> sel = SelectedIndexes();
  if (sel.empty()) return;
  const Integer first = sel.front(), count = ItemCount();
  if (first + 1 >= count) return;
  // A selected last row stays last; the others move below it.
  Integer limit = count;
  // Goes from the bottom up; limit is the first position that is blocked. With 5 rows and rows 1
  // and 4 selected, row 4 cannot move (4 + 1 is not below 5) and limit becomes 4; row 1 then moves
  // to 2.
  for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
    if (*it + 1 < limit) MoveItem(*it, *it + 1);
    else limit = *it;
  }
  ChangedAt(first + 1);
}

void TFrameForStoreList::CopySelected() {
  std::vector<Integer> sel = SelectedIndexes();
  if (sel.empty()) return;
  CopyItems(sel);
  // The clipboard has new content, so Paste may have become possible.
  UpdateCommands();
}

void TFrameForStoreList::Paste() {
  // Checked again here because the clipboard can have changed since the commands were last set.
  if (!Store() || !CanPaste()) return;
  PasteItems();
  ChangedAt(-1);
}

void TFrameForStoreList::ClearAll() {
  if (!Store()) return;
  ClearItems();
  // The filter is emptied before Reload, so the rows are built once and with no filter in force.
  ClearFilterQuietly();
  Reload();
  Changed();
}

// ---- a page over one store -------------------------------------------------------------------------

template <class S>
TStorePage<S>::TStorePage(TComponent* AOwner, bool (TTerrovaClipboard::*Has)(), void (TTerrovaClipboard::*Paste)(S*))
    : TFrameForStoreList(AOwner), fHas(Has), fPasteInto(Paste) {}

template <class S> void TStorePage<S>::ClearItems() {
  // Some stores name the method Clear, others clear. The choice is made at compile time for each
  // store type, and the branch not taken is not compiled for it.
  if constexpr (requires { fStore->Clear(); }) fStore->Clear();
  else fStore->clear();
}

// The clipboard methods are given to the constructor as member pointers, so one template serves
// the five kinds of store. PasteItems hands the clipboard the page's store to fill.
template <class S> bool TStorePage<S>::CanPaste() { return (IDEClipboard()->*fHas)(); }
template <class S> void TStorePage<S>::PasteItems() { (IDEClipboard()->*fPasteInto)(fStore); }

// Listeners are told first; then the Earth is redrawn, but just on pages that set fRedraws (groups
// and points), where an edit alters the shapes drawn.
template <class S> void TStorePage<S>::Changed() {
  TFrameForStoreList::Changed();
  if (fRedraws && fEarth) fEarth->RedrawLayers();
}

template <class S> void TStorePage<S>::ShowStore(S* Store, TEarth* Earth) {
  fStore = Store;
  fEarth = Earth;
  Reload();
  ClearFilterQuietly();
}

// The template's methods are defined in this source file, so they exist elsewhere only for the
// stores listed here. A page over another kind of store needs its own line.
template class TStorePage<TEarthObjectStore>;
template class TStorePage<TEarthLayerStore>;
template class TStorePage<TEarthPresenterStore>;
template class TStorePage<TGroupsStore>;
template class TStorePage<TPointStore>;

// ---- a page of whole items --------------------------------------------------------------------------

namespace {
// A row's item, its name and whether it is shown, by the kind of store and item.
TEarthObject* ItemOf(TEarthObjectStore* s, Integer i) { return s->GetObject(i); }
// Overloads of one name let the page templates work on each kind of store; the compiler picks by
// the pointer type. A new kind of item needs its own set.
TEarthLayer* ItemOf(TEarthLayerStore* s, Integer i) { return s->Layer(i); }
TEarthPresenter* ItemOf(TEarthPresenterStore* s, Integer i) { return s->Presenters(i); }
AnsiString NameOf(TEarthObject* o) { return o->Title(); }
AnsiString NameOf(TEarthLayer* l) { return l->Name(); }
AnsiString NameOf(TEarthPresenter* p) { return p->Name(); }
// Objects and presenters keep a Hidden flag and layers a Visible one. The check box means "shown",
// so the first two are turned round both in reading and in writing.
bool IsShown(TEarthObject* o) { return !o->Hidden(); }
bool IsShown(TEarthLayer* l) { return l->Visible(); }
bool IsShown(TEarthPresenter* p) { return !p->Hidden(); }
void SetShown(TEarthObject* o, bool Value) { o->SetHidden(!Value); }
void SetShown(TEarthLayer* l, bool Value) { l->SetVisible(Value); }
void SetShown(TEarthPresenter* p, bool Value) { p->SetHidden(!Value); }
// There is no overload for layers: the layers page writes its names in its own SetCell.
void SetNameOf(TEarthObject* o, const AnsiString& Name) { o->SetTitle(Name); }
void SetNameOf(TEarthPresenter* p, const AnsiString& Name) { p->SetName(Name); }
}  // namespace

template <class S>
TItemsPage<S>::TItemsPage(TComponent* AOwner, bool (TTerrovaClipboard::*Has)(), void (TTerrovaClipboard::*Paste)(S*),
                          void (TTerrovaClipboard::*Copy)(TList*))
    : TStorePage<S>(AOwner, Has, Paste), fCopyList(Copy) {}

template <class S> TObject* TItemsPage<S>::ItemObject(Integer Index) { return ItemOf(this->fStore, Index); }

template <class S> AnsiString TItemsPage<S>::ItemName(Integer Index) {
  auto* item = ItemOf(this->fStore, Index);
  return item ? NameOf(item) : AnsiString();
}

template <class S> bool TItemsPage<S>::ItemChecked(Integer Index) {
  auto* item = ItemOf(this->fStore, Index);
  // A row without an item counts as not shown.
  return item && IsShown(item);
}

template <class S> void TItemsPage<S>::SetItemChecked(Integer Index, bool Value) {
  if (auto* item = ItemOf(this->fStore, Index)) SetShown(item, Value);
}

template <class S> void TItemsPage<S>::CopyItems(const std::vector<Integer>&) {
  // The indexes passed in are not used, since SelectedItems reads the same selection again. The
  // list just carries the pointers to the clipboard and ends with this call.
  TList list;
  (IDEClipboard()->*fCopyList)(this->SelectedItems(&list));
}

template <class S> TIDEEngine* TItemsPage<S>::Engine() const { return IDEEngine(); }

template <class S> template <auto Load, auto Save>
void TItemsPage<S>::AddLoadSave(const char* LoadCaption, const char* SaveCaption) {
  // The engine methods are template arguments, so each pair yields handlers of its own with the
  // plain signature of an event, and no field has to remember them.
  this->AddAction(LoadCaption, MakeMethod<&TItemsPage::DoLoad<Load>>(this));
  // Saving works on selected items, so its action is enabled together with Delete.
  this->EnableAsDelete(this->AddAction(SaveCaption, MakeMethod<&TItemsPage::DoSave<Save>>(this)));
}

template <class S> template <auto Load> void TItemsPage<S>::DoLoad(TObject*) {
  TIDEEngine* engine = Engine();
  if (this->fStore && engine) (engine->*Load)(this->fStore);
  // What the engine did with the files is not asked: once the load was called, the list is
  // reloaded. Without a store or an engine this does nothing.
  this->StoreLoaded(this->fStore && engine);
}

template <class S> template <auto Save> void TItemsPage<S>::DoSave(TObject*) {
  TList list;
  TIDEEngine* engine = Engine();
  // SelectedItems fills the list and returns it, so the count is taken after filling; with nothing
  // selected the engine is not called.
  if (engine && this->SelectedItems(&list)->Count() > 0) (engine->*Save)(&list);
}

template class TItemsPage<TEarthObjectStore>;
template class TItemsPage<TEarthLayerStore>;
template class TItemsPage<TEarthPresenterStore>;

// ---- a page of items with a presenter ---------------------------------------------------------------

template <class S> AnsiString TPresentedPage<S>::CellText(Integer Index, Integer Column) {
  auto* item = ItemOf(this->fStore, Index);
  if (!item) return {};
  switch (Column) {
    case 1: return NameOf(item);
    case 2: return IntToStr(item->PresenterID());
    case 3: return item->ClassName();
    default: return {};
  }
}

template <class S> void TPresentedPage<S>::SetCell(Integer Index, Integer Column, const AnsiString& Text) {
  auto* item = ItemOf(this->fStore, Index);
  if (!item) return;
  if (Column == 1) SetNameOf(item, Text);
  else if (Column == 2) item->SetPresenterID(StrToInt(Text));  // a bad number raises before anything changes
}

template <class S> void TPresentedPage<S>::DeleteItem(Integer Index) {
  auto* item = ItemOf(this->fStore, Index);
  if (!item) return;
  // The store only unlinks: freed here, an object also leaves the selection.
  this->fStore->Delete(item);
  delete item;
}

template class TPresentedPage<TEarthObjectStore>;
template class TPresentedPage<TEarthPresenterStore>;

namespace {
// The Earth given, else the IDE's.
TEarth* EarthOrIDEs(TEarth* Earth) { return Earth ? Earth : (IDEEngine() ? IDEEngine()->Earth() : nullptr); }
}  // namespace

// ---- objects ----------------------------------------------------------------------------------------

TFrameForObjectsStore::TFrameForObjectsStore(TComponent* AOwner)
    : TPresentedPage(AOwner, &TTerrovaClipboard::HasObjects, &TTerrovaClipboard::PasteObjects,
                     &TTerrovaClipboard::CopyObjects) {
  // The order here is the order on screen: filter, load and save, the common commands, then focus.
  // FinishCommands has to stay last.
  AddFilter();
  SetColumns({"Index", "Title", "Presenter ID", "Class Type"});
  List->SetHint("Double click to focus at Object");
  List->OnDblClick = MakeMethod<&TFrameForObjectsStore::DoFocus>(this);
  AddLoadSave<&TIDEEngine::LoadObjectsFromFiles, &TIDEEngine::SaveObjectList>("Load Objects from File",
                                                                              "Save Selected Objects to File");
  AddListCommands("Delete Selected Objects", true, "Copy Selected Objects to Clipboard",
                  "Paste Objects from Clipboard");
  EnableAsDelete(AddAction("Focus At Selected Object", MakeMethod<&TFrameForObjectsStore::DoFocus>(this)));
  FinishCommands();
}

// With several rows selected the topmost one counts. The object becomes the Earth's selected
// object before the view moves to it.
void TFrameForObjectsStore::FocusAtSelected() {
  std::vector<Integer> sel = SelectedIndexes();
  if (sel.empty() || !fEarth) return;
  TEarthObject* o = fStore->GetObject(sel.front());
  fEarth->SetSelectedObject(o);
  fEarth->LocateToObject(o);
}

// ---- layers -----------------------------------------------------------------------------------------

TFrameForLayersStore::TFrameForLayersStore(TComponent* AOwner)
    : TItemsPage(AOwner, &TTerrovaClipboard::HasLayers, &TTerrovaClipboard::PasteLayers,
                 &TTerrovaClipboard::CopyLayers) {
  AddFilter();
  SetColumns({"Index", "Layer Name", "Objects Num", "Filename"});
  List->SetHint("Double click to set selected layer as Working layer");
  List->OnDblClick = MakeMethod<&TFrameForLayersStore::DoWorking>(this);
  AddLoadSave<&TIDEEngine::LoadLayersFromFiles, &TIDEEngine::SaveLayerList>("Load Layers from file",
                                                                            "Save selected Layers to file");
  AddAction("Add New Layer", MakeMethod<&TFrameForLayersStore::DoAdd>(this));
  AddListCommands("Delete Selected Layers", true, "Copy Selected Layers to Clipboard", "Paste Layers from Clipboard");
  fWorking = AddAction("Set First Selected Layer As Working Layer", MakeMethod<&TFrameForLayersStore::DoWorking>(this));
  FinishCommands();
}

void TFrameForLayersStore::Show(TEarthLayerStore* Store, TIDEEngine* Engine) {
  fEngine = Engine;
  // A nil Engine is allowed; the page then has no Earth either.
  ShowStore(Store, Engine ? Engine->Earth() : nullptr);
}

AnsiString TFrameForLayersStore::CellText(Integer Index, Integer Column) {
  TEarthLayer* l = fStore->Layer(Index);
  // A layer may have no object store yet; it is then shown with 0 objects and an empty file name,
  // and looking at it does not create one.
  TEarthObjectStore* objects = l->ObjectsOrNil();
  switch (Column) {
    case 1: return l->Name();
    case 2: return IntToStr(objects ? objects->Count() : 0);
    case 3: return objects ? objects->Name : AnsiString();
    default: return {};
  }
}

void TFrameForLayersStore::SetCell(Integer Index, Integer Column, const AnsiString& Text) {
  if (Column == 1) fStore->Layer(Index)->SetName(Text);
}

void TFrameForLayersStore::DeleteItem(Integer Index) { fStore->Delete(fStore->Layer(Index)); }
// fWorking is used without a test, so UpdateCommands must not run before the constructor has made
// the action. The other pages' ExtraCommandStates depend on their own actions in the same way.
void TFrameForLayersStore::ExtraCommandStates(Integer Selected) { fWorking->SetEnabled(Selected == 1); }

void TFrameForLayersStore::AddNewLayer() {
  if (!fStore) return;
  fStore->AddNew();
  ChangedAt(-1);
}

// Uses the first selected layer, since a double click can come while several rows are selected.
// The rows stay as they are, so there is no Reload, just the report through Changed.
void TFrameForLayersStore::SetWorkingLayer() {
  std::vector<Integer> sel = SelectedIndexes();
  if (sel.empty()) return;
  fStore->Earth()->SetSelectedLayer(fStore->Layer(sel.front()));
  Changed();
}

// ---- presenters -------------------------------------------------------------------------------------

TFrameForPresentersStore::TFrameForPresentersStore(TComponent* AOwner)
    : TPresentedPage(AOwner, &TTerrovaClipboard::HasPresenters, &TTerrovaClipboard::PastePresenters,
                     &TTerrovaClipboard::CopyPresenters) {
  AddFilter();
  SetColumns({"Index", "Presenter Name", "PresenterID", "Presenter Class"});
  AddLoadSave<&TIDEEngine::LoadPresentersFromFiles, &TIDEEngine::SavePresenterList>("Load Presenters from File",
                                                                                    "Save Selected Presenters to File");
  AddListCommands("Delete Selected Presenters", false, "Copy Selected Presenters to Clipboard",
                  "Paste Presenters From Clipboard");
  fSetAll =
      AddAction("Set Selected Presenter to All Layer Objects", MakeMethod<&TFrameForPresentersStore::DoSetAll>(this));
  FinishCommands();
  // Comes after FinishCommands because the button is placed on the toolbar made there. The menu is
  // nil if no engine exists yet.
  ButtonAddPresenter =
      DropDownButton("Add New Presenter", IDEEngine() ? IDEEngine()->Presenters()->PopupMenu() : nullptr);
}

void TFrameForPresentersStore::Show(TEarthPresenterStore* Store, TEarth* Earth) {
  // The menu is fetched again at each Show, as the engine may have appeared since the page was
  // built.
  if (IDEEngine()) ButtonAddPresenter->SetDropdownMenu(IDEEngine()->Presenters()->PopupMenu());
  ShowStore(Store, Earth);
}

void TFrameForPresentersStore::ExtraCommandStates(Integer Selected) {
  // The command needs a store of presenters that belongs to an object store; for a presenter store
  // with another kind of parent there are no objects to assign to, and it stays off.
  fSetAll->SetEnabled(Selected == 1 && fStore && dynamic_cast<TEarthObjectStore*>(fStore->Parent()));
}

void TFrameForPresentersStore::SetPresenterToAllObjects() {
  std::vector<Integer> sel = SelectedIndexes();
  auto* objects = fStore ? dynamic_cast<TEarthObjectStore*>(fStore->Parent()) : nullptr;
  if (sel.size() != 1 || !objects) return;
  // The objects are given the presenter's ID, not a pointer to it.
  objects->SetPresenterToAllObjects(fStore->Presenters(sel.front())->PresenterID());
  UpdateCommands();
  Changed();
}

// ---- point groups -----------------------------------------------------------------------------------

TFrameForGroupsStore::TFrameForGroupsStore(TComponent* AOwner)
    : TStorePage(AOwner, &TTerrovaClipboard::HasGroups, &TTerrovaClipboard::PasteGroups) {
  fRedraws = true;
  SetColumns({"Index", "Points Count"});
  List->SetHint("Double click to Focus at selected Pointstore Center");
  List->OnDblClick = MakeMethod<&TFrameForGroupsStore::ListDblClick>(this);
  AddAction("Add New Group", MakeMethod<&TFrameForGroupsStore::DoAdd>(this));
  fInsert = AddAction("Insert New Group", MakeMethod<&TFrameForGroupsStore::DoInsert>(this));
  AddListCommands("Delete Selected Groups", false, "Copy Selected PointsGroups to Clipboard",
                  "Paste PointsGroups from Clipboard");
  FinishCommands();
}

void TFrameForGroupsStore::Show(TGroupsStore* Store, TEarth* Earth) { ShowStore(Store, EarthOrIDEs(Earth)); }

AnsiString TFrameForGroupsStore::CellText(Integer Index, Integer Column) {
  // A missing group shows as 0 points.
  TPointStore* g = fStore->GroupOrNil(Index);
  return Column == 1 ? IntToStr(g ? g->Count() : 0) : AnsiString();
}

void TFrameForGroupsStore::CopyItems(const std::vector<Integer>& Indexes) {
  TGroupsStore copies;
  // Clones go into the temporary store, so the page's groups stay with their own store. The
  // temporary one is destroyed on return, after the clipboard has been given its content.
  for (Integer i : Indexes) copies.Add(fStore->Group(i)->Clone());
  IDEClipboard()->CopyGroups(&copies);
}

void TFrameForGroupsStore::ExtraCommandStates(Integer Selected) { fInsert->SetEnabled(Selected == 1); }

void TFrameForGroupsStore::AddNewGroup() {
  if (!fStore) return;
  fStore->AddNew();
  ChangedAt(-1);
}

void TFrameForGroupsStore::InsertNewGroup() {
  std::vector<Integer> sel = SelectedIndexes();
  // With nothing selected the new group goes to the end. This is also the path taken without a
  // store, and AddNewGroup tests for that.
  if (sel.empty()) {
    AddNewGroup();
    return;
  }
  auto* group = new TPointStore();
  // The new group follows the store's setting for heights, so it matches the store it joins. It is
  // inserted before the first selected group and gets the focus.
  group->SetStoreHeight(fStore->StoreHeight());
  fStore->Insert(sel.front(), group);
  ChangedAt(sel.front());
}

void TFrameForGroupsStore::ListDblClick(TObject*) {
  std::vector<Integer> sel = SelectedIndexes();
  if (sel.empty() || !fEarth) return;
  // The view goes to the centre of the first selected group; without an Earth a double click does
  // nothing.
  TPointLL c = fStore->Group(sel.front())->Centroid();
  fEarth->LocateToLL(c.iLongX, c.iLatY);
}

// ---- points -----------------------------------------------------------------------------------------

namespace {
// The position of a name is the value of its format: the menu items carry it as their Tag, and
// FormatClick casts it back. The order must therefore match TUnitsformat.
const char* const kUnitsNames[] = {"UF_DDMMSS", "UF_DDMM", "UF_DD", "UF_DDMMSSTT"};
}  // namespace

TFrameForPointStore::TFrameForPointStore(TComponent* AOwner)
    : TStorePage(AOwner, &TTerrovaClipboard::HasPoints, &TTerrovaClipboard::PastePoints) {
  fRedraws = true;
  SetColumns({"Index", "Longitude", "Latitude", "Height"});
  List->SetHint("Double click to focus to point");
  List->OnDblClick = MakeMethod<&TFrameForPointStore::ListDblClick>(this);
  AddAction("Add New Point", MakeMethod<&TFrameForPointStore::DoAdd>(this));
  // Actions in fOneRow are enabled when exactly one point is selected. "Update" has to be added
  // last, because the button below the list takes fOneRow.back().
  fOneRow.push_back(AddAction("Insert New Point Before", MakeMethod<&TFrameForPointStore::DoBefore>(this)));
  fOneRow.push_back(AddAction("Insert New Point After", MakeMethod<&TFrameForPointStore::DoAfter>(this)));
  AddListCommands("Delete Selected Objects", false, "Copy Selected GIS Points to Clipboard",
                  "Paste GIS points from Clipboard");
  fOneRow.push_back(AddAction("Update", MakeMethod<&TFrameForPointStore::DoUpdate>(this)));
  fFormatMenu = new TPopupMenu(this);
  for (Integer i = 0; i < 4; ++i) {
    auto* item = new TMenuItem(this);
    item->SetCaption(AnsiString("Set View/Edit Format to ") + kUnitsNames[i]);
    item->SetTag(i);
    item->OnClick = MakeMethod<&TFrameForPointStore::FormatClick>(this);
    fFormatMenu->Items()->Add(item);
  }

  auto* edits = new TPanel(this);
  edits->SetCaption("");
  edits->SetBevelOuter(bvNone);
  edits->SetParent(this);
  edits->SetAlign(alBottom);
  edits->SetHeight(56);
  Integer x = 4;
  // Makes a label with its edit below and moves x on by 116, which is the width of 110 plus a gap
  // of 6. The three edits stand at 4, 120 and 236, and the button at 352.
  auto edit = [&](const char* caption, TLabel** label) {
    auto* l = new TLabel(this);
    l->SetParent(edits);
    l->SetCaption(caption);
    l->SetLeft(x);
    l->SetTop(4);
    auto* e = new TEdit(this);
    e->SetParent(edits);
    e->SetLeft(x);
    e->SetTop(22);
    e->SetWidth(110);
    x += 116;
    if (label) *label = l;
    return e;
  };
  EditLongitude = edit("Longitude:", nullptr);
  EditLatitude = edit("Latitude:", nullptr);
  EditHeight = edit("Height", &LabelHeight);
  ButtonUpdate = new TButton(this);
  ButtonUpdate->SetParent(edits);
  ButtonUpdate->SetLeft(x);
  ButtonUpdate->SetTop(20);
  ButtonUpdate->SetAction(fOneRow.back());
  FinishCommands();
  DropDownButton("Set View/Edit format", fFormatMenu);
}

void TFrameForPointStore::Show(TPointStore* Store, TEarth* Earth, TUnitsformat Format) {
  fStore = Store;
  fEarth = EarthOrIDEs(Earth);
  // Reloads through SetUnitsformat, so store, Earth and format are all in place before the rows
  // are built, and they are built once.
  SetUnitsformat(Format);
}

void TFrameForPointStore::SetUnitsformat(TUnitsformat Format) {
  fFormat = Format;
  // Exactly the item of the current format is ticked; the cells then have to be written anew, as
  // their text depends on the format.
  for (Integer i = 0; i < fFormatMenu->Items()->Count(); ++i) fFormatMenu->Items()->Items(i)->SetChecked(i == Format);
  Reload();
}

void TFrameForPointStore::FormatClick(TObject* Sender) {
  if (auto* item = dynamic_cast<TMenuItem*>(Sender)) SetUnitsformat(TUnitsformat(item->Tag()));
}

AnsiString TFrameForPointStore::CellText(Integer Index, Integer Column) {
  TPointLL p = fStore->AsLL(Index);
  switch (Column) {
    case 1: return EarthUnitsToStr(p.iLongX, GetUnitsformatForLong(fFormat));
    case 2: return EarthUnitsToStr(p.iLatY, GetUnitsformatForLat(fFormat));
    case 3: return FloatToStr(EarthUnitsToDecimal(p.iHeightZ));
    default: return {};
  }
}

void TFrameForPointStore::SetCell(Integer Index, Integer Column, const AnsiString& Text) {
  // The whole point is read, one coordinate changed and the point written back, so the other two
  // keep their values.
  TPointLL p = fStore->AsLL(Index);
  if (Column == 1) p.iLongX = StrToEarthUnits(Text, GetUnitsformatForLong(fFormat));
  else if (Column == 2) p.iLatY = StrToEarthUnits(Text, GetUnitsformatForLat(fFormat));
  else if (Column == 3) p.iHeightZ = Text.empty() || !fStore->StoreHeight() ? 0 : DecimalToEarthUnits(StrToFloat(Text));
  else return;
  // Written last: if a conversion raises, the stored point is unchanged.
  fStore->SetAsLL(Index, p);
}

void TFrameForPointStore::CopyItems(const std::vector<Integer>& Indexes) {
  TPointStore points;
  // Set before the points are added, so the temporary store treats heights as the page's store
  // does.
  points.SetStoreHeight(fStore->StoreHeight());
  for (Integer i : Indexes) points.Add(fStore->AsLL(i));
  IDEClipboard()->CopyPoints(&points);
}

void TFrameForPointStore::BeforeReload() {
  // Column 3 and the height edit are shown just for a store that keeps heights; without a store
  // they are hidden.
  const bool heights = fStore && fStore->StoreHeight();
  if (List->ColumnCount() > 3) List->SetColumnVisible(3, heights);
  LabelHeight->SetVisible(heights);
  EditHeight->SetVisible(heights);
  MaskLongitude = GetUnitsformatMaskForLong(fFormat);
  MaskLatitude = GetUnitsformatMaskForLat(fFormat);
  MaskHeight = "9999999990\\,999";
  // The edits are emptied at each reload; if a single row is still selected, ExtraCommandStates
  // fills them again at the end of Reload.
  for (TEdit* e : {EditLongitude, EditLatitude, EditHeight}) e->SetText("");
}

void TFrameForPointStore::ExtraCommandStates(Integer Selected) {
  const bool one = Selected == 1 && fStore;
  for (TAction* a : fOneRow) a->SetEnabled(one);
  for (TEdit* e : {EditLongitude, EditLatitude, EditHeight}) e->SetEnabled(one);
  ButtonUpdate->SetEnabled(one);
  if (!one) {
    for (TEdit* e : {EditLongitude, EditLatitude, EditHeight}) e->SetText("");
    return;
  }
  const Integer i = SelectedIndexes().front();
  // The edits show the same text as the cells, so "Update" without typing writes back what is
  // displayed, in the current format.
  EditLongitude->SetText(CellText(i, 1));
  EditLatitude->SetText(CellText(i, 2));
  EditHeight->SetText(fStore->StoreHeight() ? CellText(i, 3) : AnsiString());
}

TPointLL TFrameForPointStore::Midpoint(const TPointLL& a, const TPointLL& b) {
  TPointLL m;
  // The Earth's own centre is preferred; without an Earth, or if it finds none, the plain average
  // of the coordinates is taken.
  if (fEarth && fEarth->FindCenterPointLL(a, b, m)) return m;
  // The sum is made in 64 bits: two values of 1500000000 add up to 3000000000, too much for a
  // 32-bit Integer, while their half fits again. An odd sum is cut towards zero, so 3 gives 1 and
  // -3 gives -1.
  return PointLLH(Integer((Int64(a.iLongX) + b.iLongX) / 2), Integer((Int64(a.iLatY) + b.iLatY) / 2),
                  Integer((Int64(a.iHeightZ) + b.iHeightZ) / 2));
}

void TFrameForPointStore::AddNewPoint() {
  if (!fStore) return;
  // A new point starts at the centre of the projection, where the user is looking, or at 0, 0
  // without an Earth. Its height is 0.
  TPointLL p = PointLLH(0, 0, 0);
  if (fEarth) {
    p.iLongX = DecimalToEarthUnits(fEarth->Projection()->CenterLongitude());
    p.iLatY = DecimalToEarthUnits(fEarth->Projection()->CenterLatitude());
  }
  fStore->Add(p);
  ChangedAt(-1);
}

void TFrameForPointStore::InsertPointAfter() {
  std::vector<Integer> sel = SelectedIndexes();
  if (sel.empty()) {
    AddNewPoint();
    return;
  }
  const Integer a = sel.front(), last = fStore->Count() - 1;
  // The points are treated as a closed ring: after the last point comes the first, so the new one
  // lies between these two and is appended.
  if (a == last) fStore->Add(Midpoint(fStore->AsLL(a), fStore->AsLL(0)));
  else fStore->Insert(a + 1, Midpoint(fStore->AsLL(a), fStore->AsLL(a + 1)));
  // The focus stays on the point that was selected, which still has index a.
  ChangedAt(a);
}

void TFrameForPointStore::InsertPointBefore() {
  std::vector<Integer> sel = SelectedIndexes();
  if (sel.empty()) {
    AddNewPoint();
    return;
  }
  const Integer a = sel.front();
  // Before the first point comes the last one: with 4 points and row 0 selected, the new point
  // lies between points 3 and 0 and becomes the new row 0.
  const Integer before = a == 0 ? fStore->Count() - 1 : a - 1;
  fStore->Insert(a, Midpoint(fStore->AsLL(before), fStore->AsLL(a)));
  // The insertion pushed the selected point down by one, so a + 1 keeps the focus on it and not on
  // the new point.
  ChangedAt(a + 1);
}

void TFrameForPointStore::UpdateFromEdits() {
  std::vector<Integer> sel = SelectedIndexes();
  if (sel.empty()) return;
  TVirtualNode* row = List->Child(nullptr, sel.front());
  // The three texts are read before the first cell is written, because a reload set off by a
  // change would empty the edits.
  const AnsiString lon = EditLongitude->Text(), lat = EditLatitude->Text(), height = EditHeight->Text();
  // Goes through the tree as if the user had typed in the cells, so conversion and reporting
  // follow the same path as editing in the list.
  List->EditText(row, 1, lon);
  List->EditText(row, 2, lat);
  List->EditText(row, 3, !lat.empty() && fStore->StoreHeight() ? height : AnsiString("0"));
  UpdateCommands();
}

void TFrameForPointStore::ListDblClick(TObject*) {
  std::vector<Integer> sel = SelectedIndexes();
  if (sel.empty() || !fEarth) return;
  TPointLL p = fStore->AsLL(sel.front());
  fEarth->LocateToLL(p.iLongX, p.iLatY);
}

// ---- the data report --------------------------------------------------------------------------------

namespace {
const char* const kReportLines[] = {"Layers :", "Layers Presenters:", "Objects Presenters:",    "Objects :",
                                    "Points :", "Memory used :",      "Memory Cache Capacity :"};
}  // namespace

TFrameForDataReport::TFrameForDataReport(TComponent* AOwner) : TPanel(AOwner) {
  SetCaption("");
  SetBevelOuter(bvNone);
  auto* title = new TLabel(this);
  title->SetParent(this);
  title->SetCaption("Earth Report");
  title->SetLeft(8);
  title->SetTop(6);
  Integer y = 28;
  for (const char* text : kReportLines) {
    auto* l = new TLabel(this);
    l->SetParent(this);
    l->SetCaption(text);
    l->SetLeft(12);
    l->SetTop(y);
    y += 20;
    Lines.push_back(l);
  }
  Gauge = new TLabel(this);
  Gauge->SetParent(this);
  Gauge->SetLeft(12);
  // After seven lines of 20 from 28 on, y is 168, which puts the gauge at 172.
  Gauge->SetTop(y + 4);
  Gauge->SetCaption("0 %");
}

void TFrameForDataReport::Show(TEarth* Earth) {
  // The figures start from zero at each call, so nothing adds up over several calls, and a nil
  // Earth gives a report of zeros.
  Layers = LayersPresenters = ObjectsPresenters = Objects = Points = 0;
  MemoryUsedKB = CapacityKB = GaugePercent = 0;
  if (Earth) {
    TEarthLayerStore* layers = Earth->Layers();
    Layers = layers->Count();
    for (Integer i = 0; i < layers->Count(); ++i) {
      TEarthLayer* l = layers->Layer(i);
      LayersPresenters += l->Presenters()->Count();
      TEarthObjectStore* objects = l->ObjectsOrNil();
      // A layer without an object store still counts as a layer, and its own presenters are
      // already added.
      if (!objects) continue;
      ObjectsPresenters += objects->Presenters() ? objects->Presenters()->Count() : 0;
      Objects += objects->Count();
      // Points come from data objects alone, and from each of them just group 0; objects of other
      // classes and further groups add nothing.
      for (Integer j = 0; j < objects->Count(); ++j)
        if (auto* v = dynamic_cast<TGeoDataObject*>(objects->GetObject(j)))
          if (TPointStore* first = v->PointsGroups() ? v->PointsGroups()->GroupOrNil(0) : nullptr)
            Points += first->Count();
    }
    // The cache use is divided by 1024 and rounded, 1536 giving 2, while the capacity is taken as
    // it is.
    MemoryUsedKB = Integer(std::lround(Earth->CacheMemoryUsed() / 1024.0));
    CapacityKB = Earth->CacheCapacity();
    // A capacity of 0 gives 0 percent and avoids the division. With 2 used of 8 the gauge shows
    // 25; the value is not capped at 100.
    GaugePercent = CapacityKB > 0 ? Integer(std::lround(MemoryUsedKB * 100.0 / CapacityKB)) : 0;
  }
  const Integer values[] = {Layers, LayersPresenters, ObjectsPresenters, Objects, Points};
  for (size_t i = 0; i < 5; ++i) Lines[i]->SetCaption(AnsiString(kReportLines[i]) + " " + IntToStr(values[i]));
  Lines[5]->SetCaption(AnsiString(kReportLines[5]) + " " + IntToStr(MemoryUsedKB) + " KBytes");
  Lines[6]->SetCaption(AnsiString(kReportLines[6]) + " " + IntToStr(CapacityKB) + " KBytes");
  Gauge->SetCaption(IntToStr(GaugePercent) + " %");
}

void InitExplorerStorePages() {
  // Registers the page classes so that they can be found by name; the shared base page is left
  // out, as it is not a page in its own right.
  RegisterClasses({TFrameForObjectsStore::StaticClass(), TFrameForLayersStore::StaticClass(),
                   TFrameForPresentersStore::StaticClass(), TFrameForGroupsStore::StaticClass(),
                   TFrameForPointStore::StaticClass(), TFrameForDataReport::StaticClass()});
}
