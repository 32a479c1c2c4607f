// Component streams from outside: the binary reader and the text parser.
#include <cstddef>
#include <cstdint>

#include "ClassesFiler.h"
#include "ClassesStreams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TStringStream in(AnsiString(reinterpret_cast<const char*>(data) + 1, size - 1));
  TStringStream out;
  try {
    if (data[0] & 1) ObjectTextToBinary(&in, &out);
    else ObjectBinaryToText(&in, &out);
  } catch (const Exception&) {
  }
  return 0;
}
