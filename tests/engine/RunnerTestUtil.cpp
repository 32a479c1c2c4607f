/*
 * Reads whole files, lists a folder's files by stem and runs shell commands, so that tests can
 * compare outputs with files.
 */
#include "RunnerTestUtil.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace runner_test {

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> StemsIn(const fs::path& dir, const char* extension) {
  std::vector<std::string> names;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == extension) names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Capture(const std::string& cmd, int& status) {
  std::string out;
  // Stays -1 when popen fails; otherwise it becomes pclose's wait status, so on Linux exit code 1
  // reads as 256.
  status = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = pclose(p);
  }
  return out;
}

fs::path QuillRunTool() { return fs::path(TERROVA_BINARY_DIR) / "bin" / "quill-run"; }

}  // namespace runner_test
