/*
 * Starts the runtime, form and kernel units for the shell's tests and gives them file helpers that
 * work under the "ide-shell" test folder.
 */
#include "ShellTest.h"

#include <gtest/gtest.h>

#include "Forms.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "TestFiles.h"
#include "VclInit.h"

namespace st {
void StartUp() {
  // A function-local static is initialized once, so each test may call this without starting the
  // units again.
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

std::string TestFolder() { return terrova::test::FreshTestFolder("ide-shell") + "/"; }

void WriteFile(const std::string& path, const AnsiString& bytes) { terrova::test::WriteTestFile(path, bytes); }

AnsiString ReadFile(const std::string& path) { return terrova::test::ReadTestFile(path); }
}  // namespace st
