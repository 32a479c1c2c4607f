/*
 * Drives the midiOut and midiStream calls against the software synthesizer, whose sound goes into
 * a shared TAudioCapture. The fixture changes the global MidiDeviceOptions and makes a window that
 * collects the callback messages. A test builds its events as bytes, wraps them in a MIDIHDR, then
 * prepares, queues, restarts, waits for MM_MOM_DONE, unprepares and closes. Messages are taken in
 * while WaitFor pumps them, and the headers and bytes on the test's stack must outlast their time
 * in the queue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "MMSystem.h"
#include "MediaTestUtil.h"

using namespace terrova;

namespace {

// The synthesizer alone, its sound kept in memory.
class MidiStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    // The options are global, so they are saved before the first change for TearDown to put back.
    saved = MidiDeviceOptions();
    MidiDeviceOptions().UseSequencer = false;
    MidiDeviceOptions().Sink = TAudioSink{TAudioSinkKind::Memory, "", capture};
    if (MidiSoundFontFile().empty()) GTEST_SKIP() << "no General MIDI sound font installed";
    window = AllocateHWnd(MakeMethod<&MidiStreams::WndProc>(this));
  }
  void TearDown() override {
    // Still zero when SetUp skipped the test, since gtest runs TearDown then too.
    if (window) DeallocateHWnd(window);
    MidiDeviceOptions() = saved;
  }
  void WndProc(TMessage& m) {
    msgs.push_back(m.Msg);
    // The LParam of MM_MOM_DONE is the header handed back, which shows which buffer ended and in
    // what order.
    if (m.Msg == MM_MOM_DONE) done.push_back(reinterpret_cast<MIDIHDR*>(m.LParam));
  }
  // Counts from the start of the test, not from this call, so a later wait must add the messages
  // already seen.
  bool WaitFor(Cardinal msg, size_t count = 1, Cardinal ms = mediatest::kHangMs) {
    return ProcessMessagesUntil([&] { return size_t(std::count(msgs.begin(), msgs.end(), msg)) >= count; }, ms);
  }
  // An event is three 32-bit little-endian words, 12 bytes: ticks since the event before, a stream
  // number of 0, and the event itself.
  static void Add(std::vector<uint8_t>& b, Cardinal delta, Cardinal word) {
    for (Cardinal v : {delta, 0u, word})
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  }
  // The header points into b, so b must not grow or go away while the header is in use.
  static MIDIHDR Header(std::vector<uint8_t>& b) {
    MIDIHDR h;
    h.lpData = reinterpret_cast<char*>(b.data());
    h.dwBufferLength = h.dwBytesRecorded = Cardinal(b.size());
    return h;
  }
  HMIDISTRM Open() {
    HMIDISTRM s = nullptr;
    EXPECT_EQ(midiStreamOpen(&s, MIDI_MAPPER, window), MMSYSERR_NOERROR);
    MIDIPROPTIMEDIV td;
    // At MIDI's default tempo a quarter note lasts 500 ms, and 500 / 50 gives 10 ms a tick.
    td.dwTimeDiv = 50;  // 10 ms ticks
    EXPECT_EQ(midiStreamProperty(s, &td, MIDIPROP_SET | MIDIPROP_TIMEDIV), MMSYSERR_NOERROR);
    return s;
  }

  TMidiDeviceOptions saved;
  std::shared_ptr<TAudioCapture> capture = std::make_shared<TAudioCapture>();
  HWND window = 0;
  std::vector<Cardinal> msgs;
  std::vector<MIDIHDR*> done;
};

}  // namespace

TEST_F(MidiStreams, TheSynthesizerIsADevice) {
  ASSERT_GE(midiOutGetNumDevs(), 1u);
  MIDIOUTCAPS caps;
  ASSERT_EQ(midiOutGetDevCaps(MIDI_MAPPER, caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.wTechnology, MOD_SWSYNTH);
  // Device numbers run from 0, so the count itself is the first bad one.
  EXPECT_EQ(midiOutGetDevCaps(Integer(midiOutGetNumDevs()), caps), MMSYSERR_BADDEVICEID);

  HMIDIOUT a, b;
  ASSERT_EQ(midiOutOpen(&a, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutOpen(&b, MIDI_MAPPER), MMSYSERR_ALLOCATED);  // a device has one user at a time
  HMIDISTRM s;
  // Streams and plain outputs share the device, so either one blocks the other.
  EXPECT_EQ(midiStreamOpen(&s, 0, window), MMSYSERR_ALLOCATED);
  EXPECT_EQ(midiOutClose(a), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutClose(a), MMSYSERR_INVALHANDLE);
  ASSERT_EQ(midiOutOpen(&b, 0), MMSYSERR_NOERROR);
  midiOutClose(b);
}

TEST_F(MidiStreams, WithoutSoundFontOrSequencerThereIsNoDevice) {
  // SetUp has already turned the sequencer off; with no font file either, nothing is left to open.
  MidiDeviceOptions().SoundFont = mediatest::TestFolder() + "none.sf2";
  EXPECT_EQ(midiOutGetNumDevs(), 0u);
  HMIDIOUT out;
  HMIDISTRM s;
  EXPECT_EQ(midiOutOpen(&out, MIDI_MAPPER), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(midiStreamOpen(&s, MIDI_MAPPER, window), MMSYSERR_BADDEVICEID);
}

TEST_F(MidiStreams, ABufferPlaysWithItsCallbacksAndIsHandedBack) {
  std::vector<uint8_t> b;
  Add(b, 0, 0xC0 | 0 << 8 | MEVT_F_CALLBACK);  // program 0, with a position callback
  Add(b, 0, 0x90 | 60 << 8 | 127 << 16);       // middle C
  // A note-on with velocity 0 ends the note.
  Add(b, 30, 0x90 | 60 << 8);                  // off after 0.3 s
  // Makes no sound; it is there to ask for a second position callback at the end.
  Add(b, 0, Cardinal(MEVT_NOP) << 24 | MEVT_F_CALLBACK);
  MIDIHDR h = Header(b);
  HMIDISTRM s = Open();
  ASSERT_TRUE(WaitFor(MM_MOM_OPEN));
  EXPECT_EQ(midiStreamOut(s, &h), MIDIERR_UNPREPARED);
  ASSERT_EQ(midiOutPrepareHeader(s, &h), MMSYSERR_NOERROR);
  ASSERT_EQ(midiStreamOut(s, &h), MMSYSERR_NOERROR);
  // The stream is still paused here, so the buffer is sure to be in the queue.
  EXPECT_EQ(midiStreamOut(s, &h), MIDIERR_STILLPLAYING);
  ASSERT_EQ(midiStreamRestart(s), MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitFor(MM_MOM_DONE));
  EXPECT_EQ(msgs, (std::vector<Cardinal>{MM_MOM_OPEN, MM_MOM_POSITIONCB, MM_MOM_POSITIONCB, MM_MOM_DONE}));
  EXPECT_EQ(done, std::vector<MIDIHDR*>{&h});
  EXPECT_EQ(h.dwFlags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
  // Three events of 12 bytes come before it.
  EXPECT_EQ(h.dwOffset, 36u);  // the last event that asked for a callback
  EXPECT_EQ(midiOutUnprepareHeader(s, &h), MMSYSERR_NOERROR);
  ASSERT_EQ(midiStreamClose(s), MMSYSERR_NOERROR);
  EXPECT_TRUE(WaitFor(MM_MOM_CLOSE));
  EXPECT_EQ(midiStreamClose(s), MMSYSERR_INVALHANDLE);

  std::lock_guard<std::mutex> g(capture->Lock);
  mediatest::TLevels l = mediatest::Measure(capture->Samples, capture->SampleRate, capture->Channels);
  EXPECT_EQ(capture->SampleRate, 44100);
  EXPECT_GT(l.Peak, 1000);                           // the note sounded
  // The tolerance leaves room for the sound fading after note-off.
  EXPECT_NEAR(l.LoudSeconds, 0.3, 0.15);             // for about its 30 ticks (and its release)
}

TEST_F(MidiStreams, StopHandsBackEveryQueuedBufferAtOnce) {
  std::vector<uint8_t> b1, b2;
  Add(b1, 0, 0x90 | 64 << 8 | 100 << 16);
  // 6000 ticks of 10 ms are 60 s, so the buffer cannot end by itself and only the stop can hand it
  // back.
  Add(b1, 6000, 0x90 | 64 << 8);  // a minute away
  Add(b2, 10, 0x90 | 67 << 8 | 100 << 16);
  MIDIHDR h1 = Header(b1), h2 = Header(b2);
  HMIDISTRM s = Open();
  midiOutPrepareHeader(s, &h1);
  midiOutPrepareHeader(s, &h2);
  midiStreamOut(s, &h1);
  midiStreamOut(s, &h2);
  // Refused while buffers are queued, and the stream stays open for the calls that follow.
  EXPECT_EQ(midiStreamClose(s), MIDIERR_STILLPLAYING);
  EXPECT_EQ(midiOutUnprepareHeader(s, &h1), MIDIERR_STILLPLAYING);
  midiStreamRestart(s);
  ASSERT_TRUE(WaitFor(MM_MOM_OPEN));
  ASSERT_EQ(midiStreamStop(s), MMSYSERR_NOERROR);
  // Checked before any message is pumped: the flags are already settled when midiStreamStop
  // returns.
  EXPECT_EQ(h1.dwFlags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
  EXPECT_EQ(h2.dwFlags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
  ASSERT_TRUE(WaitFor(MM_MOM_DONE, 2));
  EXPECT_EQ(done, (std::vector<MIDIHDR*>{&h1, &h2}));

  // A stopped stream plays again from a new buffer.
  done.clear();
  // h2 is still prepared, so it can be queued again as it is.
  ASSERT_EQ(midiStreamOut(s, &h2), MMSYSERR_NOERROR);
  midiStreamRestart(s);
  // Three, because the two messages from the stop still count although done was cleared.
  ASSERT_TRUE(WaitFor(MM_MOM_DONE, 3));
  EXPECT_EQ(done, std::vector<MIDIHDR*>{&h2});
  midiOutUnprepareHeader(s, &h1);
  midiOutUnprepareHeader(s, &h2);
  EXPECT_EQ(midiStreamClose(s), MMSYSERR_NOERROR);
}

TEST_F(MidiStreams, APausedStreamHoldsItsPlace) {
  std::vector<uint8_t> b;
  Add(b, 0, 0x90 | 60 << 8 | 100 << 16);
  Add(b, 20, Cardinal(MEVT_NOP) << 24 | MEVT_F_CALLBACK);
  MIDIHDR h = Header(b);
  HMIDISTRM s = Open();
  midiOutPrepareHeader(s, &h);
  midiStreamOut(s, &h);
  const auto started = std::chrono::steady_clock::now();
  midiStreamRestart(s);
  midiStreamPause(s);
  // Paused well before the callback's 0.2 s (unless this thread was held up between the two calls).
  if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(100)) {
    EXPECT_FALSE(WaitFor(MM_MOM_POSITIONCB, 1, 400));  // the 0.2 s do not pass while paused
  }
  midiStreamRestart(s);
  // Restart goes on with the same buffer, which then plays to its end.
  EXPECT_TRUE(WaitFor(MM_MOM_DONE));
  midiOutUnprepareHeader(s, &h);
  midiStreamClose(s);
}

TEST_F(MidiStreams, BadArgumentsAreRefused) {
  HMIDISTRM s = Open();
  MIDIPROPTIMEDIV td;
  td.dwTimeDiv = 0;
  EXPECT_EQ(midiStreamProperty(s, &td, MIDIPROP_SET | MIDIPROP_TIMEDIV), MMSYSERR_INVALPARAM);
  // The call must say whether it sets or gets; the property alone is not enough.
  EXPECT_EQ(midiStreamProperty(s, &td, MIDIPROP_TIMEDIV), MMSYSERR_INVALFLAG);
  ASSERT_EQ(midiStreamProperty(s, &td, MIDIPROP_GET | MIDIPROP_TIMEDIV), MMSYSERR_NOERROR);
  // Still the value from Open: the refused 0 changed nothing.
  EXPECT_EQ(td.dwTimeDiv, 50u);
  MIDIHDR empty;
  EXPECT_EQ(midiOutPrepareHeader(s, &empty), MMSYSERR_INVALPARAM);
  // Both arguments are bad here, and the handle is the one reported.
  EXPECT_EQ(midiOutPrepareHeader(nullptr, &empty), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiStreamRestart(nullptr), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiStreamOpen(nullptr, 0, window), MMSYSERR_INVALPARAM);
  EXPECT_EQ(midiStreamClose(s), MMSYSERR_NOERROR);
}
