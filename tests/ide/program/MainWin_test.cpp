// The main window: the start-up, opening, saving and creating projects with
// the project-modified question, closing, the command line and the caption.
#include <sys/stat.h>
#include <unistd.h>

#include "DialogService.h"
#include "GIS_ClassesLayers.h"
#include "GIS_ClassesProjection.h"
#include "IDEForms.h"
#include "IDETest.h"
#include "PlayerModule.h"
#include "ProgramSettings.h"
#include "ReplaceFaultLoop.h"
#include "SGISEngine.h"
#include "SGISProject.h"
#include "SGISProjectFile.h"
#include "SysUtilsOS.h"

namespace {

Integer LayerCount(TTerrovaMainWin* w) { return w->Earth->Layers()->Count(); }

// For Untitled this gives Terrova CAD/GIS Version 2.350, two blanks and [Untitled]. The version is
// the same 2.350 that the start-up test expects as BuildWithVersion.
AnsiString CaptionFor(const AnsiString& file) { return "Terrova CAD/GIS Version 2.350  [" + file + "]"; }

// The demo project copied into the folder.
std::string CopyDemo(const std::string& folder, const char* name = "demo.jpj") {
  std::string file = folder + name;
  it::WriteFile(file, it::ReadFile(it::DemoProject()));
  return file;
}

TEST(MainWinStart, CreatesTheFormsInOrderAndMakesTheProjectAtTheFirstShow) {
  // The flag is raised beforehand, so finding it off proves that the start-up clears it and that
  // it was not simply never set.
  ProjectModified = true;
  // The second argument keeps the window hidden, which lets the test look at the state before the
  // first show, when no project exists yet.
  it::TStartedIDE ide({}, false);
  // The settings made with the window clear the flag.
  EXPECT_FALSE(ProjectModified);
  EXPECT_EQ(ide.ClassNames(),
            (std::vector<std::string>{"TTerrovaMainWin", "TGISModule", "TProgramModule", "TEarthWin", "TToolsWin"}));
  TTerrovaMainWin* w = ide.Main();
  EXPECT_EQ(Application->Title(), "Terrova");
  EXPECT_EQ(w->Project(), nullptr);
  w->Show();
  it::Pump();
  ASSERT_NE(w->Project(), nullptr);
  EXPECT_EQ(w->Project()->Project()->AppType(), XTerrova);
  EXPECT_EQ(w->Project()->BuildWithVersion(), "2.350");
  EXPECT_EQ(w->Project()->Earth(), w->Earth);
  EXPECT_EQ(w->Project()->GetOwner()->ClassName(), AnsiString("TGISModule"));
  EXPECT_EQ(w->Caption(), CaptionFor(w->Project()->FileName()));
  EXPECT_TRUE(w->KernelHooksInstalled());
  EXPECT_EQ(FindIDEForm("TerrovaMainWin", nullptr), w);
  TCloseAction action = caFree;
  w->FormClose(w, action);
  EXPECT_FALSE(w->KernelHooksInstalled());
  EXPECT_EQ(w->Project(), nullptr);
}

class MainWin : public ::testing::Test {
 protected:
  void SetUp() override { ide = std::make_unique<it::TStartedIDE>(); }
  void TearDown() override { ide.reset(); }
  TTerrovaMainWin* W() { return ide->Main(); }
  const std::string& Dir() { return ide->Folder(); }
  std::unique_ptr<it::TStartedIDE> ide;
};

TEST_F(MainWin, OpensAProjectThroughFileOpenInTheModeOfTheAction) {
  std::string file = CopyDemo(Dir());
  struct Case {
    // A pointer to member lets the table name the actions without a window; W()->*c.Action then
    // picks the action from the real one.
    TAction* TTerrovaMainWin::*Action;
    Integer Mode;
  };
  for (Case c :
       {Case{&TTerrovaMainWin::ActionPrjOpen, 0}, Case{&TTerrovaMainWin::ActionPrjOpenNoScen, 1},
        Case{&TTerrovaMainWin::ActionPrjOpenNoTime, 2}, Case{&TTerrovaMainWin::ActionPrjOpenNoScenNoTime, 3}}) {
    TAction* action = W()->*c.Action;
    EXPECT_EQ(action->Tag(), c.Mode);
    TScriptedDialogs dialogs;
    dialogs.AnswerFiles({file});
    action->Execute();
    ASSERT_EQ(dialogs.FileQuestions().size(), 1u);
    const TFileQuestion& q = dialogs.FileQuestions()[0];
    EXPECT_EQ(q.Title, "Open Terrova Project File");
    EXPECT_EQ(q.Filter, "Terrova Project File (*.JPJ)|*.JPJ");
    EXPECT_EQ(q.InitialDir, GetProgramSettings()->DirForProjects);
    // The same file is opened in each of the four rounds without clearing the layers in between,
    // so a count of 2 also shows that the old ones were dropped.
    EXPECT_EQ(LayerCount(W()), 2);
    EXPECT_EQ(W()->Project()->FileName(), file);
    EXPECT_EQ(W()->Caption(), CaptionFor(file));
  }
  // Opening twice replaces the layers; it does not add to them.
  EXPECT_EQ(LayerCount(W()), 2);
}

TEST_F(MainWin, SavesAnEditedProjectAndReadsItBackTheSame) {
  std::string file = CopyDemo(Dir());
  W()->OpenProject(file, 3);
  TEarthLayer* layer = W()->Earth->Layers()->GetLayer(0);
  layer->SetName("Edited layer");
  W()->Project()->Project()->SetaTitle("Edited title");
  ProjectModified = true;
  std::string saved = Dir() + "saved.jpj";
  {
    TScriptedDialogs dialogs;
    dialogs.AnswerFiles({saved});
    W()->ActionPrjSaveAs->Execute();
    ASSERT_EQ(dialogs.FileQuestions().size(), 1u);
    EXPECT_EQ(dialogs.FileQuestions()[0].Title, "Save Terrova Project File");
    EXPECT_TRUE(dialogs.FileQuestions()[0].Save);
    EXPECT_EQ(dialogs.FileQuestions()[0].FileName, file);
  }
  EXPECT_FALSE(ProjectModified);
  EXPECT_EQ(W()->Caption(), CaptionFor(saved));
  // A project with a full name saves without asking.
  {
    TScriptedDialogs dialogs;
    W()->ActionPrjSave->Execute();
    EXPECT_TRUE(dialogs.FileQuestions().empty());
  }
  // New empties the layers first, so the two layers and the edited names found later can come only
  // from the saved file. The flag is off, so there is nothing to ask about.
  W()->ActionPrjNew->Execute();
  EXPECT_EQ(LayerCount(W()), 0);
  W()->OpenProject(saved, 3);
  ASSERT_EQ(LayerCount(W()), 2);
  EXPECT_EQ(W()->Earth->Layers()->GetLayer(0)->Name(), "Edited layer");
  EXPECT_EQ(W()->Project()->Project()->aTitle(), "Edited title");
}

TEST_F(MainWin, SaveGoesToSaveAsForANewProject) {
  // A new project's name "Untitled" has neither a folder nor an extension.
  EXPECT_EQ(W()->Project()->FileName(), "Untitled");
  std::string target = Dir() + "asked.jpj";
  TScriptedDialogs dialogs;
  dialogs.AnswerFiles({target});
  W()->ActionPrjSave->Execute();
  EXPECT_EQ(dialogs.FileQuestions().size(), 1u);
  EXPECT_TRUE(FileExists(target));
  EXPECT_EQ(W()->Project()->FileName(), target);
}

TEST_F(MainWin, AsksBeforeTheNextActionWhileTheProjectIsModified) {
  std::string file = CopyDemo(Dir());
  struct Case {
    TModalResult Answer;
    Integer LayersAfter;
    bool SaveAsked;
  };
  // Cancel stops New and keeps both layers. No and Yes let it go on, which leaves 0 layers; only
  // Yes writes the project first.
  for (Case c : {Case{mrCancel, 2, false}, Case{mrNo, 0, false}, Case{mrYes, 0, false}}) {
    W()->OpenProject(file, 3);
    ProjectModified = true;
    TScriptedDialogs dialogs({c.Answer});
    W()->ActionPrjNew->Execute();
    ASSERT_EQ(dialogs.Questions().size(), 1u) << c.Answer;
    EXPECT_EQ(dialogs.Questions()[0].Text, "Project has Changed... \rSave to file before next action?");
    EXPECT_EQ(dialogs.Questions()[0].Type, mtInformation);
    EXPECT_EQ(dialogs.Questions()[0].Buttons, (TMsgDlgButtons{mbYes, mbNo, mbCancel}));
    EXPECT_EQ(LayerCount(W()), c.LayersAfter) << c.Answer;
    // Yes saved the project under its own name, which clears the flag.
    EXPECT_EQ(ProjectModified, c.Answer != mrYes) << c.Answer;
    // Cancel and No leave the flag on, so it is lowered by hand before the next round and before
    // the check that nothing is asked.
    ProjectModified = false;
  }
  // Nothing is asked while the flag is off.
  TScriptedDialogs dialogs;
  EXPECT_TRUE(W()->CheckProjectSaved(0));
  EXPECT_TRUE(dialogs.Questions().empty());
}

TEST_F(MainWin, ClosingAsksTheLastProjectQuestionFirstAndWritesTheSettingsEvenWhenCancelled) {
  TProgramSettings* s = GetProgramSettings();
  s->LoadLastProject = true;
  ProjectModified = true;
  // The answers are used in order: No to the question about the last project, Cancel to the one
  // about the changes. The first question has no Cancel button, so closing is stopped at the
  // second.
  TScriptedDialogs dialogs({mrNo, mrCancel});
  bool canClose = true;
  W()->FormCloseQuery(W(), canClose);
  EXPECT_FALSE(canClose);
  ASSERT_EQ(dialogs.Questions().size(), 2u);
  EXPECT_EQ(dialogs.Questions()[0].Text,
            "You have select to load last Project on Terrova Start.\rLast Project has NOT saved \rSave to file before "
            "close Terrova?");
  EXPECT_EQ(dialogs.Questions()[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}));
  EXPECT_EQ(dialogs.Questions()[1].Text, "Project has Changed... \rSave Project to file, before close Terrova?");
  EXPECT_EQ(dialogs.Questions()[1].Type, mtConfirmation);
  EXPECT_TRUE(s->LastProjectFile.empty());
  // The settings must be on disk although closing was cancelled, so writing them does not depend
  // on the close going ahead.
  EXPECT_TRUE(FileExists(s->SettingsFile));
  EXPECT_NE(W()->Project(), nullptr);
}

