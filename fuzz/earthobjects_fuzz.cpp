// The readers of object, store and metadata bodies. The first byte chooses the
// reader and the file version; the rest is the body.
#include "ClassesStreams.h"
#include "EarthFuzz.h"
#include "GIS_FileReader.h"
#include "../tests/kernel/GisTestEarth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EarthFuzzSetup();
  if (size < 1) return 0;
  terrova::TFileVersionScope version((data[0] & 4) ? 4097 : 4098);
  TStringStream s(EarthFuzzBody(data, size));
  TEarthStreamReader r(&s);
  TTestEarth earth;
  earth.SetCacheCapacity(1);  // a tiny cache: loading unloads
  TEarthObjectStore store(nullptr, &earth);
  try {
    switch (data[0] & 3) {
      case 0: (new TGeoDataObject(&store))->ReadProperties(&r); break;
      case 1: store.ReadProperties(&r); break;
      default: store.ReadMetaData(&r); break;
    }
    // Whatever was read must write out again.
    TMemoryStream out;
    TEarthStreamWriter w(&out);
    store.WriteMetaData(&w);
    if (store.Count() < 1000) store.WriteProperties(&w);
  } catch (const Exception&) {
  }
  return 0;
}
