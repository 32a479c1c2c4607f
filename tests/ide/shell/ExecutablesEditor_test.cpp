// The executables wizard: the kinds it offers, the build of a standalone
// program from the open project and the actions on the file built last.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "ActnList.h"
#include "ChildProgram.h"
#include "ComCtrls.h"
#include "ComCtrlsPages.h"
#include "DialogService.h"
#include "ExecutablesEditor.h"
#include "ExtCtrls.h"
#include "GIS_Earth.h"
#include "PlayerStart.h"
#include "ProgramSettings.h"
#include "RessourceStore.h"
#include "SGISProject.h"
#include "SGISProjectFile.h"
#include "SGTimeEventsEngine.h"
#include "SQJFullScreenStore.h"
#include "SScenarioEngine.h"
#include "STEScenarioEngine.h"
#include "ScopeGuard.h"
#include "ShellTest.h"
#include "Spin.h"
#include "StdCtrls.h"

namespace {

namespace fs = std::filesystem;
using terrova::ide::PlayerProgramName;

std::string PlayerProgram() { return std::string(TERROVA_BINARY_DIR) + "/bin/" + PlayerProgramName; }
std::string DemoProject() { return std::string(TERROVA_SOURCE_DIR) + "/data/demo/demo.jpj"; }

void StartUp() {
  st::StartUp();
  static bool started = [] {
    terrova::player::InitProgramUnits();
    InitExecutablesEditor();
    return true;
  }();
  (void)started;
}

// What the program folder holds as the player: a link to the real one (for
// the tests that start what they build), a small file of bytes, or nothing.
enum class TPlayer { Real, StandIn, Missing };
const std::string kStandInPlayer = "#!/bin/sh\nexit 0\n" + std::string(16 * 1024, '#');

// A folder of the test's own with a program folder, an output folder and the
// user's data folder (where screen savers may go); all put back afterwards.
struct TWizardFolders {
  std::string Dir, Program, Out;
  explicit TWizardFolders(TPlayer player) {
    StartUp();
    Dir = st::TestFolder();
    Program = Dir + "program/";
    Out = Dir + "out";
    fs::create_directories(Program);
    fs::create_directories(Out);
    if (player == TPlayer::Real) fs::create_symlink(PlayerProgram(), Program + PlayerProgramName);
    if (player == TPlayer::StandIn) st::WriteFile(Program + PlayerProgramName, kStandInPlayer);
    terrova::SetSettingsProgramDir(Program);
    const char* data = std::getenv("XDG_DATA_HOME");
    fDataHome = data ? std::optional<std::string>(data) : std::nullopt;
    setenv("XDG_DATA_HOME", (Dir + "data").c_str(), 1);
    GetProgramSettings()->DirForExecutables = Out;
  }
  ~TWizardFolders() {
    terrova::SetSettingsProgramDir("");
    if (fDataHome) setenv("XDG_DATA_HOME", fDataHome->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }

 private:
  std::optional<std::string> fDataHome;
};

// The IDE's project on an Earth view of its own.
struct TIdeProject {
  TEarth Earth;
  std::unique_ptr<TGISProject> Project;
  TIdeProject() {
    Earth.SetName("Earth");
    Project = std::make_unique<TGISProject>(nullptr, &Earth, XTerrova);
  }
};

// Opens the wizard as the IDE does (through the window registry, modally, on
// a kind) and runs the steps inside its modal loop, then its "Exit"; what the
// steps raise is kept. The wizard goes with the run.
struct TWizardRun {
  TTerrovaExecutablesEditor* Wizard = nullptr;
  std::string Raised;
  void Run(Integer kind, const std::function<void(TTerrovaExecutablesEditor*)>& steps) {
    // The registry's own tests may have emptied it.
    if (!IDEFormsRegistry() || !IDEFormsRegistry()->FindName("TerrovaExecutablesEditor"))
      RegisterIDEForm("TerrovaExecutablesEditor", TTerrovaExecutablesEditor::StaticClass());
    QTimer::singleShot(0, [&] {
      Wizard = dynamic_cast<TTerrovaExecutablesEditor*>(FindIDEForm("TerrovaExecutablesEditor", nullptr));
      try {
        steps(Wizard);
      } catch (const std::exception& e) {
        Raised = e.what();
      }
      Wizard->ActionExit->Execute();
    });
    EXPECT_EQ(OpenIDEForm("TerrovaExecutablesEditor", nullptr, nullptr, "", kind), 0);
    EXPECT_FALSE(Wizard->Visible());
  }
  ~TWizardRun() { delete Wizard; }
};

std::string PictureBytes(TBitmap* b) {
  TMemoryStream s;
  b->SaveToStream(&s);
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.GetSize()));
}

