/*
 * Exercises the registry of IDE windows through small probe windows that count the calls they get:
 * names and classes, placement from the settings, saved layouts, per-object windows, closing and
 * broadcasts. The tests open windows through Open, where OpenIDEForm reaches the probe's
 * EditObject and the window is then looked up by name. Registered records, open windows, the
 * shared tool position and the current inspector outlive a single test, so the fixture resets them
 * before each one.
 */
#include <gtest/gtest.h>

#include "IDEForms.h"
#include "ProgramSettings.h"
#include "ShellTest.h"

namespace {
// A window that records what the registry asks of it.
class TProbeForm : public TCommonIDEForm {
  TR_CLASS(TProbeForm, TCommonIDEForm)
  explicit TProbeForm(TComponent* AOwner) : TCommonIDEForm(AOwner) { SetBounds(10, 20, 300, 200); }
  // Returns 7, which OpenIDEForm hands back to its caller, so a test can tell a reached window
  // from the -1 of an unknown name. Show is called here, in the window's own code, and later
  // visibility checks rely on it.
  Integer EditObject(TObject* Object, TObject*, const AnsiString&, Integer Param) override {
    ++edits;
    lastParam = Param;
    EditedObject = Object;
    Show();
    return 7;
  }
  void CollectionChanged(const TIDEMSGRec& Msg) override {
    ++changes;
    lastCode = Msg.Code;
  }
  // Only counts: the window stays visible, so a reset can be told from a close.
  void ResetEditor() override { ++resets; }
  Integer edits = 0, changes = 0, resets = 0, lastParam = 0, lastCode = 0;
};

// The form type decides how the registry treats a window. CFTEditor windows get broadcasts while
// visible and are hidden by CloseIDEEditors.
class TProbeEditor : public TProbeForm {
  TR_CLASS(TProbeEditor, TProbeForm)
  explicit TProbeEditor(TComponent* AOwner) : TProbeForm(AOwner) { SetIDEFormType(CFTEditor); }
};
// Tool windows get broadcasts too, but CloseIDEEditors leaves them open.
class TProbeTool : public TProbeForm {
  TR_CLASS(TProbeTool, TProbeForm)
  explicit TProbeTool(TComponent* AOwner) : TProbeForm(AOwner) {
    SetIDEFormType(CFTTool);
    SetBorderStyle(bsSizeToolWin);
  }
};
// A separate class, so that two tool names can be registered with different classes and each gets
// a window of its own.
class TProbeOtherTool : public TProbeTool {
  TR_CLASS(TProbeOtherTool, TProbeTool)
  explicit TProbeOtherTool(TComponent* AOwner) : TProbeTool(AOwner) {}
};
// CloseIDEEditors resets this kind in place of hiding it, and broadcasts pass it by.
class TProbeMulti : public TProbeForm {
  TR_CLASS(TProbeMulti, TProbeForm)
  explicit TProbeMulti(TComponent* AOwner) : TProbeForm(AOwner) { SetIDEFormType(CFTMultiEditor); }
};
// The bsDialog border makes the size fixed: a saved width and height are ignored, and the 300 x
// 200 from the base constructor stays.
class TProbeDialog : public TProbeForm {
  TR_CLASS(TProbeDialog, TProbeForm)
  explicit TProbeDialog(TComponent* AOwner) : TProbeForm(AOwner) { SetBorderStyle(bsDialog); }
};
// One window per edited object.
class TProbeCollectionEditor : public TProbeForm {
  TR_CLASS(TProbeCollectionEditor, TProbeForm)
  explicit TProbeCollectionEditor(TComponent* AOwner) : TProbeForm(AOwner) { SetIDEFormType(CFTEditor); }
  // Sets EditedCollection before the base call, which sets EditedObject and shows the window, so
  // both fields are filled by the time it appears.
  Integer EditObject(TObject* Object, TObject* Lib, const AnsiString& Item, Integer Param) override {
    EditedCollection = Object;
    return TProbeForm::EditObject(Object, Lib, Item, Param);
  }
};

TR_CLASS_IMPL(TProbeForm) {}
TR_CLASS_IMPL(TProbeEditor) {}
TR_CLASS_IMPL(TProbeTool) {}
TR_CLASS_IMPL(TProbeOtherTool) {}
TR_CLASS_IMPL(TProbeMulti) {}
TR_CLASS_IMPL(TProbeDialog) {}
TR_CLASS_IMPL(TProbeCollectionEditor) {}

// Counts down because a deleted form drops out of Screen's list and the later ones move up;
// counting upwards would skip some. Forms of other classes are left alone.
void FreeIDEWindows() {
  for (Integer i = Screen->CustomFormCount() - 1; i >= 0; --i)
    if (dynamic_cast<TCommonIDEForm*>(Screen->CustomForms(i))) delete Screen->CustomForms(i);
}

class IDEForms : public ::testing::Test {
 protected:
  void SetUp() override {
    st::StartUp();
    FreeIDEWindows();
    DoneIDEFormsRegistry();
    // A tool position left by an earlier test would move the tool windows of this one.
    SetToolFormsPosition(TPoint{0, 0});
    SetCurrentInspector(nullptr, nullptr);
    InitIDEFormsRegistry();
  }
  // The inspector goes first: its callback may capture locals of the finished test, and its form
  // is among the windows deleted next.
  void TearDown() override {
    SetCurrentInspector(nullptr, nullptr);
    FreeIDEWindows();
    DoneIDEFormsRegistry();
    ProjectModified = false;
  }
  // Left or top edge that centres a window: screen 1024 and size 400 give 512 - 200 = 312.
  static Integer Mid(Integer screen, Integer size) { return Integer(Round(screen / 2.0 - size / 2.0)); }
  // Opens with parameter 3 and expects the probe's 7. That check doesn't stop the test, and the
  // result is null when no window is found or it isn't a T, so callers assert on it where a null
  // could follow.
  template <class T> T* Open(const char* name, TObject* object = nullptr) {
    EXPECT_EQ(OpenIDEForm(name, object, nullptr, "", 3), 7) << name;
    return dynamic_cast<T*>(FindIDEForm(name, object));
  }
};
}  // namespace

