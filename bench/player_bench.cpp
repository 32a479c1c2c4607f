// From process start to the first painted frame: the player on the demo
// project and the IDE opening it as its last project, beside a minimal Qt
// Widgets program that shows one window, all on the same display platform
// (offscreen unless QT_QPA_PLATFORM says another). The first frame is the
// first flush of a top-level window that Qt's painting log reports on
// standard error; the IDE's first is its start-up dialog's, so its frame is
// the second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Starts the program and answers the seconds until its flush number `frame`
// (negative when it ended before); the program is ended then.
double SecondsToFrame(const std::string& program, const std::vector<std::string>& args, int frame) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  double seconds = -1;
  if (spawned == 0) {
    FILE* err = fdopen(pipeFds[0], "r");
    char line[4096];
    int flushes = 0;
    while (std::fgets(line, sizeof line, err))
      if (std::strstr(line, "qt.widgets.painting: Flushing top level") && ++flushes == frame) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        break;
      }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::fclose(err);
  } else {
    close(pipeFds[0]);
  }
  return seconds;
}

void UsePaintingLog() {
  setenv("QT_LOGGING_RULES", "qt.widgets.painting=true", 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void Run(benchmark::State& state, const std::string& program, const std::vector<std::string>& args, int frame = 1) {
  UsePaintingLog();
  for (auto _ : state) {
    double s = SecondsToFrame(program, args, frame);
    if (s < 0) {
      state.SkipWithError(("no painted frame from " + program).c_str());
      return;
    }
    state.SetIterationTime(s);
  }
}

void BM_PlayerDemoFirstFrame(benchmark::State& state) {
  Run(state, TERROVA_BINARY_DIR "/bin/TerrovaPlayer", {TERROVA_SOURCE_DIR "/data/demo/demo.jpj"});
}
// The IDE reopens its last project: a copy of the program in a folder of its
// own whose settings file names the demo project.
void BM_IDEDemoFirstFrame(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("terrova-ide-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(TERROVA_BINARY_DIR "/bin/Terrova", dir / "Terrova", fs::copy_options::overwrite_existing);
  std::ofstream(dir / "TerrovaSettings.log")
      << "[General]\nLoadLastProject=1\nLastProjectFile=" << TERROVA_SOURCE_DIR "/data/demo/demo.jpj\n";
  Run(state, (dir / "Terrova").string(), {}, 2);
  fs::remove_all(dir);
}
void BM_MinimalQtWindowFirstFrame(benchmark::State& state) {
  Run(state, TERROVA_BINARY_DIR "/bench/minimal_qt_window", {});
}
// The player and the minimal program in turns (P M, M P, P M ...), so that both
// see the machine alike and each follows either as often: the time is the
// player's, "ratio" the player's over the minimal one's.
void BM_PlayerBesideMinimalInTurns(benchmark::State& state) {
  UsePaintingLog();
  double player = 0, minimal = 0;
  bool playerFirst = true;
  auto runPlayer = [] {
    return SecondsToFrame(TERROVA_BINARY_DIR "/bin/TerrovaPlayer", {TERROVA_SOURCE_DIR "/data/demo/demo.jpj"}, 1);
  };
  auto runMinimal = [] { return SecondsToFrame(TERROVA_BINARY_DIR "/bench/minimal_qt_window", {}, 1); };
  for (auto _ : state) {
    double p, m;
    if (playerFirst) p = runPlayer(), m = runMinimal();
    else m = runMinimal(), p = runPlayer();
    playerFirst = !playerFirst;
    if (p < 0 || m < 0) {
      state.SkipWithError("no painted frame");
      return;
    }
    player += p, minimal += m;
    state.SetIterationTime(p);
  }
  state.counters["minimal_ms"] = 1000 * minimal / double(state.iterations());
  state.counters["ratio"] = player / minimal;
}
BENCHMARK(BM_PlayerDemoFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_IDEDemoFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_MinimalQtWindowFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PlayerBesideMinimalInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
