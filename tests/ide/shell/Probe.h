// Starting the shell's probe program and reading what it prints.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace st {
class TProbe {
 public:
  explicit TProbe(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
      : TProbe(SHELL_PROBE, args, env) {}
  // Another program (a path, or a name looked up in PATH).
  TProbe(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env);
  ~TProbe();  // kills the probe when it still runs
  TProbe(const TProbe&) = delete;
  TProbe& operator=(const TProbe&) = delete;
  // The next line it prints, waiting up to ms while pump runs; empty when none came.
  std::string ReadLine(int ms, void (*pump)() = nullptr);
  // Its exit code, waiting up to ms while pump runs; -1 when it still runs.
  int Wait(int ms, void (*pump)() = nullptr);
  void Kill();

 private:
  pid_t fPid = -1;
  int fOut = -1;
  std::string fBuffer;
  int fStatus = -1;
};
}  // namespace st
