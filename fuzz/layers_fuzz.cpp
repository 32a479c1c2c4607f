// The layer block of a project file (a layer store's body with its layers,
// presenters, objects and nested stores), read into an Earth view, written
// again and drawn once. The first byte chooses the file version.
#include "ClassesStreams.h"
#include "EarthFuzz.h"
#include "GIS_FileReader.h"
#include "../tests/kernel/GisTestView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EarthFuzzSetup();
  if (size < 1) return 0;
  terrova::TFileVersionScope version((data[0] & 1) ? 4097 : 4098);
  TStringStream s(EarthFuzzBody(data, size));
  TTestView view(64, 48);
  view.canvas->Record = false;
  try {
    view.Layers()->ReadFromSteam(&s);
    TMemoryStream out;
    view.Layers()->WriteToSteam(&out);
    view.Layers()->Render(false);
  } catch (const Exception&) {
  }
  return 0;
}
