/*
 * Plays single notes or a music text through a Windows MIDI stream and keeps the sound settings,
 * which it can save and load. A play method ends the earlier play in PreparePlay and makes a list
 * of note events; PlayEvents turns the list into a buffer and PlayBuffer sends it. The device
 * answers by messages to the instance's window, where WndProc sets the state flags, repeats the
 * buffer or closes the stream. Waiting for the device therefore means processing messages until a
 * flag changes. gMidiOwner lets one instance at a time use the device.
 */
#include "SBaseMidiMakeEngine.h"

#include <algorithm>

#include "DialogService.h"
#include "GIS_KernelServices.h"
#include "KernelSettingsFile.h"
#include "MMSystem.h"
#include "Math.h"
#include "TextCodec.h"

// The defaults have to agree with the values Clear sets, or a property left out of a project would
// load as something else.
TR_CLASS_IMPL(TMidiMakeEngine) {
  c.prop("Active", &T::Active, &T::SetActive);
  c.prop("Volume", &T::Volume, &T::SetVolume).Default(Integer(VolumeDef));
  c.prop("Pan", &T::Pan, &T::SetPan).Default(Integer(PanDef));
  c.prop("Reverb", &T::Reverb, &T::SetReverb).Default(Integer(ReverbDef));
  c.prop("Chorus", &T::Chorus, &T::SetChorus).Default(Integer(ChorusDef));
  c.prop("Sustain", &T::Sustain, &T::SetSustain).Default(SustainDef);
  c.prop("Modulation", &T::Modulation, &T::SetModulation).Default(Integer(ModulationDef));
  c.prop("PitchBend", &T::PitchBend, &T::SetPitchBend).Default(Integer(PBDef));
  c.prop("PBDelay", &T::PBDelay, &T::SetPBDelay).Default(Integer(PBDelayDef));
  c.prop("PBDuration", &T::PBDuration, &T::SetPBDuration).Default(Integer(PBDurationDef));
  c.prop("Duration", &T::Duration, &T::SetDuration).Default(Cardinal(DurationDef));
  c.prop("Note", &T::Note, &T::SetNote).Default(TMGNote(NoteDef));
  c.prop("Octave", &T::Octave, &T::SetOctave).Default(Integer(OctaveDef));
  c.prop("Instrument", &T::Instrument, &T::SetInstrument).Default(TMGInstrument(InstrumentDef));
  c.prop("Channel", &T::Channel, &T::SetChannel).Default(TMGChannel(ChannelDef));
  c.prop("Loops", &T::Loops, &T::SetLoops).Default(Cardinal(LoopsDef));
  c.prop("MidiText", &T::MidiText, &T::SetMidiText);
}

void InitSBaseMidiMakeEngine() { RegisterClass(TMidiMakeEngine::StaticClass()); }

namespace {

// The first instance gets number 1, which leaves 0 free to mean "no owner" in gMidiOwner.
Integer gInstances = 0;  // instances created so far
// Taken in PlayBuffer and given up in the destructor, not when a play ends: an instance that has
// played keeps the device for as long as it lives.
Integer gMidiOwner = 0;  // the instance that last opened a stream

// Loading refuses a file with another number, so a change here makes the existing settings files
// unreadable.
constexpr Integer kMagic = 44444;
constexpr const char* kTitle = "Brightfold MidiMakeEngine File";
constexpr Integer kNoteOnLength = 5000;  // ticks a NoteOn holds its note

// Text that is valid UTF-8 is taken as such, other text as ANSI; plain ASCII comes out the same
// either way.
WideString TextToWide(const AnsiString& s) {
  return terrova::IsValidUtf8(s) ? terrova::WideFromUtf8(s) : terrova::WideFromAnsi(s);
}

}  // namespace

// ---- creation and destruction -------------------------------------------------------------
TMidiMakeEngine::TMidiMakeEngine(TComponent* AOwner) : TComponent(AOwner) {
  Clear();
  fInstance = ++gInstances;
  // The stream reports to this window, so it has to exist before the first play.
  fWindow = AllocateHWnd(MakeMethod<&TMidiMakeEngine::WndProc>(this));
  SetActive(true);
}

