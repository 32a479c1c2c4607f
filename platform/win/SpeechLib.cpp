/*
 * Speaks queued texts through espeak-ng, with one worker thread for each voice object and one
 * engine shared by them all. Speak puts a numbered stream in the queue; the worker takes it, holds
 * the engine's lock while synthesising, and the callback scales the samples and writes them to the
 * audio output. Progress returns as messages to a hidden window, so the events fire on the main
 * thread. TState::Lock guards what both threads touch, except Pending, which belongs to the main
 * thread. The window must exist before the worker starts and outlive it.
 */
#include "SpeechLib.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "DynamicLibrary.h"
#include "SysUtils.h"

struct TSpObjectToken::TVoiceInfo {
  AnsiString Name;
  AnsiString Id;
};

// A token without voice information is valid and gives empty texts; SpeakStream then falls back to
// the voice "en".
AnsiString TSpObjectToken::GetDescription() const { return fVoice ? fVoice->Name : AnsiString(); }
AnsiString TSpObjectToken::Id() const { return fVoice ? fVoice->Id : AnsiString(); }

namespace terrova {
TAudioSink& SpeechAudioSink() {
  static TAudioSink sink;
  return sink;
}
}  // namespace terrova

namespace {

constexpr Cardinal WM_SPEECH_START = WM_USER + 1;
constexpr Cardinal WM_SPEECH_END = WM_USER + 2;
constexpr Cardinal WM_SPEECH_LEVEL = WM_USER + 3;

std::atomic<bool> gEnabled{true};

int SynthCallback(short* wav, int count, espeak_EVENT* events);

// ---- the speech library, opened when speech is first wanted -------------------------------
// clang-format off
#define TR_ESPEAK_FUNCTIONS(X) \
  X(espeak_Initialize) \
  X(espeak_ListVoices) \
  X(espeak_SetParameter) \
  X(espeak_SetSynthCallback) \
  X(espeak_SetVoiceByName) \
  X(espeak_Synth)
// clang-format on

namespace es {
TR_ESPEAK_FUNCTIONS(TR_DYNAMIC_POINTER)

bool Load() {
  static auto* library =
      new terrova::TDynamicLibrary("Speech (espeak-ng)", {"libespeak-ng.so.1", "libespeak-ng.so"},
                                   [](terrova::TDynamicLibrary& lib) { TR_ESPEAK_FUNCTIONS(TR_DYNAMIC_BIND) });
  return library->Load();
}
}  // namespace es

// espeak-ng is one engine per process: it is set up once, and one stream at a
// time is synthesised with it.
struct TEngine {
  std::mutex Lock;
  Integer SampleRate = -1;
  std::vector<TSpObjectToken> Voices;
};

// The first caller sets the engine up, and other threads arriving meanwhile wait for the static to
// be ready. A failure leaves SampleRate at -1 and is not retried. SampleRate and Voices do not
// change afterwards, so they are read without Lock.
TEngine& Engine() {
  static TEngine* e = [] {
    auto* engine = new TEngine();  // kept to the end of the run
    int rate = es::Load() ? es::espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr, espeakINITIALIZE_DONT_EXIT) : -1;
    if (rate > 0) {
      engine->SampleRate = rate;
      es::espeak_SetSynthCallback(&SynthCallback);
      if (const espeak_VOICE** list = es::espeak_ListVoices(nullptr)) {
        for (; *list; ++list) {
          auto info = std::make_shared<TSpObjectToken::TVoiceInfo>();
          info->Name = (*list)->name ? (*list)->name : "";
          info->Id = (*list)->identifier ? (*list)->identifier : "";
          engine->Voices.push_back(TSpObjectToken(info));
        }
      }
    }
    return engine;
  }();
  return *e;
}

// Words per minute for a rate of -10..10: each step is a tenth of a power of
// three, 0 being the engine's usual 175.
int WordsPerMinute(Integer rate) {
  double wpm = 175.0 * std::pow(3.0, rate / 10.0);
  // The clamp flattens both ends: rate 5 gives 303, while 9 and 10 (470 and 525 before clamping)
  // both give 450, and -8 to -10 all give 80.
  return int(std::clamp(wpm, 80.0, 450.0));
}

}  // namespace

struct TSpVoice::TState {
  struct TStream {
    Integer Number;
    AnsiString Text;
    terrova::TAudioSink Sink;  // where it goes, as it was when it was queued
  };
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<TStream> Queue;
  TSpObjectToken Voice;
  Integer Volume = 100;
  Integer Rate = 0;
  bool Paused = false;
  bool Busy = false;         // a stream is being spoken
  bool SkipCurrent = false;  // the stream being spoken ends now
  bool Quit = false;
  Integer NextNumber = 1;
  Integer Pending = 0;  // streams whose end has not been told on the main thread (main thread only)
  HWND Window = 0;
  std::thread Worker;

  void Post(Cardinal msg, WPARAM w, LPARAM l) { PostMessage(Window, msg, w, l); }
  bool Stopping() const { return SkipCurrent || Quit; }
  void Run();
  void SpeakStream(const TStream& s);
};

