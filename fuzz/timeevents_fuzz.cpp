// Timelines from outside: time-events files (TEG) and an engine's component
// stream with its "xTimeEvents" property. The first byte picks the reader.
#include <cstddef>
#include <cstdint>

#include "ClassesFiler.h"
#include "KernelFuzz.h"
#include "SBaseTimeEventsEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KernelFuzzSetup();
  if (size == 0) return 0;
  TMemoryStream s;
  KernelFuzzInput(s, data, size);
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
