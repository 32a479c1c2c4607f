/*
 * Lists MIDI outputs and plays timed event buffers on them, each stream with its own worker
 * thread. Opening builds the device list anew, turns the number into a key and reserves that key,
 * so one handle at a time holds a device. Buffers pass from midiStreamOut into the stream's queue;
 * the worker copies the front one, times its events and sends them to a TMidiPort, either the
 * cached synthesizer or a sequencer port. Control calls set fields under the stream's Lock and the
 * worker acts on them at its next step. A header must be prepared before it is queued.
 */
#include "MMSystem.h"

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "AlsaLib.h"
#include "DynamicLibrary.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

namespace terrova {

TMidiDeviceOptions& MidiDeviceOptions() {
  static TMidiDeviceOptions options;
  return options;
}

AnsiString MidiSoundFontFile() {
  const AnsiString& chosen = MidiDeviceOptions().SoundFont;
  // A chosen font that does not exist gives an empty name rather than one of the system's fonts,
  // and Devices then offers no synthesizer.
  if (!chosen.empty()) return FileExists(chosen) ? chosen : AnsiString();
  for (const char* f : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                        "/usr/share/soundfonts/default.sf2"})
    if (FileExists(f)) return f;
  return AnsiString();
}

}  // namespace terrova

namespace {

using terrova::MidiDeviceOptions;
namespace al = terrova::alsa;

// ---- devices ---------------------------------------------------------------------------
struct TDevice {
  // Identifies the device in the registry. Device numbers are positions in a list that is rebuilt
  // on each call, so they can shift when ports come and go, while the key does not depend on the
  // position.
  AnsiString Key;  // "synth" or "seq:client:port"
  AnsiString Name;
  Word Technology = 0;
  int Client = -1, Port = -1;
};

// Used both for the synthesizer's setting and for the audio output; the two must agree or the
// pitch and the pace would be off.
constexpr Integer kSampleRate = 44100;

// The caller owns the returned handle and must close it; null means that there is no library or no
// sequencer.
snd_seq_t* OpenSequencer() {
  if (!al::Load()) return nullptr;  // as without a sequencer
  snd_seq_t* seq = nullptr;
  if (al::snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return nullptr;
  return seq;
}

// The sequencer's ports that take MIDI from others, less the system's own and
// the pass-through ports that sound nowhere.
void AddSequencerPorts(std::vector<TDevice>& out) {
  if (!MidiDeviceOptions().UseSequencer || !::FileExists("/dev/snd/seq")) return;
  snd_seq_t* seq = OpenSequencer();
  if (!seq) return;
  int self = al::snd_seq_client_id(seq);
  using al::snd_seq_client_info_sizeof;  // for the alloca macros
  using al::snd_seq_port_info_sizeof;
  snd_seq_client_info_t* cinfo;
  snd_seq_port_info_t* pinfo;
  snd_seq_client_info_alloca(&cinfo);
  snd_seq_port_info_alloca(&pinfo);
  // Enumeration gives the next client above the one set, so -1 starts before the first. The port
  // loop below starts the same way for each client.
  al::snd_seq_client_info_set_client(cinfo, -1);
  while (al::snd_seq_query_next_client(seq, cinfo) >= 0) {
    int client = al::snd_seq_client_info_get_client(cinfo);
    AnsiString clientName = al::snd_seq_client_info_get_name(cinfo);
    if (client == SND_SEQ_CLIENT_SYSTEM || client == self || clientName == "Midi Through") continue;
    al::snd_seq_port_info_set_client(pinfo, client);
    al::snd_seq_port_info_set_port(pinfo, -1);
    while (al::snd_seq_query_next_port(seq, pinfo) >= 0) {
      unsigned caps = al::snd_seq_port_info_get_capability(pinfo);
      // Both bits are needed: a port must accept events and also let others subscribe to write to
      // it, because TSequencerPort::Open reaches it by a subscription.
      const unsigned need = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
      if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
      TDevice d;
      d.Client = client;
      d.Port = al::snd_seq_port_info_get_port(pinfo);
      d.Key = "seq:" + std::to_string(d.Client) + ":" + std::to_string(d.Port);
      d.Name = clientName + ": " + al::snd_seq_port_info_get_name(pinfo);
      d.Technology = MOD_MIDIPORT;
      out.push_back(d);
    }
  }
  al::snd_seq_close(seq);
}

std::vector<TDevice> Devices() {
  std::vector<TDevice> out;
  AddSequencerPorts(out);
  // The synthesizer comes last, so it is device 0, and thus the mapper's choice, only when no
  // sequencer port was found.
  if (!terrova::MidiSoundFontFile().empty()) {
    TDevice d;
    d.Key = "synth";
    d.Name = "FluidSynth General MIDI Synthesizer";
    d.Technology = MOD_SWSYNTH;
    out.push_back(d);
  }
  return out;
}

bool FindDevice(Integer id, TDevice& d) {
  std::vector<TDevice> all = Devices();
  // The mapper stands for the first device. With an empty list even 0 fails the range check below,
  // so the mapper is then a bad device too.
  if (id == MIDI_MAPPER) id = 0;
  if (id < 0 || size_t(id) >= all.size()) return false;
  d = all[size_t(id)];
  return true;
}

// ---- the synthesizer library, opened when a synthesizer is first wanted ------------------
// clang-format off
#define TR_FLUID_FUNCTIONS(X) \
  X(delete_fluid_settings) \
  X(delete_fluid_synth) \
  X(fluid_set_log_function) \
  X(fluid_settings_setnum) \
  X(fluid_synth_all_notes_off) \
  X(fluid_synth_cc) \
  X(fluid_synth_channel_pressure) \
  X(fluid_synth_key_pressure) \
  X(fluid_synth_noteoff) \
  X(fluid_synth_noteon) \
  X(fluid_synth_pitch_bend) \
  X(fluid_synth_program_change) \
  X(fluid_synth_sfload) \
  X(fluid_synth_system_reset) \
  X(fluid_synth_write_s16) \
  X(new_fluid_settings) \
  X(new_fluid_synth)
// clang-format on

namespace fl {
// The function list is expanded here for the pointers and again in Load to bind them, so a
// function must be in the list before it can be called through fl.
TR_FLUID_FUNCTIONS(TR_DYNAMIC_POINTER)

bool Load() {
  static auto* library =
      new terrova::TDynamicLibrary("The MIDI synthesizer (fluidsynth)", {"libfluidsynth.so.3", "libfluidsynth.so"},
                                   [](terrova::TDynamicLibrary& lib) { TR_FLUID_FUNCTIONS(TR_DYNAMIC_BIND) });
  return library->Load();
}
}  // namespace fl

// The one synthesizer of the process, kept once its sound font has loaded.
struct TSynthCache {
  std::mutex Lock;
  fluid_settings_t* Settings = nullptr;
  fluid_synth_t* Synth = nullptr;
  // The file that Synth was loaded from; empty while there is no usable synthesizer, which makes
  // the next AcquireSynth try again.
  AnsiString Font;
};

TSynthCache& Synths() {
  static TSynthCache* c = new TSynthCache();  // kept to the end of the run
  return *c;
}

// Returns the cached synthesizer, reset, when the font is unchanged, and otherwise builds a new
// one. The cache keeps ownership, so callers must not delete it. Callers first reserve the "synth"
// key; without that, the reset or the rebuild could hit a synthesizer that another stream is
// rendering.
fluid_synth_t* AcquireSynth() {
  AnsiString font = terrova::MidiSoundFontFile();
  if (font.empty() || !fl::Load()) return nullptr;
  TSynthCache& c = Synths();
  std::lock_guard<std::mutex> g(c.Lock);
  if (c.Synth && c.Font == font) {
    fl::fluid_synth_system_reset(c.Synth);
    return c.Synth;
  }
  // A null log function silences that level. This is done once, before the first synthesizer is
  // created, so that its loading messages are covered as well.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fl::fluid_set_log_function(level, nullptr, nullptr);
  });
  // The synthesizer goes before its settings, because it uses them for as long as it lives.
  if (c.Synth) fl::delete_fluid_synth(c.Synth);
  if (c.Settings) fl::delete_fluid_settings(c.Settings);
  c.Synth = nullptr;
  c.Font.clear();
  c.Settings = fl::new_fluid_settings();
  if (!c.Settings) return nullptr;
  fl::fluid_settings_setnum(c.Settings, "synth.sample-rate", kSampleRate);
  fl::fluid_settings_setnum(c.Settings, "synth.gain", 0.5);
  c.Synth = fl::new_fluid_synth(c.Settings);
  // A synthesizer without its font would play nothing, so a failed load counts as no synthesizer.
  // The settings stay in the cache and are freed on the next attempt.
  if (c.Synth && fl::fluid_synth_sfload(c.Synth, font.c_str(), 1) == FLUID_FAILED) {
    fl::delete_fluid_synth(c.Synth);
    c.Synth = nullptr;
  }
  if (c.Synth) c.Font = font;
  return c.Synth;
}