TEST_F(IDEForms, RegistryNamesAndUnknownNames) {
  RegisterIDEForm("Editor", TProbeEditor::StaticClass());
  RegisterIDEForm("EDITOR", TProbeEditor::StaticClass());  // same class: kept once
  RegisterIDEForm("editor", TProbeMulti::StaticClass());   // another class: a second record
  // An empty name and a null class are both refused, so the count below stays at 2.
  RegisterIDEForm("", TProbeEditor::StaticClass());
  RegisterIDEForm("NoClass", nullptr);
  ASSERT_EQ(IDEFormsRegistry()->Count(), 2);
  // The second record is found by its class, although a search by name stops at the first.
  EXPECT_EQ(FindIDEFormClassRec(TProbeMulti::StaticClass()), IDEFormsRegistry()->Items(1));
  EXPECT_EQ(FindClass("TProbeEditor"), TProbeEditor::StaticClass());

  auto* w = Open<TProbeForm>("eDiToR");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->ClassType(), TProbeEditor::StaticClass());  // the first record wins
  EXPECT_TRUE(IsIDEFormVisible("Editor", nullptr));
  EXPECT_EQ(GetIDEForm("Editor", nullptr), w);

  EXPECT_EQ(OpenIDEForm("ScenarioEditor", nullptr, nullptr, "", 0), -1);
  EXPECT_EQ(GetIDEForm("ScenarioEditor", nullptr), nullptr);
  EXPECT_EQ(FindIDEForm("ScenarioEditor", nullptr), nullptr);
  EXPECT_FALSE(IsIDEFormVisible("ScenarioEditor", nullptr));

  delete w;  // a freed window leaves its record
  EXPECT_EQ(FindIDEForm("Editor", nullptr), nullptr);
}

