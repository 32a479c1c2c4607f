// What the project kernel's fuzz targets share: the start-up, with timers that
// never tick by themselves, and the input after its selector byte as a stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ClassesStreams.h"
#include "CommonKernelInit.h"
#include "RtlInit.h"
#include "SThreadsObjectsTimers.h"

inline void KernelFuzzSetup() {
  static bool ready = [] {
    InitRtl();
    InitCommonKernel();
    static terrova::TEndlessTimerSleep noTicks;
    terrova::SetTimerSleep(&noTicks);
    return true;
  }();
  (void)ready;
}

// The bytes after the first one.
inline void KernelFuzzInput(TMemoryStream& s, const uint8_t* data, size_t size) {
  s.WriteBuffer(data + 1, LongInt(size - 1));
  s.SetPosition(0);
}
