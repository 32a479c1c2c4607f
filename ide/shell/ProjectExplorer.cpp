/*
 * Shows the current project as a lazily filled tree beside a stack of pages, and runs commands on
 * the focused row. EditObject takes the project and engine and rebuilds the tree; InitNode then
 * gives a row its kind and object from its parent and index, and InitChildren counts what lies
 * below. A focus change goes to SelectionChanged, which picks the page for that kind. Rows hold
 * plain pointers to model objects they do not own, so code checks NodeCurrent before using them,
 * and commands that free objects first make the pages let go. The free routines at the end reach
 * the window through one shared pointer.
 */
#include "ProjectExplorer.h"

#include <QColor>
#include <QImage>
#include <QString>

#include "ComCtrls.h"
#include "DialogService.h"
#include "Dialogs.h"
#include "EarthOptionsWrapper.h"
#include "ExplorerStorePages.h"
#include "FrameInspectorWithEvents.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_EarthObjectsTexture.h"
#include "GIS_LayerUtils.h"
#include "GIS_Presenters.h"
#include "Graphics.h"
#include "IDEEngine.h"
#include "ImgList.h"
#include "ProgramSettings.h"
#include "SBaseFilesLibrary.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "SGISProject.h"
#include "SGISProjectFile.h"
#include "STVclsLibraryStore.h"
#include "SysUtils.h"
#include "TerrovaClipboard.h"

TR_CLASS_IMPL(TProjectExplorer) {}

namespace {
// Set by EditObject and SetProject, cleared by the destructor, and null while no explorer exists.
// It does not own the window.
TProjectExplorer* gExplorer = nullptr;

struct TKindText {
  Integer Kind;
  const char* Text;
};
// The fixed texts; the counted ones get " (n)".
const TKindText kTexts[] = {
    {nkProject, "Project"},
    {nkEngines, "Project Engines"},
    {nkGISEngine, "GISEngine"},
    {nkScenarioEngine, "ScenarioEngine"},
    {nkTimeEventsEngine, "TimeEventsEngine"},
    {nkLibraries, "Project Libraries"},
    {nkViewsLibrary, "Views Library"},
    {nkLayersLibrary, "Layers Library"},
    {nkFilesLibrary, "Files Library"},
    {nkManagers, "Project Managers"},
    {nkEarthOptions, "Earth Options"},
    {nkProjection, "Projection Options"},
    {nkScaleShower, "Scale Shower Options"},
    {nkGrid, "Grid Options"},
    {nkSelectedOptions, "Selected Object Options"},
    {nkTransparent, "Transparent Options"},
    {nkEarthData, "Earth Data"},
    {nkLayerStore, "Layers"},
    {nkLayerPresenters, "Layer Presenters"},
    {nkObjectsPresenters, "Objects Presenters"},
    {nkObjectStore, "Objects"},
    {nkGroups, "PointsGroups"},
};
// Gives an empty string for a kind that is not in the table, so a row of such a kind shows no text
// instead of failing.
const char* FixedText(Integer kind) {
  for (const auto& t : kTexts)
    if (t.Kind == kind) return t.Text;
  return "";
}

// The tree's own pictures by kind.
struct TKindPicture {
  Integer Kind;
  Integer Picture;
};
// These numbers index the explorer's own tiles and must stay below fOwnPictures, because
// AppendClassPictures puts the class pictures after them.
const TKindPicture kPictures[] = {
    {5, 25},    {9, 29},    {10, 1},    {202, 24},  {203, 24},  {204, 24},  {205, 24},  {206, 24},  {300, 3},
    {350, 4},   {410, 5},   {420, 6},   {470, 7},   {500, 8},   {510, 9},   {520, 10},  {530, 11},  {540, 12},
    {550, 13},  {600, 14},  {800, 15},  {2000, 26}, {2020, 0},  {3000, 27}, {3020, 16}, {3030, 17}, {3040, 18},
    {4000, 28}, {4020, 19}, {4030, 20}, {4040, 21}, {4120, 22}, {4130, 4},  {4140, 24},
};
constexpr Integer kWorkingLayerPicture = 23;
constexpr Integer kPolyPresenterPicture = 11;

// The first matching cast wins, so a class that derives from another one in this list has to be
// tested before it. An object that matches none, or a null pointer, counts as nkObject.
Integer ObjectKind(TObject* o) {
  if (dynamic_cast<TBitmapStoredObject*>(o)) return nkBitmapStored;
  if (dynamic_cast<TBitmapObject*>(o)) return nkBitmap;
  if (dynamic_cast<TGeoDataObject*>(o)) return nkGeoData;
  if (dynamic_cast<TCustomMapStoredObject*>(o)) return nkMapStored;
  if (dynamic_cast<TCustomMapObject*>(o)) return nkMap;
  return nkObject;
}

template <class T> T* As(TVirtualNode* n) { return n ? dynamic_cast<T*>(n->Object) : nullptr; }

// The clipboard belongs to the program settings, and asking for it creates the settings when they
// do not exist yet.
TTerrovaClipboard* IDEClipboard() { return GetProgramSettings()->Clipboard; }

void Complain(const AnsiString& text) { MessageDlg("Project Explorer", text, mtWarning, {mbOK}, mbOK); }

bool Visible(TProjectExplorer* e) { return e && e->Visible(); }

TProjectExplorer* OpenExplorer() {
  // A visible window is returned as it is, without being rebuilt. Otherwise the form is opened by
  // name and picked up through gExplorer, which EditObject sets; the result can still be null, so
  // callers have to check it.
  if (gExplorer && gExplorer->Visible()) return gExplorer;
  OpenIDEForm("ProjectExplorer", nullptr, nullptr, "", 0);
  return gExplorer;
}
}  // namespace

TProjectExplorer* ProjectExplorer() { return gExplorer; }

// ---- the window -------------------------------------------------------------------------------------

