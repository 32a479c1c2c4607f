// Tokenizing a generated 10 MB script, raw and through the preprocessor.
#include <benchmark/benchmark.h>

#include <string>

#include "QuillParser.h"

namespace {

// The text is generated once, on the first call, and kept until the program ends, so both
// benchmarks read the same bytes and SetSource can be given a pointer into it.
const std::string& Script() {
  static const std::string text = [] {
    const char* block =
        "procedure Step{N}(const Name: string; Count: Integer);\r\n"
        "var i, Total: Integer; Ratio: Double;\r\n"
        "begin\r\n"
        "  { sum the values } Total := 0;\r\n"
        "  for i := 1 to Count do Total := Total + i * $1F; // weights\r\n"
        "  Ratio := Total / 1.5e3 + 2.25;\r\n"
        "  (* report *) if Ratio > 10 then Print('Name: ' + Name + #13#10 + 'it''s done');\r\n"
        "  {$IFDEF WIN32} Total := Total div 2; {$ELSE} Total := 0; {$ENDIF}\r\n"
        "end;\r\n\r\n";
    std::string s;
    s.reserve(10u << 20);
    // The size is tested before each append, so the text ends with the first whole block that
    // reaches 10,485,760 bytes, slightly past the reserve.
    for (int n = 0; s.size() < (10u << 20); ++n) {
      std::string b = block;
      // Each block gets its own procedure name: Step0, Step1 and so on. The block must contain
      // {N}, or replace throws on npos.
      b.replace(b.find("{N}"), 3, std::to_string(n));
      s += b;
    }
    return s;
  }();
  return text;
}

class TRawParser : public TCustomZJParser {
 public:
  TRawParser() { InitPascalHandlers(); }
};

template <class P> void Tokenize(benchmark::State& state) {
  const std::string& text = Script();
  Integer tokens = 0;
  for (auto _ : state) {
    P p;
    p.SetSource(text.c_str());
    // Restarting the count on each pass makes the counter report the tokens of one pass, not their
    // sum.
    tokens = 0;
    while (p.NextToken() != ttEnd) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["tokens"] = tokens;
}

void BM_Tokenize(benchmark::State& state) { Tokenize<TRawParser>(state); }
void BM_Preprocess(benchmark::State& state) { Tokenize<TZJIncludeParser>(state); }

}  // namespace

BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preprocess)->Unit(benchmark::kMillisecond);
