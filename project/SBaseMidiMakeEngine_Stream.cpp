// Music strings to note events, note events to stream events, stream events
// to a Standard MIDI File.
#include <algorithm>
#include <limits>

#include "ClassesCore.h"
#include "MMSystem.h"
#include "SBaseMidiMakeEngine.h"

namespace {

// Each name follows the two-digit semitone it stands for; a lookup takes the
// first occurrence, so "+" and "#" are sharps and "-" flats.
constexpr std::string_view kNoteNames = "00C01C+01C#02D01D-03D+03D#04E03E-05F06F+06F#07G06G-08G+08G#09A08A-10A+10A#11B10B-";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, at most the largest Integer.
bool ParseDecimal(std::string_view s, Int64& v) {
  // Ten digits are as many as the largest Integer has, so the loop cannot overflow v; longer text
  // fails even if the extra digits are leading zeros.
  if (s.empty() || s.size() > 10) return false;
  v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  return v <= std::numeric_limits<Integer>::max();
}

struct TBody {
  enum { None, Instrument, Note } Kind = None;
  Integer Value = 0;
  Integer Octave = -1;  // of a note given by name
};

// Tries "I" and "N" with a number first, then a note name, whose value is semitone + 12 * octave:
// "F#5" gives 6 + 60 = 66, and "C" in a current octave of 4 gives 48. A body that is unknown or
// out of range stays None, such as "G#10", which would be 128.
TBody ParseBody(const AnsiString& body, Integer currentOctave) {
  TBody r;
  Int64 v;
  if (body.size() > 1 && body[0] == 'I') {
    if (ParseDecimal(std::string_view(body).substr(1), v) && v <= 174) {
      r.Kind = TBody::Instrument;
      r.Value = Integer(v);
    }
    return r;
  }
  if (body.size() > 1 && body[0] == 'N') {
    if (ParseDecimal(std::string_view(body).substr(1), v) && v <= 127) {
      r.Kind = TBody::Note;
      r.Value = Integer(v);
    }
    return r;
  }
  AnsiString name = body;
  if (name.size() <= 1 || !IsDigit(name.back())) name += IntToStr(currentOctave);
  // A digit right after the letter means a one-character name; otherwise the second character is
  // the sharp or flat sign, so "B-3" is B flat in octave 3: 10 + 36 = 46.
  size_t nameLen = name.size() > 1 && IsDigit(name[1]) ? 1 : 2;
  // The min keeps substr from throwing when an empty body leaves a name shorter than nameLen.
  std::string_view key = std::string_view(name).substr(0, nameLen), octaveText = std::string_view(name).substr(std::min(nameLen, name.size()));
  Int64 octave;
  if (!ParseDecimal(octaveText, octave) || octave > 10) return r;
  size_t at = kNoteNames.find(key);
  if (at == std::string_view::npos) return r;
  Int64 semitone = 0;
  if (at < 2 || !ParseDecimal(kNoteNames.substr(at - 2, 2), semitone)) semitone = 0;
  Int64 note = semitone + 12 * octave;
  if (note > 127) return r;
  r.Kind = TBody::Note;
  r.Value = Integer(note);
  r.Octave = Integer(octave);
  return r;
}

}  // namespace

