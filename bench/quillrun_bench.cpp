// The quill-run tool as a whole process beside Lua 5.4: an empty script's
// start, run and exit (fork, exec, wait), and the memory peak of SetLength on
// a long string (the child's maximum resident size over the string's size).
// Counters: lua_ratio is our time over Lua's; peak_ratio the peak above an
// empty run's over the string's bytes.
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

}  // namespace
