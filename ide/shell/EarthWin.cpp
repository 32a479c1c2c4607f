/*
 * Builds four IDE windows: the Earth view with its status bars and popup menus, the tool buttons,
 * the object search and the toolbar switches. The Earth window usually borrows the main form's
 * Earth view, and docking moves its Content panel, not the window, between itself and the main
 * form. Menu items, actions and tool buttons carry a Tag that shared click handlers use as a table
 * index or enum value, so tables and tags must stay in step. Keys, wheel and mode changes are
 * passed on to the engine objects reached through IDEEngine(), which may be absent.
 */
#include "EarthWin.h"

#include <set>

#include "EarthModes.h"
#include "ExtCtrls.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "GIS_LayerUtils.h"
#include "IDEEngine.h"
#include "SGISEngine.h"

TR_CLASS_IMPL(TEarthWin) {}
TR_CLASS_IMPL(TToolsWin) {}
TR_CLASS_IMPL(TDlgFindObject) {}
TR_CLASS_IMPL(TIDEToolbars) {}

namespace {
// Null as long as there is no IDE engine, so callers test the result on every use instead of
// keeping the pointer.
TGISEngine* GISEngine() { return IDEEngine() ? IDEEngine()->GISEngine() : nullptr; }
TEngineForEarthModes* Modes() { return IDEEngine() ? IDEEngine()->Modes() : nullptr; }

// The tag is how a click handler shared by a whole menu learns which entry was chosen. The owner
// passed in is a component, apart from the menu that shows the item.
TMenuItem* AddItem(TComponent* owner, TPopupMenu* menu, const AnsiString& caption, Integer tag, TNotifyEvent click) {
  auto* item = new TMenuItem(owner);
  item->SetCaption(caption);
  item->SetTag(tag);
  item->OnClick = click;
  menu->Items()->Add(item);
  return item;
}

TPopupMenu* NewMenu(TComponent* owner, const char* name) {
  auto* m = new TPopupMenu(owner);
  m->SetName(name);
  return m;
}

// The menu at the right edge of the button.
void PopupAtButton(TControl* button, TPopupMenu* menu) {
  if (!menu) return;
  // The point (Width, 0) is the button's top right corner: a button 23 wide at screen position
  // (100, 50) opens its menu at (123, 50).
  TPoint p = button->ClientToScreen(TPoint{button->Width(), 0});
  menu->Popup(p.X, p.Y);
}

// Works by position, not by tag, so it fits menus whose item order equals the enum order. An index
// outside the menu leaves every item unchecked.
void MarkOnly(TPopupMenu* menu, Integer index) {
  for (Integer i = 0; i < menu->Items()->Count(); ++i) menu->Items()->Items(i)->SetChecked(i == index);
}

struct TProjectionRec {
  const char* Caption;
  const char* Class;
};
// The item for row i gets tag i + 1, so Mercator in row 1 has tag 2. The length 13 is repeated in
// the constructor's loop, in the marking loop and in the tag check of ProjectionItemClick; a new
// row means changing all of them.
const TProjectionRec kProjections[13] = {
    {"Spherical (Default)", "TSphericalPrj"},
    {"Mercator", "TMercatorPrj"},
    {"Cartesian", "TCartesianPrj"},
    {"FlatCartesian", "TFlatCartesianPrj"},
    {"AlbersEqualAreaConic", "TAlbersEqualAreaConicPrj"},
    {"Azimuthal2Equidistant", "TAzimuthal2EquidistantPrj"},
    {"AzimuthalEquidistant", "TAzimuthalEquidistantPrj"},
    {"BehrmannCylEqualArea", "TBehrmannCylEqualAreaPrj"},
    {"Bonne", "TBonnePrj"},
    {"CylEqualArea", "TCylEqualAreaPrj"},
    {"Equidistant", "TEquidistantPrj"},
    {"Peters", "TPetersPrj"},
    {"Sinusoidal", "TSinusoidalPrj"},
};
// The row number becomes the item's tag and is cast straight to TUnitsformat, so the order here
// must follow that enum.
const char* const kUnitsNames[] = {"UF_DDMMSS", "UF_DDMM", "UF_DD", "UF_DDMMSSTT"};
// Also indexed by enum value, here TSpheroid: the tag of the clicked item is cast to it, and the
// current spheroid's ordinal picks the row to check. Reordering the names would set the wrong
// spheroid.
const char* const kSpheroidNames[] = {
    "Airy1830", "Australian1965", "Bessel1841", "Clarke1866",        "Clarke1880",     "Everest1830",       "GRS1967",
    "GRS1980",  "Helmert1906",    "Hough",      "International1920", "Krassovsky1940", "SouthAmerican1969", "WGS60",
    "WGS66",    "WGS72",          "WGS84"};
// Ordered as THeightUnitTypes. The "hu" prefix is cut off when the menu is built, so huKilometer
// shows as "Kilometer".
const char* const kHeightNames[] = {"huEarthUnit",  "huNauticalMile", "huKilometer", "huMile", "huMeter",
                                    "huCentiMeter", "huFathom",       "huYard",      "huFoot", "huInch"};
// Row i belongs to the action with tag i + 1; tag 3 gives 1024x768.
const TPoint kSceneSizes[6] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1024}, {1600, 1200}};
}  // namespace

