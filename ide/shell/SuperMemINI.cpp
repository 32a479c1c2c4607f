/*
 * Keeps settings in memory as INI text, refuses to load files of another kind, and stores colours
 * as fixed-width hexadecimal. Loads and saves both go through Rename, whose second argument
 * decides whether the content is reread from disk. One shared instance serves the program, while
 * exports and imports each use a temporary INI that a callback fills or reads.
 */
#include "SuperMemINI.h"

#include "TypInfo.h"

#include <cstdio>
#include <memory>

#include "ClassesLists.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TSuperMemINI) {}

namespace terrova {
bool IsSettingsText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  bool blank = true;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      blank = false;
      // One line that opens with a bracket and closes it is enough, wherever it stands: "a=1"
      // followed by "[x]" passes, "a=1" alone does not.
      if (line[first] == '[' && line.find(']', first) != std::string_view::npos) return true;
    }
    at = end + 1;
  }
  return blank;
}
}  // namespace terrova

void TSuperMemINI::LoadFromFile(const AnsiString& fileName) {
  if (FileExists(fileName) && !terrova::IsSettingsText(terrova::ReadFileBytes(fileName)))
    throw EIniFileException(Format("%s is not a settings file", fileName));
  Rename(fileName, true);
}

void TSuperMemINI::SaveToFile(const AnsiString& fileName) {
  Rename(fileName, false);
  UpdateFile();
}

namespace {
AnsiString ColorText(TColor color) {
  char text[16];
  std::snprintf(text, sizeof text, "$%.8X", unsigned(color));
  return text;
}
}  // namespace

TColor TSuperMemINI::ReadColor(const AnsiString& section, const AnsiString& ident, TColor def) {
  AnsiString value = ReadString(section, ident, ColorText(def));
  Integer c;
  if (IdentToColor(value, c)) return c;
  Int64 v;
  if (!TryStrToInt64(value, v)) return def;
  // Int64 holds what a 32-bit Integer cannot: "$FF000005" parses to 4278190085, and the casts turn
  // it back into -16777211.
  return TColor(Cardinal(v));
}

void TSuperMemINI::WriteColor(const AnsiString& section, const AnsiString& ident, TColor color) {
  WriteString(section, ident, ColorText(color));
}

namespace {
std::unique_ptr<TSuperMemINI>& SettingsIni() {
  static std::unique_ptr<TSuperMemINI> ini;
  return ini;
}
}  // namespace

TSuperMemINI* GetIDESettingsIni() {
  if (!SettingsIni()) SettingsIni() = std::make_unique<TSuperMemINI>();
  return SettingsIni().get();
}

// Pointers handed out earlier dangle after this; the next GetIDESettingsIni makes a new INI.
void FreeIDESettingsIni() { SettingsIni().reset(); }

namespace terrova {
void SaveSettingsExport(const AnsiString& fileName, const AnsiString& title, void (*write)(void*, TSuperMemINI*),
                        void* context) {
  TSuperMemINI ini;
  ini.WriteString("Brightfold", "WhatIs", " \"" + title + "\"");
  // Runs before the file is touched, so an exception from write leaves an existing export intact.
  write(context, &ini);
  ini.SaveToFile(fileName);
}

void LoadSettingsExport(const AnsiString& fileName, void (*read)(void*, TSuperMemINI*), void* context) {
  if (!FileExists(fileName)) return;
  TSuperMemINI ini;
  ini.LoadFromFile(fileName);
  read(context, &ini);
}
}  // namespace terrova
