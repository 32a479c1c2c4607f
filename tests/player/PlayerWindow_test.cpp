// The player and presentation windows: where their project comes from, the
// status panels, the keys, the actions and what bad project files leave.
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#include "DialogService.h"
#include "ExtCtrls.h"
#include "GIS_ClassesProjection.h"
#include "GIS_KernelServices.h"
#include "PlayerAbout.h"
#include "PlayerForms.h"
#include "PlayerModule.h"
#include "PlayerTest.h"
#include "ProjectInfo.h"
#include "QJFullScreenMaker.h"
#include "SGISEngine.h"
#include "SGISModule.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"

namespace {

// The demo project's bytes with the trailer's Int32 at offset `at` set.
AnsiString DemoWithTrailerField(size_t at, int32_t value) {
  AnsiString bytes = pt::ReadFile(pt::DemoProject());
  // The trailer is the last ProjectTrailerSize bytes. With 72 of them, offset 60 lies 12 bytes
  // before the end of the file. The copy avoids any demand on alignment.
  std::memcpy(bytes.data() + bytes.size() - ProjectTrailerSize + at, &value, 4);
  return bytes;
}

// The reading counterpart of DemoWithTrailerField. The positions it returns count from the start
// of the image.
int32_t TrailerField(const AnsiString& image, size_t at) {
  int32_t v;
  std::memcpy(&v, image.data() + image.size() - ProjectTrailerSize + at, 4);
  return v;
}

// Collects the kernel's messages while it lives.
struct Messages {
  std::vector<AnsiString> Texts;
  void Msg(TObject*, const AnsiString& text, Integer) { Texts.push_back(text); }
  // The whole text has to match, quotes and arrow included.
  bool Has(const AnsiString& text) const { return std::find(Texts.begin(), Texts.end(), text) != Texts.end(); }
};

// Closes the next modal window as soon as it runs its loop.
template <class F> void WhenModal(F f) {
  // A modal call blocks the test, so the action must be queued before the window is opened. The
  // zero timer then fires from the window's own event loop. The callable is captured by value
  // because this function has returned by then.
  QTimer::singleShot(0, [f] { f(); });
}

class PlayerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    pt::StartUp();
    dir = pt::TestFolder();
  }
  // The plain player's forms with these arguments, the window shown.
  TTerrovaFormForPlayer* Open(std::vector<AnsiString> args) {
    // The new forms are built before the assignment frees the old ones, whose destructor would
    // then clear the arguments and flag just set. A test that opens more than once must therefore
    // call forms.reset() first.
    forms = std::make_unique<pt::TStartedForms>(TargetNone, std::move(args));
    auto* w = forms->Find<TTerrovaFormForPlayer>();
    w->Show();
    pt::Pump();
    return w;
  }
  std::string dir;
  // Held by the fixture so that the window returned by Open stays alive until the test ends or
  // resets it.
  std::unique_ptr<pt::TStartedForms> forms;
};

TEST_F(PlayerWindow, LoadsTheProjectNamedOnTheCommandLineWhateverTheCaseOfItsExtension) {
  for (const char* name : {"demo.jpj", "DEMO.JPJ", "Demo.jPj"}) {
    // The name is written in the same case as it is passed, so the file is found on a
    // case-sensitive file system too and only the extension check is being tested.
    std::string file = dir + "/" + name;
    pt::WriteFile(file, pt::ReadFile(pt::DemoProject()));
    TTerrovaFormForPlayer* w = Open({file});
    EXPECT_EQ(w->Caption(), "Terrova Player :" + file) << name;
    EXPECT_EQ(w->Earth->Layers()->Count(), 2) << name;
    EXPECT_EQ(w->Project()->FileName(), file) << name;
    EXPECT_EQ(w->Project()->Project()->AppType(), XPlayer);
    EXPECT_EQ(w->Project()->Owner(), forms->Find<TGISModule>());
    forms.reset();
  }
}

