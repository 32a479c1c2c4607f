// The IDE's start-up order decides the names two import units register
// (StartOrder.h): a project's first scenario sees the run-time library's.
#include "StartOrder.h"
#include "GIS_Earth.h"
#include "IDETest.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"

namespace {

TEST(IDEStartOrder, AScenarioSeesTheRunTimeLibrarysSignArcSinAndTaCenter) {
  it::StartUp();
  const std::string out = it::TestFolder() + "order.txt";
  TEarth earth;
  TGISProject project(nullptr, &earth, XTerrova);
  project.ScenarioEngine()->SetFirstScenario(terrova::test::StartOrderScenario(out));
  project.ScenarioEngine()->RunFirstScenario();
  ASSERT_EQ(project.ScenarioEngine()->Status(), ssRunOK);
  const AnsiString seen = it::ReadFile(out);
  EXPECT_EQ(seen.substr(0, seen.find_first_of("\r\n")), terrova::test::kStartOrderSeen);
}

}  // namespace
