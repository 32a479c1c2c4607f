/*
 * Speaks text through a voice that the constructor makes only when the speech service is there;
 * without it almost every method returns early. Speak passes through fThread, whose Execute runs
 * SpeakExecute in the calling thread, and the voice then plays asynchronously. The voice's
 * callbacks come back to the private Voice methods, which raise the component's own events. The
 * setters keep the fields and the voice in step, and loading goes through them so that stored
 * values get the same range checks.
 */
#include "SBaseTextToSpeechEngine.h"

#include "GIS_KernelServices.h"
#include "KernelSettingsFile.h"
#include "TextCodec.h"

TR_CLASS_IMPL(TxTextToSpeechEngine) {
  c.prop("Text", &T::Text, &T::SetText);
  c.prop("Active", &T::Active, &T::SetActive);
  // A default has to equal the value a new component starts with, because streaming leaves out a
  // property that stands at its default.
  c.prop("Volume", &T::Volume, &T::SetVolume).Default(100);
  c.prop("Rate", &T::Rate, &T::SetRate).Default(0);
  c.prop("VoiceID", &T::VoiceID, &T::SetVoiceID).Default(0);
  c.prop("VoiceName", &T::VoiceName);
  c.prop("Pause", &T::Pause, &T::SetPause).Default(false);
  c.prop("OnActivate", &T::OnActivate);
  c.prop("OnDeActivate", &T::OnDeActivate);
  c.prop("OnPause", &T::OnPause);
  c.prop("OnUnPause", &T::OnUnPause);
  c.prop("OnStartSpeak", &T::OnStartSpeak);
  c.prop("OnEndSpeak", &T::OnEndSpeak);
  c.prop("OnStop", &T::OnStop);
  c.prop("OnAudioLevel", &T::OnAudioLevel);
}

namespace {

constexpr Integer kMagic = 45555;
constexpr const char* kTitle = "TextToSpeech File";
constexpr Integer kSkipAll = 9000000;  // sentences: more than any text holds

}  // namespace

TxTextToSpeechEngine::TxTextToSpeechEngine(TComponent* AOwner)
    : TComponent(AOwner), fVoices(new TStringList()), fText(new TStringList()) {
  if (TSpVoice::ServiceAvailable()) {
    fVoice = std::make_unique<TSpVoice>();
    fSpeechAvailable = true;
    fVolume = 100;
    fRate = 0;
    fVoice->SetVolume(fVolume);
    fVoice->SetRate(fRate);
    LoadVoices();
    fVoiceID = 0;
    fVoice->OnStartStream = MakeMethod<&TxTextToSpeechEngine::VoiceStartStream>(this);
    fVoice->OnEndStream = MakeMethod<&TxTextToSpeechEngine::VoiceEndStream>(this);
    fVoice->OnAudioLevel = MakeMethod<&TxTextToSpeechEngine::VoiceAudioLevel>(this);
  }
  // Made without an owner, so the destructor has to free it.
  fThread = new TCDEThread(nullptr);
  fThread->SetOnExecute(MakeMethod<&TxTextToSpeechEngine::SpeakExecute>(this));
  SetActive(fSpeechAvailable);
}

TxTextToSpeechEngine::~TxTextToSpeechEngine() {
  // The thread goes first, since its handler points at this object and uses fVoice.
  fThread->Free();
  if (fVoice) {
    fVoice->Resume();
    fVoice.reset();
  }
  fTokens.clear();
  fVoices->Free();
  fText->Free();
}

// There is no test for an unchanged value, so setting true twice raises OnActivate twice. Without
// a speech service either value ends as false and reports the error.
void TxTextToSpeechEngine::SetActive(bool value) {
  if (!fSpeechAvailable) {
    fActive = false;
    MsgToIDE(this, "Error: No Speech Engine Found, Microsoft SAPI 5.1 or Above", MSG_KIND_ERROR);
    return;
  }
  fActive = value;
  if (!value) {
    // Clear goes through Stop, so OnStop is raised before OnDeActivate.
    Clear();
    if (OnDeActivate) OnDeActivate(this);
  } else if (OnActivate) {
    OnActivate(this);
  }
}

void TxTextToSpeechEngine::SetPause(bool value) {
  // Stop calls SetPause(false) whether or not speech is paused; this test keeps OnUnPause from
  // being raised when there was no pause.
  if (!fSpeechAvailable || value == fPause) return;
  fPause = value;
  if (value) {
    fVoice->Pause();
    if (OnPause) OnPause(this);
  } else {
    fVoice->Resume();
    if (OnUnPause) OnUnPause(this);
  }
}

void TxTextToSpeechEngine::SetVolume(Integer value) {
  // A value out of range is ignored, not clamped: 101 leaves the old volume in place.
  if (!fSpeechAvailable || value == fVolume || value < 0 || value > 100) return;
  fVolume = value;
  fVoice->SetVolume(value);
}

void TxTextToSpeechEngine::SetRate(Integer value) {
  if (!fSpeechAvailable || value == fRate || value < -10 || value > 10) return;
  fRate = value;
  fVoice->SetRate(value);
}

