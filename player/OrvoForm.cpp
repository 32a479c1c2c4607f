/*
 * Puts the window together in code on top of the base player window, then keeps the layer list,
 * the object tree and the attribute labels in step with the Earth view. Showing the window takes
 * over global hooks, through which changes in the view refill the list or the tree; a choice in
 * the list or the tree goes back to the view. Two flags, fTreeSearch and fOwnSelection, keep these
 * two directions from echoing each other. List entries and tree nodes hold bare pointers, which
 * are looked up among the view's present layers and objects before use. Closing or destroying the
 * window gives the hooks back.
 */
#include "OrvoForm.h"

#include <type_traits>

#include "GIS_ClassesProjection.h"
#include "GIS_EarthObjects.h"
#include "Menus.h"
#include "PlayerModule.h"
#include "PlayerShared.h"
#include "PlayerStart.h"
#include "SGISEngine.h"
#include "SGISProjectFile.h"
#include "ScopeGuard.h"

TR_CLASS_IMPL(TTerrovaFormForORVO) {
  TR_METHOD(OrvoFormShow);
  TR_METHOD(OrvoFormClose);
  TR_METHOD(ComboBox1CloseUp);
  TR_METHOD(TreeView1Change);
  TR_METHOD(ActionSaveExecute);
  TR_METHOD(ActionSetMoveExecute);
  TR_METHOD(ActionCloseExecute);
}

namespace {
constexpr const char* kNoSelectedLayer = "No Selected Layer";

// The owner frees the component, the parent displays it. The parent is set for controls alone, so
// action lists and menus pass nullptr for it.
template <class C> C* Make(TComponent* owner, TWinControl* parent, const char* name) {
  auto* c = new C(owner);
  c->SetName(name);
  if constexpr (std::is_base_of_v<TControl, C>) c->SetParent(parent);
  return c;
}

// The button belongs to the toolbar's owner, here the window, and sits on the toolbar. Without an
// action it stays idle until BindModuleActions gives it one.
TToolButton* Button(TToolBar* bar, const char* name, TBasicAction* action = nullptr) {
  auto* b = Make<TToolButton>(bar->Owner(), bar, name);
  b->SetLeft(bar->ButtonCount() * 1000);  // after the buttons before it
  if (action) b->SetAction(action);
  return b;
}

// The caption doubles as the hint; a caller wanting another hint sets it afterwards, as the
// constructor does for ActionSetMove.
TAction* NewAction(TActionList* list, const char* name, const char* caption, TNotifyEvent execute) {
  auto* a = new TAction(list->Owner());
  a->SetName(name);
  a->SetActionList(list);
  a->SetCaption(caption);
  a->SetHint(caption);
  a->OnExecute = execute;
  return a;
}

// With an action the item takes its text from that action and the caption argument is ignored.
// Without one the caption is used, and "-" gives a separator line.
TMenuItem* Item(TComponent* owner, TMenuItem* parent, const AnsiString& caption, TBasicAction* action = nullptr) {
  auto* item = new TMenuItem(owner);
  if (action) item->SetAction(action);
  else item->SetCaption(caption);
  parent->Add(item);
  return item;
}
}  // namespace

