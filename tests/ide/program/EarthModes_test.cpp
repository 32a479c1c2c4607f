// The IDE engine and the Earth-window modes in the started IDE: mouse steps
// on the Earth view checked against the kernel's objects, Escape back to
// the normal mode, bad input, and the find dialog on the demo project.
#include <gtest/gtest.h>

#include <QImage>

#include "DialogService.h"
#include "EarthModes.h"
#include "EarthWin.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_EarthObjectsTexture.h"
#include "IDEEngine.h"
#include "IDETest.h"
#include "SGISEngine.h"
#include "SGISProjectFile.h"
#include "SysUtilsOS.h"

namespace {

// Each test gets a freshly started IDE and drives the Earth view through the control's own mouse
// entry points, then checks layers, objects, points and projection. The raw pointers are borrowed
// from the running IDE and are valid only between SetUp and TearDown.
class EarthModes : public ::testing::Test {
 protected:
  void SetUp() override {
    ide = std::make_unique<it::TStartedIDE>();
    main = ide->Main();
    earth = main->Earth;
    earth->RenderFrame();
    // Click positions in the tests are pixel offsets from this middle, so they follow whatever
    // size the view has.
    cx = earth->Width() / 2, cy = earth->Height() / 2;
    engine = IDEEngine();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null engine
    // or an unset modes pointer. TearDown still runs.
    ASSERT_NE(engine, nullptr);
    modes = engine->Modes();
  }
  // Ends the IDE while the fixture still exists. main, earth, engine and modes must not be used
  // after this.
  void TearDown() override { ide.reset(); }
  // A point of the view surely off the globe.
  bool OffGlobe(Integer x, Integer y) {
    // Only the yes or no of the conversion counts here; the coordinates are dropped.
    TPointLL p{};
    return !earth->MouseXYToLL(x, y, p);
  }
  // Selecting the layer is what makes it the working layer. Modes that create objects put them
  // there, and a layer merely added would not do.
  TEarthLayer* NewLayer() {
    TEarthLayer* l = earth->Layers()->AddNew();
    earth->SetSelectedLayer(l);
    return l;
  }
  // A press through the Earth control, as the window's mouse does it.
  void Click(TMouseButton b, Integer x, Integer y, TShiftState s = {}) {
    // Press and release share one point and one shift state, empty by default. Tests that drag
    // call MouseDown, MouseMove and MouseUp themselves, with ssLeft while the button is held.
    earth->MouseDown(b, s, x, y);
    earth->MouseUp(b, s, x, y);
  }
  std::unique_ptr<it::TStartedIDE> ide;
  TTerrovaMainWin* main = nullptr;
  TEarth* earth = nullptr;
  TIDEEngine* engine = nullptr;
  TEngineForEarthModes* modes = nullptr;
  Integer cx = 0, cy = 0;  // the middle of the view, on the globe
};

TEST_F(EarthModes, TheEngineServesTheHooksAndEscapeReturnsToNormal) {
  EXPECT_TRUE(engine->HooksInstalled());
  EXPECT_EQ(modes->Mode(), mdNormal);
  EXPECT_EQ(earth->PopupMenu(), main->PopupMenuEarth);
  // Zooming uses the right button too, as the altitude test shows, and the popup menu is detached
  // while this mode is on.
  modes->SetMode(mdZoom);
  EXPECT_EQ(earth->PopupMenu(), nullptr);
  EXPECT_EQ(earth->MouseRotateButton, mzbLeft);
  EXPECT_EQ(earth->MouseSelectButton, mzbNone);
  auto* tools = dynamic_cast<TToolsWin*>(FindIDEForm("ToolsWin", nullptr));
  ASSERT_NE(tools, nullptr);
  // The tool buttons follow the mode even though it was set in code and not by pressing them.
  EXPECT_TRUE(tools->Button("ButtonModeZoom")->Down());
  EXPECT_FALSE(tools->Button("ButtonModeNormal")->Down());
  Word esc = 27;
  modes->EarthKeyDown(esc, {});
  EXPECT_EQ(modes->Mode(), mdNormal);
  EXPECT_TRUE(tools->Button("ButtonModeNormal")->Down());
  // An ordinal that names no mode must leave the engine in mdNormal.
  modes->SetModeOrdinal(99);
  EXPECT_EQ(modes->Mode(), mdNormal);
  // Docked, the main window hands its keys to the modes.
  modes->SetMode(mdDistance);
  ASSERT_TRUE(main->OnKeyDown);
  Word key = 27;
  main->OnKeyDown(main, key, {});
  EXPECT_EQ(modes->Mode(), mdNormal);
}

// The points store works as the state of the measurement: one point after the first click, empty
// again after the second, one point after the third.
TEST_F(EarthModes, DistanceMeasuresPairsAndTheThirdClickStartsAgain) {
  modes->SetMode(mdDistance);
  EXPECT_TRUE(earth->ToolsPoints()->Draw);
  Click(mbLeft, cx - 20, cy);
  EXPECT_EQ(earth->ToolsPoints()->Count(), 1);
  // No button is held: the line follows the bare pointer once a first point exists.
  earth->MouseMove({}, cx + 20, cy);
  EXPECT_TRUE(modes->RubberDrawn);
  EXPECT_EQ(modes->RubberX, cx + 20);
  Click(mbLeft, cx + 20, cy);  // a measurement done
  EXPECT_EQ(earth->ToolsPoints()->Count(), 0);
  Click(mbLeft, cx, cy + 10);  // the third click starts the next one
  EXPECT_EQ(earth->ToolsPoints()->Count(), 1);
  // Checks the precondition first. If the globe covered this corner, the click below would add a
  // point and the failure would be hard to read.
  ASSERT_TRUE(OffGlobe(1, 1));
  Click(mbLeft, 1, 1);  // off the globe: nothing
  EXPECT_EQ(earth->ToolsPoints()->Count(), 1);
}

// Items with a negative tag stand for a rule and not for a stored presenter: -1 gives the ID 0,
// and -2 gives the ID of the last presenter, which equals the store's count.
TEST_F(EarthModes, PresenterMenusSetTheIdsOfNewObjects) {
  TEarthLayer* layer = NewLayer();
  terrova::ide::TClassMenu* menu = modes->PointMenu();
  TMenuItem* root = menu->Menu()->Items();
  EXPECT_EQ(root->Items(0)->Caption(), "Point With NO Presenter");
  EXPECT_EQ(root->Items(0)->Tag(), -1);
  EXPECT_EQ(root->Items(1)->Tag(), -2);
  // "A Dot" makes a presenter; "Last" then takes the store's count.
  root->Items(3)->Click();
  root->Items(3)->Click();
  TEarthPresenterStore* store = layer->Objects()->Presenters();
  // Each click on the dot item adds a presenter of its own, so two clicks leave two, and the ID
  // for new points is 2.
  ASSERT_EQ(store->Count(), 2);
  EXPECT_EQ(modes->PointPresenterID, 2);
  // Choosing a menu item also switches to the point mode, so the next click on the globe can place
  // an object.
  EXPECT_EQ(modes->Mode(), mdObjPointObject);
  root->Items(0)->Click();
  EXPECT_EQ(modes->PointPresenterID, 0);
  // "Last" is worked out when clicked: the item before it had set the ID to 0, and the store still
  // holds two presenters, so the ID is 2 again.
  root->Items(1)->Click();
  EXPECT_EQ(modes->PointPresenterID, 2);
}

TEST_F(EarthModes, TheEarthWindowShowsTheWorkingLayerAndTheSelection) {
  auto* win = dynamic_cast<TEarthWin*>(FindIDEForm("EarthWin", nullptr));
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->Earth, earth);
  TEarthLayer* roads = earth->Layers()->AddNew();
  roads->SetName("Roads");
  TEarthLayer* rivers = earth->Layers()->AddNew();
  rivers->SetName("Rivers");
  // The button's handler fills the menu with one item per layer, so it has to run after both
  // layers are added and named.
  win->ButtonForLayersClick(nullptr);
  ASSERT_EQ(win->PopupMenuLayers->Items()->Count(), 2);
  EXPECT_EQ(win->PopupMenuLayers->Items()->Items(1)->Caption(), "ID 1: \"Rivers\"");
  // Item 1 picks the layer with index 1. Layer numbers in the captions count from 0, so the second
  // layer reads "No 1".
  win->PopupMenuLayers->Items()->Items(1)->Click();
  EXPECT_EQ(earth->SelectedLayer(), rivers);
  EXPECT_EQ(win->Caption(), "Earth Window  Working Layer: No 1 \"Rivers\"");
  EXPECT_EQ(win->PopupMenuHeightUnits->Items()->Items(0)->Caption(), "EarthUnit (Default)");
  // The status text is checked only when the window is showing; otherwise this part is passed
  // over.
  if (win->Visible()) {
    win->ShowSelectedObject();
    EXPECT_EQ(win->StatusBar1->Panels()->Items(0)->Text(), "NO Selected Object");
  }
}