// ---- the Earth window -----------------------------------------------------------------------------

TEarthWin::TEarthWin(TComponent* AOwner) : TCommonIDEForm(AOwner) {
  SetName("EarthWin");
  SetCaption("Earth Window");
  SetHelpContext(30040);
  SetBorderStyle(bsSizeToolWin);
  SetBorderIcons({});
  // With key preview the form sees keys before its focused control does, which lets the handlers
  // set at the end of the constructor serve the Earth view.
  SetKeyPreview(true);
  SetClientWidth(640);
  SetClientHeight(400);

  // Everything visible sits in this panel, so docking needs to reparent just one control. The
  // window stays its owner wherever it is shown.
  Content = new TPanel(this);
  Content->SetName("Content");
  Content->SetParent(this);
  Content->SetAlign(alClient);
  Content->SetBevelOuter(bvNone);
  Content->SetCaption("");

  EarthStatusBar = new TStatusBar(this);
  EarthStatusBar->SetName("EarthStatusBar");
  EarthStatusBar->SetParent(Content);
  EarthStatusBar->SetAlign(alBottom);
  // Later code writes to these panels by index: 1 altitude, 3 projection, 5 spheroid, 7 working
  // layer. The even ones are narrow and stay empty, so inserting a panel would shift the texts.
  const std::pair<const char*, Integer> earthPanels[8] = {{"", 20}, {"Alt:", 150},      {"", 20}, {"Projection:", 150},
                                                          {"", 20}, {"Spheroid:", 150}, {"", 20}, {"", 200}};
  for (auto [text, width] : earthPanels) {
    TStatusPanel* p = EarthStatusBar->Panels()->Add();
    p->SetText(text);
    p->SetWidth(width);
  }
  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(Content);
  StatusBar1->SetAlign(alBottom);
  // Panel 0 takes the selected object and panel 2 the position under the mouse.
  const std::pair<const char*, Integer> panels[3] = {{"NO Selected Object", 300}, {"", 20}, {"", 200}};
  for (auto [text, width] : panels) {
    TStatusPanel* p = StatusBar1->Panels()->Add();
    p->SetText(text);
    p->SetWidth(width);
  }

  auto button = [this](const char* name, const char* hint, TNotifyEvent click) {
    auto* b = new TToolButton(this);
    b->SetName(name);
    b->SetHint(hint);
    b->SetShowHint(true);
    b->OnClick = click;
    return b;
  };
  ButtonForProjection = button("ButtonForProjection", "Click to set Projection Model",
                               MakeMethod<&TEarthWin::ButtonForProjectionClick>(this));
  ButtonForSpheroid =
      button("ButtonForSpheroid", "Click to set Spheroid Model", MakeMethod<&TEarthWin::ButtonForSpheroidClick>(this));
  ButtonForHeightUnits = button("ButtonForHeightUnits", "Click to set Height Units",
                                MakeMethod<&TEarthWin::ButtonForHeightUnitsClick>(this));
  ButtonForLayers = button("ButtonForLayers", "Click to select Working Layer Model",
                           MakeMethod<&TEarthWin::ButtonForLayersClick>(this));
  ButtonForViewUnits =
      button("ButtonForViewUnits", "Click to set Units Format", MakeMethod<&TEarthWin::ButtonForViewUnitsClick>(this));

  PopupMenuProjection = NewMenu(this, "PopupMenuProjection");
  for (Integer i = 0; i < 13; ++i)
    AddItem(this, PopupMenuProjection, kProjections[i].Caption, i + 1,
            MakeMethod<&TEarthWin::ProjectionItemClick>(this));
  // Left empty here, because the layers can change; ButtonForLayersClick fills it on each click.
  PopupMenuLayers = NewMenu(this, "PopupMenuLayers");
  PopupMenuViewUnits = NewMenu(this, "PopupMenuViewUnits");
  for (Integer i = 0; i < 4; ++i)
    AddItem(this, PopupMenuViewUnits, AnsiString("Set View/Edit Format to ") + kUnitsNames[i], i,
            MakeMethod<&TEarthWin::UnitsItemClick>(this));
  PopupMenuSpheroid = NewMenu(this, "PopupMenuSpheroid");
  for (Integer i = 0; i < 17; ++i)
    AddItem(this, PopupMenuSpheroid, AnsiString(kSpheroidNames[i]) + (i == WGS84 ? " (Default)" : ""), i,
            MakeMethod<&TEarthWin::SpheroidItemClick>(this));
  PopupMenuHeightUnits = NewMenu(this, "PopupMenuHeightUnits");
  for (Integer i = 0; i < 10; ++i)
    AddItem(this, PopupMenuHeightUnits, AnsiString(kHeightNames[i]).substr(2) + (i == 0 ? " (Default)" : ""), i,
            MakeMethod<&TEarthWin::HeightUnitsItemClick>(this));

  // Names and tags count from 1 while the array counts from 0, so ActionSceneWinSetSize1 is stored
  // at index 0 and stands for 640x480.
  for (Integer i = 0; i < 6; ++i) {
    auto* a = new TAction(this);
    a->SetName("ActionSceneWinSetSize" + IntToStr(i + 1));
    a->SetCaption("Set Scene Window Size to " + IntToStr(kSceneSizes[i].X) + "x" + IntToStr(kSceneSizes[i].Y));
    a->SetTag(i + 1);
    a->OnExecute = MakeMethod<&TEarthWin::SceneSizeExecute>(this);
    ActionSceneWinSetSize[i] = a;
  }

  // The main window's Earth view is shown here; without one the window has its own.
  TCustomForm* main = Application ? Application->MainForm() : nullptr;
  // The test against this covers the case where the Earth window is itself the main form; it must
  // then make its own view.
  Earth = main && main != this ? dynamic_cast<TEarth*>(main->FindComponent("Earth")) : nullptr;
  if (Earth) {
    // The old parent has to be read before SetParent below replaces it, as the destructor hands
    // the view back to it. The free notification lets Notification clear the pointer if the main
    // form frees the view first.
    fEarthHome = Earth->Parent();
    Earth->FreeNotification(this);
  } else {
    Earth = new TEarth(this);
    Earth->SetName("Earth");
  }
  Earth->SetParent(Content);
  Earth->SetAlign(alClient);
  OnKeyDown = MakeMethod<&TEarthWin::EarthKeyDown>(this);
  OnKeyPress = MakeMethod<&TEarthWin::EarthKeyPress>(this);
  OnMouseWheel = MakeMethod<&TEarthWin::EarthMouseWheel>(this);
}

