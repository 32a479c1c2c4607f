// Painting: what a paint box's OnPaint draws is what its picture shows; the
// panels, bevels and labels paint themselves; a timer runs on the event loop.
#include <QImage>

#include "LayoutForm.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {
class Paint : public VclTest {};
}  // namespace

TEST_F(Paint, PaintBoxPictureShowsWhatOnPaintDrew) {
  TLayoutForm* f = LoadLayoutForm();
  f->Show();
  auto* map = f->Child<TPaintBox>("Map");
  QImage img = terrova::GrabControl(map);
  ASSERT_EQ(img.size(), QSize(400, 218));
  EXPECT_GE(f->Paints, 1);
  EXPECT_EQ(PixelAt(img, 30, 25), clRed);     // inside the red rectangle
  EXPECT_EQ(PixelAt(img, 60, 40), clWhite);   // its right and bottom edges are outside
  EXPECT_EQ(PixelAt(img, 59, 39), clRed);
  EXPECT_EQ(PixelAt(img, 130, 50), clBlue);   // the ellipse's centre
  EXPECT_EQ(PixelAt(img, 101, 21), clWhite);  // its bounding box corner is not
  EXPECT_EQ(PixelAt(img, 300, 150), clWhite);
  terrova::SaveControlPicture(map, OutputPath("paintbox.png"));
  QImage saved(QString::fromStdString(OutputPath("paintbox.png")));
  EXPECT_EQ(saved.size(), img.size());

  // The whole form: the panels and buttons around the paint box.
  QImage all = terrova::GrabControl(f);
  ASSERT_EQ(all.size(), QSize(400, 300));
  EXPECT_EQ(PixelAt(all, 30, 41 + 25), clRed);
  EXPECT_EQ(PixelAt(all, 200, 2), ColorToRGB(clBtnFace));
  EXPECT_EQ(PixelAt(all, 0, 0), ColorToRGB(clBtnHighlight));   // the raised bevel of the top panel
  EXPECT_EQ(PixelAt(all, 399, 40), ColorToRGB(clBtnShadow));
  EXPECT_EQ(PixelAt(all, 0, 259), ColorToRGB(clBtnShadow));    // the lowered one of the bottom panel
  terrova::SaveControlPicture(f, OutputPath("layout_form.png"));
  f->Free();
}

TEST_F(Paint, DrawingOutsidePaintShowsUntilTheNextRepaint) {
  TLayoutForm* f = LoadLayoutForm();
  f->Show();
  auto* map = f->Child<TPaintBox>("Map");
  terrova::GrabControl(map);
  int paints = f->Paints;
  map->Canvas()->Brush()->SetColor(clLime);
  map->Canvas()->FillRect(Rect(200, 100, 220, 120));
  QImage img = terrova::GrabControl(map);
  EXPECT_EQ(f->Paints, paints);  // no OnPaint for it
  EXPECT_EQ(PixelAt(img, 210, 110), clLime);
  map->Invalidate();
  img = terrova::GrabControl(map);
  EXPECT_EQ(f->Paints, paints + 1);
  EXPECT_EQ(PixelAt(img, 210, 110), clWhite);
  f->Free();
}