TProjectExplorer::TProjectExplorer(TComponent* AOwner) : TCommonIDEForm(AOwner) {
  SetName("ProjectExplorer");
  SetCaption("Project Explorer");
  SetIDEFormType(CFTTool);
  SetClientWidth(760);
  SetClientHeight(520);

  TreeImages = new TImageList(this);
  TreeImages->SetName("TreeImages");
  // Distinct tiles for the tree's own pictures 0 to 29.
  for (Integer i = 0; i < fOwnPictures; ++i) {
    TBitmap b;
    // The hue moves on by 37 degrees a tile and wraps at 360: tile 9 gets 333, tile 10 gets 370 -
    // 360 = 10. Neighbouring tiles therefore differ clearly, and no hue repeats within the set.
    terrova::ide::MaskedBitmap(
        terrova::ide::TilePicture(QString::number(i), QColor::fromHsv(int(i * 37 % 360), 160, 180), Qt::white), b);
    TreeImages->Add(&b, nullptr);
  }

  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
// Applied to the action list EXPLORER_ACTIONS, this makes one action for each entry, names it
// after its member and binds it to the method of the same name with Execute added. A new entry
// therefore needs both the member and that method.
#define EXPLORER_MAKE_ACTION(Name, Caption) \
  Name = new TAction(this);                 \
  Name->SetName(#Name);                     \
  Name->SetCaption(Caption);                \
  Name->SetActionList(ActionList1);         \
  Name->OnExecute = MakeMethod<&TProjectExplorer::Name##Execute>(this);
  EXPLORER_ACTIONS(EXPLORER_MAKE_ACTION)
#undef EXPLORER_MAKE_ACTION

  ActionImages = new TImageList(this);
  ActionImages->SetName("ActionImages");
  terrova::ide::GiveActionsTiles(ActionList1, ActionImages);
  auto item = [this](TMenuItem* parent, TAction* action) {
    auto* m = new TMenuItem(this);
    // A null action stands for a separator line in the lists below.
    if (action) m->SetAction(action);
    else m->SetCaption("-");
    parent->Add(m);
    return m;
  };
  PopupMenuTree = new TPopupMenu(this);
  PopupMenuTree->SetName("PopupMenuTree");
  // The null entries are cast because the braces need a single element type, which a bare nullptr
  // beside TAction pointers would break.
  for (TAction* a : {ActionObjDelete, ActionObjClear, (TAction*)nullptr, ActionObjLoad, ActionObjSave,
                     (TAction*)nullptr, ActionObjEdit, ActionObjCopy, ActionObjPaste, (TAction*)nullptr,
                     ActionLoadItemToEarth, ActionObjLocateToEarth, (TAction*)nullptr, ActionLayerSetAsWorking,
                     (TAction*)nullptr, ActionObjGetHelp, (TAction*)nullptr, ActionRefreshExplorer})
    item(PopupMenuTree->Items(), a);

  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  auto* actions = new TMenuItem(this);
  actions->SetCaption("Actions");
  MainMenu1->Items()->Add(actions);
  // This item has no action: its handler is bound by hand and its check mark is kept by
  // SetLeftRightStyle, so it must exist before that method runs at the end of the constructor.
  ItemLeftToRight = new TMenuItem(this);
  ItemLeftToRight->SetCaption("Left to Right Style");
  ItemLeftToRight->OnClick = MakeMethod<&TProjectExplorer::LeftToRightClick>(this);
  actions->Add(ItemLeftToRight);
  for (TAction* a : {(TAction*)nullptr, ActionRefreshExplorer, (TAction*)nullptr, ActionViewDataReport,
                     ActionViewLayers, ActionExplorerObjOfSelLayer, ActionGotoEngines, ActionGotoLibraries,
                     ActionGotoManagers, (TAction*)nullptr, ActionCloseDataExplorer})
    item(actions, a);
  SetMenu(MainMenu1);

  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetAlign(alTop);
  ToolBar1->SetImages(ActionImages);
  for (TAction* a : {ActionObjDelete, ActionObjClear, ActionObjLoad, ActionObjSave, ActionObjEdit, ActionObjCopy,
                     ActionObjPaste, ActionLoadItemToEarth, ActionObjLocateToEarth, ActionLayerSetAsWorking,
                     ActionObjGetHelp, ActionRefreshExplorer, ActionViewDataReport, ActionViewLayers,
                     ActionExplorerObjOfSelLayer, ActionGotoEngines, ActionGotoLibraries, ActionGotoManagers}) {
    auto* b = new TToolButton(this);
    b->SetAction(a);
    b->SetShowHint(true);
    b->SetParent(ToolBar1);
  }
  // The button gets its drop-down menu in SetProject, because the menu belongs to the engine and
  // changes with it.
  ButtonManagers = new TToolButton(this);
  ButtonManagers->SetName("ButtonManagers");
  ButtonManagers->SetHint("Dropdown to add a new Manager ");
  ButtonManagers->SetShowHint(true);
  ButtonManagers->SetStyle(tbsDropDown);
  ButtonManagers->SetParent(ToolBar1);

  // No alignment is set here for the panel or the splitter; SetLeftRightStyle gives both their
  // side and size once they exist.
  PanelTree = new TPanel(this);
  PanelTree->SetName("PanelTree");
  PanelTree->SetCaption("");
  PanelTree->SetBevelOuter(bvNone);
  PanelTree->SetParent(this);
  Tree = new TVirtualTree(this);
  Tree->SetName("Tree");
  Tree->SetParent(PanelTree);
  Tree->SetAlign(alClient);
  Tree->SetImages(TreeImages);
  Tree->SetPopupMenu(PopupMenuTree);
  // The tree is filled on demand through these two handlers, so nothing here walks the project.
  Tree->OnInitNode = MakeMethod<&TProjectExplorer::InitNode>(this);
  Tree->OnInitChildren = MakeMethod<&TProjectExplorer::InitChildren>(this);
  Tree->OnGetText = MakeMethod<&TProjectExplorer::GetNodeText>(this);
  Tree->OnGetImageIndex = MakeMethod<&TProjectExplorer::GetImage>(this);
  Tree->OnFocusChanged = MakeMethod<&TProjectExplorer::FocusChanged>(this);
  Tree->OnDblClick = MakeMethod<&TProjectExplorer::TreeDblClick>(this);
  Tree->OnMouseDown = MakeMethod<&TProjectExplorer::TreeMouseDown>(this);
  Tree->OnMouseMove = MakeMethod<&TProjectExplorer::TreeMouseMove>(this);
  Tree->OnMouseUp = MakeMethod<&TProjectExplorer::TreeMouseUp>(this);
  Splitter = new TSplitter(this);
  Splitter->SetName("Splitter");
  Splitter->SetParent(this);

  PanelPages = new TPanel(this);
  PanelPages->SetName("PanelPages");
  PanelPages->SetCaption("");
  PanelPages->SetBevelOuter(bvNone);
  PanelPages->SetParent(this);
  PanelPages->SetAlign(alClient);
  // The pages are made hidden and fill the same area, one over the other; ShowPage then makes
  // exactly one of them visible.
  auto page = [this](const char* name) {
    auto* p = new TPanel(this);
    p->SetName(name);
    p->SetCaption("");
    p->SetBevelOuter(bvNone);
    p->SetParent(PanelPages);
    p->SetAlign(alClient);
    p->SetVisible(false);
    return p;
  };
  PageInspector = page("Inspector");
  PageInspector->SetPopupMenu(PopupMenuTree);
  PageObjects = page("Objects");
  PageLayers = page("Layers");
  PageDataReport = page("DataReport");
  PagePresenters = page("Presenters");
  PageGroups = page("Groups");
  PagePoints = page("Points");
  auto place = [](TControl* frame, TPanel* page) {
    frame->SetParent(page);
    frame->SetAlign(alClient);
  };
  // One handler serves the five frames that edit a list. The data report frame is not connected to
  // it.
  const TNotifyEvent changed = MakeMethod<&TProjectExplorer::PageChanged>(this);
  FrameInspector = new TFrameInspectorWithEvents(this);
  FrameInspector->SetName("FrameInspector");
  place(FrameInspector, PageInspector);
  // The wrapper is owned here and not by the form's component list. The tree uses it as the object
  // of the Earth Options row, so selecting that row inspects the wrapper.
  fEarthOptions = std::make_unique<TEatrhWapper>();
  EarthOptions = fEarthOptions.get();
  FrameObjects = new TFrameForObjectsStore(this);
  place(FrameObjects, PageObjects);
  FrameObjects->OnListChanged = changed;
  FrameLayers = new TFrameForLayersStore(this);
  place(FrameLayers, PageLayers);
  FrameLayers->OnListChanged = changed;
  FrameDataReport = new TFrameForDataReport(this);
  place(FrameDataReport, PageDataReport);
  FramePresenters = new TFrameForPresentersStore(this);
  place(FramePresenters, PagePresenters);
  FramePresenters->OnListChanged = changed;
  FrameGroups = new TFrameForGroupsStore(this);
  place(FrameGroups, PageGroups);
  FrameGroups->OnListChanged = changed;
  FramePoints = new TFrameForPointStore(this);
  place(FramePoints, PagePoints);
  FramePoints->OnListChanged = changed;

  // These calls come last because they use the panels, the splitter, the menu item, the tree and
  // the actions made above.
  SetLeftRightStyle(true);
  ShowPage(0);
  UpdateActions();
}

TProjectExplorer::~TProjectExplorer() {
  // The pointer is cleared only when it still names this window, so another explorer that has
  // taken it over is not lost.
  if (gExplorer == this) gExplorer = nullptr;
  FrameInspector->Inspect(nullptr);  // the wrapper goes before the frame
}

// The arguments are ignored: the window works on the current project, whatever object it is opened
// for. The order matters, since InitNode reads the project and engine set by SetProject, and
// NodeImage uses the class pictures only once they are appended. Earth Data is focused at the end
// because rebuilding drops the old selection.
Integer TProjectExplorer::EditObject(TObject*, TObject*, const AnsiString&, Integer) {
  gExplorer = this;
  TIDEEngine* engine = IDEEngine();
  SetProject(CurrentGISProject(), engine);
  Show();
  AppendClassPictures();
  RebuildTree();
  ExploreEarthData();
  return 0;
}

// Only the pointers, the managers menu and the options wrapper are updated. The tree still shows
// its old rows until the caller rebuilds it.
void TProjectExplorer::SetProject(TGISProject* Project, TIDEEngine* Engine) {
  gExplorer = this;
  fProject = Project;
  fEngine = Engine;
  fEarth = Engine ? Engine->Earth() : nullptr;
  ButtonManagers->SetDropdownMenu(Engine ? Engine->Managers()->PopupMenuForManagers() : nullptr);
  // The engine's Earth has priority; the one from the project's GIS engine is used only when there
  // is no engine or it has no Earth.
  if (!fEarth && Project && Project->GISEngine()) fEarth = dynamic_cast<TEarth*>(Project->GISEngine()->Earth());
  fEarthOptions->SetEarth(fEarth);
}

void TProjectExplorer::AppendClassPictures() {
  // The flag limits this to one run. A second run would append the same pictures again, while
  // NodeImage counts on a single copy at fixed offsets.
  if (fPicturesAppended || !fEngine) return;
  fPicturesAppended = true;
  auto append = [this](TImageList* list) {
    Integer n = 0;
    if (!list) return n;
    for (Integer i = 0; i < list->Count(); ++i, ++n) {
      TBitmap b;
      list->GetBitmap(i, &b);
      TreeImages->Add(&b, nullptr);
    }
    return n;
  };
  // The order fixes the numbering: own tiles, then presenters, then managers. With 30 own tiles
  // and 12 presenter pictures, manager picture 2 is found at 30 + 12 + 2 = 44. The presenter count
  // is kept for that sum; a missing list counts as 0.
  fPresenterPictures = append(fEngine->Presenters()->Images());
  append(fEngine->Managers()->ImageListForManagers());
}

void TProjectExplorer::SaveLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  TCommonIDEForm::SaveLayout(Ini, Rec);
  if (!Ini || !Rec) return;
  Ini->WriteBool(Rec->Name, "LeftRightStyle", fLeftRight);
  // One key holds the tree's width or its height, depending on the style stored with it, so the
  // two values belong together.
  Ini->WriteInteger(Rec->Name, "SplitterPos", fLeftRight ? PanelTree->Width() : PanelTree->Height());
}

