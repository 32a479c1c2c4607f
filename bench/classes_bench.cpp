// TStringList from a script beside Free Pascal running the same program (see
// FpcPeer.h): 100,000 strings filled once, then sorted and taken through
// CommaText and back, several rounds.
#include "FpcPeer.h"

namespace {

constexpr int kStrings = 100000;
constexpr int kRounds = 5;

fpcpeer::TProgram Program() {
  const std::string fill = "  l := TStringList.Create;\n  for i := 1 to " + std::to_string(kStrings) +
                           " do\n    l.Add(IntToStr((i * 7919) mod 100003) + 'x y');\n";
  const std::string rounds = "  for r := 1 to " + std::to_string(kRounds) +
                             " do begin\n    l.Sorted := False;\n    l.Sort;\n    t := l.CommaText;\n"
                             "    l.Clear;\n    l.CommaText := t;\n  end;\n";
  return {"stringlist", "l, i, r, t", fill + rounds + "  l.Free;\n",
          "program bench_stringlist;\nuses Classes, SysUtils;\nvar l: TStringList; i, r: Integer; t: string;\nbegin\n" +
              fill + rounds + "  if l.Count = 0 then WriteLn('none');\n  l.Free;\nend.\n"};
}

void BM_StringListSortAndCommaText(benchmark::State& state) {
  fpcpeer::Compare(state, Program(), double(kStrings) * kRounds);
}

}  // namespace

BENCHMARK(BM_StringListSortAndCommaText)->Unit(benchmark::kMillisecond)->Iterations(3);