TTerrovaFormForORVO::TTerrovaFormForORVO(TComponent* AOwner) : TPlayerMainWindow(AOwner) {
  SetName("TerrovaFormForORVO");
  SetCaption("ORVO");
  SetPosition(poScreenCenter);

  // The actions come before the toolbar and the menus, which attach them while being built.
  ActionList1 = Make<TActionList>(this, nullptr, "ActionList1");
  ActionClose =
      NewAction(ActionList1, "ActionClose", "Close...", MakeMethod<&TTerrovaFormForORVO::ActionCloseExecute>(this));
  ActionSetMove = NewAction(ActionList1, "ActionSetMove", "Click to set move tool",
                            MakeMethod<&TTerrovaFormForORVO::ActionSetMoveExecute>(this));
  ActionSetMove->SetHint("Click to set Move tool");
  ActionSave =
      NewAction(ActionList1, "ActionSave", "Save all", MakeMethod<&TTerrovaFormForORVO::ActionSaveExecute>(this));

  BuildToolBar();
  BuildRightPanel();

  Splitter2 = Make<TSplitter>(this, this, "Splitter2");
  Splitter2->SetAlign(alRight);
  // Needs Panel2 in place, as its left edge is read here. At the base window's client width of 528
  // the panel starts at 343 and the splitter at 339, which puts it on the panel's inner side.
  Splitter2->SetBounds(Panel2->Left() - 4, 0, 4, 100);

  Panel1 = Make<TPanel>(this, this, "Panel1");
  Panel1->SetBevelOuter(bvNone);
  Panel1->SetAlign(alClient);
  Memo1 = Make<TMemo>(this, Panel1, "Memo1");
  Memo1->SetHeight(73);
  Memo1->SetTop(300);
  Memo1->SetAlign(alBottom);
  Memo1->SetScrollBars(ssVertical);
  Splitter3 = Make<TSplitter>(this, Panel1, "Splitter3");
  Splitter3->SetAlign(alBottom);
  // Two controls aligned to the bottom are stacked by their tops: 290 against the memo's 300 puts
  // the splitter above the memo, where dragging it resizes the memo.
  Splitter3->SetBounds(0, 290, 100, 4);
  // The base constructor put the view straight on the window. It moves into Panel1 to share that
  // space with the memo; its owner stays the same.
  Earth->SetParent(Panel1);
  Earth->SetAlign(alClient);
  Earth->ScaleShower()->SetUnits(euNauticalMile);

  // The view's popup keeps the project information only.
  About1->SetVisible(false);
  N1->SetVisible(false);
  Close1->SetVisible(false);

  BuildMenus();
  SetClientWidth(674);
  SetClientHeight(430);
  Earth->Projection()->SetAltitude(1307176);  // once the view has its size

  // These take the place of the handlers set by the base constructor, so OrvoFormShow and
  // OrvoFormClose call the base's FormShow and FormClose themselves.
  OnShow = MakeMethod<&TTerrovaFormForORVO::OrvoFormShow>(this);
  OnClose = MakeMethod<&TTerrovaFormForORVO::OrvoFormClose>(this);
}

// Covers a window destroyed without having been closed. After a close the hooks are no longer this
// window's, and removing them again changes nothing.
TTerrovaFormForORVO::~TTerrovaFormForORVO() {
  RemoveOrvoHooks();
  // The controls going with the window may still report, after the view has gone.
  ComboBox1->OnCloseUp.Clear();
  TreeView1->OnChange.Clear();
}

// The zoom and direction buttons get no action here, because the player module that holds their
// actions is made after the window.
void TTerrovaFormForORVO::BuildToolBar() {
  ToolBar1 = Make<TToolBar>(this, this, "ToolBar1");
  ToolBar1->SetAlign(alTop);
  ToolBar1->SetShowCaptions(true);
  ToolBar1->SetButtonWidth(64);
  ToolButtonClose = Button(ToolBar1, "ToolButtonClose", ActionClose);
  ToolButtonZoomIn = Button(ToolBar1, "ToolButtonZoomIn");
  ToolButtonZoomOut = Button(ToolBar1, "ToolButtonZoomOut");
  ToolButtonZoomDefault = Button(ToolBar1, "ToolButtonZoomDefault");
  ToolButtonLeft = Button(ToolBar1, "ToolButtonLeft");
  ToolButtonRight = Button(ToolBar1, "ToolButtonRight");
  ToolButtonUp = Button(ToolBar1, "ToolButtonUp");
  ToolButtonDown = Button(ToolBar1, "ToolButtonDown");
  ToolButtonMove = Button(ToolBar1, "ToolButtonMove");
  // The check style makes the button stay down when clicked; ActionSetMoveExecute reads that state
  // to switch move mode on or off.
  ToolButtonMove->SetStyle(tbsCheck);
  ToolButtonMove->SetAction(ActionSetMove);
  ToolButtonSave = Button(ToolBar1, "ToolButtonSave", ActionSave);
}

