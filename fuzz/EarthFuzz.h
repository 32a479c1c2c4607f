// What the fuzz targets of the Earth's stored bodies share: the start-up and
// the input after its selector byte (which chooses the file version).
#pragma once

#include <cstddef>
#include <cstdint>

#include "KernelForTerrovaInit.h"
#include "RtlInit.h"

inline void EarthFuzzSetup() {
  static bool ready = (InitRtl(), InitKernelForTerrova(), true);
  (void)ready;
}

// The bytes after the first one.
inline AnsiString EarthFuzzBody(const uint8_t* data, size_t size) {
  return AnsiString(reinterpret_cast<const char*>(data + 1), size - 1);
}
