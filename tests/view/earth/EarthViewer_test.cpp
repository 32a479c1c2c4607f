// The viewer's window under the offscreen platform: the demo world on screen,
// the scroll bars, and the gestures driven by synthetic Qt mouse events, with
// the cache of loaded objects watched while the frames are drawn.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QRect>
#include <QScrollBar>
#include <QString>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../../tools/GisTool.h"
#include "../../../tools/GisView.h"
#include "ChildProgram.h"
#include "EarthSquares.h"
#include "Messages.h"
#include "TestFiles.h"

namespace fs = std::filesystem;
using terrova::gistool::TViewForm;

namespace {
constexpr Integer D = GU_DEGREE;

// A file in the test's own folder (its tools read what another test may write too).
fs::path OutFile(const char* name) { return fs::path(terrova::test::OwnTestFolder("earth_viewer")) / name; }

// The viewer window on the demo world's countries, shown.
struct Viewer {
  TViewForm* form;
  TEarth* earth;
  bool demo = false;
  Viewer(Integer width, Integer height, const char* projection = "TSphericalPrj", Integer cacheKiB = 10240) {
    form = new TViewForm(Application);
    form->TerminateOnClose = false;
    earth = form->Earth;
    earth->SetCacheCapacity(cacheKiB);
    form->SetClientWidth(width);
    form->SetClientHeight(height);
    earth->Projection()->SetProjectionClass(projection);
    fs::path world = fs::path(TERROVA_SOURCE_DIR) / "data/demo/world/naturalearth_lowres.shp";
#ifdef TERROVA_HAVE_LAYER_FILES
    demo = fs::exists(world) && terrova::gistool::OpenLayerFile(*earth, world.string(), "test");
#endif
    if (!demo) Squares(*earth, "land", {{0, -10}, {60, 20}, {-100, 30}}, TColor(0x9AD2B4));
    form->ShowView(true);
    Application->ProcessMessages();
  }
  ~Viewer() { form->Free(); }
  QWidget* Widget() const { return earth->Widget(); }
  TEarthObjectStore* Objects() const { return earth->Layers()->Layer(0)->ObjectsOrNil(); }
  Extended Scale() const { return earth->Projection()->ScaleFactor(); }
  TPointLL Centre() const {
    TPointLL c;
    EXPECT_TRUE(earth->MouseXYToLL(earth->ClientWidth() / 2, earth->ClientHeight() / 2, c));
    return c;
  }
};

// A mouse event as the window system gives it, through Qt's event delivery.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}
void Press(QWidget* w, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
  Mouse(w, QEvent::MouseButtonPress, at, b, held | b);
}
void Drag(QWidget* w, QPoint to, Qt::MouseButtons held) { Mouse(w, QEvent::MouseMove, to, Qt::NoButton, held); }
void Release(QWidget* w, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
  Mouse(w, QEvent::MouseButtonRelease, at, b, held & ~Qt::MouseButtons(b));
}
void Wheel(QWidget* w, QPoint at, int delta) {
  QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
}

QScrollBar* Bar(TScrollBar* b) { return b ? qobject_cast<QScrollBar*>(b->Widget()) : nullptr; }

// Whether every object of the store is loaded (none was unloaded to its stored record).
Integer LoadedObjects(TEarthObjectStore* s) {
  TList loaded;
  s->ListActiveObjects(&loaded);
  return loaded.Count();
}
}  // namespace

