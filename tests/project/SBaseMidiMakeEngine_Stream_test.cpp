// Music strings, the stream builder and the MIDI file writer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/win/MediaTestUtil.h"
#include "ClassesStreams.h"
#include "MMSystem.h"
#include "SBaseMidiMakeEngine.h"

namespace {

using E = TMidiNoteEvent;
// The event's third field is a note number here and a program number in Pc. The channel defaults
// to 0, which Show leaves out of its text.
E On(Int64 t, Integer v, Byte ch = 0) { return {t, nkNoteOn, v, ch}; }
E Off(Int64 t, Integer v, Byte ch = 0) { return {t, nkNoteOff, v, ch}; }
E Pc(Int64 t, Integer v, Byte ch = 0) { return {t, nkProgramChange, v, ch}; }

// Turns an event list into one comparable string, kind@time:value, with the channel after a slash
// only when it is not 0. Each event ends with a space, so every non-empty expected string does
// too.
std::string Show(const TMidiNoteEvents& ev) {
  std::ostringstream s;
  for (const E& e : ev) {
    s << (e.Kind == nkNoteOn ? "on" : e.Kind == nkNoteOff ? "off" : "pc") << "@" << e.Time << ":" << e.Value;
    if (e.Channel) s << "/" << int(e.Channel);
    s << " ";
  }
  return s.str();
}

// Keeps the events together with the parser's verdict on whether they form one chord, since
// BuildStream takes both.
struct TParsed {
  TMidiNoteEvents Events;
  bool Chord;
};
// With the default settings a bare C is 48 (octave 4) and a note lasts 50 ticks. The expected
// strings rest on those two defaults unless a test passes its own settings.
TParsed Parse(const AnsiString& text, Integer playChannel = 0, TMidiSoundSettings s = {}) {
  TParsed p;
  p.Chord = ParseMusicString(text, playChannel, s, p.Events);
  return p;
}

struct TStreamEvent {
  Cardinal Delta, Id, Word;
};
// Splits the stream buffer into records of 12 bytes: three little-endian 32-bit words for the
// ticks since the event before, the stream id and the message. A tail shorter than 12 bytes would
// be left out, so tests that care also check the byte count.
std::vector<TStreamEvent> Decode(const std::vector<uint8_t>& b) {
  std::vector<TStreamEvent> out;
  auto le = [&](size_t at) {
    return Cardinal(b[at]) | Cardinal(b[at + 1]) << 8 | Cardinal(b[at + 2]) << 16 | Cardinal(b[at + 3]) << 24;
  };
  for (size_t at = 0; at + 12 <= b.size(); at += 12) out.push_back({le(at), le(at + 4), le(at + 8)});
  return out;
}
// Packs a short MIDI message as the stream wants it, with the status in the low byte and the data
// bytes above it. Msg(0x93, 60, 127) gives 0x7F3C93.
Cardinal Msg(Cardinal status, Cardinal d1, Cardinal d2 = 0) { return status | d1 << 8 | d2 << 16; }
// Fifteen controller messages and one program change. A list that opens with its own program
// change gets only the fifteen, which is why some tests subtract 1.
constexpr size_t kHeaderEvents = 16;  // controllers and the first program change

}  // namespace

