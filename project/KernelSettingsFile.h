// The settings files of the kernel's components: an 88-byte header (the
// title as a short string in a 72-byte field, an Int32 magic number, an Int32
// version, 8 bytes of nothing) and then the values in the component-stream
// value encoding. Saving and loading give False for a nil stream, an empty
// file name, a missing file to load and a wrong magic number.
#pragma once

#include <functional>

#include "ClassesFiler.h"

namespace terrova {

inline constexpr Integer SettingsHeaderSize = 88;
inline constexpr Integer SettingsBufferSize = 16384;

// Writes the header, then the values through a writer; false for a nil stream.
bool SaveSettings(TStream* stream, const char* title, Integer magic, const std::function<void(TWriter&)>& values);
// Reads the header; with the right magic reads the values through a reader
// and answers true. False for a nil stream or another magic.
bool LoadSettings(TStream* stream, Integer magic, const std::function<void(TReader&)>& values);
// The same through a file: saving creates or replaces it (never half-written),
// loading needs it to exist.
bool SaveSettingsFile(const AnsiString& fileName, const std::function<bool(TStream*)>& save);
bool LoadSettingsFile(const AnsiString& fileName, const std::function<bool(TStream*)>& load);

}  // namespace terrova
