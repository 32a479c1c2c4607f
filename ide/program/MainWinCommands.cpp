// The main window's action lists, menus and tool bars, and what each
// command does.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "EarthModes.h"
#include "EarthWin.h"
#include "GIS_ClassesFiles.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_EarthObjects.h"
#include "IDEEngine.h"
#include "MainWin.h"
#include "ProgramModule.h"
#include "ProgramSettings.h"
#include "ProjectExplorer.h"
#include "SBaseFilesLibrary.h"
#include "SBaseTimeEventsEngine.h"
#include "SGISEngine.h"
#include "SGISFilesLibrary.h"
#include "SGISProjectFile.h"
#include "SGTimeEventsEngine.h"
#include "SScenarioEngine.h"
#include "SysUtilsOS.h"
#include "TerrovaClipboard.h"

namespace {
// The project explorer shows these, opened when needed.
void ExploreObject(TObject* Object) { ::ExploreObject(Object, true); }
// Has a name of its own because inside the window's methods a plain ExploreEarthOption means the
// member that takes a Sender, which hides the global function called here. Both flags are fixed to
// true, so callers supply only the node code.
void ExploreEarthOptionNode(Integer Kind) { ExploreEarthOption(Kind, true, true); }

// Base of the item helpers below. Items are appended, so the order of calls is the order on
// screen. The owner passed to the constructor manages the item's lifetime, while parent only
// decides which menu it shows in.
TMenuItem* NewItem(TComponent* owner, TMenuItem* parent, const AnsiString& caption) {
  auto* item = new TMenuItem(owner);
  item->SetCaption(caption);
  parent->Add(item);
  return item;
}

// The caption starts empty because linking the action fills in caption, image, shortcut and
// handler. Later changes to the action, such as its enabled state, reach the item through the same
// link.
TMenuItem* ActionItem(TComponent* owner, TMenuItem* parent, TAction* action) {
  TMenuItem* item = NewItem(owner, parent, "");
  item->SetAction(action);
  return item;
}

// A caption of a single dash is the menu convention for a separator line.
void Line(TComponent* owner, TMenuItem* parent) { NewItem(owner, parent, "-"); }

// Items for actions; nil stands for a separator.
void ActionItems(TComponent* owner, TMenuItem* parent, std::initializer_list<TAction*> actions) {
  // Items are appended in list order. A null action quietly becomes a line, so an action member
  // must be assigned before its pointer is put in one of these lists.
  for (TAction* a : actions)
    if (a) ActionItem(owner, parent, a);
    else Line(owner, parent);
}

// For commands without an action: the handler is attached directly. The tag lets several items
// share one handler, which reads it back from Sender. The name may be empty, which matters when
// the same set of items is built twice, since component names under one owner must not repeat.
TMenuItem* HandlerItem(TComponent* owner, TMenuItem* parent, const char* name, const AnsiString& caption,
                       TNotifyEvent handler, Integer tag = 0) {
  TMenuItem* item = NewItem(owner, parent, caption);
  item->SetName(name);
  item->OnClick = handler;
  item->SetTag(tag);
  return item;
}

// The bounds are given as left, top, right and bottom and are turned into a size here. The
// navigation bar's {334, 26, 520, 52}, for example, gives a bar 186 wide and 26 high at 334, 26.
TToolBar* NewToolBar(TComponent* owner, TWinControl* parent, const char* name, const char* caption, const char* hint,
                     const TRect& bounds, TCustomImageList* images) {
  auto* bar = new TToolBar(owner);
  bar->SetName(name);
  bar->SetCaption(caption);
  bar->SetHint(hint);
  bar->SetParent(parent);
  bar->SetAlign(alNone);  // the bands are placed, as in a control bar
  bar->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  bar->SetImages(images);
  bar->SetFlat(true);
  // With wrapping off, buttons that do not fit the given width stay on the one row instead of
  // starting a second one, which would not fit the fixed height.
  bar->SetWrapable(false);
  bar->SetEdgeBorders({});
  return bar;
}

// Buttons for actions; nil stands for a separator.
void Buttons(TComponent* owner, TToolBar* bar, std::initializer_list<TAction*> actions) {
  // Buttons are appended, so a bar can be filled by several calls with other work in between.
  // BuildToolBars depends on this order when it picks buttons by index.
  for (TAction* a : actions) {
    auto* b = new TToolButton(owner);
    if (a) b->SetAction(a);
    else b->SetStyle(tbsSeparator), b->SetWidth(8);
    // Setting the parent is what puts the button on the bar. It comes after the action or
    // separator style is set, so the button arrives already configured.
    b->SetParent(bar);
    b->SetShowHint(true);
  }
}

// For buttons without an action. An image of -1 means no picture, and an empty handler is accepted
// for a button that does nothing on a plain click. The new button is returned so that the caller
// can name or restyle it.
TToolButton* HandlerButton(TComponent* owner, TToolBar* bar, const char* hint, TNotifyEvent handler, Integer image) {
  auto* b = new TToolButton(owner);
  b->SetHint(hint);
  b->SetShowHint(true);
  b->OnClick = handler;
  b->SetImageIndex(image);
  b->SetParent(bar);
  return b;
}

// A glyph for each command: a tile in its list's colour with the caption's initials.
Integer AddGlyph(TImageList* images, const AnsiString& caption, QColor colour) {
  // Takes the first letters of at most two words, skipping words that start with something other
  // than a letter: "Move Left" gives ML and "Zoom to Screen" would give ZT. Skipping empty parts
  // also guarantees that w[0] exists when a caption has double spaces.
  QString initials;
  for (QString w : QString::fromUtf8(caption.c_str()).split(' ', Qt::SkipEmptyParts))
    if (initials.size() < 2 && w[0].isLetter()) initials += w[0].toUpper();
  QImage img = terrova::ide::TilePicture(initials, colour, Qt::transparent);
  TBitmap bmp;
  terrova::ide::MaskedBitmap(img, bmp);
  // Fuchsia is the mask colour: pixels of that colour are treated as transparent in the list. The
  // result is the index of the new image, which callers store as the image index of their action
  // or button.
  return images->AddMasked(&bmp, clFuchsia);
}
}  // namespace

// ---- the action lists -------------------------------------------------------------------------