// ---- where a stream's messages go -------------------------------------------------------
class TMidiPort {
 public:
  virtual ~TMidiPort() = default;
  virtual void Send(Cardinal msg) = 0;  // status | data1 << 8 | data2 << 16
  // All notes off; with reset, every controller back to its default too.
  virtual void Silence(bool reset) = 0;
  // Lets time pass: the synthesizer renders it, a sequencer port waits.
  virtual void Advance(Int64 micros) = 0;
};

// Plays through the cached synthesizer, which it does not own, into an audio output, which it
// does. Time passes only as Advance renders sound, and the output's Write keeps that to real time.
class TSynthPort : public TMidiPort {
 public:
  TSynthPort(fluid_synth_t* synth, std::unique_ptr<terrova::TAudioOutput> out) : fSynth(synth), fOut(std::move(out)) {}

  void Send(Cardinal msg) override {
    int status = int(msg & 0xFF), d1 = int((msg >> 8) & 0x7F), d2 = int((msg >> 16) & 0x7F), ch = status & 0x0F;
    switch (status & 0xF0) {
      case 0x80: fl::fluid_synth_noteoff(fSynth, ch, d1); break;
      // A note-on with velocity 0 means note-off in MIDI.
      case 0x90: d2 ? fl::fluid_synth_noteon(fSynth, ch, d1, d2) : fl::fluid_synth_noteoff(fSynth, ch, d1); break;
      case 0xA0: fl::fluid_synth_key_pressure(fSynth, ch, d1, d2); break;
      case 0xB0: fl::fluid_synth_cc(fSynth, ch, d1, d2); break;
      case 0xC0: fl::fluid_synth_program_change(fSynth, ch, d1); break;
      case 0xD0: fl::fluid_synth_channel_pressure(fSynth, ch, d1); break;
      // The two 7-bit halves make a 14-bit value, low half first: d1 = 0 and d2 = 64 give 8192,
      // the centre position.
      case 0xE0: fl::fluid_synth_pitch_bend(fSynth, ch, d1 | (d2 << 7)); break;
      default: break;  // system messages are not for the synthesizer
    }
  }
  void Silence(bool reset) override {
    // Channel -1 means all channels. Controller 121 below is the MIDI message that resets a
    // channel's controllers.
    fl::fluid_synth_all_notes_off(fSynth, -1);
    if (reset)
      for (int ch = 0; ch < 16; ++ch) fl::fluid_synth_cc(fSynth, ch, 121, 0);
  }
  void Advance(Int64 micros) override {
    // Fractions of a frame are carried over to the next call, so rounding does not add up to
    // drift. A step of 10000 microseconds is exactly 441 frames; one of 1000 is 44.1, of which 44
    // are rendered and 0.1 is kept.
    fFrames += double(micros) * kSampleRate / 1e6;
    while (fFrames >= 1) {
      int n = int(std::min(fFrames, double(kChunk)));
      // Left and right go into the same buffer at offsets 0 and 1 with a stride of 2, which gives
      // the interleaved stereo that Write expects.
      fl::fluid_synth_write_s16(fSynth, n, fBuffer, 0, 2, fBuffer, 1, 2);
      fOut->Write(fBuffer, size_t(n));
      fFrames -= n;
    }
  }