void TTerrovaFormForORVO::BuildRightPanel() {
  Panel2 = Make<TPanel>(this, this, "Panel2");
  Panel2->SetBevelOuter(bvNone);
  Panel2->SetWidth(185);
  Panel2->SetLeft(ClientWidth() - 185);
  Panel2->Constraints()->SetMinWidth(185);
  Panel2->SetAlign(alRight);

  ToolBar2 = Make<TToolBar>(this, Panel2, "ToolBar2");
  ToolBar2->SetAlign(alTop);
  ToolBar2->SetButtonHeight(24);
  ComboBox1 = Make<TComboBox>(this, ToolBar2, "ComboBox1");
  ComboBox1->SetStyle(csOwnerDrawFixed);
  ComboBox1->SetWidth(180);
  ComboBox1->Font()->SetColor(clRed);
  ComboBox1->SetHint("Click to Select Layer");
  ComboBox1->SetShowHint(true);
  ComboBox1->OnCloseUp = MakeMethod<&TTerrovaFormForORVO::ComboBox1CloseUp>(this);

  ScrollBox1 = Make<TScrollBox>(this, Panel2, "ScrollBox1");
  ScrollBox1->SetHeight(140);
  ScrollBox1->SetTop(300);
  ScrollBox1->SetAlign(alBottom);
  // The attributes: caption and value, one row each.
  struct Row {
    const char* caption;
    const char* value;
    TLabel** label;
  };
  // Each row carries the address of a label field, and the loop stores the new label through it.
  // ShowAttributes and ClearAttributes use these fields without a test, so a label added there
  // needs a row here. The Greek captions read material, condition, position and quantity.
  const Row rows[] = {{"SN/LOT", "cSN", &cSN},
                      {"Υλικό", "cMat", &cMat},
                      {"Κατάσταση", "cSTAT", &cSTAT},
                      {"Θέση", "cPOS", &cPOS},
                      {"Ποσότητα", "cQTY", &cQTY}};
  // Rows are 24 apart, so the five tops are 6, 30, 54, 78 and 102; the last row ends at 118,
  // within the box's height of 140.
  Integer top = 6, n = 1;
  for (const Row& r : rows) {
    auto* caption = Make<TLabel>(this, ScrollBox1, ("Label" + IntToStr(n++)).c_str());
    caption->SetBounds(6, top, 72, 16);
    caption->SetCaption(r.caption);
    TLabel* value = Make<TLabel>(this, ScrollBox1, r.value);
    value->SetBounds(82, top, 96, 16);
    value->Font()->SetStyle(FontStyleBit(fsBold));
    *r.label = value;
    top += 24;
  }
  Splitter1 = Make<TSplitter>(this, Panel2, "Splitter1");
  Splitter1->SetAlign(alBottom);
  // Its top of 290 against the scroll box's 300 keeps the splitter above the attributes, between
  // them and the tree.
  Splitter1->SetBounds(0, 290, 100, 4);

  TreeView1 = Make<TTreeView>(this, Panel2, "TreeView1");
  TreeView1->SetAlign(alClient);
  TreeView1->SetReadOnly(true);
  TreeView1->SetHideSelection(false);
  TreeView1->OnChange = MakeMethod<&TTerrovaFormForORVO::TreeView1Change>(this);
}

// View1 is left empty on purpose: BindModuleActions fills it later and takes an empty menu as the
// sign that it has not run yet.
void TTerrovaFormForORVO::BuildMenus() {
  MainMenu1 = Make<TMainMenu>(this, nullptr, "MainMenu1");
  File1 = Item(this, MainMenu1->Items(), "File");
  Item(this, File1, "", ActionSave);
  Item(this, File1, "-");
  Item(this, File1, "", ActionClose);
  View1 = Item(this, MainMenu1->Items(), "View");
  SetMenu(MainMenu1);
}

