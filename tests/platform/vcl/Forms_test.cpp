// Forms: showing modally until a button sets the result, closing with
// OnCloseQuery and the close actions, the application and the screen.
#include <QTimer>
#include <thread>

#include "ClassesThreads.h"
#include "LayoutForm.h"
#include "Menus.h"
#include "Messages.h"
#include "VclTestUtil.h"

using namespace vcltest;

namespace {
class Forms : public VclTest {};

struct FormEvents {
  std::vector<std::string> Log;
  bool AllowClose = true;
  TCloseAction Action = caHide;
  void Show(TObject*) { Log.push_back("show"); }
  void Hide(TObject*) { Log.push_back("hide"); }
  void CloseQuery(TObject*, bool& CanClose) {
    Log.push_back("query");
    CanClose = AllowClose;
  }
  void Close(TObject*, TCloseAction& a) {
    Log.push_back("close");
    a = Action;
  }
  void Destroy(TObject*) { Log.push_back("destroy"); }
};

TForm* FormWithButton(TButton*& ok, TModalResult result) {
  auto* f = new TForm(nullptr);
  f->SetClientWidth(200);
  f->SetClientHeight(100);
  ok = new TButton(f);
  ok->SetParent(f);
  ok->SetBounds(60, 40, 75, 25);
  ok->SetModalResult(result);
  return f;
}

// An application object of the test's own with a main form, so the shared one
// stays usable; put back and freed when it goes.
struct TOwnApplication {
  TApplication* Saved = Application;
  TApplication* App = new TApplication(nullptr);
  TForm* Main = nullptr;
  TOwnApplication() {
    Application = App;
    App->CreateForm(Main);
  }
  ~TOwnApplication() {
    terrova::SetApplicationTerminated(false);  // for the tests after this one
    Application = Saved;
    App->Free();
  }
};
}  // namespace

TEST_F(Forms, ShowModalEndsWithTheResultTheButtonSets) {
  TButton* ok;
  TForm* f = FormWithButton(ok, mrYes);
  FormEvents ev;
  f->OnShow = MakeMethod<&FormEvents::Show>(&ev);
  f->OnHide = MakeMethod<&FormEvents::Hide>(&ev);
  bool wasModal = false;
  QTimer::singleShot(0, [&] {
    wasModal = f->FormState().Contains(fsModal) && f->Visible() && Application->ModalLevel() == 1;
    Click(ok, {10, 10});
  });
  EXPECT_EQ(f->ShowModal(), mrYes);
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(f->Visible());
  EXPECT_FALSE(f->FormState().Contains(fsModal));
  EXPECT_EQ(Application->ModalLevel(), 0);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"show", "hide"}));
  // A visible form cannot go modal.
  f->Show();
  EXPECT_THROW(f->ShowModal(), EInvalidOperation);
  f->Free();
}

TEST_F(Forms, ShowModalAsksOnCloseQueryAndCloseGivesCancel) {
  TButton* ok;
  TForm* f = FormWithButton(ok, mrOk);
  FormEvents ev;
  ev.AllowClose = false;
  f->OnCloseQuery = MakeMethod<&FormEvents::CloseQuery>(&ev);
  f->OnClose = MakeMethod<&FormEvents::Close>(&ev);
  bool stillShown = false;
  QTimer::singleShot(0, [&] {
    Click(ok, {10, 10});  // refused: the form stays and its result goes back to none
    QTimer::singleShot(0, [&] {
      stillShown = f->Visible() && f->ModalResult() == mrNone;
      ev.AllowClose = true;
      f->Close();  // a modal form's Close answers mrCancel
    });
  });
  EXPECT_EQ(f->ShowModal(), mrCancel);
  EXPECT_TRUE(stillShown);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"query", "query", "close"}));
  f->Free();
}

TEST_F(Forms, CloseQueryRefusingKeepsTheForm) {
  auto* f = new TForm(nullptr);
  FormEvents ev;
  ev.AllowClose = false;
  f->OnCloseQuery = MakeMethod<&FormEvents::CloseQuery>(&ev);
  f->OnClose = MakeMethod<&FormEvents::Close>(&ev);
  f->Show();
  f->Close();
  EXPECT_TRUE(f->Visible());
  // The window system's close button asks the same.
  f->Widget()->close();
  EXPECT_TRUE(f->Visible());
  EXPECT_TRUE(f->Widget()->isVisible());
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"query", "query"}));
  ev.AllowClose = true;
  f->Widget()->close();
  EXPECT_FALSE(f->Visible());
  EXPECT_EQ(ev.Log.back(), "close");
  f->Free();
}

