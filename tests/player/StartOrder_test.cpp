// The player as a user starts it decides the names two import units register
// by its start-up order (StartOrder.h).
#include "StartOrder.h"
#include "GIS_Earth.h"
#include "PlayerTest.h"
#include "SScenarioEngine.h"

namespace {

TEST(PlayerStartOrder, AScenarioSeesTheRunTimeLibrarysSignArcSinAndTaCenter) {
  pt::StartUp();
  const std::string dir = pt::TestFolder();
  const std::string out = dir + "/order.txt";
  AnsiString image;
  {
    TEarth earth;
    earth.SetName("Earth");
    TGISProject project(nullptr, &earth, XTerrova);
    project.ScenarioEngine()->SetFirstScenario(terrova::test::StartOrderScenario(out));
    project.SetTargetPlayer();
    image = pt::ImageOf(project);
  }
  pt::TChild player(pt::WriteProgramCopy(dir + "/order-player", image), {});
  ASSERT_TRUE(pt::AppearsSoon(out));
  const AnsiString seen = pt::ReadFile(out);
  EXPECT_EQ(seen.substr(0, seen.find_first_of("\r\n")), terrova::test::kStartOrderSeen);
}

}  // namespace