// A note number is 12 times the octave plus the semitone, so C4 is 48 and C5 is 60. Numbers past
// 127 are dropped: B10 would be 131, while C10 at 120 stays. A delay, a sequence or a duration
// changed after the first note makes the text no chord, and only chords may get a pitch bend
// sweep.
TEST(MusicStrings, NotesChordsSequencesAndPrograms) {
  struct Row {
    const char* text;
    std::string events;
    bool chord;
  };
  const Row rows[] = {
      {"C,E,G", "on@0:48 on@0:52 on@0:55 off@50:48 off@50:52 off@50:55 ", true},
      {"100;C4,E,G", "on@100:48 off@150:48 on@200:52 off@250:52 on@300:55 off@350:55 ", false},
      {"I40,C5;200", "pc@0:40 on@0:60 off@200:60 ", false},
      {"c4 , e4", "on@0:48 on@0:52 off@50:48 off@50:52 ", true},
      {"C;100,E", "on@0:48 on@0:52 off@100:48 off@100:52 ", true},   // the first duration set
      {"C,E;100", "on@0:48 on@0:52 off@50:48 off@100:52 ", false},  // a changed duration
      {"C5,E", "on@0:60 on@0:64 off@50:60 off@50:64 ", true},       // the octave carries on
      {"H4", "", true},
      {"C-4", "", true},
      {"+4", "on@0:48 off@50:48 ", true},  // a name made of a sign: semitone 0
      {"N60,N128", "on@0:60 off@50:60 ", true},
      {"C11,B10,C10", "on@0:120 off@50:120 ", true},
      {"10,C", "on@10:48 off@60:48 ", false},  // a delay alone: the next note waits for it
      {"C;0", "on@0:48 off@50:48 ", true},     // duration 0 keeps the default
      {"I200,C", "on@0:48 off@50:48 ", true},
      {",,C,,", "on@0:48 off@50:48 ", true},
      {"C,\t,E", "on@0:48 off@50:48 ", true},  // a control-character token ends the string
      {"5x;C", "", false},                      // an invalid delay
      {"0;C;abc", "", true},                    // an invalid duration
      {"", "", true},
  };
  for (const Row& r : rows) {
    TParsed p = Parse(r.text);
    EXPECT_EQ(Show(p.Events), r.events) << r.text;
    EXPECT_EQ(p.Chord, r.chord) << r.text;
  }
  // A sharp and the flat of the next note must meet on one number: C# and D- are both 49. Plus
  // works as a sharp too, so C+ is 49 again.
  TParsed names = Parse("C#,D-,D+,E-,F#,G-,G#,A-,A#,B-,B,C+,F+,G+,A+");
  std::vector<Integer> notes;
  for (const E& e : names.Events)
    if (e.Kind == nkNoteOn) notes.push_back(e.Value);
  EXPECT_EQ(notes, (std::vector<Integer>{49, 49, 51, 51, 54, 54, 56, 56, 58, 58, 59, 49, 54, 56, 58}));
}

TEST(MusicStrings, PercussionAndThePlayChannel) {
  // A percussion instrument switches to channel 9 and the notes become its sound.
  EXPECT_EQ(Show(Parse("I130,C").Events), "pc@0:130/9 on@0:130/9 off@50:130/9 ");
  // Back to a program: the play channel again, playing notes.
  EXPECT_EQ(Show(Parse("I130,C,I5,D", 2).Events),
            "pc@0:130/9 pc@0:5/2 on@0:130/9 on@0:50/2 off@50:130/9 off@50:50/2 ");
  // Playing on channel 9 itself: no program changes, the note numbers are the keys.
  EXPECT_EQ(Show(Parse("I40,C", 9).Events), "on@0:48/9 off@50:48/9 ");
  // The percussion instrument comes from the settings here, not from the text, so the list holds
  // no program change. An explicit N70 is replaced by the instrument's number just as C is.
  TMidiSoundSettings drum;
  drum.Instrument = 128;
  EXPECT_EQ(Show(Parse("C,N70", 0, drum).Events), "on@0:128/9 on@0:128/9 off@50:128/9 off@50:128/9 ");
  // Settings other than the defaults.
  TMidiSoundSettings s;
  // Octave 6 puts C at 72 and D at 74. The delay of 3 starts D at tick 3, and with a duration of 7
  // it ends at 10, after C has ended at 7.
  s.Octave = 6;
  s.Duration = 7;
  EXPECT_EQ(Show(Parse("C,3;D", 1, s).Events), "on@0:72/1 on@3:74/1 off@7:72/1 off@10:74/1 ");
}

