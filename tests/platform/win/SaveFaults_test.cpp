// The wave file sink, failed at each step of its file replacement in turn:
// the old file stays whole and no temporary is left. The sink writes its file
// when it closes and cannot tell of a failure then.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AudioOut.h"
#include "MediaTestUtil.h"
#include "ReplaceFaultLoop.h"
#include "SysUtilsOS.h"

namespace {

using terrova::test::TSaveCase;

std::vector<int16_t> Samples(int v) { return std::vector<int16_t>(size_t(1000 * v), int16_t(1000 * v)); }

const TSaveCase kCases[] = {
    {"wave file sink", "tone.wav",
     [](const std::string& f, int v) {
       std::vector<int16_t> s = Samples(v);
       auto out =
           terrova::TAudioOutput::Open(terrova::TAudioSink{terrova::TAudioSinkKind::WaveFile, f, nullptr}, 8000, 1);
       out->Write(s.data(), s.size());
       return true;
     },
     [](const std::string& f, int v) {
       std::string bytes = terrova::ReadFileBytes(f);
       std::vector<int16_t> s = Samples(v);
       ASSERT_EQ(bytes.size(), 44 + 2 * s.size());
       EXPECT_EQ(bytes.substr(44), std::string(reinterpret_cast<const char*>(s.data()), 2 * s.size()));
     }},
};

TEST(SaveFaults, TheWaveFileSinkKeepsTheOldFileAtEveryFailingStep) {
  terrova::test::TFaultLoopOptions options;
  options.Silent = true;
  terrova::test::EverySaveCase(mediatest::TestFolder(), kCases, options);
}

}  // namespace