TMidiMakeEngine::~TMidiMakeEngine() {
  // Cleared before the stop, so that the done message closes the stream instead of starting
  // another pass.
  fLooping = false;
  if (fStream) {
    midiStreamStop(fStream);
    // The closing runs in WndProc, so messages must be processed while waiting. If the device
    // doesn't answer in time, the stream is closed directly.
    if (!terrova::ProcessMessagesUntil([this] { return fStream == nullptr; }, DeviceWaitMs)) CloseStream();
  }
  if (gMidiOwner == fInstance) gMidiOwner = 0;  // the device is free for the other instances
  // Last, since the steps above still need the window for the device's messages.
  DeallocateHWnd(fWindow);
}

Integer TMidiMakeEngine::MidiOwner() { return gMidiOwner; }

// ---- settings ---------------------------------------------------------------------------
void TMidiMakeEngine::Clear() {
  if (fPlaying) Stop();
  fSound = TMidiSoundSettings{};
  fNote = mgC;
  fChannel = mgCh01;
  fLoops = 1;
  fMidiText.clear();
}

// Outside the designer a value is brought into the range silently: a volume of 120 becomes 100.
// The dialog appears only at design time.
Integer TMidiMakeEngine::Clamp(Integer v, Integer lo, Integer hi) {
  if (v >= lo && v <= hi) return v;
  if (ComponentState().Contains(csDesigning))
    MessageDlg("Error", "Value must be between " + IntToStr(lo) + " and " + IntToStr(hi), mtError, {mbOK}, mbOK);
  return v < lo ? lo : hi;
}

void TMidiMakeEngine::SetVolume(Integer v) { fSound.Volume = Clamp(v, 0, 100); }
void TMidiMakeEngine::SetPan(Integer v) { fSound.Pan = Clamp(v, -100, 100); }
void TMidiMakeEngine::SetReverb(Integer v) { fSound.Reverb = Clamp(v, 0, 100); }
void TMidiMakeEngine::SetChorus(Integer v) { fSound.Chorus = Clamp(v, 0, 100); }
void TMidiMakeEngine::SetModulation(Integer v) { fSound.Modulation = Clamp(v, 0, 100); }
void TMidiMakeEngine::SetPitchBend(Integer v) { fSound.PitchBend = Clamp(v, -120, 120); }
void TMidiMakeEngine::SetPBDelay(Integer v) { fSound.PBDelay = Clamp(v, 0, 100); }
void TMidiMakeEngine::SetPBDuration(Integer v) { fSound.PBDuration = Clamp(v, 0, 100); }
void TMidiMakeEngine::SetNote(Integer v) { fNote = TMGNote(Clamp(v, 0, 11)); }
void TMidiMakeEngine::SetOctave(Integer v) { fSound.Octave = Clamp(v, 0, 10); }
// Numbers from 128 up are no ordinary programs: PlayNoteFor sends them to channel 9 in place of
// the note.
void TMidiMakeEngine::SetInstrument(Integer v) { fSound.Instrument = Clamp(v, 0, 174); }
void TMidiMakeEngine::SetChannel(Integer v) { fChannel = TMGChannel(Clamp(v, 0, 15)); }

// Unlike SetChannel, a value out of range is ignored and the channel stays as it was.
void TMidiMakeEngine::SetChannelFromVal(Integer value) {
  if (value >= 0 && value < 16) fChannel = TMGChannel(value);
}

// ---- the device ---------------------------------------------------------------------------
void TMidiMakeEngine::SetActive(bool value) {
  if (MidiAvailable()) {
    // Switching off also stops the play and puts the settings back to their defaults.
    if (!value) Clear();
    fActive = value;
  } else {
    fActive = false;
    MsgToIDE(this, "Error: No Midi Device Found.", MSG_KIND_ERROR);
  }
}