void TTerrovaFormForORVO::BindModuleActions() {
  TPlayerModule* m = PlayerModule();
  // Runs at each show, but binds once: a filled View menu ends it, otherwise the items would be
  // doubled. If the module is not there yet nothing is marked as done, and a later show tries
  // again.
  if (!m || View1->Count() > 0) return;
  const std::pair<TToolButton*, TAction*> buttons[] = {
      {ToolButtonZoomIn, m->ActionZoomIn},     {ToolButtonZoomOut, m->ActionZoomOut},
      {ToolButtonZoomDefault, m->ZoomDefault}, {ToolButtonLeft, m->ActionMoveLeft},
      {ToolButtonRight, m->ActionMoveRight},   {ToolButtonUp, m->ActionMoveUp},
      {ToolButtonDown, m->ActionMoveDown}};
  for (auto [button, action] : buttons) button->SetAction(action);
  // The null entry becomes the separator between the four moves and the three zoom actions, eight
  // items in all. Its cast lets the list have the single element type TAction*.
  for (TAction* a : {m->ActionMoveLeft, m->ActionMoveRight, m->ActionMoveUp, m->ActionMoveDown, (TAction*)nullptr,
                     m->ActionZoomOut, m->ActionZoomIn, m->ZoomDefault})
    Item(this, View1, "-", a);
}

// Called by the base's FormShow right after it has created the project. A project inside the
// program wins over the command line, whose first argument is then not looked at.
void TTerrovaFormForORVO::LoadProject() {
  if (terrova::player::ProjectInExe()) {
    LoadFromProgram();
    return;
  }
  const auto& args = terrova::player::ProgramArguments();
  if (args.empty() || !IsPlayerFile(args[0])) return;
  Project()->LoadFromFile(args[0], 0);
  // The caption changes only once a project was really read, so after a failed load the window
  // keeps the title "ORVO".
  if (HasProject()) SetCaption("Terrova Player :" + args[0]);
}

// ---- shown and closed ----------------------------------------------------------------------------

void TTerrovaFormForORVO::OrvoFormShow(TObject* Sender) {
  BindModuleActions();
  // Must come before the hooks below: the base creates and loads the project here and sets its own
  // mouse-move and engine-update hooks, which this window then replaces. The base's render hook
  // stays and goes on writing the altitude to the status bar.
  FormShow(Sender);
  GlobalEarthOnMouseDown = MakeMethod<&TTerrovaFormForORVO::EarthMouseDown>(this);
  GlobalEarthOnMouseMove = MakeMethod<&TTerrovaFormForORVO::EarthMouseMove>(this);
  GlobalEarthOnMouseUp = MakeMethod<&TTerrovaFormForORVO::EarthMouseUp>(this);
  GlobalEarthOnLayersChange = MakeMethod<&TTerrovaFormForORVO::EarthLayersChange>(this);
  GlobalEarthOnSelectedLayerChange = MakeMethod<&TTerrovaFormForORVO::EarthSelectedLayerChange>(this);
  GlobalEarthOnObjectSelectChange = MakeMethod<&TTerrovaFormForORVO::EarthObjectSelectChange>(this);
  GISEngineUpdateHandler = MakeMethod<&TTerrovaFormForORVO::EngineUpdate>(this);

  // UserInteger works as a level: above 10 shows the memo and the attributes, above 20 also the
  // tools in SetTools. With 15 the panel appears without the tools, with 25 both do, with 10
  // neither.
  const bool panel = Project() && Project()->GISEngine()->UserInteger > 10;
  for (TControl* c : std::initializer_list<TControl*>{Splitter1, ScrollBox1, Splitter3, Memo1}) c->SetVisible(panel);
  RefillLayerList();
  SetTools();
  ClearAttributes();
}

// The base clears just those hooks that still hold its own handlers, so the ones this window put
// over them have to be removed here.
void TTerrovaFormForORVO::OrvoFormClose(TObject* Sender, TCloseAction& Action) {
  FormClose(Sender, Action);
  RemoveOrvoHooks();
}