TEST(EarthViewer, ShowsTheDemoWorld) {
  Viewer v(800, 500);
  // The bars take their room beside the picture.
  EXPECT_EQ(v.earth->ClientWidth(), 784);
  EXPECT_EQ(v.earth->ClientHeight(), 484);
  EXPECT_EQ(v.earth->Bitmap()->Width(), 784);
  EXPECT_EQ(v.earth->Bitmap()->Height(), 484);
  ASSERT_NE(Bar(v.earth->HorzScrollBar()), nullptr);
  EXPECT_TRUE(Bar(v.earth->HorzScrollBar())->isVisible());
  EXPECT_TRUE(Bar(v.earth->VertScrollBar())->isVisible());
  QImage shot = terrova::GrabControl(v.form);
  ASSERT_TRUE(shot.save(QString::fromStdString(OutFile("viewer-world.png").string())));
  ASSERT_EQ(shot.width(), 800);
  ASSERT_EQ(shot.height(), 500);
  EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0x081030u) << "the window background";
  EXPECT_NE(shot.pixel(392, 242) & 0xFFFFFF, 0x081030u) << "the globe in the middle";
  EXPECT_NE(shot.pixel(792, 100) & 0xFFFFFF, 0x081030u) << "the vertical bar at the right";
  // Land (the countries' fill) covers a good part of the visible hemisphere.
  Integer land = 0;
  for (int y = 0; y < 484; ++y)
    for (int x = 0; x < 784; ++x) land += (shot.pixel(x, y) & 0xFFFFFF) == 0xB4D29Au;
  EXPECT_GT(land, 784 * 484 / 40) << (v.demo ? "the demo world" : "the squares");
  // The whole globe is in view: the bars have nothing to scroll.
  EXPECT_FALSE(v.earth->HorzScrollBar()->Enabled());
  EXPECT_FALSE(v.earth->VertScrollBar()->Enabled());
}

TEST(EarthViewer, ScrollBarsPanTheView) {
  Viewer v(800, 500, "TCartesianPrj");
  TEarth& e = *v.earth;
  const Extended fit = v.Scale();
  QScrollBar* horz = Bar(e.HorzScrollBar());
  QScrollBar* vert = Bar(e.VertScrollBar());
  ASSERT_TRUE(horz && vert);
  EXPECT_FALSE(e.HorzScrollBar()->Enabled()) << "the whole map is in view";
  e.Projection()->SetScaleFactor(fit * 4);
  ASSERT_TRUE(e.HorzScrollBar()->Enabled());
  ASSERT_TRUE(e.VertScrollBar()->Enabled());
  const TEarthScrollInfo h = e.HorzScroll, vs = e.VertScroll;
  EXPECT_EQ(h.Min, -180 * D);
  EXPECT_EQ(h.Max, 180 * D);
  EXPECT_NEAR(h.Page, 90 * D, D) << "a quarter of the width";
  EXPECT_EQ(vs.Min, -90 * D);
  EXPECT_EQ(vs.Max, 90 * D);
  EXPECT_EQ(horz->value(), h.Pos);
  EXPECT_EQ(horz->pageStep(), h.Page);

  struct Case {
    const char* name;
    QScrollBar* bar;
    QAbstractSlider::SliderAction action;
    double dLon, dLat;  // degrees the centre moves
  };
  const double line = h.Page / 20.0 / D, page = vs.Page / 2.0 / D;
  for (const Case& k : {Case{"line right", horz, QAbstractSlider::SliderSingleStepAdd, line, 0},
                        Case{"line left", horz, QAbstractSlider::SliderSingleStepSub, -line, 0},
                        Case{"page down", vert, QAbstractSlider::SliderPageStepAdd, 0, -page},
                        Case{"page up", vert, QAbstractSlider::SliderPageStepSub, 0, page}}) {
    SCOPED_TRACE(k.name);
    TPointLL before = v.Centre();
    k.bar->triggerAction(k.action);
    TPointLL after = v.Centre();
    EXPECT_NEAR((after.iLongX - double(before.iLongX)) / D, k.dLon, 0.05);
    EXPECT_NEAR((after.iLatY - double(before.iLatY)) / D, k.dLat, 0.05);
    EXPECT_EQ(k.bar->value(), (k.bar == horz ? e.HorzScroll : e.VertScroll).Pos) << "the bar shows the view";
  }
  // Dragging the thumb to the left end shows the map's west edge.
  horz->setSliderDown(true);
  horz->setSliderPosition(horz->minimum());
  horz->setSliderDown(false);
  TPoint west;
  ASSERT_TRUE(e.LLToMouseXY(-180 * D, 0, west));
  EXPECT_NEAR(west.X, 0, 2);
  // The repaint shows the moved view.
  Application->ProcessMessages();
  EXPECT_FALSE(e.FullRedrawPending());

  // Without bars the picture is the whole control.
  e.SetScrollBars(ssNone);
  EXPECT_EQ(e.ClientWidth(), e.Width());
  EXPECT_EQ(e.Bitmap()->Width(), e.Width());
  EXPECT_FALSE(horz->isVisible());
  e.SetScrollBars(ssVertical);
  EXPECT_EQ(e.ClientWidth(), e.Width() - 16);
  EXPECT_EQ(e.ClientHeight(), e.Height());
  EXPECT_TRUE(vert->isVisible());
  EXPECT_FALSE(horz->isVisible());
}