TEST_F(EarthModes, ZoomLeftAndRightScaleTheAltitudeAndMiddleShowsTheWholeEarth) {
  TEarthProjection* prj = earth->Projection();
  // Asking for 0 makes the projection settle on an altitude of its own. It is read back as the
  // value a middle click must restore.
  prj->SetAltitude(0);
  const Integer whole = prj->Altitude();
  struct TCase {
    Integer Altitude;
    TMouseButton Button;
    // The left button takes the altitude times 0.8 and the right one times 1.2: 1113010 becomes
    // 890408, and 1500005 becomes 1800006. Both products are whole numbers, so rounding plays no
    // part.
    Integer Expected;
  };
  // Altitudes the projection keeps as set.
  const TCase cases[] = {{1000000, mbLeft, 800000},
                         {1000000, mbRight, 1200000},
                         {1113010, mbLeft, 890408},
                         {1500005, mbRight, 1800006},
                         {1000000, mbMiddle, whole}};
  modes->SetMode(mdZoom);
  for (const TCase& c : cases) {
    // Set again for each case, otherwise the clicks would build on each other's result.
    prj->SetAltitude(c.Altitude);
    Click(c.Button, cx, cy);
    EXPECT_EQ(prj->Altitude(), c.Expected) << c.Altitude << " " << int(c.Button);
  }
  EXPECT_EQ(modes->Mode(), mdZoom);
}