void TTerrovaMainWin::BuildActions() {
  // List is a reference to the window's own pointer member. That is why assigning through a const
  // record in the loop below still sets the member itself.
  struct TListRec {
    TActionList*& List;
    const char* Name;
    QColor Colour;
  };
  // The order is relied on further down, where the colours are read back by position from 0 to 4.
  const TListRec lists[] = {
      {ActionListForObjects, "ActionListForObjects", QColor(200, 90, 40)},
      {ActionListForLayers, "ActionListForLayers", QColor(40, 130, 60)},
      {ActionListForSettings, "ActionListForSettings", QColor(120, 80, 160)},
      {ActionListForProgram, "ActionListForProgram", QColor(40, 90, 170)},
      {ActionListForEarth, "ActionListForEarth", QColor(20, 140, 160)},
  };
  // The lists must exist before any action is made, because each action is attached to its list by
  // pointer. All five share ImageList1, so image indexes mean the same in every list, menu and
  // bar.
  for (const TListRec& l : lists) {
    l.List = new TActionList(this);
    l.List->SetName(l.Name);
    l.List->SetImages(ImageList1);
  }
  // Makes one action owned by the window, with the caption doubling as its hint. Each call draws a
  // new glyph and appends it to ImageList1, so image indexes follow the order in which the actions
  // are made.
  auto add = [&](TActionList* list, QColor colour, const char* name, const char* caption, TNotifyEvent execute) {
    auto* a = new TAction(this);
    a->SetName(name);
    a->SetCaption(caption);
    a->SetHint(caption);
    a->SetActionList(list);
    a->OnExecute = execute;
    a->SetImageIndex(AddGlyph(ImageList1, caption, colour));
    return a;
  };
  // These names are not free to change: the macro below builds them by joining "colour" to the
  // list part of an entry, such as ForLayers.
  const QColor colourForObjects = lists[0].Colour, colourForLayers = lists[1].Colour,
               colourForSettings = lists[2].Colour, colourForProgram = lists[3].Colour,
               colourForEarth = lists[4].Colour;
// An entry with list ForLayers and name ActionLayerNew becomes ActionLayerNew =
// add(ActionListForLayers, colourForLayers, "ActionLayerNew", ...) with ActionLayerNewExecute as
// its handler. A new entry therefore needs a pointer member of that name and a method of that name
// plus Execute, or the build fails.
#define TERROVA_MAKE_ACTION(List, Name, Caption) \
  Name = add(ActionList##List, colour##List, #Name, Caption, MakeMethod<&TTerrovaMainWin::Name##Execute>(this));
  TERROVA_MAIN_ACTIONS(TERROVA_MAKE_ACTION)
#undef TERROVA_MAKE_ACTION
  ActionLayerNew->SetShortCut(ShortCut('N', {ssCtrl}));
  // OpenProjectOfMode reads these tags as the open mode. The plain ActionPrjOpen keeps the default
  // tag 0, and 3 is the sum of the two single modes 1 and 2.
  ActionPrjOpenNoScen->SetTag(1);
  ActionPrjOpenNoTime->SetTag(2);
  ActionPrjOpenNoScenNoTime->SetTag(3);
  // These tags are the node codes that ExploreEarthOption hands to the project explorer. The
  // handlers of these six actions are identical, so the tag is the one thing that tells them
  // apart.
  const std::pair<TAction*, Integer> options[] = {
      {ActionSettingsGeneral, 9}, {ActionSettingsProjection, 202},     {ActionSettingsScaleShower, 203},
      {ActionSettingsGrid, 204},  {ActionSettingsSelectedObject, 205}, {ActionSettingsTransparent, 206}};
  for (auto [a, code] : options) a->SetTag(code);
}

// ---- the menus --------------------------------------------------------------------------------

void TTerrovaMainWin::BuildMenus() {
  // BuildActions has to run first. The action pointers are copied into the lists here, and a null
  // one would be shown as a separator instead of raising an error.
  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  TMenuItem* root = MainMenu1->Items();
  // The six layer-open items of a menu, by Tag.
  auto layerItems = [this](TMenuItem* parent, const char* const captions[6]) {
    // Tags run from 1 to 6 while the captions are indexed from 0, hence tag - 1. The items get no
    // name because this set is built twice, once for the File menu and once for the layer button's
    // popup. Their shared handler tells them apart by tag.
    for (Integer tag = 1; tag <= 6; ++tag)
      HandlerItem(this, parent, "", captions[tag - 1],
                  MakeMethod<&TTerrovaMainWin::OpenTerrovaLayerFromFileJLF1Click>(this), tag);
  };

  TMenuItem* file = NewItem(this, root, "File");
  ActionItems(this, file, {ActionPrjNew, ActionPrjOpen});
  // A submenu is just an item that has children: NewItem returns it and the next call adds to it
  // instead of to the File menu.
  TMenuItem* openMode = NewItem(this, file, "Project Open...");
  ActionItems(this, openMode, {ActionPrjOpenNoScen, ActionPrjOpenNoTime, ActionPrjOpenNoScenNoTime});
  ActionItems(this, file,
              {ActionPrjSave, ActionPrjSaveAs, nullptr, ActionEarthViewLoad, ActionEarthViewSave, ActionEarthViewSaveAs,
               nullptr, ActionLayersOpen});
  TMenuItem* openLayer = NewItem(this, file, "Open Layer");
  // The order is tied to kKindOfTag in OpenTerrovaLayerFromFileJLF1Click: the position plus one is
  // the tag, which that table maps to a file kind. Moving a caption without changing the table
  // would open the wrong kind of file.
  static const char* const kMenuLayerCaptions[6] = {
      "Open  Terrova Layer from File (*.JLF)", "Open Old  Terrova Layer from File (*.LYR)",
      "Open  ESRI Layer from File  (*.SHP)",   "Open MapInfo Layer from File (*.MIF)",
      "Open ArcInfo Layer from File  (*.E00)", "Open Gis Data Layer File (*.DAT)"};
  layerItems(openLayer, kMenuLayerCaptions);
  ActionItems(this, file,
              {ActionLayerSelSave, ActionLayerSelSaveAs, ActionSaveAllLayers, nullptr, ActionCreateExecutable,
               ActionCreateORVO, ActionCreateScreenSaver, ActionCreatePresentation, nullptr});
  HandlerItem(this, file, "PrinterSetup1", "Printer Setup...", MakeMethod<&TTerrovaMainWin::PrinterSetup1Click>(this));
  ActionItems(this, file, {ActionPrintEarth, nullptr, ActionAClose});

  TMenuItem* view = NewItem(this, root, "View");
  ActionItems(this, view, {ActionViewEarthWin, ActionViewToolsWin, ActionAViewToolbars});
  NewItem(this, view, "Set Earth Window Size");

  TMenuItem* dialogs = NewItem(this, root, "Dialogs");
  ActionItems(this, dialogs,
              {ActionOpenProjectExplorer, ActionOpenOverView, nullptr, ActionOpenTimeEventsEditor,
               ActionOpenScriptEditor, ActionOpenSDKExplorer, ActionOpenEventsManager, nullptr, ActionOpenImageEditor,
               ActionOpenCaptureDlg, ActionOpenKernelDebugger});

  TMenuItem* navigate = NewItem(this, root, "Navigate");
  HandlerItem(this, navigate, "MoveLeft1", "Move Left", MakeMethod<&TTerrovaMainWin::MoveLeft1Click>(this));
  HandlerItem(this, navigate, "MoveRight1", "Move Right", MakeMethod<&TTerrovaMainWin::MoveRight1Click>(this));
  HandlerItem(this, navigate, "MoveDown1", "Move Down", MakeMethod<&TTerrovaMainWin::MoveDown1Click>(this));
  HandlerItem(this, navigate, "MoveUp1", "Move Up", MakeMethod<&TTerrovaMainWin::MoveUp1Click>(this));
  Line(this, navigate);
  HandlerItem(this, navigate, "ZoomIn1", "Zoom In", MakeMethod<&TTerrovaMainWin::ZoomIn1Click>(this));
  HandlerItem(this, navigate, "ZoomOut1", "Zoom Out", MakeMethod<&TTerrovaMainWin::ZoomOut1Click>(this));
  HandlerItem(this, navigate, "ZoomtoScreen1", "Zoom to Screen",
              MakeMethod<&TTerrovaMainWin::ZoomtoScreen1Click>(this));
  // The leading null adds a separator between the zoom items and these two.
  ActionItems(this, navigate, {nullptr, ActionEarthGotoPoint, ActionEarthFindObjectbyTitle});

  TMenuItem* project = NewItem(this, root, "Project");
  NewItem(this, project, "View Project Informations");
  TMenuItem* timeEngine = NewItem(this, project, "TimeEvent Engine");
  ActionItems(
      this, timeEngine,
      {ActionTimeEngineStart, ActionTimeEnginePause, ActionTimeEngineGoAtStart, nullptr, ActionTimeEngineClear});
  TMenuItem* scenario = NewItem(this, project, "Scenario Engine");
  ActionItems(this, scenario,
              {ActionScenarioFirstEdit, ActionScenarioFirstRun, ActionScenarioFirstClear, nullptr,
               ActionScenarioClearAllEvents});
  TMenuItem* libraries = NewItem(this, project, "Libraries");
  ActionItems(this, libraries, {ActionLibraryLoadLayers, ActionLibraryLoadENV, ActionLibraryLoadFile});
  ActionItems(this, project, {nullptr, ActionEarthViewLoadToLib, ActionLayerSelLoadToLibrary});

  TMenuItem* earth = NewItem(this, root, "Earth");
  earth->SetName("Earth1");
  // The click of an item with children fires as its submenu opens, which gives Earth1Click the
  // moment to bring the Transparent check mark up to date before it is seen.
  earth->OnClick = MakeMethod<&TTerrovaMainWin::Earth1Click>(this);
  ActionItems(this, earth, {ActionLayerNew, ActionLayersExplore, ActionLayersClearAll, ActionEarthSetDefaultValues});
  TMenuItem* surface = NewItem(this, earth, "Surface Image");
  ActionItems(this, surface, {ActionEarthSetSurfaceTexture, ActionEarthClearSurfaceTexture});
  // Added singly rather than through ActionItems because the item itself is needed later:
  // Earth1Click sets its check mark.
  Transparent1 = ActionItem(this, earth, ActionEarthSetTransparent);
  Transparent1->SetName("Transparent1");
  ActionItems(this, earth,
              {nullptr, ActionSettingsGeneral, ActionSettingsProjection, ActionSettingsGrid, ActionSettingsScaleShower,
               ActionSettingsSelectedObject, ActionSettingsTransparent});

  TMenuItem* layer = NewItem(this, root, "Working Layer");
  ActionItems(this, layer,
              {ActionLayerSelExplore, ActionLayerSelExplorePresenters, ActionLayerSelExplorePresentersOfObjects,
               ActionLayerSelExplorerObjects, nullptr, ActionLayerSelMoveUp, ActionLayerSelMoveDown, nullptr,
               ActionLayerSelDelete, nullptr, ActionLayerLoadObjectFromFile, ActionLayerLoadPresFromFile});

  TMenuItem* object = NewItem(this, root, "Sel Object");
  ActionItems(this, object,
              {ActionObjectExplore, nullptr, ActionObjectViewPresenter, ActionObjectViewGroups, ActionObjectViewPoints,
               nullptr, ActionObjectDelete, nullptr, ActionObjectMoveDown, ActionObjectMoveUp, nullptr,
               ActionObjectSaveToFile, ActionObjectSaveAsMap, nullptr, ActionObjectHelp});

  TMenuItem* ide = NewItem(this, root, "IDE");
  // Kept in a member and given a name so that it can be reached after this method, which adds no
  // children to it.
  Extensions1 = NewItem(this, ide, "Extensions");
  Extensions1->SetName("Extensions1");
  ActionItems(
      this, ide,
      {ActionOpenExtensionsManager, nullptr, ActionOpenIDESettings, ActionEarthRefresh, ActionIDEClearClipboard});

  TMenuItem* help = NewItem(this, root, "Help");
  // One handler serves the whole Help menu and chooses by tag. A new item needs a matching case in
  // GeneralMenuClick, otherwise its click falls into the default branch and does nothing.
  const TNotifyEvent general = MakeMethod<&TTerrovaMainWin::GeneralMenuClick>(this);
  HandlerItem(this, help, "About1", "About..", general, 1001);
  Line(this, help);
  HandlerItem(this, help, "TerrovaHelp1", "Terrova Help", general, 1004);
  HandlerItem(this, help, "TerrovaAPIHelp1", "Terrova API Help", general, 1005);
  Line(this, help);
  HandlerItem(this, help, "Whatis1", "What is ?", general, 1006);
  HandlerItem(this, help, "TerrovaExtensions1", "Terrova Extensions", general, 1007);
  SetMenu(MainMenu1);

  // Uses the same action objects as the "Sel Object" menu, so enabling or disabling an action
  // shows in both places without further code.
  PopupMenuEarth = new TPopupMenu(this);
  PopupMenuEarth->SetName("PopupMenuEarth");
  ActionItems(this, PopupMenuEarth->Items(),
              {ActionObjectExplore, nullptr, ActionObjectViewPresenter, ActionObjectViewGroups, ActionObjectViewPoints,
               nullptr, ActionObjectDelete, nullptr, ActionObjectMoveUp, ActionObjectMoveDown, nullptr,
               ActionObjectSaveToFile, ActionObjectSaveAsMap});

  // Built here but shown by the first button of the layers bar, so BuildMenus has to run before
  // BuildToolBars attaches it.
  PopupMenuLayerInsert = new TPopupMenu(this);
  PopupMenuLayerInsert->SetName("PopupMenuLayerInsert");
  // Same order and same tags as kMenuLayerCaptions, because both tables feed the same handler.
  // Only the wording differs.
  static const char* const kButtonLayerCaptions[6] = {
      "Open Terrova Layer From File (*.JLF)",  "Open  OLD Terrova Layer from File (*.LYR)",
      "Open  ESRI Layer from File  (*.SHP)",   "Open MapInfo Layer from File (*.MIF)",
      "Open ArcInfo Layer from File  (*.E00)", "Open Gis Data Layer File (*.DAT)"};
  layerItems(PopupMenuLayerInsert->Items(), kButtonLayerCaptions);
}

// ---- the tool bars ----------------------------------------------------------------------------

void TTerrovaMainWin::BuildToolBars() {
  // Two rows of 26: the general bar fills the upper one from 0 to 26 and the other three share the
  // lower one from 26 to 52. A change to one bar's height must be matched here and in the other
  // rectangles.
  ControlBar1->SetHeight(52);
  ToolBarGeneral = NewToolBar(this, ControlBar1, "ToolBarGeneral", "General", "General Program Functions",
                              TRect{0, 0, 900, 26}, ImageList1);
  // ActionTimeEngineStartStop has to stay last in this call, since the next statement picks the
  // last button of the bar as ButtonTimeEngine.
  Buttons(this, ToolBarGeneral,
          {ActionAClose, nullptr, ActionPrjNew, ActionPrjOpen, ActionPrjSave, ActionOpenProjectExplorer, nullptr,
           ActionEarthViewLoad, ActionEarthViewSave, ActionOpenOverView, ActionSettingsGeneral, ActionEarthGotoPoint,
           ActionEarthFindObjectbyTitle, nullptr, ActionTimeEngineStartStop});
  ButtonTimeEngine = ToolBarGeneral->Buttons(ToolBarGeneral->ButtonCount() - 1);
  ButtonTimeEngine->SetName("ButtonTimeEngine");
  // The check style lets the button stay pressed, so it can show a running or a paused engine.
  ButtonTimeEngine->SetStyle(tbsCheck);
  // No member keeps this button, so its name is the way to find it again among the window's
  // components.
  TToolButton* managers = HandlerButton(this, ToolBarGeneral, "Drop Down to Add a Manager to Project", {}, -1);
  managers->SetName("ButtonManagers");
  managers->SetStyle(tbsDropDown);
  Buttons(this, ToolBarGeneral,
          {nullptr, ActionOpenTimeEventsEditor, ActionOpenScriptEditor, ActionOpenSDKExplorer, ActionOpenEventsManager,
           ActionOpenExtensionsManager, ActionOpenImageEditor, nullptr, ActionOpenCaptureDlg, ActionOpenKernelDebugger,
           ActionOpenIDESettings});

  // The lower row is divided by fixed positions with gaps of 4: objects 0 to 330, navigation 334
  // to 520, layers 524 to 900. Widening one bar means shifting its neighbours.
  ToolBarObjects = NewToolBar(this, ControlBar1, "ToolBarObjects", "Objects Actions", "Objects Action",
                              TRect{0, 26, 330, 52}, ImageList1);
  Buttons(this, ToolBarObjects,
          {ActionLayerLoadObjectFromFile, ActionObjectSaveToFile, nullptr, ActionObjectDelete, ActionObjectCopy,
           nullptr, ActionObjectMoveUp, ActionObjectMoveDown, nullptr, ActionObjectExplore, ActionObjectViewPresenter,
           ActionObjectViewGroups, ActionObjectViewPoints, ActionObjectHelp});

  ToolBarNavigation = NewToolBar(this, ControlBar1, "ToolBarNavigation", "Navigation", "Navigation Functions",
                                 TRect{334, 26, 520, 52}, ImageList1);
  // These buttons have no action and so no action list to take a colour from. Grey sets them apart
  // from the five list colours.
  const QColor nav(90, 90, 90);
  // The caption only supplies the initials for the glyph and is not shown as text; the hint is
  // what the user reads. "Zoom In" and "Zoom Out" give the distinct glyphs ZI and ZO.
  auto navButton = [&](const char* caption, const char* hint, TNotifyEvent handler) {
    HandlerButton(this, ToolBarNavigation, hint, handler, AddGlyph(ImageList1, caption, nav));
  };
  navButton("Move Left", "Move Left", MakeMethod<&TTerrovaMainWin::MoveLeft1Click>(this));
  navButton("Move Right", "Move Right", MakeMethod<&TTerrovaMainWin::MoveRight1Click>(this));
  navButton("Move Down", "Move Down", MakeMethod<&TTerrovaMainWin::MoveDown1Click>(this));
  navButton("Move Up", "Move Up", MakeMethod<&TTerrovaMainWin::MoveUp1Click>(this));
  // A list holding one null, which adds a single separator.
  Buttons(this, ToolBarNavigation, {nullptr});
  navButton("Zoom In", "Click to Zoom In", MakeMethod<&TTerrovaMainWin::ZoomIn1Click>(this));
  navButton("Zoom Out", "Click to Zoom Out", MakeMethod<&TTerrovaMainWin::ZoomOut1Click>(this));
  navButton("Zoom Screen", "Click to Zoom to Screen", MakeMethod<&TTerrovaMainWin::ZoomtoScreen1Click>(this));

  ToolBarLayers =
      NewToolBar(this, ControlBar1, "ToolBarLayers", "Layers", "Layer Functions", TRect{524, 26, 900, 52}, ImageList1);
  // Added on its own so that it is button 0, which is then turned into a drop-down. Its main part
  // still runs ActionLayersOpen, while the arrow opens the popup with the six file kinds.
  Buttons(this, ToolBarLayers, {ActionLayersOpen});
  ToolBarLayers->Buttons(0)->SetStyle(tbsDropDown);
  ToolBarLayers->Buttons(0)->SetDropdownMenu(PopupMenuLayerInsert);
  Buttons(this, ToolBarLayers,
          {ActionLayerSelSave, nullptr, ActionLayerNew, ActionLayerSelDelete, nullptr, ActionLayerSelMoveUp,
           ActionLayerSelMoveDown, nullptr, ActionLayerSelExplore, ActionLayerSelExplorePresenters,
           ActionLayerSelExplorePresentersOfObjects, ActionLayerSelExplorerObjects, nullptr, ActionLayersClearAll,
           ActionLayersExplore});
}

// ---- helpers ----------------------------------------------------------------------------------

void TTerrovaMainWin::OpenWindow(const char* Name, TObject* Object, Integer Param) {
  // Windows are opened by their registered name, so a misspelt name is not caught by the compiler.
  // Object is what the window is to work on and may be null; Param is an extra number that the
  // window interprets.
  OpenIDEForm(Name, Object, nullptr, "", Param);
}

// Appends to the list without clearing it, so callers pass a fresh one. The objects keep the order
// in which Earth holds its selection.
void TTerrovaMainWin::SelectedObjects(TList& list) {
  for (Integer i = 0; i < Earth->SelectedObjectsCount(); ++i) list.Add(Earth->SelectedObjects(i));
}

void TTerrovaMainWin::DrawEarth(QPainter& painter, const TRect& rect) {
  // The client area of the view: its picture without the scroll bars.
  TRect client = Earth->ClientRect();
  // The grabbed picture is cropped from its top left corner to the client size, then stretched to
  // fill rect. With a rect of the client's own size, as in printing, it is drawn without scaling.
  painter.drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()),
                    terrova::GrabControl(Earth).copy(0, 0, client.Width(), client.Height()));
}