// One hook stands for the whole set, since they are installed and removed together. The cast is
// there because a handler is bound to a non-const window; nothing is changed through it.
bool TTerrovaFormForORVO::OrvoHooksInstalled() const {
  auto* self = const_cast<TTerrovaFormForORVO*>(this);
  return GlobalEarthOnLayersChange == MakeMethod<&TTerrovaFormForORVO::EarthLayersChange>(self);
}

// A hook is cleared only while it still holds this window's handler, so a window that has taken it
// over in the meantime keeps its own.
void TTerrovaFormForORVO::RemoveOrvoHooks() {
  auto clear = [](auto& hook, auto mine) {
    if (hook == mine) hook.Clear();
  };
  clear(GlobalEarthOnMouseDown, MakeMethod<&TTerrovaFormForORVO::EarthMouseDown>(this));
  clear(GlobalEarthOnMouseMove, MakeMethod<&TTerrovaFormForORVO::EarthMouseMove>(this));
  clear(GlobalEarthOnMouseUp, MakeMethod<&TTerrovaFormForORVO::EarthMouseUp>(this));
  clear(GlobalEarthOnLayersChange, MakeMethod<&TTerrovaFormForORVO::EarthLayersChange>(this));
  clear(GlobalEarthOnSelectedLayerChange, MakeMethod<&TTerrovaFormForORVO::EarthSelectedLayerChange>(this));
  clear(GlobalEarthOnObjectSelectChange, MakeMethod<&TTerrovaFormForORVO::EarthObjectSelectChange>(this));
  clear(GISEngineUpdateHandler, MakeMethod<&TTerrovaFormForORVO::EngineUpdate>(this));
}

// ---- the lists ------------------------------------------------------------------------------------

TEarthLayer* TTerrovaFormForORVO::EntryLayer(Integer index) const {
  if (index < 0 || index >= ComboBox1->Items()->Count()) return nullptr;
  auto* layer = static_cast<TEarthLayer*>(ComboBox1->Items()->Objects(index));
  // The layer may have been deleted since the list was filled, so its address is looked up in the
  // view's layers before anything is read through it.
  return layer && Earth->Layers()->IndexOf(layer) >= 0 ? layer : nullptr;
}

// Disabled layers are counted in fLeftOut instead of listed: of five layers with two disabled,
// three are entries and fLeftOut is 2. An entry's index therefore need not match the layer's index
// in the view, which is why each entry carries its layer's pointer.
void TTerrovaFormForORVO::RefillLayerList() {
  if (!Visible()) return;
  ComboBox1->Clear();
  fLeftOut = 0;
  TEarthLayerStore* layers = Earth->Layers();
  for (Integer i = 0; i < layers->Count(); ++i) {
    TEarthLayer* layer = layers->Layer(i);
    if (layer->Enabled()) ComboBox1->AddItem(layer->Name(), layer);
    else ++fLeftOut;
  }
  // A selected layer that is disabled has no entry; the lookup then gives -1 and no entry is
  // marked.
  if (TEarthLayer* selected = Earth->SelectedLayer())
    ComboBox1->SetItemIndex(ComboBox1->Items()->IndexOfObject(selected));
  else ComboBox1->SetText(kNoSelectedLayer);
}

void TTerrovaFormForORVO::RefillObjectTree() {
  TTreeNodes* nodes = TreeView1->Items();
  nodes->BeginUpdate();
  {
    // Ends the update even when filling throws, as the tree would otherwise stay frozen. The inner
    // block makes this happen before the attributes are cleared.
    terrova::TScopeGuard done([nodes] { nodes->EndUpdate(); });
    nodes->Clear();
    // The root carries the view and not an object. NodeObject and TreeView1Change tell it from the
    // object nodes by its missing parent.
    TTreeNode* root = nodes->AddObject(nullptr, "Objects", Earth);
    root->SetImageIndex(1);
    root->SetSelectedIndex(1);
    if (TEarthLayer* layer = Earth->SelectedLayer()) {
      TEarthObjectStore* store = layer->Objects();
      for (Integer i = 0; i < store->Count(); ++i) {
        TEarthObject* obj = store->GetObject(i);
        if (!obj) continue;
        TTreeNode* node = nodes->AddChildObject(root, obj->Title(), obj);
        node->SetImageIndex(0);
        node->SetSelectedIndex(0);
      }
    }
    root->SetExpanded(true);
    TreeView1->SetSelected(root);
  }
  ClearAttributes();
}

