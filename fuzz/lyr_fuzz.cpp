// The older layer format read from a stream, and what was read written again.
#include "GIS_LYRReader.h"
#include "GIS_LayerUtils.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReaderFuzzSetup();
  TStringStream s(AnsiString(reinterpret_cast<const char*>(data), size));
  TFuzzEarth earth;
  TEarthLayer* layer = earth.Layers()->AddNew();
  try {
    if (LayerReadFromLYRStream(layer, &s)) {
      WalkObjects(layer->Objects());
      TMemoryStream out;
      TEarthStreamWriter w(&out);
      for (Integer i = 0; i < layer->Objects()->Count() && i < 1000; ++i) layer->Objects()->GetObject(i)->WriteProperties(&w);
    }
  } catch (const Exception&) {
  }
  giFileVersion = 4098;
  return 0;
}
