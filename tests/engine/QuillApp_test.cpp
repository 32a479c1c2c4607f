/*
 * Runs a TIDEDesktop through the life of its documents: opening, closing with questions, saving,
 * exporting, recent lists, projects and verbs, with real files in a directory per test. The
 * fixture registers a small text document with its opener and saver, so a .txt path given to
 * OpenObject comes back as a TTextDoc filled by LoadFromStream, and a save sends its text out
 * through TSaveTextObject. Dialogs are scripted: a test queues the answers before the call that
 * asks, then inspects the recorded questions. The desktop and the document host are reached
 * through global functions, so both are set up and taken down around each test.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ClassesFiler.h"
#include "DialogService.h"
#include "FakeUnit.h"
#include "QuillApp.h"
#include "QuillInit.h"
#include "QuillRegistry.h"
#include "SysUtilsOS.h"

namespace fs = std::filesystem;

namespace {

// A text document of the tests: its text, modified flag and activity.
class TTextDoc : public TIDEObject {
  TR_CLASS(TTextDoc, TIDEObject)
  explicit TTextDoc(TComponent* AOwner) : TIDEObject(AOwner) {}
  AnsiString Text;
  // Set by Edit and read by the desktop through IsModified. Tests also clear it by hand to close a
  // document without a question.
  bool Modified = false;
  bool Active = false;
  // While true, Close fails even for an unmodified document, and no question is asked.
  bool Refuse = false;  // CanClose
  bool IsModified() override { return Modified; }
  void ClearModified() override { Modified = false; }
  bool IsActive() override { return Active; }
  bool CanClose() override { return !Refuse; }
  bool IsValidName(const AnsiString& name) override { return ::IsValidIdent(name); }
  // Defined further down, because TSaveTextObject is not declared yet at this point.
  TClass GetDefaultSaveClass() override;
  void LoadFromStream(TStream* s) override {
    // The string gets its full size first so that ReadBuffer can fill it in one call. An empty
    // stream leaves an empty text and skips the read. Modified is left as it was.
    Text.assign(size_t(s->GetSize()), '\0');
    if (!Text.empty()) s->ReadBuffer(Text.data(), LongInt(Text.size()));
  }
  // Assigning Text directly would leave Modified false, and the desktop would then close the
  // document without asking.
  void Edit(const AnsiString& text) {
    Text = text;
    Modified = true;
  }
};

// Writes only the text. Keeping the former file as a backup is left to the base class, which is
// how c.txt leaves a c.~tx in the CloseAll test.
class TSaveTextObject : public TSaveWithBackup {
  TR_CLASS(TSaveTextObject, TSaveWithBackup)
  explicit TSaveTextObject(TIDEObject* obj) : TSaveWithBackup(obj) {}
  void WriteTo(TStream* s) override {
    // The unchecked cast relies on SetUp, which registers this saver for TTextDoc alone.
    // Registering it for another class would make the cast invalid.
    const AnsiString& t = static_cast<TTextDoc*>(Object)->Text;
    s->WriteBuffer(t.data(), LongInt(t.size()));
  }
};

// Tells the opener which class to create for a file; the reading itself happens in
// TTextDoc::LoadFromStream.
class TOpenTextObject : public TOpenIDEObject {
  TR_CLASS(TOpenTextObject, TOpenIDEObject)
  explicit TOpenTextObject(TCompoundIDEObject* d) : TOpenIDEObject(d) {}
  TClass GetObjectClass() override { return TTextDoc::StaticClass(); }
};

TClass TTextDoc::GetDefaultSaveClass() { return TSaveTextObject::StaticClass(); }

// The main form's captions, kept.
struct TTestHost : TDocumentHost {
  std::vector<AnsiString> captions;
  // The host that was set before this one. The destructor puts it back, so the global host does
  // not point at a destroyed fixture.
  TDocumentHost* previous;
  TTestHost() : previous(SetDocumentHost(this)) {}
  ~TTestHost() override { SetDocumentHost(previous); }
  void SetMainFormCaption(const AnsiString& c) override { captions.push_back(c); }
};

// Keeps the menu as plain strings that a test can compare whole: an entry is its caption, " #" and
// its tag, and a separator is "-".
struct TTestMenu : TRecentMenu {
  std::vector<std::string> items;
  bool enabled = false;
  void Clear() override { items.clear(); }
  void AddItem(const AnsiString& caption, Integer tag) override { items.push_back(caption + " #" + IntToStr(tag)); }
  void AddSeparator() override { items.push_back("-"); }
  void SetEnabled(bool e) override { enabled = e; }
};

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before the function returns. Binary mode keeps line ends as given.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registrations outlive a single test while SetUp runs before each one. Looking up the opener
    // of any .txt name shows whether an earlier test in this process has registered the pair
    // already.
    if (FindOpenClass("x.txt") != TOpenTextObject::StaticClass()) {
      RegisterOpenObject(TOpenTextObject::StaticClass(), "txt,text", "Text File");
      RegisterSaveObject(TSaveTextObject::StaticClass(), TTextDoc::StaticClass(), "txt", "Text File");
    }
    dir = (fs::path(TERROVA_TEST_OUTPUT) / "script" / "documents" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name())
              .string();
    // Files left by an earlier run would change the results, since Open does not overwrite a file
    // that exists.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Set before the desktop is created, so that settings go to this test's own directory.
    SetRegistryFile(dir + "/settings.ini");
    desktop = TIDEObject::New<TIDEDesktop>("");
    ASSERT_EQ(Desktop(), desktop);
    // CloseAll saves the workspace, so it needs a file name inside the test directory.
    desktop->WorkSpace()->SetFileName(dir + "/work.iws");
  }
  void TearDown() override {
    // The pointer is still null if SetUp failed before creating the desktop. TearDown runs before
    // the fixture's members are destroyed, so the host and the scripted dialogs still exist while
    // the desktop is freed.
    if (desktop) desktop->Free();
  }

  std::string Path(const std::string& name) const { return dir + "/" + name; }
  // The text is used only when the file is not there yet; an existing file keeps its contents. The
  // result is null if the desktop opens nothing or gives an object of another class.
  TTextDoc* Open(const std::string& name, const std::string& text = "text") {
    if (!fs::exists(Path(name))) WriteFile(Path(name), text);
    return dynamic_cast<TTextDoc*>(desktop->OpenObject(Path(name)));
  }

  std::string dir;
  TIDEDesktop* desktop = nullptr;
  TTestHost host;
  TScriptedDialogs files;  // file dialogs (and questions no test expects)
};

}  // namespace

TR_CLASS_IMPL(TTextDoc) {}
TR_CLASS_IMPL(TSaveTextObject) {}
TR_CLASS_IMPL(TOpenTextObject) {}

TEST_F(Documents, ReopeningGivesTheSameObject) {
  TTextDoc* a = Open("a.txt", "alpha");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Text, "alpha");
  EXPECT_TRUE(a->Named);
  EXPECT_FALSE(a->IsModified());
  EXPECT_EQ(desktop->OpenObject(Path("A.TXT")), a);  // the name in any case
  EXPECT_EQ(desktop->Children().size(), 1u);
  // Opening the same file again hands out the same object without adding a reference.
  EXPECT_EQ(a->RefCount, 1);
  EXPECT_EQ(desktop->OpenObject(Path("missing.txt")), nullptr);
  EXPECT_EQ(desktop->OpenObject(""), nullptr);

  // A workspace is opened anew every time and replaces the desktop's.
  TIDEWorkSpace* ws = desktop->WorkSpace();
  // Saved while a.txt is open, so the workspace file lists it and opening that file brings the
  // document back.
  desktop->SaveWorkSpace();
  ASSERT_TRUE(fs::exists(Path("work.iws")));
  auto* w1 = dynamic_cast<TIDEWorkSpace*>(desktop->OpenObject(Path("work.iws")));
  ASSERT_NE(w1, nullptr);
  EXPECT_NE(w1, ws);
  EXPECT_EQ(desktop->WorkSpace(), w1);
  // Its listed document was opened again in place of the closed one.
  ASSERT_EQ(desktop->Children().size(), 1u);
  // The text is read through the child list and not through a, whose document was closed along
  // with the old workspace.
  EXPECT_EQ(dynamic_cast<TTextDoc*>(desktop->Children()[0])->Text, "alpha");
  auto* w2 = dynamic_cast<TIDEWorkSpace*>(desktop->OpenObject(Path("work.iws")));
  EXPECT_EQ(desktop->WorkSpace(), w2);
}

TEST_F(Documents, ClosingAModifiedDocumentAsksFirst) {
  // One row per answer. Cancel keeps the document open and the file "old", No closes and drops the
  // edit, Yes writes "new" and then closes.
  struct Case {
    TModalResult answer;
    bool closed;
    const char* onDisk;
  } cases[] = {
      {mrCancel, false, "old"},
      {mrNo, true, "old"},
      {mrYes, true, "new"},
  };
  for (const auto& c : cases) {
    // After the Yes row the file would hold "new", and Open keeps existing files. Removing it
    // makes each round start from "old".
    fs::remove(Path("q.txt"));
    TTextDoc* d = Open("q.txt", "old");
    d->Edit("new");
    TScriptedDialogs dialogs({c.answer});
    EXPECT_EQ(desktop->Close(d), c.closed) << c.answer;
    ASSERT_EQ(dialogs.Questions().size(), 1u);
    const TDialogQuestion& q = dialogs.Questions()[0];
    EXPECT_EQ(q.Text, "Save changes to " + Path("q.txt") + "?");
    EXPECT_EQ(q.Type, mtConfirmation);
    // No mbAll here: that button is offered when several documents are closed by CloseAll.
    EXPECT_EQ(q.Buttons, (TMsgDlgButtons{mbYes, mbNo, mbCancel}));
    EXPECT_EQ(desktop->Children().size(), c.closed ? 0u : 1u) << c.answer;
    EXPECT_EQ(terrova::ReadFileBytes(Path("q.txt")), c.onDisk) << c.answer;
    if (!c.closed) {
      EXPECT_EQ(d->Text, "new");
      EXPECT_TRUE(d->IsModified());
      // The only scripted answer is used up, so the flag is cleared to close without a second
      // question. If the document stayed open, the next round would get this same object back
      // instead of a fresh one.
      d->Modified = false;
      EXPECT_TRUE(desktop->Close(d));
    }
  }
  // An unmodified document closes without a question; one that refuses stays.
  TTextDoc* d = Open("r.txt");
  d->Refuse = true;
  TScriptedDialogs dialogs;
  EXPECT_FALSE(desktop->Close(d));
  d->Refuse = false;
  EXPECT_TRUE(desktop->Close(d));
  EXPECT_TRUE(dialogs.Questions().empty());
}

TEST_F(Documents, CloseAllAsksEachModifiedDocumentNewestFirst) {
  TTextDoc* a = Open("a.txt", "a0");
  TTextDoc* b = Open("b.txt", "b0");
  TTextDoc* c = Open("c.txt", "c0");
  a->Edit("a1");
  b->Edit("b1");
  c->Edit("c1");
  {
    // Yes to the newest, Cancel to the next: nothing closes.
    TScriptedDialogs dialogs({mrYes, mrCancel});
    // Documents are asked in reverse order of opening: c is saved on Yes, then Cancel at b stops
    // the run. The write of c.txt is not undone although all three documents stay open.
    EXPECT_FALSE(desktop->CloseAll());
    ASSERT_EQ(dialogs.Questions().size(), 2u);
    EXPECT_EQ(dialogs.Questions()[0].Text, "Save changes to " + Path("c.txt") + "?");
    EXPECT_EQ(dialogs.Questions()[1].Text, "Save changes to " + Path("b.txt") + "?");
    EXPECT_TRUE(dialogs.Questions()[0].Buttons.Contains(mbAll));
    EXPECT_EQ(desktop->Children().size(), 3u);
    EXPECT_EQ(terrova::ReadFileBytes(Path("c.txt")), "c1");
    EXPECT_EQ(terrova::ReadFileBytes(Path("b.txt")), "b0");
    EXPECT_FALSE(desktop->YesToAll);
  }
  // The save cleared c's flag, so it is edited again. Its next save then writes "c2" and moves
  // "c1" to the backup.
  c->Edit("c2");
  {
    // All saves this and every following one without further questions.
    TScriptedDialogs dialogs({mrAll});
    TTestMenu menu;
    desktop->SetRecentFilesMenu(&menu);
    EXPECT_TRUE(desktop->CloseAll());
    EXPECT_EQ(dialogs.Questions().size(), 1u);
    EXPECT_TRUE(desktop->Children().empty());
    EXPECT_EQ(terrova::ReadFileBytes(Path("a.txt")), "a1");
    EXPECT_EQ(terrova::ReadFileBytes(Path("b.txt")), "b1");
    EXPECT_EQ(terrova::ReadFileBytes(Path("c.txt")), "c2");
    EXPECT_EQ(terrova::ReadFileBytes(Path("c.~tx")), "c1");  // the backup of the save before
    // The workspace was saved; the closed documents went to the recent list.
    EXPECT_TRUE(fs::exists(Path("work.iws")));
    EXPECT_EQ(desktop->RecentInfos()->Count(), 3);
    // Closing ran c, b, a, so a was closed last and stands on top. The digit after "&" counts from
    // the top, while the tag is the index in RecentInfos, where 0 is the oldest entry; that gives
    // a.txt "&0" with tag 2.
    EXPECT_EQ(menu.items, (std::vector<std::string>{"&0 " + Path("a.txt") + " #2", "&1 " + Path("b.txt") + " #1",
                                                    "&2 " + Path("c.txt") + " #0"}));
    EXPECT_TRUE(menu.enabled);
    // The menu is a local of this block, so the desktop must let go of it before the block ends.
    desktop->SetRecentFilesMenu(nullptr);
  }
  // Engine message 2030 closes everything too; a refusal answers 1.
  TTextDoc* d = Open("d.txt");
  d->Edit("d1");
  TScriptedDialogs dialogs({mrCancel});
  EXPECT_FALSE(BroadcastMessage(qmCloseAll, 0, 0, true));
  EXPECT_EQ(desktop->Children().size(), 1u);
  // Queues one more answer in the same script. No closes the document without writing it.
  dialogs.Answer(mrNo);
  EXPECT_TRUE(BroadcastMessage(qmCloseAll, 0, 0, true));
  EXPECT_TRUE(desktop->Children().empty());
}

TEST_F(Documents, RecentListsKeepTheNewestAndNameThemInMenus) {
  TTestMenu files, spaces;
  desktop->SetRecentFilesMenu(&files);
  desktop->SetRecentWorkSpacesMenu(&spaces);
  EXPECT_FALSE(files.enabled);
  // A limit below 5 is raised to 5.
  desktop->SetMaxRecentItems(3);
  EXPECT_EQ(desktop->MaxRecentItems(), 5);
  for (int i = 1; i <= 6; ++i) {
    TTextDoc* d = Open("f" + std::to_string(i) + ".txt");
    EXPECT_TRUE(desktop->Close(d));
  }
  // Six documents were closed under that limit and the list holds four: f1 and f2 have dropped out
  // and f3 is the oldest, at index 0.
  ASSERT_EQ(desktop->RecentInfos()->Count(), 4);
  EXPECT_EQ(desktop->RecentInfos()->GetItem(0)->FileName(), Path("f3.txt"));

  auto* p = TIDEObject::New<TIDEProject>(Path("proj.ipr"));
  p->AddTo(desktop);
  // Saved first, since a document without a saved name would not enter the recent list when
  // closed.
  ASSERT_TRUE(p->SaveTo(Path("proj.ipr"), "", nullptr));
  EXPECT_TRUE(desktop->Close(p));
  // Projects come first, then a separator, then the other files, with the digits running on across
  // both groups. The project took a place in the list and pushed out f3.
  EXPECT_EQ(files.items, (std::vector<std::string>{"&0 " + Path("proj.ipr") + " #3", "-", "&1 " + Path("f6.txt") + " #2",
                                                   "&2 " + Path("f5.txt") + " #1", "&3 " + Path("f4.txt") + " #0"}));
  EXPECT_TRUE(spaces.items.empty());
  EXPECT_FALSE(spaces.enabled);

  // A click opens the entry's document, which leaves the list.
  TIDEObject* f5 = desktop->OpenRecentItem(1);
  ASSERT_NE(f5, nullptr);
  EXPECT_EQ(f5->FileName(), Path("f5.txt"));
  EXPECT_EQ(desktop->RecentInfos()->Count(), 3);
  // Three entries and the separator.
  EXPECT_EQ(files.items.size(), 4u);
  // An unnamed document never enters the list.
  auto* unnamed = TIDEObject::New<TTextDoc>(Path("new.txt"));
  unnamed->AddTo(desktop);
  EXPECT_TRUE(desktop->Close(unnamed));
  EXPECT_EQ(desktop->RecentInfos()->Count(), 3);
  desktop->SetRecentFilesMenu(nullptr);
  desktop->SetRecentWorkSpacesMenu(nullptr);
}

TEST_F(Documents, ProjectsStoreItemNamesRelativeToTheirFile) {
  TTextDoc* a = Open("a.txt", "alpha");
  fs::create_directories(Path("sub"));
  TTextDoc* b = Open("sub/b.txt", "beta");
  auto* p = TIDEObject::New<TIDEProject>(Path("proj.ipr"));
  p->AddTo(desktop);
  EXPECT_EQ(desktop->CurrentProject(), p);
  p->AddObject(a);
  p->AddObject(b);
  // These calls are ignored without an error: a is listed already, a project cannot hold itself,
  // and another project is not accepted. The count stays at 2.
  p->AddObject(a);  // listed already
  p->AddObject(p);
  auto* other = TIDEObject::New<TIDEProject>(Path("other.ipr"));
  p->AddObject(other);  // a project joins only a workspace
  // This project never joined the desktop, so the test has to free it; the same goes for the
  // document called same below.
  other->Free();
  EXPECT_EQ(p->ProjectItems()->Count(), 2);
  EXPECT_TRUE(p->IsModified());

  // Names clash on the short name, without folder and extension: sub/a.txt and a.txt are both "a".
  // Unlike adding the same object twice, this throws.
  auto* same = TIDEObject::New<TTextDoc>(Path("sub/a.txt"));
  try {
    p->AddObject(same);
    ADD_FAILURE() << "a second a in the project";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Object with name \"a\" is already in project");
  }
  same->Free();

  ASSERT_TRUE(p->SaveTo(Path("proj.ipr"), "", nullptr));
  EXPECT_FALSE(p->IsModified());
  const std::string bytes = terrova::ReadFileBytes(Path("proj.ipr"));
  EXPECT_EQ(bytes.compare(0, 4, "TPF0"), 0);
  // A string is stored with its length in front, 5 for "a.txt". The literal is split in two
  // because the "a" would otherwise be read as another hex digit of the escape.
  EXPECT_NE(bytes.find("\x05" "a.txt"), std::string::npos);
  EXPECT_EQ(bytes.find(dir), std::string::npos);
  // In memory the names stay absolute.
  EXPECT_EQ(p->ProjectItems()->GetItem(0)->FileName(), Path("a.txt"));

  // The project moved with its files reads them from its new folder.
  std::string moved = dir + "/moved";
  fs::create_directories(moved + "/sub");
  fs::copy_file(Path("proj.ipr"), moved + "/proj.ipr");
  WriteFile(moved + "/a.txt", "moved alpha");
  WriteFile(moved + "/sub/b.txt", "moved beta");
  // Closes the first project and its documents, so the three children counted below come from the
  // moved project: the project itself and its two files.
  EXPECT_TRUE(desktop->CloseAll());
  TScriptedDialogs none;
  auto* q = dynamic_cast<TIDEProject*>(desktop->OpenObject(moved + "/proj.ipr"));
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->ProjectItems()->Count(), 2);
  EXPECT_EQ(q->ProjectItems()->GetItem(0)->FileName(), moved + "/a.txt");
  EXPECT_EQ(q->ProjectItems()->GetItem(1)->FileName(), moved + "/sub/b.txt");
  EXPECT_FALSE(q->IsModified());
  // The items that were open when it was saved open with it.
  ASSERT_EQ(desktop->Children().size(), 3u);
  EXPECT_EQ(dynamic_cast<TTextDoc*>(desktop->FindChild(moved + "/a.txt", ""))->Text, "moved alpha");
}

TEST_F(Documents, SaveAsAsksTheHostAndChecksTheName) {
  auto* d = TIDEObject::New<TTextDoc>("untitled.txt");
  d->AddTo(desktop);
  d->Edit("fresh");
  desktop->SetRecentFilesMenu(nullptr);

  // Cancelled: nothing is written.
  files.CancelFiles();
  // The document has never been saved under a name, so Save turns into Save As and asks for a
  // file.
  EXPECT_FALSE(desktop->Save(d));
  ASSERT_EQ(files.FileQuestions().size(), 1u);
  const TFileQuestion r = files.FileQuestions()[0];
  EXPECT_TRUE(r.Save);
  EXPECT_TRUE(r.OverwritePrompt);
  EXPECT_EQ(r.Title, "Save As");
  EXPECT_EQ(r.Filter, "Text File (*.txt)|*.txt");
  EXPECT_EQ(r.FilterIndex, 1);
  // An untitled document has no folder, so the current directory is proposed. It is read here,
  // before the successful save below moves it to the chosen file's folder.
  EXPECT_EQ(r.FileName, IncludeTrailingPathDelimiter(GetCurrentDir()) + "untitled.txt");

  // A name without an extension gets the chosen entry's.
  files.AnswerFiles({Path("Notes")}, 1);
  EXPECT_TRUE(desktop->Save(d));
  EXPECT_EQ(d->FileName(), Path("Notes.txt"));
  EXPECT_TRUE(d->Named);
  EXPECT_FALSE(d->IsModified());
  EXPECT_EQ(terrova::ReadFileBytes(Path("Notes.txt")), "fresh");
  EXPECT_EQ(GetCurrentDir(), dir);

  // Export writes a copy and keeps the document's names.
  files.AnswerFiles({Path("copy.txt")}, 1);
  EXPECT_TRUE(desktop->ExportTo(d));
  EXPECT_EQ(files.FileQuestions().back().Title, "Export To");
  EXPECT_EQ(terrova::ReadFileBytes(Path("copy.txt")), "fresh");
  EXPECT_EQ(d->FileName(), Path("Notes.txt"));

  // An invalid short name and a read-only target are refused.
  files.AnswerFiles({Path("two words.txt")}, 1);
  try {
    desktop->SaveAs(d);
    ADD_FAILURE() << "saved under an invalid name";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "'two words' is not a valid name.");
  }
  FileSetReadOnly(Path("Notes.txt"), true);
  d->Edit("changed");
  try {
    // The document has a name now, so no dialog appears. The refusal leaves both the file and the
    // modified flag as they were.
    desktop->Save(d);
    ADD_FAILURE() << "read-only file written";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "'" + Path("Notes.txt") + "' is a read-only file");
  }
  // Writable again, so that the next run can also clear the directory on systems that do not
  // delete read-only files.
  FileSetReadOnly(Path("Notes.txt"), false);
  EXPECT_EQ(terrova::ReadFileBytes(Path("Notes.txt")), "fresh");
  EXPECT_TRUE(d->IsModified());

  // A document that no saver takes.
  auto* plain = TIDEObject::New<TIDEObject>("x.bin");
  try {
    desktop->SaveAs(plain);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Can't save object");
  }
  plain->Free();
  d->Modified = false;
}

TEST_F(Documents, TheOpenDialogListsTheOpenersAndOpensTheChoice) {
  WriteFile(Path("one.txt"), "1");
  WriteFile(Path("two.txt"), "2");
  files.AnswerFiles({Path("one.txt"), Path("two.txt")});
  std::vector<TIDEObject*> opened = desktop->OpenDialogOpen(TOpenObject::StaticClass());
  ASSERT_EQ(files.FileQuestions().size(), 1u);
  const TFileQuestion q = files.FileQuestions()[0];
  // Within an entry the extensions are sorted, so the registered "txt,text" appears as
  // *.text;*.txt. The last entry joins those of all the others, and it is the one selected, with
  // index 4.
  EXPECT_EQ(q.Filter,
            "WorkSpace File (*.iws)|*.iws|Project File (*.ipr)|*.ipr|Text File (*.text;*.txt)|*.text;*.txt|"
            "All Files (*.ipr;*.iws;*.text;*.txt)|*.ipr;*.iws;*.text;*.txt");
  EXPECT_EQ(q.FilterIndex, 4);
  EXPECT_TRUE(q.MultiSelect);
  EXPECT_TRUE(q.MustExist);
  EXPECT_FALSE(q.Save);
  EXPECT_EQ(q.InitialDir, GetCurrentDir());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(desktop->Children().size(), 2u);

  // The verb of the same name, and the verb states.
  files.AnswerFiles({Path("one.txt")}, 3);
  ExecuteVerb("File.Open");
  // one.txt is open already, so the verb gives back the existing document and the count stays at
  // 2.
  EXPECT_EQ(desktop->Children().size(), 2u);
  TVerbStateProc state;
  TVerbExecuteProc execute;
  ASSERT_NE(FindVerb("file.save", state, execute), nullptr);
  // The state procedure tells whether the verb can run now. Save needs a document that is both
  // active and modified, as the next steps show one at a time.
  EXPECT_FALSE(state(nullptr));  // no active document
  auto* one = dynamic_cast<TTextDoc*>(opened[0]);
  one->Active = true;
  EXPECT_FALSE(state(nullptr));
  one->Edit("11");
  EXPECT_TRUE(state(nullptr));
  execute(nullptr);
  EXPECT_EQ(terrova::ReadFileBytes(Path("one.txt")), "11");
  ASSERT_NE(FindVerb("File.CloseAll", state, execute), nullptr);
  EXPECT_TRUE(state(nullptr));
  // Runs without a scripted answer, because the save just before cleared the only modified flag.
  execute(nullptr);
  EXPECT_TRUE(desktop->Children().empty());
  EXPECT_FALSE(state(nullptr));
  for (const char* v : {"File.OpenWorkSpace", "File.SaveAll", "File.ExportTo", "File.AddToProject", "File.Exit",
                        "File.Print", "Edit.Undo", "Edit.SelectAll", "View.ToggleInspector", "Window.CompoundPrev"})
    EXPECT_NE(FindVerb(v, state, execute), nullptr) << v;
}

TEST_F(Documents, TheCaptionNamesTheCurrentProject) {
  desktop->SetMainFormCaption("Terrova");
  desktop->SetProjectInCaption(true);
  auto* p = TIDEObject::New<TIDEProject>(Path("Survey.ipr"));
  p->AddTo(desktop);
  // The project is shown by its short name, without folder and extension.
  EXPECT_EQ(desktop->CaptionText(), "Terrova - Survey");
  ASSERT_FALSE(host.captions.empty());
  EXPECT_EQ(host.captions.back(), "Terrova - Survey");
  EXPECT_TRUE(desktop->Close(p));
  EXPECT_EQ(host.captions.back(), "Terrova");
}

TEST_F(Documents, AProjectFileHoldsNoComponents) {
  RegisterFakeUnit();
  RegisterClassOnce(TShape::StaticClass());
  TDataModule module(nullptr);
  auto* shape = new TShape(&module);
  shape->SetName("Shape1");
  TStringStream s;
  WriteComponent(&s, &module);
  delete shape;
  WriteFile(Path("bad.ipr"), s.DataString());
  // Taken after the shape above was deleted, so an equal count after the failed load shows that
  // reading the file destroyed no TShape, and so left none half built.
  const Integer before = TShape::Destroyed;
  EXPECT_THROW(desktop->OpenObject(Path("bad.ipr")), EReadError);
  EXPECT_EQ(TShape::Destroyed, before);
  EXPECT_TRUE(desktop->Children().empty());

  // New-item entries are registered once per class.
  EXPECT_THROW(RegisterNewItem(TIDEProject::StaticClass(), "p.ipr", "NEWPROJECT", "Project", "Project"), Exception);
}
