// MMSystem: MIDI output devices and MIDI streams.
//
// The devices are the ALSA sequencer's MIDI ports (when the sequencer exists)
// followed by a FluidSynth software synthesizer with a General MIDI sound font
// (when the sound font is found); the MIDI mapper is the first of them. A
// stream plays queued buffers of stream events on its own thread and tells its
// callback window, on the main thread, of its open, of every event marked for
// a position callback, of every finished buffer and of its close.
#pragma once

#include "AudioOut.h"
#include "Messages.h"

using MMRESULT = Cardinal;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MIDIERR_UNPREPARED = 64;
inline constexpr MMRESULT MIDIERR_STILLPLAYING = 65;

inline constexpr Integer MIDI_MAPPER = -1;

// Messages to the callback window: WParam is the stream, LParam the buffer
// header (MM_MOM_DONE, MM_MOM_POSITIONCB) or 0.
inline constexpr Cardinal MM_MOM_OPEN = 0x3C7;
inline constexpr Cardinal MM_MOM_CLOSE = 0x3C8;
inline constexpr Cardinal MM_MOM_DONE = 0x3C9;
inline constexpr Cardinal MM_MOM_POSITIONCB = 0x3CA;

// Buffer header flags.
inline constexpr Cardinal MHDR_DONE = 0x1;
inline constexpr Cardinal MHDR_PREPARED = 0x2;
inline constexpr Cardinal MHDR_INQUEUE = 0x4;

// Stream events: delta ticks, stream id, event word. The event word's top
// byte is the event type and its flags, the low 24 bits its data.
inline constexpr Cardinal MEVT_F_SHORT = 0x00000000;
inline constexpr Cardinal MEVT_F_LONG = 0x80000000;
inline constexpr Cardinal MEVT_F_CALLBACK = 0x40000000;
inline constexpr Byte MEVT_SHORTMSG = 0x00;
inline constexpr Byte MEVT_TEMPO = 0x01;
inline constexpr Byte MEVT_NOP = 0x02;

// midiStreamProperty.
inline constexpr Cardinal MIDIPROP_SET = 0x80000000;
inline constexpr Cardinal MIDIPROP_GET = 0x40000000;
inline constexpr Cardinal MIDIPROP_TIMEDIV = 0x00000001;
inline constexpr Cardinal MIDIPROP_TEMPO = 0x00000002;

struct MIDIEVENT {
  Cardinal dwDeltaTime;
  Cardinal dwStreamID;
  Cardinal dwEvent;
};

struct MIDIHDR {
  char* lpData = nullptr;
  Cardinal dwBufferLength = 0;
  Cardinal dwBytesRecorded = 0;  // the bytes of events; 0 takes the whole buffer
  uintptr_t dwUser = 0;
  Cardinal dwFlags = 0;
  Cardinal dwOffset = 0;  // of the last event that asked for a position callback
};

struct MIDIPROPTIMEDIV {
  Cardinal cbStruct = sizeof(MIDIPROPTIMEDIV);
  Cardinal dwTimeDiv = 0;  // ticks per quarter note
};

struct MIDIPROPTEMPO {
  Cardinal cbStruct = sizeof(MIDIPROPTEMPO);
  Cardinal dwTempo = 0;  // microseconds per quarter note
};

inline constexpr Word MOD_MIDIPORT = 1;
inline constexpr Word MOD_SWSYNTH = 7;

struct MIDIOUTCAPS {
  AnsiString szPname;
  Word wTechnology = 0;
};

struct TMidiOutHandle;
struct TMidiStreamHandle;
using HMIDIOUT = TMidiOutHandle*;
using HMIDISTRM = TMidiStreamHandle*;

Cardinal midiOutGetNumDevs();
MMRESULT midiOutGetDevCaps(Integer deviceId, MIDIOUTCAPS& caps);
// Takes the device (no callback, no stream) and gives it back.
MMRESULT midiOutOpen(HMIDIOUT* out, Integer deviceId);
MMRESULT midiOutClose(HMIDIOUT out);

// Opens a stream on the device, paused, and posts MM_MOM_OPEN to the window.
MMRESULT midiStreamOpen(HMIDISTRM* out, Integer deviceId, HWND callback);
// Fails with MIDIERR_STILLPLAYING while buffers are queued; posts MM_MOM_CLOSE.
MMRESULT midiStreamClose(HMIDISTRM stream);
MMRESULT midiStreamProperty(HMIDISTRM stream, void* property, Cardinal flags);
MMRESULT midiOutPrepareHeader(HMIDISTRM stream, MIDIHDR* header);
MMRESULT midiOutUnprepareHeader(HMIDISTRM stream, MIDIHDR* header);
// Queues a prepared buffer; it plays once the stream runs.
MMRESULT midiStreamOut(HMIDISTRM stream, MIDIHDR* header);
MMRESULT midiStreamRestart(HMIDISTRM stream);
MMRESULT midiStreamPause(HMIDISTRM stream);
// Silences the stream and hands back every queued buffer (MM_MOM_DONE each).
MMRESULT midiStreamStop(HMIDISTRM stream);
// As midiStreamStop, and resets the controllers of every channel.
MMRESULT midiOutReset(HMIDISTRM stream);

namespace terrova {
struct TMidiDeviceOptions {
  AnsiString SoundFont;       // empty: the system's General MIDI sound font
  bool UseSequencer = true;   // offer the ALSA sequencer's ports
  TAudioSink Sink;            // where the synthesizer's sound goes
};
// Read whenever devices are counted or opened; set before use.
TMidiDeviceOptions& MidiDeviceOptions();
// The sound font the synthesizer loads, or "" when none is found.
AnsiString MidiSoundFontFile();
}  // namespace terrova
