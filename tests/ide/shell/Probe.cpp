/*
 * Runs a child program with its standard output on a pipe, and reads that output by lines or waits
 * for the exit, each under a deadline. fBuffer carries unread bytes from one ReadLine to the next.
 * fStatus stays negative until the child has been reaped; Kill and Wait check it first, so a pid
 * that may have been reused is not touched.
 */
#include "Probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>

extern char** environ;

namespace st {
namespace {
using Clock = std::chrono::steady_clock;
int Remaining(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}
}  // namespace

TProbe::TProbe(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 1 survives the exec, while the pipe's own ends close through O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The given settings take the place of the inherited ones of their names.
  std::vector<std::string> envStrings(env.begin(), env.end());
  for (char** e = environ; *e; ++e) {
    std::string_view name(*e, std::strcspn(*e, "="));
    bool given = false;
    // Compares up to and including the '=', so a given PATH=x replaces PATH but not PATHEXT.
    for (const std::string& g : env) given = given || g.compare(0, name.size() + 1, std::string(name) + "=") == 0;
    if (!given) envStrings.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&fPid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) fPid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  fOut = pipeFds[0];
}

TProbe::~TProbe() {
  Kill();
  if (fOut >= 0) ::close(fOut);
}

void TProbe::Kill() {
  if (fPid <= 0 || fStatus >= 0) return;
  ::kill(fPid, SIGKILL);
  int status;
  ::waitpid(fPid, &status, 0);
  fStatus = 128 + SIGKILL;
}

std::string TProbe::ReadLine(int ms, void (*pump)()) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    size_t nl = fBuffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = fBuffer.substr(0, nl);
      fBuffer.erase(0, nl + 1);
      return line;
    }
    if (fOut < 0 || Remaining(end) == 0) return {};
    if (pump) pump();
    pollfd p{fOut, POLLIN, 0};
    // With a pump, poll waits 10 ms at most so that pump keeps running.
    if (::poll(&p, 1, pump ? 10 : Remaining(end)) <= 0) continue;
    char piece[512];
    ssize_t n = ::read(fOut, piece, sizeof piece);
    // At the end of output, text without a final newline stays in fBuffer and isn't returned.
    if (n <= 0) return {};
    fBuffer.append(piece, size_t(n));
  }
}

int TProbe::Wait(int ms, void (*pump)()) {
  if (fStatus >= 0 || fPid <= 0) return fStatus;
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status;
    if (::waitpid(fPid, &status, WNOHANG) == fPid) {
      // Death by a signal gives 128 plus its number: SIGKILL, 9, gives 137.
      fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return fStatus;
    }
    if (Remaining(end) == 0) return -1;
    if (pump) pump();
    ::usleep(5000);
  }
}
}  // namespace st