// ---- objects ----------------------------------------------------------------------------------

void TTerrovaMainWin::ActionObjectDeleteExecute(TObject*) {
  // The engine pointer can be null, and the command then does nothing. The other handlers that use
  // fEngine follow the same rule.
  if (fEngine) fEngine->DeleteSelectedObjects();
}
void TTerrovaMainWin::ActionObjectExploreExecute(TObject*) { ExploreObject(Earth->SelectedObject()); }

void TTerrovaMainWin::ActionObjectViewPresenterExecute(TObject*) {
  // An object stores only the id of its presenter. The presenter itself is looked up in the layer
  // that holds the object, so an object without a parent or layer has nothing to show and the
  // command ends quietly.
  TEarthObject* obj = Earth->SelectedObject();
  if (!obj || !obj->Parent()) return;
  if (TEarthLayer* layer = obj->Parent()->Layer()) ExploreObject(layer->FindPresenter(obj->PresenterID()));
}

void TTerrovaMainWin::ActionObjectViewGroupsExecute(TObject*) {
  // Only a TGeoDataObject has point groups. The cast also yields null when nothing is selected, so
  // one test covers both cases.
  if (auto* geo = dynamic_cast<TGeoDataObject*>(Earth->SelectedObject())) ExploreObject(geo->PointsGroups());
}

