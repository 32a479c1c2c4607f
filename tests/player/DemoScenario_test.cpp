// What the demo project's scenarios do when the player opens it (open mode 0):
// the first scenario turns the view and greets in the status bar, the
// timeline's first event turns it back.
#include <algorithm>
#include <memory>
#include <vector>

#include "ComCtrls.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "GIS_KernelServices.h"
#include "PlayerForms.h"
#include "PlayerTest.h"
#include "SGISEngine.h"
#include "SGISProject.h"
#include "SGISProjectFile.h"
#include "SGTimeEventsEngine.h"
#include "SScenarioEngine.h"

namespace {

struct TMessages {
  std::vector<AnsiString> Texts;
  void Msg(TObject*, const AnsiString& text, Integer) { Texts.push_back(text); }
};

// The view as the demo project stores it: opened with neither scenario nor timeline.
struct TStoredView {
  Extended Longitude = 0, Latitude = 0;
  Integer Altitude = 0;
};
TStoredView StoredView() {
  TEarth earth(nullptr);
  TGISProject project(nullptr, &earth, XPlayer);
  project.LoadFromFile(pt::DemoProject(), 3);
  TEarthProjection* p = earth.Projection();
  return {p->CenterLongitude(), p->CenterLatitude(), p->Altitude()};
}

// Ticks the timeline until its clock has passed the time.
void RunTimelineTo(TBaseTimeEventsEngine* timeline, Double time) {
  for (int i = 0; i < 1000 && timeline->CurrentTime() < time; ++i) timeline->DoTimer(nullptr);
}

TEST(DemoProject, ItsScenariosTurnTheViewGreetInTheStatusBarAndTurnBackOnTheTimeline) {
  pt::StartUp();
  const TStoredView stored = StoredView();
  ASSERT_GE(stored.Altitude, 5000);  // where a key step is one degree

  TMessages messages;
  std::unique_ptr<pt::TStartedForms> forms;
  TTerrovaFormForPlayer* w = nullptr;
  {
    TMsgToIDEHandlerScope scope(MakeMethod<&TMessages::Msg>(&messages));
    forms = std::make_unique<pt::TStartedForms>(TargetNone, std::vector<AnsiString>{pt::DemoProject()});
    w = forms->Find<TTerrovaFormForPlayer>();
    w->Show();
    pt::Pump();
  }
  EXPECT_NE(std::find(messages.Texts.begin(), messages.Texts.end(), "Execute \"First Scenario\" --> OK"),
            messages.Texts.end());
  TGISProject* project = w->Project();
  ASSERT_EQ(project->ScenarioEngine()->Status(), ssRunOK);

  // The first scenario: twenty steps west, the altitude kept, the greeting shown.
  TEarthProjection* view = w->Earth->Projection();
  EXPECT_NEAR(double(view->CenterLongitude()), double(stored.Longitude - 20), 1e-6);
  EXPECT_NEAR(double(view->CenterLatitude()), double(stored.Latitude), 1e-6);
  EXPECT_EQ(view->Altitude(), stored.Altitude);
  const AnsiString greeting = "Welcome to the demo world. " + project->GISEngine()->GetAltitudeAsText();
  EXPECT_EQ(project->Project()->UserString, greeting);
  EXPECT_TRUE(w->StatusBar1->SimplePanel());
  EXPECT_EQ(w->StatusBar1->SimpleText(), greeting);

  // Open mode 0 enables the timeline; its first event runs a scenario at 1 s.
  TGTimeEventsEngine* timeline = project->TimeEventsEngine();
  ASSERT_TRUE(timeline->Enabled());
  RunTimelineTo(timeline, 0.5);
  EXPECT_EQ(project->Project()->UserInteger, 0);
  RunTimelineTo(timeline, 1.05);
  EXPECT_EQ(project->Project()->UserInteger, 1);
  EXPECT_NEAR(double(view->CenterLongitude()), double(stored.Longitude), 1e-6);
  EXPECT_FALSE(w->StatusBar1->SimplePanel());
  timeline->SetEnabled(false);
}

}  // namespace
