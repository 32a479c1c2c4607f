/*
 * Tests the timeline event kinds that act on the Earth view and on the scenario engine, and checks
 * how these and the time engine kinds are registered. An event takes its argument through
 * SetValue, and Execute answers 0 when it has acted and -1 when its target is missing or its
 * scenario fails. Tests call Execute directly or let the timeline do so through Tick, which drives
 * the engine's timer method by hand. Effects are read back from the projection, the scripter, the
 * captured dialogs and messages, and in the last test from rendered pixels.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <QImage>

#include "DialogService.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_Presenters.h"
#include "Bitmap32.h"
#include "KernelTest.h"
#include "ProjectTest.h"
#include "ScenarioTest.h"
#include "QuillEvents.h"
#include "QuillScripter.h"
#include "SGISEngine.h"
#include "SGISProjectFile.h"
#include "SGTimeEventsEngine.h"
#include "SScenarioEngine.h"
#include "STEEarth.h"
#include "STEScenarioEngine.h"
#include "STimeEventsCollection.h"

namespace {

// Scales whole degrees to the units in which the polygon's points are given.
constexpr Integer D = GU_DEGREE;

class BuiltInKinds : public ScenarioTestBase {
 protected:
  // Events is initialised from Timeline, so these two members must stay in this order.
  TGTimeEventsEngine* Timeline = Project.TimeEventsEngine();
  TProjectTimeEvents* Events = Timeline->TimeEvents();

  // Scale and grid are hidden so that they do not paint over the pixels read later. The altitude
  // of 100 is the base of the sums in the tests, such as 100 + 250 = 350.
  void SetUp() override {
    ScenarioTestBase::SetUp();
    Earth.SetSize(320, 240);
    Earth.SetColor(clBlack);
    Earth.SetSurfaceColor(clNavy);
    Earth.ScaleShower()->SetVisible(false);
    Earth.Grid()->SetVisible(false);
    Earth.Projection()->SetProjectionClass("TSphericalPrj");
    Earth.Projection()->SetAltitude(100);
  }
  TEarthProjection* Prj() { return Earth.Projection(); }
  // The event is created into the project's own collection, so the timeline finds it when it
  // ticks. The start time defaults to 0, which is due at the first tick.
  template <class T> T* Add(Double start = 0.0) {
    auto* e = new T(Events);
    e->SetStartTime(start);
    return e;
  }
  // Runs the timer method in the calling thread. Each call on a running timeline moves its clock
  // by 0.01, so Tick(5) reaches about 0.05.
  void Tick(Integer n = 1) {
    for (Integer i = 0; i < n; ++i) Timeline->DoTimer(nullptr);
  }
};

// Compares category, caption, class name and order in one list. Classes registered under other
// categories are passed over, so adding such a class does not break the test.
TEST_F(BuiltInKinds, TheEighteenKindsAreRegisteredInOrderOfTheirFamilies) {
  std::vector<AnsiString> seen;
  for (const auto& k : GetTimeEventsClasses())
    if (k.Category == "Scenario Engine" || k.Category == "Time Event Engine" || k.Category == "Earth")
      seen.push_back(k.Category + ": " + k.Caption + " " + k.EventClass->Name);
  EXPECT_EQ(seen, (std::vector<AnsiString>{
                      "Scenario Engine: Run Scenario TTERunScenario",
                      "Scenario Engine: Stop Scenario TTEScenarioStop",
                      "Scenario Engine: Delete All Scenario Events TTEScenarioEngineEventsDeleteAll",
                      "Scenario Engine: Delete Scenario Event TTEScenarioEngineEventDelete",
                      "Time Event Engine: Time Engine Start TTETimeEngineStart",
                      "Time Event Engine: Time Engine Pause TTETimeEnginePause",
                      "Time Event Engine: Time Engine Goto Begin TTETimeEngineGotoBegin",
                      "Time Event Engine: Time Engine Goto Time TTETimeEngineGotoTime",
                      "Time Event Engine: Time Engine Goto \"TimeEvent\" TTETimeEventGoToTimeEvent",
                      "Time Event Engine: Delete a TimeEvent TTETimeEventDelete",
                      "Time Event Engine: Set a TimeEvent Disableable TTETimeEventDisableable",
                      "Time Event Engine: Set a TimeEvent Enable TTETimeEventEnable",
                      "Time Event Engine: Set a TimeEventEnable or Disableable TTETimeEventEnableorDisableable",
                      "Earth: Earth Clear TTEEarthClear",
                      "Earth: Earth Zoom TTEEarthZoom",
                      "Earth: Earth Rotate Horizontal TTEEarthRotateHor",
                      "Earth: Earth Rotate Vertical TTEEarthRotateVer",
                      "Earth: Earth Set Altitude TTEEarthSetAltitude",
                  }));
}

// The C++ code sets all of these through SetValue, but the published property has a different name
// in each class. A lookup by one common name would not find them.
TEST_F(BuiltInKinds, TheValuesArePublishedUnderTheirNames) {
  struct Case {
    TProjectTimeEvent* event;
    const char* prop;
  };
  const Case cases[] = {{Add<TTERunScenario>(), "Scenario"},       {Add<TTEScenarioEngineEventDelete>(), "Event"},
                        {Add<TTEEarthZoom>(), "DeltaZ"},           {Add<TTEEarthRotateHor>(), "DeltaX"},
                        {Add<TTEEarthRotateVer>(), "DeltaY"},      {Add<TTEEarthSetAltitude>(), "NewAltitude"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    EXPECT_NE(GetPropInfo(c.event->ClassType(), c.prop), nullptr);
  }
}

// ---- the Earth kinds ---------------------------------------------------------------------------

TEST_F(BuiltInKinds, EarthKindsMoveTheView) {
  auto* zoom = Add<TTEEarthZoom>();
  // The altitude is a whole number: 100 + 0.4 goes back to 100 both times. If the fraction were
  // carried over, the second call would reach 100.8 and round to 101.
  zoom->SetValue(0.4f);
  EXPECT_EQ(zoom->Execute(), 0);
  EXPECT_EQ(zoom->Execute(), 0);
  EXPECT_EQ(Prj()->Altitude(), 100);  // each rounds back
  zoom->SetValue(250.0f);
  zoom->Execute();
  EXPECT_EQ(Prj()->Altitude(), 350);

  // Replaces the altitude instead of adding to it: 350 becomes 4000.
  auto* set = Add<TTEEarthSetAltitude>();
  set->SetValue(4000);
  EXPECT_EQ(set->Execute(), 0);
  EXPECT_EQ(Prj()->Altitude(), 4000);

  Extended x = Prj()->XRotation(), y = Prj()->YRotation();
  // The names cross over: the horizontal kind changes YRotation and the vertical kind XRotation,
  // and each leaves the other axis as it was.
  auto* hor = Add<TTEEarthRotateHor>();
  hor->SetValue(15.0f);
  EXPECT_EQ(hor->Execute(), 0);
  EXPECT_DOUBLE_EQ(double(Prj()->YRotation()), double(y + 15));
  EXPECT_DOUBLE_EQ(double(Prj()->XRotation()), double(x));
  auto* ver = Add<TTEEarthRotateVer>();
  ver->SetValue(-5.0f);
  EXPECT_EQ(ver->Execute(), 0);
  EXPECT_DOUBLE_EQ(double(Prj()->XRotation()), double(x - 5));
  EXPECT_DOUBLE_EQ(double(Prj()->YRotation()), double(y + 15));

  // Gives the clear event a layer to remove, since a count of 0 would otherwise prove nothing.
  Earth.Layers()->AddNew();
  EXPECT_EQ(Add<TTEEarthClear>()->Execute(), 0);
  EXPECT_EQ(Earth.Layers()->Count(), 0);
}

TEST_F(BuiltInKinds, AContinuousRotationTurnsAtEveryTick) {
  auto* hor = Add<TTEEarthRotateHor>(0.0);
  hor->SetEventType(etContinuous);
  // The three ticks at 0.01, 0.02 and 0.03 all lie before this end time, so the event fires three
  // times and adds 1 each time.
  hor->SetEndTime(0.05);
  hor->SetValue(1.0f);
  Extended y = Prj()->YRotation();
  Timeline->SetEnabled(true);
  Tick(3);
  EXPECT_DOUBLE_EQ(double(Prj()->YRotation()), double(y + 3));
}

TEST_F(BuiltInKinds, KindsWithoutTheirTargetsDoNothing) {
  // No engine at all.
  TProjectTimeEvents loose(nullptr);
  TProjectTimeEvent* alone[] = {new TTEEarthClear(&loose), new TTEEarthZoom(&loose), new TTEEarthRotateHor(&loose),
                                new TTEEarthRotateVer(&loose), new TTEEarthSetAltitude(&loose),
                                new TTERunScenario(&loose), new TTEScenarioStop(&loose),
                                new TTEScenarioEngineEventsDeleteAll(&loose), new TTEScenarioEngineEventDelete(&loose)};
  // Index 5 must remain the TTERunScenario, as the cast is unchecked. The text is there so that
  // the -1 comes from the missing engine and not from an empty scenario.
  static_cast<TTERunScenario*>(alone[5])->SetValue("begin end.");
  for (TProjectTimeEvent* e : alone) EXPECT_EQ(e->Execute(), -1) << e->ClassName();

  // An engine without an Earth view or scenario engine.
  TGTimeEventsEngine bare(nullptr);
  for (TClass c : {TTEEarthZoom::StaticClass(), TTEEarthClear::StaticClass(), TTEScenarioStop::StaticClass(),
                   TTERunScenario::StaticClass()}) {
    // The instance is made through its class object, so one loop can serve unrelated kinds.
    auto* e = static_cast<TProjectTimeEvent*>(c->Create(bare.TimeEvents()));
    if (auto* r = Cast<TTERunScenario>(e)) r->SetValue("begin end.");
    EXPECT_EQ(e->Execute(), -1) << c->Name;
  }
  // None of the events above may have reached the fixture's own view.
  EXPECT_EQ(Prj()->Altitude(), 100);
  // An empty scenario is not run.
  EXPECT_EQ(Add<TTERunScenario>()->Execute(), -1);
}

// ---- the scenario kinds ---------------------------------------------------------------------------

TEST_F(BuiltInKinds, RunScenarioRunsItsTextThroughTheScenarioEngine) {
  auto* run = Add<TTERunScenario>();
  // Zoom adds to the altitude, so 100 + 900 gives 1000.
  run->SetValue("begin\r\n  Earth.Zoom(900);\r\nend.\r\n");
  EXPECT_EQ(run->Execute(), 0) << TQuillScripter::GetErrorMessage();
  EXPECT_EQ(Prj()->Altitude(), 1000);
  EXPECT_EQ(Project.ScenarioEngine()->ScriptText(), run->Value());
  // Running installs the event as the scripter's error handler. Since it stays there, the event
  // has to take it back when it is freed.
  EXPECT_EQ(Project.ScenarioEngine()->Scripter()->OnError.Target(), run);  // stays after the run
}

TEST_F(BuiltInKinds, ARunScenarioErrorStopsAndRewindsTheTimelineAndIsShown) {
  auto* run = Add<TTERunScenario>(0.02);
  run->SetName("Broken");
  // The zero divisor sits in a variable, so the script gets as far as the division before it
  // fails.
  run->SetValue("var a: Integer;\r\nbegin\r\n  a := 0;\r\n  a := 5 div a;\r\nend.\r\n");
  Timeline->SetEnabled(true);
  // The event is due at the second tick. Its error handler stops and rewinds the timeline, so the
  // remaining ticks change nothing and there is a single dialog.
  Tick(5);
  EXPECT_FALSE(Timeline->Enabled());
  EXPECT_EQ(Timeline->CurrentTime(), 0);
  ASSERT_EQ(Dialogs.Questions().size(), 1u);
  const TDialogQuestion& q = Dialogs.Questions()[0];
  EXPECT_EQ(q.Type, mtError);
  EXPECT_TRUE(q.Text.starts_with("TimeEvent \"Run Scenario\" Problem!\r\n\r\nDuring the execution of TimeEvent "
                                 "with name: Broken\r\n"))
      << q.Text;
  EXPECT_NE(q.Text.find("the Scenario Engine Reports\r\nan Error: "), AnsiString::npos);
  EXPECT_NE(q.Text.find("\r\nAt Line:"), AnsiString::npos);
  EXPECT_TRUE(q.Text.ends_with("Please Edit this TimeEvent \"Scenario\" property\r\nto correct this error."));
  // Run on its own: the handler lets the script go on, the outcome is the error.
  Timeline->SetEnabled(true);
  // A direct call reports the failure as -1 and shows a second dialog. It stops the timeline as
  // well, though no tick was involved.
  EXPECT_EQ(run->Execute(), -1);
  EXPECT_EQ(Dialogs.Questions().size(), 2u);
  EXPECT_FALSE(Timeline->Enabled());
}

TEST_F(BuiltInKinds, RunScenarioDoesNotStartWhileTheScripterRuns) {
  auto* inner = Add<TTERunScenario>(5.0);
  inner->SetValue("begin\r\n  Earth.Zoom(1);\r\nend.\r\n");
  // Starts at 0, the success code, so the -1 below also proves that the nested call took place.
  Integer innerResult = 0;
  // The outer script's Nested call lands here, which executes the inner event while the scripter
  // is still busy.
  kt::gNested = [&] { innerResult = inner->Execute(); };
  TGScenarioEngine* se = Project.ScenarioEngine();
  se->SetScriptText("begin\r\n  Earth.Zoom(10);\r\n  Nested;\r\nend.\r\n");
  se->Run();
  // The lambda refers to locals of this test, so the global hook must be emptied before they go
  // out of scope.
  kt::gNested = nullptr;
  // Here -1 means that the scripter has no error: the outer scenario ran to its end although the
  // inner one was turned away.
  EXPECT_EQ(TQuillScripter::GetErrorCode(), -1);
  EXPECT_EQ(innerResult, -1);
  // 100 + 10 from the outer script; the inner one would have made it 111.
  EXPECT_EQ(Prj()->Altitude(), 110);  // the inner scenario never zoomed
}

TEST_F(BuiltInKinds, AFreedRunScenarioEventWithdrawsItsHandler) {
  // Good only until the Clear at the end, which brings in a new scripter.
  TQuillScripter* scripter = Project.ScenarioEngine()->Scripter();
  auto* run = Add<TTERunScenario>();
  run->SetValue("begin end.");
  run->Execute();
  ASSERT_EQ(scripter->OnError.Target(), run);
  // On being freed the event takes its handler back, but only while the scripter still points to
  // that event; the second case shows the other side.
  run->Free();
  EXPECT_FALSE(scripter->OnError);

  // A handler that another caller installed since stays.
  auto* second = Add<TTERunScenario>();
  second->SetValue("begin end.");
  second->Execute();
  // Running a scenario this way installs a different handler. The ASSERT_NE makes sure of that, as
  // the comparison after Free would otherwise mean little.
  Project.ScenarioEngine()->RunFirstScenario();
  TScriptErrorHandler now = scripter->OnError;
  ASSERT_NE(now.Target(), second);
  second->Free();
  EXPECT_EQ(scripter->OnError, now);

  // An event that outlives the scripter it ran on.
  auto* third = Add<TTERunScenario>();
  third->SetValue("begin end.");
  third->Execute();
  // The third event still knows the scripter that has just been replaced. Its Free must cope with
  // that; there is no value to check afterwards.
  Project.ScenarioEngine()->Clear();  // a new scripter
  third->Free();
}

TEST_F(BuiltInKinds, TheOtherScenarioKindsGiveTheirOrders) {
  Integer stops = 0;
  struct Counter {
    Integer* n;
    void Stop(TObject*) { ++*n; }
  } counter{&stops};
  // The stop event has no effect of its own to read back, so the engine's callback is counted
  // instead.
  Project.ScenarioEngine()->OnStopScenario = MakeMethod<&Counter::Stop>(&counter);
  EXPECT_EQ(Add<TTEScenarioStop>()->Execute(), 0);
  EXPECT_EQ(stops, 1);

  TGScenarioEngine* se = Project.ScenarioEngine();
  se->EventCreate(&Earth, "OnRender", "Rendered");
  se->EventCreate(&Earth, "OnZoomed", "Zoomed");
  auto* del = Add<TTEScenarioEngineEventDelete>();
  // The value is the handler name given to EventCreate, not the name of the object's event. One of
  // the two registrations is left.
  del->SetValue("Rendered");
  EXPECT_EQ(del->Execute(), 0);
  EXPECT_EQ(se->Scripter()->Events()->Count(), 1);
  EXPECT_EQ(Add<TTEScenarioEngineEventsDeleteAll>()->Execute(), 0);
  EXPECT_EQ(se->Scripter()->Events()->Count(), 0);
  // Stops the test here if nothing was sent, because back() on an empty vector is undefined.
  ASSERT_FALSE(Messages.Messages.empty());
  EXPECT_EQ(Messages.Messages.back().Text, "Delete All Objects Events");
}

// ---- end to end ------------------------------------------------------------------------------------

// A timeline event runs a scenario that zooms the Earth; the frames before
// and after are pictures of the test's output.
TEST_F(BuiltInKinds, ATimelineScenarioZoomsTheRenderedEarth) {
  TEarthLayer* land = Earth.Layers()->AddNew();
  // The presenter's number 1 is the one that SetPresenterToAllObjects(1) assigns further down.
  auto* poly = new TPolygonPresenter(land->Presenters(), 1);
  poly->PolyPen()->Define(clBlack, psSolid, 1, euPixel);
  poly->PolyBrush()->Define(clGreen, gbsSolid);
  auto* o = new TGeoDataObject(land->Objects());
  o->SetClosed(true);
  TPointStore* g = o->PointsGroups()->AddNew();
  // A square of 20 degrees a side around latitude and longitude 0, which the zero rotations below
  // put at the centre of the view.
  for (auto [x, y] : {std::pair{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}) g->Add(PointLL(x * D, y * D));
  land->SetPresenterToAllObjects(1);
  Prj()->SetFloatProp(ppXRotation, 0);
  Prj()->SetFloatProp(ppYRotation, 0);
  // The 0 is not kept as the altitude: the value read back further down is over 100.
  Prj()->SetAltitude(0);  // the whole Earth in the view
  Earth.RenderFrame();
  std::string dir = kt::OutputDir("time_event_kinds");
  auto save = [&](const char* name) {
    terrova::ToQImageCopy(*Earth.Bitmap()).save(QString::fromStdString(dir + "/" + name));
  };
  save("zoom-before.png");
  TPoint centre;
  ASSERT_TRUE(Earth.LLToMouseXY(0, 0, centre));
  // 40 pixels away on both axes. After the fourfold zoom this pixel shows what was 10 pixels from
  // the centre before, which lies inside the square.
  TPoint beside{centre.X + 40, centre.Y - 40};  // sea beside the square at this altitude
  EXPECT_EQ(Earth.Bitmap()->Pixel(centre.X, centre.Y), Color32(clGreen));
  EXPECT_EQ(Earth.Bitmap()->Pixel(beside.X, beside.Y), Color32(clNavy));
  Integer before = Prj()->Altitude();
  ASSERT_GT(before, 100);

  auto* run = Add<TTERunScenario>(0.03);
  // The change is built so that exactly before / 4 remains, also when the division leaves a
  // remainder. With 1003 the quarter is 250, the script zooms by -753, and 250 is left.
  run->SetValue("begin\r\n  Earth.Zoom(-" + IntToStr(before - before / 4) + ");\r\nend.\r\n");
  Timeline->SetEnabled(true);
  Tick(5);
  // -1 stands for no error, so a script that failed shows its message here before the altitude is
  // compared.
  EXPECT_EQ(TQuillScripter::GetErrorCode(), -1) << TQuillScripter::GetErrorMessage();
  EXPECT_EQ(Prj()->Altitude(), before / 4);
  Earth.RenderFrame();
  save("zoom-after.png");
  // Four times closer: the square now covers the point that was sea.
  EXPECT_EQ(Earth.Bitmap()->Pixel(beside.X, beside.Y), Color32(clGreen));
  EXPECT_EQ(Earth.Bitmap()->Pixel(2, 2), Color32(clNavy));  // the globe fills the frame
}

}  // namespace
