// The Earth view's import units: their registrations, constants, the
// members' edge cases and bad input from scripts.
#include <gtest/gtest.h>

#include "EarthViewTables.h"
#include "EarthViewTest.h"
#include "GIS_Earth.h"
#include "QuillWrapper.h"
#include "bindings/RegistrationTable.h"

namespace {

using bt::gKept;

// Gives each test a view of 64 by 48 pixels. Scripts run through RunScenario, which answers an
// empty string on success and the error text otherwise, and hand values back with Keep, which adds
// them to gKept in call order.
class EarthViewImportsTest : public EarthViewTest {
 protected:
  void SetUp() override {
    EarthViewTest::SetUp();
    Earth.SetSize(64, 48);
  }
};

TEST_F(EarthViewImportsTest, TheUnitsRegisterWhatTheirTablesList) {
  for (const bt::TUnitTable& t : bt::EarthViewTables()) {
    SCOPED_TRACE(t.Unit);
    // An empty difference means that the listing and the table hold the same lines in any order;
    // otherwise the text names each missing or surplus line.
    EXPECT_EQ(bt::RegistrationsDiffer(t.Unit, t.Lines), "");
  }
}

TEST_F(EarthViewImportsTest, ConstantsKeepTheirValues) {
  EXPECT_EQ(RunScenario("Keep(CACHE_RELEASE_PERCENT); Keep(mzbLeft); Keep(mzbNone); Keep(smdInDataDirectory);\r\n"
                        "Keep(smdDiscard); Keep(TEarth_COPYRIGHT); Keep(TEarth_EMAIL); Keep(TEarth_WWW);"),
            "");
  // The size is asserted first because the checks below index gKept directly.
  ASSERT_EQ(gKept.size(), 8u);
  EXPECT_EQ(gKept[0], Variant(Integer(25)));
  EXPECT_EQ(gKept[1], Variant(Byte(0)));
  EXPECT_EQ(gKept[2], Variant(Byte(3)));
  EXPECT_EQ(gKept[3], Variant(Byte(0)));
  EXPECT_EQ(gKept[4], Variant(Byte(3)));
  // The search leaves out the first letter, so the name matches with a capital or a small one. The
  // rest of the three texts is not compared.
  for (size_t i = 5; i < 8; ++i) EXPECT_NE(gKept[i].AsString().find("errova"), AnsiString::npos) << i;
}

// SetupBitmap sizes the picture to the viewport; the first argument clears it,
// the second gives the colour (opaque black by default); three arguments do nothing.
TEST_F(EarthViewImportsTest, SetupBitmapTakesNoneToTwoArgumentsAndIgnoresThree) {
  struct Case {
    const char* Call;
    bool Cleared;
    TColor32 Color;
  };
  // The marker differs from both clear colours in the cases, and 5 by 5 differs from the viewport,
  // so a bitmap that was left alone can be told from one that was set up.
  const TColor32 marker = 0xFF123456;
  for (const Case& c :
       {Case{"Earth.SetupBitmap;", false, 0}, Case{"Earth.SetupBitmap(True);", true, 0xFF000000},
        Case{"Earth.SetupBitmap(False);", false, 0}, Case{"Earth.SetupBitmap(True, $FF00FF00);", true, 0xFF00FF00},
        Case{"Earth.SetupBitmap(True, $FF00FF00, 7);", false, 0}}) {
    SCOPED_TRACE(c.Call);
    Earth.Bitmap()->SetSize(5, 5);
    Earth.Bitmap()->Clear(marker);
    ASSERT_EQ(RunScenario(c.Call), "");
    // The call with three arguments is recognised by its text; it must leave both the size and the
    // marker pixel as they were.
    const bool ignored = std::string_view(c.Call).find(", 7") != std::string_view::npos;
    if (ignored) {
      EXPECT_EQ(Earth.Bitmap()->Width(), 5);
      EXPECT_EQ(Earth.Bitmap()->Pixel(1, 1), marker);
      continue;
    }
    const TRect vp = Earth.GetViewportRect();
    EXPECT_EQ(Earth.Bitmap()->Width(), vp.Width());
    EXPECT_EQ(Earth.Bitmap()->Height(), vp.Height());
    // Without a clear only the size is checked; the pixels are left open, and the Color of such a
    // case is not read.
    if (c.Cleared) {
      EXPECT_EQ(Earth.Bitmap()->Pixel(1, 1), c.Color);
    }
  }
}

// A copy of the view rectangle changes the view only when assigned back; a
// value that holds no rectangle is ignored.
TEST_F(EarthViewImportsTest, ViewRectIsACopyWrittenThroughItsSetter) {
  Earth.SetViewRect(TRect{-20000, -15000, 20000, 15000});
  // The rectangle is read back from the view instead of reusing the numbers just set, so the
  // comparison holds whatever the setter made of them.
  const TRect before = Earth.ViewRect();
  ASSERT_EQ(RunScenario("r := Earth.ViewRect; r.Right := r.Right + 1000; Keep(r.Right);", "r"), "");
  EXPECT_EQ(Earth.ViewRect(), before);
  // Neither 5 nor nil holds a rectangle: both assignments must pass without a script error and
  // leave the view as it is. Only the last one, of the changed copy, takes effect.
  ASSERT_EQ(RunScenario("Earth.ViewRect := 5; Earth.ViewRect := nil; r := Earth.ViewRect;\r\n"
                        "r.Right := r.Right + 1000; Earth.ViewRect := r; Keep(Earth.ViewRect.Right);",
                        "r"),
            "");
  // gKept adds up over the scenarios of a test: one value from the first script and one from the
  // second.
  ASSERT_EQ(gKept.size(), 2u);
  EXPECT_NE(Earth.ViewRect(), before);
  // The script's value is checked against what the view now holds, not against a fixed 21000.
  EXPECT_EQ(gKept[1], Variant(Earth.ViewRect().Right));
}

// The script takes p before turning and zooming and q after it, then gives p back to SetPOZ. The
// view must end with the scale and both rotations it had at the start.
TEST_F(EarthViewImportsTest, GetPOZFillsTheScriptsRecordAndSetPOZRestoresTheView) {
  const TEarthPOZ start = Earth.GetPOZ();
  ASSERT_EQ(RunScenario("p := TEarthPOZ; Earth.GetPOZ(p); Keep(p.eSF); Keep(p.iRotY);\r\n"
                        "Earth.Rotate(20, 10); Earth.Zoom(3); q := TEarthPOZ; Earth.GetPOZ(q); Keep(q.iRotX - p.iRotX "
                        "+ q.iRotY - p.iRotY);\r\n"
                        "Earth.SetPOZ(p);",
                        "p, q"),
            "");
  ASSERT_EQ(gKept.size(), 3u);
  EXPECT_DOUBLE_EQ(gKept[0].AsDouble(), double(start.eSF));
  EXPECT_EQ(gKept[1], Variant(start.iRotY));
  // Were this sum of the two rotation changes zero, the equal rotations at the end would prove
  // nothing about SetPOZ.
  EXPECT_NE(gKept[2], Variant(Integer(0)));  // turned before SetPOZ
  const TEarthPOZ end = Earth.GetPOZ();
  EXPECT_DOUBLE_EQ(double(end.eSF), double(start.eSF));
  EXPECT_EQ(end.iRotX, start.iRotX);
  EXPECT_EQ(end.iRotY, start.iRotY);
}

// RGBStart is the address of the pixels as an integer; each BitmapInfo read is a new copy.
TEST_F(EarthViewImportsTest, TheCanvasShowsItsPixelsAndBitmapInformation) {
  // A frame is rendered first so that the canvas has pixels whose address can be read.
  Earth.RenderFrame();
  ASSERT_EQ(RunScenario("c := Earth.EarthCanvas; Keep(c.RGBStart); Keep(c.RGBLineWidth); Keep(c.CanvasWidth);\r\n"
                        "Keep(c.BitmapInfo); Keep(c.BitmapInfo); c.PenColor32 := $FF102030; Keep(c.PenColor32);",
                        "c"),
            "");
  ASSERT_EQ(gKept.size(), 6u);
  TCustomEarthCanvas* c = Earth.EarthCanvas();
  EXPECT_EQ(gKept[0].AsInt64(), Int64(reinterpret_cast<std::intptr_t>(c->RGBStart())));
  EXPECT_NE(gKept[0].AsInt64(), 0);
  // A line of 64 pixels at four bytes each takes 256 bytes.
  EXPECT_EQ(gKept[1], Variant(Integer(64 * 4)));
  EXPECT_EQ(gKept[2], Variant(Integer(64)));
  ASSERT_EQ(VarType(gKept[3]), varDispatch);
  // Both copies are still held in gKept here, so different pointers mean two objects and not one
  // address used twice.
  EXPECT_NE(gKept[3].RawDispatch(), gKept[4].RawDispatch());
  // As an unsigned colour $FF102030 is 4279246896, more than a signed 32-bit integer holds, hence
  // the 64-bit comparison.
  EXPECT_EQ(gKept[5].AsInt64(), Int64(0xFF102030));
  EXPECT_EQ(c->PenColor32, 0xFF102030u);
}

// The canvas's GDI members answer what the device context answered; a nil
// rectangle or size draws nothing and answers False or 0.
TEST_F(EarthViewImportsTest, CanvasMembersAnswerAndNilRecordsDrawNothing) {
  // The script variable none is declared but never assigned; it stands for the missing rectangle
  // or size.
  Earth.RenderFrame();
  ASSERT_EQ(
      RunScenario("c := Earth.EarthCanvas; c.gSetBkMode(1); Keep(c.gSetBkMode(2));\r\n"
                  "Keep(c.gDrawRectangle(1, 1, 10, 10)); r := TRect; r.Right := 20; r.Bottom := 20;\r\n"
                  "Keep(c.gDrawFocusRect(r)); Keep(c.gDrawFocusRect(none)); Keep(c.gDrawText('ab', 2, none, 0));\r\n"
                  "s := TSize; Keep(c.gGetTextExtentPoint('abc', 3, s)); Keep(s.cx > 0);\r\n"
                  "Keep(c.gGetTextExtentPoint('abc', 3, none));",
                  "c, r, s, none"),
      "");
  ASSERT_EQ(gKept.size(), 8u);
  // Setting a background mode answers the previous one: the second call sets 2 and gives back the
  // 1 set just before.
  EXPECT_EQ(gKept[0], Variant(Integer(1)));
  EXPECT_EQ(gKept[1], Variant(true));
  EXPECT_EQ(gKept[2], Variant(true));
  EXPECT_EQ(gKept[3], Variant(false));
  EXPECT_EQ(gKept[4], Variant(Integer(0)));
  EXPECT_EQ(gKept[5], Variant(true));
  // The width above zero shows that the call filled the script's own TSize record, not a copy of
  // it.
  EXPECT_EQ(gKept[6], Variant(true));
  EXPECT_EQ(gKept[7], Variant(false));
}

TEST_F(EarthViewImportsTest, FindCenterPointLLGivesNoResultForANilPoint) {
  ASSERT_EQ(RunScenario("a := TPointLL; a.iLongX := 1000; b := TPointLL; b.iLongX := 3000;\r\n"
                        "Keep(Earth.FindCenterPointLL(a, b).iLongX); Keep(Earth.FindCenterPointLL(a, none));",
                        "a, b, none"),
            "");
  ASSERT_EQ(gKept.size(), 2u);
  // The expected centre comes from the same calculation called in C++, with the points the script
  // used.
  TPointLL center;
  Earth.FindCenterPointLL({1000, 0, 0}, {3000, 0, 0}, center);
  EXPECT_EQ(gKept[0], Variant(center.iLongX));
  // With a nil point the result is an empty Variant, which a script can tell from a point at zero.
  EXPECT_TRUE(VarIsEmpty(gKept[1]));
}

// A view or canvas of no size renders and draws nothing, without an error.
TEST_F(EarthViewImportsTest, AZeroSizeViewAndCanvasDrawNothing) {
  // The empty view comes first; then the script makes a canvas that was never given a size, draws
  // on it and frees it itself.
  Earth.SetSize(0, 0);
  ASSERT_EQ(RunScenario("Earth.SetupBitmap(True); Earth.DrawLayers; Earth.RenderLayers; Earth.PaintGrid;\r\n"
                        "Earth.PaintTo(Earth.Bitmap, Earth.GetBitmapRect); Keep(Earth.GetBitmapSize.cx);\r\n"
                        "c := TCustomEarthCanvas.Create; Keep(c.RGBStart); Keep(c.CanvasWidth);\r\n"
                        "c.gDrawPixel32(1, 1, 0); c.gDrawCircle32(5, 5, 3); c.gDrawTextOut(1, 1, 'x');\r\n"
                        "Keep(c.gDrawRectangle(0, 0, 5, 5)); c.CanvasWidth := 0; c.Free;",
                        "c"),
            "");
  ASSERT_EQ(gKept.size(), 4u);
  EXPECT_EQ(gKept[0], Variant(Integer(0)));
  // A canvas without pixels gives 0 as their address.
  EXPECT_EQ(gKept[1].AsInt64(), 0);
  EXPECT_EQ(gKept[2], Variant(Integer(0)));
}

// Objects a script freed, nil objects and wrong values are script errors naming the member.
TEST_F(EarthViewImportsTest, FreedObjectsAndBadValuesAreScriptErrors) {
  // The first four cases use an object after its Free; the last has a live canvas but passes text
  // where a number belongs.
  for (const char* statements : {
           "c := TCustomEarthCanvas.Create; c.Free; c.gDrawPixel(1, 1, 0);",
           "t := TEarthTransparent.Create; t.Free; t.Clear;",
           "o := TSelectedOjectOptions.Create; o.Free; Keep(o.SaveEnvironment);",
           "s := TEarthScaleShower.Create(Earth); s.Free; s.Render;",
           "c := TCustomEarthCanvas.Create; c.gDrawPixel('x', 1, 0);",
       }) {
    SCOPED_TRACE(statements);
    EXPECT_NE(RunScenario(statements, "c, t, o, s"), "");
  }
  // Each pair holds a failing statement and the member name that its error message must contain.
  ExpectErrorsNamingTheMember({{"Earth.PanViewXY('a', 1);", "PanViewXY"}, {"Earth.Zoom('far');", "Zoom"}});
}

// The option objects made by a script keep their settings in view-file elements.
TEST_F(EarthViewImportsTest, OptionObjectsSaveAndLoadTheirEnvironment) {
  // The script frees the element e and both option objects itself, but not ScaleShower, which it
  // only takes from the view. Loading nil must pass without an error.
  ASSERT_EQ(RunScenario("t := TEarthTransparent.Create; e := t.SaveEnvironment; u := TEarthTransparent.Create;\r\n"
                        "u.LoadEnvironment(e); u.LoadEnvironment(nil); Keep(e <> nil); e.Free; t.Free; u.Free;\r\n"
                        "s := Earth.ScaleShower; s.Clear; s.Render; Keep(1);",
                        "t, u, e, s"),
            "");
  // The second value is the closing Keep(1), which is reached only if every statement before it
  // ran.
  EXPECT_EQ(gKept.size(), 2u);
}

}  // namespace
