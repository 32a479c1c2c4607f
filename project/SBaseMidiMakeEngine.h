// SBaseMidiMakeEngine: the MIDI music maker. Scenarios play single notes or
// short music strings on a General MIDI device; the component turns a request
// into note events, encodes them into one buffer of stream events and plays
// it on a MIDI stream, as often as asked.
//
// Music strings are comma-separated tokens "delay;body;duration", times in
// ticks of 10 ms: a body is a note name with an optional octave ("C", "F#5",
// "B-3"), "N" and a MIDI note number, or "I" and an instrument (0..127 a
// General MIDI program, 128..174 a percussion sound).
#pragma once

#include <vector>

#include "ClassesComponents.h"
#include "Messages.h"

struct TMidiStreamHandle;
struct MIDIHDR;
class TStream;

TR_ENUM(TMGNote, mgC, mgCsharp, mgD, mgDsharp, mgE, mgF, mgFsharp, mgG, mgGsharp, mgA, mgAsharp, mgB)
TR_ENUM(TMGChannel, mgCh01, mgCh02, mgCh03, mgCh04, mgCh05, mgCh06, mgCh07, mgCh08, mgCh09, mgCh10, mgCh11, mgCh12,
        mgCh13, mgCh14, mgCh15, mgCh16)
// The 128 General MIDI programs, then the 47 percussion sounds of keys 35..81.
TR_ENUM(TMGInstrument, mgAcousticGrandPiano, mgBrightAcousticPiano, mgElectricGrandPiano, mgHonkyTonkPiano,
        mgElectricPiano1, mgElectricPiano2, mgHarpsichord, mgClavinet, mgCelesta, mgGlockenspiel, mgMusicBox,
        mgVibraphone, mgMarimba, mgXylophone, mgTubularBells, mgDulcimer, mgDrawbarOrgan, mgPercussiveOrgan,
        mgRockOrgan, mgChurchOrgan, mgReedOrgan, mgAccordion, mgHarmonica, mgTangoAccordion, mgAcousticNylonGuitar,
        mgAcousticSteelGuitar, mgJazzElectricGuitar, mgCleanElectricGuitar, mgMutedElectricGuitar, mgOverdrivenGuitar,
        mgDistortionGuitar, mgGuitarHarmonics, mgAcousticBass, mgFingeredElectricBass, mgPickedElectricBass,
        mgFretlessBass, mgSlapBass1, mgSlapBass2, mgSynthBass1, mgSynthBass2, mgViolin, mgViola, mgCello, mgContrabass,
        mgTremoloStrings, mgPizzicatoStrings, mgOrchestralHarp, mgTimpani, mgStringEnsemble1, mgStringEnsemble2,
        mgSynthStrings1, mgSynthStrings2, mgChoirAahs, mgVoiceOohs, mgSynthVoice, mgOrchestraHit, mgTrumpet, mgTrombone,
        mgTuba, mgMutedTrumpet, mgFrenchHorn, mgBrassSection, mgSynthBrass1, mgSynthBrass2, mgSopranoSax, mgAltoSax,
        mgTenorSax, mgBaritoneSax, mgOboe, mgEnglishHorn, mgBassoon, mgClarinet, mgPiccolo, mgFlute, mgRecorder,
        mgPanFlute, mgBlownBottle, mgShakuhachi, mgWhistle, mgOcarina, mgSquareLead, mgSawtoothLead, mgCalliopeLead,
        mgChiffLead, mgCharangLead, mgVoiceLead, mgFifthsLead, mgBassandLead, mgNewAgePad, mgWarmPad, mgPolySynthPad,
        mgChoirPad, mgBowedPad, mgMetallicPad, mgHaloPad, mgSweepPad, mgSynthFXRain, mgSynthFXSoundtrack,
        mgSynthFXCrystal, mgSynthFXAtmosphere, mgSynthFXBrightness, mgSynthFXGoblins, mgSynthFXEchoes, mgSynthFXSciFi,
        mgSitar, mgBanjo, mgShamisen, mgKoto, mgKalimba, mgBagpipe, mgFiddle, mgShanai, mgTinkleBell, mgAgogo,
        mgSteelDrums, mgWoodblock, mgTaikoDrum, mgMelodicTom, mgSynthDrum, mgReverseCymbal, mgGuitarFretNoise,
        mgBreathNoise, mgSeashore, mgBirdTweet, mgTelephoneRing, mgHelicopter, mgApplause, mgGunshot,
        mgAcousticBassDrum, mgBassDrum1, mgSideStick, mgAcousticSnare, mgHandClap, mgElectricSnare, mgLowFloorTom,
        mgClosedHiHat, mgHighFloorTom, mgPedalHiHat, mgLowTom, mgOpenHiHat, mgLowMidTom, mgHiMidTom, mgCrashCymbal1,
        mgHighTom, mgRideCymbal1, mgChineseCymbal, mgRideBell, mgTambourine, mgSplashCymbal, mgCowbell, mgCrashCymbal2,
        mgVibraslap, mgRideCymbal2, mgHiBongo, mgLowBongo, mgMuteHiConga, mgOpenHiConga, mgLowConga, mgHighTimbale,
        mgLowTimbale, mgHighAgogo, mgLowAgogo, mgCabasa, mgMaracas, mgShortWhistle, mgLongWhistle, mgShortGuiro,
        mgLongGuiro, mgClaves, mgHiWoodBlock, mgLowWoodBlock, mgMuteCuica, mgOpenCuica, mgMuteTriangle, mgOpenTriangle)

