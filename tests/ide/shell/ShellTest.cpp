#include "ShellTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Forms.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "VclInit.h"

namespace st {
void StartUp() {
  static bool started = [] {
    InitRtl();
    InitVcl();
    InitKernelForTerrova();
    Application->Initialize();
    // The main form is the program's, never a window under test.
    TForm* main;
    Application->CreateForm(main);
    return true;
  }();
  (void)started;
}

std::string TestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  std::filesystem::path dir = std::filesystem::path(TERROVA_TEST_OUTPUT) / "ide-shell" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

void WriteFile(const std::string& path, const AnsiString& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

AnsiString ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return AnsiString(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
}  // namespace st
