// Files of the running test: a fresh folder of its own under the test output
// (CTest runs each test in a process of its own, side by side), and whole-file
// writes and reads.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace terrova::test {

// GROUP/Suite.Name under the test output, made when missing (the "/" of
// parameterised names made "_"); no trailing "/".
inline std::string OwnTestFolder(const char* group) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  std::filesystem::path dir = std::filesystem::path(TERROVA_TEST_OUTPUT) / group / name;
  std::filesystem::create_directories(dir);
  return dir.string();
}

// The test's own folder as OwnTestFolder gives it, emptied.
inline std::string FreshTestFolder(const char* group) {
  const std::string dir = OwnTestFolder(group);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A fresh folder NAME.PID under the test output for what a test program or a
// suite shares before any test names one; gone with the object.
class TProcessFolder {
 public:
  explicit TProcessFolder(const std::string& name)
      : fPath((std::filesystem::path(TERROVA_TEST_OUTPUT) / (name + "." + std::to_string(::getpid()))).string()) {
    std::filesystem::remove_all(fPath);
    std::filesystem::create_directories(fPath);
  }
  ~TProcessFolder() {
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  TProcessFolder(const TProcessFolder&) = delete;
  TProcessFolder& operator=(const TProcessFolder&) = delete;
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

inline void WriteTestFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadTestFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace terrova::test