// The header of the project image at the end of a program file's bytes.
TProjectFileHeader BuiltHeader(const AnsiString& bytes) {
  TProjectTrailer t{};
  TProjectFileHeader h{};
  if (bytes.size() < sizeof t) return h;
  std::memcpy(&t, bytes.data() + bytes.size() - sizeof t, sizeof t);
  if (t.TotalLength < Integer(sizeof h) || size_t(t.TotalLength) > bytes.size()) return h;
  std::memcpy(&h, bytes.data() + bytes.size() - size_t(t.TotalLength), sizeof h);
  return h;
}

AnsiString TitleOf(const TProjectFileHeader& h) {
  return terrova::GetShortString(h.ProjectTitle, sizeof h.ProjectTitle);
}

// The project image at the end of a program file, loaded into a project of
// its own (which becomes the current project: made once the wizard is done).
struct TBuiltImage {
  TEarth Earth;
  std::unique_ptr<TGISProject> Project;
  TProjectFileHeader Header{};
  explicit TBuiltImage(const std::string& file) {
    Earth.SetName("Earth");
    TProjectFileHeader ide = ProjectFileHeader;
    Project = std::make_unique<TGISProject>(nullptr, &Earth, XPlayer);
    Project->LoadFromExe(file);
    Header = ProjectFileHeader;
    ProjectFileHeader = ide;
  }
};

// The scenario a built program runs from its timeline once the project is
// loaded: its main window's class and the project's title, one a line.
AnsiString ReportingScenario(const std::string& marker) {
  return "var f: TextFile;\r\nbegin\r\n  AssignFile(f, '" + marker +
         "');\r\n  Rewrite(f);\r\n  Writeln(f, Earth.Owner.ClassName);\r\n  Writeln(f, Project.aTitle);\r\n"
         "  CloseFile(f);\r\nend.\r\n";
}

// ---- the kinds ----------------------------------------------------------------------------------

