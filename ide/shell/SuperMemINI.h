// The settings INI of the authoring program: the platform's in-memory INI
// with whole-file loads and saves and colour values.
#pragma once

#include "Graphics.h"
#include "IniFiles.h"

class TSuperMemINI : public TMemIniFile {
  TR_CLASS(TSuperMemINI, TMemIniFile)
  explicit TSuperMemINI(const AnsiString& fileName = "") : TMemIniFile(fileName) {}

  // Points at the file and reloads its content. A file that is not settings
  // text raises EIniFileException and leaves the content and name as they were.
  void LoadFromFile(const AnsiString& fileName);
  // Points at the file without reloading and writes the whole content (through
  // a temporary file and a rename).
  void SaveToFile(const AnsiString& fileName);
  // A colour name or a number ("$" for hexadecimal); the default for text that is neither.
  TColor ReadColor(const AnsiString& section, const AnsiString& ident, TColor def);
  void WriteColor(const AnsiString& section, const AnsiString& ident, TColor color);  // "$" and eight digits
};

namespace terrova {
// Settings text: no NUL byte, and a section line unless the text is blank.
bool IsSettingsText(std::string_view text);
}  // namespace terrova

// The process-wide settings INI of the authoring program (created on first use).
TSuperMemINI* GetIDESettingsIni();
void FreeIDESettingsIni();

namespace terrova {
// Settings export files: section "Brightfold" with "WhatIs" = the quoted title,
// then what write puts in. Loading does nothing for a missing file and hands
// the file's INI to read (EIniFileException for a file that is not settings text).
void SaveSettingsExport(const AnsiString& fileName, const AnsiString& title, void (*write)(void*, TSuperMemINI*),
                        void* context);
void LoadSettingsExport(const AnsiString& fileName, void (*read)(void*, TSuperMemINI*), void* context);
template <class F> void SaveSettingsExport(const AnsiString& fileName, const AnsiString& title, F&& write) {
  SaveSettingsExport(
      fileName, title, [](void* f, TSuperMemINI* ini) { (*static_cast<F*>(f))(ini); }, &write);
}
template <class F> void LoadSettingsExport(const AnsiString& fileName, F&& read) {
  LoadSettingsExport(
      fileName, [](void* f, TSuperMemINI* ini) { (*static_cast<F*>(f))(ini); }, &read);
}
}  // namespace terrova
