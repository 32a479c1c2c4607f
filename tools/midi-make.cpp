// midi-make [-i INSTRUMENT] [-c CHANNEL] TEXT [--mid FILE] [--wav FILE] plays a
// music string through the MIDI maker: to a Standard MIDI File, to a WAV file
// rendered by the synthesizer, or (with neither) to the sound device.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ClassesStreams.h"
#include "MMSystem.h"
#include "SBaseMidiMakeEngine.h"
#include "ToolUsage.h"

namespace {
const terrova::tool::TUsage kUsage(
    "usage: midi-make [-i INSTRUMENT] [-c CHANNEL] TEXT [--mid FILE] [--wav FILE]\n"
    "Plays a music string through the MIDI maker: to a Standard MIDI File (--mid), to a WAV\n"
    "file rendered by the synthesizer (--wav), or with neither to the sound device.\n");
}  // namespace

int main(int argc, char** argv) {
  if (terrova::tool::AskedForHelp(argc, argv)) return kUsage.Help();
  AnsiString text, mid, wav;
  Integer instrument = 0, channel = 0;
  for (int i = 1; i < argc; ++i) {
    // An option counts only while another argument follows it to be its value. What matches no
    // option becomes the text, and a second text clears the first and ends the loop, so the empty
    // text leads to the usage below.
    bool more = i + 1 < argc;
    if (more && std::strcmp(argv[i], "--mid") == 0) mid = argv[++i];
    else if (more && std::strcmp(argv[i], "--wav") == 0) wav = argv[++i];
    else if (more && std::strcmp(argv[i], "-i") == 0) instrument = std::atoi(argv[++i]);
    else if (more && std::strcmp(argv[i], "-c") == 0) channel = std::atoi(argv[++i]);
    else if (text.empty()) text = argv[i];
    else text.clear(), i = argc;  // two texts: usage
  }
  if (text.empty()) return kUsage.Wrong();
  // Both outputs are checked before either is produced, so a bad --wav folder stops the run before
  // the --mid file is written.
  for (const AnsiString& out : {mid, wav})
    if (!out.empty() && !terrova::tool::FolderWritable(out)) return terrova::tool::FileErrno("midi-make", out);
  try {
    TMidiMakeEngine maker(nullptr);
    maker.SetInstrument(instrument);
    maker.SetChannel(channel);
    // The MIDI file is built from the parsed events alone and doesn't go through the maker, so
    // instrument and channel are passed a second time here. Parsing comes first because its events
    // and chord result feed BuildStream.
    if (!mid.empty()) {
      TMidiNoteEvents events;
      TMidiSoundSettings s;
      s.Instrument = instrument;
      bool chord = ParseMusicString(text, channel, s, events);
      terrova::WriteReplacing(
          mid, [&](TStream* f) { terrova::WriteStandardMidiFile(BuildStream(events, channel, s, chord), f); });
      // With --mid alone the run ends here, so it succeeds on a machine without a MIDI device.
      if (wav.empty()) return 0;
    }
    // The sink is switched before the maker is asked for its device or given the text.
    if (!wav.empty()) terrova::MidiDeviceOptions().Sink = terrova::TAudioSink{terrova::TAudioSinkKind::WaveFile, wav, nullptr};
    if (!maker.Active()) {
      std::fprintf(stderr, "midi-make: no MIDI device\n");
      return 1;
    }
    if (!maker.PlayString(text)) {
      std::fprintf(stderr, "midi-make: the text holds no note\n");
      return 1;
    }
    // PlayString returns while the notes still sound, and leaving the block would destroy the
    // maker, so the wait goes on until it falls silent, for at most 24 * 3600 * 1000 = 86,400,000
    // ms, one day.
    terrova::ProcessMessagesUntil([&] { return !maker.IsPlaying(); }, 24 * 3600 * 1000u);
  } catch (const Exception& e) {
    std::fprintf(stderr, "midi-make: %s\n", e.Message.c_str());
    return 1;
  }
  return 0;
}
