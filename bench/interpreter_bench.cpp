// The p-code interpreter beside Lua 5.4: each program and its Lua twin run
// as often in the same benchmark run, their results are compared, and the
// counter lua_ratio is our time over Lua's (below 1: faster than Lua).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
#include "QuillPascal.h"
#include "QuillRunner.h"
#include "QuillScript.h"
#include "QuillWrapper.h"
#include "TypInfo.h"

namespace {

// Compiles small script programs, runs them in the interpreter and checks each one against a Lua
// process doing the same work. RunProgram takes a key of kPrograms, compiles the script into a
// memory stream, loads that image as the runner's program and writes the Lua text to a temporary
// file. In each pass the script's output reaches TOutput through the print hook and is compared
// with what RunLua reads from the pipe. The host class and the routine Twice give two of the
// programs something native to call, so RegisterBenchUnit has to run before those are compiled.
// The print hook is shared state, replaced for the loop and put back afterwards.
class TBenchHost : public TComponent {
  TR_CLASS(TBenchHost, TComponent)
  explicit TBenchHost(TComponent* AOwner) : TComponent(AOwner) {}
  // Reached from scripts as Host.Add. The largest call in hostcalls1e6 is 1000000 + 1, far from
  // the limits of a 32-bit integer.
  Integer Add(Integer a, Integer b) { return a + b; }
};

}  // namespace

TR_CLASS_IMPL(TBenchHost) {}