// Gives nil for the root, for a node without data, when no layer is selected and when the object
// is no longer in the selected layer's store.
TEarthObject* TTerrovaFormForORVO::NodeObject(TTreeNode* node) const {
  if (!node || !node->Parent() || !node->Data()) return nullptr;
  TEarthLayer* layer = Earth->SelectedLayer();
  TEarthObjectStore* store = layer ? layer->ObjectsOrNil() : nullptr;
  if (!store) return nullptr;
  // Objects the store let go of leave their nodes behind: only a live one is used.
  auto* candidate = static_cast<TEarthObject*>(node->Data());
  // Compares addresses only, so a stale pointer is not read through. The search is linear, and it
  // runs once for a change of node.
  for (Integer i = 0; i < store->Count(); ++i)
    if (store->GetObjectData(i) == static_cast<TEarthObjectData*>(candidate)) return candidate;
  return nullptr;
}

// Also resets the modes, so an engine update in the middle of a drag ends the move.
void TTerrovaFormForORVO::SetTools() {
  const bool tools = Project() && Project()->GISEngine()->UserInteger > 20;
  ActionSetMove->SetVisible(tools);
  ActionSave->SetVisible(tools);
  fMoveMode = false;
  fDragging = false;
}

// Tag2 and Tag2String are separate fields: the number is shown as the quantity, the text as the
// condition.
void TTerrovaFormForORVO::ShowAttributes(TEarthObject* obj) {
  cSN->SetCaption(obj->Title());
  cMat->SetCaption(obj->Tag1String);
  cSTAT->SetCaption(obj->Tag2String);
  cPOS->SetCaption(obj->Tag3String);
  cQTY->SetCaption(IntToStr(obj->Tag2));
}

void TTerrovaFormForORVO::ClearAttributes() {
  for (TLabel* l : {cSN, cMat, cSTAT, cPOS, cQTY}) l->SetCaption("");
}

// ---- the controls' events -------------------------------------------------------------------------

void TTerrovaFormForORVO::ComboBox1CloseUp(TObject*) {
  if (ComboBox1->ItemIndex() < 0) return;
  // An entry whose layer has gone is ignored. The tree is not refilled here: that is left to
  // EarthSelectedLayerChange.
  if (TEarthLayer* layer = EntryLayer(ComboBox1->ItemIndex())) Earth->SetSelectedLayer(layer);
}

void TTerrovaFormForORVO::TreeView1Change(TObject*, TTreeNode* Node) {
  if (!Node) return;
  if (!Node->Parent()) {
    ClearAttributes();
    return;
  }
  TEarthObject* obj = NodeObject(Node);
  if (!obj) return;
  ShowAttributes(obj);
  // The selection came from the view through EarthObjectSelectChange, so showing the attributes is
  // enough. Going on would select and locate the object in the view a second time.
  if (fOwnSelection) return;
  Earth->SetSelectedObject(obj);
  Earth->LocateToObject(obj);
}

// The window saves nothing itself: it hands the click to the project's first user event, and
// without a handler the click does nothing.
void TTerrovaFormForORVO::ActionSaveExecute(TObject*) {
  if (Project() && Project()->GISEngine()->OnUserEvent1) Project()->GISEngine()->OnUserEvent1(this);
}

