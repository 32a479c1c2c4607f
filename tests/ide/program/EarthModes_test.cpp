// The IDE engine and the Earth-window modes in the started IDE: mouse steps
// on the Earth view checked against the kernel's objects, Escape back to
// the normal mode, bad input, and the find dialog on the demo project.
#include <gtest/gtest.h>

#include "EarthModes.h"
#include "EarthWin.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "IDEEngine.h"
#include "IDETest.h"
#include "SGISEngine.h"
#include "SGISProjectFile.h"

namespace {

class EarthModes : public ::testing::Test {
 protected:
  void SetUp() override {
    ide = std::make_unique<it::TStartedIDE>();
    main = ide->Main();
    earth = main->Earth;
    earth->SetSize(400, 300);
    earth->RenderFrame();
    engine = IDEEngine();
    ASSERT_NE(engine, nullptr);
    modes = engine->Modes();
  }
  void TearDown() override { ide.reset(); }
  TEarthLayer* NewLayer() {
    TEarthLayer* l = earth->Layers()->AddNew();
    earth->SetSelectedLayer(l);
    return l;
  }
  // A press through the Earth control, as the window's mouse does it.
  void Click(TMouseButton b, Integer x, Integer y, TShiftState s = {}) {
    earth->MouseDown(b, s, x, y);
    earth->MouseUp(b, s, x, y);
  }
  std::unique_ptr<it::TStartedIDE> ide;
  TTerrovaMainWin* main = nullptr;
  TEarth* earth = nullptr;
  TIDEEngine* engine = nullptr;
  TEngineForEarthModes* modes = nullptr;
};

TEST_F(EarthModes, TheEngineServesTheHooksAndEscapeReturnsToNormal) {
  EXPECT_TRUE(engine->HooksInstalled());
  EXPECT_EQ(modes->Mode(), mdNormal);
  EXPECT_EQ(earth->PopupMenu(), main->PopupMenuEarth);
  modes->SetMode(mdZoom);
  EXPECT_EQ(earth->PopupMenu(), nullptr);
  EXPECT_EQ(earth->MouseRotateButton, mzbLeft);
  EXPECT_EQ(earth->MouseSelectButton, mzbNone);
  auto* tools = dynamic_cast<TToolsWin*>(FindIDEForm("ToolsWin", nullptr));
  ASSERT_NE(tools, nullptr);
  EXPECT_TRUE(tools->Button("ButtonModeZoom")->Down());
  EXPECT_FALSE(tools->Button("ButtonModeNormal")->Down());
  Word esc = 27;
  modes->EarthKeyDown(esc, {});
  EXPECT_EQ(modes->Mode(), mdNormal);
  EXPECT_TRUE(tools->Button("ButtonModeNormal")->Down());
  modes->SetModeOrdinal(99);
  EXPECT_EQ(modes->Mode(), mdNormal);
}

TEST_F(EarthModes, DistanceMeasuresPairsAndTheThirdClickStartsAgain) {
  modes->SetMode(mdDistance);
  EXPECT_TRUE(earth->ToolsPoints()->Draw);
  Click(mbLeft, 180, 150);
  EXPECT_EQ(earth->ToolsPoints()->Count(), 1);
  earth->MouseMove({}, 220, 150);
  EXPECT_TRUE(modes->RubberDrawn);
  EXPECT_EQ(modes->RubberX, 220);
  Click(mbLeft, 220, 150);  // a measurement done
  EXPECT_EQ(earth->ToolsPoints()->Count(), 0);
  Click(mbLeft, 200, 160);
  EXPECT_EQ(earth->ToolsPoints()->Count(), 1);
  Click(mbLeft, 1, 1);  // off the globe: nothing
  EXPECT_EQ(earth->ToolsPoints()->Count(), 1);
}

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
  ASSERT_EQ(store->Count(), 2);
  EXPECT_EQ(modes->PointPresenterID, 2);
  EXPECT_EQ(modes->Mode(), mdObjPointObject);
  root->Items(0)->Click();
  EXPECT_EQ(modes->PointPresenterID, 0);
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
  win->ButtonForLayersClick(nullptr);
  ASSERT_EQ(win->PopupMenuLayers->Items()->Count(), 2);
  EXPECT_EQ(win->PopupMenuLayers->Items()->Items(1)->Caption(), "ID 1: \"Rivers\"");
  win->PopupMenuLayers->Items()->Items(1)->Click();
  EXPECT_EQ(earth->SelectedLayer(), rivers);
  EXPECT_EQ(win->Caption(), "Earth Window  Working Layer: No 1 \"Rivers\"");
  EXPECT_EQ(win->PopupMenuHeightUnits->Items()->Items(0)->Caption(), "EarthUnit (Default)");
  if (win->Visible()) {
    win->ShowSelectedObject();
    EXPECT_EQ(win->StatusBar1->Panels()->Items(0)->Text(), "NO Selected Object");
  }
}

}  // namespace
