// Compiling a generated 50,000-line script: routines with locals, loops,
// conditions, case statements, late-bound calls and expressions.
#include <benchmark/benchmark.h>

#include <string>

#include "ClassesStreams.h"
#include "QuillCompiler.h"
#include "QuillInit.h"
#include "RtlInit.h"
#include "SysUtils.h"

namespace {

// Ten lines a block; the routine body uses its own locals and the globals.
std::string GenerateScript(int lines) {
  std::string s = "var total, text, list;\n";
  int n = 1;
  int routine = 0;
  // n counts the lines written so far, ten per pass. For 50,000 lines the loop ends at n = 49991
  // after 4,999 routines, Work0 to Work4998.
  while (n + 12 < lines) {
    const std::string r = std::to_string(routine++);
    s += "function Work" + r + "(a; b: Integer = 2): Integer;\n";
    s += "var i, x;\nbegin\n";
    s += "  for i := 1 to a + b do x := x + i * 3 - (a div 2);\n";
    s += "  if x > 100 then Result := x mod 7 else Result := -x;\n";
    s += "  while x > 0 do begin x := x - 5; if x = 13 then break; end;\n";
    s += "  case x of 1..3: text := 'low'; 4, 5: text := 'mid' + IntToStr(x); else text := 'high'; end;\n";
    // The routine's number goes into the literal, so each routine gives the compiler a string of
    // its own.
    s += "  list := [x, a, 'item' + '" + r + "'];\n";
    s += "  Host.Items[x].Caption := text;\n";
    s += "end;\n";
    n += 10;
  }
  s += "begin\n";
  // Calls one routine in 50, which is 100 calls for 4,999 routines; b is left to its default of 2.
  for (int i = 0; i < routine; i += 50) s += "  total := total + Work" + std::to_string(i) + "(3);\n";
  s += "end.\n";
  return s;
}

void BM_Compile50kLines(benchmark::State& state) {
  InitRtl();
  InitScriptEngine();
  const int lines = 50000;
  const std::string source = GenerateScript(lines);
  for (auto _ : state) {
    // A new stream and compiler each pass, so output does not pile up across iterations.
    TMemoryStream out;
    THalCompiler c(nullptr, source, &out);
    c.Compile();
    benchmark::DoNotOptimize(out.Size());
  }
  // lines is the count for one iteration; the flag multiplies it by the iterations before dividing
  // by time.
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Compile50kLines)->Unit(benchmark::kMillisecond);

}  // namespace
