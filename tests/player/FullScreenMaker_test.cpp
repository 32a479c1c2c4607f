// The full-screen maker: what each paint makes of its form, and the task bar.
#include "Forms.h"
#include "PlayerTest.h"
#include "QJFullScreenMaker.h"
#include "SQJFullScreenStore.h"

namespace {

// A task bar that is there and counts what is done to it.
struct FakeTaskBar : terrova::player::TTaskBar {
  // Counters instead of flags, so that hiding twice shows up as 2.
  int hidden = 0, shown = 0;
  bool Find() override { return true; }
  void Hide() override { ++hidden; }
  void ShowNoActivate() override { ++shown; }
};

// Puts a task bar in place for one block. SetTaskBar hands back the previous one, which the
// destructor restores; the bar passed in must outlive the scope, so declare it first.
struct TaskBarScope {
  explicit TaskBarScope(terrova::player::TTaskBar* bar) : before(terrova::player::SetTaskBar(bar)) {}
  ~TaskBarScope() { terrova::player::SetTaskBar(before); }
  terrova::player::TTaskBar* before;
};

class FullScreenMaker : public ::testing::Test {
 protected:
  void SetUp() override { pt::StartUp(); }
};

TEST_F(FullScreenMaker, ServesTheFirstFormAmongItsOwners) {
  TForm form(nullptr);
  // The maker's direct owner is no form, so it has to climb one step further to find one.
  auto* middle = new TComponent(&form);
  auto* maker = new TQJFullScreenMaker(middle);
  EXPECT_EQ(maker->Form(), &form);
  EXPECT_TRUE(maker->StayOnTop());
  EXPECT_FALSE(maker->HideTaskBar());
  TForm other(nullptr);
  maker->SetForm(&other);
  // Changing the form moves the paint handler: the old form's is taken off and the new form's is
  // set.
  EXPECT_FALSE(form.OnPaint);
  EXPECT_TRUE(other.OnPaint);
  TQJFullScreenMaker alone(nullptr);
  EXPECT_EQ(alone.Form(), nullptr);
}

TEST_F(FullScreenMaker, EachPaintMakesTheFormFillTheScreen) {
  struct Case {
    bool stayOnTop;
    TFormStyle style;
    TFormBorderStyle border;
  };
  for (const Case& c : {Case{true, fsStayOnTop, bsNone}, Case{false, fsNormal, bsSizeable}}) {
    TForm form(nullptr);
    // Border and alignment start at values that neither case expects, so the checks pass only if
    // the paint has changed them.
    form.SetBorderStyle(bsDialog);
    form.SetAlign(alTop);
    auto* maker = new TQJFullScreenMaker(&form);
    maker->SetStayOnTop(c.stayOnTop);
    form.Show();
    pt::Pump();
    EXPECT_EQ(form.FormStyle(), c.style) << c.stayOnTop;
    EXPECT_EQ(form.BorderStyle(), c.border) << c.stayOnTop;
    EXPECT_EQ(form.WindowState(), wsMaximized) << c.stayOnTop;
    EXPECT_EQ(form.Align(), alNone) << c.stayOnTop;
    if (!c.stayOnTop) {
      EXPECT_EQ(form.BorderIcons(), TBorderIcons{biSystemMenu});
    }
  }
}

TEST_F(FullScreenMaker, TakesTheProjectsSettings) {
  TQJFullScreenStore store;
  store.SetHideTaskBar(true);
  store.SetStayOnTop(false);
  TQJFullScreenMaker maker(nullptr);
  // The settings go over to a maker that has no form, so they do not depend on one.
  store.ApplyTo(&maker);
  EXPECT_TRUE(maker.HideTaskBar());
  EXPECT_FALSE(maker.StayOnTop());
}

TEST_F(FullScreenMaker, HidesTheTaskBarAtTheFirstPaintAndShowsItWhenItGoes) {
  FakeTaskBar bar;
  TaskBarScope scope(&bar);
  {
    // The inner block ends the form, and with it the maker it owns, while the fake bar is still
    // there to count the showing.
    TForm form(nullptr);
    auto* maker = new TQJFullScreenMaker(&form);
    maker->SetHideTaskBar(true);
    form.Show();
    pt::Pump();
    EXPECT_EQ(bar.hidden, 1);
    EXPECT_TRUE(maker->TaskBarHidden());
    // Forces a second paint; the bar must not be hidden again, so the count stays at 1.
    form.Invalidate();
    pt::Pump();
    EXPECT_EQ(bar.hidden, 1);
    EXPECT_EQ(bar.shown, 0);
  }
  EXPECT_EQ(bar.shown, 1);
}

TEST_F(FullScreenMaker, WithoutATaskBarNothingIsHidden) {
  TForm form(nullptr);
  auto* maker = new TQJFullScreenMaker(&form);
  maker->SetHideTaskBar(true);
  form.Show();
  pt::Pump();
  // No fake bar is set here. The wish to hide is kept without effect, and the form still loses its
  // border as usual.
  EXPECT_FALSE(maker->TaskBarHidden());
  EXPECT_EQ(form.BorderStyle(), bsNone);
}

}  // namespace