TEST_F(Forms, CloseActions) {
  struct Case {
    TCloseAction Action;
    bool Visible;
    bool Freed;
  };
  for (Case c : {Case{caNone, true, false}, Case{caHide, false, false}, Case{caFree, false, true}}) {
    auto* f = new TForm(Application);
    FormEvents ev;
    ev.Action = c.Action;
    f->OnClose = MakeMethod<&FormEvents::Close>(&ev);
    f->OnDestroy = MakeMethod<&FormEvents::Destroy>(&ev);
    f->Show();
    Integer forms = Screen->FormCount();
    f->Close();
    if (!c.Freed) {
      EXPECT_EQ(f->Visible(), c.Visible) << int(c.Action);
    }
    // A freed form goes once the events being handled are done.
    Drain();
    EXPECT_EQ(Screen->FormCount(), c.Freed ? forms - 1 : forms) << int(c.Action);
    EXPECT_EQ(ev.Log.back(), c.Freed ? "destroy" : "close") << int(c.Action);
    if (!c.Freed) f->Free();
  }
}

TEST_F(Forms, ReleaseInsideAHandlerFreesAfterIt) {
  auto* f = new TForm(Application);
  auto* b = new TButton(f);
  b->SetParent(f);
  struct Releaser {
    TForm* Form;
    void Click(TObject*) { Form->Release(); }
  } r{f};
  b->OnClick = MakeMethod<&Releaser::Click>(&r);
  f->Show();
  Integer n = Screen->FormCount();
  Click(b, {3, 3});
  EXPECT_EQ(Screen->FormCount(), n);  // still there inside the click
  Drain();
  EXPECT_EQ(Screen->FormCount(), n - 1);
}

TEST_F(Forms, MainFormClosingTerminatesTheApplication) {
  // A separate application object, so the shared one stays usable.
  TApplication* saved = Application;
  auto* app = new TApplication(nullptr);
  Application = app;
  TForm* main = nullptr;
  app->CreateForm(main);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(app->MainForm(), main);
  TForm* second = nullptr;
  app->CreateForm(second);
  EXPECT_EQ(app->MainForm(), main);  // the first form stays the main one
  QTimer::singleShot(0, [&] { main->Close(); });
  app->Run();  // returns once the main form closed
  EXPECT_TRUE(app->Terminated());
  EXPECT_TRUE(terrova::ApplicationTerminated());  // waits elsewhere give up
  terrova::SetApplicationTerminated(false);
  Application = saved;
  app->Free();
  EXPECT_EQ(Screen->IndexOfCustomForm(main), -1);  // the application owned its forms
}

TEST_F(Forms, IdleRunsWhenTheQueueIsEmpty) {
  TOwnApplication own;
  struct Idler {
    TApplication* App;
    int Calls = 0;
    void Idle(TObject*, bool& Done) {
      ++Calls;
      Done = Calls >= 4;  // the first three ask to be called again at once
      if (Calls == 4) QTimer::singleShot(30, [] {});  // done: the next idling waits for this
      if (Calls == 5) App->Terminate();
    }
  } idler{own.App};
  own.App->OnIdle = MakeMethod<&Idler::Idle>(&idler);
  QElapsedTimer t;
  t.start();
  own.App->Run();
  EXPECT_EQ(idler.Calls, 5);
  EXPECT_GE(t.elapsed(), 25);
}

// A worker's Synchronize wakes the waiting message loop, which runs the call
// on the main thread (a timeline's ticks come this way).
TEST_F(Forms, AThreadsSynchronizeRunsWhileTheApplicationWaits) {
  TOwnApplication own;
  bool onMain = false, bySafety = false;
  std::thread worker([&] {
    TThread::Synchronize(nullptr, [&] {
      onMain = GetCurrentThreadID() == MainThreadID;
      own.App->Terminate();
    });
  });
  QTimer safety;  // without the wake the loop would wait for ever
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [&] {
    bySafety = true;
    own.App->Terminate();
  });
  safety.start(terrova::test::kHangMs);
  own.App->Run();
  CheckSynchronize(0);  // lets the worker go when the loop did not
  worker.join();
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(bySafety);
}