namespace {

// A plain function without an object, so scripts call it unqualified. The last call of
// globalcalls1e6 gives 2000000.
Integer Twice(Integer x) { return 2 * x; }

// Runs its body once per process, although every benchmark calls it through RunProgram. The script
// system is initialised before the unit is built.
void RegisterBenchUnit() {
  static bool done = false;
  if (done) return;
  done = true;
  InitQuillScript();
  bind::Unit u("BenchHost");
  QB_METHOD(u.cls<TBenchHost>(), Add).names({"a", "b"});
  u.routine("Twice", &Twice, {"x"});
}

// Each program prints its result; the Lua program then prints its run time
// in seconds (processor time, without start-up).
struct TProgram {
  // Has to print one result and nothing else, because the whole gathered output is compared with
  // Lua's first line.
  std::string Pascal;
  // Has to print exactly the result line and then the seconds, in that order, as RunLua reads them
  // by position.
  std::string Lua;
};

// The sieve's statements, for the routine and the top-level forms.
const char* const kSievePascal =
    "  for i := 2 to 1000000 do flags[i] := True;\n"
    "  i := 2;\n"
    "  while i * i <= 1000000 do begin\n"
    "    if flags[i] then begin j := i * i; while j <= 1000000 do begin flags[j] := False; j := j + i; end; end;\n"
    "    i := i + 1;\n"
    "  end;\n"
    "  count := 0;\n"
    "  for i := 2 to 1000000 do if flags[i] then count := count + 1;\n"
    "  PrintLn(count);\n";

// The key serves three times: for the lookup with at(), which throws for an unknown key, in the
// name of the Lua file, and unquoted in the shell command, so keep it to letters, digits and
// underscores. The printed values also show that the work was done. In quicksort2e5 the generator
// runs through 0 to 65535, so a correct sort prints 199999 ordered pairs + 0 + 65535 = 265534.
const std::map<std::string, TProgram> kPrograms = {
    {"fib27",
     {"function Fib(n: Integer): Integer;\n"
      "begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2); end;\n"
      "procedure Main; begin PrintLn(Fib(27)); end;\n"
      "begin Main; end.",
      "local function fib(n) if n < 2 then return n else return fib(n - 1) + fib(n - 2) end end\n"
      "local t = os.clock(); print(fib(27)); print(os.clock() - t)"}},
    {"calls3e6",  // a small script function called in a loop
     {"function Inc1(x: Integer): Integer; begin Result := x + 1; end;\n"
      "procedure Main; var i, n; begin n := 0; for i := 1 to 3000000 do n := Inc1(n); PrintLn(n); end;\n"
      "begin Main; end.",
      "local function inc1(x) return x + 1 end\n"
      "local t = os.clock(); local n = 0\n"
      "for i = 1, 3000000 do n = inc1(n) end\n"
      "print(n); print(os.clock() - t)"}},
    {"loop3e7",
     {"procedure Main; var i, j, n; begin n := 0;\n"
      "  for i := 1 to 3000 do for j := 1 to 10000 do n := n + 1; PrintLn(n); end;\n"
      "begin Main; end.",
      "local t = os.clock(); local n = 0\n"
      "for i = 1, 3000 do for j = 1, 10000 do n = n + 1 end end\n"
      "print(n); print(os.clock() - t)"}},
    {"loop3e7_global",  // the same at top level: script globals, Lua globals
     {"var i, j, n; begin n := 0;\n"
      "  for i := 1 to 3000 do for j := 1 to 10000 do n := n + 1; PrintLn(n); end.",
      "local t = os.clock(); n = 0\n"
      "for i = 1, 3000 do for j = 1, 10000 do n = n + 1 end end\n"
      "print(n); print(os.clock() - t)"}},
    {"float3e6",
     {"procedure Main; var i, x; begin x := 0.0;\n"
      "  for i := 1 to 3000000 do x := x + i * 0.5 / (i + 1.0); PrintLn(x); end;\n"
      "begin Main; end.",
      "local t = os.clock(); local x = 0.0\n"
      "for i = 1, 3000000 do x = x + i * 0.5 / (i + 1.0) end\n"
      "print(x); print(os.clock() - t)"}},
    {"concat1e6",  // s := s + p grows s in place; Lua's idiom for this is table.concat
     {"procedure Main; var i, s; begin s := ''; for i := 1 to 1000000 do s := s + 'abc'; PrintLn(s[3000000]); end;\n"
      "begin Main; end.",
      "local t = os.clock(); local parts = {}\n"
      "for i = 1, 1000000 do parts[#parts + 1] = 'abc' end\n"
      "local s = table.concat(parts)\n"
      "print(s:sub(-1)); print(os.clock() - t)"}},
    {"sieve",
     {std::string("procedure Main; var flags: array[0..1000000]; i, j, count;\nbegin\n") + kSievePascal +
          "end;\nbegin Main; end.",
      "local t = os.clock(); local flags = {}\n"
      "for i = 2, 1000000 do flags[i] = true end\n"
      "local i = 2\n"
      "while i * i <= 1000000 do\n"
      "  if flags[i] then local j = i * i; while j <= 1000000 do flags[j] = false; j = j + i end end\n"
      "  i = i + 1\n"
      "end\n"
      "local count = 0\n"
      "for i = 2, 1000000 do if flags[i] then count = count + 1 end end\n"
      "print(count); print(os.clock() - t)"}},
    {"sieve_global",
     {std::string("var flags: array[0..1000000]; i, j, count;\nbegin\n") + kSievePascal + "end.",
      "local t = os.clock(); flags = {}\n"
      "for i = 2, 1000000 do flags[i] = true end\n"
      "i = 2\n"
      "while i * i <= 1000000 do\n"
      "  if flags[i] then j = i * i; while j <= 1000000 do flags[j] = false; j = j + i end end\n"
      "  i = i + 1\n"
      "end\n"
      "count = 0\n"
      "for i = 2, 1000000 do if flags[i] then count = count + 1 end end\n"
      "print(count); print(os.clock() - t)"}},
    {"quicksort2e5",  // recursive sort of pseudo-random numbers, then a check sum
     {"var a: array[0..199999];\n"
      "procedure Sort(lo, hi: Integer); var i, j, p, t;\n"
      "begin\n"
      "  i := lo; j := hi; p := a[(lo + hi) div 2];\n"
      "  while i <= j do begin\n"
      "    while a[i] < p do i := i + 1;\n"
      "    while a[j] > p do j := j - 1;\n"
      "    if i <= j then begin t := a[i]; a[i] := a[j]; a[j] := t; i := i + 1; j := j - 1; end;\n"
      "  end;\n"
      "  if lo < j then Sort(lo, j);\n"
      "  if i < hi then Sort(i, hi);\n"
      "end;\n"
      "procedure Main; var i, x, sum;\n"
      "begin\n"
      "  x := 1; for i := 0 to 199999 do begin x := (x * 75 + 74) mod 65537; a[i] := x; end;\n"
      "  Sort(0, 199999);\n"
      "  sum := 0; for i := 1 to 199999 do if a[i - 1] <= a[i] then sum := sum + 1;\n"
      "  PrintLn(sum + a[0] + a[199999]);\n"
      "end;\n"
      "begin Main; end.",
      "local a = {}\n"
      "local function sort(lo, hi)\n"
      "  local i, j = lo, hi; local p = a[(lo + hi) // 2]\n"
      "  while i <= j do\n"
      "    while a[i] < p do i = i + 1 end\n"
      "    while a[j] > p do j = j - 1 end\n"
      "    if i <= j then a[i], a[j] = a[j], a[i]; i = i + 1; j = j - 1 end\n"
      "  end\n"
      "  if lo < j then sort(lo, j) end\n"
      "  if i < hi then sort(i, hi) end\n"
      "end\n"
      "local t = os.clock()\n"
      "local x = 1; for i = 0, 199999 do x = (x * 75 + 74) % 65537; a[i] = x end\n"
      "sort(0, 199999)\n"
      "local sum = 0; for i = 1, 199999 do if a[i - 1] <= a[i] then sum = sum + 1 end end\n"
      "print(sum + a[0] + a[199999]); print(os.clock() - t)"}},
    {"hostcalls1e6",
     {"procedure Main; var i, n; begin for i := 1 to 1000000 do n := Host.Add(i, 1); PrintLn(n); end;\n"
      "begin Main; end.",
      "local host = {}; function host:add(a, b) return a + b end\n"
      "local t = os.clock(); local n\n"
      "for i = 1, 1000000 do n = host:add(i, 1) end\n"
      "print(n); print(os.clock() - t)"}},
    {"globalcalls1e6",  // a global routine of the host, found through the global items
     {"procedure Main; var i, n; begin for i := 1 to 1000000 do n := Twice(i); PrintLn(n); end;\n"
      "begin Main; end.",
      "local function twice(x) return 2 * x end\n"
      "local t = os.clock(); local n\n"
      "for i = 1, 1000000 do n = twice(i) end\n"
      "print(n); print(os.clock() - t)"}},
};

// The same result text: equal, or numbers equal to 12 digits.
bool SameResult(const std::string& a, const std::string& b) {
  // Results that are not numbers, such as the letter printed by concat1e6, can pass only here.
  if (a == b) return true;
  char* endA = nullptr;
  char* endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
  // An end pointer still at the start means that no number was read. The tolerance is relative to
  // the larger value: at 30000000 it is 0.00003, so counts that differ by one are still told
  // apart, while the last digits of float3e6 may be rounded differently. Two zeros pass because
  // the comparison includes equality.
  return endA != a.c_str() && endB != b.c_str() && std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
}

// One run of the Lua program: its result and its time (false when lua5.4 fails).
bool RunLua(const std::string& path, std::string& result, double& seconds) {
  // The shell's error text is discarded, so a missing lua5.4 shows up as empty output and a
  // non-zero exit status.
  FILE* p = popen(("lua5.4 " + path + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  char line[256];
  bool ok = std::fgets(line, sizeof line, p) != nullptr;
  if (ok) {
    // This is set even when a later step makes the function return false, so the caller may use it
    // only after true.
    result = line;
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
    // The conversion skips leading white space and reads the second printed line, the Lua
    // program's own time.
    ok = std::fscanf(p, "%lf", &seconds) == 1;
  }
  // pclose stands first so that the pipe is closed and the process waited for even when reading
  // failed.
  return pclose(p) == 0 && ok;
}

// The print hook points at an object of this type, which therefore has to live until the hook is
// put back.
struct TOutput {
  std::string Text;
  void Print(const AnsiString& text, Integer op) {
    // Text that arrives with an op below 1 is left out of the comparison.
    if (op >= 1) Text += text;
  }
};

// Ours and Lua's, each run as often; lua_ratio is our time over Lua's (below 1: faster).
void RunProgram(benchmark::State& state, const std::string& name) {
  RegisterBenchUnit();
  InitQuillPascal();
  // Declared before the runner, so it is destroyed after it.
  TBenchHost host(nullptr);
  TDelphiRunner runner(nullptr);
  IDispatch* d = nullptr;
  ObjectToDispatch(&host, d);
  runner.AddItem("Host", false, d);
  // Gives up this function's own reference; d is not used after this.
  d->Release();
  // Unlike Host, this item has no name and its flag is true: globalcalls1e6 finds Twice without a
  // qualifier through the global items.
  runner.AddItem("", true, EmptyWrapperDispatch());
  TMemoryStream image;
  runner.Compiler = std::make_unique<THalCompiler>(&runner, kPrograms.at(name).Pascal, &image);
  runner.Compiler->Compile();
  runner.Program = std::make_unique<TBinProg>(image, &runner);
  const std::string path = "/tmp/terrova_interpreter_bench_" + name + ".lua";
  // If the file cannot be written, nothing stops here; a failing Lua run later just leaves our
  // time without a partner.
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputs(kPrograms.at(name).Lua.c_str(), f);
    std::fclose(f);
  }
  TOutput out;
  TPrintHook old = SetPrintHook(MakeMethod<&TOutput::Print>(&out));
  double ours = 0, lua = 0;
  bool haveLua = true;
  for (auto _ : state) {
    out.Text.clear();
    // The interval ends before Lua is started, so waiting for the other process never counts as
    // ours.
    const std::clock_t t0 = std::clock();  // processor time, as Lua's os.clock
    runner.Program->RunMain();
    ours += double(std::clock() - t0) / CLOCKS_PER_SEC;
    std::string luaResult;
    double seconds = 0;
    // After the first failure haveLua stays false and no further process is started.
    if (haveLua && RunLua(path, luaResult, seconds)) {
      lua += seconds;
      if (!SameResult(out.Text, luaResult)) {
        // The message carries both results, and the break still leads through the clean-up below.
        state.SkipWithError(("results differ: " + out.Text + " / " + luaResult).c_str());
        break;
      }
    } else {
      haveLua = false;
    }
  }
  SetPrintHook(old);
  std::remove(path.c_str());
  // Keeps the divisor at 1 or more.
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["ours_ms"] = ours / n * 1000;
  state.counters["lua_ms"] = haveLua ? lua / n * 1000 : 0;
  // Both totals cover the same number of passes, so they divide directly: 0.6 s over 1.2 s gives
  // 0.5. A value of 0 means that there was no usable Lua time.
  state.counters["lua_ratio"] = haveLua && lua > 0 ? ours / lua : 0;
  // Locals are destroyed in reverse order, so the image would go before the runner. The program
  // built from it is dropped first, then the items, while the host still exists.
  runner.Program.reset();
  runner.ClearItems();
}

}  // namespace

// The pass count is fixed at three. The elapsed time the library reports includes the Lua process,
// so read the counters for the comparison.
BENCHMARK_CAPTURE(RunProgram, fib27, std::string("fib27"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, calls3e6, std::string("calls3e6"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, loop3e7, std::string("loop3e7"))->Unit(benchmark::kMillisecond)->Iterations(3);
// The loop body is that of loop3e7, so the difference between the two shows the cost of globals
// against locals.
BENCHMARK_CAPTURE(RunProgram, loop3e7_global, std::string("loop3e7_global"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, float3e6, std::string("float3e6"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, concat1e6, std::string("concat1e6"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, sieve, std::string("sieve"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, sieve_global, std::string("sieve_global"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, quicksort2e5, std::string("quicksort2e5"))->Unit(benchmark::kMillisecond)->Iterations(3);
// With a million calls, ours_ms reads directly as nanoseconds per loop pass: 80 ms is 80 ns.
BENCHMARK_CAPTURE(RunProgram, hostcalls1e6, std::string("hostcalls1e6"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(RunProgram, globalcalls1e6, std::string("globalcalls1e6"))->Unit(benchmark::kMillisecond)->Iterations(3);
