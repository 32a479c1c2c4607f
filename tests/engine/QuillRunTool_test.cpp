// The quill-run tool as a program: include files beside the script, errors
// reported once, output that survives a kill.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ChildProgram.h"
#include "RunnerTestUtil.h"

namespace fs = std::filesystem;

namespace {

// Gives a test an empty folder named after it and runs the tool there through a shell, with
// standard output, standard error and exit status kept apart.
class QuillRunTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(TERROVA_TEST_OUTPUT) / "quill-run" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Files left by an earlier run could otherwise be found in place of those the test writes.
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
    // The working folder is the test's folder and not scripts, so a file found beside the script
    // can be told from one found in the current folder. The single quotes keep paths with blanks
    // whole.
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
  // A decoy with the name of the real include file: taking it from the working folder would print
  // a different line.
  Write(dir / "part.inc", "procedure Hello; begin PrintLn('from the working folder'); end;\n");
  std::string err;
  int status = 0;
  EXPECT_EQ(Run("main.pas", err, status), "from the include\nand its .pas\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(status, 0);
}

TEST_F(QuillRunTool, AFailedArrayCreationIsReportedOnce) {
  // The array asks for 100,000,000 elements. Its creation on entering P has to fail after "before"
  // is printed, and "after" must not appear.
  Write(dir / "scripts" / "arrays.pas",
        "procedure P;\nvar a: array[0..99999999] of Integer;\nbegin\nend;\nbegin\n  PrintLn('before');\n  P;\n"
        "  PrintLn('after');\nend.\n");
  std::string err;
  int status = 0;
  EXPECT_EQ(Run("arrays.pas", err, status), "before\n");
  EXPECT_NE(status, 0);
  // One newline in the error output means that a single line was reported.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(": error: Error creating variant or safe array"), std::string::npos) << err;
  EXPECT_EQ(err.find("Syntax error"), std::string::npos) << err;
}

// Output redirected to a file goes out by line: a run killed later keeps it.
TEST_F(QuillRunTool, PrintedLinesSurviveAKill) {
  // The endless loop keeps the script from finishing, so the lines cannot reach the file through a
  // flush at exit.
  Write(dir / "scripts" / "loop.pas", "begin\n  PrintLn('started');\n  Writeln('and on');\n  while True do ;\nend.\n");
  const fs::path out = dir / "out.txt";
  const std::string tool = runner_test::QuillRunTool().string();
  const std::string script = (dir / "scripts" / "loop.pas").string();
  {
    terrova::test::TChildProgram run(tool, {script}, {{}, "", out.string()});
    EXPECT_EQ(terrova::test::LinesSoon(out.string(), 2, &run), "started\nand on\n");
    EXPECT_TRUE(run.Running());  // killed as it goes
  }
  EXPECT_EQ(runner_test::Slurp(out), "started\nand on\n");
}
