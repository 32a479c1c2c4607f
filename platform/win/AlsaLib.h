// The ALSA library, for sound output and the MIDI sequencer's ports: not
// linked, but opened when either is first wanted.
#pragma once

#include <alsa/asoundlib.h>

// clang-format off
#define TR_ALSA_FUNCTIONS(X) \
  X(snd_lib_error_set_handler) \
  X(snd_midi_event_encode) \
  X(snd_midi_event_free) \
  X(snd_midi_event_new) \
  X(snd_midi_event_reset_encode) \
  X(snd_pcm_close) \
  X(snd_pcm_drain) \
  X(snd_pcm_drop) \
  X(snd_pcm_open) \
  X(snd_pcm_prepare) \
  X(snd_pcm_recover) \
  X(snd_pcm_set_params) \
  X(snd_pcm_writei) \
  X(snd_seq_client_id) \
  X(snd_seq_client_info_get_client) \
  X(snd_seq_client_info_get_name) \
  X(snd_seq_client_info_set_client) \
  X(snd_seq_client_info_sizeof) \
  X(snd_seq_close) \
  X(snd_seq_connect_to) \
  X(snd_seq_create_simple_port) \
  X(snd_seq_event_output_direct) \
  X(snd_seq_open) \
  X(snd_seq_port_info_get_capability) \
  X(snd_seq_port_info_get_name) \
  X(snd_seq_port_info_get_port) \
  X(snd_seq_port_info_set_client) \
  X(snd_seq_port_info_set_port) \
  X(snd_seq_port_info_sizeof) \
  X(snd_seq_query_next_client) \
  X(snd_seq_query_next_port) \
  X(snd_seq_set_client_name)
// clang-format on

// A pointer for each function, named as the function; the *_alloca macros
// call the *_sizeof functions unqualified, so code that uses them declares
// the pointers with using first.
namespace terrova::alsa {
#define TR_ALSA_EXTERN(f) extern decltype(&::f) f;
TR_ALSA_FUNCTIONS(TR_ALSA_EXTERN)
#undef TR_ALSA_EXTERN

// Opens the library once; false, said once on standard error, when it cannot.
bool Load();
}  // namespace terrova::alsa