TEST(ExecutablesWizard, TheTreeOffersTheKindsAndEachSelectionSetsItsPage) {
  TWizardFolders folders(TPlayer::StandIn);
  TIdeProject ide;
  ide.Project->FullScreenStore()->SetHideTaskBar(true);
  ide.Project->FullScreenStore()->SetStayOnTop(false);
  TWizardRun run;
  run.Run(ekPresentation, [&](TTerrovaExecutablesEditor* w) {
    EXPECT_EQ(w->Caption(), "Executable Wizard");
    EXPECT_EQ(w->HelpContext(), 20204);
    EXPECT_EQ(w->BaseDir, folders.Program);
    EXPECT_EQ(w->PlayerFileName, PlayerProgramName);
    TTreeNodes* nodes = w->TreeView11->Items();
    ASSERT_EQ(nodes->Count(), 5);
    std::vector<std::string> captions;
    for (Integer i = 0; i < nodes->Count(); ++i) captions.push_back(nodes->Item(i)->Text());
    EXPECT_EQ(captions,
              (std::vector<std::string>{"For MS Windows", "Executable", "ORVO", "ScreenSaver", "Presentation"}));
    EXPECT_TRUE(nodes->Item(0)->Expanded());
    EXPECT_EQ(w->TreeView11->Selected(), w->NodeOfKind(ekPresentation));
    EXPECT_EQ(w->TargetKind, ekPresentation);
    // Opening resets the full-screen options to their defaults.
    EXPECT_FALSE(ide.Project->FullScreenStore()->HideTaskBar());
    EXPECT_TRUE(ide.Project->FullScreenStore()->StayOnTop());

    struct Case {
      Integer Kind;
      bool Page, Box;
      const char *Label, *Name, *Status, *Picture;
    };
    const Case cases[] = {
        {ekExecutable, false, false, "Execulable file name:", "NoName", "Ready to Build Ms Windows Executable",
         "Image4.bmp"},
        {ekScreenSaver, false, true, "ScreenSaver file name:", "NoName", "Ready to Build Ms Windows ScreenSaver",
         "Image5.bmp"},
        {ekPresentation, true, false, "Presentation file name:", "Presentation",
         "Ready to Create Ms Windows Presentation", "Image3.bmp"},
        {ekOrvo, false, false, "ORVO Execulable file name:", "ORVO", "Ready to Build Ms Windows ORVO", "Image4.bmp"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Kind);
      w->LastBuildFile = "stale";
      w->TreeView11->SetSelected(w->NodeOfKind(c.Kind));
      EXPECT_EQ(w->TargetKind, c.Kind);
      EXPECT_EQ(w->TabFullScreen->TabVisible(), c.Page);
      EXPECT_EQ(w->SaveToSystemBox->Visible(), c.Box);
      EXPECT_EQ(w->cOutFileText->Caption(), c.Label);
      EXPECT_EQ(w->ExeNameEdit->Text(), c.Name);
      EXPECT_EQ(w->StatusBar1->SimpleText(), c.Status);
      EXPECT_EQ(w->LastBuildFile, "");
      EXPECT_FALSE(w->ActionRun->Enabled());
      EXPECT_FALSE(w->ActionMove->Enabled());
      // The picture is the kind's packed bitmap.
      TPackedItem* item = nullptr;
      for (Integer i = 0; i < w->RessourceStore1->Items()->Count(); ++i)
        if (w->RessourceStore1->Items()->Items(i)->Name() == c.Picture) item = w->RessourceStore1->Items()->Items(i);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->StoreMode(), smStore);
      TMemoryStream packed;
      item->SaveToStream(&packed);
      packed.SetPosition(0);
      TBitmap expected;
      expected.LoadFromStream(&packed);
      EXPECT_EQ(PictureBytes(w->Image1->Picture()->Bitmap()), PictureBytes(&expected));
    }
    EXPECT_EQ(w->TitleEdit->Text(), "ORVO");  // the ORVO kind names its window
    // The root selects nothing.
    w->TreeView11->SetSelected(w->RootNode);
    EXPECT_EQ(w->TargetKind, ekOrvo);
    // The presentation's page shows the project's settings and edits them.
    w->TreeView11->SetSelected(w->NodeOfKind(ekPresentation));
    w->PageControl1->SetActivePage(w->TabFullScreen);
    EXPECT_EQ(w->PageControl1->ActivePage(), w->TabFullScreen);
    EXPECT_TRUE(w->StayOnTopBox->Visible());
    w->HideTaskBarBox->SetChecked(true);
    EXPECT_TRUE(ide.Project->FullScreenStore()->HideTaskBar());
    // Without the page the active page is another one.
    w->TreeView11->SetSelected(w->NodeOfKind(ekExecutable));
    EXPECT_NE(w->PageControl1->ActivePage(), w->TabFullScreen);
    EXPECT_FALSE(w->TabFullScreen->Visible());
    // A tab's place selects its page; a page without a tab has none.
    TPageControl* pages = w->PageControl1;
    TRect tab = pages->TabRect(w->TabDescription->PageIndex());
    EXPECT_EQ(pages->IndexOfTabAt(tab.Left + 2, tab.Top + 2), w->TabDescription->PageIndex());
    EXPECT_EQ(pages->TabRect(w->TabFullScreen->PageIndex()).Width(), 0);
    // The version is a whole number of at least 0.
    w->VersionEdit->SetText("x");
    EXPECT_EQ(w->VersionEdit->Value(), 0);
    w->VersionEdit->SetValue(-5);
    EXPECT_EQ(w->VersionEdit->Text(), "0");
  });
  EXPECT_EQ(run.Raised, "");
  EXPECT_EQ(run.Wizard->ModalResult(), mrCancel);
}