namespace {

// The stream being synthesised on this thread.
struct TSynthContext {
  TSpVoice::TState* State;
  terrova::TAudioOutput* Out;
  Integer Number;
  Int64 Bytes = 0;
  bool Stopped = false;
};
// The engine is initialised for synchronous output, so the callback runs inside espeak_Synth on
// the worker's own thread and finds its stream here.
thread_local TSynthContext* tContext = nullptr;

// Returning 1 makes the engine abandon the text, and 0 lets it go on. A call without samples has
// nothing to write.
int SynthCallback(short* wav, int count, espeak_EVENT*) {
  TSynthContext* c = tContext;
  if (!c) return 1;
  if (!wav || count <= 0) return 0;
  Integer volume;
  {
    std::unique_lock<std::mutex> lk(c->State->Lock);
    // Pausing holds the synthesis right here, with the engine's lock still taken, so other voices
    // wait too. A skip or quit must also end this wait.
    c->State->Changed.wait(lk, [c] { return !c->State->Paused || c->State->Stopping(); });
    if (c->State->Stopping()) {
      c->Stopped = true;
      return 1;
    }
    volume = c->State->Volume;
  }
  std::vector<int16_t> samples(wav, wav + count);
  int peak = 0;
  for (int16_t& s : samples) {
    // Volume is 0 to 100, so the product divided by 100 still fits 16 bits: 20000 at volume 50
    // becomes 10000.
    s = int16_t(int(s) * volume / 100);
    peak = std::max(peak, std::abs(int(s)));
  }
  c->Out->Write(samples.data(), samples.size());
  c->Bytes += Int64(count) * 2;
  Integer level = Integer(std::min(100, peak * 100 / 32767));
  // One parameter carries two values: the level, at most 100, fits the low 7 bits below the byte
  // count. 4410 bytes at level 50 give 4410 * 128 + 50 = 564530, which WndProc splits again.
  c->State->Post(WM_SPEECH_LEVEL, WPARAM(c->Number), LPARAM(c->Bytes << 7 | level));
  return 0;
}

}  // namespace