TEST_F(PlayerWindow, WithoutAProjectFileShowsAnEmptyView) {
  std::string other = dir + "/demo.env";
  // The content is a valid project, so nothing but the extension can keep it from loading. The
  // missing file covers the reverse: the right extension with nothing to read.
  pt::WriteFile(other, pt::ReadFile(pt::DemoProject()));
  const std::vector<std::vector<AnsiString>> commandLines = {{}, {other}, {dir + "/missing.jpj"}};
  for (const auto& args : commandLines) {
    TTerrovaFormForPlayer* w = Open(args);
    EXPECT_EQ(w->Caption(), "Terrova Player");
    ASSERT_TRUE(w->Project());
    EXPECT_EQ(w->Earth->Layers()->Count(), 0);
    // The hooks do not depend on a project having been loaded.
    EXPECT_TRUE(w->HooksInstalled());
    forms.reset();
  }
}

// The view's settings as the window stores them, before a project brings its own.
TEST_F(PlayerWindow, StoresItsViewSettings) {
  // Created directly and never shown, so the values are those the form has straight after its
  // creation.
  pt::TStartedForms started(TargetNone);
  auto* w = started.Find<TTerrovaFormForPlayer>();
  EXPECT_EQ(w->ClientWidth(), 528);
  EXPECT_EQ(w->ClientHeight(), 451);
  TEarthProjection* p = w->Earth->Projection();
  EXPECT_EQ(p->ProjectionClass(), "TSphericalPrj");
  EXPECT_NEAR(double(p->CenterLatitude()), 23.5, 1e-9);
  EXPECT_NEAR(double(p->XRotation()), 23.5, 1e-9);
  EXPECT_EQ(w->Earth->SurfaceColor(), TColor(16744576));
  EXPECT_EQ(w->Earth->MouseZoomButton, mzbNone);
  EXPECT_EQ(w->StatusBar1->Panels()->Count(), 2);
  EXPECT_EQ(w->StatusBar1->Panels()->Items(0)->Width(), 120);
  EXPECT_EQ(w->StatusBar1->Panels()->Items(1)->Width(), 200);
  ASSERT_EQ(w->PopupMenu1->Items()->Count(), 4);
  EXPECT_TRUE(w->PopupMenu1->Items()->Items(2)->IsLine());
  EXPECT_EQ(w->PopupMenu1->Items()->Items(3)->Caption(), "Close....");
}