void TxTextToSpeechEngine::SetVoiceID(Integer value) {
  if (!fSpeechAvailable || value == fVoiceID || value < 0 || value >= Integer(fTokens.size())) return;
  fVoice->SetVoice(fTokens[size_t(value)]);
  fVoiceID = value;
}

AnsiString TxTextToSpeechEngine::GetVoiceDescription(Integer index) const {
  // VoiceName relies on this check: with no voices installed, fVoiceID 0 is already past the end
  // and gives an empty name.
  if (!fSpeechAvailable || index < 0 || index >= fVoices->Count()) return AnsiString();
  return fVoices->Strings(index);
}

bool TxTextToSpeechEngine::SetVoiceByDescription(const AnsiString& description) {
  if (!fSpeechAvailable || description.empty()) return false;
  WideString wanted = terrova::WideFromUtf8(terrova::DisplayText(description));
  for (Integer i = 0; i < fVoices->Count(); ++i) {
    // Both sides are compared as wide text without regard to case, and the first match wins.
    if (!WideSameText(terrova::WideFromUtf8(fVoices->Strings(i)), wanted)) continue;
    fVoice->SetVoice(fTokens[size_t(i)]);
    fVoiceID = i;
    return true;
  }
  return false;
}

void TxTextToSpeechEngine::GetVoices(TStringList* list) {
  if (!fSpeechAvailable || !list) return;
  list->Clear();
  list->AddStrings(fVoices);
}

// Fills both lists in the same order, so one index serves the description in fVoices and the token
// in fTokens.
void TxTextToSpeechEngine::LoadVoices() {
  fVoices->Clear();
  fTokens.clear();
  if (!fVoice) return;
  for (const TSpObjectToken& t : fVoice->GetVoices()) {
    fVoices->Add(t.GetDescription());
    fTokens.push_back(t);
  }
}

void TxTextToSpeechEngine::Speak() {
  if (fText->Text().empty()) return;
  if (fPause) SetPause(false);  // the paused speech goes on instead of starting anew
  else fThread->Execute();  // SpeakExecute, in this thread
}

void TxTextToSpeechEngine::SpeakExecute(TObject*) {
  // fActive can be true only when the service was found, so this test also guards against a null
  // fVoice.
  if (fActive) fVoice->Speak(terrova::DisplayText(fText->Text()), SVSFlagsAsync);
}

void TxTextToSpeechEngine::SpeakText(const AnsiString& text) {
  if (!fSpeechAvailable) return;
  // Stop also lifts a pause; otherwise Speak would resume the old speech instead of starting the
  // new text.
  Stop();
  fText->SetText(text);
  Speak();
}

void TxTextToSpeechEngine::Stop() {
  if (!fSpeechAvailable) return;
  SetPause(false);
  fVoice->Skip("SENTENCE", kSkipAll);
  if (OnStop) OnStop(this);
}

void TxTextToSpeechEngine::Clear() {
  if (!fSpeechAvailable) return;
  Stop();
  fText->Clear();
  SetVolume(100);
  SetRate(0);
  SetVoiceID(0);
}

void TxTextToSpeechEngine::VoiceStartStream(Integer, Int64) {
  if (OnStartSpeak) OnStartSpeak(this);
}

void TxTextToSpeechEngine::VoiceEndStream(Integer, Int64) {
  if (OnEndSpeak) OnEndSpeak(this);
}

void TxTextToSpeechEngine::VoiceAudioLevel(Integer, Int64, Integer AudioLevel) {
  if (OnAudioLevel) OnAudioLevel(this, AudioLevel);
}

bool TxTextToSpeechEngine::SaveToStream(TStream* stream) {
  return terrova::SaveSettings(stream, kTitle, kMagic, [this](TWriter& w) {
    w.WriteInteger(fVolume);
    w.WriteInteger(fRate);
    w.WriteInteger(fVoiceID);
    w.WriteWideString(terrova::WideFromUtf8(terrova::DisplayText(fText->Text())));
  });
}

bool TxTextToSpeechEngine::LoadFromStream(TStream* stream) {
  return terrova::LoadSettings(stream, kMagic, [this](TReader& r) {
    // All four values are read before any is applied, so a read that raises leaves the component
    // as it was. A stored voice 3 on a machine with two voices is then ignored by SetVoiceID.
    Integer volume = r.ReadInteger(), rate = r.ReadInteger(), voiceId = r.ReadInteger();
    AnsiString text = r.ReadString();
    SetVolume(volume);
    SetRate(rate);
    SetVoiceID(voiceId);
    fText->SetText(text);
  });
}

bool TxTextToSpeechEngine::SaveToFile(const AnsiString& fileName) {
  return terrova::SaveSettingsFile(fileName, [this](TStream* s) { return SaveToStream(s); });
}

bool TxTextToSpeechEngine::LoadFromFile(const AnsiString& fileName) {
  return terrova::LoadSettingsFile(fileName, [this](TStream* s) { return LoadFromStream(s); });
}
