// Owner-drawn combo boxes: the edit part and the list's items are drawn by
// OnDrawItem on the control's canvas, with each item's rectangle and state.
#include <QAbstractItemView>
#include <QComboBox>
#include <map>

#include "Forms.h"
#include "StdCtrls.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {
struct Drawn {
  Integer Index;
  TRect Rect;
  TOwnerDrawState State;
};

// Fills each item with its colour; a selected one gets a black band on the left.
struct Painter {
  std::vector<Drawn> Calls;
  std::vector<Integer> Measured;
  bool Throw = false;
  static TColor ColorOf(Integer i) { return i == 0 ? clRed : i == 1 ? clLime : clBlue; }
  void Draw(TWinControl* c, Integer index, const TRect& r, TOwnerDrawState state) {
    Calls.push_back({index, r, state});
    if (Throw) throw EConvertError("no picture");
    TCanvas* cv = static_cast<TCustomComboBox*>(c)->Canvas();
    cv->Brush()->SetColor(ColorOf(index));
    cv->FillRect(r);
    if (state.Contains(odSelected)) {
      cv->Brush()->SetColor(clBlack);
      cv->FillRect(Rect(r.Left, r.Top, r.Left + 4, r.Bottom));
    }
  }
  void Measure(TWinControl*, Integer index, Integer& height) {
    Measured.push_back(height);
    height = 18 + 8 * index;
  }
  // The last call for the edit part (or for the list's items).
  const Drawn* Last(bool edit) const {
    for (auto it = Calls.rbegin(); it != Calls.rend(); ++it)
      if (it->State.Contains(odComboBoxEdit) == edit) return &*it;
    return nullptr;
  }
};

TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

class OwnerDraw : public VclTest {
 protected:
  void SetUp() override {
    f = new TForm(nullptr);
    f->SetBorderStyle(bsNone);
    f->SetClientWidth(240);
    f->SetClientHeight(160);
    c = new TComboBox(f);
    c->SetParent(f);
    c->SetBounds(10, 10, 160, 26);
    c->SetItemHeight(20);
    for (const char* s : {"red", "green", "blue"}) c->Items()->Add(s);
    c->OnDrawItem = MakeMethod<&Painter::Draw>(&p);
  }
  void TearDown() override {
    f->Free();
    VclTest::TearDown();
  }
  QComboBox* Box() { return dynamic_cast<QComboBox*>(c->Widget()); }
  TForm* f = nullptr;
  TComboBox* c = nullptr;
  Painter p;
};
}  // namespace

TEST_F(OwnerDraw, EditPartShowsTheChosenItemAndTheFocus) {
  c->SetStyle(csOwnerDrawFixed);
  c->SetText("nothing");  // an owner-drawn list only takes its items
  EXPECT_EQ(c->Text(), "");
  c->SetItemIndex(1);
  f->Show();
  QImage img = terrova::GrabControl(c);
  const Drawn* d = p.Last(true);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Index, 1);
  EXPECT_EQ(d->State, TOwnerDrawState{odComboBoxEdit});
  EXPECT_GT(d->Rect.Width(), 100);  // the edit part, the arrow left out
  EXPECT_LT(d->Rect.Right, c->Width());
  TPoint m = Centre(d->Rect);
  EXPECT_EQ(PixelAt(img, m.X, m.Y), clLime);
  EXPECT_NE(PixelAt(img, d->Rect.Right + 4, m.Y), clLime);  // the button is Qt's
  EXPECT_EQ(PixelAt(img, d->Rect.Left + 1, m.Y), clLime);

  c->SetFocus();
  ASSERT_TRUE(RunUntil([&] { return Box()->hasFocus(); }));
  img = terrova::GrabControl(c);
  img.save(QString::fromStdString(OutputPath("combo_owner_edit.png")));
  d = p.Last(true);
  EXPECT_EQ(d->State, (TOwnerDrawState{odComboBoxEdit, odSelected, odFocused}));
  EXPECT_EQ(PixelAt(img, d->Rect.Left + 2, m.Y), clBlack);
  EXPECT_EQ(PixelAt(img, m.X, m.Y), clLime);

  c->SetEnabled(false);
  terrova::GrabControl(c);
  EXPECT_EQ(p.Last(true)->State, (TOwnerDrawState{odComboBoxEdit, odDisabled}));
}