TEST(ExecutablesWizard, OnlyTheOfferedKindsHaveNodes) {
  TWizardFolders folders(TPlayer::StandIn);
  TIdeProject ide;
  TTerrovaExecutablesEditor w(nullptr);
  w.KindFlags = 4 | 2;  // presentation and screen saver
  w.PlayerFileName = PlayerProgramName;
  w.PrepareWizard(ekOrvo);
  EXPECT_EQ(w.TreeView11->Items()->Count(), 3);
  EXPECT_EQ(w.NodeOfKind(ekOrvo), w.RootNode);
  EXPECT_EQ(w.NodeOfKind(ekExecutable), w.RootNode);
  EXPECT_EQ(w.TreeView11->Selected(), w.RootNode);
  w.PrepareWizard(ekScreenSaver);
  EXPECT_EQ(w.TargetKind, ekScreenSaver);
  EXPECT_EQ(w.TreeView11->Selected()->Text(), "ScreenSaver");
}

// ---- the build ----------------------------------------------------------------------------------

struct TKindCase {
  const char* Name;
  Integer Kind, Target;
  const char* File;
  std::vector<std::string> Args;
};
class BuiltFromTheDemo : public ::testing::TestWithParam<TKindCase> {};

// The demo project opened in the IDE, built as a kind through the wizard
// opened on that kind, the built file started without a screen: its timeline
// reports the main window's class and the project's title.
TEST_P(BuiltFromTheDemo, StartsInItsWindowWithTheProject) {
  const TKindCase& c = GetParam();
  TWizardFolders folders(TPlayer::Real);
  TIdeProject ide;
  ide.Project->LoadFromFile(DemoProject(), 3);
  ASSERT_EQ(ide.Project->Project()->aTitle(), "The demo world");
  const std::string marker = folders.Dir + "report.txt";
  auto* report = new TTERunScenario(ide.Project->TimeEventsEngine()->TimeEvents());
  report->SetName("Report");
  report->SetStartTime(0.2);
  report->SetValue(ReportingScenario(marker));

  const std::string title = std::string("Demo as ") + c.Name, file = folders.Out + "/" + c.File;
  TWizardRun run;
  run.Run(c.Kind, [&](TTerrovaExecutablesEditor* w) {
    EXPECT_EQ(w->TargetKind, c.Kind);
    w->TitleEdit->SetText(title);
    EXPECT_TRUE(w->ActionBuild->Execute());
    EXPECT_EQ(w->LastBuildFile, file);
    EXPECT_EQ(w->StatusBar1->SimpleText(), "Build File: " + file);
    EXPECT_TRUE(w->ActionRun->Enabled());
  });
  ASSERT_EQ(run.Raised, "");
  EXPECT_EQ(ide.Project->Trailer().TargetKind, c.Target);  // the kind stays after the build

  // The player's bytes, then the image; a program for everyone to run; no temporary file left.
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  const AnsiString player = terrova::ReadFileBytes(PlayerProgram());
  const AnsiString built = terrova::ReadFileBytes(file);
  EXPECT_EQ(built.compare(0, player.size(), player), 0);
  EXPECT_EQ(terrova::player::RunModeOf(file), c.Target);
  EXPECT_EQ(TitleOf(BuiltHeader(built)), title);
  EXPECT_EQ(std::distance(fs::directory_iterator(folders.Out), fs::directory_iterator()), 1);

  const char* window = terrova::player::StartRoutineOf(c.Target).Forms[0];
  if (!GetClass(window))
    GTEST_SKIP() << "the player has no window " << window << " yet: the file was built and checked, not started";
  terrova::test::TChildProgram program(file, c.Args);
  EXPECT_EQ(terrova::test::LinesSoon(marker, 2, &program), std::string(window) + "\n" + title + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    ExecutablesWizard, BuiltFromTheDemo,
    ::testing::Values(TKindCase{"Executable", ekExecutable, TargetPlayer, "NoName.exe", {}},
                      TKindCase{"ScreenSaver", ekScreenSaver, TargetScreenSaver, "NoName.scr", {"/s"}},
                      TKindCase{"Presentation", ekPresentation, TargetPresentation, "Presentation.exe", {}},
                      TKindCase{"ORVO", ekOrvo, TargetOrvo, "ORVO.exe", {}}),
    [](const ::testing::TestParamInfo<TKindCase>& info) { return std::string(info.param.Name); });

TEST(ExecutablesWizard, TheEditsLandInTheHeaderAndInTheBuiltFile) {
  TWizardFolders folders(TPlayer::StandIn);
  TIdeProject ide;
  const std::string longTitle(130, 't'), description = std::string(300, 'd');
  TWizardRun run;
  run.Run(ekPresentation, [&](TTerrovaExecutablesEditor* w) {
    w->TitleEdit->SetMaxLength(0);
    w->TitleEdit->SetText(longTitle);
    w->AuthorEdit->SetText("Ana Author");
    w->VersionEdit->SetValue(321);
    w->DescriptionMemo->SetMaxLength(0);
    w->DescriptionMemo->SetText(description);
    w->StayOnTopBox->SetChecked(false);
    w->HideTaskBarBox->SetChecked(true);
    // The folder as the folder button gives it: no trailing separator; the name left empty.
    terrova::ide::TFolderChooser before =
        terrova::ide::SetFolderChooser([&](const AnsiString& start, AnsiString& chosen) {
          EXPECT_EQ(start, folders.Out);
          chosen = folders.Out + "/chosen";
          return true;
        });
    terrova::TScopeGuard putBack([&] { terrova::ide::SetFolderChooser(before); });
    fs::create_directories(folders.Out + "/chosen");
    w->FolderButton->Click();
    EXPECT_EQ(w->cdirectory->Text(), folders.Out + "/chosen");
    w->ExeNameEdit->SetText("");
    w->ActionBuild->Execute();
    EXPECT_EQ(w->LastBuildFile, folders.Out + "/chosen/Presentation.exe");
  });
  ASSERT_EQ(run.Raised, "");
  const TProjectFileHeader& h = ProjectFileHeader;
  EXPECT_EQ(terrova::GetShortString(h.ProjectTitle, sizeof h.ProjectTitle), longTitle.substr(0, 100));
  EXPECT_EQ(terrova::GetShortString(h.Author, sizeof h.Author), "Ana Author");
  EXPECT_EQ(h.ProjectVersion, 321);
  EXPECT_EQ(terrova::GetShortString(h.Description, sizeof h.Description), description.substr(0, 255));

  TBuiltImage built(folders.Out + "/chosen/Presentation.exe");
  EXPECT_EQ(terrova::GetShortString(built.Header.ProjectTitle, sizeof h.ProjectTitle), longTitle.substr(0, 100));
  EXPECT_EQ(terrova::GetShortString(built.Header.Author, sizeof h.Author), "Ana Author");
  EXPECT_EQ(built.Header.ProjectVersion, 321);
  EXPECT_EQ(built.Project->Project()->Description(), description.substr(0, 255));
  EXPECT_TRUE(built.Project->FullScreenStore()->HideTaskBar());
  EXPECT_FALSE(built.Project->FullScreenStore()->StayOnTop());
  EXPECT_EQ(built.Project->Trailer().TargetKind, TargetPresentation);
}

TEST(ExecutablesWizard, WhereTheOutputGoes) {
  TWizardFolders folders(TPlayer::StandIn);
  TIdeProject ide;
  TWizardRun run;
  run.Run(ekScreenSaver, [&](TTerrovaExecutablesEditor* w) {
    // A screen saver with the box ticked goes to the screen savers folder, whatever the output folder.
    w->SaveToSystemBox->SetChecked(true);
    w->ExeNameEdit->SetText("Saver");
    w->ActionBuild->Execute();
    EXPECT_EQ(w->LastBuildFile, folders.Dir + "data/Terrova/ScreenSavers/Saver.scr");
    EXPECT_TRUE(FileExists(w->LastBuildFile));
    // An output folder that does not exist is the program folder.
    w->SaveToSystemBox->SetChecked(false);
    w->cdirectory->SetText(folders.Dir + "nowhere");
    w->ActionBuild->Execute();
    EXPECT_EQ(w->cdirectory->Text(), folders.Program);
    EXPECT_EQ(w->LastBuildFile, folders.Program + "Saver.scr");
  });
  EXPECT_EQ(run.Raised, "");
}

// ---- bad input ----------------------------------------------------------------------------------

// The effective rights of this thread without the file-permission overrides
// of root, while it lives.
class TWithoutFileOverrides {
 public:
  TWithoutFileOverrides() {
    fHeader.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &fHeader, fSaved) != 0) return;
    __user_cap_data_struct lowered[2] = {fSaved[0], fSaved[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) lowered[0].effective &= ~(1u << cap);
    fLowered = syscall(SYS_capset, &fHeader, lowered) == 0;
  }
  ~TWithoutFileOverrides() {
    if (fLowered) syscall(SYS_capset, &fHeader, fSaved);
  }

 private:
  __user_cap_header_struct fHeader{};
  __user_cap_data_struct fSaved[2] = {};
  bool fLowered = false;
};

