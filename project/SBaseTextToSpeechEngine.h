// SBaseTextToSpeechEngine: text to speech for scenarios. The component holds
// the text, volume, rate and voice, speaks asynchronously through the speech
// service, pauses, resumes and stops, and relays the service's start, end and
// audio-level notifications as its own events.
#pragma once

#include <memory>
#include <vector>

#include "ClassesComponents.h"
#include "ClassesLists.h"
#include "SThreadsObjectsTimers.h"
#include "SpeechLib.h"

// Sender, and the level (0..100) of the speech just played.
using TTextToSpeechLevelEvent = terrova::Delegate<void(TObject* ASender, Integer AudioLevel)>;

class TxTextToSpeechEngine : public TComponent {
  TR_CLASS(TxTextToSpeechEngine, TComponent)
  explicit TxTextToSpeechEngine(TComponent* AOwner);
  ~TxTextToSpeechEngine() override;

  TSpVoice* Voice() const { return fVoice.get(); }
  // Its OnExecute is SpeakExecute; only its direct Execute is used.
  TCDEThread* Thread() const { return fThread; }
  TStringList* Voices() const { return fVoices; }  // the installed voices' descriptions
  bool SpeechAvailable() const { return fSpeechAvailable; }

  Integer GetVoicesCount() const { return fVoices->Count(); }
  AnsiString GetVoiceDescription(Integer index) const;
  bool SetVoiceByDescription(const AnsiString& description);
  void GetVoices(TStringList* list);
  void LoadVoices();

  // Speaks Text, or resumes it when paused; returns at once.
  void Speak();
  void SpeakExecute(TObject* Sender);
  void SpeakText(const AnsiString& text);
  void Stop();
  // Stops, empties Text and sets volume, rate and voice back.
  void Clear();

  bool SaveToStream(TStream* stream);
  bool LoadFromStream(TStream* stream);
  bool SaveToFile(const AnsiString& fileName);
  bool LoadFromFile(const AnsiString& fileName);

  TStringList* Text() const { return fText; }
  void SetText(TStringList* value) { fText->Assign(value); }
  bool Active() const { return fActive; }
  void SetActive(bool value);
  Integer Volume() const { return fVolume; }
  void SetVolume(Integer value);
  Integer Rate() const { return fRate; }
  void SetRate(Integer value);
  Integer VoiceID() const { return fVoiceID; }
  void SetVoiceID(Integer value);
  AnsiString VoiceName() const { return GetVoiceDescription(fVoiceID); }
  bool Pause() const { return fPause; }
  void SetPause(bool value);

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeActivate;
  TNotifyEvent OnPause;
  TNotifyEvent OnUnPause;
  TNotifyEvent OnStartSpeak;
  TNotifyEvent OnEndSpeak;
  TNotifyEvent OnStop;
  TTextToSpeechLevelEvent OnAudioLevel;

 private:
  void VoiceStartStream(Integer StreamNumber, Int64 StreamPosition);
  void VoiceEndStream(Integer StreamNumber, Int64 StreamPosition);
  void VoiceAudioLevel(Integer StreamNumber, Int64 StreamPosition, Integer AudioLevel);

  std::unique_ptr<TSpVoice> fVoice;
  TStringList* fVoices;
  std::vector<TSpObjectToken> fTokens;  // one per entry of fVoices
  TStringList* fText;
  TCDEThread* fThread = nullptr;
  bool fSpeechAvailable = false;
  bool fActive = false;
  Integer fVolume = 100;
  Integer fRate = 0;
  Integer fVoiceID = 0;
  bool fPause = false;
};
