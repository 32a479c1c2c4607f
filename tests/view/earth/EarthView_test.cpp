// The Earth view control: the view file, mouse gestures through the platform
// handlers, selection, the cache of loaded objects, and the view shown in a
// form under the offscreen platform.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cstdlib>
#include <filesystem>

#include "ClassesFiler.h"
#include "ClassesLists.h"
#include "ClassesStreams.h"
#include "DialogService.h"
#include "EarthSquares.h"
#include "Forms.h"
#include "GIS_Earth.h"
#include "GIS_EarthObjects.h"
#include "GIS_Presenters.h"
#include "GisTestView.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "TestFiles.h"

#if __has_include("GIS_LayerUtils.h")
#include "GIS_LayerUtils.h"
// Set only when the header can be found; without it the zoom-to-layer test drops out and the form
// test draws squares in place of the demo layer.
#define TERROVA_HAVE_LAYER_FILES 1
#endif

namespace fs = std::filesystem;

namespace {
// Earth units in a degree: multiplying degrees by it gives the units that PointLL and TPointLL
// use.
constexpr Integer D = GU_DEGREE;

fs::path OutDir(const char* group) { return terrova::test::OwnTestFolder(group); }

// A flat view 400 x 200 of the whole map: two pixels a degree... and a bit.
std::unique_ptr<TEarth> FlatEarth() {
  auto e = std::make_unique<TEarth>();
  e->SetSize(400, 200);
  e->Projection()->SetProjectionClass("TCartesianPrj");
  // A scale of 0 asks for the scale that fits the whole map, so the size has to be set first. Here
  // 400 pixels over 360 degrees and 200 over 180 both give about 1.11 pixels a degree.
  e->Projection()->SetScaleFactor(0);
  return e;
}
}  // namespace

// Gives one control settings of many kinds, saves them, and loads the file into a second control
// that shares only its size and layer names.
TEST(EarthViewFile, SaveThenLoadReproducesTheView) {
  fs::path dir = OutDir("earth_view");
  fs::path data = dir / "data";
  fs::create_directories(data);
  fs::path texture = dir / "texture.bmp";
  {
    TBitmap32 t;
    // The texture has to exist as a real file, because the loading control reads it again by name.
    t.SetSize(8, 4);
    t.Clear(clRed32);
    t.SaveToFile(texture.string());
  }
  TEarth a;
  a.SetSize(300, 200);
  Squares(a, "land", {{0, 0}});
  TEarthLayer* sea = Squares(a, "sea", {{40, 0}});
  a.SetDataDirectory(data.string());
  a.SetSurfaceColor(TColor(0x123456));
  a.SetSurfaceTextureName(texture.string());
  // If the name were empty here, comparing the names of both controls later would prove nothing.
  ASSERT_FALSE(a.SurfaceTextureName().empty());
  a.SetMaxTextHeight(40);
  a.SetMinTextHeight(7);
  a.SetColor(clTeal);
  a.SeTTitlesRenderMethod(trtAfterAllLayers);
  a.Projection()->SetProjectionClass("TMercatorPrj");
  a.Projection()->SetFloatProp(ppCentralMeridian, 12.5);
  a.ScaleShower()->SetPositionY(33);
  a.Grid()->SetLongitudeStep(20);
  // The draw mode does not come back as it was set: the file keeps only that the grid is visible,
  // and the last check expects gdInFront.
  a.Grid()->SetDrawMode(gdBehind);
  a.TransparentOptions()->Pen()->SetColor(clOlive);
  a.SelectedOjectOptions()->SetPenWidthSameWithNormal(true);
  a.SetSelectedLayer(sea);
  std::string file = (dir / "view.env").string();
  a.SaveEnvironmentToFile(file);
  // The check for well-formed XML runs only where the xmllint tool is installed.
  if (HaveXmllint()) {
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
  }

  TEarth b;
  b.SetSize(300, 200);
  Squares(b, "land", {{0, 0}});
  // The view file refers to the selected layer without bringing the layer itself, so this control
  // needs its own layer of that name. The check below expects this one, not the layer of the first
  // control.
  TEarthLayer* bSea = Squares(b, "sea", {{40, 0}});
  b.LoadEnvironmentFromFile(file);
  EXPECT_EQ(b.EnvironmentFile(), file);
  EXPECT_EQ(b.DataDirectory(), a.DataDirectory());
  EXPECT_EQ(b.SurfaceColor(), TColor(0x123456));
  EXPECT_EQ(b.SurfaceTextureName(), a.SurfaceTextureName());
  // The name alone could be restored without the picture; this shows that the texture was loaded
  // too.
  EXPECT_NE(b.SurfaceTexture(), nullptr);
  EXPECT_EQ(b.GetMaxTextHeight(), 40);
  EXPECT_EQ(b.GetMinTextHeight(), 7);
  EXPECT_EQ(b.Color(), clTeal);
  EXPECT_EQ(b.TitlesRenderMethod(), trtAfterAllLayers);
  EXPECT_EQ(b.Projection()->ProjectionClass(), "TMercatorPrj");
  EXPECT_EQ(double(b.Projection()->CentralMeridian()), 12.5);
  EXPECT_EQ(b.ScaleShower()->PositionY(), 33);
  EXPECT_EQ(b.Grid()->LongitudeStep(), 20);
  EXPECT_EQ(b.TransparentOptions()->Pen()->Color(), clOlive);
  EXPECT_TRUE(b.SelectedOjectOptions()->PenWidthSameWithNormal());
  EXPECT_EQ(b.SelectedLayer(), bSea);
  // The same place is in the middle (the loader centres the view on it).
  EXPECT_NEAR(double(b.Projection()->CenterLatitude()), double(a.Projection()->CenterLatitude()), 1e-6);
  EXPECT_NEAR(double(b.Projection()->CenterLongitude()), double(a.Projection()->CenterLongitude()), 1e-6);
  EXPECT_EQ(b.Projection()->ScaleFactor(), a.Projection()->ScaleFactor());
  EXPECT_EQ(b.Grid()->DrawMode(), gdInFront) << "a stored Visible T draws the grid in front";
}