bool TMidiMakeEngine::MidiAvailable() {
  // An open stream is proof enough; a trial opening could fail just because this instance holds
  // the device.
  if (fStreamOpen) return true;
  HMIDIOUT out;
  if (midiOutOpen(&out, fDevice) != MMSYSERR_NOERROR) return false;
  midiOutClose(out);
  return true;
}

// The number is kept even when the answer is false. A stream already open stays on its device; the
// next opening uses the new one.
bool TMidiMakeEngine::SetDevice(Integer id) {
  fDevice = id;
  Cardinal n = midiOutGetNumDevs();
  return n > 0 && id < Integer(n);
}

// ---- playing ------------------------------------------------------------------------------
bool TMidiMakeEngine::PreparePlay() {
  // A play whose first event has not sounded yet cannot be replaced.
  if (!fActive || (fStream && !fFirstEventReached) || !MidiAvailable()) return false;
  fFirstEventReached = false;
  // As in the destructor, looping ends before the stop, so the old stream closes and frees its
  // buffer before a new one is made.
  fLooping = false;
  if (fStream) midiStreamStop(fStream);
  WaitForClose();
  fRemainingLoops = fLoops;
  // The events of this play are built with this copy of the channel.
  fPlayChannel = fChannel;
  return true;
}

// A music text takes precedence over the single note. Otherwise note 9 in octave 5 plays as 9 + 12
// * 5 = 69.
bool TMidiMakeEngine::Play() {
  if (!fActive) return false;
  if (!fMidiText.empty()) return PlayString(fMidiText);
  return PlayNote(fNote + 12 * fSound.Octave);
}

bool TMidiMakeEngine::PlayNote(Integer note) { return PlayNoteFor(note, fSound.Duration); }
bool TMidiMakeEngine::NoteOn(Integer note) { return PlayNoteFor(note, kNoteOnLength); }

bool TMidiMakeEngine::PlayNoteFor(Integer note, Int64 length) {
  if (!PreparePlay()) return false;
  TMidiNoteEvents events;
  // Channels count from 0, so 9 is the percussion channel of General MIDI. There the note picks
  // the drum, and no program change is sent.
  Byte channel = 9;
  if (fPlayChannel != 9) {
    // On channel 0, instrument 40 with note 60 sends program 40 and note 60 on channel 0.
    // Instrument 140 moves the events to channel 9, and 140 takes the place of the note.
    channel = Byte(fSound.Instrument >= 128 ? 9 : fPlayChannel);
    events.push_back({0, nkProgramChange, fSound.Instrument, channel});
  }
  note = Clamp(note, 0, 127);
  Integer value = channel == 9 && fPlayChannel != 9 ? fSound.Instrument : note;
  events.push_back({0, nkNoteOn, value, channel});
  // Must carry the same value and channel as the note-on, or the note would not be released.
  events.push_back({length, nkNoteOff, value, channel});
  return PlayEvents(events, true);
}

// Ends the running play, then sends a short stream holding just the note-off for the current note
// and octave. std::clamp is used here, so no dialog appears in the designer.
bool TMidiMakeEngine::NoteOff() {
  if (!PreparePlay()) return false;
  Integer note = std::clamp(fNote + 12 * fSound.Octave, 0, 127);
  return PlayEvents({{0, nkNoteOff, note, Byte(fPlayChannel)}}, false);
}

bool TMidiMakeEngine::PlayString(const AnsiString& text) {
  // PreparePlay comes before the parsing because it sets the channel the parser gets. A text that
  // yields no events therefore still ends the earlier play before the answer is false.
  if (text.empty() || !PreparePlay()) return false;
  TMidiNoteEvents events;
  // The parser's answer decides whether BuildStream is asked for the pitch bend.
  bool chord = ParseMusicString(text, fPlayChannel, Settings(), events);
  if (events.empty()) return false;
  return PlayEvents(events, chord);
}

bool TMidiMakeEngine::PlayEvents(const TMidiNoteEvents& events, bool pitchBend) {
  return PlayBuffer(BuildStream(events, fPlayChannel, Settings(), pitchBend));
}