TEST_F(IDEForms, PlacementFromTheSettings) {
  RegisterIDEForm("Sized", TProbeEditor::StaticClass());
  RegisterIDEForm("Dialog", TProbeDialog::StaticClass());
  // The limits depend on the screen the test runs on, so the cases are built from its real size.
  Integer sw = Screen->Width(), sh = Screen->Height();
  // The first four numbers are saved, the other four expected. Each axis is judged alone: a bad x
  // is centred while y stays. With a screen 1920 wide, x = 1880 is too far right and is centred on
  // the saved width, 960 - 200 = 760; x = -5 is centred on the window's current width, 960 - 150 =
  // 810. A width of 0 discards the whole placement, so the designed size is centred on both axes.
  struct Case {
    Integer x, y, w, h;
    Integer wantX, wantY, wantW, wantH;
  };
  // clang-format off
  const Case cases[] = {
    {100, 50, 400, 300,       100, 50, 400, 300},
    {sw - 50, 50, 400, 300,   sw - 50, 50, 400, 300},                   // just on screen
    {sw - 40, 50, 400, 300,   Mid(sw, 400), 50, 400, 300},      // off to the right
    {-5, 50, 400, 300,        Mid(sw, 300), 50, 400, 300},      // negative: centred on the current width
    {10, sh - 59, 400, 300,   10, Mid(sh, 300), 400, 300},
    {10, -1, 400, 301,        10, Mid(sh, 200), 400, 301},
    {10, 20, 0, 300,          Mid(sw, 300), Mid(sh, 200), 300, 200},  // no size
  };
  // clang-format on
  for (const Case& c : cases) {
    TSuperMemINI* ini = GetIDESettingsIni();
    ini->Clear();
    ini->WriteInteger("Sized", "PosX", c.x);
    ini->WriteInteger("Sized", "PosY", c.y);
    ini->WriteInteger("Sized", "PosW", c.w);
    ini->WriteInteger("Sized", "PosH", c.h);
    // A new window starts again from its designed bounds, which the centred cases depend on.
    FreeIDEWindows();
    // Without this the record would count its placement as already read and ignore the new values.
    // Items(0) is "Sized", the first name registered.
    IDEFormsRegistry()->Items(0)->LayoutLoaded = false;
    auto* w = Open<TProbeForm>("Sized");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->BoundsRect(), Bounds(c.wantX, c.wantY, c.wantW, c.wantH)) << c.x << "," << c.y;
  }
  // A fixed dialog border keeps the designed size.
  TSuperMemINI* ini = GetIDESettingsIni();
  // PosY is left out on purpose: the top stays at the designed 20 while the left edge moves to 40.
  ini->WriteInteger("Dialog", "PosX", 40);
  ini->WriteInteger("Dialog", "PosW", 999);
  ini->WriteInteger("Dialog", "PosH", 888);
  auto* d = Open<TProbeForm>("Dialog");
  EXPECT_EQ(d->BoundsRect(), Bounds(40, 20, 300, 200));
  // The placement is read once a run.
  d->Hide();
  // LayoutLoaded isn't cleared here as it is in the loop, so the 60 is never picked up.
  ini->WriteInteger("Dialog", "PosX", 60);
  Open<TProbeForm>("Dialog");
  EXPECT_EQ(d->Left(), 40);
}

TEST_F(IDEForms, ToolWindowsShareOnePosition) {
  RegisterIDEForm("ToolA", TProbeTool::StaticClass(), {ikToolWindow});
  RegisterIDEForm("ToolB", TProbeOtherTool::StaticClass(), {ikToolWindow});
  auto* a = Open<TProbeForm>("ToolA");
  a->SetBounds(300, 200, 150, 100);
  // Hides the tool windows and keeps the corner of the visible one as the position that the next
  // tool window takes.
  CloseToolForms();
  EXPECT_FALSE(a->Visible());
  EXPECT_EQ(ToolFormsPosition(), (TPoint{300, 200}));
  auto* b = Open<TProbeForm>("ToolB");
  EXPECT_EQ(b->Left(), 300);
  EXPECT_EQ(b->Top(), 200);
  // Tool windows read their place every time and never save visibility.
  b->SetBounds(310, 210, 150, 100);
  // ToolA is hidden at 300 and ToolB visible at 310; the visible one sets the position, so ToolA
  // reopens at 310.
  CloseToolForms();
  Open<TProbeForm>("ToolA");
  EXPECT_EQ(a->Left(), 310);
  SaveIDELayout(st::TestFolder() + "s.log");
  EXPECT_FALSE(GetIDESettingsIni()->ValueExists("ToolA", "Visible"));
  EXPECT_EQ(GetIDESettingsIni()->ReadInteger("General", "ToolsFormsX", 0), 310);
}