 private:
  static constexpr int kChunk = 512;
  fluid_synth_t* fSynth;
  std::unique_ptr<terrova::TAudioOutput> fOut;
  double fFrames = 0;
  int16_t fBuffer[kChunk * 2];
};

// Sends to another program's or device's port through an ALSA client of its own. It owns the
// sequencer handle and the encoder, and frees both when it is destroyed.
class TSequencerPort : public TMidiPort {
 public:
  static std::unique_ptr<TSequencerPort> Open(const TDevice& d) {
    snd_seq_t* seq = OpenSequencer();
    if (!seq) return nullptr;
    al::snd_seq_set_client_name(seq, "Terrova");
    int port =
        al::snd_seq_create_simple_port(seq, "Terrova MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_midi_event_t* coder = nullptr;
    // The tests run in order and stop at the first failure. The encoder comes last, so on failure
    // only the sequencer handle is left to close.
    if (port < 0 || al::snd_seq_connect_to(seq, port, d.Client, d.Port) < 0 || al::snd_midi_event_new(16, &coder) < 0) {
      al::snd_seq_close(seq);
      return nullptr;
    }
    return std::unique_ptr<TSequencerPort>(new TSequencerPort(seq, port, coder));
  }
  ~TSequencerPort() override {
    al::snd_midi_event_free(fCoder);
    al::snd_seq_close(fSeq);
  }

  void Send(Cardinal msg) override {
    unsigned char bytes[3] = {Byte(msg), Byte((msg >> 8) & 0x7F), Byte((msg >> 16) & 0x7F)};
    // Only channel messages pass. A first byte below 0x80 is no status byte, and 0xF0 and above
    // are system messages.
    if (bytes[0] < 0x80 || bytes[0] >= 0xF0) return;
    long len = (bytes[0] & 0xE0) == 0xC0 ? 2 : 3;  // program change and channel pressure take one data byte
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    // Clears what the encoder remembers of earlier messages, so each one is read from its own
    // status byte.
    al::snd_midi_event_reset_encode(fCoder);
    if (al::snd_midi_event_encode(fCoder, bytes, len, &ev) <= 0 || ev.type == SND_SEQ_EVENT_NONE) return;
    snd_seq_ev_set_source(&ev, fPort);
    snd_seq_ev_set_subs(&ev);
    // Direct delivery skips the sequencer's queues: the worker has already waited until the event
    // is due.
    snd_seq_ev_set_direct(&ev);
    al::snd_seq_event_output_direct(fSeq, &ev);
  }
  void Silence(bool reset) override {
    // The controller number goes into the first data byte and the value stays 0, so channel 2 gets
    // 0x7BB2 for all notes off.
    for (Cardinal ch = 0; ch < 16; ++ch) {
      Send(0xB0 | ch | (123u << 8));  // all notes off
      Send(0xB0 | ch | (120u << 8));  // all sound off
      if (reset) Send(0xB0 | ch | (121u << 8));
    }
  }
  void Advance(Int64 micros) override { std::this_thread::sleep_for(std::chrono::microseconds(micros)); }

 private:
  TSequencerPort(snd_seq_t* seq, int port, snd_midi_event_t* coder) : fSeq(seq), fPort(port), fCoder(coder) {}
  snd_seq_t* fSeq;
  int fPort;
  snd_midi_event_t* fCoder;
};

// ---- handles --------------------------------------------------------------------------
struct TRegistry {
  std::mutex Lock;
  // A key is added before the device is opened and removed when the open fails or the handle
  // closes.
  std::set<AnsiString> Allocated;  // device keys in use
  std::set<TMidiOutHandle*> Outs;
  std::set<TMidiStreamHandle*> Streams;
};

TRegistry& Registry() {
  // Never deleted, so it stays usable for threads that still run while the process exits.
  static TRegistry* r = new TRegistry();
  return *r;
}

}  // namespace

