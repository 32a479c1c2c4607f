// A program the test starts as a user would, without a screen, and waits on.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace terrova::test {

// Starts a program on the offscreen platform, its output dropped; ends it
// (when it still runs) when it goes.
class TChildProgram {
 public:
  TChildProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    fPid = fork();
    if (fPid == 0) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~TChildProgram() {
    if (!Running()) return;
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
  }
  TChildProgram(const TChildProgram&) = delete;
  TChildProgram& operator=(const TChildProgram&) = delete;
  bool Running() {
    if (fEnded || fPid <= 0) return false;
    if (waitpid(fPid, nullptr, WNOHANG) == 0) return true;
    fEnded = true;
    return false;
  }

 private:
  pid_t fPid = -1;
  bool fEnded = false;
};

// Waits (at most 30 s) until the file exists.
inline bool AppearsSoon(const std::string& file) {
  for (int i = 0; i < 600; ++i) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace terrova::test
