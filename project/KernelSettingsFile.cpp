/*
 * Writes and reads one settings block on a stream: a fixed header built by hand in a byte array,
 * then whatever values the caller's function passes through the writer or reader. The file forms
 * only open the file and hand its stream to the caller.
 */
#include "KernelSettingsFile.h"

#include <algorithm>
#include <cstring>

#include "ClassesStreams.h"

namespace terrova {

bool SaveSettings(TStream* stream, const char* title, Integer magic, const std::function<void(TWriter&)>& values) {
  if (!stream) return false;
  uint8_t header[SettingsHeaderSize] = {};
  // Cut to 71 bytes, so that the length byte and the text together fit the 72-byte field.
  header[0] = Byte(std::min<size_t>(std::strlen(title), 71));
  std::memcpy(header + 1, title, header[0]);
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first on any machine: magic 44444 (0xAD9C) is stored as 9C AD 00 00.
    header[72 + i] = uint8_t(Cardinal(magic) >> (8 * i));
    header[76 + i] = uint8_t(1u >> (8 * i));  // version 1
  }
  stream->WriteBuffer(header, SettingsHeaderSize);
  TWriter w(stream, SettingsBufferSize);
  values(w);
  return true;
}

bool LoadSettings(TStream* stream, Integer magic, const std::function<void(TReader&)>& values) {
  if (!stream) return false;
  uint8_t header[SettingsHeaderSize];
  stream->ReadBuffer(header, SettingsHeaderSize);
  Cardinal m = Cardinal(header[72]) | Cardinal(header[73]) << 8 | Cardinal(header[74]) << 16 | Cardinal(header[75]) << 24;
  // Decides before the values function runs, so a stream with another magic number leaves the
  // caller's settings untouched.
  if (Integer(m) != magic) return false;
  TReader r(stream, SettingsBufferSize);
  values(r);
  return true;
}

bool SaveSettingsFile(const AnsiString& fileName, const std::function<bool(TStream*)>& save) {
  if (fileName.empty()) return false;
  return WriteReplacing(fileName, save);
}

bool LoadSettingsFile(const AnsiString& fileName, const std::function<bool(TStream*)>& load) {
  if (fileName.empty() || !FileExists(fileName)) return false;
  TFileStream f(fileName, fmOpenRead);
  return load(&f);
}

}  // namespace terrova