// Holds only the reservation of a device; there is no port behind it to send to.
struct TMidiOutHandle {
  AnsiString Key;
};

// Lock guards the fields from Running to Tempo, along with the flags of queued headers. Key and
// Callback are set before the worker starts and stay as they are. Port is used by the worker alone
// until it has been joined, so port calls need no lock.
struct TMidiStreamHandle {
  AnsiString Key;
  HWND Callback = 0;
  std::unique_ptr<TMidiPort> Port;
  std::mutex Lock;
  bool Running = false;
  bool Quit = false;
  bool Silence = false;  // the worker silences the port at its next step
  bool ResetControllers = false;
  // Headers belong to the caller and must stay valid until they are handed back. The one being
  // played stays at the front until it is finished.
  std::deque<MIDIHDR*> Queue;
  UInt64 Generation = 0;  // bumped by every stop: the worker drops its buffer
  Cardinal TimeDiv = 96;
  Cardinal Tempo = 500000;
  std::thread Worker;

  // May be called with Lock held: posting only queues the message, and the window's method runs
  // later without the message queue's lock.
  void Post(Cardinal msg, LPARAM l) { PostMessage(Callback, msg, WPARAM(this), l); }
  void Run();
};

namespace {

// Looks the pointer up without following it, so null and handles already closed are refused.
bool Live(TMidiStreamHandle* s) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  return s && r.Streams.count(s);
}