// Delay, duration, octave and channel carry over from token to token. With octave 4 and duration
// 50, "0;C;50,50;E,G" completes to 0;C;50, 50;E;50 and 50;G;50: notes 48, 52 and 55 start at 0, 50
// and 100, and each lasts 50 ticks. Empty text gives no events and still answers true.
bool ParseMusicString(const AnsiString& text, Integer playChannel, const TMidiSoundSettings& settings,
                      TMidiNoteEvents& events) {
  events.clear();
  AnsiString all = UpperCase(Trim(text));
  std::erase(all, ' ');

  Integer octave = settings.Octave;
  Integer instrument = settings.Instrument;
  Integer channel = settings.Instrument >= 128 || playChannel == 9 ? 9 : playChannel;
  Int64 lastDelay = 0;
  Int64 lastDuration = -1;  // none yet
  Int64 time = 0;
  bool chord = true;

  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == AnsiString::npos) comma = all.size();
    AnsiString raw = all.substr(start, comma - start);
    start = comma + 1;
    if (raw.empty()) continue;
    AnsiString token = Trim(raw);
    if (token.empty()) break;  // only control characters: the rest is not read

    // The token's normal form: delay;body;duration.
    if (!IsDigit(token[0]) && token[0] != ';') token = ";" + token;
    if (token[0] == ';') token = IntToStr(lastDelay) + token;
    if (std::count(token.begin(), token.end(), ';') <= 1) token += ";";
    if (token.back() == ';') {
      if (lastDuration < 0) lastDuration = settings.Duration;
      token += IntToStr(lastDuration);
    }

    size_t first = token.find(';');
    size_t second = token.find(';', first + 1);
    Int64 delay;
    bool delayValid = ParseDecimal(std::string_view(token).substr(0, first), delay);
    if (delayValid) lastDelay = delay;
    if (!delayValid || delay != 0) chord = false;
    AnsiString body = token.substr(first + 1, second == AnsiString::npos ? AnsiString::npos : second - first - 1);
    Int64 duration;
    bool durationValid =
        second != AnsiString::npos && ParseDecimal(std::string_view(token).substr(second + 1), duration);
    // A duration of 0 is valid but sets nothing: the note takes the last duration, or the one from
    // the settings if there is none yet.
    if (durationValid && duration > 0) {
      if (lastDuration >= 0 && duration != lastDuration) chord = false;
      lastDuration = duration;
    }
    // A skipped token does not move time, but a delay or duration it gave correctly stays the
    // default for the tokens after it.
    if (!delayValid || !durationValid) continue;
    if (lastDuration < 0) lastDuration = settings.Duration;

    TBody b = ParseBody(body, octave);
    if (b.Kind == TBody::None) continue;
    time += lastDelay;
    if (b.Kind == TBody::Instrument) {
      // When the play channel is itself percussion, instrument tokens produce no event, though
      // their delay has already been added to time.
      if (playChannel == 9) {
        channel = 9;
        continue;
      }
      if (b.Value <= 127) {
        channel = playChannel;
      } else {
        channel = 9;
        instrument = b.Value;
      }
      events.push_back({time, nkProgramChange, b.Value, Byte(channel)});
      continue;
    }
    // After "C5" a plain "E" is read in octave 5; "N60" leaves the octave as it was.
    if (b.Octave >= 0) octave = b.Octave;
    // Under a percussion instrument the written pitch is ignored: after "I128" each note carries
    // 128, which BuildStream maps to a key.
    Integer value = channel == 9 && playChannel != 9 ? instrument : b.Value;
    events.push_back({time, nkNoteOn, value, Byte(channel)});
    events.push_back({time + lastDuration, nkNoteOff, value, Byte(channel)});
  }
  // A program change goes ahead of notes at the same time, so it applies to them. The sort must be
  // stable: when a note is repeated without a gap, the earlier note's off was added first and has
  // to stay before the new note on, or it would silence it.
  std::stable_sort(events.begin(), events.end(), [](const TMidiNoteEvent& a, const TMidiNoteEvent& b) {
    if (a.Time != b.Time) return a.Time < b.Time;
    return a.Kind == nkProgramChange && b.Kind != nkProgramChange;
  });
  return chord;
}

namespace {

class TStreamWriter {
 public:
  explicit TStreamWriter(std::vector<uint8_t>& out) : fOut(out) {}
  // Appends one event; an event that would make the buffer reach 64 KB is dropped.
  void Add(Int64 delta, Cardinal word) {
    // The limit leaves room for 5461 events, 65532 bytes. Since all events have one size, nothing
    // is added after the first drop.
    if (fOut.size() + MidiStreamEventSize > MidiStreamMaxBytes) return;
    Put(Cardinal(std::clamp<Int64>(delta, 0, std::numeric_limits<Integer>::max())));
    Put(0);
    Put(word);
  }
  // The status is in the low byte, then controller and value, with flags in the top byte:
  // controller 7 at 127 on channel 0 is 0x7F07B0.
  void Controller(Integer channel, Integer controller, Integer value, Cardinal flags = 0) {
    Add(0, Cardinal(0xB0 + channel) | Cardinal(controller) << 8 | Cardinal(value & 0x7F) << 16 | flags);
  }