void TTerrovaMainWin::ActionObjectViewPointsExecute(TObject*) {
  auto* geo = dynamic_cast<TGeoDataObject*>(Earth->SelectedObject());
  if (!geo) return;
  TGroupsStore* groups = geo->PointsGroups();
  // Shows the first group when there is one, otherwise the store itself. The cast gives both
  // branches of the conditional a common pointer type.
  ExploreObject(groups && groups->Count() > 0 ? static_cast<TObject*>(groups->GroupOrNil(0)) : groups);
}

void TTerrovaMainWin::ActionObjectMoveUpExecute(TObject*) {
  if (fEngine) fEngine->MoveSelectedObjectUp();
}
void TTerrovaMainWin::ActionObjectMoveDownExecute(TObject*) {
  if (fEngine) fEngine->MoveSelectedObjectDown();
}

void TTerrovaMainWin::ActionObjectSaveAsMapExecute(TObject*) {
  if (TProgramModule* module = ProgramModule()) module->SaveMapObject(Earth->SelectedObject());
}

void TTerrovaMainWin::ActionObjectHelpExecute(TObject*) {
  // The class name of the selected object serves as the help topic, so the topic follows the
  // object's actual type.
  if (TEarthObject* obj = Earth->SelectedObject()) GetProgramSettings()->ShowAPIHelp(obj->ClassName());
}

