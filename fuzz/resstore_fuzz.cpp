// A resource store from outside: its directory is read and every entry's data
// checked against the file, as the resource file system does before a read.
#include <cstdint>
#include <string>

#include "ClassesStreams.h"
#include "QuillSystemFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TStringStream s(std::string(reinterpret_cast<const char*>(data), size));
  try {
    auto dir = ReadResourceDirectory(&s);
    for (const auto& e : dir) {
      if (e.DataOffset < 0 || Int64(e.DataSize) > s.GetSize() - e.DataOffset) __builtin_trap();
      TResType type;
      AnsiString name;
      ParseResourcePath(e.Type.Name + "\\" + e.Name + ".dfm", type, name);
    }
  } catch (const Exception&) {
  }
  return 0;
}