TEST(MusicStrings, ProgramChangesComeFirstAtEqualTimes) {
  // C ends at tick 20, and the delay of 20 puts the program change on the same tick. The change
  // must sort ahead of the note off, although it was written later in the text.
  TParsed p = Parse("C;20,20;I7");
  EXPECT_EQ(Show(p.Events), "on@0:48 pc@20:7 off@20:48 ");
}

// Percentages are scaled to 0..127 and cut off, not rounded: volume 50 gives 63, reverb 30 gives
// 38 and chorus 99 gives 125. Pan runs from 1 at -100 to 127 at 100.
TEST(MidiStream, TheHeaderSetsUpTheChannels) {
  TMidiSoundSettings s;
  s.Pan = -100;
  s.Volume = 50;
  s.Modulation = 100;
  s.Sustain = true;
  s.Reverb = 30;
  s.Chorus = 99;
  s.Instrument = 140;
  std::vector<TStreamEvent> ev = Decode(BuildStream({On(0, 60, 3), Off(10, 60, 3)}, 3, s, true));
  ASSERT_EQ(ev.size(), kHeaderEvents + 2);
  // The reset, pan and volume go to channel 9 as well, so percussion follows the settings.
  // Controllers 100 and 101 at 0 select the pitch bend range, controller 6 sets it to 12
  // semitones, and 127 in both deselects it again so later data entry cannot change it. The
  // callback flag sits on the first event alone.
  const std::vector<Cardinal> header = {
      Msg(0xB3, 121) | MEVT_F_CALLBACK, Msg(0xB9, 121), Msg(0xB3, 100), Msg(0xB3, 101), Msg(0xB3, 6, 12),
      Msg(0xB3, 100, 127), Msg(0xB3, 101, 127), Msg(0xB3, 10, 1), Msg(0xB9, 10, 1), Msg(0xB3, 1, 127),
      Msg(0xB3, 7, 63), Msg(0xB9, 7, 63), Msg(0xB3, 64, 127), Msg(0xB3, 91, 38), Msg(0xB3, 93, 125),
      Msg(0xC3, 127)};  // a percussion instrument has no program: 127
  for (size_t i = 0; i < header.size(); ++i) {
    EXPECT_EQ(ev[i].Word, header[i]) << i;
    EXPECT_EQ(ev[i].Delta, 0u);
    EXPECT_EQ(ev[i].Id, 0u);
  }
  // A note off travels as a note on with velocity 0, so both carry status 0x93.
  EXPECT_EQ(ev[16].Word, Msg(0x93, 60, 127));
  EXPECT_EQ(ev[17].Word, Msg(0x93, 60, 0));
  EXPECT_EQ(ev[17].Delta, 10u);
  s.Pan = 100;
  EXPECT_EQ(Decode(BuildStream({}, 0, s, false))[7].Word, Msg(0xB0, 10, 127));
  // A list that starts with a program change needs no other.
  EXPECT_EQ(Decode(BuildStream({Pc(0, 12)}, 0, {}, false)).size(), kHeaderEvents);
}

// On channel 9 an instrument number becomes a percussion key by taking off 93, with 81 as the
// upper limit: 130 gives 37, and 200 would give 107 and ends at 81. On other channels values are
// limited to 127, so 300 becomes 127.
TEST(MidiStream, PercussionKeysAndPrograms) {
  TMidiNoteEvents events = {Pc(0, 130, 9), On(0, 130, 9), Off(5, 130, 9), On(5, 200, 9), On(5, 10, 9),
                            On(5, 300, 2)};
  std::vector<TStreamEvent> ev = Decode(BuildStream(events, 0, {}, false));
  ASSERT_EQ(ev.size(), kHeaderEvents - 1 + events.size());
  // The list opens with a program change, so the header is one event shorter and this index is
  // that of the list's own first event.
  size_t n = kHeaderEvents - 1;
  EXPECT_EQ(ev[n].Word, Msg(0xC9, 127));
  EXPECT_EQ(ev[n + 1].Word, Msg(0x99, 37, 127));  // 130 - 93
  EXPECT_EQ(ev[n + 2].Word, Msg(0x99, 37, 0));
  EXPECT_EQ(ev[n + 3].Word, Msg(0x99, 81, 127));  // limited to the last percussion key
  EXPECT_EQ(ev[n + 4].Word, Msg(0x99, 81, 127));  // below 93 the unsigned difference is huge
  EXPECT_EQ(ev[n + 5].Word, Msg(0x92, 127, 127));
  // On channel 9 itself the values are keys.
  EXPECT_EQ(Decode(BuildStream({On(0, 40, 9)}, 9, {}, false)).back().Word, Msg(0x99, 40, 127));
}