void TTerrovaMainWin::ActionObjectSaveToFileExecute(TObject*) {
  // One object and several objects go to different engine calls: a single one is saved by itself,
  // two or more are gathered and saved as a list.
  if (!fEngine || Earth->SelectedObjectsCount() == 0) return;
  if (Earth->SelectedObjectsCount() == 1) {
    fEngine->SaveObjectToFile(Earth->SelectedObject());
    return;
  }
  TList list;
  SelectedObjects(list);
  fEngine->SaveObjectList(&list);
}

void TTerrovaMainWin::ActionObjectCopyExecute(TObject*) {
  // An empty selection returns early, so it does not reach the clipboard and whatever was copied
  // before stays there.
  if (Earth->SelectedObjectsCount() == 0) return;
  TList list;
  SelectedObjects(list);
  GetProgramSettings()->Clipboard->CopyObjects(&list);
}

// ---- layers -----------------------------------------------------------------------------------

void TTerrovaMainWin::ActionLayersClearAllExecute(TObject*) {
  // Every command here that changes the set of layers or their order ends with LayersChanged, so
  // that the window follows the new state. New commands of this sort should do the same.
  Earth->Layers()->clear();
  LayersChanged();
}

void TTerrovaMainWin::ActionLayersOpenExecute(TObject*) {
  // Kind 0 is used only by this general command. The separate menu items pass a kind from 1 to 6
  // for one file format.
  if (TProgramModule* module = ProgramModule()) module->OpenLayersOfKind(Earth->Layers(), 0);
  LayersChanged();
}

void TTerrovaMainWin::ActionLayerSelSaveExecute(TObject*) {
  if (TProgramModule* module = ProgramModule()) module->SaveLayer(Earth->SelectedLayer());
}

void TTerrovaMainWin::ActionLayerSelSaveAsExecute(TObject*) {
  if (TProgramModule* module = ProgramModule()) module->SaveLayerAs(Earth->SelectedLayer());
}

void TTerrovaMainWin::ActionLayersExploreExecute(TObject*) { ExploreObject(Earth->Layers()); }

void TTerrovaMainWin::ActionLayerNewExecute(TObject*) {
  // The new layer becomes the selected one at once, so the working layer commands that follow act
  // on it.
  Earth->SetSelectedLayer(Earth->Layers()->AddNew());
  LayersChanged();
}

void TTerrovaMainWin::ActionLayerSelDeleteExecute(TObject*) {
  if (TEarthLayer* layer = Earth->SelectedLayer()) Earth->Layers()->Delete(layer);
  LayersChanged();
}

void TTerrovaMainWin::ActionLayerSelMoveUpExecute(TObject*) {
  // Up means a higher index: a layer at index 2 is moved to 3. Moving down is the same call with
  // the index lowered by one.
  if (TEarthLayer* layer = Earth->SelectedLayer()) Earth->Layers()->Move(layer->Index(), layer->Index() + 1);
  LayersChanged();
}

void TTerrovaMainWin::ActionLayerSelMoveDownExecute(TObject*) {
  if (TEarthLayer* layer = Earth->SelectedLayer()) Earth->Layers()->Move(layer->Index(), layer->Index() - 1);
  LayersChanged();
}

void TTerrovaMainWin::ActionLayerSelExploreExecute(TObject*) {
  if (TEarthLayer* layer = Earth->SelectedLayer()) ExploreObject(layer);
}

void TTerrovaMainWin::ActionLayerSelExplorePresentersExecute(TObject*) {
  // These are the layer's own presenters. The object collection has a separate set, opened by
  // ActionLayerSelExplorePresentersOfObjectsExecute.
  if (TEarthLayer* layer = Earth->SelectedLayer()) ExploreObject(layer->Presenters());
}

void TTerrovaMainWin::ActionLayerSelExplorerObjectsExecute(TObject*) {
  if (TEarthLayer* layer = Earth->SelectedLayer()) ExploreObject(layer->Objects());
}

void TTerrovaMainWin::ActionLayerSelExplorePresentersOfObjectsExecute(TObject*) {
  if (TEarthLayer* layer = Earth->SelectedLayer()) ExploreObject(layer->Objects()->Presenters());
}

