// The standard controls over their Qt widgets, before and after the widget
// exists; menus' short-cut text; the scroll box.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "Clipbrd.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {
// Each test gets a fresh form that stays hidden until the test calls Show, so a control can be
// checked first without its Qt widget and then with it.
class StdControls : public VclTest {
 protected:
  void SetUp() override {
    f = new TForm(nullptr);
    f->SetBorderStyle(bsNone);
    f->SetClientWidth(300);
    f->SetClientHeight(200);
  }
  void TearDown() override {
    // Freed before the base TearDown, whose Drain then runs the deletions still waiting in Qt's
    // queue.
    f->Free();
    VclTest::TearDown();
  }
  // The form is owner and parent at once. Only the position is set, so the sizes checked in the
  // tests are the controls' own defaults.
  template <class C> C* Make(Integer l = 0, Integer t = 0) {
    auto* c = new C(f);
    c->SetParent(f);
    c->SetLeft(l);
    c->SetTop(t);
    return c;
  }
  TForm* f = nullptr;
};

struct Counter {
  int Changes = 0, Clicks = 0, Selects = 0;
  std::vector<std::pair<TScrollCode, Integer>> Scrolls;
  void Change(TObject*) { ++Changes; }
  void Click(TObject*) { ++Clicks; }
  void Select(TObject*) { ++Selects; }
  // pos comes by reference, so the cap goes back to the scroll bar: a step to 60 is recorded as 60
  // but ends at 50.
  void Scroll(TObject*, TScrollCode code, Integer& pos) {
    Scrolls.push_back({code, pos});
    if (pos > 50) pos = 50;  // a handler may hold the position back
  }
};
}  // namespace

TEST_F(StdControls, EditKeepsItsTextWithAndWithoutWidget) {
  auto* e = Make<TEdit>();
  Counter n;
  e->OnChange = MakeMethod<&Counter::Change>(&n);
  e->SetText("hello");
  EXPECT_EQ(n.Changes, 1);
  // Selection starts count from 0: start 1 and length 3 cover "ell" in "hello", and putting "ipp"
  // there gives "hippo".
  e->SetSelStart(1);
  e->SetSelLength(3);
  EXPECT_EQ(e->SelText(), "ell");
  e->SetSelText("ipp");
  EXPECT_EQ(e->Text(), "hippo");
  EXPECT_EQ(e->Width(), 121);
  EXPECT_EQ(e->ClientWidth(), 117);  // the sunken border
  f->Show();
  auto* w = dynamic_cast<QLineEdit*>(e->Widget());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(), "hippo");
  // QLineEdit::setText resets the widget's own modified flag, so the true Modified() below has to
  // come from the control's handling of the change.
  w->setText("typed");  // as a person would
  EXPECT_EQ(e->Text(), "typed");
  EXPECT_TRUE(e->Modified());
  e->SetCharCase(ecUpperCase);
  EXPECT_EQ(e->Text(), "TYPED");
  EXPECT_EQ(w->text(), "TYPED");
  e->SetMaxLength(3);
  // Length limit and upper case both apply to text set in code: "abcdef" is cut to three
  // characters and shown as "ABC".
  e->SetText("abcdef");
  EXPECT_EQ(e->Text(), "ABC");
  // Bytes that are not UTF-8 are shown as Windows-1252.
  e->SetMaxLength(0);
  // Both settings are lifted first (length 0 means no limit), or the last letter would be cut off
  // and the rest put in capitals.
  e->SetCharCase(ecNormal);
  e->SetText("caf\xE9");
  EXPECT_EQ(w->text(), QString::fromUtf8("caf\xC3\xA9"));
  e->SelectAll();
  e->CopyToClipboard();
  // The byte E9 went in, but the clipboard gives the same letter in UTF-8, C3 A9.
  EXPECT_EQ(Clipboard()->AsText(), "caf\xC3\xA9");
}

TEST_F(StdControls, MemoLinesAndCaret) {
  auto* m = Make<TMemo>();
  m->Lines()->Add("first");
  m->Lines()->Add("second");
  // Each line added ends in its own line break, and the break at the end does not count as a
  // third, empty line.
  EXPECT_EQ(m->Text(), "first\r\nsecond\r\n");
  EXPECT_EQ(m->Lines()->Count(), 2);
  m->Lines()->Insert(1, "middle");
  EXPECT_EQ(m->Lines()->Get(1), "middle");
  f->Show();
  auto* w = dynamic_cast<QPlainTextEdit*>(m->Widget());
  ASSERT_NE(w, nullptr);
  // The widget separates lines with a single \n, so the control converts in both directions.
  EXPECT_EQ(w->toPlainText(), "first\nmiddle\nsecond\n");
  m->SetCaretPos(TPoint{2, 1});
  EXPECT_EQ(m->SelStart(), 7 + 2);  // "first\r\n" counts its line break as two
  EXPECT_EQ(m->CaretPos(), (TPoint{2, 1}));
  w->setPlainText("a\nb");
  EXPECT_EQ(m->Lines()->Count(), 2);
  EXPECT_EQ(m->Text(), "a\r\nb");
  EXPECT_TRUE(m->WantsKey(VK_RETURN));
  EXPECT_FALSE(m->WantsKey(VK_TAB));
  EXPECT_THROW(m->Lines()->Get(5), EStringListError);
}