// A bend of 120 spans the full 8191 steps above the centre 8192. Over 50 ticks that is 8191 / 50 =
// 163 a tick, ending at 16342, just below the 14-bit limit of 16383.
TEST(MidiStream, ThePitchBendSweepOfAChord) {
  TMidiSoundSettings s;
  s.PitchBend = 120;
  TParsed chord = Parse("C,E,G", 0, s);
  ASSERT_TRUE(chord.Chord);
  std::vector<TStreamEvent> ev = Decode(BuildStream(chord.Events, 0, s, chord.Chord));
  // Three note ons, fifty bend events and three note offs.
  ASSERT_EQ(ev.size(), kHeaderEvents + 3 + 50 + 3);
  size_t first = kHeaderEvents + 3;
  Cardinal ticks = 0;
  for (size_t i = 0; i < 50; ++i) {
    const TStreamEvent& e = ev[first + i];
    // The bend value is sent as two 7-bit halves, the low one first: 8355 becomes 35 and 65.
    Cardinal value = 8192 + 163 * Cardinal(i + 1);
    EXPECT_EQ(e.Word, Msg(0xE0, value & 0x7F, value >> 7)) << i;
    EXPECT_EQ(e.Delta, 1u);
    ticks += e.Delta;
  }
  EXPECT_EQ(8192 + 163 * 50, 16342);
  EXPECT_EQ(ev[first].Word, Msg(0xE0, 8355 & 0x7F, 8355 >> 7));
  EXPECT_EQ(ev[first + 50].Delta, 50u);  // the note offs follow the sweep by the note's length
  EXPECT_EQ(ev[first + 51].Delta, 0u);
  EXPECT_EQ(ticks + ev[first + 50].Delta, 100u);  // the chord sounds for 100 ticks
  // Without permission (not a chord) there is no sweep.
  EXPECT_EQ(Decode(BuildStream(chord.Events, 0, s, false)).size(), kHeaderEvents + 6);
}

// Delay and duration are percentages of the note's length. With length 50 and delay 50 the sweep
// may start at tick 25, which leaves 25 steps, and its first event comes at tick 26.
TEST(MidiStream, SweepSettings) {
  struct Row {
    Integer bend, delay, duration;
    Cardinal length;
    size_t steps;
    Cardinal firstDelta;
    Integer firstValue;
  };
  const Row rows[] = {
      {120, 50, 100, 50, 25, 26, 8192 + 327},  // starts halfway, 120*8191/120/25 = 327
      {-60, 0, 50, 40, 20, 1, 8192 - 204},     // down: -60*8191/120/20 = -204
      {120, 100, 100, 50, 0, 0, 0},            // a bend that would start at the end
      {120, 0, 0, 50, 0, 0, 0},                // no time for it
      {120, 0, 100, 9000, 0, 0, 0},            // more than 8191 steps
      {1, 0, 100, 100, 100, 1, 8192},          // a step of 0 still sends the events
  };
  for (const Row& r : rows) {
    TMidiSoundSettings s;
    s.PitchBend = r.bend;
    s.PBDelay = r.delay;
    s.PBDuration = r.duration;
    std::vector<TStreamEvent> ev = Decode(BuildStream({On(0, 60), Off(r.length, 60)}, 0, s, true));
    ASSERT_EQ(ev.size(), kHeaderEvents + 2 + r.steps) << r.bend << " " << r.delay;
    // Without a sweep the event after the note on is the note off, so there is no bend to compare.
    if (!r.steps) continue;
    const TStreamEvent& e = ev[kHeaderEvents + 1];
    EXPECT_EQ(e.Delta, r.firstDelta);
    EXPECT_EQ(e.Word, Msg(0xE0, Cardinal(r.firstValue) & 0x7F, (Cardinal(r.firstValue) >> 7) & 0x7F));
  }
}

