#include <gtest/gtest.h>

#include <filesystem>

#include "GIS_ClassesLayers.h"
#include "KernelTest.h"
#include "ProjectTest.h"
#include "QuillScripter.h"
#include "SGISProjectFile.h"
#include "SGTimeEventsEngine.h"
#include "SScenarioEngine.h"

namespace {

const std::string kDemo = std::string(TERROVA_SOURCE_DIR) + "/data/demo/demo.jpj";

class DemoProject : public ProjectTestBase {
 protected:
  kt::MessageSink Messages;
  TProjectTestEarth Earth;
  TGISProject Project{nullptr, &Earth, XPlayer};
};

// The demo opens as the player opens it: its first scenario runs and its
// timeline plays until its pause event.
TEST_F(DemoProject, OpensRunsItsScenarioAndPlaysItsTimeline) {
  ASSERT_TRUE(std::filesystem::exists(kDemo));
  Project.LoadFromFile(kDemo, 0);
  EXPECT_EQ(Project.Project()->aTitle(), "The demo world");
  ASSERT_EQ(Earth.Layers()->Count(), 2);
  EXPECT_EQ(Earth.Layers()->Layer(0)->Name(), "Countries");
  EXPECT_GT(Earth.Layers()->Layer(0)->Objects()->Count(), 100);
  EXPECT_EQ(Earth.Layers()->Layer(1)->Name(), "Cities");
  EXPECT_GT(Earth.Layers()->Layer(1)->Objects()->Count(), 100);
  bool ran = false;
  for (auto& m : Messages.Messages) ran |= m.Text == "Execute \"First Scenario\" --> OK";
  EXPECT_TRUE(ran);
  EXPECT_EQ(TQuillScripter::GetErrorCode(), -1);

  TGTimeEventsEngine* timeline = Project.TimeEventsEngine();
  ASSERT_TRUE(timeline->Enabled());
  Integer ticks = 0;
  while (timeline->Enabled() && ticks < 2000) {
    timeline->DoTimer(nullptr);
    ++ticks;
  }
  // 2.0 of clock to the jump to 5.0, then 2.0 more to the pause at 7.0.
  EXPECT_FALSE(timeline->Enabled());
  EXPECT_NEAR(ticks, 400, 3);
  EXPECT_NEAR(timeline->CurrentTime(), 7.0, 0.015);
}

}  // namespace
