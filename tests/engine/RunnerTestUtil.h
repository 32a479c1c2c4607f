// Small helpers of the script tests that run programs and read files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace runner_test {
std::string Slurp(const std::filesystem::path& p);  // empty when unreadable
// The stems of the files with that extension in dir, sorted.
std::vector<std::string> StemsIn(const std::filesystem::path& dir, const char* extension);
// Standard output of a shell command; its exit status through status.
std::string Capture(const std::string& cmd, int& status);
std::filesystem::path QuillRunTool();
}  // namespace runner_test
