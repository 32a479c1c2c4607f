// Compiles arbitrary source text. A compile either fails with one of our
// exceptions or yields an image that passes the loader's checks and whose
// compiler header reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ClassesStreams.h"
#include "QuillCompiler.h"
#include "QuillInit.h"
#include "RtlInit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    InitRtl();
    InitScriptEngine();
    return true;
  }();
  (void)started;
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the tokenizer stops at the first NUL
  // No include files from the disk.
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '$' && (text[i + 1] == 'I' || text[i + 1] == 'i')) text[i] = '_';
  TMemoryStream out;
  THalCompiler c(nullptr, text, &out);
  try {
    c.Compile();
  } catch (const Exception&) {
    return 0;
  }
  CheckProgramImage(c.Image());
  TMemoryStream header;
  c.WriteHeader(header);
  header.SetPosition(0);
  if (THalCompiler::CreateFromStream(header, nullptr)->Tables().Items.size() != c.Image().Items.size()) std::abort();
  return 0;
}
