/*
 * Speaks through TSpVoice into a memory sink and judges the result by the captured samples and the
 * notifications. The fixture links the voice's events to its own logs, which fill only while
 * messages are pumped, whereas samples arrive in the background under the capture's lock. Tests
 * therefore start a speech, wait or pump up to a known point, then measure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "MediaTestUtil.h"
#include "SpeechLib.h"

using namespace terrova;

namespace {

class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves out the test body but TearDown still runs, with voice still null.
    if (!TSpVoice::ServiceAvailable()) GTEST_SKIP() << "espeak-ng has no voice data here";
    SpeechAudioSink() = TAudioSink{TAudioSinkKind::Memory, "", capture};
    voice = std::make_unique<TSpVoice>();
    voice->OnStartStream = MakeMethod<&Speech::Started>(this);
    voice->OnEndStream = MakeMethod<&Speech::Ended>(this);
    voice->OnAudioLevel = MakeMethod<&Speech::Level>(this);
  }
  void TearDown() override {
    // The voice goes first: its events point into this fixture and its sound goes to the capture.
    voice.reset();
    SpeechAudioSink() = TAudioSink{};
  }
  void Started(Integer n, Int64) { log.push_back("start " + std::to_string(n)); }
  void Ended(Integer n, Int64) { log.push_back("end " + std::to_string(n)); }
  void Level(Integer, Int64 position, Integer level) {
    levels.push_back(level);
    positions.push_back(position);
  }
  mediatest::TLevels Captured() {
    // The lock is a plain std::mutex, so neither this method nor CapturedSamples may be called by
    // code that already holds it.
    std::lock_guard<std::mutex> g(capture->Lock);
    return mediatest::Measure(capture->Samples, capture->SampleRate, capture->Channels);
  }
  size_t CapturedSamples() {
    std::lock_guard<std::mutex> g(capture->Lock);
    return capture->Samples.size();
  }

  // Shared with the sink, so the samples stay readable after the voice has finished.
  std::shared_ptr<TAudioCapture> capture = std::make_shared<TAudioCapture>();
  std::unique_ptr<TSpVoice> voice;
  std::vector<std::string> log;
  std::vector<Integer> levels;
  std::vector<Int64> positions;
};

}  // namespace

TEST_F(Speech, TheInstalledVoicesAreListed) {
  std::vector<TSpObjectToken> voices = voice->GetVoices();
  // Stops the test when the list is short, which also keeps voices[3] below in range.
  ASSERT_GT(voices.size(), 10u);
  bool english = false;
  for (const TSpObjectToken& t : voices) {
    EXPECT_FALSE(t.GetDescription().empty());
    english = english || t.GetDescription().find("English") != std::string::npos;
  }
  EXPECT_TRUE(english);
  voice->SetVoice(voices[3]);
  EXPECT_EQ(voice->Voice(), voices[3]);
}

TEST_F(Speech, SpeakingIsAsynchronousAndTellsItsProgress) {
  Integer n = voice->Speak("The quick brown fox jumps over the lazy dog.", SVSFlagsAsync);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(voice->IsSpeaking());
  EXPECT_TRUE(log.empty());  // notifications come through the message pump
  ASSERT_TRUE(voice->WaitUntilDone(mediatest::kHangMs));
  EXPECT_EQ(log, (std::vector<std::string>{"start 1", "end 1"}));
  mediatest::TLevels l = Captured();
  EXPECT_GT(l.Seconds, 1.0);
  EXPECT_LT(l.Seconds, 6.0);
  // A quarter of the whole length must be loud: for 3 s of speech, more than 0.75 s.
  EXPECT_GT(l.LoudSeconds, 0.5 * l.Seconds * 0.5);
  EXPECT_GT(l.Peak, 3000);
  // One level per block of about 50 ms, each 0..100, most of them heard.
  EXPECT_GT(levels.size(), size_t(l.Seconds * 10));
  EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [](Integer v) { return v >= 0 && v <= 100; }));
  EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 10);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST_F(Speech, RateAndVolumeShapeTheSound) {
  voice->SetRate(10);
  voice->SetVolume(50);
  voice->Speak("The quick brown fox jumps over the lazy dog.", SVSFDefault);  // waits
  mediatest::TLevels fast = Captured();
  {
    // Emptied between the two speeches, otherwise the second measure would include the fast one as
    // well.
    std::lock_guard<std::mutex> g(capture->Lock);
    capture->Samples.clear();
  }
  voice->SetRate(0);
  voice->SetVolume(100);
  voice->Speak("The quick brown fox jumps over the lazy dog.", SVSFDefault);
  mediatest::TLevels normal = Captured();
  // The limits leave room around the expected change: if normal speech lasts 3 s, the fast one
  // must stay under 2.1 s.
  EXPECT_LT(fast.Seconds, normal.Seconds * 0.7);
  EXPECT_LT(fast.Peak, normal.Peak * 0.7);
  // A rate above the range is cut to its upper end, 10.
  voice->SetRate(99);
  EXPECT_EQ(voice->Rate(), 10);
}

TEST_F(Speech, SkipEndsTheSpeechAndWhatWasQueued) {
  voice->Speak("This is a rather long sentence that would take several seconds to speak out loud.", SVSFlagsAsync);
  voice->Speak("And a second one.", SVSFlagsAsync);
  // Waits for both the start notice and the first samples, so that the skip hits a speech that is
  // really under way.
  ASSERT_TRUE(ProcessMessagesUntil([&] { return !log.empty() && CapturedSamples() > 0; }, mediatest::kHangMs));
  // Only a unit of sentences is accepted here; the refused call returns -1.
  EXPECT_EQ(voice->Skip("WORD", 1), -1);
  const size_t atSkip = CapturedSamples();
  // The count far exceeds what is there, so the result is the number really skipped: the sentence
  // being spoken and the queued one.
  EXPECT_EQ(voice->Skip("SENTENCE", 9000000), 2);
  ASSERT_TRUE(voice->WaitUntilDone(mediatest::kHangMs));
  // The second speech was never begun, so it leaves neither a start nor an end.
  EXPECT_EQ(log, (std::vector<std::string>{"start 1", "end 1"}));
  EXPECT_LE(CapturedSamples() - atSkip, mediatest::StopAllowance(capture->SampleRate, capture->Channels));
  EXPECT_FALSE(voice->IsSpeaking());
}

TEST_F(Speech, PauseHoldsTheSpeechUntilResumed) {
  voice->Speak("One two three four five six seven eight nine ten.", SVSFlagsAsync);
  ASSERT_TRUE(ProcessMessagesUntil([&] { return CapturedSamples() > 0; }, mediatest::kHangMs));
  voice->Pause();
  const size_t held = CapturedSamples();
  // A while in which a pause that does not hold would hand over far more than the block under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const size_t paused = CapturedSamples();
  EXPECT_LE(paused - held, mediatest::StopAllowance(capture->SampleRate, capture->Channels));
  // A paused voice still counts as speaking, since its stream has not ended.
  EXPECT_TRUE(voice->IsSpeaking());
  voice->Resume();
  ASSERT_TRUE(voice->WaitUntilDone(mediatest::kHangMs));
  EXPECT_GT(CapturedSamples(), paused);
  EXPECT_EQ(log.back(), "end 1");
}

TEST_F(Speech, ASwitchedOffServiceSpeaksNothing) {
  SetSpeechServiceEnabled(false);
  EXPECT_FALSE(TSpVoice::ServiceAvailable());
  EXPECT_TRUE(voice->GetVoices().empty());
  voice->Speak("Nothing.", SVSFlagsAsync);
  EXPECT_TRUE(voice->WaitUntilDone(mediatest::kHangMs));
  // The switch is global. The checks before it are EXPECTs, which do not leave the test, so a
  // failure still reaches this line.
  SetSpeechServiceEnabled(true);
  EXPECT_EQ(CapturedSamples(), 0u);
}
