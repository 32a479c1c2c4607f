// Throughput of the memory and file streams and of zlib levels 6 and 9.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "ClassesStreams.h"
#include "ZLib.h"

namespace {
// Fills the block with short words and, on about one draw in twenty, a single random byte instead.
// The fixed seed gives the same bytes on each call, so runs of the same size stay comparable.
std::string Block(size_t size) {
  std::mt19937 rng(1);
  std::string s;
  const char* words[] = {"earth ", "layer ", "point ", "scale ", "\r\n"};
  while (s.size() < size) s += rng() % 20 ? words[rng() % 5] : std::string(1, char(rng()));
  // The last piece may overshoot the size; this cuts it off.
  s.resize(size);
  return s;
}

AnsiString BenchFile() { return terrova::SettingsFolder() + "streams_bench.tmp"; }

// Each iteration writes 4 MiB into a new stream, so the stream's growth is timed too: 262144
// writes at 16 bytes, 4 at 1 MiB.
void MemoryWrite(benchmark::State& st) {
  std::string b = Block(size_t(st.range(0)));
  for (auto _ : st) {
    TMemoryStream m;
    for (int i = 0; i < (1 << 22) / int(b.size()); ++i) m.WriteBuffer(b.data(), LongInt(b.size()));
    benchmark::DoNotOptimize(m.Memory());
  }
  st.SetBytesProcessed(st.iterations() * ((1 << 22) / b.size()) * b.size());
}
BENCHMARK(MemoryWrite)->Arg(16)->Arg(4096)->Arg(1 << 20);

void MemoryRead(benchmark::State& st) {
  TMemoryStream m;
  m.SetSize(1 << 22);
  std::string buf(size_t(st.range(0)), '\0');
  for (auto _ : st) {
    // Back to the start: the previous iteration left the position at the end, where the loop below
    // would stop at once.
    m.SetPosition(0);
    while (m.Read(buf.data(), LongInt(buf.size())) > 0) {
    }
  }
  st.SetBytesProcessed(st.iterations() * (1 << 22));
}
BENCHMARK(MemoryRead)->Arg(16)->Arg(4096)->Arg(1 << 20);

void FileWriteRead(benchmark::State& st) {
  std::string b = Block(size_t(st.range(0)));
  const int n = (1 << 22) / int(b.size());
  std::string buf(b.size(), '\0');
  for (auto _ : st) {
    {
      // The inner block destroys the writer before the reader opens the same file.
      TFileStream w(BenchFile(), fmCreate);
      for (int i = 0; i < n; ++i) w.WriteBuffer(b.data(), LongInt(b.size()));
    }
    TFileStream r(BenchFile(), fmOpenRead);
    for (int i = 0; i < n; ++i) r.ReadBuffer(buf.data(), LongInt(buf.size()));
  }
  DeleteFile(BenchFile());
  // Doubled, since each iteration writes the n blocks and reads them back.
  st.SetBytesProcessed(st.iterations() * n * int64_t(b.size()) * 2);
}
BENCHMARK(FileWriteRead)->Arg(512)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void Compress(benchmark::State& st) {
  std::string b = Block(1 << 22);
  for (auto _ : st) benchmark::DoNotOptimize(ZCompressStr(b, Integer(st.range(0))));
  st.SetBytesProcessed(st.iterations() * int64_t(b.size()));
}
BENCHMARK(Compress)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void Decompress(benchmark::State& st) {
  std::string b = Block(1 << 22);
  // Packed once, outside the timed loop; the rate below counts unpacked bytes, as in Compress.
  std::string z = ZCompressStr(b, 9);
  for (auto _ : st) {
    TStringStream src(z);
    TMemoryStream out;
    DecompressStream(&src, &out);
  }
  st.SetBytesProcessed(st.iterations() * int64_t(b.size()));
}
BENCHMARK(Decompress)->Unit(benchmark::kMillisecond);
}  // namespace