void TTerrovaMainWin::ActionLayerSelLoadToLibraryExecute(TObject*) {
  TEarthLayer* layer = Earth->SelectedLayer();
  if (!layer || !fProject) return;
  // The library item is created first and filled afterwards, by writing the layer to a memory
  // stream and reading it back. The library thus holds a saved copy, not a link to the live layer.
  TxFile* item = fProject->GISEngine()->LayersLibrary()->Files()->Add();
  TMemoryStream stream;
  fProject->GISEngine()->LayerSaveToStream(layer, &stream);
  // Writing leaves the position at the end of the stream. Without this rewind the load would start
  // there and find no data.
  stream.SetPosition(0);
  item->LoadFromStream(&stream);
  // The id goes in front of the layer's name, so two copies of one layer get different names: with
  // id 7 and a layer called Roads the item becomes 7Roads.
  item->SetName(IntToStr(item->ID()) + layer->Name());
}

void TTerrovaMainWin::ActionLayerLoadObjectFromFileExecute(TObject*) {
  if (TEarthLayer* layer = Earth->SelectedLayer(); layer && fEngine) fEngine->LoadObjectsFromFiles(layer->Objects());
}

void TTerrovaMainWin::ActionLayerLoadPresFromFileExecute(TObject*) {
  // Both a selected layer and an engine are needed. A layer without an object collection passes
  // null as the target.
  if (TEarthLayer* layer = Earth->SelectedLayer(); layer && fEngine)
    fEngine->LoadPresentersFromFiles(layer->Objects() ? layer->Objects()->Presenters() : nullptr);
}

// ---- Earth options ----------------------------------------------------------------------------

void TTerrovaMainWin::ExploreEarthOption(TObject* Sender) {
  // When an action runs, Sender is the action itself even if a menu item or button set it off, so
  // the tag read here is the code assigned in BuildActions.
  if (auto* a = dynamic_cast<TComponent*>(Sender)) ExploreEarthOptionNode(a->Tag());
}
// The action macro ties each action to a method of its own name, so all six must exist although
// they do the same thing.
void TTerrovaMainWin::ActionSettingsGeneralExecute(TObject* Sender) { ExploreEarthOption(Sender); }
void TTerrovaMainWin::ActionSettingsProjectionExecute(TObject* Sender) { ExploreEarthOption(Sender); }
void TTerrovaMainWin::ActionSettingsScaleShowerExecute(TObject* Sender) { ExploreEarthOption(Sender); }
void TTerrovaMainWin::ActionSettingsGridExecute(TObject* Sender) { ExploreEarthOption(Sender); }
void TTerrovaMainWin::ActionSettingsSelectedObjectExecute(TObject* Sender) { ExploreEarthOption(Sender); }
void TTerrovaMainWin::ActionSettingsTransparentExecute(TObject* Sender) { ExploreEarthOption(Sender); }

// ---- program, project and files ---------------------------------------------------------------

void TTerrovaMainWin::ActionACloseExecute(TObject*) { Close(); }

void TTerrovaMainWin::ActionPrjNewExecute(TObject*) {
  // The test for unsaved work comes last, so the user is not asked when there is no project. A
  // false result leaves everything untouched.
  if (!fProject || !CheckProjectSaved(1)) return;
  // The project is emptied first, and only then are the editors closed and the caption, layer
  // display and object actions refreshed, so that they reflect the empty project.
  fProject->Clear();
  CloseIDEEditors();
  UpdateCaption();
  LayersChanged();
  UpdateObjectActions();
}

void TTerrovaMainWin::OpenProjectOfMode(TObject* Sender) {
  // The mode comes from the action's tag: 0 for a plain open, 1 to 3 for the restricted ones. A
  // Sender that is not an action counts as a plain open.
  auto* action = dynamic_cast<TBasicAction*>(Sender);
  Integer mode = action ? action->Tag() : 0;
  TProgramModule* module = ProgramModule();
  // Unsaved work is dealt with before the file dialog appears. Cancelling the dialog afterwards
  // leaves the current project open.
  if (!fProject || !module || !CheckProjectSaved(1)) return;
  TOpenDialog* d = module->ProjectOpenDialog;
  d->SetInitialDir(GetProgramSettings()->DirForProjects);
  d->SetFileName(fProject->FileName());
  if (d->Execute()) OpenProject(d->FileName(), mode);
}
void TTerrovaMainWin::ActionPrjOpenExecute(TObject* Sender) { OpenProjectOfMode(Sender); }
void TTerrovaMainWin::ActionPrjOpenNoScenExecute(TObject* Sender) { OpenProjectOfMode(Sender); }
void TTerrovaMainWin::ActionPrjOpenNoTimeExecute(TObject* Sender) { OpenProjectOfMode(Sender); }
void TTerrovaMainWin::ActionPrjOpenNoScenNoTimeExecute(TObject* Sender) { OpenProjectOfMode(Sender); }

void TTerrovaMainWin::ActionPrjSaveExecute(TObject*) {
  if (!fProject) return;
  const AnsiString& name = fProject->FileName();
  // Saves directly only when the name has both a folder and an extension. A bare name such as
  // World1 has neither, so the user is sent to Save As to choose a real place.
  if (!name.empty() && !ExtractFilePath(name).empty() && !ExtractFileExt(name).empty()) SaveProject(name);
  else ActionPrjSaveAs->Execute();
}

void TTerrovaMainWin::ActionPrjSaveAsExecute(TObject*) {
  TProgramModule* module = ProgramModule();
  if (!fProject || !module) return;
  TSaveDialog* d = module->ProjectSaveDialog;
  d->SetFileName(fProject->FileName());
  d->SetInitialDir(GetProgramSettings()->DirForProjects);
  // Returns the engine to its normal mode before the dialog opens. It stays in that mode even if
  // the user cancels.
  if (fEngine) fEngine->Modes()->SetMode(mdNormal);
  if (d->Execute()) SaveProject(d->FileName());
}

void TTerrovaMainWin::ActionEarthViewLoadExecute(TObject*) {
  if (TProgramModule* module = ProgramModule()) module->LoadEarthView(Earth);
}

void TTerrovaMainWin::ActionEarthViewSaveExecute(TObject*) {
  // A view that was never tied to a file has no name to write to, so it goes through Save As.
  if (!Earth->EnvironmentFile().empty()) Earth->SaveEnvironmentToFile(Earth->EnvironmentFile());
  else ActionEarthViewSaveAs->Execute();
}

void TTerrovaMainWin::ActionEarthViewSaveAsExecute(TObject*) {
  if (TProgramModule* module = ProgramModule()) module->SaveEarthViewAs(Earth);
}

