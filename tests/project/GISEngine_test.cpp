/*
 * Drives a TGISEngine tied to a real TEarth view and checks what it does to the view's projection,
 * which texts it derives from the view and which events it passes on. The fixture makes both
 * objects and joins them with SetEarth. Keys and wheel turns then go in through the engine, and
 * the result is read back from the projection. The relay tests run the other way: an event is
 * raised on the view and caught by a log hung on the engine. The last tests use the engine as a
 * front for component managers and layer files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "ClassesLists.h"
#include "DataAccessStandIns.h"
#include "GIS_ClassesFiles.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "KernelTest.h"
#include "ProjectTest.h"
#include "SGISEngine.h"
#include "STVclsLibraryStore.h"
#include "VirtualKeys.h"

namespace {

// Kernel units in one degree, so that positions below can be written in whole degrees.
constexpr Integer D = GU_DEGREE;

// Counts what the engine relays and keeps the last arguments.
struct TRelayLog {
  Integer Renders = 0, Leaves = 0, Downs = 0, Moves = 0;
  TObject* Sender = nullptr;
  Integer X = 0, Y = 0;
  TMouseButton Button = mbLeft;
  void Render(TObject* s) {
    ++Renders;
    Sender = s;
  }
  void Leave(TObject*) { ++Leaves; }
  void Down(TObject* s, TMouseButton b, TShiftState, Integer x, Integer y) {
    ++Downs;
    Sender = s;
    Button = b;
    X = x;
    Y = y;
  }
  void Move(TObject*, TShiftState, Integer, Integer) { ++Moves; }
  // Does nothing. It serves as a handler whose target is not the engine, to see whether such a
  // binding survives the engine.
  void Other(TObject*) {}
};

class GISEngineTest : public ProjectTestBase {
 protected:
  // Members are destroyed in reverse order, so the engine goes first and can still take its
  // handlers off a living view.
  std::unique_ptr<TEarth> Earth = std::make_unique<TEarth>();
  std::unique_ptr<TGISEngine> Engine = std::make_unique<TGISEngine>(nullptr);

  void SetUp() override {
    terrova::InstallKernelMessageHook();  // tests of other units may have taken it away
    Earth->SetSize(400, 300);
    Earth->Projection()->SetProjectionClass("TSphericalPrj");
    Earth->Projection()->SetFloatProp(ppXRotation, 10);
    Earth->Projection()->SetFloatProp(ppYRotation, -20);
    Engine->SetEarth(Earth.get());
  }
  TEarthProjection* Prj() { return Earth->Projection(); }
  void AltitudeIs(Integer a) { Prj()->SetAltitude(a); }
};

// ---- navigation --------------------------------------------------------------------------------

TEST_F(GISEngineTest, PlusAndMinusStepByTheAltitudeBand) {
  struct Case {
    Integer altitude;
    char key;
    Integer expected;
  };
  // The step depends on the altitude before the key: 1 at 99, 10 at 100, 100 at 500, 1000 at 1000
  // and 5000 at 5000. The result never falls below 1 here: 5000 minus 5000 would be 0 and becomes
  // 1. Other keys leave the altitude alone.
  const Case cases[] = {
      {1, '-', 1},          {1, '+', 2},          {99, '+', 100},       {100, '+', 110},     {100, '-', 90},
      {499, '-', 489},      {500, '+', 600},      {999, '-', 899},      {1000, '+', 2000},   {4999, '-', 3999},
      {5000, '-', 1},       {5000, '+', 10000},   {20000, '-', 15000},  {20000, 'x', 20000}, {20000, '5', 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.altitude << " '" << c.key << "'");
    AltitudeIs(c.altitude);
    char key = c.key;
    Engine->OnEarthFormKeyPress(key);
    EXPECT_EQ(Prj()->Altitude(), c.expected);
    // A VCL key handler swallows a key by setting it to zero. This one must leave it as it came.
    EXPECT_EQ(key, c.key);
  }
}

TEST_F(GISEngineTest, DigitKeysAndArrowsPanByTheAltitudeBand) {
  struct Case {
    Integer altitude;
    char key;       // or 0 for the virtual key
    Word virtualKey;
    Extended dLat, dLong;
  };
  // The pan step grows tenfold from band to band: 0.0001 at altitude 50, 0.001 at 300, 0.01 at
  // 700, 0.1 at 3000 and 1 at 8000. 8 and Up raise the latitude, 6 and Right raise the longitude,
  // and their opposites lower them.
  const Case cases[] = {
      {50, '8', 0, 0.0001L, 0},  {50, '2', 0, -0.0001L, 0}, {300, '6', 0, 0, 0.001L},   {300, '4', 0, 0, -0.001L},
      {700, '8', 0, 0.01L, 0},   {3000, '6', 0, 0, 0.1L},   {8000, '2', 0, -1.0L, 0},   {8000, 0, VK_UP, 1.0L, 0},
      {8000, 0, VK_DOWN, -1.0L, 0}, {8000, 0, VK_LEFT, 0, -1.0L}, {8000, 0, VK_RIGHT, 0, 1.0L},
      {300, 0, VK_LEFT, 0, -0.001L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.altitude << " '" << c.key << "' " << c.virtualKey);
    // The case before has moved the centre, so each one starts again from the same rotation.
    Prj()->SetFloatProp(ppXRotation, 10);
    Prj()->SetFloatProp(ppYRotation, -20);
    AltitudeIs(c.altitude);
    Extended lat = Prj()->CenterLatitude(), lon = Prj()->CenterLongitude();
    if (c.key) {
      char key = c.key;
      Engine->OnEarthFormKeyPress(key);
    } else {
      Word key = c.virtualKey;
      Engine->OnEarthFormKeyDown(key, TShiftState());
    }
    // A quarter of the smallest step: the centre is read back through a pixel.
    EXPECT_NEAR(double(Prj()->CenterLatitude() - lat), double(c.dLat), 0.000025);
    EXPECT_NEAR(double(Prj()->CenterLongitude() - lon), double(c.dLong), 0.000025);
    EXPECT_EQ(Prj()->Altitude(), c.altitude);
  }
}

TEST_F(GISEngineTest, EndAndHomeSetTheAltitudeOtherKeysDoNothing) {
  struct Case {
    Word key;
    Integer expected;
  };
  for (const Case& c : {Case{VK_END, 1000000}, Case{VK_HOME, 7}, Case{VK_PRIOR, 3000}, Case{VK_SPACE, 3000}}) {
    SCOPED_TRACE(c.key);
    // Set again for each key, so that an ignored key shows as 3000 and not as the result of the
    // key before it.
    AltitudeIs(3000);
    Word key = c.key;
    Engine->OnEarthFormKeyDown(key, TShiftState());
    EXPECT_EQ(Prj()->Altitude(), c.expected);
  }
}

TEST_F(GISEngineTest, TheWheelZoomsInProportionAboveTwentyAndByOneBelow) {
  struct Case {
    Integer altitude, delta, expected;
  };
  // From 20 up the change is altitude * delta / 2000: 10000 * 120 / 2000 gives 600. At 19 a delta
  // of 240 still moves by 1 only. A delta of zero counts as a turn downwards, so 10 becomes 9.
  // Results below 1 become 1, as with 25 and -100000. In the last case the product is
  // 2,000,000,000, just under the limit of a signed 32-bit integer.
  const Case cases[] = {
      {10000, 120, 10600}, {10000, -120, 9400}, {10, 120, 11}, {10, -120, 9},  {10, 0, 9},
      {19, 240, 20},       {20, 120, 21},       {20, -120, 19}, {1, -120, 1},  {25, -100000, 1},
      {1000000, 2000, 2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.altitude << " " << c.delta);
    AltitudeIs(c.altitude);
    bool handled = false;
    Engine->OnEarthFormMouseWheel(TShiftState(), c.delta, TPoint{5, 5}, handled);
    EXPECT_EQ(Prj()->Altitude(), c.expected);
    // Left false, the flag tells the caller that the wheel turn has not been used up.
    EXPECT_FALSE(handled);
  }
}

TEST_F(GISEngineTest, WithoutAnEarthNavigationAndTextsDoNothing) {
  // SetEarth is not called on this engine, so each handler and text routine has to cope with a
  // null view.
  TGISEngine bare(nullptr);
  char k = '+';
  Word vk = VK_END;
  bool handled = false;
  bare.OnEarthFormKeyPress(k);
  bare.OnEarthFormKeyDown(vk, TShiftState());
  bare.OnEarthFormMouseWheel(TShiftState(), 120, TPoint{}, handled);
  EXPECT_EQ(bare.GetAltitudeAsText(), "");
  EXPECT_EQ(bare.GetProjectionAsText(), "");
  EXPECT_EQ(bare.GetSpheroidAsText(), "");
  // The mouse position needs no view, so this part of the text stays when the rest falls away.
  EXPECT_EQ(bare.GetGeoAsTextAtPoint(3, 4), " Mouse Pos: X=3 Y=4  ");
}

// ---- status texts ------------------------------------------------------------------------------------

TEST_F(GISEngineTest, StatusTexts) {
  AltitudeIs(2500);
  // Until another height unit is chosen, the altitude is shown unconverted, with three decimals.
  EXPECT_EQ(Engine->GetAltitudeAsText(), "Alt: 2500.000 GU");
  EXPECT_EQ(Engine->GetProjectionAsText(), "Projection: TSphericalPrj");
  EXPECT_EQ(Engine->GetSpheroidAsText(), "Spheroid: WGS84");
  Prj()->SetSpheroid(Clarke1866);
  EXPECT_EQ(Engine->GetSpheroidAsText(), "Spheroid: Clarke1866");
  Prj()->SetProjectionClass("TMercatorPrj");
  EXPECT_EQ(Engine->GetProjectionAsText(), "Projection: TMercatorPrj");
}

TEST_F(GISEngineTest, AltitudeTextFollowsTheHeightUnit) {
  AltitudeIs(1000);
  Engine->HeightUnits = huKilometer;
  // The expected text uses the kernel's own conversion, so this pins the layout and the chosen
  // unit, not the conversion factor.
  EXPECT_EQ(Engine->GetAltitudeAsText(),
            "Alt: " + FloatToStrF(HeightUnitsTo(1000, huKilometer), ffFixed, 12, 3) + " " + HUnitsToStr(huKilometer));
  // If both units had the same label, the check above could not tell which one was used.
  EXPECT_NE(HUnitsToStr(huKilometer), HUnitsToStr(huEarthUnit));
}

TEST_F(GISEngineTest, GeoTextNamesThePositionAndTheObjectThere) {
  // With both rotations zero, the point at latitude 0 and longitude 0 faces the viewer, so it has
  // a pixel to ask about.
  Prj()->SetFloatProp(ppXRotation, 0);
  Prj()->SetFloatProp(ppYRotation, 0);
  AltitudeIs(0);
  Earth->RenderFrame();
  TPoint centre;
  ASSERT_TRUE(Earth->LLToMouseXY(0, 0, centre));
  AnsiString plain = Engine->GetGeoAsTextAtPoint(centre.X, centre.Y);
  AnsiString at = " Mouse Pos: X=" + IntToStr(centre.X) + " Y=" + IntToStr(centre.Y) + "   Long:";
  EXPECT_EQ(plain.substr(0, at.size()), at) << plain;
  EXPECT_NE(plain.find(", Lat:"), AnsiString::npos) << plain;
  EXPECT_EQ(plain.find('"'), AnsiString::npos);

  // A square round the point: its title follows the position.
  TEarthLayer* layer = Earth->Layers()->AddNew();
  // Passing the object store to the constructor is enough to enter the object there, and the test
  // does not delete it.
  auto* o = new TGeoDataObject(layer->Objects());
  o->SetTitle("Gulf");
  o->SetClosed(true);
  TPointStore* g = o->PointsGroups()->AddNew();
  // Four corners five degrees from the point, without repeating the first, since the group is
  // closed by SetClosed. The point lies well inside the outline and not on an edge.
  for (auto [x, y] : {std::pair{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}) g->Add(PointLL(x * D, y * D));
  Earth->RenderFrame();
  // The position part has to match the earlier text exactly; only two blanks and the quoted title
  // are added.
  EXPECT_EQ(Engine->GetGeoAsTextAtPoint(centre.X, centre.Y), plain + "  \"Gulf\"");

  // Off the Earth there is neither position nor object.
  EXPECT_EQ(Engine->GetGeoAsTextAtPoint(1, 1), " Mouse Pos: X=1 Y=1  ");

  Engine->GeoUnitsformat = UF_DD;
  AnsiString dd = Engine->GetGeoAsTextAtPoint(centre.X, centre.Y);
  // Only a difference is asked for here; the exact wording of this format is not pinned.
  EXPECT_NE(dd, plain + "  \"Gulf\"");
}

TEST_F(GISEngineTest, AngleAndDistanceTexts) {
  // PointLL takes the longitude first, so the second argument moves a point north.
  TPointLL a = PointLL(0, 0), north = PointLL(0, 10 * D), east = PointLL(10 * D, 0);
  // Angles count clockwise from north: due east is 90 and due north is 0.
  EXPECT_NEAR(double(Engine->GetAngle(a, east)), 90.0, 1e-9);
  EXPECT_NEAR(double(Engine->GetAngle(a, north)), 0.0, 1e-9);
  EXPECT_EQ(Engine->GetAngleAsText(a, east), "90.000\u00B0");
  // Ten degrees of a meridian on WGS84: 1105.855 km.
  EXPECT_NEAR(double(Engine->GetDistance(a, north, euKilometer)), 1105.855, 0.01);
  EXPECT_EQ(Engine->GetDistanceAsText(a, north, euKilometer),
            FloatToStrF(Engine->GetDistance(a, north, euKilometer), ffFixed, 10, 3) + " " + UnitsToStr(euKilometer));
  // The check above formats the engine's own distance, so it would follow a wrong value. This
  // prefix ties the text to the 1105.855 km expected earlier.
  EXPECT_EQ(Engine->GetDistanceAsText(a, north, euKilometer).substr(0, 5), "1105.");
}

// ---- relays -------------------------------------------------------------------------------------------

TEST_F(GISEngineTest, SetEarthHooksEveryEventOfTheView) {
  TEarth* e = Earth.get();
  // Target gives the object a handler is bound to. Comparing it with the engine shows who is
  // hooked, but not which of its methods; the next tests call some of them.
  const void* targets[] = {
      e->OnSelectedLayerChange.Target(),  e->OnObjectSelectChange.Target(),       e->OnPresenterStoreChange.Target(),
      e->OnObjectStoreChange.Target(),    e->OnPanned.Target(),                   e->OnRender.Target(),
      e->OnZoomed.Target(),               e->OnReduceCacheMemory.Target(),        e->OnPaintGrid.Target(),
      e->OnPaint.Target(),                e->OnLayersChange.Target(),             e->OnMouseEnter.Target(),
      e->OnMouseLeave.Target(),           e->OnObjectRender.Target(),             e->OnObjectClick.Target(),
      e->OnObjectCreate.Target(),         e->OnObjectFree.Target(),               e->OnObjectSourceCreate.Target(),
      e->OnObjectSourceActiveChange.Target(), e->OnObjectSourceFree.Target(),     e->OnProgress.Target(),
      e->OnSaveEnvironment.Target(),      e->OnLoadEnvironment.Target(),          e->OnDirectoryNotFound.Target(),
      e->OnFileNotFound.Target(),         e->OnMouseDown.Target(),                e->OnMouseUp.Target(),
      e->OnMouseMove.Target(),
  };
  // Counts the table itself. An event added to the list needs this number raised with it.
  ASSERT_EQ(std::size(targets), 28u);
  for (size_t i = 0; i < std::size(targets); ++i) EXPECT_EQ(targets[i], Engine.get()) << i;
}

TEST_F(GISEngineTest, RelaysFireTheEngineEventsWithTheViewsArguments) {
  TRelayLog log;
  TRelayLog previous;
  Earth->OnRender = MakeMethod<&TRelayLog::Render>(&previous);
  Engine->SetEarth(Earth.get());  // replaces whatever the view had
  Earth->RenderFrame();           // nothing assigned on the engine: nothing called
  // The old handler is replaced, not chained behind the engine's, so it stays at zero.
  EXPECT_EQ(previous.Renders, 0);

  Engine->OnRender = MakeMethod<&TRelayLog::Render>(&log);
  Engine->OnMouseLeave = MakeMethod<&TRelayLog::Leave>(&log);
  Earth->RenderFrame();
  EXPECT_EQ(log.Renders, 1);
  // The relay passes on the view as sender and does not put the engine in its place.
  EXPECT_EQ(log.Sender, Earth.get());
  EXPECT_EQ(log.Leaves, 0);

  Engine->OnMouseDown = MakeMethod<&TRelayLog::Down>(&log);
  Engine->OnMouseMove = MakeMethod<&TRelayLog::Move>(&log);
  // The view's events are called directly, without a window message. They carry a sixth argument
  // that the engine's own events lack, so the relay has to drop it and keep the others in order.
  Earth->OnMouseDown(Earth.get(), mbRight, TShiftState(), 12, 34, nullptr);
  Earth->OnMouseMove(Earth.get(), TShiftState(), 1, 2, nullptr);
  EXPECT_EQ(log.Downs, 1);
  EXPECT_EQ(log.Button, mbRight);
  EXPECT_EQ(log.X, 12);
  EXPECT_EQ(log.Y, 34);
  EXPECT_EQ(log.Moves, 1);
}

TEST_F(GISEngineTest, AFreedEngineLeavesTheViewAndAFreedViewIsForgotten) {
  TRelayLog mine;
  Engine->OnRender = MakeMethod<&TRelayLog::Render>(&mine);
  // This takes the place of the hook SetEarth had put on OnPaint. When it is destroyed, the engine
  // may clear only handlers that still point to itself, or it would cut this one off too.
  Earth->OnPaint = MakeMethod<&TRelayLog::Other>(&mine);  // not the engine's: kept
  Engine.reset();
  EXPECT_FALSE(Earth->OnRender);
  EXPECT_FALSE(Earth->OnMouseDown);
  EXPECT_TRUE(Earth->OnPaint);
  // Renders once more without the engine: a handler left behind would now call into freed memory.
  Earth->RenderFrame();

  Engine = std::make_unique<TGISEngine>(nullptr);
  Engine->SetEarth(Earth.get());
  // Now the other order of destruction. The engine has to drop its pointer when the view goes,
  // since its texts look at the view each time.
  Earth.reset();
  EXPECT_EQ(Engine->Earth(), nullptr);
  EXPECT_EQ(Engine->GetAltitudeAsText(), "");
}

TEST_F(GISEngineTest, ClearEmptiesTheViewAndTheLibraries) {
  Earth->Layers()->AddNew();
  auto* timer = new TADOQuery(nullptr);
  timer->SetName("Timer1");
  Engine->ManagerAdd(timer);
  Engine->Clear();
  EXPECT_EQ(Earth->Layers()->Count(), 0);
  // The store is asked by name, because the pointer may no longer be used after Clear.
  EXPECT_EQ(Engine->ManagerFind("Timer1"), nullptr);
}

// ---- managers and files ----------------------------------------------------------------------------------

TEST_F(GISEngineTest, ManagerMessagesNameTheComponent) {
  // Made before the first call, so that it collects the messages from the start.
  kt::MessageSink sink;
  auto* timer = new TADOQuery(nullptr);
  timer->SetName("Clock");
  Engine->ManagerAdd(timer);
  EXPECT_EQ(Engine->ManagerFind("Clock"), timer);
  EXPECT_EQ(Engine->ManagerFind(""), nullptr);
  Engine->ManagerDelete(timer);
  Engine->ManagerAdd(nullptr);
  Engine->ManagerDelete(nullptr);
  // Two messages from four calls: adding or deleting null is ignored and reports nothing.
  ASSERT_EQ(sink.Messages.size(), 2u);
  EXPECT_EQ(sink.Messages[0].Text, "Add New World Manager With name << Clock >>");
  EXPECT_EQ(sink.Messages[1].Text, "Delete World Manager With name << Clock >>");
  EXPECT_EQ(sink.Messages[1].Sender, Engine.get());
  EXPECT_EQ(Engine->ManagerFind("Clock"), nullptr);
}

TEST_F(GISEngineTest, FileRoutinesForwardToTheKernel) {
  // The process number keeps test processes that run side by side out of each other's folder.
  std::string dir = kt::OutputDir("gis_engine_" + std::to_string(getpid()));
  TEarthLayer* a = Earth->Layers()->AddNew();
  a->SetName("Rivers");
  TEarthLayer* b = Earth->Layers()->AddNew();
  b->SetName("Roads");
  new TGeoDataObject(b->Objects());

  // Only the extension is looked at, in either letter case; no such files are made here.
  EXPECT_TRUE(Engine->IsLayerFile("x.JLF"));
  EXPECT_TRUE(Engine->IsObjectFile("x.jof"));
  EXPECT_TRUE(Engine->IsPresenterFile("x.JPF"));
  EXPECT_FALSE(Engine->IsLayerFile("x.shp"));

  // The "load" forms of layer lists write the listed layers as a layer file.
  TList list;
  list.Add(a);
  list.Add(b);
  AnsiString file = dir + "/listed.JLF";
  EXPECT_EQ(Engine->LayersListLoadFromFile(&list, file), 2);
  TEarth other;
  // Reading the file back into a second view proves that the call before it wrote the file. Both
  // return the number of layers.
  EXPECT_EQ(Engine->LayersLoadFromFile(other.Layers(), file), 2);
  EXPECT_EQ(other.Layers()->GetLayer(1)->Name(), "Roads");
  EXPECT_EQ(other.Layers()->GetLayer(1)->Objects()->Count(), 1);

  TMemoryStream s;
  EXPECT_EQ(Engine->LayersListLoadFromStream(&list, &s), 2);
  EXPECT_EQ(Engine->ObjectsSaveToFile(b->Objects(), dir + "/roads.JOF"), 1);
  EXPECT_EQ(Engine->ObjectsLoadFromFile(a->Objects(), dir + "/roads.JOF"), 1);
  // A null layer is refused with a false result and raises nothing.
  EXPECT_FALSE(Engine->LayerSaveToFile(nullptr, dir + "/none.JLF"));
  std::filesystem::remove_all(dir);
}

}  // namespace
