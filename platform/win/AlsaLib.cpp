/*
 * Holds the ALSA function pointers and binds them through one library object, built at the first
 * Load and never deleted.
 */
#include "AlsaLib.h"

#include "DynamicLibrary.h"

namespace terrova::alsa {

TR_ALSA_FUNCTIONS(TR_DYNAMIC_POINTER)

bool Load() {
  static auto* library = new TDynamicLibrary("Sound output and MIDI ports (ALSA)", {"libasound.so.2", "libasound.so"},
                                             [](TDynamicLibrary& lib) { TR_ALSA_FUNCTIONS(TR_DYNAMIC_BIND) });
  return library->Load();
}

}  // namespace terrova::alsa