TEST(EarthViewer, SyntheticMouseGestures) {
  Viewer v(800, 500);
  TEarth& e = *v.earth;
  QWidget* w = v.Widget();
  ASSERT_NE(w, nullptr);
  const Extended fit = v.Scale();

  // A press of another button during the zoom drag cancels it: nothing zooms.
  Press(w, {300, 150}, Qt::RightButton, Qt::NoButton);
  EXPECT_TRUE(e.Zooming());
  Drag(w, {420, 260}, Qt::RightButton);
  Press(w, {420, 260}, Qt::LeftButton, Qt::RightButton);
  EXPECT_FALSE(e.Zooming());
  Release(w, {420, 260}, Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
  Release(w, {420, 260}, Qt::RightButton, Qt::RightButton);
  Application->ProcessMessages();
  EXPECT_EQ(v.Scale(), fit);

  // A right drag zooms to the rectangle, also one dragged up and to the left.
  Press(w, {440, 280}, Qt::RightButton, Qt::NoButton);
  Drag(w, {392 - 60, 242 - 40}, Qt::RightButton);
  Release(w, {392 - 60, 242 - 40}, Qt::RightButton, Qt::RightButton);
  Application->ProcessMessages();
  EXPECT_NEAR(double(v.Scale() / fit), 484.0 / 78, 0.02) << "the rectangle's height fills the picture";
  EXPECT_TRUE(e.HorzScrollBar()->Enabled()) << "zoomed in, the bars scroll";
  ASSERT_TRUE(terrova::GrabControl(v.form).save(QString::fromStdString(OutFile("viewer-zoomed.png").string())));

  // The wheel zooms by a quarter a notch.
  Extended before = v.Scale();
  Wheel(w, {392, 242}, 120);
  EXPECT_NEAR(double(v.Scale() / before), 1.25, 1e-6);

  // The middle button drags the map along.
  Integer xo = e.Projection()->XOrigin();
  Press(w, {400, 250}, Qt::MiddleButton, Qt::NoButton);
  Drag(w, {450, 250}, Qt::MiddleButton);
  Release(w, {450, 250}, Qt::MiddleButton, Qt::MiddleButton);
  EXPECT_NEAR(e.Projection()->XOrigin() - xo, 50, 1);
  EXPECT_FALSE(v.form->Panning());

  // A left drag turns the globe so that the point under the mouse follows it.
  e.Projection()->SetScaleFactor(0);
  TPointLL grabbed;
  ASSERT_TRUE(e.MouseXYToLL(392, 242, grabbed));
  Press(w, {392, 242}, Qt::LeftButton, Qt::NoButton);
  Drag(w, {452, 262}, Qt::LeftButton);
  Release(w, {452, 262}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_FALSE(e.Rotating());
  TPointLL under;
  ASSERT_TRUE(e.MouseXYToLL(452, 262, under));
  EXPECT_NEAR(under.iLongX, grabbed.iLongX, D);
  EXPECT_NEAR(under.iLatY, grabbed.iLatY, D);

  // A left click on land selects the country there and names it in the caption.
  TEarthObjectStore* s = v.Objects();
  ASSERT_GT(s->Count(), 0);
  TEarthObject* target = nullptr;
  TPoint at;
  bool found = false;
  for (Integer i = 0; i < s->Count() && !found; ++i) {
    TEarthObject* o = s->GetObject(i);
    TMER m = o->GetObjectMER();
    TPointLL c{WrapAdd(m.iLongX, m.iWidthX / 2), WrapAdd(m.iLatY, m.iHeightY / 2)};
    if (e.LLToMouseXY(c.iLongX, c.iLatY, at) && at.X > 0 && at.Y > 0 && at.X < e.ClientWidth() &&
        at.Y < e.ClientHeight() && e.Layers()->ObjectAtXY(at.X, at.Y) == o)
      target = o, found = true;
  }
  ASSERT_TRUE(found) << "an object whose middle is on it and in view";
  Press(w, {at.X, at.Y}, Qt::LeftButton, Qt::NoButton);
  Release(w, {at.X, at.Y}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(e.SelectedObject(), target);
  EXPECT_EQ(v.form->Caption(), "gis-view: " + target->Title());
}

TEST(EarthViewer, CacheCapacityZeroNeverUnloads) {
  struct Case {
    Integer capacityKiB;
    bool allStay;
  };
  for (const Case& k : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(k.capacityKiB);
    Viewer v(640, 400, "TSphericalPrj", k.capacityKiB);
    if (!v.demo) GTEST_SKIP() << "the demo world's shape files are not read in this build";
    QWidget* w = v.Widget();
    TEarthObjectStore* s = v.Objects();
    // Frames after zooms and turns, as a person would make them.
    for (int i = 0; i < 3; ++i) {
      Press(w, {200 + 10 * i, 120}, Qt::RightButton, Qt::NoButton);
      Drag(w, {440, 300}, Qt::RightButton);
      Release(w, {440, 300}, Qt::RightButton, Qt::RightButton);
      Application->ProcessMessages();
      Press(w, {300, 200}, Qt::LeftButton, Qt::NoButton);
      Drag(w, {340, 210}, Qt::LeftButton);
      Release(w, {340, 210}, Qt::LeftButton, Qt::LeftButton);
      Application->ProcessMessages();
      v.earth->Projection()->SetScaleFactor(0);
      Application->ProcessMessages();
    }
    // The whole map was drawn: every object was read at least once.
    if (k.allStay) {
      EXPECT_EQ(LoadedObjects(s), s->Count());
      EXPECT_GT(v.earth->CacheMemoryUsed(), 1024);
    } else {
      // Only the selected country and the one read last outlive the frames.
      EXPECT_LE(LoadedObjects(s), 2);
    }
  }
}

namespace {
constexpr QRgb kSpace = 0x081030;  // the viewer's background

// The box of the pixels that are not the background; empty when there are none.
QRect MapBox(const QImage& shot) {
  QRect box;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if ((shot.pixel(x, y) & 0xFFFFFF) != kSpace) box |= QRect(x, y, 1, 1);
  return box;
}

// The whole map is inside the picture (its border is background) and fills
// it across one axis, centred unless the scale bar is drawn beside it; a map
// too tall for a view fills the height.
void ExpectWholeMap(const QImage& shot, bool tooTall, bool centred = true) {
  QRect box = MapBox(shot);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_GE(box.left(), 1);
  EXPECT_LE(box.right(), shot.width() - 2);
  if (centred) {
    EXPECT_NEAR(box.left() + box.right(), shot.width() - 1, 2) << "centred";
  }
  if (tooTall) {
    EXPECT_EQ(box.height(), shot.height());
    return;
  }
  EXPECT_GE(box.top(), 1);
  EXPECT_LE(box.bottom(), shot.height() - 2);
  if (centred) {
    EXPECT_NEAR(box.top() + box.bottom(), shot.height() - 1, 2) << "centred";
  }
  EXPECT_TRUE(box.width() >= shot.width() - 8 || box.height() >= shot.height() - 8)
      << box.width() << " x " << box.height() << " of " << shot.width() << " x " << shot.height();
}

// Runs a tool; its exit code, and what it wrote on stdout and on stderr.
struct TRun {
  int code = -1;
  std::string out, err;
};
TRun RunTool(const std::string& tool, const std::string& args) {
  TRun r;
  fs::path errFile = OutFile(("stderr-" + std::to_string(getpid()) + ".txt").c_str());
  std::string cmd = "QT_QPA_PLATFORM=offscreen " + (fs::path(TERROVA_BINARY_DIR) / "bin" / tool).string() + " " + args +
                    " 2>'" + errFile.string() + "'";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream in(errFile);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  fs::remove(errFile);
  return r;
}
bool ToolBuilt(const char* tool) { return fs::exists(fs::path(TERROVA_BINARY_DIR) / "bin" / tool); }

// A small surface texture, as the tools take it.
std::string TextureFile() {
  fs::path f = OutFile("texture.bmp");
  TBitmap32 t;
  t.SetSize(8, 4);
  t.Clear(clRed32);
  t.SaveToFile(f.string());
  return f.string();
}
}  // namespace

// The viewer's window is the program's main form: running shows and paints
// it, and ends only once the window is closed.
TEST(EarthViewer, RunsUntilTheWindowIsClosed) {
  TApplication* saved = Application;
  auto* app = new TApplication(nullptr);
  Application = app;
  TViewForm* form = terrova::gistool::NewViewForm(400, 300);
  EXPECT_EQ(app->MainForm(), form);
  Squares(*form->Earth, "land", {{0, -10}, {60, 20}}, TColor(0x9AD2B4));
  form->ShowView(true);
  QImage shot;
  QElapsedTimer clock;
  clock.start();
  QTimer::singleShot(300, [&] {
    shot = terrova::GrabControl(form);
    form->Close();
  });
  app->Run();
  EXPECT_GE(clock.elapsed(), 290) << "Run waits for the window";
  EXPECT_TRUE(app->Terminated());
  terrova::SetApplicationTerminated(false);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, kSpace);
  EXPECT_NE(shot.pixel(192, 142) & 0xFFFFFF, kSpace) << "the globe is painted";
  Application = saved;
  app->Free();
}

// gis-view with a screen stays open: it is running after a few seconds.
TEST(EarthViewer, GisViewStaysOpen) {
  if (!ToolBuilt("gis-view")) GTEST_SKIP() << "gis-view is not built";
  fs::path view = OutFile("stays-open.env");
  {
    TEarth e;
    e.SetSize(300, 200);
    e.SaveEnvironmentToFile(view.string());
  }
  std::string tool = (fs::path(TERROVA_BINARY_DIR) / "bin" / "gis-view").string();
  terrova::test::TChildProgram viewer(tool, {view.string(), "--size", "320x240"});
  EXPECT_EQ(viewer.WaitExit(3000), -1) << "gis-view ended";
}

// The whole map, whatever the projection's shape, fits the picture. A view
// spans at most 2^31 - 1 earth units across its longer side, so a disc of the
// whole world fits only a picture about as high as wide, and Mercator's map,
// to 89.99999981 degrees, is taller than any: it fills the height, cut.
TEST(EarthViewer, TheWholeMapFitsInEveryProjection) {
  for (TClass model : terrova::ProjectionModelClasses())
    for (auto [w, h] : {std::pair{300, 300}, std::pair{300, 280}}) {
      SCOPED_TRACE(std::string(model->Name) + " " + std::to_string(w) + "x" + std::to_string(h));
      TEarth e;
      e.SetSize(w, h);
      e.SetColor(TColor(0x301008));
      e.ScaleShower()->SetVisible(false);
      e.Grid()->SetDrawMode(gdNone);
      e.Projection()->SetProjectionClass(model->Name);
      terrova::gistool::FitWholeMap(e);
      e.RenderFrame();
      ExpectWholeMap(terrova::ToQImageCopy(*e.Bitmap()), AnsiString(model->Name) == "TMercatorPrj");
    }
}

TEST(EarthViewer, GisRenderFitsTheWholeMap) {
  if (!ToolBuilt("gis-render")) GTEST_SKIP() << "gis-render is not built";
  const std::string texture = TextureFile();
  for (const char* projection : {"albers", "bonne", "mercator", "azimuthal"}) {
    SCOPED_TRACE(projection);
    fs::path png = OutFile((std::string("whole-") + projection + ".png").c_str());
    TRun r = RunTool("gis-render", std::string("--projection ") + projection + " --size 300x300 --texture '" + texture +
                                       "' --out '" + png.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    ExpectWholeMap(QImage(QString::fromStdString(png.string())), std::string(projection) == "mercator", false);
  }
}

// Both tools give their usage on --help, and every fault names what is wrong.
TEST(EarthViewer, ToolsAnswerHelpAndNameTheirFaults) {
  if (!ToolBuilt("gis-render") || !ToolBuilt("gis-view")) GTEST_SKIP() << "the tools are not built";
  for (const char* tool : {"gis-render", "gis-view"}) {
    SCOPED_TRACE(tool);
    TRun r = RunTool(tool, "--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind(std::string("usage: ") + tool, 0), 0u) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
  const std::string texture = TextureFile(), missing = OutFile("no-such.shp").string();
  const std::string garbage = OutFile("garbage.shp").string(), out = OutFile("faults.png").string();
  std::ofstream(garbage) << "not a shape file";
  struct Case {
    const char* tool;
    std::string args;
    int code;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"gis-render",
       "--projection lambert --texture '" + texture + "' --out '" + out + "'",
       2,
       {"unknown projection 'lambert'", "mercator", "TAlbersEqualAreaConicPrj"}},
      {"gis-view", "--projection lambert --png '" + out + "' '" + garbage + "'", 2, {"unknown projection 'lambert'"}},
      {"gis-render", "--size 800 --out x.png", 2, {"--size takes WxH", "'800'", "usage: gis-render"}},
      {"gis-render", "--scale 5 --out x.png", 2, {"--scale takes", "'5'"}},
      {"gis-render", "--bogus", 2, {"unknown argument '--bogus'"}},
      {"gis-render", "--layer", 2, {"--layer needs a value"}},
      {"gis-render", "--layer '" + missing + "'", 2, {"no --out PNG given"}},
      {"gis-render", "--layer '" + missing + "' --out '" + out + "'", 1, {"no file " + missing}},
      {"gis-render", "--layer '" + garbage + "' --out '" + out + "'", 1, {garbage}},
      {"gis-render", "--texture '" + missing + "' --out '" + out + "'", 1, {"no file " + missing}},
      {"gis-render",
       "--texture '" + texture + "' --out '/no/such/folder/x.png'",
       1,
       {"cannot write /no/such/folder/x.png", "no folder /no/such/folder"}},
      {"gis-view", "", 2, {"no file to show"}},
      {"gis-view", "--size 0x10 a.shp", 2, {"--size takes WxH", "'0x10'"}},
      {"gis-view", "'" + OutFile("no-such.env").string() + "'", 1, {"no file " + OutFile("no-such.env").string()}},
      {"gis-view", "--png '" + out + "' '" + garbage + "'", 1, {garbage}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.tool) + " " + k.args);
    TRun r = RunTool(k.tool, k.args);
    EXPECT_EQ(r.code, k.code) << r.err;
    for (const std::string& text : k.says) EXPECT_NE(r.err.find(text), std::string::npos) << text << " in " << r.err;
  }
}