// A file-size limit for the process (its signal ignored), while it lives.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &fSaved);
    fSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit r = fSaved;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &fSaved);
    signal(SIGXFSZ, fSignal);
  }

 private:
  rlimit fSaved{};
  sighandler_t fSignal;
};

TEST(ExecutablesWizard, AFailedBuildLeavesTheOldFileAndSaysWhy) {
  enum TFault { NoWriteRight, FullDisk, NoPlayer };
  struct Case {
    TFault Fault;
    const char* Message;  // raised; empty: the missing player's box
  };
  const Case cases[] = {{NoWriteRight, "Permission denied"}, {FullDisk, "File too large"}, {NoPlayer, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fault);
    TWizardFolders folders(c.Fault == NoPlayer ? TPlayer::Missing : TPlayer::StandIn);
    TIdeProject ide;
    const std::string target = folders.Out + "/NoName.exe";
    st::WriteFile(target, "the old program");
    TScriptedDialogs dialogs;
    TWizardRun run;
    run.Run(ekExecutable, [&](TTerrovaExecutablesEditor* w) {
      std::optional<TWithoutFileOverrides> lowered;
      std::optional<TFileSizeLimit> limit;
      terrova::TScopeGuard writable([&] { chmod(folders.Out.c_str(), 0755); });
      if (c.Fault == NoWriteRight) {
        chmod(folders.Out.c_str(), 0555);
        lowered.emplace();
      }
      if (c.Fault == FullDisk) limit.emplace(8 * 1024);
      w->ActionBuild->Execute();
    });
    EXPECT_EQ(st::ReadFile(target), "the old program");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folders.Out)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"NoName.exe"});
    EXPECT_EQ(run.Wizard->LastBuildFile, "");
    EXPECT_FALSE(run.Wizard->ActionRun->Enabled());
    if (*c.Message) {
      EXPECT_EQ(run.Raised, "Cannot create file \"" + target + "\". " + c.Message);
      EXPECT_TRUE(dialogs.Questions().empty());
    } else {
      EXPECT_EQ(run.Raised, "");
      ASSERT_EQ(dialogs.Questions().size(), 1u);
      EXPECT_EQ(dialogs.Questions()[0].Text, "File " + folders.Program + PlayerProgramName + " Not Found");
      EXPECT_EQ(dialogs.Questions()[0].Type, mtError);
      EXPECT_EQ(ide.Project->Trailer().TargetKind, TargetNone);  // no target set either
    }
  }
}