TEarthWin::~TEarthWin() {
  // The borrowed Earth goes back to its window before this one frees its children.
  TakeContentBack();
  // Ownership tells the two cases apart: a view made by this window is freed with it, while a
  // borrowed one must leave Content first or it would go down with its parent.
  if (Earth && Earth->Owner() != this) {
    Earth->RemoveFreeNotification(this);
    Earth->SetParent(dynamic_cast<TWinControl*>(fEarthHome));
  }
  // When docked, the main form holds copies of this window's handlers, which would point at a dead
  // object. Each is cleared only if it is still ours, so a handler set by someone else survives.
  if (TCustomForm* main = Application ? Application->MainForm() : nullptr) {
    if (main->OnKeyDown == OnKeyDown) main->OnKeyDown.Clear();
    if (main->OnKeyPress == OnKeyPress) main->OnKeyPress.Clear();
    if (main->OnMouseWheel == OnMouseWheel) main->OnMouseWheel.Clear();
  }
}

// Nulls the pointers to a view or parent that is going away; the Earth tests in the methods below
// rely on this.
void TEarthWin::Notification(TComponent* AComponent, TOperation Operation) {
  TCommonIDEForm::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == Earth) Earth = nullptr;
  if (Operation == opRemove && AComponent == fEarthHome) fEarthHome = nullptr;
}

void TEarthWin::TakeContentBack() {
  if (Content->Parent() != this) Content->SetParent(this);
}

// Docking hides the window itself, so its own Visible() says nothing about the content then. In
// that case the control now holding Content is asked instead.
bool TEarthWin::ContentShown() {
  if (!IsDocking || Content->Parent() == this) return Visible();
  TWinControl* host = Content->Parent();
  return host && host->Visible();
}

Integer TEarthWin::EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) {
  TCommonIDEForm::EditObject(Object, FilesLibrary, ItemName, Param);
  // Docking again also covers a window whose content is not in the main form yet; the floating
  // window just needs to be shown.
  if (IsDocking) SetDocking(true);
  else if (!Visible()) Show();
  return 0;
}

void TEarthWin::SaveLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  TCommonIDEForm::SaveLayout(Ini, Rec);
  // LoadLayout reads the same section and key, so the two must be changed together.
  if (Ini) Ini->WriteBool("EarthWin", "IsDockingForm", IsDocking);
}

void TEarthWin::LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  TCommonIDEForm::LoadLayout(Ini, Rec);
  TCustomForm* main = Application ? Application->MainForm() : nullptr;
  // A size of zero or less means no usable layout was loaded. The window is then put 140 below the
  // main form's top and given its width, which matches the height of 140 that SetDocking leaves
  // the main form when floating.
  if ((Width() <= 0 || Height() <= 0) && main && main != this) {
    SetLeft(main->Left());
    SetTop(main->Top() + 140);
    SetHeight(400);
    SetWidth(main->Width());
  }
  // Comes last because SetDocking hides or shows the window and, when docking, uses its height.
  // Without an Ini the current state is applied again.
  SetDocking(Ini ? Ini->ReadBool("EarthWin", "IsDockingForm", IsDocking) : IsDocking);
}

