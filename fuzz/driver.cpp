// Replays a fuzz target's corpus and a fixed set of mutations of it, so that
// the targets run under CTest without libFuzzer. Any crash or sanitizer report
// fails the test; exceptions the target lets through are reported too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
// For an empty vector data() may be null, so a target must check the size before it reads a byte.
void run(const std::vector<uint8_t>& in) { LLVMFuzzerTestOneInput(in.data(), in.size()); }
}

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(p)) {
      for (auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (std::filesystem::exists(p)) {
      files.push_back(p);
    }
    // Directory order is unspecified. All seeds draw from one generator, so without the sort the
    // same corpus could give different mutations on another machine.
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
      std::ifstream s(f, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>());
    }
  }
  // The empty input runs even when no corpus is named, and its mutations grow from nothing.
  seeds.emplace_back();
  std::mt19937 rng(12345);
  size_t runs = 0;
  for (auto& seed : seeds) {
    run(seed);
    ++runs;
    // The step keeps this to at most 64 prefixes: 640 bytes give step 11 and cuts 0, 11 and so on
    // to 638, 59 in all.
    for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 64) {
      run(std::vector<uint8_t>(seed.begin(), seed.begin() + cut));
      ++runs;
    }
    for (int m = 0; m < 400; ++m) {
      std::vector<uint8_t> v = seed;
      int edits = 1 + int(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        switch (rng() % 4) {
          case 0: if (!v.empty()) v[rng() % v.size()] ^= uint8_t(1u << (rng() % 8)); break;
          case 1: if (!v.empty()) v[rng() % v.size()] = uint8_t(rng()); break;
          // An empty vector must skip the modulo, which would divide by zero.
          case 2: v.insert(v.begin() + (v.empty() ? 0 : rng() % v.size()), uint8_t(rng())); break;
          case 3: if (!v.empty()) { static const uint8_t big[] = {0xFF, 0xFF, 0xFF, 0x7F};
                    // Overwrites up to four bytes with 0x7FFFFFFF in little-endian order, clipped
                    // at the end: two bytes before the end only FF FF is written.
                    size_t at = rng() % v.size();
                    for (size_t k = 0; k < 4 && at + k < v.size(); ++k) v[at + k] = big[k]; } break;
        }
      }
      run(v);
      ++runs;
    }
  }
  std::printf("%zu inputs replayed\n", runs);
  return 0;
}