TEST_F(Forms, PositionsAndFrames) {
  auto* f = new TForm(nullptr);
  f->SetPosition(poScreenCenter);
  f->SetBounds(0, 0, 300, 200);
  f->Show();
  EXPECT_EQ(f->Left(), (Screen->Width() - 300) / 2);
  EXPECT_EQ(f->Top(), (Screen->Height() - 200) / 2);
  const std::pair<TFormBorderStyle, TRect> frames[] = {
      {bsNone, Rect(0, 0, 0, 0)},       {bsSingle, Rect(3, 22, 3, 3)},   {bsSizeable, Rect(4, 23, 4, 4)},
      {bsDialog, Rect(3, 22, 3, 3)},    {bsToolWindow, Rect(3, 19, 3, 3)}, {bsSizeToolWin, Rect(4, 20, 4, 4)}};
  for (const auto& [style, frame] : frames) {
    f->SetBorderStyle(style);
    EXPECT_EQ(f->FrameExtents(), frame) << int(style);
    EXPECT_EQ(f->ClientWidth(), 300 - frame.Left - frame.Right) << int(style);  // the outer size stays
  }
  EXPECT_EQ(GetParentForm(f), f);
  auto* p = new TPanel(f);
  p->SetParent(f);
  auto* b = new TButton(f);
  b->SetParent(p);
  EXPECT_EQ(GetParentForm(b), f);
  auto* loose = new TButton(nullptr);
  EXPECT_EQ(GetParentForm(loose), nullptr);
  EXPECT_THROW(ValidParentForm(loose), EInvalidOperation);
  loose->Free();
  f->Free();
}

TEST_F(Forms, MenusFromAStream) {
  const char* text =
      "object MenuForm: TForm\n"
      "  ClientHeight = 200\n  ClientWidth = 300\n  Menu = MainMenu1\n"
      "  object MainMenu1: TMainMenu\n"
      "    object File1: TMenuItem\n      Caption = '&File'\n"
      "      object Open1: TMenuItem\n        Caption = '&Open...'\n        ShortCut = 16463\n      end\n"
      "      object N1: TMenuItem\n        Caption = '-'\n      end\n"
      "    end\n"
      "  end\n"
      "end\n";
  auto* f = static_cast<TForm*>(terrova::CreateComponentFromText(text, Application, TForm::StaticClass()));
  ASSERT_NE(f->Menu(), nullptr);
  EXPECT_EQ(f->ClientHeight(), 200);  // the client size as read, the menu outside it
  EXPECT_EQ(f->Height(), 200 + 23 + 4 + 19);
  TMenuItem* file = f->Menu()->Items()->Items(0);
  EXPECT_EQ(file->Count(), 2);
  EXPECT_EQ(file->Items(0)->ShortCut(), ShortCut('O', {ssCtrl}));
  EXPECT_TRUE(file->Items(1)->IsLine());
  EXPECT_EQ(file->Items(0)->GetParentMenu(), f->Menu());
  f->Show();
  ASSERT_NE(f->ClientWidget(), nullptr);
  EXPECT_GT(f->ClientOffset().Y, 0);  // below the menu bar
  EXPECT_EQ(f->ClientWidget()->geometry().top(), f->ClientOffset().Y);
  f->Free();
}

TEST_F(Forms, ScreenListsFormsAndFocus) {
  Integer before = Screen->FormCount();
  auto* f = new TForm(nullptr);
  EXPECT_EQ(Screen->FormCount(), before + 1);
  EXPECT_EQ(Screen->Forms(before), f);
  auto* e1 = new TEdit(f);
  e1->SetParent(f);
  auto* e2 = new TEdit(f);
  e2->SetParent(f);
  e2->SetTop(30);
  struct Focus {
    std::vector<std::string> Log;
    void Enter(TObject* s) { Log.push_back("enter " + static_cast<TComponent*>(s)->Name()); }
    void Exit(TObject* s) { Log.push_back("exit " + static_cast<TComponent*>(s)->Name()); }
  } focus;
  e1->SetName("E1");
  e2->SetName("E2");
  for (TEdit* e : {e1, e2}) {
    e->OnEnter = MakeMethod<&Focus::Enter>(&focus);
    e->OnExit = MakeMethod<&Focus::Exit>(&focus);
  }
  EXPECT_THROW(e1->SetFocus(), EInvalidOperation);  // not shown yet
  f->Show();
  e1->SetFocus();
  e2->SetFocus();
  EXPECT_EQ(f->ActiveControl(), e2);
  EXPECT_TRUE(e2->Focused());
  EXPECT_FALSE(e1->Focused());
  EXPECT_EQ(focus.Log, (std::vector<std::string>{"enter E1", "exit E1", "enter E2"}));
  e2->Free();  // a freed control leaves the form's focus
  EXPECT_EQ(f->ActiveControl(), nullptr);
  EXPECT_EQ(e1->TabOrder(), 0);
  f->Free();
  EXPECT_EQ(Screen->FormCount(), before);
}
