// Synthetic mouse, wheel and key events reach the handlers with the
// platform's buttons, shift states, virtual-key codes and characters.
#include "LayoutForm.h"
#include "Menus.h"
#include "VclQt.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {
// Sends synthetic Qt mouse, wheel and key events to the controls of a layout form and checks what
// the handlers receive. The fixture loads and shows a new form for each test. A Recorder bound to
// a control's events logs what arrives and can eat or change it, while the form's own lists and
// counters show what the form saw. Logs add up within a test, so the steps depend on their order
// unless a log is cleared between them. The last test needs no form and checks the key code
// conversions alone.
class Events : public VclTest {
 protected:
  void SetUp() override {
    f = LoadLayoutForm();
    f->Show();
    map = f->Child<TPaintBox>("Map");
  }
  void TearDown() override {
    // The edits and menus the tests create have the form as owner, so they go with it.
    f->Free();
    VclTest::TearDown();
  }
  TLayoutForm* f = nullptr;
  TPaintBox* map = nullptr;
};

// Records what a control's handlers get.
struct Recorder {
  std::vector<std::string> Log;
  std::vector<Word> Keys;
  std::vector<TShiftState> Shifts;
  std::vector<char> Chars;
  std::vector<MouseCall> Ups, Moves;
  // A virtual-key code that KeyDown sets to zero. The initial 0 changes nothing, as a key equal to
  // it is zero already.
  Word EatKey = 0;
  char EatChar = 0;
  // Put in place of each character that EatChar does not catch; 0 leaves characters as they are.
  char ReplaceChar = 0;
  Integer WheelDelta = 0;
  TPoint WheelPos;
  bool HandleWheel = true;
  void Click(TObject*) { Log.push_back("click"); }
  void DblClick(TObject*) { Log.push_back("dblclick"); }
  void MouseUp(TObject*, TMouseButton b, TShiftState s, Integer x, Integer y) { Ups.push_back({b, s, x, y}); }
  // A move has no button of its own, so mbLeft only fills the field and says nothing about the
  // event.
  void MouseMove(TObject*, TShiftState s, Integer x, Integer y) { Moves.push_back({mbLeft, s, x, y}); }
  // The key is recorded before it may be zeroed, so Keys holds what arrived and not what was
  // passed on.
  void KeyDown(TObject*, Word& Key, TShiftState Shift) {
    Log.push_back("down");
    Keys.push_back(Key);
    Shifts.push_back(Shift);
    if (Key == EatKey) Key = 0;
  }
  void KeyPress(TObject*, char& Key) {
    Log.push_back("press");
    Chars.push_back(Key);
    if (Key == EatChar) Key = 0;
    else if (ReplaceChar) Key = ReplaceChar;
  }
  // The code is logged as a decimal number: releasing B gives "up:66".
  void KeyUp(TObject*, Word& Key, TShiftState) { Log.push_back("up:" + std::to_string(Key)); }
  void Wheel(TObject*, TShiftState, Integer delta, TPoint pos, bool& handled) {
    WheelDelta = delta;
    WheelPos = pos;
    handled = HandleWheel;
  }
  void WheelUp(TObject*, TShiftState, TPoint, bool& handled) {
    Log.push_back("wheelup");
    handled = true;
  }
  void MenuClick(TObject*) { Log.push_back("menu"); }
};
}  // namespace

