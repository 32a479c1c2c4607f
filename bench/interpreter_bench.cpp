// The p-code interpreter on five programs, each beside the same program in
// Lua 5.4 (run in the same benchmark run); the counter lua_ratio is our time
// over Lua's (below 1: faster than Lua).
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "ClassesComponents.h"
#include "ClassesStreams.h"
#include "QuillBind.h"
#include "QuillBinProg.h"
#include "QuillCompiler.h"
#include "QuillRunner.h"
#include "QuillScript.h"
#include "QuillWrapper.h"
#include "TypInfo.h"

namespace {

class TBenchHost : public TComponent {
  TR_CLASS(TBenchHost, TComponent)
  explicit TBenchHost(TComponent* AOwner) : TComponent(AOwner) {}
  Integer Add(Integer a, Integer b) { return a + b; }
};

}  // namespace

TR_CLASS_IMPL(TBenchHost) {}

namespace {

Integer Twice(Integer x) { return 2 * x; }

void RegisterBenchUnit() {
  static bool done = false;
  if (done) return;
  done = true;
  InitQuillScript();
  bind::Unit u("BenchHost");
  u.cls<TBenchHost>().method<&TBenchHost::Add>("Add", {"a", "b"});
  u.routine("Twice", &Twice, {"x"});
}

struct TProgram {
  const char* Pascal;
  const char* Lua;  // prints its own run time in seconds
};

const std::map<std::string, TProgram> kPrograms = {
    {"fib27",
     {"function Fib(n: Integer): Integer;\n"
      "begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2); end;\n"
      "procedure Main; begin Fib(27); end;\n"
      "begin Main; end.",
      "local function fib(n) if n < 2 then return n else return fib(n - 1) + fib(n - 2) end end\n"
      "local t = os.clock(); fib(27); print(os.clock() - t)"}},
    {"loop1e8",
     {"procedure Main; var i, j, n; begin n := 0;\n"
      "  for i := 1 to 10000 do for j := 1 to 10000 do n := n + 1; end;\n"
      "begin Main; end.",
      "local t = os.clock(); local n = 0\n"
      "for i = 1, 10000 do for j = 1, 10000 do n = n + 1 end end\n"
      "print(os.clock() - t)"}},
    {"concat",
     {"procedure Main; var i, s; begin s := ''; for i := 1 to 20000 do s := s + 'abc'; end;\n"
      "begin Main; end.",
      "local t = os.clock(); local s = ''\n"
      "for i = 1, 20000 do s = s .. 'abc' end\n"
      "print(os.clock() - t)"}},
    {"sieve",
     {"procedure Main; var flags: array[0..1000000]; i, j, count;\n"
      "begin\n"
      "  for i := 2 to 1000000 do flags[i] := True;\n"
      "  i := 2;\n"
      "  while i * i <= 1000000 do begin\n"
      "    if flags[i] then begin j := i * i; while j <= 1000000 do begin flags[j] := False; j := j + i; end; end;\n"
      "    i := i + 1;\n"
      "  end;\n"
      "  count := 0;\n"
      "  for i := 2 to 1000000 do if flags[i] then count := count + 1;\n"
      "end;\n"
      "begin Main; end.",
      "local t = os.clock(); local flags = {}\n"
      "for i = 2, 1000000 do flags[i] = true end\n"
      "local i = 2\n"
      "while i * i <= 1000000 do\n"
      "  if flags[i] then local j = i * i; while j <= 1000000 do flags[j] = false; j = j + i end end\n"
      "  i = i + 1\n"
      "end\n"
      "local count = 0\n"
      "for i = 2, 1000000 do if flags[i] then count = count + 1 end end\n"
      "print(os.clock() - t)"}},
    {"hostcalls1e6",
     {"procedure Main; var i, n; begin for i := 1 to 1000000 do n := Host.Add(i, 1); end;\n"
      "begin Main; end.",
      "local host = {}; function host:add(a, b) return a + b end\n"
      "local t = os.clock(); local n\n"
      "for i = 1, 1000000 do n = host:add(i, 1) end\n"
      "print(os.clock() - t)"}},
    {"globalcalls1e6",  // a global routine of the host, found through the global items
     {"procedure Main; var i, n; begin for i := 1 to 1000000 do n := Twice(i); end;\n"
      "begin Main; end.",
      "local function twice(x) return 2 * x end\n"
      "local t = os.clock(); local n\n"
      "for i = 1, 1000000 do n = twice(i) end\n"
      "print(os.clock() - t)"}},
};

// Lua's time for a program in seconds, measured once (0 when lua5.4 is missing).
double LuaSeconds(const std::string& name) {
  static std::map<std::string, double> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  std::string path = "/tmp/terrova_interpreter_bench_" + name + ".lua";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputs(kPrograms.at(name).Lua, f);
    std::fclose(f);
  }
  double seconds = 0;
  if (FILE* p = popen(("lua5.4 " + path + " 2>/dev/null").c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    pclose(p);
  }
  std::remove(path.c_str());
  return cache[name] = seconds;
}

void RunProgram(benchmark::State& state, const std::string& name) {
  RegisterBenchUnit();
  TBenchHost host(nullptr);
  TDelphiRunner runner(nullptr);
  IDispatch* d = nullptr;
  ObjectToDispatch(&host, d);
  runner.AddItem("Host", false, d);
  d->Release();
  runner.AddItem("", true, EmptyWrapperDispatch());
  TMemoryStream image;
  runner.Compiler = std::make_unique<THalCompiler>(&runner, kPrograms.at(name).Pascal, &image);
  runner.Compiler->Compile();
  runner.Program = std::make_unique<TBinProg>(image, &runner);
  double total = 0;
  for (auto _ : state) {
    const std::clock_t t0 = std::clock();  // processor time, as Lua's os.clock
    runner.Program->RunMain();
    total += double(std::clock() - t0) / CLOCKS_PER_SEC;
  }
  const double ours = total / double(state.iterations());
  const double lua = LuaSeconds(name);
  state.counters["lua_ms"] = lua * 1000;
  state.counters["lua_ratio"] = lua > 0 ? ours / lua : 0;
  runner.Program.reset();
  runner.ClearItems();
}

}  // namespace

BENCHMARK_CAPTURE(RunProgram, fib27, std::string("fib27"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, loop1e8, std::string("loop1e8"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(RunProgram, concat, std::string("concat"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, sieve, std::string("sieve"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(RunProgram, hostcalls1e6, std::string("hostcalls1e6"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, globalcalls1e6, std::string("globalcalls1e6"))->Unit(benchmark::kMillisecond)->Iterations(3);
