// A fresh, empty folder under the test output folder for the running test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

inline std::string IoTestFolder() {
  auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = TERROVA_TEST_OUTPUT;
  dir.append("/rtl/").append(t->test_suite_name()).append(".").append(t->name()).append("/");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