TEST_F(MainWin, ClosingKeepsTheLastProjectWhenItWasSaved) {
  std::string file = CopyDemo(Dir());
  W()->OpenProject(file, 3);
  TProgramSettings* s = GetProgramSettings();
  // The order matters: the first round stores the file name, so the second shows that turning
  // LoadLastProject off clears it.
  for (bool load : {true, false}) {
    s->LoadLastProject = load;
    TScriptedDialogs dialogs;
    // It starts as false, so the handler has to set it itself.
    bool canClose = false;
    W()->FormCloseQuery(W(), canClose);
    EXPECT_TRUE(canClose);
    EXPECT_TRUE(dialogs.Questions().empty());
    EXPECT_EQ(s->LastProjectFile, load ? AnsiString(file) : AnsiString());
  }
}

TEST_F(MainWin, ZoomsByAFifthAndKeepsAnAltitudeThatWouldOverflow) {
  TEarthProjection* p = W()->Earth->Projection();
  struct Case {
    Integer From, In, Out;
  };
  // Altitudes the projection keeps as set.
  for (Case c : {Case{1000000, 800000, 1200000}, Case{1113010, 890408, 1335612}, Case{1500005, 1200004, 1800006}}) {
    // A fifth of the starting altitude is taken off or added: for 1113010 it is 222602, giving
    // 890408 and 1335612. The altitude is set again before zooming out, since otherwise the fifth
    // would be that of the zoomed value.
    p->SetAltitude(c.From);
    W()->ZoomIn1Click(nullptr);
    EXPECT_EQ(p->Altitude(), c.In) << c.From;
    p->SetAltitude(c.From);
    W()->ZoomOut1Click(nullptr);
    EXPECT_EQ(p->Altitude(), c.Out) << c.From;
  }
  // A fifth of 1800000000 is 360000000, and the sum 2160000000 exceeds the 32-bit limit
  // 2147483647, so the altitude comes back unchanged. Zooming in only shrinks the value and gives
  // 1440000000.
  EXPECT_EQ(terrova::player::ZoomedOut(1800000000), 1800000000);
  EXPECT_EQ(terrova::player::ZoomedIn(1800000000), 1440000000);
  // Zoom to screen is altitude 0, which the projection turns into the whole view.
  W()->ZoomtoScreen1Click(nullptr);
  // No fixed altitude is expected here; the result is compared with what setting 0 directly gives.
  Integer screen = p->Altitude();
  p->SetAltitude(0);
  EXPECT_EQ(p->Altitude(), screen);
}