void TSpVoice::TState::SpeakStream(const TStream& s) {
  TEngine& engine = Engine();
  if (engine.SampleRate <= 0 || !gEnabled) return;
  std::unique_ptr<terrova::TAudioOutput> out;
  try {
    out = terrova::TAudioOutput::Open(s.Sink, engine.SampleRate, 1);
  } catch (const Exception&) {
    out = terrova::TAudioOutput::Open(terrova::TAudioSink{terrova::TAudioSinkKind::Null, {}, {}}, engine.SampleRate, 1);
  }
  // Another voice may be speaking: wait for the engine, but give up when told to.
  std::unique_lock<std::mutex> engineLock(engine.Lock, std::defer_lock);
  // A blocking lock could not notice a skip or quit, so the engine is polled every 10 ms, with
  // Lock released between looks.
  while (!engineLock.try_lock()) {
    {
      std::lock_guard<std::mutex> g(Lock);
      if (Stopping()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  AnsiString voiceId;
  Integer rate;
  {
    std::lock_guard<std::mutex> g(Lock);
    voiceId = Voice.Id();
    rate = Rate;
  }
  if (voiceId.empty() || es::espeak_SetVoiceByName(voiceId.c_str()) != EE_OK) es::espeak_SetVoiceByName("en");
  es::espeak_SetParameter(espeakRATE, WordsPerMinute(rate), 0);
  es::espeak_SetParameter(espeakVOLUME, 100, 0);
  TSynthContext c{this, out.get(), s.Number};
  tContext = &c;
  es::espeak_Synth(s.Text.c_str(), s.Text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  tContext = nullptr;
  // Released before the output drains, so another voice can synthesise while this one is still
  // playing.
  engineLock.unlock();
  if (c.Stopped) out->Discard();
  else out->Drain();
}

void TSpVoice::TState::Run() {
  for (;;) {
    TStream s;
    {
      std::unique_lock<std::mutex> lk(Lock);
      // Quit is tested apart from Paused, so a paused voice can still be destroyed.
      Changed.wait(lk, [this] { return Quit || (!Paused && !Queue.empty()); });
      if (Quit) return;
      s = std::move(Queue.front());
      Queue.pop_front();
      Busy = true;
      SkipCurrent = false;
    }
    Post(WM_SPEECH_START, WPARAM(s.Number), 0);
    SpeakStream(s);
    {
      std::lock_guard<std::mutex> g(Lock);
      Busy = false;
      SkipCurrent = false;
    }
    // Posted even when SpeakStream returned early, because Pending falls through this message and
    // WaitUntilDone depends on it.
    Post(WM_SPEECH_END, WPARAM(s.Number), 0);
  }
}

bool TSpVoice::ServiceAvailable() { return gEnabled && Engine().SampleRate > 0; }

void terrova::SetSpeechServiceEnabled(bool enabled) { gEnabled = enabled; }

TSpVoice::TSpVoice() : fState(std::make_shared<TState>()) {
  fWindow = AllocateHWnd(MakeMethod<&TSpVoice::WndProc>(this));
  fState->Window = fWindow;
  TState* state = fState.get();
  fState->Worker = std::thread([state] { state->Run(); });
}

// The worker is joined before the window goes, since it posts there until it ends, and before
// fState is released, since the thread holds a bare pointer to it.
TSpVoice::~TSpVoice() {
  {
    std::lock_guard<std::mutex> g(fState->Lock);
    fState->Quit = true;
    fState->Paused = false;
    fState->Queue.clear();
  }
  fState->Changed.notify_all();
  fState->Worker.join();
  DeallocateHWnd(fWindow);
}

void TSpVoice::WndProc(TMessage& msg) {
  Integer number = Integer(msg.WParam);
  switch (msg.Msg) {
    case WM_SPEECH_START:
      if (OnStartStream) OnStartStream(number, 0);
      break;
    case WM_SPEECH_END:
      if (fState->Pending > 0) --fState->Pending;
      if (OnEndStream) OnEndStream(number, Int64(msg.LParam));
      break;
    case WM_SPEECH_LEVEL:
      if (OnAudioLevel) OnAudioLevel(number, Int64(msg.LParam) >> 7, Integer(msg.LParam & 0x7F));
      break;
    default: break;
  }
}

std::vector<TSpObjectToken> TSpVoice::GetVoices(const AnsiString&, const AnsiString&) {
  if (!ServiceAvailable()) return {};
  return Engine().Voices;
}

TSpObjectToken TSpVoice::Voice() const {
  std::lock_guard<std::mutex> g(fState->Lock);
  return fState->Voice;
}

void TSpVoice::SetVoice(const TSpObjectToken& token) {
  std::lock_guard<std::mutex> g(fState->Lock);
  fState->Voice = token;
}

Integer TSpVoice::Volume() const {
  std::lock_guard<std::mutex> g(fState->Lock);
  return fState->Volume;
}

void TSpVoice::SetVolume(Integer v) {
  std::lock_guard<std::mutex> g(fState->Lock);
  fState->Volume = std::clamp<Integer>(v, 0, 100);
}

Integer TSpVoice::Rate() const {
  std::lock_guard<std::mutex> g(fState->Lock);
  return fState->Rate;
}

void TSpVoice::SetRate(Integer r) {
  std::lock_guard<std::mutex> g(fState->Lock);
  fState->Rate = std::clamp<Integer>(r, -10, 10);
}

Integer TSpVoice::Speak(const AnsiString& text, Cardinal flags) {
  Integer number;
  {
    std::lock_guard<std::mutex> g(fState->Lock);
    if (flags & SVSFPurgeBeforeSpeak) {
      // Purged streams never send an end message, so they are deducted here; the one being spoken
      // still sends its own. With one spoken and two queued, Pending goes from 3 to 1, then to 2
      // for the new stream.
      fState->Pending -= Integer(fState->Queue.size());
      fState->Queue.clear();
      fState->SkipCurrent = fState->Busy;
    }
    number = fState->NextNumber++;
    fState->Queue.push_back(TState::TStream{number, text, terrova::SpeechAudioSink()});
    ++fState->Pending;
  }
  fState->Changed.notify_all();
  if (!(flags & SVSFlagsAsync)) WaitUntilDone(INT32_MAX);
  return number;
}

// No notification is needed, for pausing never makes a waiting condition true.
void TSpVoice::Pause() {
  std::lock_guard<std::mutex> g(fState->Lock);
  fState->Paused = true;
}

void TSpVoice::Resume() {
  {
    std::lock_guard<std::mutex> g(fState->Lock);
    fState->Paused = false;
  }
  fState->Changed.notify_all();
}

// Any positive count drops the whole queue and ends the current stream. With one spoken and two
// queued the result is 3.
Integer TSpVoice::Skip(const AnsiString& type, Integer count) {
  if (!SameText(type, "SENTENCE")) return -1;
  if (count <= 0) return 0;
  Integer skipped;
  {
    std::lock_guard<std::mutex> g(fState->Lock);
    skipped = Integer(fState->Queue.size()) + (fState->Busy ? 1 : 0);
    fState->Pending -= Integer(fState->Queue.size());
    fState->Queue.clear();
    fState->SkipCurrent = fState->Busy;
  }
  fState->Changed.notify_all();
  return skipped;
}

// This can turn false before the last end message is delivered; WaitUntilDone waits for that
// delivery as well.
bool TSpVoice::IsSpeaking() const {
  std::lock_guard<std::mutex> g(fState->Lock);
  return fState->Busy || !fState->Queue.empty();
}

bool TSpVoice::WaitUntilDone(Cardinal timeoutMs) {
  // Messages are processed during the wait, so event handlers can run before this returns.
  return terrova::ProcessMessagesUntil([this] { return fState->Pending <= 0; }, timeoutMs);
}
