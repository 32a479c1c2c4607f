/*
 * Converts 32-bit colours to text and back through one table, which both directions search from
 * the front. Text that matches no name is read as a number.
 */
#include "Color32Names.h"

#include "SysUtils.h"

namespace terrova {
const std::vector<std::pair<const char*, Cardinal>>& Color32NameTable() {
  static const std::vector<std::pair<const char*, Cardinal>> table = {
      {"clBlack32", 0xFF000000},     {"clDimGray32", 0xFF3F3F3F}, {"clGray32", 0xFF7F7F7F},
      {"clLightGray32", 0xFFBFBFBF}, {"clWhite32", 0xFFFFFFFF},   {"clMaroon32", 0xFF7F0000},
      {"clGreen32", 0xFF007F00},     {"clOlive32", 0xFF7F7F00},   {"clNavy32", 0xFF00007F},
      {"clPurple32", 0xFF7F007F},    {"clTeal32", 0xFF007F7F},    {"clRed32", 0xFFFF0000},
      {"clLime32", 0xFF00FF00},      {"clYellow32", 0xFFFFFF00},  {"clBlue32", 0xFF0000FF},
      {"clFuchsia32", 0xFFFF00FF},   {"clAqua32", 0xFF00FFFF},    {"clTrWhite32", 0x7FFFFFFF},
      {"clTrBlack32", 0x7F000000},   {"clTrRed32", 0x7FFF0000},   {"clTrGreen32", 0x7F00FF00},
      {"clTrBlue32", 0x7F0000FF},
  };
  return table;
}

// The alpha must match too: 0x7FFF0000 gives clTrRed32, but 0x80FF0000 gives "$80FF0000".
AnsiString Color32ToString(Cardinal color) {
  for (const auto& [name, value] : Color32NameTable())
    if (value == color) return name;
  return "$" + IntToHex(Int64(color), 8);
}

Cardinal StringToColor32(const AnsiString& text) {
  AnsiString t = Trim(text);
  for (const auto& [name, value] : Color32NameTable())
    if (SameText(t, name)) return value;
  // Parsed in 64 bits because opaque colours such as 0xFF000000 exceed the signed 32-bit range;
  // the range test then makes the cast lossless.
  Int64 v = 0;
  if (!TryStrToInt64(t, v) || v < 0 || v > 0xFFFFFFFFLL)
    throw EConvertError(Format("'%s' is not a valid 32-bit colour", text));
  return Cardinal(v);
}
}  // namespace terrova