TEST_F(EarthModes, PlacesPointObjectsInTheWorkingLayerAndNothingWithoutOne) {
  modes->SetMode(mdObjPointObject);
  Click(mbLeft, cx, cy);  // no working layer: nothing anywhere
  EXPECT_EQ(earth->Layers()->Count(), 0);
  TEarthLayer* layer = NewLayer();
  // No presenter is made in this layer; the new object takes the ID just as it is set here.
  modes->PointPresenterID = 3;
  Click(mbLeft, cx, cy);
  TPointLL at{};
  // The expected place is taken from the view before the click, so the object's centroid can be
  // compared exactly, in the same integer units.
  ASSERT_TRUE(earth->MouseXYToLL(cx + 10, cy + 10, at));
  Click(mbLeft, cx + 10, cy + 10);
  ASSERT_TRUE(OffGlobe(2, 2));
  Click(mbLeft, 2, 2);
  // Two, not four: the click made without a working layer and the one off the globe left nothing
  // behind.
  ASSERT_EQ(layer->Objects()->Count(), 2);
  EXPECT_EQ(layer->Objects()->GetObject(0)->PresenterID(), 3);
  EXPECT_EQ(layer->Objects()->GetObject(1)->GetCentroid().iLongX, at.iLongX);
  EXPECT_EQ(layer->Objects()->GetObject(1)->GetCentroid().iLatY, at.iLatY);
  EXPECT_EQ(modes->Mode(), mdObjPointObject);
  // The right button ends this mode and keeps what was placed. In the polyline and polygon modes
  // it finishes the object instead and the mode stays.
  Click(mbRight, cx, cy);
  EXPECT_EQ(modes->Mode(), mdNormal);
  EXPECT_EQ(layer->Objects()->Count(), 2);
}

