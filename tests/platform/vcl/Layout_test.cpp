// Alignment and anchors: a form read from a text form stream at two sizes, and
// the rules of the layout one by one.
#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "LayoutForm.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {
class Layout : public VclTest {};

std::string Str(const TRect& r) {
  return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Width()) + "x" +
         std::to_string(r.Height()) + ")";
}
#define EXPECT_RECT(ctl, l, t, w, h) EXPECT_EQ(Str(RectOf(ctl)), Str(Bounds(l, t, w, h))) << (ctl)->Name()
}  // namespace

TEST_F(Layout, FormFromTextStreamAtTwoSizes) {
  TLayoutForm* f = LoadLayoutForm();
  EXPECT_EQ(f->Created, 1);  // OnCreate found by its name
  EXPECT_EQ(f->Name(), "LayoutForm");
  EXPECT_EQ(f->Caption(), "Layout");
  EXPECT_EQ(f->ClientWidth(), 400);
  EXPECT_EQ(f->ClientHeight(), 300);
  // The frame of a sizeable window: 4 pixels of border, 19 of caption.
  EXPECT_EQ(f->Width(), 408);
  EXPECT_EQ(f->Height(), 327);
  auto* top = f->Child<TPanel>("TopPanel");
  auto* bottom = f->Child<TPanel>("BottomPanel");
  auto* ok = f->Child<TButton>("OkButton");
  auto* close = f->Child<TButton>("CloseButton");
  auto* middle = f->Child<TButton>("MiddleButton");
  auto* map = f->Child<TPaintBox>("Map");
  ASSERT_TRUE(top && bottom && ok && close && middle && map);
  EXPECT_EQ(ok->Parent(), top);
  EXPECT_EQ(map->Parent(), f);
  EXPECT_EQ(f->Font()->Name(), "Tahoma");
  EXPECT_EQ(ok->Font()->Height(), -11);  // the form's font, by ParentFont

  EXPECT_RECT(top, 0, 0, 400, 41);
  EXPECT_RECT(bottom, 0, 259, 400, 41);
  EXPECT_RECT(map, 0, 41, 400, 218);
  EXPECT_RECT(ok, 317, 8, 75, 25);
  EXPECT_RECT(close, 317, 8, 75, 25);
  EXPECT_RECT(middle, 150, 8, 100, 25);

  f->SetClientWidth(600);
  f->SetClientHeight(400);
  EXPECT_RECT(top, 0, 0, 600, 41);
  EXPECT_RECT(bottom, 0, 359, 600, 41);
  EXPECT_RECT(map, 0, 41, 600, 318);
  EXPECT_RECT(ok, 517, 8, 75, 25);      // keeps its distance to the right edge
  EXPECT_RECT(close, 517, 8, 75, 25);   // right and bottom (the panel kept its height)
  EXPECT_RECT(middle, 250, 8, 100, 25); // no anchors: keeps its centre's proportion

  // Smaller than designed, and shown: the widgets stand where the controls do.
  f->SetClientWidth(300);
  f->SetClientHeight(200);
  f->Show();
  EXPECT_RECT(map, 0, 41, 300, 118);
  EXPECT_RECT(ok, 217, 8, 75, 25);
  EXPECT_RECT(middle, 100, 8, 100, 25);
  ASSERT_NE(ok->Widget(), nullptr);
  EXPECT_EQ(ok->Widget()->geometry(), QRect(217, 8, 75, 25));
  EXPECT_EQ(map->Widget()->geometry(), QRect(0, 41, 300, 118));
  EXPECT_EQ(f->ClientWidget()->size(), QSize(300, 200));
  f->Free();
}

TEST_F(Layout, WindowSystemResizeLaysOutAgain) {
  TLayoutForm* f = LoadLayoutForm();
  f->Show();
  f->Widget()->resize(500, 350);  // as the window manager would
  Drain();
  EXPECT_EQ(f->ClientWidth(), 500);
  EXPECT_EQ(f->ClientHeight(), 350);
  EXPECT_EQ(f->Width(), 508);
  EXPECT_RECT(f->Child<TButton>("OkButton"), 417, 8, 75, 25);
  EXPECT_RECT(f->Child<TPaintBox>("Map"), 0, 41, 500, 268);
  f->Free();
}