TEST_F(StdControls, ListBoxItemsSelectionAndGeometry) {
  auto* l = Make<TListBox>();
  // The geometry checks below rest on this height: y = 20 falls in row 20 / 16 = 1, and y = 60 in
  // row 3, past the last of three items.
  l->SetItemHeight(16);
  l->Items()->Add("pear");
  l->Items()->Add("apple");
  l->SetItemIndex(1);
  EXPECT_EQ(l->ItemIndex(), 1);
  l->Items()->Insert(0, "fig");
  EXPECT_EQ(l->ItemIndex(), 2);  // the selection moves with its item
  // Deletes "apple", the selected item. The selection is dropped, not passed on to a neighbour.
  l->Items()->Delete(2);
  EXPECT_EQ(l->ItemIndex(), -1);
  // Sorting reorders the items already there and also places later ones, so "banana" goes in at
  // the front.
  l->SetSorted(true);
  EXPECT_EQ(l->Items()->CommaText(), "fig,pear");
  l->Items()->Add("banana");
  EXPECT_EQ(l->Items()->CommaText(), "banana,fig,pear");
  EXPECT_EQ(l->ItemAtPos(TPoint{5, 20}, true), 1);
  // Below the last item the flag decides: true gives -1, false gives the item count, 3.
  EXPECT_EQ(l->ItemAtPos(TPoint{5, 60}, true), -1);
  EXPECT_EQ(l->ItemAtPos(TPoint{5, 60}, false), 3);
  EXPECT_EQ(l->ItemRect(2), Rect(0, 32, 117, 48));
  Counter n;
  l->OnClick = MakeMethod<&Counter::Click>(&n);
  l->SetItemIndex(0);
  EXPECT_EQ(n.Clicks, 0);  // setting it in code is no click
  f->Show();
  auto* w = dynamic_cast<QListWidget*>(l->Widget());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->count(), 3);
  EXPECT_EQ(w->currentRow(), 0);
  w->setCurrentRow(2);  // a person picks one
  EXPECT_EQ(l->ItemIndex(), 2);
  EXPECT_EQ(n.Clicks, 1);
  l->SetMultiSelect(true);
  l->ClearSelection();
  // Rows 0 and 1 are "banana" and "fig". DeleteSelected must allow for rows moving up: after row 0
  // goes, "fig" is row 0 and "pear" row 1.
  l->SetSelected(0, true);
  l->SetSelected(1, true);
  EXPECT_EQ(l->SelCount(), 2);
  l->DeleteSelected();
  EXPECT_EQ(l->Items()->CommaText(), "pear");
}

TEST_F(StdControls, ComboBoxSelectionAndText) {
  auto* c = Make<TComboBox>();
  c->Items()->Add("one");
  c->Items()->Add("two");
  Counter n;
  c->OnChange = MakeMethod<&Counter::Change>(&n);
  c->OnClick = MakeMethod<&Counter::Click>(&n);
  c->SetItemIndex(1);
  EXPECT_EQ(c->Text(), "two");
  // Text and index follow each other: text equal to an item selects it, other text leaves the
  // index at -1.
  c->SetText("one");
  EXPECT_EQ(c->ItemIndex(), 0);
  c->SetText("free");
  EXPECT_EQ(c->ItemIndex(), -1);
  c->SetStyle(csDropDownList);
  c->SetText("nothing");
  EXPECT_EQ(c->Text(), "");  // a list only takes its items
  f->Show();
  auto* w = dynamic_cast<QComboBox*>(c->Widget());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->count(), 2);
  // Qt emits activated only for a user's choice. Emitting it by hand does not move the widget's
  // current index, so the control has to use the argument.
  w->activated(1);  // as when a person picks it
  EXPECT_EQ(c->ItemIndex(), 1);
  EXPECT_EQ(c->Text(), "two");
  // A count of one also shows that the SetItemIndex and SetText calls above raised no event.
  EXPECT_EQ(n.Clicks, 1);
  EXPECT_EQ(n.Changes, 1);  // Select without OnSelect gives OnChange
}