TEST_F(MainWin, BadProjectFilesAreReportedAndKeepTheOpenProject) {
  std::string file = CopyDemo(Dir());
  W()->OpenProject(file, 3);
  AnsiString demo = it::ReadFile(file);
  std::string damaged = Dir() + "damaged.jpj", notProject = Dir() + "layer.jpj";
  // The damaged file starts like a real project and breaks off in the middle, while the text file
  // is wrong from the start. Both must fail without costing the open project its layers or name.
  it::WriteFile(damaged, demo.substr(0, demo.size() / 2));
  it::WriteFile(notProject, "this is no project file at all, just text\n");
  for (const std::string& bad : {damaged, notProject}) {
    TScriptedDialogs dialogs;
    dialogs.AnswerFiles({bad});
    // As the menu runs it: an error reaches the default exception message.
    terrova::CallGuarded(W(), [&] { W()->ActionPrjOpen->Execute(); });
    // The kernel's own error box, then the default exception message.
    ASSERT_FALSE(dialogs.Questions().empty()) << bad;
    for (const TDialogQuestion& q : dialogs.Questions()) EXPECT_EQ(q.Type, mtError) << q.Text;
    EXPECT_EQ(LayerCount(W()), 2) << bad;
    EXPECT_EQ(W()->Project()->FileName(), file) << bad;
  }
  // A missing file does nothing.
  TScriptedDialogs dialogs;
  W()->OpenProject(Dir() + "missing.jpj", 0);
  EXPECT_TRUE(dialogs.Questions().empty());
  EXPECT_EQ(LayerCount(W()), 2);
  EXPECT_EQ(W()->Project()->FileName(), file);
}