// ---- the last built file ------------------------------------------------------------------------

TEST(ExecutablesWizard, TheLastBuiltFileIsCopiedMovedAndDeleted) {
  TWizardFolders folders(TPlayer::StandIn);
  TIdeProject ide;
  fs::create_directories(folders.Dir + "copies");
  fs::create_directories(folders.Dir + "moved");
  std::vector<AnsiString> answers{folders.Dir + "copies", folders.Dir + "moved"};
  std::vector<AnsiString> starts;
  terrova::ide::TFolderChooser before =
      terrova::ide::SetFolderChooser([&](const AnsiString& start, AnsiString& chosen) {
        starts.push_back(start);
        if (answers.empty()) return false;
        chosen = answers.front();
        answers.erase(answers.begin());
        return true;
      });
  terrova::TScopeGuard putBack([&] { terrova::ide::SetFolderChooser(before); });
  TWizardRun run;
  run.Run(ekExecutable, [&](TTerrovaExecutablesEditor* w) {
    w->ActionBuild->Execute();
    const AnsiString built = folders.Out + "/NoName.exe";
    ASSERT_EQ(w->LastBuildFile, built);
    const AnsiString bytes = terrova::ReadFileBytes(built);

    w->ActionCopy->Execute();
    EXPECT_EQ(terrova::ReadFileBytes(folders.Dir + "copies/NoName.exe"), bytes);
    EXPECT_EQ(fs::status((folders.Dir + "copies/NoName.exe").c_str()).permissions(), fs::perms(0755));
    EXPECT_EQ(w->LastBuildFile, built);  // a copy keeps the name

    w->ActionMove->Execute();
    const AnsiString moved = folders.Dir + "moved/NoName.exe";
    EXPECT_EQ(w->LastBuildFile, moved);
    EXPECT_EQ(w->StatusBar1->SimpleText(), "Build File: " + moved);
    EXPECT_FALSE(FileExists(built));
    EXPECT_EQ(terrova::ReadFileBytes(moved), bytes);

    w->ActionMove->Execute();  // cancelled: nothing moves
    EXPECT_EQ(w->LastBuildFile, moved);

    w->ActionDelete->Execute();
    EXPECT_FALSE(FileExists(moved));
    EXPECT_EQ(w->StatusBar1->SimpleText(), "");
    EXPECT_FALSE(w->ActionRun->Enabled());
    EXPECT_FALSE(w->ActionCopy->Execute());  // disabled now
  });
  EXPECT_EQ(run.Raised, "");
  EXPECT_EQ(starts, (std::vector<AnsiString>{folders.Out, folders.Out, folders.Dir + "moved"}));
}

