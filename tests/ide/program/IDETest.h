// What the IDE's tests share: the program's start-up, a folder of the test's
// own that is also the program folder of the settings, the demo project, and
// the forms the main block creates, the main window shown.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MainWin.h"
#include "SysUtils.h"

namespace it {

// The units as the program starts them (once for the whole test program).
void StartUp();

std::string DemoProject();
void WriteFile(const std::string& path, const AnsiString& bytes);
AnsiString ReadFile(const std::string& path);
void Pump();

// The forms of the main block, created with these arguments in a fresh
// folder that the settings take as the program folder, and whose "config"
// folder is the user's configuration while it runs; the main window is shown
// unless asked not to. Freed (last first) when it goes.
class TStartedIDE {
 public:
  explicit TStartedIDE(std::vector<AnsiString> args = {}, bool show = true, const std::string& folder = "");
  ~TStartedIDE();
  TStartedIDE(const TStartedIDE&) = delete;
  TStartedIDE& operator=(const TStartedIDE&) = delete;
  std::vector<std::string> ClassNames() const;
  TTerrovaMainWin* Main() const { return fMain; }
  // The folder of the run (with a trailing "/").
  const std::string& Folder() const { return fFolder; }

 private:
  std::vector<TComponent*> fCreated;
  TTerrovaMainWin* fMain = nullptr;
  std::string fFolder;
  std::optional<std::string> fUserConfig;  // XDG_CONFIG_HOME before
};

// A fresh folder for the running test (with a trailing "/").
std::string TestFolder();

}  // namespace it