TEST_F(IDEForms, ReopensAtTheNextStart) {
  std::string file = st::TestFolder() + "TerrovaSettings.log";
  // Needed twice, since DoneIDEFormsRegistry drops the records between the two runs.
  auto registerAll = [] {
    RegisterIDEForm("Editor", TProbeEditor::StaticClass());
    RegisterIDEForm("Multi", TProbeMulti::StaticClass());
    RegisterIDEForm("Tool", TProbeTool::StaticClass(), {ikToolWindow});
  };
  registerAll();
  Open<TProbeForm>("Editor")->SetBounds(120, 130, 340, 250);
  // Hidden when the layout is saved, so it must not come back; the tool window stays visible but
  // isn't reopened either.
  Open<TProbeForm>("Multi")->Hide();
  Open<TProbeForm>("Tool");
  // No window has this section; it must survive both the save and the load.
  GetIDESettingsIni()->WriteString("NeverOpened", "Key", "kept");
  SaveIDELayout(file);

  // The next run: a fixed window made by the program, hidden, is opened too.
  FreeIDEWindows();
  DoneIDEFormsRegistry();
  // Made before its name is registered: ikFixed makes the record adopt the window that already
  // exists, so it is found without being opened.
  auto* fixed = new TProbeDialog(Application);
  registerAll();
  RegisterIDEForm("Fixed", TProbeDialog::StaticClass(), {ikFixed});
  EXPECT_EQ(FindIDEForm("Fixed", nullptr), fixed);
  LoadIDELayout(file);
  ReopenIDEForms();
  auto* editor = dynamic_cast<TProbeForm*>(FindIDEForm("Editor", nullptr));
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->Visible());
  // Reopening passes -1 and no object, unlike the 3 that Open passes, so a window can tell a
  // restored start from a user's request.
  EXPECT_EQ(editor->lastParam, -1);
  EXPECT_EQ(editor->EditedObject, nullptr);
  EXPECT_EQ(editor->BoundsRect(), Bounds(120, 130, 340, 250));
  EXPECT_EQ(FindIDEForm("Multi", nullptr), nullptr);
  EXPECT_EQ(FindIDEForm("Tool", nullptr), nullptr);
  EXPECT_EQ(static_cast<TProbeForm*>(fixed)->edits, 1);
  EXPECT_EQ(GetIDESettingsIni()->ReadString("NeverOpened", "Key", ""), "kept");
}

TEST_F(IDEForms, OpenOnAnObjectAndFreeHiddenOnes) {
  RegisterIDEForm("EditorForCollection", TProbeCollectionEditor::StaticClass(), {ikPerObject});
  RegisterIDEForm("Editor", TProbeEditor::StaticClass());
  TObject one, two;
  auto* w1 = Open<TProbeForm>("EditorForCollection", &one);
  auto* w2 = Open<TProbeForm>("EditorForCollection", &two);
  ASSERT_NE(w1, nullptr);
  ASSERT_NE(w2, nullptr);
  EXPECT_NE(w1, w2);
  // The same object leads back to the same window: its EditObject runs a second time and no third
  // window is made.
  EXPECT_EQ(Open<TProbeForm>("EditorForCollection", &one), w1);
  EXPECT_EQ(w1->edits, 2);
  EXPECT_EQ(w1->EditedObject, &one);
  EXPECT_EQ(FindIDEForm("EditorForCollection", &two), w2);

  w2->Hide();
  Open<TProbeForm>("Editor");  // opening any name frees hidden per-object windows
  // w2 points to freed memory from here on, so the test asks by object and doesn't touch the
  // pointer. w1 was visible and survives.
  EXPECT_EQ(FindIDEForm("EditorForCollection", &two), nullptr);
  EXPECT_EQ(FindIDEForm("EditorForCollection", &one), w1);
}