TEST_F(Paint, LabelsBevelsAndImages) {
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetClientWidth(200);
  f->SetClientHeight(120);
  f->SetColor(clWhite);
  auto* label = new TLabel(f);
  label->SetParent(f);
  label->SetBounds(10, 10, 10, 10);
  label->Font()->SetColor(clBlack);
  label->Font()->SetHeight(-20);
  label->SetCaption("WWW");
  // AutoSize: the label takes its text's size.
  EXPECT_GT(label->Width(), 30);
  EXPECT_GE(label->Height(), 18);
  EXPECT_EQ(label->Color(), clWhite);  // the parent's colour
  auto* bevel = new TBevel(f);
  bevel->SetParent(f);
  bevel->SetBounds(100, 10, 50, 30);
  auto* image = new TImage(f);
  image->SetParent(f);
  image->SetBounds(10, 60, 40, 40);
  image->SetStretch(true);
  TBitmap bmp;
  bmp.SetSize(4, 4);
  bmp.Canvas()->Brush()->SetColor(clNavy);
  bmp.Canvas()->FillRect(Rect(0, 0, 4, 4));
  image->Picture()->SetBitmap(&bmp);
  f->Show();
  QImage img = terrova::GrabControl(f);
  terrova::SaveControlPicture(f, OutputPath("label_bevel_image.png"));
  // Some dark text pixels inside the label, none outside it.
  int dark = 0;
  for (int y = label->Top(); y < label->Top() + label->Height(); ++y)
    for (int x = label->Left(); x < label->Left() + label->Width(); ++x)
      if (qGray(img.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 20);
  EXPECT_EQ(PixelAt(img, 5, 5), clWhite);
  EXPECT_EQ(PixelAt(img, 100, 10), ColorToRGB(clBtnShadow));    // lowered bevel: shadow top left
  EXPECT_EQ(PixelAt(img, 149, 39), ColorToRGB(clBtnHighlight)); // highlight bottom right
  EXPECT_EQ(PixelAt(img, 125, 25), clWhite);                    // the box is open inside
  EXPECT_EQ(PixelAt(img, 30, 80), clNavy);                      // the stretched picture
  EXPECT_EQ(image->DestRect(), Rect(0, 0, 40, 40));
  image->SetStretch(false);
  image->SetCenter(true);
  EXPECT_EQ(image->DestRect(), Rect(18, 18, 22, 22));
  f->Free();
}

// A control that draws nothing is shown in its colour (a graphic control not
// at all); drawing on it later starts from that colour, and a new size is
// covered whole.
TEST_F(Paint, ControlsThatDrawNothingShowTheirColour) {
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetClientWidth(120);
  f->SetClientHeight(80);
  f->SetColor(clAqua);
  auto* box = new TPaintBox(f);  // no OnPaint
  box->SetParent(f);
  box->SetBounds(10, 10, 30, 30);
  f->Show();
  QImage img = terrova::GrabControl(f);
  ASSERT_EQ(img.size(), QSize(120, 80));
  for (QPoint p : {QPoint(0, 0), QPoint(119, 79), QPoint(20, 20), QPoint(60, 40)})
    EXPECT_EQ(PixelAt(img, p.x(), p.y()), clAqua) << p.x() << "," << p.y();

  f->Canvas()->Brush()->SetColor(clLime);
  f->Canvas()->FillRect(Rect(50, 30, 60, 40));
  img = terrova::GrabControl(f);
  EXPECT_EQ(PixelAt(img, 55, 35), clLime);
  EXPECT_EQ(PixelAt(img, 70, 35), clAqua);
  EXPECT_EQ(PixelAt(img, 5, 5), clAqua);

  f->Invalidate();
  img = terrova::GrabControl(f);
  EXPECT_EQ(PixelAt(img, 55, 35), clAqua);  // repainted: nothing drawn again

  f->SetColor(clYellow);
  f->SetClientWidth(200);
  img = terrova::GrabControl(f);
  ASSERT_EQ(img.width(), 200);
  EXPECT_EQ(PixelAt(img, 199, 40), clYellow);
  EXPECT_EQ(PixelAt(img, 20, 20), clYellow);
  f->Free();
}

TEST_F(Paint, TimerFiresAndStops) {
  TLayoutForm* f = LoadLayoutForm();
  auto* tick = f->Child<TTimer>("Tick");
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->Interval(), 20u);
  EXPECT_FALSE(tick->Running());  // the stream left it disabled
  tick->SetEnabled(true);
  EXPECT_TRUE(tick->Running());
  EXPECT_TRUE(RunUntil([&] { return f->Ticks >= 3; }));
  EXPECT_FALSE(tick->Enabled());  // the third tick stopped it
  RunUntil([] { return false; }, 150);
  EXPECT_EQ(f->Ticks, 3);
  // A timer without a handler or without an interval does not run.
  TTimer idle(nullptr);
  EXPECT_FALSE(idle.Running());
  tick->SetInterval(0);
  tick->SetEnabled(true);
  EXPECT_FALSE(tick->Running());
  f->Free();
}

TEST_F(Paint, FormViewToolWritesTheFormsPicture) {
  std::filesystem::path tool = std::filesystem::path(TERROVA_BINARY_DIR) / "bin" / "form-view";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "form-view is not built";
  std::string out = OutputPath("form_view.png");
  std::filesystem::remove(out);
  std::string fixture = (std::filesystem::path(TERROVA_TEST_DATA) / "vcl" / "layout.dfm").string();
  std::string cmd = tool.string() + " " + fixture + " --png " + out + " --size 500x250";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  QImage img(QString::fromStdString(out));
  ASSERT_EQ(img.size(), QSize(500, 250));
  // The unknown form class is shown as a plain form: its paint box has no
  // handler, so only the panels and buttons draw.
  EXPECT_EQ(PixelAt(img, 0, 0), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(PixelAt(img, 250, 100), ColorToRGB(clBtnFace));
  // A file that is no form is refused with a message.
  std::string bad = OutputPath("not_a_form.dfm");
  std::ofstream(bad) << "object X: TForm\n  Bogus = 1\nend\n";
  EXPECT_NE(std::system((tool.string() + " " + bad + " --png " + OutputPath("bad.png") + " 2>/dev/null").c_str()), 0);
}