// Moves Content between the window and the main form and sizes the main form to suit. It may be
// called again with the same value.
void TEarthWin::SetDocking(bool Value) {
  IsDocking = Value;
  auto* main = dynamic_cast<TForm*>(Application ? Application->MainForm() : nullptr);
  // Without a separate main form there is nowhere to dock: the flag is kept, but nothing is moved,
  // shown or hidden.
  if (!main || main == this) return;
  Hide();
  if (Value) {
    // The window's content goes into the main window; the window stays hidden.
    if (main->Height() < 600) main->SetHeight(main->Height() + Height());
    // Once Content has a new parent, keys and wheel arrive at the main form, so it is given this
    // window's handlers as well. They still run on this object, which is why the destructor has to
    // take them back.
    Content->SetParent(main);
    Content->SetAlign(alClient);
    main->OnKeyDown = OnKeyDown;
    main->OnKeyPress = OnKeyPress;
    main->OnMouseWheel = OnMouseWheel;
    main->Realign();
    return;
  }
  // Content must be back before Show, or the floating window would open empty.
  TakeContentBack();
  SetBorderStyle(bsSizeToolWin);
  main->OnKeyDown.Clear();
  main->OnKeyPress.Clear();
  main->OnMouseWheel.Clear();
  // With the view gone the main form shrinks to a strip: at least 565 wide and at most 140 high. A
  // form of 500 by 700 becomes 565 by 140.
  if (main->Width() < 565) main->SetWidth(565);
  if (main->Height() > 140) main->SetHeight(140);
  Show();
}

// Does nothing while the content is hidden, so the texts can be out of date until the next call
// after it is shown.
void TEarthWin::UpdateStatus() {
  TGISEngine* g = GISEngine();
  if (!ContentShown() || !g) return;
  EarthStatusBar->Panels()->Items(1)->SetText(g->GetAltitudeAsText());
  EarthStatusBar->Panels()->Items(3)->SetText(g->GetProjectionAsText());
  EarthStatusBar->Panels()->Items(5)->SetText(g->GetSpheroidAsText());
}

// Skipped while the left button is held, so the text keeps the last position from before the press
// during a drag.
void TEarthWin::ShowMousePosition(TShiftState Shift, Integer X, Integer Y) {
  TGISEngine* g = GISEngine();
  if (!ContentShown() || !g || Shift.Contains(ssLeft)) return;
  StatusBar1->Panels()->Items(2)->SetText(g->GetGeoAsTextAtPoint(X, Y));
}

void TEarthWin::ShowSelectedObject() {
  if (!ContentShown() || !Earth) return;
  TEarthObject* o = Earth->SelectedObject();
  StatusBar1->Panels()->Items(0)->SetText(o ? "S.Obj: \"" + o->Title() + "\"" : AnsiString("NO Selected Object"));
}

// Unlike the other status methods this one doesn't ask whether the content is shown, since it also
// sets the window caption. Layer 2 named Roads gives: Earth Window  Working Layer: No 2 "Roads".
void TEarthWin::ShowWorkingLayer() {
  if (!Earth) return;
  if (TEarthLayer* l = Earth->SelectedLayer()) {
    AnsiString t = "No " + IntToStr(l->Index()) + " \"" + l->Name() + "\"";
    SetCaption("Earth Window  Working Layer: " + t);
    EarthStatusBar->Panels()->Items(7)->SetText("W Layer: " + t);
  } else {
    AnsiString t = "\"NO Working Layer\"";
    SetCaption("Earth Window  " + t);
    EarthStatusBar->Panels()->Items(7)->SetText(t);
  }
}

// The check mark is found by comparing class names without regard to case; a projection class
// missing from the table leaves all items unchecked.
void TEarthWin::ButtonForProjectionClick(TObject*) {
  if (!Earth) return;
  AnsiString cls = Earth->Projection()->ProjectionClass();
  for (Integer i = 0; i < 13; ++i)
    PopupMenuProjection->Items()->Items(i)->SetChecked(SameText(cls, kProjections[i].Class));
  PopupAtButton(ButtonForProjection, PopupMenuProjection);
}

// The range test keeps a foreign tag, such as 0, from reading outside the table, as the row is the
// tag minus one.
void TEarthWin::ProjectionItemClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (item && Earth && item->Tag() >= 1 && item->Tag() <= 13)
    Earth->Projection()->SetProjectionClass(kProjections[item->Tag() - 1].Class);
  UpdateStatus();
}

// Rebuilds the menu from the present layers, with the layer index as tag. With no Earth or no
// layers the old items are still removed, but no menu opens.
void TEarthWin::ButtonForLayersClick(TObject*) {
  PopupMenuLayers->Items()->Clear();
  if (!Earth || Earth->Layers()->Count() == 0) return;
  for (Integer n = 0; n < Earth->Layers()->Count(); ++n) {
    TEarthLayer* l = Earth->Layers()->Layer(n);
    TMenuItem* item = AddItem(this, PopupMenuLayers, "ID " + IntToStr(n) + ": \"" + l->Name() + "\"", n,
                              MakeMethod<&TEarthWin::LayerItemClick>(this));
    item->SetChecked(l == Earth->SelectedLayer());
  }
  PopupAtButton(ButtonForLayers, PopupMenuLayers);
}