// ---- note events and stream events ------------------------------------------------------
inline constexpr Byte nkProgramChange = 6;
inline constexpr Byte nkNoteOn = 8;
inline constexpr Byte nkNoteOff = 9;

struct TMidiNoteEvent {
  Int64 Time = 0;     // absolute, in ticks of 10 ms
  Byte Kind = 0;      // nkProgramChange, nkNoteOn, nkNoteOff
  Integer Value = 0;  // program, note number, or a percussion instrument 128..174
  Byte Channel = 0;   // 0..15; 9 is the percussion channel
  friend bool operator==(const TMidiNoteEvent&, const TMidiNoteEvent&) = default;
};
using TMidiNoteEvents = std::vector<TMidiNoteEvent>;

// The sound settings of a play (the component's properties).
// The component's defaults.
inline constexpr Byte VolumeDef = 100;
inline constexpr Byte ChorusDef = 0;
inline constexpr Byte ReverbDef = 0;
inline constexpr bool SustainDef = false;
inline constexpr Byte PanDef = 0;
inline constexpr Byte PBDef = 0;
inline constexpr Byte PBDelayDef = 0;
inline constexpr Byte PBDurationDef = 100;
inline constexpr Byte DurationDef = 50;
inline constexpr Byte OctaveDef = 4;
inline constexpr Byte NoteDef = 0;
inline constexpr Byte ModulationDef = 0;
inline constexpr Byte InstrumentDef = 0;
inline constexpr Byte ChannelDef = 0;
inline constexpr Byte LoopsDef = 1;

struct TMidiSoundSettings {
  Integer Octave = OctaveDef;
  Integer Instrument = InstrumentDef;
  Cardinal Duration = DurationDef;
  Integer Pan = PanDef;
  Integer Volume = VolumeDef;
  Integer Modulation = ModulationDef;
  bool Sustain = SustainDef;
  Integer Reverb = ReverbDef;
  Integer Chorus = ChorusDef;
  Integer PitchBend = PBDef;
  Integer PBDelay = PBDelayDef;
  Integer PBDuration = PBDurationDef;
};

inline constexpr Integer MidiTicksPerQuarter = 50;  // at the default tempo one tick is 10 ms
inline constexpr size_t MidiStreamEventSize = 12;
inline constexpr size_t MidiStreamMaxBytes = 65535;  // events that do not fit are dropped

// Parses a music string into time-sorted note events; answers whether it is a
// pure chord (every delay 0 and one duration).
bool ParseMusicString(const AnsiString& text, Integer playChannel, const TMidiSoundSettings& settings,
                      TMidiNoteEvents& events);
// Encodes the events, after the controller set-up of the settings, as stream
// events (delta ticks, stream id 0, event word; 12 bytes each, little-endian).
std::vector<uint8_t> BuildStream(const TMidiNoteEvents& events, Integer playChannel, const TMidiSoundSettings& settings,
                                 bool pitchBendAllowed);

namespace terrova {
// A Standard MIDI File (format 0, 50 ticks per quarter note, tempo 500,000
// microseconds per quarter note) with the short messages and tempo changes of
// a stream-event buffer.
void WriteStandardMidiFile(const std::vector<uint8_t>& streamEvents, TStream* out);
}  // namespace terrova