// Loading a view centres it on the point under the middle of the control: for
// every model that must leave the centre and the rotations where they were, so
// a view read and written again gives the same file, however often.
TEST(EarthViewFile, ALoadedViewWritesTheSameFileAgain) {
  fs::path dir = OutDir("earth_view");
  auto text = [](const fs::path& f) {
    TStringList l;
    l.LoadFromFile(f.string());
    return l.Text();
  };
  struct Case {
    const char* model;
    Integer lon, lat;
  };
  for (const Case& k : {Case{"TSphericalPrj", -30, 40}, Case{"TMercatorPrj", 10, 47}, Case{"TMercatorPrj", -120, -62},
                        Case{"TCartesianPrj", 25, 47}, Case{"TFlatCartesianPrj", 5, -20}}) {
    SCOPED_TRACE(std::string(k.model) + " " + std::to_string(k.lat));
    TEarth a;
    a.SetSize(300, 200);
    Squares(a, "land", {{0, 0}});
    a.Projection()->SetProjectionClass(k.model);
    a.Projection()->SetScaleFactor(a.Projection()->ScaleFactor() * 2);
    a.LocateToLL(k.lon * D, k.lat * D);
    a.SetSurfaceColor(TColor(0x203040));
    a.Grid()->SetLatitudeStep(10);
    a.ScaleShower()->SetVisible(false);
    a.SetSelectedLayer(a.Layers()->Layer(0));
    const double lat = double(a.Projection()->CenterLatitude()), lon = double(a.Projection()->CenterLongitude());
    // The scale is in pixels per earth unit, so times D it is pixels per degree, and its inverse
    // is degrees per pixel: at 2 pixels a degree this is 0.5.
    const double pixel = 1 / (double(a.Projection()->ScaleFactor()) * D);  // degrees (flat models)
    // The requested place is met only to within a pixel. The rounds below are therefore held to
    // the centre actually reached, and to a much finer tolerance.
    EXPECT_NEAR(lat, k.lat, pixel);
    EXPECT_NEAR(lon, k.lon, pixel);
    fs::path first = dir / "again-0.env";
    a.SaveEnvironmentToFile(first.string());
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE(round);
      TEarth b;
      b.SetSize(300, 200);
      Squares(b, "land", {{0, 0}});
      // Each round loads what the round before wrote, so a small shift would add up over the three
      // rounds instead of being hidden by a fresh start.
      b.LoadEnvironmentFromFile((dir / ("again-" + std::to_string(round - 1) + ".env")).string());
      EXPECT_NEAR(double(b.Projection()->CenterLatitude()), lat, 1e-6);
      EXPECT_NEAR(double(b.Projection()->CenterLongitude()), lon, 1e-6);
      EXPECT_EQ(b.Projection()->XRotation(), a.Projection()->XRotation());
      EXPECT_EQ(b.Projection()->YRotation(), a.Projection()->YRotation());
      fs::path next = dir / ("again-" + std::to_string(round) + ".env");
      b.SaveEnvironmentToFile(next.string());
      // Compared with the very first file, not the previous one, so slow drift cannot pass.
      EXPECT_EQ(text(next), text(first));
    }
  }
}

