// Cases run as script statements and as one program compiled by
// fpc -Mdelphi, whose printed texts must be the same; skipped when fpc is
// missing. A case that raises prints "raised" on both sides.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SysUtilsTest.h"

namespace oracle {

namespace fs = std::filesystem;

// One case: the statements before (may be empty) and the expression printed;
// Free Pascal's text when the two languages spell it apart.
struct TCase {
  const char* Setup;
  const char* Expr;
  const char* FpcSetup = nullptr;
  const char* FpcExpr = nullptr;
};
struct TGroup {
  const char* Name;
  std::vector<TCase> Cases;
};

// What both programs start with: Free Pascal's uses clause and routines,
// its typed variables and first statements, and the script's variables.
struct TLanguages {
  const char* FpcPrelude;
  const char* FpcVars;
  const char* FpcStart;
  const char* QuillVars;
};

inline std::string FpcProgram(const TGroup& g, const TLanguages& l) {
  std::ostringstream p;
  p << "program oracle;\n" << l.FpcPrelude << l.FpcVars << "begin\n" << l.FpcStart;
  for (const TCase& c : g.Cases) {
    const char* setup = c.FpcSetup ? c.FpcSetup : c.Setup;
    const char* expr = c.FpcExpr ? c.FpcExpr : c.Expr;
    p << "  try " << setup << (*setup ? "; " : "") << "Out(" << expr << ") except Out('raised') end;\n";
  }
  p << "end.\n";
  return p.str();
}

inline std::string QuillStatements(const TGroup& g) {
  std::ostringstream p;
  for (const TCase& c : g.Cases)
    p << "try " << c.Setup << (*c.Setup ? "; " : "") << "Keep(" << c.Expr << ") except Keep('raised') end;\r\n";
  return p.str();
}

inline bool HaveFpc() {
  static const bool have = std::system("fpc -iV >/dev/null 2>&1") == 0;
  return have;
}

// The program's lines, or the compiler's log as the one line when it fails.
inline std::vector<AnsiString> RunFpc(const std::string& source, const fs::path& dir) {
  {
    std::ofstream f(dir / "oracle.pas", std::ios::binary);
    f << source;
  }
  const std::string cmd =
      "cd '" + dir.string() + "' && fpc -Mdelphi -O1 -v0 -FE. -ooracle oracle.pas >build.log 2>&1 && ./oracle 2>&1";
  std::vector<AnsiString> lines;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
      AnsiString l = buf;
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      lines.push_back(l);
    }
    pclose(p);
  }
  return lines;
}

class FpcOracleTest : public SysUtilsTest {
 protected:
  void SetUp() override {
    SysUtilsTest::SetUp();
    fDir = fs::path(TERROVA_TEST_OUTPUT) / ("rtl-oracle-" + std::to_string(getpid()));
    fs::remove_all(fDir);
    fs::create_directories(fDir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fDir, ec);
    SysUtilsTest::TearDown();
  }

  void Compare(const TGroup& g, const TLanguages& l) {
    SCOPED_TRACE(g.Name);
    if (!HaveFpc()) GTEST_SKIP() << "fpc is missing (Debian package fp-compiler)";
    const std::vector<AnsiString> theirs = RunFpc(FpcProgram(g, l), fDir);
    ASSERT_EQ(theirs.size(), g.Cases.size()) << "the Free Pascal program did not run:\n" << FpcProgram(g, l);
    EXPECT_EQ(RunScript(QuillStatements(g), l.QuillVars), "");
    const std::vector<AnsiString> ours = KeptTexts();
    ASSERT_EQ(ours.size(), g.Cases.size());
    for (size_t i = 0; i < g.Cases.size(); ++i)
      EXPECT_EQ(ours[i], theirs[i]) << (*g.Cases[i].Setup ? g.Cases[i].Setup + std::string("; ") : "")
                                    << g.Cases[i].Expr;
  }

  fs::path fDir;
};

}  // namespace oracle