TEST_F(MainWin, AFailedSaveKeepsTheOldFileSaysSoAndLeavesTheProjectModified) {
  std::string file = CopyDemo(Dir());
  W()->OpenProject(file, 3);
  terrova::test::EveryReplacementFault(file,
                                       [&] {
                                         // The callback may run more than once, and a save that
                                         // succeeds clears the flag, so it is raised for each
                                         // attempt.
                                         ProjectModified = true;
                                         TScriptedDialogs dialogs;
                                         terrova::CallGuarded(W(), [&] { W()->ActionPrjSave->Execute(); });
                                         // A failed save shows itself by a message, so silence
                                         // counts as success. The return value tells the fault
                                         // loop which of the two happened, and the flag has to
                                         // agree with it.
                                         bool saved = dialogs.Questions().empty();
                                         EXPECT_EQ(ProjectModified, !saved);
                                         return saved;
                                       },
                                       {EACCES});
}

TEST(MainWinCommandLine, AViewFileInAnyCaseBecomesTheEarthViewAndAnyArgumentSkipsTheLastProject) {
  std::string folder = it::TestFolder();
  std::string view = folder + "start.env";
  std::string demo = CopyDemo(folder);
  {
    // This IDE only writes the view file. Its block ends before the next one starts, so two do not
    // run at once.
    it::TStartedIDE ide({}, true, folder);
    ide.Main()->Earth->SaveEnvironmentToFile(view);
  }
  struct Case {
    std::vector<AnsiString> Args;
    AnsiString View, Project;
  };
  // The view file becomes the environment and the text file does nothing, yet both arguments keep
  // the last project from opening. Only the run without arguments loads the demo.
  for (const Case& c :
       {Case{{view}, view, "Untitled"}, Case{{folder + "notes.txt"}, "", "Untitled"}, Case{{}, "", demo}}) {
    it::TStartedIDE ide(c.Args, false, folder);
    TProgramSettings* s = GetProgramSettings();
    // The rounds share one folder, so settings written by an earlier run are removed and the
    // values set in memory below count.
    std::remove(s->SettingsFile.c_str());
    s->LoadLastProject = true;
    s->LastProjectFile = demo;
    ide.Main()->Show();
    it::Pump();
    EXPECT_EQ(ide.Main()->Earth->EnvironmentFile(), c.View) << c.Args.size();
    EXPECT_EQ(ide.Main()->Project()->FileName(), c.Project) << c.Args.size();
  }
  // A last project that is gone opens nothing.
  it::TStartedIDE ide({}, false, folder);
  // The settings are changed while the window is still hidden, because the first show decides what
  // to open.
  GetProgramSettings()->LoadLastProject = true;
  GetProgramSettings()->LastProjectFile = folder + "deleted.jpj";
  TScriptedDialogs dialogs;
  ide.Main()->Show();
  it::Pump();
  EXPECT_EQ(ide.Main()->Project()->FileName(), "Untitled");
  EXPECT_TRUE(dialogs.Questions().empty());
}

TEST(MainWinCommandLine, ALayerFileBecomesALayerOfTheEarth) {
  std::string shp = std::string(TERROVA_SOURCE_DIR) + "/data/demo/world/naturalearth_cities.shp";
  it::TStartedIDE ide({shp});
  // The count is asserted because GetLayer(0) below needs a layer.
  ASSERT_EQ(LayerCount(ide.Main()), 1);
  EXPECT_EQ(ide.Main()->Earth->Layers()->GetLayer(0)->FullFileName(), shp);
}

}  // namespace