// The tag is an index taken when the menu was built, so it is checked again against the present
// layer count.
void TEarthWin::LayerItemClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (item && Earth && item->Tag() >= 0 && item->Tag() < Earth->Layers()->Count())
    Earth->SetSelectedLayer(Earth->Layers()->Layer(item->Tag()));
}

// Without an engine the menu still opens, with the marks it had before.
void TEarthWin::ButtonForViewUnitsClick(TObject*) {
  if (TGISEngine* g = GISEngine()) MarkOnly(PopupMenuViewUnits, Integer(g->GeoUnitsformat));
  PopupAtButton(ButtonForViewUnits, PopupMenuViewUnits);
}

// The format is kept in the engine, not in this window; the status is refreshed afterwards so that
// texts made from it follow at once.
void TEarthWin::UnitsItemClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (TGISEngine* g = GISEngine(); g && item) g->GeoUnitsformat = TUnitsformat(item->Tag());
  UpdateStatus();
}

void TEarthWin::ButtonForSpheroidClick(TObject*) {
  if (Earth) MarkOnly(PopupMenuSpheroid, Integer(Earth->Projection()->Spheroid()));
  PopupAtButton(ButtonForSpheroid, PopupMenuSpheroid);
}

void TEarthWin::SpheroidItemClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (item && Earth) Earth->Projection()->SetSpheroid(TSpheroid(item->Tag()));
}

void TEarthWin::ButtonForHeightUnitsClick(TObject*) {
  if (TGISEngine* g = GISEngine()) MarkOnly(PopupMenuHeightUnits, Integer(g->HeightUnits));
  PopupAtButton(ButtonForHeightUnits, PopupMenuHeightUnits);
}

void TEarthWin::HeightUnitsItemClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (TGISEngine* g = GISEngine(); g && item) g->HeightUnits = THeightUnitTypes(item->Tag());
  UpdateStatus();
}

// Accepts any component with a tag from 1 to 6, not just the six actions. It sets the size of the
// whole window, borders included, not of the view.
void TEarthWin::SceneSizeExecute(TObject* Sender) {
  auto* c = dynamic_cast<TComponent*>(Sender);
  if (!c || c->Tag() < 1 || c->Tag() > 6) return;
  SetWidth(kSceneSizes[c->Tag() - 1].X);
  SetHeight(kSceneSizes[c->Tag() - 1].Y);
}

void TEarthWin::EarthKeyDown(TObject*, Word& Key, TShiftState Shift) {
  if (TEngineForEarthModes* m = Modes()) m->EarthKeyDown(Key, Shift);
}

void TEarthWin::EarthKeyPress(TObject*, char& Key) {
  if (TEngineForEarthModes* m = Modes()) m->SendKey(Key);
}

// The engine gets Handled by reference and decides on it; with the content hidden or no engine it
// is left as it came.
void TEarthWin::EarthMouseWheel(TObject*, TShiftState Shift, Integer WheelDelta, TPoint MousePos, bool& Handled) {
  if (TGISEngine* g = GISEngine(); g && ContentShown()) g->OnEarthFormMouseWheel(Shift, WheelDelta, MousePos, Handled);
}

// ---- the tools window -----------------------------------------------------------------------------

namespace {
// One row for each tool button, in toolbar order. A Mode of 0 or more is set directly on a click;
// -1 makes ButtonClick look up a popup menu by the button's name, so such a name must also appear
// there.
struct TToolButtonRec {
  const char* Name;
  const char* Hint;
  Integer Mode;  // -1: a menu button
};
// clang-format off
const TToolButtonRec kToolButtons[] = {
    {"ButtonModeNormal", "No Tool", mdNormal},
    {"ButtonModeInsertPointObject", "Point Object Tool", -1},
    {"ButtonModeInsertPolyline", "Polyline Object Tool", -1},
    {"ButtonModePolygonGenerator", "Polygon Generator Tool", -1},
    {"ButtonModeInsertPolygon", "Polygon Object Tool", -1},
    {"ButtonModeInsertStoredBmp", "Stored Image Object Tool", mdObjBmpStoredObject},
    {"ButtonModeInsertBmp", "Link Image Object Tool", mdObjBmpObject},
    {"ButtonModeInsertStoredMap", "Stored Map Object Tool", -1},
    {"ButtonModeInsertMap", "Link Map Object Tool", -1},
    {"ButtonMoveObject", "Move Object(s) Tool", mdObjMove},
    {"ButtonModeObjPoints", "Object Points Tool", mdObjPointsTool},
    {"ButtonModeObjGroups", "Object Groups Tool", mdObjGroupsTool},
    {"ButtonModeSunrise", "Sunrise Tool", mdSunrise},
    {"ButtonModeDistance", "Distance/Heading Tool", mdDistance},
    {"ButtonModeZoom", "Zoom Tool", mdZoom},
    {"ButtonModeZoomRect", "Zoom Rectangle Tool", mdZoomRect},
    {"ButtonModeClipboardPoints", "Clipboard Points Tool", mdClipboardPointsTool},
};
// clang-format on
}  // namespace