TEST_F(PlayerWindow, RunsTheFirstScenarioAndShowsAltitudeAndPositionInTheStatusBar) {
  Messages messages;
  TTerrovaFormForPlayer* w;
  {
    // The scenario runs while the project is opened, so the handler has to be in place before
    // Open. `messages` is declared outside the block because it is read after the scope has ended.
    TMsgToIDEHandlerScope scope(MakeMethod<&Messages::Msg>(&messages));
    w = Open({pt::DemoProject()});
  }
  EXPECT_TRUE(messages.Has("Execute \"First Scenario\" --> OK"));
  EXPECT_EQ(w->Project()->ScenarioEngine()->Status(), ssRunOK);
  TGISEngine* engine = w->Project()->GISEngine();
  EXPECT_EQ(w->StatusBar1->Panels()->Items(0)->Text(), engine->GetAltitudeAsText());
  EXPECT_FALSE(w->StatusBar1->Panels()->Items(0)->Text().empty());

  // A mouse move over the middle of the globe.
  ASSERT_TRUE(w->Earth->Widget());
  // The centre of the bitmap is sure to lie on the globe, so the point has a geographic position
  // to show.
  const QPoint at(w->Earth->Bitmap()->Width() / 2, w->Earth->Bitmap()->Height() / 2);
  QMouseEvent move(QEvent::MouseMove, at, w->Earth->Widget()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  // sendEvent delivers the event before it returns, so the panel can be read at once without
  // pumping.
  QCoreApplication::sendEvent(w->Earth->Widget(), &move);
  AnsiString geo = w->StatusBar1->Panels()->Items(1)->Text();
  EXPECT_FALSE(geo.empty());
  EXPECT_EQ(geo, engine->GetGeoAsTextAtPoint(at.x(), at.y()));

  // The GIS engine's update hook redraws the view.
  w->Earth->ClearInvalidated();
  TGISEngine::UpdateIDE(engine);
  EXPECT_TRUE(w->Earth->Invalidated() || w->Earth->FullRedrawPending());
}

// The grabbed window shows the layers where gis-render draws them in the same view.
TEST_F(PlayerWindow, DrawsTheDemoLayersAsTheFrameRendererDoes) {
  TTerrovaFormForPlayer* w = Open({pt::DemoProject()});
  pt::Pump();
  QImage window = terrova::GrabControl(w);
  // The bitmap's size is used both to cut the globe out of the window and as the renderer's output
  // size, so a pixel at the same x and y shows the same place in both images.
  const Integer width = w->Earth->Bitmap()->Width(), height = w->Earth->Bitmap()->Height();
  QImage earth = window.copy(w->Earth->Left(), w->Earth->Top(), width, height).convertToFormat(QImage::Format_RGB32);

  TEarthProjection* p = w->Earth->Projection();
  std::string world = std::string(TERROVA_SOURCE_DIR) + "/data/demo/world/";
  std::string ref = dir + "/reference.png";
  // Centre and scale are taken from the live projection, not from constants, so the reference
  // follows whatever view the demo project stores.
  std::string command = pt::ProgramPath("gis-render") + " --layer " + world + "naturalearth_lowres.shp --layer " +
                        world + "naturalearth_cities.shp --projection globe --center " +
                        FloatToStr(p->CenterLongitude()) + "," + FloatToStr(p->CenterLatitude()) + " --scale " +
                        FloatToStr(p->ScaleFactor()) + " --size " + IntToStr(width) + "x" + IntToStr(height) +
                        " --out " + ref + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // Both images are converted to the same format so that pixel values can be compared directly.
  QImage reference = QImage(QString::fromStdString(ref)).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(reference.size(), earth.size());

  // Land is filled alike in both; titles, places and the grid cover some of it.
  const QRgb land = qRgb(0xB4, 0xD2, 0x9A);
  int refLand = 0, ourLand = 0, both = 0, refSea = 0;
  // Every fifth pixel in both directions is sampled, about one in 25, leaving out a border of two
  // pixels.
  for (int y = 2; y < height - 2; y += 5)
    for (int x = 2; x < width - 2; x += 5) {
      bool theirs = reference.pixel(x, y) == land, ours = earth.pixel(x, y) == land;
      refLand += theirs, refSea += !theirs, ourLand += ours;
      both += theirs && ours;
    }
  // Without enough land and sea in the reference, the percentages below would prove little; an
  // all-sea picture, for one, could not show that layers are drawn.
  ASSERT_GT(refLand, 1000);
  ASSERT_GT(refSea, 1000);
  // The window draws more over the land than the renderer does, so a loss is allowed: of 2000 land
  // samples in the reference, more than 1400 must be land here as well.
  EXPECT_GT(both, refLand * 70 / 100);  // the layers are drawn
  // The other direction is strict, as overlays can hide land but not add it. With 2000 land
  // samples in the window, more than 1980 must match, so at most 19 may lie elsewhere.
  EXPECT_GT(both, ourLand * 99 / 100);  // where the renderer draws them
}

TEST(PlayerZoom, ZoomInAndOutScaleTheAltitudeAndRound) {
  struct Case {
    Integer altitude, in, out;
  };
  // The factors are 0.8 and 1.2, rounded to the nearest integer. An altitude of 2 gives 1.6 and
  // 2.4, both rounding to 2, so zooming no longer changes it; 1 and 0 stay put likewise. For
  // 2147483000 zooming out would give 2576979600, more than a 32-bit Integer holds, and the
  // altitude is then kept as it was, not raised to the maximum.
  const Case cases[] = {{5, 4, 6}, {10, 8, 12}, {1113010, 890408, 1335612},          {2, 2, 2},
                        {0, 0, 0}, {1, 1, 1},   {2147483000, 1717986400, 2147483000}};
  for (const Case& c : cases) {
    EXPECT_EQ(terrova::player::ZoomedIn(c.altitude), c.in) << c.altitude;
    EXPECT_EQ(terrova::player::ZoomedOut(c.altitude), c.out) << c.altitude;
  }
}

TEST_F(PlayerWindow, TheModulesActionsZoomAndMoveThePlayersView) {
  TTerrovaFormForPlayer* w = Open({pt::DemoProject()});
  TPlayerModule* m = forms->Find<TPlayerModule>();
  TEarthProjection* p = w->Earth->Projection();
  p->SetAltitude(5);
  m->ActionZoomIn->Execute();
  EXPECT_EQ(p->Altitude(), 4);
  // Set again because zooming in left 4, and zooming out from there would give 4.8, rounded to 5.
  p->SetAltitude(5);
  m->ActionZoomOut->Execute();
  EXPECT_EQ(p->Altitude(), 6);
  p->SetAltitude(500000);
  Extended lon = p->CenterLongitude();
  m->ActionMoveRight->Execute();
  EXPECT_GT(p->CenterLongitude(), lon);
  m->ActionMoveLeft->Execute();
  // A move right followed by a move left takes the same step back; the tolerance covers
  // floating-point error in the longitude.
  EXPECT_NEAR(double(p->CenterLongitude()), double(lon), 1e-6);
  EXPECT_EQ(m->ActionAboutPlayer->Caption(), "About Player...");
  EXPECT_EQ(m->ZoomDefault->Caption(), "Reset Zoom");
  EXPECT_EQ(w->About1->Caption(), "About Player...");
  EXPECT_EQ(w->ProjectInfo1->Caption(), "View Project Informations");
}

TEST_F(PlayerWindow, EscapeLeavesThePlayerWindowOpen) {
  TTerrovaFormForPlayer* w = Open({});
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent to the globe's widget, the same route by which Escape closes the presentation window in
  // the next test.
  QCoreApplication::sendEvent(w->Earth->Widget(), &escape);
  pt::Pump();
  EXPECT_TRUE(w->Visible());
}

TEST_F(PlayerWindow, EscapeClosesThePresentationWindowAfterTheEngineSawIt) {
  TTerrovaFormForPres pres(nullptr);  // not the main window here: closing only hides it
  pres.Show();
  pt::Pump();
  ASSERT_TRUE(pres.Visible());
  ASSERT_TRUE(pres.Project());
  EXPECT_EQ(pres.Project()->Project()->AppType(), XPresentation);
  // An ordinary key passed to the handler must leave the window open, which shows that it is
  // Escape that closes it and not just any key.
  Word key = 'A';
  pres.FormKeyDown(&pres, key, {});
  EXPECT_TRUE(pres.Visible());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The key goes to the globe, not to the form, so it has to pass through the engine's view before
  // the form acts on it.
  QCoreApplication::sendEvent(pres.Earth->Widget(), &escape);
  pt::Pump();
  EXPECT_FALSE(pres.Visible());
  // Closing takes the hooks out although the window object lives on until the end of the test.
  EXPECT_FALSE(pres.HooksInstalled());
}

TEST_F(PlayerWindow, ProjectInformationShowsTheHeaderLineByLine) {
  TProjectFileHeader h{};
  // The field's size is passed along because these are fixed-size short strings inside the header.
  terrova::SetShortString(h.BuildWithVersion, sizeof h.BuildWithVersion, "2.350");
  terrova::SetShortString(h.ProjectTitle, sizeof h.ProjectTitle, "Rivers");
  terrova::SetShortString(h.Author, sizeof h.Author, "A. Cartographer");
  terrova::SetShortString(h.Description, sizeof h.Description, "The long rivers of the world.");
  h.ProjectVersion = 107;
  // Ten lines, blank ones included; the dialog's line count and the indexes 1 and 3 checked
  // further down rest on this order. The version is printed as the plain integer, 107, with no
  // point inserted.
  const std::vector<AnsiString> expected = {"",
                                            "Build with Terrova Version: 2.350",
                                            "",
                                            "Project Name:     Rivers",
                                            "Project Author:   A. Cartographer",
                                            "Project Version:  107",
                                            "",
                                            "................ Project Description ..................",
                                            "",
                                            "The long rivers of the world."};
  EXPECT_EQ(ProjectInfoLines(h), expected);

  // Through the action, from the header of the open project.
  Open({pt::DemoProject()});
  TProjectInfo* info = forms->Find<TProjectInfo>();
  // Queued before Execute, which does not return until the dialog has a modal result.
  WhenModal([info] { info->SetModalResult(mrOk); });
  forms->Find<TPlayerModule>()->ActionProjectInfo->Execute();
  EXPECT_EQ(info->Caption(), "Project Informations");
  EXPECT_EQ(info->RichEdit1->Color(), TColor(16767449));
  ASSERT_EQ(info->RichEdit1->Lines()->Count(), 10);
  EXPECT_EQ(info->RichEdit1->Lines()->Strings(3), "Project Name:     The demo world");
  EXPECT_EQ(info->RichEdit1->Lines()->Strings(1), "Build with Terrova Version: 2.350");
}

TEST_F(PlayerWindow, TheAboutWindowShowsTheVersion) {
  Open({});
  TPlayerAbout* about = forms->Find<TPlayerAbout>();
  // Closes the window through its own button, so the check that it is hidden also covers what the
  // button does.
  WhenModal([about] { about->Button1->Click(); });
  forms->Find<TPlayerModule>()->ActionAboutPlayer->Execute();
  EXPECT_FALSE(about->Visible());
  EXPECT_EQ(about->Label1->Caption(), "Terrova Player");
  // The style is a set of bits, so this also rules out italic or underline beside bold.
  EXPECT_EQ(about->Label1->Font()->Style(), FontStyleBit(fsBold));
  EXPECT_EQ(about->Label2->Caption(), "Version 2.350");
}

// ---- a project appended to the program ---------------------------------------------------------

class EmbeddedPlayer : public PlayerWindow {
 protected:
  // A program file: some bytes, then the image.
  std::string Program(const AnsiString& image) {
    std::string file = dir + "/program";
    // The 4096 bytes in front move the image within the file while the positions stored in it
    // still count from its own start. A loader that took them as positions in the file would read
    // filler.
    pt::WriteFile(file, AnsiString(4096, '\x7f') + image);
    return file;
  }
  TPlayerMainWindow* Start(const std::string& program) {
    // As in Open, the new forms are built before the old ones go, so forms.reset() must come
    // before a second Start. The trailer alone chooses the mode, and the same file is then handed
    // over as the program.
    forms =
        std::make_unique<pt::TStartedForms>(terrova::player::RunModeOf(program), std::vector<AnsiString>{}, program);
    // Searching for the common base class finds the main window in both player and presentation
    // mode.
    TPlayerMainWindow* w = forms->Find<TPlayerMainWindow>();
    w->Show();
    pt::Pump();
    return w;
  }
};

TEST_F(EmbeddedPlayer, AStandalonePlayerLoadsTheImageAtTheEndOfItsProgram) {
  // Offset 60 of the trailer is the target kind; the demo is changed to a standalone player there
  // and its project is left as it is.
  TPlayerMainWindow* w = Start(Program(DemoWithTrailerField(60, TargetPlayer)));
  EXPECT_TRUE(dynamic_cast<TTerrovaFormForPlayer*>(w));
  EXPECT_TRUE(terrova::player::ProjectInExe());
  EXPECT_EQ(w->Caption(), "The demo world");
  EXPECT_EQ(w->Earth->Layers()->Count(), 2);
  EXPECT_EQ(forms->Find<TPlayerAbout>()->Label1->Caption(), "Build With Terrova");
}

TEST_F(EmbeddedPlayer, APresentationAppliesTheProjectsFullScreenSettings) {
  AnsiString image = DemoWithTrailerField(60, TargetPresentation);
  // The full-screen block: the integer 1001, then HideTaskBar and StayOnTop.
  size_t block = size_t(TrailerField(image, 16));
  // Checks the layout before the byte is overwritten: if the demo project is saved differently,
  // the test stops here and does not corrupt some other value.
  ASSERT_EQ(image[block + 4], '\x09');  // StayOnTop: True
  image[block + 4] = '\x08';            // False
  TPlayerMainWindow* w = Start(Program(image));
  auto* pres = dynamic_cast<TTerrovaFormForPres*>(w);
  ASSERT_TRUE(pres);
  EXPECT_EQ(pres->Caption(), "The demo world");
  EXPECT_FALSE(pres->QJFullScreenMaker1->StayOnTop());
  EXPECT_EQ(pres->Project()->Project()->AppType(), XPresentation);
  EXPECT_EQ(pres->WindowState(), wsMaximized);  // the maker ran at the first paint
  EXPECT_EQ(pres->BorderStyle(), bsSizeable);
}

TEST_F(EmbeddedPlayer, ATrailerWithoutAProjectGivesAWindowWithoutOne) {
  const AnsiString demo = pt::ReadFile(pt::DemoProject());
  struct Case {
    const char* what;
    int32_t totalLength;
  };
  // Lengths that cannot describe an image in this file. The program is 4096 + demo.size() bytes
  // long, so demo.size() + 4097 is too long by exactly one; INT32_MAX also tests arithmetic close
  // to overflow.
  const Case cases[] = {{"zero length", 0},
                        {"negative length", -72},
                        {"beyond the file", int32_t(demo.size()) + 4097},
                        {"beyond the program", INT32_MAX}};
  for (const Case& c : cases) {
    AnsiString image = demo;
    int32_t target = TargetPlayer;
    // The target kind is 12 bytes before the end and the total length is the last four bytes. The
    // kind stays valid, so the player's forms are created and just the loading has nothing to work
    // on.
    std::memcpy(image.data() + image.size() - 12, &target, 4);
    std::memcpy(image.data() + image.size() - 4, &c.totalLength, 4);
    TScriptedDialogs dialogs;
    TPlayerMainWindow* w = Start(Program(image));
    EXPECT_EQ(w->Earth->Layers()->Count(), 0) << c.what;
    // Unlike a damaged project file, a trailer with no usable image is passed over without a
    // message.
    EXPECT_TRUE(dialogs.Questions().empty()) << c.what;
    forms.reset();
  }
}

// ---- bad project files --------------------------------------------------------------------------

// The demo project with one fault; the image's positions from its trailer.
struct BadProject {
  const char* what;
  AnsiString (*make)(const AnsiString& demo);
};

// The trailer is cut off together with the second half, so there is no marker left at the end.
AnsiString Truncated(const AnsiString& demo) { return demo.substr(0, demo.size() / 2); }
AnsiString TooManyElements(const AnsiString& demo) {
  AnsiString s = demo;
  int32_t count = 51;
  // Offset 8 of the trailer gives the position of the element table, whose count is the Int32 four
  // bytes in. The table itself does not grow, so the count is what must be refused.
  std::memcpy(s.data() + TrailerField(s, 8) + 4, &count, 4);
  return s;
}
AnsiString ElementsBeyondTheFile(const AnsiString& demo) {
  AnsiString s = demo;
  // Here the trailer's own pointer is changed, to 1000 bytes past the end, and the table is left
  // intact.
  int32_t at = int32_t(s.size()) + 1000;
  std::memcpy(s.data() + s.size() - ProjectTrailerSize + 8, &at, 4);
  return s;
}
AnsiString ElementBeyondTheFile(const AnsiString& demo) {
  AnsiString s = demo;
  // So close to the top of the range that adding more than 10 overflows 32 bits; a check of
  // position plus length has to allow for that.
  int32_t at = INT32_MAX - 10;
  // Twelve bytes of table header come before the first element, and its position lies 52 bytes
  // into the element, so the value is written 64 bytes after the start of the table.
  std::memcpy(s.data() + TrailerField(s, 8) + 12 + 52, &at, 4);  // the first element's position
  return s;
}
AnsiString LayerBlockBeyondTheFile(const AnsiString& demo) {
  AnsiString s = demo;
  // Offset 12 of the trailer is the layer block's position; twice the file's size is well outside
  // it.
  int32_t at = int32_t(s.size()) * 2;
  std::memcpy(s.data() + s.size() - ProjectTrailerSize + 12, &at, 4);
  return s;
}
AnsiString CorruptLayerBlock(const AnsiString& demo) {
  AnsiString s = demo;
  // The position stays valid here and the content is ruined, so the failure comes while the block
  // is being read, not from a range check.
  size_t at = size_t(TrailerField(s, 12));
  for (size_t i = 0; i < 64; ++i) s[at + i] = char(0xFF);
  return s;
}

TEST_F(PlayerWindow, BadProjectFilesAreReportedAndLeaveTheWindowUsableWithoutAProject) {
  const AnsiString demo = pt::ReadFile(pt::DemoProject());
  const BadProject cases[] = {{"truncated", Truncated},
                              {"51 elements", TooManyElements},
                              {"element table beyond the file", ElementsBeyondTheFile},
                              {"element beyond the file", ElementBeyondTheFile},
                              {"layer block beyond the file", LayerBlockBeyondTheFile},
                              {"corrupt layer block", CorruptLayerBlock}};
  for (const BadProject& c : cases) {
    std::string file = dir + "/bad.jpj";
    pt::WriteFile(file, c.make(demo));
    // In place before Open, because the fault is reported while the window loads its project and
    // the scripted dialogs collect that report.
    TScriptedDialogs dialogs;
    TTerrovaFormForPlayer* w = Open({file});
    EXPECT_FALSE(dialogs.Questions().empty()) << c.what;
    EXPECT_EQ(w->Caption(), "Terrova Player") << c.what;
    ASSERT_TRUE(w->Project()) << c.what;
    EXPECT_EQ(w->Earth->Layers()->Count(), 0) << c.what;
    EXPECT_TRUE(w->HooksInstalled()) << c.what;
    // Still usable: navigation and painting.
    forms->Find<TPlayerModule>()->ActionZoomOut->Execute();
    w->Earth->Invalidate();
    pt::Pump();
    // Frees the window before the next pass overwrites the same file and opens it again.
    forms.reset();
  }
}

TEST_F(PlayerWindow, AComponentOfAnUnknownClassIsReported) {
  std::string file = dir + "/unknown.jpj";
  {
    TEarth earth;
    earth.SetName("Earth");
    TGISProject project(nullptr, &earth, XTerrova);
    auto* timer = new TTimer(nullptr);
    timer->SetName("Clock");
    project.GISEngine()->ManagerAdd(timer);
    project.SaveToFile(file);
  }
  AnsiString bytes = pt::ReadFile(file);
  size_t at = bytes.find("TTimer");
  ASSERT_NE(at, AnsiString::npos);
  // All occurrences are renamed, to a name of the same six letters in length, so the string
  // lengths and the positions stored in the file still hold and the unknown class is the one thing
  // wrong. The search may resume at p since the text there no longer matches.
  for (size_t p = at; p != AnsiString::npos; p = bytes.find("TTimer", p)) bytes.replace(p, 6, "TQimer");
  pt::WriteFile(file, bytes);
  TScriptedDialogs dialogs;
  TTerrovaFormForPlayer* w = Open({file});
  ASSERT_FALSE(dialogs.Questions().empty());
  // The message must name the class, so that a user can tell which component is missing.
  EXPECT_NE(dialogs.Questions().back().Text.find("TQimer"), AnsiString::npos) << dialogs.Questions().back().Text;
  EXPECT_EQ(w->Caption(), "Terrova Player");
}

}  // namespace
