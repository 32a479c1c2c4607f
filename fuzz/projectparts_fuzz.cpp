// The project image's parts from outside: a files library with its "ResData"
// items (every item is then inflated), a component store's "xVcls" in both
// reading stages, a zip stream and the full-screen block. The first byte
// picks the reader.
#include <cstddef>
#include <cstdint>

#include "ClassesFiler.h"
#include "KernelFuzz.h"
#include "SBaseFilesLibrary.h"
#include "SBaseZIP.h"
#include "SQJFullScreenStore.h"
#include "STVclsLibraryStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KernelFuzzSetup();
  if (size == 0) return 0;
  TMemoryStream s;
  KernelFuzzInput(s, data, size);
  try {
    switch (data[0] % 4) {
      case 0: {
        TBaseFilesLibrary lib(nullptr);
        ReadComponent(&s, &lib);
        for (Integer i = 0; i < lib.Files()->Count(); ++i) {
          TMemoryStream out;
          lib.Files()->Items(i)->SaveToStream(&out);
        }
        break;
      }
      case 1: {
        TComponent engine(nullptr);
        auto* store = new TVclsLibraryStore(&engine);
        ReadComponent(&s, store);
        s.SetPosition(0);
        ReadComponent(&s, store);
        TMemoryStream out;
        WriteComponent(&out, store);
        break;
      }
      case 2: {
        TMemoryStream out;
        SBaseZIP::DecompressStream(&s, &out);
        break;
      }
      default: {
        TQJFullScreenStore f;
        f.LoadFromStream(&s);
        break;
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