void TProjectExplorer::LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  TCommonIDEForm::LoadLayout(Ini, Rec);
  if (!Ini || !Rec) return;
  // The style has to be applied before the position, because SetLeftRightStyle resets the tree
  // panel to its default size. A missing position reads as 0 and leaves that default.
  SetLeftRightStyle(Ini->ReadBool(Rec->Name, "LeftRightStyle", fLeftRight));
  Integer pos = Ini->ReadInteger(Rec->Name, "SplitterPos", 0);
  if (pos > 0) {
    if (fLeftRight) PanelTree->SetWidth(pos);
    else PanelTree->SetHeight(pos);
  }
}

void TProjectExplorer::SetLeftRightStyle(bool Value) {
  fLeftRight = Value;
  if (Value) {
    PanelTree->SetAlign(alLeft);
    PanelTree->SetWidth(std::max(150, 305));
    Splitter->SetAlign(alLeft);
    Splitter->SetWidth(4);
    // The splitter is put just past the panel's edge so that alignment orders it after the panel:
    // a panel at 0 with width 305 puts it at 306. The top style does the same downwards.
    Splitter->SetLeft(PanelTree->Left() + PanelTree->Width() + 1);
  } else {
    PanelTree->SetAlign(alTop);
    PanelTree->SetHeight(std::max(150, 165));
    Splitter->SetAlign(alTop);
    Splitter->SetHeight(4);
    Splitter->SetTop(PanelTree->Top() + PanelTree->Height() + 1);
  }
  ItemLeftToRight->SetChecked(Value);
}

void TProjectExplorer::LeftToRightClick(TObject*) { SetLeftRightStyle(!fLeftRight); }

void TProjectExplorer::ShowPage(Integer Page) {
  if (Page < 0 || Page > 6) return;
  // The order of this array is the page numbering that SelectionChanged, ForgetHiddenPages and
  // RefreshNode rely on, from 0 for the inspector to 6 for the points.
  TPanel* pages[] = {PageInspector, PageObjects, PageLayers, PageDataReport, PagePresenters, PageGroups, PagePoints};
  for (Integer i = 0; i < 7; ++i) pages[i]->SetVisible(i == Page);
  fPage = Page;
}

// The page on screen keeps its store, so a caller about to free something calls ShowPage(0) first.
// Keep spares a hidden page that holds the given store. The inspector and the data report are not
// handled here.
void TProjectExplorer::ForgetHiddenPages(TObject* Keep) {
  // A hidden page may hold a store that a change is about to free; the page is shown again on selection.
  auto keep = [&](Integer page, TObject* store) { return fPage == page || (Keep && store == Keep); };
  if (!keep(1, FrameObjects->ObjectStore())) FrameObjects->Show(nullptr, fEarth);
  if (!keep(2, FrameLayers->LayerStore())) FrameLayers->Show(nullptr, fEngine);
  if (!keep(4, FramePresenters->PresenterStore())) FramePresenters->Show(nullptr, fEarth);
  if (!keep(5, FrameGroups->GroupsStore())) FrameGroups->Show(nullptr, fEarth);
  // The frame's own units format is handed back to it, so emptying the page does not change how
  // coordinates are shown.
  if (!keep(6, FramePoints->PointStore())) FramePoints->Show(nullptr, fEarth, FramePoints->Unitsformat());
}

void TProjectExplorer::PageChanged(TObject* Store) {
  // The page that reported the change is already on screen, so its row is refreshed without
  // selecting it again, which would load the page anew.
  ForgetHiddenPages(Store);
  RefreshObjectNode(Store, false);
}

void TProjectExplorer::InspectObject(TObject* Object) {
  ShowPage(0);
  // An object that is not a TPersistent gives null here and so empties the inspector. The pointer
  // is remembered so that UpdateActions and the delete and clear commands can tell when the
  // inspected object is going away.
  fInspected = dynamic_cast<TPersistent*>(Object);
  FrameInspector->Inspect(fInspected);
}

// ---- the model --------------------------------------------------------------------------------------

void TProjectExplorer::RebuildTree() {
  Tree->Clear();
  // Only the root is asked for; its branches appear as the tree calls InitNode. The focus is gone
  // after this, so callers that need a selection set one.
  Tree->SetRootNodeCount(1);
}

bool TProjectExplorer::IsCurrent() const {
  // A window without an engine still counts as current when its project matches; an engine that is
  // set has to be the IDE's present one.
  return fProject && fProject == CurrentGISProject() && (!fEngine || fEngine == IDEEngine());
}

// A focused row whose item is no longer current is reported as no focus at all, so commands built
// on this treat it as an empty selection and never read its object.
TVirtualNode* TProjectExplorer::CurrentFocus() {
  TVirtualNode* n = Tree->FocusedNode();
  return n && Tree->NodeCurrent(n) ? n : nullptr;
}

