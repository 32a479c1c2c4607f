// Projects that run code when they open: the trust question, the rights of
// untrusted scenarios, and a first scenario that never ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ClassesStreams.h"
#include "QuillScripter.h"
#include "SScenarioEngine.h"
#include "ScenarioTest.h"
#include "ScenarioTrust.h"
#include "TestWaits.h"

namespace fs = std::filesystem;
using terrova::TScenarioTrust;
using terrova::TScenarioTrustQuestion;

namespace {
// Sets an environment variable while it lives.
class TEnvScope {
 public:
  TEnvScope(const char* name, const std::string& value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    setenv(name, value.c_str(), 1);
  }
  ~TEnvScope() {
    if (fOld) setenv(fName, fOld->c_str(), 1);
    else unsetenv(fName);
  }
  TEnvScope(const TEnvScope&) = delete;
  TEnvScope& operator=(const TEnvScope&) = delete;

 private:
  const char* fName;
  std::optional<std::string> fOld;
};

std::string Folder() {
  return (fs::path(TERROVA_TEST_OUTPUT) /
          (std::string("scenario-trust-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
      .string();
}
}  // namespace

class ScenarioTrustTest : public ScenarioTestBase {
 protected:
  ScenarioTrustTest()
      : fDir((fs::remove_all(Folder()), Folder())),
        fConfig("XDG_CONFIG_HOME", fDir + "/config"),
        fData("XDG_DATA_HOME", fDir + "/data") {
    fs::create_directories(fDir + "/project");
    fs::create_directories(fDir + "/outside");
  }
  ~ScenarioTrustTest() override { fs::remove_all(fDir); }

  // Saves a project whose first scenario is the text, and answers its file.
  std::string SaveProject(const AnsiString& scenario, const char* name = "p.jpj") {
    Project.ScenarioEngine()->SetFirstScenario(scenario);
    std::string path = fDir + "/project/" + name;
    Project.SaveToFile(path);
    Project.Clear();
    return path;
  }
  size_t TrustQuestions() const {
    size_t n = 0;
    for (const TDialogQuestion& q : Dialogs.Questions())
      n += q.Text.find("Do you trust this project?") != AnsiString::npos;
    return n;
  }
  bool Reported(const char* start) const {
    for (const kt::Message& m : Messages.Messages)
      if (m.Kind == 1 && m.Text.rfind(start, 0) == 0) return true;
    return false;
  }
  AnsiString WriteOutside() const {
    return "var F;\r\nbegin\r\n  AssignFile(F, '" + fDir +
           "/outside/out.txt');\r\n  Rewrite(F);\r\n  Writeln(F, 'x');\r\n"
           "  CloseFile(F);\r\n  Note(1);\r\nend.\r\n";
  }

  std::string fDir;
  TEnvScope fConfig, fData;
};

// Refused, the scenario runs without the rights and the refusal is told;
// trusted, it runs as before; the answer is kept for that file until it changes.
TEST_F(ScenarioTrustTest, AProjectFileAsksOnceAndKeepsTheAnswer) {
  struct Case {
    const char* What;
    AnsiString Scenario;
    const char* Refusal;
  } cases[] = {
      {"a library",
       "var h;\r\nbegin\r\n  h := 0;\r\n  h := LoadLibrary('libm.so.6');\r\n  if h <> 0 then Note(1);\r\nend.\r\n",
       "Access denied: LoadLibrary(\"libm.so.6\")"},
      {"a file outside", WriteOutside(), "Access denied: Rewrite \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(fDir + "/config");
    fs::remove(fDir + "/outside/out.txt");
    std::string path = SaveProject(c.Scenario);
    kt::gNotes.clear();
    Messages.Messages.clear();
    size_t asked = TrustQuestions();

    Dialogs.Answer(mrNo);
    Project.LoadFromFile(path, 0);
    EXPECT_EQ(TrustQuestions(), asked + 1);
    EXPECT_TRUE(Project.ScenarioEngine()->ScriptsLimited());
    EXPECT_TRUE(Reported(c.Refusal));
    EXPECT_FALSE(fs::exists(fDir + "/outside/out.txt"));
    EXPECT_EQ(Project.FileName(), path);

    Project.LoadFromFile(path, 0);  // the answer is kept: no question
    EXPECT_EQ(TrustQuestions(), asked + 1);
    EXPECT_TRUE(Project.ScenarioEngine()->ScriptsLimited());

    // A changed file is asked about again; trusted, it runs as before.
    Messages.Messages.clear();
    kt::gNotes.clear();
    path = SaveProject(c.Scenario + " ");
    Dialogs.Answer(mrYes);
    Project.LoadFromFile(path, 0);
    EXPECT_EQ(TrustQuestions(), asked + 2);
    EXPECT_FALSE(Project.ScenarioEngine()->ScriptsLimited());
    EXPECT_FALSE(Reported("Access denied"));
    EXPECT_EQ(kt::gNotes, std::vector<Integer>{1});
    Project.LoadFromFile(path, 2);
    EXPECT_EQ(TrustQuestions(), asked + 2);
  }
}

TEST_F(ScenarioTrustTest, TheSettingAnswersAndOnlyFilesAreAsked) {
  std::string path = SaveProject(WriteOutside());
  struct Case {
    TScenarioTrustQuestion Question;
    bool Limited;
  } cases[] = {{TScenarioTrustQuestion::Always, false}, {TScenarioTrustQuestion::Never, true}};
  for (const Case& c : cases) {
    TScenarioTrust().SetQuestion(c.Question);
    EXPECT_EQ(TScenarioTrust().Question(), c.Question);
    Project.LoadFromFile(path, 0);
    EXPECT_EQ(Project.ScenarioEngine()->ScriptsLimited(), c.Limited);
  }
  // Nothing runs at the open: nothing is asked, and the scenarios stay limited.
  TScenarioTrust().SetQuestion(TScenarioTrustQuestion::Ask);
  Project.LoadFromFile(path, 3);
  EXPECT_TRUE(Project.ScenarioEngine()->ScriptsLimited());
  // An image from elsewhere (a program built from a project) is the program's own.
  TMemoryStream image;
  {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    image.WriteBuffer(bytes.data(), LongInt(bytes.size()));
  }
  image.SetPosition(0);
  Project.LoadFromStream(&image, image.GetSize(), 0);
  EXPECT_FALSE(Project.ScenarioEngine()->ScriptsLimited());
  EXPECT_TRUE(fs::exists(fDir + "/outside/out.txt"));
  EXPECT_EQ(TrustQuestions(), 0u);
}

// Without a person the default (no) answers for that open only: the next open
// with a person asks.
TEST_F(ScenarioTrustTest, AnAnswerWithoutAPersonIsNotKept) {
  std::string path = SaveProject(WriteOutside());
  TDialogService* scripted = SetDialogService(nullptr);
  Project.LoadFromFile(path, 0);
  SetDialogService(scripted);
  EXPECT_TRUE(Project.ScenarioEngine()->ScriptsLimited());
  EXPECT_FALSE(fs::exists(fDir + "/outside/out.txt"));
  size_t asked = TrustQuestions();
  Dialogs.Answer(mrYes);
  Project.LoadFromFile(path, 0);
  EXPECT_EQ(TrustQuestions(), asked + 1);
  EXPECT_FALSE(Project.ScenarioEngine()->ScriptsLimited());
  EXPECT_TRUE(fs::exists(fDir + "/outside/out.txt"));
}

TEST_F(ScenarioTrustTest, TheSettingsFileKeepsWhatItCanRead) {
  std::string file = fDir + "/config/Terrova/scenario-trust";
  std::string project = SaveProject("begin end.");
  const std::string image = "image bytes";
  {
    TScenarioTrust t;
    EXPECT_EQ(t.SettingsFile(), file);
    EXPECT_EQ(t.Remembered(project, image), std::nullopt);
    t.Remember(project, image, true);
    t.Remember(fDir + "/project/other.jpj", image, false);
    t.SetQuestion(TScenarioTrustQuestion::Never);
  }
  TScenarioTrust back;
  EXPECT_EQ(back.Question(), TScenarioTrustQuestion::Never);
  EXPECT_EQ(back.Remembered(project, image), true);
  EXPECT_EQ(back.Remembered(fDir + "/project/../project/other.jpj", image), false);
  EXPECT_EQ(back.Remembered(project, "changed"), std::nullopt);
  // Lines it cannot read are skipped; the rest stays.
  {
    std::ofstream f(file, std::ios::app);
    f << "trusted short /x\nquestion sometimes\nnonsense\ntrusted " << std::string(64, 'a') << " relative\n";
  }
  TScenarioTrust damaged;
  EXPECT_EQ(damaged.Question(), TScenarioTrustQuestion::Never);
  EXPECT_EQ(damaged.Remembered(project, image), true);
}

// A first scenario that never ends: the program's events still run, and the
// stop command or Escape ends it; the open completes with the project loaded.
TEST_F(ScenarioTrustTest, ALoopingFirstScenarioIsStoppedAndTheProjectStaysOpen) {
  TScenarioTrust().SetQuestion(TScenarioTrustQuestion::Never);
  const AnsiString loop = "begin\r\n  while True do ;\r\nend.\r\n";
  std::string path = SaveProject(loop);
  QObject window;
  struct Case {
    const char* What;
    std::function<void()> Stop;
  } cases[] = {
      {"the stop command", [&] { QTimer::singleShot(0, [&] { Project.ScenarioEngine()->Stop(); }); }},
      {"Escape",
       [&] { QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    bool late = false;
    c.Stop();
    // Should the stop not get through, the test fails instead of hanging.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [&] {
      late = true;
      Project.ScenarioEngine()->Stop();
    });
    fallback.start(terrova::test::kHangMs);
    Project.LoadFromFile(path, 0);
    EXPECT_FALSE(late);
    EXPECT_EQ(Project.FileName(), path);
    EXPECT_EQ(Project.ScenarioEngine()->FirstScenario(), loop);
    EXPECT_FALSE(Project.ScenarioEngine()->Scripter()->IsRunning());
  }
}