bool TMidiMakeEngine::PlayBuffer(std::vector<uint8_t> buffer) {
  // Another instance holds the device, so this one gives up without trying to open it.
  if (gMidiOwner != 0 && gMidiOwner != fInstance) return false;
  WaitForClose();
  HMIDISTRM stream;
  if (midiStreamOpen(&stream, fDevice, fWindow) != MMSYSERR_NOERROR) return false;
  // Stored before messages are processed: WndProc ignores messages of a stream other than fStream,
  // and the open message would be lost.
  fStream = stream;
  if (!terrova::ProcessMessagesUntil([this] { return fStreamOpen; }, DeviceWaitMs)) {
    CloseStream();
    return false;
  }
  gMidiOwner = fInstance;
  midiOutReset(fStream);
  MIDIPROPTIMEDIV timeDiv;
  // A stream opens paused, so the time division can be set and the buffer queued before
  // midiStreamRestart lets it sound.
  timeDiv.dwTimeDiv = MidiTicksPerQuarter;
  // Buffer and header are kept in the object because the device reads them long after this call
  // has returned.
  fBuffer = std::move(buffer);
  fHeader = std::make_unique<MIDIHDR>();
  fHeader->lpData = reinterpret_cast<char*>(fBuffer.data());
  fHeader->dwBufferLength = fHeader->dwBytesRecorded = Cardinal(fBuffer.size());
  // The steps depend on each other in this order, and the first failure skips the rest.
  if (midiStreamProperty(fStream, &timeDiv, MIDIPROP_SET | MIDIPROP_TIMEDIV) != MMSYSERR_NOERROR ||
      midiOutPrepareHeader(fStream, fHeader.get()) != MMSYSERR_NOERROR ||
      midiStreamOut(fStream, fHeader.get()) != MMSYSERR_NOERROR || midiStreamRestart(fStream) != MMSYSERR_NOERROR) {
    CloseStream();  // no close message is waited for: the stream is gone now
    return false;
  }
  return true;
}

void TMidiMakeEngine::Stop() {
  fLooping = false;
  // Before the first event has sounded, only the looping ends: the current pass plays to its end
  // and the done message then closes the stream.
  if (fStream && fStreamOpen && fFirstEventReached) midiStreamStop(fStream);
}

void TMidiMakeEngine::WaitForClose() {
  if (!fStream) return;
  if (!terrova::ProcessMessagesUntil([this] { return fStream == nullptr; }, DeviceWaitMs)) CloseStream();
}

// Closes the stream without waiting for its messages; those still on their
// way name a stream that is no longer ours and are ignored.
void TMidiMakeEngine::CloseStream() {
  if (!fStream) return;
  // The reset makes the device give back a queued buffer; until then the header can't be
  // unprepared nor the stream closed.
  midiOutReset(fStream);
  if (fHeader) midiOutUnprepareHeader(fStream, fHeader.get());
  midiStreamClose(fStream);
  fStream = nullptr;
  fStreamOpen = fPlaying = fLooping = false;
  FreeBuffer();
  terrova::ProcessMessages();  // delivers the close message while it names no stream of ours
}

void TMidiMakeEngine::FreeBuffer() {
  fHeader.reset();
  fBuffer.clear();
  // clear alone would keep the memory of a long piece.
  fBuffer.shrink_to_fit();
}