// The parent's kind decides what the row is, and the index picks the child. The child lists here
// and the counts in InitChildren describe the same structure, so a new child has to be added in
// both, or the index would run past the list.
void TProjectExplorer::InitNode(TObject*, TVirtualNode* Parent, TVirtualNode* Node) {
  // A project or engine that is gone leaves an empty tree.
  if (!IsCurrent()) return;
  if (!Parent) {
    Node->Kind = nkProject;
    Node->Object = fProject ? fProject->Project() : nullptr;
    Node->HasChildren = true;
    Node->Expanded = true;
    return;
  }
  const Integer i = Node->Index();
  TObject* o = Parent->Object;
  auto set = [&](Integer kind, TObject* object) {
    Node->Kind = kind;
    Node->Object = object;
  };
  TGISEngine* gis = fProject ? fProject->GISEngine() : nullptr;
  switch (Parent->Kind) {
    case nkProject: {
      static const Integer kinds[] = {nkEngines, nkLibraries, nkManagers, nkEarthOptions, nkEarthData};
      Integer k = kinds[i];
      set(k, k == nkEarthOptions ? static_cast<TObject*>(EarthOptions)
             : k == nkEarthData  ? static_cast<TObject*>(fEarth)
                                 : nullptr);
      if (k == nkEarthData) Node->Expanded = true;
      break;
    }
    case nkEngines: {
      // The kinds are computed, not listed: nkGISEngine, then 10 and 20 above it. The enumeration
      // must keep that spacing and the order of this array; the libraries below depend on the same
      // step.
      TObject* engines[] = {gis, fProject ? (TObject*)fProject->ScenarioEngine() : nullptr,
                            fProject ? (TObject*)fProject->TimeEventsEngine() : nullptr};
      set(nkGISEngine + 10 * i, engines[i]);
      break;
    }
    case nkLibraries: {
      TObject* libs[] = {gis ? (TObject*)gis->ViewsLibrary() : nullptr, gis ? (TObject*)gis->LayersLibrary() : nullptr,
                         gis ? (TObject*)gis->FilesLibrary() : nullptr};
      set(nkViewsLibrary + 10 * i, libs[i]);
      break;
    }
    case nkViewsLibrary:
    case nkLayersLibrary:
    // An item's kind is its library's kind plus 100. The cast needs no null check, since
    // InitChildren gives a missing library no children.
    case nkFilesLibrary: set(Parent->Kind + 100, static_cast<TBaseFilesLibrary*>(o)->GetResByIndex(i)); break;
    case nkManagers: set(nkManager, gis ? gis->VclsLibraryStore()->Components(i) : nullptr); break;
    case nkEarthOptions: {
      // The option kinds must follow nkProjection one by one in this order, because the row's kind
      // is nkProjection plus its index.
      TObject* opts[] = {
          fEarth ? (TObject*)fEarth->Projection() : nullptr, fEarth ? (TObject*)fEarth->ScaleShower() : nullptr,
          fEarth ? (TObject*)fEarth->Grid() : nullptr, fEarth ? (TObject*)fEarth->SelectedOjectOptions() : nullptr,
          fEarth ? (TObject*)fEarth->TransparentOptions() : nullptr};
      set(nkProjection + i, opts[i]);
      break;
    }
    case nkEarthData:
      set(nkLayerStore, fEarth ? fEarth->Layers() : nullptr);
      // The Earth's layer list opens by itself when it has layers and stays closed when it is
      // empty.
      Node->Expanded = fEarth && fEarth->Layers()->Count() > 0;
      break;
    case nkLayerStore: set(nkLayer, static_cast<TEarthLayerStore*>(o)->Layer(i)); break;
    case nkLayer: {
      auto* l = static_cast<TEarthLayer*>(o);
      static const Integer kinds[] = {nkLayerStore, nkLayerPresenters, nkObjectsPresenters, nkObjectStore};
      TObject* objs[] = {l->Layers(), l->Presenters(), l->Objects()->Presenters(), l->Objects()};
      set(kinds[i], objs[i]);
      break;
    }
    case nkLayerPresenters:
    case nkObjectsPresenters: set(nkPresenter, static_cast<TEarthPresenterStore*>(o)->Presenters(i)); break;
    case nkObjectStore: {
      // The kind comes from the object's class, and through it the number of child rows: geo data
      // objects get two, the other object kinds one.
      TEarthObject* obj = static_cast<TEarthObjectStore*>(o)->GetObject(i);
      set(ObjectKind(obj), obj);
      break;
    }
    case nkObject:
    case nkGeoData:
    case nkBitmapStored:
    case nkBitmap:
    case nkMapStored:
    case nkMap:
      // Index 1 occurs only under nkGeoData, the one object kind for which InitChildren counts two
      // children, and this is what makes the cast to TGeoDataObject valid.
      if (i == 0) set(nkLayerStore, static_cast<TEarthObject*>(o)->Layers());
      else set(nkGroups, static_cast<TGeoDataObject*>(o)->PointsGroups());
      break;
    case nkGroups: set(nkGroup, static_cast<TGroupsStore*>(o)->Group(i)); break;
    default: break;
  }
  // Marked as having children when its list is not empty (some kinds always are).
  Integer count = 0;
  // The count itself is dropped here; the call is made for the HasChildren flag and the child hint
  // that it sets on the row.
  InitChildren(nullptr, Node, count);
}

void TProjectExplorer::InitChildren(TObject*, TVirtualNode* Node, Integer& Count) {
  Count = 0;
  // Kind 0 marks a row that InitNode left unfilled because the project was no longer current. It
  // has no children, and its object is not looked at.
  if (!IsCurrent() || Node->Kind == 0) return;
  TObject* o = Node->Object;
  TGISEngine* gis = fProject ? fProject->GISEngine() : nullptr;
  switch (Node->Kind) {
    case nkProject: Count = 5; break;
    case nkEngines:
    case nkLibraries: Count = 3; break;
    case nkViewsLibrary:
    case nkLayersLibrary:
    case nkFilesLibrary: Count = o ? static_cast<TBaseFilesLibrary*>(o)->Files()->Count() : 0; break;
    case nkManagers: Count = gis ? gis->VclsLibraryStore()->ComponentCount() : 0; break;
    case nkEarthOptions: Count = 5; break;
    case nkEarthData: Count = fEarth ? 1 : 0; break;
    case nkLayerStore: Count = o ? static_cast<TEarthLayerStore*>(o)->Count() : 0; break;
    case nkLayer: Count = 4; break;
    case nkLayerPresenters:
    case nkObjectsPresenters: Count = o ? static_cast<TEarthPresenterStore*>(o)->Count() : 0; break;
    case nkObjectStore: Count = o ? static_cast<TEarthObjectStore*>(o)->Count() : 0; break;
    case nkGeoData: Count = 2; break;
    case nkGroups: Count = o ? static_cast<TGroupsStore*>(o)->Count() : 0; break;
    default: Count = IsObjectKind(Node->Kind) ? 1 : 0; break;
  }
  Node->HasChildren = Count > 0;
  using Hint = TVirtualNode::TChildHint;
  // The hints spare the tree from making rows just to learn whether they can open. A layer has
  // four children and an object at least one, so the answer there is yes for the whole list;
  // presenters, groups, managers and library items are leaves.
  switch (Node->Kind) {
    case nkLayerStore:
    case nkObjectStore: Node->ChildrenHaveChildren = Hint::All; break;
    case nkLayerPresenters:
    case nkObjectsPresenters:
    case nkGroups:
    case nkManagers:
    case nkViewsLibrary:
    case nkLayersLibrary:
    case nkFilesLibrary: Node->ChildrenHaveChildren = Hint::None; break;
    default: break;
  }
}

void TProjectExplorer::GetNodeText(TObject*, TVirtualNode* Node, Integer, AnsiString& Text) {
  // A row whose item is gone shows nothing until the next refresh.
  if (!Tree->NodeCurrent(Node)) return;
  TObject* o = Node->Object;
  // The number is taken from the tree, not from the store, so it agrees with the rows the tree
  // has: three layers give "Layers (3)".
  auto counted = [&](const char* text) { Text = AnsiString(text) + " (" + IntToStr(Tree->ChildCount(Node)) + ")"; };
  // The casts below trust the kind, which InitNode sets together with the object. A kind paired
  // with an object of another class would be read wrongly.
  switch (Node->Kind) {
    case nkViewsLibrary:
    case nkLayersLibrary:
    case nkFilesLibrary:
    case nkManagers:
    case nkLayerStore:
    case nkLayerPresenters:
    case nkObjectsPresenters:
    case nkObjectStore:
    case nkGroups: counted(FixedText(Node->Kind)); break;
    case nkViewItem:
    case nkLayerItem:
    case nkFileItem: Text = o ? static_cast<TxFile*>(o)->Name() : AnsiString(); break;
    case nkManager: Text = o ? static_cast<TComponent*>(o)->Name() : AnsiString(); break;
    case nkLayer: Text = o ? static_cast<TEarthLayer*>(o)->Name() : AnsiString(); break;
    case nkPresenter: Text = o ? static_cast<TEarthPresenter*>(o)->Name() : AnsiString(); break;
    case nkGroup:
      // Groups are numbered from 0 by their row, so the first one with 12 points reads
      // "PointsGroup0 (12)". Deleting a group renumbers those after it.
      Text = "PointsGroup" + IntToStr(Node->Index()) + " (" + IntToStr(o ? static_cast<TPointStore*>(o)->Count() : 0) +
             ")";
      break;
    default:
      if (IsObjectKind(Node->Kind)) Text = o ? static_cast<TEarthObject*>(o)->Title() : AnsiString();
      else Text = FixedText(Node->Kind);
      break;
  }
}

