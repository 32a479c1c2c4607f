// The screen saver: what each switch of the command line does, the
// full-screen set-up, closing on input (keys, mouse moves past the
// countdown, clicks, the cursor poll), the running lock, the password check
// and the saver's own window.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "DialogService.h"
#include "ExtCtrls.h"
#include "GIS_Earth.h"
#include "PlayerAbout.h"
#include "PlayerTest.h"
#include "QJScreenSaver.h"
#include "Registry.h"
#include "SGISEngine.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"
#include "ScreenSaverForm.h"

namespace {

using terrova::player::TScreenSaverDesktop;

// A desktop whose cursor, program end and password service the test holds;
// the running lock is the real one.
struct FakeDesktop : TScreenSaverDesktop {
  // CursorPos hands back this point until a test assigns another one, so the mouse stands still at
  // 10,10 unless a test moves it.
  TPoint cursor{10, 10};
  // Terminate just counts, because really ending the program would take the test run with it.
  // Tests compare the count with 0 or 1.
  int terminated = 0;
  // One entry per ShowCursor call, in order: {false, true} reads as hidden at the start and shown
  // again on closing.
  std::vector<bool> cursorShown;
  std::vector<std::pair<AnsiString, HWND>> passwordChanges;
  std::vector<bool> answers;  // the password checks' answers, in order (none: no service)
  int checks = 0;
  TPoint CursorPos() override { return cursor; }
  void ShowCursor(bool show) override { cursorShown.push_back(show); }
  void Terminate() override { ++terminated; }
  // Records who asked and for which window, then reports success. The error text is left
  // untouched, so the saver sees a change that went through.
  bool ChangePassword(const AnsiString& provider, HWND window, AnsiString&) override {
    passwordChanges.emplace_back(provider, window);
    return true;
  }
  // The check is counted before an answer is looked for, so one that falls through to the base
  // class counts too. Answers are used up from the front: with {false, true} the first check
  // refuses, the second accepts, and a third would go to the base class.
  std::optional<bool> VerifyPassword(HWND window, AnsiString& error) override {
    ++checks;
    if (answers.empty()) return TScreenSaverDesktop::VerifyPassword(window, error);
    bool a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

// An environment variable set while it lives.
struct EnvScope {
  // The old value is copied into a string before setenv, because the pointer from getenv may not
  // survive the change. An empty fBefore means the variable was not set at all, which differs from
  // being set to an empty text.
  EnvScope(const char* name, const std::string& value) : fName(name) {
    if (const char* v = std::getenv(name)) fBefore = v;
    setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (fBefore) setenv(fName, fBefore->c_str(), 1);
    else unsetenv(fName);
  }
  // The pointer is kept, not the text, so the name has to outlive this object. The fixture passes
  // string literals.
  const char* fName;
  std::optional<std::string> fBefore;
};

// Puts the fake desktop and a folder of the test's own in place of the process-wide ones. Tests
// build a form, let a saver's Loaded read the arguments, then send input and look at the form and
// at what the desktop recorded.
class ScreenSaver : public ::testing::Test {
 protected:
  // The variables are set before any saver exists, so the running lock is made in the test's
  // folder and a saver running elsewhere on the machine cannot disturb the result.
  void SetUp() override {
    pt::StartUp();
    dir = pt::TestFolder();
    runtime = std::make_unique<EnvScope>("XDG_RUNTIME_DIR", dir);
    config = std::make_unique<EnvScope>("XDG_CONFIG_HOME", dir);
    before = terrova::player::SetScreenSaverDesktop(&desktop);
  }
  // Runs before the fixture's members are destroyed, so the desktop pointer is put back while the
  // fake is still alive. Arguments and program file are global to the process and would otherwise
  // leak into the next test.
  void TearDown() override {
    terrova::player::SetScreenSaverDesktop(before);
    terrova::player::SetProgramArguments({});
    terrova::player::SetProgramFile("");
  }
  void Args(std::vector<AnsiString> args) { terrova::player::SetProgramArguments(std::move(args)); }
  // A form with a panel, served by a saver with these options, the command line read.
  TQJScreenSaver* Saver(TForm& form, std::vector<AnsiString> args,
                        TQJScreenSaverOptions options = {ssoAutoAdjustFormProperties, ssoAutoHookKeyboardEvents,
                                                         ssoEnhancedMouseMoveDetection}) {
    // The panel has to be the form's first control: SendKey and SendMouse aim at Controls(0).
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetAlign(alClient);
    auto* saver = new TQJScreenSaver(&form);
    saver->SetOptions(options);
    Args(std::move(args));
    // No stored form is loaded here, so Loaded is called by hand. It reads the switch and acts on
    // it at once, which is why options and arguments are set before it.
    saver->Loaded();
    return saver;
  }
  static void SendKey(TForm& form, char c) {
    // Works for lower-case letters: 'q' is 16 after 'a', so the key becomes Qt::Key_A + 16, which
    // is Qt::Key_Q.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
    // The key goes to the panel rather than the form where the panel has a widget, so closing also
    // depends on the form previewing its children's keys. sendEvent returns after delivery, so the
    // event can live on the stack.
    QCoreApplication::sendEvent(form.Controls(0)->Widget() ? form.Controls(0)->Widget() : form.Widget(), &press);
  }
  static void SendMouse(TForm& form, QEvent::Type type, int x, int y) {
    // The panel needs its widget by now, so callers show the form first. The point is relative to
    // the panel. A move carries no button, and any other type counts as the left one.
    QWidget* w = form.Controls(0)->Widget();
    const QPointF at(x, y);
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  // Whether another process or open file could take the running lock now.
  static bool LockFree() {
    // flock locks belong to the open file, not to the process, so this second opening collides
    // even with a saver in the same test. O_CREAT lets a lock file that does not exist yet count
    // as free.
    int fd = open(terrova::player::ScreenSaverLockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Closing also gives back a lock that the probe has just taken, so asking does not change the
    // answer for the next saver.
    close(fd);
    return free;
  }
  // With asString false the text must be a number, since it goes through StrToInt. A failed ASSERT
  // here leaves this helper but not the calling test.
  static void SetUsePassword(const char* value, bool asString) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", true));
    if (asString) reg.WriteString("ScreenSaveUsePassword", value);
    else reg.WriteInteger("ScreenSaveUsePassword", StrToInt(value));
  }
  std::string dir;
  FakeDesktop desktop;
  TScreenSaverDesktop* before = nullptr;
  std::unique_ptr<EnvScope> runtime, config;
};

// ---- the switches -------------------------------------------------------------------------------

TEST_F(ScreenSaver, EachSwitchOfTheCommandLineDoesWhatItAsks) {
  enum What { Configure, Run, Preview, Password };
  struct Case {
    std::vector<AnsiString> args;
    What what;
    HWND window;
  };
  // Letters count in either case and "-" works like "/". A bare "/", an unknown letter, and /p or
  // /a without a second argument all run the saver. An argument that is no usable window number
  // gives window 0, as "abc" and "-3" show.
  const Case cases[] = {
      {{}, Configure, 0},
      {{"/c"}, Configure, 0},
      {{"/C:4711"}, Configure, 0},
      {{"/c", "12"}, Configure, 0},
      {{"/s"}, Run, 0},
      {{"/S", "x"}, Run, 0},
      {{"-s"}, Run, 0},
      {{"/"}, Run, 0},
      {{"/p"}, Run, 0},
      {{"/a"}, Run, 0},
      {{"/x", "5"}, Run, 0},
      {{"/p", "4711"}, Preview, 4711},
      {{"/P", "abc"}, Preview, 0},
      {{"/a", "77"}, Password, 77},
      {{"/A", "-3"}, Password, 0},
  };
  for (const Case& c : cases) {
    // Clears the records of the case before. Assigning keeps the object at its address, so the
    // pointer installed in SetUp still holds.
    desktop = FakeDesktop{};
    std::vector<What> seen;
    // Starts at a number that no row expects, so the 0 of {"/P", "abc"} has to come from the
    // handler.
    HWND previewed = 9999;
    struct Handlers {
      std::vector<What>* seen;
      HWND* previewed;
      void Properties(TObject*) { seen->push_back(Configure); }
      void Execute(TObject*) { seen->push_back(Run); }
      void Preview(TObject*, HWND h) {
        // The qualified name is needed because inside this struct Preview means the method, not
        // the enum value.
        seen->push_back(What::Preview);
        *previewed = h;
      }
    } handlers{&seen, &previewed};
    TForm form(nullptr);
    auto* saver = new TQJScreenSaver(&form);
    saver->SetOptions({});  // the form as it is: the preview needs no window
    saver->OnPropertiesRequested = MakeMethod<&Handlers::Properties>(&handlers);
    saver->OnExecute = MakeMethod<&Handlers::Execute>(&handlers);
    saver->OnPreview = MakeMethod<&Handlers::Preview>(&handlers);
    Args(c.args);
    saver->Loaded();
    const AnsiString line = c.args.empty() ? AnsiString("(none)") : c.args[0];
    if (c.what == Password) {
      EXPECT_TRUE(seen.empty()) << line;
      ASSERT_EQ(desktop.passwordChanges.size(), 1u) << line;
      EXPECT_EQ(desktop.passwordChanges[0].first, "SCRSAVE");
      EXPECT_EQ(desktop.passwordChanges[0].second, c.window) << line;
    } else {
      EXPECT_EQ(seen, std::vector<What>{c.what}) << line;
      EXPECT_TRUE(desktop.passwordChanges.empty()) << line;
    }
    if (c.what == Preview) {
      EXPECT_EQ(previewed, c.window) << line;
      EXPECT_TRUE(saver->IsPreview());
    }
    // Configuring through a handler and changing the password both end the program, once. Running
    // and previewing go on, and of the four running alone hides the cursor.
    EXPECT_EQ(desktop.terminated, c.what == Configure || c.what == Password ? 1 : 0) << line;
    EXPECT_EQ(desktop.cursorShown, c.what == Run ? std::vector<bool>{false} : std::vector<bool>{}) << line;
  }
}

// Without OnPropertiesRequested the about text takes its place: one message box, or none when the
// text is empty. In both rounds the program is not ended, unlike configuring with a handler.
TEST_F(ScreenSaver, ConfiguringWithoutAHandlerShowsTheAboutTextAndGoesOn) {
  for (const char* about : {"Made with care", ""}) {
    TScriptedDialogs dialogs;
    TForm form(nullptr);
    auto* saver = new TQJScreenSaver(&form);
    saver->SetAboutString(about);
    Args({"/c"});
    saver->Loaded();
    if (*about) {
      ASSERT_EQ(dialogs.Questions().size(), 1u);
      EXPECT_EQ(dialogs.Questions()[0].Text, about);
    } else {
      EXPECT_TRUE(dialogs.Questions().empty());
    }
    EXPECT_EQ(desktop.terminated, 0);
  }
}

// ---- running: the set-up and the lock ------------------------------------------------------------

TEST_F(ScreenSaver, RunningMakesTheFormAFullScreenSaverAndHoldsTheLock) {
  ASSERT_TRUE(LockFree());
  {
    // The inner block destroys the form, and the saver it owns, before the lock is tried again
    // below.
    TForm form(nullptr);
    form.SetFormStyle(fsNormal);
    TQJScreenSaver* saver = Saver(form, {"/s"});
    EXPECT_TRUE(saver->SetUpDone());
    EXPECT_EQ(form.Position(), poDefault);
    EXPECT_EQ(form.FormStyle(), fsStayOnTop);
    EXPECT_EQ(form.BorderStyle(), bsNone);
    EXPECT_EQ(form.WindowState(), wsMaximized);
    EXPECT_TRUE(form.KeyPreview());
    EXPECT_TRUE(form.OnKeyPress);
    EXPECT_FALSE(form.OnMouseMove);  // not asked for by the default options
    ASSERT_TRUE(saver->Poll());
    EXPECT_EQ(saver->Poll()->Interval(), 500u);
    EXPECT_TRUE(saver->Poll()->Enabled());
    EXPECT_EQ(desktop.cursorShown, std::vector<bool>{false});
    EXPECT_FALSE(LockFree());
  }
  EXPECT_TRUE(LockFree());  // the saver let go of it
}

// The first form stays alive throughout, so its saver holds the lock when the second one loads.
// The second keeps the form's own style, border and events although its options ask for changes,
// yet OnExecute is still called.
TEST_F(ScreenSaver, ASecondSaverShowsItsWindowWithoutTheSetUpAndWithoutHooks) {
  TForm first(nullptr);
  Saver(first, {"/s"});
  ASSERT_FALSE(LockFree());
  TForm second(nullptr);
  bool executed = false;
  struct H {
    bool* e;
    void Execute(TObject*) { *e = true; }
  } h{&executed};
  auto* saver = new TQJScreenSaver(&second);
  saver->OnExecute = MakeMethod<&H::Execute>(&h);
  saver->SetOptions(
      {ssoAutoAdjustFormProperties, ssoAutoHookKeyboardEvents, ssoAutoHookMouseEvents, ssoEnhancedMouseMoveDetection});
  Args({"/s"});
  saver->Loaded();
  EXPECT_FALSE(saver->SetUpDone());
  EXPECT_EQ(second.FormStyle(), fsNormal);
  EXPECT_EQ(second.BorderStyle(), bsSizeable);
  EXPECT_FALSE(second.KeyPreview());
  EXPECT_FALSE(second.OnKeyPress);
  EXPECT_FALSE(second.OnMouseMove);
  EXPECT_FALSE(saver->Poll());
  EXPECT_TRUE(executed);
  EXPECT_EQ(desktop.cursorShown, (std::vector<bool>{false, false}));  // hidden by both
}

TEST_F(ScreenSaver, ASaverThatIsNoFormsEndsTheProgram) {
  // A plain component as owner leaves no form to set up, so Loaded asks for the end of the program
  // instead.
  TComponent owner(nullptr);
  auto* saver = new TQJScreenSaver(&owner);
  Args({"/s"});
  saver->Loaded();
  EXPECT_EQ(desktop.terminated, 1);
  EXPECT_FALSE(saver->SetUpDone());
}

// ---- closing on input ---------------------------------------------------------------------------

TEST_F(ScreenSaver, AKeyClosesTheSaverAndShowsTheCursorAgain) {
  TForm form(nullptr);
  Saver(form, {"/s"});
  form.Show();
  pt::Pump();
  ASSERT_TRUE(form.Visible());
  SendKey(form, 'q');
  pt::Pump();
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(desktop.cursorShown, (std::vector<bool>{false, true}));
}

TEST_F(ScreenSaver, TheSixthMouseMoveClosesTheSaverAndAClickAtOnce) {
  // Keyboard hook and enhanced detection are left out, so what closes the form here is the mouse
  // hook.
  const TQJScreenSaverOptions withMouse{ssoAutoAdjustFormProperties, ssoAutoHookMouseEvents};
  {
    TForm form(nullptr);
    TQJScreenSaver* saver = Saver(form, {"/s"}, withMouse);
    form.Show();
    pt::Pump();
    // The countdown reads 4 after the first move and 0 after the fifth, with the form still
    // showing. The sixth move finds it used up and closes.
    for (int i = 1; i <= 5; ++i) {
      SendMouse(form, QEvent::MouseMove, 10 + i, 20);
      EXPECT_TRUE(form.Visible()) << i;
      EXPECT_EQ(saver->MouseMoveCountdown(), 5 - i);
    }
    SendMouse(form, QEvent::MouseMove, 40, 20);
    EXPECT_FALSE(form.Visible());
  }
  {
    TForm form(nullptr);
    Saver(form, {"/s"}, withMouse);
    form.Show();
    pt::Pump();
    // The new saver's countdown is unspent, so this shows that a click does not wait for it.
    SendMouse(form, QEvent::MouseButtonPress, 12, 12);
    EXPECT_FALSE(form.Visible());
  }
}

TEST_F(ScreenSaver, TheCursorPollClosesTheSaverWhenTheCursorMoves) {
  TForm form(nullptr);
  TQJScreenSaver* saver = Saver(form, {"/s"});
  form.Show();
  pt::Pump();
  // The first poll, made at the set-up, only took the position.
  saver->PollTimer(nullptr);
  EXPECT_TRUE(form.Visible());
  // One pixel sideways is enough. PollTimer is called directly, so the test need not wait out the
  // timer's interval.
  desktop.cursor = TPoint{11, 10};
  saver->PollTimer(nullptr);
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(saver->Poll()->Enabled());
}

TEST_F(ScreenSaver, ACloseQueryThatRefusesKeepsTheSaverRunning) {
  TForm form(nullptr);
  TQJScreenSaver* saver = Saver(form, {"/s"});
  struct H {
    bool allow = false;
    int asked = 0;
    void Query(TObject*, bool& can) {
      ++asked;
      can = allow;
    }
  } h;
  saver->OnCloseQuery = MakeMethod<&H::Query>(&h);
  form.Show();
  pt::Pump();
  // TryClose hands back the handler's verdict: refused, the form stays; allowed, it closes. The
  // handler is asked again at the second attempt, hence the count of 2.
  EXPECT_FALSE(saver->TryClose());
  EXPECT_TRUE(form.Visible());
  h.allow = true;
  EXPECT_TRUE(saver->TryClose());
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(h.asked, 2);
}

TEST_F(ScreenSaver, AWrongPasswordKeepsTheSaverRunningAndTheNextInputAsksAgain) {
  SetUsePassword("1", false);
  ASSERT_TRUE(terrova::player::ScreenSaveUsesPassword());
  // The cursor jump uses up the first answer and is refused, and the poll must stay enabled
  // afterwards. The key then brings the second check, which accepts and closes.
  desktop.answers = {false, true};
  TForm form(nullptr);
  TQJScreenSaver* saver = Saver(form, {"/s"});
  form.Show();
  pt::Pump();
  desktop.cursor = TPoint{50, 50};
  saver->PollTimer(nullptr);
  EXPECT_EQ(desktop.checks, 1);
  EXPECT_TRUE(form.Visible());
  EXPECT_TRUE(saver->Poll()->Enabled());
  SendKey(form, 'x');
  EXPECT_EQ(desktop.checks, 2);
  EXPECT_FALSE(form.Visible());
}

TEST_F(ScreenSaver, ThePasswordSettingIsReadAsANumberOrAText) {
  struct Case {
    const char* value;
    bool asString, uses;
  };
  EXPECT_FALSE(terrova::player::ScreenSaveUsesPassword());  // no value
  // Of these values just 1 switches the password on, stored as a number or as a text. A text that
  // is no number, such as "yes", counts as off. Each write replaces the value before it, even one
  // of the other type.
  for (const Case& c : {Case{"1", false, true}, Case{"0", false, false}, Case{"1", true, true}, Case{"0", true, false},
                        Case{"yes", true, false}}) {
    SetUsePassword(c.value, c.asString);
    EXPECT_EQ(terrova::player::ScreenSaveUsesPassword(), c.uses) << c.value << c.asString;
  }
}

TEST_F(ScreenSaver, WithoutAPasswordServiceTheCheckIsSkippedAndTheSaverCloses) {
  // The fake has no answers here, so the check goes to the real desktop's code. It is made once,
  // and the lack of a service does not keep the saver open.
  SetUsePassword("1", true);
  TForm form(nullptr);
  TQJScreenSaver* saver = Saver(form, {"/s"});
  form.Show();
  pt::Pump();
  EXPECT_TRUE(saver->TryClose());
  EXPECT_EQ(desktop.checks, 1);
  EXPECT_FALSE(form.Visible());
  // The password change of the desktop without a service changes nothing and says so.
  TScreenSaverDesktop plain;
  AnsiString error;
  EXPECT_FALSE(plain.ChangePassword("SCRSAVE", 77, error));
  EXPECT_EQ(error, "no password service");
}

// ---- preview -------------------------------------------------------------------------------------

TEST_F(ScreenSaver, APreviewThatCannotBeShownInTheWindowIsReportedAndTheWindowStaysAsItIs) {
  // Without an X11 desktop no window of another program can take the form; nor can id 0.
  for (const char* id : {"4711", "0", "not-a-number"}) {
    TScriptedDialogs dialogs;
    TForm form(nullptr);
    bool previewed = false;
    struct H {
      bool* p;
      void Preview(TObject*, HWND) { *p = true; }
    } h{&previewed};
    // The options stay as the constructor set them, unlike in the switch table, where they are
    // emptied and OnPreview is called. Here the preview is tried, fails, and OnPreview is left
    // out.
    auto* saver = new TQJScreenSaver(&form);
    saver->OnPreview = MakeMethod<&H::Preview>(&h);
    Args({"/p", id});
    saver->Loaded();
    ASSERT_EQ(dialogs.Questions().size(), 1u) << id;
    EXPECT_NE(dialogs.Questions()[0].Text.find("X11"), AnsiString::npos) << dialogs.Questions()[0].Text;
    EXPECT_EQ(dialogs.Questions()[0].Type, mtError);
    EXPECT_FALSE(previewed);
    EXPECT_EQ(form.BorderStyle(), bsSizeable);
    EXPECT_EQ(form.Cursor(), crDefault);
    form.Show();
    pt::Pump();
    EXPECT_TRUE(form.Visible());
  }
}

// ---- the saver's window -------------------------------------------------------------------------

// A program file that carries a project for the screen saver.
std::string SaverProgram(const std::string& dir, const AnsiString& firstScenario) {
  TEarth earth;
  earth.SetName("Earth");
  // The project refers to the earth, so the earth is declared first and destroyed last.
  TGISProject project(nullptr, &earth, XTerrova);
  project.Project()->SetaTitle("Night sky");
  TEarthLayer* layer = earth.Layers()->AddNew();
  layer->SetName("Stars");
  project.ScenarioEngine()->SetFirstScenario(firstScenario);
  // The target has to be set before ImageOf, so that the written image already carries it.
  project.SetTargetScreenSaver();
  std::string file = dir + "/saver";
  // The 4096 filler bytes stand where a program's own code would be, so the project does not begin
  // at the start of the file. The file is read, not run.
  pt::WriteFile(file, AnsiString(4096, '\x7f') + pt::ImageOf(project));
  return file;
}

TEST_F(ScreenSaver, TheStartUpCreatesTheSaversWindowWhichReadsTheSwitchAtOnce) {
  pt::TStartedForms forms(TargetScreenSaver, {"/s"});
  // The names come in order of creation. The saver's window is first, which makes it the
  // application's main form.
  EXPECT_EQ(forms.ClassNames(), (std::vector<std::string>{"TTerrovaFormForScr", "TGISModule", "TPlayerModule"}));
  auto* w = forms.Find<TTerrovaFormForScr>();
  ASSERT_TRUE(w);
  EXPECT_EQ(Application->MainForm(), w);
  EXPECT_EQ(w->Caption(), "Terrova ScreenSaver");
  EXPECT_TRUE(w->ScreenSaver1->SetUpDone());
  EXPECT_EQ(w->FormStyle(), fsStayOnTop);
  EXPECT_FALSE(w->Visible());  // the message loop shows it
}

TEST_F(ScreenSaver, ConfiguringShowsTheAboutWindowAndEndsTheProgram) {
  const std::vector<std::vector<AnsiString>> commandLines = {{}, {"/c"}, {"/C:4711"}};
  for (const auto& args : commandLines) {
    desktop.terminated = 0;
    AnsiString caption, label;
    // The about window is waited for inside the constructor below, so its click has to be queued
    // beforehand. It runs once that wait handles events. The texts are copied while the window is
    // still open.
    QTimer::singleShot(0, [&] {
      for (Integer i = 0; i < Screen->FormCount(); ++i)
        if (auto* about = dynamic_cast<TPlayerAbout*>(Screen->Forms(i)); about && about->Visible()) {
          caption = about->Caption();
          label = about->Label1->Caption();
          about->Button1->Click();
        }
    });
    Args(args);
    TTerrovaFormForScr w(nullptr);  // the switch is read while the window is made
    EXPECT_EQ(caption, "Sorry.. NO Screensaver Configuration") << args.size();
    EXPECT_EQ(label, "This Screensaver was Created With Terrova");
    EXPECT_EQ(desktop.terminated, 1);
    EXPECT_FALSE(w.ScreenSaver1->SetUpDone());
    EXPECT_TRUE(desktop.cursorShown.empty());
    EXPECT_EQ(w.Earth->Projection()->Altitude(), 1092855);  // as stored: nothing made it full screen
  }
}

TEST_F(ScreenSaver, TheWindowShowsTheProjectOfTheProgramAndAKeyEndsIt) {
  std::string program = SaverProgram(dir, "begin\r\n  GISEngine.UserString := 'saver ran';\r\nend.\r\n");
  // Program file and arguments have to be in place before the window is made, because its
  // constructor already acts on the switch.
  terrova::player::SetProgramFile(program);
  Args({"/s"});
  TTerrovaFormForScr w(nullptr);  // not the main window here: closing only hides it
  w.Show();
  pt::Pump();
  ASSERT_TRUE(w.Project());
  EXPECT_EQ(w.Project()->Project()->AppType(), XSreenSaver);
  EXPECT_EQ(w.Caption(), "Night sky");
  // The text is set by the first scenario, so finding it shows that the script ran and not just
  // that the project was loaded.
  EXPECT_EQ(w.Project()->GISEngine()->UserString, "saver ran");
  EXPECT_EQ(w.Earth->Layers()->Count(), 1);
  EXPECT_EQ(w.ScreenSaver1->AboutString(), "This Screensaver was Created With Brightfold Terrova Project");
  EXPECT_EQ(w.Earth->ScrollBars(), ssNone);
  EXPECT_FALSE(w.StatusBar1->Visible());
  EXPECT_TRUE(w.UpdateHookInstalled());
  EXPECT_FALSE(GlobalEarthOnRender);  // no status hooks
  EXPECT_FALSE(GlobalEarthOnMouseMove);

  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  // The key goes to the globe's widget, not to the window, as it would for a user. Closing must
  // also take the update hook away again.
  QCoreApplication::sendEvent(w.Earth->Widget(), &press);
  pt::Pump();
  EXPECT_FALSE(w.Visible());
  EXPECT_FALSE(w.UpdateHookInstalled());
}

TEST_F(ScreenSaver, APictureOfTheSaversWindowOnTheDemoProject) {
  AnsiString demo = pt::ReadFile(pt::DemoProject());
  const int32_t target = TargetScreenSaver;
  // Turns the demo into a saver project by overwriting four bytes at offset 60 of the trailer,
  // which is the last ProjectTrailerSize bytes of the file. memcpy is used because that place need
  // not be aligned for an int32_t.
  std::memcpy(demo.data() + demo.size() - ProjectTrailerSize + 60, &target, 4);
  std::string program = dir + "/saver";
  pt::WriteFile(program, AnsiString(4096, '\x7f') + demo);
  terrova::player::SetProgramFile(program);
  Args({"/s"});
  TTerrovaFormForScr w(nullptr);
  w.Show();
  pt::Pump();
  EXPECT_EQ(w.Caption(), "The demo world");
  EXPECT_EQ(w.Earth->Layers()->Count(), 2);
  QImage picture = terrova::GrabControl(&w);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(Screen->Width(), Screen->Height()));  // full screen, no frame
  // Leaves the picture in the test's folder for a look by eye, and fails the test if it cannot be
  // written.
  EXPECT_TRUE(picture.save(QString::fromStdString(dir + "/screensaver.png")));
}

}  // namespace