namespace {
TPanel* Add(TWinControl* parent, TAlign a, TRect r, bool visible = true) {
  auto* p = new TPanel(parent);
  p->SetParent(parent);
  p->SetBoundsRect(r);
  p->SetAlign(a);
  p->SetVisible(visible);
  return p;
}
}  // namespace

TEST_F(Layout, AlignmentOrderAndShares) {
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetClientWidth(200);
  f->SetClientHeight(100);
  // Placed all at once: at the top by Top, equal Tops in list order; at the
  // bottom by the bottom edge, equal ones the later lower.
  f->DisableAlign();
  TPanel* t2 = Add(f, alTop, Bounds(0, 30, 10, 10));
  TPanel* t1 = Add(f, alTop, Bounds(0, 0, 10, 10));
  TPanel* b1 = Add(f, alBottom, Bounds(0, 90, 10, 10));
  TPanel* b2 = Add(f, alBottom, Bounds(0, 90, 10, 10));
  TPanel* hidden = Add(f, alLeft, Bounds(0, 0, 50, 10), false);
  TPanel* l1 = Add(f, alLeft, Bounds(5, 0, 20, 10));
  TPanel* r1 = Add(f, alRight, Bounds(150, 0, 30, 10));
  TPanel* client = Add(f, alClient, Bounds(0, 0, 1, 1));
  f->EnableAlign();
  EXPECT_RECT(t1, 0, 0, 200, 10);
  EXPECT_RECT(t2, 0, 10, 200, 10);
  EXPECT_RECT(b2, 0, 90, 200, 10);
  EXPECT_RECT(b1, 0, 80, 200, 10);
  EXPECT_RECT(l1, 0, 20, 20, 60);  // the invisible one takes no share
  EXPECT_RECT(r1, 170, 20, 30, 60);
  EXPECT_RECT(client, 20, 20, 150, 60);
  EXPECT_RECT(hidden, 0, 0, 50, 10);
  hidden->SetVisible(true);
  EXPECT_RECT(hidden, 0, 20, 50, 60);
  EXPECT_RECT(l1, 50, 20, 20, 60);
  EXPECT_RECT(client, 70, 20, 100, 60);
  // One at a time, the control that asked goes first among equals.
  TPanel* t3 = Add(f, alTop, Bounds(0, 0, 10, 10));
  EXPECT_RECT(t3, 0, 0, 200, 10);
  EXPECT_RECT(t1, 0, 10, 200, 10);
  t3->Free();

  // A control that keeps another size gives the rest back.
  t1->Constraints()->SetMaxHeight(4);
  EXPECT_RECT(t1, 0, 0, 200, 4);
  EXPECT_RECT(t2, 0, 4, 200, 10);
  // Padding leaves room inside.
  f->Padding()->SetLeft(3);
  f->Padding()->SetTop(2);
  EXPECT_RECT(t1, 3, 2, 197, 4);
  f->Free();
}

TEST_F(Layout, AnchorsKeepDistancesAndProportions) {
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetClientWidth(200);
  f->SetClientHeight(100);
  auto make = [&](TAnchors a) {
    auto* b = new TButton(f);
    b->SetParent(f);
    b->SetBounds(50, 20, 40, 20);
    b->SetAnchors(a);
    return b;
  };
  TButton* stretch = make({akLeft, akTop, akRight, akBottom});
  TButton* right = make({akRight, akTop});
  TButton* bottomOnly = make({akLeft, akBottom});
  TButton* none = make({});
  f->SetClientWidth(300);
  f->SetClientHeight(150);
  EXPECT_RECT(stretch, 50, 20, 140, 70);
  EXPECT_RECT(right, 150, 20, 40, 20);
  EXPECT_RECT(bottomOnly, 50, 70, 40, 20);
  // Centre (70, 30) of 200 x 100 goes to (105, 45) of 300 x 150.
  EXPECT_RECT(none, 85, 35, 40, 20);
  // Moving a control by hand takes the new distances.
  right->SetLeft(100);
  f->SetClientWidth(350);
  EXPECT_RECT(right, 150, 20, 40, 20);
  f->Free();
}

namespace {
// A button whose next placement fails once.
class TFailOnceButton : public TButton {
 public:
  using TButton::TButton;
  bool FailNext = false;
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override {
    if (FailNext) {
      FailNext = false;
      throw Exception("cannot place");
    }
    TButton::SetBounds(ALeft, ATop, AWidth, AHeight);
  }
};
}  // namespace