// The most specific picture wins: first the poly presenter, then a picture registered under the
// object's class name, then the mark of the working layer, and last the table by kind. The result
// is -1 when nothing fits.
Integer TProjectExplorer::NodeImage(TVirtualNode* Node) {
  if (!Node) return -1;
  TObject* o = Node->Object;
  if (o && dynamic_cast<TPolyPresenter*>(o)) return kPolyPresenterPicture;
  if (o && fEngine && fPicturesAppended) {
    Integer p = fEngine->Presenters()->ImagesNames()->IndexOf(o->ClassName());
    if (p >= 0) return p + fOwnPictures;
    Integer m = fEngine->Managers()->ManagersImagesNames()->IndexOf(o->ClassName());
    if (m >= 0) return m + fPresenterPictures + fOwnPictures;
  }
  if (Node->Kind == nkLayer && fEarth && o && fEarth->SelectedLayer() == o) return kWorkingLayerPicture;
  for (const auto& p : kPictures)
    if (p.Kind == Node->Kind) return p.Picture;
  return -1;
}

void TProjectExplorer::GetImage(TObject*, TVirtualNode* Node, Integer& Index) {
  Index = Tree->NodeCurrent(Node) ? NodeImage(Node) : -1;
}

// ---- finding and refreshing -------------------------------------------------------------------------

void TProjectExplorer::SelectNode(TVirtualNode* Node) {
  if (!Node) return;
  // The ancestors are opened first so that the row is actually on view when it is scrolled to.
  for (TVirtualNode* p = Node->Parent(); p; p = p->Parent()) Tree->SetExpanded(p, true);
  Tree->SetExpanded(Node, true);
  // Moving the focus fires FocusChanged, so selecting a row also switches the page and updates the
  // actions.
  Tree->SetFocusedNode(Node);
  Tree->ScrollIntoView(Node);
}

// Tree order over the nodes that are still current (a stale branch is passed over unread).
TVirtualNode* TProjectExplorer::FindNode(const std::function<bool(TVirtualNode*)>& Match, bool Select) {
  for (TVirtualNode* n = Tree->GetFirst(); n;) {
    const bool current = Tree->NodeCurrent(n);
    if (current && Match(n)) {
      if (Select) SelectNode(n);
      return n;
    }
    // For a stale row the second argument is false, which keeps the walk from going down into
    // children whose objects may be gone.
    n = Tree->GetNext(n, current);
  }
  return nullptr;
}

TVirtualNode* TProjectExplorer::FindNodeOfObject(TObject* Object, bool Select) {
  // Heading rows such as Project Engines carry a null object, so a search for null would wrongly
  // match one of them.
  if (!Object) return nullptr;
  return FindNode([Object](TVirtualNode* n) { return n->Object == Object; }, Select);
}

TVirtualNode* TProjectExplorer::FindNodeOfKind(Integer Kind, bool Select) {
  if (Kind < 0) return nullptr;
  // Several rows can share a kind, and the first in tree order is returned. For nkLayerStore that
  // is the Earth's own layer list, since the lists inside layers and objects come below it.
  return FindNode([Kind](TVirtualNode* n) { return n->Kind == Kind; }, Select);
}

void TProjectExplorer::RefreshNode(TVirtualNode* Node, bool Reselect) {
  if (!Node) return;
  // Both states are read before the row is initialised again, because that can close it and move
  // the focus away.
  bool expanded = Node->Expanded;
  bool selected = Tree->FocusedNode() == Node;
  Tree->ReinitNode(Node);
  Tree->SetExpanded(Node, expanded);
  // The data report describes the whole Earth, so a change under any row can make it out of date.
  if (fPage == 3) FrameDataReport->Show(fEarth);
  if (!selected) return;
  if (Reselect) SelectionChanged();
  else if (Tree->FocusedNode() != Node) {
    // The handler is taken off while the focus is put back; otherwise SelectionChanged would run
    // although the caller asked for no reselection.
    Tree->OnFocusChanged = nullptr;
    Tree->SetFocusedNode(Node);
    Tree->OnFocusChanged = MakeMethod<&TProjectExplorer::FocusChanged>(this);
  }
}

void TProjectExplorer::RefreshObjectNode(TObject* Object, bool Reselect) {
  RefreshNode(FindNodeOfObject(Object, false), Reselect);
}

void TProjectExplorer::RefreshKindNode(Integer Kind, bool Reselect) {
  RefreshNode(FindNodeOfKind(Kind, false), Reselect);
}

void TProjectExplorer::ExploreItem(TObject* Object) {
  if (!Object) {
    ExploreEarthData();
    return;
  }
  // An object that has no row in the tree leads to Earth Data, so the window still ends up with a
  // selection.
  if (!FindNodeOfObject(Object, true)) FindNodeOfKind(nkEarthData, true);
}

void TProjectExplorer::ExploreEarthData() {
  if (fEarth) ExploreItem(fEarth);
  else FindNodeOfKind(nkEarthData, true);
}

void TProjectExplorer::ExploreLayers() {
  if (fEarth) ExploreItem(fEarth->Layers());
}

void TProjectExplorer::ExploreObjectsOfWorkingLayer() {
  if (fEarth && fEarth->SelectedLayer()) ExploreItem(fEarth->SelectedLayer()->Objects());
}

// ---- selection --------------------------------------------------------------------------------------

void TProjectExplorer::FocusChanged(TObject*, TVirtualNode*) { SelectionChanged(); }

void TProjectExplorer::SelectionChanged() {
  // This has to run first: it lets go of an inspected object that was freed elsewhere, before a
  // later InspectObject changes what the inspector holds.
  UpdateActions();
  TVirtualNode* n = CurrentFocus();
  TObject* o = n ? n->Object : nullptr;
  auto centreOn = [this](TEarthObject* obj) {
    if (!fEarth || !obj) return;
    fEarth->SetSelectedObject(obj);
    fEarth->LocateToObject(obj);
  };
  // Heading rows have a kind but no object, and they show an empty inspector just as no selection
  // does.
  if (!n || !o) {
    InspectObject(nullptr);
    return;
  }
  switch (n->Kind) {
    case nkEarthData:
      FrameDataReport->Show(fEarth);
      ShowPage(3);
      break;
    case nkLayerStore:
      FrameLayers->Show(static_cast<TEarthLayerStore*>(o), fEngine);
      ShowPage(2);
      break;
    case nkLayerPresenters:
    case nkObjectsPresenters:
      if (fEarth) fEarth->SelectedPresentersStore = static_cast<TEarthPresenterStore*>(o);
      // The Earth and the engine's presenters tool are both told, so that each works on the store
      // the user sees.
      if (fEngine) fEngine->Presenters()->SetSelectedPresentersStore(static_cast<TEarthPresenterStore*>(o));
      FramePresenters->Show(static_cast<TEarthPresenterStore*>(o), fEarth);
      ShowPage(4);
      break;
    case nkObjectStore:
      if (fEarth) fEarth->SelectedObjectStore = static_cast<TEarthObjectStore*>(o);
      FrameObjects->Show(static_cast<TEarthObjectStore*>(o), fEarth);
      ShowPage(1);
      break;
    // Only plain objects are centred when selected. The bitmap, map and geo data kinds reach the
    // default branch and are just inspected; the locate command and a double click centre those.
    case nkObject:
      if (fEarth) {
        fEarth->SetSelectedObject(static_cast<TEarthObject*>(o));
        InspectObject(o);
        fEarth->LocateToObject(fEarth->SelectedObject());
      } else {
        InspectObject(o);
      }
      break;
    case nkGroups:
      // The store is looked up from the Earth down to find the object it belongs to, which is then
      // selected and centred. When none is found, centreOn does nothing and the page is still
      // shown.
      if (fEarth) centreOn(FindEarthObjectFromGroupsStore(fEarth, static_cast<TGroupsStore*>(o)));
      FrameGroups->Show(static_cast<TGroupsStore*>(o), fEarth);
      ShowPage(5);
      break;
    case nkGroup:
      if (fEarth) centreOn(FindEarthObjectFromPointStore(fEarth, static_cast<TPointStore*>(o)));
      FramePoints->Show(static_cast<TPointStore*>(o), fEarth,
                        fProject && fProject->GISEngine() ? fProject->GISEngine()->GeoUnitsformat : UF_DDMMSS);
      ShowPage(6);
      break;
    default: InspectObject(o); break;
  }
}