TEST_F(Events, MouseButtonsAndShiftStates) {
  Recorder r;
  // OnMouseDown is not bound here, because the presses are read from the form's own list,
  // f->Downs.
  map->OnMouseUp = MakeMethod<&Recorder::MouseUp>(&r);
  map->OnMouseMove = MakeMethod<&Recorder::MouseMove>(&r);
  map->OnClick = MakeMethod<&Recorder::Click>(&r);
  map->OnDblClick = MakeMethod<&Recorder::DblClick>(&r);

  SendMouse(map, QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton,
            Qt::ShiftModifier | Qt::ControlModifier);
  ASSERT_EQ(f->Downs.size(), 1u);
  EXPECT_EQ(f->Downs[0].Button, mbLeft);
  EXPECT_EQ(f->Downs[0].Shift, (TShiftState{ssShift, ssCtrl, ssLeft}));
  EXPECT_EQ(f->Downs[0].X, 10);
  EXPECT_EQ(f->Downs[0].Y, 20);
  // A move names no button of its own; ssLeft comes from the buttons held. Shift and Ctrl from the
  // press are gone, since each event carries its own modifiers.
  SendMouse(map, QEvent::MouseMove, {30, 25}, Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
  ASSERT_EQ(r.Moves.size(), 1u);
  EXPECT_EQ(r.Moves[0].Shift, (TShiftState{ssAlt, ssLeft}));
  EXPECT_EQ(r.Moves[0].X, 30);
  SendMouse(map, QEvent::MouseButtonRelease, {30, 25}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(r.Ups.size(), 1u);
  EXPECT_EQ(r.Ups[0].Shift, TShiftState());  // the released button is up
  EXPECT_EQ(r.Log, (std::vector<std::string>{"click"}));

  // Right and middle buttons; no click for them.
  Click(map, {5, 6}, Qt::RightButton);
  Click(map, {7, 8}, Qt::MiddleButton);
  ASSERT_EQ(f->Downs.size(), 3u);
  EXPECT_EQ(f->Downs[1].Button, mbRight);
  EXPECT_EQ(f->Downs[1].Shift, TShiftState{ssRight});
  EXPECT_EQ(f->Downs[2].Button, mbMiddle);
  EXPECT_EQ(f->Downs[2].Shift, TShiftState{ssMiddle});

  // A release outside the control (the press captured the mouse) gives no click.
  r.Log.clear();
  SendMouse(map, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(map, QEvent::MouseButtonRelease, {-5, 500}, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(r.Log.empty());

  // A double click: click, then the double-click press with ssDouble, its release no click.
  Click(map, {1, 1});
  // Qt sends the double click in place of the second press, so the whole sequence is press,
  // release, double click, release.
  SendMouse(map, QEvent::MouseButtonDblClick, {1, 1}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(map, QEvent::MouseButtonRelease, {1, 1}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(r.Log, (std::vector<std::string>{"click", "dblclick"}));
  // The double-click event also counts as a mouse-down, so it is the last entry in Downs.
  EXPECT_EQ(f->Downs.back().Shift, (TShiftState{ssLeft, ssDouble}));
}

TEST_F(Events, MouseOnAButtonClicksItOnce) {
  auto* ok = f->Child<TButton>("OkButton");
  Click(ok, {5, 5});
  // Exactly one, so that a press and release pair is not reported twice.
  EXPECT_EQ(f->OkClicks, 1);
  EXPECT_EQ(f->ModalResult(), mrOk);  // the button's result goes to its form
}

TEST_F(Events, KeysCarryVirtualKeyCodesAndShiftStates) {
  auto* edit = new TEdit(f);
  edit->SetParent(f->Child<TPanel>("TopPanel"));
  edit->SetBounds(8, 8, 100, 21);
  Recorder r;
  edit->OnKeyDown = MakeMethod<&Recorder::KeyDown>(&r);
  edit->OnKeyPress = MakeMethod<&Recorder::KeyPress>(&r);
  // In this table a Vk of 0 means that no OnKeyDown is expected, and a Char of 0 that no
  // OnKeyPress is.
  struct Case {
    int Key;
    Qt::KeyboardModifiers Mods;
    QString Text;
    Word Vk;
    TShiftState Shift;
    char Char;
  };
  // Both cases of a letter share one key code and differ in shift state and character. The keypad
  // 5 has its own code, and the exclamation mark goes back to the 1 key it is typed with. The
  // accented letter has no key code here, and its two UTF-8 bytes arrive as the single character
  // 0xE9.
  const Case cases[] = {
      {Qt::Key_A, Qt::ShiftModifier, "A", 'A', {ssShift}, 'A'},
      {Qt::Key_A, Qt::NoModifier, "a", 'A', {}, 'a'},
      {Qt::Key_F5, Qt::NoModifier, "", VK_F5, {}, 0},
      {Qt::Key_5, Qt::KeypadModifier, "5", VK_NUMPAD5, {}, '5'},
      {Qt::Key_Exclam, Qt::ShiftModifier, "!", '1', {ssShift}, '!'},
      {Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier, "", VK_DELETE, {ssCtrl, ssAlt}, 0},
      {Qt::Key_Left, Qt::NoModifier, "", VK_LEFT, {}, 0},
      {Qt::Key_Backspace, Qt::NoModifier, "\b", VK_BACK, {}, '\b'},
      {Qt::Key_Comma, Qt::NoModifier, ",", VK_OEM_COMMA, {}, ','},
      {Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"), 0, {}, char(0xE9)},
  };
  for (const Case& c : cases) {
    // Emptied for each key, so the sizes checked below count one event only.
    r.Keys.clear();
    r.Chars.clear();
    r.Shifts.clear();
    SendKey(edit->Widget(), QEvent::KeyPress, c.Key, c.Mods, c.Text);
    if (c.Vk) {
      ASSERT_EQ(r.Keys.size(), 1u) << c.Key;
      EXPECT_EQ(r.Keys[0], c.Vk) << c.Key;
      EXPECT_EQ(r.Shifts[0], c.Shift) << c.Key;
    } else {
      EXPECT_TRUE(r.Keys.empty()) << c.Key;
    }
    if (c.Char) {
      ASSERT_EQ(r.Chars.size(), 1u) << c.Key;
      EXPECT_EQ(r.Chars[0], c.Char) << c.Key;
    } else {
      EXPECT_TRUE(r.Chars.empty()) << c.Key;
    }
  }
  // The form saw every key first (KeyPreview), each once.
  EXPECT_EQ(f->FormKeys.size(), 9u);
  // Ten keys were sent and nine recorded, since the accented letter has no key code. F5 is the
  // third case, hence index 2.
  EXPECT_EQ(f->FormKeys[2], VK_F5);
}

TEST_F(Events, HandlersChangeOrEatKeys) {
  auto* edit = new TEdit(f);
  edit->SetParent(f);
  edit->SetBounds(8, 100, 100, 21);
  Recorder r;
  edit->OnKeyDown = MakeMethod<&Recorder::KeyDown>(&r);
  edit->OnKeyPress = MakeMethod<&Recorder::KeyPress>(&r);
  edit->OnKeyUp = MakeMethod<&Recorder::KeyUp>(&r);
  QWidget* w = edit->Widget();

  PressKey(w, Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_EQ(edit->Text(), "b");
  // PressKey sends the press and the release, whereas SendKey below sends a press alone and so
  // logs no "up".
  EXPECT_EQ(r.Log, (std::vector<std::string>{"down", "press", "up:66"}));

  // The form's preview eats the key: the edit's OnKeyDown does not see it,
  // the character still comes (as the platform's character message does).
  f->EatKey = 'C';
  r.Log.clear();
  SendKey(w, QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
  EXPECT_EQ(r.Log, (std::vector<std::string>{"press"}));
  EXPECT_EQ(edit->Text(), "bc");

  // Zeroing the character keeps it out; changing it types the new one.
  r.EatChar = 'd';
  // EatChar is compared with the character, so here the small letter is the one that matches.
  SendKey(w, QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d");
  EXPECT_EQ(edit->Text(), "bc");
  r.EatChar = 0;
  r.ReplaceChar = 'X';
  SendKey(w, QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, "e");
  EXPECT_EQ(edit->Text(), "bcX");
}

TEST_F(Events, MenuShortCutsAndDialogKeys) {
  Recorder r;
  auto* menu = new TMainMenu(f);
  // The two flags are checked and enabled. File has no handler or shortcut, as it only holds the
  // Save item.
  TMenuItem* file = NewItem("&File", 0, false, true, nullptr, 0, "File1");
  TMenuItem* save = NewItem("&Save", ShortCut('S', {ssCtrl}), false, true, MakeMethod<&Recorder::MenuClick>(&r), 0, "Save1");
  file->Add(save);
  menu->Items()->Add(file);
  f->SetMenu(menu);
  EXPECT_EQ(f->Height(), 327);  // the menu bar takes its room from the client area
  // The outer height stays 327. Of that, 27 goes to the frame and 19 to the menu bar, which leaves
  // 281 of the former 300.
  EXPECT_EQ(f->ClientHeight(), 281);

  auto* edit = new TEdit(f);
  edit->SetParent(f);
  edit->OnKeyDown = MakeMethod<&Recorder::KeyDown>(&r);
  // The text is the control character that Ctrl+S produces, 19 for the nineteenth letter.
  PressKey(edit->Widget(), Qt::Key_S, Qt::ControlModifier, "\x13");
  EXPECT_EQ(r.Log, (std::vector<std::string>{"menu"}));  // the edit never saw it
  // A disabled item no longer claims its shortcut, so the same key now reaches the edit.
  save->SetEnabled(false);
  r.Log.clear();
  PressKey(edit->Widget(), Qt::Key_S, Qt::ControlModifier, "\x13");
  EXPECT_EQ(r.Log.front(), "down");

  // Return clicks the default button, Escape the cancel one.
  f->SetModalResult(mrNone);
  PressKey(edit->Widget(), Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_EQ(f->OkClicks, 1);
  EXPECT_EQ(f->ModalResult(), mrOk);
  PressKey(edit->Widget(), Qt::Key_Escape, Qt::NoModifier, "\x1b");
  EXPECT_EQ(f->ModalResult(), mrCancel);
  // Without the menu its 19 pixels go back to the client area, 281 + 19 = 300, and the outer
  // height does not change.
  f->SetMenu(nullptr);
  EXPECT_EQ(f->Height(), 327);
  EXPECT_EQ(f->ClientHeight(), 300);
}

TEST_F(Events, WheelGoesToTheFormWithScreenPosition) {
  Recorder r;
  // Bound to the form although the wheel turns over the map, so the event has to travel up to it.
  f->OnMouseWheel = MakeMethod<&Recorder::Wheel>(&r);
  Wheel(map, {20, 30}, 120, Qt::ShiftModifier);
  EXPECT_EQ(r.WheelDelta, 120);
  // The event was given in the map's coordinates, but the handler must get the same point on the
  // screen.
  QPoint g = WidgetOf(map)->mapToGlobal(QPoint(20, 30));
  EXPECT_EQ(r.WheelPos.X, g.x());
  EXPECT_EQ(r.WheelPos.Y, g.y());
  // Not handled: the up and down events follow.
  r.HandleWheel = false;
  f->OnMouseWheelUp = MakeMethod<&Recorder::WheelUp>(&r);
  // 240 is two notches of 120, yet it arrives as one OnMouseWheelUp.
  Wheel(map, {20, 30}, 240);
  EXPECT_EQ(r.Log, (std::vector<std::string>{"wheelup"}));
}

TEST_F(Events, ExceptionsOfHandlersGoToTheApplication) {
  struct Raiser {
    void Click(TObject*) { throw EConvertError("bad number"); }
    std::vector<AnsiString> Seen;
    void OnException(TObject*, Exception* e) { Seen.push_back(e->Message); }
  } raiser;
  map->OnClick = MakeMethod<&Raiser::Click>(&raiser);
  {
    // Lives only in this block, so the recorded question belongs to the first click and the second
    // is left to OnException.
    TScriptedDialogs dialogs;
    Click(map, {3, 3});  // nothing escapes into Qt's event loop
    ASSERT_EQ(dialogs.Questions().size(), 1u);
    // The box adds a full stop to the message; the handler below gets the exception itself, with
    // its text unchanged.
    EXPECT_EQ(dialogs.Questions()[0].Text, "bad number.");
    EXPECT_EQ(dialogs.Questions()[0].Type, mtError);
  }
  Application->OnException = MakeMethod<&Raiser::OnException>(&raiser);
  Click(map, {3, 3});
  // The application object outlives this test and raiser does not, so a handler left bound would
  // point to a dead object.
  Application->OnException = nullptr;
  EXPECT_EQ(raiser.Seen, (std::vector<AnsiString>{"bad number"}));
}

TEST(VirtualKeys, QtKeysBothWays) {
  using terrova::vcl::QtKeyOf;
  using terrova::vcl::VirtualKeyOf;
  // Each code must survive the way to Qt and back. No modifier is passed, so keypad codes, which
  // need one, are checked separately.
  for (Word vk : {Word('A'), Word('Z'), Word('0'), Word(VK_F1), Word(VK_F12), Word(VK_RETURN), Word(VK_ESCAPE),
                  Word(VK_SPACE), Word(VK_PRIOR), Word(VK_NEXT), Word(VK_HOME), Word(VK_END), Word(VK_INSERT),
                  Word(VK_DELETE), Word(VK_BACK), Word(VK_TAB), Word(VK_OEM_4)})
    EXPECT_EQ(VirtualKeyOf(QtKeyOf(vk), Qt::NoModifier), vk) << vk;
  // Qt has one plus key for both places, and only the keypad modifier tells VK_ADD from
  // VK_OEM_PLUS.
  EXPECT_EQ(VirtualKeyOf(Qt::Key_Plus, Qt::KeypadModifier), VK_ADD);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_Plus, Qt::NoModifier), VK_OEM_PLUS);
  // An unknown key gives 0, meaning no key code.
  EXPECT_EQ(VirtualKeyOf(Qt::Key_unknown, Qt::NoModifier), 0);
}