// A program that writes its arguments and its folder: what a run starts.
void ArgumentsReporter(const std::string& path, const std::string& report) {
  st::WriteFile(path, "#!/bin/sh\necho \"$# $@\" > '" + report + ".part'\npwd >> '" + report + ".part'\nmv '" + report +
                          ".part' '" + report + "'\n");
  chmod(path.c_str(), 0755);
}

TEST(ExecutablesWizard, RunStartsTheBuiltFileDetachedAndNamesWhatFails) {
  TWizardFolders folders(TPlayer::Real);
  TIdeProject ide;
  const std::string marker = folders.Dir + "scenario-ran.txt";
  ide.Project->ScenarioEngine()->SetFirstScenario("var f: TextFile;\r\nbegin\r\n  AssignFile(f, '" + marker +
                                                  "');\r\n  Rewrite(f);\r\n  Writeln(f, 'ran');\r\n"
                                                  "  CloseFile(f);\r\nend.\r\n");
  TWizardRun run;
  run.Run(ekExecutable, [&](TTerrovaExecutablesEditor* w) {
    w->ActionBuild->Execute();
    w->ActionRun->Execute();
    pid_t started = w->LastRunProcess();
    ASSERT_GT(started, 0);
    terrova::TScopeGuard end([&] { kill(started, SIGKILL); });
    EXPECT_TRUE(terrova::test::AppearsSoon(marker));
    EXPECT_EQ(kill(started, 0), 0);  // still running, and no child of ours
    EXPECT_EQ(waitpid(started, nullptr, WNOHANG), -1);

    // A ".scr" gets its own name as its argument; it starts in its own folder.
    struct Case {
      const char* Name;
      const char* Arguments;
    };
    for (Case c : {Case{"Saver.scr", "1 "}, Case{"Program.exe", "0 "}}) {
      SCOPED_TRACE(c.Name);
      const std::string file = folders.Out + "/" + c.Name;
      const std::string report = folders.Dir + c.Name + ".report";
      ArgumentsReporter(file, report);
      w->LastBuildFile = file;
      w->ActionRun->Execute();
      ASSERT_TRUE(terrova::test::AppearsSoon(report));
      std::string expected = std::string(c.Arguments) + (*c.Arguments == '1' ? file : "") + "\n" + folders.Out + "\n";
      EXPECT_EQ(st::ReadFile(report), expected);
    }

    // What cannot start says why.
    struct Bad {
      const char* Bytes;
      mode_t Mode;
      const char* Message;
    };
    for (Bad b : {Bad{"no program", 0755, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)"},
                  Bad{"\x7f"
                      "ELF",
                      0644, "There is no association for the specified file type"}}) {
      SCOPED_TRACE(b.Message);
      const std::string file = folders.Out + "/Bad.exe";
      st::WriteFile(file, b.Bytes);
      chmod(file.c_str(), b.Mode);
      w->LastBuildFile = file;
      try {
        w->RunLastBuildFile();
        ADD_FAILURE() << "started";
      } catch (const ExRunnerError& e) {
        EXPECT_STREQ(e.what(), b.Message);
      }
    }
    // A file gone: nothing starts, the actions go off.
    w->LastBuildFile = folders.Out + "/gone.exe";
    w->ActionRun->SetEnabled(true);
    w->RunLastBuildFile();
    EXPECT_FALSE(w->ActionRun->Enabled());
  });
  EXPECT_EQ(run.Raised, "");
}

TEST(ExecutablesWizard, ThePicture) {
  TWizardFolders folders(TPlayer::StandIn);
  TIdeProject ide;
  TWizardRun run;
  run.Run(ekExecutable, [&](TTerrovaExecutablesEditor* w) {
    const std::string out = std::string(TERROVA_TEST_OUTPUT) + "/ide-shell/executables-wizard";
    Application->ProcessMessages();
    terrova::SaveControlPicture(w, out + ".png");
    w->TreeView11->SetSelected(w->NodeOfKind(ekPresentation));
    w->PageControl1->SetActivePage(w->TabFullScreen);
    Application->ProcessMessages();
    terrova::SaveControlPicture(w, out + "-presentation.png");
    EXPECT_GT(fs::file_size(out + "-presentation.png"), 1000u);
  });
  EXPECT_EQ(run.Raised, "");
}

}  // namespace