// 5461 events of 12 bytes make 65532 bytes, and one more would pass 64 KiB. What does not fit is
// left off the end.
TEST(MidiStream, TheBufferHoldsAtMost5461Events) {
  TMidiNoteEvents events;
  for (Int64 i = 0; i < 6000; ++i) events.push_back(On(i, Integer(i % 128)));
  std::vector<uint8_t> b = BuildStream(events, 0, {}, false);
  EXPECT_EQ(b.size(), 5461u * 12u);
  EXPECT_LE(b.size(), MidiStreamMaxBytes);
  std::vector<TStreamEvent> ev = Decode(b);
  // The header takes 16 places, so 5445 notes fit. The last has index 5444, and 5444 % 128 is note
  // 68.
  EXPECT_EQ(ev.back().Word, Msg(0x90, Cardinal((5461 - kHeaderEvents - 1) % 128), 127));
}

TEST(MidiStream, AStandardMidiFileThatMidicsvReads) {
  if (!mediatest::HaveTool("midicsv")) GTEST_SKIP() << "midicsv is not installed";
  // The chord C, E, G runs from tick 0 to 50. The delay of 100 then starts C5 at tick 100, and its
  // own duration of 30 ends it at 130.
  TParsed p = Parse("I40,C,E,G,100;C5;30");
  std::vector<uint8_t> stream = BuildStream(p.Events, 0, {}, p.Chord);
  std::string file = mediatest::TestFolder() + "tune.mid";
  {
    // The inner scope closes the file before midicsv opens it.
    TFileStream f(file, fmCreate);
    terrova::WriteStandardMidiFile(stream, &f);
  }
  std::istringstream csv(mediatest::Capture("midicsv " + file));
  std::vector<std::string> notes, other;
  bool header = false, tempo = false, end = false;
  Integer controls = 0;
  for (std::string line; std::getline(csv, line);) {
    // Format 0, one track and 50 ticks to the quarter note. With the tempo of 500000 microseconds
    // a quarter, a tick lasts 10 ms.
    if (line.rfind("0, 0, Header, 0, 1, 50", 0) == 0) header = true;
    if (line.find("Tempo, 500000") != std::string::npos) tempo = true;
    if (line.find("End_track") != std::string::npos) end = true;
    if (line.find("Control_c") != std::string::npos) ++controls;
    // Note offs are found here too, as they are note ons with velocity 0. The first three
    // characters, the track number and its separator, are cut off before comparing.
    if (line.find("Note_on_c") != std::string::npos || line.find("Program_c") != std::string::npos)
      notes.push_back(line.substr(3));
  }
  EXPECT_TRUE(header);
  EXPECT_TRUE(tempo);
  EXPECT_TRUE(end);
  EXPECT_EQ(controls, 15);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "0, Program_c, 0, 40", "0, Note_on_c, 0, 48, 127", "0, Note_on_c, 0, 52, 127",
                       "0, Note_on_c, 0, 55, 127", "50, Note_on_c, 0, 48, 0", "50, Note_on_c, 0, 52, 0",
                       "50, Note_on_c, 0, 55, 0", "100, Note_on_c, 0, 60, 127", "130, Note_on_c, 0, 60, 0"}))
      << mediatest::Capture("midicsv " + file);
}
