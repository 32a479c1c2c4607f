// Times a script beside Free Pascal running the same program (compiled once
// with fpc -Mdelphi -O2, timed as a whole process) in the same benchmark run;
// the counter fpc_ratio is our time over Free Pascal's (0 when fpc is missing).
#pragma once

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

namespace fpcpeer {

// One program: its name, the script's variables and Main's body, and the
// Free Pascal program doing the same.
struct TProgram {
  std::string Name;
  std::string QuillVars;
  std::string QuillBody;
  std::string FpcSource;
};

// Seconds of one run of the script; negative when it fails.
inline double RunQuill(const TProgram& p) {
  static const bool started = [] {
    InitRtl();
    InitRtlImports();
    return true;
  }();
  (void)started;
  TQuillDelphiScripter s(nullptr);
  s.Script()->SetText("procedure Main;\r\nvar " + p.QuillVars + ";\r\nbegin\r\n" + p.QuillBody +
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

// The Free Pascal program, compiled once; empty when fpc is missing.
inline std::string CompileFpc(const TProgram& p) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("fpc-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path src = dir / (p.Name + ".pas");
  {
    std::ofstream f(src);
    f << p.FpcSource;
  }
  const std::string cmd =
      "cd '" + dir.string() + "' && fpc -Mdelphi -O2 -v0 -FE. -o" + p.Name + " '" + src.string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? (dir / p.Name).string() : std::string();
}

inline double RunFpc(const std::string& exe) {
  const auto t0 = std::chrono::steady_clock::now();
  const int status = std::system(("'" + exe + "' >/dev/null").c_str());
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return status == 0 ? t : -1;
}

// Runs both once per iteration; the counters give the time per call of the
// calls each run makes.
inline void Compare(benchmark::State& state, const TProgram& p, double calls) {
  const std::string fpc = CompileFpc(p);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double q = RunQuill(p);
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
  state.counters["quill_ns_per_call"] = 1e9 * ours / n / calls;
  state.counters["fpc_ns_per_call"] = 1e9 * theirs / n / calls;
  state.counters["fpc_ratio"] = theirs > 0 ? ours / theirs : 0;
}

}  // namespace fpcpeer