TEST_F(OwnerDraw, ListItemsGetTheirMeasuredRectanglesAndState) {
  c->OnMeasureItem = MakeMethod<&Painter::Measure>(&p);
  c->SetStyle(csOwnerDrawVariable);
  c->SetItemIndex(2);
  f->Show();
  EXPECT_EQ(p.Measured, (std::vector<Integer>{20, 20, 20}));  // each starts from ItemHeight
  c->SetDroppedDown(true);
  ASSERT_TRUE(RunUntil([&] { return c->DroppedDown(); }));
  QWidget* list = Box()->view()->viewport();
  p.Calls.clear();
  QImage img = list->grab().toImage();
  img.save(QString::fromStdString(OutputPath("combo_owner_list.png")));

  std::map<Integer, Drawn> items;
  for (const Drawn& d : p.Calls)
    if (!d.State.Contains(odComboBoxEdit)) items.insert_or_assign(d.Index, d);
  ASSERT_EQ(items.size(), 3u);
  Integer top = items[0].Rect.Top;
  for (Integer i = 0; i < 3; ++i) {
    const Drawn& d = items[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(d.Rect.Top, top);
    EXPECT_EQ(d.Rect.Height(), 18 + 8 * i);
    EXPECT_EQ(d.Rect.Width(), list->width());
    top = d.Rect.Bottom;
    // The list's chosen item is selected and focused; the others are plain.
    EXPECT_EQ(d.State, (i == 2 ? TOwnerDrawState{odSelected, odFocused} : TOwnerDrawState{}));
    TPoint m = Centre(d.Rect);
    EXPECT_EQ(PixelAt(img, m.X, m.Y), Painter::ColorOf(i));
    EXPECT_EQ(PixelAt(img, d.Rect.Left + 2, m.Y), i == 2 ? clBlack : Painter::ColorOf(i));
  }
  c->SetDroppedDown(false);
}

TEST_F(OwnerDraw, WithoutAHandlerTheTextIsDrawnAndFaultsGoToTheApplication) {
  c->OnDrawItem = nullptr;
  c->SetStyle(csOwnerDrawFixed);
  c->SetColor(clWhite);
  c->Font()->SetColor(clBlack);
  c->SetItemIndex(0);
  f->Show();
  QImage img = terrova::GrabControl(c);
  img.save(QString::fromStdString(OutputPath("combo_owner_text.png")));
  int dark = 0;
  for (int y = 4; y < c->Height() - 4; ++y)
    for (int x = 4; x < 60; ++x) dark += qGray(img.pixel(x, y)) < 96;
  EXPECT_GT(dark, 10);  // the item's text, on the control's colour

  struct Seen {
    std::vector<AnsiString> Messages;
    void OnException(TObject*, Exception* e) { Messages.push_back(e->Message); }
  } seen;
  c->OnDrawItem = MakeMethod<&Painter::Draw>(&p);
  p.Throw = true;
  Application->OnException = MakeMethod<&Seen::OnException>(&seen);
  c->Invalidate();
  terrova::GrabControl(c);  // nothing escapes into Qt's painting
  Application->OnException = nullptr;
  ASSERT_FALSE(seen.Messages.empty());
  EXPECT_EQ(seen.Messages[0], "no picture");

  // Back to a standard style: Qt draws again, the handler is not asked.
  p.Throw = false;
  p.Calls.clear();
  c->SetStyle(csDropDownList);
  terrova::GrabControl(c);
  EXPECT_TRUE(p.Calls.empty());
}