TEST_F(Layout, ScrollingPastAFailedPlacementKeepsAnchoring) {
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetClientWidth(200);
  f->SetClientHeight(100);
  auto* b = new TFailOnceButton(f);
  b->SetParent(f);
  b->SetBounds(50, 20, 40, 20);
  b->SetAnchors({akRight, akTop});
  b->FailNext = true;
  EXPECT_THROW(f->ScrollBy(10, 0), Exception);
  EXPECT_RECT(b, 50, 20, 40, 20);
  // The failed placement leaves the button its own again: a move by hand
  // takes new distances, and the next resize keeps them.
  b->SetLeft(100);
  f->SetClientWidth(250);
  EXPECT_RECT(b, 150, 20, 40, 20);
  f->Free();
}

TEST_F(Layout, DisabledAlignmentWaitsAndAlignedControlsTakeAnchors) {
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsNone);
  f->SetClientWidth(100);
  f->SetClientHeight(100);
  f->DisableAlign();
  TPanel* p = Add(f, alTop, Bounds(0, 50, 10, 10));
  EXPECT_RECT(p, 0, 50, 10, 10);
  f->EnableAlign();
  EXPECT_RECT(p, 0, 0, 100, 10);
  const std::pair<TAlign, TAnchors> cases[] = {
      {alNone, {akLeft, akTop}},          {alTop, {akLeft, akTop, akRight}},
      {alBottom, {akLeft, akRight, akBottom}}, {alLeft, {akLeft, akTop, akBottom}},
      {alRight, {akRight, akTop, akBottom}},   {alClient, {akLeft, akTop, akRight, akBottom}}};
  for (const auto& [a, anchors] : cases) {
    p->SetAlign(a);
    EXPECT_EQ(p->Anchors(), anchors) << int(a);
    EXPECT_FALSE(p->IsAnchorsStored());
  }
  f->Free();
}

TEST_F(Layout, WrittenFormReadsBackTheSameLayout) {
  TLayoutForm* f = LoadLayoutForm();
  TMemoryStream bin, text;
  WriteComponent(&bin, f);
  bin.SetPosition(0);
  ObjectBinaryToText(&bin, &text);
  AnsiString s(static_cast<const char*>(text.Memory()), size_t(text.Size()));
  EXPECT_NE(s.find("Align = alTop"), AnsiString::npos);
  EXPECT_NE(s.find("Anchors = [akTop, akRight]"), AnsiString::npos);
  EXPECT_NE(s.find("OnClick = OkButtonClick"), AnsiString::npos);
  EXPECT_NE(s.find("object Tick: TTimer"), AnsiString::npos);
  EXPECT_NE(s.find("DesignSize"), AnsiString::npos);
  auto* g = new TLayoutForm(Application);
  terrova::ReadComponentText(g, s);
  EXPECT_EQ(g->Name(), "LayoutForm_1");  // the first one holds the name
  EXPECT_EQ(g->Created, 1);
  EXPECT_EQ(RectOf(g->Child<TButton>("OkButton")), RectOf(f->Child<TButton>("OkButton")));
  EXPECT_EQ(RectOf(g->Child<TPaintBox>("Map")), RectOf(f->Child<TPaintBox>("Map")));
  EXPECT_EQ(g->Child<TButton>("OkButton")->ModalResult(), mrOk);
  g->Free();
  f->Free();
}

TEST_F(Layout, BadStreamsRaiseAndLeaveNothingBehind) {
  Integer before = Application->ComponentCount();
  EXPECT_THROW(terrova::CreateComponentFromText("object X: TForm\n  Bogus = 1\nend\n", Application, TForm::StaticClass()),
               EReadError);
  EXPECT_THROW(terrova::CreateComponentFromText("object X: TForm\n  object Y: TNoSuchControl\n  end\nend\n", Application,
                                                TForm::StaticClass()),
               EClassNotFound);
  // A missing event handler is an error, unless the reader is told to skip it.
  const char* withEvent = "object X: TForm\n  OnClick = NoSuchMethod\nend\n";
  EXPECT_THROW(terrova::CreateComponentFromText(withEvent, Application, TForm::StaticClass()), EReadError);
  TComponent* ok = terrova::CreateComponentFromText(withEvent, Application, TForm::StaticClass(), true);
  EXPECT_FALSE(static_cast<TForm*>(ok)->OnClick.Assigned());
  ok->Free();
  EXPECT_EQ(Application->ComponentCount(), before);
}