TEST_F(IDEForms, CloseForObject) {
  RegisterIDEForm("Editor", TProbeEditor::StaticClass());
  auto* w = Open<TProbeForm>("Editor");
  TComponent owner(nullptr), other(nullptr);
  TObject plain;
  w->EditedObject = &owner;
  // The edited object is a component unrelated to the one passed, so the window stays. Passing the
  // edited object itself closes it.
  w->CloseForObject(&other);
  EXPECT_TRUE(w->Visible());
  w->CloseForObject(&owner);
  EXPECT_FALSE(w->Visible());
  // With nothing edited, or an object that isn't a component, there is no owner to compare, and
  // the window closes for whichever object is passed.
  for (TObject* edited : {static_cast<TObject*>(nullptr), &plain}) {
    w->Show();
    w->EditedObject = edited;
    w->CloseForObject(&other);
    EXPECT_FALSE(w->Visible());
  }
  w->Show();
  w->EditedObject = &owner;
  // Null closes the window whatever it edits.
  w->CloseForObject(nullptr);
  EXPECT_FALSE(w->Visible());
}

TEST_F(IDEForms, CloseEditorsAndBroadcastReachTheRightKinds) {
  RegisterIDEForm("Editor", TProbeEditor::StaticClass());
  RegisterIDEForm("Tool", TProbeTool::StaticClass(), {ikToolWindow});
  RegisterIDEForm("Multi", TProbeMulti::StaticClass());
  RegisterIDEForm("Plain", TProbeForm::StaticClass());
  RegisterIDEForm("HiddenEditor", TProbeCollectionEditor::StaticClass());
  auto* editor = Open<TProbeForm>("Editor");
  auto* tool = Open<TProbeForm>("Tool");
  auto* multi = Open<TProbeForm>("Multi");
  auto* plain = Open<TProbeForm>("Plain");
  auto* hidden = Open<TProbeForm>("HiddenEditor");
  // The type is still CFTEditor, so only its visibility keeps it out of the broadcast and the
  // reset.
  hidden->Hide();

  bool reread = false;
  // The plain window gets no CollectionChanged; as inspector it is told through this callback.
  SetCurrentInspector(plain, [&] { reread = true; });
  ProjectModified = false;
  TObject collection;
  BroadcastCollectionChange(nullptr, &collection, 1072, 2, "moved");
  EXPECT_TRUE(ProjectModified);
  EXPECT_EQ(editor->changes, 1);
  EXPECT_EQ(editor->lastCode, 1072);
  EXPECT_EQ(tool->changes, 1);
  EXPECT_EQ(multi->changes, 0);
  EXPECT_EQ(plain->changes, 0);
  EXPECT_EQ(hidden->changes, 0);
  EXPECT_TRUE(reread);
  reread = false;
  // The sender is the inspector's own form, so the callback is skipped and the inspector doesn't
  // reread because of its own change.
  BroadcastCollectionChange(plain, &collection, 1, -1, "");  // the inspector itself reports
  EXPECT_FALSE(reread);

  CloseIDEEditors();
  EXPECT_FALSE(editor->Visible());
  EXPECT_TRUE(tool->Visible());
  EXPECT_TRUE(multi->Visible());
  EXPECT_EQ(multi->resets, 1);
  EXPECT_TRUE(plain->Visible());
  EXPECT_EQ(hidden->resets, 0);
}

TEST_F(IDEForms, FindOwnerForm) {
  RegisterIDEForm("Editor", TProbeEditor::StaticClass());
  auto* w = Open<TProbeForm>("Editor");
  // Both components are freed through their owners when the window is deleted, so the test doesn't
  // delete them.
  auto* child = new TComponent(w);
  auto* grandChild = new TComponent(child);
  // The search climbs from owner to owner, grandChild to child to w. A form counts as its own
  // owner form, and a chain that ends without one gives null.
  EXPECT_EQ(FindOwnerForm(grandChild), w);
  EXPECT_EQ(FindOwnerForm(w), w);
  EXPECT_EQ(FindOwnerForm(nullptr), nullptr);
  TComponent loose(nullptr);
  EXPECT_EQ(FindOwnerForm(&loose), nullptr);
}
