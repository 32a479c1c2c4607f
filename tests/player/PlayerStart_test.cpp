// The run mode from the trailer at the end of the program's file, and the
// forms each mode creates.
#include <cstring>

#include "DialogService.h"
#include "PlayerAbout.h"
#include "PlayerForms.h"
#include "PlayerTest.h"
#include "SGISProjectFile.h"

namespace {

// A file of `body` bytes ending in a trailer with this marker and target kind.
AnsiString WithTrailer(size_t body, Integer marker, Integer target, Integer totalLength = 0) {
  // Value-initialising zeroes the fields not set below, so such a trailer has a kind but points to
  // no project data. The struct is appended as it lies in memory, which ties these files to the
  // program's own layout of TProjectTrailer.
  TProjectTrailer t{};
  t.Marker = marker;
  t.FileVersion = ProjectFileVersion;
  t.TargetKind = target;
  t.TotalLength = totalLength;
  AnsiString bytes(body, 'x');
  bytes.append(reinterpret_cast<const char*>(&t), sizeof t);
  return bytes;
}

TEST(PlayerRunMode, ComesFromTheTrailerAtTheEndOfTheFile) {
  struct Case {
    const char* what;
    AnsiString bytes;
    Integer mode;
  };
  // The kind comes back as stored, even 1010, but a wrong marker turns TargetPlayer into
  // TargetNone. The lengths test the edge: a body of 0 bytes leaves the trailer alone in the file
  // and still gives a mode, while 71 bytes are one short of the 72 a trailer takes.
  const Case cases[] = {
      {"player", WithTrailer(100, ProjectFileMagic, TargetPlayer), TargetPlayer},
      {"orvo", WithTrailer(100, ProjectFileMagic, TargetOrvo), TargetOrvo},
      {"screen saver", WithTrailer(0, ProjectFileMagic, TargetScreenSaver), TargetScreenSaver},
      {"presentation", WithTrailer(5, ProjectFileMagic, TargetPresentation), TargetPresentation},
      {"a kind outside the table", WithTrailer(100, ProjectFileMagic, 1010), 1010},
      {"another marker", WithTrailer(100, 51166, TargetPlayer), TargetNone},
      {"shorter than a trailer", AnsiString(71, '\0'), TargetNone},
      {"empty", AnsiString(), TargetNone},
  };
  std::string dir = pt::TestFolder();
  for (const Case& c : cases) {
    std::string file = dir + "/program";
    pt::WriteFile(file, c.bytes);
    EXPECT_EQ(terrova::player::RunModeOf(file), c.mode) << c.what;
  }
  // A file that cannot be opened counts as one without a trailer.
  EXPECT_EQ(terrova::player::RunModeOf(dir + "/missing"), TargetNone);
}

TEST(PlayerRunMode, ReadRunModeReadsTheProgramsOwnFile) {
  pt::StartUp();
  std::string file = pt::TestFolder() + "/program";
  pt::WriteFile(file, WithTrailer(10, ProjectFileMagic, TargetPresentation));
  terrova::player::SetProgramFile(file);
  ReadRunMode();
  EXPECT_EQ(terrova::player::RunMode(), TargetPresentation);
  // The second read must replace the presentation mode stored by the first, not leave it standing.
  terrova::player::SetProgramFile("");
  ReadRunMode();  // the test program carries no trailer
  EXPECT_EQ(terrova::player::RunMode(), TargetNone);
}

TEST(PlayerRunMode, ProjectFilesAreKnownByTheirExtensionInAnyCase) {
  for (const char* yes : {"a.jpj", "A.JPJ", "dir/b.Jpj", "x.y.jPJ"}) EXPECT_TRUE(IsPlayerFile(yes)) << yes;
  // Only the part after the last dot counts, so "a.jpj.bak" fails, and a bare "jpj" has no
  // extension at all.
  for (const char* no : {"a.jpjx", "jpj", "a.env", "a.", "", "a.jpj.bak"}) EXPECT_FALSE(IsPlayerFile(no)) << no;
}

TEST(PlayerStartRoutines, CreateTheFormsOfTheirModeInOrder) {
  using V = std::vector<std::string>;
  struct Case {
    Integer mode;
    V forms;
    bool inExe;
  };
  const Case cases[] = {
      {TargetNone, {"TTerrovaFormForPlayer", "TGISModule", "TPlayerAbout", "TProjectInfo", "TPlayerModule"}, false},
      {1010, {"TTerrovaFormForPlayer", "TGISModule", "TPlayerAbout", "TProjectInfo", "TPlayerModule"}, false},
      {TargetPlayer, {"TTerrovaFormForPlayer", "TGISModule", "TPlayerAbout", "TProjectInfo", "TPlayerModule"}, true},
      {TargetOrvo, {"TTerrovaFormForORVO", "TGISModule", "TProjectInfo", "TPlayerModule"}, true},
      {TargetPresentation,
       {"TTerrovaFormForPres", "TGISModule", "TPlayerAbout", "TProjectInfo", "TPlayerModule"},
       true},
  };
  // Before the run reads a header the project-title field is empty.
  const TProjectFileHeader saved = ProjectFileHeader;
  // The header is a global that other tests may have filled. Zeroing it makes the title expected
  // below independent of the order in which tests run.
  std::memset(&ProjectFileHeader, 0, sizeof ProjectFileHeader);
  for (const Case& c : cases) {
    // The flag starts as the opposite of what is expected, so a start routine that forgets to set
    // it fails here.
    terrova::player::SetProjectInExe(!c.inExe);
    // The forms are freed at the end of each pass, so the next mode starts from an application
    // without them.
    pt::TStartedForms forms(c.mode);
    EXPECT_EQ(forms.ClassNames(), c.forms) << c.mode;
    EXPECT_EQ(terrova::player::ProjectInExe(), c.inExe) << c.mode;
    ASSERT_TRUE(Application->MainForm()) << c.mode;
    EXPECT_EQ(Application->MainForm()->ClassName(), c.forms[0]) << c.mode;
    // With a project in the program the title is taken from the header, which was cleared above;
    // otherwise it is the fixed name.
    EXPECT_EQ(Application->Title(), c.inExe ? AnsiString() : AnsiString("Terrova Player")) << c.mode;
  }
  ProjectFileHeader = saved;
}

TEST(PlayerStartRoutines, TheScreenSaverCreatesNeitherAboutNorInformationAndKeepsTheFlag) {
  // Both values are tried, because a routine that set the flag would still pass with the one value
  // it happens to set.
  for (bool flag : {false, true}) {
    terrova::player::SetProjectInExe(flag);
    {
      // Its window reads the switch as it is made: without one it would ask for the configuration.
      TScriptedDialogs dialogs;  // the preview has no window to go into
      pt::TStartedForms forms(TargetScreenSaver, {"/p", "0"});
      EXPECT_EQ(forms.ClassNames(), (std::vector<std::string>{"TTerrovaFormForScr", "TGISModule", "TPlayerModule"}));
      EXPECT_EQ(terrova::player::ProjectInExe(), flag);
    }
  }
}

TEST(PlayerStartRoutines, AKindOutsideTheTableStartsThePlainPlayerWithoutAProject) {
  std::string file = pt::TestFolder() + "/program";
  pt::WriteFile(file, WithTrailer(100, ProjectFileMagic, 1010));
  EXPECT_EQ(terrova::player::RunModeOf(file), 1010);
  // The mode and the program file come from the same path, as in a real start. Mode 1010 falls
  // back to the plain player's routine, which must not look for a project in the file although its
  // marker is valid.
  pt::TStartedForms forms(terrova::player::RunModeOf(file), {}, file);
  auto* window = forms.Find<TTerrovaFormForPlayer>();
  ASSERT_TRUE(window);
  window->Show();
  pt::Pump();
  EXPECT_FALSE(terrova::player::ProjectInExe());
  EXPECT_EQ(window->Caption(), "Terrova Player");
  // The window still owns a working project object; it just has no layers.
  ASSERT_TRUE(window->Project());
  EXPECT_EQ(window->Earth->Layers()->Count(), 0);
  EXPECT_EQ(forms.Find<TPlayerAbout>()->Label1->Caption(), "Terrova Player");
}

}  // namespace
