// The layer block of a project file (a layer store's body with its layers,
// presenters, objects and nested stores), read into an Earth view, written
// again and drawn once. The first byte chooses the file version.
#include <cstddef>
#include <cstdint>

#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "../tests/kernel/KernelForTerrova/GisTestView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (InitRtl(), InitKernelForTerrova(), true);
  (void)started;
  if (size < 1) return 0;
  giFileVersion = (data[0] & 1) ? 4097 : 4098;
  TStringStream s(AnsiString(reinterpret_cast<const char*>(data + 1), size - 1));
  TTestView view(64, 48);
  view.canvas->Record = false;
  try {
    view.Layers()->ReadFromSteam(&s);
    TMemoryStream out;
    view.Layers()->WriteToSteam(&out);
    view.Layers()->Render(false);
  } catch (const Exception&) {
  }
  giFileVersion = 4098;
  return 0;
}