TEST_F(EarthModes, PolylinesAndPolygonsFromCollectedPoints) {
  modes->SetMode(mdObjPolyline);  // no working layer: the mode stays
  EXPECT_EQ(modes->Mode(), mdNormal);
  TEarthLayer* layer = NewLayer();
  modes->SetMode(mdObjPolygon);
  ASSERT_EQ(modes->Mode(), mdObjPolygon);
  EXPECT_TRUE(earth->ToolsPoints()->Draw);
  Click(mbRight, cx, cy);  // no point yet: no half-made object
  EXPECT_EQ(layer->Objects()->Count(), 0);
  Click(mbMiddle, cx, cy);  // the whole Earth, no point
  EXPECT_EQ(earth->ToolsPoints()->Count(), 0);
  for (auto [x, y] : {std::pair{cx - 20, cy - 10}, {cx + 20, cy - 10}, {cx, cy + 20}}) Click(mbLeft, x, y);
  EXPECT_EQ(earth->ToolsPoints()->Count(), 3);
  // A move draws the rubber line from the last point.
  earth->MouseMove({}, cx + 5, cy + 5);
  EXPECT_TRUE(modes->RubberDrawn);
  // The right click only finishes the shape; its own position adds no point. Three collected
  // points give a group of four, the last one closing the ring.
  Click(mbRight, cx, cy);
  ASSERT_EQ(layer->Objects()->Count(), 1);
  auto* polygon = dynamic_cast<TGeoDataObject*>(layer->Objects()->GetObject(0));
  ASSERT_NE(polygon, nullptr);
  EXPECT_TRUE(polygon->Closed());
  ASSERT_EQ(polygon->PointsGroups()->Count(), 1);
  EXPECT_EQ(polygon->PointsGroups()->Group(0)->Count(), 4);  // the ring closed
  // The points are used up but the mode stays, so the next polygon can be started at once.
  EXPECT_EQ(earth->ToolsPoints()->Count(), 0);
  EXPECT_EQ(modes->Mode(), mdObjPolygon);

  modes->SetMode(mdObjPolyline);
  // Unlike the polygon above, a polyline finished with no points does make an object.
  Click(mbRight, cx, cy);  // a polyline without points: one empty group
  ASSERT_EQ(layer->Objects()->Count(), 2);
  auto* line = dynamic_cast<TGeoDataObject*>(layer->Objects()->GetObject(1));
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->Closed());
  EXPECT_EQ(line->PointsGroups()->Group(0)->Count(), 0);
}

TEST_F(EarthModes, LeavingAModeMidWayDropsItsPointsAndAFreedLayerMakesNothing) {
  TEarthLayer* layer = NewLayer();
  // This mode collects points for an object being edited. There is none here, so finishing makes
  // nothing, and the change of mode must clear the two points left over.
  modes->SetMode(mdObjGroupsTool);
  Click(mbLeft, cx, cy);
  Click(mbLeft, cx + 10, cy);
  EXPECT_EQ(earth->ToolsPoints()->Count(), 2);
  Click(mbRight, cx, cy);  // no edited object: no group
  modes->SetMode(mdZoomRect);
  EXPECT_EQ(earth->ToolsPoints()->Count(), 0);
  EXPECT_FALSE(earth->ToolsPoints()->Draw);
  EXPECT_EQ(layer->Objects()->Count(), 0);
  EXPECT_EQ(earth->MouseZoomButton, mzbLeft);

  modes->SetMode(mdObjPolyline);
  Click(mbLeft, cx, cy);
  // The local pointer must not be used from here on. The clicks below check that the mode does not
  // hold on to the layer either: the points collected for it turn into nothing.
  earth->Layers()->Delete(layer);  // the working layer goes while the mode collects
  Click(mbLeft, cx + 10, cy);
  Click(mbRight, cx + 10, cy);
  EXPECT_EQ(earth->Layers()->Count(), 0);
  modes->SetMode(mdObjPointObject);
  Click(mbLeft, cx, cy);
  EXPECT_EQ(earth->Layers()->Count(), 0);
  // A drag left in the middle: the next mode starts clean.
  modes->SetMode(mdObjMove);
  // No release follows, so the change of mode alone has to end the drag.
  earth->MouseDown(mbLeft, {ssLeft}, cx, cy);
  modes->SetMode(mdNormal);
  EXPECT_FALSE(modes->Dragging);
}

