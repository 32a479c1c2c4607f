// The quill-run tool as a whole process beside Lua 5.4: an empty script's
// start, run and exit (fork, exec, wait) with every import unit of the
// kernel's model registered, and the memory peak of SetLength on a long
// string (the child's maximum resident size over the string's size); and the
// one-time start-up of a fresh process, timed in a forked child that has
// started nothing yet. Counters: lua_ratio is our time over Lua's; peak_ratio
// the peak above an empty run's over the string's bytes.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CommonKernelInit.h"
#include "KernelForTerrovaInit.h"
#include "KernelImports.h"
#include "QuillInit.h"
#include "RtlInit.h"

namespace {

namespace fs = std::filesystem;

// quill-run of the same build (bin/ beside bench/), or the one QUILL_RUN names.
fs::path Tool() {
  if (const char* tool = std::getenv("QUILL_RUN")) return tool;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "quill-run";
}

fs::path Scratch(const std::string& name, const std::string& text) {
  const fs::path p = fs::temp_directory_path() / ("quillrun-bench-" + std::to_string(getpid()) + "-" + name);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

struct TChild {
  double Seconds = 0;
  long MaxRssKb = 0;
  bool Ok = false;
};

// Runs the program with one argument, output to /dev/null; its time and peak.
TChild RunChild(const std::string& program, const std::string& arg) {
  TChild r;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execlp(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.MaxRssKb = usage.ru_maxrss;
  r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

void BM_EmptyScriptProcess(benchmark::State& state) {
  const fs::path pas = Scratch("empty.pas", "begin\nend.\n");
  const fs::path lua = Scratch("empty.lua", "\n");
  const std::string tool = Tool().string();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const TChild q = RunChild(tool, pas.string());
    const TChild l = RunChild("lua5.4", lua.string());
    if (!q.Ok || !l.Ok) {
      state.SkipWithError("a run failed (quill-run built? lua5.4 installed?)");
      break;
    }
    ours += q.Seconds;
    theirs += l.Seconds;
  }
  if (state.iterations() > 0 && theirs > 0) {
    state.counters["quill_ms"] = 1000 * ours / double(state.iterations());
    state.counters["lua_ms"] = 1000 * theirs / double(state.iterations());
    state.counters["lua_ratio"] = ours / theirs;
  }
  fs::remove(pas);
  fs::remove(lua);
}
BENCHMARK(BM_EmptyScriptProcess)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_SetLengthPeak(benchmark::State& state) {
  const long n = long(state.range(0));
  const fs::path empty = Scratch("none.pas", "var s;\nbegin\n  SetLength(s, 0);\nend.\n");
  // From a short text the variable alone holds, so that the string grows in its own
  // buffer and the whole new length is written (a new buffer is zeroed by the
  // allocator and takes memory only where written).
  const fs::path pas = Scratch(
      "setlength.pas", "var s;\nbegin\n  s := 'x';\n  s := s + s;\n  SetLength(s, " + std::to_string(n) + ");\nend.\n");
  const std::string tool = Tool().string();
  double peak = 0;
  for (auto _ : state) {
    const TChild base = RunChild(tool, empty.string());
    const TChild run = RunChild(tool, pas.string());
    if (!base.Ok || !run.Ok) {
      state.SkipWithError("a run failed");
      break;
    }
    peak = std::max(peak, double(run.MaxRssKb - base.MaxRssKb) * 1024.0 / double(n));
  }
  state.counters["peak_ratio"] = peak;
  fs::remove(empty);
  fs::remove(pas);
}
BENCHMARK(BM_SetLengthPeak)->Arg(100000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The start-up steps of quill-run in a fresh process, in milliseconds: the
// run-time library and the GIS kernel, the engine, the project kernel, then
// the registration of every import unit of the kernel's model.
struct TStartSteps {
  double Kernel = 0, Engine = 0, Project = 0, Imports = 0;
};

bool StartInChild(TStartSteps& steps) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const auto t0 = Clock::now();
    InitRtl();
    InitKernelForTerrova();
    const auto t1 = Clock::now();
    InitScriptEngine();
    const auto t2 = Clock::now();
    InitCommonKernel();
    const auto t3 = Clock::now();
    InitKernelImports();
    const auto t4 = Clock::now();
    const TStartSteps s{ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t3, t4)};
    _exit(write(fds[1], &s, sizeof s) == sizeof s ? 0 : 1);
  }
  close(fds[1]);
  const bool read = pid > 0 && ::read(fds[0], &steps, sizeof steps) == sizeof steps;
  close(fds[0]);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_StartUpInFreshProcess(benchmark::State& state) {
  TStartSteps sum;
  for (auto _ : state) {
    TStartSteps s;
    if (!StartInChild(s)) {
      state.SkipWithError("the child's start-up failed");
      break;
    }
    sum.Kernel += s.Kernel;
    sum.Engine += s.Engine;
    sum.Project += s.Project;
    sum.Imports += s.Imports;
  }
  const double n = double(state.iterations());
  if (n == 0) return;
  state.counters["kernel_ms"] = sum.Kernel / n;
  state.counters["engine_ms"] = sum.Engine / n;
  state.counters["project_ms"] = sum.Project / n;
  state.counters["imports_ms"] = sum.Imports / n;
}
BENCHMARK(BM_StartUpInFreshProcess)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
