// SpeechLib: the speech service. A voice object speaks text with the voices of
// espeak-ng, synthesised on the voice's own thread and played through our
// audio output, so that speech can be paused, resumed and skipped. Its
// notifications (start of a stream, end of a stream, audio level) arrive on
// the main thread through the message pump.
#pragma once

#include <memory>
#include <vector>

#include "AudioOut.h"
#include "Messages.h"

// Speak flags.
inline constexpr Cardinal SVSFDefault = 0;
inline constexpr Cardinal SVSFlagsAsync = 1;
inline constexpr Cardinal SVSFPurgeBeforeSpeak = 2;

// One installed voice; copies share it.
class TSpObjectToken {
 public:
  TSpObjectToken() = default;
  bool Assigned() const { return fVoice != nullptr; }
  AnsiString GetDescription() const;  // the voice's name (UTF-8)
  AnsiString Id() const;              // the voice file, as espeak-ng names it
  friend bool operator==(const TSpObjectToken& a, const TSpObjectToken& b) { return a.fVoice == b.fVoice; }

  struct TVoiceInfo;
  explicit TSpObjectToken(std::shared_ptr<const TVoiceInfo> v) : fVoice(std::move(v)) {}

 private:
  std::shared_ptr<const TVoiceInfo> fVoice;
};

class TSpVoice {
 public:
  using TStreamEvent = terrova::Delegate<void(Integer StreamNumber, Int64 StreamPosition)>;
  using TAudioLevelEvent = terrova::Delegate<void(Integer StreamNumber, Int64 StreamPosition, Integer AudioLevel)>;

  // The speech engine and its voice data are there (and not switched off).
  static bool ServiceAvailable();

  // Main thread only (the voice's notifications come to the thread that made
  // it). Without the service every stream ends as soon as it starts.
  TSpVoice();
  ~TSpVoice();  // ends the speech at once
  TSpVoice(const TSpVoice&) = delete;
  TSpVoice& operator=(const TSpVoice&) = delete;

  // The installed voices; the attribute filters are not used by any caller
  // and are ignored.
  std::vector<TSpObjectToken> GetVoices(const AnsiString& requiredAttributes = "",
                                        const AnsiString& optionalAttributes = "");
  TSpObjectToken Voice() const;
  void SetVoice(const TSpObjectToken& token);  // applies from the next stream on

  Integer Volume() const;  // 0..100, applied at once
  void SetVolume(Integer v);
  Integer Rate() const;  // -10..10, applied from the next stream on
  void SetRate(Integer r);

  // Queues the text (UTF-8) as a new stream and answers its number; without
  // SVSFlagsAsync waits (pumping messages) until it has been spoken.
  Integer Speak(const AnsiString& text, Cardinal flags);
  void Pause();
  void Resume();
  // Skips the rest of the stream being spoken (and, as a whole, those queued
  // behind it) when type is "SENTENCE"; answers the number of streams skipped,
  // -1 for another type.
  Integer Skip(const AnsiString& type, Integer count);
  // Speaking, or streams are waiting.
  bool IsSpeaking() const;
  // Pumps messages until every stream has ended and been notified; false when
  // the time ran out.
  bool WaitUntilDone(Cardinal timeoutMs);

  TStreamEvent OnStartStream;
  TStreamEvent OnEndStream;
  TAudioLevelEvent OnAudioLevel;

  struct TState;  // shared with the voice's thread

 private:
  void WndProc(TMessage& msg);
  std::shared_ptr<TState> fState;
  HWND fWindow = 0;
};

namespace terrova {
// Where speech goes; read when a text is queued. Main thread only.
TAudioSink& SpeechAudioSink();
// Switches the service off (as on a machine without it) or back on.
void SetSpeechServiceEnabled(bool enabled);
}  // namespace terrova