TEST_F(EarthModes, MoveDragsTheSelectedObjectsAndStopsOnRelease) {
  TEarthLayer* layer = NewLayer();
  // The same menu click makes the presenter, sets its ID for new points and enters the point mode.
  modes->PointMenu()->Menu()->Items()->Items(3)->Click();  // points with a dot, which a click hits
  ASSERT_EQ(modes->Mode(), mdObjPointObject);
  Click(mbLeft, cx, cy);
  TEarthObject* obj = layer->Objects()->GetObject(0);
  TPointLL before = obj->GetCentroid();
  modes->SetMode(mdObjMove);
  earth->MouseDown(mbLeft, {ssLeft}, cx + 30, cy + 30);  // a press beside it selects nothing: no drag
  EXPECT_FALSE(modes->Dragging);
  earth->MouseUp(mbLeft, {}, cx + 30, cy + 30);
  earth->MouseDown(mbLeft, {ssLeft}, cx, cy);  // a press on it selects it and drags
  EXPECT_EQ(earth->SelectedObject(), obj);
  EXPECT_TRUE(modes->Dragging);
  // The move is sideways only, so the test compares the longitude.
  earth->MouseMove({ssLeft}, cx + 20, cy);
  earth->MouseUp(mbLeft, {}, cx + 20, cy);
  EXPECT_FALSE(modes->Dragging);
  EXPECT_NE(obj->GetCentroid().iLongX, before.iLongX);
  TPointLL moved = obj->GetCentroid();
  earth->MouseMove({}, cx + 40, cy);  // released: no move
  EXPECT_EQ(obj->GetCentroid().iLongX, moved.iLongX);
}

TEST_F(EarthModes, DeletesAndMovesObjectsThroughTheMainWindowsCommands) {
  TEarthLayer* layer = NewLayer();
  modes->SetMode(mdObjPointObject);
  // The objects get the indexes 0, 1 and 2 in the order of the clicks.
  for (Integer dx : {-20, 0, 20}) Click(mbLeft, cx + dx, cy);
  TEarthObjectStore* store = layer->Objects();
  ASSERT_EQ(store->Count(), 3);
  TEarthObject* first = store->GetObject(0);
  earth->SetSelectedObject(first);
  // "Up" raises the index by one: the first object goes from 0 to 1, and the object at index 2
  // keeps its place.
  main->ActionObjectMoveUp->Execute();
  EXPECT_EQ(first->Index(), 1);
  TEarthObject* last = store->GetObject(2);
  earth->SetSelectedObject(last);
  main->ActionObjectMoveUp->Execute();  // the last cannot move up
  EXPECT_EQ(last->Index(), 2);
  earth->SetSelectedObject(first);
  // The pointer first must not be used after this command.
  main->ActionObjectDelete->Execute();
  EXPECT_EQ(store->Count(), 2);
  EXPECT_EQ(earth->SelectedObjectsCount(), 0);  // the deleted object left the selection
  earth->SetSelectedObject(nullptr);
  main->ActionObjectDelete->Execute();  // nothing selected: nothing goes
  EXPECT_EQ(store->Count(), 2);
}

