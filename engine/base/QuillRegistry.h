// The engine's settings store in place of the Windows registry: keys holding
// typed named values, kept in an INI file (sections are keys).
#pragma once

#include <memory>
#include <string_view>

#include "ClassesStreams.h"
#include "IniFiles.h"
#include "Variants.h"

class TQuillKeyStore {
 public:
  struct TValue {
    char Type = 'b';  // b binary, i integer, f float, c currency, d date, s string, o Boolean
    AnsiString Data;  // bytes for binary, text otherwise
  };

  // An empty file name keeps the store in memory only. A file that cannot be
  // read gives an empty store; values that do not parse are missing.
  explicit TQuillKeyStore(const AnsiString& fileName = AnsiString());
  ~TQuillKeyStore();

  bool KeyExists(const AnsiString& key);
  bool Find(const AnsiString& key, const AnsiString& name, TValue& value);
  // Creates the key when needed and writes the file (to a temporary name, renamed).
  void Write(const AnsiString& key, const AnsiString& name, char type, std::string_view data);
  bool DeleteValue(const AnsiString& key, const AnsiString& name);
  const AnsiString& FileName() const { return fFileName; }

 private:
  void Save();
  AnsiString fFileName;
  std::unique_ptr<TMemIniFile> fIni;
};

// The path below which the engine keeps its values.
inline constexpr const char* EngineRegistryRoot = "Software\\Terrova\\Quill Script\\1.0";

// The shared store, created on first use in the settings folder.
TQuillKeyStore& Registry();
// Uses fileName for the shared store from now on (tests, portable setups).
void SetRegistryFile(const AnsiString& fileName);

bool IsWinNT();  // false: long values are split into chunks

// Names are relative to the root; the part after the last "\" is the value.
void WriteRegistryBinary(const AnsiString& name, const void* buffer, Integer size);
Integer ReadRegistryBinary(const AnsiString& name, void* buffer, Integer size);  // 0 when the key is missing
Integer RegistryDataSize(const AnsiString& name);  // -1 when the key or value is missing
void StoreRegistryData(const AnsiString& name, const void* buffer, Integer size);
Integer LoadRegistryData(const AnsiString& name, void* buffer, Integer size);
Integer StoredRegistryDataSize(const AnsiString& name);
// Raises "This type isn't supported by WriteToRegistry" for other kinds.
void WriteToRegistry(const AnsiString& name, const Variant& value);

// A memory stream over one stored value; written back when freed if changed.
class TRegistryStream : public TMemoryStream {
  TR_CLASS(TRegistryStream, TMemoryStream)
  TRegistryStream(const AnsiString& key, Word mode);
  ~TRegistryStream() override;
  LongInt Write(const void* buffer, LongInt count) override;

  bool Modified = false;
  AnsiString Key;
  Integer InitSize = -1;  // size when opened; -1 when missing, 0 in create mode
};

void DoneQuillRegistry();