void TTerrovaFormForORVO::ActionSetMoveExecute(TObject*) {
  // The project hears the click first; the mouse buttons are set afterwards, so the settings below
  // win over any its handler made.
  if (Project() && Project()->GISEngine()->OnUserEvent2) Project()->GISEngine()->OnUserEvent2(this);
  const bool down = ToolButtonMove->Down();
  Earth->MouseZoomButton = mzbNone;
  Earth->MouseSelectButton = mzbLeft;
  // In move mode the left button must not turn the globe, or a drag would rotate the view along
  // with moving the objects. With the tool up, the left button both selects and rotates.
  Earth->MouseRotateButton = down ? mzbNone : mzbLeft;
  fMoveMode = down;
}

void TTerrovaFormForORVO::ActionCloseExecute(TObject*) { Close(); }

// ---- the hooks ------------------------------------------------------------------------------------

void TTerrovaFormForORVO::EarthMouseDown(TObject*, TMouseButton, TShiftState, Integer, Integer, TCustomLayer*) {
  // Set whether or not move mode is on; EarthMouseMove asks for both flags before it moves
  // anything.
  if (Earth->SelectedObjectsCount() > 0) fDragging = true;
}

void TTerrovaFormForORVO::EarthMouseMove(TObject*, TShiftState, Integer X, Integer Y, TCustomLayer*) {
  // This handler replaced the base's mouse-move hook, so it has to write the position under the
  // mouse itself.
  if (Project()) StatusBar1->Panels()->Items(1)->SetText(Project()->GISEngine()->GetGeoAsTextAtPoint(X, Y));
  if (fMoveMode && fDragging) {
    TPointLL now{}, before{};
    // A point may have no coordinates, for instance beside the globe. Both ends of the step are
    // needed, otherwise this step moves nothing.
    if (Earth->MouseXYToLL(X, Y, now) && Earth->MouseXYToLL(fPrevious.X, fPrevious.Y, before)) {
      // The objects move by the difference between two mouse positions: from longitude 1000 to
      // 1300, in the view's integer units, each selected object shifts by 300 and keeps its
      // distance to the others.
      const Integer dLong = now.iLongX - before.iLongX, dLat = now.iLatY - before.iLatY;
      for (Integer i = 0; i < Earth->SelectedObjectsCount(); ++i)
        if (TEarthObject* obj = Earth->SelectedObjects(i)) obj->MoveDelta(dLong, dLat);
    }
  }
  // Kept up on every move, dragging or not, so that a drag starts from the latest mouse position
  // and the objects don't jump at its first step.
  fPrevious = TPoint{X, Y};
}

void TTerrovaFormForORVO::EarthMouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer, TCustomLayer*) {
  fDragging = false;
}

void TTerrovaFormForORVO::EarthLayersChange(TObject*) {
  if (Visible()) RefillLayerList();
}

void TTerrovaFormForORVO::EarthSelectedLayerChange(TObject*) {
  // While EarthObjectSelectChange walks the tree a refill is held off, as it would delete the
  // nodes being walked.
  if (Visible() && !fTreeSearch) RefillObjectTree();
}

void TTerrovaFormForORVO::EarthObjectSelectChange(TCustomEarth*, TEarthObject* Obj) {
  if (!Visible() || !Obj) return;
  // Stays set until the handler returns, and the guard resets it on an exception too; left set, it
  // would block later refills of the tree.
  fTreeSearch = true;
  terrova::TScopeGuard searched([this] { fTreeSearch = false; });
  for (TTreeNode* node = TreeView1->Items()->GetFirstNode(); node; node = node->GetNext())
    if (node->Data() == Obj) {
      // Setting the tree's selection can call TreeView1Change at once; the flag tells it that the
      // choice came from the view. With no matching node the tree keeps its selection.
      fOwnSelection = true;
      terrova::TScopeGuard own([this] { fOwnSelection = false; });
      TreeView1->SetSelected(node);
      break;
    }
}

// Takes the place of the base's handler, hence the redraw here. The list comes before the tree,
// and the tools are read again because the scenario may have changed UserInteger.
void TTerrovaFormForORVO::EngineUpdate(TObject*) {
  Earth->RedrawLayers();
  RefillLayerList();
  RefillObjectTree();
  SetTools();
}

void InitOrvoForm() { RegisterClass(TTerrovaFormForORVO::StaticClass()); }
