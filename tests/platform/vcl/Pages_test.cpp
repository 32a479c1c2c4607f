// Page controls and spin edits, read from a form's text as a wizard has them.
#include "ComCtrlsPages.h"
#include "Forms.h"
#include "Spin.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {
// Reads a form from text with three tab sheets, the middle one without a tab, and a spin edit. The
// tests switch pages by click and by call, take tabs and pages away to see which page becomes
// active, and push the number out of its bounds. Each test works on a freshly read form, which the
// fixture shows before the test starts and frees afterwards.
const char* const kForm = R"(object PagesForm: TForm
  Width = 320
  Height = 200
  object Pages: TPageControl
    Left = 0
    Top = 0
    Width = 300
    Height = 150
    object General: TTabSheet
      Caption = 'General'
    end
    object Options: TTabSheet
      Caption = 'Full Screen Options'
      TabVisible = False
    end
    object Notes: TTabSheet
      Caption = 'Notes'
    end
  end
  object Version: TSpinEdit
    Left = 8
    Top = 160
    MaxValue = 10
    MinValue = 1
    Value = 7
  end
end
)";

class Pages : public VclTest {
 protected:
  void SetUp() override {
    f = new TForm(Application);
    terrova::ReadComponentText(f, kForm);
    pages = Cast<TPageControl>(f->FindComponent("Pages"));
    ASSERT_NE(pages, nullptr);
    f->Show();
    Drain();
  }
  void TearDown() override {
    f->Free();
    VclTest::TearDown();
  }
  TTabSheet* Sheet(const char* name) { return Cast<TTabSheet>(f->FindComponent(name)); }
  QPoint TabCentre(TTabSheet* sheet) {
    // TabRect goes by page index, not by sheet. A sheet without a tab has a rectangle of width 0,
    // so the centre is worth clicking only while the tab is shown.
    TRect r = pages->TabRect(sheet->PageIndex());
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  TForm* f = nullptr;
  TPageControl* pages = nullptr;
};

TEST_F(Pages, TheSheetsReadAreThePagesAndAClickOnATabShowsItsPage) {
  ASSERT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(pages->ActivePage(), Sheet("General"));
  EXPECT_TRUE(Sheet("General")->Visible());
  EXPECT_FALSE(Sheet("Notes")->Visible());
  // The page fills the control below the tab row.
  EXPECT_EQ(Sheet("General")->Top(), TPageControl::TabHeight + 2);
  // With the control 300 wide the page is 296.
  EXPECT_EQ(Sheet("General")->Width(), pages->Width() - 4);

  Click(pages, TabCentre(Sheet("Notes")));
  EXPECT_EQ(pages->ActivePage(), Sheet("Notes"));
  EXPECT_TRUE(Sheet("Notes")->Visible());
  EXPECT_FALSE(Sheet("General")->Visible());
  // A page without a tab has no place and cannot be shown.
  EXPECT_EQ(pages->TabRect(Sheet("Options")->PageIndex()).Width(), 0);
  pages->SetActivePage(Sheet("Options"));
  EXPECT_EQ(pages->ActivePage(), Sheet("Notes"));
}

TEST_F(Pages, HidingTheActiveTabShowsTheNextPageAndFreedPagesLeave) {
  // Options needs its tab first: without one it is refused as the active page.
  Sheet("Options")->SetTabVisible(true);
  pages->SetActivePage(Sheet("Options"));
  Sheet("Options")->SetTabVisible(false);
  EXPECT_EQ(pages->ActivePage(), Sheet("Notes"));
  Sheet("Notes")->SetTabVisible(false);
  EXPECT_EQ(pages->ActivePage(), Sheet("General"));  // none after it: the one before
  // The two pages left both have no tab, so no page is active until Notes gets its tab back.
  delete Sheet("General");
  EXPECT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(pages->ActivePage(), nullptr);
  Sheet("Notes")->SetTabVisible(true);
  EXPECT_EQ(pages->ActivePage(), Sheet("Notes"));
}

TEST_F(Pages, ASpinEditHoldsANumberWithinItsBounds) {
  auto* spin = Cast<TSpinEdit>(f->FindComponent("Version"));
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->Value(), 7);
  spin->SetValue(12);
  EXPECT_EQ(spin->Text(), "10");
  // Text that is no number reads as MinValue, 1, and not as the 10 held before; blanks around a
  // number are ignored.
  spin->SetText("not a number");
  EXPECT_EQ(spin->Value(), 1);
  spin->SetText(" 3 ");
  EXPECT_EQ(spin->Value(), 3);
}
}  // namespace
