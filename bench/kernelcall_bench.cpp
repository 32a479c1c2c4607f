// A bound kernel method called from a project's scenario in a loop, beside
// Lua 5.4 calling a C function that calls the same method with the same
// arguments (the engine a full userdata, its methods in the metatable, the
// arguments checked as Lua's own libraries check them). Both loops run in the
// same benchmark run; the counter lua_ratio is our time over Lua's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BenchProject.h"
#include "QuillScripter.h"
#include "SGISEngine.h"
#include "SScenarioEngine.h"

#ifdef TERROVA_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int kCalls = 1000000;

// One member, called the same way from both languages.
struct TCall {
  const char* Quill;  // the call in the scenario's loop
  const char* Lua;    // the call in Lua's loop
};

const TCall kIsLayerFile{"GISEngine.IsLayerFile('world.jlf')", "GISEngine:IsLayerFile('world.jlf')"};
const TCall kGeoAtPoint{"GISEngine.GetGeoAsTextAtPoint(320, 240)", "GISEngine:GetGeoAsTextAtPoint(320, 240)"};

// Seconds of one run of the loop as the project's scenario; negative when the script fails.
double RunQuill(TGScenarioEngine* se, const TCall& call) {
  const std::string text = "procedure Main;\r\nvar i, n;\r\nbegin\r\n  for i := 1 to " + std::to_string(kCalls) +
                           " do n := " + call.Quill + ";\r\nend;\r\nbegin\r\n  Main;\r\nend.\r\n";
  TQuillScripter::ClearErrorInfo();
  se->SetScriptText(text);
  const auto t0 = std::chrono::steady_clock::now();
  se->Run();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return TQuillScripter::GetErrorCode() == -1 ? s : -1;
}

#ifdef TERROVA_HAVE_LUA
const char* const kEngineMeta = "TGISEngine";

TGISEngine* CheckEngine(lua_State* L) { return *static_cast<TGISEngine**>(luaL_checkudata(L, 1, kEngineMeta)); }

int LuaIsLayerFile(lua_State* L) {
  TGISEngine* e = CheckEngine(L);
  size_t n = 0;
  const char* s = luaL_checklstring(L, 2, &n);
  lua_pushboolean(L, e->IsLayerFile(AnsiString(s, n)));
  return 1;
}

int LuaGetGeoAsTextAtPoint(lua_State* L) {
  TGISEngine* e = CheckEngine(L);
  const auto x = Integer(luaL_checkinteger(L, 2)), y = Integer(luaL_checkinteger(L, 3));
  const AnsiString r = e->GetGeoAsTextAtPoint(x, y);
  lua_pushlstring(L, r.data(), r.size());
  return 1;
}

// A Lua state whose global GISEngine is the engine, as a full userdata.
struct TLua {
  lua_State* L = luaL_newstate();
  explicit TLua(TGISEngine* engine) {
    luaL_openlibs(L);
    *static_cast<TGISEngine**>(lua_newuserdatauv(L, sizeof(TGISEngine*), 0)) = engine;
    luaL_newmetatable(L, kEngineMeta);
    const luaL_Reg methods[] = {
        {"IsLayerFile", &LuaIsLayerFile}, {"GetGeoAsTextAtPoint", &LuaGetGeoAsTextAtPoint}, {nullptr, nullptr}};
    luaL_newlib(L, methods);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "GISEngine");
  }
  ~TLua() { lua_close(L); }
  TLua(const TLua&) = delete;
  TLua& operator=(const TLua&) = delete;
};

// Seconds of one run of Lua's loop (compiled in the run, as ours is); negative when it fails.
double RunLua(TLua& lua, const TCall& call) {
  const std::string text = "local n\nfor i = 1, " + std::to_string(kCalls) + " do n = " + call.Lua + " end\nreturn n\n";
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = luaL_loadstring(lua.L, text.c_str()) == LUA_OK && lua_pcall(lua.L, 0, 1, 0) == LUA_OK;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  lua_settop(lua.L, 0);
  return ok ? s : -1;
}
#endif

void Compare(benchmark::State& state, const TCall& call) {
  TBenchProject& p = SharedBenchProject();
  TGScenarioEngine* se = p.Project.ScenarioEngine();
#ifdef TERROVA_HAVE_LUA
  TLua lua(se->GISEngine());
#endif
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double q = RunQuill(se, call);
    if (q < 0) {
      state.SkipWithError(("the scenario failed: " + TQuillScripter::GetErrorMessage()).c_str());
      return;
    }
    ours += q;
#ifdef TERROVA_HAVE_LUA
    const double l = RunLua(lua, call);
    if (l < 0) {
      state.SkipWithError("the Lua loop failed");
      return;
    }
    theirs += l;
#endif
  }
  const double n = double(state.iterations());
  state.counters["quill_ns_per_call"] = 1e9 * ours / n / kCalls;
  state.counters["lua_ns_per_call"] = 1e9 * theirs / n / kCalls;
  state.counters["lua_ratio"] = theirs > 0 ? ours / theirs : 0;  // 0: built without Lua
}

void BM_IsLayerFile1e6(benchmark::State& state) { Compare(state, kIsLayerFile); }
void BM_GetGeoAsTextAtPoint1e6(benchmark::State& state) { Compare(state, kGeoAtPoint); }

}  // namespace

BENCHMARK(BM_IsLayerFile1e6)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GetGeoAsTextAtPoint1e6)->Unit(benchmark::kMillisecond)->Iterations(5);
