// Runs a command-line tool of the test packages as an oracle: the input lines
// go to its standard input, its output lines come back. A missing tool fails
// the test with the package that brings it (scripts/install-deps.sh installs
// the test packages).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bt {

inline bool ToolInstalled(const std::string& tool) {
  return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// False (with a test failure) when the tool is missing or fails.
inline bool RunTool(const std::string& tool, const char* package, const std::string& args,
                    const std::vector<std::string>& input, std::vector<std::string>& output) {
  if (!ToolInstalled(tool)) {
    ADD_FAILURE() << tool << " is missing: install the package " << package << " (scripts/install-deps.sh)";
    return false;
  }
  const char* env = std::getenv("TERROVA_TEST_OUTPUT");
  const std::filesystem::path dir = env ? env : TERROVA_TEST_OUTPUT;
  std::filesystem::create_directories(dir);
  static int calls = 0;
  const std::filesystem::path file =
      dir / ("oracle_" + tool + "_" + std::to_string(getpid()) + "_" + std::to_string(++calls) + ".txt");
  {
    std::ofstream f(file);
    for (const std::string& line : input) f << line << "\n";
  }
  FILE* pipe = popen((tool + " " + args + " < '" + file.string() + "'").c_str(), "r");
  output.clear();
  bool ok = pipe != nullptr;
  if (pipe) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      output.emplace_back(line);
      while (!output.back().empty() && (output.back().back() == '\n' || output.back().back() == '\r'))
        output.back().pop_back();
    }
    ok = pclose(pipe) == 0;
  }
  std::filesystem::remove(file);
  EXPECT_TRUE(ok && output.size() == input.size()) << tool << " " << args;
  return ok && output.size() == input.size();
}

// A number as a script literal that reads back as the same double.
inline std::string ScriptNumber(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace bt