void Release(const AnsiString& key) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Allocated.erase(key);
}

// Takes the device for key; false when another handle has it.
bool Allocate(const AnsiString& key) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  return r.Allocated.insert(key).second;
}

// Builds the value byte by byte, so the position in the buffer need not be aligned: 60 00 00 00 in
// hex gives 96.
Cardinal LoadLE(const uint8_t* p) { return Cardinal(p[0]) | Cardinal(p[1]) << 8 | Cardinal(p[2]) << 16 | Cardinal(p[3]) << 24; }

}  // namespace

// The stream's thread: plays the front buffer of the queue event by event,
// letting the port's time pass between them in steps of at most 10 ms so that
// a stop or pause is seen at once.
void TMidiStreamHandle::Run() {
  std::vector<uint8_t> data;
  MIDIHDR* current = nullptr;
  UInt64 generation = 0;
  size_t offset = 0;
  Int64 waitLeft = -1;  // microseconds before the next event; -1 before its delta is read
  for (;;) {
    Cardinal tempo, timeDiv;
    {
      std::unique_lock<std::mutex> lk(Lock);
      // Each pass first looks at the requests made by other threads, in this order: quit, silence,
      // then a buffer dropped by a stop.
      if (Quit) break;
      if (Silence) {
        Silence = false;
        bool reset = ResetControllers;
        ResetControllers = false;
        // The port is called without the lock, so that control calls do not have to wait for it.
        lk.unlock();
        Port->Silence(reset);
        continue;
      }
      // A stop has already handed this header back, so it must not be touched again. The
      // generation is compared because the caller may have queued the same header anew, which the
      // pointer alone would not show.
      if (current && generation != Generation) current = nullptr;
      if (!current && Running && !Queue.empty()) {
        current = Queue.front();
        generation = Generation;
        size_t n = current->dwBytesRecorded ? current->dwBytesRecorded : current->dwBufferLength;
        // Plays from a private copy, so the event bytes are not read from the caller's memory
        // after a stop has returned the buffer.
        data.assign(current->lpData, current->lpData + n);
        offset = 0;
        waitLeft = -1;
      }
      // Idle or paused, time still passes in the port, so notes already sounding in the
      // synthesizer go on. A pause keeps current, offset and waitLeft, and playing resumes in the
      // middle of a wait.
      if (!current || !Running) {
        lk.unlock();
        Port->Advance(10000);
        continue;
      }
      tempo = Tempo;
      timeDiv = TimeDiv;
    }
    // A remainder shorter than one event also ends the buffer.
    if (offset + sizeof(MIDIEVENT) > data.size()) {  // the buffer has played
      std::lock_guard<std::mutex> g(Lock);
      // Only a buffer that no stop has returned is finished here; otherwise its owner would get
      // MM_MOM_DONE twice.
      if (generation == Generation && !Queue.empty() && Queue.front() == current) {
        Queue.pop_front();
        current->dwFlags = (current->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        Post(MM_MOM_DONE, LPARAM(current));
      }
      current = nullptr;
      continue;
    }
    const uint8_t* ev = data.data() + offset;
    // Ticks times microseconds per quarter, divided by ticks per quarter: 48 ticks at tempo 500000
    // and division 96 wait 250000 microseconds, taken in 25 steps. The product is 64-bit because
    // 9600 ticks at that tempo already exceed 32 bits. A tempo set during the wait counts from the
    // next event on.
    if (waitLeft < 0) waitLeft = Int64(LoadLE(ev)) * tempo / timeDiv;
    if (waitLeft > 0) {
      Int64 step = std::min<Int64>(waitLeft, 10000);
      Port->Advance(step);
      waitLeft -= step;
      continue;
    }
    Cardinal word = LoadLE(ev + 8);
    size_t next = offset + sizeof(MIDIEVENT);
    if (word & MEVT_F_LONG) {
      // The length is rounded up to a multiple of 4 to reach the next event: 5 bytes of parameters
      // take up 8.
      next += ((word & 0xFFFFFF) + 3) & ~size_t(3);  // long events carry parameters; they are skipped
    } else {
      // The mask strips the long and callback flags from the top byte and leaves the event type.
      switch (Byte((word >> 24) & 0x3F)) {
        case MEVT_SHORTMSG: Port->Send(word & 0xFFFFFF); break;
        case MEVT_TEMPO:
          // A tempo of 0 is ignored. Any other is stored in the stream, so it also holds for the
          // buffers that follow.
          if (word & 0xFFFFFF) {
            std::lock_guard<std::mutex> g(Lock);
            Tempo = word & 0xFFFFFF;
          }
          break;
        default: break;
      }
    }
    // Tested apart from the event type, so skipped long events and unknown types can ask for a
    // position callback too.
    if (word & MEVT_F_CALLBACK) {
      std::lock_guard<std::mutex> g(Lock);
      if (generation == Generation) {
        current->dwOffset = Cardinal(offset);
        Post(MM_MOM_POSITIONCB, LPARAM(current));
      }
    }
    offset = next;
    waitLeft = -1;
  }
}

Cardinal midiOutGetNumDevs() { return Cardinal(Devices().size()); }

MMRESULT midiOutGetDevCaps(Integer deviceId, MIDIOUTCAPS& caps) {
  TDevice d;
  if (!FindDevice(deviceId, d)) return MMSYSERR_BADDEVICEID;
  caps.szPname = d.Name;
  caps.wTechnology = d.Technology;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(HMIDIOUT* out, Integer deviceId) {
  if (!out) return MMSYSERR_INVALPARAM;
  *out = nullptr;
  TDevice d;
  if (!FindDevice(deviceId, d)) return MMSYSERR_BADDEVICEID;
  if (!Allocate(d.Key)) return MMSYSERR_ALLOCATED;
  // Tries the device out before granting it. A sequencer port is opened and closed again at once;
  // the synthesizer stays in the cache for the next stream.
  bool ok = d.Key == "synth" ? AcquireSynth() != nullptr : TSequencerPort::Open(d) != nullptr;
  if (!ok) {
    Release(d.Key);
    return MMSYSERR_NODRIVER;
  }
  auto* h = new TMidiOutHandle{d.Key};
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Outs.insert(h);
  *out = h;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT out) {
  TRegistry& r = Registry();
  {
    std::lock_guard<std::mutex> g(r.Lock);
    // Erasing is also the validity test, so closing a handle a second time finds nothing and out
    // is not followed.
    if (!out || !r.Outs.erase(out)) return MMSYSERR_INVALHANDLE;
    r.Allocated.erase(out->Key);
  }
  delete out;
  return MMSYSERR_NOERROR;
}

MMRESULT midiStreamOpen(HMIDISTRM* out, Integer deviceId, HWND callback) {
  if (!out) return MMSYSERR_INVALPARAM;
  *out = nullptr;
  TDevice d;
  if (!FindDevice(deviceId, d)) return MMSYSERR_BADDEVICEID;
  // From here on, every failure must release the key, or the device would stay taken.
  if (!Allocate(d.Key)) return MMSYSERR_ALLOCATED;
  std::unique_ptr<TMidiPort> port;
  try {
    if (d.Key == "synth") {
      if (fluid_synth_t* synth = AcquireSynth())
        port = std::make_unique<TSynthPort>(synth, terrova::TAudioOutput::Open(MidiDeviceOptions().Sink, kSampleRate, 2));
    } else {
      port = TSequencerPort::Open(d);
    }
  } catch (const Exception&) {
    Release(d.Key);
    return MMSYSERR_ERROR;  // the sound file cannot be written
  }
  if (!port) {
    Release(d.Key);
    return MMSYSERR_NODRIVER;
  }
  auto* s = new TMidiStreamHandle();
  s->Key = d.Key;
  s->Callback = callback;
  s->Port = std::move(port);
  {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    r.Streams.insert(s);
  }
  // Started once the stream is filled in and registered. The worker posts nothing until a buffer
  // is queued and the stream runs, so MM_MOM_OPEN comes first.
  s->Worker = std::thread([s] { s->Run(); });
  s->Post(MM_MOM_OPEN, 0);
  *out = s;
  return MMSYSERR_NOERROR;
}

MMRESULT midiStreamClose(HMIDISTRM s) {
  if (!Live(s)) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> g(s->Lock);
    // The buffer being played is still in the queue, so this covers it as well. Stopping the
    // stream first empties the queue.
    if (!s->Queue.empty()) return MIDIERR_STILLPLAYING;
    s->Quit = true;
  }
  // The worker uses the port without a lock, so it must have ended before the port is destroyed.
  // The key is given back only after that, which keeps the next opener from resetting a
  // synthesizer still in use.
  s->Worker.join();
  s->Port.reset();  // a sound file is written here
  {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    r.Streams.erase(s);
    r.Allocated.erase(s->Key);
  }
  // Posted before the delete because Post reads Callback from the stream.
  s->Post(MM_MOM_CLOSE, 0);
  delete s;
  return MMSYSERR_NOERROR;
}

MMRESULT midiStreamProperty(HMIDISTRM s, void* property, Cardinal flags) {
  if (!Live(s)) return MMSYSERR_INVALHANDLE;
  bool set = flags & MIDIPROP_SET, get = flags & MIDIPROP_GET;
  // Exactly one of set and get must be given; both or neither is refused.
  if (set == get || !property) return MMSYSERR_INVALFLAG;
  std::lock_guard<std::mutex> g(s->Lock);
  if (flags & MIDIPROP_TIMEDIV) {
    auto* p = static_cast<MIDIPROPTIMEDIV*>(property);
    if (get) {
      p->dwTimeDiv = s->TimeDiv;
    } else {
      // Run divides by this value, so 0 must never be stored.
      if (p->dwTimeDiv == 0 || p->dwTimeDiv > 0x7FFF) return MMSYSERR_INVALPARAM;  // no SMPTE divisions
      s->TimeDiv = p->dwTimeDiv;
    }
    return MMSYSERR_NOERROR;
  }
  if (flags & MIDIPROP_TEMPO) {
    auto* p = static_cast<MIDIPROPTEMPO*>(property);
    if (get) {
      p->dwTempo = s->Tempo;
    } else {
      if (p->dwTempo == 0) return MMSYSERR_INVALPARAM;
      s->Tempo = p->dwTempo;
    }
    return MMSYSERR_NOERROR;
  }
  return MMSYSERR_INVALFLAG;
}

MMRESULT midiOutPrepareHeader(HMIDISTRM s, MIDIHDR* h) {
  if (!Live(s)) return MMSYSERR_INVALHANDLE;
  if (!h || !h->lpData || h->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
  // Flags are changed under the stream's Lock because the worker also changes them when a buffer
  // ends.
  std::lock_guard<std::mutex> g(s->Lock);
  h->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutUnprepareHeader(HMIDISTRM s, MIDIHDR* h) {
  if (!Live(s)) return MMSYSERR_INVALHANDLE;
  if (!h) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(s->Lock);
  if (h->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  h->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT midiStreamOut(HMIDISTRM s, MIDIHDR* h) {
  if (!Live(s)) return MMSYSERR_INVALHANDLE;
  if (!h) return MMSYSERR_INVALPARAM;
  {
    std::lock_guard<std::mutex> g(s->Lock);
    if (!(h->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    if (h->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    // Run copies dwBytesRecorded bytes, so a larger count would read past the buffer.
    if (h->dwBytesRecorded > h->dwBufferLength) return MMSYSERR_INVALPARAM;
    h->dwFlags = (h->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    s->Queue.push_back(h);
  }
  return MMSYSERR_NOERROR;
}

namespace {
// Changes only the flag: the queue, the position and the sounding notes are kept. The worker
// notices after its current step.
MMRESULT SetRunning(HMIDISTRM s, bool running) {
  if (!Live(s)) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> g(s->Lock);
    s->Running = running;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT StopStream(HMIDISTRM s, bool reset) {
  if (!Live(s)) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> g(s->Lock);
    s->Running = false;
    // Tells the worker that its current buffer is no longer its own, even if new buffers are
    // queued before it looks.
    ++s->Generation;
    // Hands the buffers back in the order they were queued, the one being played first.
    for (MIDIHDR* h : s->Queue) {
      h->dwFlags = (h->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
      s->Post(MM_MOM_DONE, LPARAM(h));
    }
    s->Queue.clear();
    s->Silence = true;
    // Keeps a reset that the worker has not carried out yet: a plain stop right after midiOutReset
    // must not cancel it.
    s->ResetControllers = s->ResetControllers || reset;
  }
  return MMSYSERR_NOERROR;
}
}  // namespace

MMRESULT midiStreamRestart(HMIDISTRM s) { return SetRunning(s, true); }
MMRESULT midiStreamPause(HMIDISTRM s) { return SetRunning(s, false); }
MMRESULT midiStreamStop(HMIDISTRM s) { return StopStream(s, false); }
MMRESULT midiOutReset(HMIDISTRM s) { return StopStream(s, true); }