TEST(EarthViewFile, StreamsMissingFilesAndUnknownNames) {
  TEarth a;
  a.SetColor(clMaroon);
  struct Adder {
    void Add(TCustomEarth*, TGXML_Document* d) {
      auto* e = new TGXML_Element();
      // The attribute bears the same name as a setting of the control, yet the colour loaded below
      // must be clMaroon and not clLime.
      e->AddAttribute("Color", "clLime");
      d->Root()->AddElement("Extra", e);
    }
  } adder;
  a.OnSaveEnvironment = MakeMethod<&Adder::Add>(&adder);
  TMemoryStream m;
  a.SaveEnvironmentToStream(&m);
  EXPECT_NE(std::string(m.Bytes()).find("<Extra"), std::string::npos);
  // Saving leaves the stream positioned at its end, so it has to go back to the start before it
  // can be read.
  m.SetPosition(0);
  TEarth b;
  b.LoadEnvironmentFromStream(&m);
  EXPECT_EQ(b.Color(), clMaroon) << "added elements are ignored";
  // Only loading from a file records a file name; a stream has none to give.
  EXPECT_TRUE(b.EnvironmentFile().empty());
  EXPECT_EQ(b.SelectedLayer(), nullptr);

  // A view file whose selected layer is not in the store selects nothing.
  TEarthLayer* l = Squares(a, "gone", {{0, 0}});
  a.SetSelectedLayer(l);
  TMemoryStream m2;
  a.SaveEnvironmentToStream(&m2);
  m2.SetPosition(0);
  // The control gets a selection first, so the null expected after loading shows that the load
  // cleared it and did not merely leave it empty.
  b.SetSelectedLayer(Squares(b, "other", {{0, 0}}));
  b.LoadEnvironmentFromStream(&m2);
  EXPECT_EQ(b.SelectedLayer(), nullptr);

  // A missing file asks nothing of the view and changes nothing.
  TScriptedDialogs dialogs;
  b.SetColor(clNavy);
  b.LoadEnvironmentFromFile((OutDir("earth_view") / "no-such.env").string());
  EXPECT_EQ(b.Color(), clNavy);
  EXPECT_EQ(dialogs.Questions().size(), 1u);
  // The count stays at 1: an empty name returns without a question, while the name of a missing
  // file raised one.
  b.LoadEnvironmentFromFile("");
  EXPECT_EQ(dialogs.Questions().size(), 1u);
}

namespace {
// Gives the control's stream in its text form, going through the binary form. The rewind between
// the two steps is needed because writing leaves the position at the end.
AnsiString ComponentText(TEarth& e) {
  TMemoryStream bin, text;
  WriteComponent(&bin, &e);
  bin.SetPosition(0);
  ObjectBinaryToText(&bin, &text);
  return AnsiString(text.Bytes());
}
// The reverse of ComponentText: text to binary, then into the control passed in, which keeps its
// own value for whatever the text does not mention. Both streams must be rewound before they are
// read.
void ReadComponentText(const AnsiString& text, TEarth& e) {
  TMemoryStream in, bin;
  in.WriteBuffer(text.data(), LongInt(text.size()));
  in.SetPosition(0);
  ObjectTextToBinary(&in, &bin);
  bin.SetPosition(0);
  ReadComponent(&bin, &e);
}
}  // namespace

