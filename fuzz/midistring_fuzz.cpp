// Music strings from scenarios: parsed with settings taken from the first
// bytes, encoded as stream events and written as a MIDI file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ClassesStreams.h"
#include "SBaseMidiMakeEngine.h"

// The three leading bytes serve several settings each, and the text may be empty. Broken
// expectations about the results end in abort, which the fuzzer sees as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Integer channel = data[0] & 0x0F;
  TMidiSoundSettings s;
  s.Octave = data[1] % 11;
  s.Instrument = data[2] % 175;
  s.Duration = Cardinal(data[1]) * 977;
  // Gives -120 to 120: byte 240 becomes 120 and byte 241 wraps to -120.
  s.PitchBend = Integer(data[2] % 241) - 120;
  s.PBDelay = data[0] % 101;
  s.PBDuration = (data[0] >> 1) % 101;
  std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

  TMidiNoteEvents events;
  bool chord = ParseMusicString(text, channel, s, events);
  // Equal times are allowed; only a step backwards aborts.
  for (size_t i = 1; i < events.size(); ++i)
    if (events[i].Time < events[i - 1].Time) std::abort();
  for (const TMidiNoteEvent& e : events)
    if (e.Channel > 15 || e.Value < 0 || e.Value > 174 || e.Time < 0) std::abort();
  std::vector<uint8_t> stream = BuildStream(events, channel, s, chord);
  // The stream must hold whole events, so a remainder fails as well as too many bytes.
  if (stream.size() > MidiStreamMaxBytes || stream.size() % MidiStreamEventSize) std::abort();
  TMemoryStream file;
  terrova::WriteStandardMidiFile(stream, &file);
  return 0;
}
