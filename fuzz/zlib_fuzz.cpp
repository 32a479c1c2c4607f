// Decompression of outside bytes: through the buffer helper with a small
// output bound and through the stream with small reads and a forward seek.
#include <cstdint>
#include <string>

#include "ClassesStreams.h"
#include "ZLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ZDecompressBuf(data, size, 1 << 20);
  } catch (const EZDecompressionError&) {
  }
  try {
    TStringStream src(std::string(reinterpret_cast<const char*>(data), size));
    TZDecompressionStream z(&src);
    char buf[333];
    z.Seek(100, soCurrent);
    for (int i = 0; i < 4096 && z.Read(buf, sizeof buf) > 0; ++i) {
    }
  } catch (const EZDecompressionError&) {
  }
  return 0;
}