void TMidiMakeEngine::WndProc(TMessage& msg) {
  if (!fStream || msg.WParam != WPARAM(fStream)) return;
  switch (msg.Msg) {
    case MM_MOM_OPEN:
      // Looping starts as allowed for each opened stream; Stop and PreparePlay withdraw it.
      fStreamOpen = fPlaying = fLooping = true;
      fRemainingLoops = fLoops;
      break;
    case MM_MOM_POSITIONCB: fFirstEventReached = true; break;
    case MM_MOM_DONE:
      // 0 loops without end. With 3, the first two done messages replay and count down to 1, and
      // the third closes: three passes in all.
      if (fLooping && (fRemainingLoops == 0 || fRemainingLoops > 1) &&
          midiStreamOut(fStream, fHeader.get()) == MMSYSERR_NOERROR) {
        midiStreamRestart(fStream);
        if (fRemainingLoops > 1) --fRemainingLoops;
      } else {
        // Unprepared before FreeBuffer, as the device still refers to the header. fStream stays
        // set until the close message arrives.
        midiOutUnprepareHeader(fStream, fHeader.get());
        midiStreamStop(fStream);
        midiOutReset(fStream);
        FreeBuffer();
        midiStreamClose(fStream);
      }
      break;
    case MM_MOM_CLOSE:
      fStreamOpen = fPlaying = fLooping = false;
      // This ends the waits in WaitForClose and the destructor.
      fStream = nullptr;
      break;
    default: break;
  }
}

// ---- the settings file ------------------------------------------------------------------------
bool TMidiMakeEngine::SaveToStream(TStream* stream) {
  // The values carry no names, so their order is the format: a change here needs the same change
  // in LoadFromStream.
  return terrova::SaveSettings(stream, kTitle, kMagic, [this](TWriter& w) {
    for (Integer v : {fSound.Volume, fSound.Pan, fSound.Reverb, fSound.Chorus, fSound.Modulation, fSound.PitchBend,
                      fSound.PBDelay, fSound.PBDuration})
      w.WriteInteger(v);
    w.WriteInteger(Int64(fSound.Duration));  // above the Integer range in the 64-bit form
    w.WriteInteger(fSound.Octave);
    w.WriteInteger(Int64(fLoops));
    w.WriteBoolean(fSound.Sustain);
    // Stored as wide text, so the file doesn't depend on the code page of the machine that wrote
    // it.
    w.WriteWideString(TextToWide(fMidiText));
    w.WriteInteger(Integer(fNote));
    w.WriteInteger(fSound.Instrument);
    w.WriteInteger(Integer(fChannel));
  });
}

bool TMidiMakeEngine::LoadFromStream(TStream* stream) {
  return terrova::LoadSettings(stream, kMagic, [this](TReader& r) {
    // Everything is read before anything is set, so a broken file changes nothing.
    Integer v[8];
    for (Integer& x : v) x = r.ReadInteger();
    Int64 duration = r.ReadInt64();
    Integer octave = r.ReadInteger();
    Int64 loops = r.ReadInt64();
    bool sustain = r.ReadBoolean();
    AnsiString text = r.ReadString();
    // The initialisers run from left to right, which matches the order of writing.
    Integer note = r.ReadInteger(), instrument = r.ReadInteger(), channel = r.ReadInteger();
    // The setters bring values from the file into their ranges, so an odd number in it can't leave
    // a setting out of bounds.
    SetVolume(v[0]);
    SetPan(v[1]);
    SetReverb(v[2]);
    SetChorus(v[3]);
    SetModulation(v[4]);
    SetPitchBend(v[5]);
    SetPBDelay(v[6]);
    SetPBDuration(v[7]);
    // Clamped before the cast, which would otherwise wrap: -5 becomes 0 and 5000000000 becomes
    // 4294967295.
    SetDuration(Cardinal(std::clamp<Int64>(duration, 0, 0xFFFFFFFF)));
    SetOctave(octave);
    SetLoops(Cardinal(std::clamp<Int64>(loops, 0, 0xFFFFFFFF)));
    SetSustain(sustain);
    fMidiText = text;
    SetNote(note);
    SetInstrument(instrument);
    SetChannel(channel);
  });
}

bool TMidiMakeEngine::SaveToFile(const AnsiString& fileName) {
  return terrova::SaveSettingsFile(fileName, [this](TStream* s) { return SaveToStream(s); });
}

// The answer is that of LoadFromStream once the file is open, so a file of another kind gives
// false and changes nothing.
bool TMidiMakeEngine::LoadFromFile(const AnsiString& fileName) {
  return terrova::LoadSettingsFile(fileName, [this](TStream* s) { return LoadFromStream(s); });
}
