// The raster map readers (map file, BMP map with trailer, ADRG, ADRI, DTED
// level 1). The first byte chooses the format; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "Bitmap32.h"
#include "ClassesStreams.h"
#include "GIS_EarthObjectsForMaps.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "../tests/kernel/GisTestEarth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (InitRtl(), InitKernelForTerrova(), true);
  (void)started;
  if (size < 1) return 0;
  const auto format = terrova::TMapFormat(data[0] % 5);
  TStringStream s(AnsiString(reinterpret_cast<const char*>(data + 1), size - 1));
  TTestEarth earth;
  TEarthObjectStore store(nullptr, &earth);
  auto* o = new TADRGMapStoredObject(&store);
  try {
    if (terrova::LoadMapFromStream(o, format, &s)) {
      // A loaded raster has a size and a georeference that give a MER.
      if (!o->IsTextureOK()) __builtin_trap();
      (void)o->GetObjectMER();
      TBitmap32* t = o->GetTexture();
      (void)t->Pixel(t->Width() - 1, t->Height() - 1);
    }
  } catch (const Exception&) {
    // The BMP map's platform errors.
  }
  return 0;
}
