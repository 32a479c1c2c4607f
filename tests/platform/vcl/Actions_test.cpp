// A player-like window read from a stream: a status bar with panels, actions
// that menu items take their captions and clicks from; image lists, the rich
// edit and cursors made of pictures.
#include <QCursor>
#include <QMenu>

#include "ActnList.h"
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {
// Events in the stream are linked to these methods by name, so a handler has to be listed in
// TR_CLASS_IMPL below as well. The handlers just count their calls, apart from ZoomInUpdate, which
// also copies AllowZoom into its action.
class TStatusForm : public TForm {
  TR_CLASS(TStatusForm, TForm)
  explicit TStatusForm(TComponent* AOwner) : TForm(AOwner) {}
  void ZoomInExecute(TObject*) { ++ZoomIns; }
  void ZoomOutExecute(TObject*) { ++ZoomOuts; }
  void ZoomInUpdate(TObject* Sender) {
    ++Updates;
    // The cast is unchecked, so this handler may be linked only to the OnUpdate of a TAction.
    static_cast<TAction*>(Sender)->SetEnabled(AllowZoom);
  }
  void CloseClick(TObject*) { ++Closes; }
  template <class C> C* Child(const char* name) { return Cast<C>(FindComponent(name)); }
  int ZoomIns = 0, ZoomOuts = 0, Updates = 0, Closes = 0;
  bool AllowZoom = true;
};

class Actions : public VclTest {
 protected:
  void SetUp() override {
    f = new TStatusForm(Application);
    terrova::ReadComponentText(f, ReadFixture("statusbar.dfm"));
  }
  void TearDown() override {
    f->Free();
    VclTest::TearDown();
  }
  TStatusForm* f = nullptr;
};
}  // namespace

TR_CLASS_IMPL(TStatusForm) {
  TR_METHOD(ZoomInExecute);
  TR_METHOD(ZoomOutExecute);
  TR_METHOD(ZoomInUpdate);
  TR_METHOD(CloseClick);
}

