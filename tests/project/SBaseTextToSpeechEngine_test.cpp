/*
 * Speaks text through the speech component and checks its events, settings and sound. The fixture
 * redirects the global speech sink to memory, logs the component's events in order and collects
 * kernel messages. Speech runs on while the test continues, so tests pump messages until enough
 * end events have arrived, and they count captured samples to see whether sound really stopped.
 * Switching the speech service off has to happen before the engine is created, because the
 * constructor already reports a missing service.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/win/MediaTestUtil.h"
#include "ClassesStreams.h"
#include "GIS_KernelServices.h"
#include "SBaseTextToSpeechEngine.h"

using namespace terrova;

namespace {

// Keeps the order of the component's events.
struct TEventLog {
  // The engine that every event must name as its sender. It has to be set before the handlers are
  // attached, or the first event would fail the check.
  TObject* Expected = nullptr;
  std::vector<std::string> Names;
  std::vector<Integer> Levels;
  // Every named event passes through here, so a wrong sender is reported with the name of the
  // event that carried it.
  void Add(TObject* sender, const char* name) {
    EXPECT_EQ(sender, Expected) << name;
    Names.push_back(name);
  }
  void Activate(TObject* s) { Add(s, "activate"); }
  void DeActivate(TObject* s) { Add(s, "deactivate"); }
  void Pause(TObject* s) { Add(s, "pause"); }
  void UnPause(TObject* s) { Add(s, "unpause"); }
  void Start(TObject* s) { Add(s, "start"); }
  void End(TObject* s) { Add(s, "end"); }
  void Stop(TObject* s) { Add(s, "stop"); }
  // Levels are kept apart from the names, because their number depends on the length of the sound
  // and would make the exact event order impossible to compare.
  void Level(TObject* s, Integer level) {
    EXPECT_EQ(s, Expected);
    Levels.push_back(level);
  }
  size_t Count(const std::string& name) const { return size_t(std::count(Names.begin(), Names.end(), name)); }
};

class TextToSpeech : public ::testing::Test {
 protected:
  // The sink is global to the process. Tests that want a file replace it again later in their own
  // body.
  void SetUp() override {
    hook.emplace(MakeMethod<&TextToSpeech::Message>(this));
    SpeechAudioSink() = TAudioSink{TAudioSinkKind::Memory, "", capture};
  }
  // The engine is freed first, while the log and the message hook it may still call exist. The
  // sink and the service switch are then put back, as both would otherwise carry over into the
  // next test.
  void TearDown() override {
    tts.reset();
    hook.reset();
    SpeechAudioSink() = TAudioSink{};
    SetSpeechServiceEnabled(true);
  }
  // The handlers are attached after construction, so the activation done by the constructor is not
  // in the log. That is why the expected event lists do not begin with "activate".
  void Create() {
    tts.reset(new TxTextToSpeechEngine(nullptr));
    log.Expected = tts.get();
    tts->OnActivate = MakeMethod<&TEventLog::Activate>(&log);
    tts->OnDeActivate = MakeMethod<&TEventLog::DeActivate>(&log);
    tts->OnPause = MakeMethod<&TEventLog::Pause>(&log);
    tts->OnUnPause = MakeMethod<&TEventLog::UnPause>(&log);
    tts->OnStartSpeak = MakeMethod<&TEventLog::Start>(&log);
    tts->OnEndSpeak = MakeMethod<&TEventLog::End>(&log);
    tts->OnStop = MakeMethod<&TEventLog::Stop>(&log);
    tts->OnAudioLevel = MakeMethod<&TEventLog::Level>(&log);
  }
  void NeedSpeech() {
    if (!TSpVoice::ServiceAvailable()) GTEST_SKIP() << "espeak-ng has no voice data here";
    Create();
  }
  void Message(TObject*, const AnsiString& text, Integer kind) { messages.emplace_back(text, kind); }
  // Counts the end events since the engine was created, not since the last call. A test that
  // speaks a second and third time therefore waits for 2 and then 3.
  bool WaitForEnds(size_t n, Cardinal ms = mediatest::kHangMs) {
    return ProcessMessagesUntil([&] { return log.Count("end") >= n; }, ms);
  }
  // Reads the size under the lock, as the output may be appending samples at that moment.
  size_t CapturedSamples() {
    std::lock_guard<std::mutex> g(capture->Lock);
    return capture->Samples.size();
  }

  // Shared with the global sink, so the samples stay valid while either side still uses them.
  std::shared_ptr<TAudioCapture> capture = std::make_shared<TAudioCapture>();
  std::unique_ptr<TxTextToSpeechEngine> tts;
  std::optional<TMsgToIDEHandlerScope> hook;
  TEventLog log;
  std::vector<std::pair<AnsiString, Integer>> messages;
};

const char* kSentence = "Scenarios can speak: the Earth turns once a day.";

}  // namespace

TEST_F(TextToSpeech, ANewEngineIsReadyWithTheInstalledVoices) {
  NeedSpeech();
  EXPECT_TRUE(tts->SpeechAvailable());
  EXPECT_TRUE(tts->Active());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(tts->Volume(), 100);
  EXPECT_EQ(tts->Rate(), 0);
  EXPECT_EQ(tts->VoiceID(), 0);
  EXPECT_FALSE(tts->Pause());
  ASSERT_GT(tts->GetVoicesCount(), 10);
  EXPECT_EQ(tts->VoiceName(), tts->GetVoiceDescription(0));
  // An index on either side of the valid range gives an empty description and no error.
  EXPECT_EQ(tts->GetVoiceDescription(-1), "");
  EXPECT_EQ(tts->GetVoiceDescription(tts->GetVoicesCount()), "");
  TStringList list;
  // An entry left from before shows that GetVoices replaces the list's content. Had it appended,
  // the count would be one too high and the index of each voice would be shifted.
  list.Add("old");
  tts->GetVoices(&list);
  EXPECT_EQ(list.Count(), tts->GetVoicesCount());
  EXPECT_EQ(list.Strings(1), tts->GetVoiceDescription(1));
}

TEST_F(TextToSpeech, SettersTakeOnlyChangedValuesInRange) {
  NeedSpeech();
  struct Row {
    void (TxTextToSpeechEngine::*set)(Integer);
    Integer (TxTextToSpeechEngine::*get)() const;
    Integer in, out;
  };
  // The rows run in order on one engine. A value out of range is ignored, not limited: after -10
  // has been accepted, -11 leaves the rate at -10. The same holds for a volume of 101, which
  // leaves 100.
  const Row rows[] = {
      {&TxTextToSpeechEngine::SetRate, &TxTextToSpeechEngine::Rate, 11, 0},
      {&TxTextToSpeechEngine::SetRate, &TxTextToSpeechEngine::Rate, -10, -10},
      {&TxTextToSpeechEngine::SetRate, &TxTextToSpeechEngine::Rate, -11, -10},
      {&TxTextToSpeechEngine::SetVolume, &TxTextToSpeechEngine::Volume, 101, 100},
      {&TxTextToSpeechEngine::SetVolume, &TxTextToSpeechEngine::Volume, 0, 0},
      {&TxTextToSpeechEngine::SetVoiceID, &TxTextToSpeechEngine::VoiceID, -1, 0},
      {&TxTextToSpeechEngine::SetVoiceID, &TxTextToSpeechEngine::VoiceID, 100000, 0},
      {&TxTextToSpeechEngine::SetVoiceID, &TxTextToSpeechEngine::VoiceID, 2, 2},
  };
  for (const Row& r : rows) {
    (tts.get()->*r.set)(r.in);
    EXPECT_EQ((tts.get()->*r.get)(), r.out) << r.in;
  }
  // The accepted values must also have reached the voice object that does the speaking, not just
  // the component's own fields.
  EXPECT_EQ(tts->Voice()->Rate(), -10);
  EXPECT_EQ(tts->Voice()->Volume(), 0);
  EXPECT_EQ(tts->Voice()->Voice().GetDescription(), tts->GetVoiceDescription(2));
}

TEST_F(TextToSpeech, AVoiceIsFoundByItsDescriptionInAnyCase) {
  NeedSpeech();
  AnsiString name = tts->GetVoiceDescription(5);
  EXPECT_TRUE(tts->SetVoiceByDescription(UpperCase(name)));
  EXPECT_EQ(tts->VoiceID(), 5);
  EXPECT_EQ(tts->VoiceName(), name);
  // A failed search, including one for an empty name, returns false and keeps the voice chosen
  // before.
  EXPECT_FALSE(tts->SetVoiceByDescription(""));
  EXPECT_FALSE(tts->SetVoiceByDescription("No such voice"));
  EXPECT_EQ(tts->VoiceID(), 5);
}

TEST_F(TextToSpeech, ASentenceSpokenToAWaveFile) {
  NeedSpeech();
  std::string file = mediatest::TestFolder() + "sentence.wav";
  // The engine exists already at this point, so the sink has to be looked up when speech starts
  // and not when the engine is created.
  SpeechAudioSink() = TAudioSink{TAudioSinkKind::WaveFile, file, nullptr};
  tts->Speak();  // empty text: nothing
  EXPECT_FALSE(tts->Voice()->IsSpeaking());
  tts->SpeakText(kSentence);
  EXPECT_TRUE(tts->Voice()->IsSpeaking());  // returns at once
  ASSERT_TRUE(WaitForEnds(1));
  // SpeakText stops whatever is being said before it starts, and this sends "stop" even when
  // nothing was being spoken.
  EXPECT_EQ(log.Names, (std::vector<std::string>{"stop", "start", "end"}));
  ASSERT_TRUE(std::filesystem::exists(file));
  // Checked only now, so the event order and the existence of the file are tested on machines
  // without sox too.
  if (!mediatest::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  std::string stat = mediatest::Capture("sox " + file + " -n stat");
  double length = mediatest::SoxStat(stat, "Length (seconds)");
  EXPECT_GT(length, 1.5) << stat;
  EXPECT_LT(length, 6.0) << stat;
  EXPECT_GT(mediatest::SoxStat(stat, "Maximum amplitude"), 0.1) << stat;
  EXPECT_GT(mediatest::SoxStat(stat, "RMS     amplitude"), 0.01) << stat;
  // The audio levels: one per short block, in range, loud while words sound.
  EXPECT_GT(log.Levels.size(), size_t(length * 10));
  EXPECT_TRUE(std::all_of(log.Levels.begin(), log.Levels.end(), [](Integer v) { return v >= 0 && v <= 100; }));
  size_t loud = size_t(std::count_if(log.Levels.begin(), log.Levels.end(), [](Integer v) { return v > 10; }));
  EXPECT_GT(loud, log.Levels.size() / 3);
}

TEST_F(TextToSpeech, PauseAndResume) {
  NeedSpeech();
  tts->SpeakText(kSentence);
  // Waits for actual samples as well as the start event, so the pause falls in the middle of
  // speech and not before it.
  ASSERT_TRUE(
      ProcessMessagesUntil([&] { return CapturedSamples() > 0 && log.Count("start") > 0; }, mediatest::kHangMs));
  tts->SetPause(true);
  // Taken right after the pause. The block being handed over at that moment may still arrive, so
  // the later count may exceed this one by the stop allowance but by no more.
  const size_t held = CapturedSamples();
  tts->SetPause(true);  // unchanged: nothing
  // A while in which a pause that does not hold would hand over far more than the block under way.
  ProcessMessagesUntil([] { return false; }, 400);
  const size_t paused = CapturedSamples();
  EXPECT_LE(paused - held, mediatest::StopAllowance(capture->SampleRate, capture->Channels));
  tts->Speak();  // while paused: resumes, starts nothing new
  EXPECT_FALSE(tts->Pause());
  ASSERT_TRUE(WaitForEnds(1));
  // The single "start" shows that Speak took up the held sentence again. The second SetPause(true)
  // left no event, as the value did not change.
  EXPECT_EQ(log.Names, (std::vector<std::string>{"stop", "start", "pause", "unpause", "end"}));
  EXPECT_GT(CapturedSamples(), paused);
}

TEST_F(TextToSpeech, SpeakTextWhileSpeakingStartsTheNewText) {
  NeedSpeech();
  tts->SpeakText("This first sentence is long enough to be cut off in the middle of what it says.");
  ASSERT_TRUE(
      ProcessMessagesUntil([&] { return CapturedSamples() > 0 && log.Count("start") > 0; }, mediatest::kHangMs));
  // Marks how much of the first text had been captured when the second one replaced it.
  const size_t cut = CapturedSamples();
  tts->SpeakText("Second.");
  // The text is kept as a list of lines, so reading it back adds a line break after the last one.
  EXPECT_EQ(tts->Text()->Text(), "Second.\r\n");
  ASSERT_TRUE(WaitForEnds(2));
  // The second "stop" and the first "end" belong to the text that was cut off. It still gets its
  // end event, so waiting for the new text means waiting for two.
  EXPECT_EQ(log.Names, (std::vector<std::string>{"stop", "start", "stop", "end", "start", "end"}));
  // Holds what was left of the first text plus the whole second text, so it can be judged only
  // against the second text alone.
  const size_t afterCut = CapturedSamples() - cut;
  // The first text did not play out: after the cut came no more of it than the block under way.
  {
    std::lock_guard<std::mutex> g(capture->Lock);
    // Emptied so that the next measurement holds nothing but "Second.", which gives the length to
    // compare with.
    capture->Samples.clear();
  }
  tts->SpeakText("Second.");
  ASSERT_TRUE(WaitForEnds(3));
  EXPECT_LE(afterCut, CapturedSamples() + mediatest::StopAllowance(capture->SampleRate, capture->Channels));
}

TEST_F(TextToSpeech, DeactivatingClearsEverything) {
  NeedSpeech();
  tts->Text()->Add("Some text");
  tts->SetVolume(40);
  tts->SetRate(3);
  tts->SetVoiceID(4);
  tts->SetActive(false);
  EXPECT_FALSE(tts->Active());
  EXPECT_EQ(tts->Text()->Count(), 0);
  EXPECT_EQ(tts->Volume(), 100);
  EXPECT_EQ(tts->Rate(), 0);
  EXPECT_EQ(tts->VoiceID(), 0);
  // Deactivating stops the speech first and then reports itself. Setting the volume, rate and
  // voice before it left no events.
  EXPECT_EQ(log.Names, (std::vector<std::string>{"stop", "deactivate"}));
  tts->SpeakText("Not while inactive.");
  // SpeakText is ignored while inactive, and the engine has to be made active again before it
  // speaks.
  EXPECT_FALSE(tts->Voice()->IsSpeaking());
  tts->SetActive(true);
  EXPECT_EQ(log.Names.back(), "activate");
}

TEST_F(TextToSpeech, TheSettingsFile) {
  NeedSpeech();
  tts->SetVolume(70);
  tts->SetRate(-4);
  tts->SetVoiceID(3);
  tts->Text()->SetText("Line one\r\nLine two \xC3\xA9");
  TMemoryStream s;
  ASSERT_TRUE(tts->SaveToStream(&s));
  // Points into the stream's own memory, so it is valid only as long as nothing more is written to
  // that stream. The altered copy further down is still made from it.
  const auto* b = reinterpret_cast<const uint8_t*>(s.Memory());
  EXPECT_EQ(b[0], 17);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b) + 1, 17), "TextToSpeech File");
  // The magic number is stored at offset 72 with its low byte first. The name before it is a
  // length byte of 17 followed by the characters.
  EXPECT_EQ(b[72] | b[73] << 8 | b[74] << 16 | b[75] << 24, 45555);
  std::unique_ptr<TxTextToSpeechEngine> other(new TxTextToSpeechEngine(nullptr));
  s.SetPosition(0);
  ASSERT_TRUE(other->LoadFromStream(&s));
  EXPECT_EQ(other->Volume(), 70);
  EXPECT_EQ(other->Rate(), -4);
  EXPECT_EQ(other->VoiceID(), 3);
  EXPECT_EQ(other->Text()->Text(), tts->Text()->Text());

  std::string file = mediatest::TestFolder() + "speech.tts";
  EXPECT_FALSE(tts->SaveToFile(""));
  EXPECT_FALSE(other->LoadFromFile(file));
  ASSERT_TRUE(tts->SaveToFile(file));
  // Clearing in between makes sure that the rate of -4 checked next was read from the file.
  other->Clear();
  ASSERT_TRUE(other->LoadFromFile(file));
  EXPECT_EQ(other->Rate(), -4);
  EXPECT_FALSE(other->SaveToStream(nullptr));
  EXPECT_FALSE(other->LoadFromStream(nullptr));

  TMemoryStream wrong;
  std::vector<uint8_t> bytes(b, b + s.Size());
  // Clears the second byte of the magic number, 0xB1, which turns 45555 into 243. The rest of the
  // file stays valid, so the refusal can only come from the number.
  bytes[73] = 0;
  wrong.WriteBuffer(bytes.data(), LongInt(bytes.size()));
  wrong.SetPosition(0);
  // Differs from the stored rate of -4, so a load that changed anything before refusing the file
  // would show.
  other->SetRate(5);
  EXPECT_FALSE(other->LoadFromStream(&wrong));
  EXPECT_EQ(other->Rate(), 5);
}

TEST_F(TextToSpeech, WithoutTheServiceItSaysSoAndIgnoresEverything) {
  SetSpeechServiceEnabled(false);
  Create();
  EXPECT_FALSE(tts->SpeechAvailable());
  EXPECT_FALSE(tts->Active());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, "Error: No Speech Engine Found, Microsoft SAPI 5.1 or Above");
  EXPECT_EQ(messages[0].second, 1);
  // Each attempt to activate looks for the service and reports its absence again, which makes two
  // messages with the one from the constructor.
  tts->SetActive(true);
  EXPECT_FALSE(tts->Active());
  EXPECT_EQ(messages.size(), 2u);
  // Without the service the setters keep the old values, and no call sends an event, not even
  // Stop, which sends one when the service is there.
  tts->SetVolume(20);
  tts->SetPause(true);
  tts->SpeakText("Nothing");
  tts->Stop();
  EXPECT_EQ(tts->Volume(), 100);
  EXPECT_FALSE(tts->Pause());
  EXPECT_EQ(tts->GetVoicesCount(), 0);
  EXPECT_FALSE(tts->SetVoiceByDescription("English"));
  EXPECT_TRUE(log.Names.empty());
}
