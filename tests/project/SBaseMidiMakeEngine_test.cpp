/*
 * Drives the MIDI component from its setters and settings file to sound that is measured in memory
 * or in a wave file. The fixture swaps the global device options for a synthesizer without the
 * sequencer and collects the kernel messages, then puts the options back. Playing ends through
 * messages, so a test has to pump them before it can see IsPlaying turn false. Tests of sound work
 * in ticks of 10 ms and compare elapsed time with captured time, with margins for output that runs
 * ahead. Each test's engines are locals and are gone before the options are restored.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/win/MediaTestUtil.h"
#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "DialogService.h"
#include "GIS_KernelServices.h"
#include "MMSystem.h"
#include "SBaseMidiMakeEngine.h"

using namespace terrova;

namespace {

// Receives kernel messages through the hook as pairs of text and kind, in order of arrival, so
// tests can check both the wording and how many came.
struct TMessages {
  std::vector<std::pair<AnsiString, Integer>> Got;
  void Handle(TObject*, const AnsiString& text, Integer kind) { Got.emplace_back(text, kind); }
};

// The synthesizer alone, its sound in memory (or a file), kernel messages kept.
class MidiMaker : public ::testing::Test {
 protected:
  // The options are global to the process, so they are saved before being changed. This runs
  // before a test creates its engine, which looks for its device while it is constructed.
  void SetUp() override {
    saved = MidiDeviceOptions();
    MidiDeviceOptions().UseSequencer = false;
    MidiDeviceOptions().Sink = TAudioSink{TAudioSinkKind::Memory, "", capture};
    hook.emplace(MakeMethod<&TMessages::Handle>(&messages));
  }
  // The hook goes first, so nothing more is delivered to this fixture's message list once clean-up
  // has begun.
  void TearDown() override {
    hook.reset();
    MidiDeviceOptions() = saved;
  }
  void NeedDevice() {
    if (MidiSoundFontFile().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
  }
  // Waits by pumping messages, since the end of a play reaches the component as a message and a
  // plain sleep would never see it. The result is false if the engine still plays after the hang
  // limit.
  static bool WaitUntilQuiet(TMidiMakeEngine* m) {
    return ProcessMessagesUntil([m] { return !m->IsPlaying(); }, mediatest::kHangMs);
  }
  // Measures under the capture's lock, because the output may be adding samples while a test
  // looks. The sum covers everything captured since the test began, not just the latest play.
  mediatest::TLevels Captured() {
    std::lock_guard<std::mutex> g(capture->Lock);
    return mediatest::Measure(capture->Samples, capture->SampleRate, capture->Channels);
  }
  // Uses the steady clock, so a change of the system time cannot upset the limits on elapsed time.
  static double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  TMidiDeviceOptions saved;
  // Optional, so that the hook can begin in SetUp and end in TearDown instead of living exactly as
  // long as the fixture.
  std::optional<TMsgToIDEHandlerScope> hook;
  // Shared with the sink in the device options, so the buffer stays valid for whichever of the two
  // lets go last.
  std::shared_ptr<TAudioCapture> capture = std::make_shared<TAudioCapture>();
  TMessages messages;
};

// Takes a copy, so a test can alter the bytes or move the stream's position without one affecting
// the other.
std::vector<uint8_t> Bytes(TMemoryStream& m) { return std::vector<uint8_t>(m.Bytes().begin(), m.Bytes().end()); }

}  // namespace

TEST_F(MidiMaker, DefaultsAndClampedSettings) {
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  EXPECT_EQ(m->Volume(), 100);
  EXPECT_EQ(m->PBDuration(), 100);
  EXPECT_EQ(m->Duration(), 50u);
  EXPECT_EQ(m->Octave(), 4);
  EXPECT_EQ(m->Loops(), 1u);
  EXPECT_EQ(m->Note(), mgC);
  EXPECT_EQ(m->Channel(), mgCh01);
  EXPECT_FALSE(m->IsPlaying());
  // Pairs a setter with its getter. An input beyond a limit has to come back as the nearest limit:
  // -101 for the pan gives -100, while 55 is within range and stays.
  struct Row {
    void (TMidiMakeEngine::*set)(Integer);
    Integer (TMidiMakeEngine::*get)() const;
    Integer in, out;
  };
  const Row rows[] = {
      {&TMidiMakeEngine::SetVolume, &TMidiMakeEngine::Volume, 250, 100},
      {&TMidiMakeEngine::SetVolume, &TMidiMakeEngine::Volume, -1, 0},
      {&TMidiMakeEngine::SetPan, &TMidiMakeEngine::Pan, -101, -100},
      {&TMidiMakeEngine::SetPan, &TMidiMakeEngine::Pan, 55, 55},
      {&TMidiMakeEngine::SetReverb, &TMidiMakeEngine::Reverb, 101, 100},
      {&TMidiMakeEngine::SetChorus, &TMidiMakeEngine::Chorus, -5, 0},
      {&TMidiMakeEngine::SetModulation, &TMidiMakeEngine::Modulation, 1000, 100},
      {&TMidiMakeEngine::SetPitchBend, &TMidiMakeEngine::PitchBend, -121, -120},
      {&TMidiMakeEngine::SetPitchBend, &TMidiMakeEngine::PitchBend, 121, 120},
      {&TMidiMakeEngine::SetPBDelay, &TMidiMakeEngine::PBDelay, 200, 100},
      {&TMidiMakeEngine::SetPBDuration, &TMidiMakeEngine::PBDuration, -1, 0},
      {&TMidiMakeEngine::SetOctave, &TMidiMakeEngine::Octave, 11, 10},
  };
  for (const Row& r : rows) {
    (m.get()->*r.set)(r.in);
    EXPECT_EQ((m.get()->*r.get)(), r.out) << r.in;
  }
  // Notes count from 0 for C to 11 for B, so 12 is limited to B.
  m->SetNote(12);
  EXPECT_EQ(m->Note(), mgB);
  m->SetInstrument(175);
  EXPECT_EQ(m->Instrument(), mgOpenTriangle);
  m->SetChannel(-3);
  EXPECT_EQ(m->Channel(), mgCh01);
  // Channel values count from 0, so 9 is the tenth channel. A value of 16 is one too many and
  // gives the first channel, not the last.
  m->SetChannelFromVal(16);
  EXPECT_EQ(m->Channel(), mgCh01);
  m->SetChannelFromVal(9);
  EXPECT_EQ(m->Channel(), mgCh10);
  // Instruments up to 127 are melodic programs and those from 128 to 174 are percussion. The
  // stream builder relies on this numbering: 174 - 93 is 81, its last percussion key.
  EXPECT_EQ(Integer(mgOpenTriangle), 174);
  EXPECT_EQ(GetEnumName(TypeInfoOf<TMGInstrument>(), 128), "mgAcousticBassDrum");
  EXPECT_EQ(GetEnumName(TypeInfoOf<TMGInstrument>(), 127), "mgGunshot");
}

// The same bad value is limited in silence at run time but also reported in a dialog while
// designing. The scripted dialogs record the question, so the text, caption and type can be
// checked without a window.
TEST_F(MidiMaker, OutOfRangeValuesAskWhileDesigned) {
  TScriptedDialogs dialogs;
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  m->SetVolume(101);
  EXPECT_TRUE(dialogs.Questions().empty());
  m->SetDesigning(true);
  m->SetPan(-200);
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  EXPECT_EQ(dialogs.Questions()[0].Caption, "Error");
  EXPECT_EQ(dialogs.Questions()[0].Text, "Value must be between -100 and 100");
  EXPECT_EQ(dialogs.Questions()[0].Type, mtError);
  EXPECT_EQ(m->Pan(), -100);
}

TEST_F(MidiMaker, WithoutADeviceItIsInactiveAndSaysSo) {
  // Points at a sound font that does not exist, before the engine is created, so the constructor
  // itself finds no device and sends the message.
  MidiDeviceOptions().SoundFont = mediatest::TestFolder() + "none.sf2";
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  EXPECT_FALSE(m->Active());
  EXPECT_FALSE(m->MidiAvailable());
  ASSERT_EQ(messages.Got.size(), 1u);
  EXPECT_EQ(messages.Got[0].first, "Error: No Midi Device Found.");
  EXPECT_EQ(messages.Got[0].second, 1);
  EXPECT_FALSE(m->Play());
  EXPECT_FALSE(m->PlayString("C,E,G"));
  EXPECT_FALSE(m->PlayNote(60));
  EXPECT_FALSE(m->SetDevice(-1));
  // Activating looks for the device again and reports the failure a second time. The refused plays
  // in between sent no message, hence a total of two.
  m->SetActive(true);
  EXPECT_FALSE(m->Active());
  EXPECT_EQ(messages.Got.size(), 2u);
}

TEST_F(MidiMaker, DeactivatingResetsTheSettings) {
  NeedDevice();
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  EXPECT_TRUE(m->Active());
  EXPECT_TRUE(messages.Got.empty());
  // The value -1 stands for the MIDI mapper. Real devices count from 0, so the device count itself
  // is one past the last valid index.
  EXPECT_TRUE(m->SetDevice(-1));
  EXPECT_TRUE(m->SetDevice(0));
  EXPECT_FALSE(m->SetDevice(Integer(midiOutGetNumDevs())));
  m->SetDevice(-1);
  // Each setting is moved off its default, so the checks after SetActive(false) can only pass if
  // deactivating resets them.
  m->SetVolume(20);
  m->SetMidiText("C,E");
  m->SetLoops(0);
  m->SetActive(false);
  EXPECT_FALSE(m->Active());
  EXPECT_EQ(m->Volume(), 100);
  EXPECT_EQ(m->MidiText(), "");
  EXPECT_EQ(m->Loops(), 1u);
  EXPECT_FALSE(m->Play());  // not active
  m->SetActive(true);
  EXPECT_TRUE(m->Active());
}

TEST_F(MidiMaker, TheSettingsFile) {
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  m->SetVolume(80);
  m->SetPan(-30);
  m->SetSustain(true);
  m->SetPitchBend(-60);
  // This and the loop count below do not fit a signed 32-bit number. Written as such they would
  // come back negative, so the file has to store them in 64 bits.
  m->SetDuration(0xFFFFFFF0u);  // beyond the Integer range
  m->SetLoops(3000000000u);
  m->SetMidiText("I40,C5;200 \xC3\xA9");
  m->SetInstrument(130);
  m->SetChannel(5);
  m->SetNote(7);
  TMemoryStream s;
  ASSERT_TRUE(m->SaveToStream(&s));
  std::vector<uint8_t> b = Bytes(s);
  ASSERT_GT(b.size(), 88u);
  // The header is 88 bytes long. It starts with a length byte and the 30 characters of the name,
  // holds the magic number 44444 at offset 72 with its low byte first, and has a 1 at offset 76.
  EXPECT_EQ(b[0], 30);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 31), "Brightfold MidiMakeEngine File");
  EXPECT_EQ(b[72] | b[73] << 8 | b[74] << 16 | b[75] << 24, 44444);
  EXPECT_EQ(b[76], 1);
  // Eight small values come before the duration, each a type byte and one data byte, so the
  // duration's type byte is at 88 + 16 = 104.
  EXPECT_EQ(b[88 + 8 * 2], vaInt64);  // Duration in the 64-bit form
  // Every value comes back, also those beyond the Integer range.
  std::unique_ptr<TMidiMakeEngine> n(new TMidiMakeEngine(nullptr));
  s.SetPosition(0);
  ASSERT_TRUE(n->LoadFromStream(&s));
  EXPECT_EQ(n->Volume(), 80);
  EXPECT_EQ(n->Pan(), -30);
  EXPECT_TRUE(n->Sustain());
  EXPECT_EQ(n->PitchBend(), -60);
  EXPECT_EQ(n->Duration(), 0xFFFFFFF0u);
  EXPECT_EQ(n->Loops(), 3000000000u);
  EXPECT_EQ(n->MidiText(), "I40,C5;200 \xC3\xA9");
  EXPECT_EQ(n->Instrument(), 130);
  EXPECT_EQ(n->Channel(), mgCh06);
  EXPECT_EQ(n->Note(), mgG);
  // Through a file.
  std::string file = mediatest::TestFolder() + "music.mme";
  EXPECT_FALSE(m->SaveToFile(""));
  EXPECT_FALSE(n->LoadFromFile(file));
  ASSERT_TRUE(m->SaveToFile(file));
  // Clearing first makes sure the value checked below comes from the file and not from the earlier
  // load out of the stream.
  n->Clear();
  ASSERT_TRUE(n->LoadFromFile(file));
  EXPECT_EQ(n->Loops(), 3000000000u);
  EXPECT_FALSE(n->SaveToStream(nullptr));
  EXPECT_FALSE(n->LoadFromStream(nullptr));
}

TEST_F(MidiMaker, LoadingChecksTheFile) {
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  TMemoryStream s;
  m->SaveToStream(&s);
  std::vector<uint8_t> good = Bytes(s);

  // Values are set through the setters: a volume of 250 becomes 100.
  TMemoryStream f;
  // Keeps the valid header and writes the values by hand, which lets the file carry numbers that
  // the setters would never have stored.
  f.WriteBuffer(good.data(), 88);
  {
    // The writer buffers its output. Ending its scope flushes it into the stream before the stream
    // is rewound and read.
    TWriter w(&f, 4096);
    for (Integer v : {250, 0, 0, 0, 0, 0, 0, 100, 50, 4, 1}) w.WriteInteger(v);
    w.WriteBoolean(false);
    w.WriteWideString(u"C");
    // Note, instrument and channel, in the order of the file, and all out of range: 20 becomes B,
    // 300 becomes 174 and -4 the first channel.
    for (Integer v : {20, 300, -4}) w.WriteInteger(v);
  }
  f.SetPosition(0);
  ASSERT_TRUE(m->LoadFromStream(&f));
  EXPECT_EQ(m->Volume(), 100);
  EXPECT_EQ(m->Note(), mgB);
  EXPECT_EQ(m->Instrument(), mgOpenTriangle);
  EXPECT_EQ(m->Channel(), mgCh01);
  EXPECT_EQ(m->MidiText(), "C");

  // Another magic number: refused, nothing changed.
  m->SetVolume(33);
  std::vector<uint8_t> other = good;
  // Replaces the low byte of the magic number, 0x9C, so that nothing but the number is wrong.
  other[72] = 1;
  TMemoryStream o;
  o.WriteBuffer(other.data(), LongInt(other.size()));
  o.SetPosition(0);
  EXPECT_FALSE(m->LoadFromStream(&o));
  EXPECT_EQ(m->Volume(), 33);

  // Cut short: the read error, and still nothing changed.
  TMemoryStream cut;
  // Three missing bytes cut into the last values only. The volume comes first in the file and
  // still must not change, so loading has to read everything before it sets anything.
  cut.WriteBuffer(good.data(), LongInt(good.size() - 3));
  cut.SetPosition(0);
  EXPECT_THROW(m->LoadFromStream(&cut), EReadError);
  EXPECT_EQ(m->Volume(), 33);
}

TEST_F(MidiMaker, StreamsByClassName) {
  // Registered by the kernel's start-up list.
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  m->SetName("Music");
  m->SetOctave(6);
  m->SetInstrument(mgFlute);
  m->SetMidiText("C,E,G");
  TMemoryStream s;
  WriteComponent(&s, m.get());
  s.SetPosition(0);
  std::unique_ptr<TComponent> back(ReadComponent(&s, nullptr));
  // The component was created from the class name in the stream. The cast gives null if that
  // produced another class, which is checked before use.
  auto* n = Cast<TMidiMakeEngine>(back.get());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Octave(), 6);
  EXPECT_EQ(n->Instrument(), mgFlute);
  EXPECT_EQ(n->MidiText(), "C,E,G");
}

TEST_F(MidiMaker, AChordPlaysAndEnds) {
  NeedDevice();
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  EXPECT_FALSE(m->PlayString(""));
  EXPECT_FALSE(m->PlayString("H4"));  // no note event
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(m->PlayString("C,E,G"));
  EXPECT_TRUE(m->IsPlaying());
  EXPECT_EQ(TMidiMakeEngine::MidiOwner(), m->InstanceNumber());
  // Its first event has not sounded yet (no message was pumped): a new play waits.
  EXPECT_FALSE(m->PlayNote(60));
  ASSERT_TRUE(WaitUntilQuiet(m.get()));
  // The chord lasts 50 ticks, or 0.5 s. The lower limit allows for the output's lead and some
  // slack.
  EXPECT_GE(Since(t0), 0.38);  // the output runs up to 60 ms ahead of the sound
  mediatest::TLevels l = Captured();
  EXPECT_GT(l.Peak, 1000);
  EXPECT_NEAR(l.LoudSeconds, 0.5, 0.25);
  // A note after the chord.
  ASSERT_TRUE(m->PlayNote(72));
  EXPECT_TRUE(WaitUntilQuiet(m.get()));
}

TEST_F(MidiMaker, LoopsRepeatTheBuffer) {
  NeedDevice();
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  m->SetLoops(3);
  auto t0 = std::chrono::steady_clock::now();
  // 20 ticks are 0.2 s, so three loops make about 0.6 s of sound.
  ASSERT_TRUE(m->PlayString("C;20"));
  ASSERT_TRUE(WaitUntilQuiet(m.get()));
  EXPECT_GE(Since(t0), 0.5);  // three passes of 0.2 s
  EXPECT_NEAR(Captured().LoudSeconds, 0.6, 0.3);
}

TEST_F(MidiMaker, StopInTheSecondPassEndsAtOnce) {
  NeedDevice();
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  m->SetLoops(3);
  ASSERT_TRUE(m->PlayString("C;40"));
  // Into the second pass of the sound.
  ASSERT_TRUE(ProcessMessagesUntil([&] { return Captured().Seconds >= 0.45; }, mediatest::kHangMs));
  EXPECT_TRUE(m->IsPlaying());
  m->Stop();
  ASSERT_TRUE(WaitUntilQuiet(m.get()));
  EXPECT_LT(Captured().Seconds, 1.1);  // not the 1.2 s of three passes
}

// Before the first event has sounded, Stop cancels the repeats but lets the current pass finish.
// One pass is 0.3 s, and the upper limit of 0.55 s stays below the 0.6 s of two.
TEST_F(MidiMaker, StopBeforeTheFirstEventOnlyEndsTheLooping) {
  NeedDevice();
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  m->SetLoops(0);  // endless
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(m->PlayString("C;30"));
  m->Stop();  // nothing pumped yet: the first event has not sounded
  ASSERT_TRUE(WaitUntilQuiet(m.get()));
  EXPECT_GE(Since(t0), 0.2);            // the buffer played once, to its end
  EXPECT_LT(Captured().Seconds, 0.55);  // and not again
}

TEST_F(MidiMaker, OneInstanceOwnsTheDeviceUntilItIsFreed) {
  NeedDevice();
  std::unique_ptr<TMidiMakeEngine> first(new TMidiMakeEngine(nullptr));
  ASSERT_TRUE(first->PlayNote(60));
  // The first engine is quiet now but still owns the device, so the second is refused although it
  // is active. Only freeing the first hands the device over.
  ASSERT_TRUE(WaitUntilQuiet(first.get()));
  std::unique_ptr<TMidiMakeEngine> second(new TMidiMakeEngine(nullptr));
  EXPECT_TRUE(second->Active());
  EXPECT_FALSE(second->PlayNote(62));
  first.reset();
  EXPECT_TRUE(second->PlayNote(62));
  EXPECT_TRUE(WaitUntilQuiet(second.get()));
}

TEST_F(MidiMaker, FreeingAPlayingComponentEndsItsStream) {
  NeedDevice();
  auto t0 = std::chrono::steady_clock::now();
  {
    std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
    m->SetLoops(0);
    // 500 ticks are 5 s, repeated without end. Leaving the scope therefore has to cut the stream
    // off, as it would never finish by itself.
    ASSERT_TRUE(m->PlayString("C;500"));
  }
  EXPECT_LT(Since(t0), TMidiMakeEngine::DeviceWaitMs / 1000.0);  // the stream's end was not waited out
  HMIDIOUT out;
  ASSERT_EQ(midiOutOpen(&out, MIDI_MAPPER), MMSYSERR_NOERROR);  // the device is free again
  midiOutClose(out);
}

TEST_F(MidiMaker, ATuneRenderedToAWaveFile) {
  NeedDevice();
  if (!mediatest::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  std::string file = mediatest::TestFolder() + "tune.wav";
  MidiDeviceOptions().Sink = TAudioSink{TAudioSinkKind::WaveFile, file, nullptr};
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  m->SetInstrument(mgVibraphone);
  // C starts at 0, E at tick 25, G at 50 and C5 at 75. The duration of 25 carries over to E and G,
  // and C5 ends at 75 + 50 = 125.
  m->SetMidiText("C;25,25;E,25;G,25;C5;50");  // 0.25 s apart, the last held 0.5 s: 1.25 s
  ASSERT_TRUE(m->Play());
  ASSERT_TRUE(WaitUntilQuiet(m.get()));
  ASSERT_TRUE(std::filesystem::exists(file));
  std::string stat = mediatest::Capture("sox " + file + " -n stat");
  double length = mediatest::SoxStat(stat, "Length (seconds)");
  EXPECT_NEAR(length, 1.25, 0.3) << stat;
  EXPECT_GT(mediatest::SoxStat(stat, "Maximum amplitude"), 0.05) << stat;
  EXPECT_GT(mediatest::SoxStat(stat, "RMS     amplitude"), 0.005) << stat;
  // The first 0.2 s hold the first note, the last 0.1 s the fading last one.
  std::string start = mediatest::Capture("sox " + file + " -n trim 0 0.2 stat");
  EXPECT_GT(mediatest::SoxStat(start, "Maximum amplitude"), 0.02) << start;
}

TEST_F(MidiMaker, APlayDoesNotWaitForTheDeviceWhileTheApplicationCloses) {
  NeedDevice();
  std::unique_ptr<TMidiMakeEngine> m(new TMidiMakeEngine(nullptr));
  // Set around the one play and cleared right after it, since the flag is global and the play at
  // the end of the test needs normal waiting again.
  SetApplicationTerminated(true);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(m->PlayNote(60));  // the open message is not waited for
  SetApplicationTerminated(false);
  EXPECT_LT(Since(t0), TMidiMakeEngine::DeviceWaitMs / 1000.0);
  EXPECT_FALSE(m->IsPlaying());
  ProcessMessages();  // the stream's late messages are ignored
  EXPECT_FALSE(m->IsPlaying());
  ASSERT_TRUE(m->PlayNote(60));  // and the device is free again
  EXPECT_TRUE(WaitUntilQuiet(m.get()));
}
