// speak-text [-r RATE] [-v VOICE] TEXT [--wav FILE] speaks a text through the
// text-to-speech engine, to a WAV file or to the sound device; speak-text
// --voices lists the voices.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SBaseTextToSpeechEngine.h"
#include "ToolUsage.h"

namespace {
const terrova::tool::TUsage kUsage(
    "usage: speak-text [-r RATE] [-v VOICE] TEXT [--wav FILE]\n"
    "       speak-text --voices\n"
    "Speaks a text through the text-to-speech engine, to a WAV file or to the sound device;\n"
    "--voices lists the voices.\n");
}  // namespace

int main(int argc, char** argv) {
  if (terrova::tool::AskedForHelp(argc, argv)) return kUsage.Help();
  AnsiString text, wav, voice;
  Integer rate = 0;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    // An option with a value uses up two arguments: "-r 2 hello" sets rate 2 and then takes
    // "hello" as the text. When several texts are given, the last one stays.
    bool more = i + 1 < argc;
    if (more && std::strcmp(argv[i], "--wav") == 0) wav = argv[++i];
    else if (more && std::strcmp(argv[i], "-r") == 0) rate = std::atoi(argv[++i]);
    else if (more && std::strcmp(argv[i], "-v") == 0) voice = argv[++i];
    else if (std::strcmp(argv[i], "--voices") == 0) list = true;
    else text = argv[i];
  }
  if (text.empty() && !list) return kUsage.Wrong();
  if (!wav.empty() && !terrova::tool::FolderWritable(wav)) return terrova::tool::FileErrno("speak-text", wav);
  // The sink is set before the engine is constructed, after the check that the folder can be
  // written.
  if (!wav.empty()) terrova::SpeechAudioSink() = terrova::TAudioSink{terrova::TAudioSinkKind::WaveFile, wav, nullptr};
  TxTextToSpeechEngine tts(nullptr);
  if (!tts.SpeechAvailable()) {
    std::fprintf(stderr, "speak-text: no speech engine\n");
    return 1;
  }
  // Listing comes before the voice is chosen and anything is spoken, so it needs no text.
  if (list) {
    for (Integer i = 0; i < tts.GetVoicesCount(); ++i) std::printf("%s\n", tts.GetVoiceDescription(i).c_str());
    return 0;
  }
  if (!voice.empty() && !tts.SetVoiceByDescription(voice)) {
    std::fprintf(stderr, "speak-text: no voice \"%s\"\n", voice.c_str());
    return 1;
  }
  tts.SetRate(rate);
  tts.SpeakText(text);
  // Holds the program until the speech is done, for at most 24 hours: 24 * 3600 * 1000 =
  // 86,400,000 milliseconds.
  tts.Voice()->WaitUntilDone(24 * 3600 * 1000u);
  return 0;
}