// The control's published settings stream with the component (a project keeps
// them); a stream from before they were published leaves the defaults.
TEST(EarthComponent, PublishedSettingsStreamWithTheControl) {
  TEarth a;
  a.SetName("Earth");
  a.SetCacheCapacity(2048);
  // goCache3DPoints remains from the defaults, which is why the stream is expected to hold exactly
  // [goCache3DPoints, goMultiSelect].
  a.SetEarthOptions(a.EarthOptions() + goMultiSelect - goDoubleBuffered);
  a.SetMaxTextHeight(30);
  a.SetMinTextHeight(3);
  a.SeTTitlesRenderMethod(trtAfterObject);
  a.SetScrollBars(ssVertical);
  a.MouseZoomButton = mzbMiddle;
  a.MouseSelectButton = mzbRight;
  a.MouseRotateButton = mzbNone;
  a.SetSaveMetaDataLocation(smdDiscard);
  // This colour has no name and is written as a decimal number: 0x123456 is 1193046. clTeal below
  // is written by its name.
  a.SetSurfaceColor(TColor(0x123456));
  a.SetColor(clTeal);
  a.Grid()->SetLatitudeStep(10);
  a.ScaleShower()->SetPositionX(77);
  a.SelectedOjectOptions()->SetBrushSameWithNormal(true);
  AnsiString text = ComponentText(a);
  // Settings of the objects inside the control appear under dotted names such as
  // Grid.LatitudeStep. Each line is sought anywhere in the text, so the order of the properties
  // does not matter.
  for (const char* line : {"CacheCapacity = 2048", "EarthOptions = [goCache3DPoints, goMultiSelect]",
                           "MaxTextHeight = 30", "MinTextHeight = 3", "TitlesRenderMethod = trtAfterObject",
                           "ScrollBars = ssVertical", "Grid.LatitudeStep = 10", "ScaleShower.PositionX = 77",
                           "SelectedOjectOptions.BrushSameWithNormal = True", "Color = clTeal",
                           "MouseZoomButton = mzbMiddle", "MouseSelectButton = mzbRight", "MouseRotateButton = mzbNone",
                           "SaveMetaDataLocation = smdDiscard", "SurfaceColor = 1193046"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

  TEarth b;
  ReadComponentText(text, b);
  EXPECT_EQ(b.CacheCapacity(), 2048);
  EXPECT_EQ(b.EarthOptions(), (TEarthOptionsSet{goCache3DPoints, goMultiSelect}));
  EXPECT_EQ(b.GetMaxTextHeight(), 30);
  EXPECT_EQ(b.GetMinTextHeight(), 3);
  EXPECT_EQ(b.TitlesRenderMethod(), trtAfterObject);
  EXPECT_EQ(b.ScrollBars(), ssVertical);
  EXPECT_EQ(b.MouseZoomButton, mzbMiddle);
  EXPECT_EQ(b.MouseSelectButton, mzbRight);
  EXPECT_EQ(b.MouseRotateButton, mzbNone);
  EXPECT_EQ(b.SaveMetaDataLocation(), smdDiscard);
  EXPECT_EQ(b.SurfaceColor(), TColor(0x123456));
  EXPECT_EQ(b.Color(), clTeal);
  EXPECT_EQ(b.Grid()->LatitudeStep(), 10);
  EXPECT_EQ(b.ScaleShower()->PositionX(), 77);
  EXPECT_TRUE(b.SelectedOjectOptions()->BrushSameWithNormal());
  // This control was not named in the code, so equal text also means that it took the name Earth
  // from the stream.
  EXPECT_EQ(ComponentText(b), text) << "read and written again, the stream is the same";

  // The defaults are what a fresh control has; 1024 KiB is the capacity that is not written.
  TEarth fresh;
  fresh.SetName("Earth");
  TEarth c;
  // Only the name, place and size are in this stream. The width shows that it was read; the other
  // values checked must be those the control was built with.
  ReadComponentText("object Earth: TEarth\r\n  Left = 4\r\n  Top = 5\r\n  Width = 300\r\n  Height = 200\r\nend\r\n", c);
  EXPECT_EQ(c.Width(), 300);
  EXPECT_EQ(c.CacheCapacity(), 10240);
  EXPECT_EQ(c.EarthOptions(), fresh.EarthOptions());
  EXPECT_EQ(c.ScrollBars(), ssBoth);
  EXPECT_EQ(c.MouseZoomButton, mzbRight);
  EXPECT_EQ(c.MouseSelectButton, mzbLeft);
  EXPECT_EQ(c.GetMaxTextHeight(), 0);
  EXPECT_EQ(c.TitlesRenderMethod(), trtAfterLayer);
  EXPECT_NE(ComponentText(fresh).find("CacheCapacity = 10240"), std::string::npos);
  fresh.SetCacheCapacity(1024);
  EXPECT_EQ(ComponentText(fresh).find("CacheCapacity"), std::string::npos);
}

TEST(EarthViewFile, DataDirectoryIsTrimmedAndEnded) {
  TEarth e;
  e.SetDataDirectory("  /tmp/somewhere  ");
  // The surrounding blanks go and a backslash is added, even though the path itself uses forward
  // slashes.
  EXPECT_EQ(e.DataDirectory(), "/tmp/somewhere\\");
  e.SetDataDirectory("");
  // An empty directory stays empty; no backslash is added to it.
  EXPECT_EQ(e.DataDirectory(), "");
}

TEST(EarthGestures, ZoomRectangle) {
  struct Case {
    const char* name;
    TPoint from, to;
  };
  auto e = FlatEarth();
  const Extended fit = e->Projection()->ScaleFactor();
  // The same rectangle drawn from opposite corners must give the same view.
  for (const Case& k : {Case{"down and right", {100, 50}, {200, 100}}, Case{"up and left", {200, 100}, {100, 50}}}) {
    SCOPED_TRACE(k.name);
    e->Projection()->SetScaleFactor(0);
    e->MouseDown(mbRight, {}, k.from.X, k.from.Y);
    EXPECT_TRUE(e->Zooming());
    e->MouseMove(TShiftState::FromMask(1u << ssRight), k.to.X, k.to.Y);
    e->MouseUp(mbRight, {}, k.to.X, k.to.Y);
    EXPECT_FALSE(e->Zooming());
    // The rectangle is 100 by 50 pixels in a view of 400 by 200, so both directions ask for a
    // factor of 4.
    EXPECT_NEAR(double(e->Projection()->ScaleFactor() / fit), 4.0, 0.05);
    // The rectangle's centre is now the view's centre.
    TPointLL c;
    ASSERT_TRUE(e->MouseXYToLL(200, 100, c));
    // The rectangle's centre (150, 75) was 50 pixels left of the middle and 25 above it. At 1.11
    // pixels a degree that is 45 degrees west and 22.5 north.
    EXPECT_NEAR(c.iLongX, -45 * D, D);
    EXPECT_NEAR(c.iLatY, 22 * D, 2 * D);
  }
  // A press of any button during the drag only cancels it.
  e->Projection()->SetScaleFactor(0);
  e->MouseDown(mbRight, {}, 10, 10);
  e->MouseMove({}, 100, 100);
  e->MouseDown(mbLeft, {}, 100, 100);
  EXPECT_FALSE(e->Zooming());
  // The release after a cancelled drag must not zoom, so the scale is still the fitting one.
  e->MouseUp(mbRight, {}, 100, 100);
  EXPECT_EQ(e->Projection()->ScaleFactor(), fit);
  // No width: the whole map.
  e->Projection()->SetScaleFactor(fit * 2);
  e->MouseDown(mbRight, {}, 50, 50);
  e->MouseMove({}, 50, 90);
  e->MouseUp(mbRight, {}, 50, 90);
  EXPECT_NEAR(double(e->Projection()->ScaleFactor()), double(fit), 1e-15);
  // A tiny rectangle stops at 3 pixels an earth unit.
  e->SetViewRect(TRect{0, 0, 2, 1});
  EXPECT_EQ(e->Projection()->ScaleFactor(), 3);
}

namespace {
// Counts the view's zoom events, its own and the global hook's.
struct TZoomCounter {
  Integer own = 0, global = 0;
  void Own(TObject*) { ++own; }
  void Global(TObject*) { ++global; }
};
}  // namespace

// A zoom rectangle beyond the zoom limits zooms to the limit about the
// rectangle's centre, and tells of it once.
TEST(EarthGestures, ZoomRectangleBeyondTheLimits) {
  TEarth e;
  e.SetSize(400, 200);
  TEarthProjection* p = e.Projection();
  p->SetProjectionClass("TCartesianPrj");
  p->SetScaleFactor(0);
  const Extended fit = p->ScaleFactor();
  TZoomCounter zooms;
  e.OnZoomed = MakeMethod<&TZoomCounter::Own>(&zooms);
  // This hook is shared by the whole program, so it has to be cleared at the end of the test.
  GlobalEarthOnZoomed = MakeMethod<&TZoomCounter::Global>(&zooms);
  struct Case {
    const char* name;
    TPoint centre;      // pixels
    Integer w, h;       // pixels
    Extended expected;  // times the fitting scale
  };
  // The view is 400 by 200 pixels: 40 by 20 asks for 10 times the scale and is held to 4; 430 by
  // 215 asks for about 0.93 and is raised to 0.95; 200 by 100 gives 2 with no limit in play.
  for (const Case& k :
       {Case{"in, to the largest scale", {250, 80}, 40, 20, 4},
        Case{"out, to the smallest", {200, 100}, 430, 215, 0.95}, Case{"inside the limits", {120, 60}, 200, 100, 2}}) {
    SCOPED_TRACE(k.name);
    // Both limits go back to 0 before the fit, so that no case starts under the limits of the one
    // before.
    p->SetFloatProp(ppMinZoom, 0);
    p->SetFloatProp(ppMaxZoom, 0);
    p->SetScaleFactor(0);
    p->SetFloatProp(ppMinZoom, fit * 0.95);
    p->SetFloatProp(ppMaxZoom, fit * 4);
    TPointLL target;
    // The place under the rectangle's centre has to be read before the zoom, since afterwards the
    // same pixel shows another place.
    ASSERT_TRUE(e.MouseXYToLL(k.centre.X, k.centre.Y, target));
    const Extended sf = p->ScaleFactor();
    auto eu = [&](Integer px) { return Integer(Round(px / sf)); };
    // Cleared only after the set-up, so that the counts hold just the events of SetViewRect.
    zooms = {};
    // The last two values are the width and height, not the right and bottom edges. All four are
    // in earth units, so pixels are divided by the scale.
    e.SetViewRect(TRect{eu(k.centre.X - k.w / 2), eu(k.centre.Y - k.h / 2), eu(k.w), eu(k.h)});
    EXPECT_NEAR(double(p->ScaleFactor() / fit), double(k.expected), 1e-9);
    EXPECT_EQ(zooms.own, 1);
    EXPECT_EQ(zooms.global, 1);
    TPointLL c;
    ASSERT_TRUE(e.MouseXYToLL(200, 100, c)) << "the map is in the view";
    // The size of a pixel in earth units after the zoom. Two of them are allowed, as the rectangle
    // was rounded to whole units.
    const double pixel = 1 / double(p->ScaleFactor());
    EXPECT_NEAR(c.iLongX, target.iLongX, 2 * pixel);
    EXPECT_NEAR(c.iLatY, target.iLatY, 2 * pixel);
  }
  // The hook still points to the local counter, which is about to go; a zoom in a later test would
  // call into it.
  GlobalEarthOnZoomed = {};
}

#ifdef TERROVA_HAVE_LAYER_FILES
// Zooming to a rectangle of the map fits the rectangle into the view and
// centres it, on the flat map and on the globe.
TEST(EarthGestures, ZoomToLayersAndObjects) {
  for (const char* model : {"TCartesianPrj", "TSphericalPrj"}) {
    SCOPED_TRACE(model);
    TEarth e;
    e.SetSize(400, 200);
    e.Projection()->SetProjectionClass(model);
    e.Projection()->SetScaleFactor(0);
    TEarthLayer* land = Squares(e, "land", {{10, 20}, {30, 20}});  // 10..50 east, 20..40 north
    // Takes the scale in pixels per degree and the place expected in the middle in degrees, for
    // the flat map and the globe alike.
    auto expect = [&](double scale, double lon, double lat) {
      EXPECT_NEAR(double(e.Projection()->ScaleFactor()) * D, scale, scale * 1e-6);
      TPointLL c;
      ASSERT_TRUE(e.MouseXYToLL(200, 100, c));
      EXPECT_NEAR(c.iLongX, lon * D, D / 10.0);
      EXPECT_NEAR(c.iLatY, lat * D, D / 10.0);
    };
    ZoomToLayer(land);
    expect(10, 30, 30);  // 400 pixels for 40 degrees, 200 for 20
    // The object is 20 degrees each way: 400 pixels would allow 20 a degree, but 200 allow only
    // 10, and the smaller scale is used so that all of it fits.
    ZoomToObject(&e, land->Objects()->GetObject(0));
    expect(10, 20, 30);  // 200 pixels for 20 degrees
    // The values are west, south, width and height, so the centre is -60 + 10 and -10 + 2.5. The
    // width allows 20 pixels a degree and the height 40; the smaller is used.
    ZoomToMER(&e, MER(-60 * D, -10 * D, 20 * D, 5 * D));
    expect(20, -50, -7.5);  // 400 pixels for 20 degrees
    ZoomToLayers(e.Layers());
    expect(10, 30, 30);
  }
}
#endif

TEST(EarthGestures, SelectAndRotate) {
  auto e = std::make_unique<TEarth>();
  e->SetSize(300, 300);
  // Without rotation, longitude 0 and latitude 0 lie in the middle of the view, at (150, 150),
  // which is inside the square from -10 to 10 degrees.
  e->Projection()->SetFloatProp(ppXRotation, 0);
  e->Projection()->SetFloatProp(ppYRotation, 0);
  e->Projection()->SetScaleFactor(0);
  Squares(*e, "land", {{-10, -10}});
  Integer clicks = 0;
  struct Counter {
    Integer* n;
    void Hit(TCustomEarth*, TEarthObject*) { ++*n; }
  } counter{&clicks};
  e->OnObjectClick = MakeMethod<&Counter::Hit>(&counter);
  e->MouseDown(mbLeft, {}, 150, 150);
  e->MouseUp(mbLeft, {}, 150, 150);
  ASSERT_NE(e->SelectedObject(), nullptr);
  EXPECT_EQ(e->SelectedObject()->Title(), "square -10");
  EXPECT_EQ(clicks, 1);
  // An index outside the selection gives null; both ends are tried, -1 and the count itself.
  EXPECT_EQ(e->SelectedObjects(-1), nullptr);
  EXPECT_EQ(e->SelectedObjects(e->SelectedObjectsCount()), nullptr);
  // A drag from the middle to the right turns the globe: the point follows.
  e->MouseDown(mbLeft, {}, 150, 150);
  // The shift state is empty here, so the rotation rests on the press that came before and not on
  // a button reported with the move.
  e->MouseMove({}, 200, 150);
  e->MouseUp(mbLeft, {}, 200, 150);
  EXPECT_FALSE(e->Rotating());
  TPointLL p;
  ASSERT_TRUE(e->Projection()->DeviceXYToLL(200, 150, p));
  EXPECT_NEAR(p.iLongX, 0, D);
  // A click on open sea deselects.
  e->MouseDown(mbLeft, {}, 290, 5);
  e->MouseUp(mbLeft, {}, 290, 5);
  EXPECT_EQ(e->SelectedObject(), nullptr);
}

namespace {
// A store whose objects are made on first use, as file-backed stores do.
class TLoadingStore : public TEarthObjectStore {
 public:
  using TEarthObjectStore::TEarthObjectStore;
  // Called by the store for an object that is asked for and not loaded. The store is passed to the
  // new object as its owner, and the hundred points give each object enough weight for the cache
  // limits below to matter.
  TEarthObject* LoadObject(Integer i, bool) override {
    auto* o = new TGeoDataObject(this);
    TPointStore* g = o->PointsGroups()->AddNew();
    for (Integer k = 0; k < 100; ++k) g->Add(PointLL(k * 1000, i * 1000));
    return o;
  }
};
}  // namespace

TEST(EarthCache, CapacityZeroNeverUnloadsAndALimitKeepsThreeQuarters) {
  for (Integer capacity : {0, 64}) {
    SCOPED_TRACE(capacity);
    TEarth e;
    e.SetCacheCapacity(capacity);
    TEarthLayer* l = e.Layers()->AddNew();
    auto* store = new TLoadingStore(l, &e);
    l->SetObjects(store);
    // Sets the number of objects without making them; each one is loaded by the GetObject call
    // that follows.
    store->SetCount(200);
    for (Integer i = 0; i < 200; ++i) store->GetObject(i);
    TList loaded;
    // Lists the objects loaded at this moment, so its count shows how many the cache has kept.
    store->ListActiveObjects(&loaded);
    if (capacity == 0) {
      EXPECT_EQ(loaded.Count(), 200);
    } else {
      EXPECT_LT(loaded.Count(), 200);
      // The capacity is given in KiB and the memory used in bytes.
      EXPECT_LE(e.CacheMemoryUsed(), capacity * 1024);
      // The most recently read objects stay.
      EXPECT_TRUE(Cast<TEarthObject>(store->GetObjectData(199)) != nullptr);
    }
  }
}

TEST(EarthCache, ATightLimitKeepsTheObjectJustReadAndTheSelection) {
  TEarth e;
  e.SetCacheCapacity(2);  // about one object
  TEarthLayer* l = e.Layers()->AddNew();
  auto* store = new TLoadingStore(l, &e);
  l->SetObjects(store);
  store->SetCount(50);
  TEarthObject* chosen = store->GetObject(3);
  // Selecting the object must keep it loaded through the fifty reads below, although the limit has
  // room for about one.
  e.SetSelectedObject(chosen);
  Integer unloads = 0;
  struct Counter {
    Integer* n;
    void Reduce(TObject*) { ++*n; }
  } counter{&unloads};
  e.OnReduceCacheMemory = MakeMethod<&Counter::Reduce>(&counter);
  for (Integer i = 0; i < 50; ++i) {
    TEarthObject* o = store->GetObject(i);
    // What the reader gets is what the store holds, not an object already unloaded.
    EXPECT_EQ(static_cast<TEarthObjectData*>(o), store->GetObjectData(i)) << i;
  }
  EXPECT_GT(unloads, 10);
  EXPECT_EQ(e.SelectedObject(), chosen);
  // The pointer was taken before all the reads; finding the same address in slot 3 shows that the
  // object was neither unloaded nor made anew.
  EXPECT_EQ(static_cast<TEarthObjectData*>(chosen), store->GetObjectData(3)) << "selected objects stay loaded";
  EXPECT_TRUE(chosen->Selected());
}

TEST(EarthFrames, DoubleBufferedRendersOnlyWhatIsPending) {
  TEarth e;
  e.SetSize(100, 100);
  Integer renders = 0, paints = 0;
  struct Counter {
    Integer *r, *p;
    void Render(TObject*) { ++*r; }
    void Paint(TObject*) { ++*p; }
  } counter{&renders, &paints};
  e.OnRender = MakeMethod<&Counter::Render>(&counter);
  e.OnPaint = MakeMethod<&Counter::Paint>(&counter);
  e.DrawLayers();
  e.DrawLayers();
  EXPECT_EQ(renders, 1) << "a second paint without RedrawLayers renders only the animated layers";
  EXPECT_EQ(paints, 2);
  e.SetEarthOptions(e.EarthOptions() - goDoubleBuffered);
  e.DrawLayers();
  e.DrawLayers();
  // One render from the buffered paints above and one for each of the two unbuffered ones.
  EXPECT_EQ(renders, 3);
}

// However many shapes a frame draws, the picture tells of one change, when
// the frame is done.
TEST(EarthFrames, AFrameIsOneChangeOfThePicture) {
  std::unique_ptr<TEarth> e = FlatEarth();
  Squares(*e, "squares", {{0, 0}, {40, 0}, {-60, -20}, {100, 40}});
  Integer changes = 0;
  bool drawnWhenTold = false;
  struct Counter {
    TEarth* e;
    Integer* n;
    bool* drawn;
    void Changed(TObject*) {
      // Pixel (210, 90) is 10 pixels right of the middle and 10 above, about 9 degrees east and
      // north, so inside the square from 0 to 20. Pixel (5, 5) is near the map's north-west
      // corner, where there is none. Comparing them in the handler shows that the picture is
      // complete when the event comes.
      ++*n;
      *drawn = e->Bitmap()->Pixel(210, 90) != e->Bitmap()->Pixel(5, 5);  // a square against the sea
    }
  } counter{e.get(), &changes, &drawnWhenTold};
  // Attached after the squares were added, so only the frame itself is counted.
  e->OnChange = MakeMethod<&Counter::Changed>(&counter);
  e->RenderFrame();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(drawnWhenTold);
  // The counter is destroyed before the Earth, as locals go in reverse order, so the handler is
  // cleared before it can be called with the counter gone.
  e->OnChange = {};
}

TEST(EarthViewer, ShowsTheWorldInAForm) {
  auto* form = new TForm(Application);
  form->SetClientWidth(640);
  form->SetClientHeight(400);
  auto* earth = new TEarth(form);
  earth->SetParent(form);
  earth->SetAlign(alClient);
  // The colour holds blue, green and red from high byte to low, while QImage holds red, green and
  // blue: 0x301008 here is 0x081030 in the pixels checked below.
  earth->SetColor(TColor(0x301008));
  bool demo = false;
#ifdef TERROVA_HAVE_LAYER_FILES
  fs::path world = fs::path(TERROVA_SOURCE_DIR) / "data/demo/world/naturalearth_lowres.shp";
  // The conditions stop at the first that fails, and an existing file must load as one layer with
  // objects. Otherwise squares are drawn, so the test has land to show either way.
  demo = fs::exists(world) && LayerNewFromAnyFile(earth->Layers(), world.string()) && earth->Layers()->Count() == 1 &&
         earth->Layers()->Layer(0)->ObjectsOrNil() && earth->Layers()->Layer(0)->ObjectsOrNil()->Count() > 0;
#endif
  if (!demo) Squares(*earth, "land", {{0, 0}, {60, 20}, {-100, 30}});
  form->Show();
  // Lets the form's pending layout and paint events run before sizes and pixels are checked.
  Application->ProcessMessages();
  EXPECT_EQ(earth->Width(), 640);
  EXPECT_EQ(earth->Bitmap()->Width(), 640 - 16) << "the picture beside the vertical bar";
  QImage shot = terrova::GrabControl(earth);
  ASSERT_EQ(shot.width(), 640);
  ASSERT_TRUE(shot.save(QString::fromStdString((OutDir("earth_view") / "viewer.png").string())));
  // The globe sits in the middle on the background.
  EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0x081030u);
  EXPECT_NE(shot.pixel(320, 200) & 0xFFFFFF, 0x081030u);
  // A drag in the window zooms: the control, its picture and the window agree.
  earth->MouseDown(mbRight, {}, 280, 160);
  earth->MouseMove({}, 360, 240);
  earth->MouseUp(mbRight, {}, 360, 240);
  Application->ProcessMessages();
  QImage zoomed = terrova::GrabControl(earth);
  EXPECT_NE(zoomed.pixel(2, 2) & 0xFFFFFF, 0x081030u) << "the globe fills the window";
  // The form owns the Earth control, so freeing the form frees both.
  form->Free();
}
