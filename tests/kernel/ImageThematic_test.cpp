/*
 * Checks how a thematic presenter sorts polygons by value and colours them, and how image
 * presenters load, draw and store bitmaps, on a view whose canvas logs its calls. Each fixture
 * builds a view with one layer; the thematic one adds a presenter, the image one a temporary
 * folder with a bitmap and rules for relative names. Break values are derived from the layer's
 * objects, and the breaks then choose the brush for drawing. An object is tied to its presenter by
 * the presenter's ID. Storage is tested by writing a presenter, reading it into a fresh one,
 * writing that again and comparing the two outputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "GIS_ClassesFiles.h"
#include "GIS_KernelServices.h"
#include "GIS_PresenterImage.h"
#include "GIS_PresenterThematic.h"
#include "Graphics.h"
#include "GisTestView.h"

namespace fs = std::filesystem;

namespace {

// The members are initialised in the order they are declared, and each needs the one before: the
// view gives the layer, and the layer's presenter list receives the presenter.
struct ThematicView : ::testing::Test {
  TTestView view;
  TEarthLayer* layer = view.Layers()->AddNew();
  TPolygonThematicPresenter* p = new TPolygonThematicPresenter(layer->Presenters());
  // A square of half-size h degrees around the centre, with a value.
  TGeoDataObject* Square(Double value, Integer h = 10, Integer presenter = -100) {
    Integer d = h * GU_DEGREE;
    TGeoDataObject* o = view.Object(layer->Objects(), {PointLL(-d, -d), PointLL(d, -d), PointLL(d, d), PointLL(-d, d)},
                                    presenter == -100 ? p->PresenterID() : presenter);
    o->Value = value;
    return o;
  }
  std::vector<Double> Bounds() {
    std::vector<Double> r;
    for (Integer i = 0; i < p->BreakCount(); ++i) r.push_back(p->Breaks(i)->BreakValue());
    return r;
  }
};

void ExpectNear(const std::vector<Double>& got, const std::vector<Double>& want) {
  // The size check leaves this helper at once on a mismatch, which keeps the loop from indexing
  // past the shorter list. The tolerance fits expected values written to four decimals.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 5e-5) << i;
}

TEST_F(ThematicView, Statistics) {
  // The values that count are 1, 2, 2, 3 and 10: sum 18, mean 18 / 5 = 3.6. The squared deviations
  // add up to 53.2, and the deviation is the root of 53.2 / 5 = 10.64, about 3.2619, so the
  // divisor is the count and not the count less one.
  for (Double v : {1.0, 2.0, 2.0, 3.0, 10.0, -1.0}) Square(v);  // -1 is the no-data value
  Square(50, 10, p->PresenterID() + 1);                         // another presenter's object
  p->CalcStatistics(layer, p->PresenterID());
  EXPECT_EQ(p->StatMin, 1);
  EXPECT_EQ(p->StatMax, 10);
  EXPECT_EQ(p->StatSum, 18);
  EXPECT_DOUBLE_EQ(p->StatMean, 3.6);
  EXPECT_NEAR(p->StatStdDev, 3.2619, 1e-4);
  struct Case {
    TThematicBreakType type;
    Integer breaks;
    std::vector<Double> bounds;
  };
  // Range bounds run evenly from minimum to maximum: with 5 breaks the step is (10 - 1) / 4 =
  // 2.25. Five percentile breaks over four distinct values have the step 3 div 4 = 0, so the first
  // four stay at the lowest value and the last takes the maximum. Deviation bounds lie one
  // deviation apart: five run from two below the mean to two above it, four from one below to two
  // above.
  const Case cases[] = {
      {btRange, 5, {1, 3.25, 5.5, 7.75, 10}},
      {btPercentile, 5, {1, 1, 1, 1, 10}},
      {btStdDev, 5, {-2.9238, 0.3381, 3.6, 6.8619, 10.1238}},
      {btStdDev, 4, {3.6 - 3.2619, 3.6, 3.6 + 3.2619, 3.6 + 2 * 3.2619}},
      {btPercentile, 3, {2, 3, 10}},  // distinct 1, 2, 3, 10: step (4 - 1) div 2 = 1
      {btRange, 1, {10}},             // one break: the maximum
      {btPercentile, 1, {10}},
      {btRange, 0, {}},
  };
  for (const Case& c : cases) {
    // Names the break type and count in any failure reported inside ExpectNear, where the case is
    // not visible.
    SCOPED_TRACE(testing::Message() << int(c.type) << " x " << c.breaks);
    p->SetBreakCount(c.breaks);
    p->CalcBreakValues(c.type, layer);
    ExpectNear(Bounds(), c.bounds);
  }
  // Without a usable value the statistics keep their mean and the breaks stay 0.
  TEarthLayer* empty = view.Layers()->AddNew();
  // The last case left no breaks, so these three are new and start at 0; that is what makes the
  // unchanged zeros below meaningful.
  p->SetBreakCount(3);
  p->CalcBreakValues(btRange, empty);
  EXPECT_DOUBLE_EQ(p->StatMean, 3.6);
  ExpectNear(Bounds(), {0, 0, 0});
  // A null layer is accepted and treated like one without values.
  p->CalcBreakValues(btStdDev, nullptr);
  ExpectNear(Bounds(), {0, 0, 0});
}

TEST_F(ThematicView, BrushesAndColours) {
  p->SetBreakCount(2);
  p->Breaks(0)->SetBreakValue(5);
  p->Breaks(1)->SetBreakValue(10);
  struct Case {
    Double value;
    TEarthBrush* brush;
  };
  // A break value is an inclusive upper bound: 5 still belongs to the first break, 5.0001 to the
  // second. There is no lower bound, so -2 falls in the first break, while 10.5 lies above the
  // last one and takes the no-data brush, as does the no-data value -1 itself.
  const Case cases[] = {{-1, p->NoDataBrush()},          {-2, p->Breaks(0)->BreakBrush()}, {5, p->Breaks(0)->BreakBrush()},
                        {5.0001, p->Breaks(1)->BreakBrush()}, {10, p->Breaks(1)->BreakBrush()}, {10.5, p->NoDataBrush()}};
  for (const Case& c : cases) EXPECT_EQ(p->GetBrush(c.value), c.brush) << c.value;
  // Valid indexes run from 0 to BreakCount - 1, and both ends are guarded.
  EXPECT_THROW(p->Breaks(2), EEarthException);
  EXPECT_THROW(p->Breaks(-1), EEarthException);

  struct Gradient {
    Integer breaks;
    TColor from, to;
    std::vector<TColor> colours;
  };
  // The colours are spread over breaks - 1 steps, channel by channel and rounded to the nearest
  // number. With 5 breaks from 0 to 0xFF the step is 63.75, which gives 64, 127.5 rounded to 128,
  // 191 and 255. A single break takes the first colour.
  const Gradient gradients[] = {{3, clBlack, clWhite, {clBlack, 0x808080, clWhite}},
                                {1, 0x102030, clWhite, {0x102030}},
                                {2, 0x0000FF, 0xFF0000, {0x0000FF, 0xFF0000}},
                                {5, 0x000000, 0x0000FF, {0x000000, 0x000040, 0x000080, 0x0000BF, 0x0000FF}}};
  for (const Gradient& g : gradients) {
    p->SetBreakCount(g.breaks);
    p->GradientBreakColors(g.from, g.to);
    for (Integer i = 0; i < g.breaks; ++i) EXPECT_EQ(p->Breaks(i)->BreakBrush()->BrushColor(), g.colours[size_t(i)]) << g.breaks << " " << i;
  }
}

// Each polygon is filled with the brush of its value; the object becomes closed.
TEST_F(ThematicView, DrawsByValue) {
  // The test reads pixels back, so the canvas has to paint as well as log.
  view.canvas->Draw = true;
  p->SetBreakCount(2);
  p->Breaks(0)->SetBreakValue(5);
  p->Breaks(1)->SetBreakValue(10);
  // In each of these colours the first and last bytes are equal, so comparing them with bitmap
  // pixels does not depend on the order in which red and blue are stored.
  p->Breaks(0)->BreakBrush()->SetBrushColor(0x336633);
  p->Breaks(1)->BreakBrush()->SetBrushColor(0x774477);
  p->NoDataBrush()->SetBrushColor(0x22AA22);
  TPoint c;
  // The centre of the squares, and so a point well inside the filled area whichever value is
  // drawn.
  ASSERT_TRUE(view.P()->PointLLToXY(PointLL(0, 0), c));
  struct Case {
    Double value;
    TColor32 pixel;
  };
  const Case cases[] = {{3, 0x336633}, {10, 0x774477}, {11, 0x22AA22}, {-1, 0x22AA22}};
  for (const Case& k : cases) {
    TGeoDataObject* o = Square(k.value);
    EXPECT_FALSE(o->Closed());
    // Bitmap and log are emptied for each case, so the pixel and the single polygon call can only
    // come from this drawing.
    view.bitmap.Clear(0xFF000000);
    view.canvas->calls.clear();
    layer->RenderObjects();
    EXPECT_TRUE(o->Closed());
    EXPECT_EQ(view.canvas->Of("polygon").size(), 1u);
    // The mask drops the alpha byte, which the brush colour does not have.
    EXPECT_EQ(view.bitmap.Pixel(c.X, c.Y) & 0xFFFFFF, k.pixel) << k.value;
    // Without this the earlier squares would stay in the layer, be drawn again and raise the
    // polygon count above one.
    delete o;
  }
}

TEST_F(ThematicView, BodiesAndElements) {
  TFileVersion v(4098);
  p->SetName("Density");
  p->SetNoDataValue(-99.5);
  p->NoDataBrush()->SetBrushStyle(gbsClear);
  p->PolygonPen()->SetPenWidth(3);
  p->SetBreakCount(3);
  p->GradientBreakColors(clRed, clBlue);
  for (Integer i = 0; i < 3; ++i) p->Breaks(i)->SetBreakValue(1.5 * i);
  std::string bytes = Body(p);
  auto* back = new TPolygonThematicPresenter(layer->Presenters());
  EXPECT_TRUE(ReadBody(back, bytes));
  // Writing the copy again compares every stored field at once, including those without a check of
  // their own below.
  EXPECT_EQ(Body(back), bytes);
  EXPECT_EQ(back->NoDataValue(), -99.5);
  EXPECT_EQ(back->PolygonPen()->PenWidth(), 3);
  ASSERT_EQ(back->BreakCount(), 3);
  EXPECT_EQ(back->Breaks(2)->BreakValue(), 3);
  EXPECT_EQ(back->Breaks(2)->BreakBrush()->BrushColor(), clBlue);
  // The older form: the presenter body alone (record version 1).
  std::string base;
  {
    TMemoryStream m;
    TEarthStreamWriter w(&m);
    // The qualified call bypasses the override and writes only the part that belongs to the base
    // presenter.
    p->TEarthPresenter::WriteProperties(&w);
    base = std::string(m.Bytes());
  }
  // The full body must begin with the base part; otherwise base would not be a valid older body
  // once its version byte is changed.
  ASSERT_EQ(bytes.compare(0, base.size(), base), 0);
  // The first byte is the record version. With 1 the reader must not expect any thematic fields,
  // so it ends exactly at the end of the base part and the breaks and the no-data value keep their
  // defaults.
  base[0] = 1;
  auto* older = new TPolygonThematicPresenter(layer->Presenters());
  EXPECT_TRUE(ReadBody(older, base));
  EXPECT_EQ(older->Name(), "Density");
  EXPECT_EQ(older->BreakCount(), 0);
  EXPECT_EQ(older->NoDataValue(), -1.0);
  // A break count past the end of the body is a read error.
  std::string huge = bytes;
  // Counted back from the end: three breaks, each an 8-byte value and a brush, with the 4-byte
  // break count just before them. The sum uses the first brush for all three, so it needs their
  // bodies to be equally long.
  size_t countAt = bytes.size() - 3 * (8 + Body(p->Breaks(0)->BreakBrush()).size()) - 4;
  Integer n = 1 << 30;
  std::memcpy(huge.data() + countAt, &n, 4);
  EXPECT_THROW(ReadBody(back, huge), EReadError);

  // The element: base attributes, "NoDataValue", "NoDataBrush" and one "Break" per break.
  std::unique_ptr<TGXML_Element> e(p->SaveEnvironment());
  EXPECT_NE(XMLFindElement(e.get(), "TitleFont", 0), nullptr);
  // The last argument is an index among elements of the same name: 2 is found and 3 is not, so
  // there are exactly three breaks.
  EXPECT_NE(XMLFindElement(e.get(), "Break", 2), nullptr);
  EXPECT_EQ(XMLFindElement(e.get(), "Break", 3), nullptr);
  EXPECT_EQ(XMLReadFloat(XMLFindElement(e.get(), "Break", 1), "BreakValue", 0), 1.5);
  auto* fromXML = new TPolygonThematicPresenter(layer->Presenters());
  // Starting with seven breaks shows that loading replaces the breaks instead of adding to them.
  fromXML->SetBreakCount(7);
  fromXML->LoadEnvironment(e.get());
  EXPECT_EQ(fromXML->BreakCount(), 3);
  std::unique_ptr<TGXML_Element> again(fromXML->SaveEnvironment());
  EXPECT_EQ(again->Text(), e->Text());
  EXPECT_NE(terrova::GisGetClass("TPolygonThematicPresenter"), nullptr);
  // Assign copies the breaks and the no-data look, not the base settings or the pen.
  auto* copy = new TPolygonThematicPresenter(layer->Presenters());
  copy->Assign(p);
  EXPECT_EQ(copy->BreakCount(), 3);
  EXPECT_EQ(copy->NoDataBrush()->BrushStyle(), gbsClear);
  EXPECT_EQ(copy->PolygonPen()->PenWidth(), 1);
  EXPECT_NE(copy->Name(), "Density");
}

struct ImageView : ::testing::Test {
  TTestView view;
  TEarthLayer* layer = view.Layers()->AddNew();
  // The process ID in the name keeps test processes that run at the same time out of each other's
  // folders, which TearDown removes completely.
  fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / ("gis_images_" + std::to_string(::getpid()));
  std::string file;
  // Plain rules for names relative to a folder (the project kernel installs the full ones).
  static AnsiString Fix(const AnsiString& name, const AnsiString& base) {
    // Finding base at position 0 means that name starts with it: "/a/b.bmp" with the base "/a/"
    // becomes "b.bmp". Names outside the base stay whole.
    return !base.empty() && name.rfind(base, 0) == 0 ? name.substr(base.size()) : name;
  }
  static AnsiString UnFix(const AnsiString& name, const AnsiString& base) {
    // Joins the two as they are, so base must end with a separator. Empty and absolute names are
    // returned unchanged.
    return name.empty() || name[0] == '/' || base.empty() ? name : base + name;
  }
  void SetUp() override {
    // The rules are global. They must be in place before a presenter is given an image name, and
    // TearDown resets them so that later tests do not inherit them.
    SetFilePathRules(&Fix, &UnFix);
    fs::create_directories(dir);
    TBitmap bmp;
    bmp.SetSize(40, 20);
    file = (dir / "sym.bmp").string();
    bmp.SaveToFile(file);
    // No such file is written; the name only gives the layer the folder that image names are
    // relative to.
    layer->SetFullFileName((dir / "roads.jlf").string());
  }
  void TearDown() override {
    SetFilePathRules(nullptr, nullptr);
    fs::remove_all(dir);
  }
};

TEST_F(ImageView, LinkedImage) {
  auto* p = new TLinkImagePresenter(layer->Presenters());
  EXPECT_EQ(p->Name(), "LinkImagePresenter");
  EXPECT_EQ(p->Image()->DrawMode(), dmBlend);
  p->SetImageName(file);
  EXPECT_EQ(p->Image()->Width(), 40);
  EXPECT_EQ(p->ImageName(), "sym.bmp");  // relative to the layer's folder
  EXPECT_EQ(p->GetFullImageName(), file);
  EXPECT_EQ(p->Image()->DrawMode(), dmBlend);
  // Drawn stretched into the shape's rectangle at each point.
  p->SetShapeSizeX(30);
  p->SetShapeSizeY(16);
  TGeoDataObject* o = view.Object(layer->Objects(), {PointLL(0, 0)}, p->PresenterID());
  TPoint c;
  view.P()->PointLLToXY(PointLL(0, 0), c);
  view.canvas->calls.clear();
  p->RenderObject(&view, o, o->State());
  auto s = view.canvas->Of("stretch");
  ASSERT_EQ(s.size(), 1u);
  // The shape size of 30 by 16 is centred on the point, so the edges lie 15 and 8 pixels away from
  // it.
  EXPECT_EQ(s[0].a, (std::vector<Integer>{c.X - 15, c.Y - 8, c.X + 15, c.Y + 8}));
  // A missing file: the name expanded, the image and the notifications unchanged.
  view.notes.clear();
  std::string missing = (dir / "none.bmp").string();
  p->SetImageName("none.bmp");
  EXPECT_EQ(p->ImageName(), missing);
  EXPECT_EQ(p->Image()->Width(), 40);
  EXPECT_TRUE(view.notes.empty());
  // An empty name is ignored: it neither clears the image nor changes the stored name.
  p->SetImageName("");
  EXPECT_EQ(p->ImageName(), missing);
  // A clone keeps the image and the name.
  auto* lc = Cast<TLinkImagePresenter>(p->Clone(view.GlobalPresenters()));
  ASSERT_NE(lc, nullptr);
  EXPECT_EQ(lc->Parent(), view.GlobalPresenters());
  EXPECT_EQ(lc->Image()->Width(), 40);
  EXPECT_EQ(lc->ImageName(), missing);
  // SetImage copies and forgets the name.
  TBitmap32 b;
  b.SetSize(3, 3);
  p->SetImage(&b);
  EXPECT_EQ(p->ImageName(), "");
  EXPECT_EQ(p->Image()->Width(), 3);
  EXPECT_EQ(p->Image()->DrawMode(), dmBlend);
}

TEST_F(ImageView, BodiesRoundTrip) {
  TFileVersion v(4098);
  auto* link = new TLinkImagePresenter(layer->Presenters());
  link->SetImageName(file);
  // These fields are moved away from plain settings so that the round trip has something to lose
  // if one of them is not stored.
  link->SetShapeUnit(euKilometer);
  link->SetMaxPixelsSizeX(64);
  link->ReservedFlag = true;
  link->ReservedColor = 0x123456;
  auto* stored = new TImagePresenter(layer->Presenters());
  stored->SetImageName(file);
  EXPECT_EQ(stored->ImageName(), "");  // never kept
  EXPECT_EQ(stored->Image()->Width(), 40);
  struct Case {
    TLinkImagePresenter* p;
    Integer width;
  };
  for (const Case& c : {Case{link, 40}, Case{stored, 40}}) {
    SCOPED_TRACE(c.p->ClassName());
    std::string bytes = Body(c.p);
    // The new presenter is created from the class of the original, so the same loop covers both
    // the linked and the stored kind.
    auto* back = static_cast<TLinkImagePresenter*>(terrova::CreatePresenter(c.p->ClassType(), layer->Presenters(), 0));
    EXPECT_TRUE(ReadBody(back, bytes));
    EXPECT_EQ(Body(back), bytes);
    EXPECT_EQ(back->Image()->Width(), c.width);
    EXPECT_EQ(back->ShapeUnit(), c.p->ShapeUnit());
    EXPECT_EQ(back->ReservedColor, c.p->ReservedColor);
    std::unique_ptr<TGXML_Element> e(c.p->SaveEnvironment());
    auto* fromXML = static_cast<TLinkImagePresenter*>(terrova::CreatePresenter(c.p->ClassType(), layer->Presenters(), 0));
    fromXML->LoadEnvironment(e.get());
    std::unique_ptr<TGXML_Element> again(fromXML->SaveEnvironment());
    EXPECT_EQ(again->Text(), e->Text());
  }
  // A linked file that cannot be read: raised when set, reported when read from a body.
  std::string bad = (dir / "bad.bmp").string();
  terrova::WriteFileAtomic(bad, "BM not a bitmap");
  EXPECT_ANY_THROW(link->SetImageName(bad));
  // The link is put back on the good file, because the body written next must hold a name that can
  // be swapped.
  link->SetImageName(file);
  std::string body = Body(link);
  size_t at = body.rfind("sym.bmp");
  ASSERT_NE(at, std::string::npos);
  // Both names are 7 characters long, so any length stored with the name stays right and the rest
  // of the body does not shift.
  body.replace(at, 7, "bad.bmp");
  struct Sink {
    Integer n = 0;
    // The comparison adds 1 for an error message and 0 for any other kind.
    void Msg(TObject*, const AnsiString&, Integer k) { n += k == MSG_KIND_ERROR; }
  } sink;
  auto* q = new TLinkImagePresenter(layer->Presenters());
  {
    // The handler is hooked for this block only, so it is gone before sink goes out of scope.
    TMsgToIDEHandlerScope hook(TMsgToIDEEvent::Bind<&Sink::Msg>(&sink));
    // The bad image must not stop the reading: the whole body is consumed, one error is reported
    // and the image stays empty.
    EXPECT_TRUE(ReadBody(q, body));
  }
  EXPECT_EQ(sink.n, 1);
  EXPECT_EQ(q->Image()->Width(), 0);
  // The registry knows both classes, and a presenter file carries the stored bitmap.
  EXPECT_NE(terrova::GisGetClass("TLinkImagePresenter"), nullptr);
  TMemoryStream m;
  ASSERT_TRUE(PresenterSaveToStream(stored, &m));
  m.SetPosition(0);
  // Loading into a separate view shows that the bitmap comes from the stream and not from anything
  // the first view holds.
  TTestView other;
  TEarthLayer* l = other.Layers()->AddNew();
  ASSERT_EQ(PresentersLoadFromStream(l->Presenters(), &m), 1);
  auto* loaded = Cast<TImagePresenter>(l->Presenters()->Presenters(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Image()->Width(), 40);
}

}  // namespace