TEST_F(StdControls, CheckAndRadioButtons) {
  auto* c = Make<TCheckBox>();
  Counter n;
  c->OnClick = MakeMethod<&Counter::Click>(&n);
  c->SetChecked(true);
  EXPECT_EQ(n.Clicks, 1);  // as the platform: setting Checked clicks
  c->SetState(cbGrayed);
  EXPECT_EQ(c->State(), cbUnchecked);  // without AllowGrayed
  c->SetAllowGrayed(true);
  // With AllowGrayed the cycle is unchecked, grayed, checked: this call makes the first step and
  // the mouse click below the second.
  c->Toggle();
  EXPECT_EQ(c->State(), cbGrayed);
  f->Show();
  Click(c, {5, 5});
  EXPECT_EQ(c->State(), cbChecked);
  auto* r1 = Make<TRadioButton>(0, 30);
  auto* r2 = Make<TRadioButton>(0, 50);
  r1->SetChecked(true);
  // Both buttons have the form as parent and so form one group, where checking one clears the
  // other.
  r2->SetChecked(true);
  EXPECT_FALSE(r1->Checked());
  EXPECT_TRUE(r2->Checked());
}

TEST_F(StdControls, ScrollBarRangeAndScrollCodes) {
  auto* s = Make<TScrollBar>();
  Counter n;
  s->OnChange = MakeMethod<&Counter::Change>(&n);
  s->OnScroll = MakeMethod<&Counter::Scroll>(&n);
  // The arguments are position, minimum and maximum. This is the first of the two changes counted
  // below; the second is the 500 held to 200.
  s->SetParams(30, 0, 200);
  EXPECT_EQ(s->Position(), 30);
  s->SetPosition(500);
  EXPECT_EQ(s->Position(), 200);
  EXPECT_EQ(n.Changes, 2);
  s->SetPageSize(20);
  // A maximum below the minimum raises, and so does a page larger than the range.
  EXPECT_THROW(s->SetParams(0, 10, 5), EInvalidOperation);
  EXPECT_THROW(s->SetPageSize(500), EInvalidOperation);
  // Turning the bar swaps its sides, so the long side of 121 becomes the height.
  s->SetKind(sbVertical);
  EXPECT_EQ(s->Width(), 17);
  EXPECT_EQ(s->Height(), 121);
  f->Show();
  s->SetPosition(40);
  auto* w = dynamic_cast<QAbstractSlider*>(s->Widget());
  ASSERT_NE(w, nullptr);
  // A slider's maximum in Qt is the last position it can reach, while here the page counts towards
  // the range: 200 - (20 - 1) = 181.
  EXPECT_EQ(w->maximum(), 200 - 19);
  // From 40 a step of 20 proposes 60, beyond the handler's cap of 50, so the result shows that the
  // handler's value wins.
  w->setSingleStep(20);
  w->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ASSERT_FALSE(n.Scrolls.empty());
  EXPECT_EQ(n.Scrolls.back().first, scLineDown);
  EXPECT_EQ(s->Position(), 50);  // what the handler allowed
}

TEST_F(StdControls, GroupAndScrollBoxesPlaceTheirChildren) {
  auto* g = Make<TGroupBox>(10, 10);
  auto* inner = new TPanel(f);
  inner->SetParent(g);
  inner->SetAlign(alClient);
  TRect r = g->ClientRect();
  EXPECT_EQ(r, Rect(0, 0, 185, 105));
  // Aligned children stay inside the frame and below the caption.
  EXPECT_GT(inner->Top(), 2);
  // The frame takes 2 pixels on each side, 185 - 4 = 181, although ClientRect still spans the full
  // 185.
  EXPECT_EQ(inner->Left(), 2);
  EXPECT_EQ(inner->Width(), 181);

  auto* box = Make<TScrollBox>(0, 0);
  box->SetBounds(0, 0, 100, 80);
  auto* far = new TButton(f);
  far->SetParent(box);
  far->SetBounds(10, 150, 75, 25);
  // The range reaches to the button's lower edge, 150 + 25.
  EXPECT_EQ(box->VertScrollBar()->Range(), 175);
  EXPECT_TRUE(box->VertScrollBar()->IsScrollBarVisible());
  // Border and vertical bar leave 80 pixels, less than the button's right edge at 10 + 75 = 85, so
  // the box must scroll sideways as well.
  EXPECT_EQ(box->ClientWidth(), 100 - 4 - 16);
  box->VertScrollBar()->SetPosition(60);
  EXPECT_EQ(far->Top(), 90);  // scrolling moves the children
  box->ScrollInView(far);
  EXPECT_EQ(far->Top() + far->Height(), box->ClientHeight());
  EXPECT_EQ(far->Left() + far->Width(), box->ClientWidth());  // sideways too
  box->VertScrollBar()->SetPosition(0);
  box->HorzScrollBar()->SetPosition(0);
  EXPECT_EQ(far->BoundsRect(), Bounds(10, 150, 75, 25));
  // Scrolled before Show, so the widget has to be created at the moved place: 150 - 99 = 51.
  box->VertScrollBar()->SetPosition(99);
  f->Show();
  ASSERT_NE(far->Widget(), nullptr);
  EXPECT_EQ(far->Widget()->geometry(), QRect(10, 51, 75, 25));
  // The bar moved by a person scrolls the children too.
  QScrollBar* bar = nullptr;
  for (QScrollBar* b : box->Widget()->findChildren<QScrollBar*>())
    if (b->orientation() == Qt::Vertical) bar = b;
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  bar->setValue(0);
  EXPECT_EQ(far->Top(), 150);
  EXPECT_EQ(far->Widget()->geometry(), QRect(10, 150, 75, 25));
}

