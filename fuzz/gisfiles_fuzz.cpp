// The layer, object and presenter files: the first byte chooses the loader,
// the rest is the file. What loads is saved again and drawn once.
#include <cstddef>
#include <cstdint>

#include "GIS_ClassesFiles.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "../tests/kernel/GisTestView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (InitRtl(), InitKernelForTerrova(), true);
  (void)started;
  if (size < 1) return 0;
  TStringStream s(AnsiString(reinterpret_cast<const char*>(data + 1), size - 1));
  TTestView view(64, 48);
  view.canvas->Record = false;
  TEarthLayer* layer = view.Layers()->AddNew();
  try {
    TMemoryStream out;
    switch (data[0] % 3) {
      case 0:
        LayersLoadFromStream(view.Layers(), &s);
        LayersSaveToStream(view.Layers(), &out);
        break;
      case 1:
        ObjectsLoadFromStream(layer->Objects(), &s);
        ObjectsSaveToStream(layer->Objects(), &out);
        break;
      default:
        PresentersLoadFromStream(layer->Presenters(), &s);
        PresentersSaveToStream(layer->Presenters(), &out);
        break;
    }
    view.Layers()->Render(false);
  } catch (const Exception&) {
  }
  giFileVersion = 4098;
  return 0;
}
