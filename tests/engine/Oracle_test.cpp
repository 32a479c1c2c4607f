// Free Pascal as an outside oracle: every program of the oracle folders
// (the language; the run-time library) runs through quill-run and, compiled by fpc -Mdelphi with a small prelude that
// gives it Print, PrintLn and ExceptionMessage, as a native program; both
// outputs must be equal. Skipped when fpc is missing.
//
// The programs keep to the common subset. These differences of the script
// language are expected and stay out of the comparison:
// - Integer operations wrap at 32 bits; fpc on a 64-bit target computes
//   expressions in 64 bits, so overflowing expressions differ.
// - shl and shr count modulo 32 and shr is a 32-bit logical shift.
// - Constant expressions are folded by the Variant operations.
// - raise takes a parenthesized message (raise('text')); fpc raises objects.
// - Sqr, Sqrt, Ln and ArcTan take the whole expression after their name.
// - Variables start Empty (fpc: 0 or ''), and Empty prints as ''.
// - A for loop leaves its variable at the first value past the limit.
// - String indexes outside 1..length raise "Range check error".
// - Values are Variants: '1' + 2 converts the string, Booleans are -1 and 0
//   as numbers, and a string mixed with a number is converted, not rejected.
// - except has no exception filters (no on E: Class do).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "RunnerTestUtil.h"

namespace fs = std::filesystem;
using runner_test::Capture;
using runner_test::Slurp;

namespace {

fs::path ScriptData() { return fs::path(TERROVA_TEST_DATA) / "script"; }

// Programs as "folder/name".
std::vector<std::string> OraclePrograms() {
  std::vector<std::string> all;
  for (const char* folder : {"oracle", "oracle-rtl"})
    for (const std::string& name : runner_test::StemsIn(ScriptData() / folder, ".pas"))
      all.push_back(std::string(folder) + "/" + name);
  return all;
}

std::string TestName(std::string s) {
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

bool HaveFpc() {
  static bool have = std::system("fpc -iV >/dev/null 2>&1") == 0;
  return have;
}

// What the script engine has built in, for the native program.
constexpr const char* kPrelude =
    "uses SysUtils, Variants;\n"
    "procedure Print(const v: Variant); begin Write(VarToStr(v)) end;\n"
    "procedure PrintLn(const v: Variant); begin Writeln(VarToStr(v)) end;\n"
    "function ExceptionMessage: string;\n"
    "begin\n"
    "  if ExceptObject is Exception then Result := Exception(ExceptObject).Message else Result := '';\n"
    "end;\n";

// The prelude goes after the program heading (the first line).
std::string WithPrelude(const std::string& source) {
  size_t eol = source.find('\n');
  if (eol == std::string::npos) return source;
  return source.substr(0, eol + 1) + kPrelude + source.substr(eol + 1);
}

class Oracle : public ::testing::TestWithParam<std::string> {};

TEST_P(Oracle, SameOutputAsFreePascal) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  fs::path script = ScriptData() / (GetParam() + ".pas");
  // Both programs run in a folder of their own (file routines write there).
  fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / ("oracle-" + TestName(GetParam()) + "-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  {
    std::ofstream f(dir / "prog.pas", std::ios::binary);
    f << WithPrelude(Slurp(script));
  }
  int status = 0;
  std::string log = Capture("cd '" + dir.string() + "' && fpc -Mdelphi -O1 -v0 -FE. -oprog prog.pas 2>&1", status);
  ASSERT_EQ(status, 0) << log;
  std::string expected = Capture("cd '" + dir.string() + "' && ./prog", status);
  ASSERT_EQ(status, 0);

  std::string got = Capture(
      "cd '" + dir.string() + "' && '" + runner_test::QuillRunTool().string() + "' '" + script.string() + "' 2>&1",
      status);
  EXPECT_EQ(status, 0) << got;
  EXPECT_EQ(got, expected);
  fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Programs, Oracle, ::testing::ValuesIn(OraclePrograms()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return TestName(i.param); });

}  // namespace
