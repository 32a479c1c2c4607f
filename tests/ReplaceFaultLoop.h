// Runs a writer of a file once for every step of its file replacement that
// can fail: the n-th step fails, for n = 1, 2 ... until the writer gets
// through. After every failed run the file must be byte for byte what it was
// (or still missing), its folder must hold the same names as before (no
// temporary file left), and the writer must have reported the failure.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "ReplaceFaults.h"

namespace terrova::test {

struct TFaultLoopOptions {
  int Err = ENOSPC;    // the errno of the failing step
  size_t Piece = 512;  // writes go in pieces of at most this many bytes (0: whole)
  int MaxSteps = 100000;
  // The writer may fail without telling (a sink that writes its file when
  // it closes): a run in which a step failed counts as failed.
  bool Silent = false;
};

inline std::optional<std::string> FileContent(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::set<std::string> FolderNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

// write() saves file; it reports a failure by raising anything or, when it
// gives a bool, by false. Gives the number of steps of the run that got
// through (0 after a failed check).
template <class Writer>
int EveryReplacementFault(const std::string& file, Writer&& write, const TFaultLoopOptions& options = {}) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::absolute(fs::path(file)).parent_path();
  const std::optional<std::string> before = FileContent(file);
  const std::set<std::string> names = FolderNames(folder);
  for (int n = 1; n <= options.MaxSteps; ++n) {
    SCOPED_TRACE("the failing step: " + std::to_string(n));
    bool failed = false;
    int steps = 0;
    {
      TReplaceFaults faults(n, options.Err, options.Piece);
      try {
        if constexpr (std::is_same_v<decltype(write()), bool>) failed = !write();
        else write();
      } catch (...) {
        failed = true;
      }
      steps = faults.Steps();
      if (options.Silent && faults.Failed()) failed = true;
      if (failed != faults.Failed()) {
        ADD_FAILURE() << (failed ? "the writer failed where no step failed"
                                 : "the writer reported success although a step failed");
        return 0;
      }
    }
    if (!failed) {
      if (n == 1) {
        ADD_FAILURE() << "the writer did not replace the file through the shared replacement";
        return 0;
      }
      return steps;
    }
    if (FileContent(file) != before) {
      ADD_FAILURE() << "the old file changed";
      return 0;
    }
    if (FolderNames(folder) != names) {
      ADD_FAILURE() << "the folder's names changed (a temporary file was left?)";
      return 0;
    }
  }
  ADD_FAILURE() << "the writer did not get through in " << options.MaxSteps << " steps";
  return 0;
}

// A writer of one file: save writes version v (1 or 2) of its content and
// gives false or raises when it fails; check tells that the file holds
// version v; prepare, when given, makes what save reads.
struct TSaveCase {
  const char* what;
  const char* file;
  std::function<bool(const std::string& file, int v)> save;
  std::function<void(const std::string& file, int v)> check;
  std::function<void(const std::string& file)> prepare = {};
};

// Every case through EveryReplacementFault, over an old file and as a new
// file (a failed first save leaves no file), in fresh folders under folder.
template <class Cases>
void EverySaveCase(const std::string& folder, const Cases& cases, const TFaultLoopOptions& options = {}) {
  namespace fs = std::filesystem;
  for (bool old : {true, false}) {
    fs::path dir = fs::path(folder) / (old ? "over-old" : "new");
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const TSaveCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (old ? " over an old file" : " as a new file"));
      std::string f = (dir / c.file).string();
      if (c.prepare) c.prepare(f);
      if (old && !c.save(f, 1)) {
        ADD_FAILURE() << "the first save failed";
        continue;
      }
      EXPECT_GT(EveryReplacementFault(
                    f, [&] { return c.save(f, 2); }, options),
                3);
      c.check(f, 2);
    }
  }
}

}  // namespace terrova::test
