/*
 * Sends generated square waves through the outputs that TAudioOutput::Open makes from a
 * TAudioSink: a wave file, a capture in memory and the default device. Write counts frames, not
 * samples, so a stereo buffer holds two values for each frame counted. The results are read from
 * the file once the output is destroyed, or from the capture under its lock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "AudioOut.h"
#include "ClassesCore.h"
#include "MediaTestUtil.h"

using namespace terrova;

namespace {
// A square wave with a period of 40 frames, 20 at 8000 and 20 at -8000. Dividing by the channel
// count gives all samples of a frame the same value.
std::vector<int16_t> Tone(size_t frames, int channels) {
  std::vector<int16_t> s(frames * size_t(channels));
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t((i / size_t(channels)) % 40 < 20 ? 8000 : -8000);
  return s;
}
}  // namespace

TEST(AudioOut, AWaveFileHoldsWhatWasWritten) {
  std::string file = mediatest::TestFolder() + "tone.wav";
  std::vector<int16_t> tone = Tone(4000, 2);
  {
    auto out = TAudioOutput::Open(TAudioSink{TAudioSinkKind::WaveFile, file, nullptr}, 8000, 2);
    out->Write(tone.data(), 2000);
    // 2000 stereo frames are 4000 samples, so the second half starts there.
    out->Write(tone.data() + 4000, 2000);
    EXPECT_FALSE(std::filesystem::exists(file));  // written when the output closes
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A 44-byte header, then 4000 frames of 2 channels with 2 bytes each.
  ASSERT_EQ(bytes.size(), 44u + 16000u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  // Reads n bytes as a little-endian number, starting from the highest.
  auto le = [&](size_t at, int n) {
    Cardinal v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes[at + size_t(i)];
    return v;
  };
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
  EXPECT_EQ(le(4, 4), 36u + 16000u);
  EXPECT_EQ(le(22, 2), 2u);     // channels
  EXPECT_EQ(le(24, 4), 8000u);  // rate
  EXPECT_EQ(le(34, 2), 16u);    // bits
  EXPECT_EQ(le(40, 4), 16000u);
  EXPECT_EQ(std::memcmp(bytes.data() + 44, tone.data(), 16000), 0);
  if (mediatest::HaveTool("soxi")) {
    EXPECT_NEAR(std::stod(mediatest::Capture("soxi -D " + file)), 0.5, 1e-6);
  }
}

TEST(AudioOut, AWaveFileThatCannotBeCreatedRaises) {
  std::string file = mediatest::TestFolder() + "missing-folder/tone.wav";
  EXPECT_THROW(TAudioOutput::Open(TAudioSink{TAudioSinkKind::WaveFile, file, nullptr}, 8000, 1), EFCreateError);
}

TEST(AudioOut, MemoryOutputsKeepToRealTimeAndShareTheirCapture) {
  auto capture = std::make_shared<TAudioCapture>();
  std::vector<int16_t> tone = Tone(2205, 1);  // 0.1 s at 22050 Hz
  auto t0 = std::chrono::steady_clock::now();
  for (int pass = 0; pass < 2; ++pass) {
    auto out = TAudioOutput::Open(TAudioSink{TAudioSinkKind::Memory, "", capture}, 22050, 1);
    out->Write(tone.data(), tone.size());
    out->Drain();  // returns once the 0.1 s would have played
  }
  // Two passes of 0.1 s, with 5 ms of slack.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(195));
  std::lock_guard<std::mutex> g(capture->Lock);
  EXPECT_EQ(capture->Opens, 2);
  EXPECT_EQ(capture->SampleRate, 22050);
  EXPECT_EQ(capture->Channels, 1);
  // Opening again adds to the capture and does not clear it.
  EXPECT_EQ(capture->Samples.size(), 2 * tone.size());
}

TEST(AudioOut, TheDeviceOutputWorksWithoutASoundCard) {
  auto out = TAudioOutput::Open(TAudioSink{}, 44100, 2);
  ASSERT_NE(out, nullptr);
  std::vector<int16_t> tone = Tone(441, 2);
  out->Write(tone.data(), 441);
  out->Discard();
  out->Drain();
  // Without sound devices Open still gives a working output, but not a device one.
  if (!std::filesystem::exists("/dev/snd")) {
    EXPECT_FALSE(out->IsDevice());
  }
}
