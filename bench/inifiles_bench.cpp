// Settings files: write-through writes of TIniFile and loading files of many
// sections (the complexity fit shows the growth with the section count).
#include <benchmark/benchmark.h>

#include <string>

#include "IniFiles.h"
#include "SysUtilsOS.h"

namespace {
AnsiString BenchFile(const char* name) { return terrova::SettingsFolder() + name; }

// "[Section<i>]" with two keys each.
AnsiString ManySections(Int64 n) {
  AnsiString s;
  s.reserve(size_t(n) * 40);
  for (Int64 i = 0; i < n; ++i) {
    s += "[Section" + std::to_string(i) + "]\r\nName=Layer " + std::to_string(i) + "\r\nVisible=1\r\n";
  }
  return s;
}

// 500 writes through TIniFile, each one a whole atomic file update.
void IniFileWrites(benchmark::State& st) {
  AnsiString f = BenchFile("inifiles_bench_writes.ini");
  terrova::WriteFileAtomic(f, ManySections(20));
  for (auto _ : st) {
    TIniFile ini(f);
    for (int i = 0; i < 500; ++i) ini.WriteInteger("Section" + std::to_string(i % 20), "Left", i);
  }
  DeleteFile(f);
  st.SetItemsProcessed(st.iterations() * 500);
}
BENCHMARK(IniFileWrites)->Unit(benchmark::kMillisecond);

void MemIniFileLoad(benchmark::State& st) {
  AnsiString f = BenchFile("inifiles_bench_load.ini");
  terrova::WriteFileAtomic(f, ManySections(st.range(0)));
  for (auto _ : st) {
    TMemIniFile ini(f);
    benchmark::DoNotOptimize(ini.ReadString("Section0", "Name", ""));
  }
  DeleteFile(f);
  st.SetComplexityN(st.range(0));
}
BENCHMARK(MemIniFileLoad)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity();

// Opening with TIniFile and reading one value of the last section.
void IniFileLoadAndRead(benchmark::State& st) {
  AnsiString f = BenchFile("inifiles_bench_read.ini");
  terrova::WriteFileAtomic(f, ManySections(st.range(0)));
  AnsiString last = "Section" + std::to_string(st.range(0) - 1);
  for (auto _ : st) {
    TIniFile ini(f);
    benchmark::DoNotOptimize(ini.ReadString(last, "Name", ""));
  }
  DeleteFile(f);
  st.SetComplexityN(st.range(0));
}
BENCHMARK(IniFileLoadAndRead)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity();

// Looking up values in a loaded file.
void MemIniFileLookups(benchmark::State& st) {
  TMemIniFile ini("");
  TStringList lines;
  lines.SetText(ManySections(200000));
  ini.SetStrings(&lines);
  Int64 i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(ini.ReadString("SECTION" + std::to_string(i % 200000), "visible", ""));
    i += 7919;
  }
}
BENCHMARK(MemIniFileLookups);
}  // namespace
