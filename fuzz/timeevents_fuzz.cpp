// Timelines from outside: time-events files (TEG) and an engine's component
// stream with its "xTimeEvents" property. The first byte picks the reader.
#include <cstddef>
#include <cstdint>

#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "CommonKernelInit.h"
#include "RtlInit.h"
#include "SBaseTimeEventsEngine.h"

namespace {
// The engine's own timer never ticks here.
class TNoTicks : public terrova::TTimerSleep {
 public:
  void Sleep(Integer, terrova::TWorkerWake& wake) override { wake.Wait(-1, [] { return false; }); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    InitRtl();
    InitCommonKernel();
    static TNoTicks noTicks;
    terrova::SetTimerSleep(&noTicks);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  TMemoryStream s;
  s.WriteBuffer(data + 1, LongInt(size - 1));
  s.SetPosition(0);
  TBaseTimeEventsEngine engine(nullptr);
  try {
    if (data[0] & 1) ReadComponent(&s, &engine);
    else engine.LoadFromStream(&s);
    // Whatever was read plays.
    engine.SetEnabled(true);
    for (int i = 0; i < 50; ++i) engine.DoTimer(nullptr);
    TMemoryStream out;
    engine.SaveToStream(&out);
  } catch (const Exception&) {
  }
  return 0;
}
