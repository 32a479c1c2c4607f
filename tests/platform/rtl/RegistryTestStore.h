// Points the settings store at a fresh folder for as long as it lives, so
// that no test reads or writes the user's own store.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

// The bytes of a file ("" when it is missing).
inline std::string TestFileText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TTestRegistryStore {
 public:
  TTestRegistryStore() {
    auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    fFolder = std::string(TERROVA_TEST_OUTPUT) + "/registry/" + (t ? t->test_suite_name() : "suite") + "." +
              (t ? t->name() : "all");
    std::filesystem::remove_all(fFolder);
    std::filesystem::create_directories(fFolder);
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) fOld = old;
    setenv("XDG_CONFIG_HOME", fFolder.c_str(), 1);
  }
  ~TTestRegistryStore() {
    if (fOld) setenv("XDG_CONFIG_HOME", fOld->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  TTestRegistryStore(const TTestRegistryStore&) = delete;
  TTestRegistryStore& operator=(const TTestRegistryStore&) = delete;

  const std::string& Folder() const { return fFolder; }
  std::string StoreFolder() const { return fFolder + "/Terrova"; }
  std::string StoreFile() const { return StoreFolder() + "/registry"; }

 private:
  std::string fFolder;
  std::optional<std::string> fOld;
};