TToolsWin::TToolsWin(TComponent* AOwner) : TCommonIDEForm(AOwner) {
  SetName("ToolsWin");
  SetCaption("");
  SetHelpContext(30070);
  SetBorderStyle(bsToolWindow);
  SetFormStyle(fsStayOnTop);
  SetPosition(poScreenCenter);
  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetAlign(alTop);
  Integer index = 0;
  for (const TToolButtonRec& r : kToolButtons) {
    auto* b = new TToolButton(this);
    b->SetName(r.Name);
    b->SetHint(r.Hint);
    b->SetShowHint(true);
    b->SetStyle(tbsCheck);
    b->SetGrouped(true);
    // The tag is the row in kToolButtons, by which ButtonClick finds the button's record again.
    b->SetTag(index++);
    b->OnClick = MakeMethod<&TToolsWin::ButtonClick>(this);
    b->SetParent(ToolBar1);
  }
  // The first row stands for mdNormal, the mode the modes engine starts in, so its button starts
  // pressed.
  Button("ButtonModeNormal")->SetDown(true);
  // Allows 23 for each button plus 4 for the edges: 17 buttons give 395.
  SetClientWidth(ToolBar1->ButtonCount() * 23 + 4);
  SetClientHeight(26);
}

Integer TToolsWin::EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) {
  TCommonIDEForm::EditObject(Object, FilesLibrary, ItemName, Param);
  if (!Visible()) Show();
  return 0;
}

void TToolsWin::LoadLayout(TSuperMemINI* Ini, TIDEFormClassRec* Rec) {
  TCommonIDEForm::LoadLayout(Ini, Rec);
  TCustomForm* main = Application ? Application->MainForm() : nullptr;
  if ((Width() <= 0 || Height() <= 0) && main) {
    SetLeft(main->Left() + 10);
    SetTop(main->Top() + 170);
  }
}

// Finds the button among the components this window owns, so it works only for names given in the
// constructor; an unknown name or another kind of component gives null.
TToolButton* TToolsWin::Button(const AnsiString& Name) { return dynamic_cast<TToolButton*>(FindComponent(Name)); }

// Presses the named button and releases all others. A name that matches none, such as the empty
// one of a mode without a button, releases them all.
void TToolsWin::PushButton(const AnsiString& Name) {
  for (Integer i = 0; i < ToolBar1->ButtonCount(); ++i) {
    TToolButton* b = ToolBar1->Buttons(i);
    b->SetDown(b->Name() == Name);
  }
}

void TToolsWin::ButtonClick(TObject* Sender) {
  auto* b = dynamic_cast<TToolButton*>(Sender);
  TEngineForEarthModes* modes = Modes();
  TIDEEngineHost* host = IDEEngine() ? IDEEngine()->Host() : nullptr;
  if (!b || !modes || b->Tag() < 0 || b->Tag() >= Integer(std::size(kToolButtons))) return;
  const TToolButtonRec& r = kToolButtons[b->Tag()];
  // A mode button is done after this; the rest of the method serves the buttons with a menu.
  if (r.Mode >= 0) {
    modes->SetMode(TProgramModes(r.Mode));
    return;
  }
  TPopupMenu* menu = nullptr;
  AnsiString name = r.Name;
  if (name == "ButtonModeInsertPointObject") menu = modes->PointMenu()->Menu();
  else if (name == "ButtonModeInsertPolyline") menu = modes->PolylineMenu()->Menu();
  else if (name == "ButtonModeInsertPolygon") menu = modes->PolygonMenu()->Menu();
  else if (name == "ButtonModePolygonGenerator") menu = modes->GeneratorMenu()->Menu();
  else if (name == "ButtonModeInsertStoredMap") menu = modes->MapStoredObjectsMenu();
  else if (name == "ButtonModeInsertMap") menu = modes->MapObjectsMenu();
  (void)host;
  PopupAtButton(b, menu);
  // The mode is read after the popup call, so a mode chosen from the menu by then is the one set
  // again. Setting it even when nothing was chosen matters because the click itself has already
  // pressed this check button.
  modes->SetMode(modes->Mode());
}

// ---- the find dialog ------------------------------------------------------------------------------

