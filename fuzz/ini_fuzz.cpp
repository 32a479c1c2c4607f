// Settings text from outside: parsed by TMemIniFile, then read and written back.
#include <cstdint>
#include <string>

#include "ClassesStreams.h"
#include "IniFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
  TMemIniFile ini("");
  ini.SetStrings(&lines);
  TStringList sections, keys, out;
  ini.ReadSections(&sections);
  // The two limits allow at most 64 sections of 64 keys, 4096 keys for one input.
  for (Integer i = 0; i < sections.Count() && i < 64; ++i) {
    ini.ReadSection(sections[i], &keys);
    for (Integer k = 0; k < keys.Count() && k < 64; ++k) {
      ini.ReadInteger(sections[i], keys[k], 0);
      ini.ReadInt64(sections[i], keys[k], 0);
      // No try surrounds these reads, so an exception from a malformed value leaves the target and
      // counts as a failure.
      ini.ReadFloat(sections[i], keys[k], 0);
      ini.ReadDateTime(sections[i], keys[k], 0);
      // Made anew for each key, so one value's bytes can't mix with the next.
      TStringStream bin;
      ini.ReadBinaryStream(sections[i], keys[k], &bin);
    }
  }
  ini.GetStrings(&out);
  TMemIniFile again("");
  again.SetStrings(&out);
  return 0;
}
