// Cases that run as script statements and as one program compiled by
// fpc -Mdelphi: each case prints one line on both sides, "raised" when it
// raises. The Free Pascal side is skipped when fpc is missing.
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

#include "SysUtils.h"

namespace oracle {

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

// The program: prelude (uses clause and the procedure Out), variables, the
// statements run first, then the cases.
inline std::string FpcProgram(const TGroup& g, const char* prelude, const char* vars, const char* first = "") {
  std::ostringstream p;
  p << "program oracle;\n" << prelude << vars << "begin\n" << first;
  for (const TCase& c : g.Cases) {
    const char* setup = c.FpcSetup ? c.FpcSetup : c.Setup;
    const char* expr = c.FpcExpr ? c.FpcExpr : c.Expr;
    p << "  try " << setup << (*setup ? "; " : "") << "Out(" << expr << ") except Out('raised') end;\n";
  }
  p << "end.\n";
  return p.str();
}

// The same cases as script statements keeping what they print.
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

// The program's lines (none when it does not compile; build.log in dir tells why).
inline std::vector<AnsiString> RunFpc(const std::string& source, const std::filesystem::path& dir) {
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

// A folder of the test's own for the compiler's files, removed afterwards.
class TFolder {
 public:
  explicit TFolder(const std::string& name)
      : fPath(std::filesystem::path(TERROVA_TEST_OUTPUT) / (name + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(fPath);
    std::filesystem::create_directories(fPath);
  }
  ~TFolder() {
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  const std::filesystem::path& Path() const { return fPath; }

 private:
  std::filesystem::path fPath;
};

// Runs program under Free Pascal and the group's statements through run
// (which answers the error that ended the run, empty when none), then
// compares each case's line with the texts kept() answers.
template <class Run, class Kept>
void Compare(const TGroup& g, const std::string& program, const std::filesystem::path& dir, Run run, Kept kept) {
  SCOPED_TRACE(g.Name);
  if (!HaveFpc()) GTEST_SKIP() << "fpc is missing (Debian package fp-compiler)";
  const std::vector<AnsiString> theirs = RunFpc(program, dir);
  if (theirs.size() != g.Cases.size()) {
    std::ifstream log(dir / "build.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    FAIL() << "the Free Pascal program did not run:\n" << program << "\n" << text;
  }
  EXPECT_EQ(run(QuillStatements(g)), "");
  const std::vector<AnsiString> ours = kept();
  ASSERT_EQ(ours.size(), g.Cases.size());
  for (size_t i = 0; i < g.Cases.size(); ++i)
    EXPECT_EQ(ours[i], theirs[i]) << (*g.Cases[i].Setup ? g.Cases[i].Setup + std::string("; ") : "")
                                  << g.Cases[i].Expr;
}

}  // namespace oracle
