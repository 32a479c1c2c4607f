// What the shell's tests share: the units started once and a folder per test.
#pragma once

#include <string>

#include "System.h"

namespace st {
void StartUp();
std::string TestFolder();  // a fresh, empty folder with a trailing "/"
void WriteFile(const std::string& path, const AnsiString& bytes);
AnsiString ReadFile(const std::string& path);
}  // namespace st
