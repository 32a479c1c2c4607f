#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <unistd.h>

#include "GIS_ClassesLayers.h"
#include "GIS_ClassesPresenters.h"
#include "GIS_Earth.h"
#include "KernelImports.h"
#include "KernelTest.h"
#include "ProjectTest.h"
#include "QuillScripter.h"
#include "SGISProjectFile.h"
#include "SGTimeEventsEngine.h"
#include "SScenarioEngine.h"

namespace {

const std::string kDemo = std::string(TERROVA_SOURCE_DIR) + "/data/demo/demo.jpj";

// The demo's scenarios call the kernel through its import units, as in the player.
class DemoProject : public ProjectTestBase {
 protected:
  static void SetUpTestSuite() {
    ProjectTestBase::SetUpTestSuite();
    InitKernelImports();
  }
  static void TearDownTestSuite() {
    DoneKernelImports();
    ProjectTestBase::TearDownTestSuite();
  }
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

// Countries and cities are titled by their names and drawn with titles, each
// layer through presenters of its own: the countries' polygons with a fill of
// their own, the places with dots and their names beside them.
TEST_F(DemoProject, LayersAreTitledAndHaveTheirOwnPresenters) {
  Project.LoadFromFile(kDemo, 3);
  ASSERT_EQ(Earth.Layers()->Count(), 2);
  struct {
    const char* Layer;
    const char* Title;
    const char* PresenterClass;
  } kLayers[] = {{"Countries", "France", "TPolygonPresenter"}, {"Cities", "Tokyo", "TPointPresenter"}};
  for (Integer l = 0; l < 2; ++l) {
    TEarthLayer* layer = Earth.Layers()->Layer(l);
    SCOPED_TRACE(layer->Name());
    EXPECT_EQ(layer->Name(), kLayers[l].Layer);
    EXPECT_TRUE(layer->ShowTitles());
    ASSERT_GE(layer->Presenters()->Count(), 1);
    bool found = false;
    for (Integer i = 0; i < layer->Objects()->Count(); ++i) {
      TEarthObject* o = layer->Objects()->GetObject(i);
      EXPECT_FALSE(o->Title().empty()) << i;
      EXPECT_NE(o->Title(), "New Object") << i;
      found |= o->Title() == kLayers[l].Title;
      TEarthPresenter* p = layer->FindPresenter(o->PresenterID());
      ASSERT_NE(p, nullptr) << i;
      EXPECT_EQ(p->Parent(), layer->Presenters()) << i;
      EXPECT_EQ(p->ClassName(), kLayers[l].PresenterClass) << i;
      EXPECT_NE(p->TitleAlignment(), TTitleAlignment::taNone) << i;
      EXPECT_FALSE(p->Hidden()) << i;
    }
    EXPECT_TRUE(found) << kLayers[l].Title;
  }
}

// The demo read onto a view control and written again is the same file, the
// control's own published settings included.
class DemoProjectFile : public ProjectTestBase {};
TEST_F(DemoProjectFile, ReadAndWrittenAgainIsTheSameFile) {
  kt::MessageSink messages;
  TEarth earth;
  earth.SetName("Earth");
  earth.SetSize(1024, 768);
  TGISProject project(nullptr, &earth, XTerrova);
  project.SetBuildWithVersion("2.350");  // the version of the program that saves
  project.LoadFromFile(kDemo, 3);
  EXPECT_EQ(earth.Width(), 1024);
  EXPECT_EQ(earth.CacheCapacity(), 10240);
  std::string out = kt::OutputDir("demo_again_" + std::to_string(getpid())) + "/demo.jpj";
  project.SaveToFile(out);
  auto bytes = [](const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(bytes(out) == bytes(kDemo));
  std::filesystem::remove_all(std::filesystem::path(out).parent_path());
}

// gis-view opens the demo with its layers and its view: the whole globe at the
// size it was saved with, the countries in their colour on the sea's colour,
// the places as dots, and the names of both.
TEST(DemoProjectView, GisViewShowsTheDemo) {
  std::string tool = std::string(TERROVA_BINARY_DIR) + "/bin/gis-view";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "gis-view is not built";
  std::string png = kt::OutputDir("demo_view_" + std::to_string(getpid())) + "/demo.png";
  std::string cmd = tool + " " + kDemo + " --size 1024x768 --png " + png + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QImage b(QString::fromStdString(png));
  ASSERT_EQ(b.width(), 1024);
  ASSERT_EQ(b.height(), 768);
  std::map<QRgb, int> colours;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) ++colours[b.pixel(x, y) | 0xFF000000u];
  int land = colours[qRgb(0xB4, 0xD2, 0x9A)], sea = colours[qRgb(0x1E, 0x4A, 0x7A)],
      space = colours[qRgb(0x08, 0x10, 0x30)], dots = colours[qRgb(0xFF, 0x00, 0x00)];
  int all = b.width() * b.height();
  EXPECT_GT(land, all / 20);
  EXPECT_GT(sea, all / 20);
  EXPECT_GT(space, all / 20);  // a whole globe in the window
  EXPECT_GT(dots, 50);
  EXPECT_GT(colours[qRgb(0x30, 0x30, 0x30)], 300);  // the countries' names
  EXPECT_GT(colours[qRgb(0x60, 0x00, 0x00)], 300);  // the places' names
  std::filesystem::remove_all(std::filesystem::path(png).parent_path());
}

}  // namespace