 private:
  void Put(Cardinal v) {
    for (int i = 0; i < 4; ++i) fOut.push_back(uint8_t(v >> (8 * i)));
  }
  std::vector<uint8_t>& fOut;
};

// Sweeps the pitch bend before a note off of delta d: the bend starts after
// PBDelay percent of the note and takes PBDuration percent of the rest, in
// steps of one tick.
void PitchBendSweep(TStreamWriter& w, Int64 d, Integer channel, const TMidiSoundSettings& s) {
  Int64 p = s.PBDelay, q = s.PBDuration, b = s.PitchBend;
  if (d == 0 || q == 0 || b == 0 || p == 100) return;
  Int64 start = d * p / 100;
  Int64 steps = q * (d - start) / 100;
  if (steps <= 0 || steps > 8191) return;
  // A PitchBend of 120 spans the full 8191 units on one side of the centre, 8192. For d = 50,
  // PBDelay 0, PBDuration 100 and PitchBend 100, there are 50 steps of 6825 / 50 = 136, ending at
  // 14992.
  Int64 step = b * 8191 / 120 / steps;
  Word value = 8192;
  for (Int64 i = 0; i < steps; ++i) {
    value = Word(value + step);
    w.Add(i == 0 ? start + 1 : 1, Cardinal(0xE0 + channel) | Cardinal(value & 0x7F) << 8 | Cardinal((value >> 7) & 0x7F) << 16);
  }
}

}  // namespace

// Controller set-up comes first, then a program if needed, then the events. They must be sorted by
// time, because each is stored as the distance from the one before and a negative distance is
// written as 0.
std::vector<uint8_t> BuildStream(const TMidiNoteEvents& events, Integer playChannel,
                                 const TMidiSoundSettings& s, bool pitchBendAllowed) {
  std::vector<uint8_t> out;
  out.reserve(std::min(MidiStreamMaxBytes, (events.size() + 16) * MidiStreamEventSize));
  TStreamWriter w(out);
  const Integer pc = playChannel & 0x0F;
  // Percentages scale to 7-bit values: Pan -100, 0 and 100 give 1, 64 and 127.
  const Integer pan = 64 + s.Pan * 63 / 100, volume = s.Volume * 127 / 100;
  w.Controller(pc, 121, 0, MEVT_F_CALLBACK);  // reset all controllers; its callback marks the start
  w.Controller(9, 121, 0);
  w.Controller(pc, 100, 0);  // registered parameter 0: the pitch-bend range, 12 semitones
  w.Controller(pc, 101, 0);
  w.Controller(pc, 6, 12);
  // Selecting parameter 127/127 closes the pitch-bend range, so a later data entry cannot change
  // it.
  w.Controller(pc, 100, 127);
  w.Controller(pc, 101, 127);
  w.Controller(pc, 10, pan);
  w.Controller(9, 10, pan);
  // Modulation and sustain have to follow the reset above, which would clear them.
  w.Controller(pc, 1, s.Modulation * 127 / 100);
  w.Controller(pc, 7, volume);
  // Percussion sounds go to channel 9 whatever the play channel is, so it needs the same volume
  // and pan.
  w.Controller(9, 7, volume);
  w.Controller(pc, 64, s.Sustain ? 127 : 0);
  w.Controller(pc, 91, s.Reverb * 127 / 100);
  w.Controller(pc, 93, s.Chorus * 127 / 100);
  if (events.empty() || events.front().Kind != nkProgramChange)
    w.Add(0, Cardinal(0xC0 + pc) | Cardinal(s.Instrument >= 128 ? 127 : s.Instrument & 0x7F) << 8);

  Int64 previous = 0;
  bool firstOff = true;
  for (const TMidiNoteEvent& e : events) {
    Int64 delta = e.Time - previous;
    previous = e.Time;
    Integer ch = e.Channel & 0x0F;
    if (e.Kind == nkProgramChange) {
      w.Add(delta, Cardinal(0xC0 + ch) | Cardinal(e.Value >= 128 ? 127 : std::max(e.Value, 0)) << 8);
      continue;
    }
    if (e.Kind != nkNoteOn && e.Kind != nkNoteOff) continue;
    bool on = e.Kind == nkNoteOn;
    // Only the first note off can have a sweep; delta is the time since the previous event, which
    // for a single note is its whole length.
    if (!on && firstOff) {
      firstOff = false;
      if (pitchBendAllowed && s.PitchBend != 0) PitchBendSweep(w, delta, ch, s);
    }
    Cardinal key;
    if (ch == 9 && playChannel != 9) key = std::clamp<Cardinal>(Cardinal(e.Value) - 93u, 35, 81);  // a percussion sound
    else key = Cardinal(std::clamp(e.Value, 0, 127));
    // A note off is sent as a note on with velocity 0, which MIDI treats as the same.
    w.Add(delta, Cardinal(0x90 + ch) | key << 8 | Cardinal(on ? 127 : 0) << 16);
  }
  return out;
}