void TTerrovaMainWin::ActionEarthViewLoadToLibExecute(TObject*) {
  if (!fProject) return;
  // Works like ActionLayerSelLoadToLibraryExecute, with the view settings in place of a layer: add
  // an item, write to memory, rewind, read back. The id makes the name distinct, for example
  // EarthView4.ENV for id 4.
  TxFile* item = fProject->GISEngine()->ViewsLibrary()->Files()->Add();
  TMemoryStream stream;
  Earth->SaveEnvironmentToStream(&stream);
  stream.SetPosition(0);
  item->LoadFromStream(&stream);
  item->SetName("EarthView" + IntToStr(item->ID()) + ".ENV");
}

void TTerrovaMainWin::ActionSaveAllLayersExecute(TObject*) {
  if (TProgramModule* module = ProgramModule()) module->SaveAllLayers(Earth);
}

QPrinter* TTerrovaMainWin::Printer() {
  // Created on first use and then kept, so choices made in the printer setup are still in force
  // when printing. The window owns the printer; callers must not delete it.
  if (!fPrinter) fPrinter = std::make_unique<QPrinter>();
  return fPrinter.get();
}

void TTerrovaMainWin::ActionPrintEarthExecute(TObject*) {
  QPainter painter;
  // begin returns false when the printer cannot start a job. The exception stops the command
  // before anything is drawn.
  if (!painter.begin(Printer())) throw Exception("The printer could not start the job");
  DrawEarth(painter, Earth->ClientRect());
  // Ending the painter finishes the page and completes the job.
  painter.end();
}

void TTerrovaMainWin::ActionLibraryLoadENVExecute(TObject*) {
  if (fEngine) fEngine->AddViewsToViewsLibrary();
}
void TTerrovaMainWin::ActionLibraryLoadLayersExecute(TObject*) {
  if (fEngine) fEngine->AddLayersToLayersLibrary();
}
void TTerrovaMainWin::ActionLibraryLoadFileExecute(TObject*) {
  if (fEngine) fEngine->AddFilesToFilesLibrary();
}
void TTerrovaMainWin::ActionIDEClearClipboardExecute(TObject*) { GetProgramSettings()->Clipboard->Clear(); }
// One window serves four commands, and the last argument tells it what to create: 0 for the
// executable, 1 for the screen saver, 2 for the presentation and 3 for ORVO.
void TTerrovaMainWin::ActionCreateExecutableExecute(TObject*) { OpenWindow("TerrovaExecutablesEditor", nullptr, 0); }
void TTerrovaMainWin::ActionCreateORVOExecute(TObject*) { OpenWindow("TerrovaExecutablesEditor", nullptr, 3); }
void TTerrovaMainWin::ActionCreateScreenSaverExecute(TObject*) { OpenWindow("TerrovaExecutablesEditor", nullptr, 1); }
void TTerrovaMainWin::ActionCreatePresentationExecute(TObject*) { OpenWindow("TerrovaExecutablesEditor", nullptr, 2); }

// ---- windows, time engine and scenario --------------------------------------------------------

void TTerrovaMainWin::ActionOpenIDESettingsExecute(TObject*) { OpenWindow("DlgIDESettings", Earth, 0); }
void TTerrovaMainWin::ActionOpenProjectExplorerExecute(TObject*) { OpenWindow("ProjectExplorer", nullptr); }
void TTerrovaMainWin::ActionOpenOverViewExecute(TObject*) { OpenWindow("DlgEarthOverView", Earth); }
void TTerrovaMainWin::ActionOpenCaptureDlgExecute(TObject*) { OpenWindow("DlgCapture", Earth); }
void TTerrovaMainWin::ActionOpenTimeEventsEditorExecute(TObject*) {
  // Without a project the editor is still opened, but with no engine to work on.
  OpenWindow("TerrovaTimeEventsEditor", fProject ? fProject->TimeEventsEngine() : nullptr);
}
void TTerrovaMainWin::ActionOpenScriptEditorExecute(TObject*) { OpenWindow("ScenarioEditor", nullptr); }
void TTerrovaMainWin::ActionOpenExtensionsManagerExecute(TObject*) { OpenWindow("ExtensionsManager", nullptr); }
void TTerrovaMainWin::ActionOpenSDKExplorerExecute(TObject*) { OpenWindow("ScenarioAPIExplorer", nullptr); }
void TTerrovaMainWin::ActionOpenEventsManagerExecute(TObject*) {
  OpenWindow("EventsManager", fProject ? fProject->ScenarioEngine() : nullptr);
}
void TTerrovaMainWin::ActionOpenKernelDebuggerExecute(TObject*) { OpenWindow("CommonKernelDebugger", nullptr); }
void TTerrovaMainWin::ActionOpenImageEditorExecute(TObject*) { OpenWindow("TerrovaImageEditor", nullptr); }
void TTerrovaMainWin::ActionAViewToolbarsExecute(TObject*) { OpenWindow("IDEToolbars", nullptr); }
void TTerrovaMainWin::ActionViewEarthWinExecute(TObject*) { OpenWindow("EarthWin", nullptr); }
void TTerrovaMainWin::ActionViewToolsWinExecute(TObject*) { OpenWindow("ToolsWin", nullptr); }

void TTerrovaMainWin::ActionTimeEngineStartStopExecute(TObject*) {
  // The new state is worked out from the engine, not from the button, so the toggle is right even
  // after the separate Start or Pause command was used.
  if (fProject) fProject->TimeEventsEngine()->SetEnabled(!fProject->TimeEventsEngine()->Enabled());
}
void TTerrovaMainWin::ActionTimeEngineStartExecute(TObject*) {
  if (fProject) fProject->TimeEventsEngine()->SetEnabled(true);
}
void TTerrovaMainWin::ActionTimeEnginePauseExecute(TObject*) {
  // Pausing only turns the engine off. Returning to the beginning is a separate command, so Start
  // can follow without a reset.
  if (fProject) fProject->TimeEventsEngine()->SetEnabled(false);
}
void TTerrovaMainWin::ActionTimeEngineGoAtStartExecute(TObject*) {
  if (fProject) fProject->TimeEventsEngine()->GotoBegin();
}

void TTerrovaMainWin::ActionTimeEngineClearExecute(TObject*) {
  if (!fProject) return;
  fProject->TimeEventsEngine()->Clear();
  // An editor on screen would go on showing the deleted events, so it is opened again with the
  // engine to reload it. A hidden one is left alone and does not pop up.
  if (IsIDEFormVisible("TerrovaTimeEventsEditor", nullptr))
    OpenWindow("TerrovaTimeEventsEditor", fProject->TimeEventsEngine());
  MessageDlg("All TimeEvents was Deleted from Project.", mtInformation, {mbOK}, 0);
}

void TTerrovaMainWin::ActionScenarioFirstRunExecute(TObject*) {
  if (fProject) fProject->ScenarioEngine()->RunFirstScenario();
}
void TTerrovaMainWin::ActionScenarioFirstEditExecute(TObject*) {
  // Opens the same editor as ActionOpenScriptEditorExecute, but hands it the scenario engine,
  // where that command passes no object.
  OpenWindow("ScenarioEditor", fProject ? fProject->ScenarioEngine() : nullptr);
}