void TProjectExplorer::UpdateActions() {
  TVirtualNode* n = CurrentFocus();
  // An inspected item freed behind the explorer's back leaves the inspector untouched.
  if (TVirtualNode* f = Tree->FocusedNode(); !n && f && fInspected && f->Object == fInspected) {
    // The pointers are only compared, never followed, since the object may already be freed.
    fInspected = nullptr;
    FrameInspector->Inspect(nullptr);
  }
  // With no focus the kind is -1, which matches none of the kinds tested below, so those tests
  // need no null check.
  const Integer k = n ? n->Kind : -1;
  const bool obj = n && n->Object;
  auto in = [k](std::initializer_list<Integer> kinds) {
    for (Integer x : kinds)
      if (x == k) return true;
    return false;
  };
  const bool lib = in({nkViewsLibrary, nkLayersLibrary, nkFilesLibrary});
  const bool item = IsLibraryItemKind(k);
  ActionExplorerObjOfSelLayer->SetEnabled(fEarth && fEarth->SelectedLayer());
  ActionObjLoad->SetEnabled(obj && lib);
  ActionObjSave->SetEnabled(obj && (k == nkLayer || k == nkPresenter || IsObjectKind(k) || item));
  // These conditions repeat the ones in the Execute methods, which check again for themselves. A
  // kind added to a command has to be added in both places.
  ActionObjDelete->SetEnabled(
      obj && (k == nkLayer || k == nkPresenter || IsObjectKind(k) || k == nkGroup || k == nkManager || item));
  ActionObjCopy->SetEnabled(obj && (k == nkLayer || k == nkPresenter || IsObjectKind(k) || k == nkManager));
  // With a row focused, paste depends only on the row being a manager or the managers heading. The
  // clipboard is asked only when nothing is focused.
  ActionObjPaste->SetEnabled(n ? in({nkManagers, nkManager}) : IDEClipboard()->HasComponent());
  ActionObjClear->SetEnabled(obj && lib);
  ActionObjEdit->SetEnabled(obj && (in({nkScenarioEngine, nkTimeEventsEngine}) || lib));
  ActionLoadItemToEarth->SetEnabled(obj && in({nkViewItem, nkLayerItem}));
  ActionObjLocateToEarth->SetEnabled(obj && IsObjectKind(k));
  ActionLayerSetAsWorking->SetEnabled(obj && k == nkLayer);
}

// ---- commands ---------------------------------------------------------------------------------------

void TProjectExplorer::ActionCloseDataExplorerExecute(TObject*) { Close(); }
void TProjectExplorer::ActionViewDataReportExecute(TObject*) { ExploreEarthData(); }
void TProjectExplorer::ActionViewLayersExecute(TObject*) { ExploreLayers(); }
void TProjectExplorer::ActionExplorerObjOfSelLayerExecute(TObject*) { ExploreObjectsOfWorkingLayer(); }

void TProjectExplorer::ActionRefreshExplorerExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  // The object is noted before the rebuild, because the rebuild destroys the row. It serves
  // afterwards only to find the new row, and Earth Data is chosen when there was no object.
  TObject* o = n ? n->Object : nullptr;
  bool had = n != nullptr;
  RebuildTree();
  if (had && o) ExploreItem(o);
  else FindNodeOfKind(nkEarthData, true);
}

void TProjectExplorer::ActionGotoManagersExecute(TObject*) { FindNodeOfKind(nkManagers, true); }
void TProjectExplorer::ActionGotoEnginesExecute(TObject*) { FindNodeOfKind(nkEngines, true); }
void TProjectExplorer::ActionGotoLibrariesExecute(TObject*) { FindNodeOfKind(nkLibraries, true); }

void TProjectExplorer::ActionObjGetHelpExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (n && n->Object) GetProgramSettings()->ShowAPIHelp(n->Object->ClassName());
}

void TProjectExplorer::ActionObjLoadExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (!n || !n->Object || !fEngine) return;
  const Integer k = n->Kind;
  if (k == nkViewsLibrary) fEngine->AddViewsToViewsLibrary();
  else if (k == nkLayersLibrary) fEngine->AddLayersToLayersLibrary();
  else if (k == nkFilesLibrary) fEngine->AddFilesToFilesLibrary();
  else return;
  // The row is looked up again by kind after the engine has added the files, and is not
  // reselected.
  RefreshKindNode(k, false);
}

void TProjectExplorer::ActionObjSaveExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (!n || !n->Object) return;
  TObject* o = n->Object;
  if (IsLibraryItemKind(n->Kind)) {
    TSaveDialog* d = fEngine ? fEngine->Host()->GenSaveDialog : nullptr;
    if (!d) return;
    auto* item = static_cast<TxFile*>(o);
    d->SetFileName(item->Name());
    if (d->Execute()) item->SaveToFile(d->FileName());
    // The dialog belongs to the engine's host and is shared, so the extension and the file name
    // are cleared to keep them from showing up at its next use.
    d->SetDefaultExt("");
    d->SetFileName("");
  } else if (n->Kind == nkLayer) {
    if (fEngine) fEngine->SaveLayerAs(static_cast<TEarthLayer*>(o));
  } else if (n->Kind == nkPresenter) {
    if (fEngine) fEngine->SavePresenterToFile(static_cast<TEarthPresenter*>(o));
  } else if (IsObjectKind(n->Kind)) {
    if (fEngine) fEngine->SaveObjectToFile(static_cast<TEarthObject*>(o));
  }
}

TVirtualNode* TProjectExplorer::ParentOfKind(TVirtualNode* Node, Integer Kind) {
  // Only the direct parent is examined; a matching ancestor further up does not count.
  TVirtualNode* p = Node ? Node->Parent() : nullptr;
  return p && p->Kind == Kind ? p : nullptr;
}

// An IDE window working on the object: deleting it would leave the window on a freed object.
bool TProjectExplorer::RefuseIfEdited(TObject* Object) {
  TIDEFormsClassesList* list = IDEFormsRegistry();
  for (Integer i = 0; list && i < list->Count(); ++i) {
    TCommonIDEForm* f = list->Items(i)->Instance;
    // This window itself and hidden windows do not block a deletion.
    if (!f || f == this || !f->Visible()) continue;
    if (f->EditedObject == Object || f->EditedCollection == Object) {
      Complain("\"" + f->Caption() + "\" is editing this item: close that window before deleting it.");
      return true;
    }
  }
  return false;
}

