// What the benchmarks that make their own files share: a folder of the run's
// own and the byte writer of binary fixtures.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ByteOrder.h"

namespace terrova::bench {

// Appends v to b, little-endian unless big.
template <class T> void Put(std::string& b, T v, bool big = false) {
  char t[sizeof(T)];
  if (big) terrova::StoreBE(t, v);
  else terrova::StoreLE(t, v);
  b.append(t, sizeof t);
}

// The folder prefix-PID in the temporary folder, made on first use and removed
// when the program ends (one per program).
inline const std::filesystem::path& Folder(const char* prefix) {
  static const std::filesystem::path* dir = [prefix] {
    auto* d = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        (std::string(prefix) + "-" + std::to_string(getpid())));
    std::filesystem::create_directories(*d);
    std::atexit([] { std::filesystem::remove_all(*dir); });
    return d;
  }();
  return *dir;
}

}  // namespace terrova::bench
