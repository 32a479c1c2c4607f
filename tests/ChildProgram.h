// A program the test starts as a user would, without a screen, and waits on.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestWaits.h"

namespace terrova::test {

// Runs a program on the offscreen platform (unless the options' environment
// names another), its output and error output to /dev/null or to files;
// ends it (when it still runs) when it goes.
class TChildProgram {
 public:
  struct TOptions {
    std::vector<std::pair<std::string, std::string>> Env;
    std::string Stderr;  // a file for the error output, else /dev/null
    std::string Stdout;  // a file for the output, else /dev/null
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
      auto file = [null](const std::string& name) {
        int fd = name.empty() ? null : open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        return fd < 0 ? null : fd;
      };
      dup2(file(options.Stdout), 1);
      dup2(file(options.Stderr), 2);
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
  // Asks it to end (SIGTERM) and waits for that; the exit as WaitExit gives it.
  int Stop() {
    if (Running()) kill(fPid, SIGTERM);
    return WaitExit(kHangMs);
  }

 private:
  pid_t fPid = -1;
  int fStatus = -1;
};

// The file's text once it holds n whole lines (its writer is done with them),
// or what it holds when the child, if one is given, has ended first or after
// kHangMs.
inline std::string LinesSoon(const std::string& file, int n = 1, TChildProgram* child = nullptr) {
  auto read = [&] {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
  for (;;) {
    bool ended = child && !child->Running();
    std::string text = read();
    if (std::count(text.begin(), text.end(), '\n') >= n || ended || std::chrono::steady_clock::now() > end) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Whether the file comes with a whole line (a Writeln of the program done);
// false at once when the child given ends without it.
inline bool AppearsSoon(const std::string& file, TChildProgram* child = nullptr) {
  const std::string text = LinesSoon(file, 1, child);
  return std::count(text.begin(), text.end(), '\n') > 0;
}

// An X server of the test's own (no display where Xvfb is missing); the folder
// gets its display number and errors. It takes a number of the test process's
// own (the next when that one is taken), and does not reset when its last
// program ends: a reset refuses the programs that connect meanwhile.
class TXServer {
 public:
  explicit TXServer(const std::string& folder) : fErrors(folder + "/xvfb-errors.txt") {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
    const std::string number = folder + "/xvfb-display.txt";
    for (int n = 100 + ::getpid() % 400, tries = 0; tries < 50 && fDisplay.empty(); ++n, ++tries) {
      auto server = std::make_unique<TChildProgram>(
          "/usr/bin/Xvfb",
          std::vector<std::string>{":" + std::to_string(n), "-displayfd", "1", "-screen", "0", "640x480x24",
                                   "-nolisten", "tcp", "-noreset"},
          TChildProgram::TOptions{{}, fErrors, number});
      // The number comes once the server takes connections; a number taken ends it.
      const std::string text = LinesSoon(number, 1, server.get());
      const auto line = std::find(text.begin(), text.end(), '\n');
      if (line == text.end() || !server->Running()) continue;
      fDisplay = ":" + std::string(text.begin(), line);
      fServer = std::move(server);
    }
  }
  ~TXServer() {
    if (fServer) fServer->Stop();  // so that it removes its lock and socket
  }
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;
  // ":N", or empty without a server.
  const std::string& Display() const { return fDisplay; }
  // What the server wrote to its error output.
  std::string Errors() const {
    std::ifstream f(fErrors, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

 private:
  std::string fErrors;
  std::unique_ptr<TChildProgram> fServer;
  std::string fDisplay;
};

}  // namespace terrova::test
