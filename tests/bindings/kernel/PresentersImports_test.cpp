// The presenters and projection models as a project's scenario sees them:
// a map built by a script and drawn by the Earth view, beside the same map
// built in C++.
#include <gtest/gtest.h>

#include "Bitmap32.h"
#include "GIS_ClassesAttributes.h"
#include "GIS_ClassesLayers.h"
#include "GIS_Earth.h"
#include "GIS_EarthGrid.h"
#include "GIS_EarthObjects.h"
#include "GIS_PresenterThematic.h"
#include "GIS_Presenters.h"
#include "GIS_PresentersShapes.h"
#include "ImportsTest.h"
#include "bindings/RegistrationTable.h"
#include "bindings/kernel/PresentersTable.h"

namespace {

using bt::gKept;

// Runs script text through RunScenario against the Earth view and checks what it leaves behind:
// kept values, pixels of a rendered frame, or kernel objects read back in C++. A scenario returns
// its error text, and an empty string means it ran to the end. Values a script passes to Keep
// arrive in gKept in call order, so the tests index them by position. Layers added by a script
// stay in the view after it ends, which lets Frame or a second scenario look at them, and TearDown
// empties the store so that they don't reach the next test.
class PresentersImportsTest : public ImportsTest {
 protected:
  // GoogleTest calls only the most derived static SetUpTestSuite, so the base's has to be called
  // by hand, before this suite's own registrations.
  static void SetUpTestSuite() {
    ImportsTest::SetUpTestSuite();
    bind::Unit u("PresentersTests");  // the records' and the objects' own units stand in here
    u.record<TPoint>();
    u.cls<TGeoDataObject>();
  }
  // The frame test expects plain white beside the symbols, so the surface is white and the scale
  // display and the grid are kept out of the sampled places.
  void SetUp() override {
    ImportsTest::SetUp();
    Earth.SetSize(200, 100);
    // ProjectionModelsAreMadeByScripts puts other models into the projection, so the class is set
    // here before each test and not taken as given.
    Earth.Projection()->SetProjectionClass("TCartesianPrj");
    Earth.ScaleShower()->SetVisible(false);
    Earth.SetSurfaceColor(clWhite);
    Earth.Projection()->SetScaleFactor(0);
    Earth.Grid()->SetLongitudeStep(0);
    Earth.Grid()->SetLatitudeStep(0);
  }
  // The layers go first, before the base takes down what its own SetUp made.
  void TearDown() override {
    Layers()->clear();
    ImportsTest::TearDown();
  }
  // The qualified name starts the lookup at TEarthHost, whatever Earth's own class declares under
  // the name Layers.
  TEarthLayerStore* Layers() { return Earth.TEarthHost::Layers(); }
  // The pixels of the frame at the points' places.
  std::vector<TColor32> Frame(const std::vector<TPointLL>& at) {
    // Rendering comes before the bitmap is read, so the samples show the layers as they stand at
    // this call.
    Earth.RenderFrame();
    std::vector<TColor32> px;
    for (const TPointLL& ll : at) {
      TPoint p;
      // ASSERT_TRUE works only in a function returning void; this one returns the samples, so a
      // failed conversion is recorded and the loop goes on.
      EXPECT_TRUE(Earth.Projection()->PointLLToXY(ll, p));
      px.push_back(Earth.Bitmap()->Pixel(p.X, p.Y));
    }
    return px;
  }
};

TEST_F(PresentersImportsTest, EachUnitRegistersWhatItsTableLists) {
  // The loop keeps the returned vector alive until it ends, so the references unit and table stay
  // valid in its body.
  for (const auto& [unit, table] : bt::PresentersTables()) {
    SCOPED_TRACE(unit);
    // The differences come back as text, so a failure prints them; empty means the unit and its
    // table agree.
    EXPECT_EQ(bt::RegistrationsDiffer(unit, table), "");
  }
}

// Points with a circle and a 32-bit square presenter, and an object whose
// presenter id does not exist: the frame equals the one of the same map built
// in C++, at the symbols and beside them.
TEST_F(PresentersImportsTest, AScriptMapDrawsAsTheSameMapBuiltInCpp) {
  const Integer D = GU_DEGREE;
  // Samples 0 and 1 are the centres of the circle and the square, 2 lies 30 degrees east of the
  // circle at longitude -15, 3 is the origin, and 4 is where the object with presenter id 77
  // stands.
  const std::vector<TPointLL> at = {PointLL(-45 * D, 15 * D), PointLL(40 * D, -20 * D),
                                    PointLL(-45 * D + 30 * D, 15 * D), PointLL(0, 0), PointLL(80 * D, 30 * D)};
  // The script gets the degree as a decimal number, so its products such as -45 * d are the same
  // integers as the C++ coordinates.
  const AnsiString deg = IntToStr(D);
  // The two brushes read their colours differently: $0000FF on the circle is a TColor with red in
  // the low byte, while $FF0000FF on the square is a 32-bit colour with alpha FF on top and blue
  // in the low byte.
  const AnsiString built = RunScenario(
      "d := " + deg +
          ";\r\n"
          "l := Layers.AddNew;\r\n"
          "c := TCirclePresenter.Create(l.Presenters, 1);\r\n"
          "c.ShapeSize := 12; c.ShapeBrush.BrushColor := $0000FF; c.ShapePen.PenColor := $0000FF;\r\n"
          "s := TSquareTPresenter.Create(l.Presenters, 2);\r\n"
          "s.ShapeSize := 16; s.ShapeBrush.BrushColor := $FF0000FF; s.ShapePen.PenColor := $FF0000FF;\r\n"
          "o := TGeoDataObject.Create(l.Objects); o.SetCenter(-45 * d, 15 * d); l.Objects.PresenterID[0] := 1;\r\n"
          "o := TGeoDataObject.Create(l.Objects); o.SetCenter(40 * d, -20 * d); l.Objects.PresenterID[1] := 2;\r\n"
          "o := TGeoDataObject.Create(l.Objects); o.SetCenter(80 * d, 30 * d); l.Objects.PresenterID[2] := 77;",
      "d, l, c, s, o");
  ASSERT_EQ(built, "");
  // Copied out before the store is cleared, because the second map is drawn into the same view and
  // bitmap.
  const std::vector<TColor32> byScript = Frame(at);
  // The mask drops the alpha byte: 0xFFFF0000 becomes 0xFF0000.
  EXPECT_EQ(byScript[0] & 0xFFFFFF, 0xFF0000u);  // red circle ($0000FF is red in BGR)
  EXPECT_EQ(byScript[1] & 0xFFFFFF, 0x0000FFu);  // blue square
  EXPECT_EQ(byScript[2], Color32(clWhite));      // beside the circle
  EXPECT_EQ(byScript[3], Color32(clWhite));

  // Without this the script's symbols would still be drawn, and the second frame could match even
  // if the C++ map drew nothing.
  Layers()->clear();
  TEarthLayer* l = Layers()->AddNew();
  auto* c = new TCirclePresenter(l->Presenters(), 1);
  // In C++ the presenter is put into the store by a call of its own; the script above only passes
  // the store to Create.
  l->Presenters()->Add(c);
  c->SetShapeSize(12);
  c->ShapeBrush()->SetBrushColor(clRed);
  c->ShapePen()->SetPenColor(clRed);
  auto* s = new TSquareTPresenter(l->Presenters(), 2);
  l->Presenters()->Add(s);
  s->SetShapeSize(16);
  s->ShapeBrush()->SetBrushColor(0xFF0000FF);
  s->ShapePen()->SetPenColor(0xFF0000FF);
  const std::pair<TPointLL, Integer> objects[] = {{at[0], 1}, {at[1], 2}, {at[4], 77}};
  // The objects take their places from the sampled points, so a moved sample moves its symbol too.
  // Only presenters 1 and 2 exist in this layer, which leaves 77 without one.
  for (const auto& [ll, id] : objects) {
    auto* o = new TGeoDataObject(l->Objects());
    o->SetCenter(ll.iLongX, ll.iLatY);
    o->SetPresenterID(id);
  }
  // All five samples are compared whole, alpha included, and this is the one check on the sample
  // at the object with id 77.
  EXPECT_EQ(Frame(at), byScript);
}

TEST_F(PresentersImportsTest, FindMatchIsCalledOnTheClass) {
  // The store holds p under id 4 with pen colour 255 and q under id 5 with its pen untouched.
  // FindMatch answers with the id of a presenter, so a search by p's own pen and brush has to give
  // 4, and 0 stands for no match.
  ASSERT_EQ(RunScenario("l := Layers.AddNew;\r\n"
                        "p := TPolyPresenter.Create(l.Presenters, 4); p.PolyPen.PenColor := 255;\r\n"
                        "q := TPolyPresenter.Create(l.Presenters, 5);\r\n"
                        "Keep(TPolyPresenter.FindMatch(l.Presenters, p.PolyPen, p.PolyBrush, nil));\r\n"
                        "Keep(TPolyPresenter.FindMatch(l.Presenters, nil, nil, nil));\r\n"
                        "Keep(TPoly32Presenter.FindMatch(l.Presenters, nil, nil, nil));",
                        "l, p, q"),
            "");
  ASSERT_EQ(gKept.size(), 3u);
  EXPECT_EQ(gKept[0], Variant(Integer(4)));
  EXPECT_EQ(gKept[1], Variant(Integer(4)));  // nil matches any: the first
  EXPECT_EQ(gKept[2], Variant(Integer(0)));  // none of that class
}

TEST_F(PresentersImportsTest, DrawCenterXYIsACopyOfTheCentre) {
  // The centre is read before RenderShape runs, so the zeros are those of a presenter that has not
  // drawn yet. Setting p.X to 40 changes only the script's record, and the third value kept is
  // still 0. RenderShape itself has only to take the record without an error.
  ASSERT_EQ(RunScenario("l := Layers.AddNew; c := TCirclePresenter.Create(l.Presenters, 1);\r\n"
                        "p := c.DrawCenterXY; Keep(p.X); Keep(p.Y); p.X := 40; Keep(c.DrawCenterXY.X);\r\n"
                        "q := TPointLL; q.iLongX := 100; c.RenderShape(q);\r\n"
                        "c.ShapeUnit := 3; Keep(c.ShapeUnit); c.MaxPixelsSize := 9; Keep(c.MaxPixelsSizeX);",
                        "l, c, p, q"),
            "");
  ASSERT_EQ(gKept.size(), 5u);
  EXPECT_EQ(gKept[0], Variant(Integer(0)));
  EXPECT_EQ(gKept[1], Variant(Integer(0)));
  EXPECT_EQ(gKept[2], Variant(Integer(0)));
  EXPECT_EQ(gKept[3], Variant(Integer(3)));
  // Written as MaxPixelsSize and read as MaxPixelsSizeX, so the 9 shows that setting the first
  // reaches the second.
  EXPECT_EQ(gKept[4], Variant(Integer(9)));
}

// Breaks gives the break itself; the statistics and break values a script
// asks for are those the presenter computes in C++.
TEST_F(PresentersImportsTest, ThematicBreaksAreTheBreaksThemselves) {
  // The 7.5 and the colour 255 are set through b only to be overwritten by the calculations that
  // follow. The last Keep asks for the break again after them and expects the same object.
  ASSERT_EQ(
      RunScenario("l := Layers.AddNew;\r\n"
                  "t := TPolygonThematicPresenter.Create(l.Presenters, 3); t.BreakCount := 2;\r\n"
                  "b := t.Breaks[1]; b.BreakValue := 7.5; b.BreakBrush.BrushColor := 255;\r\n"
                  "o := TGeoDataObject.Create(l.Objects); l.Objects.PresenterID[0] := 3; l.Objects.Value[0] := 2;\r\n"
                  "o := TGeoDataObject.Create(l.Objects); l.Objects.PresenterID[1] := 3; l.Objects.Value[1] := 10;\r\n"
                  "t.CalcStatistics(l, 3); t.CalcBreakValues(btRange, l); t.GradientBreakColors(0, $FFFFFF);\r\n"
                  "Keep(t.Breaks[1] = b);",
                  "l, t, b, o"),
      "");
  ASSERT_EQ(gKept.size(), 1u);
  EXPECT_EQ(gKept[0], Variant(true));
  auto* t = dynamic_cast<TPolygonThematicPresenter*>(Layers()->Layer(0)->Presenters()->ByID(3, false));
  ASSERT_NE(t, nullptr);
  // The two objects that use presenter 3 have the values 2 and 10, which are therefore the minimum
  // and maximum.
  EXPECT_EQ(t->StatMin, 2);
  EXPECT_EQ(t->StatMax, 10);
  // The range method has replaced the script's 7.5 with the top of the range 2 to 10.
  EXPECT_EQ(t->Breaks(1)->BreakValue(), 10);
  // With two breaks the gradient has just its end colours: 0 on the first, and 0xFFFFFF on the
  // second in place of 255.
  EXPECT_EQ(t->Breaks(0)->BreakBrush()->BrushColor(), 0);
  EXPECT_EQ(t->Breaks(1)->BreakBrush()->BrushColor(), 0xFFFFFF);
  // A BreakCount of 2 allows the indexes 0 and 1, so 2 has to be an error. The layer is found
  // again as Layers[0] because it outlived the first scenario.
  EXPECT_NE(RunScenario("l := Layers[0]; t := l.Presenters.ByID(3, false); Keep(t.Breaks[2]);", "l, t"), "");
  EXPECT_EQ(RunScenario("b := TThematicBreak.Create; b.BreakValue := 3; Keep(b.BreakValue); b.Free;", "b"), "");
}

TEST_F(PresentersImportsTest, ProjectionModelsAreMadeByScripts) {
  ASSERT_EQ(RunScenario("Earth.Projection.ProjectionModel := TSinusoidalPrj.Create(Earth.Projection);"), "");
  EXPECT_EQ(Earth.Projection()->ProjectionModel()->ClassName(), "TSinusoidalPrj");
  // The projection keeps a copy: the model the script made goes with the script.
  ASSERT_EQ(RunScenario("m := TMercatorPrj.Create(Earth.Projection); Earth.Projection.ProjectionModel := m;\r\n"
                        "Keep(Earth.Projection.ProjectionModel <> m);",
                        "m"),
            "");
  EXPECT_EQ(gKept.back(), Variant(true));
  ASSERT_EQ(RunScenario("m := TMercatorPrj.Create(Earth.Projection); Earth.Projection.SetProjectionModel(m);", "m"),
            "");
  // Drawing after the scenario has ended makes the projection work with its model when the
  // script's m is no longer there.
  Earth.RenderFrame();
  EXPECT_EQ(Earth.Projection()->ProjectionModel()->ClassName(), "TMercatorPrj");
}

TEST_F(PresentersImportsTest, BadInputIsAScriptError) {
  // In order: a nil store, a presenter used after its layer is deleted, a layer where FindMatch
  // takes a pen, and a layer assigned to Image, which takes a TBitmap32. Only the presence of an
  // error is checked, not its text.
  const char* cases[] = {
      "l := Layers.AddNew; p := TPolyPresenter.Create(nil, 1);",
      "l := Layers.AddNew; p := TCirclePresenter.Create(l.Presenters, 1); l.Delete; Keep(p.ShapeSize);",
      "l := Layers.AddNew; Keep(TPointPresenter.FindMatch(l.Presenters, l, nil, nil, nil, 0, 0, 1, ''));",
      ("l := Layers.AddNew; p := TLinkImagePresenter.Create(l.Presenters, 1); p.SetImageName('no-such-picture.png'); "
       "p.Image := l;"),
  };
  for (const char* statements : cases) {
    SCOPED_TRACE(statements);
    // An error left by the previous case would otherwise let this one pass.
    TQuillScripter::ClearErrorInfo();
    EXPECT_NE(RunScenario(statements, "l, p"), "");
    Layers()->clear();
  }
}

}  // namespace