void TProjectExplorer::ActionObjDeleteExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (!n || !n->Object) return;
  TObject* o = n->Object;
  const Integer k = n->Kind;
  if (!(k == nkLayer || k == nkPresenter || IsObjectKind(k) || k == nkGroup || k == nkManager || IsLibraryItemKind(k)))
    return;
  // The order protects against pointers to a freed object: first refuse if another window edits
  // it, then empty the inspector, then leave the current page, so that ForgetHiddenPages can empty
  // the store pages. Only then is anything deleted.
  if (RefuseIfEdited(o)) return;
  if (fInspected == o) InspectObject(nullptr);
  ShowPage(0);
  ForgetHiddenPages();
  auto refresh = [this](TObject* store) {
    RefreshObjectNode(store, true);
    // RefreshNode runs the selection only if the refreshed row was the focused one. This call
    // brings page and actions up to date in the other cases.
    SelectionChanged();
  };
  if (k == nkLayer) {
    auto* l = static_cast<TEarthLayer*>(o);
    // The store is read before the deletion because the refresh needs it afterwards, when the
    // layer can no longer be asked. A layer without a store is left alone.
    TEarthLayerStore* store = l->Parent();
    if (!store) return;
    store->Delete(l);
    refresh(store);
  } else if (k == nkPresenter) {
    auto* p = static_cast<TEarthPresenter*>(o);
    TEarthPresenterStore* store = p->Parent();
    if (!store) return;
    // Delete on this store takes the presenter out and the object is then freed here. Objects
    // follow the same two steps, while for layers the store's Delete is the only call.
    store->Delete(p);
    delete p;
    refresh(store);
  } else if (IsObjectKind(k)) {
    auto* obj = static_cast<TEarthObject*>(o);
    TEarthObjectStore* store = obj->Parent();
    if (!store) return;
    store->Delete(obj);
    delete obj;
    refresh(store);
  } else if (k == nkGroup) {
    TVirtualNode* p = ParentOfKind(n, nkGroups);
    if (!p) return;
    auto* groups = static_cast<TGroupsStore*>(p->Object);
    // Groups are deleted by position, so the row's index has to match the store; the check in
    // CurrentFocus stands before this.
    groups->Delete(n->Index());
    refresh(groups);
    if (fEarth) fEarth->RedrawLayers();
  } else if (k == nkManager) {
    if (fProject && fProject->GISEngine()) fProject->GISEngine()->ManagerDelete(static_cast<TComponent*>(o));
    RefreshKindNode(nkManagers, false);
    return;
  }
  if (IsLibraryItemKind(k)) {
    delete static_cast<TxFile*>(o);
    RefreshKindNode(nkLibraries, true);
    InspectObject(nullptr);
  }
}

void TProjectExplorer::ActionObjCopyExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (!n || !n->Object) return;
  TObject* o = n->Object;
  if (n->Kind == nkLayer) IDEClipboard()->CopyLayer(static_cast<TEarthLayer*>(o));
  else if (n->Kind == nkPresenter) IDEClipboard()->CopyPresenter(static_cast<TEarthPresenter*>(o));
  else if (IsObjectKind(n->Kind)) IDEClipboard()->CopyObject(static_cast<TEarthObject*>(o));
  else if (n->Kind == nkManager) IDEClipboard()->CopyComponent(static_cast<TComponent*>(o));
  // Copying a component changes what the clipboard holds, and with it whether paste is offered.
  UpdateActions();
}

void TProjectExplorer::ActionObjPasteExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  // With nothing focused the paste goes ahead, since the target is the project's manager list in
  // any case. A row of another kind refuses it.
  if (n && n->Kind != nkManagers && n->Kind != nkManager) return;
  if (!fProject || !fProject->GISEngine()) return;
  TComponent* c = IDEClipboard()->PasteComponent();
  if (!c) return;
  fProject->GISEngine()->ManagerAdd(c);
  RefreshKindNode(nkManagers, true);
}

void TProjectExplorer::ActionObjClearExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (!n || !n->Object) return;
  if (n->Kind != nkViewsLibrary && n->Kind != nkLayersLibrary && n->Kind != nkFilesLibrary) return;
  // Clearing frees the library's files, so an inspected file has to be released first. This
  // happens for an inspected file of any library, which saves finding out where it belongs.
  if (fInspected && dynamic_cast<TxFile*>(fInspected)) InspectObject(nullptr);
  static_cast<TBaseFilesLibrary*>(n->Object)->Files()->Clear();
  RefreshNode(n, false);
}

void TProjectExplorer::ActionObjEditExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (!n || !n->Object) return;
  switch (n->Kind) {
    case nkScenarioEngine: OpenIDEForm("ScenarioEditor", n->Object, nullptr, "", 0); break;
    case nkTimeEventsEngine: OpenIDEForm("TerrovaTimeEventsEditor", n->Object, nullptr, "", 0); break;
    case nkViewsLibrary:
    case nkLayersLibrary:
    case nkFilesLibrary:
      OpenIDEForm("EditorForCollection", static_cast<TBaseFilesLibrary*>(n->Object)->Files(), n->Object, "Files", 0);
      break;
    default: break;
  }
}

void TProjectExplorer::ActionLoadItemToEarthExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (!n || !n->Object || !fEarth) return;
  auto* item = static_cast<TxFile*>(n->Object);
  if (n->Kind == nkViewItem) {
    // The stream is handed over to the caller and freed by the pointer here; an item that gives no
    // stream loads nothing.
    std::unique_ptr<TMemoryStream> s(item->GetAsStream());
    if (s) fEarth->LoadEnvironmentFromStream(s.get());
  } else if (n->Kind == nkLayerItem && fProject && fProject->GISEngine()) {
    std::unique_ptr<TMemoryStream> s(item->GetAsStream());
    if (s) fProject->GISEngine()->LayersLoadFromStream(fEarth->Layers(), s.get());
    // The engine's own refresh is preferred; without an engine the explorer updates just the layer
    // list's row.
    if (fEngine) fEngine->RefreshExplorerLayers();
    else RefreshKindNode(nkLayerStore, true);
  }
}

void TProjectExplorer::ActionObjLocateToEarthExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (!n || !fEarth || !IsObjectKind(n->Kind) || !n->Object) return;
  fEarth->SetSelectedObject(static_cast<TEarthObject*>(n->Object));
  fEarth->LocateToObject(static_cast<TEarthObject*>(n->Object));
}

void TProjectExplorer::MakeWorkingLayer(TObject* Layer) {
  if (!fEarth) return;
  // The former working layer is noted before the change, because two rows need new pictures: the
  // one that loses the mark and the one that gets it.
  TEarthLayer* old = fEarth->SelectedLayer();
  fEarth->SetSelectedLayer(static_cast<TEarthLayer*>(Layer));
  RepaintWorkingLayers(old);
}

void TProjectExplorer::RepaintWorkingLayers(TObject* OldLayer) {
  // Only made nodes show a picture: find them without making more.
  for (TObject* l : {OldLayer, static_cast<TObject*>(fEarth ? fEarth->SelectedLayer() : nullptr)})
    if (l)
      if (TVirtualNode* n = FindNodeOfObject(l, false)) Tree->RepaintNode(n);
}

void TProjectExplorer::ActionLayerSetAsWorkingExecute(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (n && n->Kind == nkLayer && n->Object) MakeWorkingLayer(n->Object);
}

void TProjectExplorer::TreeDblClick(TObject*) {
  TVirtualNode* n = CurrentFocus();
  if (n && n->Object) {
    if (n->Kind == nkLayer) MakeWorkingLayer(n->Object);
    else if (IsObjectKind(n->Kind) && fEarth) {
      fEarth->SetSelectedObject(static_cast<TEarthObject*>(n->Object));
      fEarth->LocateToObject(static_cast<TEarthObject*>(n->Object));
    }
  }
  // This runs for any row, but ActionObjEditExecute acts only on the scenario and time events
  // engines and the libraries, so for layers and objects nothing further happens.
  ActionObjEdit->Execute();
}

// ---- drag and drop ----------------------------------------------------------------------------------

bool TProjectExplorer::CanDrop(TVirtualNode* Source, TVirtualNode* Target) {
  if (!Source || !Target || !Target->Object || !Source->Object) return false;
  // Only the row itself and its direct child are refused here; DropNode also rejects targets
  // deeper inside the source.
  if (Target == Source || Target->Parent() == Source) return false;
  const Integer s = Source->Kind, t = Target->Kind;
  // The two presenter lists count as one group, so a layer's presenters can be dropped onto an
  // object list's presenters and the other way round.
  auto presenters = [](Integer k) { return k == nkLayerPresenters || k == nkObjectsPresenters; };
  if (s == nkLayerStore) return t == nkLayerStore;
  if (s == nkLayer) return t == nkLayerStore || t == nkLayer || IsObjectKind(t);
  if (presenters(s)) return presenters(t);
  if (s == nkPresenter) return presenters(t);
  if (s == nkObjectStore) return t == nkObjectStore;
  if (IsObjectKind(s)) return t == nkLayer || t == nkObjectStore;
  if (s == nkGroup) return t == nkGroups || t == nkGroup;
  return false;
}