TEST_F(StdControls, ShortCutText) {
  const std::pair<TShortCut, const char*> cases[] = {
      {ShortCut('S', {ssCtrl}), "Ctrl+S"},
      {ShortCut(VK_F5, {}), "F5"},
      {ShortCut(VK_DELETE, {ssShift, ssCtrl}), "Shift+Ctrl+Del"},
      {ShortCut('A', {ssAlt, ssShift}), "Shift+Alt+A"},
      {ShortCut(VK_RETURN, {}), "Enter"},
      {ShortCut(VK_NUMPAD3, {ssCtrl}), "Ctrl+Num 3"},
      {ShortCut(VK_OEM_PLUS, {ssCtrl}), "Ctrl+="},
  };
  // Each pair is checked in both directions, so text made from a short cut must parse back to the
  // same value.
  for (const auto& [sc, text] : cases) {
    EXPECT_EQ(ShortCutToText(sc), text);
    EXPECT_EQ(TextToShortCut(text), sc) << text;
  }
  EXPECT_EQ(TextToShortCut("ctrl+s"), ShortCut('S', {ssCtrl}));
  // Text without a known key gives 0, not an exception.
  EXPECT_EQ(TextToShortCut("Ctrl+"), 0);
  EXPECT_EQ(TextToShortCut("Nothing"), 0);
  // The Ctrl flag is 0x4000 and the key is in the low byte: 16384 + 83 = 16467.
  EXPECT_EQ(ShortCut('S', {ssCtrl}), 16467);  // as written in forms
  EXPECT_EQ(StripHotkey("&Save && Quit"), "Save & Quit");
  // The doubled & is a literal one and is skipped; the letter after the single & is the hot key.
  EXPECT_EQ(GetHotkey("Save && &Quit"), "Q");
  EXPECT_TRUE(AnsiSameCaption("&Open", "open"));
}

TEST_F(StdControls, MenuItemsCheckAndFind) {
  auto* m = new TPopupMenu(f);
  TMenuItem* a = NewItem("A", 0, false, true, nullptr, 0, "A");
  TMenuItem* b = NewItem("B", ShortCut('B', {ssCtrl}), false, true, nullptr, 0, "B");
  for (TMenuItem* i : {a, b}) {
    i->SetRadioItem(true);
    i->SetGroupIndex(1);
    m->Items()->Add(i);
  }
  a->SetChecked(true);
  // Radio items with the same group index exclude each other, so this clears a.
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_EQ(m->FindItem(ShortCut('B', {ssCtrl}), fkShortCut), b);
  EXPECT_EQ(m->Items()->Find("b"), b);
  EXPECT_EQ(b->MenuIndex(), 1);
  b->SetMenuIndex(0);
  EXPECT_EQ(m->Items()->Items(0), b);
  EXPECT_THROW(m->Items()->Add(a), EMenuError);  // already in it
  Counter n;
  a->OnClick = MakeMethod<&Counter::Click>(&n);
  // With AutoCheck the click itself sets the check mark, besides calling OnClick.
  a->SetAutoCheck(true);
  a->SetRadioItem(false);
  a->Click();
  EXPECT_TRUE(a->Checked());
  EXPECT_EQ(n.Clicks, 1);
  a->SetEnabled(false);
  a->Click();
  EXPECT_EQ(n.Clicks, 1);
  // Freeing an item also takes it out of its menu.
  b->Free();
  EXPECT_EQ(m->Items()->Count(), 1);
}
