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
#include <utility>
#include <vector>

namespace terrova::test {

// Runs a program on the offscreen platform (unless the options' environment
// names another), its output to /dev/null or the error output to a file;
// ends it (when it still runs) when it goes.
class TChildProgram {
 public:
  struct TOptions {
    std::vector<std::pair<std::string, std::string>> Env;
    std::string Stderr;  // a file for the error output, else /dev/null
  };
  TChildProgram(const std::string& program, const std::vector<std::string>& args, const TOptions& options) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    fPid = fork();
    if (fPid == 0) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      for (const auto& [name, value] : options.Env) setenv(name.c_str(), value.c_str(), 1);
      int null = open("/dev/null", O_WRONLY);
      int err = options.Stderr.empty() ? null : open(options.Stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 1);
      dup2(err < 0 ? null : err, 2);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  TChildProgram(const std::string& program, const std::vector<std::string>& args)
      : TChildProgram(program, args, TOptions{}) {}
  ~TChildProgram() {
    if (!Running()) return;
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
  }
  TChildProgram(const TChildProgram&) = delete;
  TChildProgram& operator=(const TChildProgram&) = delete;
  bool Running() { return WaitExit(0) == -1; }
  // Waits at most ms for the end: the exit code, 128 + the signal, or -1 while it runs.
  int WaitExit(int ms) {
    if (fPid <= 0) return 127;
    for (int waited = 0; fStatus == -1; waited += 20) {
      int status = 0;
      if (waitpid(fPid, &status, WNOHANG) == fPid)
        fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      else if (waited >= ms) break;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fStatus;
  }

 private:
  pid_t fPid = -1;
  int fStatus = -1;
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
