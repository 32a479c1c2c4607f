// Compiled-script streams from outside: the whole loader, then a listing of
// what it accepted.
#include <cstddef>
#include <cstdint>

#include "ClassesStreams.h"
#include "QuillProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TStringStream in(AnsiString(reinterpret_cast<const char*>(data), size));
  AnsiString text;
  TCompilerTables tables;
  TProgramImage image;
  try {
    ReadCompiledScript(in, text, tables, image);
    (void)ListProgram(image);
  } catch (const Exception&) {
  }
  return 0;
}