TDlgFindObject::TDlgFindObject(TComponent* AOwner) : TCommonIDEForm(AOwner) {
  SetName("DlgFindObject");
  SetCaption("Find Earth Object");
  SetBorderStyle(bsSizeToolWin);
  SetFormStyle(fsStayOnTop);
  SetClientWidth(320);
  SetClientHeight(300);
  ActionList1 = new TActionList(this);
  auto action = [this](const char* caption, TNotifyEvent execute) {
    auto* a = new TAction(this);
    a->SetCaption(caption);
    a->SetActionList(ActionList1);
    a->OnExecute = execute;
    return a;
  };
  // The four explore actions share one handler, which tells them apart by the tags 1 to 4 set
  // below.
  const TNotifyEvent explore = MakeMethod<&TDlgFindObject::ActionExploreExecute>(this);
  ActionFind = action("Find", MakeMethod<&TDlgFindObject::ActionFindExecute>(this));
  ActionClear = action("Clear", MakeMethod<&TDlgFindObject::ActionClearExecute>(this));
  ActionLocate = action("Locate Selected Object", MakeMethod<&TDlgFindObject::ActionLocateExecute>(this));
  ActionExplore = action("Explore Selected Object", explore);
  ActionExplorePresenter = action("Explore Presenter of Selected Object", explore);
  ActionExploreGroups = action("Explore Groups of Selected Object", explore);
  ActionExplorePoints = action("Explore First Group of Points , of Selected Object", explore);
  ActionClose = action("Close", MakeMethod<&TDlgFindObject::ActionCloseExecute>(this));
  ActionExplore->SetTag(1);
  ActionExplorePresenter->SetTag(2);
  ActionExploreGroups->SetTag(3);
  ActionExplorePoints->SetTag(4);

  ToolBar1 = new TToolBar(this);
  ToolBar1->SetParent(this);
  ToolBar1->SetAlign(alTop);
  for (TAction* a : {ActionFind, ActionClear, ActionLocate, ActionExplore, ActionExplorePresenter, ActionExploreGroups,
                     ActionExplorePoints, ActionClose}) {
    auto* b = new TToolButton(this);
    b->SetAction(a);
    b->SetParent(ToolBar1);
  }
  Label1 = new TLabel(this);
  Label1->SetParent(this);
  Label1->SetAlign(alTop);
  Label1->SetCaption("Object Title:");
  Edit1 = new TEdit(this);
  Edit1->SetName("Edit1");
  Edit1->SetParent(this);
  Edit1->SetAlign(alTop);
  Edit1->SetText("");
  StatusText = new TLabel(this);
  StatusText->SetParent(this);
  StatusText->SetAlign(alBottom);
  StatusText->SetCaption("Type an object title and press Find");
  ListView = new TListBox(this);
  ListView->SetName("ListView");
  ListView->SetParent(this);
  ListView->SetAlign(alClient);
  ListView->SetHint("Double Click to locate selected object");
  ListView->OnClick = MakeMethod<&TDlgFindObject::ListChanged>(this);
  ListView->OnDblClick = MakeMethod<&TDlgFindObject::ActionLocateExecute>(this);
  // The list is still empty, so the actions that need a selected object start disabled.
  UpdateEnabling();
}

// Anything but a TEarth is ignored and the dialog stays as it is. Without layers there is nothing
// to search, so a message comes up instead of the dialog.
Integer TDlgFindObject::EditObject(TObject* Object, TObject*, const AnsiString&, Integer) {
  auto* earth = dynamic_cast<TEarth*>(Object);
  if (!earth) return 0;
  Earth = earth;
  if (Earth->Layers()->Count() >= 1) {
    ActionClear->Execute();
    Show();
    if (Edit1->CanFocus()) Edit1->SetFocus();
  } else {
    MessageDlg("No Layers. Please Load/Greate a Layer First...", mtInformation, {mbOK}, 0);
  }
  return 0;
}

// An empty title returns before the list is cleared, so the previous results stay.
void TDlgFindObject::ActionFindExecute(TObject*) {
  AnsiString title = Edit1->Text();
  if (title.empty() || !Earth) return;
  ActionClear->Execute();
  StatusText->SetCaption("Searching...");
  Integer count = 0;
  // The search goes on from the previous hit until none follows; a hit met
  // again ends it too.
  std::set<TEarthObject*> seen;
  TEarthObject* hit = nullptr;
  // Passing the last hit back in makes the search continue after it; the first call passes null to
  // start from the beginning. If the hits come as A, B, A, the second A is refused by the set and
  // the loop ends with a count of 2.
  while ((hit = FindEarthObjectFromTitle(Earth, title, hit)) != nullptr && seen.insert(hit).second) {
    // The object is stored with its row, and SelectedObject reads it back from there, so objects
    // with the same title stay distinct.
    ListView->AddItem(hit->Title(), hit);
    ++count;
  }
  StatusText->SetCaption("Found " + IntToStr(count) + " Objects");
  UpdateEnabling();
}

void TDlgFindObject::ActionClearExecute(TObject*) {
  ListView->Clear();
  UpdateEnabling();
}

// Null when no row is selected, which callers take as nothing to do.
TEarthObject* TDlgFindObject::SelectedObject() {
  Integer i = ListView->ItemIndex();
  if (i < 0 || i >= ListView->Count()) return nullptr;
  return dynamic_cast<TEarthObject*>(ListView->Items()->Objects(i));
}

void TDlgFindObject::ActionLocateExecute(TObject*) {
  TEarthObject* o = SelectedObject();
  if (!o || !Earth) return;
  if (Earth->CanFocus()) Earth->SetFocus();
  Earth->SetSelectedObject(o);
  Earth->LocateToObject(o);
}

