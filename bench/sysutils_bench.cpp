// Format and FormatDateTime called 1,000,000 times from a script, beside Free
// Pascal running the same loop (compiled once with fpc -Mdelphi -O2, timed as
// a whole process) in the same benchmark run; the counter fpc_ratio is our
// time over Free Pascal's (0 when fpc is missing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ClassesLists.h"
#include "QuillScripter.h"
#include "RtlImports.h"
#include "RtlInit.h"

namespace {

constexpr int kCalls = 1000000;

struct TLoop {
  const char* Name;
  const char* Body;  // the statement of the loop, in both languages
};
const TLoop kFormat{"format", "s := Format('%d: %s %.2f|%5d', [i, 'abc', 1.5, 42])"};
const TLoop kFormatDateTime{"formatdatetime", "s := FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz ddd', d + i / 86400)"};

std::string Loop(const TLoop& loop) {
  return "  d := EncodeDate(2026, 3, 5);\n  for i := 1 to " + std::to_string(kCalls) + " do\n    " + loop.Body + ";\n";
}

// Seconds of one run of the loop as a script; negative when it fails.
double RunQuill(const TLoop& loop) {
  static const bool started = [] {
    InitRtl();
    InitRtlImports();
    return true;
  }();
  (void)started;
  TQuillDelphiScripter s(nullptr);
  s.Script()->SetText("procedure Main;\r\nvar i, s, d;\r\nbegin\r\n" + Loop(loop) +
                      "end;\r\nbegin\r\n  Main;\r\nend.\r\n");
  TQuillScripter::ClearErrorInfo();
  const auto t0 = std::chrono::steady_clock::now();
  try {
    Variant result;
    s.Run(result);
  } catch (...) {
    return -1;
  }
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return TQuillScripter::GetErrorCode() == -1 ? t : -1;
}

// The Free Pascal program of the loop, compiled once; empty when fpc is missing.
std::string FpcProgram(const TLoop& loop) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("sysutils-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path src = dir / (std::string(loop.Name) + ".pas");
  {
    std::ofstream f(src);
    f << "program bench_" << loop.Name << ";\nuses SysUtils;\nvar i: Integer; s: string; d: TDateTime;\nbegin\n"
      << Loop(loop) << "  if s = '' then WriteLn('none');\nend.\n";
  }
  const std::string exe = (dir / loop.Name).string();
  const std::string cmd = "cd '" + dir.string() + "' && fpc -Mdelphi -O2 -v0 -FE. -o" + loop.Name + " '" +
                          src.string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? exe : std::string();
}

double RunFpc(const std::string& exe) {
  const auto t0 = std::chrono::steady_clock::now();
  const int status = std::system(("'" + exe + "' >/dev/null").c_str());
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return status == 0 ? t : -1;
}

void Compare(benchmark::State& state, const TLoop& loop) {
  const std::string fpc = FpcProgram(loop);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double q = RunQuill(loop);
    if (q < 0) {
      state.SkipWithError(("the script failed: " + TQuillScripter::GetErrorMessage()).c_str());
      return;
    }
    ours += q;
    if (!fpc.empty()) {
      const double f = RunFpc(fpc);
      if (f < 0) {
        state.SkipWithError("the Free Pascal program failed");
        return;
      }
      theirs += f;
    }
  }
  const double n = double(state.iterations());
  state.counters["quill_ns_per_call"] = 1e9 * ours / n / kCalls;
  state.counters["fpc_ns_per_call"] = 1e9 * theirs / n / kCalls;
  state.counters["fpc_ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_Format1e6(benchmark::State& state) { Compare(state, kFormat); }
void BM_FormatDateTime1e6(benchmark::State& state) { Compare(state, kFormatDateTime); }

}  // namespace

BENCHMARK(BM_Format1e6)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FormatDateTime1e6)->Unit(benchmark::kMillisecond)->Iterations(5);