TEST_F(Actions, StatusBarPanelsFromTheStream) {
  auto* status = f->Child<TStatusBar>("Status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->Align(), alBottom);  // the status bar's own default
  EXPECT_EQ(status->BoundsRect(), Bounds(0, 181, 528, 19));
  ASSERT_EQ(status->Panels()->Count(), 2);
  EXPECT_EQ(status->Panels()->Items(0)->Width(), 120);
  EXPECT_EQ(status->PanelRect(0), Rect(0, 2, 118, 19));
  // Panel 0 is 120 wide and ends at 118, which leaves a gap of 2 before the next one. The last
  // panel ends at 528 - 19 - 2 = 507 instead of at its own width.
  EXPECT_EQ(status->PanelRect(1), Rect(120, 2, 528 - 19 - 2, 19));  // the last reaches the grip
  status->Panels()->Items(0)->SetText("Altitude: 1113 km");
  f->SetClientWidth(600);
  EXPECT_EQ(status->Width(), 600);
  f->Show();
  QImage img = terrova::GrabControl(status);
  terrova::SaveControlPicture(f, OutputPath("statusbar_form.png"));
  int dark = 0;
  // The scan stays inside panel 0, x 2 to 115 and y 4 to 16, so that its frame is not counted as
  // text.
  for (int y = 4; y < 17; ++y)
    for (int x = 2; x < 116; ++x)
      if (qGray(img.pixel(x, y)) < 90) ++dark;
  EXPECT_GT(dark, 30);  // the panel's text
  EXPECT_EQ(PixelAt(img, 0, 2), ColorToRGB(clBtnShadow));      // the lowered panel's frame
  // Right and bottom edges are exclusive: a rectangle ending at 118, 19 has its last pixel at 117,
  // 18.
  EXPECT_EQ(PixelAt(img, 117, 18), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(PixelAt(img, 300, 10), ColorToRGB(clBtnFace));
}

TEST_F(Actions, MenuItemsTakeTheirActionsAndExecuteThem) {
  auto* zoom = f->Child<TMenuItem>("ZoomIn1");
  auto* action = f->Child<TAction>("ActionZoomIn");
  ASSERT_TRUE(zoom && action);
  EXPECT_EQ(action->ActionList(), f->Child<TActionList>("Actions"));
  EXPECT_EQ(action->Index(), 0);
  EXPECT_EQ(f->Child<TActionList>("Actions")->Images(), f->Child<TImageList>("Glyphs"));
  EXPECT_EQ(zoom->Caption(), "Zoom In");
  EXPECT_EQ(zoom->ShortCut(), ShortCut('I', {ssCtrl}));
  EXPECT_EQ(zoom->Hint(), "Closer");
  zoom->Click();
  EXPECT_EQ(f->ZoomIns, 1);
  EXPECT_GE(f->Updates, 1);  // executing brings the action up to date first
  action->SetCaption("Nearer");
  EXPECT_EQ(zoom->Caption(), "Nearer");  // the item follows its action
  // Disabled by its OnUpdate: the item and the short cut do nothing.
  f->AllowZoom = false;
  // Changing AllowZoom does nothing until ZoomInUpdate runs. The click runs it, which disables the
  // action before it can execute, so the count stays at 1. Enabled is therefore checked after the
  // click, not before.
  zoom->Click();
  EXPECT_EQ(f->ZoomIns, 1);
  EXPECT_FALSE(zoom->Enabled());
  f->AllowZoom = true;
  f->Show();
  // The key goes to the panel, not to a menu, so the short cut has to be found from there. The
  // last click left the action disabled, so an update must enable it before it can execute. The
  // text \x09 is the control code of Ctrl+I.
  PressKey(WidgetOf(f->Child<TPanel>("View")), Qt::Key_I, Qt::ControlModifier, "\x09");
  EXPECT_EQ(f->ZoomIns, 2);
  // The main menu's item of the other action.
  f->Child<TMenuItem>("ZoomOut1")->Click();
  EXPECT_EQ(f->ZoomOuts, 1);
  f->Child<TMenuItem>("Close1")->Click();
  EXPECT_EQ(f->Closes, 1);
  // An action that goes leaves its items alone.
  action->Free();
  EXPECT_EQ(zoom->Action(), nullptr);
  zoom->Click();
  EXPECT_EQ(f->ZoomIns, 2);
}

TEST_F(Actions, IdleUpdatesTheActionsOfVisibleForms) {
  // Actions of the form's controls are updated when the application idles,
  // those of a pop-up menu when it pops up.
  auto* b = new TButton(f);
  b->SetParent(f->Child<TPanel>("View"));
  b->SetAction(f->Child<TAction>("ActionZoomIn"));
  f->Show();
  // The count is taken after Show, so updates caused by showing the form are not credited to the
  // idle call.
  int before = f->Updates;
  f->AllowZoom = false;
  Application->DoApplicationIdle();
  EXPECT_GT(f->Updates, before);
  EXPECT_FALSE(f->Child<TAction>("ActionZoomIn")->Enabled());
  EXPECT_FALSE(b->Enabled());
  EXPECT_FALSE(f->Child<TMenuItem>("ZoomIn1")->Enabled());
  f->Hide();
  before = f->Updates;
  Application->DoApplicationIdle();
  EXPECT_EQ(f->Updates, before);
  b->Free();
  f->AllowZoom = true;
  auto* popup = f->Child<TPopupMenu>("Popup");
  popup->Popup(10, 10);
  // Exactly one update is expected: the form is hidden and the button is gone, which leaves the
  // menu's own item to refresh the action.
  EXPECT_EQ(f->Updates, before + 1);
  EXPECT_TRUE(f->Child<TMenuItem>("ZoomIn1")->Enabled());
  ASSERT_NE(popup->PopupWidget(), nullptr);
  EXPECT_EQ(popup->PopupWidget()->actions().size(), 3);
  popup->PopupWidget()->hide();
}

TEST_F(Actions, ButtonsLinkedToActions) {
  auto* b = new TButton(f);
  b->SetParent(f->Child<TPanel>("View"));
  auto* action = f->Child<TAction>("ActionZoomOut");
  b->SetAction(action);
  EXPECT_EQ(b->Caption(), "Zoom Out");
  b->Click();
  EXPECT_EQ(f->ZoomOuts, 1);
  // The button follows the action's setters at once, with no idle pass or update in between.
  action->SetEnabled(false);
  EXPECT_FALSE(b->Enabled());
  action->SetVisible(false);
  EXPECT_FALSE(b->Visible());
  // Until here the action has two clients, the button and the menu item; freeing the button must
  // remove its link.
  b->Free();
  EXPECT_EQ(action->ClientCount(), 1);  // the main menu's item stays linked
}

TEST(ImageLists, AddCutDrawAndGreyImages) {
  InitVcl();
  TImageList list(nullptr);
  TBitmap strip;
  strip.SetSize(32, 16);
  strip.Canvas()->Brush()->SetColor(clFuchsia);  // the transparent colour
  strip.Canvas()->FillRect(Rect(0, 0, 32, 16));
  strip.Canvas()->Brush()->SetColor(clRed);
  strip.Canvas()->FillRect(Rect(4, 4, 12, 12));
  strip.Canvas()->Brush()->SetColor(clBlue);
  // Image 1 starts at x 16, so this square covers 4 to 11 within it, the same place as the red one
  // in image 0.
  strip.Canvas()->FillRect(Rect(20, 4, 28, 12));
  EXPECT_EQ(list.AddMasked(&strip, clFuchsia), 0);
  EXPECT_EQ(list.Count(), 2);  // cut into two 16-pixel images
  TBitmap target;
  target.SetSize(40, 20);
  target.Canvas()->Brush()->SetColor(clWhite);
  target.Canvas()->FillRect(Rect(0, 0, 40, 20));
  // Drawn at 2, 2, the image's pixel 8, 8 lands on 10, 10 inside the blue square, while 1, 1 lands
  // on 3, 3 in the masked fuchsia.
  list.Draw(target.Canvas(), 2, 2, 1);
  EXPECT_EQ(target.PixelColor(2 + 8, 2 + 8), clBlue);
  EXPECT_EQ(target.PixelColor(2 + 1, 2 + 1), clWhite);  // transparent there
  list.Draw(target.Canvas(), 20, 2, 0, false);
  TColor grey = target.PixelColor(20 + 8, 2 + 8);
  // The two low bytes are red and green. Plain clRed would give 255 and 0, while a grey needs them
  // equal.
  EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);  // greyed
  EXPECT_NE(grey, clRed);
  list.Move(1, 0);
  TBitmap first;
  ASSERT_TRUE(list.GetBitmap(0, &first));
  EXPECT_EQ(first.PixelColor(8, 8), clBlue);
  EXPECT_THROW(list.Delete(5), EInvalidOperation);
  list.SetWidth(24);  // a new size empties the list
  EXPECT_EQ(list.Count(), 0);
}

TEST(RichEdits, LinesAndAttributes) {
  InitVcl();
  TRichEdit r(nullptr);
  r.Lines()->Add("Project Name:     Demo");
  // The default attributes and the font must agree: a colour set through one is read back through
  // the other.
  r.DefAttributes()->SetColor(clNavy);
  EXPECT_EQ(r.Font()->Color(), clNavy);
  EXPECT_EQ(r.Lines()->Count(), 1);
  EXPECT_EQ(r.Lines()->Get(0), "Project Name:     Demo");
}

TEST(Cursors, PicturesBecomeScreenCursors) {
  InitVcl();
  TBitmap pic;
  pic.SetSize(16, 16);
  pic.Canvas()->Brush()->SetColor(clWhite);
  pic.Canvas()->FillRect(Rect(0, 0, 16, 16));
  pic.Canvas()->Brush()->SetColor(clBlack);
  pic.Canvas()->FillRect(Rect(6, 0, 10, 16));
  HCURSOR h = terrova::CreateCursorHandle(&pic, 8, 8);
  ASSERT_NE(h, HCURSOR(0));
  // The picture is filed under number 5, and controls then refer to it by that number rather than
  // by the handle.
  Screen->SetCursors(5, h);
  EXPECT_EQ(Screen->Cursors(5), h);
  auto* f = new TForm(nullptr);
  auto* p = new TPanel(f);
  p->SetParent(f);
  p->SetCursor(5);
  f->Show();
  EXPECT_EQ(p->Widget()->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(p->Widget()->cursor().hotSpot(), QPoint(8, 8));
  p->SetCursor(crHandPoint);
  EXPECT_EQ(p->Widget()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(CursorToString(crHandPoint), "crHandPoint");
  EXPECT_EQ(StringToCursor("crSizeAll"), crSizeAll);
  // A plain number is accepted as well as a name, but an unknown name raises an error instead of
  // falling back to a default cursor.
  EXPECT_EQ(StringToCursor("5"), 5);
  EXPECT_THROW(StringToCursor("crNothing"), EConvertError);
  f->Free();
}