void TDlgFindObject::ActionExploreExecute(TObject* Sender) {
  auto* a = dynamic_cast<TComponent*>(Sender);
  // Locating first makes the row's object the Earth's selected one, which the main form's action
  // is then run for.
  ActionLocate->Execute();
  static const char* const kMainActions[5] = {"", "ActionObjectExplore", "ActionObjectViewPresenter",
                                              "ActionObjectViewGroups", "ActionObjectViewPoints"};
  TCustomForm* main = Application ? Application->MainForm() : nullptr;
  if (!a || !main || a->Tag() < 1 || a->Tag() > 4) return;
  // The actions belong to the main form and are found by name; tag 3 runs ActionObjectViewGroups.
  // If the form has no such action, the object is just located.
  if (auto* action = dynamic_cast<TBasicAction*>(main->FindComponent(kMainActions[a->Tag()]))) action->Execute();
}

void TDlgFindObject::ActionCloseExecute(TObject*) { Close(); }
void TDlgFindObject::ListChanged(TObject*) { UpdateEnabling(); }

// Must run after each change of the list or its selection. Find, Clear and Close don't depend on a
// row and are left alone.
void TDlgFindObject::UpdateEnabling() {
  bool on = ListView->ItemIndex() >= 0 && ListView->ItemIndex() < ListView->Count();
  for (TAction* a : {ActionLocate, ActionExplore, ActionExplorePresenter, ActionExploreGroups, ActionExplorePoints})
    a->SetEnabled(on);
}

// ---- the toolbars dialog --------------------------------------------------------------------------

TIDEToolbars::TIDEToolbars(TComponent* AOwner) : TCommonIDEForm(AOwner) {
  SetName("IDEToolbars");
  SetCaption("Toolbars...");
  SetHelpContext(30030);
  SetBorderStyle(bsDialog);
  SetFormStyle(fsStayOnTop);
  SetClientWidth(300);
  SetClientHeight(160);
  ActionClose = new TAction(this);
  ActionClose->SetCaption("Close");
  ActionClose->OnExecute = MakeMethod<&TIDEToolbars::CloseClick>(this);
  auto* close = new TButton(this);
  close->SetParent(this);
  close->SetAlign(alBottom);
  close->SetAction(ActionClose);
  OnActivate = MakeMethod<&TIDEToolbars::Refill>(this);
  OnDeactivate = MakeMethod<&TIDEToolbars::Refill>(this);
}

Integer TIDEToolbars::EditObject(TObject* Object, TObject* FilesLibrary, const AnsiString& ItemName, Integer Param) {
  TCommonIDEForm::EditObject(Object, FilesLibrary, ItemName, Param);
  FillList();
  Show();
  return 0;
}

// Toolbars the main form lacks are left out, and the order is fixed by the name list. FillList and
// TickClick both depend on that order to match box i with toolbar i.
std::vector<TToolBar*> TIDEToolbars::ToolBars() {
  std::vector<TToolBar*> bars;
  TCustomForm* main = Application ? Application->MainForm() : nullptr;
  if (!main) return bars;
  for (const char* name : {"ToolBarGeneral", "ToolBarObjects", "ToolBarNavigation", "ToolBarLayers"})
    if (auto* b = dynamic_cast<TToolBar*>(main->FindComponent(name))) bars.push_back(b);
  return bars;
}

void TIDEToolbars::FillList() {
  fFilling = true;
  // The guard resets the flag on every way out, an exception included; otherwise TickClick would
  // stay blocked.
  terrova::TScopeGuard done([this] { fFilling = false; });
  for (TCheckBox* c : Lines) delete c;
  Lines.clear();
  // Boxes are 20 high at a step of 24, so four toolbars put them at 4, 28, 52 and 76, ending at 96
  // in a dialog 160 high.
  Integer top = 4;
  for (TToolBar* bar : ToolBars()) {
    auto* c = new TCheckBox(this);
    c->SetParent(this);
    c->SetBounds(8, top, 280, 20);
    c->SetCaption(bar->Caption() + " ( " + bar->Hint() + " )");
    // The state is set before OnClick is attached, so filling the list doesn't count as the user's
    // tick.
    c->SetChecked(bar->Visible());
    c->OnClick = MakeMethod<&TIDEToolbars::TickClick>(this);
    Lines.push_back(c);
    top += 24;
  }
}

void TIDEToolbars::TickClick(TObject*) {
  if (fFilling) return;
  std::vector<TToolBar*> bars = ToolBars();
  // Applies every box, not just the clicked one, by pairing both lists by position. The double
  // bound stops at the shorter list if the main form's toolbars have changed since the boxes were
  // made.
  for (size_t i = 0; i < bars.size() && i < Lines.size(); ++i) bars[i]->SetVisible(Lines[i]->Checked());
}

// Makes the four form classes known to the class registry; it has to run before any of them is
// looked up there by name.
void InitEarthWin() {
  RegisterClasses(
      {TEarthWin::StaticClass(), TToolsWin::StaticClass(), TDlgFindObject::StaticClass(), TIDEToolbars::StaticClass()});
}
