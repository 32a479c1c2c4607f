// Helpers of the sound and message tests: a fresh folder per test, outside
// tools (sox, midicsv) and a measure of captured samples.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestWaits.h"

namespace mediatest {

using terrova::test::kHangMs;

inline std::string TestFolder() {
  auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = TERROVA_TEST_OUTPUT;
  dir.append("/media/").append(t->test_suite_name()).append(".").append(t->name()).append("/");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What the command writes to standard output and standard error.
inline std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A number that follows the label in sox's "stat" report, NAN when absent.
inline double SoxStat(const std::string& report, const std::string& label) {
  size_t at = report.find(label);
  if (at == std::string::npos) return NAN;
  at = report.find(':', at);
  return at == std::string::npos ? NAN : std::strtod(report.c_str() + at + 1, nullptr);
}

struct TLevels {
  double Seconds = 0;
  int Peak = 0;        // largest absolute sample
  double Rms = 0;
  double LoudSeconds = 0;  // time in 10 ms blocks whose peak is above 1/100 of full scale
};

inline TLevels Measure(const std::vector<int16_t>& samples, int rate, int channels) {
  TLevels l;
  if (rate <= 0 || channels <= 0) return l;
  size_t frames = samples.size() / size_t(channels);
  l.Seconds = double(frames) / rate;
  double sum = 0;
  size_t block = size_t(rate / 100) * size_t(channels), loudBlocks = 0;
  for (size_t b = 0; b < samples.size(); b += block) {
    int peak = 0;
    for (size_t i = b; i < std::min(samples.size(), b + block); ++i) {
      int v = std::abs(int(samples[i]));
      peak = std::max(peak, v);
      sum += double(v) * v;
    }
    l.Peak = std::max(l.Peak, peak);
    if (peak > 327) ++loudBlocks;
  }
  l.Rms = samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
  l.LoudSeconds = double(loudBlocks) / 100;
  return l;
}

// The samples a voice may still hand over once told to pause or stop: the
// block it was writing then (espeak's blocks are 50 ms), with room to spare.
inline size_t StopAllowance(int rate, int channels) { return size_t(rate / 10) * size_t(channels); }

}  // namespace mediatest