TEST_F(EarthModes, TheFindDialogFindsTheDemosObjectsByTitle) {
  main->OpenProject(it::DemoProject().c_str(), 3);
  ASSERT_GT(earth->Layers()->Count(), 0);
  // The title search visits the sub-layers of the layers: two harbours go into one.
  TEarthLayer* sub = earth->Layers()->Layer(0)->Layers()->AddNew();
  // Passing the store to the constructor is enough to put the object in it, so the pointer is not
  // kept.
  for (Integer i = 0; i < 2; ++i) (new TGeoDataObject(sub->Objects()))->SetTitle("Harbour");
  main->ActionEarthFindObjectbyTitle->Execute();
  auto* find = dynamic_cast<TDlgFindObject*>(FindIDEForm("DlgFindObject", nullptr));
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(find->Visible());
  EXPECT_FALSE(find->ActionLocate->Enabled());
  // Typed in lower case on purpose: the search must find "Harbour" whatever the case.
  find->Edit1->SetText("harbour");
  find->ActionFind->Execute();
  ASSERT_EQ(find->ListView->Count(), 2);
  EXPECT_EQ(find->ListView->Items()->Strings(1), "Harbour");
  EXPECT_EQ(find->StatusText->Caption(), "Found " + IntToStr(find->ListView->Count()) + " Objects");
  find->ListView->SetItemIndex(0);
  // The enabling is refreshed by hand, so the check does not depend on the IDE doing it in its own
  // time.
  find->UpdateEnabling();
  EXPECT_TRUE(find->ActionLocate->Enabled());
  find->ActionLocate->Execute();
  EXPECT_EQ(earth->SelectedObject(), find->SelectedObject());
  // An empty result must also switch Locate off again, though an item was chosen in the previous
  // list.
  find->Edit1->SetText("no object has this title at all");
  find->ActionFind->Execute();
  EXPECT_EQ(find->ListView->Count(), 0);
  EXPECT_EQ(find->StatusText->Caption(), "Found 0 Objects");
  EXPECT_FALSE(find->ActionLocate->Enabled());
}

}  // namespace

namespace {
TEST_F(EarthModes, TheRubberLineIsDrawnOverTheCachedPicture) {
  modes->SetMode(mdDistance);
  Click(mbLeft, cx - 60, cy);
  // Lets waiting paints finish, so the picture taken next already shows the click's result and
  // differs from the later one only by the line.
  it::Pump();
  QImage before = terrova::GrabControl(earth);
  // The line runs from cx - 60 to cx + 60 at the height cy, so it crosses the middle pixel
  // compared below.
  earth->MouseMove({}, cx + 60, cy);
  ASSERT_TRUE(modes->RubberDrawn);
  QImage with = terrova::GrabControl(earth);
  ASSERT_EQ(before.size(), with.size());
  // Along the line the picture is inverted; away from it nothing changed.
  EXPECT_NE(before.pixel(cx, cy), with.pixel(cx, cy));
  // This pixel lies 40 below the line.
  EXPECT_EQ(before.pixel(cx, cy + 40), with.pixel(cx, cy + 40));
  // Escape takes the line away.
  Word esc = 27;
  modes->EarthKeyDown(esc, {});
  it::Pump();
  EXPECT_FALSE(modes->RubberDrawn);
  // cx + 30 lies on the stretch the line had covered, so an equal pixel shows that the picture was
  // restored.
  EXPECT_EQ(terrova::GrabControl(earth).pixel(cx + 30, cy), before.pixel(cx + 30, cy));
}

// The Earth window in the points-editing mode on the demo project, kept as a picture.
TEST_F(EarthModes, APictureOfTheEarthWindowInThePointsMode) {
  main->OpenProject(it::DemoProject().c_str(), 3);
  earth->SetSelectedLayer(earth->Layers()->Layer(0));
  modes->SetMode(mdObjPointsTool);
  EXPECT_EQ(earth->Cursor(), TEngineForEarthModes::crModeCursor);
  // Rotation moves to the right button here, while the zoom mode keeps it on the left.
  EXPECT_EQ(earth->MouseRotateButton, mzbRight);
  earth->Invalidate();
  it::Pump();
  auto* win = dynamic_cast<TEarthWin*>(FindIDEForm("EarthWin", nullptr));
  ASSERT_NE(win, nullptr);
  std::string file = std::string(TERROVA_TEST_OUTPUT) + "/earth-window-points-mode.png";
  // The folder has to exist before the picture is saved into it.
  ForceDirectories(TERROVA_TEST_OUTPUT);
  terrova::SaveControlPicture(win->Content, file.c_str());  // docked: shown in the main window
  // Only the file's presence is checked; the picture itself is for a person to look at.
  EXPECT_TRUE(FileExists(file.c_str()));
}
}  // namespace

