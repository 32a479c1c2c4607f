// Our BMP reader on arbitrary bytes: it either reads a picture or raises EInvalidGraphic.
#include <cstddef>
#include <cstdint>

#include "Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBitmap b;
  try {
    b.LoadFromBytes(data, size);
    if (!b.Empty()) (void)b.PixelColor(b.Width() - 1, b.Height() - 1);
  } catch (const EInvalidGraphic&) {
  } catch (const EInvalidGraphicOperation&) {
  }
  return 0;
}
