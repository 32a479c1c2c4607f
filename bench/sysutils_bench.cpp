// Format and FormatDateTime called 1,000,000 times from a script, beside Free
// Pascal running the same loop (see FpcPeer.h).
#include "FpcPeer.h"

namespace {

constexpr int kCalls = 1000000;

// Builds both sides from one loop text: the bare loop with its variable names for the script, and
// a whole program with typed declarations around it for Free Pascal.
fpcpeer::TProgram Loop(const char* name, const char* body) {
  const std::string loop =
      "  d := EncodeDate(2026, 3, 5);\n  for i := 1 to " + std::to_string(kCalls) + " do\n    " + body + ";\n";
  return {name, "i, s, d", loop,
          "program bench_" + std::string(name) + ";\nuses SysUtils;\nvar i: Integer; s: string; d: TDateTime;\nbegin\n" +
              loop + "  if s = '' then WriteLn('none');\nend.\n"};
}

void BM_Format1e6(benchmark::State& state) {
  fpcpeer::Compare(state, Loop("format", "s := Format('%d: %s %.2f|%5d', [i, 'abc', 1.5, 42])"), kCalls);
}
void BM_FormatDateTime1e6(benchmark::State& state) {
  // Adding i / 86400 moves the time on by one second a call, since TDateTime counts days: i = 3600
  // gives 01:00:00, and the million calls cross eleven midnights.
  fpcpeer::Compare(state, Loop("formatdatetime", "s := FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz ddd', d + i / 86400)"),
                   kCalls);
}

}  // namespace

BENCHMARK(BM_Format1e6)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FormatDateTime1e6)->Unit(benchmark::kMillisecond)->Iterations(5);
