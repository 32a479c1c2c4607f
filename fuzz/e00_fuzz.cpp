// The E00 import into a layer of its own.
#include "GIS_E00Import.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReaderFuzzSetup();
  std::string file = FuzzFile(".e00", data, size);
  TFuzzEarth earth;
  TEarthLayer* layer = earth.Layers()->AddNew();
  try {
    ImportE00(layer, file);
  } catch (const Exception&) {
  }
  try {
    WalkObjects(layer->Objects());
  } catch (const Exception&) {
  }
  std::remove(file.c_str());
  return 0;
}