bool TProjectExplorer::DropNode(TVirtualNode* Source, TVirtualNode* Target) {
  if (!Source || !Target) return false;
  // This check comes before the first look at either object, since a stale row may point to
  // something already freed.
  if (!Tree->NodeCurrent(Source) || !Tree->NodeCurrent(Target)) {
    Complain("The explorer shows items that changed: refresh it and drop again.");
    return false;
  }
  if (Target == Source || Target->Parent() == Source) {
    Complain("An item cannot be dropped onto itself or onto its own child.");
    return false;
  }
  // Onto a deeper descendant would copy a store into itself while it is read.
  for (TVirtualNode* p = Target->Parent(); p; p = p->Parent())
    if (p == Source) {
      Complain("An item cannot be dropped onto its own child.");
      return false;
    }
  if (!CanDrop(Source, Target)) {
    Complain("\"" + Tree->Text(Source) + "\" cannot be dropped onto \"" + Tree->Text(Target) + "\".");
    return false;
  }
  TObject* so = Source->Object;
  TObject* to = Target->Object;
  const Integer s = Source->Kind, t = Target->Kind;
  // A copy over a store frees what it held: no page keeps it.
  ShowPage(0);
  ForgetHiddenPages();
  // This is the object whose row is refreshed at the end. It starts as the target and is changed
  // below when the copy lands in another store.
  TObject* refresh = to;
  bool redraw = false;
  if (s == nkLayerStore || s == nkLayerPresenters || s == nkObjectsPresenters) {
    // Stores are copied by Assign, which replaces what the target held instead of adding to it.
    static_cast<TPersistent*>(to)->Assign(static_cast<TPersistent*>(so));
  } else if (s == nkLayer) {
    auto* layer = static_cast<TEarthLayer*>(so);
    // The target decides what a dropped layer does: on a layer list it is added as a copy, on
    // another layer it overwrites that layer's content, and on an object it is copied into the
    // object's own layers.
    if (t == nkLayerStore) layer->Clone(static_cast<TEarthLayerStore*>(to));
    else if (t == nkLayer) static_cast<TEarthLayer*>(to)->Assign(layer);
    else {
      TEarthLayerStore* sub = static_cast<TEarthObject*>(to)->Layers();
      layer->Clone(sub);
      refresh = sub;
    }
  } else if (s == nkPresenter) {
    auto* store = static_cast<TEarthPresenterStore*>(to);
    TEarthPresenter* copy = static_cast<TEarthPresenter*>(so)->Clone(store);
    // A copy whose id the store holds joins it under a fresh id.
    if (copy && copy->Parent() != store) {
      copy->SetPresenterID(0);
      store->Add(copy);
    }
  } else if (s == nkObjectStore) {
    static_cast<TEarthObjectStore*>(to)->Assign(static_cast<TEarthObjectStore*>(so));
    // The owning layer's row is refreshed where there is one, because it covers the presenter
    // lists beside the objects as well as the objects.
    TEarthLayer* owner = static_cast<TEarthObjectStore*>(to)->Layer();
    if (owner) refresh = owner;
  } else if (IsObjectKind(s)) {
    auto* obj = static_cast<TEarthObject*>(so);
    // CanDrop lets an object through only onto a layer or an object store, so whatever is not a
    // layer here is a store.
    TEarthObjectStore* store =
        t == nkLayer ? static_cast<TEarthLayer*>(to)->Objects() : static_cast<TEarthObjectStore*>(to);
    obj->Clone(store);
    refresh = store;
  } else if (s == nkGroup) {
    auto* points = static_cast<TPointStore*>(so);
    // Dropping on the list adds a copy as a new group, while dropping on a group overwrites its
    // points. Both change what is drawn, hence the redraw below.
    if (t == nkGroups) static_cast<TGroupsStore*>(to)->Add(points->Clone());
    else static_cast<TPointStore*>(to)->Assign(points);
    redraw = true;
  }
  RefreshObjectNode(refresh, false);
  if (redraw && fEarth) fEarth->RedrawLayers();
  // The inspector page was forced on before the copy, so the page that suits the focused row has
  // to be brought back.
  SelectionChanged();
  return true;
}

void TProjectExplorer::TreeMouseDown(TObject*, TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // A press with a modifier key or a second button does not start a drag, since the shift state
  // must be the left button alone.
  fMouseHeld = Button == mbLeft && Shift == TShiftState{ssLeft};
  fMouseDown = Point(X, Y);
  fDragging = false;
  fDragNode = nullptr;
}

void TProjectExplorer::TreeMouseMove(TObject*, TShiftState Shift, Integer X, Integer Y) {
  if (!fMouseHeld || fDragging || Shift != TShiftState{ssLeft}) return;
  // A drag starts once the mouse has moved more than 4 pixels along either axis: a shift of 4 is
  // still a click, 5 is a drag.
  if (std::abs(X - fMouseDown.X) <= 4 && std::abs(Y - fMouseDown.Y) <= 4) return;
  std::vector<TVirtualNode*> sel = Tree->SelectedNodes();
  // Rows close to the root are fixed parts of the project's structure and cannot be picked up. Of
  // several selected rows only the first is dragged.
  if (sel.empty() || sel.front()->Level() < 3) return;
  fDragging = true;
  fDragNode = sel.front();
}

void TProjectExplorer::TreeMouseUp(TObject*, TMouseButton, TShiftState, Integer X, Integer Y) {
  bool dragging = fDragging;
  // The drag state is cleared before the drop, because DropNode may show a message box and mouse
  // events arriving meanwhile must not find a drag in progress.
  fDragging = false;
  fMouseHeld = false;
  if (!dragging || !fDragNode) return;
  // CanDrop is asked first so that a release over an unsuitable row ends quietly; DropNode by
  // itself would report it in a message.
  if (TVirtualNode* target = Tree->NodeAt(X, Y))
    if (CanDrop(fDragNode, target)) DropNode(fDragNode, target);
  fDragNode = nullptr;
}

// ---- entry routines ---------------------------------------------------------------------------------

void ExploreObject(TObject* Object, bool Open) {
  // Without Open the request is served only by a window that is already visible, and is otherwise
  // dropped.
  TProjectExplorer* e = Open ? OpenExplorer() : gExplorer;
  if (!Visible(e)) return;
  e->ExploreItem(Object);
}

void NotifyProjectExplorer(Integer Code) {
  // A hidden explorer is not told, since opening it again goes through EditObject, which rebuilds
  // the tree.
  if (!Visible(gExplorer)) return;
  switch (Code) {
    // Code 100 replaces the whole tree, while the others refresh a single branch; 105 also selects
    // again, so that the layers page follows the change. Unknown codes do nothing.
    case 100: gExplorer->RebuildTree(); break;
    case 105: gExplorer->RefreshKindNode(nkLayerStore, true); break;
    case 110: gExplorer->RefreshKindNode(nkManagers, false); break;
    case 120: gExplorer->RefreshKindNode(nkLibraries, false); break;
    default: break;
  }
}

TVirtualNode* ExploreEarthOption(Integer Kind, bool Select, bool Open) {
  if (Open) OpenExplorer();
  // Visibility is not required here, unlike in the other entry routines: a hidden explorer is
  // searched too, and null comes back only when there is no window or no such row.
  return gExplorer ? gExplorer->FindNodeOfKind(Kind, Select) : nullptr;
}

void ExplorerObjectsChanged(TObject* Object, bool Reselect) {
  if (Visible(gExplorer)) gExplorer->RefreshObjectNode(Object, Reselect);
}

void InitProjectExplorer() { RegisterClasses({TProjectExplorer::StaticClass()}); }