namespace {
TEST_F(EarthModes, PicturesArePlacedFromTheChosenFileAndACancelReturnsToNormal) {
  std::string picture = ide->Folder() + "mark.png";
  QImage img(8, 4, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(QString::fromStdString(picture)));
  {
    // Setting a bitmap mode asks for a file at once, so the scripted answer must be in place
    // before SetMode, and the block limits it to this one step.
    TScriptedDialogs dialogs;
    dialogs.CancelFiles();
    modes->SetMode(mdObjBmpObject);
  }
  EXPECT_EQ(modes->Mode(), mdNormal);
  EXPECT_TRUE(modes->BitmapFileName.empty());
  {
    TScriptedDialogs dialogs;  // no working layer: nothing made, back to normal
    dialogs.AnswerFiles({picture.c_str()});
    modes->SetMode(mdObjBmpObject);
    ASSERT_EQ(modes->Mode(), mdObjBmpObject);
    Click(mbLeft, cx, cy);
  }
  EXPECT_EQ(modes->Mode(), mdNormal);
  EXPECT_EQ(earth->Layers()->Count(), 0);
  TEarthLayer* layer = NewLayer();
  // Placing a picture returns to the normal mode, so each kind has to set its mode and answer the
  // file dialog anew.
  for (TProgramModes mode : {mdObjBmpObject, mdObjBmpStoredObject}) {
    TScriptedDialogs dialogs;
    dialogs.AnswerFiles({picture.c_str()});
    modes->SetMode(mode);
    EXPECT_EQ(modes->BitmapFileName, picture);
    Click(mbLeft, cx, cy);
    EXPECT_EQ(modes->Mode(), mdNormal);
  }
  ASSERT_EQ(layer->Objects()->Count(), 2);
  auto* linked = dynamic_cast<TBitmapObject*>(layer->Objects()->GetObject(0));
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->EarthUnitsPerXPixel(), 180000);
  EXPECT_EQ(linked->EarthUnitsPerYPixel(), 180000);
  // The objects lie in the order of the loop, so index 1 is the stored kind.
  EXPECT_NE(dynamic_cast<TBitmapStoredObject*>(layer->Objects()->GetObject(1)), nullptr);
  // A right click leaves without a picture.
  {
    TScriptedDialogs dialogs;
    dialogs.AnswerFiles({picture.c_str()});
    modes->SetMode(mdObjBmpObject);
  }
  Click(mbRight, cx, cy);
  EXPECT_EQ(modes->Mode(), mdNormal);
  EXPECT_TRUE(modes->BitmapFileName.empty());
  // Still the two from the loop: leaving by the right button added nothing.
  EXPECT_EQ(layer->Objects()->Count(), 2);
}

TEST_F(EarthModes, AZeroSizeZoomRectangleChangesNothingBroken) {
  modes->SetMode(mdZoomRect);
  EXPECT_EQ(earth->MouseZoomButton, mzbLeft);
  TEarthProjection* prj = earth->Projection();
  Integer before = prj->Altitude();
  Click(mbLeft, cx, cy);  // pressed and released at one point
  earth->RenderFrame();
  // The bounds are loose on purpose: a rectangle without width or height has no exact zoom, but
  // the altitude must stay above zero and not go beyond about twice the old one.
  EXPECT_GT(prj->Altitude(), 0);
  EXPECT_LE(prj->Altitude(), before * 2 + 1);
  TPointLL p{};
  EXPECT_TRUE(earth->MouseXYToLL(cx, cy, p));
  // A drag that the mode leaves half-way.
  earth->MouseDown(mbLeft, {ssLeft}, cx, cy);
  earth->MouseMove({ssLeft}, cx + 50, cy + 30);
  // The mode changes while the button is down, so the release below arrives in the normal mode.
  // The view must still map its middle to the globe afterwards.
  modes->SetMode(mdNormal);
  earth->MouseUp(mbLeft, {}, cx + 50, cy + 30);
  earth->RenderFrame();
  EXPECT_TRUE(earth->MouseXYToLL(cx, cy, p));
}
}  // namespace