namespace terrova {

namespace {
void PutVarLen(std::vector<uint8_t>& out, Cardinal v) {
  v = std::min<Cardinal>(v, 0x0FFFFFFF);  // the largest delta a file can hold
  // Four groups of 7 bits hold exactly the 28 bits that the limit above allows; a larger value
  // would overrun the array.
  uint8_t bytes[4];
  int n = 0;
  // Groups are collected low first and written high first, with the top bit set on all but the
  // last: 200 becomes 0x81 0x48.
  do {
    bytes[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) out.push_back(bytes[--n] | 0x80);
  out.push_back(bytes[0]);
}

// MIDI files are big-endian, unlike the stream events: 500000 in 3 bytes is 07 A1 20.
void PutBE(std::vector<uint8_t>& out, Cardinal v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

// The track is built in memory first because its length must be written ahead of its data.
void WriteStandardMidiFile(const std::vector<uint8_t>& events, TStream* out) {
  std::vector<uint8_t> track;
  auto tempo = [&](Cardinal delta, Cardinal microseconds) {
    PutVarLen(track, delta);
    track.insert(track.end(), {0xFF, 0x51, 0x03});
    PutBE(track, microseconds, 3);
  };
  tempo(0, 500000);
  UInt64 pending = 0;  // ticks of events that have no form in the file
  for (size_t at = 0; at + MidiStreamEventSize <= events.size(); at += MidiStreamEventSize) {
    auto word = [&](size_t off) {
      const uint8_t* p = events.data() + at + off;
      return Cardinal(p[0]) | Cardinal(p[1]) << 8 | Cardinal(p[2]) << 16 | Cardinal(p[3]) << 24;
    };
    pending += word(0);
    Cardinal ev = word(8);
    Cardinal delta = Cardinal(std::min<UInt64>(pending, 0x0FFFFFFF));
    if (ev & MEVT_F_LONG) break;  // long events end a stream we can read
    // The mask removes the callback flag, so the flagged reset at the start of a stream still
    // counts as a short message.
    Byte type = Byte((ev >> 24) & 0x3F);
    if (type == MEVT_TEMPO && (ev & 0xFFFFFF)) {
      tempo(delta, ev & 0xFFFFFF);
      pending = 0;
      continue;
    }
    Byte status = Byte(ev);
    // Only channel messages, 0x80 to 0xEF, are written; ticks of anything skipped stay in pending
    // and go to the next event written.
    if (type != MEVT_SHORTMSG || status < 0x80 || status >= 0xF0) continue;
    PutVarLen(track, delta);
    pending = 0;
    track.push_back(status);
    track.push_back(Byte((ev >> 8) & 0x7F));
    if ((status & 0xE0) != 0xC0) track.push_back(Byte((ev >> 16) & 0x7F));  // program and pressure take one byte
  }
  // Remaining ticks go before the end-of-track mark, so trailing silence keeps its length.
  PutVarLen(track, Cardinal(std::min<UInt64>(pending, 0x0FFFFFFF)));
  track.insert(track.end(), {0xFF, 0x2F, 0x00});

  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  PutBE(file, 6, 4);
  PutBE(file, 0, 2);  // one track
  PutBE(file, 1, 2);
  PutBE(file, MidiTicksPerQuarter, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBE(file, Cardinal(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  out->WriteBuffer(file.data(), LongInt(file.size()));
}

}  // namespace terrova