// ---- the component ----------------------------------------------------------------------
class TMidiMakeEngine : public TComponent {
  TR_CLASS(TMidiMakeEngine, TComponent)
  explicit TMidiMakeEngine(TComponent* AOwner);
  ~TMidiMakeEngine() override;

  // Every property back to its default (not Active); stops a play first.
  void Clear();
  bool MidiAvailable();
  bool SetDevice(Integer id);
  void SetChannelFromVal(Integer value);
  bool Play();
  bool PlayNote(Integer note);
  bool NoteOn(Integer note);
  bool NoteOff();
  bool PlayString(const AnsiString& text);
  void Stop();
  bool IsPlaying() const { return fPlaying; }

  bool SaveToStream(TStream* stream);
  bool LoadFromStream(TStream* stream);
  bool SaveToFile(const AnsiString& fileName);
  bool LoadFromFile(const AnsiString& fileName);

  bool Active() const { return fActive; }
  void SetActive(bool value);
  Integer Volume() const { return fSound.Volume; }
  void SetVolume(Integer v);
  Integer Pan() const { return fSound.Pan; }
  void SetPan(Integer v);
  Integer Reverb() const { return fSound.Reverb; }
  void SetReverb(Integer v);
  Integer Chorus() const { return fSound.Chorus; }
  void SetChorus(Integer v);
  bool Sustain() const { return fSound.Sustain; }
  void SetSustain(bool v) { fSound.Sustain = v; }
  Integer Modulation() const { return fSound.Modulation; }
  void SetModulation(Integer v);
  Integer PitchBend() const { return fSound.PitchBend; }
  void SetPitchBend(Integer v);
  Integer PBDelay() const { return fSound.PBDelay; }
  void SetPBDelay(Integer v);
  Integer PBDuration() const { return fSound.PBDuration; }
  void SetPBDuration(Integer v);
  Cardinal Duration() const { return fSound.Duration; }
  void SetDuration(Cardinal v) { fSound.Duration = v; }
  TMGNote Note() const { return fNote; }
  void SetNote(Integer v);
  Integer Octave() const { return fSound.Octave; }
  void SetOctave(Integer v);
  TMGInstrument Instrument() const { return TMGInstrument(fSound.Instrument); }
  void SetInstrument(Integer v);
  TMGChannel Channel() const { return fChannel; }
  void SetChannel(Integer v);
  Cardinal Loops() const { return fLoops; }
  void SetLoops(Cardinal v) { fLoops = v; }
  const AnsiString& MidiText() const { return fMidiText; }
  void SetMidiText(const AnsiString& v) { fMidiText = v; }

  // The instance that last opened a stream, 0 for none (process-wide).
  static Integer MidiOwner();
  Integer InstanceNumber() const { return fInstance; }
  // How long a play waits for the device's open and close messages.
  static constexpr Cardinal DeviceWaitMs = 3000;

 private:
  const TMidiSoundSettings& Settings() const { return fSound; }
  Integer Clamp(Integer v, Integer lo, Integer hi);
  bool PreparePlay();
  bool PlayNoteFor(Integer note, Int64 length);
  bool PlayEvents(const TMidiNoteEvents& events, bool pitchBend);
  bool PlayBuffer(std::vector<uint8_t> buffer);
  void WaitForClose();
  void CloseStream();
  void FreeBuffer();
  void WndProc(TMessage& msg);

  bool fActive = false;
  TMidiSoundSettings fSound;  // Instrument holds a TMGInstrument
  TMGNote fNote = TMGNote(NoteDef);
  TMGChannel fChannel = TMGChannel(ChannelDef);
  Cardinal fLoops = LoopsDef;
  AnsiString fMidiText;

  Integer fDevice = -1;  // the MIDI mapper
  TMidiStreamHandle* fStream = nullptr;
  std::vector<uint8_t> fBuffer;
  std::unique_ptr<MIDIHDR> fHeader;
  HWND fWindow = 0;
  Integer fPlayChannel = 0;
  Cardinal fRemainingLoops = 0;
  bool fStreamOpen = false;
  bool fPlaying = false;
  bool fLooping = false;
  bool fFirstEventReached = true;
  Integer fInstance = 0;
};

// Registers the component for streaming by class name.
void InitSBaseMidiMakeEngine();
