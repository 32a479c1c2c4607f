// Start-up of a script run with every import unit of the kernel's model
// registered, beside Lua 5.4 in the same process: per run, a scripter made,
// an empty program compiled and run, the scripter freed; Lua makes a state,
// opens its libraries, runs "" and closes. The second case also hands the
// scripter the objects of a project without a view, as quill-run does.
// Counters: lua_ratio is our time over Lua's.
#include <benchmark/benchmark.h>

#include <chrono>

#include "ProgramUnits.h"
#include "QuillInit.h"
#include "QuillScripter.h"
#include "SGISProjectFile.h"
#include "SScenarioEngine.h"
#include "Variants.h"

#ifdef TERROVA_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

void Setup() {
  static bool done = [] {
    terrova::ModelUnits().Start();
    return true;
  }();
  (void)done;
}

// One empty script's run: false when it failed.
bool RunEmptyScript(TGISProject* project) {
  TQuillDelphiScripter scripter(nullptr);
  if (project) project->ScenarioEngine()->RegisterVarsOn(&scripter);
  scripter.Script()->SetText("begin\nend.\n");
  Variant result;
  try {
    scripter.Run(result);
  } catch (...) {
    return false;
  }
  return true;
}

#ifdef TERROVA_HAVE_LUA
bool RunEmptyLua() {
  lua_State* l = luaL_newstate();
  luaL_openlibs(l);
  bool ok = luaL_dostring(l, "") == LUA_OK;
  lua_close(l);
  return ok;
}
#endif

void EmptyScriptBesideLua(benchmark::State& state, bool withProject) {
  Setup();
  TGISProject project(nullptr);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    bool ok = RunEmptyScript(withProject ? &project : nullptr);
    const auto t1 = Clock::now();
#ifdef TERROVA_HAVE_LUA
    ok = RunEmptyLua() && ok;
#endif
    const auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("an empty run failed");
      break;
    }
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  if (n > 0) state.counters["quill_us"] = 1e6 * ours / n;
#ifdef TERROVA_HAVE_LUA
  if (n > 0 && theirs > 0) {
    state.counters["lua_us"] = 1e6 * theirs / n;
    state.counters["lua_ratio"] = ours / theirs;
  }
#endif
}

void BM_EmptyScriptStart(benchmark::State& state) { EmptyScriptBesideLua(state, false); }
BENCHMARK(BM_EmptyScriptStart)->Unit(benchmark::kMicrosecond);

void BM_EmptyScriptStartWithProject(benchmark::State& state) { EmptyScriptBesideLua(state, true); }
BENCHMARK(BM_EmptyScriptStartWithProject)->Unit(benchmark::kMicrosecond);

}  // namespace
