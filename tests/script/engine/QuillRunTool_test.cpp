// The quill-run tool as a program: include files beside the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "RunnerTestUtil.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a folder named after it, with a scripts folder inside. The folder is emptied
// before a test and not after it, so the files of the last run stay for inspection.
class QuillRunTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(TERROVA_TEST_OUTPUT) / "quill-run" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir / "scripts");
  }
  void Write(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
  }
  // Runs the tool in the test's own folder on scripts/NAME; standard error goes to err.
  std::string Run(const char* name, std::string& err, int& status) {
    const fs::path errFile = dir / "err.txt";
    // The tool starts in the folder above the script, so the working folder and the script's
    // folder are different places for an include to be found.
    std::string out = runner_test::Capture("cd '" + dir.string() + "' && '" + runner_test::QuillRunTool().string() +
                                               "' 'scripts/" + name + "' 2>'" + errFile.string() + "'",
                                           status);
    err = runner_test::Slurp(errFile);
    return out;
  }
  fs::path dir;
};

}  // namespace

TEST_F(QuillRunTool, IncludeFilesAreFoundBesideTheScript) {
  Write(dir / "scripts" / "main.pas", "{$I part.inc}\n{$I more}\nbegin\n  Hello;\n  There;\nend.\n");
  Write(dir / "scripts" / "part.inc", "procedure Hello; begin PrintLn('from the include'); end;\n");
  Write(dir / "scripts" / "more.pas", "procedure There; begin PrintLn('and its .pas'); end;\n");
  // A decoy with the same name in the working folder: if it were picked, the first line printed
  // would differ. The other include, "more", has no extension and must resolve to more.pas.
  Write(dir / "part.inc", "procedure Hello; begin PrintLn('from the working folder'); end;\n");
  std::string err;
  int status = 0;
  EXPECT_EQ(Run("main.pas", err, status), "from the include\nand its .pas\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(status, 0);
}