void TTerrovaMainWin::ActionScenarioFirstClearExecute(TObject*) {
  if (!fProject) return;
  // An open editor is emptied along with the project's first scenario, so the old text does not
  // remain on screen. No editor is opened for this if there is none.
  if (TCommonIDEForm* editor = FindIDEForm("ScenarioEditor", nullptr)) editor->ResetEditor();
  fProject->ScenarioEngine()->SetFirstScenario("");
  MessageDlg("Cleared, current World First Scenario", mtInformation, {mbOK}, 0);
}

void TTerrovaMainWin::ActionScenarioClearAllEventsExecute(TObject*) {
  if (!fProject) return;
  fProject->ScenarioEngine()->EventsDeleteAll();
  // As with the time events, the manager is reloaded only if it is already visible.
  if (IsIDEFormVisible("EventsManager", nullptr)) OpenWindow("EventsManager", fProject->ScenarioEngine());
  MessageDlg("All Scenario Events was Deleted from current World", mtInformation, {mbOK}, 0);
}

// ---- Earth ------------------------------------------------------------------------------------

void TTerrovaMainWin::ActionEarthFindObjectbyTitleExecute(TObject*) { OpenWindow("DlgFindObject", Earth); }
void TTerrovaMainWin::ActionEarthGotoPointExecute(TObject*) { OpenWindow("DlgGotoGeoPoint", Earth); }
void TTerrovaMainWin::ActionEarthSetDefaultValuesExecute(TObject*) { Earth->SetDefaultValues(); }

void TTerrovaMainWin::ActionEarthSetSurfaceTextureExecute(TObject*) {
  TOpenDialog dialog(nullptr);
  // Asking for the filter of the base class TGraphic offers every registered picture format rather
  // than one.
  dialog.SetFilter(GraphicFilter(TGraphic::StaticClass()));
  dialog.SetOptions({ofHideReadOnly, ofPathMustExist, ofFileMustExist, ofEnableSizing});
  dialog.SetInitialDir(GetProgramSettings()->DirForEarthSurfaceImages);
  dialog.SetFileName(Earth->SurfaceTextureName());
  if (dialog.Execute()) Earth->SetSurfaceTextureName(dialog.FileName());
}

void TTerrovaMainWin::ActionEarthClearSurfaceTextureExecute(TObject*) { Earth->SetSurfaceTextureName(""); }

void TTerrovaMainWin::ActionEarthSetTransparentExecute(TObject*) {
  // This is a copy of the option set, so the change takes effect only when it is written back
  // below. Only the transparent flag is flipped; the other options go back as they were.
  TEarthOptionsSet o = Earth->EarthOptions();
  if (o.Contains(goTransparentEarth)) o.Exclude(goTransparentEarth);
  else o.Include(goTransparentEarth);
  Earth->SetEarthOptions(o);
}

void TTerrovaMainWin::ActionEarthRefreshExecute(TObject* Sender) { EngineRefresh(Sender); }

// ---- handlers without an action ---------------------------------------------------------------

namespace {
// Lets the Navigate commands act as if a key had been typed. With an IDE engine the key goes
// through its current modes, otherwise straight to the project's GIS engine, and with neither it
// is dropped.
void SendKey(TGISProject* project, char key) {
  if (TIDEEngine* e = IDEEngine()) e->Modes()->SendKey(key);
  else if (project) project->GISEngine()->OnEarthFormKeyPress(key);
}
}  // namespace

// The digits follow the arrows of the numeric keypad: 4 left, 6 right, 2 down, 8 up.
void TTerrovaMainWin::MoveLeft1Click(TObject*) { SendKey(fProject, '4'); }
void TTerrovaMainWin::MoveRight1Click(TObject*) { SendKey(fProject, '6'); }
void TTerrovaMainWin::MoveDown1Click(TObject*) { SendKey(fProject, '2'); }
void TTerrovaMainWin::MoveUp1Click(TObject*) { SendKey(fProject, '8'); }
void TTerrovaMainWin::ZoomIn1Click(TObject*) { ZoomIn(); }
void TTerrovaMainWin::ZoomOut1Click(TObject*) { ZoomOut(); }
void TTerrovaMainWin::ZoomtoScreen1Click(TObject*) { Earth->Projection()->SetAltitude(0); }

void TTerrovaMainWin::PrinterSetup1Click(TObject*) {
  // The print dialog asks a person; without a screen there is nobody to ask.
  if (QGuiApplication::platformName() == "offscreen" || QGuiApplication::platformName() == "minimal") return;
  // The dialog edits the shared printer object, so an accepted choice applies to later print
  // commands without being copied.
  QPrintDialog dialog(Printer());
  dialog.exec();
}

void TTerrovaMainWin::Earth1Click(TObject*) {
  // The mark is read from Earth each time the menu opens, so it is right even if the option was
  // changed elsewhere, for instance in the project explorer.
  Transparent1->SetChecked(Earth->EarthOptions().Contains(goTransparentEarth));
}

void TTerrovaMainWin::OpenTerrovaLayerFromFileJLF1Click(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  // The range check protects the table lookup below, which has entries for tags 0 to 6 only.
  if (!item || item->Tag() < 1 || item->Tag() > 6) return;
  // Turns the menu position into the kind number that OpenLayersOfKind expects. Entry 0 is a
  // filler so that the tag can be the index. The numbers do not run in menu order: tag 2 (*.LYR)
  // gives 3, tag 3 (*.SHP) gives 4, and tag 5 (*.E00) gives 2.
  static constexpr Integer kKindOfTag[] = {0, 1, 3, 4, 5, 2, 6};
  if (TProgramModule* module = ProgramModule()) module->OpenLayersOfKind(Earth->Layers(), kKindOfTag[item->Tag()]);
  LayersChanged();
}

void TTerrovaMainWin::GeneralMenuClick(TObject* Sender) {
  auto* c = dynamic_cast<TComponent*>(Sender);
  if (!c) return;
  TProgramSettings* s = GetProgramSettings();
  // The tags are those given to the Help items in BuildMenus, and both places must be changed
  // together.
  switch (c->Tag()) {
    case 1001:
      // The about box is looked up by component name at run time, so this window needs no
      // knowledge of its class. If it is not found or is not a form, the click has no effect.
      if (auto* about = dynamic_cast<TCustomForm*>(Application->FindComponent("VelaAbout"))) about->ShowModal();
      break;
    case 1004: s->ShowHelp(-100); break;
    // An empty topic is passed because no object is involved here, whereas ActionObjectHelpExecute
    // passes a class name.
    case 1005: s->ShowAPIHelp(""); break;
    case 1006: s->ShowHelp(-108); break;
    case 1007: s->ShowHelp(-106); break;
    default: break;
  }
}
